function (message) {
  // Only the request's own payload may be raw bytes; inside a JSON payload every value is
  // written as JSON.stringify writes it, exactly as the HTTP transport sends it.
  return JSON.stringify(message, function (key, value) {
    if (this === message && key === 'payload' && value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    return value;
  });
}
