// Outside links: a primary click on a link that leaves the program (target "_blank", or Ctrl
// or Shift held) to a web, mail or telephone address goes to the user's default program
// instead of the web view.
(function () {
  'use strict';
  var internals = window.__KORVI_INTERNALS__;
  var outside = ['http:', 'https:', 'mailto:', 'tel:'];

  function nearestLink(event) {
    var path = event.composedPath ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && typeof node.tagName === 'string' && node.tagName.toUpperCase() === 'A') return node;
    }
    return null;
  }

  // Listening on the window in the bubbling phase lets the page's own handlers cancel first.
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = nearestLink(event);
    if (!link) return;
    var href = link.getAttribute('href');
    if (!href) return;
    var target = link.getAttribute('target');
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(href, document.baseURI);
    } catch (e) {
      return;
    }
    if (outside.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    internals.invoke('plugin:opener|open_url', { url: url.href }).catch(function (e) {
      console.error('opening ' + url.href + ' failed: ' + e);
    });
  });
})();
