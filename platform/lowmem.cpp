/*
 * Hands out page-aligned arenas from a single inaccessible reservation that lies wholly below 4
 * GiB. The first LOWMEM_alloc makes the reservation; after that, allocation opens the pages of the
 * first free run that is large enough, and LOWMEM_free closes them again and joins free
 * neighbours. Both work on one table of runs under gLock.
 */
#include "platform/lowmem.h"
#include "platform/addr32.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define QRZ_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRZ_LSAN 1
#endif
#endif
#ifdef QRZ_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// 1.5 GiB of address space; only what is handed out is committed.
constexpr size_t kReserve = size_t(1536) << 20;
constexpr size_t kPage = 4096;
constexpr int kMaxRuns = 256;

// The first gRunCount entries are sorted by address and cover the reservation without gaps, so a
// run's neighbours in the table are also its neighbours in memory.
struct Run { uintptr_t base; size_t size; bool used; };

std::mutex gLock;
uintptr_t gBase = 0;
Run gRuns[kMaxRuns];
int gRunCount = 0;

// Called with gLock held. A nonzero gBase means the reservation exists; after a failure it stays
// 0, so the next allocation tries again.
bool reserve() {
    if (gBase) return true;
    void* p = MAP_FAILED;
#ifdef MAP_32BIT
    p = mmap(nullptr, kReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT, -1, 0);
#endif
    if (p == MAP_FAILED || reinterpret_cast<uintptr_t>(p) + kReserve > 0x100000000ull) {
        if (p != MAP_FAILED) munmap(p, kReserve);
        // Walk low hints until the kernel gives us a range that fits.
        p = MAP_FAILED;
        // kReserve is 0x60000000, so the last hint tried is 0xA0000000, whose range ends exactly
        // at 4 GiB.
        for (uintptr_t hint = 0x10000000; hint + kReserve <= 0x100000000ull; hint += 0x10000000) {
#ifdef MAP_FIXED_NOREPLACE
            void* q = mmap(reinterpret_cast<void*>(hint), kReserve, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
#else
            void* q = mmap(reinterpret_cast<void*>(hint), kReserve, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
#endif
            if (q == MAP_FAILED) continue;
            // The kernel may treat the hint as mere advice, so the address it really gave is
            // checked.
            if (reinterpret_cast<uintptr_t>(q) + kReserve <= 0x100000000ull) { p = q; break; }
            munmap(q, kReserve);
        }
    }
    if (p == MAP_FAILED) return false;
    gBase = reinterpret_cast<uintptr_t>(p);
#ifdef QRZ_LSAN
    // The pools hold the only pointers to some C-heap objects (their locks).
    __lsan_register_root_region(p, kReserve);
#endif
    gRuns[0] = {gBase, kReserve, false};
    gRunCount = 1;
    return true;
}

}  // namespace

void Addr32Overflow(const void* p) {
    fprintf(stderr, "fatal: address %p does not fit a 32-bit field\n", p);
    abort();
}

void* LOWMEM_alloc(size_t size) {
    std::lock_guard<std::mutex> g(gLock);
    if (!reserve() || size == 0) return nullptr;
    // Rounds up to whole pages, as mprotect works on pages: 5000 becomes 8192.
    size = (size + kPage - 1) & ~(kPage - 1);
    for (int i = 0; i < gRunCount; ++i) {
        Run& r = gRuns[i];
        if (r.used || r.size < size) continue;
        if (mprotect(reinterpret_cast<void*>(r.base), size, PROT_READ | PROT_WRITE) != 0) return nullptr;
        if (r.size > size) {
            if (gRunCount == kMaxRuns) return nullptr;
            // Opens a slot right after this run for the unused remainder, which keeps the table in
            // address order.
            memmove(&gRuns[i + 2], &gRuns[i + 1], sizeof(Run) * (gRunCount - i - 1));
            gRuns[i + 1] = {r.base + size, r.size - size, false};
            ++gRunCount;
            r.size = size;
        }
        r.used = true;
        return reinterpret_cast<void*>(r.base);
    }
    return nullptr;
}

// A pointer that is not the start of a used run matches nothing and changes nothing.
void LOWMEM_free(void* p) {
    if (!p) return;
    std::lock_guard<std::mutex> g(gLock);
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    for (int i = 0; i < gRunCount; ++i) {
        if (gRuns[i].base != a || !gRuns[i].used) continue;
        // Drop the pages (they read back as zero next time) and the access.
        mmap(p, gRuns[i].size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
        gRuns[i].used = false;
        // The following run is absorbed first, while index i still names the freed run; the merge
        // below then passes the combined size to the run before it.
        if (i + 1 < gRunCount && !gRuns[i + 1].used) {
            gRuns[i].size += gRuns[i + 1].size;
            memmove(&gRuns[i + 1], &gRuns[i + 2], sizeof(Run) * (gRunCount - i - 2));
            --gRunCount;
        }
        if (i > 0 && !gRuns[i - 1].used) {
            gRuns[i - 1].size += gRuns[i].size;
            memmove(&gRuns[i], &gRuns[i + 1], sizeof(Run) * (gRunCount - i - 1));
            --gRunCount;
        }
        return;
    }
}
