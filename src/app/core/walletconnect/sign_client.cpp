/*
 * Runs the wallet's end of WalletConnect pairings and sessions over an encrypted relay. pair()
 * stores a pairing's key and subscribes to its topic; onRelayMessage decrypts what arrives and
 * passes it to handleRequest or handleResponse, which answer, change state or emit signals for the
 * application. approveSession turns a stored proposal into a session with its own key and topic,
 * and the dApp's answer to the settlement makes it active. Keys, pairings and sessions share the
 * topic as their map key, and without a key a topic can neither be read nor written. open() loads
 * keys before records.
 */
#include "core/walletconnect/sign_client.h"

#include "core/encoding/hex_codec.h"
#include "core/walletconnect/pairing_uri.h"
#include "core/walletconnect/wc_crypto.h"
#include "core/walletconnect/wc_json.h"
#include "core/crypto/random.h"
#include "core/crypto/secret_text.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "utils/dapp_json.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcClient, "corvane.walletconnect.client")

// Tags and lifetimes of each message kind, as the dApp SDK expects them.
struct Rpc {
    int requestTag;
    int responseTag;
    // Seconds the relay may keep the message for a peer that is not connected.
    qint64 ttl;
};
// The senders below look their method up with value(), which does not fail on a missing name but
// returns zeros. A new outgoing method therefore needs its row here first, or it is published with
// tag 0 and no lifetime.
const QHash<QString, Rpc>& rpcOptions()
{
    static const QHash<QString, Rpc> options{
        {QStringLiteral("wc_sessionPropose"), {1100, 1101, 300}},
        {QStringLiteral("wc_sessionSettle"), {1102, 1103, 300}},
        {QStringLiteral("wc_sessionUpdate"), {1104, 1105, 86400}},
        {QStringLiteral("wc_sessionExtend"), {1106, 1107, 86400}},
        {QStringLiteral("wc_sessionRequest"), {1108, 1109, 900}},
        {QStringLiteral("wc_sessionEvent"), {1110, 1111, 300}},
        {QStringLiteral("wc_sessionDelete"), {1112, 1113, 86400}},
        {QStringLiteral("wc_sessionPing"), {1114, 1115, 86400}},
        {QStringLiteral("wc_pairingDelete"), {1000, 1001, 86400}},
        {QStringLiteral("wc_pairingPing"), {1002, 1003, 30}},
    };
    return options;
}
// Turning down a proposal has a tag of its own, used instead of the 1101 that the table gives for
// answers to wc_sessionPropose.
constexpr int kProposalRejectTag = 1120;

// Bounds text chosen by the peer before it is stored or passed on in a signal. The limit counts
// UTF-16 units, and a value that is not a string gives an empty text instead of a conversion.
QString capped(const QJsonValue& value, qsizetype limit)
{
    return value.isString() ? value.toString().left(limit) : QString();
}

// 32 bytes as lower-case hex. Upper-case digits do not match, so handleRequest lower-cases the
// proposer's key before asking.
bool isHexKey(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}\\z"));
    return pattern.match(text).hasMatch();
}

// The member names have to match those sessionFromJson reads. The symmetric key is left out on
// purpose of this record, since writeKeys puts it in the secure store, and persistRecords adds the
// remembered request ids.
QJsonObject sessionToJson(const WcSession& s)
{
    return {{QStringLiteral("topic"), s.topic},
            {QStringLiteral("pairingTopic"), s.pairingTopic},
            {QStringLiteral("peer"), s.peer.toJson()},
            {QStringLiteral("namespaces"), s.namespaces},
            {QStringLiteral("expiry"), s.expiry},
            {QStringLiteral("acknowledged"), s.acknowledged},
            {QStringLiteral("selfPublicKey"), s.selfPublicKey},
            {QStringLiteral("peerPublicKey"), s.peerPublicKey}};
}

// Missing members become empty texts, false or 0. A damaged record thus ends up with an empty
// topic or an expiry of 0, and restoreRecords skips it for either.
WcSession sessionFromJson(const QJsonObject& o)
{
    WcSession s;
    s.topic = o.value(QStringLiteral("topic")).toString();
    s.pairingTopic = o.value(QStringLiteral("pairingTopic")).toString();
    s.peer = WcMetadata::fromJson(o.value(QStringLiteral("peer")).toObject());
    s.namespaces = o.value(QStringLiteral("namespaces")).toObject();
    // The number comes back as a double, which is exact here because seconds since 1970 are far
    // below 2^53.
    s.expiry = static_cast<qint64>(o.value(QStringLiteral("expiry")).toDouble());
    s.acknowledged = o.value(QStringLiteral("acknowledged")).toBool();
    s.selfPublicKey = o.value(QStringLiteral("selfPublicKey")).toString();
    s.peerPublicKey = o.value(QStringLiteral("peerPublicKey")).toString();
    return s;
}

// The id is stored as text, because the answer to the proposal must repeat it digit for digit,
// even after a restart.
QJsonObject proposalToJson(const WcSessionProposal& p)
{
    return {{QStringLiteral("id"), p.id},
            {QStringLiteral("pairingTopic"), p.pairingTopic},
            {QStringLiteral("requiredNamespaces"), p.requiredNamespaces},
            {QStringLiteral("optionalNamespaces"), p.optionalNamespaces},
            {QStringLiteral("sessionProperties"), p.sessionProperties},
            {QStringLiteral("proposer"), p.proposer.toJson()},
            {QStringLiteral("proposerPublicKey"), p.proposerPublicKey},
            {QStringLiteral("expiryTimestamp"), p.expiryTimestamp}};
}

WcSessionProposal proposalFromJson(const QJsonObject& o)
{
    WcSessionProposal p;
    p.id = o.value(QStringLiteral("id")).toString();
    p.pairingTopic = o.value(QStringLiteral("pairingTopic")).toString();
    p.requiredNamespaces = o.value(QStringLiteral("requiredNamespaces")).toObject();
    p.optionalNamespaces = o.value(QStringLiteral("optionalNamespaces")).toObject();
    p.sessionProperties = o.value(QStringLiteral("sessionProperties")).toObject();
    p.proposer = WcMetadata::fromJson(o.value(QStringLiteral("proposer")).toObject());
    p.proposerPublicKey = o.value(QStringLiteral("proposerPublicKey")).toString();
    p.expiryTimestamp = static_cast<qint64>(o.value(QStringLiteral("expiryTimestamp")).toDouble());
    return p;
}

} // namespace

QJsonObject WcMetadata::toJson() const
{
    QJsonObject json{{QStringLiteral("name"), name},
                     {QStringLiteral("description"), description},
                     {QStringLiteral("url"), url},
                     {QStringLiteral("icons"), QJsonArray::fromStringList(icons)}};
    // fromJson does not read a redirect, so peer metadata is written without this block; it
    // appears when the wallet's own metadata carries a link.
    if (!redirectNative.isEmpty() || !redirectUniversal.isEmpty()) {
        json.insert(QStringLiteral("redirect"), QJsonObject{{QStringLiteral("native"), redirectNative},
                                                            {QStringLiteral("universal"), redirectUniversal},
                                                            {QStringLiteral("linkMode"), linkMode}});
    }
    return json;
}

// Reads metadata a peer wrote about itself, so every text has a length limit and the icon list a
// maximum of eight. The limits also hold for what is later stored with each session and proposal.
WcMetadata WcMetadata::fromJson(const QJsonObject& json)
{
    WcMetadata metadata;
    metadata.name = capped(json.value(QStringLiteral("name")), 256);
    metadata.description = capped(json.value(QStringLiteral("description")), 1024);
    metadata.url = capped(json.value(QStringLiteral("url")), 2048);
    for (const QJsonValue& icon : json.value(QStringLiteral("icons")).toArray()) {
        // Entries that are not strings are passed over and do not count towards the eight.
        if (metadata.icons.size() >= 8) break;
        if (icon.isString()) metadata.icons << icon.toString().left(2048);
    }
    return metadata;
}

// Builds a client without stored state: open() sets the stores afterwards, and until then
// persist() writes nothing. The signals are connected before the relay is asked to connect, so no
// early message is missed.
SignClient::SignClient(WalletConnectRelaySettings settings, std::shared_ptr<const RelayAuth> auth, WcMetadata metadata,
                       QObject* parent)
    : WalletConnectClient(parent),
      m_relay(std::make_unique<RelayConnection>(std::move(settings), std::move(auth))),
      m_metadata(std::move(metadata))
{
    connect(m_relay.get(), &RelayConnection::messageReceived, this, &SignClient::onRelayMessage);
    connect(m_relay.get(), &RelayConnection::connected, this, &SignClient::relayConnected);
    connect(m_relay.get(), &RelayConnection::disconnected, this, &SignClient::relayDisconnected);
    // An expiry can go unnoticed by the timer for up to 30 seconds, which is why getActiveSessions
    // and handleRequest compare the expiry themselves.
    m_expiryTimer.setInterval(30000);
    connect(&m_expiryTimer, &QTimer::timeout, this, &SignClient::checkExpiries);
    m_expiryTimer.start();
}

SignClient::~SignClient() = default;

qint64 SignClient::nowSeconds() const
{
    return Clock::instance().nowMs() / 1000;
}

// Milliseconds take the upper digits and a counter the lower six: at 1700000000000 ms with the
// counter at 1 the id is 1700000000000000001. Two ids made in the same millisecond differ, and the
// remainder keeps the counter from spilling into the milliseconds. The number fits a quint64 but
// lies beyond 2^53, so ids are handled as text.
QString SignClient::nextId()
{
    return QString::number(static_cast<quint64>(Clock::instance().nowMs()) * 1000000ULL + (++m_idCounter % 1000000ULL));
}

bool SignClient::isRelayConnected() const
{
    return m_relay->isConnected();
}

QCoro::Task<void> SignClient::connectRelay()
{
    auto task = m_relay->connectRelay();
    co_await std::move(task);
}

void SignClient::registerAccount(QString account)
{
    m_accounts.insert(account);
}

void SignClient::registerEventEmitter(QString chainId, QString event)
{
    // Chain and event are joined into one set entry, such as "eip155:1|chainChanged"; registering
    // the same pair again changes nothing.
    m_eventEmitters.insert(chainId + u'|' + event);
}

// Leaves out sessions the dApp has not yet acknowledged, which exist from approveSession until its
// answer to the settlement arrives, and those that ran out since the last timer tick.
QList<WcSession> SignClient::getActiveSessions() const
{
    QList<WcSession> live;
    const qint64 now = nowSeconds();
    for (const WcSession& session : m_sessions) {
        if (session.acknowledged && session.expiry > now) live << session;
    }
    return live;
}

// Records the pairing and its key before the relay is involved, so a proposal that arrives right
// after the subscription can already be decrypted. Completion means the topic is subscribed; the
// proposal itself comes later through sessionProposal.
QCoro::Task<void> SignClient::pair(QString uri)
{
    // The client can be destroyed while a coroutine waits. The pointer is null then, and no member
    // may be touched after a co_await without asking it.
    QPointer<SignClient> self(this);
    if (m_shutDown) throw StateError(QStringLiteral("WalletConnect stopped"));
    PairingUri link = PairingUri::parse(uri, nowSeconds());
    // A second pairing under the same topic would replace the entry of the first, including its
    // active flag and longer lifetime.
    if (m_pairings.contains(link.topic)) throw InvalidArgumentError(QStringLiteral("Pairing already exists"));
    Pairing pairing;
    pairing.topic = link.topic;
    pairing.expiry = nowSeconds() + kInactivePairingSeconds;
    // The link can shorten the inactive lifetime but not lengthen it, as the earlier of the two
    // times wins.
    if (link.expiryTimestamp) pairing.expiry = std::min(pairing.expiry, *link.expiryTimestamp);
    m_pairings.insert(link.topic, pairing);
    m_symKeys.insert(link.topic, link.symKey);
    persist();
    if (!m_relay->isConnected()) {
        auto connecting = m_relay->connectRelay();
        co_await std::move(connecting);
        if (!self) co_return;
    }
    auto subscribing = m_relay->subscribe(link.topic);
    co_await std::move(subscribing);
}

// Encrypts with the topic's key before the first suspension. QCoro tasks start running when
// called, so the envelope is sealed by the time the call returns, and callers may drop the key
// right after it.
QCoro::Task<void> SignClient::send(QString topic, QString payload, qint64 ttl, int tag)
{
    const auto key = m_symKeys.constFind(topic);
    if (key == m_symKeys.constEnd()) throw StateError(QStringLiteral("No key for this topic"));
    const QString envelope = WcCrypto::encrypt(*key, payload.toUtf8());
    auto publishing = m_relay->publish(topic, envelope, ttl, tag);
    co_await std::move(publishing);
}

QCoro::Task<void> SignClient::sendRequest(QString topic, QString method, QJsonValue params, qint64 ttl, int tag)
{
    auto task = send(topic, wc::requestFrame(nextId(), method, params), ttl, tag);
    co_await std::move(task);
}

// The lambda captures nothing and takes its values as parameters, because parameters live in the
// coroutine's frame while captures would go with the temporary lambda during the wait. Failures,
// including a topic without a key, end here and do not reach the caller.
void SignClient::reply(const QString& topic, const QString& payload, qint64 ttl, int tag)
{
    // Answers to the peer are not waited for: a lost one is the peer's to ask again.
    [](QPointer<SignClient> self, QString topic, QString payload, qint64 ttl, int tag) -> QCoro::Task<void> {
        if (!self) co_return;
        try {
            auto task = self->send(topic, payload, ttl, tag);
            co_await std::move(task);
        } catch (const std::exception&) {
        }
    }(QPointer<SignClient>(this), topic, payload, ttl, tag);
}

// Any frame that fails a step is dropped without an answer: an unknown topic, an unreadable
// envelope, a failed decryption, text that is not a JSON object, or a missing id.
void SignClient::onRelayMessage(const RelayMessage& message)
{
    const auto key = m_symKeys.constFind(message.topic);
    if (key == m_symKeys.constEnd()) return;
    const auto envelope = WcCrypto::parse(message.message);
    if (!envelope) return;
    const auto plain = WcCrypto::open(*key, *envelope);
    if (!plain) return;
    // Read in place: the decrypted frame stays in its wiping buffer, with no loose copy.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(plain->data()), plain->size());
    // bytes borrows the memory of plain, so it must not be kept beyond this call.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) return;
    const QJsonObject frame = document.object();
    // The id is taken as text with the help of the raw bytes. It is repeated in the answer and
    // compared with m_pendingSettles, and ids from nextId have 19 digits, more than a double can
    // hold.
    const QString id = wc::rawJsonRpcId(bytes, frame);
    if (id.isEmpty()) return;
    const QJsonValue method = frame.value(QStringLiteral("method"));
    // A frame with a method name is a request; everything else counts as an answer to one of ours.
    if (method.isString()) {
        handleRequest(message.topic, id, method.toString(), frame.value(QStringLiteral("params")).toObject(), bytes);
    } else {
        handleResponse(message.topic, id, frame);
    }
}

// Dispatches by the kind of topic first. A pairing takes proposals, pings and its own deletion;
// the other methods need a session, and on a topic without one they get no answer.
void SignClient::handleRequest(const QString& topic, const QString& id, const QString& method, const QJsonObject& params,
                               const QByteArray& frame)
{
    const Rpc rpc = rpcOptions().value(method, Rpc{0, 0, 300});
    // Both helpers refer to locals and are used within this call alone; reply copies what it needs
    // into its own coroutine.
    const auto answer = [&](const QJsonValue& result) { reply(topic, wc::resultFrame(id, result), rpc.ttl, rpc.responseTag); };
    const auto refuse = [&](int code, const QString& text) { reply(topic, wc::errorFrame(id, code, text), rpc.ttl, rpc.responseTag); };
    const bool onSession = m_sessions.contains(topic);
    const bool onPairing = m_pairings.contains(topic);

    if (method == QStringLiteral("wc_sessionAuthenticate")) return;  // no answer: the dApp falls back to its proposal
    if (method == QStringLiteral("wc_sessionPropose") && onPairing) {
        WcSessionProposal proposal;
        proposal.id = id;
        proposal.pairingTopic = topic;
        proposal.requiredNamespaces = params.value(QStringLiteral("requiredNamespaces")).toObject();
        proposal.optionalNamespaces = params.value(QStringLiteral("optionalNamespaces")).toObject();
        proposal.sessionProperties = params.value(QStringLiteral("sessionProperties")).toObject();
        const QJsonObject proposer = params.value(QStringLiteral("proposer")).toObject();
        proposal.proposer = WcMetadata::fromJson(proposer.value(QStringLiteral("metadata")).toObject());
        // Lower-cased because isHexKey accepts no capitals.
        proposal.proposerPublicKey = proposer.value(QStringLiteral("publicKey")).toString().toLower();
        proposal.expiryTimestamp = static_cast<qint64>(params.value(QStringLiteral("expiryTimestamp")).toDouble());
        // Checked on arrival, since approveSession later decodes this text and derives the session
        // key from it. The user is not asked about a proposal that could not be settled.
        if (!isHexKey(proposal.proposerPublicKey)) {
            reply(topic, wc::errorFrame(id, 5100, QStringLiteral("Invalid proposer key")), rpc.ttl, kProposalRejectTag);
            return;
        }
        // A missing time reads as 0 and becomes five minutes, the lifetime the table gives a
        // proposal message.
        if (proposal.expiryTimestamp == 0) proposal.expiryTimestamp = nowSeconds() + 300;
        // An expired or repeated proposal is dropped silently, so a message delivered twice does
        // not ask the user twice.
        if (proposal.expiryTimestamp <= nowSeconds() || m_proposals.contains(id)) return;
        // Stored before the signal, so that a slot may call approveSession or rejectSession at
        // once and find it.
        m_proposals.insert(id, proposal);
        persist();
        Q_EMIT sessionProposal(proposal);
        return;
    }
    if (method == QStringLiteral("wc_pairingPing") && onPairing) return answer(true);
    if (method == QStringLiteral("wc_pairingDelete") && onPairing) {
        // The answer goes first because forgetPairing removes the key it is encrypted with. reply
        // has sealed it by the time it returns.
        answer(true);
        forgetPairing(topic);
        return;
    }
    if (!onSession) return;
    // forgetSession removes the entry this reference points to, so after that call the code uses
    // topic and not session.
    WcSession& session = m_sessions[topic];
    // The timer may not have seen this expiry yet. The session ends here just as in checkExpiries,
    // and the request gets no answer.
    if (session.expiry <= nowSeconds()) {
        forgetSession(topic);
        Q_EMIT sessionExpire(topic);
        return;
    }
    if (method == QStringLiteral("wc_sessionRequest")) {
        const QJsonObject request = params.value(QStringLiteral("request")).toObject();
        WcSessionRequest incoming;
        incoming.id = id;
        incoming.topic = topic;
        incoming.method = capped(request.value(QStringLiteral("method")), 128);
        incoming.params = request.value(QStringLiteral("params"));
        // Amounts and typed-data values keep the digits the dApp wrote, which Qt's reader
        // rounds beyond 2^53.
        if (const std::optional<DappJson> exact = DappJson::parse(frame); exact && exact->isObject()) {
            // Walks to params.request.params in the exact parse. If a step is missing, paramsJson
            // stays unset and the Qt form in incoming.params is all there is.
            const DappJson* outer = exact->member(u"params");
            const DappJson* inner = outer ? outer->member(u"request") : nullptr;
            const DappJson* raw = inner ? inner->member(u"params") : nullptr;
            if (raw) incoming.paramsJson = raw->raw();
        }
        incoming.chainId = capped(params.value(QStringLiteral("chainId")), 128);
        // The time is optional. An expired request is refused before its id is remembered; one
        // without a time is remembered with 0, meaning no expiry.
        if (request.value(QStringLiteral("expiryTimestamp")).isDouble()) {
            incoming.expiryTimestamp = static_cast<qint64>(request.value(QStringLiteral("expiryTimestamp")).toDouble());
            if (*incoming.expiryTimestamp <= nowSeconds()) return refuse(8000, QStringLiteral("Request expired"));
        }
        // A repeated id gets no second answer: its first request is the one the dApp waits for.
        if (!rememberRequestId(topic, id, incoming.expiryTimestamp.value_or(0))) return;
        // Tested after the id is remembered, so a repeat of an invalid request is ignored instead
        // of refused again.
        if (incoming.method.isEmpty()) return refuse(-32602, QStringLiteral("Invalid request"));
        // The answer is not given here. Whoever handles the signal sends it through
        // respondSessionRequest with this topic and id.
        Q_EMIT sessionRequest(incoming);
        return;
    }
    if (method == QStringLiteral("wc_sessionPing")) return answer(true);
    if (method == QStringLiteral("wc_sessionEvent")) return answer(true);
    if (method == QStringLiteral("wc_sessionDelete")) {
        // The answer must be sealed before forgetSession drops the key. The signal comes last,
        // when the session is already gone from the active ones.
        answer(true);
        forgetSession(topic);
        Q_EMIT sessionDelete(topic);
        return;
    }
    // The wallet is the controller of every session it settles; a peer cannot change it.
    if (method == QStringLiteral("wc_sessionUpdate")) return refuse(3003, QStringLiteral("Unauthorized update request"));
    if (method == QStringLiteral("wc_sessionExtend")) return refuse(3004, QStringLiteral("Unauthorized extend request"));
    // Pairing methods and proposals sent on a session topic end here too, since their branches
    // above require a pairing.
    refuse(-32601, QStringLiteral("Unsupported method"));
}

// Matters for settlements alone. Answers to pings, events, extensions and deletions carry ids that
// were not put in m_pendingSettles, and they are ignored.
void SignClient::handleResponse(const QString& topic, const QString& id, const QJsonObject& frame)
{
    const auto pending = m_pendingSettles.constFind(id);
    // The answer must also arrive on the session's own topic; the right id on another topic leaves
    // the settlement pending.
    if (pending == m_pendingSettles.constEnd() || *pending != topic) return;
    m_pendingSettles.erase(pending);
    // The session may have expired or been ended while the settlement was on its way, and the
    // lookup with [] below would create an empty one.
    if (!m_sessions.contains(topic)) return;
    // Nothing but a literal true confirms the session. An error frame has no result, and it ends
    // the session like any other value.
    if (frame.value(QStringLiteral("result")) == QJsonValue(true)) {
        WcSession& session = m_sessions[topic];
        session.acknowledged = true;
        persist();
        Q_EMIT sessionConnect(session);
    } else {
        forgetSession(topic);
    }
}

// Takes the proposal, derives the session's key and topic, subscribes, then sends the proposal
// answer and the settlement through the relay in one call. It returns once the relay accepts;
// sessionConnect follows when the dApp confirms the settlement.
QCoro::Task<WcSession> SignClient::approveSession(QString proposalId, QJsonObject namespaces, QJsonObject sessionProperties)
{
    QPointer<SignClient> self(this);
    const auto found = m_proposals.constFind(proposalId);
    if (found == m_proposals.constEnd()) throw StateError(QStringLiteral("Proposal expired"));
    // A copy, because removing the entry invalidates the iterator.
    const WcSessionProposal proposal = *found;
    // Removed before the first wait, so a second approval of the same id finds nothing and throws.
    m_proposals.remove(proposalId);
    if (proposal.expiryTimestamp <= nowSeconds()) throw StateError(QStringLiteral("Proposal expired"));

    const WcCrypto::KeyPair self_keys = WcCrypto::generateKeyPair();
    // The dApp computes the same key from its private key and the public key sent as
    // responderPublicKey, so the key itself never travels. The topic is derived from the key, and
    // must be taken before the key is moved into the map.
    SecretBytes sessionKey = WcCrypto::deriveSymKey(self_keys.privateKey, HexCodec::decode(proposal.proposerPublicKey));
    const QString sessionTopic = WcCrypto::topicOf(sessionKey);
    m_symKeys.insert(sessionTopic, std::move(sessionKey));

    WcSession session;
    session.topic = sessionTopic;
    session.pairingTopic = proposal.pairingTopic;
    session.peer = proposal.proposer;
    session.namespaces = namespaces;
    session.expiry = nowSeconds() + kSessionLifetimeSeconds;
    session.selfPublicKey = HexCodec::encode(self_keys.publicKey);
    session.peerPublicKey = proposal.proposerPublicKey;
    // Recorded before anything is sent. It does not count as active until handleResponse has
    // marked it acknowledged.
    m_sessions.insert(sessionTopic, session);
    persist();

    // Subscribed before the settlement goes out, so the dApp's answer finds the wallet already
    // listening.
    auto subscribing = m_relay->subscribe(sessionTopic);
    co_await std::move(subscribing);
    if (!self) co_return session;

    const QJsonObject relay{{QStringLiteral("protocol"), QStringLiteral("irn")}};
    const QJsonObject answer{{QStringLiteral("relay"), relay}, {QStringLiteral("responderPublicKey"), session.selfPublicKey}};
    // Looked up after the wait, because the pairing and its key may have been forgotten in the
    // meantime.
    const auto pairingKey = m_symKeys.constFind(proposal.pairingTopic);
    if (pairingKey == m_symKeys.constEnd()) throw StateError(QStringLiteral("No key for this topic"));
    // The answer to the proposal uses the pairing's key, the settlement below the new session's
    // key. The dApp can open the second only after it has derived that key from the first.
    const QString proposalResponse = WcCrypto::encrypt(*pairingKey, wc::resultFrame(proposal.id, answer).toUtf8());

    QJsonObject settle{{QStringLiteral("relay"), relay},
                       {QStringLiteral("namespaces"), namespaces},
                       {QStringLiteral("controller"),
                        QJsonObject{{QStringLiteral("publicKey"), session.selfPublicKey}, {QStringLiteral("metadata"), m_metadata.toJson()}}},
                       {QStringLiteral("expiry"), session.expiry},
                       {QStringLiteral("pairingTopic"), proposal.pairingTopic}};
    if (!sessionProperties.isEmpty()) settle.insert(QStringLiteral("sessionProperties"), sessionProperties);
    const QString settleId = nextId();
    // Entered before the request, since the dApp's answer may arrive while the relay's own reply
    // is still awaited.
    m_pendingSettles.insert(settleId, sessionTopic);
    const QString settlement =
        WcCrypto::encrypt(m_symKeys.value(sessionTopic), wc::requestFrame(settleId, QStringLiteral("wc_sessionSettle"), settle).toUtf8());
    // The answer to the proposal and the settlement travel together, as the relay's own
    // approval: the dApp never sees one without the other.
    const Rpc propose = rpcOptions().value(QStringLiteral("wc_sessionPropose"));
    auto approving = m_relay->request(QStringLiteral("wc_approveSession"),
                                      QJsonObject{{QStringLiteral("sessionTopic"), sessionTopic},
                                                  {QStringLiteral("pairingTopic"), proposal.pairingTopic},
                                                  {QStringLiteral("sessionProposalResponse"), proposalResponse},
                                                  {QStringLiteral("sessionSettlementRequest"), settlement},
                                                  {QStringLiteral("ttl"), propose.ttl}});
    const QJsonValue accepted = co_await std::move(approving);
    if (!self) co_return session;
    if (accepted != QJsonValue(true)) throw SocketException(QStringLiteral("The relay refused the session approval"));

    // The pairing may have been deleted during the wait, and [] would bring it back as an empty
    // entry. A pairing that led to a session gets the longer active lifetime, counted from now.
    if (m_pairings.contains(proposal.pairingTopic)) {
        Pairing& pairing = m_pairings[proposal.pairingTopic];
        pairing.active = true;
        pairing.expiry = nowSeconds() + kActivePairingSeconds;
    }
    persist();
    co_return session;
}

// An unknown or already handled id is no error and sends nothing. The proposal is removed and
// saved before the message goes out, so it stays gone even when sending fails.
QCoro::Task<void> SignClient::rejectSession(QString proposalId, int code, QString message)
{
    const auto found = m_proposals.constFind(proposalId);
    if (found == m_proposals.constEnd()) co_return;
    const WcSessionProposal proposal = *found;
    m_proposals.remove(proposalId);
    persist();
    auto task = send(proposal.pairingTopic, wc::errorFrame(proposal.id, code, message), 300, kProposalRejectTag);
    co_await std::move(task);
}

QCoro::Task<void> SignClient::respondSessionRequest(QString topic, QString requestId, QJsonValue result,
                                                    std::optional<int> errorCode, QString errorMessage)
{
    if (!m_sessions.contains(topic)) throw StateError(QStringLiteral("Session not found"));
    const Rpc rpc = rpcOptions().value(QStringLiteral("wc_sessionRequest"));
    // The presence of an error code decides the kind of answer; result is then ignored.
    const QString payload = errorCode ? wc::errorFrame(requestId, *errorCode, errorMessage) : wc::resultFrame(requestId, result);
    auto task = send(topic, payload, rpc.ttl, rpc.responseTag);
    co_await std::move(task);
}

// Completes when the message is published. The dApp's acknowledgement is not awaited, and
// handleResponse ignores it.
QCoro::Task<void> SignClient::emitSessionEvent(QString topic, QString chainId, QString name, QJsonValue data)
{
    if (!m_sessions.contains(topic)) throw StateError(QStringLiteral("Session not found"));
    const Rpc rpc = rpcOptions().value(QStringLiteral("wc_sessionEvent"));
    const QJsonObject params{{QStringLiteral("event"), QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("data"), data}}},
                             {QStringLiteral("chainId"), chainId}};
    auto task = sendRequest(topic, QStringLiteral("wc_sessionEvent"), params, rpc.ttl, rpc.requestTag);
    co_await std::move(task);
}

QCoro::Task<void> SignClient::disconnectSession(QString topic, int code, QString message)
{
    QPointer<SignClient> self(this);
    if (!m_sessions.contains(topic)) throw StateError(QStringLiteral("Session not found"));
    const Rpc rpc = rpcOptions().value(QStringLiteral("wc_sessionDelete"));
    const QJsonObject params{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    // The notice is encrypted before the key goes; the session ends here whatever the relay
    // answers, so a relay that is down never keeps a grant alive.
    const QString frame = wc::requestFrame(nextId(), QStringLiteral("wc_sessionDelete"), params);
    const QString envelope = WcCrypto::encrypt(m_symKeys.value(topic), frame.toUtf8());
    forgetSession(topic);
    // Published directly with the finished envelope, because send() would no longer find the
    // topic's key.
    auto publishing = m_relay->publish(topic, envelope, rpc.ttl, rpc.requestTag);
    co_await std::move(publishing);
}

// Ends every session and erases the stored state. The second and later calls return at once.
QCoro::Task<void> SignClient::shutDownAndForget(int code, QString message)
{
    QPointer<SignClient> self(this);
    if (m_shutDown) co_return;
    m_shutDown = true;
    m_expiryTimer.stop();
    // Every notice is sealed while the keys are still here, then everything is forgotten at
    // once: nothing that arrives meanwhile can be decrypted or written back.
    const Rpc rpc = rpcOptions().value(QStringLiteral("wc_sessionDelete"));
    const QJsonObject params{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    QList<QPair<QString, QString>> notices;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
        const auto key = m_symKeys.constFind(it.key());
        if (key == m_symKeys.constEnd()) continue;
        notices.append({it.key(), WcCrypto::encrypt(*key, wc::requestFrame(nextId(), QStringLiteral("wc_sessionDelete"), params).toUtf8())});
    }
    // With the member emptied, persist() and a writeKeys still waiting for its turn find no store
    // and write nothing. The local copy is what the removal below works with.
    const SignClientStores stores = std::exchange(m_stores, SignClientStores{});
    m_sessions.clear();
    m_pairings.clear();
    m_proposals.clear();
    m_pendingSettles.clear();
    m_seenRequests.clear();
    m_symKeys.clear();
    m_relaySeed.clear();
    m_accounts.clear();
    m_eventEmitters.clear();

    for (const auto& [topic, envelope] : std::as_const(notices)) {
        try {
            auto publishing = m_relay->publish(topic, envelope, rpc.ttl, rpc.requestTag);
            co_await std::move(publishing);
        } catch (const std::exception& error) {
            qCInfo(lcClient) << "session end not delivered:" << error.what();
        }
        // Leaves the loop but not the coroutine: the stored records and keys still have to be
        // removed, which needs the local stores and not the client.
        if (!self) break;
    }
    if (self) m_relay->disconnectRelay();

    // A key write under way lands first, so the removal below is the last word.
    if (self) {
        // Taking the lock waits for a running writeKeys. It can be released at the end of the
        // block, as later writers find no store.
        auto locking = m_keyWriter.lock();
        auto guard = co_await locking;
    }
    if (stores.preferences) stores.preferences->remove(kRecordsKey);
    if (stores.secure) {
        try {
            auto removing = stores.secure->remove(kKeysItem);
            co_await std::move(removing);
        } catch (const std::exception& error) {
            qCWarning(lcClient) << "client keys not removed:" << error.what();
        }
    }
}

// The new expiry is computed once and used for both the message and the local record, so the two
// sides hold the same time.
QCoro::Task<void> SignClient::extendSession(QString topic)
{
    QPointer<SignClient> self(this);
    if (!m_sessions.contains(topic)) throw StateError(QStringLiteral("Session not found"));
    const qint64 expiry = nowSeconds() + kSessionLifetimeSeconds;
    const Rpc rpc = rpcOptions().value(QStringLiteral("wc_sessionExtend"));
    auto task = sendRequest(topic, QStringLiteral("wc_sessionExtend"), QJsonObject{{QStringLiteral("expiry"), expiry}}, rpc.ttl,
                            rpc.requestTag);
    co_await std::move(task);
    // The local session is extended only after the message was published. It may have ended during
    // the wait, and [] would create it anew.
    if (!self || !m_sessions.contains(topic)) co_return;
    m_sessions[topic].expiry = expiry;
    persist();
}

QCoro::Task<void> SignClient::pingSession(QString topic)
{
    if (!m_sessions.contains(topic)) throw StateError(QStringLiteral("Session not found"));
    const Rpc rpc = rpcOptions().value(QStringLiteral("wc_sessionPing"));
    auto task = sendRequest(topic, QStringLiteral("wc_sessionPing"), QJsonObject{}, rpc.ttl, rpc.requestTag);
    co_await std::move(task);
}

// Returns false for an id already seen on this topic. The list is saved with the session, so a
// request delivered again after a restart is recognised too.
bool SignClient::rememberRequestId(const QString& topic, const QString& id, qint64 expiry)
{
    QList<SeenRequest>& seen = m_seenRequests[topic];
    for (const SeenRequest& entry : std::as_const(seen)) {
        if (entry.id == id) return false;
    }
    const qint64 now = nowSeconds();
    // Expired ids go first, which keeps the size limit below from pushing out ids that still
    // matter. An expiry of 0 is not removed here and leaves only as the oldest entry of a full
    // list.
    seen.erase(std::remove_if(seen.begin(), seen.end(), [now](const SeenRequest& e) { return e.expiry > 0 && e.expiry <= now; }),
               seen.end());
    while (seen.size() >= kMaxRememberedRequestIds) seen.removeFirst();
    seen.append(SeenRequest{id, expiry});
    // The keys did not change, so the secure store is spared a write.
    persistRecords();
    return true;
}

// Drops the session, its key and its remembered ids, saves, and unsubscribes without waiting.
// Signals are left to the callers, which know why the session ended.
void SignClient::forgetSession(const QString& topic)
{
    m_seenRequests.remove(topic);
    m_sessions.remove(topic);
    // From here on, onRelayMessage discards whatever still arrives on the topic.
    m_symKeys.remove(topic);
    persist();
    [](QPointer<SignClient> self, QString topic) -> QCoro::Task<void> {
        if (!self) co_return;
        try {
            auto task = self->m_relay->unsubscribe(topic);
            co_await std::move(task);
        } catch (const std::exception&) {
        }
    }(QPointer<SignClient>(this), topic);
}

// Sessions that came from the pairing live on, as they have keys and topics of their own. Its open
// proposals are removed, because without the pairing's key they could no longer be answered.
void SignClient::forgetPairing(const QString& topic)
{
    m_pairings.remove(topic);
    m_symKeys.remove(topic);
    for (auto it = m_proposals.begin(); it != m_proposals.end();) {
        it = it->pairingTopic == topic ? m_proposals.erase(it) : std::next(it);
    }
    persist();
    [](QPointer<SignClient> self, QString topic) -> QCoro::Task<void> {
        if (!self) co_return;
        try {
            auto task = self->m_relay->unsubscribe(topic);
            co_await std::move(task);
        } catch (const std::exception&) {
        }
    }(QPointer<SignClient>(this), topic);
}

// Loads the key item, builds the client around the relay identity, then restores the records. The
// order matters: restoreRecords skips every pairing and session whose key is not already in
// m_symKeys.
QCoro::Task<std::unique_ptr<SignClient>> SignClient::open(WalletConnectRelaySettings settings, WcMetadata metadata,
                                                          SignClientStores stores)
{
    QJsonObject keys;
    if (stores.secure) {
        auto reading = stores.secure->read(kKeysItem);
        std::optional<QString> stored = co_await std::move(reading);
        if (stored) {
            // The key texts are overwritten once read.
            const WipedText text(std::move(*stored));
            const SecretBytes utf8 = SecretBytes::adopt(text.text.toUtf8());
            keys = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(utf8.data()), utf8.size())).object();
        }
    }
    SecretBytes seed;
    if (const auto decoded = HexCodec::tryDecode(keys.value(QStringLiteral("relayAuthSeed")).toString());
        decoded && decoded->size() == 32) {
        seed = SecretBytes::adopt(QByteArray(*decoded));
    } else {
        // Without a stored seed of exactly 32 bytes the client gets a new random identity towards
        // the relay, which persist() below saves.
        seed = secureRandomSecret(32);
    }
    auto auth = std::make_shared<const RelayAuth>(seed);
    auto client = std::make_unique<SignClient>(std::move(settings), std::move(auth), std::move(metadata));
    client->m_stores = stores;
    client->m_relaySeed = std::move(seed);

    const QJsonObject symKeys = keys.value(QStringLiteral("symKeys")).toObject();
    for (auto it = symKeys.begin(); it != symKeys.end(); ++it) {
        const auto key = HexCodec::tryDecode(it.value().toString());
        // A key that is not 32 bytes of hex is skipped, and the pairing or session it belonged to
        // is then dropped with it.
        if (key && key->size() == 32) client->m_symKeys.insert(it.key(), SecretBytes::adopt(QByteArray(*key)));
    }
    QJsonObject records;
    if (stores.preferences) {
        // Missing or unparsable text gives an empty object, so the client starts without pairings,
        // sessions or proposals.
        records = QJsonDocument::fromJson(stores.preferences->getString(kRecordsKey).value_or(QString()).toUtf8()).object();
    }
    client->restoreRecords(records, client->nowSeconds());
    // Writes the identity the first time, and drops keys of what has expired.
    client->persist();
    co_return client;
}

void SignClient::restoreRecords(const QJsonObject& records, qint64 now)
{
    for (const QJsonValue& value : records.value(QStringLiteral("pairings")).toArray()) {
        const QJsonObject o = value.toObject();
        Pairing pairing{o.value(QStringLiteral("topic")).toString(), static_cast<qint64>(o.value(QStringLiteral("expiry")).toDouble()),
                        o.value(QStringLiteral("active")).toBool()};
        // A pairing needs a topic, time left and a key; one that lacks any of these could not be
        // used and is left out.
        if (pairing.topic.isEmpty() || pairing.expiry <= now || !m_symKeys.contains(pairing.topic)) continue;
        m_pairings.insert(pairing.topic, pairing);
    }
    for (const QJsonValue& value : records.value(QStringLiteral("sessions")).toArray()) {
        const WcSession session = sessionFromJson(value.toObject());
        if (session.topic.isEmpty() || session.expiry <= now || !m_symKeys.contains(session.topic)) continue;
        m_sessions.insert(session.topic, session);
        QList<SeenRequest> seen;
        for (const QJsonValue& entry : value.toObject().value(QStringLiteral("requestIds")).toArray()) {
            const QJsonArray pair = entry.toArray();
            const QString id = pair.at(0).toString();
            const qint64 expiry = static_cast<qint64>(pair.at(1).toDouble());
            // Applies the expiry rule of rememberRequestId, with 0 for no expiry, and also skips
            // ids longer than 80 characters.
            if (id.isEmpty() || id.size() > 80 || (expiry > 0 && expiry <= now)) continue;
            seen.append(SeenRequest{id, expiry});
        }
        // New ids are appended at the end, so cutting from the front keeps the latest ones.
        if (seen.size() > kMaxRememberedRequestIds) seen = seen.mid(seen.size() - kMaxRememberedRequestIds);
        if (!seen.isEmpty()) m_seenRequests.insert(session.topic, seen);
    }
    for (const QJsonValue& value : records.value(QStringLiteral("proposals")).toArray()) {
        const WcSessionProposal proposal = proposalFromJson(value.toObject());
        // Has to follow the pairings loop, since a proposal survives only together with its
        // pairing.
        if (proposal.id.isEmpty() || proposal.expiryTimestamp <= now || !m_pairings.contains(proposal.pairingTopic)) continue;
        m_proposals.insert(proposal.id, proposal);
    }
    // Keys of nothing that is still alive are dropped at the next write.
    for (auto it = m_symKeys.begin(); it != m_symKeys.end();) {
        it = (m_pairings.contains(it.key()) || m_sessions.contains(it.key())) ? std::next(it) : m_symKeys.erase(it);
    }
    // Subscriptions are started and not waited for, so open() does not depend on a reachable relay
    // to finish them. keys() returns a copy, which leaves the maps free to change meanwhile.
    for (const QString& topic : m_pairings.keys()) static_cast<void>(m_relay->subscribe(topic));
    for (const QString& topic : m_sessions.keys()) static_cast<void>(m_relay->subscribe(topic));
}

// Saves the records at once and starts the key write, which may finish after this returns. For
// changes that leave m_symKeys alone, persistRecords is enough.
void SignClient::persist()
{
    persistRecords();
    if (m_stores.secure) static_cast<void>(writeKeys());
}

// Writes the full snapshot of pairings, sessions and proposals each time, so a removed entry
// disappears with the next call. No symmetric key is part of it.
void SignClient::persistRecords()
{
    if (!m_stores.preferences) return;
    QJsonArray pairings;
    for (const Pairing& p : m_pairings) {
        pairings.append(QJsonObject{{QStringLiteral("topic"), p.topic}, {QStringLiteral("expiry"), p.expiry}, {QStringLiteral("active"), p.active}});
    }
    QJsonArray sessions;
    for (const WcSession& session : m_sessions) {
        QJsonObject record = sessionToJson(session);
        QJsonArray seen;
        // Stored inside their session as [id, expiry] pairs, the order restoreRecords reads, so
        // they disappear together with it.
        for (const SeenRequest& entry : m_seenRequests.value(session.topic)) seen.append(QJsonArray{entry.id, entry.expiry});
        if (!seen.isEmpty()) record.insert(QStringLiteral("requestIds"), seen);
        sessions.append(record);
    }
    QJsonArray proposals;
    for (const WcSessionProposal& proposal : m_proposals) proposals.append(proposalToJson(proposal));
    const QJsonObject records{{QStringLiteral("pairings"), pairings}, {QStringLiteral("sessions"), sessions}, {QStringLiteral("proposals"), proposals}};
    m_stores.preferences->setString(kRecordsKey, QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact)));
}

// Writes the relay seed and all topic keys as one item. The lock lets one write run at a time, so
// an older item cannot land on top of a newer one.
QCoro::Task<void> SignClient::writeKeys()
{
    QPointer<SignClient> self(this);
    auto locking = m_keyWriter.lock();
    auto guard = co_await locking;
    if (!self) co_return;
    // The item is built from the state at the time of writing, so the last write holds the
    // latest keys whatever order the callers came in.
    QJsonObject symKeys;
    for (auto it = m_symKeys.cbegin(); it != m_symKeys.cend(); ++it) symKeys.insert(it.key(), HexCodec::encode(it.value()));
    const QJsonObject item{{QStringLiteral("relayAuthSeed"), HexCodec::encode(m_relaySeed)}, {QStringLiteral("symKeys"), symKeys}};
    // The local pointer keeps the store alive through the write, even if shutDownAndForget empties
    // m_stores or the client is destroyed.
    const std::shared_ptr<SecureStore> store = m_stores.secure;
    if (!store) co_return;  // shut down meanwhile: nothing is written back
    try {
        // Both the UTF-8 bytes and the text handed to the store sit in wiping holders, since they
        // contain the keys in readable hex.
        const SecretBytes utf8 = SecretBytes::adopt(QJsonDocument(item).toJson(QJsonDocument::Compact));
        const WipedText text(QString::fromUtf8(utf8.view()));
        auto writing = store->write(kKeysItem, text.text);
        co_await std::move(writing);
    } catch (const std::exception&) {
        // A failed write leaves the previous item; the next change writes the whole item again.
    }
}

// Called by the timer. Proposals and request ids disappear quietly, sessions with a sessionExpire
// signal, and pairings without one but together with their proposals.
void SignClient::checkExpiries()
{
    const qint64 now = nowSeconds();
    // Comparing sizes avoids a write on each tick when nothing has expired.
    const qsizetype proposalsBefore = m_proposals.size();
    for (auto it = m_proposals.begin(); it != m_proposals.end();) {
        it = it->expiryTimestamp <= now ? m_proposals.erase(it) : std::next(it);
    }
    if (m_proposals.size() != proposalsBefore) persist();
    bool seenPruned = false;
    for (QList<SeenRequest>& seen : m_seenRequests) {
        const qsizetype before = seen.size();
        seen.erase(std::remove_if(seen.begin(), seen.end(), [now](const SeenRequest& e) { return e.expiry > 0 && e.expiry <= now; }),
                   seen.end());
        seenPruned = seenPruned || seen.size() != before;
    }
    if (seenPruned) persistRecords();
    // The loop runs over a copy of the topics, because forgetSession changes m_sessions, and so
    // may a slot connected to sessionExpire.
    const QList<QString> sessionTopics = m_sessions.keys();
    for (const QString& topic : sessionTopics) {
        if (m_sessions.value(topic).expiry > now) continue;
        forgetSession(topic);
        Q_EMIT sessionExpire(topic);
    }
    const QList<QString> pairingTopics = m_pairings.keys();
    for (const QString& topic : pairingTopics) {
        if (m_pairings.value(topic).expiry <= now) forgetPairing(topic);
    }
}

} // namespace corvane
