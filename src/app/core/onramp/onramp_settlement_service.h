#pragma once

#include "models/chain_model.h"
#include "models/onramp_order_model.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

/// Decides from the chain itself whether a pending purchase has arrived: a transaction
/// receipt when the order carries a hash, else the growth of the wallet's balance of the
/// bought asset since checkout. Talks JSON-RPC straight to the chain's endpoints, one after
/// the other. Keeps no state between calls.
class OnRampSettlementService {
public:
    /// The network of a chain id; by default the built-in table (`Chains::tryByChainId`).
    using ChainResolver = std::function<std::optional<ChainModel>(qint64 chainId)>;

    explicit OnRampSettlementService(ChainResolver resolver = {});

    /// `order` unchanged, or a copy with a new status and `updatedAt` when the chain settled
    /// it. Final orders, orders changed less than 12 s ago and anything the chain does not
    /// answer usably stay as they are. Never throws.
    QCoro::Task<OnRampOrderModel> reconcileOrder(OnRampOrderModel order) const;

    /// The wallet's balance of the asset in whole units: the native coin through
    /// `eth_getBalance` when the symbol is the chain's own (MATIC on a "POL" chain too), else
    /// the ERC-20 `balanceOf` of the order's contract or the token table's. Nothing when the
    /// chain or the contract is unknown or no endpoint gave a usable answer — never a 0 that
    /// stands for a failed read.
    QCoro::Task<std::optional<double>> loadAssetBalance(qint64 chainId, std::optional<QString> assetAddress,
                                                        std::optional<int> assetDecimals, QString assetSymbol,
                                                        QString walletAddress) const;

    static QString trackingModeLabel();

    /// 6 for the known USDC contracts, 18 for any other address.
    static int defaultDecimalsForAddress(const QString& address);

    /// Limit of each request (9 s); tests shorten it.
    std::chrono::milliseconds requestTimeout{9000};

private:
    QStringList endpointsOf(const ChainModel& chain) const;
    /// "result" of the first endpoint that answers with a body that carries one, else none.
    /// `usable` says which results count; others move on to the next endpoint.
    QCoro::Task<std::optional<QJsonValue>> call(QStringList endpoints, QString method, QJsonArray params,
                                                std::function<bool(const QJsonValue&)> usable) const;
    QCoro::Task<OnRampOrderModel> checkReference(OnRampOrderModel order) const;
    QCoro::Task<OnRampOrderModel> checkBalanceDelta(OnRampOrderModel order) const;

    ChainResolver m_resolver;
};

} // namespace corvane
