#include "core/swap/jupiter_transaction_check.h"

#include "core/solana/solana_message_builder.h"
#include "core/solana/solana_pda.h"
#include "core/swap/swap_transaction_check.h"

#include <QJsonArray>
#include <QJsonObject>

namespace corvane {

namespace {

// Program ids as the programs' publishers list them: Jupiter's v6 aggregator (station.jup.ag
// documentation) and the Solana Program Library's Compute Budget, System, Token, Token-2022
// and Associated Token programs (spl.solana.com).
constexpr const char* kJupiterProgram = "JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4";
constexpr const char* kComputeBudgetProgram = "ComputeBudget111111111111111111111111111111";
constexpr const char* kSystemProgram = "11111111111111111111111111111111";
constexpr const char* kTokenProgram = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
constexpr const char* kToken2022Program = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb";
constexpr const char* kAssociatedTokenProgram = "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL";
constexpr const char* kWrappedSolMint = "So11111111111111111111111111111111111111112";

constexpr qint64 kBaseFeeLamports = 5000;
// A compute-unit price above this (micro-lamports) is no priority fee but a way to burn the
// wallet's SOL: real answers stay far below it.
constexpr quint64 kMaxComputeUnitPrice = 50'000'000;
constexpr quint64 kDefaultComputeUnitLimit = 1'400'000;

[[noreturn]] void mismatch() { throw SwapTransactionMismatchError(); }

/// Reads the message's parts in order, refusing anything that runs past its end.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}
    quint8 byte()
    {
        if (m_at >= m_bytes.size()) mismatch();
        return quint8(m_bytes[m_at++]);
    }
    qint64 shortVec()
    {
        if (m_at >= m_bytes.size()) mismatch();
        try {
            const SolanaShortVecResult read = SolanaMessageBuilder::decodeShortVec(m_bytes.sliced(m_at));
            m_at += read.length;
            return read.value;
        } catch (const std::exception&) {
            mismatch();
        }
    }
    QByteArrayView take(qint64 n)
    {
        if (n < 0 || m_at + n > m_bytes.size()) mismatch();
        const QByteArrayView part = m_bytes.sliced(m_at, n);
        m_at += n;
        return part;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

quint64 littleEndian(QByteArrayView data, qsizetype from, int size)
{
    if (data.size() < from + size) mismatch();
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | quint8(data[from + i]);
    return value;
}

bool isSol(const std::optional<QString>& mint) { return !mint || mint->trimmed() == QLatin1String(kWrappedSolMint); }

QString ataOf(const QString& owner, const QString& program, const QString& mint)
{
    return SolanaPda::findProgramAddress(
        {SolanaPda::decodeBase58(owner), SolanaPda::decodeBase58(program), SolanaPda::decodeBase58(mint)});
}

/// The token amount of `mint` the wallet holds across the watched accounts.
BigInt tokenHeld(const QList<SolanaWatchedAccount>& accounts, const QString& wallet, const QString& mint)
{
    BigInt total = 0;
    for (const SolanaWatchedAccount& a : accounts)
        if (a.exists && a.mint == mint && a.owner == wallet) total += a.tokenAmount;
    return total;
}

/// SOL the wallet holds: its own lamports and those of its token accounts.
BigInt solHeld(const QList<SolanaWatchedAccount>& accounts)
{
    BigInt total = 0;
    for (const SolanaWatchedAccount& a : accounts)
        if (a.exists) total += a.lamports;
    return total;
}

} // namespace

const QStringList& jupiterAllowedPrograms()
{
    static const QStringList programs{QString::fromLatin1(kJupiterProgram),   QString::fromLatin1(kComputeBudgetProgram),
                                      QString::fromLatin1(kSystemProgram),    QString::fromLatin1(kTokenProgram),
                                      QString::fromLatin1(kToken2022Program), QString::fromLatin1(kAssociatedTokenProgram)};
    return programs;
}

BigInt checkJupiterTransactionShape(QByteArrayView transaction, const QString& wallet)
{
    Reader tx(transaction);
    const qint64 signatures = tx.shortVec();
    if (signatures != 1) mismatch();
    tx.take(64 * signatures);

    quint8 first = tx.byte();
    const bool versioned = (first & 0x80) != 0;
    if (versioned) {
        if ((first & 0x7f) != 0) mismatch();  // only version 0 is known
        first = tx.byte();
    }
    const int required = first;
    tx.byte();  // read-only signed
    tx.byte();  // read-only unsigned
    if (required != 1) mismatch();
    const qint64 keyCount = tx.shortVec();
    if (keyCount < 1 || keyCount > 256) mismatch();
    QStringList keys;
    for (qint64 i = 0; i < keyCount; ++i) keys.append(SolanaPda::encodeBase58(tx.take(32)));
    if (keys.first() != wallet.trimmed()) mismatch();
    tx.take(32);  // recent blockhash

    std::optional<quint64> unitLimit;
    quint64 unitPrice = 0;
    const qint64 instructions = tx.shortVec();
    if (instructions < 1 || instructions > 64) mismatch();
    for (qint64 i = 0; i < instructions; ++i) {
        const int programIndex = tx.byte();
        // Programs are never loaded from lookup tables, so each is one of the static keys.
        if (programIndex >= keys.size()) mismatch();
        const QString program = keys.at(programIndex);
        tx.take(tx.shortVec());  // account indexes, one byte each
        const QByteArrayView data = tx.take(tx.shortVec());
        if (!jupiterAllowedPrograms().contains(program)) mismatch();
        if (program == QLatin1String(kComputeBudgetProgram)) {
            if (data.isEmpty()) mismatch();
            if (quint8(data[0]) == 2) unitLimit = littleEndian(data, 1, 4);
            else if (quint8(data[0]) == 3) unitPrice = littleEndian(data, 1, 8);
            else if (quint8(data[0]) != 1 && quint8(data[0]) != 4) mismatch();
        } else if (program == QLatin1String(kSystemProgram)) {
            // Wrapping SOL is a transfer to the wallet's own token account; the simulation
            // tells where it went.
            if (littleEndian(data, 0, 4) != 2) mismatch();
        } else if (program == QLatin1String(kTokenProgram) || program == QLatin1String(kToken2022Program)) {
            // Only wrapped SOL's bookkeeping: no transfer, approval or change of authority.
            if (data.isEmpty() || (quint8(data[0]) != 9 && quint8(data[0]) != 17)) mismatch();
        } else if (program == QLatin1String(kAssociatedTokenProgram)) {
            if (!data.isEmpty() && (data.size() != 1 || quint8(data[0]) > 1)) mismatch();
        }
    }
    if (versioned) {
        const qint64 lookups = tx.shortVec();
        for (qint64 i = 0; i < lookups; ++i) {
            tx.take(32);
            tx.take(tx.shortVec());
            tx.take(tx.shortVec());
        }
    }
    if (!tx.atEnd()) mismatch();
    if (unitPrice > kMaxComputeUnitPrice) mismatch();
    const quint64 limit = unitLimit.value_or(kDefaultComputeUnitLimit);
    const BigInt priority = (BigInt(unitPrice) * BigInt(limit) + 999'999) / 1'000'000;
    return BigInt(kBaseFeeLamports) + priority;
}

QStringList jupiterWatchedAccounts(const ReviewedSolanaSwap& reviewed)
{
    const QString wallet = reviewed.wallet.trimmed();
    QStringList accounts{wallet};
    const QString sold = isSol(reviewed.soldMint) ? QString::fromLatin1(kWrappedSolMint) : reviewed.soldMint->trimmed();
    const QString bought = isSol(reviewed.boughtMint) ? QString::fromLatin1(kWrappedSolMint) : reviewed.boughtMint->trimmed();
    try {
        for (const QString& mint : {sold, bought}) {
            for (const char* program : {kTokenProgram, kToken2022Program}) {
                const QString ata = ataOf(wallet, QString::fromLatin1(program), mint);
                if (!accounts.contains(ata)) accounts.append(ata);
            }
        }
    } catch (const std::exception&) {
        mismatch();
    }
    return accounts;
}

SolanaWatchedAccount readWatchedAccount(const QJsonValue& entry)
{
    SolanaWatchedAccount account;
    if (entry.isNull() || entry.isUndefined()) return account;
    if (!entry.isObject()) mismatch();
    const QJsonObject object = entry.toObject();
    const QJsonValue lamports = object.value(QLatin1String("lamports"));
    if (!lamports.isDouble() || lamports.toDouble() < 0) mismatch();
    account.exists = true;
    account.lamports = BigInt(qint64(lamports.toDouble()));
    const QJsonValue data = object.value(QLatin1String("data"));
    if (!data.isObject()) return account;  // raw bytes: not a token account the check reads
    const QJsonObject info = data.toObject().value(QLatin1String("parsed")).toObject().value(QLatin1String("info")).toObject();
    if (info.isEmpty() || !info.contains(QLatin1String("mint"))) return account;
    account.mint = info.value(QLatin1String("mint")).toString();
    account.owner = info.value(QLatin1String("owner")).toString();
    const std::optional<BigInt> amount =
        parseBigIntDecimal(info.value(QLatin1String("tokenAmount")).toObject().value(QLatin1String("amount")).toString());
    if (!amount || *amount < 0) mismatch();
    account.tokenAmount = *amount;
    return account;
}

void checkSimulatedBalances(const ReviewedSolanaSwap& reviewed, const QList<SolanaWatchedAccount>& before,
                            const QList<SolanaWatchedAccount>& after, const BigInt& feeLamports)
{
    if (before.size() != after.size() || before.isEmpty()) mismatch();
    const QString wallet = reviewed.wallet.trimmed();
    const bool soldSol = isSol(reviewed.soldMint);
    const bool boughtSol = isSol(reviewed.boughtMint);
    const BigInt solChange = solHeld(after) - solHeld(before);  // negative: SOL left the wallet

    const BigInt solBudget = (soldSol ? reviewed.soldAtomic : BigInt(0)) + feeLamports;
    if (-solChange > solBudget) mismatch();
    if (!soldSol) {
        const QString mint = reviewed.soldMint->trimmed();
        if (tokenHeld(before, wallet, mint) - tokenHeld(after, wallet, mint) > reviewed.soldAtomic) mismatch();
    }
    if (boughtSol) {
        // SOL comes in less the fees the wallet pays out of it.
        if (solChange + feeLamports < reviewed.minOutAtomic) mismatch();
    } else {
        const QString mint = reviewed.boughtMint->trimmed();
        if (tokenHeld(after, wallet, mint) - tokenHeld(before, wallet, mint) < reviewed.minOutAtomic) mismatch();
    }
}

} // namespace corvane
