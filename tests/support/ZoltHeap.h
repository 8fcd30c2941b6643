// The graphics library's allocation hooks in tests.
#pragma once

#include <cstddef>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/SymbolPool.h"
#include "tests/support/LowHeap.h"

namespace testsupport {

// Sets the library's allocation hooks (null: its own). The library pools
// (global symbols, type constructors, runtime objects) live for the program
// and keep what an earlier test put there: they are emptied first, so each
// block goes back through the hook that made it.
inline void SetZoltHeap(ZOLT::AllocHook alloc, ZOLT::FreeHook free) {
    ZOLT::GlobalSymbolPool().Release();
    ZOLT::TypeConstructorPool().Release();
    ZOLT::RuntimeAllocPool().Release();
    ZOLT::SetAllocator(alloc);
    ZOLT::SetDeallocator(free);
}

// Blocks below 4 GiB, for everything that keeps 32-bit addresses.
inline void* LowZoltAlloc(size_t size, const char* tag) { return LowAlloc(size, tag); }
inline void LowZoltFree(void* pointer, size_t) { LowFree(pointer); }

// The low heap for the life of a fixture (declare it as the fixture's first
// member): opening a context constructs the built-in render methods, whose
// records keep 32-bit addresses of what the library allocates.
struct LowZoltHeap {
    LowZoltHeap() { SetZoltHeap(LowZoltAlloc, LowZoltFree); }
    ~LowZoltHeap() { SetZoltHeap(nullptr, nullptr); }
    LowZoltHeap(const LowZoltHeap&) = delete;
    LowZoltHeap& operator=(const LowZoltHeap&) = delete;
};

}  // namespace testsupport
