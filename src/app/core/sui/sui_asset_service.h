#pragma once

#include "core/sui/sui_rpc_service.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// One coin balance of a Sui address.
struct SuiCoinBalanceModel {
    QString coinType{};          ///< full coin type, "0x2::sui::SUI" for SUI
    QString symbol{};
    int decimals = 9;
    QString formattedBalance{};  ///< plain decimal number without grouping
    /// False when the node's metadata could not be read and the symbol and 9 decimals are
    /// guesses from the coin type (the amount may then be scaled wrongly).
    bool metadataFromNode = true;

    bool operator==(const SuiCoinBalanceModel&) const = default;
};

/// An object owned by a Sui address.
struct SuiOwnedObjectModel {
    QString objectId{};
    std::optional<QString> type{};       ///< the object's Move type
    std::optional<QString> ownerKind{};  ///< first key of the node's owner object ("AddressOwner")

    bool operator==(const SuiOwnedObjectModel&) const = default;
};

/// What a Sui address holds: its SUI balance, every coin balance with metadata, its owned
/// objects. Coin metadata is cached process-wide for 600 s (monotonic clock). Errors of the
/// balance and object reads propagate (the client's mapped sentences); metadata failures
/// never do.
class SuiAssetService {
public:
    static constexpr auto kSuiCoinType = "0x2::sui::SUI";

    explicit SuiAssetService(SuiRpcService rpc);

    /// The SUI balance of `owner` as an approximate number of SUI (display and sums only).
    QCoro::Task<double> loadSuiBalance(QString owner) const;
    /// The SUI balance of `owner` in MIST, exact (what a send is judged against).
    QCoro::Task<BigInt> loadSuiBalanceMist(QString owner) const;
    /// One row per coin type the node reports, in its order; metadata read concurrently.
    QCoro::Task<QList<SuiCoinBalanceModel>> loadAllCoinBalances(QString owner) const;
    /// The first page (at most 50) of owned objects with a non-empty id.
    QCoro::Task<QList<SuiOwnedObjectModel>> loadOwnedObjects(QString owner) const;

    struct CoinMetadata {
        QString symbol;
        int decimals = 9;
        bool fromNode = true;
    };
    /// Symbol and decimals of `coinType`: from the cache when younger than 600 s, else from
    /// the node. A failed read gives the coin-type symbol and 9 decimals, which is not
    /// cached, so the next look-up asks the node again.
    QCoro::Task<CoinMetadata> coinMetadata(QString coinType) const;

    /// `raw` (decimal atomic units; unreadable counts as 0) as a plain decimal with
    /// `decimals` places, trailing zeros dropped.
    static QString formatRaw(const QString& raw, int decimals);
    /// "SUI" for the native coin, else the upper-cased last "::" part of the type.
    static QString symbolFromCoinType(const QString& coinType);

    static constexpr qint64 kMetadataTtlMs = 600'000;
    /// Test hook: empties the process-wide metadata cache.
    static void resetMetadataCacheForTesting();

private:
    SuiRpcService m_rpc;
};

} // namespace corvane
