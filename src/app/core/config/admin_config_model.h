#pragma once

#include "utils/url_checks.h"
#include "core/multichain/chain_family.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

/// One operator network. Strict keys: a value of the wrong JSON kind throws FormatError.
struct AdminChainConfig {
    qint64 chainId = 0;
    QString name{};          ///< as written, not trimmed
    QString nativeSymbol{};  ///< trimmed
    QString rpcUrl{};
    QString explorerUrl{};
    QString iconUrl{};
    std::optional<QString> coingeckoId{};
    bool supportsEip1559 = true;
    ChainFamily chainFamily = ChainFamily::evm;
    bool enabled = true;
    qint64 sortOrder = 0;
    std::optional<QString> dexSwapRouterAddress{};
    std::optional<QString> dexWethAddress{};

    /// Chain id above 0, a name, and an http or https RPC URL.
    bool isUsable() const;

    static AdminChainConfig fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const AdminChainConfig&) const = default;
};

/// One operator token; nothing is trimmed on reading.
struct AdminTokenConfig {
    QString symbol{};
    QString name{};
    QString address{};
    qint64 chainId = 1;
    qint64 decimals = 18;
    QString iconUrl{};
    bool featured = false;
    bool isDefault = false;
    qint64 sortOrder = 0;

    /// Chain id above 0, a symbol and an address, and at most 77 decimals.
    bool isUsable() const;

    static AdminTokenConfig fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const AdminTokenConfig&) const = default;
};

/// One operator dApp.
struct AdminDAppConfig {
    QString id{};
    QString name{};
    QString url{};
    QString category = QStringLiteral("DeFi");
    QString iconUrl{};
    bool featured = false;
    qint64 sortOrder = 0;

    static AdminDAppConfig fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const AdminDAppConfig&) const = default;
};

/// One curated NFT collection.
struct AdminNftCollectionConfig {
    QString id{};
    QString contractAddress{};
    QString chain = QStringLiteral("eth");  ///< chain key: a name such as "polygon", "all" or a chain id
    QString name{};
    std::optional<QString> description{};
    std::optional<QString> bannerImageUrl{};
    std::optional<QString> logoImageUrl{};
    bool featured = false;
    bool verified = false;
    qint64 sortOrder = 0;
    std::optional<QDateTime> createdAt{};

    /// A name, a contract address and a chain key.
    bool isUsable() const;
    /// The chain id the chain key names, or nothing ("all", empty and unknown words).
    std::optional<qint64> resolvedChainId() const;
    /// The resolved chain id equals `chainId`; without one, only "all" or an empty key match.
    bool matchesChainId(qint64 chainId) const;

    static AdminNftCollectionConfig fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const AdminNftCollectionConfig&) const = default;
};

/// On-ramp settings.
struct AdminOnRampConfig {
    bool transakEnabled = false;
    QString transakApiKey{};
    QString transakEnvironment = QStringLiteral("PRODUCTION");
    QString transakDefaultFiat = QStringLiteral("USD");

    static AdminOnRampConfig fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const AdminOnRampConfig&) const = default;
};

/// Swap defaults; each field takes the first of its keys holding a value of the right kind.
struct AdminSwapConfig {
    QString aggregator = QStringLiteral("auto");
    double slippage = 0.5;
    QString gasSpeed = QStringLiteral("standard");
    double maxSlippage = 5.0;
    bool useEip1559 = true;

    static AdminSwapConfig fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const AdminSwapConfig&) const = default;
};

/// One operator campaign; read leniently, never written.
struct CampaignConfig {
    QString id{};
    QString name{};
    QString description{};
    QString type = QStringLiteral("promo_banner");
    std::optional<qint64> startMs{};
    std::optional<qint64> endMs{};
    bool isActive = true;
    std::optional<QString> actionUrl{};
    std::optional<QString> bannerColor{};

    /// Active, and `nowMs` within the start and end that are set (both inclusive).
    bool isLive(qint64 nowMs) const;

    static CampaignConfig fromJson(const QJsonObject& json);
    bool operator==(const CampaignConfig&) const = default;
};

/// The operator's admin configuration document, immutable. A default-constructed record is
/// the built-in default document.
struct AdminConfigModel {
    bool maintenanceMode = false;
    QString maintenanceMessage = QStringLiteral("We'll be back soon. Thanks for your patience!");
    bool swapEnabled = true;
    bool bridgeEnabled = true;
    bool pumpfunEnabled = true;
    bool buyEnabled = true;
    bool sellEnabled = true;
    QString minAppVersion{};  ///< "" means no minimum
    QString appName = QStringLiteral("Corvane");
    QString primaryColor = QStringLiteral("#4F7EFF");
    QString logoUrl{};
    QString tagline{};
    QString supportUrl{};
    QString website{};
    QString twitter{};
    QString discord{};
    QString telegram{};
    QList<CampaignConfig> campaigns{};
    QString swapDisclaimer{};
    std::optional<QString> announcementBanner{};
    std::optional<QString> announcementUrl{};
    QString feeWalletAddress{};
    int feeBps = 0;  ///< 0..10000
    std::optional<QList<qint64>> supportedChains{};
    std::optional<QStringList> featuredTokens{};
    std::optional<QList<AdminChainConfig>> adminChains{};
    std::optional<QList<AdminTokenConfig>> adminTokens{};
    std::optional<QList<AdminDAppConfig>> adminDapps{};
    std::optional<QStringList> defaultHomeTokens{};
    std::optional<AdminOnRampConfig> onramp{};
    std::optional<QList<AdminNftCollectionConfig>> adminNftCollections{};  ///< usable ones only
    QMap<QString, int> abTests{};  ///< experiment → percentage 0..100
    std::optional<AdminSwapConfig> swapConfig{};
    int bridgeFeeBps = 0;  ///< 0..10000
    std::optional<QString> etherscanApiKey{};
    std::optional<QString> zeroxApiKey{};
    std::optional<QString> oneinchApiKey{};
    std::optional<QString> heliusApiKey{};
    std::optional<QString> moralisApiKey{};
    std::optional<QString> alchemyApiKey{};
    std::optional<QString> walletconnectProjectId{};
    bool walletconnectEnabled = true;
    bool discoverEnabled = true;
    bool sendEnabled = true;
    bool pushEnabled = true;
    qint64 configVersion = 0;
    double feeMin = 0.0;
    double feeMax = 0.0;
    bool feeEnabled = false;

    /// Reads a decoded document. Every key is optional and most fall back to their default;
    /// the strict keys (see the source) throw FormatError on a value of the wrong JSON kind,
    /// and then no record is produced.
    static AdminConfigModel fromJson(const QJsonObject& json);
    /// The document form. "twitter", "discord", "telegram" and "campaigns" are not written;
    /// API keys only when set.
    QJsonObject toJson() const;

    /// Enabled, usable operator networks by sort order, then chain id.
    QList<AdminChainConfig> enabledAdminChains() const;
    /// Usable operator tokens of `chainId` by sort order, then symbol ignoring case.
    QList<AdminTokenConfig> tokensForChain(qint64 chainId) const;

    /// The document keys that hold secrets; they never belong in a stored copy.
    static const QStringList& apiKeyDocumentKeys();

    bool operator==(const AdminConfigModel&) const = default;
};

} // namespace corvane
