#include "core/crypto/wiping_json_allocator.h"

#include "core/crypto/secret_bytes.h"

#include <cstdlib>
#include <cstring>

namespace corvane {

namespace {

// Free() is given no size, so each block carries its own in front of the caller's bytes;
// the header keeps the caller's bytes at the heap's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t) : sizeof(std::size_t);

std::size_t& sizeOf(void* block) { return *static_cast<std::size_t*>(block); }

} // namespace

void* WipingJsonAllocator::Malloc(std::size_t size)
{
    // As CrtAllocator: nothing for zero bytes.
    if (size == 0) return nullptr;
    void* block = std::malloc(kHeader + size);
    if (block == nullptr) return nullptr;
    sizeOf(block) = size;
    return static_cast<char*>(block) + kHeader;
}

void* WipingJsonAllocator::Realloc(void* original, std::size_t originalSize, std::size_t newSize)
{
    if (newSize == 0) {
        Free(original);
        return nullptr;
    }
    // Never in place: the heap's realloc would free the old block unwiped when it moves.
    void* grown = Malloc(newSize);
    if (grown == nullptr) return nullptr;
    if (original != nullptr) {
        std::memcpy(grown, original, originalSize < newSize ? originalSize : newSize);
        Free(original);
    }
    return grown;
}

void WipingJsonAllocator::Free(void* pointer) noexcept
{
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - kHeader;
    secureWipe(pointer, sizeOf(block));
    std::free(block);
}

} // namespace corvane
