// Stubs of graphics-library pieces that are not built yet: constructors of
// models that build nothing.
#include "cmn/zolt/Constructors.h"

namespace ZOLT {
namespace Constructors {
void ModelConstructor(void*, DynamicLoader*) {}
void ModelDestructor(void*) {}
}  // namespace Constructors
}  // namespace ZOLT
