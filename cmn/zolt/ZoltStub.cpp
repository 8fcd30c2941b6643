// Stub of the graphics library: no device, so no screenshots and no prints.
#include "cmn/zolt/RenderContext.h"

bool RenderContext::SaveScreenShot(RenderContext*, const char*, int) { return false; }

namespace ZOLT {
void SetPrintHook(PrintHook) {}
}  // namespace ZOLT
