#pragma once

#include "utils/big_int.h"
#include "utils/errors.h"

#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A Solana swap transaction that an aggregator serialised is read twice before it is signed:
// statically (who pays, who signs, which programs it calls) and through a simulation of its
// effect on the wallet's own accounts.
namespace corvane {

/// A signed swap whose broadcast answer was lost and that no node knows yet: it may still
/// land, so it is recorded as pending and never signed again. Carries the signature.
class SolanaSwapMaybeSentError : public AppError {
public:
    explicit SolanaSwapMaybeSentError(QString signature)
        : AppError(QStringLiteral("The swap may have been submitted. Check Activity before trying again.")), m_signature(std::move(signature))
    {
    }
    const QString& signature() const noexcept { return m_signature; }

private:
    QString m_signature;
};

/// What the user reviewed for one Solana swap, in atomic units. Mints are Base58; none (or
/// the wrapped-SOL mint) stands for SOL itself.
struct ReviewedSolanaSwap {
    QString wallet{};
    std::optional<QString> soldMint{};
    BigInt soldAtomic{0};
    std::optional<QString> boughtMint{};
    BigInt minOutAtomic{0};
};

/// Programs a Jupiter swap may call at top level: the aggregator's program, Compute Budget,
/// System, Token, Token-2022 and Associated Token.
const QStringList& jupiterAllowedPrograms();

/// Reads the transaction without trusting it and gives the most lamports it may charge in
/// network fees (base fee and the compute-unit price times the limit it sets). Throws
/// SwapTransactionMismatchError unless the wallet is the fee payer and the only signer, each
/// instruction calls a program of the table, System is used only for transfers, the token
/// programs only to sync or close wrapped SOL, and the compute-unit price stays sane.
BigInt checkJupiterTransactionShape(QByteArrayView transaction, const QString& wallet);

/// The wallet's accounts whose balances decide the check, in a fixed order: the wallet, then
/// its associated token account of each side's mint under Token and under Token-2022.
QStringList jupiterWatchedAccounts(const ReviewedSolanaSwap& reviewed);

/// One watched account as a node reports it with the jsonParsed encoding.
struct SolanaWatchedAccount {
    bool exists = false;
    BigInt lamports{0};
    std::optional<QString> mint{};  ///< set for a token account
    std::optional<QString> owner{};
    BigInt tokenAmount{0};
};
/// Reads an account entry (null or absent: an account that does not exist). Throws
/// SwapTransactionMismatchError for an entry that is not of the form.
SolanaWatchedAccount readWatchedAccount(const QJsonValue& entry);

/// Compares the watched accounts before and after the simulated swap (same order as
/// `jupiterWatchedAccounts`): SOL that leaves the wallet (its lamports and those of its token
/// accounts together, so rent deposits stay the wallet's) at most the sold amount when SOL is
/// sold plus `feeLamports`; the sold token's decrease at most the reviewed amount; the bought
/// side's increase at least the reviewed minimum. Throws SwapTransactionMismatchError.
void checkSimulatedBalances(const ReviewedSolanaSwap& reviewed, const QList<SolanaWatchedAccount>& before,
                            const QList<SolanaWatchedAccount>& after, const BigInt& feeLamports);

} // namespace corvane
