#pragma once

#include <QByteArray>
#include <QList>

namespace corvane::test {

/// This test executable replaces the C library's `free` and `realloc` with versions that,
/// while watching, look into every block before it goes back to the heap. A block that
/// still holds one of the watched byte runs counts as a hit: a copy of a secret that
/// nobody wiped. `realloc` is included because growing a buffer frees the old block inside
/// the C library, out of reach of `free`. Under AddressSanitizer, which owns the allocator,
/// nothing is replaced and `available` is false.
namespace freed_memory {

bool available();
/// Starts counting hits of any of `needles` (each at most 128 bytes, at most 64 of them).
void watch(const QList<QByteArray>& needles);
/// Stops and gives the number of freed blocks that held a needle.
int stop();

} // namespace freed_memory

} // namespace corvane::test
