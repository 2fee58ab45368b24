#include "core/crypto/secret_bytes.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace corvane {

void secureWipe(void* data, std::size_t size) noexcept
{
    if (data != nullptr && size > 0) sodium_memzero(data, size);
}

void lockSecretMemory(void* data, std::size_t size) noexcept
{
    if (data != nullptr && size > 0) static_cast<void>(sodium_mlock(data, size));
}

void unlockSecretMemory(void* data, std::size_t size) noexcept
{
    if (data == nullptr || size == 0) return;
    // sodium_munlock wipes before it unlocks; the explicit wipe covers a refused unlock too.
    sodium_memzero(data, size);
    static_cast<void>(sodium_munlock(data, size));
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b) noexcept
{
    if (a.size() != b.size()) return false;
    if (a.isEmpty()) return true;
    return sodium_memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size())) == 0;
}

SecretBytes::SecretBytes(qsizetype size) : m_bytes(static_cast<std::size_t>(std::max<qsizetype>(size, 0)), 0) {}

SecretBytes::SecretBytes(QByteArrayView bytes)
    : m_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
              reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size())
{
}

SecretBytes SecretBytes::adopt(QByteArray&& bytes)
{
    SecretBytes result{QByteArrayView(bytes)};
    // data() detaches a shared array; wiping then reaches only this copy, which is all
    // that a caller handing over its array can ask for.
    if (!bytes.isEmpty()) secureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
    return result;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes))
{
    other.m_bytes.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        m_bytes = std::move(other.m_bytes);
        other.m_bytes.clear();
    }
    return *this;
}

SecretBytes SecretBytes::mid(qsizetype position, qsizetype length) const
{
    const qsizetype total = size();
    position = std::clamp<qsizetype>(position, 0, total);
    const qsizetype available = total - position;
    if (length < 0 || length > available) length = available;
    return SecretBytes(view().sliced(position, length));
}

SecretBytes& SecretBytes::append(QByteArrayView bytes)
{
    if (bytes.isEmpty()) return *this;
    // A reallocation frees the old buffer through the wiping allocator.
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
    m_bytes.insert(m_bytes.end(), first, first + bytes.size());
    return *this;
}

SecretBytes& SecretBytes::append(std::uint8_t byte)
{
    m_bytes.push_back(byte);
    return *this;
}

void SecretBytes::truncate(qsizetype newSize)
{
    if (newSize < 0) newSize = 0;
    if (newSize >= size()) return;
    secureWipe(m_bytes.data() + newSize, static_cast<std::size_t>(size() - newSize));
    m_bytes.resize(static_cast<std::size_t>(newSize));
}

void SecretBytes::clear()
{
    secureWipe(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
    m_bytes.shrink_to_fit();
}

bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept
{
    return constantTimeEquals(a.view(), b.view());
}

} // namespace corvane
