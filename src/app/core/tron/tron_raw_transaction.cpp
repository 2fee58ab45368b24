#include "core/tron/tron_raw_transaction.h"

#include "utils/errors.h"

namespace corvane {

namespace {

[[noreturn]] void malformed()
{
    throw FormatError(QStringLiteral("Invalid Tron transaction encoding"));
}

// Reads one protobuf message field by field; only the wire types protobuf 3 uses appear.
class ProtoReader {
public:
    explicit ProtoReader(QByteArrayView data) : m_data(data) {}

    bool atEnd() const { return m_pos >= m_data.size(); }

    quint64 varint()
    {
        quint64 value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (atEnd()) malformed();
            const auto byte = static_cast<quint8>(m_data[m_pos++]);
            if (shift == 63 && byte > 1) malformed();
            value |= static_cast<quint64>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return value;
        }
        malformed();
    }

    QByteArrayView bytes()
    {
        const quint64 length = varint();
        if (length > static_cast<quint64>(m_data.size() - m_pos)) malformed();
        const QByteArrayView out = m_data.sliced(m_pos, static_cast<qsizetype>(length));
        m_pos += static_cast<qsizetype>(length);
        return out;
    }

    void skip(int wireType)
    {
        switch (wireType) {
        case 0: varint(); return;
        case 1: advance(8); return;
        case 2: bytes(); return;
        case 5: advance(4); return;
        default: malformed();
        }
    }

private:
    void advance(qsizetype n)
    {
        if (m_data.size() - m_pos < n) malformed();
        m_pos += n;
    }

    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

struct Tag {
    quint64 field;
    int wireType;
};

Tag readTag(ProtoReader& reader)
{
    const quint64 key = reader.varint();
    const Tag tag{key >> 3, static_cast<int>(key & 7)};
    if (tag.field == 0) malformed();
    return tag;
}

void expectWire(const Tag& tag, int wireType)
{
    if (tag.wireType != wireType) malformed();
}

void readContractValue(QByteArrayView value, TronRawTransaction::Contract& contract)
{
    ProtoReader reader(value);
    while (!reader.atEnd()) {
        const Tag tag = readTag(reader);
        if (contract.type == TronRawTransaction::kTransferContract) {
            // TransferContract: owner_address = 1, to_address = 2, amount = 3
            if (tag.field == 1) { expectWire(tag, 2); contract.ownerAddress = reader.bytes().toByteArray(); continue; }
            if (tag.field == 2) { expectWire(tag, 2); contract.toAddress = reader.bytes().toByteArray(); continue; }
            if (tag.field == 3) { expectWire(tag, 0); contract.amount = reader.varint(); continue; }
        } else if (contract.type == TronRawTransaction::kTriggerSmartContract) {
            // TriggerSmartContract: owner_address = 1, contract_address = 2, call_value = 3,
            // data = 4, call_token_value = 5, token_id = 6
            if (tag.field == 1) { expectWire(tag, 2); contract.ownerAddress = reader.bytes().toByteArray(); continue; }
            if (tag.field == 2) { expectWire(tag, 2); contract.contractAddress = reader.bytes().toByteArray(); continue; }
            if (tag.field == 3) { expectWire(tag, 0); contract.callValue = reader.varint(); continue; }
            if (tag.field == 4) { expectWire(tag, 2); contract.data = reader.bytes().toByteArray(); continue; }
            if (tag.field == 5) { expectWire(tag, 0); contract.callTokenValue = reader.varint(); continue; }
            if (tag.field == 6) { expectWire(tag, 0); contract.hasTokenId = reader.varint() != 0; continue; }
        }
        reader.skip(tag.wireType);
    }
}

TronRawTransaction::Contract readContract(QByteArrayView data)
{
    TronRawTransaction::Contract contract;
    QByteArray value;
    bool hasValue = false;
    ProtoReader reader(data);
    while (!reader.atEnd()) {
        const Tag tag = readTag(reader);
        if (tag.field == 1) {  // type
            expectWire(tag, 0);
            const quint64 type = reader.varint();
            contract.type = type > 1000 ? -1 : static_cast<int>(type);
        } else if (tag.field == 2) {  // parameter: google.protobuf.Any
            expectWire(tag, 2);
            ProtoReader any(reader.bytes());
            while (!any.atEnd()) {
                const Tag anyTag = readTag(any);
                if (anyTag.field == 1) { expectWire(anyTag, 2); contract.typeUrl = any.bytes().toByteArray(); }
                else if (anyTag.field == 2) { expectWire(anyTag, 2); value = any.bytes().toByteArray(); hasValue = true; }
                else any.skip(anyTag.wireType);
            }
        } else {
            reader.skip(tag.wireType);
        }
    }
    // The value is read after the whole contract so its type is known whatever the order.
    if (hasValue) readContractValue(value, contract);
    return contract;
}

} // namespace

TronRawTransaction TronRawTransaction::decode(QByteArrayView raw)
{
    TronRawTransaction tx;
    ProtoReader reader(raw);
    while (!reader.atEnd()) {
        const Tag tag = readTag(reader);
        if (tag.field == 11) {  // contract (repeated)
            expectWire(tag, 2);
            tx.contracts.append(readContract(reader.bytes()));
        } else if (tag.field == 18) {  // fee_limit
            expectWire(tag, 0);
            tx.feeLimit = reader.varint();
        } else {
            reader.skip(tag.wireType);
        }
    }
    return tx;
}

} // namespace corvane
