#pragma once

#include "utils/big_int.h"

#include <QString>
#include <optional>

namespace corvane {

/// The chain family a request belongs to, decided by its scheme (or, for a plain address,
/// by the one family whose address rules it meets).
enum class PaymentUriFamily { evm, bitcoin, solana };

/// What a scanned, pasted or opened text asks for.
struct PaymentUriParseResult {
    std::optional<QString> to{};           ///< recipient; absent only for a WalletConnect pairing
    std::optional<qint64> chainId{};       ///< EVM chain of an "ethereum:" URI (1 when it names none)
    std::optional<BigInt> amount{};        ///< atomic units (wei, satoshi, lamports, token units)
    /// The requested amount as plain decimal text in the token's own units, where the
    /// parser cannot know the token's decimals (a Solana Pay "spl-token" request). The
    /// caller converts it with the mint's decimals; `amount` is then absent.
    std::optional<QString> decimalAmount{};
    std::optional<QString> tokenAddress{}; ///< token contract (EIP-681 "transfer") or SPL mint
    bool isWalletConnect = false;
    /// Absent only for a WalletConnect pairing.
    std::optional<PaymentUriFamily> family{};

    bool operator==(const PaymentUriParseResult&) const = default;
};

/// Reads WalletConnect pairing texts ("wc:"), EIP-681 "ethereum:" payment URIs (native
/// payments and the "transfer" function), BIP-21 "bitcoin:" URIs, Solana Pay "solana:" URIs
/// and plain EVM, Solana or Bitcoin addresses. Only parses: no network, no token lookup.
class PaymentUriParser {
public:
    /// The request in `text` (trimmed; schemes in any letter case), or nothing when the text
    /// is none of the forms above. A request is refused as a whole, never read in part, when
    /// an address or a Solana Pay "spl-token" mint does not validate, an EIP-681 function
    /// other than "transfer" is named, any percent escape of the query is malformed, an
    /// amount is not a plain number (decimal; for EIP-681 integers also hexadecimal "0x…"
    /// and EIP-681's exponent form where it denotes a whole number, "2.014e18") or has more
    /// fraction digits than the coin, an amount exceeds what the coin can hold (21,000,000
    /// BTC, 2^64 − 1 Solana base units, 2^256 − 1 for EIP-681), or a BIP-21 URI carries a
    /// "req-" parameter (its prefix in any letter case, to be safe). EIP-681 parameter
    /// names are matched literally, BIP-21 and Solana Pay names after percent-decoding,
    /// case-sensitively. A request is refused too when it asks for what the wallet cannot
    /// carry into the payment, so that paying it would lose it: a Solana Pay "memo" or
    /// "reference", or EIP-681 call "data". Never throws.
    static std::optional<PaymentUriParseResult> tryParse(const QString& text);

    /// Why `tryParse` refuses `text`, in words for the user, when the reason is something the
    /// request asks that the wallet cannot carry (kMemoRefusal, kCallDataRefusal); nothing
    /// otherwise.
    static std::optional<QString> refusalReason(const QString& text);

    static const QString kMemoRefusal;
    static const QString kCallDataRefusal;
};

} // namespace corvane
