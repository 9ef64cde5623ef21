// The page side of the command road: invoke() sends one request to the host's command
// origin and settles with its one answer.
(function () {
  'use strict';
  var internals = window.__KORVI_INTERNALS__;
  var encodeMessage = __KORVI_ENCODE_FN__;
  var osName = __KORVI_OS_NAME__;
  var fetchChannelDataCommand = __KORVI_FETCH_CHANNEL_CMD__;
  var invokeKey = __KORVI_INVOKE_KEY__;
  var useFallback = false;
  var callbacks = new Map();

  function define(name, value) {
    Object.defineProperty(internals, name, { value: value, writable: false, configurable: false, enumerable: true });
  }

  // Random ids, drawn in batches; an id still in use is never handed out again (with many
  // calls in flight, two random 32-bit ids meet often enough to matter).
  var ids = new Uint32Array(64);
  var nextId = ids.length;
  function uid() {
    for (;;) {
      if (nextId === ids.length) {
        window.crypto.getRandomValues(ids);
        nextId = 0;
      }
      var id = ids[nextId++];
      if (!callbacks.has(id)) return id;
    }
  }

  function transformCallback(callback, once) {
    var id = uid();
    callbacks.set(id, function (data) {
      if (once) callbacks.delete(id);
      return callback ? callback(data) : undefined;
    });
    return id;
  }

  function runCallback(id, data) {
    var callback = callbacks.get(id);
    if (callback) callback(data);
  }

  function unregisterCallback(id) { callbacks.delete(id); }

  // A value that is sent as JSON whatever it holds: no object, or a plain object (the usual
  // arguments), which can be neither bytes nor a Blob. One test spares most calls the others.
  function isPlain(payload) {
    return payload === null || typeof payload !== 'object' || Object.getPrototypeOf(payload) === Object.prototype;
  }

  function jsonBody(payload) {
    return { contentType: 'application/json', data: JSON.stringify(payload === undefined ? {} : payload) };
  }

  // Raw bytes go as application/octet-stream; everything else as JSON text. WebKitGTK
  // crashes on Blob bodies, so a Blob is read into an ArrayBuffer first (the only case that
  // has to wait).
  function encodeBody(payload) {
    if (isPlain(payload)) return jsonBody(payload);
    if (payload instanceof ArrayBuffer) return { contentType: 'application/octet-stream', data: payload };
    if (ArrayBuffer.isView(payload)) {
      var copy = new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength).slice();
      return { contentType: 'application/octet-stream', data: copy.buffer };
    }
    if (Array.isArray(payload)) {
      return { contentType: 'application/octet-stream', data: Uint8Array.from(payload).buffer };
    }
    return jsonBody(payload);
  }

  // A page calls the same few commands over and over: their addresses are made once.
  var addresses = new Map();
  function commandAddress(cmd) {
    var address = addresses.get(cmd);
    if (address === undefined) {
      address = 'ipc://localhost/' + encodeURIComponent(cmd);
      if (addresses.size < 256) addresses.set(cmd, address);
    }
    return address;
  }

  // The body by the answer's content type.
  function readAnswer(response, type) {
    type = type ? type.toLowerCase() : '';
    if (type.indexOf('application/json') === 0) return response.json();
    if (type.indexOf('text/plain') === 0) return response.text();
    return response.arrayBuffer();
  }

  // The page's own headers for the request, or null when it adds none.
  function extraHeaders(options) {
    var extra = options && options.headers;
    if (!extra) return null;
    var headers = {};
    if (typeof Headers !== 'undefined' && extra instanceof Headers) {
      extra.forEach(function (value, name) { headers[name] = value; });
    } else {
      Object.keys(extra).forEach(function (name) { headers[name] = extra[name]; });
    }
    return headers;
  }

  // The fallback transport: the same request as one JSON message. Raw bytes travel as the
  // list of their values, marked by their content type, so the host gets bytes, not a list.
  function sendByMessage(message, body, headers) {
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvi;
    if (!handler) {
      runCallback(message.error, 'the host cannot be reached');
      return;
    }
    var sent = {
      cmd: message.cmd, callback: message.callback, error: message.error,
      options: { headers: headers || {} }, invokeKey: invokeKey
    };
    if (body.contentType === 'application/octet-stream') {
      sent.contentType = body.contentType;
      sent.payload = body.data;
    } else {
      sent.payload = message.payload;
    }
    handler.postMessage(encodeMessage(sent));
  }

  // The answer of the HTTP transport: the value, or a rejection with the error. (Made of
  // shared functions: a page may have thousands of calls in flight.)
  function passValue(value) { return value; }
  function throwValue(value) { throw value; }
  function throwText(e) { throw String(e); }
  function answerOf(response) {
    var headers = response.headers;
    var ok = headers.get('Korvi-Response') === 'ok';
    return readAnswer(response, headers.get('Content-Type')).then(ok ? passValue : throwValue, throwText);
  }

  // Over the message channel the host answers by running the request's callbacks. invoke's
  // requests have none registered until they take this road; a request that the page sent with
  // its own callbacks (postMessage) gets its answer through them alone.
  function requestByMessage(message, body, headers, own) {
    if (!own) {
      try {
        sendByMessage(message, body, headers);
      } catch (e) {
        return Promise.reject(String(e));
      }
      return new Promise(function () {});
    }
    return new Promise(function (resolve, reject) {
      function settle(fn) {
        return function (data) {
          callbacks.delete(message.callback);
          callbacks.delete(message.error);
          fn(data);
        };
      }
      callbacks.set(message.callback, settle(resolve));
      callbacks.set(message.error, settle(reject));
      try {
        sendByMessage(message, body, headers);
      } catch (e) {
        runCallback(message.error, String(e));
      }
    });
  }

  // Sends one request; the promise settles with its answer.
  function request(message, own) {
    var payload = message.payload;
    if (!isPlain(payload) && typeof Blob !== 'undefined' && payload instanceof Blob) {
      return payload.arrayBuffer().then(function (buffer) {
        message.payload = buffer;
        return request(message, own);
      }, function (e) {
        throw String(e);
      });
    }
    var body, headers;
    try {
      body = encodeBody(message.payload);
      headers = extraHeaders(message.options);
    } catch (e) {
      return Promise.reject(String(e));
    }
    if (useFallback) return requestByMessage(message, body, headers, own);
    var sent = {
      'Content-Type': body.contentType, 'Korvi-Callback': String(message.callback),
      'Korvi-Error': String(message.error), 'Korvi-Invoke-Key': invokeKey
    };
    if (headers) {
      // The page's own headers first; the road's own take precedence over them.
      var merged = {};
      Object.keys(headers).forEach(function (name) { merged[name] = headers[name]; });
      Object.keys(sent).forEach(function (name) { merged[name] = sent[name]; });
      sent = merged;
    }
    var answer;
    try {
      answer = fetch(commandAddress(message.cmd), { method: 'POST', body: body.data, headers: sent });
    } catch (e) {
      answer = Promise.reject(e);
    }
    return answer.then(answerOf, function () {
      // The web view refused the request: switch to the message channel for good. (A request
      // that the web view cancelled after it reached the host, as when the page is left, is
      // not run a second time: the host knows its callback ids.)
      useFallback = true;
      return requestByMessage(message, body, headers, own);
    });
  }

  function sendIpcMessage(message) {
    request(message, false).then(function (value) {
      runCallback(message.callback, value);
    }, function (e) {
      runCallback(message.error, e);
    });
  }

  // The ids go to the host with the request; over HTTP the response itself settles the call.
  function invoke(cmd, args, options) {
    var callback = uid();
    var error = uid();
    while (error === callback) error = uid();
    return request({ cmd: cmd, callback: callback, error: error, payload: args === undefined ? {} : args, options: options },
      true);
  }

  define('postMessage', sendIpcMessage);
  define('invoke', invoke);
  define('transformCallback', transformCallback);
  define('runCallback', runCallback);
  define('unregisterCallback', unregisterCallback);
  define('metadata', Object.freeze({ os: osName, fetchChannelDataCommand: fetchChannelDataCommand }));
})();
