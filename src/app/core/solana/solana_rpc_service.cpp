#include "core/solana/solana_rpc_service.h"

#include "core/chain_registry.h"
#include "core/non_evm/non_evm_error_mapper.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "platform/http_client.h"

#include <QJsonDocument>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace corvane {

namespace {

constexpr int kAttempts = 3;
constexpr qint64 kMinPriorityFee = 1000;
constexpr qint64 kMaxPriorityFee = 5000000;

QString jsonTextForm(const QJsonValue& value)
{
    if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isString()) return value.toString();
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', 17);
    return QStringLiteral("null");
}

QList<QJsonObject> objectsOf(const QJsonValue& value)
{
    QList<QJsonObject> out;
    if (!value.isArray()) return out;
    for (const QJsonValue& entry : value.toArray())
        if (entry.isObject()) out.append(entry.toObject());
    return out;
}

QJsonValue valueOf(const QJsonValue& result)
{
    return result.isObject() ? result.toObject().value(QLatin1String("value")) : QJsonValue();
}

} // namespace

std::optional<qint64> solanaJsonInteger(const QJsonValue& value)
{
    if (!value.isDouble()) return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) return variant.toLongLong();
    const double d = std::trunc(value.toDouble());
    if (std::isnan(d)) return std::nullopt;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

SolanaRpcService::SolanaRpcService(QString rpcUrl, QStringList fallbackUrls)
    : m_rpcUrl(std::move(rpcUrl)), m_fallbackUrls(std::move(fallbackUrls))
{
}

SolanaRpcService SolanaRpcService::withFallbacks(const QString& url)
{
    return SolanaRpcService(url, ChainRegistry::instance().rpcFallbackUrls(ChainFamily::solana, url));
}

QStringList SolanaRpcService::rpcUrls() const
{
    QStringList urls;
    const auto add = [&urls](const QString& url) {
        if (url.trimmed().isEmpty() || urls.contains(url)) return;
        urls.append(url);
    };
    add(m_rpcUrl);
    for (const QString& url : m_fallbackUrls) add(url);
    return urls;
}

QString SolanaRpcService::activeRpcUrl()
{
    const QStringList urls = rpcUrls();
    if (urls.isEmpty()) return m_rpcUrl;
    m_activeIndex = std::clamp(m_activeIndex, 0, static_cast<int>(urls.size()) - 1);
    return urls.at(m_activeIndex);
}

void SolanaRpcService::rotateRpcEndpoint()
{
    const int n = static_cast<int>(rpcUrls().size());
    if (n <= 1) return;
    m_activeIndex = (m_activeIndex + 1) % n;
}

QCoro::Task<QJsonValue> SolanaRpcService::attempt(QString url, QString method, QJsonArray params,
                                                  QStringList* nodeErrors)
{
    // The id is taken before the first suspension so concurrent calls never share one.
    const qint64 id = m_nextId++;
    // Until a node's JSON-RPC error says otherwise, this attempt may have reached a node.
    nodeErrors->append(QString());
    const qsizetype slot = nodeErrors->size() - 1;

    const QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), params}};
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QUrl endpoint(url);
    const HttpHeaders noHeaders;
    const HttpResponse response = co_await HttpClient::instance().postJson(endpoint, payload, noHeaders, timeout);

    if (response.failure == HttpFailure::timeout)
        throw TimeoutException(QStringLiteral("Solana RPC timeout"));
    if (response.failure == HttpFailure::transport)
        throw SocketException(QStringLiteral("Solana RPC network failure: ") + response.errorText);
    if (response.status < 200 || response.status > 299)
        throw StateError(QStringLiteral("Solana RPC HTTP ") + QString::number(response.status));

    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) throw FormatError(QStringLiteral("Invalid Solana RPC payload"));
    const QJsonObject object = document.object();
    const QJsonValue error = object.value(QLatin1String("error"));
    if (error.isUndefined() || error.isNull()) {
        const QJsonValue result = object.value(QLatin1String("result"));
        co_return result;
    }
    QString message;
    if (error.isObject() && error.toObject().contains(QLatin1String("message")))
        message = jsonTextForm(error.toObject().value(QLatin1String("message")));
    else
        message = jsonTextForm(error);
    (*nodeErrors)[slot] = message.isEmpty() ? QStringLiteral("error") : message;
    throw StateError(QStringLiteral("Solana RPC error: ") + message);
}

QCoro::Task<QJsonValue> SolanaRpcService::call(QString method, QJsonArray params)
{
    QCoro::Task<QJsonValue> task = callWith(std::nullopt, std::move(method), std::move(params));
    const QJsonValue result = co_await std::move(task);
    co_return result;
}

QCoro::Task<QJsonValue> SolanaRpcService::callAt(QString url, QString method, QJsonArray params)
{
    QCoro::Task<QJsonValue> task = callWith(std::move(url), std::move(method), std::move(params));
    const QJsonValue result = co_await std::move(task);
    co_return result;
}

QCoro::Task<QJsonValue> SolanaRpcService::callWith(std::optional<QString> url, QString method, QJsonArray params)
{
    auto nodeErrors = std::make_shared<QStringList>();
    std::function<QCoro::Task<QJsonValue>()> operation = [this, url, method, params, nodeErrors]() {
        return attempt(url.value_or(activeRpcUrl()), method, params, nodeErrors.get());
    };
    // A call pinned to one endpoint stays there; the others rotate after a failed attempt.
    NonEvmRetryExecutor::OnRetry onRetry;
    if (!url) onRetry = [this](int, std::exception_ptr) { rotateRpcEndpoint(); };
    std::exception_ptr failure;
    try {
        QCoro::Task<QJsonValue> run = NonEvmRetryExecutor::run<QJsonValue>(kAttempts, operation, onRetry);
        const QJsonValue result = co_await std::move(run);
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    throw SolanaRpcError(NonEvmErrorMapper::map(failure, QStringLiteral("Solana"), method), *nodeErrors);
}

QCoro::Task<qint64> SolanaRpcService::getBalanceLamports(QString address)
{
    const QString method = QStringLiteral("getBalance");
    const QJsonArray callParams{address};
    const QJsonValue result = co_await call(method, callParams);
    const std::optional<qint64> lamports = solanaJsonInteger(valueOf(result));
    if (!lamports) throw FormatError(QStringLiteral("Invalid getBalance response"));
    co_return *lamports;
}

QCoro::Task<std::optional<QJsonObject>> SolanaRpcService::getParsedAccountInfo(QString address)
{
    const QJsonObject options{{QStringLiteral("encoding"), QStringLiteral("jsonParsed")},
                              {QStringLiteral("commitment"), QStringLiteral("confirmed")}};
    const QString method = QStringLiteral("getAccountInfo");
    const QJsonArray callParams{address, options};
    const QJsonValue result = co_await call(method, callParams);
    const QJsonValue value = valueOf(result);
    if (!value.isObject()) co_return std::nullopt;
    const QJsonObject account = value.toObject();
    co_return account;
}

QCoro::Task<QList<QJsonObject>> SolanaRpcService::getParsedTokenAccountsByOwner(QString owner)
{
    const QJsonArray params{owner, QJsonObject{{QStringLiteral("programId"), QLatin1String(splTokenProgramId)}},
                            QJsonObject{{QStringLiteral("encoding"), QStringLiteral("jsonParsed")}}};
    const QString method = QStringLiteral("getTokenAccountsByOwner");
    const QJsonValue result = co_await call(method, params);
    const QList<QJsonObject> accounts = objectsOf(valueOf(result));
    co_return accounts;
}

QCoro::Task<QList<QJsonObject>> SolanaRpcService::getParsedTokenAccountsByOwnerForMint(QString owner, QString mint)
{
    const QJsonArray params{owner, QJsonObject{{QStringLiteral("mint"), mint}},
                            QJsonObject{{QStringLiteral("encoding"), QStringLiteral("jsonParsed")}}};
    const QString method = QStringLiteral("getTokenAccountsByOwner");
    const QJsonValue result = co_await call(method, params);
    const QList<QJsonObject> accounts = objectsOf(valueOf(result));
    co_return accounts;
}

QCoro::Task<QString> SolanaRpcService::getLatestBlockhash()
{
    const QJsonArray params{QJsonObject{{QStringLiteral("commitment"), QStringLiteral("finalized")}}};
    const QString method = QStringLiteral("getLatestBlockhash");
    const QJsonValue result = co_await call(method, params);
    const QJsonValue blockhash = valueOf(result).toObject().value(QLatin1String("blockhash"));
    if (!blockhash.isString() || blockhash.toString().isEmpty())
        throw FormatError(QStringLiteral("Invalid latest blockhash response"));
    const QString text = blockhash.toString();
    co_return text;
}

QCoro::Task<SolanaBlockhash> SolanaRpcService::getLatestBlockhashInfo()
{
    const QJsonArray params{QJsonObject{{QStringLiteral("commitment"), QStringLiteral("finalized")}}};
    const QString method = QStringLiteral("getLatestBlockhash");
    const QJsonValue result = co_await call(method, params);
    const QJsonObject value = valueOf(result).toObject();
    const QJsonValue blockhash = value.value(QLatin1String("blockhash"));
    if (!blockhash.isString() || blockhash.toString().isEmpty())
        throw FormatError(QStringLiteral("Invalid latest blockhash response"));
    SolanaBlockhash info;
    info.blockhash = blockhash.toString();
    info.lastValidBlockHeight = solanaJsonInteger(value.value(QLatin1String("lastValidBlockHeight")));
    info.contextSlot = solanaJsonInteger(
                           result.toObject().value(QLatin1String("context")).toObject().value(QLatin1String("slot")))
                           .value_or(0);
    co_return info;
}

QCoro::Task<std::optional<QJsonObject>> SolanaRpcService::findSignatureStatusAt(QString url, QString signature)
{
    const QJsonArray params{QJsonArray{signature}, QJsonObject{{QStringLiteral("searchTransactionHistory"), true}}};
    const QString method = QStringLiteral("getSignatureStatuses");
    const QJsonValue result = co_await callAt(url, method, params);
    const QJsonValue list = valueOf(result);
    if (!list.isArray()) throw FormatError(QStringLiteral("Invalid getSignatureStatuses response"));
    const QJsonValue first = list.toArray().isEmpty() ? QJsonValue() : list.toArray().first();
    if (!first.isObject()) co_return std::nullopt;
    const QJsonObject entry = first.toObject();
    co_return entry;
}

QCoro::Task<qint64> SolanaRpcService::getFinalizedBlockHeightAt(QString url)
{
    const QJsonArray params{QJsonObject{{QStringLiteral("commitment"), QStringLiteral("finalized")}}};
    const QString method = QStringLiteral("getBlockHeight");
    const QJsonValue result = co_await callAt(url, method, params);
    const std::optional<qint64> height = solanaJsonInteger(result);
    if (!height) throw FormatError(QStringLiteral("Invalid getBlockHeight response"));
    co_return *height;
}

QCoro::Task<bool> SolanaRpcService::isBlockhashValidAt(QString url, QString blockhash, qint64 minContextSlot)
{
    const QJsonArray params{blockhash, QJsonObject{{QStringLiteral("commitment"), QStringLiteral("finalized")},
                                                   {QStringLiteral("minContextSlot"), minContextSlot}}};
    const QString method = QStringLiteral("isBlockhashValid");
    const QJsonValue result = co_await callAt(url, method, params);
    const QJsonValue value = valueOf(result);
    if (!value.isBool()) throw FormatError(QStringLiteral("Invalid isBlockhashValid response"));
    co_return value.toBool();
}

QCoro::Task<QList<QJsonObject>> SolanaRpcService::getSignaturesForAddress(QString address, int limit)
{
    const QJsonArray params{address, QJsonObject{{QStringLiteral("limit"), limit}}};
    const QString method = QStringLiteral("getSignaturesForAddress");
    const QJsonValue result = co_await call(method, params);
    const QList<QJsonObject> entries = objectsOf(result);
    co_return entries;
}

QCoro::Task<std::optional<QJsonObject>> SolanaRpcService::getTransactionParsed(QString signature)
{
    const QJsonObject options{{QStringLiteral("encoding"), QStringLiteral("jsonParsed")},
                              {QStringLiteral("commitment"), QStringLiteral("confirmed")},
                              {QStringLiteral("maxSupportedTransactionVersion"), 0}};
    const QString method = QStringLiteral("getTransaction");
    const QJsonArray callParams{signature, options};
    const QJsonValue result = co_await call(method, callParams);
    if (!result.isObject()) co_return std::nullopt;
    const QJsonObject transaction = result.toObject();
    co_return transaction;
}

bool SolanaRpcService::meetsConfirmed(const QString& confirmationStatus)
{
    const QString status = confirmationStatus.toLower();
    return status == QLatin1String("confirmed") || status == QLatin1String("finalized");
}

QCoro::Task<std::optional<QJsonObject>> SolanaRpcService::getSignatureStatus(QString signature)
{
    const QJsonArray params{QJsonArray{signature}, QJsonObject{{QStringLiteral("searchTransactionHistory"), true}}};
    const QString method = QStringLiteral("getSignatureStatuses");
    const QJsonValue result = co_await call(method, params);
    const QJsonValue list = valueOf(result);
    if (!list.isArray() || list.toArray().isEmpty()) co_return std::nullopt;
    const QJsonValue first = list.toArray().first();
    if (!first.isObject()) co_return std::nullopt;
    const QJsonObject entry = first.toObject();
    if (!meetsConfirmed(entry.value(QLatin1String("confirmationStatus")).toString())) co_return std::nullopt;
    co_return entry;
}

QCoro::Task<QString> SolanaRpcService::sendRawTransactionBase64(QString transactionBase64)
{
    const QJsonObject options{{QStringLiteral("encoding"), QStringLiteral("base64")},
                              {QStringLiteral("skipPreflight"), false},
                              {QStringLiteral("preflightCommitment"), QStringLiteral("processed")}};
    const QString method = QStringLiteral("sendTransaction");
    const QJsonArray callParams{transactionBase64, options};
    const QJsonValue result = co_await call(method, callParams);
    if (!result.isString() || result.toString().isEmpty())
        throw FormatError(QStringLiteral("Invalid sendTransaction response"));
    const QString signature = result.toString();
    co_return signature;
}

QCoro::Task<HttpResponse> SolanaRpcService::sendTransactionOnce(QString transactionBase64)
{
    const QJsonObject options{{QStringLiteral("encoding"), QStringLiteral("base64")},
                              {QStringLiteral("skipPreflight"), false},
                              {QStringLiteral("preflightCommitment"), QStringLiteral("processed")}};
    const QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), m_nextId++},
                           {QStringLiteral("method"), QStringLiteral("sendTransaction")},
                           {QStringLiteral("params"), QJsonArray{transactionBase64, options}}};
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QUrl endpoint(activeRpcUrl());
    const HttpHeaders noHeaders;
    auto posting = HttpClient::instance().postJson(endpoint, payload, noHeaders, timeout);
    HttpResponse response = co_await std::move(posting);
    co_return response;
}

qint64 SolanaRpcService::priorityFeeFromSamples(QList<qint64> fees)
{
    fees.removeIf([](qint64 fee) { return fee <= 0; });
    if (fees.isEmpty()) return kMinPriorityFee;
    std::sort(fees.begin(), fees.end());
    // std::lround rounds halves away from zero, as the percentile rule asks.
    const auto index = static_cast<qsizetype>(std::lround(static_cast<double>(fees.size() - 1) * 0.75));
    return std::clamp(fees.at(index), kMinPriorityFee, kMaxPriorityFee);
}

QCoro::Task<qint64> SolanaRpcService::getRecentPrioritizationFees(QStringList accounts)
{
    QJsonArray params;
    if (!accounts.isEmpty()) params.append(QJsonArray::fromStringList(accounts));
    QList<qint64> fees;
    try {
        const QString method = QStringLiteral("getRecentPrioritizationFees");
        auto callTask = call(method, params);
        const QJsonValue result = co_await std::move(callTask);
        for (const QJsonObject& entry : objectsOf(result))
            fees.append(solanaJsonInteger(entry.value(QLatin1String("prioritizationFee"))).value_or(0));
    } catch (...) {
        co_return kMinPriorityFee;
    }
    co_return priorityFeeFromSamples(fees);
}

} // namespace corvane
