// Stand-in for the render-method start-up: nothing to build yet, so it counts.
#include "cmn/zolt/RenderMethodStub.h"
#include "cmn/zolt/RenderMethodStubTestSeam.h"

namespace ZOLTInternal {
namespace {
HandlerStateCache gHandlerCache;
int gConstructions = 0;
int gCopies = 0;
int gDestructions = 0;
}  // namespace

HandlerStateCache& GetHandlerStateCache() { return gHandlerCache; }

void ConstructBuiltInRenderMethods() { ++gConstructions; }
void CompletePendingRenderMethodCopies() { ++gCopies; }
void DestroyBuiltInRenderMethods() { ++gDestructions; }

int BuiltInRenderMethodConstructions() { return gConstructions; }
int PendingCopyCompletions() { return gCopies; }
int BuiltInRenderMethodDestructions() { return gDestructions; }

}  // namespace ZOLTInternal
