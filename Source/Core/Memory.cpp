/*
 * Splits one platform heap into fixed pools, one for each class that has a size, and sends
 * allocations to them by pool index. MemStartup picks the heap size from the language and builds
 * the pools; after that the CLASS_ variables hold the indices passed to MEM_alloc. Untagged arrays
 * follow the current scope instead, and graphics allocations follow GraphicsAllocClass. The dump
 * functions gather the manager's output as text between beginReport and endReport, which then
 * replaces the file on disk.
 */
#include "Source/Core/Memory.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/MemoryTestSeam.h"
#include "Source/Core/Text.h"
#include "Source/Core/PathSystem.h"
#include "gui/GToolkit.h"
#include "nixa/cpu.h"
#include "nixa/disk.h"
#include "nixa/file.h"
#include "nixa/memory.h"
#include "nixa/print.h"

int32_t CLASS_AUDIO, CLASS_TRACK, CLASS_LEVEL, CLASS_UI, CLASS_CARS, CLASS_RENDER, CLASS_CHARACTER, CLASS_REPLAY,
    CLASS_DEBUG, CLASS_INIFILE, CLASS_SCREENSHOT, CLASS_SAVELOAD;

// A size of 0 makes no pool and sets the class to -1. Only UI and RENDER grow for Korean, by
// 0x600000 each, which together are the 0xC00000 that MemHeapSize adds; a size changed here eats
// into or adds to what is left outside the classes.
const MemClassDef kMemClasses[12] = {
    {"CLASS_AUDIO", &CLASS_AUDIO, 0xA00000, 0xA00000, false},
    {"CLASS_TRACK", &CLASS_TRACK, 0x2A00000, 0x2A00000, false},
    {"CLASS_LEVEL", &CLASS_LEVEL, 0x196000, 0x196000, false},
    {"CLASS_UI", &CLASS_UI, 0x400000, 0xA00000, false},
    {"CLASS_CARS", &CLASS_CARS, 0x700000, 0x700000, false},
    {"CLASS_RENDER", &CLASS_RENDER, 0x700000, 0xD00000, true},
    {"CLASS_CHARACTER", &CLASS_CHARACTER, 0x17D000, 0x17D000, false},
    {"CLASS_REPLAY", &CLASS_REPLAY, 0x64000, 0x64000, false},
    {"CLASS_DEBUG", &CLASS_DEBUG, 0, 0, false},
    {"CLASS_INIFILE", &CLASS_INIFILE, 0x10000, 0x10000, false},
    {"CLASS_SCREENSHOT", &CLASS_SCREENSHOT, 0, 0, false},
    {"CLASS_SAVELOAD", &CLASS_SAVELOAD, 0, 0, false},
};

namespace {
constexpr int kKorean = 6;
int32_t gSavedDefaultPool = 0;
int32_t gGraphicsTagNumber = 0;
int32_t gSavedGraphicsClass = 0;
int32_t gDebugAllocNumber = 0;

// Memory report file (device 4). The report is gathered whole and then
// replaces the old one in one step: a full disk or a kill part way leaves the
// last report, never half of one.
char gReportName[256];
std::string gReportText;

// Turns a closing "\n" into "\r\n", so "ab\n" is stored as "ab\r\n"; text already ending in "\r\n"
// and a lone "\n" go in as they are. The test is made before the length is cut, so an overlong
// line still gets its line end.
void MemReportWriter(int, const char* text) {
    size_t len = strlen(text);
    bool addLf = len >= 2 && text[len - 1] == '\n' && text[len - 2] != '\r';
    if (len > 8192 + 1) len = 8192 + 1;
    gReportText.append(text, addLf ? len - 1 : len);
    if (addLf) gReportText.append("\r\n");
}

// The other devices the report's alert lines would reach (the console
// writes alerts to standard error and the log) stay off while it is made.
bool gDeviceWasOn[4];

// Starts a report to "<name>.TXT" through device 4.
void beginReport(const char* name) {
    snprintf(gReportName, sizeof gReportName, ".\\%s.TXT", name);
    gReportText.clear();
    // The saved states hold one report only: a second beginReport before endReport would record
    // these devices as off, and they would stay off.
    for (int d = 1; d < 4; ++d) {
        gDeviceWasOn[d] = PRINT_isdeviceenabled(d);
        PRINT_enabledevice(d, false);
    }
    PRINT_setdevice(4, name, MemReportWriter);
    PRINT_enabledevice(4, true);
}

// Writes what was gathered; a report that cannot be written is said on the
// alert channel (with the device off, so the line does not join the report).
void endReport() {
    // The report device stays installed but must not keep gathering.
    PRINT_enabledevice(4, false);
    // Restored before the write, so that the failure line below can reach them.
    for (int d = 1; d < 4; ++d) PRINT_enabledevice(d, gDeviceWasOn[d]);
    // FILE_replace takes a 32-bit length, so a longer text counts as a failure without being
    // tried.
    if (!gReportText.empty() && (gReportText.size() > size_t(INT32_MAX) ||
                                 !FILE_replace(gReportName, gReportText.data(), int32_t(gReportText.size())))) {
        const int error = int(FILEW32_getlasterror() ? FILEW32_getlasterror() : uint32_t(EFBIG));
        char shown[600];
        PRINT_printf(PRINTCH_ALERT, "Memory report %s: not written (%s)\n",
                     FILEW32_shownpath(gReportName, shown, sizeof shown), strerror(error));
    }
    // Swapping with an empty string gives the text's memory back, where clear() may keep it for
    // the next report.
    std::string().swap(gReportText);
    memset(gReportName, 0, sizeof gReportName);
}

void dumpClass(int32_t memoryClass) {
    // A class without a pool (-1) reads as pool 63, which never exists.
    MEM_dump(memoryClass & 63, "%s,%lx,%lu,%lu,%x,%x,%s,%s\r", PRINT_alert);
}
}  // namespace

// The class sizes add up to 0x4987000, or 0x5587000 for Korean, so either heap has 0x1500000 bytes
// beyond them, the manager's own overhead included.
uint32_t MemHeapSize(int language) { return language == kKorean ? 0x6A87000u : 0x5E87000u; }

void MemStartup() {
    MEM_init(int32_t(MemHeapSize(GetLanguage())));
    MemCreateClasses();
}

void MemCreateClasses() {
    bool korean = GetLanguage() == kKorean;
    for (const MemClassDef& c : kMemClasses)
        MemCreateClass(korean ? c.sizeKorean : c.size, c.name, c.variable, c.align16);
    DebugPrintf("Unused outside of memory classes = %d\n", MEM_largestfree(0));
    // Has to follow the loop, since CLASS_RENDER gets its pool index there.
    GraphicsAllocClass = CLASS_RENDER;
}

// Takes a block from the heap and registers it as a pool of its own. When no pool number or memory
// is to be had, the class variable keeps its value; at start-up that is 0, so the class's
// allocations then go to the default pool.
void MemCreateClass(uint32_t size, const char* name, int32_t* classVariable, bool align16) {
    if (size == 0) {
        *classVariable = -1;
        return;
    }
    int index = MEM_findfreepool();
    if (index == 0 || index >= 64) return;
    void* memory = MEM_alloc(name, int32_t(size), MEMF_LARGEALIGN);
    if (!memory) return;
    // Filled before MEM_addpool takes the block over; a later fill would wipe whatever the manager
    // keeps in it.
    MEM_fill(memory, 0xBEEFBEEF, size);
    // Data alignment 4 was enough for 32-bit pointers; objects with native
    // pointers need 8 here.
    if (MEM_addpool(index, name, memory, int32_t(size), align16 ? 16 : 8, 16, 4, true, true, true) != 0)
        *classVariable = index;
}

char ScopeTag[64];
int32_t GraphicsAllocClass;

// Sets the tag and pool that GameAllocArrayUntagged uses until MemPopScope. Only one earlier pool
// is remembered, so scopes must not nest: a second push would overwrite it. The tag is copied and
// cut to 63 characters, so the caller's string need not outlive the call.
void MemPushScope(const char* tag, int32_t memoryClass) {
    snprintf(ScopeTag, sizeof ScopeTag, "%s", tag ? tag : "");
    gSavedDefaultPool = int32_t(MEM_defaultpool);
    MEM_defaultpool = uint32_t(memoryClass);
}

void MemPopScope() {
    MEM_defaultpool = uint32_t(gSavedDefaultPool);
    ScopeTag[0] = 0;
}

// Numbers each block in its tag, in order of request. An "H" goes in front while
// GraphicsAllocClass is anything but plain CLASS_RENDER, as between the two calls below: "7 mesh"
// may be followed by "H 8 mesh".
void* GraphicsAllocHook(size_t size, const char* tag) {
    char name[96];
    if (GraphicsAllocClass == CLASS_RENDER) snprintf(name, sizeof name, "%d %s", gGraphicsTagNumber, tag ? tag : "");
    else snprintf(name, sizeof name, "H %d %s", gGraphicsTagNumber, tag ? tag : "");
    ++gGraphicsTagNumber;
    return MEM_alloc(name, int32_t(size), uint32_t(GraphicsAllocClass));
}

void GraphicsFreeHook(void* p) {
    if (p) MEM_free(p);
}

// Adds the high-end flag to the render class until MemEndRenderTopAllocations. The pair must not
// nest, because a second begin would save the flagged value as the one to return to.
void MemBeginRenderTopAllocations() {
    gSavedGraphicsClass = GraphicsAllocClass;
    GraphicsAllocClass = CLASS_RENDER | int32_t(MEMF_HIGHEND);
}

void MemEndRenderTopAllocations() { GraphicsAllocClass = gSavedGraphicsClass; }

void MemReportUnused() {
    struct Row { const char* name; int32_t* cls; };
    static const Row rows[] = {
        {"MB_AUDIO", &CLASS_AUDIO}, {"MB_TRACK", &CLASS_TRACK}, {"MB_LEVEL", &CLASS_LEVEL},
        {"MB_CARS", &CLASS_CARS}, {"MB_RENDER", &CLASS_RENDER}, {"MB_CHARACTER", &CLASS_CHARACTER},
        {"MB_REPLAY", &CLASS_REPLAY}, {"MB_DEBUG", &CLASS_DEBUG}, {"MB_INIFILE", &CLASS_INIFILE},
        {"MB_UI", &CLASS_UI}, {"MB_SAVELOAD", &CLASS_SAVELOAD},
    };
    DebugPrintf("----------------------MEM------------------------------\n");
    DebugPrintf("default Unused\t\t= %d\tof\t???\n", MEM_largestfree(0));
    for (const Row& r : rows) {
        int32_t idx = *r.cls;
        // Both 0 (not created) and -1 (no pool) print as 0 of 0, so the default pool's figures are
        // never shown under a class name.
        int32_t unused = idx > 0 ? MEM_largestfree(idx) : 0;
        int32_t size = 0;
        if (idx > 0) if (MEMPOOL* pool = MEM_getpool(idx)) size = int32_t(pool->last - pool->first);
        DebugPrintf("%s Unused\t\t= %d\tof\t%d\n", r.name, unused, size);
    }
}

void MemReportClassUnused(int32_t memoryClass) {
    DebugPrintf("Unused = %d\n", memoryClass == -1 ? 0 : MEM_largestfree(memoryClass));
}

// Dumps the default pool first, then the listed pools. A class still at 0 is skipped, as it would
// only repeat the default pool.
void MemDumpCounts(const char* name) {
    beginReport(name);
    PRINT_printf(PRINTCH_ALERT, "MEMCOUNT\r\n");
    MEM_dump(0, "%s,%lx,%lu,%lu,%x,%x,%s,%s\r", PRINT_alert);
    const int32_t classes[] = {CLASS_TRACK, CLASS_LEVEL, CLASS_CARS, CLASS_RENDER, CLASS_AUDIO, CLASS_CHARACTER,
                               CLASS_REPLAY, CLASS_DEBUG, CLASS_UI, CLASS_INIFILE, GUI_GetHeapPool(),
                               CLASS_SCREENSHOT};
    for (int32_t c : classes)
        if (c != 0) dumpClass(c);
    endReport();
}

void MemDumpPool(const char* name, int32_t memoryClass) {
    beginReport(name);
    dumpClass(memoryClass);
    endReport();
}

void* MemDebugAlloc(size_t size, const char* tag) {
    char name[96];
    snprintf(name, sizeof name, "%d %s", gDebugAllocNumber++, tag ? tag : "");
    return MEM_alloc(name, int32_t(size), uint32_t(CLASS_DEBUG) | MEMF_LARGEALIGN);
}

// Walks the pool's block chain from first until next is 0. The CRC of each used block is dropped;
// what comes back is the total span of the free blocks, headers included. A free block at 0x1000
// whose next is 0x1400 adds 1024.
int32_t MemChecksumPool(int poolIndex) {
    MEMPOOL* pool = MEM_getpool(poolIndex);
    if (!pool) return 0;
    int32_t freeSpan = 0;
    for (uint32_t h = pool->first; h;) {
        const MEMBLOCK* b = reinterpret_cast<const MEMBLOCK*>(uintptr_t(h));
        if (b->flags & MEMF_FREE) freeSpan += int32_t(b->next - h);
        else if (!(b->flags & MEMF_SENTINEL) && b->size > 0)
            (void)CRC_crc16(reinterpret_cast<const char*>(b) + 16, b->size, 0xFBEA);
        h = b->next;
    }
    return freeSpan;
}

void ClearPointerRecord(void** record) { record[0] = nullptr; }

// The record keeps its old pointers, so the caller must clear or refill it before it is used or
// freed again.
void FreeBufferTriple(void** record) {
    for (int i = 0; i < 3; ++i) GameFree(record[i]);
}

void* GameAllocUntagged(size_t size) { return MEM_alloc("zolt new", int32_t(size), uint32_t(CLASS_RENDER)); }
void* GameAllocArrayUntagged(size_t size) { return MEM_alloc(ScopeTag, int32_t(size), MEM_defaultpool); }
void GameFree(void* p) {
    if (p) MEM_free(p);
}

namespace {
std::atomic<TaggedAllocObserver> gTaggedAllocObserver{nullptr};

void* TaggedAlloc(size_t size, const char* tag, int32_t memoryClass) {
    void* block = MEM_alloc(tag, int32_t(size), uint32_t(memoryClass));
    // Loaded once into a local, so an observer taken away by another thread between the test and
    // the call cannot lead to a call through null. It may still run shortly after
    // SetTaggedAllocObserver has replaced it.
    if (TaggedAllocObserver observe = gTaggedAllocObserver.load(std::memory_order_relaxed))
        observe(block, tag, memoryClass);
    return block;
}
}  // namespace

TaggedAllocObserver SetTaggedAllocObserver(TaggedAllocObserver observer) { return gTaggedAllocObserver.exchange(observer); }

void* MemObject::operator new(size_t size, const char* tag, int32_t memoryClass) noexcept {
    return TaggedAlloc(size, tag, memoryClass);
}
void* MemObject::operator new[](size_t size, const char* tag, int32_t memoryClass) noexcept {
    return TaggedAlloc(size, tag, memoryClass);
}

void* operator new(size_t size, const char* tag, int32_t memoryClass) noexcept {
    return TaggedAlloc(size, tag, memoryClass);
}
void* operator new[](size_t size, const char* tag, int32_t memoryClass) noexcept {
    return TaggedAlloc(size, tag, memoryClass);
}
// C++ calls this form only when a constructor throws inside the matching tagged new. An ordinary
// delete of plain data does not choose it, so such blocks go back through GameFree.
void operator delete(void* p, const char*, int32_t) { GameFree(p); }
void operator delete[](void* p, const char*, int32_t) { GameFree(p); }
