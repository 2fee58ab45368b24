/*
 * Looks for watched byte runs in heap blocks at the moment they are freed. The test hands its
 * needles to watch, which copies them into static arrays; from then on the replaced free and
 * realloc pass each old block to scan before releasing it, and stop returns the hits. The state is
 * shared by the whole process, so one watch runs at a time and a new one replaces the needles and
 * the count.
 */
#include "free_scanner.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_SCAN_FREED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_SCAN_FREED 0
#endif
#endif
#if !defined(CORVANE_SCAN_FREED) && defined(__GLIBC__)
// The replacements hand over to glibc's own __libc_ functions, so they are built only there.
#define CORVANE_SCAN_FREED 1
#endif
#if !defined(CORVANE_SCAN_FREED)
#define CORVANE_SCAN_FREED 0
#endif

#if CORVANE_SCAN_FREED
#include <malloc.h>

extern "C" {
void __libc_free(void* pointer);
void* __libc_malloc(std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}
#endif

namespace corvane::test::freed_memory {

namespace {

// Plain static storage: the scanner must never allocate or free while it scans.
constexpr int kMaxNeedles = 64;
constexpr std::size_t kMaxNeedle = 128;
unsigned char g_needles[kMaxNeedles][kMaxNeedle];
std::size_t g_sizes[kMaxNeedles];
std::atomic<int> g_count{0};
std::atomic<bool> g_watching{false};
std::atomic<int> g_hits{0};

[[maybe_unused]] void scan(const void* block, std::size_t size) noexcept
{
    const int count = g_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        // A block counts once, however many needles it holds.
        if (g_sizes[i] > 0 && size >= g_sizes[i] && memmem(block, size, g_needles[i], g_sizes[i]) != nullptr) {
            g_hits.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
}

} // namespace

bool available() { return CORVANE_SCAN_FREED != 0; }

void watch(const QList<QByteArray>& needles)
{
    g_watching.store(false);
    int count = 0;
    for (const QByteArray& needle : needles) {
        // Unusable needles are skipped without a report: empty ones, those over 128 bytes and
        // those after the 64th kept.
        if (count == kMaxNeedles || needle.isEmpty() || static_cast<std::size_t>(needle.size()) > kMaxNeedle) continue;
        std::memcpy(g_needles[count], needle.constData(), static_cast<std::size_t>(needle.size()));
        g_sizes[count] = static_cast<std::size_t>(needle.size());
        ++count;
    }
    // Published after the arrays are filled; the acquire load in scan pairs with this, so a thread
    // that sees the count also sees its needles.
    g_count.store(count, std::memory_order_release);
    g_hits.store(0);
    g_watching.store(true);
}

int stop()
{
    g_watching.store(false);
    return g_hits.load();
}

#if CORVANE_SCAN_FREED
bool watching() noexcept { return g_watching.load(std::memory_order_relaxed); }
// The usable size can exceed the size asked for, so the slack at the end is searched too.
void scanBlock(void* pointer) noexcept { scan(pointer, malloc_usable_size(pointer)); }
#endif

} // namespace corvane::test::freed_memory

#if CORVANE_SCAN_FREED
extern "C" void free(void* pointer) noexcept
{
    using namespace corvane::test::freed_memory;
    if (pointer != nullptr && watching()) scanBlock(pointer);
    __libc_free(pointer);
}

extern "C" void* realloc(void* pointer, std::size_t size) noexcept
{
    using namespace corvane::test::freed_memory;
    if (pointer == nullptr || !watching()) return __libc_realloc(pointer, size);
    if (size == 0) {
        // Resolves to the replacement above, which scans the block.
        free(pointer);
        return nullptr;
    }
    // Always moves, so the old block passes the scan like any other freed block.
    const std::size_t old = malloc_usable_size(pointer);
    void* moved = __libc_malloc(size);
    // As realloc requires, a failed call leaves the old block allocated and untouched.
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, pointer, old < size ? old : size);
    scanBlock(pointer);
    __libc_free(pointer);
    return moved;
}
#endif
