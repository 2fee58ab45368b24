#include "core/chainlist_import_service.h"

#include "utils/url_checks.h"

#include "platform/http_client.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <cmath>

namespace corvane {

namespace {

constexpr std::chrono::milliseconds kFetchTimeout{10000};
// The whole public list is several megabytes and grows with every chain added.
constexpr qsizetype kMaxListSize = qsizetype(64) << 20;

// A member of an unexpected kind makes the whole entry unusable.
struct WrongKind {};

std::optional<qint64> parseWholeNumber(QStringView text)
{
    if (text.isEmpty()) return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<qint64> parseChainId(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = std::trunc(value.toDouble());
        if (!std::isfinite(d) || std::fabs(d) > 9.0e15) return std::nullopt;
        return static_cast<qint64>(d);
    }
    if (value.isString()) return parseWholeNumber(QStringView(value.toString()).trimmed());
    return std::nullopt;
}

std::optional<QString> trimmedText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) throw WrongKind{};
    return value.toString().trimmed();
}

QString textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default: return QStringLiteral("null");
    }
}

// Entries with a template placeholder (an API-key variable) cannot be called as written.
bool isUsableRpcUrl(const QString& text)
{
    return !text.contains(u"${") && isHttpUrl(text);
}

QJsonArray arrayMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isArray()) throw WrongKind{};
    return value.toArray();
}

std::optional<ChainModel> toChainModel(const QJsonObject& entry)
{
    const std::optional<qint64> chainId = parseChainId(entry.value(QStringLiteral("chainId")));
    const std::optional<QString> name = trimmedText(entry, QStringLiteral("name"));
    std::optional<QString> symbol;
    const QJsonValue currency = entry.value(QStringLiteral("nativeCurrency"));
    if (currency.isObject()) symbol = trimmedText(currency.toObject(), QStringLiteral("symbol"));

    QStringList endpoints;
    for (const QJsonValue& rpc : arrayMember(entry, QStringLiteral("rpc"))) {
        const QString url = textForm(rpc).trimmed();
        if (isUsableRpcUrl(url)) endpoints.append(url);
    }

    QString explorer;
    for (const QJsonValue& item : arrayMember(entry, QStringLiteral("explorers"))) {
        if (!item.isObject()) continue;
        const std::optional<QString> url = trimmedText(item.toObject(), QStringLiteral("url"));
        if (url && isHttpUrl(*url)) {
            explorer = *url;
            break;
        }
    }

    bool eip1559 = false;
    for (const QJsonValue& feature : arrayMember(entry, QStringLiteral("features"))) {
        if (feature.isObject() && feature.toObject().value(QStringLiteral("name")) == QStringLiteral("EIP1559")) {
            eip1559 = true;
        }
    }

    if (!chainId || !name || name->isEmpty() || !symbol || symbol->isEmpty() || endpoints.isEmpty()) {
        return std::nullopt;
    }
    ChainModel chain;
    chain.chainId = *chainId;
    chain.name = *name;
    chain.rpcUrl = endpoints.takeFirst();
    chain.rpcUrls = endpoints;
    chain.symbol = symbol->toUpper();
    chain.explorerUrl = explorer;
    chain.coingeckoId = std::nullopt;
    chain.supportsEip1559 = eip1559;
    chain.isCustom = true;
    chain.chainFamily = ChainFamily::evm;
    return chain;
}

std::optional<ChainModel> findChain(const QByteArray& body, qint64 chainId)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) continue;
        const QJsonObject entry = element.toObject();
        if (parseChainId(entry.value(QStringLiteral("chainId"))) != chainId) continue;
        try {
            return toChainModel(entry);
        } catch (const WrongKind&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

QUrl ChainListImportService::defaultBaseUrl()
{
    return QUrl(QStringLiteral("https://chainid.network"));
}

ChainListImportService::ChainListImportService(HttpClient& httpClient, QUrl baseUrl)
    : m_httpClient(&httpClient), m_baseUrl(std::move(baseUrl))
{
}

std::optional<qint64> ChainListImportService::parseChainIdReference(const QString& reference)
{
    const QString text = reference.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (auto whole = parseWholeNumber(text)) return whole;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
    for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
        if (auto id = parseWholeNumber(*it)) return id;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<ChainModel>> ChainListImportService::importByReference(QString reference)
{
    const std::optional<qint64> chainId = parseChainIdReference(reference);
    if (!chainId) co_return std::nullopt;
    const std::optional<ChainModel> chain = co_await fetchChainById(*chainId);
    co_return chain;
}

QCoro::Task<std::optional<ChainModel>> ChainListImportService::fetchChainById(qint64 chainId)
{
    QUrl url = m_baseUrl;
    QString path = url.path();
    while (path.endsWith(u'/')) path.chop(1);
    url.setPath(path + QStringLiteral("/chains.json"));
    HttpRequest request;
    request.url = url;
    request.timeout = kFetchTimeout;
    request.maxBodySize = kMaxListSize;
    const HttpResponse response = co_await m_httpClient->send(std::move(request));
    if (response.failure != HttpFailure::none || response.status != 200) co_return std::nullopt;

    // Parsing megabytes of JSON would stall the screens: it runs on a worker thread.
    QFuture<std::optional<ChainModel>> parsing =
        QtConcurrent::run([body = response.body, chainId] { return findChain(body, chainId); });
    const std::optional<ChainModel> chain = co_await parsing;
    co_return chain;
}

} // namespace corvane
