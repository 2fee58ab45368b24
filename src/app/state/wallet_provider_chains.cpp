// Chains, networks, RPC health, explorer links and the wallet's own addresses.
#include "state/wallet_provider.h"

#include "core/chain_registry.h"
#include "core/chains.h"
#include "core/config/operator_catalogs.h"
#include "core/crypto/secret_text.h"
#include "platform/clock.h"
#include "utils/logger.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <exception>

namespace corvane {

namespace {

// Keeps the wallet on one selected network and works out what depends on it: the RPC client,
// endpoint notices, explorer links and per-family addresses. Built-in, admin and custom networks
// are merged on demand. A selection then passes through the registry's RPC preference, gets a new
// client, and only after that replaces the current chain. Health events of the installed client
// are compared with the last observed endpoint and status, which each client installation resets.
// Coroutines here hold a QPointer to the provider and check it after a wait before touching
// members, since the object may be destroyed meanwhile. Selection epochs let a slow switch notice
// that a newer one has overtaken it.
constexpr qint64 kEthereumChainId = 1;

// Outer whitespace goes first, so slashes hidden behind trailing blanks are reached too: "host// "
// becomes "host". A text of slashes alone becomes empty.
QString trimmedTrailingSlashes(QString text)
{
    text = text.trimmed();
    while (text.endsWith(u'/')) text.chop(1);
    return text;
}

// The result is an ordinary QString that does not wipe itself, so callers move it straight into a
// WipedText.
QString textOf(const SecretBytes& secret)
{
    return QString::fromUtf8(secret.view());
}

// Fields not in the parameter list, such as rpcUrls and coingeckoId, keep the defaults of
// ChainModel.
ChainModel fallbackModel(qint64 chainId, QString name, QString symbol, QString rpcUrl, QString explorerUrl,
                         ChainFamily family, bool supportsEip1559, bool isCustom)
{
    ChainModel model;
    model.chainId = chainId;
    model.name = std::move(name);
    model.symbol = std::move(symbol);
    model.rpcUrl = std::move(rpcUrl);
    model.explorerUrl = std::move(explorerUrl);
    model.chainFamily = family;
    model.supportsEip1559 = supportsEip1559;
    model.isCustom = isCustom;
    return model;
}

} // namespace

// ---- networks ----------------------------------------------------------------------------

QList<ChainModel> WalletProvider::allNetworks() const
{
    // Merges the three sources by chain id, where a later source wins: custom over admin over
    // built-in. With built-in ids 1 and 56 and custom ids 56 and 999, the result is 1, the custom
    // 56, then 999. The list is rebuilt on every call, so it follows changes to the member lists
    // without a cache to invalidate.
    QList<ChainModel> networks;
    // Maps a chain id to its index in the list. Entries are appended or overwritten but not
    // removed, so a stored index stays valid.
    QHash<qint64, qsizetype> positionById;
    auto add = [&](ChainModel model, bool isCustom) {
        // The source list decides this flag, whatever the stored model says about itself.
        model.isCustom = isCustom;
        const auto found = positionById.constFind(model.chainId);
        if (found != positionById.cend()) {
            // A replacement on another endpoint is still the same coin: it keeps its fiat value.
            if (!model.coingeckoId || model.coingeckoId->trimmed().isEmpty()) model.coingeckoId = networks.at(*found).coingeckoId;
            // Overwriting in place keeps the position of the first entry with this id, so
            // customising a network does not move it in the list.
            networks[*found] = std::move(model);
        } else {
            positionById.insert(model.chainId, networks.size());
            networks.append(std::move(model));
        }
    };
    for (const ChainModel& chain : Chains::builtIn()) add(chain, false);
    for (const ChainModel& chain : m_adminNetworks) add(chain, false);
    for (const ChainModel& chain : m_customNetworks) add(chain, true);
    return networks;
}

std::optional<ChainModel> WalletProvider::networkByChainId(qint64 chainId) const
{
    for (const ChainModel& network : allNetworks())
        if (network.chainId == chainId) return network;
    return std::nullopt;
}

// Yields a model for every id: a known network with the stored RPC preference applied, otherwise a
// generic one for the family of the id. Callers that must tell unknown chains apart need
// networkByChainId, which returns nothing for them.
ChainModel WalletProvider::chainModelForChainId(qint64 chainId) const
{
    if (const auto network = networkByChainId(chainId)) return ChainRegistry::instance().applyEvmRpcPreference(*network);
    return fallbackChainModel(chainId);
}

ChainModel WalletProvider::fallbackChainModel(qint64 chainId)
{
    const ChainFamily family = ChainAdapterRegistry::resolveFamilyByChainId(chainId);
    const QString rpc = ChainRegistry::builtInEndpoints(family).defaultUrl;
    switch (family) {
    case ChainFamily::monero:
        // Monero gets neither an endpoint nor an explorer here, so explorer links built from this
        // model come out empty.
        return fallbackModel(chainId, QStringLiteral("Monero"), QStringLiteral("XMR"), {}, {}, family, false, false);
    case ChainFamily::sui:
        return fallbackModel(chainId, QStringLiteral("Sui"), QStringLiteral("SUI"), rpc,
                             QStringLiteral("https://suivision.xyz"), family, false, false);
    case ChainFamily::tron:
        return fallbackModel(chainId, QStringLiteral("Tron"), QStringLiteral("TRX"), rpc,
                             QStringLiteral("https://tronscan.org"), family, false, false);
    case ChainFamily::bitcoin:
        return fallbackModel(chainId, QStringLiteral("Bitcoin"), QStringLiteral("BTC"), rpc,
                             QStringLiteral("https://mempool.space"), family, false, false);
    case ChainFamily::solana:
        return fallbackModel(chainId, QStringLiteral("Solana"), QStringLiteral("SOL"), rpc,
                             QStringLiteral("https://solscan.io"), family, false, false);
    case ChainFamily::evm:
        break;
    }
    // An id resolved to the EVM family but absent from the network list lands here. For 424242 the
    // name is "Unknown EVM (424242)", the symbol ETH, and both URLs are empty, so the model can
    // label a chain but names no endpoint to reach it.
    return fallbackModel(chainId, QStringLiteral("Unknown EVM (%1)").arg(chainId), QStringLiteral("ETH"), {}, {},
                         ChainFamily::evm, true, true);
}

// ---- selection ---------------------------------------------------------------------------

QCoro::Task<void> WalletProvider::switchChain(QVariantMap request)
{
    // The request is loosely typed, so every check that fails ends the call quietly and the
    // selection stays as it was.
    const QVariant value = request.value(QStringLiteral("chainId"));
    const auto type = value.metaType().id();
    // QVariant would convert the text "1", a double or a bool to a number as well; only real
    // integer types may select a chain. A missing key gives an invalid variant and is refused here
    // too.
    if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt && type != QMetaType::ULongLong)
        co_return;
    bool ok = false;
    const qint64 chainId = value.toLongLong(&ok);
    if (!ok) co_return;
    const auto model = Chains::tryByChainId(chainId, m_customNetworks);
    if (!model) co_return;
    co_await switchChainModel(*model);
}

// Runs in a fixed order: prepare the client, swap the selection without suspending, then restore
// gas data, save the id, load tokens and refresh. From taking the epoch to installing the client
// there is no co_await, so no other coroutine on this thread sees the new chain paired with the
// old client.
QCoro::Task<void> WalletProvider::switchChainModel(ChainModel model)
{
    QPointer<WalletProvider> self(this);
    QCoro::Task<void> registryInit = ChainRegistry::instance().init();
    co_await std::move(registryInit);
    if (!self || m_disposed) co_return;

    // The client is built before anything changes, so a network without endpoints is refused
    // and the current selection stays.
    const ChainModel selected = ChainRegistry::instance().applyEvmRpcPreference(model);
    std::shared_ptr<RpcService> client = makeRpcClient(selected);
    // Advancing the epoch marks switches that are still waiting as outdated. The value is read
    // right after, so it stands for this switch alone.
    advanceSelectionEpoch();
    const quint64 epoch = m_selectionEpoch;
    // Must be computed before the assignment below overwrites the old id. Selecting the same chain
    // with another endpoint leaves it false, and the native price is then left alone.
    const bool chainChanged = m_currentChain.chainId != selected.chainId;
    m_currentChain = selected;
    installRpcClient(std::move(client));
    m_gasSuggestion.reset();
    if (chainChanged) adoptNativePriceOfSelectedChain();
    QCoro::Task<void> gasRestore = restoreCachedGasSuggestion();
    co_await std::move(gasRestore);
    if (!self) co_return;

    // A failed save does not stop the switch: the exception is kept while tokens and wallet data
    // load for the new chain, and is rethrown at the end so the caller still learns that the
    // choice was not stored.
    std::exception_ptr saveError;
    try {
        QCoro::Task<void> save = m_networkService.saveSelectedChainId(selected.chainId);
        co_await std::move(save);
    } catch (...) {
        saveError = std::current_exception();
    }
    if (!self) co_return;
    // The sets are loaded into a local and applied only after the epoch check. If chain 1 is
    // chosen and then chain 56 while the sets of chain 1 still load, the first call stops there
    // and does not overwrite the tokens of chain 56.
    QCoro::Task<ChainTokenSets> setsLoad = loadChainTokenSets(selected.chainId);
    ChainTokenSets sets = co_await std::move(setsLoad);
    if (!self) co_return;
    // A later switch owns the selection now; what this one loaded belongs to another chain.
    if (!isSelectionCurrent(epoch)) co_return;
    applyChainTokenSets(std::move(sets));
    QCoro::Task<void> popular = loadPopularTokens();
    co_await std::move(popular);
    if (!self) co_return;
    scheduleNotify();

    // The old chain's rows, balance and native row stay only until this pass replaces them;
    // the poll would leave them up to a minute, and NFTs, history and approvals five.
    if (isSelectionCurrent(epoch)) {
        try {
            QCoro::Task<void> refresh = refreshWalletData(false);
            co_await std::move(refresh);
        } catch (...) {
            // The switch itself is done; the pass reports its failure in the data state.
            Logger::error(QStringLiteral("refresh after the chain switch failed"), std::current_exception());
        }
        if (!self) co_return;
    }
    if (saveError) std::rethrow_exception(saveError);
}

QCoro::Task<void> WalletProvider::addOrUpdateCustomNetwork(ChainModel model)
{
    QPointer<WalletProvider> self(this);
    model.isCustom = true;
    // The edit is made on a copy that replaces the member only after the save succeeds. If saving
    // throws, the list in memory still matches what was stored before.
    QList<ChainModel> networks = m_customNetworks;
    bool replaced = false;
    for (ChainModel& network : networks) {
        if (network.chainId == model.chainId) {
            network = model;
            replaced = true;
            break;
        }
    }
    if (!replaced) networks.append(model);
    co_await m_networkService.saveCustomNetworks(networks);
    if (!self) co_return;
    m_customNetworks = std::move(networks);
    notifyNow();
}

QCoro::Task<void> WalletProvider::removeCustomNetwork(qint64 chainId)
{
    QPointer<WalletProvider> self(this);
    QList<ChainModel> networks = m_customNetworks;
    networks.removeIf([chainId](const ChainModel& network) { return network.chainId == chainId; });
    co_await m_networkService.saveCustomNetworks(networks);
    if (!self) co_return;
    // The list is replaced before the switch below, so lookups made during it no longer find the
    // removed network.
    m_customNetworks = std::move(networks);
    if (m_currentChain.chainId == chainId) {
        // A custom entry may have been hiding a built-in chain with the same id. Removing it while
        // selected moves to that built-in twin; an id without a twin falls back to the first
        // built-in chain.
        std::optional<ChainModel> twin;
        for (const ChainModel& chain : Chains::builtIn())
            if (chain.chainId == chainId) twin = chain;
        auto switchChainModelTask = switchChainModel(twin.value_or(Chains::builtIn().first()));
        co_await std::move(switchChainModelTask);
        if (!self) co_return;
    }
    scheduleNotify();
}

QCoro::Task<void> WalletProvider::applyAdminRuntimeConfig(AdminConfigModel config)
{
    QPointer<WalletProvider> self(this);
    // Taken before the admin list is replaced, so each admin entry can build on the model in force
    // until now, including one from an earlier configuration. A chain id not seen before has no
    // base.
    const QList<ChainModel> before = allNetworks();
    QList<ChainModel> next;
    for (const AdminChainConfig& chain : config.enabledAdminChains()) {
        std::optional<ChainModel> base;
        for (const ChainModel& network : before)
            if (network.chainId == chain.chainId) {
                base = network;
                break;
            }
        next.append(toRuntimeChain(chain, base));
    }
    // Has to be compared before the new list is moved into the member.
    const bool networksChanged = !sameRuntimeNetworks(next, m_adminNetworks);
    m_adminConfig = config;
    m_adminNetworks = std::move(next);

    // During bootstrap the configuration is stored and listeners hear of changed networks, but the
    // selection is not touched from here.
    if (m_isBootstrapping) {
        if (networksChanged) scheduleNotify();
        co_return;
    }
    // The new networks are already installed at this point, so the target is resolved against the
    // merged list that includes them.
    const std::optional<qint64> savedChainId = co_await m_networkService.loadSelectedChainId();
    if (!self) co_return;
    const auto target = resolveAdminRuntimeTarget(config, savedChainId);
    if (target) {
        co_await switchChainModel(*target);
    } else if (networksChanged) {
        co_await loadPopularTokens();
        if (!self) co_return;
        scheduleNotify();
    }
}

// Returns the network to switch to, or nothing when the current selection may stay. The saved
// chain is tried first, then an altered definition of the current chain, and last the configured
// list of supported chains.
std::optional<ChainModel> WalletProvider::resolveAdminRuntimeTarget(const AdminConfigModel& config,
                                                                    std::optional<qint64> savedChainId) const
{
    const ChainRegistry& registry = ChainRegistry::instance();
    // The current chain carries the stored RPC preference; a network compares equal to it
    // only with the same preference applied, else every configuration would switch again.
    auto differsFromCurrent = [&](const ChainModel& network) {
        return !sameRuntimeChain(registry.applyEvmRpcPreference(network), m_currentChain);
    };
    const QList<ChainModel> networks = allNetworks();
    if (savedChainId) {
        for (const ChainModel& network : networks)
            if (network.chainId == *savedChainId) {
                if (differsFromCurrent(network)) return network;
                // A saved chain equal to the current one needs no switch, but the search goes on
                // to the supported-chains rule below.
                break;
            }
    }
    for (const ChainModel& network : networks)
        if (network.chainId == m_currentChain.chainId) {
            if (differsFromCurrent(network)) return network;
            break;
        }
    // A missing list and an empty one both mean no restriction. Otherwise the first match in
    // network order wins, not in configuration order: with networks 1, 56, 137, current chain 1
    // and supported ids 137, 56, the result is 56.
    const QList<qint64> supported = config.supportedChains.value_or(QList<qint64>());
    if (!supported.isEmpty() && !supported.contains(m_currentChain.chainId)) {
        for (const ChainModel& network : networks)
            if (supported.contains(network.chainId)) return network;
    }
    return std::nullopt;
}

// Compares the fields that matter for running on a chain; isCustom is left out. URLs are compared
// without outer whitespace, while a trailing slash still counts as a difference. The order of
// rpcUrls counts too, so reordering the endpoints is a change.
bool WalletProvider::sameRuntimeChain(const ChainModel& a, const ChainModel& b)
{
    if (a.rpcUrls.size() != b.rpcUrls.size()) return false;
    for (qsizetype i = 0; i < a.rpcUrls.size(); ++i)
        if (a.rpcUrls.at(i).trimmed() != b.rpcUrls.at(i).trimmed()) return false;
    return a.chainId == b.chainId && a.name == b.name && a.rpcUrl.trimmed() == b.rpcUrl.trimmed()
           && a.symbol == b.symbol && a.explorerUrl.trimmed() == b.explorerUrl.trimmed()
           && a.coingeckoId == b.coingeckoId && a.supportsEip1559 == b.supportsEip1559
           && a.chainFamily == b.chainFamily;
}

// Compares position by position, so the same networks in another order count as changed.
bool WalletProvider::sameRuntimeNetworks(const QList<ChainModel>& a, const QList<ChainModel>& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameRuntimeChain(a.at(i), b.at(i))) return false;
    return true;
}

// ---- RPC client and health ---------------------------------------------------------------

std::shared_ptr<RpcService> WalletProvider::makeRpcClient(const ChainModel& chain)
{
    // A shared slot for the client's address, needed because the callback is handed to the
    // constructor before that address exists. Until it is filled it holds null and matches no
    // installed client, so health events raised during construction are ignored. Capturing the
    // shared_ptr itself would make the client keep itself alive.
    auto identity = std::make_shared<const RpcService*>(nullptr);
    QPointer<WalletProvider> self(this);
    RpcService::Options options;
    options.configuredChainId = chain.chainId;
    options.onHealthChanged = [self, identity] {
        // Clients replaced by a chain change may still finish requests; their health is no
        // longer this object's.
        if (self && self->m_rpc && self->m_rpc.get() == *identity) self->onRpcHealthChanged();
    };
    auto client = std::make_shared<RpcService>(chain.rpcUrl, chain.rpcUrls, std::move(options));
    *identity = client.get();
    if (m_options.rpcTuning) m_options.rpcTuning(*client);
    return client;
}

void WalletProvider::installRpcClient(std::shared_ptr<RpcService> client)
{
    // The old client is disposed before the new one takes its place. Re-reading the observed state
    // afterwards makes the new client's endpoint the baseline; otherwise a chain switch would look
    // like a failover to another endpoint.
    if (m_rpc) m_rpc->dispose();
    m_rpc = std::move(client);
    syncObservedRpcState();
}

// Needs an installed client, as m_rpc is dereferenced without a check.
void WalletProvider::syncObservedRpcState()
{
    m_observedRpcUrl = m_rpc->activeRpcUrl();
    m_observedRpcHealth = m_rpc->overallHealthStatus();
}

// Empty until the first client is installed.
QString WalletProvider::activeRpcUrl() const
{
    return m_rpc ? m_rpc->activeRpcUrl() : QString();
}

QStringList WalletProvider::activeRpcFailoverUrls() const
{
    return m_rpc ? m_rpc->rpcUrls() : QStringList();
}

void WalletProvider::onRpcHealthChanged()
{
    if (m_disposed) return;
    // The monotonic clock keeps the window correct when the system time is changed.
    const qint64 now = Clock::instance().monotonicMs();
    // Events inside the window are dropped without updating the observed state, so the next
    // accepted event still compares against the last one handled. With a 500 ms window, events at
    // 0, 300 and 600 ms are handled at 0 and 600.
    if (m_lastRpcHealthEventAt && now - *m_lastRpcHealthEventAt < m_options.rpcHealthEventWindow.count()) return;
    m_lastRpcHealthEventAt = now;
    // Not awaited: the coroutine runs at once up to its first suspension, so the observed state is
    // already updated when listeners are notified below. It handles storage failures itself.
    handleRpcHealthTransition();
    if (hasListeners()) scheduleNotify();
}

// Compares the client's present state with the last observed one and stores at most one notice per
// call. Members are used only before the single co_await; what follows it depends on locals, so no
// check for a destroyed provider is needed there.
QCoro::Task<void> WalletProvider::handleRpcHealthTransition()
{
    if (!m_rpc) co_return;
    const QString currentUrl = m_rpc->activeRpcUrl();
    const RpcHealthStatus health = m_rpc->overallHealthStatus();
    const std::optional<QString> previousUrl = m_observedRpcUrl;
    const std::optional<RpcHealthStatus> previousHealth = m_observedRpcHealth;
    m_observedRpcUrl = currentUrl;
    m_observedRpcHealth = health;
    // Placed after the update of the observed state, so the baseline stays current on other
    // families even though they produce no notices.
    if (m_currentChain.chainFamily != ChainFamily::evm) co_return;

    const ChainModel chain = m_currentChain;
    const bool currentIsPrimary = sameRpcEndpoint(currentUrl, chain.rpcUrl);
    QString title;
    QString body;
    QString status;
    // Only moves away from or back to the primary endpoint give a notice. A move from one backup
    // to another leaves the status empty, and since the degraded check is the else branch, an
    // endpoint change is not reported as slowness in the same pass.
    if (previousUrl && !sameRpcEndpoint(*previousUrl, currentUrl)) {
        const bool previousWasPrimary = sameRpcEndpoint(*previousUrl, chain.rpcUrl);
        if (previousWasPrimary && !currentIsPrimary) {
            title = QStringLiteral("Using backup RPC");
            body = QStringLiteral("Network congested — using backup RPC for %1.").arg(chain.name);
            status = QStringLiteral("fallback");
        } else if (currentIsPrimary && !previousWasPrimary) {
            title = QStringLiteral("Primary RPC restored");
            body = QStringLiteral("Primary RPC restored for %1. Network requests are back on the preferred endpoint.")
                       .arg(chain.name);
            status = QStringLiteral("recovered");
        }
    } else if (previousHealth != RpcHealthStatus::degraded && health == RpcHealthStatus::degraded && currentIsPrimary) {
        title = QStringLiteral("Slow RPC detected");
        body = QStringLiteral("%1 RPC is responding slowly. Network requests may lag until the endpoint recovers.")
                   .arg(chain.name);
        status = QStringLiteral("degraded");
    }
    if (status.isEmpty()) co_return;

    // Endpoint URLs can carry an API key in their path or query; the stored notice keeps
    // scheme and host only.
    const QJsonObject metadata{{QStringLiteral("chainId"), static_cast<double>(chain.chainId)},
                               {QStringLiteral("chainName"), chain.name},
                               {QStringLiteral("rpcUrl"), RpcService::sanitiseRpcUrl(currentUrl)},
                               {QStringLiteral("status"), status}};
    try {
        // A center of its own: the notice is stored even if this object goes meanwhile.
        const NotificationCenterService center;
        auto emitSecurityWarningTask = center.emitSecurityWarning(title, body, metadata);
        co_await std::move(emitSecurityWarningTask);
    } catch (...) {
        // A notice that cannot be stored ends only this transition.
    }
}

// Ignores outer whitespace and trailing slashes, so "host/rpc/" and "host/rpc" are one endpoint
// and moving between them raises no notice. Letter case still counts.
bool WalletProvider::sameRpcEndpoint(const QString& a, const QString& b)
{
    return trimmedTrailingSlashes(a) == trimmedTrailingSlashes(b);
}

QCoro::Task<void> WalletProvider::validateRpcHealthAndApplyPreference()
{
    QPointer<WalletProvider> self(this);
    // Remembered because the user may switch chains while the validation runs. The check after the
    // wait then stops, as switchChainModel has already applied the preference for the new chain.
    const qint64 chainId = m_currentChain.chainId;
    try {
        auto validateTask = ChainRegistry::instance().validate();
        co_await std::move(validateTask);
        if (!self || m_disposed) co_return;
        if (m_currentChain.chainFamily != ChainFamily::evm || m_currentChain.chainId != chainId) co_return;
        const ChainModel preferred = ChainRegistry::instance().applyEvmRpcPreference(m_currentChain);
        // With unchanged endpoints the running client is kept, along with its health record and
        // gas suggestion.
        if (preferred.rpcUrl == m_currentChain.rpcUrl && preferred.rpcUrls == m_currentChain.rpcUrls) co_return;
        // Built before the current chain is changed, so an exception here leaves both chain and
        // client as they were. The epoch is not advanced, because the chain stays the same and a
        // pending token load remains valid.
        std::shared_ptr<RpcService> client = makeRpcClient(preferred);
        m_currentChain = preferred;
        installRpcClient(std::move(client));
        m_gasSuggestion.reset();
        auto restoreCachedGasSuggestionTask = restoreCachedGasSuggestion();
        co_await std::move(restoreCachedGasSuggestionTask);
        if (!self) co_return;
        scheduleNotify();
    } catch (...) {
        // The current client stays.
    }
}

// ---- explorer links and address checks ---------------------------------------------------

QString WalletProvider::normalizedExplorerBaseUrl(const QString& url)
{
    QString base = url.trimmed();
    if (base.isEmpty()) return {};
    if (!base.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)
        && !base.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
        // A base with another scheme is not an address without one.
        if (base.contains(QStringLiteral("://"))) return {};
        base.prepend(QStringLiteral("https://"));
    }
    while (base.endsWith(u'/')) base.chop(1);
    // Links are opened by the system: a base that is not a plain http(s) address (another
    // scheme behind the prefix, no host) gives no link at all.
    const QUrl parsed(base, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return {};
    return base;
}

QString WalletProvider::explorerTxUrlForCurrentChain(const QString& hash) const
{
    const QString value = hash.trimmed();
    if (value.isEmpty()) return {};
    const QString base = normalizedExplorerBaseUrl(m_currentChain.explorerUrl);
    if (base.isEmpty()) return {};
    // The transaction builder takes the base first, while the address builder takes it second.
    // Both parameters are strings, so the compiler does not notice a swap.
    return m_chainAdapters.adapterForChainModel(m_currentChain)->buildExplorerTxUrl(base, value);
}

QString WalletProvider::explorerAddressUrlForCurrentChain(const QString& address) const
{
    const QString value = address.trimmed();
    if (value.isEmpty()) return {};
    const QString base = normalizedExplorerBaseUrl(m_currentChain.explorerUrl);
    if (base.isEmpty()) return {};
    return m_chainAdapters.adapterForChainModel(m_currentChain)->buildExplorerAddressUrl(value, base);
}

QString WalletProvider::explorerTokenUrlForCurrentChain(const QString& token) const
{
    const QString value = token.trimmed();
    if (value.isEmpty()) return {};
    const QString base = normalizedExplorerBaseUrl(m_currentChain.explorerUrl);
    if (base.isEmpty()) return {};
    // EVM explorers get a dedicated token page, with the value percent-encoded so that it cannot
    // add path or query parts. Other families go through the adapter's address page.
    if (m_currentChain.chainFamily == ChainFamily::evm)
        return base + QStringLiteral("/token/") + QString::fromLatin1(QUrl::toPercentEncoding(value));
    return m_chainAdapters.adapterForChainModel(m_currentChain)->buildExplorerAddressUrl(value, base);
}

QString WalletProvider::explorerTxUrlForChain(qint64 chainId, const QString& hash) const
{
    const QString value = hash.trimmed();
    if (value.isEmpty()) return {};
    // The chain need not be the selected one or even a known one. An unknown EVM id gets the
    // generic model, whose empty explorer URL ends in an empty link.
    const ChainModel chain = chainModelForChainId(chainId);
    const QString base = normalizedExplorerBaseUrl(chain.explorerUrl);
    if (base.isEmpty()) return {};
    return m_chainAdapters.adapterForChainModel(chain)->buildExplorerTxUrl(base, value);
}

bool WalletProvider::validateAddressForCurrentChain(const QString& address) const
{
    return m_chainAdapters.adapterForChainModel(m_currentChain)->validateAddress(address);
}

// ---- the wallet's own addresses ----------------------------------------------------------

QCoro::Task<std::optional<QString>> WalletProvider::resolveAddressForChainFamily(ChainFamily family)
{
    // The EVM address is already held in memory and comes back in lower case, so the mixed-case
    // checksum is lost. Without an address the result is empty.
    if (family == ChainFamily::evm) co_return m_address ? std::optional<QString>(m_address->toLower()) : std::nullopt;
    if (family == ChainFamily::solana) {
        QCoro::Task<std::optional<QString>> resolving = resolveSolanaAddress();
        std::optional<QString> address = co_await std::move(resolving);
        co_return address;
    }
    if (family == ChainFamily::sui) {
        QCoro::Task<std::optional<QString>> resolving = resolveSuiAddress();
        std::optional<QString> address = co_await std::move(resolving);
        co_return address;
    }
    if (family == ChainFamily::tron) {
        QCoro::Task<std::optional<QString>> resolving = resolveTronAddress();
        std::optional<QString> address = co_await std::move(resolving);
        co_return address;
    }
    // Bitcoin and Monero addresses are not the wallet's to tell here.
    co_return std::nullopt;
}

// Every key and phrase text below sits in a WipedText, so an import or a derivation that
// throws still overwrites it; so do the private-key texts of the accounts made from them.

QCoro::Task<std::optional<QString>> WalletProvider::resolveSolanaAddress()
{
    QPointer<WalletProvider> self(this);
    // Read before the first wait, so an account change during loading does not mix the phrase with
    // another account's index. The other resolvers below do the same.
    const int index = m_currentAccountIndex;
    QCoro::Task<std::optional<SecretBytes>> keyLoad = m_vault.loadSolanaPrivateKey();
    std::optional<SecretBytes> key = co_await std::move(keyLoad);
    if (!self) co_return std::nullopt;
    if (!isBlankSecret(key)) {
        const WipedText text(takeTrimmedText(key));
        SolanaAccountModel account = m_solanaWalletService.importFromPrivateKeyBase58(text.text);
        const WipedText accountKey(std::move(account.privateKeyBase58));
        co_return account.publicKey;
    }
    QCoro::Task<std::optional<SecretBytes>> phraseLoad = loadHdMnemonic();
    std::optional<SecretBytes> phrase = co_await std::move(phraseLoad);
    if (!self || !phrase) co_return std::nullopt;
    const WipedText words(textOf(*phrase));
    // The text copy is all the derivation needs, so the loaded bytes are cleared before the wait
    // and not after it.
    phrase->clear();
    QCoro::Task<SolanaAccountModel> deriving = m_solanaWalletService.deriveFromMnemonicAsync(words.text, index);
    SolanaAccountModel account = co_await std::move(deriving);
    const WipedText accountKey(std::move(account.privateKeyBase58));
    co_return account.publicKey;
}

// Follows the same order as the Solana resolver: stored key first, then the phrase with the
// remembered index. Only the address leaves the method; the key text of the account is wiped when
// the scope ends.
QCoro::Task<std::optional<QString>> WalletProvider::resolveSuiAddress()
{
    QPointer<WalletProvider> self(this);
    const int index = m_currentAccountIndex;
    QCoro::Task<std::optional<SecretBytes>> keyLoad = m_vault.loadSuiPrivateKey();
    std::optional<SecretBytes> key = co_await std::move(keyLoad);
    if (!self) co_return std::nullopt;
    if (!isBlankSecret(key)) {
        const WipedText text(takeTrimmedText(key));
        SuiAccountModel account = m_suiWalletService.importFromPrivateKeyBase64(text.text);
        const WipedText accountKey(std::move(account.privateKeyBase64));
        co_return account.address;
    }
    QCoro::Task<std::optional<SecretBytes>> phraseLoad = loadHdMnemonic();
    std::optional<SecretBytes> phrase = co_await std::move(phraseLoad);
    if (!self || !phrase) co_return std::nullopt;
    const WipedText words(textOf(*phrase));
    phrase->clear();
    QCoro::Task<SuiAccountModel> deriving = m_suiWalletService.deriveFromMnemonicAsync(words.text, index);
    SuiAccountModel account = co_await std::move(deriving);
    const WipedText accountKey(std::move(account.privateKeyBase64));
    co_return account.address;
}

// Has one source more than the Solana and Sui resolvers: the Tron key, then the phrase, then the
// EVM private key, since both chains use secp256k1 keys. A wallet imported from a single EVM key
// can therefore still show a Tron address.
QCoro::Task<std::optional<QString>> WalletProvider::resolveTronAddress()
{
    QPointer<WalletProvider> self(this);
    const int index = m_currentAccountIndex;
    QCoro::Task<std::optional<SecretBytes>> keyLoad = m_vault.loadTronPrivateKey();
    std::optional<SecretBytes> key = co_await std::move(keyLoad);
    if (!self) co_return std::nullopt;
    if (!isBlankSecret(key)) {
        const WipedText text(takeTrimmedText(key));
        TronAccountModel account = m_tronWalletService.importFromPrivateKeyHex(text.text);
        const WipedText accountKey(std::move(account.privateKeyHex));
        co_return account.address;
    }
    QCoro::Task<std::optional<SecretBytes>> phraseLoad = loadHdMnemonic();
    std::optional<SecretBytes> phrase = co_await std::move(phraseLoad);
    if (!self) co_return std::nullopt;
    // A missing phrase does not end the search here, because the EVM key below may still give an
    // address.
    if (phrase) {
        const WipedText words(textOf(*phrase));
        phrase->clear();
        QCoro::Task<TronAccountModel> deriving = m_tronWalletService.deriveFromMnemonicAsync(words.text, index);
        TronAccountModel account = co_await std::move(deriving);
        const WipedText accountKey(std::move(account.privateKeyHex));
        co_return account.address;
    }
    QCoro::Task<std::optional<SecretBytes>> evmKeyLoad = m_vault.loadPrivateKey();
    std::optional<SecretBytes> evmKey = co_await std::move(evmKeyLoad);
    if (!self || isBlankSecret(evmKey)) co_return std::nullopt;
    const WipedText text(takeTrimmedText(evmKey));
    std::optional<QString> address;
    // Unlike a failure on the stored Tron key above, which reaches the caller, one on the borrowed
    // EVM key means only that there is no address.
    try {
        TronAccountModel account = m_tronWalletService.importFromPrivateKeyHex(text.text);
        const WipedText accountKey(std::move(account.privateKeyHex));
        address = account.address;
    } catch (const std::exception&) {
        // An EVM key that is no Tron key gives no Tron address.
    }
    co_return address;
}

// Tries the phrase first and the stored key second, the reverse of the address resolvers. It
// returns the whole account model and not just an address, so nothing in the model is wiped here
// and the caller must handle it as secret.
QCoro::Task<std::optional<BtcAccountModel>> WalletProvider::resolveBitcoinSigningAccount()
{
    QPointer<WalletProvider> self(this);
    const int index = m_currentAccountIndex;
    QCoro::Task<std::optional<SecretBytes>> phraseLoad = loadHdMnemonic();
    std::optional<SecretBytes> phrase = co_await std::move(phraseLoad);
    if (!self) co_return std::nullopt;
    if (phrase) {
        const WipedText words(textOf(*phrase));
        phrase->clear();
        std::optional<BtcAccountModel> account;
        try {
            QCoro::Task<BtcAccountModel> deriving = m_btcWalletService.deriveFromMnemonicAsync(words.text, index);
            BtcAccountModel derived = co_await std::move(deriving);
            account = std::move(derived);
        } catch (const std::exception&) {
            // A phrase that gives no Bitcoin key falls through to the stored key.
        }
        // The derived account is a local, so it can be returned even if the provider has gone.
        // Only the fallback reads members again, which is why the check comes after this line.
        if (account) co_return account;
        if (!self) co_return std::nullopt;
    }
    QCoro::Task<std::optional<SecretBytes>> keyLoad = m_vault.loadBitcoinPrivateKey();
    std::optional<SecretBytes> key = co_await std::move(keyLoad);
    if (!self || isBlankSecret(key)) co_return std::nullopt;
    const WipedText text(takeTrimmedText(key));
    std::optional<BtcAccountModel> account;
    try {
        account = m_btcWalletService.importFromPrivateKey(text.text);
    } catch (const std::exception&) {
        // An unreadable stored key gives no account.
    }
    co_return account;
}

} // namespace corvane
