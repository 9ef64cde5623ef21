// Shows what the host reports about itself. Commands that the host does not offer yet
// answer with an error; the error text is shown in place of the value.
(function () {
  'use strict';
  var english = document.body.getAttribute('data-locale') === 'en';
  var texts = english
    ? { none: 'none found', noHost: 'not available outside the desktop host' }
    : { none: '찾은 포트 없음', noHost: '데스크톱 호스트 밖에서는 사용할 수 없음' };

  function show(id, text, failed) {
    var element = document.getElementById(id);
    if (!element) return;
    element.textContent = text;
    element.className = failed ? 'error' : 'value';
  }

  function portText(ports) {
    if (!Array.isArray(ports) || ports.length === 0) return texts.none;
    return ports.map(function (p) {
      if (typeof p === 'string') return p;
      return p && (p.port_name || p.portName || p.name || JSON.stringify(p));
    }).join(', ');
  }

  function ask(command, id, format) {
    var internals = window.__KORVI_INTERNALS__;
    if (!internals || typeof internals.invoke !== 'function') {
      show(id, texts.noHost, true);
      return;
    }
    internals.invoke(command, {}).then(function (value) {
      show(id, format(value), false);
    }, function (error) {
      show(id, String(error), true);
    });
  }

  ask('list_serial_ports', 'serial-ports', portText);
  ask('get_backup_directory', 'backup-directory', function (value) { return String(value); });
})();
