#pragma once

#include "models/chain_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

namespace corvane {

/// Keeps the user's custom networks and the selected chain id in the preferences store.
/// Custom networks are cleaned on every load and save: records with a negative chain id, an
/// empty name or symbol, an EVM chain id 0 or a primary endpoint that is not an http(s) URL
/// are dropped; texts are trimmed, symbols upper-cased, further endpoints and the explorer
/// kept only as http(s) URLs; a later record replaces an earlier one with the same chain id;
/// the result is marked custom and sorted by chain id. Holds no state; objects are cheap
/// and share nothing but the store.
class NetworkService {
public:
    static constexpr const char* customNetworksKey = "wallet.custom_networks";
    static constexpr const char* selectedChainIdKey = "wallet.selected_chain_id";

    /// The stored custom networks, cleaned. Entries that do not decode are skipped and the
    /// others still load. When every entry decoded but cleaning changed the list (order
    /// aside), the cleaned list is written back once; with any skipped entry nothing is
    /// written, so the stored text keeps what could not be read. Malformed JSON or a value
    /// that is not an array gives an empty list and leaves the text alone. A failed
    /// write-back still returns the cleaned list. Throws `StorageError` only when no
    /// preferences store is installed.
    QCoro::Task<QList<ChainModel>> loadCustomNetworks();

    /// Cleans the list and stores it as a JSON array. Throws `StorageError` when the store
    /// refuses the write.
    QCoro::Task<void> saveCustomNetworks(QList<ChainModel> networks);

    /// The stored selected chain id, or nothing when none is stored.
    QCoro::Task<std::optional<qint64>> loadSelectedChainId();

    /// Stores the selected chain id. Throws `StorageError` when the store refuses the write.
    QCoro::Task<void> saveSelectedChainId(qint64 chainId);
};

} // namespace corvane
