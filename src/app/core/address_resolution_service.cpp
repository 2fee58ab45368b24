#include "core/address_resolution_service.h"

#include "core/ens/ens_service.h"
#include "core/validation/address_validation.h"
#include "platform/clock.h"
#include "platform/http_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>

namespace corvane {

namespace {

constexpr std::chrono::milliseconds kHttpTimeout{8000};

QString normalizedInput(const QString& input)
{
    return input.trimmed().toLower();
}

// Only what the resolver states as the name's address counts: its "address" member, or a
// "result" holding the address (itself text or an object with an "address"). Owners,
// registrants, managers and any other address in the answer are someone else's account,
// and paying one of them would send the money to the wrong party.
std::optional<QString> extractAddress(const QJsonValue& value, int depth = 0)
{
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (!text.isEmpty()) return text;
        return std::nullopt;
    }
    if (!value.isObject() || depth > 2) return std::nullopt;
    const QJsonObject object = value.toObject();
    for (const char* key : {"address", "result"}) {
        if (auto found = extractAddress(object.value(QLatin1String(key)), depth + 1)) return found;
    }
    return std::nullopt;
}

QUrl pathUrl(const QUrl& base, const QString& path, const QString& name)
{
    // The name is outside text: encoded whole, so "/", "?" or "#" in it stay inside the path.
    QByteArray text = base.toString(QUrl::FullyEncoded).toUtf8();
    while (text.endsWith('/')) text.chop(1);
    return QUrl::fromEncoded(text + path.toUtf8() + QUrl::toPercentEncoding(name), QUrl::StrictMode);
}

} // namespace

QUrl AddressResolutionService::defaultEnsBaseUrl()
{
    return QUrl(QStringLiteral("https://api.ensideas.com"));
}

QUrl AddressResolutionService::defaultSnsBaseUrl()
{
    return QUrl(QStringLiteral("https://sns-sdk-proxy.bonfida.workers.dev"));
}

AddressResolutionService::AddressResolutionService(HttpClient& httpClient, EnsResolver ensResolver, QUrl ensBaseUrl,
                                                   QUrl snsBaseUrl)
    : m_httpClient(&httpClient), m_ensResolver(std::move(ensResolver)), m_ensBaseUrl(std::move(ensBaseUrl)),
      m_snsBaseUrl(std::move(snsBaseUrl))
{
    if (!m_ensResolver) {
        m_ensResolver = [](QString name) { return EnsService::instance().resolveName(std::move(name)); };
    }
}

bool AddressResolutionService::canResolve(ChainFamily family, const QString& input)
{
    const QString text = normalizedInput(input);
    if (family == ChainFamily::evm) return text.endsWith(u".eth");
    if (family == ChainFamily::solana) return text.endsWith(u".sol");
    return false;
}

std::optional<QString> AddressResolutionService::labelForInput(const QString& input)
{
    const QString text = normalizedInput(input);
    if (text.endsWith(u".eth")) return QStringLiteral("ENS");
    if (text.endsWith(u".sol")) return QStringLiteral("SNS");
    return std::nullopt;
}

QCoro::Task<std::optional<AddressResolutionResult>> AddressResolutionService::resolve(ChainFamily family, QString input)
{
    const QString text = normalizedInput(input);
    if (!canResolve(family, text)) co_return std::nullopt;
    const auto cached = m_cache.constFind(text);
    if (cached != m_cache.constEnd() && !cached->isExpired(Clock::instance().monotonicMs())) {
        const std::optional<AddressResolutionResult> hit = cached->result;
        co_return hit;
    }
    std::optional<AddressResolutionResult> result;
    if (family == ChainFamily::evm) {
        result = co_await resolveEns(text);
    } else {
        result = co_await resolveSns(text);
    }
    m_cache.insert(text, CachedResolution{result, Clock::instance().monotonicMs()});
    co_return result;
}

QCoro::Task<std::optional<AddressResolutionResult>> AddressResolutionService::resolveEns(QString name)
{
    auto addressTask = resolveViaHttp(pathUrl(m_ensBaseUrl, QStringLiteral("/ens/resolve/"), name),
                                                             ChainFamily::evm);
    std::optional<QString> address = co_await std::move(addressTask);
    if (!address) {
        QCoro::Task<std::optional<QString>> onChain = m_ensResolver(name);
        address = co_await std::move(onChain);
    }
    if (!address || !AddressValidation::isValidEvmAddress(*address)) co_return std::nullopt;
    co_return AddressResolutionResult{*address};
}

QCoro::Task<std::optional<AddressResolutionResult>> AddressResolutionService::resolveSns(QString name)
{
    auto resolveViaHttpTask = resolveViaHttp(pathUrl(m_snsBaseUrl, QStringLiteral("/resolve/"), name), ChainFamily::solana);
    const std::optional<QString> address = co_await std::move(resolveViaHttpTask);
    if (!address) co_return std::nullopt;
    co_return AddressResolutionResult{*address};
}

QCoro::Task<std::optional<QString>> AddressResolutionService::resolveViaHttp(QUrl url, ChainFamily family)
{
    if (!url.isValid()) co_return std::nullopt;
    const HttpResponse response = co_await m_httpClient->get(url, {}, kHttpTimeout);
    if (!response.answered() || response.status != 200) co_return std::nullopt;
    QJsonParseError error{};
    // Wrapped in a list so a bare JSON text answer parses too.
    const QJsonDocument document = QJsonDocument::fromJson("[" + response.body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) co_return std::nullopt;
    const std::optional<QString> found = extractAddress(document.array().first());
    if (!found) co_return std::nullopt;
    const QString address = found->trimmed();
    bool valid = false;
    if (family == ChainFamily::evm) valid = AddressValidation::isValidEvmAddress(address);
    else if (family == ChainFamily::solana) valid = AddressValidation::isValidSolanaAddress(address);
    if (!valid) co_return std::nullopt;
    co_return address;
}

} // namespace corvane
