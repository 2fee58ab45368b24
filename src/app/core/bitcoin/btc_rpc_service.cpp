#include "core/bitcoin/btc_rpc_service.h"

#include "core/chain_registry.h"
#include "core/non_evm/non_evm_error_mapper.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "platform/http_client.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

namespace corvane {

namespace {

const QString kChain = QStringLiteral("Bitcoin");

// Turns a request that got no answer into a thrown failure the retry executor repeats.
void throwIfUnanswered(const HttpResponse& response)
{
    if (response.failure == HttpFailure::timeout)
        throw TimeoutException(QStringLiteral("Request timeout: %1").arg(response.errorText));
    if (response.failure == HttpFailure::transport)
        throw SocketException(QStringLiteral("Connection failed: %1").arg(response.errorText));
}

// QJsonDocument reads only objects and arrays; wrapping the body lets a scalar through.
QJsonValue decodeAnyJson(const QByteArray& trimmed)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + trimmed + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw FormatError(QStringLiteral("Invalid JSON response: %1").arg(error.errorString()));
    return doc.array().at(0);
}

bool isTxidText(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return pattern.match(text).hasMatch();
}

// Node refusals meaning "this exact transaction is already there" (Bitcoin Core's reject
// reasons as explorers pass them on).
bool saysAlreadyKnownText(const QByteArray& body)
{
    const QString text = QString::fromUtf8(body).toLower();
    return text.contains(QLatin1String("already in block chain")) || text.contains(QLatin1String("txn-already-known"))
           || text.contains(QLatin1String("txn-already-in-mempool"))
           || text.contains(QLatin1String("already have transaction"));
}

[[noreturn]] void throwMapped(std::exception_ptr error, const QString& operation)
{
    NonEvmErrorMapper::throwMapped(error, kChain, operation);
}

} // namespace

BtcRpcService::BtcRpcService(QString primaryBaseUrl, QStringList fallbackBaseUrls, std::chrono::milliseconds timeout)
    : m_primary(std::move(primaryBaseUrl)),
      m_fallbacks(std::move(fallbackBaseUrls)),
      m_timeout(timeout),
      m_activeIndex(std::make_shared<int>(0))
{
}

BtcRpcService BtcRpcService::withFallbacks(const QString& baseUrl)
{
    return BtcRpcService(baseUrl, ChainRegistry::instance().rpcFallbackUrls(ChainFamily::bitcoin, baseUrl));
}

QStringList BtcRpcService::baseUrls() const
{
    QStringList result;
    QSet<QString> seen;
    auto add = [&](const QString& url) {
        if (url.trimmed().isEmpty() || seen.contains(url)) return;
        seen.insert(url);
        result.append(url);
    };
    add(m_primary);
    for (const QString& url : m_fallbacks) add(url);
    return result;
}

QString BtcRpcService::activeBaseUrl() const
{
    const QStringList urls = baseUrls();
    if (urls.isEmpty()) return m_primary;
    int& index = *m_activeIndex;
    index = std::clamp(index, 0, static_cast<int>(urls.size()) - 1);
    return urls.at(index);
}

void BtcRpcService::rotate()
{
    const int count = static_cast<int>(baseUrls().size());
    if (count < 2) return;
    *m_activeIndex = (*m_activeIndex + 1) % count;
}

QUrl BtcRpcService::requestUrl(const QString& path) const
{
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    QString base = activeBaseUrl().trimmed();
    base.remove(trailingSlashes);
    return QUrl(base + path);
}

QCoro::Task<QJsonValue> BtcRpcService::getJson(QString path)
{
    // Copies the client's settings: the coroutine may outlive a temporary client.
    BtcRpcService self = *this;
    try {
        // Named functions and task: GCC 12 destroys temporaries of a co_await expression twice.
        std::function<QCoro::Task<HttpResponse>()> attempt = [self, path]() -> QCoro::Task<HttpResponse> {
                HttpRequest request;
                request.method = "GET";
                request.url = self.requestUrl(path);
                request.timeout = self.m_timeout;
                auto sendTask = HttpClient::instance().send(request);
                HttpResponse answer = co_await std::move(sendTask);
                throwIfUnanswered(answer);
                co_return answer;
            };
        NonEvmRetryExecutor::OnRetry onRetry = [self](int, std::exception_ptr) mutable { self.rotate(); };
        QCoro::Task<HttpResponse> task = NonEvmRetryExecutor::run<HttpResponse>(kAttempts, attempt, onRetry);
        const HttpResponse response = co_await std::move(task);
        if (!response.ok())
            throw StateError(QStringLiteral("BTC RPC HTTP %1 for %2").arg(response.status).arg(path));
        const QByteArray body = response.body.trimmed();
        if (body.isEmpty()) co_return QJsonValue(QJsonObject());
        const QJsonValue value = decodeAnyJson(body);
        co_return value;
    } catch (...) {
        throwMapped(std::current_exception(), path);
    }
}

QCoro::Task<QJsonObject> BtcRpcService::getAddressSummary(QString address)
{
    auto valueTask = getJson(QStringLiteral("/address/") + address);
    const QJsonValue value = co_await std::move(valueTask);
    if (!value.isObject()) throw FormatError(QStringLiteral("Invalid address summary response"));
    co_return value.toObject();
}

QCoro::Task<QJsonArray> BtcRpcService::getAddressTransactions(QString address, int limit)
{
    auto valueTask = getJson(QStringLiteral("/address/") + address + QStringLiteral("/txs"));
    const QJsonValue value = co_await std::move(valueTask);
    if (!value.isArray()) co_return QJsonArray();
    const QJsonArray all = value.toArray();
    QJsonArray cut;
    for (qsizetype i = 0; i < all.size() && i < limit; ++i) cut.append(all.at(i));
    co_return cut;
}

QCoro::Task<QJsonArray> BtcRpcService::getUtxos(QString address)
{
    auto valueTask = getJson(QStringLiteral("/address/") + address + QStringLiteral("/utxo"));
    const QJsonValue value = co_await std::move(valueTask);
    if (!value.isArray()) co_return QJsonArray();
    const QJsonArray list = value.toArray();
    co_return list;
}

QCoro::Task<QJsonObject> BtcRpcService::getTransaction(QString txid)
{
    auto valueTask = getJson(QStringLiteral("/tx/") + txid);
    const QJsonValue value = co_await std::move(valueTask);
    if (!value.isObject()) throw FormatError(QStringLiteral("Invalid transaction response for ") + txid);
    co_return value.toObject();
}

QCoro::Task<QJsonObject> BtcRpcService::getRecommendedFees()
{
    auto valueTask = getJson(QStringLiteral("/v1/fees/recommended"));
    const QJsonValue value = co_await std::move(valueTask);
    if (!value.isObject()) throw FormatError(QStringLiteral("Invalid fees response"));
    co_return value.toObject();
}

QCoro::Task<QString> BtcRpcService::broadcastRawTransaction(QString rawHex, QString expectedTxid)
{
    BtcRpcService self = *this;
    auto attemptsMade = std::make_shared<int>(0);
    QString txid;
    try {
        std::function<QCoro::Task<QString>()> attempt = [self, rawHex, expectedTxid, attemptsMade]() -> QCoro::Task<QString> {
                const int attempt = (*attemptsMade)++;
                HttpRequest request;
                request.method = "POST";
                request.url = self.requestUrl(QStringLiteral("/tx"));
                request.headers = {{"Content-Type", "text/plain"}};
                request.body = rawHex.toUtf8();
                request.timeout = self.m_timeout;
                auto sendTask = HttpClient::instance().send(request);
                const HttpResponse answer = co_await std::move(sendTask);
                throwIfUnanswered(answer);
                // Only a repeat can meet its own earlier attempt at the node.
                if (!answer.ok() && attempt > 0 && !expectedTxid.isEmpty() && saysAlreadyKnownText(answer.body)) {
                    const QString known = expectedTxid.toLower();
                    co_return known;
                }
                if (!answer.ok())
                    throw StateError(QStringLiteral("BTC broadcast failed: HTTP %1").arg(answer.status));
                const QString text = QString::fromUtf8(answer.body).trimmed();
                // A proxy's HTML page or a JSON error with status 200 is not a sent transaction.
                if (!isTxidText(text)) throw FormatError(QStringLiteral("BTC broadcast returned invalid txid"));
                const QString id = text.toLower();
                co_return id;
            };
        NonEvmRetryExecutor::OnRetry onRetry = [self](int, std::exception_ptr) mutable { self.rotate(); };
        QCoro::Task<QString> task = NonEvmRetryExecutor::run<QString>(kAttempts, attempt, onRetry);
        txid = co_await std::move(task);
    } catch (...) {
        throwMapped(std::current_exception(), QStringLiteral("broadcast"));
    }
    // The id is what the wallet tracks and shows; one that names other bytes is not ours.
    if (!expectedTxid.isEmpty() && txid != expectedTxid.toLower())
        throw StateError(QStringLiteral("The explorer answered the broadcast with transaction id %1, not the id %2 "
                                        "of the signed transaction")
                             .arg(txid, expectedTxid.toLower()));
    co_return txid;
}

bool BtcRpcService::saysAlreadyKnown(const QByteArray& body) { return saysAlreadyKnownText(body); }

bool BtcRpcService::isTxid(const QString& text) { return isTxidText(text); }

QCoro::Task<HttpResponse> BtcRpcService::postTransactionOnce(QString rawHex)
{
    HttpRequest request;
    request.method = "POST";
    request.url = requestUrl(QStringLiteral("/tx"));
    request.headers = {{"Content-Type", "text/plain"}};
    request.body = rawHex.toUtf8();
    request.timeout = m_timeout;
    auto sending = HttpClient::instance().send(std::move(request));
    HttpResponse response = co_await std::move(sending);
    co_return response;
}

} // namespace corvane
