;
  var listeners = {};
  var pending = {};
  var counter = 1000000;
  var ALPHABET = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz';

  function base58Bytes(text) {
    var bytes = [];
    for (var i = 0; i < text.length; i++) {
      var carry = ALPHABET.indexOf(text[i]);
      if (carry < 0) return new Uint8Array(0);
      for (var j = 0; j < bytes.length; j++) {
        carry += bytes[j] * 58;
        bytes[j] = carry & 0xff;
        carry >>= 8;
      }
      while (carry > 0) { bytes.push(carry & 0xff); carry >>= 8; }
    }
    for (var k = 0; k < text.length && text[k] === '1'; k++) bytes.push(0);
    return new Uint8Array(bytes.reverse());
  }

  // A key's address decodes to its 32 bytes; text that does not is no key.
  function keyBytes(address) {
    var decoded = base58Bytes(address);
    return decoded.length === 32 ? decoded : new Uint8Array(0);
  }

  function toBytes(value) {
    if (value instanceof Uint8Array) return value;
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (Array.isArray(value)) return new Uint8Array(value);
    if (value && typeof value === 'object' && Array.isArray(value.data)) return new Uint8Array(value.data);
    if (value && typeof value === 'object' && value.data instanceof Uint8Array) return value.data;
    return new Uint8Array(0);
  }

  function toBase64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i]);
    return bytes.length ? btoa(text) : '';
  }

  function fromBase64(text) {
    if (typeof text !== 'string' || !text) return new Uint8Array(0);
    try {
      var raw = atob(text);
      var bytes = new Uint8Array(raw.length);
      for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
      return bytes;
    } catch (e) {
      return new Uint8Array(0);
    }
  }

  function keyObject(address) {
    if (!address) return null;
    return {
      toString: function () { return address; },
      toBase58: function () { return address; },
      toBytes: function () { return keyBytes(address); }
    };
  }

  function emit(event, data) {
    var list = (listeners[event] || []).slice();
    for (var i = 0; i < list.length; i++) {
      try { list[i](data); } catch (e) {}
    }
  }

  function select(address) {
    var next = address || null;
    var previous = selected;
    selected = next;
    provider.publicKey = keyObject(selected);
    provider.isConnected = !!selected;
    if (previous !== selected) {
      emit('accountChanged', provider.publicKey);
      if (selected) emit('connect', provider.publicKey);
      else emit('disconnect');
    }
  }

  function send(method, params) {
    return new Promise(function (resolve, reject) {
      if (typeof method !== 'string' || !method) { reject(new Error('Invalid request method')); return; }
      var id = counter;
      counter += 1;
      pending[id] = { resolve: resolve, reject: reject };
      if (!window.WalletBridge || typeof window.WalletBridge.postMessage !== 'function') {
        delete pending[id];
        reject(new Error('Wallet bridge unavailable'));
        return;
      }
      window.WalletBridge.postMessage(JSON.stringify({ id: id, method: method, params: params || [] }));
    });
  }

  function parsed(value) {
    return typeof value === 'string' ? JSON.parse(value) : value;
  }

  var previousRespond = window.__walletBridgeRespond;
  window.__walletBridgeRespond = function (text) {
    if (typeof previousRespond === 'function') { try { previousRespond(text); } catch (e) {} }
    var reply;
    try { reply = parsed(text); } catch (e) { return; }
    if (!reply || !pending[reply.id]) return;
    var entry = pending[reply.id];
    delete pending[reply.id];
    if (reply.walletState && reply.walletState.solanaAddress) select(reply.walletState.solanaAddress);
    if (reply.error) {
      var error = new Error(reply.error.message || 'Wallet request failed');
      if (reply.error.code !== undefined) error.code = reply.error.code;
      if (reply.error.data !== undefined) error.data = reply.error.data;
      entry.reject(error);
    } else {
      entry.resolve(reply.result);
    }
  };

  var previousApply = window.__walletBridgeApplyState;
  window.__walletBridgeApplyState = function (text) {
    if (typeof previousApply === 'function') { try { previousApply(text); } catch (e) {} }
    var state;
    try { state = parsed(text); } catch (e) { return; }
    if (state && Object.prototype.hasOwnProperty.call(state, 'solanaAddress')) select(state.solanaAddress || null);
  };

  function pick(params, first, second) {
    if (Array.isArray(params)) return params[0];
    if (params && typeof params === 'object') {
      return (params[first] === null || params[first] === undefined) ? params[second] : params[first];
    }
    return params;
  }

  function encoded(value) {
    return typeof value === 'string' ? value : toBase64(toBytes(value));
  }

  function connect() {
    return send('solana_connect', []).then(function (result) {
      var next = null;
      if (result) next = result.publicKey || result.address || (Array.isArray(result.accounts) ? result.accounts[0] : null) || null;
      select(next);
      return { publicKey: provider.publicKey };
    });
  }

  function disconnect() {
    return send('solana_disconnect', []).then(function () { select(null); });
  }

  function request(args) {
    if (!args || typeof args !== 'object') return Promise.reject(new Error('Invalid request payload'));
    var method = args.method;
    var params = args.params;
    if (method === 'connect') return connect();
    if (method === 'disconnect') return disconnect();
    if (method === 'signMessage') {
      var message = pick(params, 'message', 'data');
      return send('solana_signMessage', [{ message: encoded(message) }]).then(function (result) {
        return {
          publicKey: keyObject((result && result.publicKey) || selected),
          signature: fromBase64(result && result.signature)
        };
      });
    }
    if (method === 'signTransaction') {
      var transaction = pick(params, 'transaction', 'serializedTransaction');
      return send('solana_signTransaction', [{ serializedTransaction: encoded(transaction) }]).then(function (result) {
        return fromBase64(result && result.signedTransaction);
      });
    }
    if (method === 'signAllTransactions') {
      var list = Array.isArray(params) ? params : (params && Array.isArray(params.transactions) ? params.transactions : []);
      return send('solana_signAllTransactions', [{ transactions: list.map(encoded) }]).then(function (result) {
        if (!Array.isArray(result)) return [];
        return result.map(function (item) { return fromBase64(item && item.signedTransaction); });
      });
    }
    if (method === 'signAndSendTransaction') {
      var sent = pick(params, 'transaction', 'serializedTransaction');
      return send('solana_signAndSendTransaction', [{ serializedTransaction: encoded(sent) }]);
    }
    if (typeof method !== 'string' || !method) return send(method, params);
    return send('solana_' + method, Array.isArray(params) ? params : [params]);
  }

  var provider = {
    isPhantom: true,
    isTrustEmbeddedSolana: true,
    publicKey: keyObject(selected),
    isConnected: !!selected,
    connect: connect,
    disconnect: disconnect,
    request: request,
    signMessage: function (m) { return request({ method: 'signMessage', params: { message: m } }); },
    signTransaction: function (t) { return request({ method: 'signTransaction', params: { transaction: t } }); },
    signAllTransactions: function (ts) { return request({ method: 'signAllTransactions', params: { transactions: ts } }); },
    signAndSendTransaction: function (t) { return request({ method: 'signAndSendTransaction', params: { transaction: t } }); },
    on: function (event, callback) { (listeners[event] = listeners[event] || []).push(callback); },
    off: function (event, callback) { if (listeners[event]) listeners[event] = listeners[event].filter(function (c) { return c !== callback; }); },
    removeListener: function (event, callback) { provider.off(event, callback); }
  };

  window.solana = provider;
  if (!window.phantom) window.phantom = {};
  window.phantom.solana = provider;
  window.dispatchEvent(new Event('solana#initialized'));
})();
