/*
 * Keeps one endpoint for each of Solana, Bitcoin, Tron and Sui and a preferred RPC URL per EVM
 * chain id, and replaces registry-chosen ones when probes show that another answers. `init` loads
 * the stored choices into memory once; `setRpcUrl` and `validate` await it before they change
 * anything. `validate` gathers the probe results first, then updates health, overrides and
 * preferences together. The lookups read only memory, so before `init` they give the built-in
 * values. Endpoints marked as the user's are probed but not replaced.
 */
#include "core/chain_registry.h"

#include "core/chains.h"
#include "core/network_service.h"
#include "core/prefs/prefs_service.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "utils/big_int.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <vector>

namespace corvane {

namespace {

// The constructor, `runInit` and `validate` all loop over this array. A family added here also
// needs its own case in `olderKey`, `builtInEndpoints`, `isValidProbeAnswer` and `probe`; their
// default branches give an empty key, no endpoints and an unreachable verdict.
constexpr std::array<ChainFamily, 4> kNonEvmFamilies{ChainFamily::solana, ChainFamily::bitcoin, ChainFamily::tron,
                                                     ChainFamily::sui};

bool isNonEvm(ChainFamily family)
{
    return std::find(kNonEvmFamilies.begin(), kNonEvmFamilies.end(), family) != kNonEvmFamilies.end();
}

// The family's name is part of the stored key, so a change in what `chainFamilyName` returns would
// orphan the endpoints already saved.
QString currentKey(ChainFamily family)
{
    return QStringLiteral("chain_registry.rpc.") + chainFamilyName(family);
}

// `runInit` reads this key only when the current key is blank, while `writeOverride` writes both.
QString olderKey(ChainFamily family)
{
    switch (family) {
    case ChainFamily::solana: return QStringLiteral("wallet.solana.rpc_url");
    case ChainFamily::bitcoin: return QStringLiteral("wallet.bitcoin.rpc_base_url");
    case ChainFamily::tron: return QStringLiteral("wallet.tron.rpc_url");
    case ChainFamily::sui: return QStringLiteral("wallet.sui.rpc_url");
    default: return QString();
    }
}

// Marks an override as the user's own choice, which validation must not replace.
QString userEndpointKey(ChainFamily family)
{
    return QStringLiteral("chain_registry.rpc_user_set.") + chainFamilyName(family);
}

// Trims the text and treats blank as absent, so an endpoint stored as "" or spaces counts as no
// choice at all.
std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

QString withoutTrailingSlashes(const QString& text)
{
    static const QRegularExpression trailing(QStringLiteral("/+$"));
    QString result = text;
    result.remove(trailing);
    return result;
}

// Accepts only absolute http or https addresses with a host. "localhost:8545" is refused, because
// the part before the colon parses as the scheme and no host remains.
std::optional<QUrl> httpUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

// Malformed JSON and arrays both give an empty object, so the field checks in `isValidProbeAnswer`
// fail without a separate error path.
QJsonObject jsonObject(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

// Each family's probe must get an answer only a node of that chain gives; a captive portal,
// a parked domain or a proxy error page also answers 200.
bool isValidProbeAnswer(ChainFamily family, const QByteArray& body)
{
    switch (family) {
    case ChainFamily::solana:
        return body.trimmed().toLower() == "ok";
    case ChainFamily::bitcoin: {
        static const QRegularExpression height(QStringLiteral("^[0-9]+$"));
        // The whole trimmed body must be digits: "840000" passes, while an empty body or an HTML
        // page does not.
        return height.match(QString::fromUtf8(body.trimmed())).hasMatch();
    }
    case ChainFamily::tron: {
        const QJsonObject block = jsonObject(body);
        // Either a non-empty `blockID` or a `block_header` object is enough; an answer of "{}" has
        // neither and is refused.
        return (block.value(QLatin1String("blockID")).isString() &&
                !block.value(QLatin1String("blockID")).toString().isEmpty()) ||
               block.value(QLatin1String("block_header")).isObject();
    }
    case ChainFamily::sui: {
        const QJsonObject answer = jsonObject(body);
        // A JSON-RPC error can arrive with status 200, so the answer needs a `result` object and
        // must carry no `error` key.
        return answer.value(QLatin1String("result")).isObject() && !answer.contains(QLatin1String("error"));
    }
    default:
        return false;
    }
}

// Decides between refusal and warning for insecure endpoints. A chain id absent from this set is
// treated as a test network, so a new mainnet gets only the warning until it is added.
const QSet<qint64>& mainnetEvmChainIds()
{
    static const QSet<qint64> ids{1,    10,   25,   56,    100,   137,   169,   204,   250,
                                  324,  1088, 1101, 1284,  2222,  5000,  8453,  34443, 42161,
                                  42220, 43114, 59144, 81457, 146, 534352, 1313161554};
    return ids;
}

// Gives "http" or "ws" for a plain-text transport and nothing for other schemes. Text that does
// not parse also gives nothing, so it causes neither the error nor the warning below.
std::optional<QString> insecureScheme(const QString& url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid()) return std::nullopt;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("ws")) return std::nullopt;
    return scheme;
}

// Owns the shared registry in a replaceable slot, so that `resetInstanceForTests` can destroy it
// and the next `instance` call builds a fresh one. References obtained before a reset dangle
// afterwards.
std::unique_ptr<ChainRegistry>& instanceSlot()
{
    static std::unique_ptr<ChainRegistry> registry;
    return registry;
}

} // namespace

QString chainHealthTextForm(ChainHealth health)
{
    switch (health) {
    case ChainHealth::unknown: return QStringLiteral("ChainHealth.unknown");
    case ChainHealth::healthy: return QStringLiteral("ChainHealth.healthy");
    case ChainHealth::degraded: return QStringLiteral("ChainHealth.degraded");
    case ChainHealth::unreachable: return QStringLiteral("ChainHealth.unreachable");
    }
    return QStringLiteral("ChainHealth.unknown");
}

ChainRegistry& ChainRegistry::instance()
{
    if (!instanceSlot()) instanceSlot() = std::make_unique<ChainRegistry>();
    return *instanceSlot();
}

void ChainRegistry::resetInstanceForTests()
{
    instanceSlot().reset();
}

ChainRegistry::ChainRegistry()
{
    // Later code only changes entries that already exist in `m_health`; a family not seeded here
    // would stay unknown whatever its probes found.
    for (ChainFamily family : kNonEvmFamilies) m_health.append({family, ChainHealth::unknown});
}

NonEvmEndpoints ChainRegistry::builtInEndpoints(ChainFamily family)
{
    // Built field by field: the URLs stay off lines that open or close braces.
    NonEvmEndpoints endpoints;
    switch (family) {
    case ChainFamily::solana:
        endpoints.defaultUrl = QStringLiteral("https://api.mainnet-beta.solana.com");
        endpoints.fallbacks << QStringLiteral("https://solana-rpc.publicnode.com")
                            << QStringLiteral("https://rpc.ankr.com/solana");
        break;
    case ChainFamily::bitcoin:
        endpoints.defaultUrl = QStringLiteral("https://mempool.space/api");
        endpoints.fallbacks << QStringLiteral("https://blockstream.info/api");
        break;
    case ChainFamily::tron:
        endpoints.defaultUrl = QStringLiteral("https://api.trongrid.io");
        break;
    case ChainFamily::sui:
        endpoints.defaultUrl = QStringLiteral("https://fullnode.mainnet.sui.io:443");
        break;
    default:
        break;
    }
    return endpoints;
}

void ChainRegistry::setBuiltInEndpoints(ChainFamily family, NonEvmEndpoints endpoints)
{
    m_builtInOverrides[family] = std::move(endpoints);
}

void ChainRegistry::setBuiltInEvmChains(QList<ChainModel> chains)
{
    m_builtInEvmChains = std::move(chains);
}

NonEvmEndpoints ChainRegistry::endpointsOf(ChainFamily family) const
{
    const auto it = m_builtInOverrides.find(family);
    // An override set through `setBuiltInEndpoints` replaces the default and the fallbacks
    // together; the two sources are not merged.
    return it != m_builtInOverrides.end() ? it->second : builtInEndpoints(family);
}

QCoro::Task<void> ChainRegistry::init()
{
    if (m_initialized) co_return;
    // A failed load is not retried on this object: the first exception is kept and rethrown to
    // every later caller.
    if (m_initFailure) std::rethrow_exception(m_initFailure);
    // The load reads the synchronous store without suspending, so no second caller can
    // arrive while it runs; they all see its outcome.
    try {
        runInit();
    } catch (...) {
        m_initFailure = std::current_exception();
        throw;
    }
}

void ChainRegistry::runInit()
{
    PreferencesStore& store = PrefsService::store();
    for (ChainFamily family : kNonEvmFamilies) {
        // The current key wins; the older one is consulted only when it is missing or blank, and
        // its value is then copied over so that the next start finds it under the current key.
        if (const std::optional<QString> current = nonBlank(store.getString(currentKey(family)))) {
            m_overrides[family] = *current;
            // A stored endpoint without the mark is taken as one that validation picked, so
            // validation may replace it again.
            m_userEndpoints[family] = store.getBool(userEndpointKey(family)).value_or(false);
        } else if (const std::optional<QString> older = nonBlank(store.getString(olderKey(family)))) {
            m_overrides[family] = *older;
            // Only the older versions' endpoint screens wrote the older key alone, so the
            // value is the user's choice.
            m_userEndpoints[family] = true;
            store.setString(currentKey(family), *older);
            store.setBool(userEndpointKey(family), true);
        }
    }

    const std::optional<QString> mapText = store.getString(QLatin1String(preferredEvmRpcKey));
    if (mapText && !mapText->trimmed().isEmpty()) {
        const QJsonDocument document = QJsonDocument::fromJson(mapText->toUtf8());
        if (document.isObject()) {
            const QJsonObject object = document.object();
            for (auto it = object.begin(); it != object.end(); ++it) {
                bool ok = false;
                const qint64 chainId = it.key().trimmed().toLongLong(&ok);
                const QString url = it.value().isString() ? it.value().toString().trimmed() : QString();
                if (!ok || url.isEmpty()) continue;
                m_preferredEvmRpc[chainId] = url;
            }
        }
    }

    const std::optional<qint64> last = store.getInt(QLatin1String(lastValidatedAtKey));
    // Zero or a negative time counts as never validated, so the next `validate` runs the probes.
    if (last && *last > 0) m_lastValidationMs = *last;
    m_initialized = true;
}

// An override is returned as it stands, and the built-in default only when the family has no entry
// in `m_overrides`. EVM families give an empty string, as their URLs come from the chain models.
QString ChainRegistry::rpcUrl(ChainFamily family) const
{
    if (!isNonEvm(family)) return QString();
    const auto it = m_overrides.find(family);
    if (it != m_overrides.end()) return it->second;
    return endpointsOf(family).defaultUrl;
}

// Lists what to try after `current`: the override, the built-in default, then the fallbacks,
// without blanks, duplicates or `current` itself. For Solana with no override and the default as
// `current`, that leaves the two fallbacks in their declared order.
QStringList ChainRegistry::rpcFallbackUrls(ChainFamily family, const QString& current) const
{
    const QString trimmedCurrent = current.trimmed();
    const NonEvmEndpoints builtIn = endpointsOf(family);
    const auto it = m_overrides.find(family);
    const QString override = it != m_overrides.end() ? it->second.trimmed() : QString();

    QStringList result;
    const auto add = [&](const QString& url) {
        const QString trimmed = url.trimmed();
        if (!trimmed.isEmpty() && trimmed != trimmedCurrent && !result.contains(trimmed)) result.append(trimmed);
    };
    add(override);
    add(builtIn.defaultUrl);
    for (const QString& fallback : builtIn.fallbacks) add(fallback);
    return result;
}

bool ChainRegistry::isUserEndpoint(ChainFamily family) const
{
    const auto it = m_userEndpoints.find(family);
    return it != m_userEndpoints.end() && it->second;
}

ChainHealth ChainRegistry::health(ChainFamily family) const
{
    for (const auto& [f, h] : m_health) {
        if (f == family) return h;
    }
    return ChainHealth::unknown;
}

// Both keys must change together. If only the current key were blanked, the next `runInit` would
// find the old value under the older key and adopt it as the user's choice. Memory is updated
// last, so it keeps its previous value if the store throws.
void ChainRegistry::writeOverride(ChainFamily family, const QString& url)
{
    PreferencesStore& store = PrefsService::store();
    store.setString(currentKey(family), url);
    store.setString(olderKey(family), url);
    m_overrides[family] = url;
}

QCoro::Task<void> ChainRegistry::setRpcUrl(ChainFamily family, QString url)
{
    if (!isNonEvm(family)) co_return;
    // A failed load throws here, before anything is written.
    co_await init();
    const QString trimmed = url.trimmed();
    writeOverride(family, trimmed);
    PreferencesStore& store = PrefsService::store();
    // An empty endpoint hands the choice back to the registry.
    if (trimmed.isEmpty()) store.remove(userEndpointKey(family));
    else store.setBool(userEndpointKey(family), true);
    m_userEndpoints[family] = !trimmed.isEmpty();
    // The earlier verdict belonged to the previous endpoint, so it is dropped until the next
    // validation.
    for (auto& entry : m_health) {
        if (entry.first == family) entry.second = ChainHealth::unknown;
    }
}

// Returns a copy with the preferred URL first. With URLs A, B, C and B preferred, `rpcUrl` becomes
// B and `rpcUrls` becomes A, C.
ChainModel ChainRegistry::applyEvmRpcPreference(const ChainModel& chain) const
{
    if (chain.chainFamily != ChainFamily::evm) return chain;
    const auto it = m_preferredEvmRpc.find(chain.chainId);
    if (it == m_preferredEvmRpc.end() || it->second.trimmed().isEmpty()) return chain;
    const QString preferred = it->second.trimmed();
    QStringList urls = chain.allRpcUrls();
    // A preference applies only while the chain still lists that URL, so a stored one that was
    // since removed from the chain is ignored.
    if (!urls.contains(preferred)) return chain;
    urls.removeAll(preferred);
    ChainModel::Changes changes;
    changes.rpcUrl = preferred;
    changes.rpcUrls = urls;
    return chain.copyWith(changes);
}

QCoro::Task<void> ChainRegistry::validate()
{
    co_await init();
    // A call made during a run returns at once and does not wait for its results. Nothing suspends
    // between this test and setting the flag, so two runs cannot both get past it.
    if (m_validating) co_return;
    // The wall clock, because the last run's time is stored and must hold across restarts.
    const qint64 now = Clock::instance().nowMs();
    // A stored time in the future (the clock was set back) must not block validation.
    if (m_lastValidationMs && now >= *m_lastValidationMs &&
        now - *m_lastValidationMs < validationInterval.count())
        co_return;

    m_validating = true;
    try {
        // Tasks start eagerly, so the four families are probed at the same time.
        std::vector<QCoro::Task<FamilyResult>> checks;
        for (ChainFamily family : kNonEvmFamilies) checks.push_back(checkNonEvmEndpoint(family));
        QList<FamilyResult> results;
        // The probes are already running, so awaiting them in turn takes about as long as the
        // slowest family, not the sum of all four.
        for (auto& check : checks) {
            FamilyResult result = co_await std::move(check);
            results.append(result);
        }
        auto checkEvmChainsTask = checkEvmChains();
        std::optional<std::map<qint64, QString>> evmPreferences = co_await std::move(checkEvmChainsTask);

        PreferencesStore& store = PrefsService::store();
        for (const FamilyResult& result : results) {
            for (auto& entry : m_health) {
                if (entry.first == result.family) entry.second = result.health;
            }
            // The mark is read after the probes finish, so an endpoint the user set while they ran
            // is kept.
            if (isUserEndpoint(result.family)) continue;
            const QString endpoint = result.endpoint.value_or(QString()).trimmed();
            // When no candidate answered, `endpoint` is empty and the present choice stays. An
            // unchanged endpoint is not written again.
            if (!endpoint.isEmpty() && endpoint != rpcUrl(result.family)) writeOverride(result.family, endpoint);
        }
        if (evmPreferences) {
            QJsonObject object;
            for (const auto& [chainId, url] : *evmPreferences) object.insert(QString::number(chainId), url);
            store.setString(QLatin1String(preferredEvmRpcKey),
                            QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
            m_preferredEvmRpc = *evmPreferences;
        }
        // Written last, so a failed run leaves the time as it was and the next call retries.
        store.setInt(QLatin1String(lastValidatedAtKey), now);
        m_lastValidationMs = now;
    } catch (...) {
        // Without this reset, one failed run would make every later call return at the
        // `m_validating` test.
        m_validating = false;
        throw;
    }
    m_validating = false;
}

// Tries the current endpoint and then the fallbacks one by one, stopping at the first that
// answers. A degraded answer is accepted too, so a slow current endpoint is kept even if a
// fallback would be faster. A blank current one is skipped, so the search starts with the built-in
// default.
QCoro::Task<ChainRegistry::FamilyResult> ChainRegistry::checkNonEvmEndpoint(ChainFamily family)
{
    const QString current = rpcUrl(family).trimmed();
    QStringList candidates;
    if (!current.isEmpty()) candidates.append(current);
    for (const QString& url : rpcFallbackUrls(family, current)) {
        if (!url.trimmed().isEmpty()) candidates.append(url);
    }
    for (const QString& candidate : candidates) {
        const ChainHealth verdict = co_await probe(family, candidate);
        if (verdict == ChainHealth::healthy || verdict == ChainHealth::degraded) {
            co_return FamilyResult{family, verdict, candidate};
        }
    }
    co_return FamilyResult{family, ChainHealth::unreachable, std::nullopt};
}

// Uses the monotonic clock, so a change of the wall clock during a request cannot distort the
// duration. Exactly `degradedAfter` still counts as healthy.
ChainHealth ChainRegistry::timedVerdict(qint64 startedMs) const
{
    const qint64 elapsed = Clock::instance().monotonicMs() - startedMs;
    return elapsed > degradedAfter.count() ? ChainHealth::degraded : ChainHealth::healthy;
}

// Sends one cheap request in the family's own protocol and needs status 200 plus a body that
// `isValidProbeAnswer` accepts. Every other outcome, including an address that is not http or
// https, is unreachable.
QCoro::Task<ChainHealth> ChainRegistry::probe(ChainFamily family, QString endpoint)
{
    const QString trimmed = endpoint.trimmed();
    HttpRequest request;
    request.timeout = probeTimeout;
    QString address;
    switch (family) {
    case ChainFamily::solana:
        address = trimmed + QStringLiteral("/health");
        break;
    case ChainFamily::bitcoin:
        address = withoutTrailingSlashes(trimmed) + QStringLiteral("/blocks/tip/height");
        break;
    case ChainFamily::tron:
        address = withoutTrailingSlashes(trimmed) + QStringLiteral("/wallet/getnowblock");
        request.method = "POST";
        request.body = "{}";
        break;
    case ChainFamily::sui:
        address = trimmed;
        request.method = "POST";
        request.body = R"({"jsonrpc":"2.0","id":1,"method":"suix_getLatestSuiSystemState","params":[]})";
        break;
    default:
        co_return ChainHealth::unreachable;
    }
    const std::optional<QUrl> url = httpUrl(address);
    if (!url) co_return ChainHealth::unreachable;
    request.url = *url;
    if (request.method == "POST") request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));

    const qint64 started = Clock::instance().monotonicMs();
    const HttpResponse response = co_await HttpClient::instance().send(request);
    if (!response.answered() || response.status != 200) co_return ChainHealth::unreachable;
    // Timed before the body is checked, so the verdict reflects the request and not the parsing.
    const ChainHealth verdict = timedVerdict(started);
    if (!isValidProbeAnswer(family, response.body)) co_return ChainHealth::unreachable;
    co_return verdict;
}

// A custom network takes the place of a built-in one with the same chain id, and others are
// appended. If two custom networks share an id, the later one wins.
QList<ChainModel> ChainRegistry::evmChains(const QList<ChainModel>& custom) const
{
    if (!m_builtInEvmChains) return Chains::withCustom(custom);
    QList<ChainModel> merged = *m_builtInEvmChains;
    for (ChainModel network : custom) {
        network.isCustom = true;
        const auto it = std::find_if(merged.begin(), merged.end(),
                                     [&](const ChainModel& c) { return c.chainId == network.chainId; });
        if (it != merged.end()) *it = network;
        else merged.append(network);
    }
    return merged;
}

// Returns the complete new preference map, or nothing when no chain's choice changed, which lets
// `validate` skip the write.
QCoro::Task<std::optional<std::map<qint64, QString>>> ChainRegistry::checkEvmChains()
{
    NetworkService networks;
    const QList<ChainModel> custom = co_await networks.loadCustomNetworks();
    QList<ChainModel> chains;
    for (const ChainModel& chain : evmChains(custom)) {
        if (chain.chainFamily == ChainFamily::evm) chains.append(chain);
    }

    std::vector<QCoro::Task<std::optional<QString>>> pings;
    // Each call starts its first request at once, so chains are checked side by side while the
    // URLs within one chain are tried in turn. `pings` and `chains` share their index, which the
    // loop below relies on.
    for (const ChainModel& chain : chains) pings.push_back(selectHealthyEvmRpc(chain));

    std::map<qint64, QString> preferences = m_preferredEvmRpc;
    bool changed = false;
    for (qsizetype i = 0; i < chains.size(); ++i) {
        const std::optional<QString> healthy = co_await std::move(pings[static_cast<size_t>(i)]);
        // A chain with no answering URL keeps its earlier preference, so being offline does not
        // erase the map.
        if (!healthy) continue;
        const auto it = preferences.find(chains.at(i).chainId);
        if (it != preferences.end() && it->second == *healthy) continue;
        preferences[chains.at(i).chainId] = *healthy;
        changed = true;
    }
    if (!changed) co_return std::nullopt;
    co_return preferences;
}

QCoro::Task<std::optional<QString>> ChainRegistry::selectHealthyEvmRpc(ChainModel chain)
{
    const QStringList all = chain.allRpcUrls();
    if (all.isEmpty()) co_return std::nullopt;
    QStringList ordered;
    const auto it = m_preferredEvmRpc.find(chain.chainId);
    // The stored preference goes first, so a chain stays on it while it answers. With URLs A, B, C
    // and C preferred, the order tried is C, A, B.
    if (it != m_preferredEvmRpc.end() && all.contains(it->second)) ordered.append(it->second);
    for (const QString& url : all) {
        if (!ordered.contains(url)) ordered.append(url);
    }
    for (const QString& url : ordered) {
        const ChainHealth verdict = co_await pingEvmChainId(url, chain.chainId);
        if (verdict == ChainHealth::healthy || verdict == ChainHealth::degraded) co_return url;
    }
    co_return std::nullopt;
}

// Checks that the node serves the expected chain, not merely that it answers. For chain 137 the
// result must equal "0x89"; a node of another chain is as useless here as a dead one.
QCoro::Task<ChainHealth> ChainRegistry::pingEvmChainId(QString url, qint64 expectedChainId)
{
    const std::optional<QUrl> parsed = httpUrl(url);
    if (!parsed) co_return ChainHealth::unreachable;
    const qint64 started = Clock::instance().monotonicMs();
    const HttpResponse response = co_await HttpClient::instance().postJson(
        *parsed, R"({"jsonrpc":"2.0","id":1,"method":"eth_chainId","params":[]})", {}, probeTimeout);
    if (!response.answered() || response.status != 200) co_return ChainHealth::unreachable;
    const ChainHealth verdict = timedVerdict(started);
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) co_return ChainHealth::unreachable;
    const QJsonValue result = document.object().value(QLatin1String("result"));
    if (!result.isString()) co_return ChainHealth::unreachable;
    const QString text = result.toString();
    // The answer must be hexadecimal text with its prefix; a plain "137" is refused, not read as
    // another number.
    if (!text.startsWith(QLatin1String("0x"))) co_return ChainHealth::unreachable;
    const std::optional<BigInt> id = parseBigIntHex(text);
    // Compared as big integers, so an oversized answer is not cut down to 64 bits, where it could
    // match by accident.
    if (!id || *id != BigInt(expectedChainId)) co_return ChainHealth::unreachable;
    co_return verdict;
}

std::optional<QString> ChainRegistry::insecureEvmRpcTransportError(qint64 chainId, const QString& url)
{
    if (!insecureScheme(url) || !isKnownMainnetEvmChainId(chainId)) return std::nullopt;
    return QStringLiteral("Mainnet RPC endpoints must use HTTPS or WSS. Insecure connections expose your "
                          "transactions to interception.");
}

std::optional<QString> ChainRegistry::insecureEvmRpcTransportWarning(qint64 chainId, const QString& url)
{
    if (!insecureScheme(url) || isKnownMainnetEvmChainId(chainId)) return std::nullopt;
    return QStringLiteral("Warning: this RPC endpoint uses an insecure connection. Testnet traffic can be "
                          "intercepted or modified.");
}

bool ChainRegistry::isKnownMainnetEvmChainId(qint64 chainId)
{
    return mainnetEvmChainIds().contains(chainId);
}

} // namespace corvane
