#include "core/bridge/bridge_settlement_service.h"

#include "core/chain_registry.h"
#include "core/chains.h"
#include "core/settlement/settlement_helpers.h"
#include "core/solana/solana_pda.h"
#include "core/solana/solana_rpc_service.h"
#include "models/json_fields.h"
#include "platform/clock.h"
#include "platform/http_client.h"

#include <QJsonDocument>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <exception>

namespace corvane {

namespace {

constexpr qint64 kRecheckAfterUs = 12'000'000;
constexpr qint64 kBalanceCheckAfterUs = 20'000'000;
// Far above any status body or node answer these calls get.
constexpr qsizetype kMaxAnswerBytes = qsizetype(512) << 10;
// Status bodies are small; a deeper one is not walked further.
constexpr int kMaxWalkDepth = 32;

const QString kTransactionIdKey = QStringLiteral("transactionId");

struct StatusInterface {
    QString name;
    QString baseUrl;
    QString path;
    QList<QList<QPair<QString, QString>>> candidates;
    QString settled;
    QString failure;
    QString inTransit;
};

struct TrackedAsset {
    qint64 chainId;
    const char* symbol;
    const char* address;
    int decimals;
};

constexpr TrackedAsset kTrackedAssets[] = {
    {1, "USDC", "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", 6},
    {1, "USDT", "0xdAC17F958D2ee523a2206206994597C13D831ec7", 6},
    {1, "DAI", "0x6B175474E89094C44Da98b954EedeAC495271d0F", 18},
    {56, "USDC", "0x8ac76a51cc950d9822d68b83fe1ad97b32cd580d", 18},
    {56, "USDT", "0x55d398326f99059fF775485246999027B3197955", 18},
    {56, "DAI", "0x1AF3F329e8BE154074D8769D1FFa4eE058B1DBc3", 18},
    {137, "USDC", "0x3c499c542cEF5E3811e1192ce70d8cC03d5c3359", 6},
    {137, "USDT", "0xc2132D05D31c914a87C6611C10748AEb04B58e8F", 6},
    {137, "DAI", "0x8f3Cf7ad23Cd3CaDbD9735AFf958023239c6A063", 18},
    {42161, "USDC", "0xaf88d065e77c8cC2239327C5EDb3A432268e5831", 6},
    {42161, "USDT", "0xFd086bC7CD5C481DCC9C85ebe478A1C0b69FCbb9", 6},
    {42161, "DAI", "0xDA10009cBd5D07dd0CeCc66161FC93D7c9000da1", 18},
    {10, "USDC", "0x0b2c639c533813f4aa9d7837caf62653d097ff85", 6},
    {10, "USDT", "0x94b008aa00579c1307b0ef2c499ad98a8ce58e58", 6},
    {10, "DAI", "0xDA10009cBd5D07dd0CeCc66161FC93D7c9000da1", 18},
    {8453, "USDC", "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913", 6},
    {8453, "USDT", "0xfde4C96c8593536E31F229EA8f37b2ADa2699bb2", 6},
    {8453, "DAI", "0x50c5725949A6F0c72E6C4a641f24049A917DB0Cb", 18},
};

std::optional<TrackedAsset> trackedAsset(qint64 chainId, const QString& symbol)
{
    for (const TrackedAsset& a : kTrackedAssets) {
        if (a.chainId == chainId && symbol == QLatin1String(a.symbol)) return a;
    }
    return std::nullopt;
}

bool isLikelyNativeSymbol(const QString& chainSymbol, const QString& symbol)
{
    static const QStringList wrappedOrNative{QStringLiteral("ETH"), QStringLiteral("WETH"), QStringLiteral("MATIC"),
                                             QStringLiteral("POL"), QStringLiteral("BNB"),  QStringLiteral("WBNB"),
                                             QStringLiteral("AVAX"), QStringLiteral("FTM"), QStringLiteral("ARB"),
                                             QStringLiteral("OP"),  QStringLiteral("BASE")};
    return symbol.isEmpty() || symbol == chainSymbol.trimmed().toUpper() || wrappedOrNative.contains(symbol);
}

/// The query string of `pairs`, every key and value percent-encoded (outside values never
/// shape the URL).
QString encodedQuery(const QList<QPair<QString, QString>>& pairs)
{
    QByteArray query;
    for (const auto& [key, value] : pairs) {
        if (!query.isEmpty()) query.append('&');
        query.append(QUrl::toPercentEncoding(key)).append('=').append(QUrl::toPercentEncoding(value));
    }
    return QString::fromLatin1(query);
}

std::optional<QUrl> requestUrl(const QString& baseUrl, const QString& path, const QList<QPair<QString, QString>>& pairs)
{
    QString base = baseUrl.trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    const QUrl url(base + path + u'?' + encodedQuery(pairs), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty()) return std::nullopt;
    return url;
}

void walk(const QJsonValue& value, int depth, const std::function<void(const QString&)>& visit, bool skipTransactionIds)
{
    if (depth > kMaxWalkDepth) return;
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (!text.isEmpty()) visit(text);
    } else if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) walk(item, depth + 1, visit, skipTransactionIds);
    } else if (value.isObject()) {
        // Qt's object keeps its keys sorted, so members are walked in key order rather than
        // the document's; the one field whose place matters (the receiving hash) is read by
        // name before the walk.
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (skipTransactionIds && it.key() == kTransactionIdKey) continue;
            walk(it.value(), depth + 1, visit, skipTransactionIds);
        }
    }
}

QString trimmedTopLevelText(const QJsonObject& body, const QString& key)
{
    const auto text = jsonfields::textFormUnlessNull(body.value(key));
    if (!text) return {};
    const QJsonValue v = body.value(key);
    if (v.isObject() || v.isArray()) return {};
    return text->trimmed();
}

} // namespace

BridgeSettlementService::BridgeSettlementService(Options options) : m_options(std::move(options))
{
    if (!m_options.chainResolver) m_options.chainResolver = [](qint64 chainId) { return Chains::tryByChainId(chainId); };
    if (!m_options.hosts) m_options.hosts = BridgeStatusHosts::current();
    if (!m_options.solanaEndpoint) {
        m_options.solanaEndpoint = [] { return ChainRegistry::instance().rpcUrl(ChainFamily::solana); };
    }
}

bool BridgeSettlementService::isSolanaChain(qint64 chainId) { return chainId == 101 || chainId == 103 || chainId == 100002; }

bool BridgeSettlementService::looksLikeTxHash(const QString& text)
{
    if (!settlement::looksLikeTxHash(text)) return false;
    const QString trimmed = text.trimmed();
    return std::all_of(trimmed.cbegin() + 2, trimmed.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

bool BridgeSettlementService::looksLikeSolanaSignature(const QString& text)
{
    const QString trimmed = text.trimmed();
    // 64 bytes take 86 to 88 Base58 digits; anything far longer is not decoded at all.
    if (trimmed.isEmpty() || trimmed.size() > 100) return false;
    try {
        return SolanaPda::decodeBase58(trimmed).size() == 64;
    } catch (const std::exception&) {
        return false;
    }
}

bool BridgeSettlementService::looksLikeTxHashForChain(const QString& text, qint64 chainId)
{
    return isSolanaChain(chainId) ? looksLikeSolanaSignature(text) : looksLikeTxHash(text);
}

QStringList BridgeSettlementService::collectStrings(const QJsonValue& value)
{
    QStringList out;
    walk(value, 0, [&out](const QString& text) { out.append(text); }, false);
    return out;
}

QStringList BridgeSettlementService::collectTxHashes(const QJsonValue& value)
{
    QStringList out;
    walk(value, 0, [&out](const QString& text) {
        if (looksLikeTxHash(text) || looksLikeSolanaSignature(text)) out.append(text);
    }, true);
    return out;
}

QString BridgeSettlementService::extractStatus(const QJsonObject& body)
{
    for (const QString& key : {QStringLiteral("status"), QStringLiteral("substatus"), QStringLiteral("bridgeStatus")}) {
        const QString text = trimmedTopLevelText(body, key);
        if (!text.isEmpty()) return text;
    }
    static const QStringList words{QStringLiteral("done"),    QStringLiteral("completed"),  QStringLiteral("failed"),
                                   QStringLiteral("pending"), QStringLiteral("in_transit"), QStringLiteral("bridge_started")};
    for (const QString& text : collectStrings(body)) {
        if (words.contains(text.toLower())) return text;
    }
    return {};
}

std::optional<BridgeTransferStatus> BridgeSettlementService::classifyStatus(const QString& status)
{
    const QString lower = status.trimmed().toLower();
    if (lower.isEmpty() || lower == u"not_found" || lower == u"invalid") return std::nullopt;
    static const QStringList settled{QStringLiteral("done"),    QStringLiteral("complete"),   QStringLiteral("completed"),
                                     QStringLiteral("success"), QStringLiteral("successful"), QStringLiteral("succeeded"),
                                     QStringLiteral("confirmed")};
    static const QStringList failed{QStringLiteral("fail"),     QStringLiteral("failed"),   QStringLiteral("failure"),
                                    QStringLiteral("error"),    QStringLiteral("revert"),   QStringLiteral("reverted"),
                                    QStringLiteral("cancel"),   QStringLiteral("canceled"), QStringLiteral("cancelled")};
    QStringList words;
    QString word;
    for (QChar c : lower) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            word.append(c);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty()) words.append(word);
    const auto any = [&words](const QStringList& set) {
        return std::any_of(words.cbegin(), words.cend(), [&set](const QString& w) { return set.contains(w); });
    };
    if (any(settled)) return BridgeTransferStatus::completed;
    if (any(failed)) return BridgeTransferStatus::failed;
    return BridgeTransferStatus::inTransit;
}

QStringList BridgeSettlementService::endpointsOf(const ChainModel& chain) const
{
    QStringList endpoints;
    QStringList candidates{chain.rpcUrl};
    candidates.append(chain.rpcUrls);
    for (const QString& raw : std::as_const(candidates)) {
        const QString url = raw.trimmed();
        if (url.isEmpty() || endpoints.contains(url)) continue;
        const QString scheme = QUrl(url).scheme().toLower();
        if (scheme != u"http" && scheme != u"https") continue;
        endpoints.append(url);
    }
    return endpoints;
}

QCoro::Task<std::optional<QJsonValue>> BridgeSettlementService::rpcResult(QStringList endpoints, QString method,
                                                                           QJsonArray params) const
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
        if (!document.isObject()) continue;
        co_return document.object().value(QStringLiteral("result"));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<BridgeSettlementService::Receipt>> BridgeSettlementService::lookupReceipt(qint64 chainId,
                                                                                                   QString hash) const
{
    if (isSolanaChain(chainId)) {
        try {
            SolanaRpcService solana = SolanaRpcService::withFallbacks(m_options.solanaEndpoint());
            solana.timeout = requestTimeout;
            auto asking = solana.getSignatureStatus(hash);
            const std::optional<QJsonObject> status = co_await std::move(asking);
            if (!status) co_return std::nullopt;
            const QJsonValue err = status->value(QStringLiteral("err"));
            co_return Receipt{!err.isUndefined() && !err.isNull()};
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    }
    const std::optional<ChainModel> chain = m_options.chainResolver(chainId);
    if (!chain) co_return std::nullopt;
    const QStringList endpoints = endpointsOf(*chain);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                                      {QStringLiteral("id"), 1},
                                                      {QStringLiteral("method"), QStringLiteral("eth_getTransactionReceipt")},
                                                      {QStringLiteral("params"), QJsonArray{hash}}})
                                .toJson(QJsonDocument::Compact);
    const std::chrono::milliseconds timeout = requestTimeout;
    // A null result only says that this endpoint does not know the hash (yet): the next one
    // is asked too.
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
        const QJsonValue result = QJsonDocument::fromJson(response.body).object().value(QStringLiteral("result"));
        if (!result.isObject()) continue;
        const QJsonValue status = result.toObject().value(QStringLiteral("status"));
        const QString text = jsonfields::textFormUnlessNull(status).value_or(QString()).trimmed().toLower();
        co_return Receipt{text == u"0x0" || text == u"0"};
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<BridgeSettlementService::DestinationStatus>>
BridgeSettlementService::loadDestinationStatus(QString sourceHash, BridgeTransferModel transfer) const
{
    const QString provider = transfer.provider.trimmed().toLower();
    if (provider.isEmpty()) co_return std::nullopt;
    const QString from = QString::number(transfer.sourceChainId);
    const QString to = QString::number(transfer.destinationChainId);
    const BridgeStatusHosts& hosts = *m_options.hosts;
    StatusInterface source;
    if (provider.contains(u"li.fi") || provider.contains(u"lifi")) {
        source = {QStringLiteral("LI.FI"),
                  hosts.lifiBaseUrl,
                  QStringLiteral("/v1/status"),
                  {{{QStringLiteral("txHash"), sourceHash},
                    {QStringLiteral("fromChain"), from},
                    {QStringLiteral("toChain"), to},
                    {QStringLiteral("bridge"), QStringLiteral("lifi")}},
                   {{QStringLiteral("txHash"), sourceHash}, {QStringLiteral("fromChain"), from}, {QStringLiteral("toChain"), to}},
                   {{QStringLiteral("txHash"), sourceHash}}},
                  QStringLiteral("Destination settled via LI.FI status"),
                  QStringLiteral("Bridge status reported failure"),
                  QStringLiteral("Bridge in transit via LI.FI status")};
    } else if (provider.contains(u"socket")) {
        source = {QStringLiteral("Socket"),
                  hosts.socketBaseUrl,
                  QStringLiteral("/v2/bridge-status"),
                  {{{QStringLiteral("fromChainId"), from}, {QStringLiteral("toChainId"), to}, {QStringLiteral("txHash"), sourceHash}},
                   {{QStringLiteral("txHash"), sourceHash}}},
                  QStringLiteral("Destination settled via Socket status"),
                  QStringLiteral("Socket status reported failure"),
                  QStringLiteral("Bridge in transit via Socket status")};
    } else if (provider.contains(u"across")) {
        source = {QStringLiteral("Across"),
                  hosts.acrossBaseUrl,
                  QStringLiteral("/api/status"),
                  {{{QStringLiteral("originChainId"), from},
                    {QStringLiteral("destinationChainId"), to},
                    {QStringLiteral("txHash"), sourceHash}},
                   {{QStringLiteral("txHash"), sourceHash}}},
                  QStringLiteral("Destination settled via Across status"),
                  QStringLiteral("Across status reported failure"),
                  QStringLiteral("Bridge in transit via Across status")};
    } else {
        co_return std::nullopt;
    }

    const std::chrono::milliseconds timeout = requestTimeout;
    for (const auto& candidate : std::as_const(source.candidates)) {
        const std::optional<QUrl> url = requestUrl(source.baseUrl, source.path, candidate);
        if (!url) co_return std::nullopt;
        HttpRequest request;
        request.url = *url;
        request.timeout = timeout;
        request.maxBodySize = kMaxAnswerBytes;
        auto sending = HttpClient::instance().send(std::move(request));
        const HttpResponse response = co_await std::move(sending);
        if (!response.ok()) continue;
        QJsonObject body;
        if (!response.body.trimmed().isEmpty()) {
            const QJsonDocument document = QJsonDocument::fromJson(response.body);
            if (!document.isObject()) continue;
            body = document.object();
        }
        const QString status = extractStatus(body);

        // The receiving side's hash is the destination; LI.FI's own transfer id looks like a
        // hash too and is never taken for one.
        QStringList hashes;
        const QString receiving = body.value(QStringLiteral("receiving")).toObject().value(QStringLiteral("txHash")).toString().trimmed();
        if (looksLikeTxHash(receiving) || looksLikeSolanaSignature(receiving)) hashes.append(receiving);
        hashes.append(collectTxHashes(body));
        std::optional<QString> destination;
        for (const QString& h : std::as_const(hashes)) {
            if (h.compare(sourceHash, Qt::CaseInsensitive) != 0) {
                destination = h;
                break;
            }
        }

        const std::optional<BridgeTransferStatus> kind = classifyStatus(status);
        if (!kind) {
            if (!status.trimmed().isEmpty() || !destination) continue;
            co_return DestinationStatus{BridgeTransferStatus::inTransit, destination, source.inTransit, std::nullopt};
        }
        if (*kind == BridgeTransferStatus::completed) {
            const QString substatus = trimmedTopLevelText(body, QStringLiteral("substatus"));
            // A transfer whose funds went back to the sender is done, but did not arrive.
            if (substatus.compare(QStringLiteral("REFUNDED"), Qt::CaseInsensitive) == 0) {
                co_return DestinationStatus{BridgeTransferStatus::failed, destination, source.failure, substatus};
            }
            co_return DestinationStatus{BridgeTransferStatus::completed, destination, source.settled, std::nullopt};
        }
        if (*kind == BridgeTransferStatus::failed) {
            QString reason = trimmedTopLevelText(body, QStringLiteral("error"));
            if (reason.isEmpty()) reason = trimmedTopLevelText(body, QStringLiteral("substatus"));
            if (reason.isEmpty()) reason = QStringLiteral("Bridge transfer failed");
            co_return DestinationStatus{BridgeTransferStatus::failed, destination, source.failure, reason};
        }
        co_return DestinationStatus{BridgeTransferStatus::inTransit, destination, source.inTransit, std::nullopt};
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<double>> BridgeSettlementService::loadAssetBalance(qint64 chainId, QString symbol, QString address) const
{
    const std::optional<ChainModel> chain = m_options.chainResolver(chainId);
    if (!chain) co_return std::nullopt;
    const QStringList endpoints = endpointsOf(*chain);
    const QString upper = symbol.trimmed().toUpper();
    std::optional<QJsonValue> result;
    int decimals = 18;
    if (isLikelyNativeSymbol(chain->symbol, upper)) {
        auto asking = rpcResult(endpoints, QStringLiteral("eth_getBalance"), QJsonArray{address, QStringLiteral("latest")});
        result = co_await std::move(asking);
    } else {
        const std::optional<TrackedAsset> asset = trackedAsset(chainId, upper);
        if (!asset) co_return std::nullopt;
        decimals = asset->decimals;
        const QJsonObject call{{QStringLiteral("to"), QString::fromLatin1(asset->address)},
                               {QStringLiteral("data"), settlement::encodeBalanceOfCall(address)}};
        auto asking = rpcResult(endpoints, QStringLiteral("eth_call"), QJsonArray{call, QStringLiteral("latest")});
        result = co_await std::move(asking);
    }
    if (!result) co_return std::nullopt;
    const std::optional<BigInt> units = settlement::parseBigIntFlexible(*result);
    if (!units || *units <= 0) co_return 0.0;
    co_return settlement::fromBaseUnits(*units, decimals);
}

QCoro::Task<std::optional<BridgeTransferModel>> BridgeSettlementService::reconcileBalanceDelta(BridgeTransferModel transfer) const
{
    const QString wallet = transfer.walletAddress.value_or(QString()).trimmed();
    if (!wallet.startsWith(u"0x") || wallet.size() != 42) co_return std::nullopt;
    const std::optional<double> pre = transfer.destinationPreBalance;
    if (!pre || !std::isfinite(*pre) || *pre < 0) co_return std::nullopt;
    const double expected = transfer.destinationExpectedMinReceive.value_or(transfer.minReceived);
    if (!std::isfinite(expected) || expected <= 0) co_return std::nullopt;
    if (Clock::instance().nowUs() - transfer.createdAtUs() < kBalanceCheckAfterUs) co_return std::nullopt;
    auto loading = loadAssetBalance(transfer.destinationChainId, transfer.destinationAssetSymbol.value_or(transfer.assetSymbol), wallet);
    const std::optional<double> balance = co_await std::move(loading);
    if (!balance || !std::isfinite(*balance)) co_return std::nullopt;
    const double delta = *balance - *pre;
    if (!std::isfinite(delta) || delta <= 0) co_return std::nullopt;
    const double threshold = std::max(settlement::balanceDustThreshold(transfer.assetSymbol), 0.6 * expected);
    if (delta < threshold) co_return std::nullopt;
    co_return transfer.copyWith(BridgeTransferStatus::completed, QStringLiteral("Destination balance delta confirmed"),
                                Clock::instance().nowUs());
}

QCoro::Task<BridgeTransferModel> BridgeSettlementService::reconcileTransfer(BridgeTransferModel transfer) const
{
    if (transfer.isSimulated || !isOpenBridgeTransferStatus(transfer.status)) co_return transfer;
    try {
        auto reconciling = reconcile(transfer);
        BridgeTransferModel result = co_await std::move(reconciling);
        co_return result;
    } catch (const std::exception&) {
        // A fault of the reading counts as no change; the next refresh looks again.
        co_return transfer;
    }
}

QCoro::Task<BridgeTransferModel> BridgeSettlementService::reconcile(BridgeTransferModel transfer) const
{
    const QString source = transfer.sourceTxHash.value_or(QString()).trimmed();
    if (!looksLikeTxHashForChain(source, transfer.sourceChainId)) co_return transfer;
    if (Clock::instance().nowUs() - transfer.updatedAtUs() < kRecheckAfterUs) co_return transfer;

    auto sourceLookup = lookupReceipt(transfer.sourceChainId, source);
    const std::optional<Receipt> sourceReceipt = co_await std::move(sourceLookup);
    if (!sourceReceipt) {
        co_return transfer.copyWith(BridgeTransferStatus::pending, QStringLiteral("Source tx pending confirmation"),
                                    Clock::instance().nowUs());
    }
    if (sourceReceipt->reverted) {
        co_return transfer.copyWith(BridgeTransferStatus::failed, QStringLiteral("Source tx failed"), Clock::instance().nowUs(),
                                    std::nullopt, QStringLiteral("Source transaction reverted on-chain."));
    }

    auto asking = loadDestinationStatus(source, transfer);
    const std::optional<DestinationStatus> answer = co_await std::move(asking);
    std::optional<QString> destination = answer && answer->destinationTxHash ? answer->destinationTxHash : transfer.destinationTxHash;
    if (destination) *destination = destination->trimmed();

    if (destination && looksLikeTxHashForChain(*destination, transfer.destinationChainId)) {
        auto destinationLookup = lookupReceipt(transfer.destinationChainId, *destination);
        const std::optional<Receipt> receipt = co_await std::move(destinationLookup);
        if (receipt && receipt->reverted) {
            co_return transfer.copyWith(BridgeTransferStatus::failed, QStringLiteral("Destination tx failed"),
                                        Clock::instance().nowUs(), destination,
                                        QStringLiteral("Destination settlement reverted on-chain."));
        }
        if (receipt) {
            co_return transfer.copyWith(BridgeTransferStatus::completed, QStringLiteral("Destination on-chain confirmed"),
                                        Clock::instance().nowUs(), destination);
        }
    }

    if (!answer) {
        auto balanceCheck = reconcileBalanceDelta(transfer);
        const std::optional<BridgeTransferModel> confirmed = co_await std::move(balanceCheck);
        if (confirmed) co_return *confirmed;
        const bool observed = !transfer.destinationTxHash.value_or(QString()).isEmpty();
        co_return transfer.copyWith(BridgeTransferStatus::inTransit,
                                    observed ? QStringLiteral("Destination tx observed")
                                             : QStringLiteral("Source confirmed, waiting destination settlement"),
                                    Clock::instance().nowUs());
    }
    co_return transfer.copyWith(answer->status, answer->statusSource, Clock::instance().nowUs(),
                                answer->destinationTxHash ? answer->destinationTxHash : transfer.destinationTxHash,
                                answer->failureReason);
}

} // namespace corvane
