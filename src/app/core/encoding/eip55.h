#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace corvane {

/// EIP-55 mixed-case checksums of EVM addresses: a hexadecimal letter is upper case
/// exactly when the matching hex digit of Keccak-256(lower-case address digits) is 8 or
/// more.
class Eip55 {
public:
    /// "0x" and the checksummed digits of a 20-byte address. Throws InvalidArgumentError
    /// for any other size.
    static QString checksumAddress(QByteArrayView address);

    /// The checksummed form of "0x" (lower-case x) followed by 40 hexadecimal digits in any
    /// case; the input's own case is not checked. Throws InvalidArgumentError for any other
    /// text.
    static QString checksumAddress(QStringView address);

    /// True for "0x" followed by 40 hexadecimal digits that are all lower case, all upper
    /// case, or cased exactly as the checksum says. No trimming.
    static bool isValid(QStringView address);
};

} // namespace corvane
