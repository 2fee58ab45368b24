#include "core/solana/solana_pda.h"

#include "core/crypto/hashes.h"
#include "core/multichain/base58_codec.h"
#include "utils/big_int.h"
#include "utils/errors.h"

#include <boost/multiprecision/cpp_int.hpp>

namespace corvane {

namespace {

using boost::multiprecision::cpp_int;

struct CurveConstants {
    cpp_int p;
    cpp_int d;
    cpp_int sqrtM1;
};

const CurveConstants& curve()
{
    static const CurveConstants constants{
        (cpp_int(1) << 255) - 19,
        cpp_int("37095705934669439343138083508754565189542113879843219016388785533085940283555"),
        cpp_int("19681161376707505956807079304988542015446066515923890162744021073123829784752"),
    };
    return constants;
}

cpp_int mod(const cpp_int& value, const cpp_int& p)
{
    cpp_int r = value % p;
    if (r < 0) r += p;
    return r;
}

cpp_int decodeLittleEndian(QByteArrayView bytes)
{
    cpp_int value = 0;
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Fails with the reason when the seeds give no usable address.
QByteArray createProgramAddress(const QList<QByteArray>& seeds, const QByteArray& programId)
{
    QByteArray input;
    for (const QByteArray& seed : seeds) {
        if (seed.size() > 32) throw InvalidArgumentError(QStringLiteral("Seed too long"));
        input.append(seed);
    }
    input.append(programId);
    input.append("ProgramDerivedAddress");
    QByteArray digest = sha256(input);
    if (SolanaPda::isOnCurve(digest)) throw InvalidArgumentError(QStringLiteral("Invalid PDA (on-curve)"));
    return digest;
}

} // namespace

bool SolanaPda::isOnCurve(QByteArrayView bytes)
{
    if (bytes.size() != 32) return false;
    const CurveConstants& c = curve();
    QByteArray copy = bytes.toByteArray();
    copy[31] = static_cast<char>(static_cast<unsigned char>(copy[31]) & 0x7F);
    const cpp_int y = decodeLittleEndian(copy);
    if (y >= c.p) return false;
    const cpp_int y2 = mod(y * y, c.p);
    const cpp_int u = mod(y2 - 1, c.p);
    const cpp_int v = mod(c.d * y2 + 1, c.p);
    const cpp_int v3 = mod(v * v * v, c.p);
    const cpp_int v7 = mod(v3 * v3 * v, c.p);
    const cpp_int exponent = (c.p - 5) / 8;
    const cpp_int uv7 = mod(u * v7, c.p);
    const cpp_int power = boost::multiprecision::powm(uv7, exponent, c.p);
    cpp_int x = mod(u * v3 * power, c.p);
    if (mod(v * x * x, c.p) == u) return true;
    x = mod(x * c.sqrtM1, c.p);
    return mod(v * x * x, c.p) == u;
}

QString SolanaPda::findProgramAddress(const QList<QByteArray>& seeds)
{
    const QByteArray programId = decodeBase58(QString::fromLatin1(associatedTokenProgramId));
    if (programId.size() != 32) throw InvalidArgumentError(QStringLiteral("Invalid program id"));
    for (int bump = 255; bump >= 0; --bump) {
        QList<QByteArray> withBump = seeds;
        withBump.append(QByteArray(1, static_cast<char>(bump)));
        try {
            return encodeBase58(createProgramAddress(withBump, programId));
        } catch (const AppError&) {
            // An on-curve digest or an oversized seed: the next bump may still succeed.
        }
    }
    throw StateError(QStringLiteral("Unable to find a valid program address"));
}

QString SolanaPda::associatedTokenAddress(QStringView owner, QStringView mint)
{
    const QByteArray ownerBytes = decodeBase58(owner);
    const QByteArray mintBytes = decodeBase58(mint);
    const QByteArray tokenProgram = decodeBase58(QString::fromLatin1(splTokenProgramId));
    if (ownerBytes.size() != 32 || mintBytes.size() != 32 || tokenProgram.size() != 32)
        throw InvalidArgumentError(QStringLiteral("Invalid owner/mint/token program"));
    return findProgramAddress({ownerBytes, tokenProgram, mintBytes});
}

QByteArray SolanaPda::decodeBase58(QStringView text)
{
    return Base58Codec::decodeOrThrow(text.trimmed(), Base58Codec::kMaxKeyOrAddressLength);
}

QString SolanaPda::encodeBase58(QByteArrayView bytes)
{
    return Base58Codec::encode(bytes);
}

} // namespace corvane
