// Where the AI's own files live: "AIRacers.ini" and "racetune.ini" in the AI
// data folder of the path system ("AI\").
#pragma once
#include <cstddef>
#include <cstdio>

#include "Source/Core/PathSystem.h"

namespace AI {

constexpr int kAIDataPathSlot = 14;

// "<AI data folder><file>"; false when it does not fit.
inline bool MakeAIDataPath(char* out, size_t size, const char* file) {
    const int n = snprintf(out, size, "%s%s", GetPath(kAIDataPathSlot), file ? file : "");
    return n >= 0 && size_t(n) < size;
}

}  // namespace AI
