// Test seam of the render-method stand-in: how often each step ran.
#pragma once
#include "cmn/zolt/RenderMethodStub.h"

namespace ZOLTInternal {

int BuiltInRenderMethodConstructions();
int PendingCopyCompletions();
int BuiltInRenderMethodDestructions();

}  // namespace ZOLTInternal
