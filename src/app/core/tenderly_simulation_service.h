#pragma once

#include "core/rpc_service.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace corvane {

enum class TenderlyAssetChangeType { send, receive };

/// One token movement of a simulation, as the dApp browser's approval shows it.
struct TenderlyAssetChange {
    TenderlyAssetChangeType type = TenderlyAssetChangeType::receive;
    BigInt amount{};  ///< atomic units, never negative
    QString symbol{};  ///< never empty
    int decimals = 18;

    /// "− 1.5 USDC" (U+2212) for a send, "+ 16 DAI" for a receive; at most 6 fraction digits.
    QString formattedAmount() const;
    friend bool operator==(const TenderlyAssetChange&, const TenderlyAssetChange&) = default;
};

/// Asks the simulation service what an unsigned EVM transaction would do. Usable only when
/// configured with an access key, an account and a project; otherwise, as wallet state builds
/// it, every call answers the local fallback at once and nothing leaves the program.
class TenderlySimulationService {
public:
    struct Settings {
        QString accessKey{};    ///< the "X-Access-Key" header; never logged or put in a message
        QString accountSlug{};
        QString projectSlug{};
        QString apiBaseUrl = QStringLiteral("https://api.tenderly.co");  ///< tests point it at a loopback server
    };

    static const QString kNotConfiguredReason;   ///< "Tenderly simulation is not configured for this build."
    static const QString kUnavailableReason;     ///< "Tenderly simulation is temporarily unavailable."

    TenderlySimulationService() = default;
    explicit TenderlySimulationService(Settings settings) : m_settings(std::move(settings)) {}

    /// All three of key, account and project are set.
    bool isConfigured() const;

    /// Never fails. Configured: POSTs {"network_id", "from", "to", "input", "value", "save"}
    /// (in that order; addresses and data lower-case hex) and gives {"success": true,
    /// "source": "tenderly", "result": the answer object} for a 2xx JSON-object answer. Any
    /// other outcome, and an unconfigured service, gives the fallback {"success": false,
    /// "source": "fallback", "error" and "revertReason": the reason, "to", "valueWei",
    /// "data"}. `from` is the sender's address (no key is needed to simulate); the network
    /// is `chainId`.
    QCoro::Task<QJsonObject> simulateTransaction(QString from, EvmTransactionRequest transaction, qint64 chainId) const;

    /// Token movements from a simulation map (its "result" when that is an object): the first
    /// array of "asset_changes", "balance_changes", "transaction"."asset_changes",
    /// "simulation"."asset_changes", "simulation"."balance_changes". Entries without a symbol
    /// or with a zero or unreadable amount are skipped.
    static QList<TenderlyAssetChange> extractAssetChanges(const std::optional<QJsonObject>& simulation);

    /// How long a simulation may take.
    std::chrono::milliseconds timeout{12000};

private:
    Settings m_settings;
};

} // namespace corvane
