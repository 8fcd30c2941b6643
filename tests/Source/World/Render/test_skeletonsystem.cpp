// The skeleton system: the published halves of the animation buffer, the
// pool of 256 bone nodes, skeleton models over linked modules (bones by
// name, nodes receiving their bones' world matrices with the root matrix),
// and skeletons that do not fit the buffer refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Source/World/Render/SkeletonSystem.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "tests/Source/TestHeap.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tools/formats/anim.h"

namespace {

using animwriter::BoneSpec;

// A root at (1, 2, 3) and a child one unit above it; more bones when asked.
std::vector<BoneSpec> TwoBones(int total = 2) {
    // A count below two is raised to two, because the root and "top" are filled in without a
    // check. TwoBones(5) adds bones 2 to 4, all children of the root.
    std::vector<BoneSpec> bones(size_t(total < 2 ? 2 : total));
    bones[0].name = "root";
    bones[0].translation[0] = 1;
    bones[0].translation[1] = 2;
    bones[0].translation[2] = 3;
    bones[1].name = "top";
    bones[1].parent = 0;
    bones[1].translation[1] = 1;
    for (size_t i = 2; i < bones.size(); ++i) bones[i].parent = 0;
    return bones;
}

class SkeletonSystemTest : public ::testing::Test {
protected:
    // The heap must exist before the system is built. Init publishes the buffer halves that the
    // tests read, and LevelInit empties the node pool.
    void SetUp() override {
        EnsureGameHeap();
        system = std::make_unique<SkeletonSystem>();
        system->Init();
        system->LevelInit();
    }
    // Writes the bones as a skeleton named "s" into an object and links it in memory. The caller
    // keeps the returned image for as long as a model uses it, because the model does not own the
    // module.
    std::unique_ptr<animtest::LinkedImage> Link(const std::vector<BoneSpec>& bones) {
        elfobj::ObjectWriter w;
        animwriter::EmitSkeleton(w, "s", bones);
        return std::make_unique<animtest::LinkedImage>(w);
    }
    std::unique_ptr<SkeletonSystem> system;
};

TEST_F(SkeletonSystemTest, InitPublishesTheTwoHalvesOfTheAnimationBuffer) {
    const SkeletonBuffers& b = GetSkeletonBuffers();
    auto* base = static_cast<uint8_t*>(GetAnimationBuffer());
    EXPECT_EQ(static_cast<void*>(b.matrices), base);
    EXPECT_EQ(b.first, base);
    EXPECT_EQ(static_cast<void*>(b.pose), base + 8192);
    // 8192 bytes hold 128 matrices of 64 bytes each, which is also the largest bone count the fit
    // test below accepts.
    EXPECT_EQ(b.second, base + 8192);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 16, 0u);
    // The address must lie below 4 GiB, so that it fits in 32 bits.
    EXPECT_LT(reinterpret_cast<uintptr_t>(base), uintptr_t(1) << 32);
}

TEST_F(SkeletonSystemTest, The257thNodeIsRefusedAndLevelInitFreesEveryNode) {
    std::vector<BoneNode*> taken;
    for (int i = 0; i < kBoneNodeCount; ++i) {
        BoneNode* n = system->AllocBoneNode();
        ASSERT_NE(n, nullptr) << i;
        taken.push_back(n);
    }
    EXPECT_EQ(system->AllocBoneNode(), nullptr);
    EXPECT_EQ(system->UsedBoneNodes(), kBoneNodeCount);
    // Pointers that are not the pool's own are ignored.
    BoneNode stranger;
    system->FreeBoneNode(&stranger);
    system->FreeBoneNode(nullptr);
    EXPECT_EQ(system->UsedBoneNodes(), kBoneNodeCount);
    system->FreeBoneNode(taken[7]);
    // The pool was full, so the slot just freed is the only one that can be handed out.
    EXPECT_EQ(system->AllocBoneNode(), taken[7]);
    system->LevelInit();
    EXPECT_EQ(system->UsedBoneNodes(), 0);
    // After LevelInit the search starts from the first slot again.
    EXPECT_EQ(system->AllocBoneNode(), &system->mNodes[0]);
    // The spare records: ten, then none.
    for (int i = 0; i < kSkeletonSpareRecords; ++i) EXPECT_NE(system->AllocSpareRecord(), nullptr);
    EXPECT_EQ(system->AllocSpareRecord(), nullptr);
    // The spare records behave like the nodes: with all ten taken, the freed one comes back.
    system->FreeSpareRecord(&system->mSpare[3]);
    EXPECT_EQ(system->AllocSpareRecord(), &system->mSpare[3]);
}

TEST_F(SkeletonSystemTest, BonesAreFoundByNameAndNodesByBoneIndex) {
    auto image = Link(TwoBones());
    SkeletonModel model;
    ASSERT_TRUE(model.Attach(&image->Loader()));
    EXPECT_FALSE(model.mOwnsModule);
    ASSERT_NE(model.mpSkeleton, nullptr);
    EXPECT_EQ(model.GetBone("top"), &model.mpSkeleton->mBones[1]);
    EXPECT_TRUE(model.HasBone("root"));
    EXPECT_FALSE(model.HasBone("tail"));
    EXPECT_EQ(model.GetBone(nullptr), nullptr);
    // A bone's index is worked out from its address. A pointer that is not one of the skeleton's
    // bones, here the model itself, gives -1.
    EXPECT_EQ(model.BoneIndexOf(model.GetBone("top")), 1);
    EXPECT_EQ(model.BoneIndexOf(&model), -1);

    BoneNode* a = system->AllocBoneNode();
    BoneNode* b = system->AllocBoneNode();
    // The child's node is attached before the root's, so a lookup that went by order of attachment
    // instead of by bone index would return the wrong node.
    model.AttachBoneNode(1, a);
    model.AttachBoneNode(0, b);
    EXPECT_EQ(a->mKey, 1);
    EXPECT_EQ(model.FindBoneNode(1), a);
    EXPECT_EQ(model.FindBoneNode(0), b);
    EXPECT_EQ(model.FindBoneNode(5), nullptr);
    // Detaching hands back the node and leaves the other attached. A second detach finds nothing
    // and returns null.
    EXPECT_EQ(model.DetachBoneNode(1), a);
    EXPECT_EQ(model.FindBoneNode(1), nullptr);
    EXPECT_EQ(model.FindBoneNode(0), b);
    EXPECT_EQ(model.DetachBoneNode(1), nullptr);
}

TEST_F(SkeletonSystemTest, AttachedNodesReceiveTheirBonesWorldMatricesWithTheRootMatrix) {
    auto image = Link(TwoBones());
    SkeletonModel model;
    ASSERT_TRUE(model.Attach(&image->Loader()));
    float* pose = GetSkeletonBuffers().pose;
    model.mpSkeleton->GetDefaultPose(pose, nullptr);

    // Without nodes: the skinning matrices straight from the pose.
    std::vector<ZOLT::Matrix4> expected(2);
    // The expected matrices are computed by the skeleton itself, so this checks that the model
    // adds nothing while its root matrix is untouched and no node is attached.
    model.mpSkeleton->PoseToSkinningMatrices(pose, expected.data(), nullptr);
    model.ComputeSkinningMatrices(pose);
    EXPECT_EQ(std::memcmp(GetSkeletonBuffers().matrices, expected.data(), 2 * sizeof(ZOLT::Matrix4)), 0);

    // With a node on the child and the model moved 10 along x.
    model.mpSkeleton->GetDefaultPose(pose, nullptr);
    model.mRootMatrix.SetTranslation(10, 0, 0);
    BoneNode* node = system->AllocBoneNode();
    model.AttachBoneNode(1, node);
    model.ComputeSkinningMatrices(pose);
    // The child's world position is the root's (1, 2, 3) plus its own (0, 1, 0) plus the model's
    // (10, 0, 0), which makes (11, 3, 3). The root matrix must therefore reach the node as well.
    EXPECT_FLOAT_EQ(node->mMatrix.m[12], 11.0f);
    EXPECT_FLOAT_EQ(node->mMatrix.m[13], 3.0f);
    EXPECT_FLOAT_EQ(node->mMatrix.m[14], 3.0f);
    EXPECT_FLOAT_EQ(node->mMatrix.m[0], 1.0f);
}

TEST_F(SkeletonSystemTest, SkeletonsThatDoNotFitTheBufferAreRefused) {
    const struct {
        int bones;
        int badParentAt;  // -1 none
        bool taken;
    } cases[] = {{2, -1, true}, {128, -1, true}, {129, -1, false}, {300, -1, false}, {5, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bones);
        std::vector<BoneSpec> bones = TwoBones(c.bones);
        // Gives the bone a parent that comes after it: bone 3 gets parent 4. Such a skeleton is
        // refused even though five bones would fit.
        if (c.badParentAt >= 0) bones[size_t(c.badParentAt)].parent = c.badParentAt + 1;
        auto image = Link(bones);
        SkeletonModel model;
        EXPECT_EQ(model.Attach(&image->Loader()), c.taken);
        EXPECT_EQ(model.mpSkeleton != nullptr, c.taken);
        // A refused model is never skinned: the call does nothing.
        std::memset(GetSkeletonBuffers().matrices, 0x5A, 64);
        model.ComputeSkinningMatrices(GetSkeletonBuffers().pose);
        // The matrices start at the first byte of the buffer, so the 0x5A written there survives
        // only if the call wrote no matrix. Accepted skeletons may overwrite it and are not
        // checked.
        if (!c.taken) EXPECT_EQ(static_cast<uint8_t*>(GetAnimationBuffer())[0], 0x5A);
    }
    // A record cut short of its bones, whatever its count says.
    auto image = Link(TwoBones(4));
    const auto* skeleton = image->Object<ZOLTAnim::Skeleton>("Skeleton", "s");
    ASSERT_NE(skeleton, nullptr);
    char why[96] = "";
    // The record counts four bones. A size with room for four passes, while one with room for
    // three is refused, so the count is held against the size given.
    EXPECT_TRUE(SkeletonFitsBuffer(skeleton, uint32_t(ZOLTAnim::Skeleton::RecordSize(4)), why, sizeof why));
    EXPECT_FALSE(SkeletonFitsBuffer(skeleton, uint32_t(ZOLTAnim::Skeleton::RecordSize(3)), why, sizeof why));
    EXPECT_NE(std::strstr(why, "runs past"), nullptr) << why;
    EXPECT_FALSE(SkeletonFitsBuffer(nullptr, 1000, why, sizeof why));
}

TEST_F(SkeletonSystemTest, AModuleWithoutASkeletonIsNotFound) {
    elfobj::ObjectWriter w;
    // The module links properly but holds only a four-byte symbol of another type, so the attach
    // fails for want of a skeleton. A null loader is refused in the same way.
    w.AddTypedSymbol("Thing", "t", w.Data(), w.AppendU32(w.Data(), 7), 4);
    animtest::LinkedImage image(w);
    SkeletonModel model;
    EXPECT_FALSE(model.Attach(&image.Loader()));
    EXPECT_EQ(model.mpSkeleton, nullptr);
    EXPECT_FALSE(model.Attach(nullptr));
}

}  // namespace
