/*
 * Builds a small five-bone figure as two separate objects: its skeleton, and a bank with an idle
 * and a wave animation. In the bank, channels are emitted first, their offsets go into a
 * composite, and the composites' offsets go into the named bank, so each step needs the results of
 * the one before. The figure's bone order is fixed by the tables in DemoFigureBones.
 */
#include "tools/demo/demofigure.h"

#include <cstdint>
#include <vector>

namespace animwriter {

using elfobj::ObjectWriter;

std::vector<BoneSpec> DemoFigureBones() {
    std::vector<BoneSpec> bones(5);
    const char* names[] = {"hips", "spine", "head", "arm_l", "arm_r"};
    // Parents are indices into the same list, -1 marking the root, and each parent stands before
    // its children: the head and both arms hang on the spine, index 1.
    const int32_t parents[] = {-1, 0, 1, 1, 1};
    const float up[] = {1.0f, 0.3f, 0.35f, 0.25f, 0.25f};
    for (int i = 0; i < 5; ++i) {
        bones[i].name = names[i];
        bones[i].parent = parents[i];
        bones[i].translation[1] = up[i];
    }
    bones[3].translation[0] = -0.2f;
    bones[4].translation[0] = 0.2f;
    // The two arms name each other as mirror by index, so reordering the bones means changing
    // these numbers as well.
    bones[3].mirror = 4;
    bones[4].mirror = 3;
    return bones;
}

Bytes BuildDemoSkeleton() {
    ObjectWriter w;
    EmitSkeleton(w, "DemoFigure", DemoFigureBones());
    return w.Build();
}

Bytes BuildDemoBank() {
    ObjectWriter w;
    const uint32_t data = w.Data();
    // Idle: the spine sways a little about z over 31 frames.
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < 31; ++i) {
        // A triangle wave: a climbs from 0 at frame 0 to 0.05 at frame 15, then falls through
        // 14/15 of that at frame 16 back to 0 at frame 30. First and last frames match, so a
        // repeat does not jump.
        const float a = 0.05f * float(i < 16 ? i : 30 - i) / 15.0f;
        // Eleven floats in the order of the signature below: quaternion and translation (4 + 3) of
        // the first entry, then the quaternion of the second. With w at 1, a z of 0.05 turns by
        // about 0.1 radian.
        frames.push_back({0, 0, 0, 1, 0, 1, 0, 0, 0, a, 1});
    }
    const uint32_t sway = EmitSignatureChannel(w, 1, {{kSigQuaternion, kSigTranslation}, {kSigQuaternion}}, frames);
    const uint32_t facing = EmitFacingCurve(w, 2, 31, 0, 2, {30, 30}, std::vector<uint8_t>(32, 128));
    // The events sit at frame 15, the peak of the sway, and at frame 30, the last one.
    const uint32_t events = EmitEventTrack(w, 3, {{0, 15.0f}, {0, 30.0f}});
    const uint32_t step = w.AddImport("event.step");
    // Both events point at the same import, which is resolved when the module links; the second
    // record's pointer lies 16 bytes after the first.
    w.SetPointer(data, events + 8, step, 0);
    w.SetPointer(data, events + 8 + 16, step, 0);
    const uint32_t idle = EmitComposite(w, 10, 31, {sway, facing, events});
    // Wave: the right arm turns about z through four keys.
    BlockKeys keys;
    keys.shift = 2;
    keys.rows = {{16384 << 1, 32768, 32768}, {0, 0, 40}, {0, 0, 40}, {0, 0, 40}};
    const uint32_t arm = EmitRotationBlockChannel(w, 17, 4, keys, {4}, {32768, 32768, 32768, 0, 0, 1000});
    const uint32_t wave = EmitComposite(w, 11, 4, {arm});
    EmitBank(w, "DemoFigureBank", {{"idle", idle}, {"wave", wave}});
    return w.Build();
}

}  // namespace animwriter
