#pragma once

#include "utils/big_int.h"

#include <QString>
#include <optional>

namespace corvane {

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

    bool operator==(const PaymentUriParseResult&) const = default;
};

/// Reads WalletConnect pairing texts ("wc:"), EIP-681 "ethereum:" payment URIs (native
/// payments and the "transfer" function), BIP-21 "bitcoin:" URIs, Solana Pay "solana:" URIs
/// and plain EVM, Solana or Bitcoin addresses. Only parses: no network, no token lookup.
class PaymentUriParser {
public:
    /// The request in `text` (trimmed; schemes in any letter case), or nothing when the text
    /// is none of the forms above. A request is refused as a whole, never read in part, when
    /// an address does not validate, an EIP-681 function other than "transfer" is named, an
    /// amount is not a plain number (decimal; hexadecimal "0x…" for EIP-681 integers) or has
    /// more fraction digits than the coin, an EIP-681 integer exceeds 256 bits, or a BIP-21
    /// URI carries a "req-" parameter it does not know. Never throws.
    static std::optional<PaymentUriParseResult> tryParse(const QString& text);
};

} // namespace corvane
