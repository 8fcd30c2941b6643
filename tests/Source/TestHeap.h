// The game heap and its memory classes, made once per test program, and the
// file modules allocating from it, as the game's start sets them (a test
// that put in allocators of its own gets the game's back).
#pragma once
#include "Source/Core/Memory.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"

inline void EnsureGameHeap() {
    static bool made = [] {
        MEM_init(128 << 20);
        MemCreateClasses();
        return true;
    }();
    (void)made;
    FILESYS_setallocator(MEM_alloc, MEM_free);
}
