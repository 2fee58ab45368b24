#include "core/encoding/segwit_address_codec.h"

#include "core/encoding/bech32.h"
#include "utils/errors.h"

namespace corvane {

namespace {

bool programLengthAllowed(int version, qsizetype length) noexcept
{
    if (length < 2 || length > 40) return false;
    return version != 0 || length == 20 || length == 32;
}

} // namespace

QString SegwitAddressCodec::encode(QStringView hrp, int version, QByteArrayView program)
{
    if (version < 0 || version > 16 || !programLengthAllowed(version, program.size())) {
        throw InvalidArgumentError(QStringLiteral("Invalid segwit version or program"));
    }
    QByteArray values(1, static_cast<char>(version));
    values.append(*Bech32::convertBits(program, 8, 5, true));
    return Bech32::encode(hrp, values, version == 0 ? Bech32Encoding::bech32 : Bech32Encoding::bech32m);
}

std::optional<SegwitAddress> SegwitAddressCodec::decode(QStringView hrp, QStringView address)
{
    const std::optional<Bech32Data> data = Bech32::decode(address);
    if (!data || data->hrp != hrp.toString().toLower() || data->values.isEmpty()) return std::nullopt;
    const int version = static_cast<std::uint8_t>(data->values[0]);
    if (version > 16) return std::nullopt;
    const Bech32Encoding expected = version == 0 ? Bech32Encoding::bech32 : Bech32Encoding::bech32m;
    if (data->encoding != expected) return std::nullopt;
    std::optional<QByteArray> program = Bech32::convertBits(QByteArrayView(data->values).sliced(1), 5, 8, false);
    if (!program || !programLengthAllowed(version, program->size())) return std::nullopt;
    return SegwitAddress{version, std::move(*program)};
}

} // namespace corvane
