#pragma once

#include "models/nft_model.h"
#include "utils/big_int.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvane::evm_transfer {

/// The gas limit of a contract call from its raw estimate. An estimate below 21,000 is
/// replaced by 500,000 for kind "swap", 90,000 for "approve" and 350,000 otherwise (kind is
/// `transferType` trimmed and lower-cased). Then × 1.3 for swaps, × 1.1 when the caller
/// suggested the limit, × 1.2 otherwise (integer division), kept within 21,000..3,000,000.
qint64 bufferContractGasLimit(qint64 estimate, const std::optional<QString>& transferType, bool hasSuggested);

/// Call data from hexadecimal text: trimmed, an optional "0x"/"0X" dropped, an odd digit
/// count read with a leading "0" ("0xabc" is 0a bc), "" and "0x" give no bytes. Nothing when
/// a pair is not hexadecimal.
std::optional<QByteArray> hexToBytes(const QString& text);

/// A token id: trimmed; "" is 0; "0x"/"0X" and up to 64 hex digits; else up to 78 decimal
/// digits. Throws FormatError("Invalid token id") otherwise.
BigInt parseBigIntFlexible(const QString& text);

/// Whole native coins as decimal text (plain "1.5", ".5", "5." or scientific "1e-3",
/// "2.5E+2") to wei: fraction digits past the 18th are cut, never rounded. Empty text and a
/// negative number give 0 (the callers refuse amounts that are not positive). Any other text
/// (grouping "1,000", "0,5", several points, stray characters, more than 78 digits of wei)
/// throws InvalidArgumentError("Invalid amount") rather than being read some other way.
BigInt decimalStringToAtomic(const QString& text);

/// Trimmed text of at most 12 characters as it is; longer: first 8, "...", last 4.
QString shortAddress(const QString& text);

/// `formatAtomicUnits` with at most 4 fraction digits when the amount holds a whole unit,
/// else at most 6.
QString formatTokenAmount(const BigInt& amount, int decimals);

/// The NFT's contract type, upper-cased, contains "1155".
bool isErc1155Nft(const NftModel& nft);

/// The recipient as EIP-55 text: 40 hex digits with an optional "0x"; mixed case must be a
/// valid checksum. `guarded` turns a parse failure into InvalidArgumentError("Invalid
/// recipient address"); otherwise the parser's own error ("Invalid EVM address") is thrown.
QString parseRecipient(const QString& to, bool guarded);

/// One-line summaries of the previews; the arrow is U+2192 with a blank on each side.
/// "Send 1.5 ETH → 0x123456...abcd", with the amount text as typed, trimmed.
QString nativeTransferSummary(const QString& amountText, const QString& symbol, const QString& to);
/// "Send 1,234.5 USDC → ..." with `formatTokenAmount`.
QString erc20TransferSummary(const BigInt& amount, int decimals, const QString& symbol, const QString& to);
/// "Send 3x Sword (#12) → ..." for ERC-1155, "Send Sword (#12) → ..." otherwise.
QString nftTransferSummary(const NftModel& nft, const BigInt& amount, const QString& to);

} // namespace corvane::evm_transfer
