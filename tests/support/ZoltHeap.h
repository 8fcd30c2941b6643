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

}  // namespace testsupport
