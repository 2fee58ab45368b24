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
    BigInt amount;              ///< atomic units (0 when unreadable)
    double approxAmount = 0.0;  ///< whole tokens, for sorting and display only
    QString uiAmountString;
    /// The node's amount was missing or not a plain non-negative integer: the balance is not
    /// known, which is not the same as empty.
    bool amountUnreadable = false;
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
    /// accounts, and accounts whose amount cannot be read (`amountUnreadable`), only with
    /// `includeEmptyAccounts`. Accounts without a mint or token amount are skipped.
    QCoro::Task<QList<SolanaTokenBalanceModel>> loadSplTokenBalances(QString owner, bool includeEmptyAccounts = false);
    /// The atomic amount the token account `tokenAccount` of `owner` holds now (confirmed
    /// commitment). Throws StateError "The token account's balance could not be read" when
    /// the account is missing, not an SPL token account of `owner`, or its amount unreadable.
    QCoro::Task<BigInt> loadTokenAccountAmount(QString tokenAccount, QString owner);
    /// The mint's metadata, or nothing when the account is no SPL mint.
    QCoro::Task<std::optional<SolanaMintMetadata>> getMintMetadata(QString mint);

    /// "Es9v...nE2z" for a text of 11 or more characters; a shorter text as is.
    static QString shortMint(const QString& mint);

private:
    SolanaRpcService& m_rpc;
};

} // namespace corvane
