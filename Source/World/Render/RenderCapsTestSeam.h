// Test seam of the graphics settings: the file's folder, the depth-buffer
// test and the mode list can be supplied by the test.
#pragma once
#include "Source/World/Render/RenderCaps.h"

namespace ZOLT {
struct DeviceCapabilities;
}

// Whether a depth/stencil format exists for a colour depth; null restores
// the render context's own test.
using DepthStencilTest = bool (*)(int colourDepth, int depthBits, int stencilBits, bool windowed);
void SetDepthStencilTest(DepthStencilTest test);
// The capability record ChooseModes reads; null restores the graphics one.
void SetRenderCapsRecord(const ZOLT::DeviceCapabilities* caps);
// The folder "rendercaps.ini" lives in (with its trailing separator); null
// restores the save folder.
void SetRenderCapsFolder(const char* folder);
// Back to the values before anything is read.
void ResetRenderSettings();
