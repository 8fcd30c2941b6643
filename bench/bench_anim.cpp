// One character's animation work per frame: two animations of a 45-bone
// skeleton evaluated (block-compressed rotations and a root translation),
// blended, and turned into skinning matrices. Aim: under 10 microseconds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdarg>
#include <memory>
#include <vector>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/anim/Bank.h"
#include "cmn/zolt/anim/Controllers.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/anim.h"

namespace {

constexpr int kBones = 45;
// Keys run from 0 to 63, so the benchmark wraps its time once it passes kKeys - 1.
constexpr int kKeys = 64;

// Installed as the print hook, so library messages don't reach the console.
int Silent(const char*, va_list) { return 0; }

// Writes one composite animation, made of a rotation channel for the bones and a root translation
// channel, and returns its handle in the writer. The seed shifts the key values, so the two
// animations blended later hold different data.
uint32_t Animation(elfobj::ObjectWriter& w, int seed) {
    animwriter::BlockKeys keys;
    // A shift of 3 means blocks of 1 << 3 = 8 keys, so this must agree with the k % 8 tests that
    // choose the full rows here and in the translation channel.
    keys.shift = 3;
    std::vector<uint8_t> bones;
    std::vector<uint16_t> codes;
    for (int b = 0; b < kBones; ++b) {
        bones.push_back(uint8_t(b));
        // Six codes for each bone, appended in the same order as the bone list, which makes 270
        // codes for 45 bones.
        for (uint16_t c : {30000, 30000, 30000, 5000, 5000, 5000}) codes.push_back(c);
    }
    for (int k = 0; k < kKeys; ++k) {
        std::vector<uint16_t> row;
        for (int b = 0; b < kBones; ++b) {
            if (k % 8 == 0) {
                // The first key of a block holds full 16-bit values, the other seven fit in a
                // byte. The largest value here, at b = 44, seed = 7 and k = 56, is 23067 << 1 =
                // 46134, so the cast to uint16_t drops nothing.
                row.push_back(uint16_t((16384 + 97 * (b + seed) + 31 * k) << 1));
                row.push_back(uint16_t(32768 + 40 * b));
                row.push_back(uint16_t(32768 - 40 * k));
            } else {
                row.push_back(uint16_t((k * 3 + b + seed) & 0xFE));
                row.push_back(uint16_t((k * 5 + b) & 0xFF));
                row.push_back(uint16_t((k * 7 + b) & 0xFF));
            }
        }
        keys.rows.push_back(row);
    }
    const uint32_t rotations = animwriter::EmitRotationBlockChannel(w, 17, 1, keys, bones, codes);
    animwriter::BlockKeys moves;
    moves.shift = 3;
    for (int k = 0; k < kKeys; ++k)
        moves.rows.push_back(k % 8 == 0 ? std::vector<uint16_t>{uint16_t(100 * k), 0, 0}
                                        : std::vector<uint16_t>{uint16_t(k), 1, 2});
    const std::vector<animwriter::BlockComponent> axes(3, animwriter::BlockComponent{0, 10, 32768, 255});
    const uint32_t root = animwriter::EmitScalarBlockChannel(w, 20, 2, {8}, moves, axes);
    return animwriter::EmitComposite(w, uint16_t(seed), kKeys, {rotations, root});
}

struct Scene {
    Scene() {
        ZOLT::SetPrintHook(&Silent);
        ZOLTAnim::Init(200000);
        elfobj::ObjectWriter w;
        std::vector<animwriter::BoneSpec> bones(kBones);
        for (int b = 1; b < kBones; ++b) {
            // A parent's index is below its child's. Every third bone skips back one more, which
            // adds side branches: bones 1, 2, 3 and 4 get parents 0, 1, 1 and 3.
            bones[b].parent = b - 1 - (b % 3 == 0 ? 1 : 0);
            bones[b].translation[1] = 0.1f;
        }
        animwriter::EmitSkeleton(w, "body", bones);
        const uint32_t walk = Animation(w, 1), run = Animation(w, 7);
        animwriter::EmitBank(w, "bank", {{"walk", walk}, {"run", run}});
        const Bytes bytes = w.Build();
        // The loader works on this copy, because the built bytes go away when the constructor
        // ends.
        image = testsupport::LowCopy(bytes.data(), bytes.size());
        loader = std::make_unique<ZOLT::DynamicLoader>(image, uint32_t(bytes.size()), nullptr);
        void* p = nullptr;
        loader->GetAddr("Skeleton", "body", &p);
        skeleton = static_cast<ZOLTAnim::Skeleton*>(p);
        loader->GetAddr("AnimationBank", "bank", &p);
        auto* bank = static_cast<ZOLTAnim::AnimationBank*>(p);
        a = bank->CreateInstance(bank->FindAnimation("walk"));
        b = bank->CreateInstance(bank->FindAnimation("run"));
    }
    ~Scene() {
        ZOLTAnim::ReleaseObject(a);
        ZOLTAnim::ReleaseObject(b);
        // Reset by hand: left to the member's own destructor, the loader would go only after this
        // body had freed its image and shut the library down.
        loader.reset();
        testsupport::LowFree(image);
        ZOLTAnim::Shutdown();
    }
    void* image = nullptr;
    std::unique_ptr<ZOLT::DynamicLoader> loader;
    ZOLTAnim::Skeleton* skeleton = nullptr;
    ZOLTAnim::FnAnim* a = nullptr;
    ZOLTAnim::FnAnim* b = nullptr;
};

void BM_EvaluateBlendSkin45(benchmark::State& state) {
    Scene scene;
    if (!scene.skeleton || !scene.a || !scene.b) {
        state.SkipWithError("scene did not load");
        return;
    }
    // Twelve floats per bone, 540 in all. Both buffers start from the default pose, not the
    // vectors' zeros.
    std::vector<float> poseA(kBones * 12), poseB(kBones * 12);
    std::vector<ZOLT::Matrix4> skinning(kBones);
    scene.skeleton->GetDefaultPose(poseA.data(), nullptr);
    scene.skeleton->GetDefaultPose(poseB.data(), nullptr);
    float t = 0;
    for (auto _ : state) {
        // Half a key per iteration, so every other evaluation falls between two keys. After 63.0
        // the next step gives 63.5, which wraps to 0: a cycle of 127 iterations.
        t += 1.0f / 2.0f;
        if (t > kKeys - 1) t = 0;
        scene.a->EvaluateMasked(t, poseA.data(), kBones * 12, nullptr);
        scene.b->EvaluateMasked(t, poseB.data(), kBones * 12, nullptr);
        // The blend is written over poseA, which the next iteration evaluates into again.
        ZOLTAnim::BlendPoses(kBones, 0.4f, poseA.data(), poseB.data(), poseA.data(), nullptr);
        scene.skeleton->PoseToSkinningMatrices(poseA.data(), skinning.data(), nullptr);
        benchmark::DoNotOptimize(skinning.data());
    }
}
BENCHMARK(BM_EvaluateBlendSkin45);

}  // namespace
