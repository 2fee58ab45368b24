/*
 * Decides from chain data whether a pending order was delivered or failed. A reconcile pass first
 * looks for the receipt of the provider's transaction, then hands the outcome to a balance
 * comparison, which returns at once if the order is already settled. Both read through one
 * JSON-RPC helper that tries the chain's endpoints in turn until an answer passes the caller's
 * test. Orders travel by value and nothing is stored here, so the caller has to save the returned
 * order.
 */
#include "core/onramp/onramp_settlement_service.h"

#include "core/chains.h"
#include "core/onramp/fiat_token_table.h"
#include "core/settlement/settlement_helpers.h"
#include "platform/clock.h"
#include "platform/http_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <exception>

namespace corvane {

namespace {

// In microseconds: an order updated less than 12 seconds ago is returned without any request.
constexpr qint64 kRecheckAfterUs = 12'000'000;
// In microseconds, counted from creation: the balance is not compared during an order's first 20
// seconds, though its receipt may be checked earlier.
constexpr qint64 kBalanceCheckAfterUs = 20'000'000;
// Bigger than any answer of the three calls made here.
constexpr qsizetype kMaxAnswerBytes = qsizetype(256) << 10;

// Tests only the lower-case "0x" prefix and the length, 2 + 40 characters; the digits themselves
// are not checked.
bool isEvmAddress(const QString& text) { return text.startsWith(u"0x") && text.size() == 42; }

// Compares the fields that the two checks may set. The update time is left out because the result
// of this comparison decides whether that time moves.
bool changedStatus(const OnRampOrderModel& a, const OnRampOrderModel& b)
{
    return a.status != b.status || a.providerReference != b.providerReference || a.failureReason != b.failureReason ||
           a.statusSource != b.statusSource;
}

} // namespace

OnRampSettlementService::OnRampSettlementService(ChainResolver resolver) : m_resolver(std::move(resolver))
{
    // An empty resolver is replaced here, so the other methods can call m_resolver without testing
    // it.
    if (!m_resolver) m_resolver = [](qint64 chainId) { return Chains::tryByChainId(chainId); };
}

QString OnRampSettlementService::trackingModeLabel()
{
    return QStringLiteral("Provider callback + on-chain receipt + balance-delta tracking");
}

// A fallback for contracts whose decimals are not known otherwise. The entries are lower case, so
// the input is lower-cased before the search, and an address outside the list counts as 18.
int OnRampSettlementService::defaultDecimalsForAddress(const QString& address)
{
    static const QStringList usdc{
        QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"), QStringLiteral("0x3c499c542cef5e3811e1192ce70d8cc03d5c3359"),
        QStringLiteral("0xaf88d065e77c8cc2239327c5edb3a432268e5831"), QStringLiteral("0x0b2c639c533813f4aa9d7837caf62653d097ff85"),
        QStringLiteral("0x833589fcd6edb6e08f4c7c32d4f71b54bda02913")};
    return usdc.contains(address.trimmed().toLower()) ? 6 : 18;
}

QStringList OnRampSettlementService::endpointsOf(const ChainModel& chain) const
{
    QStringList endpoints;
    QStringList candidates{chain.rpcUrl};
    candidates.append(chain.rpcUrls);
    for (const QString& raw : std::as_const(candidates)) {
        const QString url = raw.trimmed();
        // The chain's main endpoint comes first, and a repeat of it in the longer list is dropped
        // so that a failing server is not asked twice in one pass.
        if (url.isEmpty() || endpoints.contains(url)) continue;
        const QString scheme = QUrl(url).scheme().toLower();
        // Requests go out as HTTP posts, so addresses with another scheme, such as "wss", are left
        // out.
        if (scheme != u"http" && scheme != u"https") continue;
        endpoints.append(url);
    }
    return endpoints;
}

// Asks one endpoint at a time and gives the first result that `usable` accepts, or nothing when
// the list is empty or runs out. The time-out applies to each endpoint, so a full pass can last
// that long times their number.
QCoro::Task<std::optional<QJsonValue>> OnRampSettlementService::call(QStringList endpoints, QString method, QJsonArray params,
                                                                      std::function<bool(const QJsonValue&)> usable) const
{
    const QJsonObject envelope{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                               {QStringLiteral("id"), 1},
                               {QStringLiteral("method"), method},
                               {QStringLiteral("params"), params}};
    const QByteArray body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    const std::chrono::milliseconds timeout = requestTimeout;
    for (const QString& endpoint : endpoints) {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(endpoint);
        request.headers = {{"content-type", "application/json"}};
        request.body = body;
        request.timeout = timeout;
        request.maxBodySize = kMaxAnswerBytes;
        auto sending = HttpClient::instance().send(std::move(request));
        const HttpResponse response = co_await std::move(sending);
        if (!response.ok()) continue;
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        const QJsonValue result = document.object().value(QStringLiteral("result"));
        // A JSON-RPC error, or a body that is no JSON object, has no "result" and arrives here as
        // an undefined value. `usable` has to reject that for the next endpoint to be tried.
        if (!usable(result)) continue;
        co_return result;
    }
    co_return std::nullopt;
}

// Returns the order unchanged when it is settled, was updated too recently, or shows nothing new.
// The update time moves only together with a change, so it marks the last change and not the last
// look.
QCoro::Task<OnRampOrderModel> OnRampSettlementService::reconcileOrder(OnRampOrderModel order) const
{
    if (order.status != OnRampOrderStatus::pending) co_return order;
    const qint64 nowUs = Clock::instance().nowUs();
    if (nowUs - order.updatedAtUs() < kRecheckAfterUs) co_return order;
    try {
        auto referenceCheck = checkReference(order);
        OnRampOrderModel checked = co_await std::move(referenceCheck);
        // Takes the outcome of the receipt check, not the original order, so a completed or failed
        // receipt ends the work without a balance request.
        auto balanceCheck = checkBalanceDelta(checked);
        OnRampOrderModel result = co_await std::move(balanceCheck);
        if (!changedStatus(result, order)) co_return order;
        result = result.copyWith({.updatedAtUs = Clock::instance().nowUs()});
        co_return result;
    } catch (const std::exception&) {
        // A fault of the reading counts as no change; the next tick looks again.
        co_return order;
    }
}

// Settles the order by the receipt of the transaction named in its provider reference. Without a
// known chain or a usable receipt the order stays pending.
QCoro::Task<OnRampOrderModel> OnRampSettlementService::checkReference(OnRampOrderModel order) const
{
    if (order.status != OnRampOrderStatus::pending) co_return order;
    const QString hash = order.providerReference.value_or(QString()).trimmed();
    // A reference that does not look like a transaction hash cannot be asked for on the chain, so
    // such an order is left to the balance check.
    if (!settlement::looksLikeTxHash(hash)) co_return order;
    const std::optional<ChainModel> chain = m_resolver(order.chainId);
    if (!chain) co_return order;
    // Brings the status to lower-case text whether a node sends text or a number: "0X1" gives
    // "0x1" and the number 1 gives "1". A null result, as for a transaction not yet mined, gives
    // empty text.
    const auto settledStatus = [](const QJsonValue& result) -> QString {
        if (!result.isObject()) return {};
        const QJsonValue status = result.toObject().value(QStringLiteral("status"));
        QString text = status.isString() ? status.toString() : (status.isDouble() ? QString::number(status.toDouble()) : QString());
        return text.trimmed().toLower();
    };
    const std::function<bool(const QJsonValue&)> usable = [settledStatus](const QJsonValue& result) {
        const QString status = settledStatus(result);
        // Only these four values count as an answer. Anything else moves on to the next endpoint,
        // so a missing receipt is never read as a failure.
        return status == u"0x1" || status == u"1" || status == u"0x0" || status == u"0";
    };
    auto asking = call(endpointsOf(*chain), QStringLiteral("eth_getTransactionReceipt"), QJsonArray{hash}, usable);
    const std::optional<QJsonValue> receipt = co_await std::move(asking);
    if (!receipt) co_return order;
    const QString status = settledStatus(*receipt);
    if (status == u"0x1" || status == u"1") {
        co_return order.copyWith({.status = OnRampOrderStatus::completed,
                                  .providerReference = hash,
                                  .statusSource = QStringLiteral("On-chain receipt confirmed")});
    }
    // Only "0x0" and "0" get this far, because `usable` let nothing else through and success
    // returned above.
    co_return order.copyWith({.status = OnRampOrderStatus::failed,
                              .failureReason = QStringLiteral("Provider transaction reverted on-chain."),
                              .statusSource = QStringLiteral("On-chain receipt failed")});
}

// Completes the order when the wallet holds enough more of the asset than before the purchase. It
// never marks an order failed: a balance that has not risen leaves it pending.
QCoro::Task<OnRampOrderModel> OnRampSettlementService::checkBalanceDelta(OnRampOrderModel order) const
{
    if (order.status != OnRampOrderStatus::pending) co_return order;
    const QString wallet = order.walletAddress.value_or(QString()).trimmed();
    if (wallet.isEmpty() || !isEvmAddress(wallet)) co_return order;
    // Without a baseline, funds the wallet already held could not be told from a delivery.
    if (!order.preOrderBalance || !std::isfinite(*order.preOrderBalance) || *order.preOrderBalance < 0) co_return order;
    // The estimate is used only when no minimum was recorded. A recorded minimum of 0 is not
    // replaced, and the next line stops the check.
    const double expected = order.expectedMinReceive.value_or(order.estimatedCryptoAmount);
    if (!std::isfinite(expected) || expected <= 0) co_return order;
    if (Clock::instance().nowUs() - order.createdAtUs() < kBalanceCheckAfterUs) co_return order;

    auto loading = loadAssetBalance(order.chainId, order.assetAddress, order.assetDecimals, order.assetSymbol, wallet);
    const std::optional<double> balance = co_await std::move(loading);
    if (!balance || !std::isfinite(*balance)) co_return order;
    const double delta = *balance - *order.preOrderBalance;
    if (!std::isfinite(delta) || delta <= 0) co_return order;
    // Asks for 60% of the expected amount, or the dust limit if that is higher. With 100 expected,
    // 50 held before and a lower dust limit, a balance of 120 gives a delta of 70 and completes
    // the order, while 100 gives 50 and leaves it pending.
    const double threshold = std::max(settlement::balanceDustThreshold(order.assetSymbol), 0.6 * expected);
    if (delta < threshold) co_return order;
    co_return order.copyWith(
        {.status = OnRampOrderStatus::completed, .statusSource = QStringLiteral("On-chain balance delta confirmed")});
}

QCoro::Task<std::optional<double>> OnRampSettlementService::loadAssetBalance(qint64 chainId, std::optional<QString> assetAddress,
                                                                             std::optional<int> assetDecimals, QString assetSymbol,
                                                                             QString walletAddress) const
{
    const std::optional<ChainModel> chain = m_resolver(chainId);
    if (!chain) co_return std::nullopt;
    const QStringList endpoints = endpointsOf(*chain);
    const QString symbol = assetSymbol.trimmed().toUpper();
    const QString chainSymbol = chain->symbol.trimmed().toUpper();
    // An order that still says "MATIC" is read as the native coin on a chain whose symbol is
    // "POL", instead of being looked up as a token.
    const bool native = symbol == chainSymbol || (chainSymbol == u"POL" && symbol == u"MATIC");
    // A result that is not a number is no answer: this read is also a baseline, and a 0 that
    // stands for a failed read would count a later balance as a delivery.
    const std::function<bool(const QJsonValue&)> usable = [](const QJsonValue& result) {
        return settlement::parseBigIntFlexible(result).has_value();
    };

    if (native) {
        auto asking = call(endpoints, QStringLiteral("eth_getBalance"), QJsonArray{walletAddress, QStringLiteral("latest")}, usable);
        const std::optional<QJsonValue> result = co_await std::move(asking);
        if (!result) co_return std::nullopt;
        // The value can be dereferenced because `usable` has already parsed this same result. The
        // native coin is read with 18 decimals.
        co_return settlement::fromBaseUnits(*settlement::parseBigIntFlexible(*result), 18);
    }

    const std::optional<FiatTokenMeta> meta = fiatTokenMetaFor(static_cast<int>(chainId), symbol);
    QString contract;
    const QString given = assetAddress.value_or(QString()).trimmed();
    // The order's own contract comes first, and the table fills in when it is absent or malformed.
    // With neither, there is nothing to ask and no balance is given.
    if (isEvmAddress(given)) {
        contract = given;
    } else if (meta) {
        contract = meta->address;
    } else {
        co_return std::nullopt;
    }
    // Decimals go from the weakest source to the strongest: the address list, the token table,
    // then the order's own count. For USDT on chain 1 the list gives 18 and the table corrects it
    // to 6; a stored count of 78 is ignored and 6 stays.
    int decimals = defaultDecimalsForAddress(contract);
    if (meta) decimals = meta->decimals;
    // A stored count out of any token's range is not trusted.
    if (assetDecimals && *assetDecimals >= 0 && *assetDecimals <= 77) decimals = *assetDecimals;

    const QJsonObject callObject{{QStringLiteral("to"), contract},
                                 {QStringLiteral("data"), settlement::encodeBalanceOfCall(walletAddress)}};
    auto asking = call(endpoints, QStringLiteral("eth_call"), QJsonArray{callObject, QStringLiteral("latest")}, usable);
    const std::optional<QJsonValue> result = co_await std::move(asking);
    if (!result) co_return std::nullopt;
    co_return settlement::fromBaseUnits(*settlement::parseBigIntFlexible(*result), decimals);
}

} // namespace corvane
