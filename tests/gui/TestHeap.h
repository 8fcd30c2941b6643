// The platform heap the toolkit tests run on. Made once per process and
// shared by every test file of the program: making it again would orphan
// blocks still held from the first one.
#pragma once
#include "nixa/memory.h"

namespace testheap {

inline bool Ensure() {
    static const bool made = MEM_init(64 << 20) > 0;
    return made;
}

}  // namespace testheap
