// Memory classes and tagged allocation. Every game allocation names a tag and
// a memory class; each class is a fixed-size pool of the platform memory
// manager carved from one heap at start-up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

// Pool index of each class (the flags argument of MEM_alloc); -1 for a class of
// size 0 (no pool), 0 (the default pool) until the class is created.
extern int32_t CLASS_AUDIO, CLASS_TRACK, CLASS_LEVEL, CLASS_UI, CLASS_CARS, CLASS_RENDER, CLASS_CHARACTER,
    CLASS_REPLAY, CLASS_DEBUG, CLASS_INIFILE, CLASS_SCREENSHOT, CLASS_SAVELOAD;

struct MemClassDef {
    const char* name;
    int32_t* variable;
    uint32_t size;
    uint32_t sizeKorean;
    bool align16;
};
extern const MemClassDef kMemClasses[12];
uint32_t MemHeapSize(int language);

void MemStartup();
void MemCreateClasses();
void MemCreateClass(uint32_t size, const char* name, int32_t* classVariable, bool align16);

extern char ScopeTag[64];
extern int32_t GraphicsAllocClass;
void MemPushScope(const char* tag, int32_t memoryClass);
void MemPopScope();
void* GraphicsAllocHook(size_t size, const char* tag);
void GraphicsFreeHook(void* p);
void MemBeginRenderTopAllocations();
void MemEndRenderTopAllocations();
void MemReportUnused();
void MemReportClassUnused(int32_t memoryClass);
void MemDumpCounts(const char* name);
void MemDumpPool(const char* name, int32_t memoryClass);
void* MemDebugAlloc(size_t size, const char* tag);
int32_t MemChecksumPool(int poolIndex);
// Helpers over raw pointer records: a one-pointer record set to null, and
// the three blocks of a three-pointer record freed (null ones are skipped).
void ClearPointerRecord(void** record);
void FreeBufferTriple(void** record);

// Game heap entry points (the untagged forms the game's own classes use).
void* GameAllocUntagged(size_t size);
void* GameAllocArrayUntagged(size_t size);
void GameFree(void* p);

// Base of every game object that is made with the tagged operator new: its
// deleting destructor frees through the game heap. The untagged forms route to
// the "zolt new" tag in CLASS_RENDER and the array form to the current scope,
// as the game's global forms do; they are class-level here so that the C++
// runtime, the test framework and the sanitizers keep the C heap to themselves.
struct MemObject {
    static void* operator new(size_t size) noexcept { return GameAllocUntagged(size); }
    static void* operator new(size_t size, const char* tag, int32_t memoryClass) noexcept;
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void* operator new[](size_t size) noexcept { return GameAllocArrayUntagged(size); }
    static void* operator new[](size_t size, const char* tag, int32_t memoryClass) noexcept;
    static void operator delete(void* p) { GameFree(p); }
    static void operator delete(void* p, const char*, int32_t) { GameFree(p); }
    static void operator delete(void*, void*) {}
    static void operator delete[](void* p) { GameFree(p); }
    static void operator delete[](void* p, const char*, int32_t) { GameFree(p); }
};

// Tagged allocation for plain data (records, buffers).
// noexcept: a full class gives null, which the new-expression passes on
// without running the constructor.
void* operator new(size_t size, const char* tag, int32_t memoryClass) noexcept;
void* operator new[](size_t size, const char* tag, int32_t memoryClass) noexcept;
void operator delete(void* p, const char* tag, int32_t memoryClass);
void operator delete[](void* p, const char* tag, int32_t memoryClass);
