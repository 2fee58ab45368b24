#include "core/slip10.h"

#include "core/crypto/hmac.h"
#include "utils/errors.h"

namespace corvane {

Slip10Node Slip10::master(QByteArrayView seed)
{
    SecretBytes digest = hmacSha512(QByteArrayView("ed25519 seed"), seed);
    return {digest.mid(0, 32), digest.mid(32, 32)};
}

Slip10Node Slip10::deriveHardened(const Slip10Node& parent, qint64 index)
{
    if (index < 0) throw InvalidArgumentError(QStringLiteral("Index must be >= 0"));
    if (index >= 0x80000000LL) throw RangeError(QStringLiteral("Index must be below 2^31"));
    SecretBytes data;
    data.append(std::uint8_t{0});
    data.append(parent.key);
    data.append(ser32(static_cast<std::uint32_t>(index) | 0x80000000u));
    SecretBytes digest = hmacSha512(parent.chainCode, data);
    return {digest.mid(0, 32), digest.mid(32, 32)};
}

Slip10Node Slip10::derivePath(const Slip10Node& node, const QList<qint64>& indexes)
{
    Slip10Node current = node;
    for (qint64 index : indexes) current = deriveHardened(current, index);
    return current;
}

QByteArray Slip10::ser32(std::uint32_t index)
{
    QByteArray out(4, '\0');
    out[0] = static_cast<char>(index >> 24);
    out[1] = static_cast<char>(index >> 16);
    out[2] = static_cast<char>(index >> 8);
    out[3] = static_cast<char>(index);
    return out;
}

} // namespace corvane
