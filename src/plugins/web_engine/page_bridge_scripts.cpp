/*
 * Builds two JavaScript texts that talk to each other through DOM events on the window. A channel
 * object's postMessage raises corvane:post, which the relay parses and passes to corvaneBridge
 * with its document id and origin; a payload delivered for that id comes back as corvane:call,
 * which the shim applies to a page function. Each script sets a flag on its window, so a second
 * run there returns at once.
 */
#include "page_bridge_scripts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace corvane::web_engine {

namespace {

// Events cross between the page's world and the relay's isolated one; only texts travel
// in them, as objects do not survive the crossing.
constexpr auto kRelay = R"JS(
(function () {
  if (window.__corvaneRelayInstalled) return;
  window.__corvaneRelayInstalled = true;
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var documentId = Array.prototype.map.call(bytes, function (b) { return ('0' + b.toString(16)).slice(-2); }).join('');
  var origin = String(location.origin);
  var bridge = null;
  var queue = [];
  window.addEventListener('corvane:post', function (event) {
    var message;
    try { message = JSON.parse(event.detail); } catch (e) { return; }
    if (!message || typeof message.c !== 'string' || typeof message.t !== 'string') return;
    if (bridge) bridge.post(documentId, origin, message.c, message.t);
    else queue.push([message.c, message.t]);
  }, true);
  // Trusted input in this document only: a sub-frame's clicks never reach this window, and a
  // page's script cannot make a trusted event.
  function gesture(event) {
    if (event.isTrusted && bridge) bridge.gesture(documentId);
  }
  ['pointerdown', 'keydown'].forEach(function (type) { window.addEventListener(type, gesture, true); });
  var attempts = 0;
  function connect() {
    // The transport can appear just after the document's first scripts ran.
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      if (++attempts < 500) setTimeout(connect, 10);
      return;
    }
    open();
  }
  function open() {
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.corvaneBridge;
    bridge.deliver.connect(function (target, payload) {
      if (target !== documentId) return;
      window.dispatchEvent(new CustomEvent('corvane:call', { detail: payload }));
    });
    bridge.hello(documentId, origin);
    var pending = queue;
    queue = [];
    pending.forEach(function (m) { bridge.post(documentId, origin, m[0], m[1]); });
  });
  }
  connect();
})();
)JS";

// Ends right after "var names = ", so a JavaScript array must follow it. The script takes its own
// references to dispatchEvent, CustomEvent, JSON.stringify and JSON.parse when it runs; a page
// that replaces those globals later does not change how its channels work.
constexpr auto kShimHead = R"JS(
(function () {
  if (window.__corvaneChannelsInstalled) return;
  Object.defineProperty(window, '__corvaneChannelsInstalled', { value: true });
  var dispatch = EventTarget.prototype.dispatchEvent.bind(window);
  var Event = CustomEvent;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var names = )JS";

// Starts with the semicolon that ends the names assignment. A name that cannot be defined on the
// window is skipped and the rest still get their channel. For calls, {"f":"__done","a":[1]} runs
// window.__done(1); a name without the leading "__" is ignored, and an "a" that is not an array
// means no arguments.
constexpr auto kShimTail = R"JS(;
  names.forEach(function (name) {
    var channel = Object.freeze({
      postMessage: function (text) {
        dispatch(new Event('corvane:post', { detail: stringify({ c: name, t: String(text) }) }));
      }
    });
    try {
      Object.defineProperty(window, name, { value: channel, writable: false, configurable: false });
    } catch (e) {}
  });
  window.addEventListener('corvane:call', function (event) {
    var call;
    try { call = parse(event.detail); } catch (e) { return; }
    if (!call || typeof call.f !== 'string' || call.f.indexOf('__') !== 0) return;
    var target = window[call.f];
    if (typeof target !== 'function') return;
    try { target.apply(window, Array.isArray(call.a) ? call.a : []); } catch (e) {}
  }, true);
})();
)JS";

QString webChannelLibrary()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// The library has to come first: the relay calls connect() while it is being run and may construct
// a QWebChannel in that same pass.
QString relayScript() { return webChannelLibrary() + QLatin1Char('\n') + QString::fromUtf8(kRelay); }

QString channelShimScript(const QStringList& channelNames)
{
    // JSON does the quoting and escaping, and its array is also a JavaScript literal: the names a
    // and b become ["a","b"]. An empty list becomes [], which defines no channel but still
    // installs the receiver of calls.
    const QByteArray names = QJsonDocument(QJsonArray::fromStringList(channelNames)).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(kShimHead) + QString::fromUtf8(names) + QString::fromUtf8(kShimTail);
}

} // namespace corvane::web_engine
