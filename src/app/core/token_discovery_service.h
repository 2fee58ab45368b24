#pragma once

#include "core/multichain/chain_family.h"
#include "models/discovered_token_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class HttpClient;

/// Popular tokens per chain (a built-in table), market-token search (DexScreener, plus the
/// token launchpad on Solana) and the launchpad's trending coins. Network answers never fail:
/// any error gives an empty list.
class TokenDiscoveryService {
public:
    struct Settings {
        QUrl dexScreenerBase;
        QUrl launchpadBase;
        QString launchpadDisplayName;
    };

    /// Ordered popular rows per chain id.
    using PopularTable = QHash<qint64, QList<DiscoveredTokenModel>>;
    /// Chain lists in table order.
    using ChainLists = QList<QPair<qint64, QList<DiscoveredTokenModel>>>;

    static constexpr int kMaxSearchResults = 12;
    static constexpr int kMaxLaunchpadResults = 20;
    /// Where the built-in table lives.
    static constexpr const char* kTableResource = ":/corvane/token_lists/popular_tokens.json";

    /// The hosts new services use; tests point them at local servers.
    static Settings defaultSettings();
    static void setDefaultSettings(Settings settings);
    static void resetDefaultSettingsForTesting();

    /// `table` replaces the built-in popular table (tests); null uses the built-in one.
    explicit TokenDiscoveryService(HttpClient* client = nullptr, std::optional<Settings> settings = std::nullopt,
                                   std::shared_ptr<const PopularTable> table = nullptr);

    /// A new list of the popular rows of `chainId` without the excluded ones. Without a list
    /// for the chain, the Solana family falls back to the list of 100002; otherwise empty.
    QList<DiscoveredTokenModel> getPopularTokens(qint64 chainId, std::optional<ChainFamily> family = std::nullopt);

    /// At most 12 market tokens matching the trimmed `query` on the chain: launchpad coins
    /// first, then by liquidity. A blank query gives an empty list without a request.
    QCoro::Task<QList<DiscoveredTokenModel>> searchMarketTokens(ChainFamily family, qint64 chainId, QString query);

    /// Up to 20 launchpad coins, most recently traded first.
    QCoro::Task<QList<DiscoveredTokenModel>> getTrendingPumpFunTokens();

    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    /// The two tables of the built-in resource: curated rows (with icons) and generated rows.
    /// Throws FormatError when the resource is unreadable.
    static QPair<ChainLists, ChainLists> loadBuiltInLists();
    /// Curated lists first; generated rows appended to a chain's curated rows unless their
    /// address (case-insensitively) is a curated row's; a chain without curated rows takes its
    /// generated list whole.
    static PopularTable buildPopularByChain(const ChainLists& curated, const ChainLists& generated);
    /// The built-in table, built once per process on first use.
    static std::shared_ptr<const PopularTable> builtInTable();

    /// DexScreener's chain name for a chain id, if it has one.
    static std::optional<QString> dexScreenerChainName(qint64 chainId);
    /// A token's default decimals on a chain family.
    static int defaultDiscoveryDecimals(ChainFamily family);
    /// The lower-case query looks like an address: "0x" and 42 characters, or on Solana 32 to
    /// 44 characters.
    static bool looksLikeAddressQuery(ChainFamily family, const QString& lowerQuery);
    /// Only such text goes into a request path: "0x" and 40 hex digits, or 32 to 44 Base58
    /// characters.
    static bool isAddressText(const QString& text);

private:
    const PopularTable& table();
    QCoro::Task<QList<DiscoveredTokenModel>> searchDexScreener(ChainFamily family, qint64 chainId, QString query);
    QCoro::Task<QList<DiscoveredTokenModel>> searchDexScreenerByAddress(ChainFamily family, qint64 chainId,
                                                                       QString query);
    QCoro::Task<QList<DiscoveredTokenModel>> searchPumpFun(qint64 chainId, QString query);
    QCoro::Task<std::optional<QJsonValue>> getJson(QUrl url);

    HttpClient* m_client;
    Settings m_settings;
    std::shared_ptr<const PopularTable> m_table;
    std::chrono::milliseconds m_requestTimeout{8000};
};

} // namespace corvane
