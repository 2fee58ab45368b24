#pragma once

#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <chrono>

namespace corvane {

/// One vote account of the current epoch.
struct ValidatorInfo {
    QString votePubkey;
    BigInt activatedStake;  ///< lamports
    int commission = 0;     ///< percent
    bool epochVoteAccount = false;
    double estimatedApy = 0.0;  ///< percent per year, (1 - commission / 100) * 8

    /// One validator from a "getVoteAccounts" entry; missing fields read as empty or 0.
    static ValidatorInfo fromJson(const QJsonObject& json);
    bool operator==(const ValidatorInfo&) const = default;
};

enum class StakeStatus { active, activating, deactivating, inactive };

/// One delegated stake account.
struct StakeAccountInfo {
    QString pubkey;
    QString voter;
    BigInt stake;  ///< lamports
    StakeStatus status = StakeStatus::inactive;
    bool operator==(const StakeAccountInfo&) const = default;
};

/// The staking preview's two lists, asked of the public Solana mainnet endpoint directly
/// (no fallbacks, no retries). Never throws: every failure gives an empty list.
class SolanaStakingService {
public:
    /// `rpcUrl` empty means the chain registry's built-in Solana endpoint.
    explicit SolanaStakingService(QString rpcUrl = {});

    std::chrono::milliseconds timeout{20000};

    /// Up to 20 validators voting this epoch with a commission of at most 9 %, largest
    /// activated stake first.
    QCoro::Task<QList<ValidatorInfo>> getTopValidators();

    /// The delegated stake accounts whose staker or withdraw authority is `walletAddress`,
    /// each once, in the node's order. An empty or malformed address gives an empty list:
    /// an unfiltered query would list every stake account of the network.
    QCoro::Task<QList<StakeAccountInfo>> getStakeAccounts(QString walletAddress);

    const QString& rpcUrl() const { return m_rpcUrl; }

private:
    QString m_rpcUrl;
};

} // namespace corvane
