// window.alert shows a native message box and returns at once; the page learns nothing of
// the box. (confirm stays the web view's own modal box, which the host answers natively.)
(function () {
  'use strict';
  var internals = window.__KORVI_INTERNALS__;
  window.alert = function (message) {
    var text = arguments.length === 0 ? '' : String(message);
    internals.invoke('plugin:dialog|message', { message: text }).catch(function (e) {
      console.error('the message box could not be shown: ' + e);
    });
  };
})();
