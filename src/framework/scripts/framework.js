// The framework's own page scripts: channels, events and path constants.
(function () {
  'use strict';
  var internals = window.__KORVI_INTERNALS__;

  // A channel carries ordered messages from the host to one handler of the page. Passed as a
  // command argument it travels as "__CHANNEL__:<id>".
  function Channel() {
    var self = this;
    var nextIndex = 0;
    var pending = new Map();
    this.onmessage = function () {};
    this.id = internals.transformCallback(function (message) {
      // message: {index, message} or {index, end: true}; deliver in index order.
      pending.set(message.index, message);
      while (pending.has(nextIndex)) {
        var m = pending.get(nextIndex);
        pending.delete(nextIndex);
        nextIndex += 1;
        if (m.end) { internals.unregisterCallback(self.id); return; }
        self.onmessage(m.message);
      }
    }, false);
  }
  Channel.prototype.toJSON = function () { return '__CHANNEL__:' + this.id; };

  Object.defineProperty(internals, 'Channel', { value: Channel, writable: false, configurable: false });
  Object.defineProperty(internals, 'path', {
    value: Object.freeze({ sep: '/', delimiter: ':' }), writable: false, configurable: false
  });
})();
