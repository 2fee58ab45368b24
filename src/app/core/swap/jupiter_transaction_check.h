#pragma once

#include "core/solana/solana_message_builder.h"
#include "utils/big_int.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

/// Why a serialized Solana swap transaction is not one the wallet signs for its own swap, or
/// nothing when it is. It must be paid and signed by `wallet` alone, and every instruction
/// must be one a Jupiter route uses: the aggregator's program and Compute Budget as they
/// come; System only to fund the wallet's own wrapped-SOL account; Token and Token-2022 only
/// to sync that account or to close one of the wallet's accounts back to the wallet; the
/// Associated Token program only to create the wallet's own accounts, paid by the wallet.
/// Anything else, a program outside that list included, is refused. The reason is for logs
/// and tests.
std::optional<QString> jupiterTransactionMismatch(const SolanaMessageInfo& message, const QString& wallet);

} // namespace corvane

namespace corvane {

/// What the reviewed swap lets a Solana transaction do to the wallet: an empty mint is SOL.
struct SolanaSwapBounds {
    QString soldMint;
    BigInt soldAtomic;
    QString boughtMint;
    BigInt minimumBoughtAtomic;
};

/// Lamports a swap may cost beyond the SOL it sells: the network and priority fees and the
/// rent of the token accounts the route opens (about 0.002 SOL each); 0.01 SOL in all.
inline constexpr qint64 kSolanaSwapFeeAllowanceLamports = 10'000'000;

/// One account as `getMultipleAccounts` or `simulateTransaction` return it with base64 data.
struct SolanaAccountState {
    bool exists = false;
    BigInt lamports;
    QString programOwner;
    QByteArray data;
};
/// Reads one entry of those answers: null is an account that does not exist; anything not of
/// that shape gives nothing.
std::optional<SolanaAccountState> solanaAccountStateFromJson(const QJsonValue& value);

/// Why the simulated effect on the wallet is not the reviewed swap, or nothing when it is.
/// `addresses` are the watched accounts, the wallet first, then its token accounts of the two
/// mints; `before` and `after` their states in that order. SOL spent stays within the SOL sold
/// (if any) plus the fee allowance, the sold token falls by at most the sold amount, and the
/// bought asset rises by at least the reviewed minimum (SOL: less the allowance). Only token
/// accounts owned by the wallet count.
std::optional<QString> solanaSwapEffectMismatch(const SolanaSwapBounds& bounds, const QString& wallet, const QStringList& addresses,
                                                const QList<SolanaAccountState>& before, const QList<SolanaAccountState>& after);

} // namespace corvane
