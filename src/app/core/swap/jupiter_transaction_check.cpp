// The instructions a Jupiter swap transaction may hold at its top level. The aggregator
// builds the transaction; anything that moves the wallet's funds outside its own route is
// refused before the wallet signs.
#include "core/swap/jupiter_transaction_check.h"

#include "core/solana/solana_pda.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtEndian>

namespace corvane {

namespace {

// Program ids as their owners publish them: Jupiter's v6 aggregator, and the Solana
// Program Library's Compute Budget, System, Token, Token-2022 and Associated Token programs.
const char* const kJupiterProgram = "JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4";
const char* const kComputeBudgetProgram = "ComputeBudget111111111111111111111111111111";
const char* const kSystemProgram = "11111111111111111111111111111111";
const char* const kTokenProgram = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
const char* const kToken2022Program = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb";
const char* const kAssociatedTokenProgram = "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL";
const char* const kWrappedSolMint = "So11111111111111111111111111111111111111112";

// The System program numbers its instructions with four little-endian bytes, the token programs
// with a single byte, hence the two constant types.
constexpr quint32 kSystemTransfer = 2;
constexpr char kTokenCloseAccount = 9;
constexpr char kTokenSyncNative = 17;

/// The static key an instruction names at `position`; nothing for one loaded from a lookup
/// table (unknown here) or a position the instruction does not have.
std::optional<QString> accountAt(const SolanaMessageInfo& message, const SolanaMessageInstruction& instruction, int position)
{
    if (position >= instruction.accounts.size()) return std::nullopt;
    const int index = instruction.accounts.at(position);
    // In a versioned message the indexes past the static keys point at lookup-table entries. With
    // 10 static keys, index 9 is the last that resolves, and 10 or above gives nothing.
    if (index < 0 || index >= message.staticKeys.size()) return std::nullopt;
    return SolanaPda::encodeBase58(message.staticKeys.at(index));
}

// An account that could not be resolved never equals the expected one, so a check built on this
// refuses it instead of letting it through.
bool isAccount(const std::optional<QString>& account, const QString& expected) { return account && *account == expected; }

} // namespace

// Works as an allowlist: each instruction must reach a `continue` in its program's branch, and the
// first that does not ends the check with its reason. A further program needs a branch of its own,
// since reaching the end of the loop body refuses it.
std::optional<QString> jupiterTransactionMismatch(const SolanaMessageInfo& message, const QString& wallet)
{
    if (message.requiredSignatures != 1) return QStringLiteral("signers");
    // Solana takes the first static key as fee payer and first signer; with one required signature
    // that makes the wallet the sole signer. The emptiness test has to come first because
    // `first()` needs an element.
    if (message.staticKeys.isEmpty() || SolanaPda::encodeBase58(message.staticKeys.first()) != wallet)
        return QStringLiteral("fee payer");
    const QString wrappedSol = SolanaPda::associatedTokenAddress(wallet, QString::fromLatin1(kWrappedSolMint));
    for (const SolanaMessageInstruction& instruction : message.instructions) {
        const QString program = SolanaPda::encodeBase58(instruction.program);
        // Data and accounts of these two are not looked at here; what the route does to the
        // balances is judged by solanaSwapEffectMismatch, from the account states before and
        // after.
        if (program == QLatin1String(kJupiterProgram) || program == QLatin1String(kComputeBudgetProgram)) continue;
        if (program == QLatin1String(kSystemProgram)) {
            // A transfer is exactly 12 bytes: the 4-byte instruction number and an 8-byte lamport
            // amount. Testing the size first also keeps the 4-byte read inside the data.
            if (instruction.data.size() != 12
                || qFromLittleEndian<quint32>(instruction.data.constData()) != kSystemTransfer)
                return QStringLiteral("system instruction");
            // Account 0 is the source of the transfer and account 1 its destination.
            if (!isAccount(accountAt(message, instruction, 0), wallet) || !isAccount(accountAt(message, instruction, 1), wrappedSol))
                return QStringLiteral("transfer to another account");
            continue;
        }
        if (program == QLatin1String(kTokenProgram) || program == QLatin1String(kToken2022Program)) {
            if (instruction.data.isEmpty()) return QStringLiteral("token instruction");
            // Sync brings the token amount of a wrapped-SOL account in line with the lamports a
            // transfer added to it.
            if (instruction.data.at(0) == kTokenSyncNative && instruction.data.size() == 1) {
                if (!isAccount(accountAt(message, instruction, 0), wrappedSol)) return QStringLiteral("token sync");
                continue;
            }
            if (instruction.data.at(0) == kTokenCloseAccount && instruction.data.size() == 1) {
                // A close pays the account's remaining lamports to account 1 on the authority of
                // account 2, so both must be the wallet.
                if (!isAccount(accountAt(message, instruction, 1), wallet) || !isAccount(accountAt(message, instruction, 2), wallet))
                    return QStringLiteral("token close to another account");
                continue;
            }
            return QStringLiteral("token instruction");
        }
        if (program == QLatin1String(kAssociatedTokenProgram)) {
            // No data or a single 0 means Create, which fails when the account exists; 1 is the
            // idempotent form, which accepts an existing one. Other values are refused.
            const bool create = instruction.data.isEmpty() || (instruction.data.size() == 1 && (instruction.data.at(0) == 0 || instruction.data.at(0) == 1));
            if (!create) return QStringLiteral("associated token instruction");
            // Account 0 pays the rent and account 2 owns the new account.
            if (!isAccount(accountAt(message, instruction, 0), wallet) || !isAccount(accountAt(message, instruction, 2), wallet))
                return QStringLiteral("account for another owner");
            continue;
        }
        return QStringLiteral("program ") + program;
    }
    return std::nullopt;
}

} // namespace corvane

namespace corvane {

namespace {

// The layout every token account of the Token and Token-2022 programs starts with.
constexpr qsizetype kTokenAccountMintEnd = 32;
// Each end is also the offset where the next field starts: mint in bytes 0 to 31, owner in 32 to
// 63, amount in 64 to 71.
constexpr qsizetype kTokenAccountOwnerEnd = 64;
constexpr qsizetype kTokenAccountAmountEnd = 72;

/// The wallet's balance of `mint` summed over the watched accounts (SOL: the wallet's lamports).
BigInt holding(const QString& mint, const QString& wallet, const QStringList& addresses, const QList<SolanaAccountState>& states)
{
    BigInt total = 0;
    for (qsizetype i = 0; i < states.size() && i < addresses.size(); ++i) {
        const SolanaAccountState& s = states.at(i);
        if (!s.exists) continue;
        if (mint.isEmpty()) {
            // Lamports held in the token accounts are left out, so rent paid into a newly opened
            // one shows up as SOL spent.
            if (addresses.at(i) == wallet) total += s.lamports;
            continue;
        }
        if (s.programOwner != QLatin1String(kTokenProgram) && s.programOwner != QLatin1String(kToken2022Program)) continue;
        // Keeps the three reads below inside the data. It is a minimum because Token-2022 accounts
        // can be longer when they carry extensions.
        if (s.data.size() < kTokenAccountAmountEnd) continue;
        if (SolanaPda::encodeBase58(s.data.first(kTokenAccountMintEnd)) != mint) continue;
        if (SolanaPda::encodeBase58(s.data.mid(kTokenAccountMintEnd, kTokenAccountOwnerEnd - kTokenAccountMintEnd)) != wallet) continue;
        total += BigInt(qFromLittleEndian<quint64>(s.data.constData() + kTokenAccountOwnerEnd));
    }
    return total;
}

} // namespace

std::optional<SolanaAccountState> solanaAccountStateFromJson(const QJsonValue& value)
{
    // A missing account is a valid answer, unlike the nullopt of a malformed one. holding() skips
    // it, so an account the swap opens counts from 0.
    if (value.isNull()) return SolanaAccountState{};
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue lamports = o.value(QLatin1String("lamports"));
    const QJsonArray data = o.value(QLatin1String("data")).toArray();
    if (!lamports.isDouble() || lamports.toDouble() < 0 || data.size() != 2 || data.at(1).toString() != QLatin1String("base64"))
        return std::nullopt;
    // Without the abort flag Qt skips illegal characters, and the remaining bytes could shift and
    // yield a wrong mint, owner or amount.
    const auto decoded = QByteArray::fromBase64Encoding(data.at(0).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    SolanaAccountState s;
    s.exists = true;
    // Lamports fit in 64 bits; a double holds them exactly up to 2^53 (9 million SOL).
    s.lamports = BigInt(qint64(lamports.toDouble()));
    s.programOwner = o.value(QLatin1String("owner")).toString();
    s.data = *decoded;
    return s;
}

std::optional<QString> solanaSwapEffectMismatch(const SolanaSwapBounds& bounds, const QString& wallet, const QStringList& addresses,
                                                const QList<SolanaAccountState>& before, const QList<SolanaAccountState>& after)
{
    // Index i must mean the same account in all three lists, since holding() pairs them by
    // position and stops at the shorter one; a short answer would silently lower a balance.
    if (addresses.isEmpty() || addresses.first() != wallet || before.size() != addresses.size() || after.size() != addresses.size())
        return QStringLiteral("the watched accounts were not all answered");
    const BigInt allowance(kSolanaSwapFeeAllowanceLamports);
    const BigInt solChange = holding(QString(), wallet, addresses, after) - holding(QString(), wallet, addresses, before);
    // Selling 1 SOL gives a limit of 1,000,000,000 + 10,000,000 = 1,010,000,000 lamports; selling
    // a token leaves just the 10,000,000. A gain in SOL makes -solChange negative and passes.
    const BigInt solLimit = (bounds.soldMint.isEmpty() ? bounds.soldAtomic : BigInt(0)) + allowance;
    if (-solChange > solLimit) return QStringLiteral("spends %1 lamports, more than %2").arg(toDecimalString(-solChange), toDecimalString(solLimit));
    if (!bounds.soldMint.isEmpty()) {
        // Before minus after, so a fall is positive: 500 before and 380 after is 120 sold, refused
        // when soldAtomic is 100.
        const BigInt sold = holding(bounds.soldMint, wallet, addresses, before) - holding(bounds.soldMint, wallet, addresses, after);
        if (sold > bounds.soldAtomic)
            return QStringLiteral("sells %1, more than the reviewed %2").arg(toDecimalString(sold), toDecimalString(bounds.soldAtomic));
    }
    // Fees and rent eat into a SOL gain, so the allowance is added back: against a minimum of
    // 500,000,000, a gain of 492,000,000 counts as 502,000,000 and passes. A token gain is
    // compared as it is.
    const BigInt bought = bounds.boughtMint.isEmpty()
                              ? solChange + allowance
                              : holding(bounds.boughtMint, wallet, addresses, after) - holding(bounds.boughtMint, wallet, addresses, before);
    if (bought < bounds.minimumBoughtAtomic)
        return QStringLiteral("buys %1, less than the reviewed minimum %2").arg(toDecimalString(bought), toDecimalString(bounds.minimumBoughtAtomic));
    return std::nullopt;
}

} // namespace corvane
