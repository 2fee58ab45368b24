(function () {
  try {
    if (window.ethereum && window.ethereum._isFlutterWallet === true) return;
  } catch (e) {}

  var pending = {};
  var counter = 0;
  var accounts = [];
  var chainId = '0x1';
  var connected = false;
  // Until the wallet's first push reaches this document, its cached values are only the
  // initial ones: the read-only methods ask the wallet instead of answering them.
  var synced = false;
  var listeners = {};

  function decimalOf(hex) {
    var n = parseInt(String(hex), 16);
    return isNaN(n) ? '0' : String(n);
  }

  function refresh() {
    provider.selectedAddress = accounts.length ? accounts[0] : null;
    provider.chainId = chainId;
    provider.networkVersion = decimalOf(chainId);
    if (window.web3 && window.web3.eth) window.web3.eth.defaultAccount = provider.selectedAddress;
  }

  function setAccounts(data) {
    if (Array.isArray(data)) accounts = data.slice();
    else if (data) accounts = [data];
    else accounts = [];
    connected = accounts.length > 0;
  }

  function toError(error) {
    if (typeof error === 'string') return new Error(error);
    if (error && typeof error === 'object') {
      var e = new Error(error.message || 'Provider error');
      if (error.code !== undefined) e.code = error.code;
      if (error.data !== undefined) e.data = error.data;
      return e;
    }
    return new Error('Provider error');
  }

  window.__flutterEthResolve = function (id, result, error) {
    var entry = pending[id];
    if (!entry) return;
    delete pending[id];
    if (error) entry.reject(toError(error));
    else entry.resolve(result);
  };

  window.__flutterEthEmit = function (event, data) {
    synced = true;
    if (event === 'accountsChanged') { setAccounts(data); refresh(); }
    else if (event === 'chainChanged') { if (data) chainId = data; refresh(); }
    else if (event === 'connect') { connected = true; refresh(); }
    else if (event === 'disconnect') { connected = false; accounts = []; refresh(); }
    var list = (listeners[event] || []).slice();
    for (var i = 0; i < list.length; i++) {
      try { list[i](data); } catch (e) {}
    }
  };

  function post(method, params) {
    return new Promise(function (resolve, reject) {
      counter += 1;
      var id = counter;
      pending[id] = { resolve: resolve, reject: reject };
      if (!window.EthereumChannel) {
        delete pending[id];
        reject(new Error('EthereumChannel not available'));
        return;
      }
      window.EthereumChannel.postMessage(JSON.stringify({ id: id, method: method, params: params || [] }));
    });
  }

  function request(args) {
    var method = args && args.method;
    var params = args && args.params;
    if (synced) {
      if (method === 'eth_accounts') return Promise.resolve(accounts.slice());
      if (method === 'eth_chainId') return Promise.resolve(chainId);
      if (method === 'net_version') return Promise.resolve(decimalOf(chainId));
      if (method === 'eth_coinbase') return Promise.resolve(accounts.length ? accounts[0] : null);
      if (method === 'isUnlocked') return Promise.resolve(connected);
    }
    var answer = post(method, params);
    if (method === 'eth_requestAccounts') {
      return answer.then(function (result) {
        setAccounts(result === null ? [] : result);
        refresh();
        return result;
      });
    }
    return answer;
  }

  function on(event, handler) {
    (listeners[event] = listeners[event] || []).push(handler);
    return provider;
  }

  function removeListener(event, handler) {
    if (listeners[event]) listeners[event] = listeners[event].filter(function (h) { return h !== handler && h.__corvaneHandler !== handler; });
    return provider;
  }

  var provider = {
    isMetaMask: true,
    isTrust: false,
    isCoinbaseWallet: false,
    _isFlutterWallet: true,
    selectedAddress: null,
    chainId: chainId,
    networkVersion: '1',
    isConnected: function () { return connected; },
    request: request,
    send: function (first, second) {
      if (typeof first === 'string') return request({ method: first, params: second === undefined ? [] : second });
      if (first && typeof first === 'object' && typeof second === 'function') { provider.sendAsync(first, second); return undefined; }
      return undefined;
    },
    sendAsync: function (payload, callback) {
      request(payload).then(function (result) {
        callback(null, { id: payload.id, jsonrpc: '2.0', result: result });
      }, function (error) {
        callback(error, { id: payload.id, jsonrpc: '2.0', error: { code: error.code, message: error.message } });
      });
    },
    on: on,
    addListener: on,
    once: function (event, handler) {
      var wrapper = function (data) { removeListener(event, wrapper); handler(data); };
      wrapper.__corvaneHandler = handler;
      return on(event, wrapper);
    },
    removeListener: removeListener,
    off: removeListener,
    _announceProvider: function () {
      try {
        var info = Object.freeze({
          uuid: 'corvane-flutter-eip6963',
          name: 'Corvane',
          icon: 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
          rdns: 'app.corvane.wallet'
        });
        window.dispatchEvent(new CustomEvent('eip6963:announceProvider', { detail: Object.freeze({ info: info, provider: provider }) }));
      } catch (e) {}
    }
  };

  try {
    Object.defineProperty(window, 'ethereum', { value: provider, writable: false, configurable: false });
  } catch (e) {
    window.ethereum = provider;
  }

  function callBack(callback, promise) {
    if (typeof callback === 'function') {
      promise.then(function (value) { callback(null, value); }, function (error) { callback(error, null); });
    }
    return promise;
  }

  window.web3 = {
    currentProvider: provider,
    eth: {
      defaultAccount: provider.selectedAddress,
      getAccounts: function (callback) { return callBack(callback, request({ method: 'eth_accounts' })); },
      getCoinbase: function (callback) { return callBack(callback, request({ method: 'eth_coinbase' })); }
    }
  };

  provider._announceProvider();
  window.addEventListener('eip6963:requestProvider', function () { provider._announceProvider(); });

  function sendLink(text) {
    if (window.WalletConnectChannel) window.WalletConnectChannel.postMessage(text);
  }
  try {
    var previousOpen = window.open;
    window.open = function (url) {
      if (typeof url === 'string' && url.indexOf('wc:') === 0) { sendLink(url); return null; }
      return previousOpen ? previousOpen.apply(window, arguments) : null;
    };
  } catch (e) {}
  try {
    if (navigator.clipboard && navigator.clipboard.writeText) {
      var previousWrite = navigator.clipboard.writeText.bind(navigator.clipboard);
      navigator.clipboard.writeText = function (text) {
        if (typeof text === 'string' && text.indexOf('wc:') === 0) sendLink(text);
        return previousWrite(text);
      };
    }
  } catch (e) {}

  window.dispatchEvent(new Event('ethereum#initialized'));
  refresh();
})();
