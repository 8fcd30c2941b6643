// See driver_frees.h. This file defines the program's `free`: every free in
// the process passes here, so the common path is one compare.
#include "platform/d3d8/driver_frees.h"

#include <link.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QRZ_HEAP_OWNED_BY_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QRZ_HEAP_OWNED_BY_SANITIZER 1
#endif
#endif

namespace d3d8impl {

#ifdef QRZ_HEAP_OWNED_BY_SANITIZER

bool DriverFrees_Supported() { return false; }
bool DriverFrees_Watch() { return false; }
bool DriverFrees_Pressed() { return false; }
void DriverFrees_Unwatch() {}
uint32_t DriverFrees_Mark() { return 0; }
void DriverFrees_Release(uint32_t) {}
DriverFreeStats DriverFrees_Stats() { return {}; }

}  // namespace d3d8impl

#else

extern "C" void __libc_free(void*);

namespace {

// A fence is about a hundred bytes in every Mesa seen; larger blocks are not
// signalled from other threads.
constexpr size_t kLargestHeld = 256;
// About 80 blocks a frame are held; building a new shader frees thousands.
constexpr uint32_t kCapacity = 1u << 16;

// The driver's code, [gFrom[i], gTo[i]): empty while nothing watches. Newer
// Mesa keeps it in two files (a small "..._dri.so" and "libgallium...").
constexpr int kDriverFiles = 2;
std::atomic<uintptr_t> gFrom[kDriverFiles], gTo[kDriverFiles];

struct Held {
    void* block;
    uint32_t mark;
    uint32_t sum;  // of the bytes when freed: a late write shows as a change
};

// A plain pthread lock: it works before any constructor ran and never allocates.
pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
Held gHeld[kCapacity];  // a ring, oldest at gFirst
uint32_t gFirst = 0, gCount = 0;
std::atomic<bool> gPressed{false};  // gCount past three quarters
uint32_t gMark = 1;  // what blocks held now are marked with
int gWatchers = 0;
DriverFreeStats gStats;

struct Locked {
    Locked() { pthread_mutex_lock(&gLock); }
    ~Locked() { pthread_mutex_unlock(&gLock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// The block is left as the driver freed it: a late thread still uses what
// is in it (the lock it lets go of), so it is read, never written.
uint32_t Sum(const void* block) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    const size_t size = malloc_usable_size(const_cast<void*>(block));
    uint32_t sum = 2166136261u;
    for (size_t i = 0; i < size; ++i) sum = (sum ^ bytes[i]) * 16777619u;
    return sum;
}

// Outside the lock: checking and freeing take time, and free may come back here.
void HandBack(const Held* blocks, uint32_t count, bool early) {
    uint32_t changed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (Sum(blocks[i].block) != blocks[i].sum) ++changed;
        __libc_free(blocks[i].block);
    }
    Locked lock;
    gStats.released += count;
    gStats.lateWrites += changed;
    if (early) gStats.early += count;
}

bool Hold(void* block) {
    if (malloc_usable_size(block) > kLargestHeld) return false;
    const uint32_t sum = Sum(block);
    Held oldest = {nullptr, 0, 0};
    {
        Locked lock;
        if (gWatchers == 0) return false;
        if (gCount == kCapacity) {
            oldest = gHeld[gFirst];
            gFirst = (gFirst + 1) % kCapacity;
            --gCount;
        }
        gHeld[(gFirst + gCount) % kCapacity] = {block, gMark, sum};
        ++gCount;
        if (gCount > kCapacity / 4 * 3) gPressed.store(true, std::memory_order_relaxed);
        ++gStats.held;
    }
    if (oldest.block) HandBack(&oldest, 1, true);
    return true;
}

// Releases, oldest first, the held blocks marked at or before `mark`, a batch
// at a time so the lock is never held across the frees.
void ReleaseUpTo(uint32_t mark) {
    Held batch[256];
    for (;;) {
        uint32_t n = 0;
        {
            Locked lock;
            while (n < 256 && gCount > 0 && static_cast<int32_t>(gHeld[gFirst].mark - mark) <= 0) {
                batch[n++] = gHeld[gFirst];
                gFirst = (gFirst + 1) % kCapacity;
                --gCount;
            }
        }
        if (n == 0) break;
        HandBack(batch, n, false);
    }
    Locked lock;
    gPressed.store(gCount > kCapacity / 4 * 3, std::memory_order_relaxed);
}

struct Ranges {
    uintptr_t from[kDriverFiles] = {}, to[kDriverFiles] = {};
    int count = 0;
};

// The executable segments of the loaded Mesa driver's files.
int FindDriver(dl_phdr_info* info, size_t, void* out) {
    const char* name = info->dlpi_name;
    auto* ranges = static_cast<Ranges*>(out);
    if (!name || (!std::strstr(name, "_dri.so") && !std::strstr(name, "libgallium"))) return 0;
    for (int i = 0; i < info->dlpi_phnum && ranges->count < kDriverFiles; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        ranges->from[ranges->count] = info->dlpi_addr + ph.p_vaddr;
        ranges->to[ranges->count] = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
        ++ranges->count;
    }
    return ranges->count == kDriverFiles ? 1 : 0;
}

bool FromDriver(uintptr_t caller) {
    for (int i = 0; i < kDriverFiles; ++i)
        if (caller >= gFrom[i].load(std::memory_order_relaxed) && caller < gTo[i].load(std::memory_order_relaxed))
            return true;
    return false;
}

}  // namespace

bool DriverFrees_Supported() { return true; }

bool DriverFrees_Watch() {
    Ranges ranges;
    dl_iterate_phdr(FindDriver, &ranges);
    if (ranges.count == 0) return false;
    {
        Locked lock;
        ++gWatchers;
    }
    // From first: a half-set range (from, 0) matches no caller.
    for (int i = 0; i < ranges.count; ++i) {
        gFrom[i].store(ranges.from[i], std::memory_order_relaxed);
        gTo[i].store(ranges.to[i], std::memory_order_relaxed);
    }
    return true;
}

void DriverFrees_Unwatch() {
    {
        Locked lock;
        if (gWatchers == 0 || --gWatchers > 0) return;
    }
    for (int i = 0; i < kDriverFiles; ++i) {
        gTo[i].store(0, std::memory_order_relaxed);
        gFrom[i].store(0, std::memory_order_relaxed);
    }
}

bool DriverFrees_Pressed() { return gPressed.load(std::memory_order_relaxed); }

uint32_t DriverFrees_Mark() {
    Locked lock;
    return gMark++;
}

void DriverFrees_Release(uint32_t mark) {
    {
        // With two devices drawing, one's finished frame may say nothing
        // about what the other's frames freed.
        Locked lock;
        if (gWatchers != 1) return;
    }
    ReleaseUpTo(mark);
}

DriverFreeStats DriverFrees_Stats() {
    Locked lock;
    DriverFreeStats stats = gStats;
    stats.holding = gCount;
    return stats;
}

}  // namespace d3d8impl

extern "C" void free(void* block) noexcept {
    using namespace d3d8impl;
    if (block && FromDriver(reinterpret_cast<uintptr_t>(__builtin_return_address(0))) && Hold(block)) return;
    __libc_free(block);
}

#endif
