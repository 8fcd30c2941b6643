// Stubs of graphics-library pieces that are not built yet: constructors of
// textures, render methods and models that build nothing.
#include "cmn/zolt/Constructors.h"
#include "cmn/zolt/RenderContext.h"

namespace ZOLT {
namespace Constructors {
void TARConstructor(void*, DynamicLoader*) {}
void TARDestructor(void*) {}
void RenderMethodConstructor(void*, DynamicLoader*) {}
void RenderMethodDestructor(void*) {}
void ModelConstructor(void*, DynamicLoader*) {}
void ModelDestructor(void*) {}

void* RuntimeAllocTARConstructor(const char*, DynamicLoader*, uint32_t* count, int32_t* success) {
    if (count) *count = 0;
    if (success) *success = 0;
    return nullptr;
}
void RuntimeAllocTARDestructor(void*, uint32_t) {}
}  // namespace Constructors
}  // namespace ZOLT
