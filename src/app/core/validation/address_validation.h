#pragma once

#include <QString>
#include <QStringView>

namespace corvane {

/// The Bitcoin network an address belongs to. The checks only tell `mainnet` apart from
/// every other network.
enum class BitcoinNetwork { mainnet, testnet };

/// "BitcoinNetwork.mainnet" or "BitcoinNetwork.testnet".
QString bitcoinNetworkName(BitcoinNetwork network);

/// Whether a text has the form of a receiving address of a chain family. Every check
/// removes surrounding whitespace first, is synchronous and free of side effects, and
/// never throws: malformed input of any kind is simply false. Only the form is decided,
/// never whether the address exists on chain.
class AddressValidation {
public:
    /// "0x" (lower-case x) and 40 hexadecimal digits; in mixed case the EIP-55 checksum
    /// must hold, all lower or all upper case is accepted without one.
    static bool isValidEvmAddress(QStringView text);

    /// A Base58Check address of 25 bytes is judged by its version byte alone: 0x00 or 0x05
    /// on `mainnet`, 0x6f or 0xc4 on other networks. Otherwise a segwit address with the
    /// part "bc" (mainnet) or "tb" (others): version 0 with a Bech32 checksum and a 20- or
    /// 32-byte program, version 1 with a Bech32m checksum and a 32-byte program, versions
    /// 2..16 with a Bech32m checksum and a 2..40-byte program.
    static bool isValidBitcoinAddress(QStringView text, BitcoinNetwork network = BitcoinNetwork::mainnet);

    /// "41" and 40 more hexadecimal digits (with or without a leading "0x"), or a text
    /// beginning with "T" whose Base58Check payload is 21 bytes starting with 0x41.
    static bool isValidTronAddress(QStringView text);

    /// Base58 that decodes to exactly 32 bytes.
    static bool isValidSolanaAddress(QStringView text);

    /// 64 hexadecimal digits, with or without a leading "0x".
    static bool isValidSuiAddress(QStringView text);
};

} // namespace corvane
