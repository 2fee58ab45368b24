/*
 * Turns Tron address text, either 42 hex digits or checksummed Base58, into 21 bytes: a version
 * byte and a 20-byte account id. The other readers here all go through the one throwing parser.
 */
#include "core/tron/tron_address_codec.h"

#include "core/crypto/hashes.h"
#include "core/encoding/hex_codec.h"
#include "core/multichain/base58_codec.h"
#include "utils/errors.h"

namespace corvane {

QByteArray TronAddressCodec::decode(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    if (trimmed.size() == 42 && trimmed.startsWith(QLatin1String("41"))) {
        const std::optional<QByteArray> bytes = HexCodec::tryDecode(trimmed);
        if (!bytes || bytes->size() != 21) throw FormatError(QStringLiteral("Invalid Tron address length"));
        return *bytes;
    }
    const std::optional<QByteArray> data = Base58Codec::decode(trimmed, Base58Codec::kMaxKeyOrAddressLength);
    // 25 bytes are 21 of payload plus 4 of checksum; checking this first keeps the slices below
    // full length.
    if (!data || data->size() != 25) throw FormatError(QStringLiteral("Invalid Tron address length"));
    const QByteArray payload = data->left(21);
    if (doubleSha256(payload).left(4) != data->right(4))
        throw FormatError(QStringLiteral("Invalid Tron address checksum"));
    if (payload.at(0) != kVersionByte) throw FormatError(QStringLiteral("Invalid Tron address prefix"));
    return payload;
}

std::optional<QByteArray> TronAddressCodec::tryDecode(QStringView text)
{
    // Only `AppError` becomes an empty result; other exceptions still propagate.
    try {
        return decode(text);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

QString TronAddressCodec::toBase58(const QByteArray& addressBytes)
{
    return Base58Codec::encodeCheck(addressBytes);
}

QString TronAddressCodec::accountIdHex(QStringView text)
{
    // Dropping the version byte leaves 20 bytes; unreadable text throws.
    return HexCodec::encode(decode(text).mid(1));
}

bool TronAddressCodec::sameAddress(QStringView a, QStringView b)
{
    const std::optional<QByteArray> left = tryDecode(a);
    const std::optional<QByteArray> right = tryDecode(b);
    // Comparing bytes lets hex and Base58 spellings match; unreadable text equals nothing, even
    // itself.
    return left && right && *left == *right;
}

} // namespace corvane
