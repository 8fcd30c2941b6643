// The demo tree's figure, written with the animation emitters.
#pragma once
#include <vector>

#include "tools/formats/anim.h"

namespace animwriter {

// The demo tree's small figure: a five-bone skeleton ("DemoFigure", bones
// "hips", "spine", "head", "arm_l", "arm_r") and its bank ("DemoFigureBank")
// with "idle" (signature keys, a facing curve and an "event.step" track that
// the loader's resolver numbers) and "wave" (block-compressed rotations).
std::vector<BoneSpec> DemoFigureBones();
Bytes BuildDemoSkeleton();
Bytes BuildDemoBank();

}  // namespace animwriter
