#include "core/sui/sui_rpc_service.h"

#include "core/chain_registry.h"
#include "core/non_evm/non_evm_error_mapper.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "platform/http_client.h"
#include "utils/big_int.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>

namespace corvane {

struct SuiRpcService::State {
    QString rpcUrl;
    QStringList fallbackRpcUrls;
    std::chrono::milliseconds timeout{15000};
    qint64 nextId = 1;
    int activeRpcIndex = 0;

    QStringList rpcUrls() const
    {
        QStringList urls;
        QSet<QString> seen;
        auto add = [&](const QString& url) {
            if (url.trimmed().isEmpty() || seen.contains(url)) return;
            seen.insert(url);
            urls.append(url);
        };
        add(rpcUrl);
        for (const QString& url : fallbackRpcUrls) add(url);
        return urls;
    }

    QString activeRpcUrl()
    {
        const QStringList urls = rpcUrls();
        if (urls.isEmpty()) return rpcUrl;
        activeRpcIndex = std::clamp(activeRpcIndex, 0, int(urls.size()) - 1);
        return urls.at(activeRpcIndex);
    }

    void rotate()
    {
        const int count = int(rpcUrls().size());
        if (count <= 1) return;
        activeRpcIndex = (activeRpcIndex + 1) % count;
    }
};

namespace {

QList<QJsonObject> objectsOf(const QJsonValue& list)
{
    QList<QJsonObject> objects;
    if (!list.isArray()) return objects;
    for (const QJsonValue& entry : list.toArray()) {
        if (entry.isObject()) objects.append(entry.toObject());
    }
    return objects;
}

// The compact JSON text of any value (QJsonDocument only writes arrays and objects).
QString jsonText(const QJsonValue& value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QJsonArray textArray(const QStringList& texts)
{
    QJsonArray array;
    for (const QString& text : texts) array.append(text);
    return array;
}

} // namespace

SuiRpcService::SuiRpcService(QString rpcUrl, QStringList fallbackRpcUrls) : m_state(std::make_shared<State>())
{
    m_state->rpcUrl = std::move(rpcUrl);
    m_state->fallbackRpcUrls = std::move(fallbackRpcUrls);
}

SuiRpcService SuiRpcService::withFallbacks(QString rpcUrl)
{
    const QStringList fallbacks = ChainRegistry::instance().rpcFallbackUrls(ChainFamily::sui, rpcUrl);
    return SuiRpcService(std::move(rpcUrl), fallbacks);
}

QString SuiRpcService::rpcUrl() const { return m_state->rpcUrl; }
QStringList SuiRpcService::fallbackRpcUrls() const { return m_state->fallbackRpcUrls; }
QStringList SuiRpcService::rpcUrls() const { return m_state->rpcUrls(); }
QString SuiRpcService::activeRpcUrl() const { return m_state->activeRpcUrl(); }
void SuiRpcService::rotateRpcEndpoint() { m_state->rotate(); }
std::chrono::milliseconds SuiRpcService::timeout() const { return m_state->timeout; }
void SuiRpcService::setTimeout(std::chrono::milliseconds timeout) { m_state->timeout = timeout; }

namespace {

QByteArray requestBody(qint64 id, const QString& method, const QJsonArray& params)
{
    // QJsonObject sorts its keys; the members are written in the protocol's usual order.
    return QByteArrayLiteral("{\"jsonrpc\":\"2.0\",\"id\":") + QByteArray::number(id)
           + QByteArrayLiteral(",\"method\":") + jsonText(method).toUtf8() + QByteArrayLiteral(",\"params\":")
           + QJsonDocument(params).toJson(QJsonDocument::Compact) + '}';
}

// The "result" of one answer; every other outcome throws the error that fails the attempt.
QJsonValue resultOf(const HttpResponse& response)
{
    if (response.failure == HttpFailure::timeout) throw TimeoutException(QStringLiteral("Sui RPC timeout"));
    if (response.failure == HttpFailure::transport) {
        throw SocketException(QStringLiteral("Sui RPC network error: ") + response.errorText);
    }
    if (response.status < 200 || response.status >= 300) {
        throw AppError(QStringLiteral("Sui RPC HTTP ") + QString::number(response.status));
    }
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) throw FormatError(QStringLiteral("Invalid Sui RPC payload"));
    const QJsonObject reply = document.object();
    const QJsonValue error = reply.value(QStringLiteral("error"));
    if (!error.isUndefined() && !error.isNull()) {
        const QJsonValue nodeMessage = error.toObject().value(QStringLiteral("message"));
        const QString message = nodeMessage.isString() ? nodeMessage.toString()
                                : error.isString()     ? error.toString()
                                : !nodeMessage.isUndefined() ? jsonText(nodeMessage)
                                                             : jsonText(error);
        throw AppError(QStringLiteral("Sui RPC error: ") + message);
    }
    const QJsonValue result = reply.value(QStringLiteral("result"));
    return result.isUndefined() ? QJsonValue(QJsonValue::Null) : result;
}

} // namespace

QCoro::Task<SuiRpcService::Outcome> SuiRpcService::attempt(std::shared_ptr<State> state, QString method,
                                                          QJsonArray params)
{
    const qint64 id = state->nextId++;
    const QByteArray body = requestBody(id, method, params);
    const QUrl url(state->activeRpcUrl());
    const std::chrono::milliseconds timeout = state->timeout;
    const HttpHeaders headers;
    const HttpResponse response = co_await HttpClient::instance().postJson(url, body, headers, timeout);
    Outcome outcome;
    try {
        outcome.result = resultOf(response);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

QCoro::Task<QJsonValue> SuiRpcService::call(std::shared_ptr<State> state, QString method, QJsonArray params)
{
    // The attempts are run here rather than through the retry executor's generic loop: an
    // attempt reports its failure as a value, so no exception crosses a suspended coroutine.
    constexpr int kAttempts = 3;
    std::exception_ptr lastError;
    for (int i = 0; i < kAttempts; ++i) {
        const Outcome outcome = co_await attempt(state, method, params);
        if (!outcome.error) {
            const QJsonValue result = outcome.result;
            co_return result;
        }
        lastError = outcome.error;
        if (i == kAttempts - 1) break;
        state->rotate();
        const std::chrono::milliseconds pause = NonEvmRetryExecutor::delayForAttempt(i);
        if (pauseHook()) {
            co_await pauseHook()(pause);
        } else {
            co_await QCoro::sleepFor(pause);
        }
    }
    // The underlying text may carry node output; callers see one sentence only.
    NonEvmErrorMapper::throwMapped(lastError, QString::fromLatin1("Sui"), method);
}

void SuiRpcService::setPauseForTests(Pause pause) { pauseHook() = std::move(pause); }

SuiRpcService::Pause& SuiRpcService::pauseHook()
{
    static Pause pause;
    return pause;
}

QCoro::Task<QJsonValue> SuiRpcService::rpc(QString method, QJsonArray params) const
{
    return call(m_state, std::move(method), std::move(params));
}

QCoro::Task<QJsonObject> SuiRpcService::getBalance(QString owner, QString coinType) const
{
    const auto state = m_state;
    QJsonArray params{owner};
    if (!coinType.isEmpty()) params.append(coinType);
    auto resultTask = call(state, QString::fromLatin1("suix_getBalance"), params);
    const QJsonValue result = co_await std::move(resultTask);
    co_return result.toObject();
}

QCoro::Task<QList<QJsonObject>> SuiRpcService::getAllBalances(QString owner) const
{
    const auto state = m_state;
    const QJsonArray params{owner};
    auto resultTask = call(state, QString::fromLatin1("suix_getAllBalances"), params);
    const QJsonValue result = co_await std::move(resultTask);
    co_return objectsOf(result);
}

QCoro::Task<QJsonObject> SuiRpcService::getCoinMetadata(QString coinType) const
{
    const auto state = m_state;
    const QJsonArray params{coinType};
    auto resultTask = call(state, QString::fromLatin1("suix_getCoinMetadata"), params);
    const QJsonValue result = co_await std::move(resultTask);
    co_return result.toObject();
}

QCoro::Task<QList<QJsonObject>> SuiRpcService::getCoins(QString owner, QString coinType) const
{
    const auto state = m_state;
    const QJsonArray params{owner, coinType, QJsonValue::Null, 50};
    auto resultTask = call(state, QString::fromLatin1("suix_getCoins"), params);
    const QJsonValue result = co_await std::move(resultTask);
    co_return objectsOf(result.toObject().value(QStringLiteral("data")));
}

QCoro::Task<QList<QJsonObject>> SuiRpcService::getOwnedObjects(QString owner) const
{
    const auto state = m_state;
    const QJsonObject query{{QStringLiteral("options"),
                             QJsonObject{{QStringLiteral("showType"), true}, {QStringLiteral("showOwner"), true}}}};
    const QJsonArray params{owner, query, QJsonValue::Null, 50};
    auto resultTask = call(state, QString::fromLatin1("suix_getOwnedObjects"), params);
    const QJsonValue result = co_await std::move(resultTask);
    co_return objectsOf(result.toObject().value(QStringLiteral("data")));
}

QCoro::Task<qint64> SuiRpcService::getReferenceGasPrice() const
{
    const auto state = m_state;
    const QJsonArray params{};
    auto resultTask = call(state, QString::fromLatin1("suix_getReferenceGasPrice"), params);
    const QJsonValue result = co_await std::move(resultTask);
    if (result.isString()) {
        bool ok = false;
        const qint64 value = result.toString().toLongLong(&ok);
        co_return ok ? value : 0;
    }
    if (result.isDouble()) co_return qint64(result.toDouble());
    co_return 0;
}

QCoro::Task<QJsonObject> SuiRpcService::getTransactionBlock(QString digest) const
{
    const auto state = m_state;
    const QJsonObject options{{QStringLiteral("showEffects"), true},
                              {QStringLiteral("showInput"), false},
                              {QStringLiteral("showEvents"), false},
                              {QStringLiteral("showObjectChanges"), false}};
    const QJsonArray params{digest, options};
    auto resultTask = call(state, QString::fromLatin1("sui_getTransactionBlock"), params);
    const QJsonValue result = co_await std::move(resultTask);
    co_return result.toObject();
}

QCoro::Task<QList<QJsonObject>> SuiRpcService::queryTransactionsByAddress(QString address, int limit) const
{
    const auto state = m_state;
    struct Query {
        QString direction;
        QJsonObject filter;
    };
    const QList<Query> queries{{QString::fromLatin1("out"), QJsonObject{{QStringLiteral("FromAddress"), address}}},
                               {QString::fromLatin1("in"), QJsonObject{{QStringLiteral("ToAddress"), address}}}};
    // Balance changes are asked for too, so history rows can show what moved.
    const QJsonObject options{{QStringLiteral("showEffects"), true}, {QStringLiteral("showBalanceChanges"), true}};

    QList<QJsonObject> merged;
    QHash<QString, qsizetype> indexByDigest;
    for (const Query& query : queries) {
        const QJsonObject request{{QStringLiteral("filter"), query.filter}, {QStringLiteral("options"), options}};
        const QJsonArray params{request, QJsonValue::Null, limit, true};
        auto resultTask = call(state, QString::fromLatin1("suix_queryTransactionBlocks"), params);
        const QJsonValue result = co_await std::move(resultTask);
        for (QJsonObject entry : objectsOf(result.toObject().value(QStringLiteral("data")))) {
            const QString digest = entry.value(QStringLiteral("digest")).toString();
            if (digest.isEmpty()) continue;
            const auto found = indexByDigest.constFind(digest);
            if (found == indexByDigest.constEnd()) {
                entry.insert(QStringLiteral("__direction"), query.direction);
                entry.insert(QStringLiteral("__directions"), QJsonArray{query.direction});
                indexByDigest.insert(digest, merged.size());
                merged.append(entry);
                continue;
            }
            QJsonObject& first = merged[*found];
            QJsonArray directions = first.value(QStringLiteral("__directions")).toArray();
            if (!directions.contains(query.direction)) directions.append(query.direction);
            first.insert(QStringLiteral("__directions"), directions);
        }
    }

    QList<QPair<BigInt, QJsonObject>> keyed;
    for (const QJsonObject& entry : merged) {
        const QJsonValue stamp = entry.value(QStringLiteral("timestampMs"));
        const QString digits = stamp.isUndefined() || stamp.isNull() ? QStringLiteral("0") : stamp.toString();
        const bool decimal = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        });
        if (!decimal) throw FormatError(QStringLiteral("Invalid Sui transaction timestamp"));
        keyed.append({*parseBigIntDecimal(digits), entry});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<QJsonObject> newestFirst;
    for (const auto& [stampMs, entry] : keyed) {
        if (newestFirst.size() >= limit) break;
        newestFirst.append(entry);
    }
    co_return newestFirst;
}

QCoro::Task<QJsonObject> SuiRpcService::buildPaySuiTransaction(QString signer, QStringList inputCoins,
                                                               QStringList recipients, QStringList amounts,
                                                               QString gasBudget) const
{
    const auto state = m_state;
    const QJsonArray params{signer, textArray(inputCoins), textArray(recipients), textArray(amounts), gasBudget};
    auto resultTask = call(state, QString::fromLatin1("unsafe_paySui"), params);
    const QJsonValue result = co_await std::move(resultTask);
    if (!result.isObject()) throw AppError(QStringLiteral("Invalid unsafe_paySui response"));
    co_return result.toObject();
}

QCoro::Task<QJsonObject> SuiRpcService::buildPayTransaction(QString signer, QStringList inputCoins,
                                                            QStringList recipients, QStringList amounts,
                                                            QString gasCoin, QString gasBudget) const
{
    const auto state = m_state;
    const QJsonArray params{signer, textArray(inputCoins), textArray(recipients), textArray(amounts), gasCoin, gasBudget};
    auto resultTask = call(state, QString::fromLatin1("unsafe_pay"), params);
    const QJsonValue result = co_await std::move(resultTask);
    if (!result.isObject()) throw AppError(QStringLiteral("Invalid unsafe_pay response"));
    co_return result.toObject();
}

QCoro::Task<QJsonObject> SuiRpcService::executeTransactionBlock(QString txBytesBase64, QStringList signatures) const
{
    const auto state = m_state;
    const QJsonObject options{{QStringLiteral("showEffects"), true},
                              {QStringLiteral("showEvents"), true},
                              {QStringLiteral("showBalanceChanges"), true}};
    const QJsonArray params{txBytesBase64, textArray(signatures), options, QStringLiteral("WaitForLocalExecution")};
    auto resultTask = call(state, QString::fromLatin1("sui_executeTransactionBlock"), params);
    const QJsonValue result = co_await std::move(resultTask);
    if (!result.isObject()) throw AppError(QStringLiteral("Invalid executeTransactionBlock response"));
    co_return result.toObject();
}

QCoro::Task<HttpResponse> SuiRpcService::executeTransactionBlockOnce(QString txBytesBase64,
                                                                     QStringList signatures) const
{
    const auto state = m_state;
    const QJsonObject options{{QStringLiteral("showEffects"), true}};
    const QJsonArray params{txBytesBase64, textArray(signatures), options, QStringLiteral("WaitForLocalExecution")};
    const QByteArray body = requestBody(state->nextId++, QStringLiteral("sui_executeTransactionBlock"), params);
    const QUrl url(state->activeRpcUrl());
    const HttpHeaders headers;
    auto posting = HttpClient::instance().postJson(url, body, headers, state->timeout);
    HttpResponse response = co_await std::move(posting);
    co_return response;
}

} // namespace corvane
