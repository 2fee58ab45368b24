(function () {
  if (window.__wcInterceptorInstalled) return;
  window.__wcInterceptorInstalled = true;

  function sendLink(value) {
    if (typeof value !== 'string') return;
    var text = value.trim();
    if (text.indexOf('wc:') !== 0) return;
    if (window.WalletConnectChannel && typeof window.WalletConnectChannel.postMessage === 'function') {
      window.WalletConnectChannel.postMessage(text);
    }
  }

  var previousOpen = window.open;
  window.open = function (url, target, features) {
    if (typeof url === 'string' && url.trim().indexOf('wc:') === 0) { sendLink(url); return null; }
    return previousOpen ? previousOpen.call(window, url, target, features) : null;
  };

  try {
    if (navigator.clipboard && navigator.clipboard.writeText) {
      var previousWrite = navigator.clipboard.writeText;
      Object.defineProperty(navigator.clipboard, 'writeText', {
        configurable: true,
        writable: true,
        value: function (text) {
          sendLink(text);
          return previousWrite.call(navigator.clipboard, text);
        }
      });
    }
  } catch (e) {}

  document.addEventListener('click', function (event) {
    var node = event.target;
    while (node && node !== document) {
      if (node.tagName && node.tagName.toLowerCase() === 'a' && node.hasAttribute('href')) break;
      node = node.parentNode;
    }
    if (!node || node === document) return;
    var href = node.getAttribute('href');
    if (typeof href === 'string' && href.indexOf('wc:') === 0) {
      event.preventDefault();
      event.stopPropagation();
      sendLink(href);
    }
  }, true);
})();
