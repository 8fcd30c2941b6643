// Graphics library entry points the game core uses before the library exists.
#pragma once

class RenderContext {
public:
    // Writes the back buffer as a TGA file; false when nothing was written.
    static bool SaveScreenShot(RenderContext* context, const char* name, int flags);
};

namespace ZOLT {
using PrintHook = void (*)(const char* format, ...);
void SetPrintHook(PrintHook hook);
}  // namespace ZOLT
