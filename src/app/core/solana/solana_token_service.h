#pragma once

#include "core/solana/solana_rpc_service.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// One SPL token account of an owner.
struct SolanaTokenBalanceModel {
    QString mint;
    QString tokenAccount;  ///< empty when the node gives none
    QString symbol;
    QString name;
    int decimals = 0;
    BigInt amount;              ///< atomic units
    double approxAmount = 0.0;  ///< whole tokens, for sorting and display only
    QString uiAmountString;
    bool operator==(const SolanaTokenBalanceModel&) const = default;
};

/// What a mint account says about its token.
struct SolanaMintMetadata {
    QString symbol;
    QString name;
    int decimals = 0;  ///< 0..36
    bool hasMintAuthority = false;
    bool hasFreezeAuthority = false;
    bool operator==(const SolanaMintMetadata&) const = default;
};

/// Reads what a Solana address holds: SOL, its SPL token accounts, and one mint's metadata.
/// Works over an RPC client its creator supplies (which must outlive it); keeps no state.
/// RPC failures reach the caller as the client's mapped texts.
class SolanaTokenService {
public:
    explicit SolanaTokenService(SolanaRpcService& rpc) : m_rpc(rpc) {}

    /// SOL held by `address`, as a display number.
    QCoro::Task<double> loadSolBalance(QString address);
    /// One row per token account of the SPL Token program, largest balance first; empty
    /// accounts only with `includeEmptyAccounts`. Malformed accounts are skipped.
    QCoro::Task<QList<SolanaTokenBalanceModel>> loadSplTokenBalances(QString owner, bool includeEmptyAccounts = false);
    /// The mint's metadata, or nothing when the account is no SPL mint.
    QCoro::Task<std::optional<SolanaMintMetadata>> getMintMetadata(QString mint);

    /// "Es9v...nE2z" for a text of 11 or more characters; a shorter text as is.
    static QString shortMint(const QString& mint);

private:
    SolanaRpcService& m_rpc;
};

} // namespace corvane
