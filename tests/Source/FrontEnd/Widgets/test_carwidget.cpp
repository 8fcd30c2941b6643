// The car widget without a car: its mirror pose, the lights it gives the
// world light manager (mirrored and not), the camera zoom the car selection
// drives, the car view's pitch easing, and how fast both move at 30, 60 and
// 144 draws a second.
#include <cmath>
#include <cstdio>
#include <vector>

#include "Source/FrontEnd/Widgets/CarWidget.h"
#include "Source/World/Render/CameraView.h"
#include "Source/World/Render/WorldLights.h"
#include "tests/Source/CameraTestDirector.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

// Calls the widget's methods directly, without drawing or a vehicle manager, and reads the results
// back from the widget, the camera view and the light manager. The fixture first puts a camera
// director and a light manager in their global places, where Begin finds them. A glide follows one
// path: LoadCar takes the camera's place as the start, mZoomActive and SetZoomTarget set it going,
// and StepZoom moves widget and camera together. The timing tests add MeasureDrawSteps, which
// turns elapsed clock ticks into the number of steps the next StepZoom and StepPitch take.
constexpr float kTol = 1e-5f;

class CarWidgetTest : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the lines below would run on a half-built environment.
        if (HasFatalFailure()) return;
        ASSERT_NE(director.AddCamera(CAM_FRONTEND), nullptr);
        ASSERT_TRUE(director.PushCamera(CAM_FRONTEND));
        // The push comes first, since GetCurrentView gives the view of the pushed camera. Depth 5
        // is the start that expected depths below are counted from, such as 6 after 15 draws.
        director.GetCurrentView()->eye = VECTOR3{0.0f, 0.0f, 5.0f};
        gCameraDirectors[0] = &director;
        lights = new ("WorldLightManager", CLASS_LEVEL) WorldLightManager();
        gSystemManager->SetSlot(SLOT_WORLDLIGHT, lights);
    }
    void TearDown() override {
        // The director is a member of the fixture and dies with it, so the global pointer is
        // cleared before then and no later test finds it.
        gCameraDirectors[0] = nullptr;
        FrontEndWidgetTest::TearDown();
    }
    CarWidget* Widget() {
        Probe* screen = Screen();
        auto* w = new CarWidget(screen);
        w->mBounds = GRect(100, 100, 300, 200);
        w->Begin();
        return w;
    }
    // A car loaded at the camera's place: the glide starts from there.
    static void AsIfLoaded(CarWidget* w) { w->LoadCar(0); }

    HandBuiltDirector director{0, {}};
    WorldLightManager* lights = nullptr;
};

TEST_F(CarWidgetTest, TheMirrorPoseFlipsTheUpAxisAndReflectsAboutTheCarsLowestPoint) {
    MATRIX3 yaw, tilt;
    MATH_eulertomatrix3(0.0f, 0.125f, 0.0f, &yaw);
    MATH_makerotx3(&tilt, 0.05f);
    struct Case {
        MATRIX3 orientation;
        VECTOR3 position;
        float bottom;
        float mirroredY;
    } const cases[] = {
        {yaw, {1.0f, 0.5f, 6.0f}, -0.7f, 0.5f - 1.4f},  // a model built round its centre: twice the half height
        {tilt, {0.0f, -1.0f, 8.0f}, 0.0f, -1.0f},       // origin on the ground: the image starts there
        {yaw, {2.0f, 0.0f, 3.0f}, -0.25f, -0.5f},
    };
    // The image's height is y + 2 * bottom, the origin reflected about the lowest point. In the
    // first case that point is 0.5 - 0.7 = -0.2; the origin lies 0.7 above it, so the image's
    // origin lies 0.7 below it, at -0.9.
    for (const Case& c : cases) {
        MATRIX3 m;
        VECTOR3 p;
        CarWidget::MirrorPose(c.orientation, c.position, c.bottom, &m, &p);
        // Elements 1, 4 and 7 hold the up axis in this layout; negating just these three flips the
        // car and leaves its other two axes alone.
        for (int i = 0; i < 9; ++i)
            EXPECT_FLOAT_EQ(m.m[i], (i % 3 == 1) ? -c.orientation.m[i] : c.orientation.m[i]) << i;
        EXPECT_FLOAT_EQ(p.x, c.position.x);
        EXPECT_FLOAT_EQ(p.y, c.mirroredY);
        EXPECT_FLOAT_EQ(p.z, c.position.z);
    }
}

TEST_F(CarWidgetTest, TheLightsComeFromTheWidgetAndTheMirrorSwapsSkyAndGround) {
    CarWidget w(nullptr);
    w.mAmbientSky = GVector(0.6f, 0.6f, 0.7f);
    w.mAmbientGround = GVector(0.1f, 0.2f, 0.1f);
    const GVector colours[3] = {GVector(1, 1, 1), GVector(0.8f, 0.7f, 0.6f), GVector(0.2f, 0.2f, 0.9f)};
    const GVector directions[3] = {GVector(9, 9, 9), GVector(0.3f, -0.9f, 0.1f), GVector(-0.4f, 0.5f, 0.2f)};
    for (int i = 0; i < 3; ++i) {
        w.mFElights[i].mColor = colours[i];
        w.mFElights[i].mDirection = directions[i];
        w.mFElights[i].mIntensity = 0.25f * float(i + 1);
    }
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored);
        w.ApplyLightsTo(lights, mirrored);
        const float flip = mirrored ? -1.0f : 1.0f;
        EXPECT_FLOAT_EQ(lights->mSunPosition.x, 40.0f);
        EXPECT_FLOAT_EQ(lights->mSunPosition.y, 100.0f * flip);
        EXPECT_FLOAT_EQ(lights->mSunPosition.z, 20.0f);
        // The two ambient colours differ in the components checked: sky.z is 0.7 plain and 0.1
        // mirrored, ground.y 0.2 plain and 0.6 mirrored, so a missing swap fails here.
        const GVector& sky = mirrored ? w.mAmbientGround : w.mAmbientSky;
        const GVector& ground = mirrored ? w.mAmbientSky : w.mAmbientGround;
        EXPECT_FLOAT_EQ(lights->mAmbientSky[2], sky.z);
        EXPECT_FLOAT_EQ(lights->mAmbientGround[1], ground.y);
        // Light 0 always shines from the same place; its layout direction is
        // only for the widget's start.
        const float light0[3] = {-0.5f, -1.0f * flip, -0.5f};
        for (int i = 0; i < 3; ++i) {
            const WorldLight* light = lights->GetLight(i);
            ASSERT_NE(light, nullptr);
            EXPECT_FLOAT_EQ(light->colour[0], colours[i].x);
            EXPECT_FLOAT_EQ(light->intensity, 0.25f * float(i + 1));
            const float want[3] = {i == 0 ? light0[0] : directions[i].x,
                                   i == 0 ? light0[1] : directions[i].y * flip,
                                   i == 0 ? light0[2] : directions[i].z};
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(light->direction[k], want[k]) << "light " << i;
        }
    }
}

TEST_F(CarWidgetTest, BeginningWithACarNameSetsTheAmbientAndTheFirstTwoLights) {
    Probe* screen = Screen();
    auto* w = new CarWidget(screen);
    w->mAmbientSky = GVector(0.4f, 0.5f, 0.6f);
    w->mFElights[1].mColor = GVector(0.9f, 0.8f, 0.7f);
    w->mFElights[1].mDirection = GVector(0.0f, -1.0f, 0.0f);
    w->mFElights[1].mIntensity = 0.5f;
    w->mFElights[2].mColor = GVector(0.3f, 0.3f, 0.3f);
    w->mCarName = "nosuchcar";  // no vehicle manager here: nothing is loaded
    w->Begin();
    EXPECT_FALSE(w->HasCar());
    EXPECT_FLOAT_EQ(lights->mAmbientSky[1], 0.5f);
    EXPECT_FLOAT_EQ(lights->GetLight(1)->colour[0], 0.9f);
    EXPECT_FLOAT_EQ(lights->GetLight(1)->direction[1], -1.0f);
    EXPECT_FLOAT_EQ(lights->GetLight(1)->intensity, 0.0f) << "the start gives the lights no intensity";
    EXPECT_NE(lights->GetLight(2)->colour[0], 0.3f) << "light 2 waits for the first draw";
    // The camera's place is kept as where a reset goes back to.
    EXPECT_FLOAT_EQ(w->GetSavedCamera().z, 5.0f);
}

TEST_F(CarWidgetTest, HoldingAZoomKeyGlidesTheCameraAFifteenthOfAUnitPerDrawBetween1And23) {
    struct Case {
        float targetDelta;  // what the screen's key adds to the target depth
        int draws;
        float z;
    } const cases[] = {
        {22.0f, 15, 6.0f},     // 5 + 15/15
        {22.0f, 270, 23.0f},   // arrives exactly
        {22.0f, 400, 23.0f},   // and stays
        {-22.0f, 30, 3.0f},    // 5 - 30/15
        {-22.0f, 90, 1.0f},    // never nearer than 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draws);
        CarWidget* w = Widget();
        // The cases share one camera and the previous one left it at its own end depth, so it goes
        // back to 5 before LoadCar takes the start from it.
        director.GetCurrentView()->eye = VECTOR3{0.0f, 0.0f, 5.0f};
        AsIfLoaded(w);
        w->mZoomActive = 1;
        w->SetZoomTarget(w->GetZoomTarget() + c.targetDelta);
        // The target is clamped when it is set: 5 + 22 = 27 becomes 23, and 5 - 22 = -17 becomes
        // 1. The glide then needs 18 * 15 = 270 draws outwards or 4 * 15 = 60 inwards, and further
        // draws change nothing.
        EXPECT_FLOAT_EQ(w->GetZoomTarget(), c.targetDelta > 0 ? 23.0f : 1.0f);
        for (int i = 0; i < c.draws; ++i) w->StepZoom();
        EXPECT_NEAR(w->GetCameraCurrent().z, c.z, 1e-4f);
        EXPECT_NEAR(director.GetCurrentView()->eye.z, c.z, 1e-4f) << "the camera moves with it";
        EXPECT_FLOAT_EQ(w->mZoomStep, CarWidget::kZoomSteps);
    }
}

TEST_F(CarWidgetTest, ReleasingTheKeyFreezesTheCameraAndAResetPutsItBack) {
    CarWidget* w = Widget();
    AsIfLoaded(w);
    w->mZoomActive = 1;
    w->SetZoomTarget(23.0f);
    for (int i = 0; i < 30; ++i) w->StepZoom();
    w->FreezeZoom();
    // The first 30 draws bring the camera from 5 to 5 + 30 / 15 = 7; these 30 must add nothing
    // although mZoomActive is still set.
    for (int i = 0; i < 30; ++i) w->StepZoom();
    EXPECT_NEAR(w->GetCameraCurrent().z, 7.0f, 1e-4f);
    w->mZoomActive = 0;
    director.GetCurrentView()->eye.z = 9.0f;
    w->StepZoom();
    EXPECT_FLOAT_EQ(director.GetCurrentView()->eye.z, 9.0f) << "no zoom key, no glide";
    w->SetPitches(12.0f, 8.0f);
    w->ResetCamera();
    EXPECT_FLOAT_EQ(director.GetCurrentView()->eye.z, 5.0f);
    EXPECT_FLOAT_EQ(w->GetCameraCurrent().z, 5.0f);
    EXPECT_FLOAT_EQ(w->GetZoomTarget(), 5.0f);
    EXPECT_FLOAT_EQ(w->GetTargetPitch(), 0.0f);
    EXPECT_FLOAT_EQ(w->GetCurrentPitch(), 0.0f);
    // The screen's refresh stops a glide where the camera is.
    w->mZoomActive = 1;
    w->SetZoomTarget(23.0f);
    w->StepZoom();
    w->ResetMotion();
    EXPECT_FLOAT_EQ(w->GetZoomTarget(), w->GetCameraCurrent().z);
}

TEST_F(CarWidgetTest, AGlideEndsOnItsTargetInsteadOfSwingingRoundIt) {
    CarWidget* w = Widget();
    AsIfLoaded(w);
    w->mZoomActive = 1;
    w->SetZoomTarget(10.03f);  // between two fifteenths
    // The way is 5.03 units, or 75.45 steps: 75 draws reach 10.0 and the 76th has to cover just
    // the 0.03 left. A full step would land on 10.067, and later draws would swing back and forth.
    for (int i = 0; i < 100; ++i) w->StepZoom();
    EXPECT_FLOAT_EQ(w->GetCameraCurrent().z, 10.03f);
    w->StepZoom();
    EXPECT_FLOAT_EQ(w->GetCameraCurrent().z, 10.03f);
}

TEST_F(CarWidgetTest, ThePitchEasesHalfADegreePerDrawAndStaysWithinMinus1To30) {
    struct Case {
        float target, current;
        int draws;
        float after;
    } const cases[] = {
        {10.0f, 0.0f, 4, 2.0f},  {10.0f, 0.0f, 40, 10.0f}, {-30.0f, 5.0f, 4, 3.0f},
        {-30.0f, 5.0f, 40, -1.0f}, {30.0f, 29.8f, 1, 30.0f}, {0.0f, 0.3f, 1, 0.0f},
    };
    // From 5 towards -30 the pitch reaches the lower limit of -1 after 12 draws, and the rest of
    // the 40 show that it holds there. The cases from 29.8 and 0.3 have less than half a degree
    // left, so their step is shortened.
    for (const Case& c : cases) {
        ZOLTWidget w(nullptr);
        w.SetPitches(c.target, c.current);
        for (int i = 0; i < c.draws; ++i) w.StepPitch();
        EXPECT_NEAR(w.GetCurrentPitch(), c.after, kTol) << c.target << " from " << c.current;
    }
}

// The zoom (1 to 23) and the pitch (0 to 30 degrees) driven draw by draw at
// a frame rate, on the toolkit's 120 Hz clock; seconds until each arrives.
struct Motion {
    double zoomSeconds, pitchSeconds;
};
Motion MeasureAt(CarWidget* w, CameraView* view, int fps, bool perDraw) {
    view->eye = VECTOR3{0.0f, 0.0f, 1.0f};
    // LoadCar takes the eye's depth as the start of the glide, so the eye has to be at 1 before
    // this call.
    w->LoadCar(0);
    w->mZoomActive = 1;
    w->SetZoomTarget(23.0f);
    w->SetPitches(30.0f, 0.0f);
    Motion m{-1.0, -1.0};
    const uint32_t start = ManualClock::Tick();
    for (int n = 1; n <= fps * 30 && (m.zoomSeconds < 0 || m.pitchSeconds < 0); ++n) {
        // Ticks are worked out from the start each time, so rounding down does not add up over the
        // run. At 144 draws a second the first draw falls on tick 0 and the second on tick 1, so
        // some draws have no time to cover.
        ManualClock::Tick() = start + uint32_t(int64_t(n) * 120 / fps);
        w->MeasureDrawSteps();
        // Has to follow MeasureDrawSteps, which would otherwise replace the fixed step with the
        // measured one.
        if (perDraw) w->SetDrawSteps(1.0f);
        w->StepZoom();
        w->StepPitch();
        const double t = double(n) / fps;
        if (m.zoomSeconds < 0 && w->GetCameraCurrent().z >= 23.0f) m.zoomSeconds = t;
        if (m.pitchSeconds < 0 && w->GetCurrentPitch() >= 30.0f) m.pitchSeconds = t;
    }
    return m;
}

TEST_F(CarWidgetTest, TheZoomAndPitchTakeTheSameTimeAt30And60And144DrawsASecond) {
    for (int fps : {30, 60, 144}) {
        SCOPED_TRACE(fps);
        CarWidget* w = Widget();
        // The first draw has nothing to measure from.
        w->MeasureDrawSteps();
        const Motion timed = MeasureAt(w, director.GetCurrentView(), fps, false);
        CarWidget* old = Widget();
        old->MeasureDrawSteps();
        const Motion perDraw = MeasureAt(old, director.GetCurrentView(), fps, true);
        std::printf("%3d draws/s: zoom 1..23 %.2f s (per draw: %.2f s), pitch 0..30 %.2f s (per draw: %.2f s)\n",
                    fps, timed.zoomSeconds, perDraw.zoomSeconds, timed.pitchSeconds, perDraw.pitchSeconds);
        // 22 units at 4 a second and 30 degrees at 30 a second, whatever the rate.
        EXPECT_NEAR(timed.zoomSeconds, 5.5, 2.0 / fps + 1.0 / 120);
        EXPECT_NEAR(timed.pitchSeconds, 1.0, 2.0 / fps + 1.0 / 120);
        // Tied to the draws they would run at the frame rate's pace.
        EXPECT_NEAR(perDraw.zoomSeconds, 330.0 / fps, 1.0 / fps);
        // One step per draw needs 22 * 15 = 330 draws for the zoom and 30 / 0.5 = 60 for the
        // pitch, so the pitch takes 1 s at 60 draws a second but 2 s at 30.
        EXPECT_NEAR(perDraw.pitchSeconds, 60.0 / fps, 1.0 / fps);
    }
}

TEST_F(CarWidgetTest, ALongGapBetweenDrawsCountsAsATenthOfASecond) {
    CarWidget* w = Widget();
    w->MeasureDrawSteps();
    EXPECT_FLOAT_EQ(w->DrawSteps(), 1.0f) << "the first draw";
    ManualClock::Advance(2);
    w->MeasureDrawSteps();
    EXPECT_FLOAT_EQ(w->DrawSteps(), 1.0f) << "a sixtieth of a second";
    ManualClock::Advance(0);
    w->MeasureDrawSteps();
    EXPECT_FLOAT_EQ(w->DrawSteps(), 0.0f) << "two draws within one tick";
    // Five seconds of ticks would count as 300 steps without the cap, enough to throw the camera
    // 20 units in a single draw.
    ManualClock::Advance(600);
    w->MeasureDrawSteps();
    EXPECT_FLOAT_EQ(w->DrawSteps(), ZOLTWidget::kMaxDrawSteps);
}

}  // namespace
