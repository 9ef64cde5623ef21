// Development builds only: every content-security-policy violation of the page goes to the
// console with the address and line where it happened (WebKit's own line names neither).
(function () {
  'use strict';
  window.addEventListener('securitypolicyviolation', function (e) {
    var where = (e.sourceFile || e.documentURI) + ':' + e.lineNumber + ':' + e.columnNumber;
    console.error('content-security policy violation at ' + where + ': ' + e.effectiveDirective +
                  ' blocked ' + (e.blockedURI || 'inline') + ' (policy: ' + e.originalPolicy + ')');
  }, true);
})();
