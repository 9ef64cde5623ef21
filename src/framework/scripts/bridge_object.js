// The bridge object and the host flag: read-only window properties, made before any page
// script runs, so a page can neither replace them nor fake them.
(function () {
  'use strict';
  var internals = window.__KORVI_INTERNALS__;
  if (typeof internals !== 'object' || internals === null) internals = {};
  Object.defineProperty(window, '__KORVI_INTERNALS__', {
    value: internals, writable: false, configurable: false, enumerable: false
  });
  Object.defineProperty(window, '__KORVI_HOST__', {
    value: true, writable: false, configurable: false, enumerable: false
  });
})();
