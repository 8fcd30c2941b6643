// Stubs of graphics-library pieces that are not built yet: constructors of
// render methods and models that build nothing.
#include "cmn/zolt/Constructors.h"

namespace ZOLT {
namespace Constructors {
void RenderMethodConstructor(void*, DynamicLoader*) {}
void RenderMethodDestructor(void*) {}
void ModelConstructor(void*, DynamicLoader*) {}
void ModelDestructor(void*) {}
}  // namespace Constructors
}  // namespace ZOLT
