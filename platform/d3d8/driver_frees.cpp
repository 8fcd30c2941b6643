// See driver_frees.h. This file defines the program's `free` (every free in
// the process passes here, so the common path is one compare) and its
// `getenv` (to answer llvmpipe's question for its thread count).
#include "platform/d3d8/driver_frees.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QRZ_HEAP_OWNED_BY_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QRZ_HEAP_OWNED_BY_SANITIZER 1
#endif
#endif

namespace d3d8impl {

// Mesa names them "llvmpipe-0", "llvmpipe-1", ...
bool DriverFrees_RasterizerThreadsRun() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return false;
    bool found = false;
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        char path[300], name[32] = {};
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
        if (FILE* comm = std::fopen(path, "r")) {
            if (std::fgets(name, sizeof name, comm) && std::strncmp(name, "llvmpipe", 8) == 0) found = true;
            std::fclose(comm);
        }
        if (found) break;
    }
    closedir(tasks);
    return found;
}

#ifdef QRZ_HEAP_OWNED_BY_SANITIZER

namespace {
// llvmpipe reads its thread count when it starts: set before anything loads
// it and before the program has threads that could read the environment. A
// thread count the player set for Mesa is theirs to keep.
__attribute__((constructor)) void RasterizeOnTheDrawingThread() { setenv("LP_NUM_THREADS", "0", 0); }
}  // namespace

bool DriverFrees_Supported() { return false; }
HeapOwner DriverFrees_HeapOwner() { return HeapOwner::Sanitizer; }
bool DriverFrees_Watch() { return false; }
bool DriverFrees_WatchCode(const void*, const void*) { return false; }
void DriverFrees_NameDriverFiles(const char* const*, int) {}
bool DriverFrees_Pressed() { return false; }
void DriverFrees_Unwatch() {}
uint32_t DriverFrees_Mark() { return 0; }
void DriverFrees_Release(uint32_t) {}
bool DriverFrees_Holds(const void*) { return false; }
DriverFreeStats DriverFrees_Stats() { return {}; }

}  // namespace d3d8impl

#else

namespace {

// ---- The next free and getenv in the lookup order ----------------------------------------

using FreeFn = void (*)(void*);
using GetenvFn = char* (*)(const char*);

// The version the C library's first functions carry: an allocator built as a
// replacement may define only that version (not the default one), which a
// plain dlsym does not see and a library's reference still binds to.
#if defined(__x86_64__)
constexpr const char* kFirstLibcVersion = "GLIBC_2.2.5";
#elif defined(__aarch64__)
constexpr const char* kFirstLibcVersion = "GLIBC_2.17";
#else
constexpr const char* kFirstLibcVersion = nullptr;
#endif

link_map* FileOf(void* function) {
    Dl_info info;
    void* map = nullptr;
    if (!dladdr1(function, &info, &map, RTLD_DL_LINKMAP)) return nullptr;
    return static_cast<link_map*>(map);
}

// What a library's reference to `name` binds to, past this program: the
// definition in the first file of the lookup order (files loaded first come
// first, those preloaded before the C library) that has one, plain or of the
// C library's first version.
void* DefinitionAfterThisProgram(const char* name) {
    void* plain = dlsym(RTLD_NEXT, name);
    void* versioned = kFirstLibcVersion ? dlvsym(RTLD_NEXT, name, kFirstLibcVersion) : nullptr;
    if (!plain || !versioned || plain == versioned) return plain ? plain : versioned;
    link_map* const plainFile = FileOf(plain);
    for (link_map* file = FileOf(versioned); file; file = file->l_next)
        if (file == plainFile) return versioned;
    return plain;
}

// Looking a function up may itself allocate, free or read the environment
// (and so may an allocator loaded before the C library): a call this thread
// makes meanwhile must not look up again. The executable's own thread-local
// data is part of every thread's start, never allocated on first use.
__thread bool tLookingUp = false;

void* NextInLookupOrder(const char* name) {
    if (tLookingUp) return nullptr;
    tLookingUp = true;
    void* found = DefinitionAfterThisProgram(name);
    tLookingUp = false;
    return found;
}

std::atomic<FreeFn> gNextFree{nullptr};
std::atomic<GetenvFn> gNextGetenv{nullptr};

FreeFn NextFree() {
    FreeFn next = gNextFree.load(std::memory_order_acquire);
    if (!next) {
        next = reinterpret_cast<FreeFn>(NextInLookupOrder("free"));
        if (next) gNextFree.store(next, std::memory_order_release);
    }
    return next;
}

// What the C library's getenv does, for a call made during the look-up.
char* ScanEnvironment(const char* name) {
    const size_t length = std::strlen(name);
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
    return nullptr;
}

char* NextGetenv(const char* name) {
    GetenvFn next = gNextGetenv.load(std::memory_order_acquire);
    if (!next) {
        next = reinterpret_cast<GetenvFn>(NextInLookupOrder("getenv"));
        if (!next) return ScanEnvironment(name);
        gNextGetenv.store(next, std::memory_order_release);
    }
    return next(name);
}

// ---- Who serves the heap ---------------------------------------------------------------

// Every function through which a block is made, resized, measured or freed.
constexpr const char* kHeapFunctions[] = {"malloc",        "free",   "calloc", "realloc",        "reallocarray",
                                          "posix_memalign", "aligned_alloc", "memalign", "valloc", "pvalloc",
                                          "malloc_usable_size"};

enum : int { kUnknown, kCLibrary, kOther };
std::atomic<int> gHeap{kUnknown};

// The C library serves the heap when the next definition of every heap
// function in the lookup order is its own: an allocator preloaded (by
// LD_PRELOAD or /etc/ld.so.preload) or linked in before it comes first there,
// whichever functions it replaces.
int FindHeapOwner() {
    if (tLookingUp) return kUnknown;
    tLookingUp = true;
    void* version = dlsym(RTLD_NEXT, "gnu_get_libc_version");
    link_map* const libc = version ? FileOf(version) : nullptr;
    bool own = libc != nullptr;
    for (const char* name : kHeapFunctions) {
        if (!own) break;
        void* f = DefinitionAfterThisProgram(name);
        own = f && FileOf(f) == libc;
    }
    tLookingUp = false;
    return own ? kCLibrary : kOther;
}

bool CLibraryServesTheHeap() {
    int heap = gHeap.load(std::memory_order_acquire);
    if (heap == kUnknown) {
        heap = FindHeapOwner();
        if (heap == kUnknown) return false;
        gHeap.store(heap, std::memory_order_release);
    }
    return heap == kCLibrary;
}

// Before the program's other constructors and its threads: the look-ups
// never race, and a free called during one of them is the only one lost.
__attribute__((constructor(101))) void LookUpTheNextFunctions() {
    NextFree();
    NextGetenv("HOME");
    CLibraryServesTheHeap();
}

// ---- The held blocks ---------------------------------------------------------------------

// A fence is about a hundred bytes in every Mesa seen; larger blocks are not
// signalled from other threads.
constexpr size_t kLargestHeld = 256;
// About 80 blocks a frame are held; building a new shader frees thousands.
constexpr uint32_t kCapacity = 1u << 16;

// The driver's code, [gFrom[i], gTo[i]): empty while nothing watches. Newer
// Mesa keeps it in two files (a small "..._dri.so" and "libgallium...").
constexpr int kDriverFiles = 2;
std::atomic<uintptr_t> gFrom[kDriverFiles], gTo[kDriverFiles];

// The parts of a path that mark the driver's files.
constexpr int kMostNames = 4;
const char* gNames[kMostNames] = {"_dri.so", "libgallium"};
int gNameCount = 2;

bool NamesDriverFile(const char* path) {
    if (!path) return false;
    for (int i = 0; i < gNameCount; ++i)
        if (std::strstr(path, gNames[i])) return true;
    return false;
}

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

// Outside the lock: checking and freeing take time, and free may come back
// here. Blocks are only held while the C library serves the heap, so the next
// free is its own.
void HandBack(const Held* blocks, uint32_t count, bool early) {
    uint32_t changed = 0;
    const FreeFn next = NextFree();
    for (uint32_t i = 0; i < count; ++i) {
        if (Sum(blocks[i].block) != blocks[i].sum) ++changed;
        if (next) next(blocks[i].block);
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
    auto* ranges = static_cast<Ranges*>(out);
    if (!NamesDriverFile(info->dlpi_name)) return 0;
    for (int i = 0; i < info->dlpi_phnum && ranges->count < kDriverFiles; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        ranges->from[ranges->count] = info->dlpi_addr + ph.p_vaddr;
        ranges->to[ranges->count] = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
        ++ranges->count;
    }
    return ranges->count == kDriverFiles ? 1 : 0;
}

bool WatchRanges(const Ranges& ranges) {
    if (ranges.count == 0 || !CLibraryServesTheHeap()) return false;
    {
        Locked lock;
        ++gWatchers;
    }
    // From first: a half-set range (from, 0) matches no caller.
    for (int i = 0; i < kDriverFiles; ++i) {
        gFrom[i].store(i < ranges.count ? ranges.from[i] : 0, std::memory_order_relaxed);
        gTo[i].store(i < ranges.count ? ranges.to[i] : 0, std::memory_order_relaxed);
    }
    return true;
}

bool FromDriver(uintptr_t caller) {
    for (int i = 0; i < kDriverFiles; ++i)
        if (caller >= gFrom[i].load(std::memory_order_relaxed) && caller < gTo[i].load(std::memory_order_relaxed))
            return true;
    return false;
}

// At exit, when a block was handed back before its frame was known done or
// was written after the driver freed it.
__attribute__((destructor)) void ReportTroubleAtExit() {
    const DriverFreeStats stats = d3d8impl::DriverFrees_Stats();
    if (stats.early == 0 && stats.lateWrites == 0) return;
    std::fprintf(stderr,
                 "OpenGL device: the software rasterizer's held frees: %llu held, %llu handed back, %llu of them "
                 "before their frame was known done, %llu written after the driver freed them\n",
                 static_cast<unsigned long long>(stats.held), static_cast<unsigned long long>(stats.released),
                 static_cast<unsigned long long>(stats.early), static_cast<unsigned long long>(stats.lateWrites));
}

}  // namespace

bool DriverFrees_Supported() { return CLibraryServesTheHeap(); }

HeapOwner DriverFrees_HeapOwner() { return CLibraryServesTheHeap() ? HeapOwner::CLibrary : HeapOwner::OtherAllocator; }

bool DriverFrees_Watch() {
    Ranges ranges;
    dl_iterate_phdr(FindDriver, &ranges);
    return WatchRanges(ranges);
}

bool DriverFrees_WatchCode(const void* from, const void* to) {
    Ranges ranges;
    ranges.from[0] = reinterpret_cast<uintptr_t>(from);
    ranges.to[0] = reinterpret_cast<uintptr_t>(to);
    ranges.count = 1;
    return WatchRanges(ranges);
}

void DriverFrees_NameDriverFiles(const char* const* names, int count) {
    if (count > kMostNames) count = kMostNames;
    Locked lock;
    for (int i = 0; i < count; ++i) gNames[i] = names[i];
    gNameCount = count;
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

bool DriverFrees_Holds(const void* block) {
    Locked lock;
    for (uint32_t i = 0; i < gCount; ++i)
        if (gHeld[(gFirst + i) % kCapacity].block == block) return true;
    return false;
}

DriverFreeStats DriverFrees_Stats() {
    Locked lock;
    DriverFreeStats stats = gStats;
    stats.holding = gCount;
    stats.watchers = gWatchers;
    return stats;
}

}  // namespace d3d8impl

extern "C" void free(void* block) noexcept {
    using namespace d3d8impl;
    if (!block) return;
    if (FromDriver(reinterpret_cast<uintptr_t>(__builtin_return_address(0))) && Hold(block)) return;
    // Not found only while this thread looks the next free up: that block is
    // left alone, as nothing here knows whose it is.
    if (const FreeFn next = NextFree()) next(block);
}

// llvmpipe asks how many rasterizer threads to start when it starts. Its
// threads may run only where its frees can be held: its code is in a file the
// hold knows and the C library serves the heap. Elsewhere, unless the player
// set the count, it is told none and draws on the thread that draws.
extern "C" char* getenv(const char* name) noexcept {
    using namespace d3d8impl;
    char* value = NextGetenv(name);
    if (value || std::strcmp(name, "LP_NUM_THREADS") != 0) return value;
    Dl_info caller = {};
    const bool held = CLibraryServesTheHeap() && dladdr(__builtin_return_address(0), &caller) &&
                      NamesDriverFile(caller.dli_fname);
    return held ? nullptr : const_cast<char*>("0");
}

#endif
