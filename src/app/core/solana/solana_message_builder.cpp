#include "core/solana/solana_message_builder.h"

#include "core/solana/solana_pda.h"
#include "utils/errors.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace corvane {

namespace {

constexpr const char* kSystemProgram = "11111111111111111111111111111111";
constexpr const char* kComputeBudgetProgram = "ComputeBudget111111111111111111111111111111";
constexpr const char* kRentSysvar = "SysvarRent111111111111111111111111111111111";

struct AccountMeta {
    QByteArray pubkey;
    bool isSigner = false;
    bool isWritable = false;
};

struct Instruction {
    int programIdIndex = 0;
    QList<int> accountIndexes;
    QByteArray data;
};

QByteArray littleEndian(quint64 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

QByteArray decodeKey(const QString& text)
{
    return SolanaPda::decodeBase58(text);
}

void requireKey(const QByteArray& key, const QString& failure)
{
    if (key.size() != 32) throw InvalidArgumentError(failure);
}

void computeBudgetInstructions(int computeBudgetIndex, qint64 priorityFee, QList<Instruction>* into)
{
    into->append({computeBudgetIndex, {}, SolanaMessageBuilder::encodeComputeUnitLimitData()});
    into->append({computeBudgetIndex, {}, SolanaMessageBuilder::encodeComputeUnitPriceData(priorityFee)});
}

QByteArray serialize(int signers, int readOnlySigned, int readOnlyUnsigned, const QList<QByteArray>& keys,
                     const QByteArray& blockhash, const QList<Instruction>& instructions)
{
    QByteArray out;
    out.append(static_cast<char>(signers));
    out.append(static_cast<char>(readOnlySigned));
    out.append(static_cast<char>(readOnlyUnsigned));
    out.append(SolanaMessageBuilder::encodeShortVecLength(keys.size()));
    for (const QByteArray& key : keys) out.append(key);
    out.append(blockhash);
    out.append(SolanaMessageBuilder::encodeShortVecLength(instructions.size()));
    for (const Instruction& instruction : instructions) {
        out.append(static_cast<char>(instruction.programIdIndex));
        out.append(SolanaMessageBuilder::encodeShortVecLength(instruction.accountIndexes.size()));
        for (int index : instruction.accountIndexes) out.append(static_cast<char>(index));
        out.append(SolanaMessageBuilder::encodeShortVecLength(instruction.data.size()));
        out.append(instruction.data);
    }
    return out;
}

// Sequential reader of a message; any overrun is a malformed message.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}
    int byte()
    {
        need(1);
        return static_cast<unsigned char>(m_bytes[m_pos++]);
    }
    int shortVec()
    {
        try {
            const SolanaShortVecResult r = SolanaMessageBuilder::decodeShortVec(m_bytes.sliced(m_pos));
            m_pos += r.length;
            return r.value;
        } catch (const AppError&) {
            fail();
        }
    }
    QByteArray take(qsizetype n)
    {
        need(n);
        const QByteArray out = m_bytes.sliced(m_pos, n).toByteArray();
        m_pos += n;
        return out;
    }
    void skip(qsizetype n)
    {
        need(n);
        m_pos += n;
    }
    bool atEnd() const { return m_pos == m_bytes.size(); }
    [[noreturn]] static void fail() { throw FormatError(QStringLiteral("Invalid transaction message")); }

private:
    void need(qsizetype n) const
    {
        if (n < 0 || m_bytes.size() - m_pos < n) fail();
    }
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

} // namespace

QByteArray SolanaMessageBuilder::encodeShortVecLength(qint64 value)
{
    if (value < 0) throw RangeError(QStringLiteral("Value must be >= 0"));
    QByteArray out;
    quint64 rest = static_cast<quint64>(value);
    while (rest > 0x7F) {
        out.append(static_cast<char>((rest & 0x7F) | 0x80));
        rest >>= 7;
    }
    out.append(static_cast<char>(rest));
    return out;
}

SolanaShortVecResult SolanaMessageBuilder::decodeShortVec(QByteArrayView bytes)
{
    int value = 0;
    for (int i = 0; i < 3; ++i) {
        if (i >= bytes.size()) throw FormatError(QStringLiteral("Invalid compact-u16 encoding"));
        const int b = static_cast<unsigned char>(bytes[i]);
        // A third byte carries only the top two bits of 16.
        if (i == 2 && b > 0x03) throw FormatError(QStringLiteral("compact-u16 value too large"));
        value |= (b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) {
            // A zero last byte after the first says nothing: one value, one encoding.
            if (i > 0 && b == 0) throw FormatError(QStringLiteral("Invalid compact-u16 encoding"));
            return {value, i + 1};
        }
    }
    throw FormatError(QStringLiteral("compact-u16 value too large"));
}

QByteArray SolanaMessageBuilder::encodeComputeUnitLimitData()
{
    return QByteArray(1, '\x02') + littleEndian(computeUnitLimit, 4);
}

QByteArray SolanaMessageBuilder::encodeComputeUnitPriceData(qint64 microLamports)
{
    return QByteArray(1, '\x03') + littleEndian(microLamports < 0 ? 0 : static_cast<quint64>(microLamports), 8);
}

QByteArray SolanaMessageBuilder::encodeSystemTransferData(qint64 lamports)
{
    if (lamports <= 0) throw RangeError(QStringLiteral("Amount must be greater than 0"));
    return littleEndian(2, 4) + littleEndian(static_cast<quint64>(lamports), 8);
}

QByteArray SolanaMessageBuilder::encodeSplTransferData(const BigInt& amount)
{
    if (amount < 0) throw RangeError(QStringLiteral("Token amount must not be negative"));
    if (amount > BigInt(std::numeric_limits<quint64>::max()))
        throw RangeError(QStringLiteral("Token amount exceeds the largest amount a Solana token transfer can carry"));
    return QByteArray(1, '\x03') + bigIntToLittleEndian(amount);
}

QByteArray SolanaMessageBuilder::bigIntToLittleEndian(const BigInt& value)
{
    if (value < 0) return QByteArray(8, '\0');
    const BigInt low = value & BigInt(std::numeric_limits<quint64>::max());
    return littleEndian(low.convert_to<quint64>(), 8);
}

QByteArray SolanaMessageBuilder::buildSystemTransferMessage(const QString& sender, qint64 lamports, qint64 priorityFee,
                                                            const QString& recentBlockhash, const QString& recipient)
{
    const QByteArray from = decodeKey(sender);
    const QByteArray to = decodeKey(recipient);
    const QByteArray blockhash = decodeKey(recentBlockhash);
    const QByteArray computeBudget = decodeKey(QString::fromLatin1(kComputeBudgetProgram));
    const QByteArray system = decodeKey(QString::fromLatin1(kSystemProgram));
    for (const QByteArray* key : {&from, &to, &blockhash, &computeBudget})
        requireKey(*key, QStringLiteral("Invalid Solana account or blockhash encoding"));

    QList<Instruction> instructions;
    computeBudgetInstructions(3, priorityFee, &instructions);
    instructions.append({2, {0, 1}, encodeSystemTransferData(lamports)});
    return serialize(1, 0, 2, {from, to, system, computeBudget}, blockhash, instructions);
}

QByteArray SolanaMessageBuilder::buildCloseTokenAccountMessage(qint64 priorityFee, const QString& owner,
                                                               const QString& recentBlockhash,
                                                               const QString& tokenAccount)
{
    const QByteArray ownerKey = decodeKey(owner);
    const QByteArray account = decodeKey(tokenAccount);
    const QByteArray tokenProgram = decodeKey(QString::fromLatin1(SolanaPda::splTokenProgramId));
    const QByteArray computeBudget = decodeKey(QString::fromLatin1(kComputeBudgetProgram));
    const QByteArray blockhash = decodeKey(recentBlockhash);
    requireKey(ownerKey, QStringLiteral("Invalid Solana pubkey for owner"));
    requireKey(account, QStringLiteral("Invalid Solana pubkey for tokenAccount"));
    requireKey(tokenProgram, QStringLiteral("Invalid Solana pubkey for tokenProgram"));
    requireKey(computeBudget, QStringLiteral("Invalid Solana pubkey for computeBudgetProgram"));
    requireKey(blockhash, QStringLiteral("Invalid Solana pubkey for recentBlockhash"));

    QList<Instruction> instructions;
    computeBudgetInstructions(3, priorityFee, &instructions);
    instructions.append({2, {1, 0, 0}, QByteArray(1, '\x09')});
    return serialize(1, 0, 2, {ownerKey, account, tokenProgram, computeBudget}, blockhash, instructions);
}

QByteArray SolanaMessageBuilder::buildSplTransferMessage(const SolanaSplTransferRequest& r)
{
    const QByteArray payer = decodeKey(r.payer);
    const QByteArray authority = decodeKey(r.authority);
    const QByteArray source = decodeKey(r.source);
    const QByteArray destination = decodeKey(r.destination);
    const QByteArray owner = decodeKey(r.owner);
    const QByteArray mint = decodeKey(r.mint);
    const QByteArray blockhash = decodeKey(r.recentBlockhash);
    const QByteArray system = decodeKey(QString::fromLatin1(kSystemProgram));
    const QByteArray tokenProgram = decodeKey(QString::fromLatin1(SolanaPda::splTokenProgramId));
    const QByteArray ataProgram = decodeKey(QString::fromLatin1(SolanaPda::associatedTokenProgramId));
    const QByteArray rent = decodeKey(QString::fromLatin1(kRentSysvar));
    const QByteArray computeBudget = decodeKey(QString::fromLatin1(kComputeBudgetProgram));
    const QList<std::pair<const QByteArray*, const char*>> checks{
        {&payer, "payer"},           {&authority, "authority"},
        {&source, "source"},         {&destination, "destination"},
        {&owner, "owner"},           {&mint, "mint"},
        {&blockhash, "blockhash"},   {&system, "system"},
        {&tokenProgram, "token program"}, {&ataProgram, "associated token program"},
        {&rent, "rent sysvar"},      {&computeBudget, "compute budget program"},
    };
    for (const auto& [key, name] : checks)
        requireKey(*key, QStringLiteral("Invalid Solana pubkey for ") + QLatin1String(name));
    // Checked before any ordering work so an unsendable amount never yields a message.
    const QByteArray transferData = encodeSplTransferData(r.amount);

    QList<AccountMeta> metas;
    const auto addMeta = [&metas](const QByteArray& key, bool isSigner, bool isWritable) {
        for (AccountMeta& meta : metas) {
            if (meta.pubkey == key) {
                meta.isSigner = meta.isSigner || isSigner;
                meta.isWritable = meta.isWritable || isWritable;
                return;
            }
        }
        metas.append({key, isSigner, isWritable});
    };
    addMeta(payer, true, true);
    addMeta(computeBudget, false, false);
    if (r.createDestination) {
        addMeta(destination, false, true);
        for (const QByteArray* key : {&owner, &mint, &system, &tokenProgram, &rent, &ataProgram})
            addMeta(*key, false, false);
    }
    addMeta(source, false, true);
    addMeta(destination, false, true);
    addMeta(authority, true, false);
    addMeta(tokenProgram, false, false);

    QList<AccountMeta> signers;
    QList<AccountMeta> writable;
    QList<AccountMeta> readOnly;
    for (const AccountMeta& meta : metas) {
        if (meta.isSigner) signers.append(meta);
        else if (meta.isWritable) writable.append(meta);
        else readOnly.append(meta);
    }
    std::stable_sort(signers.begin(), signers.end(), [&payer](const AccountMeta& a, const AccountMeta& b) {
        const bool aPayer = a.pubkey == payer;
        const bool bPayer = b.pubkey == payer;
        if (aPayer != bPayer) return aPayer;
        return a.isWritable && !b.isWritable;
    });

    QList<QByteArray> keys;
    int readOnlySigned = 0;
    for (const AccountMeta& meta : signers) {
        keys.append(meta.pubkey);
        if (!meta.isWritable) ++readOnlySigned;
    }
    for (const AccountMeta& meta : writable) keys.append(meta.pubkey);
    for (const AccountMeta& meta : readOnly) keys.append(meta.pubkey);
    const auto indexOf = [&keys](const QByteArray& key) {
        const qsizetype index = keys.indexOf(key);
        if (index < 0) throw StateError(QStringLiteral("Missing account key"));
        return static_cast<int>(index);
    };

    QList<Instruction> instructions;
    computeBudgetInstructions(indexOf(computeBudget), r.priorityFee, &instructions);
    if (r.createDestination) {
        instructions.append({indexOf(ataProgram),
                             {indexOf(payer), indexOf(destination), indexOf(owner), indexOf(mint), indexOf(system),
                              indexOf(tokenProgram), indexOf(rent)},
                             {}});
    }
    instructions.append({indexOf(tokenProgram), {indexOf(source), indexOf(destination), indexOf(authority)},
                         transferData});
    return serialize(static_cast<int>(signers.size()), readOnlySigned, static_cast<int>(readOnly.size()), keys,
                     blockhash, instructions);
}

SolanaMessageInfo SolanaMessageBuilder::decodeMessage(QByteArrayView message)
{
    Reader reader(message);
    SolanaMessageInfo info;
    int first = reader.byte();
    if (first & 0x80) {
        info.version = first & 0x7F;
        // Only version 0 exists; a later version's layout is unknown, so it is not signed.
        if (info.version != 0) Reader::fail();
        first = reader.byte();
    }
    info.requiredSignatures = first;
    info.readOnlySigned = reader.byte();
    info.readOnlyUnsigned = reader.byte();
    const int keyCount = reader.shortVec();
    for (int i = 0; i < keyCount; ++i) info.staticKeys.append(reader.take(32));
    if (info.requiredSignatures < 1 || info.requiredSignatures > keyCount
        || info.readOnlySigned >= info.requiredSignatures
        || info.readOnlyUnsigned > keyCount - info.requiredSignatures)
        Reader::fail();
    info.recentBlockhash = reader.take(32);

    struct RawInstruction {
        int program;
        QList<int> accounts;
        QByteArray data;
    };
    QList<RawInstruction> raw;
    info.instructionCount = reader.shortVec();
    for (int i = 0; i < info.instructionCount; ++i) {
        RawInstruction instruction{reader.byte(), {}, {}};
        const int accounts = reader.shortVec();
        for (int a = 0; a < accounts; ++a) instruction.accounts.append(reader.byte());
        instruction.data = reader.take(reader.shortVec());
        raw.append(instruction);
    }
    int loadedKeys = 0;
    if (info.version == 0) {
        const int tables = reader.shortVec();
        for (int t = 0; t < tables; ++t) {
            reader.skip(32);
            const int writableCount = reader.shortVec();
            reader.skip(writableCount);
            const int readOnlyCount = reader.shortVec();
            reader.skip(readOnlyCount);
            loadedKeys += writableCount + readOnlyCount;
        }
    }
    if (!reader.atEnd()) Reader::fail();
    // Programs must be static keys; accounts may also come from lookup tables.
    for (const RawInstruction& instruction : raw) {
        if (instruction.program >= keyCount) Reader::fail();
        for (int account : instruction.accounts)
            if (account >= keyCount + loadedKeys) Reader::fail();
        info.instructions.append({info.staticKeys.at(instruction.program), instruction.accounts, instruction.data});
    }
    return info;
}

} // namespace corvane
