// Adds a script and a style element that the build never saw, then reads back what the host
// sent for a few addresses, and reports all of it.
(function () {
  'use strict';
  var unlisted = document.createElement('script');
  unlisted.textContent = 'window.unlistedRan = true;';
  document.head.appendChild(unlisted);

  var style = document.createElement('style');
  style.textContent = '#unstyled { color: rgb(4, 5, 6); }';
  document.head.appendChild(style);

  function fetchInfo(path) {
    return fetch(path).then(function (r) {
      return r.text().then(function (body) {
        return { path: path, status: r.status, type: r.headers.get('Content-Type'),
                 csp: r.headers.get('Content-Security-Policy'), origin: r.headers.get('Access-Control-Allow-Origin'),
                 body: body.slice(0, 4000) };
      });
    }, function (e) { return { path: path, error: String(e) }; });
  }

  function waitForViolations(n, left) {
    return new Promise(function (resolve) {
      (function poll() {
        if (window.violations.length >= n || left-- <= 0) return resolve();
        setTimeout(poll, 50);
      })();
    });
  }

  var ownStyle = document.querySelector('style');
  waitForViolations(2, 60).then(function () {
    return Promise.all(['/e2e/pages/policy.html', '/ko/login', '/e2e/report.js', '/e2e/pages/missing.js',
                        '/e2e/pages/../pages/policy.js?x=1'].map(fetchInfo));
  }).then(function (fetched) {
    e2eReport('policy', {
      listedRan: window.listedRan === true,
      unlistedRan: window.unlistedRan === true,
      styled: getComputedStyle(document.getElementById('styled')).color,
      unstyled: getComputedStyle(document.getElementById('unstyled')).color,
      styleNonce: ownStyle ? ownStyle.nonce : null,
      violations: window.violations,
      fetched: fetched
    });
  });
})();
