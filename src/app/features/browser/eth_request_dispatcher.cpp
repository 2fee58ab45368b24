/*
 * Answers a web page's Ethereum wallet requests. On the direct channel `answer` parses the
 * message, and its outcome goes back to the asking document through `resolve` or `reject`; on the
 * bridge channel `bridgeRequest` returns or throws the outcome to its caller. Both pass the same
 * per-origin rate limits and then `dispatch`, which snapshots account, chain and permission into a
 * shared `Context` before choosing a handler. Handlers are coroutines, so after a wait they check
 * that dispatcher and screen still exist and compare the live page or wallet with that snapshot
 * before acting. Prompts take turns in the screen's queue, and their slots are kept so that a
 * document change or destruction can close them. Transactions run in a set order: parse, price,
 * show, compare again, then sign or send.
 */
#include "features/browser/eth_request_dispatcher.h"

#include "core/evm/add_chain_request.h"
#include "core/evm/evm_address_text.h"
#include "core/evm/evm_gas_policy_service.h"
#include "core/evm/evm_transfer_helpers.h"
#include "core/evm/evm_rpc_validator.h"
#include "core/evm/json_rpc_quantity.h"
#include "core/notifications/notification_center_service.h"
#include "state/repositories/provider_repositories.h"
#include "core/rpc_service.h"
#include "core/security/dapp_request_policy.h"
#include "core/security/dapp_transaction_warning_service.h"
#include "core/security/signature_risk_service.h"
#include "core/tenderly_simulation_service.h"
#include "core/typed_data_preview.h"
#include "core/typed_data_signer.h"
#include "core/usecases/wallet_platform_usecases.h"
#include "features/browser/browser_screen.h"
#include "features/browser/widgets/dapp_action_confirmation_dialog.h"
#include "platform/clock.h"
#include "state/dapp_signing_service.h"
#include "state/wallet_provider.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/currency_formatter.h"
#include "utils/dapp_origin.h"
#include "utils/untrusted_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <limits>
#include <QRegularExpression>
#include <QUrl>

namespace corvane {

using browser::DappJson;

namespace {

// One key serves the permission lookup, the grant and the `parentCapability` in replies. Lookup
// and grant must use the same text, or a granted origin would be asked again.
const QString kEthAccounts = QStringLiteral("eth_accounts");

// Methods limited to one accepted call per window for each origin and method. `rateLimit` looks
// here before it looks at the read-only list, so a name in both would get the stricter rule. A
// method that opens a prompt and is missing here could be called by a page without a pause.
const QStringList& rateLimitedMethods()
{
    // Built on the first call and alive until the program ends, which is why a reference to it can
    // be handed out.
    static const QStringList methods{
        QStringLiteral("eth_requestAccounts"),     QStringLiteral("eth_sendTransaction"),
        QStringLiteral("eth_sign"),                QStringLiteral("eth_signTransaction"),
        QStringLiteral("personal_sign"),           QStringLiteral("eth_signTypedData"),
        QStringLiteral("eth_signTypedData_v3"),    QStringLiteral("eth_signTypedData_v4"),
        QStringLiteral("wallet_requestPermissions"), QStringLiteral("wallet_switchEthereumChain"),
        QStringLiteral("wallet_addEthereumChain"), QStringLiteral("wallet_watchAsset"),
        // The WalletBridge channel's prompts share the same windows.
        QStringLiteral("solana_connect"),          QStringLiteral("solana_requestAccounts"),
        QStringLiteral("solana_signMessage"),      QStringLiteral("solana_signTransaction"),
        QStringLiteral("solana_signAllTransactions"), QStringLiteral("solana_signAndSendTransaction"),
        QStringLiteral("walletconnect_open"),
    };
    return methods;
}

// This list decides three things at once: `rateLimit` counts these names against the origin's
// shared budget, `isBridgeEthereumMethod` accepts them on the bridge, and `dispatch` forwards them
// to the node without asking for account access. Add a name only when all three are right for it.
const QStringList& readOnlyMethods()
{
    static const QStringList methods{
        QStringLiteral("eth_blockNumber"),       QStringLiteral("eth_getBalance"),
        QStringLiteral("eth_getTransactionCount"), QStringLiteral("eth_call"),
        QStringLiteral("eth_estimateGas"),       QStringLiteral("eth_gasPrice"),
        QStringLiteral("eth_getCode"),           QStringLiteral("eth_getTransactionByHash"),
        QStringLiteral("eth_getTransactionReceipt"), QStringLiteral("eth_getBlockByNumber"),
        QStringLiteral("eth_feeHistory"),
    };
    return methods;
}

// Bounds of what a page may send.
constexpr int kMaxParams = 64;
// `watchAsset` keeps four times this many characters of the symbol a site asks for, that is 64, so
// the text can go into the prompt without filling it.
constexpr int kMaxSymbolLength = 16;
// A token image address is cut to this length, not refused, so a longer one arrives shortened.
constexpr int kMaxUrlLength = 2048;
// 2^53 - 1 = 9007199254740991, the largest integer up to which a JSON number held as a double
// stays exact. `handleSwitchChain` tests a requested id against it before narrowing to 64 bits.
constexpr qint64 kMaxChainId = (qint64(1) << 53) - 1;

// The largest value an EVM word holds. Transaction values and fees from the page are checked
// against it, since a larger number could not be encoded in a transaction. The shift is done on a
// `BigInt`, as no machine integer could hold it.
const BigInt& maxUint256()
{
    static const BigInt value = (BigInt(1) << 256) - 1;
    return value;
}
// Gas limits and nonces arrive as `BigInt` and are compared with this before they are cast to
// `quint64`, so that the cast cannot change the number.
const BigInt& maxUint64()
{
    static const BigInt value = (BigInt(1) << 64) - 1;
    return value;
}

// -32602 is JSON-RPC's code for invalid params. It is returned, not thrown, so the call sites keep
// a visible `throw`.
BridgeRpcException invalidParams(const QString& message) { return BridgeRpcException(-32602, message); }

/// The gas limit the wallet signs for `gas` units: sends keep the orchestrator's margins (a
/// transfer's, or a contract call's for a given limit); a signature alone takes it as given.
/// The sheet's maximum is priced on this, so what it shows is what is signed.
quint64 signedGasLimit(bool send, bool contractCall, quint64 gas)
{
    // The margin helpers take a signed count. Without this clamp a limit above 2^63 - 1 would turn
    // negative in the cast.
    const qint64 units = static_cast<qint64>(std::min<quint64>(gas, static_cast<quint64>(std::numeric_limits<qint64>::max())));
    // Tested before `send`, so a contract call gets its margin whether it is sent or only signed.
    // A plain transfer that is only signed is the one case that returns `gas` unchanged.
    if (contractCall) return static_cast<quint64>(evm_transfer::bufferContractGasLimit(units, std::nullopt, true));
    if (send) return static_cast<quint64>(EvmGasPolicyService::instance().withSafetyMargin(BigInt(units)));
    return gas;
}

// Missing, null and blank members all come out as an empty string, which callers read as "not
// given". Numbers pass through their text form, so `"chainId": 1` and `"chainId": "1"` can be
// handled alike.
QString trimmedText(const DappJson* value)
{
    if (!value || value->isNull()) return {};
    return value->textForm().trimmed();
}

/// A quantity member read from its exact digits; none when absent, null or blank text.
std::optional<BigInt> quantityMember(const DappJson& object, QStringView key)
{
    const DappJson* value = object.member(key);
    if (!value || value->isNull()) return std::nullopt;
    // A page that sends `"gas": ""` is treated as if it had sent no gas, and gets an estimate
    // instead of a parse error.
    if (value->isString() && value->text.trimmed().isEmpty()) return std::nullopt;
    // Parsing the raw JSON text keeps every digit. Read as a double, 1000000000000000001 wei would
    // become 1000000000000000000.
    return parseJsonRpcQuantityJson(value->raw());
}

} // namespace

// The snapshot one request is judged by. `contextFor` fills in who asks, `dispatch` adds the
// wallet's account, chain and permission, and the handlers share it through a `shared_ptr` across
// their waits. Don't refresh the account or chain later: `ensureSameSelection` finds a change by
// comparing these values with the live ones.
struct EthRequestDispatcher::Context {
    // The page's own request number, sent back with the reply so that the page can match the two.
    // It stays 0 for bridge requests, whose result goes back through the coroutine.
    qint64 id = 0;
    // Names the document that asked. Replies are addressed to it, and sheets are filed under it so
    // `documentChanged` can close them. When empty, `ensureSameOrigin` compares the origin alone.
    QString documentId;
    // The key for permissions and for both rate limits. When the message carries no origin, this
    // is the screen's current one.
    QString origin;
    QString host;
    QString pageUrl;
    std::optional<QString> address;  ///< EIP-55
    qint64 chainId = 0;
    QString chainName;
    QString nativeSymbol;
    // Read once per request. A grant made by `requestAccounts` is stored for the origin but not
    // written back here, so it is the next request that finds it.
    bool permitted = false;
    /// Asked on the WalletBridge channel, whose prompts are dialogs of their own.
    bool viaBridge = false;
};

// Built in three steps: `transaction` copies in what the site sent, `estimateDappFee` fills the
// amounts from `gasUnits` down to `networkFee`, and `confirmTransaction` and the signing code read
// them. Reading those amounts before the estimate gives zeros.
struct EthRequestDispatcher::TxRequest {
    std::optional<QString> from;
    std::optional<qint64> chainId;
    QString to;
    BigInt value{};
    // Empty when the site gave none. `estimateDappFee` treats 0 the same way and asks the node.
    std::optional<quint64> gasLimit;
    // Empty unless the site chose one. Checked to fit 64 bits while parsing, so the later cast for
    // the replay warning keeps its value.
    std::optional<BigInt> nonce;
    std::optional<BigInt> gasPrice;
    std::optional<BigInt> maxFeePerGas;
    std::optional<BigInt> maxPriorityFeePerGas;
    QString data;

    // Fixed before the sheet and signed as shown: never priced again after the user saw them.
    quint64 gasUnits = 0;       ///< the site's limit or the estimate, as handed to signing
    // Used for the cost on the sheet and for the simulation. Signing is handed `gasUnits` instead,
    // because this number already includes the margin that the wallet adds to those units.
    quint64 fixedGasLimit = 0;  ///< the limit signed for `gasUnits`
    BigInt fixedCap{};       ///< the most paid per gas unit (the gas price on a legacy chain)
    BigInt fixedPriority{};  ///< the tip, at most the cap
    bool siteSetCap = false;
    // Stays empty when no suggestion with a positive fee is at hand. `feeCapWarning` then says
    // that the cap could not be checked.
    std::optional<BigInt> networkFee;  ///< the node's current fee per gas unit, when known

    bool send = true;  ///< sent by the wallet, or only signed

    // Both an empty string and a bare "0x" mean a plain transfer. The answer picks the gas margin,
    // the signing path and whether data is decoded at all.
    bool isContractCall() const { return !data.isEmpty() && data != QLatin1String("0x"); }
    // The multiplication is done in `BigInt`, so no limit and cap can overflow it. 21000 gas at 30
    // gwei gives 630000000000000 wei, or 0.00063 coins.
    BigInt maxCost() const { return BigInt(fixedGasLimit) * fixedCap; }
};

// The screen is also the QObject parent, so it deletes the dispatcher as part of its own
// destruction. The two have one lifetime, and coroutines that outlast it rely on their guarded
// pointers.
EthRequestDispatcher::EthRequestDispatcher(BrowserScreen* screen) : QObject(screen), m_screen(screen) {}

EthRequestDispatcher::~EthRequestDispatcher()
{
    // Requests whose sheets close now end without touching the screen that is going away.
    m_screen = nullptr;
    // Closing a sheet can resume the request that waits for it, so the loop walks its own copy
    // while the member is already empty.
    const QList<OpenSheet> open = m_openSheets;
    m_openSheets.clear();
    for (const OpenSheet& sheet : open) {
        // There are two levels to check: the slot itself, and the guarded pointer inside, which is
        // null before a sheet is shown and after it is destroyed. Closing with false makes the
        // waiting request see a refusal.
        if (sheet.slot && *sheet.slot) (*sheet.slot)->close(false);
    }
}

// ---- small rules ------------------------------------------------------------------------

bool EthRequestDispatcher::isAddress(const QString& text)
{
    // Tests the form alone: "0x" and forty hex digits in any letter case. A mixed-case address
    // with a wrong EIP-55 checksum also passes.
    static const QRegularExpression pattern(QStringLiteral("^0x[a-f0-9]{40}$"));
    return pattern.match(text.toLower()).hasMatch();
}

bool EthRequestDispatcher::isHttpUrl(const QString& text)
{
    // Strict mode reports a malformed URL as invalid where the tolerant mode would try to repair
    // it. The host test below turns away texts that have the right scheme but name no server.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// Lets callers look up members without a null test: when the first parameter is missing or not an
// object, they get a shared empty object. Otherwise the reference points into `params`, so the
// list must outlive it. The coroutine handlers meet this by taking their list by value.
const DappJson& EthRequestDispatcher::firstMap(const QList<DappJson>& params)
{
    static const DappJson empty = [] {
        DappJson value;
        value.type = DappJson::Type::object;
        return value;
    }();
    if (!params.isEmpty() && params.first().isObject()) return params.first();
    return empty;
}

// Accepts text with or without "0x". Blank text and a bare "0x" give an empty array, and an odd
// digit count is read as a number missing its leading zero: "0xabc" becomes "0abc", the bytes 0a
// and bc.
QByteArray EthRequestDispatcher::hexToBytes(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
    if (text.isEmpty()) return {};
    if (text.size() % 2 == 1) text.prepend(u'0');
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]*$"));
    // `QByteArray::fromHex` skips characters that are not hex digits. Without this test, mistyped
    // data would quietly become different bytes and be signed as such.
    if (!hex.match(text).hasMatch()) throw FormatError(QStringLiteral("Invalid hexadecimal data"));
    return QByteArray::fromHex(text.toLatin1());
}

QByteArray EthRequestDispatcher::decodeUtf8OrHex(const QString& text)
{
    // The prefix alone decides. "0xhello" is taken as hex and refused as invalid data, not signed
    // as text.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) return hexToBytes(text);
    return text.toUtf8();
}

QString EthRequestDispatcher::bytesToHex(QByteArrayView bytes) { return evm::bytesToHex(bytes); }

// Finds the message whichever way round a page sends it. With [address, "0x48"] the second text is
// returned, and with ["0x48", address] the first. When both texts are addresses, or an address
// stands alone, the first is the message. Parameters that are not strings are passed over before
// the positions are counted.
QString EthRequestDispatcher::extractSignPayload(const QList<DappJson>& params)
{
    if (params.isEmpty()) throw AppError(QStringLiteral("Invalid sign params"));
    QStringList texts;
    for (const DappJson& param : params) {
        if (param.isString()) texts.append(param.text);
    }
    if (texts.isEmpty()) throw AppError(QStringLiteral("Missing sign payload"));
    const QString a = texts.at(0);
    const QString b = texts.size() > 1 ? texts.at(1) : QString();
    if (isAddress(a) && !b.isEmpty() && !isAddress(b)) return b;
    return a;
}

QByteArray EthRequestDispatcher::typedDataParamJson(const QList<DappJson>& params)
{
    if (params.isEmpty()) throw invalidParams(QStringLiteral("Invalid typed-data params"));
    const DappJson* chosen = &params.first();
    // Pages send either [address, data] or the data first. The second entry is taken only when the
    // first is an address in string form; an object in first place is the data itself.
    if (params.size() >= 2 && params.first().isString() && isAddress(params.first().text)) chosen = &params.at(1);
    // The raw JSON is passed on so that large integers inside the typed data keep their digits
    // until the preview reads them.
    return chosen->raw();
}

QString EthRequestDispatcher::extractTypedDataPayload(const QList<DappJson>& params)
{
    return TypedDataSigner::normalizePayloadJson(typedDataParamJson(params));
}

// A stand-by gas limit for when the node gives no estimate. The selector, "0x" and the first eight
// hex digits of the data, picks the figure, and a call that isn't listed gets 350000. Too low a
// figure risks a failed transaction, too high a one a larger maximum on the sheet.
quint64 EthRequestDispatcher::fallbackDappGasEstimate(const std::optional<QString>& data)
{
    const QString text = data ? data->trimmed().toLower() : QString();
    if (text.isEmpty() || text == QLatin1String("0x")) return 21000;
    // Fewer than ten characters cannot hold "0x" and a whole four-byte selector, so nothing can be
    // matched.
    if (text.size() < 10) return 350000;
    const QString selector = text.left(10);
    if (selector == QLatin1String("0xa9059cbb") || selector == QLatin1String("0x095ea7b3")) return 90000;
    if (selector == QLatin1String("0x23b872dd") || selector == QLatin1String("0x42842e0e")) return 180000;
    if (selector == QLatin1String("0xf242432a")) return 220000;
    return 350000;
}

// Returns the first text that is not blank, looking at the remote simulation's own error, then at
// the error fields in its result, and last at the local simulation. Values that aren't strings
// read as empty and are passed over. An empty return means that no reason was given, not that the
// simulation succeeded.
QString EthRequestDispatcher::extractSimulationError(const QJsonObject& preview)
{
    auto firstText = [](const QJsonObject& object, std::initializer_list<const char*> keys) -> QString {
        for (const char* key : keys) {
            const QString text = object.value(QLatin1String(key)).toString().trimmed();
            if (!text.isEmpty()) return text;
        }
        return {};
    };
    if (preview.value(QStringLiteral("tenderly")).isObject()) {
        const QJsonObject tenderly = preview.value(QStringLiteral("tenderly")).toObject();
        QString text = firstText(tenderly, {"error"});
        if (!text.isEmpty()) return text;
        if (tenderly.value(QStringLiteral("result")).isObject()) {
            text = firstText(tenderly.value(QStringLiteral("result")).toObject(),
                             {"error_message", "error", "revertReason", "revert_reason"});
            if (!text.isEmpty()) return text;
        }
    }
    if (preview.value(QStringLiteral("local")).isObject())
        return firstText(preview.value(QStringLiteral("local")).toObject(), {"error"});
    return {};
}

// Gives a warning only for a simulation that ran and did not succeed. No preview at all gives
// none, so a simulation service that is down does not mark the transaction as failing.
std::optional<QString> EthRequestDispatcher::simulationWarningMessage(const std::optional<QJsonObject>& preview)
{
    if (!preview || preview->value(QStringLiteral("success")).toBool()) return std::nullopt;
    const QString error = extractSimulationError(*preview).trimmed();
    const QString lower = error.toLower();
    const QString sign = QStringLiteral("\u26A0\uFE0F ");
    if (error.isEmpty()) return sign + QStringLiteral("Simulation failed: Unable to confirm this transaction");
    // The first matching phrase wins, so the order matters. "execution reverted: transfer amount
    // exceeds balance" is reported as a revert, and the token balance message further down appears
    // only when the revert phrase is absent.
    if (lower.contains(QLatin1String("insufficient funds")))
        return sign + QStringLiteral("Simulation: Insufficient ETH balance for this transaction");
    if (lower.contains(QLatin1String("execution reverted")))
        return sign + QStringLiteral("Simulation: Transaction will revert. This may waste your gas.");
    if (lower.contains(QLatin1String("gas required exceeds allowance")))
        return sign + QStringLiteral("Simulation: Gas limit too low");
    if (lower.contains(QLatin1String("transfer amount exceeds balance")))
        return sign + QStringLiteral("Simulation: Token balance insufficient");
    // Simulation errors can carry text chosen by a contract. The cut keeps the sheet readable: 120
    // characters and three dots at most.
    const QString shown = error.size() > 120 ? error.left(120) + QStringLiteral("...") : error;
    return sign + QStringLiteral("Simulation failed: ") + shown;
}

// Writes wei as coins by moving the decimal point within the digits, so the sheet shows the exact
// amount with no rounding. 1500000000000000000 gives "1.5", and 0 gives "0".
QString EthRequestDispatcher::formatNativeValue(const BigInt& wei)
{
    QString digits = toDecimalString(wei);
    // Pads to at least 19 digits so that one is left before the point. 50000000000000000 has 17
    // digits, gets two zeros in front, and splits into "0" and "050000000000000000", which ends as
    // "0.05".
    if (digits.size() <= 18) digits = QString(19 - digits.size(), u'0') + digits;
    QString whole = digits.left(digits.size() - 18);
    QString fraction = digits.right(18);
    while (fraction.endsWith(u'0')) fraction.chop(1);
    return fraction.isEmpty() ? whole : whole + u'.' + fraction;
}

// ---- intake -----------------------------------------------------------------------------

void EthRequestDispatcher::handleEthereumRequest(const WebChannelMessage& message) { answer(message); }

// Applies one of two rules and records the call if it is accepted. Prompting methods get one call
// per window for each origin and method; read-only ones share a budget per origin. Names in
// neither list pass uncounted. Both channels use these counters, so a page gains nothing by
// switching between them.
std::optional<BridgeRpcException> EthRequestDispatcher::rateLimit(const QString& origin, const QString& method)
{
    // A monotonic clock, so changing the system time neither shortens nor stretches a window.
    const qint64 now = Clock::instance().monotonicMs();
    if (rateLimitedMethods().contains(method)) {
        const QString key = origin + u':' + method;
        const auto last = m_lastAccepted.constFind(key);
        // A refused call returns before the time is stored. Repeated tries therefore don't push
        // the window forward, and the page can succeed once it has passed since the last accepted
        // call.
        if (last != m_lastAccepted.constEnd() && now - *last < kRateWindowMs)
            return BridgeRpcException(-32005, QStringLiteral("Rate limit exceeded. Please wait before retrying."));
        m_lastAccepted.insert(key, now);
    } else if (readOnlyMethods().contains(method)) {
        // A sliding window: times that are a full window old leave at the front, and what remains
        // is counted. Times are added in order, so the first recent one ends the clean-up. Refused
        // calls are not added.
        std::deque<qint64>& calls = m_readOnlyCalls[origin];
        while (!calls.empty() && now - calls.front() >= kRateWindowMs) calls.pop_front();
        if (static_cast<int>(calls.size()) >= kReadOnlyBudget)
            return BridgeRpcException(-32005, QStringLiteral("Rate limit exceeded. Please wait before retrying."));
        calls.push_back(now);
    }
    return std::nullopt;
}

// Takes the message by value because the coroutine goes on after its caller has returned. Nobody
// awaits the task, so every failure of the request itself is turned into a reply here.
QCoro::Task<void> EthRequestDispatcher::answer(WebChannelMessage message)
{
    QPointer<EthRequestDispatcher> self(this);
    std::optional<DappJson> decoded = DappJson::parse(message.text.toUtf8());
    // Without an object, a numeric id and a method name there is no request a reply could be
    // matched to, so such messages are dropped in silence.
    if (!decoded || !decoded->isObject()) co_return;
    const DappJson* idValue = decoded->member(u"id");
    const DappJson* methodValue = decoded->member(u"method");
    if (!idValue || !idValue->isNumber() || !methodValue || !methodValue->isString()) co_return;
    bool ok = false;
    const double idNumber = idValue->text.toDouble(&ok);
    // The id travels back as a double. Beyond 2^53 - 1 it might return as a different number, and
    // a value outside the 64-bit range could not be cast below.
    if (!ok || !std::isfinite(idNumber) || std::abs(idNumber) > 9007199254740991.0) co_return;

    auto context = contextFor(message);
    context->id = static_cast<qint64>(idNumber);
    const QString method = methodValue->text;

    // Runs before the parameters are read, so a prompting call with bad parameters uses up its
    // window too.
    if (const auto limited = rateLimit(context->origin, method)) {
        reject(*context, *limited);
        co_return;
    }
    try {
        QList<DappJson> params;
        const DappJson* paramsValue = decoded->member(u"params");
        // Absent or null `params` count as an empty list. Any other value that isn't a list is an
        // error and is not wrapped into one.
        if (paramsValue && paramsValue->isArray()) params = paramsValue->items;
        else if (paramsValue && !paramsValue->isNull()) throw AppError(QStringLiteral("Invalid params: expected a list"));
        if (params.size() > kMaxParams) throw invalidParams(QStringLiteral("Too many params"));
        auto dispatching = dispatch(context, method, params);
        const QJsonValue result = co_await std::move(dispatching);
        // The dispatcher may have been destroyed while the handler waited. `resolve` is a member
        // function, so it must not be called without this test.
        if (!self) co_return;
        resolve(*context, result);
    } catch (...) {
        // The common way out for refusals: handlers throw at any depth, and the exception becomes
        // the code and message the page receives. With the dispatcher gone, nothing is sent.
        if (self) self->reject(*context, mapBridgeError(std::current_exception()));
    }
}

// Fills in only who is asking; account, chain and permission follow in `dispatch`. It uses
// `m_screen` without a test, so callers must know that the screen exists, as `bridgeRequest` makes
// sure first.
std::shared_ptr<EthRequestDispatcher::Context> EthRequestDispatcher::contextFor(const WebChannelMessage& message) const
{
    auto context = std::make_shared<Context>();
    context->documentId = message.documentId;
    context->origin = message.origin.isEmpty() ? m_screen->currentOrigin() : message.origin;
    context->host = BrowserScreen::hostForUrl(context->origin);
    context->pageUrl = m_screen->currentAddress();
    return context;
}

// The bridge accepts a narrower set than `dispatch` can answer: `eth_coinbase`, for one, works on
// the direct channel but is unsupported here. A new method must be added here, or to the read-only
// list, to be reachable over the bridge.
bool EthRequestDispatcher::isBridgeEthereumMethod(const QString& method)
{
    static const QStringList methods{
        QStringLiteral("eth_chainId"),          QStringLiteral("net_version"),
        QStringLiteral("eth_accounts"),         QStringLiteral("eth_requestAccounts"),
        QStringLiteral("wallet_getPermissions"), QStringLiteral("wallet_requestPermissions"),
        QStringLiteral("personal_sign"),        QStringLiteral("eth_sign"),
        QStringLiteral("eth_signTypedData"),    QStringLiteral("eth_signTypedData_v3"),
        QStringLiteral("eth_signTypedData_v4"), QStringLiteral("wallet_watchAsset"),
        QStringLiteral("eth_sendTransaction"),  QStringLiteral("eth_signTransaction"),
        QStringLiteral("wallet_switchEthereumChain"), QStringLiteral("wallet_addEthereumChain"),
    };
    return methods.contains(method) || readOnlyMethods().contains(method);
}

// The presence of the `eth_accounts` key is enough. Its value is not read, and other permissions
// named beside it are neither granted nor refused.
bool EthRequestDispatcher::requestsAccountPermission(const QList<DappJson>& params)
{
    return !params.isEmpty() && params.first().isObject() && params.first().member(u"eth_accounts") != nullptr;
}

// Follows the same path as `answer`, but failures leave as exceptions for the caller to pass on.
// Unknown methods are refused before the rate limit, so they record nothing.
QCoro::Task<QJsonValue> EthRequestDispatcher::bridgeRequest(WebChannelMessage message, QString method, QList<DappJson> params)
{
    if (!m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    if (!isBridgeEthereumMethod(method))
        throw BridgeRpcException(-32601, QStringLiteral("Unsupported wallet method: ") + method);
    auto context = contextFor(message);
    context->viaBridge = true;
    if (const auto limited = rateLimit(context->origin, method)) throw *limited;
    if (params.size() > kMaxParams) throw invalidParams(QStringLiteral("Too many params"));
    auto dispatching = dispatch(context, method, params);
    const QJsonValue result = co_await std::move(dispatching);
    co_return result;
}

// The page callback takes id, result and error. Success fills the second place and leaves null in
// the third; `reject` does the reverse with a code and a message. If the view has gone there is
// nowhere to answer, and the result is dropped.
void EthRequestDispatcher::resolve(const Context& context, const QJsonValue& result)
{
    if (!m_screen || !m_screen->m_view) return;
    m_screen->m_view->callInDocument(context.documentId, QStringLiteral("__flutterEthResolve"),
                                     QJsonArray{static_cast<double>(context.id), result, QJsonValue()});
}

void EthRequestDispatcher::reject(const Context& context, const BridgeRpcException& error)
{
    if (!m_screen || !m_screen->m_view) return;
    const QJsonObject payload{{QStringLiteral("code"), error.code()}, {QStringLiteral("message"), error.message()}};
    m_screen->m_view->callInDocument(context.documentId, QStringLiteral("__flutterEthResolve"),
                                     QJsonArray{static_cast<double>(context.id), QJsonValue(), payload});
}

// ---- dispatch ---------------------------------------------------------------------------

QCoro::Task<QJsonValue> EthRequestDispatcher::dispatch(std::shared_ptr<Context> context, QString method, QList<DappJson> params)
{
    QPointer<EthRequestDispatcher> self(this);
    // Comes before any wallet state is read, so a method refused by policy gets the same answer
    // whatever the account, chain or permission.
    if (const auto refusal = DappRequestPolicy::refusal(method)) throw BridgeRpcException(4200, *refusal);

    // Taken before the first wait. From here on the request is about this account and chain, and
    // handlers that sign compare against it once the user has answered.
    const browser::PageWalletState state = m_screen->unfilteredState();
    if (state.address) {
        try {
            context->address = evm::checksummedAddress(*state.address);
        } catch (const AppError&) {
            // An address that cannot be checksummed is kept as it stands, so it does not fail
            // requests that never use it.
            context->address = state.address;
        }
    }
    context->chainId = state.chainId;
    if (WalletProvider* wallet = m_screen->m_wallet) {
        context->chainName = wallet->currentChain().name;
        context->nativeSymbol = wallet->currentChain().symbol;
    }
    if (context->nativeSymbol.isEmpty()) context->nativeSymbol = QStringLiteral("ETH");
    if (context->chainName.isEmpty()) context->chainName = QStringLiteral("Chain %1").arg(context->chainId);
    bool permitted = false;
    if (!context->origin.isEmpty()) {
        try {
            auto lookup = m_screen->m_sessions.hasPermission(context->origin, kEthAccounts);
            permitted = co_await std::move(lookup);
        } catch (...) {
            // A failed lookup counts as no permission. The page then has to ask for access again,
            // which is the less harmful mistake.
            permitted = false;
        }
    }
    if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    context->permitted = permitted;

    const bool hasAddress = context->address && !context->address->isEmpty();
    // The gate for handlers that use the account. They dereference `context->address` without a
    // test of their own, so it must run before they start. It checks the address first, so a page
    // without access hears of a locked wallet before it hears of a missing permission.
    auto requireAddressAndAccess = [&] {
        if (!hasAddress) throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));
        if (!context->permitted) throw BridgeRpcException(4100, QStringLiteral("Unauthorized: call eth_requestAccounts first"));
    };

    // The two chain queries differ in form: for chain 137 this one answers in hex, 0x89, and
    // `net_version` answers "137". The lower bound of 0 keeps a negative id from becoming a huge
    // unsigned number.
    if (method == QLatin1String("eth_chainId")) co_return browser::toHex(static_cast<quint64>(std::max<qint64>(context->chainId, 0)));
    if (method == QLatin1String("net_version")) co_return QString::number(context->chainId);
    // A missing address and a missing permission give the same empty list and no error, so a page
    // without access cannot tell which of them applies.
    if (method == QLatin1String("eth_accounts"))
        co_return (hasAddress && context->permitted) ? QJsonArray{*context->address} : QJsonArray();
    if (method == QLatin1String("eth_coinbase"))
        co_return (hasAddress && context->permitted) ? QJsonValue(*context->address) : QJsonValue(QJsonValue::Null);
    if (method == QLatin1String("eth_requestAccounts") || method == QLatin1String("wallet_requestPermissions")) {
        const bool permissionRequest = method == QLatin1String("wallet_requestPermissions");
        if (permissionRequest && !requestsAccountPermission(params))
            throw BridgeRpcException(4100, QStringLiteral("Only eth_accounts permission is supported"));
        // The permission isn't required here, because this is the call that obtains it.
        if (!hasAddress) throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));
        auto connecting = requestAccounts(context, permissionRequest);
        const QJsonValue accounts = co_await std::move(connecting);
        if (method == QLatin1String("eth_requestAccounts")) co_return accounts;
        // `requestAccounts` returns the addresses in both cases, but a permission request is
        // answered with the granted capability, so its result is replaced here.
        co_return QJsonArray{QJsonObject{{QStringLiteral("parentCapability"), kEthAccounts}}};
    }
    if (method == QLatin1String("wallet_getPermissions")) {
        if (hasAddress && context->permitted) co_return QJsonArray{QJsonObject{{QStringLiteral("parentCapability"), kEthAccounts}}};
        co_return QJsonArray();
    }
    if (method == QLatin1String("personal_sign")) {
        requireAddressAndAccess();
        auto signing = personalSign(context, params);
        const QJsonValue signature = co_await std::move(signing);
        co_return signature;
    }
    if (method == QLatin1String("eth_signTypedData") || method == QLatin1String("eth_signTypedData_v3") ||
        method == QLatin1String("eth_signTypedData_v4")) {
        requireAddressAndAccess();
        auto signing = signTypedData(context, method, params);
        const QJsonValue signature = co_await std::move(signing);
        co_return signature;
    }
    if (method == QLatin1String("eth_sendTransaction") || method == QLatin1String("eth_signTransaction")) {
        requireAddressAndAccess();
        auto running = transaction(context, method == QLatin1String("eth_sendTransaction"), params);
        const QJsonValue result = co_await std::move(running);
        co_return result;
    }
    if (method == QLatin1String("wallet_switchEthereumChain")) {
        requireAddressAndAccess();
        auto switching = handleSwitchChain(context, params);
        co_await std::move(switching);
        // The page state is brought up to date before the reply, so by the time the page sees
        // success the sync has run. Null is the success value for both chain methods.
        auto sync = syncAfterChainChange();
        co_await std::move(sync);
        co_return QJsonValue(QJsonValue::Null);
    }
    if (method == QLatin1String("wallet_addEthereumChain")) {
        requireAddressAndAccess();
        auto adding = handleAddChain(context, params);
        co_await std::move(adding);
        auto sync = syncAfterChainChange();
        co_await std::move(sync);
        co_return QJsonValue(QJsonValue::Null);
    }
    if (method == QLatin1String("wallet_watchAsset")) {
        requireAddressAndAccess();
        auto watching = watchAsset(context, params);
        const bool added = co_await std::move(watching);
        co_return added;
    }
    // No account access is needed, since these calls pass on what the page itself supplied and add
    // nothing from the wallet.
    if (readOnlyMethods().contains(method)) {
        auto reading = readOnly(context, method, params);
        const QJsonValue result = co_await std::move(reading);
        co_return result;
    }
    throw BridgeRpcException(4200, QStringLiteral("Method not supported"));
}

QCoro::Task<void> EthRequestDispatcher::syncAfterChainChange()
{
    if (!m_screen) co_return;
    auto sync = m_screen->syncWalletStateToWeb();
    co_await std::move(sync);
}

QCoro::Task<QJsonValue> EthRequestDispatcher::readOnly(std::shared_ptr<Context> context, QString method, QList<DappJson> params)
{
    Q_UNUSED(context);
    WalletProvider* wallet = m_screen->m_wallet;
    // The local `shared_ptr` keeps the client alive during the wait, even if the wallet replaces
    // its own in the meantime.
    std::shared_ptr<RpcService> rpc = wallet ? wallet->rpc() : nullptr;
    if (!rpc) throw AppError(QStringLiteral("No RPC client for the selected network"));
    QJsonArray array;
    for (const DappJson& param : params) array.append(param.toQt());
    auto request = rpc->rawRequest(method, array);
    const QJsonValue result = co_await std::move(request);
    co_return result;
}

// ---- checks after a wait ------------------------------------------------------------------

void EthRequestDispatcher::ensureSameOrigin(const Context& context) const
{
    // To be called after a wait and before anything is granted, shown or signed. A vanished screen
    // and a page that has moved to another origin both end as a cancelled request.
    if (!m_screen || m_screen->currentOrigin() != context.origin)
        throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    // The origin alone would miss a reload or a move within the same site, where a new document
    // has taken the place of the one that asked. Without a view or a recorded id this part is
    // skipped.
    if (m_screen->m_view && !context.documentId.isEmpty() && m_screen->m_view->currentDocumentId() != context.documentId)
        throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
}

// The stricter check, for acts that depend on the account and chain the user was shown. It
// includes `ensureSameOrigin`, so one call is enough.
void EthRequestDispatcher::ensureSameSelection(const Context& context) const
{
    ensureSameOrigin(context);
    const browser::PageWalletState state = m_screen->unfilteredState();
    // Compared without regard to case, because the snapshot holds the checksummed form while the
    // live state may not. A wallet that lost its address during the prompt fails here as locked.
    if (!state.address || !context.address || state.address->compare(*context.address, Qt::CaseInsensitive) != 0)
        throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));
    if (state.chainId != context.chainId)
        throw BridgeRpcException(4901, QStringLiteral("Wrong network selected. Requested chainId %1").arg(context.chainId));
}

// Creates the holder through which a sheet can be closed from outside, and files it under the
// asking document. The pointer in it is null until the sheet fills it in.
eth_approval::OverlaySlot EthRequestDispatcher::slotFor(const Context& context)
{
    auto slot = std::make_shared<QPointer<Overlay>>();
    // A use count of 1 means that the list is the last holder and the prompt is over. Pruning on
    // each new prompt keeps the list from growing without a separate signal for closed sheets.
    m_openSheets.erase(std::remove_if(m_openSheets.begin(), m_openSheets.end(),
                                      [](const OpenSheet& sheet) { return !sheet.slot || sheet.slot.use_count() == 1; }),
                       m_openSheets.end());
    m_openSheets.append(OpenSheet{context.documentId, slot});
    return slot;
}

// Keeps the current document's sheets and closes the rest. Closing answers false, so the handlers
// behind those sheets end as not approved, and their rejection is addressed to the old document.
void EthRequestDispatcher::documentChanged(const QString& documentId)
{
    QList<OpenSheet> keep;
    for (const OpenSheet& sheet : std::as_const(m_openSheets)) {
        if (sheet.documentId == documentId) {
            keep.append(sheet);
        } else if (sheet.slot && *sheet.slot) {
            (*sheet.slot)->close(false);
        }
    }
    m_openSheets = keep;
}

QCoro::Task<bool> EthRequestDispatcher::confirmAction(std::shared_ptr<Context> context, QString message, QString title,
                                                      QString approveLabel, QString cancelLabel,
                                                      std::optional<QString> riskWarning)
{
    // With the screen hidden nobody could see the question, so it counts as answered with no.
    // Callers cannot tell this from a real refusal.
    if (!m_screen || !m_screen->isShown()) co_return false;
    DappActionConfirmationDialog::Params params;
    params.title = title;
    params.message = message;
    params.riskWarning = riskWarning;
    params.approveLabel = approveLabel;
    params.cancelLabel = cancelLabel;
    auto queued = waitForPromptTurn(context);
    // `turn` looks unused, but its lifetime matters: it holds this prompt's place in the queue
    // until the function returns. Dropping it earlier would let the next prompt open while this
    // one is still up.
    const PagePromptQueue::Turn turn = co_await std::move(queued);
    auto asking = DappActionConfirmationDialog::ask(QPointer<QWidget>(m_screen.data()), params, slotFor(*context));
    const bool approved = co_await std::move(asking);
    co_return approved;
}

// Waits in the screen's prompt queue and hands the turn to the caller, who must keep it until the
// prompt is answered. If the request is no longer valid after the wait, the exception destroys the
// turn and so gives it back.
QCoro::Task<PagePromptQueue::Turn> EthRequestDispatcher::waitForPromptTurn(std::shared_ptr<Context> context)
{
    QPointer<EthRequestDispatcher> self(this);
    if (!m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    auto waiting = m_screen->m_prompts->acquire();
    PagePromptQueue::Turn turn = co_await std::move(waiting);
    if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    // The page may have moved on while this request waited behind another prompt.
    ensureSameOrigin(*context);
    co_return turn;
}

// ---- connection ---------------------------------------------------------------------------

QCoro::Task<bool> EthRequestDispatcher::askForAccountAccess(std::shared_ptr<Context> context, bool permissionRequest)
{
    QPointer<EthRequestDispatcher> self(this);
    const QString host = context->host.isEmpty() ? QStringLiteral("this dApp") : context->host;
    // The two branches differ in wording and in the error the page gets. In neither does the
    // function return false: a refusal leaves as code 4001, so callers need not look at the
    // result.
    if (permissionRequest) {
        auto asking = confirmAction(context, QStringLiteral("Allow ") + host + QStringLiteral(" to access your account?"),
                                    QStringLiteral("Grant Permission"));
        const bool approved = co_await std::move(asking);
        if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
        if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected permission request"));
        co_return true;
    }
    auto asking = confirmAction(context, QStringLiteral("Allow ") + host + QStringLiteral(" to view your wallet address?"),
                                QStringLiteral("Connect Wallet"));
    const bool approved = co_await std::move(asking);
    if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected account access"));
    co_return true;
}

// There are three ways in: an origin with permission goes straight to the final part without a
// prompt, a permission or bridge request asks a plain question, and other requests get the
// connection sheet. All of them end by marking the screen connected and telling the page its
// account.
QCoro::Task<QJsonValue> EthRequestDispatcher::requestAccounts(std::shared_ptr<Context> context, bool permissionRequest)
{
    QPointer<EthRequestDispatcher> self(this);
    if (!context->permitted && (permissionRequest || context->viaBridge)) {
        // The permission request and the WalletBridge route ask with a plain question.
        auto asking = askForAccountAccess(context, permissionRequest);
        co_await std::move(asking);
        if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
        // The user may have moved on while the question was open. Storing the grant without this
        // check could give access on behalf of a page that is no longer shown.
        ensureSameOrigin(*context);
        auto granting = m_screen->m_sessions.setPermission(true, context->origin, kEthAccounts);
        co_await std::move(granting);
        if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
        m_screen->refreshHostConnection();
    } else if (!context->permitted) {
        auto reading = m_screen->extractCurrentPageTitle();
        const QString title = co_await std::move(reading);
        if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
        ensureSameOrigin(*context);
        // The title is chosen by the page, so it is escaped and bounded before it stands in a
        // wallet prompt. If nothing is left, the host is used, and failing that a general word.
        QString name = untrusted_text::escapeForDisplay(title.trimmed(), 200);
        if (name.isEmpty()) name = context->host;
        if (name.isEmpty()) name = QStringLiteral("dApp");
        eth_approval::ConnectionRequest request;
        request.account = *context->address;
        request.networkName = context->chainName;
        // The icon address is built from the origin and not from anything the page supplies. Using
        // the authority instead of the host keeps a port that isn't the default.
        const QUrl origin(context->origin);
        if (!origin.host().isEmpty())
            request.faviconUrl = (origin.scheme().isEmpty() ? QStringLiteral("https") : origin.scheme()) + QStringLiteral("://") +
                                 origin.authority() + QStringLiteral("/favicon.ico");
        request.title = name;
        // The sheet names the asking origin, whatever the page's own address says.
        request.pageUrl = context->origin;
        auto queued = waitForPromptTurn(context);
        const PagePromptQueue::Turn turn = co_await std::move(queued);
        auto showing = eth_approval::showConnectionApproval(QPointer<QWidget>(m_screen.data()), request, slotFor(*context));
        const bool approved = co_await std::move(showing);
        if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
        if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected account access"));
        // Granted only to the origin that asked, and only while it is still the one shown.
        ensureSameOrigin(*context);
        auto granting = m_screen->m_sessions.setPermission(true, context->origin, kEthAccounts);
        co_await std::move(granting);
        if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
        m_screen->refreshHostConnection();
    }
    // The path with a stored permission arrives here without any check of its own, so this one
    // covers it as well as the waits above.
    ensureSameOrigin(*context);
    m_screen->m_evmConnected = true;
    m_screen->m_connected = true;
    m_screen->m_connectedHost = m_screen->m_currentHost;
    m_screen->updateBar();
    const QString chain = browser::toHex(static_cast<quint64>(std::max<qint64>(context->chainId, 0)));
    // Records what this document has been told. It is written before the events go out and before
    // the sync below, so the record already holds this account and chain when they run.
    auto& emitted = m_screen->m_emitted[context->documentId];
    emitted.account = std::optional<QString>(*context->address);
    emitted.chain = chain;
    // Both events are sent on each successful call, including calls from an origin that already
    // had permission.
    m_screen->emitToPage(context->documentId, QStringLiteral("accountsChanged"), QJsonArray{*context->address});
    m_screen->emitToPage(context->documentId, QStringLiteral("connect"), QJsonObject{{QStringLiteral("chainId"), chain}});
    // The wallet-bridge record of the page learns the address as well.
    m_screen->syncWalletStateToWeb();
    co_return QJsonArray{*context->address};
}

// ---- networks and tokens ------------------------------------------------------------------

QCoro::Task<void> EthRequestDispatcher::handleAddChain(std::shared_ptr<Context> context, QList<DappJson> params)
{
    QPointer<EthRequestDispatcher> self(this);
    WalletProvider* wallet = m_screen->m_wallet;
    if (!wallet) throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));
    AddChainProposal proposal;
    try {
        // Reading the proposal also validates it. A refusal carries its own explanation, which
        // reaches the page as an invalid-params error.
        proposal = readAddChainProposal(firstMap(params), wallet->allNetworks());
    } catch (const AddChainRefusal& refusal) {
        throw invalidParams(refusal.message());
    }
    const qint64 chainId = proposal.chainId;
    // A reference to the member, not a copy. `proposal` is assigned again after the host check,
    // and through this name the later validation sees the list from that assignment.
    const QStringList& rpcUrls = proposal.rpcUrls;
    // Held as a copy, because the wallet's list may change while the prompt is open.
    std::optional<ChainModel> known;
    for (const ChainModel& chain : wallet->allNetworks()) {
        if (chain.chainId == chainId) {
            known = chain;
            break;
        }
    }
    // For a chain the wallet already has, the request becomes a switch. The stored network stays
    // as it is, and the name, symbol and node addresses the site sent are ignored.
    if (known) {
        auto asking = confirmAction(context,
                                    QStringLiteral("This network is already added. Allow this dApp to switch to ") + known->name +
                                        QStringLiteral("?"),
                                    QStringLiteral("Switch Network"));
        const bool approved = co_await std::move(asking);
        if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
        if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected adding network"));
        ensureSameOrigin(*context);
        SwitchNetworkUseCase switching(std::make_shared<ProviderNetworkRepository>(*wallet));
        auto selecting = switching.execute(chainId);
        co_await std::move(selecting);
        co_return;
    }
    try {
        // Runs before the question, so the user is not asked about a network whose node hosts will
        // be refused anyway.
        auto resolving = refuseNonPublicRpcHosts(proposal);
        proposal = co_await std::move(resolving);
    } catch (const AddChainRefusal& refusal) {
        throw invalidParams(refusal.message());
    }
    if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    auto asking = confirmAction(context,
                                QStringLiteral("Allow this dApp to add and switch to ") + proposal.displayName + QStringLiteral(" (") +
                                    QString::number(chainId) + QStringLiteral(")?\n\n") + proposal.promptDetails(),
                                QStringLiteral("Add Network"));
    const bool approved = co_await std::move(asking);
    if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected adding network"));
    ensureSameOrigin(*context);
    // The proposed nodes are tested only after the user has agreed. This is another wait, which is
    // why both screen and origin are checked again before anything is stored.
    auto validating = EvmRpcValidator::validateRpcUrlsForChainId(chainId, rpcUrls);
    const EvmRpcValidationResult result = co_await std::move(validating);
    if (!self || !m_screen || !m_screen->m_wallet) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    if (!result.isValid()) throw invalidParams(result.error.value_or(QStringLiteral("RPC validation failed")));
    ensureSameOrigin(*context);
    ChainModel chain;
    chain.chainId = chainId;
    chain.name = proposal.name;
    // The first working address becomes the main one and the others become fallbacks; with a
    // single address the fallback list is empty. `first()` needs a list with at least one entry,
    // so it must stay behind the `isValid` test.
    chain.rpcUrl = result.validUrls.first();
    chain.rpcUrls = result.validUrls.size() >= 2 ? result.validUrls.mid(1) : QStringList();
    chain.symbol = proposal.symbol;
    chain.explorerUrl = proposal.explorerUrls.isEmpty() ? QString() : proposal.explorerUrls.first();
    chain.supportsEip1559 = result.supportsEip1559;
    chain.isCustom = true;
    chain.chainFamily = ChainFamily::evm;
    auto repository = std::make_shared<ProviderNetworkRepository>(*m_screen->m_wallet);
    // Saving comes before switching, since the switch is given just the chain id and needs a
    // stored network to go with it.
    SaveCustomNetworkUseCase saving(repository);
    auto storing = saving.execute(chain);
    co_await std::move(storing);
    if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    SwitchNetworkUseCase switching(repository);
    auto selecting = switching.execute(chainId);
    co_await std::move(selecting);
}

QCoro::Task<void> EthRequestDispatcher::handleSwitchChain(std::shared_ptr<Context> context, QList<DappJson> params)
{
    QPointer<EthRequestDispatcher> self(this);
    const QString text = trimmedText(firstMap(params).member(u"chainId"));
    if (text.isEmpty()) throw invalidParams(QStringLiteral("chainId is required"));
    const BigInt parsed = parseJsonRpcQuantity(QJsonValue(text));
    WalletProvider* wallet = m_screen->m_wallet;
    std::optional<ChainModel> known;
    // The range is tested on the `BigInt` before it is narrowed, so an oversized id cannot end up
    // equal to the id of a known chain. Out of range, no match and no wallet all lead to the same
    // refusal below.
    if (wallet && parsed >= 1 && parsed <= kMaxChainId) {
        for (const ChainModel& chain : wallet->allNetworks()) {
            if (chain.chainId == static_cast<qint64>(parsed)) {
                known = chain;
                break;
            }
        }
    }
    // 4902 is the code by which pages learn that the chain is unknown to the wallet and that they
    // may propose it with `wallet_addEthereumChain`.
    if (!known) throw BridgeRpcException(4902, QStringLiteral("Unsupported chain: ") + toDecimalString(parsed));
    auto asking = confirmAction(context, QStringLiteral("Allow this dApp to switch network to ") + known->name + QStringLiteral("?"),
                                QStringLiteral("Switch Network"));
    const bool approved = co_await std::move(asking);
    if (!self || !m_screen || !m_screen->m_wallet) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected chain switch"));
    ensureSameOrigin(*context);
    SwitchNetworkUseCase switching(std::make_shared<ProviderNetworkRepository>(*m_screen->m_wallet));
    auto selecting = switching.execute(known->chainId);
    co_await std::move(selecting);
}

// Adds a token using what its contract reports. The site's symbol and decimals serve for
// comparison, and the symbol also as a substitute when the contract gives none.
QCoro::Task<bool> EthRequestDispatcher::watchAsset(std::shared_ptr<Context> context, QList<DappJson> params)
{
    QPointer<EthRequestDispatcher> self(this);
    const DappJson& object = firstMap(params);
    const QString type = trimmedText(object.member(u"type")).toUpper();
    const DappJson* options = object.member(u"options");
    // Stands in when the options are missing or not an object. The address then reads as empty and
    // the request is refused by the test below.
    static const DappJson none;
    const DappJson& opts = options && options->isObject() ? *options : none;
    QString address = trimmedText(opts.member(u"address"));
    const QString requestedSymbol = trimmedText(opts.member(u"symbol")).left(kMaxSymbolLength * 4);
    const QString requestedDecimals = trimmedText(opts.member(u"decimals")).left(80);
    const QString image = trimmedText(opts.member(u"image")).left(kMaxUrlLength);
    if (type != QLatin1String("ERC20") || !isAddress(address))
        throw BridgeRpcException(4100, QStringLiteral("Only ERC20 assets are supported"));
    address = evm::checksummedAddress(address.toLower());
    WalletProvider* wallet = m_screen->m_wallet;
    std::shared_ptr<RpcService> rpc = wallet ? wallet->rpc() : nullptr;
    if (!rpc) throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));

    // The reads go from required to optional. Without code or decimals the token is refused, since
    // amounts could not be scaled; the name may be missing and is replaced by the symbol later.
    auto deployed = rpc->isContractDeployed(address);
    const bool hasCode = co_await std::move(deployed);
    if (!hasCode) throw BridgeRpcException(4100, QStringLiteral("No contract deployed at address"));
    auto decimalsRead = rpc->tryGetTokenDecimalsStrict(address);
    const std::optional<int> decimals = co_await std::move(decimalsRead);
    if (!decimals) throw BridgeRpcException(4100, QStringLiteral("Contract does not expose ERC-20 decimals()"));
    auto symbolRead = rpc->tryGetTokenSymbolStrict(address);
    const std::optional<QString> chainSymbol = co_await std::move(symbolRead);
    auto nameRead = rpc->tryGetTokenNameStrict(address);
    const std::optional<QString> chainName = co_await std::move(nameRead);
    if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));

    // The site's symbol is used only when the contract yields none. If the contract answers with
    // blank text, that blank is kept and the token is refused below.
    const QString shownSymbol = (chainSymbol ? *chainSymbol : requestedSymbol).trimmed().toUpper();
    // A stand-in symbol would be stored as if the token had said it: without one, nothing is added.
    if (shownSymbol.isEmpty()) throw BridgeRpcException(4100, QStringLiteral("Contract does not expose an ERC-20 symbol()"));
    // A symbol that escaping would alter holds characters that could make it look like another
    // token's. It is refused, not repaired, so the stored symbol matches the one on the chain
    // apart from case and outer spaces.
    if (untrusted_text::escapeForDisplay(shownSymbol) != shownSymbol)
        throw BridgeRpcException(4100, QStringLiteral("Token symbol holds hidden or direction-changing characters"));
    const bool symbolsDiffer = !requestedSymbol.isEmpty() && chainSymbol && requestedSymbol.toUpper() != chainSymbol->toUpper();
    bool wholeOk = false;
    // Text that isn't a whole decimal number, such as "18.0" or an empty string, fails to convert
    // and is not counted as a difference.
    const qlonglong requestedWhole = requestedDecimals.toLongLong(&wholeOk);
    const bool decimalsDiffer = wholeOk && requestedWhole != *decimals;

    QString message = QStringLiteral("Allow ") + (context->host.isEmpty() ? QStringLiteral("this dApp") : context->host) +
                      QStringLiteral(" to add token?\n\nAddress: ") + address + QStringLiteral("\nOn-chain: ") + shownSymbol +
                      QStringLiteral(" (decimals ") + QString::number(*decimals) + QStringLiteral(")\n");
    // The second line appears only on a real mismatch, for example 18 decimals requested and 6 on
    // the chain, and tells the user which of the two will be stored.
    if (symbolsDiffer || decimalsDiffer) {
        message += QStringLiteral("Requested: ") + (requestedSymbol.isEmpty() ? QStringLiteral("—") : requestedSymbol.toUpper()) +
                   QStringLiteral(" (decimals ") + (requestedDecimals.isEmpty() ? QStringLiteral("—") : requestedDecimals) +
                   QStringLiteral(")\n\nNote: on-chain metadata will be used.");
    }
    auto asking = confirmAction(context, message, QStringLiteral("Add Token"));
    const bool approved = co_await std::move(asking);
    if (!self || !m_screen || !m_screen->m_wallet) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    // A refusal is a normal answer here: the page receives false and not error 4001.
    if (!approved) co_return false;
    // The contract was read on the chain selected earlier. If the user has since switched, the
    // token would be added to a network it was not checked on.
    ensureSameSelection(*context);
    const QString tokenName = chainName && !chainName->trimmed().isEmpty() ? chainName->trimmed() : shownSymbol;
    auto adding = m_screen->m_wallet->addTrackedToken(address, *decimals, tokenName, shownSymbol,
                                                      image.isEmpty() ? std::nullopt : std::optional<QString>(image));
    co_await std::move(adding);
    co_return true;
}

// ---- signatures -----------------------------------------------------------------------------

namespace {

// No text for a low level or an empty list, so the sheet leaves out its risk section. Otherwise
// the warnings become one line each, and the bounding cuts line by line.
std::optional<QString> riskTextOf(const SignatureRiskResult& risk)
{
    if (risk.level == SignatureRiskLevel::low || risk.warnings.isEmpty()) return std::nullopt;
    return eth_approval::boundedRiskText(risk.warnings.join(u'\n'));
}

} // namespace

QCoro::Task<QJsonValue> EthRequestDispatcher::personalSign(std::shared_ptr<Context> context, QList<DappJson> params)
{
    QPointer<EthRequestDispatcher> self(this);
    const QString payload = extractSignPayload(params);
    // Decoded once: the same bytes go to the sheet and to the signer, so what is displayed and
    // what is signed cannot drift apart.
    const QByteArray bytes = decodeUtf8OrHex(payload);
    const SignatureRiskResult risk = SignatureRiskService::instance().evaluate(QStringLiteral("personal_sign"), payload);
    WalletProvider* wallet = m_screen->m_wallet;
    // Checked before the sheet, so the user isn't asked to approve something that cannot be
    // signed. The wallet may still lock during the prompt, which the `StateError` handler below
    // covers.
    if (!wallet || wallet->isLocked()) throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));
    eth_approval::SignRequest request;
    request.account = *context->address;
    // Shown exactly: readable text as text, any other bytes as their hex, never a lossy decoding.
    const untrusted_text::MessageDisplay shown = untrusted_text::displayMessageBytes(bytes);
    request.message = shown.text;
    request.messageNote = shown.reason;
    request.riskText = riskTextOf(risk);
    request.host = context->host;
    auto queued = waitForPromptTurn(context);
    const PagePromptQueue::Turn turn = co_await std::move(queued);
    auto showing = eth_approval::showSignApproval(QPointer<QWidget>(m_screen.data()), request, slotFor(*context));
    const bool approved = co_await std::move(showing);
    if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected request"));
    ensureSameSelection(*context);
    // Recorded after the approval and before the signing, and for bridge requests only. Typed data
    // below is recorded on both channels.
    if (context->viaBridge && risk.level == SignatureRiskLevel::high) {
        NotificationCenterService notifications;
        notifications.emitSecurityWarning(QStringLiteral("High-risk signature approved"),
                                          QStringLiteral("A high-risk personal_sign request was approved."),
                                          QJsonObject{{QStringLiteral("host"), context->host},
                                                      {QStringLiteral("method"), QStringLiteral("personal_sign")}});
    }
    QByteArray signature;
    try {
        auto signing = DappSigningService::signPersonalMessage(QPointer<WalletProvider>(m_screen->m_wallet), bytes);
        signature = co_await std::move(signing);
    } catch (const StateError&) {
        throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));
    }
    if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    co_return bytesToHex(signature);
}

QCoro::Task<QJsonValue> EthRequestDispatcher::signTypedData(std::shared_ptr<Context> context, QString method, QList<DappJson> params)
{
    QPointer<EthRequestDispatcher> self(this);
    WalletProvider* wallet = m_screen->m_wallet;
    if (!wallet || wallet->isLocked()) throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));
    // The typed data is read off this thread, as a page can send a large structure. Everything the
    // sheet shows comes from this one preview.
    auto reading = readTypedDataPreviewOffThread(typedDataParamJson(params), method);
    const TypedDataPreview preview = co_await std::move(reading);
    if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    // A permit for another chain would be valid where the user holds funds without their
    // being on it: refused before anything is shown, as for a transaction.
    if (preview.domainChainId && *preview.domainChainId != context->chainId)
        throw BridgeRpcException(4901, QStringLiteral("Wrong network selected. Requested chainId ") + toDecimalString(*preview.domainChainId));
    // The payload from the preview is what gets signed. Taking it from `params` again would open a
    // gap between the text shown and the data signed.
    const QString payload = preview.payload;
    const SignatureRiskResult& risk = preview.risk;

    eth_approval::TypedDataRequest request;
    request.account = context->address.value_or(QString());
    request.riskText = riskTextOf(risk);
    request.host = context->host;
    request.domainName = preview.domainName;
    request.domainVersion = preview.domainVersion;
    request.verifyingContract = preview.verifyingContract;
    if (preview.domainChainId) {
        request.domainChainId = toDecimalString(*preview.domainChainId);
        request.chainText = context->chainName + QStringLiteral(" (") + request.domainChainId + u')';
    } else {
        request.chainText = QStringLiteral("Not named: the signature is not tied to one chain");
    }
    for (const TypedDataPreview::Row& row : preview.rows) {
        // Puts the type after the name when a row has one, as in "amount · uint256". Otherwise the
        // name stands alone.
        request.messageFields.append({row.type.isEmpty() ? row.name : row.name + QStringLiteral(" · ") + row.type, row.value});
    }
    auto queued = waitForPromptTurn(context);
    const PagePromptQueue::Turn turn = co_await std::move(queued);
    auto showing = eth_approval::showTypedDataApproval(QPointer<QWidget>(m_screen.data()), request, slotFor(*context));
    const bool approved = co_await std::move(showing);
    if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected typed-data signature"));
    ensureSameSelection(*context);
    if (risk.level == SignatureRiskLevel::high) {
        NotificationCenterService notifications;
        notifications.emitSecurityWarning(QStringLiteral("High-risk typed signature approved"),
                                          QStringLiteral("A high-risk typed-data signature was approved for ") + context->host +
                                              QStringLiteral("."),
                                          QJsonObject{{QStringLiteral("host"), context->host}, {QStringLiteral("method"), method}});
    }
    QString signature;
    try {
        auto signing = DappSigningService::signTypedData(QPointer<WalletProvider>(m_screen->m_wallet), payload,
                                                         typedDataSignVersionForMethod(method));
        signature = co_await std::move(signing);
    } catch (const StateError&) {
        throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));
    }
    co_return signature;
}

// ---- transactions ---------------------------------------------------------------------------

QCoro::Task<QJsonValue> EthRequestDispatcher::transaction(std::shared_ptr<Context> context, bool send, QList<DappJson> params)
{
    QPointer<EthRequestDispatcher> self(this);
    // `object` and the member pointers taken from it point into `params`, which the coroutine
    // frame owns, so they stay valid across the waits below.
    const DappJson& object = firstMap(params);
    if (object.members.isEmpty()) throw AppError(QStringLiteral("Invalid transaction params"));
    if (!context->address) throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));
    const QString current = context->address->toLower();

    auto tx = std::make_shared<TxRequest>();
    tx->send = send;
    const QString from = trimmedText(object.member(u"from"));
    // An absent sender means the selected account. Another account is refused and not switched to,
    // since the user would be signing with an account they had not chosen.
    if (!from.isEmpty() && from.compare(current, Qt::CaseInsensitive) != 0)
        throw invalidParams(QStringLiteral("From address does not match selected account"));
    if (const QString chainText = trimmedText(object.member(u"chainId")); !chainText.isEmpty()) {
        // Parsed from the raw JSON and compared as a `BigInt`, so a large id is neither rounded
        // nor narrowed before the comparison.
        const BigInt requested = parseJsonRpcQuantityJson(object.member(u"chainId")->raw());
        if (requested != context->chainId)
            throw BridgeRpcException(4901, QStringLiteral("Wrong network selected. Requested chainId ") + toDecimalString(requested));
    }
    tx->to = trimmedText(object.member(u"to"));
    // On Ethereum a transaction without a recipient creates a contract, so contract deployment is
    // not offered through this path.
    if (tx->to.isEmpty()) throw invalidParams(QStringLiteral("Missing transaction recipient"));
    tx->to = evm::checksummedAddress(tx->to);

    if (const DappJson* value = object.member(u"value"); value && !value->isNull()) {
        // The sign is tested on the text before the quantity parser runs, so a negative value gets
        // this message however it is written.
        if (value->textForm().trimmed().startsWith(u'-')) throw invalidParams(QStringLiteral("Invalid transaction value"));
        tx->value = quantityMember(object, u"value").value_or(BigInt(0));
        if (tx->value > maxUint256()) throw invalidParams(QStringLiteral("Invalid transaction value"));
    }
    // `gas` takes precedence, and `gasLimit` is read only when `gas` is absent or blank.
    std::optional<BigInt> gas = quantityMember(object, u"gas");
    if (!gas) gas = quantityMember(object, u"gasLimit");
    if (gas) {
        if (*gas > maxUint64()) throw invalidParams(QStringLiteral("Invalid gas limit"));
        tx->gasLimit = static_cast<quint64>(*gas);
    }
    tx->nonce = quantityMember(object, u"nonce");
    if (tx->nonce && *tx->nonce > maxUint64()) throw invalidParams(QStringLiteral("Invalid nonce"));
    tx->gasPrice = quantityMember(object, u"gasPrice");
    tx->maxFeePerGas = quantityMember(object, u"maxFeePerGas");
    tx->maxPriorityFeePerGas = quantityMember(object, u"maxPriorityFeePerGas");
    for (const auto* fee : {&tx->gasPrice, &tx->maxFeePerGas, &tx->maxPriorityFeePerGas}) {
        if (*fee && **fee > maxUint256()) throw invalidParams(QStringLiteral("Invalid transaction fee"));
    }
    tx->data = trimmedText(object.member(u"data"));

    // An odd gas limit and a used nonce are each asked about in a prompt of their own, before the
    // main sheet. One transaction can therefore need up to three approvals, and a refusal at any
    // of them ends it.
    if (const auto warning = buildDappGasLimitWarning(tx->gasLimit)) {
        auto asking = confirmAction(context, *warning, QStringLiteral("Unusual gas limit"), QStringLiteral("Proceed Anyway"),
                                    QStringLiteral("Cancel"));
        const bool approved = co_await std::move(asking);
        if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
        if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected transaction"));
    }
    // Only a nonce the site chose can clash with one already used, so the node is asked just in
    // that case.
    if (tx->nonce && m_screen->m_wallet && m_screen->m_wallet->rpc()) {
        auto reading = m_screen->m_wallet->rpc()->getPendingNonce(*context->address);
        const BigInt pending = co_await std::move(reading);
        if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
        if (const auto warning = buildDappNonceReplayWarning(static_cast<quint64>(pending), static_cast<quint64>(*tx->nonce))) {
            auto asking = confirmAction(context, *warning, QStringLiteral("Used nonce supplied by dApp"),
                                        QStringLiteral("Proceed Anyway"), QStringLiteral("Cancel"));
            const bool approved = co_await std::move(asking);
            if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
            if (!approved) throw BridgeRpcException(4001, QStringLiteral("User rejected transaction"));
        }
    }
    // Pricing must come before the sheet, because it fills the gas and fee fields that the sheet
    // shows and that are signed afterwards.
    auto estimating = estimateDappFee(context, tx);
    const BigInt fee = co_await std::move(estimating);
    if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    auto confirming = confirmTransaction(context, tx, fee);
    const bool confirmed = co_await std::move(confirming);
    if (!self || !m_screen) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    if (!confirmed) throw BridgeRpcException(4001, QStringLiteral("User rejected transaction"));
    // What the sheet showed is what is signed: the same account, chain and page, or nothing.
    ensureSameSelection(*context);
    WalletProvider* wallet = m_screen->m_wallet;
    if (!wallet || wallet->isLocked()) throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));

    // Two cases get this far: an estimate of 0 from the node, and a site limit between 2^63 and
    // 2^64 - 1, which passed the unsigned check. Neither can be handed on as a signed 64-bit
    // limit.
    if (tx->gasUnits < 1 || tx->gasUnits > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        throw invalidParams(QStringLiteral("Invalid gas limit"));
    const std::optional<qint64> gasLimit = static_cast<qint64>(tx->gasUnits);
    if (!send) {
        EvmSignRequest request;
        request.to = tx->to;
        request.valueWei = tx->value;
        request.dataHex = tx->isContractCall() ? tx->data : QString();
        // The cap fills both the legacy gas price and the EIP-1559 maximum, so either kind of
        // chain pays at most what the sheet showed. The other requests below repeat this.
        request.customGasPrice = tx->fixedCap;
        request.customMaxFeePerGas = tx->fixedCap;
        request.customMaxPriorityFeePerGas = tx->fixedPriority;
        request.explicitNonce = tx->nonce;
        request.suggestedGasLimit = gasLimit;
        if (tx->isContractCall()) {
            auto signing = wallet->signContractTransactionHex(request);
            const QString raw = co_await std::move(signing);
            co_return raw;
        }
        auto signing = wallet->signNativeTransactionHex(request);
        const QString raw = co_await std::move(signing);
        co_return raw;
    }
    QString hash;
    if (tx->isContractCall()) {
        EvmContractSendRequest request;
        request.to = tx->to;
        request.dataHex = tx->data;
        request.valueWei = tx->value;
        request.customGasPrice = tx->fixedCap;
        request.customMaxFeePerGas = tx->fixedCap;
        request.customMaxPriorityFeePerGas = tx->fixedPriority;
        request.explicitNonce = tx->nonce;
        request.suggestedGasLimit = gasLimit;
        // Marks the fees as given, to go with the amounts set above in place of one of the
        // wallet's own speed choices.
        request.speed = GasSpeed::custom;
        auto sending = wallet->sendContractTransaction(request);
        hash = co_await std::move(sending);
    } else {
        EvmNativeSendRequest request;
        request.to = tx->to;
        request.valueWei = tx->value;
        request.customGasPrice = tx->fixedCap;
        request.customMaxFeePerGas = tx->fixedCap;
        request.customMaxPriorityFeePerGas = tx->fixedPriority;
        request.explicitNonce = tx->nonce;
        request.suggestedGasLimit = gasLimit;
        request.speed = GasSpeed::custom;
        auto sending = wallet->sendNativeWei(request);
        hash = co_await std::move(sending);
    }
    // The node may hold it: the page gets the hash all the same, and the wallet says so.
    if (self && m_screen && m_screen->m_wallet && m_screen->m_wallet->isMaybeSent(hash) && m_screen->isShown())
        WalletSnackBar::warning(m_screen, QStringLiteral("The network did not confirm receipt. The transaction may have been sent; it stays pending until it settles."));
    co_return hash;
}

// Settles gas and fees and stores them in `tx`, then returns the highest possible cost. The site's
// figures come first, then the network's, then defaults, so an unreachable node still leads to a
// sheet.
QCoro::Task<BigInt> EthRequestDispatcher::estimateDappFee(std::shared_ptr<Context> context, std::shared_ptr<TxRequest> tx)
{
    QPointer<EthRequestDispatcher> self(this);
    WalletProvider* wallet = m_screen->m_wallet;
    if (!context->address || !wallet) throw BridgeRpcException(4100, QStringLiteral("Wallet is locked"));
    const QByteArray data = tx->isContractCall() ? hexToBytes(tx->data) : QByteArray();
    quint64 gas = 0;
    // A limit of 0 cannot run anything and counts as not given.
    if (tx->gasLimit && *tx->gasLimit >= 1) {
        gas = *tx->gasLimit;
    } else {
        try {
            std::shared_ptr<RpcService> rpc = wallet->rpc();
            if (!rpc) throw AppError(QStringLiteral("No RPC client"));
            EvmCallRequest call;
            call.from = *context->address;
            call.to = tx->to;
            call.value = tx->value;
            call.data = data;
            call.gasPrice = tx->gasPrice;
            call.maxFeePerGas = tx->maxFeePerGas;
            call.maxPriorityFeePerGas = tx->maxPriorityFeePerGas;
            auto estimating = rpc->estimateGas(call);
            const qint64 estimated = co_await std::move(estimating);
            gas = static_cast<quint64>(std::max<qint64>(estimated, 0));
        } catch (...) {
            // The node may be down or may report that the call would revert. The request goes on
            // with a rough figure, and the simulation before the sheet can still warn the user.
            gas = fallbackDappGasEstimate(tx->isContractCall() ? std::optional<QString>(tx->data) : std::nullopt);
        }
        if (!self || !m_screen || !m_screen->m_wallet) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    }
    wallet = m_screen->m_wallet;
    // The refresh may leave the suggestion empty, so the code below copes with having none.
    if (!wallet->gasSuggestion()) {
        auto refreshing = wallet->refreshGasSuggestions();
        co_await std::move(refreshing);
        if (!self || !m_screen || !m_screen->m_wallet) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
        wallet = m_screen->m_wallet;
    }
    const std::optional<GasFeeSuggestion> suggestion = wallet->gasSuggestion();
    // The fee for priority-fee networks is preferred and the plain gas price comes second. Zero in
    // both leaves `networkFee` unset, not set to 0.
    if (suggestion && suggestion->market.maxFee > 0) tx->networkFee = suggestion->market.maxFee;
    else if (suggestion && suggestion->fallbackGasPrice > 0) tx->networkFee = suggestion->fallbackGasPrice;
    tx->siteSetCap = tx->maxFeePerGas || tx->gasPrice;
    tx->gasUnits = gas;
    tx->fixedGasLimit = signedGasLimit(tx->send, tx->isContractCall(), gas);
    // The order is the site's maximum fee, the site's gas price, the network's fee, and last
    // 2000000000 wei, which is 2 gwei. A site that sends both of the first two gets the maximum
    // fee.
    tx->fixedCap = tx->maxFeePerGas ? *tx->maxFeePerGas : tx->gasPrice ? *tx->gasPrice : tx->networkFee.value_or(BigInt(2000000000));
    // Starts at the cap and so stays there when the site gave just a gas price, where price and
    // tip are the same amount. The market's tip is used only if the site set neither a tip nor a
    // gas price.
    BigInt priority = tx->fixedCap;
    if (tx->maxPriorityFeePerGas) priority = *tx->maxPriorityFeePerGas;
    else if (!tx->gasPrice && suggestion && suggestion->market.maxPriorityFee > 0) priority = suggestion->market.maxPriorityFee;
    // EIP-1559 does not allow a tip above the maximum fee. With a cap of 30 gwei and a tip of 50,
    // the tip becomes 30.
    tx->fixedPriority = std::min(priority, tx->fixedCap);
    co_return tx->maxCost();
}

// Concerns caps set by the site; a cap the wallet took from the network needs no comparison with
// itself. If the network's fee is unknown, the user is told so, as silence would look like a
// passed check.
std::optional<QString> EthRequestDispatcher::feeCapWarning(const BigInt& cap, const std::optional<BigInt>& networkFee, bool siteSetCap)
{
    if (!siteSetCap) return std::nullopt;
    if (!networkFee || *networkFee <= 0)
        return QStringLiteral("The site set its own fee cap, and the network's current fee could not be read to check it.");
    // A cap of exactly the multiple passes without a warning. The factor named in the text is a
    // whole number rounded down, so a cap of 95 against a fee of 10 reads as 9 times.
    if (cap <= *networkFee * kFeeCapWarningMultiple) return std::nullopt;
    const BigInt times = cap / *networkFee;
    return QStringLiteral("The site set a fee cap of ") + toDecimalString(times) +
           QStringLiteral(" times the network's current fee. You may pay up to the maximum shown.");
}

// Shows six decimals, counted in millionths of a coin. 630000000000000 wei gives "0.000630", and
// one wei more gives "0.000631".
QString EthRequestDispatcher::formatMaxFee(const BigInt& wei)
{
    // Rounded up: a maximum must never read lower than what may be paid.
    const BigInt weiPerMicro = pow10(12);
    const BigInt micro = (wei + weiPerMicro - 1) / weiPerMicro;
    QString digits = toDecimalString(micro);
    // Pads to seven digits so that one stands before the point: "631" becomes "0000631" and then
    // "0.000631".
    if (digits.size() <= 6) digits = QString(7 - digits.size(), u'0') + digits;
    return digits.left(digits.size() - 6) + u'.' + digits.right(6);
}

// Simulates the transaction, builds the sheet and returns the user's answer. It leaves `tx`
// unchanged, so the amounts settled earlier reach the signing code as they were. A missing wallet
// or a hidden screen counts as a refusal.
QCoro::Task<bool> EthRequestDispatcher::confirmTransaction(std::shared_ptr<Context> context, std::shared_ptr<TxRequest> tx, BigInt fee)
{
    QPointer<EthRequestDispatcher> self(this);
    WalletProvider* wallet = m_screen->m_wallet;
    if (!wallet) co_return false;
    const BigInt weiPerCoin = pow10(18);
    const double price = wallet->nativePrice();
    std::optional<QString> fiat;
    // Without a positive price the fiat amounts are left out, since a zero would read as a free
    // transfer.
    if (price > 0) {
        // A double is precise enough for a rough fiat figure. The coin amount on the sheet is
        // formatted from the exact integer instead.
        const double coins = std::stod(toDecimalString(tx->value).toStdString()) / 1e18;
        fiat = formatFiat(wallet->fiatCurrency(), coins * price);
    }
    // The most the fee can be, as signed: the gas limit at the fee cap.
    QString feeText = QStringLiteral("Up to ") + formatMaxFee(fee) + u' ' + context->nativeSymbol;
    if (price > 0) {
        const double coins = std::stod(toDecimalString(fee).toStdString()) / 1e18;
        feeText += QStringLiteral("  (~") + formatFiat(wallet->fiatCurrency(), coins * price) + u')';
    }

    EvmTransactionRequest preview;
    preview.to = tx->to;
    // The preview takes a signed limit. A larger one is left out and not wrapped to a negative
    // number.
    preview.gasLimit = tx->fixedGasLimit <= static_cast<quint64>(std::numeric_limits<qint64>::max())
                           ? std::optional<qint64>(static_cast<qint64>(tx->fixedGasLimit))
                           : std::nullopt;
    preview.gasPrice = tx->gasPrice;
    preview.value = tx->value;
    if (tx->isContractCall()) preview.data = hexToBytes(tx->data);
    preview.maxFeePerGas = tx->maxFeePerGas;
    preview.maxPriorityFeePerGas = tx->maxPriorityFeePerGas;
    std::optional<QJsonObject> result;
    try {
        auto previewing = wallet->previewTransaction(preview);
        result = co_await std::move(previewing);
    } catch (...) {
        // A failed simulation leaves no result, so the sheet shows neither a success line nor a
        // simulation warning, and the user can still decide.
        result.reset();
    }
    if (!self || !m_screen || !m_screen->isShown()) co_return false;
    const std::optional<QString> warning = simulationWarningMessage(result);
    const bool success = result && result->value(QStringLiteral("success")).toBool();
    const bool hasWarning = result && !success && warning;
    QStringList flow;
    if (result && result->value(QStringLiteral("tenderly")).isObject()) {
        for (const TenderlyAssetChange& change :
             TenderlySimulationService::extractAssetChanges(result->value(QStringLiteral("tenderly")).toObject()))
            flow.append(change.formattedAmount());
    }
    eth_approval::SendTxRequest request;
    request.networkName = context->chainName;
    request.hasWarning = hasWarning;
    request.approveLabel = hasWarning ? QStringLiteral("Proceed Anyway") : QStringLiteral("Confirm");
    request.feeText = feeText;
    if (success) request.successText = QStringLiteral("\u2713 Transaction simulated successfully");
    request.valueText = formatNativeValue(tx->value);
    // Strictly above a tenth of a coin, 100000000000000000 wei, so exactly 0.1 is not marked as
    // large.
    request.isLarge = tx->value > weiPerCoin / 10;
    if (hasWarning) request.warningText = warning;
    request.host = context->host;
    request.nativeSymbol = context->nativeSymbol;
    request.recipient = tx->to;
    request.tokenFlowLines = flow;
    request.fiatText = fiat;
    request.feeWarning = feeCapWarning(tx->fixedCap, tx->networkFee, tx->siteSetCap);
    auto queued = waitForPromptTurn(context);
    const PagePromptQueue::Turn turn = co_await std::move(queued);
    auto showing = eth_approval::showSendTxApproval(QPointer<QWidget>(m_screen.data()), request, slotFor(*context));
    const bool approved = co_await std::move(showing);
    co_return approved;
}

// ---- WalletConnect links --------------------------------------------------------------------

void EthRequestDispatcher::handleWalletConnectUri(const QString& text)
{
    if (!m_screen) return;
    const QString link = text.trimmed();
    if (link.isEmpty()) return;
    // The scheme may be in any letter case. A link longer than 4096 characters is not opened and
    // ends in the same notice as any other unsupported code.
    if (link.startsWith(QLatin1String("wc:"), Qt::CaseInsensitive) && link.size() <= 4096) {
        const qint64 now = Clock::instance().monotonicMs();
        // A second link within the window is ignored without a notice, and the stored time stays
        // as it is, so repeated tries don't lengthen the wait. This limit covers all links
        // together, not each origin.
        if (m_lastPairingAt && now - *m_lastPairingAt < kRateWindowMs) return;
        m_lastPairingAt = now;
        m_screen->openWalletConnect(link);
        return;
    }
    if (m_screen->isShown()) WalletSnackBar::warning(m_screen, QStringLiteral("Unsupported code. Use a WalletConnect QR or pairing URI."));
}

} // namespace corvane
