// Arbitrary bytes as a car's skeleton module, and car skeletons built by the
// writer with bone counts, parents and mirrors chosen by the fuzzer: the
// skeleton model refuses what does not fit the animation buffer, and what it
// takes is posed and skinned without reading or writing outside the module or
// the buffer; the vehicle skeleton's nodes stay within the pool.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/VehicleGeometry.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"
#include "tools/formats/anim.h"
#include "tools/demo/democar.h"

namespace {

int Quiet(const char*, va_list) { return 0; }

void check(bool ok) {
    if (!ok) __builtin_trap();
}

SkeletonSystem* gSkeletons = nullptr;

bool Setup() {
    testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
    ZOLT::SetPrintHook(Quiet);
    EnsureGameHeap();
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    gSkeletons = new ("Skeleton System", CLASS_LEVEL) SkeletonSystem();
    gSystemManager->SetSlot(SLOT_SKELETON, gSkeletons);
    gSkeletons->Init();
    return true;
}

void Exercise(void* image, size_t size) {
    ZOLT::DynamicLoader loader(image, uint32_t(size), nullptr);
    gSkeletons->LevelInit();
    VehicleSkeleton skeleton;
    if (skeleton.Build(&loader)) {
        const SkeletonModel* model = skeleton.Model();
        check(model && model->BoneCount() <= kSkeletonMaxBones);
        skeleton.SetRestPose();
        skeleton.ComputeMatrices();
        for (int i = 0; i < kVehicleBones; ++i) {
            QUATERNION q;
            VECTOR3 p;
            skeleton.GetNodeTransform(i, &q, &p);
            if (skeleton.HasBone(i)) check(skeleton.GetBonePose(i) != nullptr);
        }
    }
    skeleton.Release();
    check(gSkeletons->UsedBoneNodes() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size > (1u << 20)) return 0;
    if (size > 0 && data[0] == 'W') {
        // A writer-made skeleton with fuzzed counts and indexes.
        FuzzedDataProvider in(data + 1, size - 1);
        std::vector<animwriter::BoneSpec> bones = democar::Bones("hsvcgts");
        const size_t count = in.ConsumeIntegralInRange<size_t>(0, 200);
        bones.resize(count);
        for (size_t i = 0; i < bones.size() && in.remaining_bytes() > 0; ++i) {
            if (bones[i].name.empty() && i < 45) bones[i].name = democar::VehicleBoneNames()[i];
            bones[i].parent = in.ConsumeIntegralInRange<int32_t>(-3, int32_t(count) + 2);
            bones[i].mirror = in.ConsumeIntegralInRange<int32_t>(-3, int32_t(count) + 2);
        }
        elfobj::ObjectWriter w;
        animwriter::EmitSkeleton(w, "car", bones);
        const Bytes bytes = w.Build();
        void* image = testsupport::LowCopy(bytes.data(), bytes.size());
        Exercise(image, bytes.size());
        testsupport::LowFree(image);
        return 0;
    }
    void* image = testsupport::LowCopy(data, size);
    Exercise(image, size);
    testsupport::LowFree(image);
    return 0;
}
