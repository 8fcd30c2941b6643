// The frame on the null back end: the frame rate over 30 frames of the game
// clock, each view's camera block, and the passes of each view in their
// order (seen through the passes' hooks, the fog's and 2D mode's state
// while they run, the translucent queue and the device's clears).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/Source/CameraTestDirector.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/FogSystem.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/SingleDraw.h"
#include "Source/World/Render/Translucent.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCaps.h"
#include "nixa/math.h"
#include "Source/View/Camera/CameraDirector.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"

namespace {

// Shows its high camera.
class Director : public HandBuiltDirector {
public:
    // The camera stack holds just this one entry, so a single PopCamera empties it.
    Director() : HandBuiltDirector(0, {CAM_HIGH}) { PushCamera(CAM_HIGH); }
    // Looks the view up by camera and not through the stack, so it still works after the camera
    // has been popped.
    CameraView& Camera() { return FindController(CAM_HIGH)->view; }
};

// The pass hooks below are lambdas without captures, so what they record and read lives in these
// globals. Each entry is one pass, in the order the hooks ran.
std::vector<std::string> gPasses;
Director* gDirectors[2] = {};
FogSystem* gFog = nullptr;

std::string tag(const char* pass, PlayerView* d) { return std::string(pass) + std::to_string(d->player); }
void note(const char* pass) { gPasses.push_back(pass); }

class Queued : public TranslucentObject {
public:
    // Called when the translucent queue is drawn, which puts that moment in the same list as the
    // hooks' passes.
    void Draw() override { note("translucent"); }
    float ViewDistance(ZOLT::Viewport*) override { return 10.0f; }
};
Queued gQueued;

class FrameRenderTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        // The game clock is shared by the whole program; the fixture moves it freely and TearDown
        // puts this value back.
        savedClock = GameClockSeconds.load();
        ResetFrameRate();
        gPasses.clear();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        gFog = new ("Fog", CLASS_LEVEL) FogSystem();
        // The same fog object is reachable through the slot and through gFog, so the hooks can
        // read the state it has during a pass.
        gSystemManager->SetSlot(SLOT_FOG, gFog);
        for (int i = 0; i < 2; ++i) {
            // Both directors were built for player 0, so the second needs its own number here;
            // tag() writes it into the pass names.
            directors[i].player = i;
            gDirectors[i] = &directors[i];
        }
        FrameNeighbours& n = GetFrameNeighbours();
        // Views beyond the two directors get null, which also keeps the index inside the array.
        n.director = [](int view) -> PlayerView* { return view < 2 ? gDirectors[view] : nullptr; };
        n.drawSkidMarks = [](PlayerView*) { note("skids"); };
        n.drawCars = [](PlayerView* d) {
            // The fog's state is sampled while the pass runs, since it may have changed again by
            // the end of the frame.
            gPasses.push_back(tag(gFog->mEnabled ? "cars+fog" : "cars", d));
        };
        n.drawLightGlows = [] { note(gFog->mEnabled ? "glows+fog" : "glows"); };
        n.drawCarsSecondPass = [](PlayerView* d) { gPasses.push_back(tag("cars2-", d)); };
        n.drawCarParticles = [](PlayerView*) { note("carparticles"); };
        n.drawParticles = [](PlayerView*) { note("particles"); };
        // Queues an object in each view, so the translucent pass has something to draw and a queue
        // not emptied between views would be noticed.
        n.queueParticles = [](PlayerView*) {
            note("queue");
            AddTranslucent(&gQueued);
        };
        n.clearParticleBuckets = [](PlayerView*) { note("clear"); };
        n.drawPerpMarkers = [](PlayerView*) { note("perps"); };
        n.drawRoadOverlay = [] { note("road"); };
        // The rear view is reported visible so that the reflection pass runs.
        n.rearViewVisible = [] { return true; };
        n.carPosition = [](int player, VECTOR3* p) {
            *p = VECTOR3{float(player), 2.0f, 3.0f};
            return true;
        };
        n.renderReflection = [](PlayerView* d, const VECTOR3* p) {
            // The car stands at z 3 with its player number as x, and the reflection is expected at
            // z -3 with the same x. Any other position adds a question mark to the name, which
            // makes the comparison of passes fail.
            gPasses.push_back(tag("reflection", d) + (p->z == -3.0f && p->x == float(d->player) ? "" : "?"));
        };
        n.drawScreenSprites = [](PlayerView*) { note(SingleDraw_In2D() ? "sprites2d" : "sprites"); };
    }
    void TearDown() override {
        // The hooks go back to their defaults before the directors, the fog and the system manager
        // they refer to are gone.
        GetFrameNeighbours() = FrameNeighbours{};
        gDirectors[0] = gDirectors[1] = nullptr;
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        // The fog was in the manager's slot, so this pointer is dropped once DestroyAll has run.
        gFog = nullptr;
        GameClockSeconds = savedClock;
        ResetFrameRate();
        nullgraphics::Env::TearDown();
    }
    // The number of views rendered follows the human players in the rules; 0 lets a frame run
    // without any view.
    void SetViews(int views) { rules->mHumanPlayers = views; }
    // Half a tick past the tick so the seconds truncate back to it.
    static void SetClockTick(int tick) { GameClockSeconds = (float(tick) + 0.5f) / 60.0f; }

    GameRules* rules = nullptr;
    Director directors[2];
    float savedClock = 0.0f;
};

// The rate is frames divided by elapsed game seconds at 60 ticks a second. Thirty frames of 2
// ticks are 60 ticks, one second, so 30; at 3 ticks they are 90 ticks, 1.5 seconds, so 20. No
// views are needed, as the count belongs to the frame.
TEST_F(FrameRenderTest, TheFrameRateIsMeasuredOverThirtyFramesOfTheGameClock) {
    SetViews(0);
    struct Case {
        int ticksPerFrame;
        int frames;
        float expected;
    };
    // One tick a frame is 60, two 30, three 20 (measured twice).
    const Case cases[] = {{1, 29, 0.0f}, {1, 30, 60.0f}, {2, 30, 30.0f}, {3, 60, 20.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticksPerFrame * 100 + c.frames);
        // Without the reset a rate and a frame count from the row before would carry over; the row
        // of 29 frames expects 0 because nothing has been measured yet.
        ResetFrameRate();
        int tick = 0;
        SetClockTick(tick);
        for (int f = 0; f < c.frames; ++f) {
            // The clock moves before the frame is rendered, so the thirtieth frame sees all thirty
            // steps.
            tick += c.ticksPerFrame;
            SetClockTick(tick);
            RenderAllViews();
        }
        EXPECT_FLOAT_EQ(GetFramesPerSecond(), c.expected);
    }
}

TEST_F(FrameRenderTest, AClockStandingStillKeepsTheRateAndRetriesEachFrame) {
    SetViews(0);
    int tick = 0;
    // The comma keeps both calls in the loop body: move the clock one tick, then render.
    for (int f = 0; f < 30; ++f) SetClockTick(++tick), RenderAllViews();
    ASSERT_FLOAT_EQ(GetFramesPerSecond(), 60.0f);
    // Suspended: 40 frames without a tick keep the old value.
    for (int f = 0; f < 40; ++f) RenderAllViews();
    EXPECT_FLOAT_EQ(GetFramesPerSecond(), 60.0f);
    // The first frame after the clock moves measures at once: 30 ticks
    // over the 30 frames counted.
    tick += 30;
    SetClockTick(tick);
    RenderAllViews();
    EXPECT_FLOAT_EQ(GetFramesPerSecond(), 60.0f);
    tick += 90;
    // These 29 frames run with the clock still at its old tick; the thirtieth, below, sees all 90
    // ticks at once. That is 30 frames in 1.5 seconds, so 20.
    for (int f = 0; f < 29; ++f) RenderAllViews();
    SetClockTick(tick);
    RenderAllViews();
    EXPECT_FLOAT_EQ(GetFramesPerSecond(), 20.0f) << "counted again from 0 after the measurement";
}

// The names carry state as well as order: fog is on while the cars draw and off again for the
// glows, and the sprites run in 2D mode. The second view must repeat the whole sequence with its
// own player number.
TEST_F(FrameRenderTest, EachViewRunsEveryPassInOrderForItsOwnPlayer) {
    SetViews(2);
    SetClockTick(5);
    RenderAllViews();
    std::vector<std::string> expected;
    for (const char* p : {"0", "1"}) {
        const std::string player = p;
        for (const std::string& s :
             {std::string("skids"), "cars+fog" + player, std::string("glows"), "cars2-" + player,
              std::string("carparticles"), std::string("particles"), std::string("queue"), std::string("translucent"),
              std::string("clear"), std::string("perps"), std::string("road"), "reflection" + player,
              std::string("sprites2d")})
            expected.push_back(s);
    }
    // Comparing the whole list also catches a pass that ran twice, was left out or came from the
    // wrong player.
    EXPECT_EQ(gPasses, expected);
    EXPECT_EQ(gLastRenderedTick, SimTick);
    // Nothing queued may outlive the frame, or the object would be drawn again in the next one.
    for (int b = 0; b < TranslucentQueue::kBuckets; ++b) EXPECT_EQ(GetTranslucentQueue().Count(b), 0) << b;
}

TEST_F(FrameRenderTest, ViewsFollowTheNumberOfPlayersAndSkipMissingDirectors) {
    struct Case {
        int views;
        bool secondDirector;
        int expectedSkids;
    };
    // Three views with two directors draw two, because the hook returns null for the third; two
    // views without the second director draw one. The skid marks hook runs once for each view
    // drawn, so its entries count the views.
    const Case cases[] = {{0, true, 0}, {1, true, 1}, {2, true, 2}, {3, true, 2}, {2, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.views);
        gPasses.clear();
        SetViews(c.views);
        gDirectors[1] = c.secondDirector ? &directors[1] : nullptr;
        RenderAllViews();
        int skids = 0;
        for (const std::string& s : gPasses) skids += s == "skids";
        EXPECT_EQ(skids, c.expectedSkids);
    }
}

TEST_F(FrameRenderTest, TheFrameBeginClearsColourAndDepthAndTheViewsOnlyTheirStencil) {
    SetViews(1);
    struct Case {
        int stencilBits;
        uint32_t viewFlags;
    };
    // With a stencil buffer each view clears its marks alone: colour and
    // depth were cleared once as the frame began.
    const Case cases[] = {{0, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER}, {8, D3DCLEAR_STENCIL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stencilBits);
        // Overrides the capability block directly, so both kinds of depth buffer are tried on the
        // same null device. Without stencil bits the view clears colour and depth; with 8 it
        // clears the stencil alone.
        RenderCapabilities::Block(false).stencilBits = c.stencilBits;
        // Emptied before the frame begins, so the first logged clear comes from ClearRaceFrame and
        // the second from the single view.
        D3D8_CallLog().Clear();
        ClearRaceFrame();
        RenderAllViews();
        const std::vector<D3D8Call> clears = D3D8_CallLog().Filter("Clear");
        // Stops the test here if the count is wrong, since both entries are indexed below.
        ASSERT_EQ(clears.size(), 2u);
        EXPECT_EQ(clears[0].args[1], uint32_t(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
        EXPECT_EQ(clears[1].args[1], c.viewFlags);
    }
}

TEST_F(FrameRenderTest, TheViewBlockTakesTheCameraAndItsScreen) {
    // The direction (1, 0, 1) has length root 2, so each part becomes root one half once
    // normalised.
    const float s = std::sqrt(0.5f);
    Director& d = directors[0];
    // Looking along (1, 0, 1) from the eye: rows right, up, forward.
    d.Camera().eye = VECTOR3{10.0f, 2.0f, -4.0f};
    d.Camera().target = VECTOR3{11.0f, 2.0f, -3.0f};
    d.Camera().fieldOfView = 75.0f;
    SetupViewCamera(&d);
    const CameraViewBlock& v = d.viewBlock;
    EXPECT_EQ(v.position.x, 10.0f);
    EXPECT_EQ(v.fieldOfView, 75.0f);
    const float rows[9] = {s, 0, -s, 0, 1, 0, s, 0, s};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(v.orientation.m[i], rows[i], 1e-6f) << i;
    // Row and column change places: entry r * 3 + c of the transpose must equal entry c * 3 + r of
    // the orientation, exactly, as a copy involves no rounding.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(v.transpose.m[r * 3 + c], v.orientation.m[c * 3 + r]);
    // The translation taken back through the orientation is the negated eye.
    VECTOR3 back;
    // Checks the translation without repeating its formula: for the eye (10, 2, -4) the result has
    // to be (-10, -2, 4).
    MATH_transformpoints(1, &v.translation, &v.orientation, &back);
    EXPECT_NEAR(back.x, -10.0f, 1e-4f);
    EXPECT_NEAR(back.y, -2.0f, 1e-4f);
    EXPECT_NEAR(back.z, 4.0f, 1e-4f);
    float width = 0, height = 0;
    GetGraphicsContext()->GetResolution(&width, &height);
    // The width and height stand in entries 2 and 3 and again in 6 and 7, with a 1 at the end.
    const float screen[9] = {0, 0, width, height, 0, 0, width, height, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(v.screen[i], screen[i]) << i;

    // Without a current camera the values stay; the translation is made again.
    d.PopCamera();
    // Hand-made values show what the next call reads. With no camera to copy from, position and
    // orientation stay as set here, and with an identity orientation the translation is simply the
    // negated position, so x is -1.
    d.viewBlock.position = VECTOR3{1.0f, 0.0f, 0.0f};
    d.viewBlock.orientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // Spoiled on purpose: the screen entries are filled in again even when no camera is current.
    d.viewBlock.screen[2] = 0.0f;
    SetupViewCamera(&d);
    EXPECT_EQ(v.fieldOfView, 75.0f);
    EXPECT_EQ(v.translation.x, -1.0f);
    EXPECT_EQ(v.translation.z, 0.0f);
    EXPECT_EQ(v.screen[2], width);
}

TEST_F(FrameRenderTest, WithoutADeviceTheScreenBlockKeepsItsStartValues) {
    // With the device gone there is no resolution to read, so the block keeps the 800 by 600 it
    // was built with.
    ShutdownGraphics();
    Director& d = directors[0];
    SetupViewCamera(&d);
    const float screen[9] = {0, 0, 800, 600, 0, 0, 800, 600, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d.viewBlock.screen[i], screen[i]) << i;
    // Started again so that the fixture's TearDown finds the graphics running.
    ASSERT_EQ(StartGraphics(), 0);
}

}  // namespace

namespace {

// The port takes the shown camera's view matrix and its lens: the field of
// view, the aspect scaled, the clip planes moved by the depth offset. With
// an empty stack the sentinel's camera (high) is read.
TEST_F(FrameRenderTest, TheViewportTakesTheShownCamerasMatrixAndLens) {
    ZOLT::Viewport* port = GetWorldViewport();
    ASSERT_NE(port, nullptr);
    Director& d = directors[0];
    CameraView& v = d.Camera();
    // Eye and target differ on all three axes, so the view matrix is a slanted one and a swapped
    // row or sign would show.
    v.eye = {3, 4, 5};
    v.target = {0, 1, -2};
    v.fieldOfView = 70.0f;
    v.aspect = 1.5f;
    v.nearPlane = 1.0f;
    v.farPlane = 15000.0f;
    // The second round pops the camera and expects the same results from the empty stack.
    for (bool shown : {true, false}) {
        if (!shown) d.PopCamera();
        // The aspect is multiplied by 2, from 1.5 to 3, and 0.25 is added to both clip planes,
        // giving 1.25 and 15000.25. These values are exact in a float, so they can be compared for
        // equality.
        d.SetupViewport(port, 2.0f, 0.25f);
        float fov = 0, aspect = 0, nearZ = 0, farZ = 0;
        port->GetProjection(&fov, &aspect, &nearZ, &farZ);
        EXPECT_EQ(fov, 70.0f) << shown;
        EXPECT_EQ(aspect, 3.0f) << shown;
        EXPECT_EQ(nearZ, 1.25f) << shown;
        EXPECT_EQ(farZ, 15000.25f) << shown;
        // Built from the same camera view, so all sixteen entries of the port's matrix have to
        // match exactly.
        MATRIX4 want;
        v.BuildViewMatrix(&want);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(port->GetViewMatrix()->m[i], want.m[i]) << shown << " " << i;
    }
}

}  // namespace
