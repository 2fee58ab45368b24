// The instructions a Jupiter swap transaction may hold at its top level. The aggregator
// builds the transaction; anything that moves the wallet's funds outside its own route is
// refused before the wallet signs.
#include "core/swap/jupiter_transaction_check.h"

#include "core/solana/solana_pda.h"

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

constexpr quint32 kSystemTransfer = 2;
constexpr char kTokenCloseAccount = 9;
constexpr char kTokenSyncNative = 17;

/// The static key an instruction names at `position`; nothing for one loaded from a lookup
/// table (unknown here) or a position the instruction does not have.
std::optional<QString> accountAt(const SolanaMessageInfo& message, const SolanaMessageInstruction& instruction, int position)
{
    if (position >= instruction.accounts.size()) return std::nullopt;
    const int index = instruction.accounts.at(position);
    if (index < 0 || index >= message.staticKeys.size()) return std::nullopt;
    return SolanaPda::encodeBase58(message.staticKeys.at(index));
}

bool isAccount(const std::optional<QString>& account, const QString& expected) { return account && *account == expected; }

} // namespace

std::optional<QString> jupiterTransactionMismatch(const SolanaMessageInfo& message, const QString& wallet)
{
    if (message.requiredSignatures != 1) return QStringLiteral("signers");
    if (message.staticKeys.isEmpty() || SolanaPda::encodeBase58(message.staticKeys.first()) != wallet)
        return QStringLiteral("fee payer");
    const QString wrappedSol = SolanaPda::associatedTokenAddress(wallet, QString::fromLatin1(kWrappedSolMint));
    for (const SolanaMessageInstruction& instruction : message.instructions) {
        const QString program = SolanaPda::encodeBase58(instruction.program);
        if (program == QLatin1String(kJupiterProgram) || program == QLatin1String(kComputeBudgetProgram)) continue;
        if (program == QLatin1String(kSystemProgram)) {
            if (instruction.data.size() != 12
                || qFromLittleEndian<quint32>(instruction.data.constData()) != kSystemTransfer)
                return QStringLiteral("system instruction");
            if (!isAccount(accountAt(message, instruction, 0), wallet) || !isAccount(accountAt(message, instruction, 1), wrappedSol))
                return QStringLiteral("transfer to another account");
            continue;
        }
        if (program == QLatin1String(kTokenProgram) || program == QLatin1String(kToken2022Program)) {
            if (instruction.data.isEmpty()) return QStringLiteral("token instruction");
            if (instruction.data.at(0) == kTokenSyncNative && instruction.data.size() == 1) {
                if (!isAccount(accountAt(message, instruction, 0), wrappedSol)) return QStringLiteral("token sync");
                continue;
            }
            if (instruction.data.at(0) == kTokenCloseAccount && instruction.data.size() == 1) {
                if (!isAccount(accountAt(message, instruction, 1), wallet) || !isAccount(accountAt(message, instruction, 2), wallet))
                    return QStringLiteral("token close to another account");
                continue;
            }
            return QStringLiteral("token instruction");
        }
        if (program == QLatin1String(kAssociatedTokenProgram)) {
            const bool create = instruction.data.isEmpty() || (instruction.data.size() == 1 && (instruction.data.at(0) == 0 || instruction.data.at(0) == 1));
            if (!create) return QStringLiteral("associated token instruction");
            if (!isAccount(accountAt(message, instruction, 0), wallet) || !isAccount(accountAt(message, instruction, 2), wallet))
                return QStringLiteral("account for another owner");
            continue;
        }
        return QStringLiteral("program ") + program;
    }
    return std::nullopt;
}

} // namespace corvane
