#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstddef>
#include <cstdint>

namespace corvane {

/// Keccak-256 as Ethereum, Tron and the contract ABI use it: the Keccak[c=512] sponge
/// with the original padding byte 0x01, not the 0x06 of FIPS 202 SHA3-256. Incremental;
/// one object hashes one message at a time and may be reused after `finalize`.
///
/// The sponge can also run with the FIPS 202 padding (`Padding::sha3`), which yields
/// SHA3-256; that mode exists so the permutation can be checked against an independent
/// SHA3 implementation, not for program use.
class Keccak256 {
public:
    static constexpr std::size_t kDigestSize = 32;
    static constexpr std::size_t kRate = 136;

    enum class Padding { keccak, sha3 };

    explicit Keccak256(Padding padding = Padding::keccak) noexcept;
    ~Keccak256();
    Keccak256(const Keccak256&) = default;
    Keccak256& operator=(const Keccak256&) = default;

    /// Absorbs more message bytes.
    Keccak256& update(QByteArrayView data) noexcept;
    Keccak256& update(const std::uint8_t* data, std::size_t size) noexcept;

    /// Writes the 32-byte digest of everything absorbed and starts over with an empty
    /// message.
    void finalize(std::uint8_t digest[kDigestSize]) noexcept;
    QByteArray finalize();

private:
    void reset() noexcept;

    std::uint64_t m_state[25];
    std::uint8_t m_buffer[kRate];
    std::size_t m_buffered = 0;
    std::uint8_t m_domain;
};

/// The 32-byte Keccak-256 digest of `data`.
QByteArray keccak256(QByteArrayView data);

} // namespace corvane
