#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvane {

/// Keeps the pages under `size` bytes at `data` out of swap and core dumps (sodium_mlock)
/// where the system allows it; a refusal (the locked-memory limit reached) changes nothing
/// else. Locking works on whole pages, so unlocking one buffer can release a page that
/// another locked buffer shares: a soft protection, beside the wiping that always happens.
void lockSecretMemory(void* data, std::size_t size) noexcept;
/// Wipes, then releases what `lockSecretMemory` locked.
void unlockSecretMemory(void* data, std::size_t size) noexcept;

/// Bytes of key material: seeds, private keys, derived keys, decrypted secrets.
///
/// Every buffer the value ever owned is overwritten with zeros before it is freed (also
/// after growth and on truncation), so no copy of the secret outlives its holder. Copies
/// are deep and each is wiped on its own. Nothing here prints, logs or compares the
/// content in a way that leaks timing. Pass it on as `QByteArrayView` (implicitly) to the
/// primitives, which read it without copying.
class SecretBytes {
public:
    SecretBytes() = default;
    /// `size` zero bytes (a negative size counts as zero).
    explicit SecretBytes(qsizetype size);
    /// A copy of `bytes`. The caller remains responsible for wiping its own buffer.
    explicit SecretBytes(QByteArrayView bytes);

    /// Takes the content of `bytes` and overwrites its buffer with zeros. Use it right
    /// where a library hands key material back in a QByteArray.
    static SecretBytes adopt(QByteArray&& bytes);

    SecretBytes(const SecretBytes&) = default;
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(const SecretBytes&) = default;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() = default;

    const std::uint8_t* data() const noexcept { return m_bytes.data(); }
    std::uint8_t* data() noexcept { return m_bytes.data(); }
    qsizetype size() const noexcept { return static_cast<qsizetype>(m_bytes.size()); }
    bool isEmpty() const noexcept { return m_bytes.empty(); }

    QByteArrayView view() const noexcept
    {
        return {reinterpret_cast<const char*>(m_bytes.data()), size()};
    }
    operator QByteArrayView() const noexcept { return view(); }  // NOLINT: views never copy

    /// A copy of `length` bytes from `position` (clamped to the content, as QByteArray::mid;
    /// a negative length means "to the end").
    SecretBytes mid(qsizetype position, qsizetype length = -1) const;
    /// Appends bytes (for building key-derivation input such as 0x00 || key || index).
    SecretBytes& append(QByteArrayView bytes);
    SecretBytes& append(std::uint8_t byte);
    /// Keeps the first `size` bytes and wipes the rest.
    void truncate(qsizetype size);
    /// Wipes and empties.
    void clear();

    /// An unwiped QByteArray copy, for the few APIs that take nothing else (text
    /// conversion at the edge of the vault, for example). The caller owns the exposure.
    QByteArray toByteArrayUnsafe() const { return view().toByteArray(); }

    /// Constant-time in the content for equal sizes.
    friend bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept;

private:
    template <typename T>
    struct WipingAllocator {
        using value_type = T;
        WipingAllocator() noexcept = default;
        template <typename U>
        WipingAllocator(const WipingAllocator<U>&) noexcept {}
        T* allocate(std::size_t n)
        {
            T* p = std::allocator<T>{}.allocate(n);
            lockSecretMemory(p, n * sizeof(T));
            return p;
        }
        void deallocate(T* p, std::size_t n) noexcept;
        template <typename U>
        bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
    };

    std::vector<std::uint8_t, WipingAllocator<std::uint8_t>> m_bytes;
};

/// Overwrites `size` bytes at `data` with zeros in a way the compiler cannot drop.
void secureWipe(void* data, std::size_t size) noexcept;


/// Compares two byte runs in time that depends only on their lengths.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b) noexcept;

template <typename T>
void SecretBytes::WipingAllocator<T>::deallocate(T* p, std::size_t n) noexcept
{
    unlockSecretMemory(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
}

} // namespace corvane
