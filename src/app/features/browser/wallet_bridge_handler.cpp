/*
 * Answers the JSON requests a web page sends over the wallet bridge: Solana methods and
 * walletconnect_open are handled here, other methods go on to the screen's dispatcher. A message
 * enters at handleBridgeMessage; answer parses it into a Request, handleWalletRequest picks the
 * handler, and reply sends back a result or an error with the page's wallet state. Signing needs a
 * fixed order: a connected site, a loaded key, a checked payload, the user's approval, then the
 * signature. The screen, the handler and the account can change during an await, so the code tests
 * them again before it relies on them.
 */
#include "features/browser/wallet_bridge_handler.h"

#include "utils/untrusted_text.h"

#include "core/chain_registry.h"
#include "core/crypto/secret_text.h"
#include "core/encoding/base64_codec.h"
#include "core/multichain/base58_codec.h"
#include "core/non_evm/non_evm_key_loader.h"
#include "core/solana/solana_message_builder.h"
#include "core/solana/solana_rpc_service.h"
#include "core/solana/solana_transaction_service.h"
#include "core/solana/solana_wallet_service.h"
#include "features/browser/browser_screen.h"
#include "features/browser/eth_request_dispatcher.h"
#include "features/browser/widgets/dapp_action_confirmation_dialog.h"
#include "state/wallet_provider.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/wallet_snack_bar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <cmath>

namespace corvane {

using browser::DappJson;

namespace {

// This is the permission looked up before an account or a key is given out. The two signing names
// below are stored after an approval, but a signing request asks the user again each time.
const QString kSolanaConnect = QStringLiteral("solana_connect");
const QString kSignMessage = QStringLiteral("sign_message");
const QString kSignTransaction = QStringLiteral("sign_transaction");

// Handlers throw these instead of returning error values; answer catches them and turns them into
// the error part of the reply.
BridgeRpcException invalidParams(const QString& message) { return BridgeRpcException(-32602, message); }
BridgeRpcException cancelled() { return BridgeRpcException(4001, QStringLiteral("Request cancelled")); }

// For prompt text only: an empty host would otherwise leave a gap in the sentence the user reads.
QString shownHost(const QString& host) { return host.isEmpty() ? QStringLiteral("this dApp") : host; }

/// A string's trimmed text, or the first non-empty of an object's two members.
QString payloadOf(const QList<DappJson>& params, QStringView first, QStringView second)
{
    if (params.isEmpty()) return {};
    const DappJson& value = params.first();
    // A blank string comes back empty, which the callers report as a missing payload.
    if (value.isString()) return value.text.trimmed();
    if (value.isObject()) {
        // Order decides: the second key is read only when the first is absent, not a string or
        // blank. With message set to spaces and data set to "abc", the result is "abc".
        for (QStringView key : {first, second}) {
            const DappJson* member = value.member(key);
            if (member && member->isString() && !member->text.trimmed().isEmpty()) return member->text.trimmed();
        }
    }
    return {};
}

/// The account of a Base58 key, with the key kept in the wiping buffer it came in.
std::optional<WalletBridgeHandler::SolanaSigner> signerOf(SecretBytes key)
{
    // No stored key is an ordinary case, not an error; resolveSolanaAccount then tries the
    // recovery phrase.
    if (key.isEmpty()) return std::nullopt;
    try {
        const WipedText text(QString::fromUtf8(key.view()));
        SolanaAccountModel account = SolanaWalletService().importFromPrivateKeyBase58(text.text);
        // The import hands back its own text copy of the private key. It is moved into a
        // WipedText, so it does not stay behind in the account model.
        const WipedText imported(std::move(account.privateKeyBase58));
        if (account.publicKey.isEmpty()) return std::nullopt;
        return WalletBridgeHandler::SolanaSigner{account.publicKey, std::move(key)};
    } catch (const AppError&) {
        // A key that cannot be imported counts as no key, so the caller can still fall back to the
        // phrase.
        return std::nullopt;
    }
}

/// The serialized transaction's message and the keys that must sign it, or a FormatError.
SolanaMessageInfo signersOf(const QByteArray& serialized)
{
    if (serialized.isEmpty()) throw InvalidArgumentError(QStringLiteral("Serialized transaction is empty"));
    // A serialized transaction starts with a signature count of variable length, then the
    // signatures of 64 bytes each, then the message.
    const SolanaShortVecResult count = SolanaMessageBuilder::decodeShortVec(serialized);
    if (count.value < 1) throw InvalidArgumentError(QStringLiteral("Transaction has no required signatures"));
    // With one signature the count takes 1 byte, so the message starts at 1 + 64 = 65 and at least
    // 66 bytes are needed; with two it starts at 129. The cast makes the product use the wide
    // type.
    const qsizetype messageStart = count.length + qsizetype(64) * count.value;
    if (serialized.size() <= messageStart) throw InvalidArgumentError(QStringLiteral("Invalid serialized transaction payload"));
    return SolanaMessageBuilder::decodeMessage(serialized.mid(messageStart));
}

/// Whether the wallet's key fills the first signature slot, the one the signer writes.
bool paysAsFirstSigner(const SolanaMessageInfo& info, const QByteArray& publicKey)
{
    // The emptiness test must come before first(), which needs a non-empty list.
    return info.requiredSignatures >= 1 && !info.staticKeys.isEmpty() && info.staticKeys.first() == publicKey;
}

/// Whether the wallet's key is among the keys that must sign the message.
bool asksToSign(const SolanaMessageInfo& info, const QByteArray& publicKey)
{
    // The number of required signatures and the key list come from the same untrusted message and
    // may disagree, so the loop stops at the shorter of the two.
    for (int i = 0; i < info.requiredSignatures && i < info.staticKeys.size(); ++i) {
        if (info.staticKeys.at(i) == publicKey) return true;
    }
    return false;
}

/// The 32 bytes of a Base58 address; empty for text that is none.
QByteArray addressBytes(const QString& address)
{
    // Text that does not decode gives empty bytes instead of an exception.
    return Base58Codec::decode(address, Base58Codec::kMaxKeyOrAddressLength).value_or(QByteArray());
}

} // namespace

// What was true when the message arrived, shared by the coroutines that serve it. ensureSameOrigin
// compares origin, documentId and accountIndex with the live screen, so these fields must keep
// their first values. The id goes back unchanged in the reply.
struct WalletBridgeHandler::Request {
    qint64 id = 0;
    QString documentId;
    QString origin;
    QString host;
    int accountIndex = 0;
};

// The screen is also the QObject parent, so deleting the screen deletes this handler.
WalletBridgeHandler::WalletBridgeHandler(BrowserScreen* screen) : QObject(screen), m_screen(screen) {}

WalletBridgeHandler::~WalletBridgeHandler()
{
    // A QPointer to this object is not yet cleared while this destructor body runs, so a coroutine
    // resumed by a close below would still see a valid self. The null screen is what stops it.
    m_screen = nullptr;
    // The prompts are closed from a copy with the member list already empty, so code that a close
    // sets off finds nothing left to close.
    const QList<OpenPrompt> open = m_openPrompts;
    m_openPrompts.clear();
    for (const OpenPrompt& prompt : open) {
        // The slot is shared with confirm and the pointer inside it follows the overlay; it is
        // null before the overlay opens and after it is gone. Closing with false counts as a
        // refusal.
        if (prompt.slot && *prompt.slot) (*prompt.slot)->close(false);
    }
}

// A prompt belongs to the document that asked for it. When the page moves on, prompts of other
// documents are closed as refused, and those of the current document stay open.
void WalletBridgeHandler::documentChanged(const QString& documentId)
{
    QList<OpenPrompt> keep;
    for (const OpenPrompt& prompt : std::as_const(m_openPrompts)) {
        if (prompt.documentId == documentId) keep.append(prompt);
        else if (prompt.slot && *prompt.slot) (*prompt.slot)->close(false);
    }
    m_openPrompts = keep;
}

// ---- payload readers ------------------------------------------------------------------------

QString WalletBridgeHandler::extractSolanaMessageBase64(const QList<DappJson>& params)
{
    // Only presence is checked here. The text is passed on as it came, and decoding it is left to
    // the caller.
    const QString payload = payloadOf(params, u"message", u"data");
    if (payload.isEmpty()) throw invalidParams(QStringLiteral("Missing Solana message payload"));
    return payload;
}

// Accepts a bare string or an object; serializedTransaction wins over transaction when both hold
// text.
QString WalletBridgeHandler::extractSolanaTransactionBase64(const QList<DappJson>& params)
{
    const QString payload = payloadOf(params, u"serializedTransaction", u"transaction");
    if (payload.isEmpty()) throw invalidParams(QStringLiteral("Missing Solana transaction payload"));
    return payload;
}

QStringList WalletBridgeHandler::extractSolanaTransactionsBase64(const QList<DappJson>& params)
{
    // The list may be the first parameter itself or its transactions member. Any other shape gives
    // an empty list, which the batch handler reports as a missing payload.
    if (params.isEmpty()) return {};
    const DappJson& first = params.first();
    const DappJson* list = nullptr;
    if (first.isArray()) list = &first;
    else if (first.isObject()) list = first.member(u"transactions");
    if (!list || !list->isArray()) return {};
    QStringList out;
    for (const DappJson& item : list->items) {
        // Items that are not strings or are blank are left out, so an array of "AA==", 5 and " "
        // yields one entry.
        if (!item.isString()) continue;
        const QString text = item.text.trimmed();
        if (!text.isEmpty()) out.append(text);
    }
    return out;
}

QString WalletBridgeHandler::extractMessagePreviewFromBase64(const QString& base64)
{
    // The preview must never fail the request: text that is not Base64 gets a fixed label instead
    // of an exception.
    const std::optional<QByteArray> bytes = Base64Codec::tryDecode(base64.trimmed());
    if (!bytes) return QStringLiteral("Binary message");
    // Shown exactly: readable text as text, any other bytes as their hex with the reason.
    const untrusted_text::MessageDisplay shown = untrusted_text::displayMessageBytes(*bytes);
    // Text made of spaces alone would show the user an empty box, so it gets the label too; a hex
    // form is left as it is.
    if (!shown.shownAsHex && shown.text.trimmed().isEmpty()) return QStringLiteral("Binary message");
    return shown.reason.isEmpty() ? shown.text : shown.text + QStringLiteral("\n\n") + shown.reason;
}

// ---- intake ---------------------------------------------------------------------------------

void WalletBridgeHandler::handleBridgeMessage(const WebChannelMessage& message) { answer(message); }

// The message is taken by value because the coroutine goes on after handleBridgeMessage has
// returned and its reference may be dead.
QCoro::Task<void> WalletBridgeHandler::answer(WebChannelMessage message)
{
    QPointer<WalletBridgeHandler> self(this);
    if (!m_screen) co_return;
    std::optional<DappJson> decoded = DappJson::parse(message.text.toUtf8());
    // Until a usable id is known there is nothing a reply could be matched to, so malformed
    // messages are dropped without an answer.
    if (!decoded || !decoded->isObject()) co_return;
    const DappJson* idValue = decoded->member(u"id");
    const DappJson* methodValue = decoded->member(u"method");
    if (!idValue || !idValue->isNumber() || !methodValue || !methodValue->isString()) co_return;
    bool ok = false;
    const double idNumber = idValue->text.toDouble(&ok);
    // 9007199254740991 is 2^53 - 1; up to there a double holds each whole number exactly. The id
    // is sent back as a double, so a larger one could return changed.
    if (!ok || !std::isfinite(idNumber) || std::abs(idNumber) > 9007199254740991.0) co_return;

    auto request = std::make_shared<Request>();
    // Any fraction is cut toward zero: 7.9 becomes 7 and -7.9 becomes -7.
    request->id = static_cast<qint64>(std::trunc(idNumber));
    request->documentId = message.documentId;
    // The message's own origin comes first; the screen's current one only fills in when the
    // message has none.
    request->origin = message.origin.isEmpty() ? m_screen->currentOrigin() : message.origin;
    request->host = BrowserScreen::hostForUrl(request->origin);
    // The account is fixed at arrival. If the user switches accounts before approving,
    // ensureSameOrigin sees the difference and cancels.
    if (m_screen->m_wallet) request->accountIndex = m_screen->m_wallet->currentAccountIndex();
    const QString method = methodValue->text;
    QList<DappJson> params;
    // Parameters that are missing or not an array become an empty list, and each handler decides
    // whether that is an error.
    if (const DappJson* value = decoded->member(u"params"); value && value->isArray()) params = value->items;

    std::optional<QJsonValue> result;
    std::optional<BridgeRpcException> error;
    try {
        auto handling = handleWalletRequest(request, method, params);
        result = co_await std::move(handling);
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the error is only stored here and
        // the reply is awaited below.
        error = mapBridgeError(std::current_exception());
    }
    // reply is a member, so it may be called only while this object still exists.
    if (!self) co_return;
    auto replying = reply(request, result, error);
    co_await std::move(replying);
}

QCoro::Task<void> WalletBridgeHandler::reply(std::shared_ptr<Request> request, std::optional<QJsonValue> result,
                                             std::optional<BridgeRpcException> error)
{
    QPointer<WalletBridgeHandler> self(this);
    if (!m_screen) co_return;
    // Read after the handler, so a grant the request made is already in it.
    auto lookup = m_screen->walletStateForPage(request->origin);
    const browser::PageWalletState state = co_await std::move(lookup);
    // The screen and its view can go during the lookup; without them there is no page to answer.
    if (!self || !m_screen || !m_screen->m_view) co_return;
    QJsonObject envelope;
    envelope.insert(QStringLiteral("id"), static_cast<double>(request->id));
    envelope.insert(QStringLiteral("walletState"), browser::walletStatePayload(state));
    // The envelope carries either error or result, never both, and a missing result is sent as
    // null.
    if (error) {
        envelope.insert(QStringLiteral("error"),
                        QJsonObject{{QStringLiteral("code"), error->code()}, {QStringLiteral("message"), error->message()}});
    } else {
        envelope.insert(QStringLiteral("result"), result.value_or(QJsonValue(QJsonValue::Null)));
    }
    // The call names the document that asked, not whichever is open now. The whole envelope
    // travels as one compact JSON string, the single argument of the page function.
    m_screen->m_view->callInDocument(request->documentId, QStringLiteral("__walletBridgeRespond"),
                                     QJsonArray{QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact))});
}

// ---- dispatch -------------------------------------------------------------------------------

QCoro::Task<QJsonValue> WalletBridgeHandler::handleWalletRequest(std::shared_ptr<Request> request, QString method,
                                                                 QList<DappJson> params)
{
    // A QCoro task runs at once up to its first suspension, so the screen check made in answer
    // still holds here.
    if (method == QLatin1String("solana_connect") || method == QLatin1String("solana_requestAccounts")) {
        auto connecting = handleSolanaConnect(request, method);
        const QJsonValue result = co_await std::move(connecting);
        co_return result;
    }
    if (method == QLatin1String("solana_disconnect")) {
        auto disconnecting = handleSolanaDisconnect(request);
        const QJsonValue result = co_await std::move(disconnecting);
        co_return result;
    }
    if (method == QLatin1String("solana_getAccounts") || method == QLatin1String("solana_accounts")) {
        auto reading = handleSolanaAccounts(request);
        const QJsonValue result = co_await std::move(reading);
        co_return result;
    }
    // These methods open a prompt or a screen each time, so they are limited before any work is
    // done. Connect is not listed because handleSolanaConnect applies the limit itself, only when
    // it has to ask.
    const bool prompting = method == QLatin1String("solana_signMessage") || method == QLatin1String("solana_signTransaction") ||
                           method == QLatin1String("solana_signAllTransactions") ||
                           method == QLatin1String("solana_signAndSendTransaction") ||
                           method == QLatin1String("walletconnect_open");
    if (prompting) {
        if (const auto limited = m_screen->m_dispatcher->rateLimit(request->origin, method)) throw *limited;
    }
    if (method == QLatin1String("solana_signMessage")) {
        auto signing = handleSolanaSignMessage(request, params);
        const QJsonValue result = co_await std::move(signing);
        co_return result;
    }
    if (method == QLatin1String("solana_signTransaction") || method == QLatin1String("solana_signAllTransactions")) {
        auto signing = handleSolanaSignTransactions(request, method, params);
        const QJsonValue result = co_await std::move(signing);
        co_return result;
    }
    if (method == QLatin1String("solana_signAndSendTransaction")) {
        auto sending = handleSolanaSignAndSend(request, params);
        const QJsonValue result = co_await std::move(sending);
        co_return result;
    }
    if (method == QLatin1String("walletconnect_open")) {
        const QString link = params.isEmpty() ? QString() : params.first().textForm().trimmed();
        // Only a pairing link pairs; any other text opens the sessions screen without one.
        if (link.startsWith(QLatin1String("wc:"), Qt::CaseInsensitive) && link.size() <= 4096)
            m_screen->openWalletConnectScreen(link, true);
        else
            m_screen->openWalletConnectScreen(std::nullopt, false);
        // The answer does not wait for a pairing; true says only that the screen was asked to
        // open.
        co_return true;
    }
    // Everything not matched above is forwarded, with the origin and document fixed at arrival.
    WebChannelMessage message;
    message.channel = browser::kWalletBridgeChannel;
    message.documentId = request->documentId;
    message.origin = request->origin;
    auto forwarding = m_screen->m_dispatcher->bridgeRequest(message, method, params);
    const QJsonValue result = co_await std::move(forwarding);
    co_return result;
}

// ---- account --------------------------------------------------------------------------------

QCoro::Task<std::optional<WalletBridgeHandler::SolanaSigner>> WalletBridgeHandler::resolveSolanaAccount()
{
    QPointer<WalletBridgeHandler> self(this);
    QPointer<WalletProvider> wallet = m_screen ? m_screen->m_wallet.data() : nullptr;
    // A locked wallet gives no key to anyone, the vault's included: nothing is read until the
    // user unlocks, and a key read while the lock came is dropped.
    // Without a wallet state object (a screen opened with an address alone) there is no lock.
    const bool hadWallet = !wallet.isNull();
    // A wallet object that existed at the start and has since been deleted counts as locked. The
    // pointer is captured by reference, so each call reads the state of that moment.
    const auto locked = [&wallet, hadWallet] { return hadWallet && (!wallet || wallet->isLocked()); };
    if (locked()) co_return std::nullopt;
    // Kept for the derivation and for the comparison at the end; the two awaits in between leave
    // time for a switch.
    const int accountIndex = wallet ? wallet->currentAccountIndex() : 0;
    std::optional<SolanaSigner> signer;
    try {
        // The stored key is tried first. When it is absent or cannot be used, signer stays empty
        // and the recovery phrase is tried next.
        auto loading = loadStoredNonEvmKey(ChainFamily::solana, NonEvmKeySource::vaultKey);
        SecretBytes stored = co_await std::move(loading);
        signer = signerOf(std::move(stored));
    } catch (const AppError&) {
        signer.reset();
    }
    // The wallet may have been locked during the load; the key just read is then dropped with the
    // signer.
    if (locked()) co_return std::nullopt;
    if (!signer && wallet) {
        // A failure to read the phrase is not caught: it fails the request.
        auto reading = wallet->loadHdMnemonic();
        std::optional<SecretBytes> phrase = co_await std::move(reading);
        const WipedText words(takeTrimmedText(phrase));
        if (words.text.isEmpty()) co_return std::nullopt;
        try {
            // Derives with the index remembered at the start, not the current one, so the key
            // matches the account the call began with.
            auto deriving = deriveNonEvmKey(ChainFamily::solana, words.text, accountIndex);
            SecretBytes derived = co_await std::move(deriving);
            signer = signerOf(std::move(derived));
        } catch (const AppError&) {
            signer.reset();
        }
    }
    // Last gate before a key leaves: if the call began at account 0 and the wallet now stands at
    // 1, or was locked meanwhile, nothing is returned.
    if (!signer || locked() || (wallet && wallet->currentAccountIndex() != accountIndex)) co_return std::nullopt;
    // The screen's address is updated only after that gate. The signer is returned even if this
    // handler has gone, so callers test self before they touch a member.
    if (self && m_screen) m_screen->m_solanaAddress = signer->address;
    co_return signer;
}

QCoro::Task<WalletBridgeHandler::SolanaSigner> WalletBridgeHandler::requireConnectedSigner(std::shared_ptr<Request> request)
{
    QPointer<WalletBridgeHandler> self(this);
    // The connection is tested before any key is read, so a site that was never granted access
    // does not cause a key load.
    auto lookup = m_screen->m_solanaSessions.hasPermission(request->origin, kSolanaConnect);
    const bool connected = co_await std::move(lookup);
    if (!self || !m_screen) throw cancelled();
    if (!connected) throw BridgeRpcException(4100, QStringLiteral("Unauthorized: call solana.connect first"));
    // Tested apart from resolveSolanaAccount, which gives the same empty result for a locked
    // wallet as for a missing account; this way the page learns which it was.
    if (m_screen->m_wallet && m_screen->m_wallet->isLocked()) throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));
    auto resolving = resolveSolanaAccount();
    std::optional<SolanaSigner> signer = co_await std::move(resolving);
    if (!self || !m_screen) throw cancelled();
    if (!signer) throw BridgeRpcException(4100, QStringLiteral("Solana account unavailable"));
    co_return std::move(*signer);
}

void WalletBridgeHandler::ensureSameOrigin(const Request& request) const
{
    // Called again after each wait for the user or for a turn, because the page may have moved
    // elsewhere meanwhile. A mismatch ends the request with 4001.
    if (!m_screen || m_screen->currentOrigin() != request.origin) throw cancelled();
    // A request that arrived without a document id is held to the origin and account checks alone.
    if (m_screen->m_view && !request.documentId.isEmpty() && m_screen->m_view->currentDocumentId() != request.documentId)
        throw cancelled();
    // The account the prompt was for is the one that signs, or nothing is signed.
    if (m_screen->m_wallet && m_screen->m_wallet->currentAccountIndex() != request.accountIndex) throw cancelled();
}

// ---- prompts --------------------------------------------------------------------------------

QCoro::Task<bool> WalletBridgeHandler::confirm(std::shared_ptr<Request> request, QString title, QString message,
                                               std::optional<QString> payload)
{
    QPointer<WalletBridgeHandler> self(this);
    // A hidden screen asks nothing and gives false, which the callers report as a refusal by the
    // user.
    if (!m_screen || !m_screen->isShown()) co_return false;
    // One prompt at a time per page, shared with the Ethereum channel's sheets.
    auto queued = m_screen->m_prompts->acquire();
    // The turn lives in this coroutine until it ends, so the next waiting prompt opens only after
    // this one is answered. A full queue throws here, before any dialog is shown.
    const PagePromptQueue::Turn turn = co_await std::move(queued);
    // The wait for a turn can be long, so everything checked before it is checked again, and the
    // request must still match the page.
    if (!self || !m_screen || !m_screen->isShown()) co_return false;
    ensureSameOrigin(*request);
    DappActionConfirmationDialog::Params params;
    params.title = title;
    params.message = message;
    params.payload = payload;
    auto slot = std::make_shared<QPointer<Overlay>>();
    // While a prompt is open, this coroutine holds its slot as well as the list. A use count of 1
    // means only the list is left, so that prompt has ended; removing it here keeps the list from
    // growing.
    m_openPrompts.erase(std::remove_if(m_openPrompts.begin(), m_openPrompts.end(),
                                       [](const OpenPrompt& open) { return !open.slot || open.slot.use_count() == 1; }),
                        m_openPrompts.end());
    // Recorded before the dialog opens, so that documentChanged and the destructor can reach it
    // from the start.
    m_openPrompts.append(OpenPrompt{request->documentId, slot});
    auto asking = DappActionConfirmationDialog::ask(QPointer<QWidget>(m_screen.data()), params, slot);
    const bool approved = co_await std::move(asking);
    co_return approved;
}

QCoro::Task<bool> WalletBridgeHandler::ensureSolanaPermissionWithPrompt(std::shared_ptr<Request> request, QString prompt,
                                                                        QString permission, QString title,
                                                                        std::optional<QString> payload)
{
    QPointer<WalletBridgeHandler> self(this);
    // Asks without first looking up the permission, so an earlier approval does not let a later
    // signature through unseen.
    auto asking = confirm(request, title, prompt, payload);
    const bool approved = co_await std::move(asking);
    // Tested before the answer is read: a prompt closed by the teardown of this handler is a
    // cancelled request, not a refusal by the user.
    if (!self || !m_screen) throw cancelled();
    if (!approved) co_return false;
    // The user may have left the page or switched accounts while the dialog was open; the
    // permission is stored only if the request still matches.
    ensureSameOrigin(*request);
    auto granting = m_screen->setPermissionFor(request->origin, true, permission, true);
    co_await std::move(granting);
    if (!self || !m_screen) throw cancelled();
    co_return true;
}

// ---- Solana handlers ------------------------------------------------------------------------

QCoro::Task<QJsonValue> WalletBridgeHandler::handleSolanaConnect(std::shared_ptr<Request> request, QString method)
{
    QPointer<WalletBridgeHandler> self(this);
    if (m_screen->m_wallet && m_screen->m_wallet->isLocked()) throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));
    auto resolving = resolveSolanaAccount();
    std::optional<SolanaSigner> signer = co_await std::move(resolving);
    if (!self || !m_screen) throw cancelled();
    if (!signer) throw BridgeRpcException(4100, QStringLiteral("Solana account unavailable"));
    const QString address = signer->address;
    // Connecting needs the address alone, so the key is cleared before the prompt can keep this
    // coroutine waiting.
    signer->key.clear();
    auto lookup = m_screen->m_solanaSessions.hasPermission(request->origin, kSolanaConnect);
    const bool connected = co_await std::move(lookup);
    if (!self || !m_screen) throw cancelled();
    if (!connected) {
        // Asking is what a burst of connects would repeat; a granted site is answered at once.
        if (const auto limited = m_screen->m_dispatcher->rateLimit(request->origin, method)) throw *limited;
        auto asking = confirm(request, QStringLiteral("Connect Solana Wallet"),
                              QStringLiteral("Allow ") + shownHost(request->host) + QStringLiteral(" to view your Solana address?"),
                              std::nullopt);
        const bool approved = co_await std::move(asking);
        if (!self || !m_screen) throw cancelled();
        if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected Solana account access"));
        // Even after a yes, access is not stored when the page or the account has changed since
        // the request came.
        ensureSameOrigin(*request);
        auto granting = m_screen->setPermissionFor(request->origin, true, kSolanaConnect, true);
        co_await std::move(granting);
        if (!self || !m_screen) throw cancelled();
    }
    co_return QJsonObject{{QStringLiteral("publicKey"), address}, {QStringLiteral("accounts"), QJsonArray{address}}};
}

QCoro::Task<QJsonValue> WalletBridgeHandler::handleSolanaDisconnect(std::shared_ptr<Request> request)
{
    QPointer<WalletBridgeHandler> self(this);
    // Without a host nothing is revoked, and the page still gets true.
    if (!request->host.isEmpty()) {
        auto revoking = m_screen->m_solanaSessions.revokeOrigin(request->origin);
        co_await std::move(revoking);
        // The revocation is already done here, so a vanished screen does not change the answer.
        if (!self || !m_screen) co_return true;
        auto refreshing = m_screen->refreshHostConnection();
        co_await std::move(refreshing);
    }
    co_return true;
}

QCoro::Task<QJsonValue> WalletBridgeHandler::handleSolanaAccounts(std::shared_ptr<Request> request)
{
    QPointer<WalletBridgeHandler> self(this);
    auto lookup = m_screen->m_solanaSessions.hasPermission(request->origin, kSolanaConnect);
    const bool connected = co_await std::move(lookup);
    // Reading accounts never prompts and does not fail for an unconnected site: it gets an empty
    // list, as it does when the wallet is locked or has no account.
    if (!self || !m_screen || !connected) co_return QJsonArray();
    auto resolving = resolveSolanaAccount();
    std::optional<SolanaSigner> signer = co_await std::move(resolving);
    if (!signer) co_return QJsonArray();
    co_return QJsonArray{signer->address};
}

QCoro::Task<QJsonValue> WalletBridgeHandler::handleSolanaSignMessage(std::shared_ptr<Request> request, QList<DappJson> params)
{
    QPointer<WalletBridgeHandler> self(this);
    // This comes before the payload is read, so an unconnected site gets 4100 even when its
    // payload is missing.
    auto requiring = requireConnectedSigner(request);
    SolanaSigner signer = co_await std::move(requiring);
    const QString payload = extractSolanaMessageBase64(params);
    // A message that is a transaction naming this wallet would be a signed transaction.
    bool isTransaction = false;
    if (const std::optional<QByteArray> bytes = Base64Codec::tryDecode(payload)) {
        try {
            // All required signers are searched, not just the first. A message that lists this
            // wallet second of two signers is refused as well, since a signature is valid in any
            // slot.
            isTransaction = asksToSign(SolanaMessageBuilder::decodeMessage(*bytes), addressBytes(signer.address));
        } catch (const AppError&) {
            // Not a transaction message: an ordinary message.
            isTransaction = false;
        }
    }
    if (isTransaction) throw invalidParams(QStringLiteral("Message is a transaction; use signTransaction"));
    auto prompting = ensureSolanaPermissionWithPrompt(
        request, QStringLiteral("Allow ") + shownHost(request->host) + QStringLiteral(" to sign a Solana message?"), kSignMessage,
        QStringLiteral("Sign Solana Message"), extractMessagePreviewFromBase64(payload));
    // The call throws if this handler has gone, so after a true answer m_bridge can be used at
    // once.
    const bool approved = co_await std::move(prompting);
    if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected Solana message signature"));
    const WipedText key(QString::fromUtf8(signer.key.view()));
    // The key now exists only in the local text wrapper, which lasts until this coroutine ends.
    signer.key.clear();
    auto signing = m_bridge.signMessage(request->origin, payload, key.text);
    const QString signature = co_await std::move(signing);
    co_return QJsonObject{{QStringLiteral("publicKey"), signer.address}, {QStringLiteral("signature"), signature}};
}

QCoro::Task<QJsonValue> WalletBridgeHandler::handleSolanaSignTransactions(std::shared_ptr<Request> request, QString method,
                                                                          QList<DappJson> params)
{
    QPointer<WalletBridgeHandler> self(this);
    const bool batch = method == QLatin1String("solana_signAllTransactions");
    auto requiring = requireConnectedSigner(request);
    SolanaSigner signer = co_await std::move(requiring);
    QStringList payloads;
    if (batch) {
        payloads = extractSolanaTransactionsBase64(params);
        if (payloads.isEmpty()) throw invalidParams(QStringLiteral("Missing transactions payload"));
        // The size is limited before any entry is decoded or shown.
        if (payloads.size() > kMaxBatch) throw invalidParams(QStringLiteral("Too many transactions"));
    } else {
        payloads.append(extractSolanaTransactionBase64(params));
    }
    // The signer writes slot 0: each must name this wallet there, checked before the user is asked.
    QList<QByteArray> decoded;
    const QByteArray publicKey = addressBytes(signer.address);
    // One entry that does not fit fails the whole batch, so the user is never asked about a batch
    // that could only be signed in part.
    for (const QString& payload : std::as_const(payloads)) {
        QByteArray bytes = Base64Codec::decode(payload);
        if (!paysAsFirstSigner(signersOf(bytes), publicKey))
            throw BridgeRpcException(-32000, QStringLiteral("This transaction does not ask this wallet to sign it"));
        // The bytes checked here are the same ones signed after the approval; the payload text is
        // not decoded a second time.
        decoded.append(std::move(bytes));
    }
    const QString host = shownHost(request->host);
    const QString prompt = batch ? QStringLiteral("Allow ") + host + QStringLiteral(" to sign ") + QString::number(payloads.size()) +
                                       QStringLiteral(" Solana transaction(s)?")
                                 : QStringLiteral("Allow ") + host + QStringLiteral(" to sign this Solana transaction?");
    const QString title = batch ? QStringLiteral("Sign Solana Transactions") : QStringLiteral("Sign Solana Transaction");
    auto prompting = ensureSolanaPermissionWithPrompt(request, prompt, kSignTransaction, title);
    const bool approved = co_await std::move(prompting);
    if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected Solana transaction signature"));
    // The registry is initialised before its RPC address is read below.
    auto initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    if (!self || !m_screen) throw cancelled();
    auto rpc = std::make_shared<SolanaRpcService>(SolanaRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::solana)));
    // The service is built on *rpc, so rpc is declared first and, as locals are destroyed in
    // reverse order, goes last.
    SolanaTransactionService service(*rpc);
    const WipedText key(QString::fromUtf8(signer.key.view()));
    signer.key.clear();
    QJsonArray results;
    for (const QByteArray& bytes : std::as_const(decoded)) {
        // There is no await inside this loop, and an error leaves it before any result is
        // returned, so the page never gets part of a batch.
        const QByteArray signedTx = service.signSerializedTransaction(key.text, bytes);
        results.append(QJsonObject{{QStringLiteral("publicKey"), signer.address},
                                   {QStringLiteral("signedTransaction"), Base64Codec::encode(signedTx)}});
    }
    if (batch) co_return results;
    // Without a batch exactly one payload was added above, so first() has an element.
    co_return results.first();
}

QCoro::Task<QJsonValue> WalletBridgeHandler::handleSolanaSignAndSend(std::shared_ptr<Request> request, QList<DappJson> params)
{
    QPointer<WalletBridgeHandler> self(this);
    auto requiring = requireConnectedSigner(request);
    SolanaSigner signer = co_await std::move(requiring);
    const QString payload = extractSolanaTransactionBase64(params);
    // The same first-slot rule as for plain signing, applied before the user is asked.
    if (!paysAsFirstSigner(signersOf(Base64Codec::decode(payload)), addressBytes(signer.address)))
        throw BridgeRpcException(-32000, QStringLiteral("This transaction does not ask this wallet to sign it"));
    auto prompting = ensureSolanaPermissionWithPrompt(
        request, QStringLiteral("Allow ") + shownHost(request->host) + QStringLiteral(" to sign and broadcast this Solana transaction?"),
        kSignTransaction, QStringLiteral("Sign & Send Solana Transaction"));
    const bool approved = co_await std::move(prompting);
    if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected Solana sign-and-send request"));
    auto initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    if (!self || !m_screen) throw cancelled();
    auto rpc = std::make_shared<SolanaRpcService>(SolanaRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::solana)));
    // The service and the RPC object it uses live in this coroutine's frame, so both outlast the
    // awaited send below.
    auto service = std::make_shared<SolanaTransactionService>(*rpc);
    const WipedText key(QString::fromUtf8(signer.key.view()));
    signer.key.clear();
    QString signature;
    try {
        // The service is given the original Base64 text, the same text that was decoded for the
        // check above.
        auto sending = service->signAndSendSerializedTransactionBase64(key.text, payload);
        signature = co_await std::move(sending);
    } catch (const SolanaMaybeSentError& maybe) {
        // The node may hold it: the page gets the signature all the same, and the wallet says so.
        signature = maybe.signature();
        // The send was awaited, so the handler and the screen are tested again; without them only
        // the notice is skipped. Other errors are not caught here and reach the page through
        // answer.
        if (self && m_screen && m_screen->isShown())
            WalletSnackBar::warning(m_screen, QStringLiteral("The network did not confirm receipt. The transaction may have been sent."));
    }
    co_return QJsonObject{{QStringLiteral("publicKey"), signer.address}, {QStringLiteral("signature"), signature}};
}

} // namespace corvane
