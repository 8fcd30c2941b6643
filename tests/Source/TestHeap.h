// The game heap and its memory classes, made once per test program.
#pragma once
#include "Source/Core/Memory.h"
#include "nixa/memory.h"

inline void EnsureGameHeap() {
    static bool made = [] {
        MEM_init(128 << 20);
        MemCreateClasses();
        return true;
    }();
    (void)made;
}
