// Test seam of the render-method start-up: how often each step ran, and the
// lists it walks.
#pragma once
#include "cmn/zolt/RenderMethod.h"

namespace ZOLTInternal {

int BuiltInRenderMethodConstructions();
int PendingCopyCompletions();
ZOLT::RenderMethod* FirstBuiltInRenderMethod();
ZOLT::RenderMethod* FirstPendingRenderMethodCopy();

}  // namespace ZOLTInternal
