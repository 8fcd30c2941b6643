// The menus' 3D model widget: its classes, its layout keys, the 30 Hz turn,
// the grab-and-spin drag with its release spin, the cursor, and the car
// view's pitch easing.
#include <cmath>
#include <string>
#include <vector>

#include "Source/FrontEnd/Widgets/ActorWidget.h"
#include "Source/FrontEnd/Widgets/CarWidget.h"
#include "Source/FrontEnd/Widgets/TreeWidget.h"
#include "Source/FrontEnd/Widgets/ZOLTWidget.h"
#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GTimer.h"
#include "gui/widgets/GImage.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

constexpr uint32_t kLeft = ZOLTWidget::kLeftButtonBit;
constexpr float kZoltTol = 1e-5f;

// The Euler y angle (turns) of an orientation.
float YawOf(const MATRIX3& m) {
    float x = 0, y = 0, z = 0;
    MATH_matrix3toeuler(&m, &x, &y, &z);
    return y;
}

void ExpectMatrixNear(const MATRIX3& got, const MATRIX3& want) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], want.m[i], kZoltTol) << "element " << i;
}

MATRIX3 Yaw(float turns) {
    MATRIX3 m;
    MATH_eulertomatrix3(0.0f, turns, 0.0f, &m);
    return m;
}

class ModelWidgetTest : public FrontEndWidgetTest {
protected:
    ZOLTWidget* Widget() {
        Probe* screen = Screen();
        auto* w = new ZOLTWidget(screen);
        w->mBounds = GRect(100, 100, 200, 150);
        w->Begin();
        return w;
    }
    static void Press(ZOLTWidget* w, GPoint at, uint32_t flags = kLeft) {
        GUI_SetMousePos(at);
        w->OnMouseDown(0, flags);
    }
    static void MoveTo(ZOLTWidget* w, GPoint at, uint32_t ticks = 0, uint32_t flags = kLeft) {
        ManualClock::Advance(ticks);
        GUI_SetMousePos(at);
        w->OnMouseMove(GPoint(0, 0), flags);
    }
};

TEST_F(ModelWidgetTest, ClassesAreRegisteredAndKnowTheirAncestors) {
    struct Case {
        const char* name;
        std::vector<const char*> kinds;
        std::vector<const char*> notKinds;
    } const cases[] = {
        {"ZOLTWidget", {"ZOLTWidget", "GImage", "GWidget", "GUI"}, {"ActorWidget", "CarWidget"}},
        {"ActorWidget", {"ActorWidget", "ZOLTWidget", "GImage", "GWidget", "GUI"}, {"CarWidget", "TreeWidget"}},
        {"CarWidget", {"CarWidget", "ZOLTWidget", "GImage", "GWidget", "GUI"}, {"ActorWidget"}},
        {"TreeWidget", {"TreeWidget", "ActorWidget", "ZOLTWidget", "GImage", "GWidget", "GUI"}, {"CarWidget"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GUI* w = Root(GUI_CreateClass(c.name, nullptr));
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->GetClassName(), c.name);
        for (const char* kind : c.kinds) EXPECT_TRUE(w->IsKindOf(kind)) << kind;
        for (const char* kind : c.notKinds) EXPECT_FALSE(w->IsKindOf(kind)) << kind;
        EXPECT_TRUE(w->IsKindOfClass(&GImage::StaticClassName));
        EXPECT_TRUE(w->IsKindOfClass(&ZOLTWidget::StaticClassName));
    }
    auto* tree = static_cast<TreeWidget*>(Root(GUI_CreateClass("TreeWidget", nullptr)));
    EXPECT_STREQ(tree->GetActorName().GetNarrow(), "EventTree2");
}

TEST_F(ModelWidgetTest, AFreshWidgetHasTheInitialLightsAndALayoutReadsAbsentKeysAsZero) {
    ZOLTWidget fresh(nullptr);
    EXPECT_EQ(fresh.mRotates, 1);
    EXPECT_FLOAT_EQ(fresh.mAmbientSky.x, 0.3f);
    EXPECT_FLOAT_EQ(fresh.mSunPosition.y, 9999.99f);
    EXPECT_FLOAT_EQ(fresh.mFElights[0].mDirection.x, 0.2f);
    EXPECT_FLOAT_EQ(fresh.mFElights[2].mDirection.z, 0.2f);
    EXPECT_NE(fresh.GetTimerId(), 0u) << "the widget owns a timer from the start";

    ASSERT_TRUE(scratch.write("t.gui",
                              "[car.ZOLTWidget]\r\n"
                              "ZOLTWidget.mPosition=[1.5, -0.5, 8]\r\n"
                              "ZOLTWidget.mAngularVelocity=[0, 6, 3]\r\n"
                              "ZOLTWidget.mRotates=1\r\n"
                              "ZOLTWidget.mZoomStep=12.5\r\n"
                              "ZOLTWidget.mAmbientSky=[0.5, 0.5, 0.6]\r\n"
                              "ZOLTWidget.mFElights[1].mColor=[1, 0.9, 0.8]\r\n"
                              "ZOLTWidget.mFElights[1].mDirection=[0, -1, 0.5]\r\n"
                              "ZOLTWidget.mFElights[2].mIntensity=0.75\r\n"
                              "ZOLTWidget.mMirrorImage=2\r\n"
                              "[bare.ZOLTWidget]\r\n"));
    ZOLTWidget car(nullptr), bare(nullptr);
    {
        GPropertyStore store(GUIStr("t.gui"));
        store.SelectSection("car.ZOLTWidget");
        car.ReadProperties(&store);
        store.SelectSection("bare.ZOLTWidget");
        bare.ReadProperties(&store);
    }
    EXPECT_FLOAT_EQ(car.mPosition.x, 1.5f);
    EXPECT_FLOAT_EQ(car.mPosition.z, 8.0f);
    EXPECT_NEAR(car.GetTickTurn().y, 6.0f / 360.0f, kZoltTol);
    EXPECT_NEAR(car.GetTickTurn().z, 3.0f / 360.0f, kZoltTol);
    EXPECT_EQ(car.mRotates, 1);
    EXPECT_FLOAT_EQ(car.mZoomStep, 12.5f);
    EXPECT_FLOAT_EQ(car.mAmbientSky.z, 0.6f);
    EXPECT_FLOAT_EQ(car.mFElights[1].mColor.y, 0.9f);
    EXPECT_FLOAT_EQ(car.mFElights[1].mDirection.z, 0.5f);
    EXPECT_FLOAT_EQ(car.mFElights[2].mIntensity, 0.75f);
    EXPECT_EQ(car.mMirrorImage, 1);

    EXPECT_EQ(bare.mRotates, 0) << "without the key the widget cannot be grabbed";
    EXPECT_FLOAT_EQ(bare.mAmbientSky.x, 0.0f);
    EXPECT_FLOAT_EQ(bare.mSunPosition.y, 0.0f);
    for (const FELight& light : bare.mFElights) {
        EXPECT_FLOAT_EQ(light.mDirection.x, 0.0f);
        EXPECT_FLOAT_EQ(light.mDirection.y, 0.0f);
        EXPECT_FLOAT_EQ(light.mDirection.z, 0.0f);
    }
}

TEST_F(ModelWidgetTest, ThePitchReplacesTheFacingAndTheFacingIsWrittenFromTheOrientation) {
    ASSERT_TRUE(scratch.write("t.gui",
                              "[faced.ZOLTWidget]\r\nZOLTWidget.mRotation=[1, 0, 0]\r\n"
                              "[pitched.ZOLTWidget]\r\nZOLTWidget.mRotation=[1, 0, 0]\r\nZOLTWidget.mPitch=20\r\n"));
    ZOLTWidget faced(nullptr), pitched(nullptr);
    {
        GPropertyStore store(GUIStr("t.gui"));
        store.SelectSection("faced.ZOLTWidget");
        faced.ReadProperties(&store);
        store.SelectSection("pitched.ZOLTWidget");
        pitched.ReadProperties(&store);
    }
    // A facing without a pitch still goes through the pitch's rotation of 0.
    MATRIX3 identity;
    MATH_makerotx3(&identity, 0.0f);
    ExpectMatrixNear(faced.GetOrientation(), identity);
    MATRIX3 tilt;
    MATH_makerotx3(&tilt, 20.0f / 360.0f);
    ExpectMatrixNear(pitched.GetOrientation(), tilt);

    // Written back: the facing of the orientation's yaw (sin y, 0, -cos y).
    faced.SetOrientation(Yaw(0.25f));
    {
        GPropertyStore store(GUIStr("out.gui"));
        store.SelectSection("faced.ZOLTWidget");
        faced.WriteProperties(&store);
        store.SelectSection("pitched.ZOLTWidget");
        pitched.WriteProperties(&store);
    }
    const std::string out = scratch.read("out.gui");
    EXPECT_NE(out.find("[faced.ZOLTWidget]\r\nZOLTWidget.mRotation=[1.00, 0.00, "), std::string::npos) << out;
    EXPECT_NE(out.find("[pitched.ZOLTWidget]\r\nZOLTWidget.mRotation=[0.00, 0.00, -1.00]"), std::string::npos)
        << out;
    EXPECT_NE(out.find("ZOLTWidget.mPitch=20.00"), std::string::npos) << out;
    // mRotates is 0 here, its default: defaults are not written.
    EXPECT_EQ(out.find("ZOLTWidget.mRotates"), std::string::npos) << out;
    EXPECT_EQ(out.find("ZOLTWidget.mMirrorImage"), std::string::npos) << out;
}

TEST_F(ModelWidgetTest, TheTimerTurnsTheObjectByItsAngularVelocityPerTick) {
    struct Case {
        GVector velocity;  // degrees per tick
        int ticks;
        float yaw;  // turns after the ticks
        uint8_t rotates;
    } const cases[] = {
        {GVector(0, 6, 0), 30, 0.5f, 1},      // 180 degrees a second
        {GVector(0, 6, 0), 15, 0.25f, 0},     // turns whether or not it can be grabbed
        {GVector(0, -3, 0), 20, -1.0f / 6.0f, 1},
        {GVector(9, 0, 0), 10, 0.0f, 1},      // x has no effect
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        ZOLTWidget* w = Widget();
        w->mRotates = c.rotates;
        w->mAngularVelocity = c.velocity;
        w->ResetMotion();
        for (int i = 0; i < c.ticks; ++i) w->OnTimer(w->GetTimerId());
        w->OnTimer(w->GetTimerId() + 4);  // another timer's tick does nothing
        ExpectMatrixNear(w->GetOrientation(), Yaw(c.yaw));
        EXPECT_NEAR(w->GetAccumulatedTurn(), float(c.ticks) * ZOLTWidget::kTickSeconds * c.velocity.y / 360.0f,
                    kZoltTol);
    }
}

TEST_F(ModelWidgetTest, TheToolkitTimerTicksThirtyTimesASecond) {
    ZOLTWidget* w = Widget();
    w->mAngularVelocity = GVector(0, 6, 0);
    w->ResetMotion();
    // One second at 120 ticks a second, the timers looked at on every tick.
    for (int i = 0; i < 120; ++i) {
        ManualClock::Advance(1);
        GUI_UpdateTimers();
        GUI_DispatchMessages();
    }
    const float ticks = w->GetAccumulatedTurn() / (ZOLTWidget::kTickSeconds * 6.0f / 360.0f);
    EXPECT_NEAR(ticks, 30.0f, 1.01f);
}

TEST_F(ModelWidgetTest, APressThatIsNotAPlainLeftPressDoesNothing) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool capturedBefore;
    } const cases[] = {
        {"right button", 1u << 23, false},
        {"repeat count", kLeft | 3u, false},
        {"already captured", kLeft, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZOLTWidget* w = Widget();
        w->mAngularVelocity = GVector(0, 6, 0);
        w->ResetMotion();
        if (c.capturedBefore) w->SetCapture();
        Press(w, GPoint(150, 150), c.flags);
        EXPECT_EQ(w->HasCapture() != 0, c.capturedBefore);
        EXPECT_NEAR(w->GetTickTurn().y, 6.0f / 360.0f, kZoltTol) << "the turn goes on";
        w->ReleaseCapture();
    }
}

TEST_F(ModelWidgetTest, DraggingTurnsAboutTheVerticalAxisAndTheReleaseKeepsTheSpin) {
    struct Move {
        int x, y;
        uint32_t ticks;  // before the move
    };
    struct Case {
        const char* what;
        std::vector<Move> moves;
        float yaw;         // turns at the end of the drag
        float targetPitch; // degrees (the press's x angle, in turns, is added)
        float spinTurn;    // turn per tick after the release
    } const cases[] = {
        // 40 units left: 0.05 turn; the first sample only starts the clock.
        {"one step", {{60, 100, 0}}, -0.05f, 0.0f, 0.0f},
        // 80 units in 2 ticks is fast: the release spin is held to 2 degrees a tick.
        {"fast left", {{60, 100, 0}, {20, 100, 2}}, -0.1f, 0.0f, -ZOLTWidget::kMaxSpinTurn},
        {"fast right", {{140, 100, 0}, {180, 100, 2}}, 0.1f, 0.0f, ZOLTWidget::kMaxSpinTurn},
        // 1 unit in 10 ticks: the spin of the measured speed.
        {"slow", {{100, 100, 0}, {99, 100, 10}}, -0.00125f, 0.0f, -1.0f * 0.00083333335f / 10.0f},
        // Up by 100 units tilts the target by 10 degrees; it stops at 30.
        {"tilt", {{100, 0, 0}}, 0.0f, 10.0f, 0.0f},
        {"tilt held", {{100, -300, 0}}, 0.0f, 30.0f, 0.0f},
        {"tilt down held", {{100, 600, 0}}, 0.0f, -30.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZOLTWidget* w = Widget();
        w->mAngularVelocity = GVector(0, 6, 0);
        w->ResetMotion();
        MATRIX3 tilted;
        MATH_makerotx3(&tilted, 15.0f / 360.0f);
        w->SetOrientation(tilted);
        Press(w, GPoint(100, 100));
        ASSERT_TRUE(w->HasCapture());
        EXPECT_FLOAT_EQ(w->GetTickTurn().y, 0.0f) << "the press stops the turn";
        for (const Move& m : c.moves) MoveTo(w, GPoint(m.x, m.y), m.ticks);
        // Whatever the tilt was, the drag leaves a pure turn about y.
        ExpectMatrixNear(w->GetOrientation(), Yaw(c.yaw));
        const float start = 15.0f / 360.0f;
        EXPECT_NEAR(w->GetTargetPitch(), std::fabs(c.targetPitch) == 30.0f ? c.targetPitch : c.targetPitch + start,
                    kZoltTol);
        w->SetPitches(w->GetTargetPitch(), 4.0f);
        w->OnMouseUp(0, 0);
        EXPECT_FALSE(w->HasCapture());
        EXPECT_NEAR(w->GetTickTurn().y, c.spinTurn, 1e-7f);
        EXPECT_FLOAT_EQ(w->GetTargetPitch(), 4.0f) << "the pitch stays where it is";
    }
}

TEST_F(ModelWidgetTest, AReleaseWithAnotherButtonDownAndALostFocusKeepNoSpin) {
    ZOLTWidget* w = Widget();
    Press(w, GPoint(100, 100));
    MoveTo(w, GPoint(60, 100));
    MoveTo(w, GPoint(20, 100), 2);
    w->OnMouseUp(1, kLeft | (1u << 23));
    EXPECT_TRUE(w->HasCapture()) << "a button is still down";
    EXPECT_FLOAT_EQ(w->GetTickTurn().y, 0.0f);
    w->OnFocusLost(nullptr);
    EXPECT_FALSE(w->HasCapture());
    EXPECT_FLOAT_EQ(w->GetTickTurn().y, 0.0f) << "an interrupted drag leaves the object still";
    // Moves without the capture do not turn it.
    const MATRIX3 before = w->GetOrientation();
    MoveTo(w, GPoint(300, 100), 2);
    ExpectMatrixNear(w->GetOrientation(), before);
}

TEST_F(ModelWidgetTest, AWidgetThatCannotBeGrabbedStillCapturesButNeverTurnsByTheMouse) {
    ZOLTWidget* w = Widget();
    w->mRotates = 0;
    w->mAngularVelocity = GVector(0, 6, 0);
    w->ResetMotion();
    Press(w, GPoint(100, 100));
    EXPECT_TRUE(w->HasCapture());
    MoveTo(w, GPoint(20, 100), 2);
    ExpectMatrixNear(w->GetOrientation(), Yaw(0.0f));
    w->OnMouseUp(0, 0);
    EXPECT_FALSE(w->HasCapture());
    EXPECT_NEAR(w->GetTickTurn().y, 6.0f / 360.0f, kZoltTol) << "its own turn goes on";
    EXPECT_EQ(w->OnSetCursor(driver), 0);
}

TEST_F(ModelWidgetTest, TheMouseGrabsAndSpinsTheObjectThroughTheToolkitAndTheCursorShowsTheGrip) {
    ZOLTWidget* w = Widget();
    w->mAngularVelocity = GVector(0, 6, 0);
    w->ResetMotion();
    auto* mouse = new ScriptedMouse;
    mouse->MoveTo(200, 170).Wait(2).Press(0).Wait(2);
    GUI_AddInputDevice(mouse);
    GUI* screen = w->mParent;
    for (int i = 0; i < 4; ++i) ManualClock::Advance(1), GUI_Update(screen);
    ASSERT_TRUE(w->HasCapture()) << "the press on the widget grabs it";
    EXPECT_FLOAT_EQ(w->GetTickTurn().y, 0.0f);
    EXPECT_EQ(w->OnSetCursor(driver), 1);
    EXPECT_EQ(driver->GetCursor(), GCURSOR_GRIPPING);
    // Dragged 80 units to the right over two polls, then let go.
    mouse->MoveTo(240, 170).Wait().MoveTo(280, 170).Wait().Release(0).Wait(2);
    for (int i = 0; i < 6; ++i) ManualClock::Advance(1), GUI_Update(screen);
    EXPECT_FALSE(w->HasCapture());
    // 0.1 turn by the drag, and the spin of any timer tick after the release.
    EXPECT_NEAR(YawOf(w->GetOrientation()), 0.1f + ZOLTWidget::kMaxSpinTurn, ZOLTWidget::kMaxSpinTurn + kZoltTol);
    EXPECT_NEAR(w->GetTickTurn().y, ZOLTWidget::kMaxSpinTurn, kZoltTol) << "a fast drag spins at the most";
    EXPECT_EQ(w->OnSetCursor(driver), 1);
    EXPECT_EQ(driver->GetCursor(), GCURSOR_GRIP);
}

}  // namespace
