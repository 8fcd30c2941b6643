// The actor and event-tree widgets without a character system: their layout
// keys, the frame clock, the tree's node texture and icon names, its joint
// zoom in and out, and the modal zoom that never waits for ever.
#include <cmath>
#include <string>

#include "Source/FrontEnd/Widgets/ActorWidget.h"
#include "Source/FrontEnd/Widgets/TreeWidget.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "gui/GPropertyStore.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

// Drives TreeWidget and ActorWidget directly, with no actor loaded, and checks their public fields
// and return values. The zoom tests set the position, stop point and step count by hand, then pass
// ZoomToJoint a newly built pose for each simulated draw until mZoomDone is set. The direction
// comes from mZoomActive, and the offset reached so far is kept in the widget between calls, so a
// zoom out continues from where the zoom in ended. The property and timer tests depend on order
// too: a section is selected before it is read, and ticks count only after Begin.
constexpr float kTol = 1e-5f;

class TreeWidgetTest : public FrontEndWidgetTest {};

TEST_F(TreeWidgetTest, NodeTexturesEventCodesAndMedalsFollowTheirTables) {
    // From node 0 to 3 the number is the node plus 2, and the same holds for 8 and 12. Nodes 4 to
    // 7 break that pattern (4 gives 0008, 5 gives 0006, 6 gives 0009), so the names have to come
    // from a table and not from arithmetic.
    const struct {
        int node;
        const char* texture;
    } nodes[] = {{0, "0002"}, {1, "0003"}, {2, "0004"}, {3, "0005"}, {4, "0008"},
                 {5, "0006"}, {6, "0009"}, {7, "0007"}, {8, "0010"}, {12, "0014"}};
    for (const auto& n : nodes) {
        char name[16];
        TreeWidget::NodeTextureName(n.node, name, sizeof name);
        EXPECT_STREQ(name, n.texture) << "node " << n.node;
    }
    // The index is the event type. Several types share a code, so a code can't be turned back into
    // its type; "ptp" is also the answer for types outside 0 to 13, as the next loop checks.
    const char* const codes[] = {"fre", "knk", "chm", "tim", "ptp", "fre", "cop",
                                 "ptp", "ptp", "cap", "cop", "ptp", "fox", "fox"};
    for (int type = 0; type < 14; ++type) EXPECT_STREQ(TreeWidget::EventCode(type), codes[type]) << type;
    for (int type : {-1, 14, 99}) EXPECT_STREQ(TreeWidget::EventCode(type), "ptp") << type;
    EXPECT_STREQ(TreeWidget::MedalName(3), "brnz");
    EXPECT_STREQ(TreeWidget::MedalName(4), "silv");
    EXPECT_STREQ(TreeWidget::MedalName(5), "gold");
    // Only 3, 4 and 5 are expected to give a name. The values checked around them give a null
    // pointer and not an empty string, so a caller has to test the result before using it.
    for (int medal : {0, 2, 6}) EXPECT_EQ(TreeWidget::MedalName(medal), nullptr) << medal;
}

TEST_F(TreeWidgetTest, WithoutArtOrModelNoNodeChangesItsTexture) {
    TreeWidget tree(nullptr);
    // False means that no texture was changed. The tree has neither been given an icon file nor
    // begun, so even a valid node, event and medal have nothing to act on.
    EXPECT_FALSE(tree.SetNodeEvent(0, 1, 1));
    EXPECT_FALSE(tree.SetNodeMedal(4, 5));
    EXPECT_FALSE(tree.SetNodeMedal(4, 9));
}

TEST_F(TreeWidgetTest, TheTreeAndActorKeysAreReadBeforeTheBaseKeysAndWrittenBack) {
    ASSERT_TRUE(scratch.write("t.gui",
                              "[tree.TreeWidget]\r\n"
                              "TreeWidget.m_NewTexFile=icons.fsh\r\n"
                              "TreeWidget.mZoomStopPoint=1.25\r\n"
                              "ActorWidget.mAnimation=10402\r\n"
                              "ActorWidget.mbLoopAnim=5\r\n"
                              "ActorWidget.mOffsetType=A\r\n"
                              "ZOLTWidget.mRotates=1\r\n"
                              "[bare.ActorWidget]\r\n"));
    TreeWidget tree(nullptr);
    // The two actors separate two defaults: bare reads a section that has none of its keys and
    // ends with 0, while fresh never reads and keeps the constructor's value.
    ActorWidget bare(nullptr), fresh(nullptr);
    {
        GPropertyStore store(GUIStr("t.gui"));
        store.SelectSection("tree.TreeWidget");
        tree.ReadProperties(&store);
        store.SelectSection("bare.ActorWidget");
        bare.ReadProperties(&store);
    }
    EXPECT_STREQ(tree.m_NewTexFile.GetNarrow(), "icons.fsh");
    EXPECT_FLOAT_EQ(tree.mZoomStopPoint, 1.25f);
    EXPECT_EQ(tree.mAnimation, 10402);
    // The layout says 5, but the flag is reduced to 0 or 1 when read, and the 1 is what gets
    // written back below.
    EXPECT_EQ(tree.mbLoopAnim, 1);
    EXPECT_STREQ(tree.mOffsetType.GetNarrow(), "A");
    EXPECT_EQ(tree.mRotates, 1);
    EXPECT_EQ(bare.mAnimation, 0) << "a layout without the key reads 0";
    EXPECT_EQ(fresh.mAnimation, ActorWidget::kDefaultAnimation);
    {
        // The inner block ends the store's life before out.gui is read back, so the check doesn't
        // depend on a store that is still open.
        GPropertyStore store(GUIStr("out.gui"));
        store.SelectSection("tree.TreeWidget");
        tree.WriteProperties(&store);
    }
    const std::string out = scratch.read("out.gui");
    for (const char* line : {"TreeWidget.m_NewTexFile=icons.fsh", "TreeWidget.mZoomStopPoint=1.25",
                             "ActorWidget.mAnimation=10402", "ActorWidget.mbLoopAnim=1", "ZOLTWidget.mRotates=1"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;
    // A missing key gives npos, the largest position, which could let an order check pass by
    // mistake. The loop above has already shown that the keys compared here are present.
    EXPECT_LT(out.find("TreeWidget.mZoomStopPoint"), out.find("ActorWidget.mAnimation")) << "tree keys first";
    EXPECT_LT(out.find("ActorWidget.mAnimation"), out.find("ZOLTWidget.mRotates")) << "actor keys before the base";
}

TEST_F(TreeWidgetTest, TheFrameStepsFromTheBeginAndReversesWithTheTree) {
    Probe* screen = Screen();
    auto* tree = new TreeWidget(screen);
    // A tick may arrive before Begin. It has to leave the frame at 0, or the animation would start
    // part of the way in.
    tree->OnTimer(tree->GetTimerId());
    EXPECT_FLOAT_EQ(tree->GetFrame(), 0.0f) << "no step before the widget begins";
    tree->Begin();
    EXPECT_EQ(tree->GetActor(), nullptr) << "no character system here";
    for (int i = 0; i < 5; ++i) tree->OnTimer(tree->GetTimerId());
    EXPECT_FLOAT_EQ(tree->GetFrame(), 5.0f);
    // Reversing keeps the current frame and changes only the direction, so the next tick goes from
    // 5 to 4.
    tree->ReverseAnimation();
    tree->OnTimer(tree->GetTimerId());
    EXPECT_FLOAT_EQ(tree->GetFrame(), 4.0f);
    // The name is stored even though no actor can be made from it, so GetActor stays null while
    // GetActorName answers.
    tree->SetActorName("tr03");
    EXPECT_STREQ(tree->GetActorName().GetNarrow(), "tr03");
    EXPECT_EQ(tree->GetActor(), nullptr);
}

// A joint record: unit scale, no rotation, at (tx, ty, tz).
struct Joint {
    // Three groups of four floats: scale, then the rotation as a quaternion with w last (0, 0, 0,
    // 1), then the translation.
    float p[ZOLTAnim::kPoseFloats];
    Joint(float tx, float ty, float tz) : p{1, 1, 1, 0, 0, 0, 0, 1, tx, ty, tz, 1} {}
};

TEST_F(TreeWidgetTest, TheJointZoomGoesInTurningAndComesBackOut) {
    TreeWidget tree(nullptr);
    tree.mPosition = GVector(0.0f, 0.0f, 4.0f);
    tree.mZoomStopPoint = 1.0f;  // stops 3 units in
    // This is a number of draws, not a distance: 3 units and a half turn spread over 10 draws
    // average 0.3 units and 18 degrees each.
    tree.mZoomStep = 10.0f;
    tree.mZoomActive = 1;
    const float tx = 0.5f, ty = 0.3f, tz = 0.0f;
    int steps = 0;
    Joint joint(tx, ty, tz);
    // The limit of 50 turns a zoom that never finishes into a failed count instead of a test that
    // hangs.
    while (!tree.mZoomDone && steps < 50) {
        joint = Joint(tx, ty, tz);  // every draw poses the joint afresh
        tree.ZoomToJoint(joint.p);
        ++steps;
    }
    EXPECT_EQ(steps, 10);
    EXPECT_FLOAT_EQ(tree.GetSpinAngle(), 180.0f);
    // Offsets held at (tx + 0.15, ty, stop); the joint turned half round y
    // where it stands.
    EXPECT_NEAR(joint.p[ZOLTAnim::kPoseTranslation], tx - (tx + 0.15f), kTol);
    // The y offset equals the joint's own height, so 0.3 - 0.3 leaves it at 0, while x ends at 0.5
    // - 0.65 = -0.15.
    EXPECT_NEAR(joint.p[ZOLTAnim::kPoseTranslation + 1], 0.0f, kTol);
    EXPECT_NEAR(joint.p[ZOLTAnim::kPoseTranslation + 2], tz + 3.0f, 1e-4f);
    // The sign is dropped because a quaternion and its negative describe the same rotation. For a
    // half turn about y the y part is sin(90 degrees), which is 1.
    EXPECT_NEAR(std::fabs(joint.p[ZOLTAnim::kPoseRotation + 1]), 1.0f, kTol) << "a half turn about y";

    tree.mZoomActive = 0;
    steps = 0;
    // mZoomDone is still 1 from the zoom in, so the body has to run once before the flag is
    // tested. The first call in the new direction clears it.
    do {
        joint = Joint(tx, ty, tz);
        tree.ZoomToJoint(joint.p);
        ++steps;
    } while (!tree.mZoomDone && steps < 50);
    EXPECT_EQ(steps, 13) << "x is back first, z last";
    // At rest the joint is back where its pose put it.
    EXPECT_NEAR(joint.p[ZOLTAnim::kPoseTranslation], tx, 1e-4f);
    EXPECT_NEAR(joint.p[ZOLTAnim::kPoseTranslation + 1], ty, 1e-4f);
    EXPECT_NEAR(joint.p[ZOLTAnim::kPoseTranslation + 2], tz, 1e-4f);
}

TEST_F(TreeWidgetTest, AZoomOutEndsAtRestEvenWhenTheJointIsNotAtDepth0) {
    TreeWidget tree(nullptr);
    tree.mPosition = GVector(0.0f, 0.0f, 4.0f);
    tree.mZoomStep = 4.0f;
    tree.mZoomActive = 0;
    int steps = 0;
    while (!tree.mZoomDone && steps < 100) {
        // The joint's own depth of 0.7 must not count as zoom still to be undone. Only the
        // widget's offsets decide, and they have never left rest.
        Joint joint(0.2f, 0.4f, 0.7f);
        tree.ZoomToJoint(joint.p);
        ++steps;
    }
    EXPECT_EQ(tree.mZoomDone, 1);
    EXPECT_EQ(steps, 1) << "already at rest";
}

TEST_F(TreeWidgetTest, AZoomWithoutAStepCountArrivesAtOnce) {
    // mZoomStep is left as constructed. Dividing the way by a count of zero would put infinities
    // or NaNs in the pose, which the loop over all its floats would catch.
    TreeWidget tree(nullptr);
    tree.mPosition = GVector(0.0f, 0.0f, 2.0f);
    tree.mZoomActive = 1;
    Joint joint(0.1f, 0.1f, 0.0f);
    tree.ZoomToJoint(joint.p);
    EXPECT_EQ(tree.mZoomDone, 1);
    for (float v : joint.p) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(TreeWidgetTest, AModalZoomWithoutTheJointReturnsAndGivesTheFocusBack) {
    Probe* screen = Screen();
    screen->mStyle |= GS_TAB;
    screen->SetFocus();
    auto* tree = new TreeWidget(screen);
    tree->mBounds = GRect(0, 0, 100, 100);
    tree->Begin();
    // With no actor, no draw ever reaches the joint, so mZoomDone can't be what ends this call. It
    // has to return by itself and hand the focus back to the screen that held it before.
    tree->RunZoomIn();
    EXPECT_EQ(tree->mZoomActive, 1);
    EXPECT_EQ(GUI_GetFocusWidget(), screen);
    tree->RunZoomOut();
    EXPECT_EQ(tree->mZoomActive, 0);
    EXPECT_EQ(GUI_GetFocusWidget(), screen);
}

}  // namespace
