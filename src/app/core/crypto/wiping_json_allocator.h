#pragma once

#include <cstddef>
#include <rapidjson/allocators.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>

namespace corvane {

/// A RapidJSON base allocator (the concept of `rapidjson::CrtAllocator`) that overwrites
/// every block with zeros before it goes back to the heap, growth included. For documents
/// and buffers that hold key material: a decrypted backup, the payload before encryption.
class WipingJsonAllocator {
public:
    static const bool kNeedFree = true;

    void* Malloc(std::size_t size);
    void* Realloc(void* original, std::size_t originalSize, std::size_t newSize);
    static void Free(void* pointer) noexcept;
};

/// A document whose values, member tables and parse stack all live in wiped memory.
using SecretJsonDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<WipingJsonAllocator>,
                                                      WipingJsonAllocator>;
/// The output buffer of a `rapidjson::Writer` for secret text.
using SecretJsonBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, WipingJsonAllocator>;

} // namespace corvane
