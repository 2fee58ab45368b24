#include "core/tron/tron_rpc_service.h"

#include "core/chain_registry.h"
#include "core/non_evm/non_evm_error_mapper.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "core/tron/tron_address_codec.h"
#include "platform/http_client.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

namespace corvane {

namespace {

const QString kChainName = QStringLiteral("Tron");

// Qt's JSON objects sort their keys; the node bodies are written in the documented order.
QByteArray encodeOrdered(const QList<QPair<QString, QJsonValue>>& body)
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (i > 0) out += ',';
        const QByteArray pair = QJsonDocument(QJsonObject{{body[i].first, body[i].second}}).toJson(QJsonDocument::Compact);
        out += pair.mid(1, pair.size() - 2);
    }
    out += '}';
    return out;
}

// Decodes any JSON value, scalars included (QJsonDocument alone accepts only containers).
QJsonValue decodeJsonValue(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw FormatError(QStringLiteral("Invalid JSON answer: ") + error.errorString());
    return doc.array().at(0);
}

QCoro::Task<HttpResponse> attempt(HttpRequest request)
{
    const HttpResponse response = co_await HttpClient::instance().send(request);
    if (response.failure == HttpFailure::timeout) throw TimeoutException(QStringLiteral("Request timed out"));
    if (response.failure == HttpFailure::transport) throw SocketException(response.errorText);
    co_return response;
}

QList<QJsonObject> objectsOf(const QJsonValue& list)
{
    QList<QJsonObject> out;
    for (const QJsonValue& entry : list.toArray())
        if (entry.isObject()) out.append(entry.toObject());
    return out;
}

QString pathSegment(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

TronRpcService::TronRpcService(QString primaryEndpoint, QStringList fallbackEndpoints)
    : m_primary(std::move(primaryEndpoint)), m_fallbacks(std::move(fallbackEndpoints))
{
    QStringList all{m_primary};
    all += m_fallbacks;
    for (const QString& url : all) {
        if (url.trimmed().isEmpty() || m_rpcUrls.contains(url)) continue;
        m_rpcUrls.append(url);
    }
}

TronRpcService TronRpcService::withFallbacks(QString primaryEndpoint)
{
    QStringList fallbacks = ChainRegistry::instance().rpcFallbackUrls(ChainFamily::tron, primaryEndpoint);
    return TronRpcService(std::move(primaryEndpoint), std::move(fallbacks));
}

QString TronRpcService::activeRpcUrl()
{
    if (m_rpcUrls.isEmpty()) return m_primary;
    m_activeIndex = std::clamp(m_activeIndex, 0, static_cast<int>(m_rpcUrls.size()) - 1);
    return m_rpcUrls.at(m_activeIndex);
}

void TronRpcService::rotateRpcEndpoint()
{
    if (m_rpcUrls.size() < 2) return;
    m_activeIndex = (m_activeIndex + 1) % static_cast<int>(m_rpcUrls.size());
}

QUrl TronRpcService::uri(const QString& path)
{
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    QString base = activeRpcUrl().trimmed();
    base.remove(trailingSlashes);
    return QUrl(base + path);
}

QCoro::Task<QJsonValue> TronRpcService::request(QByteArray method, QString path, QByteArray body)
{
    try {
        std::function<QCoro::Task<HttpResponse>()> operation = [this, method, path, body]() {
            HttpRequest request;
            request.method = method;
            request.url = uri(path);
            request.headers = {{"Content-Type", "application/json"}};
            request.body = body;
            request.timeout = m_timeout;
            return attempt(std::move(request));
        };
        // Named locals: GCC 12 can free temporaries of a co_await expression twice.
        NonEvmRetryExecutor::OnRetry onRetry = [this](int, std::exception_ptr) { rotateRpcEndpoint(); };
        QCoro::Task<HttpResponse> task = NonEvmRetryExecutor::run<HttpResponse>(3, std::move(operation), std::move(onRetry));
        const HttpResponse response = co_await task;
        if (!response.ok())
            throw AppError(QStringLiteral("Tron RPC HTTP %1 for %2").arg(response.status).arg(path));
        const QByteArray trimmed = response.body.trimmed();
        if (trimmed.isEmpty()) co_return QJsonValue(QJsonObject());
        const QJsonValue value = decodeJsonValue(trimmed);
        co_return value;
    } catch (...) {
        NonEvmErrorMapper::throwMapped(std::current_exception(), kChainName, path);
    }
}

QCoro::Task<QJsonValue> TronRpcService::postJson(QString path, Body body)
{
    auto valueTask = request("POST", path, encodeOrdered(body));
    const QJsonValue value = co_await std::move(valueTask);
    co_return value;
}

QCoro::Task<QJsonValue> TronRpcService::getJson(QString path)
{
    auto valueTask = request("GET", path, QByteArray());
    const QJsonValue value = co_await std::move(valueTask);
    co_return value;
}

QCoro::Task<QJsonObject> TronRpcService::getAccount(QString address)
{
    const Body body{{QStringLiteral("address"), address}, {QStringLiteral("visible"), true}};
    auto valueTask = postJson(QStringLiteral("/wallet/getaccount"), body);
    const QJsonValue value = co_await std::move(valueTask);
    co_return value.toObject();
}

QCoro::Task<qint64> TronRpcService::getBalanceSun(QString address)
{
    const QJsonObject account = co_await getAccount(address);
    const QJsonValue balance = account.value(QStringLiteral("balance"));
    if (!balance.isDouble()) co_return 0;
    const double number = balance.toDouble();
    // Whole sun arrive as exact integers; a fraction or an out-of-range figure is not data.
    const qint64 exact = balance.toInteger(-1);
    if (exact >= 0 && static_cast<double>(exact) == std::trunc(number)) co_return exact;
    if (!std::isfinite(number) || number < 0 || number >= 9.2e18)
        throw RangeError(QStringLiteral("Tron balance out of range"));
    co_return static_cast<qint64>(std::trunc(number));
}

QCoro::Task<QJsonObject> TronRpcService::getAccountResource(QString address)
{
    const Body body{{QStringLiteral("address"), address}, {QStringLiteral("visible"), true}};
    auto valueTask = postJson(QStringLiteral("/wallet/getaccountresource"), body);
    const QJsonValue value = co_await std::move(valueTask);
    co_return value.toObject();
}

QCoro::Task<std::optional<QJsonObject>> TronRpcService::getTransactionInfoById(QString txid)
{
    const Body body{{QStringLiteral("value"), txid}};
    auto valueTask = postJson(QStringLiteral("/wallet/gettransactioninfobyid"), body);
    const QJsonValue value = co_await std::move(valueTask);
    if (!value.isObject()) co_return std::nullopt;
    co_return value.toObject();
}

QCoro::Task<QJsonObject> TronRpcService::createTrxTransferTransaction(qint64 amountSun, QString ownerAddress,
                                                                      QString toAddress)
{
    const Body body{{QStringLiteral("owner_address"), ownerAddress},
                                                {QStringLiteral("to_address"), toAddress},
                                                {QStringLiteral("amount"), amountSun},
                                                {QStringLiteral("visible"), true}};
    auto valueTask = postJson(QStringLiteral("/wallet/createtransaction"), body);
    const QJsonValue value = co_await std::move(valueTask);
    if (!value.isObject()) throw FormatError(QStringLiteral("Invalid TRX transfer payload"));
    co_return value.toObject();
}

QCoro::Task<QJsonObject> TronRpcService::triggerTrc20Transfer(QString contractAddress, QString parameter,
                                                              QString ownerAddress)
{
    const Body body{{QStringLiteral("owner_address"), ownerAddress},
         {QStringLiteral("contract_address"), contractAddress},
         {QStringLiteral("function_selector"), QStringLiteral("transfer(address,uint256)")},
         {QStringLiteral("parameter"), parameter},
         {QStringLiteral("fee_limit"), kTrc20FeeLimitSun},
         {QStringLiteral("call_value"), 0},
         {QStringLiteral("visible"), true}};
    auto valueTask = postJson(QStringLiteral("/wallet/triggersmartcontract"), body);
    const QJsonValue value = co_await std::move(valueTask);
    if (!value.isObject()) throw FormatError(QStringLiteral("Invalid TRC20 trigger payload"));
    co_return value.toObject();
}

QCoro::Task<QJsonObject> TronRpcService::broadcastTransaction(QJsonObject signedTransaction)
{
    const QByteArray body = QJsonDocument(signedTransaction).toJson(QJsonDocument::Compact);
    auto valueTask = request("POST", QStringLiteral("/wallet/broadcasttransaction"), body);
    const QJsonValue value = co_await std::move(valueTask);
    if (!value.isObject()) throw FormatError(QStringLiteral("Invalid broadcast payload"));
    co_return value.toObject();
}

QCoro::Task<HttpResponse> TronRpcService::postOnce(QString path, QByteArray body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = uri(path);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.timeout = m_timeout;
    auto sending = HttpClient::instance().send(std::move(request));
    HttpResponse response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<QList<QJsonObject>> TronRpcService::getTransactions(QString address, int limit)
{
    const QString path = QStringLiteral("/v1/accounts/") + pathSegment(address)
                         + QStringLiteral("/transactions?only_confirmed=false&order_by=block_timestamp,desc&limit=")
                         + QString::number(limit);
    const QJsonValue value = co_await getJson(path);
    const QList<QJsonObject> rows = objectsOf(value.toObject().value(QStringLiteral("data")));
    co_return rows;
}

QCoro::Task<QList<QJsonObject>> TronRpcService::getTrc20BalanceMaps(QString address)
{
    auto valueTask = getJson(QStringLiteral("/v1/accounts/") + pathSegment(address));
    const QJsonValue value = co_await std::move(valueTask);
    const QJsonArray data = value.toObject().value(QStringLiteral("data")).toArray();
    if (data.isEmpty() || !data.first().isObject()) co_return QList<QJsonObject>{};
    const QList<QJsonObject> maps = objectsOf(data.first().toObject().value(QStringLiteral("trc20")));
    co_return maps;
}

QCoro::Task<QJsonObject> TronRpcService::getContractMetadata(QString contractAddress)
{
    // Indexer data steers this path: only a real Tron address goes into it.
    if (!TronAddressCodec::tryDecode(contractAddress))
        throw FormatError(QStringLiteral("Invalid Tron contract address"));
    auto valueTask = getJson(QStringLiteral("/v1/contracts/") + pathSegment(contractAddress.trimmed()));
    const QJsonValue value = co_await std::move(valueTask);
    const QJsonArray data = value.toObject().value(QStringLiteral("data")).toArray();
    if (data.isEmpty() || !data.first().isObject()) co_return QJsonObject{};
    const QJsonObject first = data.first().toObject();
    co_return first;
}

} // namespace corvane
