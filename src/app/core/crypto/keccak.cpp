#include "core/crypto/keccak.h"

#include "core/crypto/secret_bytes.h"

#include <bit>
#include <cstring>

namespace corvane {

namespace {

constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

constexpr std::size_t kRateLanes = Keccak256::kRate / 8;

inline std::uint64_t loadLane(const std::uint8_t* p) noexcept
{
    std::uint64_t lane;
    std::memcpy(&lane, p, 8);
    if constexpr (std::endian::native == std::endian::big) lane = __builtin_bswap64(lane);
    return lane;
}

inline void storeLane(std::uint8_t* p, std::uint64_t lane) noexcept
{
    if constexpr (std::endian::native == std::endian::big) lane = __builtin_bswap64(lane);
    std::memcpy(p, &lane, 8);
}

// One Keccak-f[1600] round from the lanes A.. into E.., theta, rho, pi, chi and iota
// fused per output plane. Two invocations with the roles swapped make a loop step, so the
// state never needs copying between rounds.
#define CORVANE_KECCAK_ROUND(A, E, rc)                                                        \
    do {                                                                                      \
        const std::uint64_t Ca = A##ba ^ A##ga ^ A##ka ^ A##ma ^ A##sa;                       \
        const std::uint64_t Ce = A##be ^ A##ge ^ A##ke ^ A##me ^ A##se;                       \
        const std::uint64_t Ci = A##bi ^ A##gi ^ A##ki ^ A##mi ^ A##si;                       \
        const std::uint64_t Co = A##bo ^ A##go ^ A##ko ^ A##mo ^ A##so;                       \
        const std::uint64_t Cu = A##bu ^ A##gu ^ A##ku ^ A##mu ^ A##su;                       \
        const std::uint64_t Da = Cu ^ std::rotl(Ce, 1);                                       \
        const std::uint64_t De = Ca ^ std::rotl(Ci, 1);                                       \
        const std::uint64_t Di = Ce ^ std::rotl(Co, 1);                                       \
        const std::uint64_t Do = Ci ^ std::rotl(Cu, 1);                                       \
        const std::uint64_t Du = Co ^ std::rotl(Ca, 1);                                       \
        std::uint64_t Ba, Be, Bi, Bo, Bu;                                                     \
        Ba = A##ba ^ Da;                                                                      \
        Be = std::rotl(A##ge ^ De, 44);                                                       \
        Bi = std::rotl(A##ki ^ Di, 43);                                                       \
        Bo = std::rotl(A##mo ^ Do, 21);                                                       \
        Bu = std::rotl(A##su ^ Du, 14);                                                       \
        E##ba = Ba ^ (~Be & Bi) ^ (rc);                                                       \
        E##be = Be ^ (~Bi & Bo);                                                              \
        E##bi = Bi ^ (~Bo & Bu);                                                              \
        E##bo = Bo ^ (~Bu & Ba);                                                              \
        E##bu = Bu ^ (~Ba & Be);                                                              \
        Ba = std::rotl(A##bo ^ Do, 28);                                                       \
        Be = std::rotl(A##gu ^ Du, 20);                                                       \
        Bi = std::rotl(A##ka ^ Da, 3);                                                        \
        Bo = std::rotl(A##me ^ De, 45);                                                       \
        Bu = std::rotl(A##si ^ Di, 61);                                                       \
        E##ga = Ba ^ (~Be & Bi);                                                              \
        E##ge = Be ^ (~Bi & Bo);                                                              \
        E##gi = Bi ^ (~Bo & Bu);                                                              \
        E##go = Bo ^ (~Bu & Ba);                                                              \
        E##gu = Bu ^ (~Ba & Be);                                                              \
        Ba = std::rotl(A##be ^ De, 1);                                                        \
        Be = std::rotl(A##gi ^ Di, 6);                                                        \
        Bi = std::rotl(A##ko ^ Do, 25);                                                       \
        Bo = std::rotl(A##mu ^ Du, 8);                                                        \
        Bu = std::rotl(A##sa ^ Da, 18);                                                       \
        E##ka = Ba ^ (~Be & Bi);                                                              \
        E##ke = Be ^ (~Bi & Bo);                                                              \
        E##ki = Bi ^ (~Bo & Bu);                                                              \
        E##ko = Bo ^ (~Bu & Ba);                                                              \
        E##ku = Bu ^ (~Ba & Be);                                                              \
        Ba = std::rotl(A##bu ^ Du, 27);                                                       \
        Be = std::rotl(A##ga ^ Da, 36);                                                       \
        Bi = std::rotl(A##ke ^ De, 10);                                                       \
        Bo = std::rotl(A##mi ^ Di, 15);                                                       \
        Bu = std::rotl(A##so ^ Do, 56);                                                       \
        E##ma = Ba ^ (~Be & Bi);                                                              \
        E##me = Be ^ (~Bi & Bo);                                                              \
        E##mi = Bi ^ (~Bo & Bu);                                                              \
        E##mo = Bo ^ (~Bu & Ba);                                                              \
        E##mu = Bu ^ (~Ba & Be);                                                              \
        Ba = std::rotl(A##bi ^ Di, 62);                                                       \
        Be = std::rotl(A##go ^ Do, 55);                                                       \
        Bi = std::rotl(A##ku ^ Du, 39);                                                       \
        Bo = std::rotl(A##ma ^ Da, 41);                                                       \
        Bu = std::rotl(A##se ^ De, 2);                                                        \
        E##sa = Ba ^ (~Be & Bi);                                                              \
        E##se = Be ^ (~Bi & Bo);                                                              \
        E##si = Bi ^ (~Bo & Bu);                                                              \
        E##so = Bo ^ (~Bu & Ba);                                                              \
        E##su = Bu ^ (~Ba & Be);                                                              \
    } while (false)

// XORs `blocks` rate-sized blocks into the state, permuting after each. The lanes stay in
// registers across blocks, which is what makes long messages fast.
void absorbBlocks(std::uint64_t* s, const std::uint8_t* data, std::size_t blocks) noexcept
{
    std::uint64_t Aba = s[0], Abe = s[1], Abi = s[2], Abo = s[3], Abu = s[4];
    std::uint64_t Aga = s[5], Age = s[6], Agi = s[7], Ago = s[8], Agu = s[9];
    std::uint64_t Aka = s[10], Ake = s[11], Aki = s[12], Ako = s[13], Aku = s[14];
    std::uint64_t Ama = s[15], Ame = s[16], Ami = s[17], Amo = s[18], Amu = s[19];
    std::uint64_t Asa = s[20], Ase = s[21], Asi = s[22], Aso = s[23], Asu = s[24];
    std::uint64_t Eba, Ebe, Ebi, Ebo, Ebu, Ega, Ege, Egi, Ego, Egu, Eka, Eke, Eki, Eko, Eku;
    std::uint64_t Ema, Eme, Emi, Emo, Emu, Esa, Ese, Esi, Eso, Esu;

    for (; blocks > 0; --blocks, data += Keccak256::kRate) {
        // 17 lanes of rate: planes b, g, k and the first two lanes of m.
        Aba ^= loadLane(data + 0), Abe ^= loadLane(data + 8), Abi ^= loadLane(data + 16);
        Abo ^= loadLane(data + 24), Abu ^= loadLane(data + 32);
        Aga ^= loadLane(data + 40), Age ^= loadLane(data + 48), Agi ^= loadLane(data + 56);
        Ago ^= loadLane(data + 64), Agu ^= loadLane(data + 72);
        Aka ^= loadLane(data + 80), Ake ^= loadLane(data + 88), Aki ^= loadLane(data + 96);
        Ako ^= loadLane(data + 104), Aku ^= loadLane(data + 112);
        Ama ^= loadLane(data + 120), Ame ^= loadLane(data + 128);

        for (int round = 0; round < 24; round += 2) {
            CORVANE_KECCAK_ROUND(A, E, kRoundConstants[round]);
            CORVANE_KECCAK_ROUND(E, A, kRoundConstants[round + 1]);
        }
    }

    s[0] = Aba, s[1] = Abe, s[2] = Abi, s[3] = Abo, s[4] = Abu;
    s[5] = Aga, s[6] = Age, s[7] = Agi, s[8] = Ago, s[9] = Agu;
    s[10] = Aka, s[11] = Ake, s[12] = Aki, s[13] = Ako, s[14] = Aku;
    s[15] = Ama, s[16] = Ame, s[17] = Ami, s[18] = Amo, s[19] = Amu;
    s[20] = Asa, s[21] = Ase, s[22] = Asi, s[23] = Aso, s[24] = Asu;
}

#undef CORVANE_KECCAK_ROUND

static_assert(kRateLanes == 17);

} // namespace

Keccak256::Keccak256(Padding padding) noexcept : m_domain(padding == Padding::sha3 ? 0x06 : 0x01)
{
    reset();
}

Keccak256::~Keccak256()
{
    // The state can hold what was hashed (a key, for a MAC built on it).
    secureWipe(m_state, sizeof m_state);
    secureWipe(m_buffer, sizeof m_buffer);
}

void Keccak256::reset() noexcept
{
    std::memset(m_state, 0, sizeof m_state);
    m_buffered = 0;
}

Keccak256& Keccak256::update(QByteArrayView data) noexcept
{
    return update(reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<std::size_t>(data.size()));
}

Keccak256& Keccak256::update(const std::uint8_t* data, std::size_t size) noexcept
{
    if (size == 0) return *this;
    if (m_buffered > 0) {
        const std::size_t take = std::min(size, kRate - m_buffered);
        std::memcpy(m_buffer + m_buffered, data, take);
        m_buffered += take;
        data += take;
        size -= take;
        if (m_buffered < kRate) return *this;
        absorbBlocks(m_state, m_buffer, 1);
        m_buffered = 0;
    }
    const std::size_t blocks = size / kRate;
    if (blocks > 0) {
        absorbBlocks(m_state, data, blocks);
        data += blocks * kRate;
        size -= blocks * kRate;
    }
    if (size > 0) {
        std::memcpy(m_buffer, data, size);
        m_buffered = size;
    }
    return *this;
}

void Keccak256::finalize(std::uint8_t digest[kDigestSize]) noexcept
{
    std::memset(m_buffer + m_buffered, 0, kRate - m_buffered);
    m_buffer[m_buffered] ^= m_domain;
    m_buffer[kRate - 1] ^= 0x80;
    absorbBlocks(m_state, m_buffer, 1);
    for (std::size_t i = 0; i < kDigestSize / 8; ++i) storeLane(digest + 8 * i, m_state[i]);
    secureWipe(m_buffer, sizeof m_buffer);
    reset();
}

QByteArray Keccak256::finalize()
{
    QByteArray digest(static_cast<qsizetype>(kDigestSize), Qt::Uninitialized);
    finalize(reinterpret_cast<std::uint8_t*>(digest.data()));
    return digest;
}

QByteArray keccak256(QByteArrayView data)
{
    Keccak256 hasher;
    hasher.update(data);
    return hasher.finalize();
}

} // namespace corvane
