#include "core/encoding/abi_value.h"

#include "core/encoding/eip55.h"
#include "core/encoding/hex_codec.h"
#include "utils/errors.h"

namespace corvane {

AbiValue AbiValue::fromInteger(BigInt value)
{
    AbiValue v;
    v.m_kind = Kind::integer;
    v.m_integer = std::move(value);
    return v;
}

AbiValue AbiValue::fromBool(bool value)
{
    AbiValue v;
    v.m_kind = Kind::boolean;
    v.m_boolean = value;
    return v;
}

AbiValue AbiValue::fromAddress(QByteArrayView address)
{
    if (address.size() != 20) throw InvalidArgumentError(QStringLiteral("Invalid EVM address"));
    AbiValue v;
    v.m_kind = Kind::address;
    v.m_bytes = address.toByteArray();
    return v;
}

AbiValue AbiValue::fromAddress(QStringView address)
{
    if (!Eip55::isValid(address)) throw InvalidArgumentError(QStringLiteral("Invalid EVM address"));
    return fromAddress(HexCodec::decode(address));
}

AbiValue AbiValue::fromBytes(QByteArray bytes)
{
    AbiValue v;
    v.m_kind = Kind::bytes;
    v.m_bytes = std::move(bytes);
    return v;
}

AbiValue AbiValue::fromString(QString text)
{
    AbiValue v;
    v.m_kind = Kind::string;
    v.m_text = std::move(text);
    return v;
}

AbiValue AbiValue::fromList(std::vector<AbiValue> items)
{
    AbiValue v;
    v.m_kind = Kind::list;
    v.m_items = std::move(items);
    return v;
}

AbiValue AbiValue::fromList(std::initializer_list<AbiValue> items) { return fromList(std::vector<AbiValue>(items)); }

QString AbiValue::addressText() const
{
    if (m_kind != Kind::address) throw StateError(QStringLiteral("Not an address value"));
    return Eip55::checksumAddress(QByteArrayView(m_bytes));
}

} // namespace corvane
