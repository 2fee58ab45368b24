#include "state/admin_config_provider.h"

#include "core/config/api_key_repository.h"
#include "core/config/chain_rpc_registry.h"
#include "core/config/operator_catalogs.h"
#include "core/monetization/swap_fee_config.h"
#include "core/swap/swap_diagnostics.h"
#include "platform/clock.h"
#include "utils/wallet_ui_colors.h"

#include <QHash>

namespace corvane {

namespace {

using Saver = QCoro::Task<void> (*)(QString);

// Runs detached; a failed save keeps the previous key, which is all the caller could do.
QCoro::Task<void> saveQuietly(Saver save, QString value)
{
    try {
        auto saveTask = save(std::move(value));
        co_await std::move(saveTask);
    } catch (...) {
    }
}

} // namespace

AdminConfigProvider::AdminConfigProvider(QObject* parent)
    : QObject(parent), m_config(std::make_shared<const AdminConfigModel>())
{
}

void AdminConfigProvider::applyConfig(std::shared_ptr<const AdminConfigModel> model)
{
    if (!model || model == m_config) return;
    m_config = std::move(model);
    applySwapFeeConfig(*m_config);
    applyChainRpcRegistry(*m_config);
    applyApiKeys(*m_config);
    WalletUiColors::applyAdminBrandColor(m_config->primaryColor);
    Q_EMIT changed();
}

void AdminConfigProvider::applySwapFeeConfig(const AdminConfigModel& model)
{
    // A positive fee with an unusable wallet is installed all the same: the swap sources then
    // refuse to charge it, which is where the operator's mistake becomes visible.
    if (model.feeBps > 0 && !SwapFeeConfig::isValidEvmFeeWalletAddress(model.feeWalletAddress)
        && !SwapFeeConfig::isValidSolanaFeeWalletAddress(model.feeWalletAddress)) {
        qCDebug(lcSwapDiagnostics).noquote()
            << QStringLiteral("[AdminConfigProvider] FEE MISCONFIGURATION: fee_bps=%1 but fee_wallet_address is invalid. "
                              "Swap execution will be blocked until the admin sets a valid wallet address.")
                   .arg(model.feeBps);
    }
    const bool enabled = model.feeEnabled && model.feeBps > 0;
    SwapFeeConfigHolder::setConfig(
        SwapFeeConfig::fromValues(enabled, model.feeWalletAddress, static_cast<double>(model.feeBps) / 10000.0));
    const int bridgeFeeBps = SwapFeeConfigHolder::applyBridgeFeeBps(model.bridgeFeeBps);
    qCDebug(lcSwapDiagnostics).noquote() << QStringLiteral("[AdminConfigProvider] SwapFeeConfigHolder updated → ")
                                                + SwapFeeConfigHolder::config().toString()
                                                + QStringLiteral(" (bridgeFeeBps=%1)").arg(bridgeFeeBps);
}

void AdminConfigProvider::applyChainRpcRegistry(const AdminConfigModel& model)
{
    if (!model.adminChains) return;
    QList<QPair<qint64, ChainRpcRegistryEntry>> entries;
    QHash<qint64, qsizetype> indexByChain;
    for (const AdminChainConfig& chain : *model.adminChains) {
        if (chain.chainId <= 0 || chain.name.trimmed().isEmpty() || chain.rpcUrl.trimmed().isEmpty()
            || !isHttpUrl(chain.rpcUrl))
            continue;
        ChainRpcRegistryEntry entry{chain.rpcUrl, chain.dexSwapRouterAddress, chain.dexWethAddress};
        const auto it = indexByChain.constFind(chain.chainId);
        if (it != indexByChain.constEnd()) {
            entries[*it].second = entry;
        } else {
            indexByChain.insert(chain.chainId, entries.size());
            entries.append({chain.chainId, entry});
        }
    }
    if (!entries.isEmpty()) ChainRpcRegistry::instance().updateEntries(entries);
}

void AdminConfigProvider::applyApiKeys(const AdminConfigModel& model)
{
    const std::pair<const std::optional<QString>*, Saver> keys[] = {
        {&model.etherscanApiKey, &ApiKeyRepository::saveEtherscanKey},
        {&model.zeroxApiKey, &ApiKeyRepository::saveZeroXApiKey},
        {&model.oneinchApiKey, &ApiKeyRepository::saveOneInchApiKey},
        {&model.heliusApiKey, &ApiKeyRepository::saveHeliusApiKey},
        {&model.moralisApiKey, &ApiKeyRepository::saveMoralisApiKey},
        {&model.alchemyApiKey, &ApiKeyRepository::saveAlchemyApiKey},
        {&model.walletconnectProjectId, &ApiKeyRepository::saveWalletConnectProjectId}};
    for (const auto& [value, save] : keys) {
        const QString trimmed = value->value_or(QString()).trimmed();
        if (!trimmed.isEmpty()) saveQuietly(save, trimmed);
    }
}

std::optional<QSet<qint64>> AdminConfigProvider::supportedChainIds() const
{
    if (!m_config->supportedChains) return std::nullopt;
    return QSet<qint64>(m_config->supportedChains->cbegin(), m_config->supportedChains->cend());
}

bool AdminConfigProvider::isChainAllowed(qint64 chainId, std::optional<qint64> currentChainId) const
{
    const auto ids = supportedChainIds();
    if (!ids || ids->isEmpty()) return true;
    if (currentChainId && chainId == *currentChainId) return true;
    return ids->contains(chainId);
}

QList<ChainModel> AdminConfigProvider::visibleNetworks(const QList<ChainModel>& networks,
                                                       std::optional<qint64> currentChainId) const
{
    QList<ChainModel> result;
    for (const ChainModel& network : networks)
        if (isChainAllowed(network.chainId, currentChainId)) result.append(network);
    return result;
}

QList<CampaignConfig> AdminConfigProvider::activeCampaigns() const
{
    const qint64 now = Clock::instance().nowMs();
    QList<CampaignConfig> result;
    for (const CampaignConfig& campaign : m_config->campaigns)
        if (campaign.isLive(now)) result.append(campaign);
    return result;
}

QList<CampaignConfig> AdminConfigProvider::activePromoBanners() const
{
    QList<CampaignConfig> result;
    for (const CampaignConfig& campaign : activeCampaigns())
        if (campaign.type == QLatin1String("promo_banner")) result.append(campaign);
    return result;
}

QList<DiscoveredTokenModel> AdminConfigProvider::mergedDiscoverTokensForChain(
    const QList<DiscoveredTokenModel>& discovered, qint64 chainId) const
{
    return mergeDiscoverTokensForChain(*m_config, discovered, chainId);
}

} // namespace corvane
