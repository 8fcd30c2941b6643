// Reading the world's file images (mesh.sim, level.dat): the reason a check
// refused an image (words are read with le::, platform/littleendian.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/printfcheck.h"

namespace worldimage {

inline void WriteF(uint8_t* p, float v) { memcpy(p, &v, 4); }

// Writes the reason into `why` (when there is room for one).
QRZ_PRINTF(3, 4) inline void SetWhy(char* why, size_t length, const char* format, ...) {
    if (!why || length == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(why, length, format, args);
    va_end(args);
}

}  // namespace worldimage
