// The needle instruments: angles of the direction vectors, the sweep with
// and without the flip, the full-turn glide across 0/1, clamping, the
// drawn needle and slider, the speedometer's units and km/h range, the
// tachometer's red marks and the dashboard's visibility.
#include <cmath>
#include <cstring>
#include <string>

#include "Source/FrontEnd/Hud/MNeedle.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "gui/GPropertyStore.h"
#include "tests/Source/CameraTestDirector.h"
#include "tests/Source/FrontEnd/Hud/HudTestEnv.h"

namespace {

// Fixture for the needle widgets. Read goes through a layout archive, so those tests cover the
// parsing of the keys as well as the needle itself, while InView makes a needle without any keys.
class Needles : public HudTest {
protected:
    // A needle read from layout keys.
    template <class T = MNeedle>
    T* Read(const char* className, const std::string& keys) {
        // The section header is the widget's name, a dot and its class, and the GUI_CreateWidget
        // call asks for the same name n and the same class. Change one and the other has to
        // follow.
        UseArchiveWith("System\\NeedleTest.gui", "[n." + std::string(className) + "]\n" + keys);
        if (!view) InView<GUI>("GWidget");
        GUI* w = GUI_CreateWidget(GUIStr("System\\NeedleTest.gui"), GUIStr("n"), GUIStr(className), view);
        // The cast is unchecked, so T has to be the class that className names. The default T fits
        // "MNeedle" only.
        return static_cast<T*>(w);
    }
};

// Angles are counted in turns from +z, positive towards -x. A quarter turn to the left is
// therefore 0.25 and one to the right -0.25.
TEST_F(Needles, DirectionsGiveAnglesInTurns) {
    struct Case {
        GVector v;
        float turns;
    } const cases[] = {{GVector(0, 0, 1), 0.0f}, {GVector(1, 0, 0), -0.25f}, {GVector(-1, 0, 0), 0.25f},
                       {GVector(-1, 5, 0), 0.25f}};  // y does not count
    for (const Case& c : cases) EXPECT_NEAR(MNeedle::AngleOf(c.v), c.turns, 1e-6f);

    // The sweep runs from 0.25 down to -0.25, so its middle is 0, which points straight up.
    auto* plain = Read("MNeedle", "MNeedle.mStart=[-1, 0, 0]\nMNeedle.mEnd=[1, 0, 0]\n");
    EXPECT_NEAR(plain->GetStartAngle(), 0.25f, 1e-6f);
    EXPECT_NEAR(plain->GetEndAngle(), -0.25f, 1e-6f);  // through the top
    // The flip adds a whole turn to the end: -0.25 + 1 = 0.75. The sweep then climbs from 0.25 to
    // 0.75 and its middle is 0.5, straight down.
    auto* flip = Read("MNeedle", "MNeedle.mStart=[-1, 0, 0]\nMNeedle.mEnd=[1, 0, 0]\nMNeedle.mNeedleStyle=MNS_FLIP\n");
    EXPECT_NEAR(flip->GetEndAngle(), 0.75f, 1e-6f);  // through the bottom
    auto* full = Read("MNeedle", "MNeedle.mNeedleStyle=MNS_360|MNS_FLIP\n");
    EXPECT_NEAR(full->GetStartAngle(), 1.0f, 1e-6f);
    EXPECT_NEAR(full->GetEndAngle(), 1.0f, 1e-6f);
    // No key sets the speed, so this is the default that the glide numbers in the next tests are
    // worked out from.
    EXPECT_FLOAT_EQ(plain->mSpeed, 5.0f);
}

// With 0 as the second argument SetValue moves the needle at once. With 1 it only sets the target,
// and Glide does the moving.
TEST_F(Needles, ValuesClampAndGlide) {
    auto* n = InView<MNeedle>("MNeedle");
    EXPECT_EQ(n->SetValue(1.7f, 0), 0);
    EXPECT_FLOAT_EQ(n->GetCurrent(), 1.0f);
    n->SetValue(-3.0f, 0);
    EXPECT_FLOAT_EQ(n->GetCurrent(), 0.0f);
    // NaN compares false with both limits, so a clamp made of two plain comparisons would let it
    // through to the angle.
    n->SetValue(std::nanf(""), 0);
    EXPECT_FLOAT_EQ(n->GetCurrent(), 0.0f);
    // With speed 5 the rest shrinks by 5 x the seconds each pass.
    n->SetValue(1.0f, 1);
    // 5 x 0.1 = 0.5, so each pass covers half of what is left: 0 to 0.5, then 0.5 to 0.75.
    n->Glide(0.1f);
    EXPECT_NEAR(n->GetCurrent(), 0.5f, 1e-6f);
    n->Glide(0.1f);
    EXPECT_NEAR(n->GetCurrent(), 0.75f, 1e-6f);
    // 5 x 10 = 50 times the rest would fly far past the target. The step is limited to the whole
    // rest, so a long frame lands exactly on it.
    n->Glide(10.0f);
    EXPECT_FLOAT_EQ(n->GetCurrent(), 1.0f);
}

TEST_F(Needles, AFullTurnNeedleCrossesZeroTheShortWay) {
    auto* n = InView<MNeedle>("MNeedle");
    n->mNeedleStyle = MNS_360;
    n->SetValue(0.9f, 0);
    // Going down the distance is 0.8, across the wrap it is 0.2. Each 0.02 s pass takes a tenth of
    // the rest, so the first gives 0.92, the seventh passes 1.0 and the twelfth stands near 0.04.
    n->SetValue(0.1f, 1);
    std::vector<float> path;
    for (int i = 0; i < 12; ++i) {
        n->Glide(0.02f);
        path.push_back(n->GetCurrent());
    }
    // Up through 1.0 and on from near 0, never back through 0.5.
    for (float v : path) EXPECT_TRUE(v >= 0.9f || v <= 0.1f) << v;
    EXPECT_GT(path.front(), 0.9f);
    EXPECT_LT(path.back(), 0.1f);
    // Without the full turn the needle goes back through the middle.
    auto* m = InView<MNeedle>("MNeedle");
    m->SetValue(0.9f, 0);
    m->SetValue(0.1f, 1);
    // Half of the way from 0.9 to 0.1 is a step of -0.4, which gives 0.5.
    m->Glide(0.1f);
    EXPECT_NEAR(m->GetCurrent(), 0.5f, 1e-6f);
}

TEST_F(Needles, DrawsALineWithAShadowFromTheAngle) {
    auto* laid = Read("MNeedle", "MNeedle.mStart=[-1, 0, 0]\nMNeedle.mEnd=[1, 0, 0]\nGUI.mBounds=[100, 100] 100, 100\n");
    laid->SetValue(0.5f, 0);  // straight up
    driver->calls.clear();
    driver->RenderTree(laid);
    std::vector<RecordingDriver::DrawCall> lines;
    for (const auto& c : driver->calls)
        if (c.op == "DrawLine") lines.push_back(c);
    ASSERT_EQ(lines.size(), 2u);
    // The driver records screen coordinates, so the expected points are offsets from the needle's
    // own corner on the screen. The pivot is the middle of the 100 x 100 bounds, at 50, 50.
    const GRect at = laid->ClientToScreen(GRect(0, 0, 100, 100));
    EXPECT_EQ(lines[0].points[0].x, at.x + 50);
    EXPECT_EQ(lines[0].points[0].y, at.y + 0);
    EXPECT_EQ(lines[0].points[1].x, at.x + 50);
    EXPECT_EQ(lines[0].points[1].y, at.y + 50);
    // The second line is the shadow, one pixel to the right of the needle.
    EXPECT_EQ(lines[1].points[0].x, at.x + 51);
    EXPECT_EQ(lines[1].colors[0], 0x7F000000u);
    // Value 0: pointing left.
    laid->SetValue(0.0f, 0);
    driver->calls.clear();
    driver->RenderTree(laid);
    for (const auto& c : driver->calls)
        if (c.op == "DrawLine") {
            EXPECT_EQ(c.points[0].x, at.x + 0);
            EXPECT_EQ(c.points[0].y, at.y + 50);
            // Only the first line is the needle. The shadow after it is shifted and would fail the
            // same check.
            break;
        }
    // With MNS_TOP and a horizontal needle (cos a = 0) the radius stays.
    laid->mNeedleStyle = MNS_TOP;
    driver->calls.clear();
    driver->RenderTree(laid);
    for (const auto& c : driver->calls)
        if (c.op == "DrawLine") {
            EXPECT_EQ(c.points[0].x, at.x + 0);
            break;
        }
}

TEST_F(Needles, SpeedometerReadsTheCarInItsUnits) {
    auto* speedo = Read<HudSpeedometer>("HudSpeedometer", "HudSpeedometer.mMinMPH=0\nHudSpeedometer.mMaxMPH=160\n");
    EXPECT_EQ(speedo->mMinKPH, 0);
    // The layout gives mph only and the km/h limits are derived: 160 x 1.609 = 257.4, cut to 257.
    EXPECT_EQ(speedo->mMaxKPH, 257);
    // Speeds are in m/s. 35.7657 is 80 mph, half of 160, and reversing reads the same. In metric
    // 35.7 x 3.6 = 128.5, half of 257. 200 is about 447 mph and stops at 1.
    struct Case {
        int metric;
        float speed;
        float value;
    } const cases[] = {{0, 35.7657f, 0.5f}, {0, -35.7657f, 0.5f}, {1, 35.7f, 0.5f}, {0, 200.0f, 1.0f}};
    for (const Case& c : cases) {
        rules->SetSetting(kSettingMetricUnits, c.metric);
        car().mSpeed = c.speed;
        speedo->SendEvent(HUDEVENT_UPDATE);
        EXPECT_NEAR(speedo->GetTarget(), c.value, 0.01f) << c.metric << " " << c.speed;
        EXPECT_FLOAT_EQ(speedo->GetCurrent(), 0.0f) << "the needle glides there";
    }
    // A range of 0 leaves the needle where it is.
    auto* flat = Read<HudSpeedometer>("HudSpeedometer", "");
    car().mSpeed = 30.0f;
    flat->SendEvent(HUDEVENT_UPDATE);
    EXPECT_FLOAT_EQ(flat->GetTarget(), 0.0f);
}

TEST_F(Needles, TachometerReadsTheEngineAndMarksTheRedLine) {
    car().mParams.redLine = 7000;
    auto* tach = Read<HudTachometer>("HudTachometer", "HudTachometer.mMinRPM=1000\nHudTachometer.mMaxRPM=9000\n");
    for (const char* n : {"6500", "7000", "12000"}) {
        GUI* mark = GUI_CreateClass("GWidget", tach);
        mark->SetName(GUIStr(n));
    }
    tach->FindChild("12000")->Show(0);
    // The marks start out opposite to what a simple red line rule would give, so a mark that Begin
    // leaves alone can be told from one it sets.
    tach->FindChild("6500")->Show(1);
    // The marks were added after the tachometer was created, so Begin has to run again to find
    // them.
    tach->End();
    tach->Begin();
    EXPECT_TRUE(tach->FindChild("6500")->mStyle & GS_HIDE);
    // A mark exactly at the red line already counts as red.
    EXPECT_FALSE(tach->FindChild("7000")->mStyle & GS_HIDE);
    EXPECT_TRUE(tach->FindChild("12000")->mStyle & GS_HIDE) << "12000 is never touched";
    // The engine speed is in radians per second: 523.6 x 60 / 2 pi = 5000. On the scale that is
    // (5000 - 1000) / (9000 - 1000) = 0.5.
    car().mEngineSpeed = 523.6f;  // 5000 rpm
    tach->SendEvent(HUDEVENT_UPDATE);
    EXPECT_NEAR(tach->GetTarget(), 0.5f, 0.001f);
}

TEST_F(Needles, TheBumperViewShowsTheCarsOwnDashboardAndOnlyItsTachometer) {
    HandBuiltDirector director(0);
    gCameraDirectors[0] = &director;
    // The name has to be set before the dashboard is made, because it picks the layout by the
    // car's name.
    std::strcpy(car().mIdentity.name, "hsvcgts");
    auto* dash = InView<HudDashboard>("HudDashboard");
    auto* tach = InView<HudTachometer>("HudTachometer");
    EXPECT_TRUE(dash->mCarName.EqualsText("hsvcgts"));
    ASSERT_NE(dash->FindChild("<DASHTACH>"), nullptr) << "the car's dashboard layout was loaded";
    auto* own = static_cast<HudTachometer*>(dash->FindChild("<DASHTACH>"));
    // The id is kept to tell a rebuilt tachometer from the old one. A pointer would not do, since
    // a new widget may get the same address.
    const uint32_t ownId = own->mId;
    dash->SendEvent(HUDEVENT_UPDATE);
    EXPECT_EQ(dash->FindChild("<DASHTACH>")->mId, ownId) << "the same car keeps its dashboard";

    struct Case {
        int camera;
        bool dashboard, tachometer;
    } const cases[] = {{CAM_HIGH, false, true}, {CAM_BUMPER, true, false}, {CAM_LOW, false, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(director.PushCamera(c.camera));
        // Visibility is decided in OnIdle, so a camera change shows only after each widget has had
        // its pass.
        dash->OnIdle(1);
        tach->OnIdle(1);
        own->OnIdle(1);
        EXPECT_EQ(!(dash->mStyle & GS_HIDE), c.dashboard) << c.camera;
        EXPECT_EQ(!(tach->mStyle & GS_HIDE), c.tachometer) << c.camera;
        EXPECT_FALSE(own->mStyle & GS_HIDE) << "the dashboard's own tachometer always shows";
        director.PopCamera();
    }
    // The director lives on this function's stack, so the global pointer must not outlive it.
    gCameraDirectors[0] = nullptr;
    // Without a director: the tachometer shows, the dashboard does not.
    dash->OnIdle(1);
    tach->OnIdle(1);
    EXPECT_TRUE(dash->mStyle & GS_HIDE);
    EXPECT_FALSE(tach->mStyle & GS_HIDE);
    // Another car: its own dashboard replaces the old one.
    std::strcpy(car().mIdentity.name, "ts50");
    // The update event compares the car's name with the one loaded. From here on the old
    // tachometer pointer must not be used, as its dashboard has been replaced.
    dash->SendEvent(HUDEVENT_UPDATE);
    EXPECT_TRUE(dash->mCarName.EqualsText("ts50"));
    ASSERT_NE(dash->FindChild("<DASHTACH>"), nullptr);
    EXPECT_NE(dash->FindChild("<DASHTACH>")->mId, ownId);
}

}  // namespace
