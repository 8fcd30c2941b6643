// The race as the player sees it, headless on the gl back end: the whole set
// of subsystems made and started as game main does, the demo data written
// as tools/mkdemo writes it, the demo race loaded and run through the
// simulation tick with scripted controls for the player's car, and frames
// drawn through the frame renderer from the race's own camera directors and
// read back. QRZ_KEEP_FRAMES names a folder to keep every checked frame in
// (PPM).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/Audio/AudioModule.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/Controllers.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "Source/Core/TextKeys.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/CarParticle.h"
#include "Source/Game_Objects/car/CarRenderModel.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/LOD.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Characters/Actor.h"
#include "Source/World/Characters/CharacterTable.h"
#include "Source/World/Render/EnvReflectionSystem.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "Source/World/Effects/SkidMarks.h"
#include "Source/World/Track/TrackLightGlow.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCaps.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Track/StartLine.h"
#include "tests/Source/CameraTestDirector.h"
#include "tests/Source/TestHeap.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/anim/FnAnim.h"
#include "nixa/asyncfile.h"
#include "nixa/filesys.h"
#include "nixa/input.h"
#include "nixa/sound_testseam.h"
#include "nixa/timer.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/dinputext.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/DemoTreeSuite.h"
#include "tests/support/WholeGameRace.h"
#include "tests/support/TrackStandIn.h"
#include "tools/formats/anim.h"
#include "tools/demo/democameras.h"
#include "tools/demo/carfx.h"
#include "tools/formats/initext.h"
#include "tools/formats/controllers.h"
#include "tools/demo/demoactor.h"
#include "tools/demo/democar.h"
#include "tools/demo/demomodel.h"
#include "tools/demo/demotrack.h"
#include "tools/formats/enginesound.h"
#include "tools/demo/gamesounds.h"
#include "tools/formats/lodini.h"
#include "tools/formats/particlempb.h"
#include "tools/formats/shape.h"
#include "tools/formats/sound.h"
#include "tools/formats/texttable.h"
#include "tests/support/Frame.h"

namespace {


// A frame read back from the back buffer.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu; }
    int luma(int x, int y) const {
        const uint32_t c = at(x, y);
        return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF);
    }
};

// Where two frames of the same view differ: pixels whose summed channels
// moved by more than the threshold (leaving out those the mask marks),
// how many got lighter or darker, and their bounding box.
struct Change {
    int changed = 0, lighter = 0, darker = 0;
    int minX = INT_MAX, minY = INT_MAX, maxX = -1, maxY = -1;
    std::vector<uint8_t> mask;  // 1 where changed
};

Change Compare(const Picture& with, const Picture& without, int threshold, const Change* ignore = nullptr) {
    Change c;
    if (with.width != without.width || with.height != without.height || with.pixels.empty()) return c;
    c.mask.assign(with.pixels.size(), 0);
    for (int y = 0; y < with.height; ++y)
        for (int x = 0; x < with.width; ++x) {
            const int d = with.luma(x, y) - without.luma(x, y);
            if (std::abs(d) <= threshold) continue;
            if (ignore && !ignore->mask.empty() && ignore->mask[size_t(y) * size_t(with.width) + size_t(x)]) continue;
            c.mask[size_t(y) * size_t(with.width) + size_t(x)] = 1;
            ++c.changed;
            (d > 0 ? c.lighter : c.darker)++;
            c.minX = std::min(c.minX, x), c.maxX = std::max(c.maxX, x);
            c.minY = std::min(c.minY, y), c.maxY = std::max(c.maxY, y);
        }
    return c;
}

// The changes grown by r pixels each way: what a few frames of flicker
// may reach.
void Grow(Change* c, int width, int height, int r) {
    const std::vector<uint8_t> m = c->mask;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!m[size_t(y) * size_t(width) + size_t(x)]) continue;
            for (int v = std::max(0, y - r); v <= std::min(height - 1, y + r); ++v)
                for (int u = std::max(0, x - r); u <= std::min(width - 1, x + r); ++u)
                    c->mask[size_t(v) * size_t(width) + size_t(u)] = 1;
        }
}

// Separate patches of changed pixels (4-connected) of at least minPixels.
int Patches(const Change& c, int width, int height, int minPixels) {
    std::vector<uint8_t> seen(c.mask.size(), 0);
    std::vector<int> stack;
    int patches = 0;
    for (size_t start = 0; start < c.mask.size(); ++start) {
        if (!c.mask[start] || seen[start]) continue;
        int size = 0;
        stack.assign(1, int(start));
        seen[start] = 1;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            ++size;
            const int x = p % width, y = p / width;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= width || n[1] >= height) continue;
                const size_t q = size_t(n[1]) * size_t(width) + size_t(n[0]);
                if (c.mask[q] && !seen[q]) {
                    seen[q] = 1;
                    stack.push_back(int(q));
                }
            }
        }
        patches += size >= minPixels;
    }
    return patches;
}

// Keeps the frame (see testsupport::KeepFrame).
void KeepFrame(const Picture& p, const std::string& name) { testsupport::KeepFrame(name, p.pixels, p.width, p.height); }

// The player's controls for a race tick (ticks since the start signal).
using Script = std::function<ControlInput(int raceTick)>;

bool ScriptedControls(void* context, int player, ControlInput* out) {
    if (player != 0) return false;
    const Script* script = static_cast<const Script*>(context);
    *out = (*script)(RaceTicks);
    return true;
}

ControlInput Pedals(uint8_t throttle, uint8_t brake, int8_t steering = 0, uint32_t flags = 0) {
    ControlInput c;
    c.mThrottle = throttle;
    c.mBrake = brake;
    c.mSteering = steering;
    c.mFlags = flags;
    return c;
}

class RaceViewGl : public testsupport::DemoTreeSuite {
protected:
    void SetUp() override {
        DemoTreeSuite::SetUp();
        if (HasFatalFailure()) return;
        gltestenv::KeepGlDriverLoaded();
        ASSERT_EQ(TIMER_getfrequency(), 0u) << "a test before left the timer running";
        testsupport::WholeGameRace::Setup setup;
        setup.backend = D3D8Backend::GL;
        setup.sound = WithSound();
        setup.screenshots = true;
        setup.choose = [this](GameRules*) { ChooseSettings(); };
        std::string why;
        ASSERT_TRUE(game.Start(DataPath(), setup, &why)) << why;
        ASSERT_TRUE(ZOLTAnim::IsInitialised()) << "the character system starts the animation library";
        races = game.Races();
        track = GetSubsystem<Track>(SLOT_TRACK);
        ASSERT_NE(track, nullptr);
        ASSERT_FALSE(track->mCheckFailed) << track->mCheckMessage;
        VehicleManager* vehicles = GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER);
        ASSERT_NE(vehicles, nullptr);
        ASSERT_FALSE(vehicles->mResources.CheckFailed()) << vehicles->mResources.CheckMessage();
        ASSERT_TRUE(LoadTrackStandIn());
        ai = GetSubsystem<AI::System>(SLOT_AI);
        ASSERT_NE(ai, nullptr);
        ai->mScriptedControls = ScriptedControls;
        ai->mScriptedContext = &script;
        cars = GetSubsystem<CarManager>(SLOT_CARMANAGER);
        ASSERT_NE(cars, nullptr);
        car = cars->GetCar(0);
        ASSERT_NE(car, nullptr);
        ASSERT_NE(car->mBody, nullptr);
        ASSERT_NE(car->mVehicle, nullptr);
        ASSERT_NE(gCameraDirectors[0], nullptr);
        mName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        // Whatever the race drew, OpenGL flagged no error on the way.
        D3D8DataStats stats;
        if (IDirect3DDevice8* device = ZOLT::GetD3DDevice(); device && D3D8_GetDataStats(device, &stats) == D3D_OK)
            EXPECT_EQ(stats.glErrors, 0u) << "first OpenGL error 0x" << std::hex << stats.firstGlError;
        if (ai) ai->mScriptedControls = nullptr;
        ReleaseTrackStandIn();
        game.Stop();
    }

    // The player's settings before the race is made (the defaults here).
    virtual void ChooseSettings() {}
    // The race with its sound device open (silent by default).
    virtual bool WithSound() const { return false; }

    // Simulation ticks as the game's catch-up runs them, without drawing.
    void Ticks(int n) { game.Ticks(n); }
    // Ticks until the start signal has gone.
    void TicksToTheStart() {
        for (int i = 0; i < 1000 && !RaceStarted; ++i) Ticks(1);
        ASSERT_TRUE(RaceStarted);
    }

    // The frame through the frame renderer, read back; kept under the
    // test's name and the label when frames are kept.
    Picture Frame(const char* label) {
        Picture p;
        RenderContext* context = GetGraphicsContext();
        float w = 0, h = 0;
        context->GetResolution(&w, &h);
        p.width = int(w);
        p.height = int(h);
        context->BeginFrame();
        ClearRaceFrame();
        RenderAllViews();
        p.pixels = testsupport::ReadBackBuffer(context, p.width, p.height);
        context->EndFrame();
        KeepFrame(p, mName + "_" + label);
        return p;
    }

    // Presses the camera key until view 0 shows the camera type.
    void CycleCameraTo(int type) {
        for (int press = 0; press < 4 && gCameraDirectors[0]->GetCameraType() != type; ++press) {
            script = [](int) { return Pedals(0, 0, 0, ControlFlags::kCycleCamera); };
            Ticks(2);
            script = [](int) { return ControlInput(); };
            Ticks(2);
        }
        ASSERT_EQ(gCameraDirectors[0]->GetCameraType(), type);
    }

    void BrakeHardFromSpeed(uint32_t flags);

    float TotalDamage() const {
        float sum = 0.0f;
        for (int z = 0; z < 10; ++z) sum += car->mVehicle->mDamage.GetZoneDamage(z);
        return sum;
    }

    testsupport::WholeGameRace game;
    std::string mName;
    Script script = [](int) { return ControlInput(); };
    RaceManager* races = nullptr;
    Track* track = nullptr;
    AI::System* ai = nullptr;
    CarManager* cars = nullptr;
    QVVehicle* car = nullptr;
};


// On the grid, seen from the bird camera (the camera key pressed until it
// shows): the start line lies across the road ahead as a band of light and
// dark squares, and the compartments' lamps glow above the roadside. Each
// is found by drawing the same view again without it.
TEST_F(RaceViewGl, OnTheGridTheStartLineLiesAcrossTheRoadAheadAndTheLampsGlow) {
    Ticks(1);
    CycleCameraTo(CAM_BIRD);
    ASSERT_FALSE(RaceStarted);
    StartLine* line = GetSubsystem<StartLine>(SLOT_STARTLINE);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->StripCount(), 1);
    ASSERT_NE(line->Head()->mMesh, nullptr) << "the band is built once its road is there";
    // Ahead of the player's car along the car's own heading.
    const NewtonBody* body = car->mBody;
    const VECTOR3 d{line->Head()->mPosition.x - body->position.x, 0.0f, line->Head()->mPosition.z - body->position.z};
    EXPECT_GT(d.x * body->orientation.m[6] + d.z * body->orientation.m[8], 10.0f) << "the line lies ahead of the grid";

    // The race's first frames: the cars' shadows ease onto the road under
    // them over the first draws.
    for (int i = 0; i < 8; ++i) Frame("grid_first");
    const Picture all = Frame("grid");
    ASSERT_FALSE(all.pixels.empty());
    // The same view again draws the same picture but for the edges of the
    // cars' shadows (they flicker by a row from frame to frame): left out
    // of the comparisons below.
    Change flicker = Compare(Frame("grid_again"), all, 0);
    EXPECT_LT(flicker.changed, 200);
    Grow(&flicker, all.width, all.height, 12);
    gSystemManager->SetSlot(SLOT_STARTLINE, nullptr);
    const Picture noLine = Frame("grid_without_line");
    gSystemManager->SetSlot(SLOT_STARTLINE, line);
    std::vector<TrackLightGlow*> glows;
    for (int k = 0; k < track->CompartmentCount(); ++k) {
        glows.push_back(track->Record(k, 0).lightGlows);
        track->Record(k, 0).lightGlows = nullptr;
    }
    const Picture noGlows = Frame("grid_without_glows");
    int lamps = 0, resident = 0;
    for (int k = 0; k < track->CompartmentCount(); ++k) {
        track->Record(k, 0).lightGlows = glows[size_t(k)];
        if (glows[size_t(k)]) {
            ++resident;
            lamps += glows[size_t(k)]->LightCount();
        }
    }
    EXPECT_GE(resident, 3) << "the current compartment and its neighbours";
    EXPECT_EQ(lamps, 6 * resident);

    // The band: wide and flat, below the horizon, made of squares that
    // alternate lighter and darker than the road along it.
    const Change band = Compare(all, noLine, 24, &flicker);
    ASSERT_GT(band.changed, 400);
    EXPECT_GT(band.minY, all.height / 8) << "below the horizon";
    EXPECT_GT(band.maxX - band.minX, all.width / 3) << "across the road";
    EXPECT_LT((band.maxY - band.minY) * 4, band.maxX - band.minX) << "a flat band on the road";
    EXPECT_GT(band.lighter, band.changed / 5);
    EXPECT_GT(band.darker, band.changed / 5);
    int mostAlternations = 0;
    for (int y = band.minY; y <= band.maxY; ++y) {
        int alternations = 0, last = 0, run = 0;
        for (int x = band.minX; x <= band.maxX; ++x) {
            const int diff = all.luma(x, y) - noLine.luma(x, y);
            const int sign = diff > 24 ? 1 : diff < -24 ? -1 : 0;
            if (sign == 0) continue;
            if (sign == last) {
                ++run;
                continue;
            }
            if (last != 0 && run >= 3) ++alternations;
            last = sign;
            run = 1;
        }
        mostAlternations = std::max(mostAlternations, alternations);
    }
    EXPECT_GE(mostAlternations, 8) << "light and dark squares in turn";

    // The glows: separate soft spots that only ever brighten the picture.
    const Change lit = Compare(all, noGlows, 9, &flicker);
    EXPECT_GT(lit.changed, 100);
    EXPECT_LE(lit.darker, lit.changed / 50);
    EXPECT_GE(Patches(lit, all.width, all.height, 20), 3) << "several lamps";
    EXPECT_LT(lit.maxY, all.height / 2) << "up beside the road ahead";
}

// The frame before left magenta behind, its depth at the near plane: the
// next frame shows none of it, with or without a stencil buffer (with one
// the views clear only their stencil; the frame's begin clears the rest).
TEST_F(RaceViewGl, NoFrameShowsTheLastFramesColourOrDepth) {
    Ticks(1);
    CycleCameraTo(CAM_BIRD);
    constexpr uint32_t kMagenta = 0xFF00FFu;
    for (int stencilBits : {0, 8}) {
        SCOPED_TRACE(stencilBits);
        RenderCapabilities::Block(false).stencilBits = stencilBits;
        for (int i = 0; i < 8; ++i) Frame("stale_first");
        const Picture clean = Frame("stale_clean");
        ASSERT_FALSE(clean.pixels.empty());
        RenderContext* context = GetGraphicsContext();
        context->BeginFrame();
        ASSERT_NE(ZOLT::GetD3DDevice(), nullptr);
        ZOLT::GetD3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kMagenta, 0.0f, 0);
        context->EndFrame();
        const Picture after = Frame(stencilBits ? "stale_after_stencil" : "stale_after");
        EXPECT_EQ(std::count_if(after.pixels.begin(), after.pixels.end(),
                                [](uint32_t c) { return (c & 0xFFFFFFu) == kMagenta; }),
                  0);
        // The same picture but for the shadows' flickering edges.
        EXPECT_LT(Compare(after, clean, 0).changed, 200);
    }
}

// On the grid, seen from the bird camera: the compartments round the car
// run their own emitters, and smoke rises beside the road ahead (with sparks
// further on). Found by drawing the same view again without the
// compartments' particles.
TEST_F(RaceViewGl, TheCompartmentsSmokeRisesBesideTheRoadAhead) {
    Ticks(1);
    CycleCameraTo(CAM_BIRD);
    int managers = 0;
    for (int k = 0; k < track->CompartmentCount(); ++k) managers += track->Record(k, 0).particles != nullptr;
    EXPECT_EQ(managers, 3) << "the current compartment and its neighbours";
    Ticks(120);  // two seconds
    ParticleSystem* particles = GetSubsystem<ParticleSystem>(SLOT_PARTICLES);
    ASSERT_NE(particles, nullptr);
    ParticlePool* pool = particles->Pool();
    ASSERT_NE(pool, nullptr);
    std::vector<const ParticleEffect*> effects;
    for (int k = 0; k < track->CompartmentCount(); ++k)
        if (const ParticleManager* m = track->Record(k, 0).particles)
            for (int i = 0; i < m->EffectCount(); ++i) {
                effects.push_back(m->Effect(i));
                EXPECT_NE(m->Effect(i)->texture, nullptr) << "textured from the archive's particle.fsh";
            }
    int live = 0;
    for (int i = 0; i < pool->Count(); ++i)
        live += std::count(effects.begin(), effects.end(), pool->Live(i)->effect) > 0;
    EXPECT_GT(live, 40);
    Frame("compartment_effects_first");
    const Picture with = Frame("compartment_effects");
    ASSERT_FALSE(with.pixels.empty());
    for (const ParticleEffect* e : effects) pool->RemoveEffect(e);
    const Picture without = Frame("compartment_effects_without");
    const Change seen = Compare(with, without, 24);
    EXPECT_GT(seen.changed, 100);
    EXPECT_GE(Patches(seen, with.width, with.height, 20), 1);
}

// The level's props are drawn where they stand in front of the road: the
// police helicopter held low over the road ahead of the car on the grid is
// seen; the same view drawn again with it put away shows the road there.
TEST_F(RaceViewGl, TheHelicopterOverTheRoadAheadIsSeenInFrontOfIt) {
    Ticks(1);
    AI::HelicopterPool& pool = AI::HelicopterPool::Get();
    ASSERT_GT(pool.mHelicopterCount, 0) << "the demo level has a helicopter";
    AI::AIHelicopter* heli = pool.mHelicopters[0];
    ASSERT_NE(heli->mBoom, nullptr);
    // Low over the road 40 m ahead of the car, below the chase camera's
    // horizon (the AI's frame has z the other way round from the bodies').
    const NewtonBody* body = car->mBody;
    const VECTOR3 at{body->position.x + body->orientation.m[6] * 40.0f, body->position.y + 1.5f,
                     -(body->position.z + body->orientation.m[8] * 40.0f)};
    heli->PlaceAt(&at);
    heli->SetActive(true);
    Frame("helicopter_first");
    const Picture with = Frame("helicopter");
    ASSERT_FALSE(with.pixels.empty());
    heli->SetActive(false);
    const Picture without = Frame("helicopter_without");
    const Change seen = Compare(with, without, 24);
    EXPECT_GT(seen.changed, 300) << "the helicopter's body hides the road and sky behind it";
    EXPECT_GE(Patches(seen, with.width, with.height, 200), 1);
    EXPECT_LT(seen.maxY, with.height / 3) << "ahead of the car, up in the view";
}

// Full throttle from the start, then the brake pedal hard (and, as a second
// case, the handbrake with it). The locked wheels lay dark marks on the road
// behind the car and throw up smoke: the same view drawn again with the
// marks and the particles cleared shows both.
void RaceViewGl::BrakeHardFromSpeed(uint32_t flags) {
    constexpr int kThrottleTicks = 200;
    script = [flags](int t) { return t < kThrottleTicks ? Pedals(255, 0) : Pedals(0, 255, 0, flags); };
    TicksToTheStart();
    Ticks(kThrottleTicks);
    const float speed = car->mSpeed;
    EXPECT_GT(speed, 15.0f) << "up to speed";
    SkidSystem* skids = GetSubsystem<SkidSystem>(SLOT_SKIDS);
    ASSERT_NE(skids, nullptr);
    const int stripsBefore = skids->StripCount();
    Ticks(30);
    EXPECT_LT(car->mSpeed, speed - 2.0f) << "the car slows";
    EXPECT_GT(skids->StripCount(), stripsBefore) << "new marks";
    EXPECT_GT(skids->FreeNodes(), 0);
    EXPECT_LT(skids->FreeNodes(), SkidSystem::kPoolNodes);
    EXPECT_GT(CarParticle::LiveCount(), 0) << "smoke";

    // (The smoke drifts with every frame drawn; the shadows' edges flicker
    // by a few pixels.)
    Frame("braking_first");
    const Picture braking = Frame("braking");
    ASSERT_FALSE(braking.pixels.empty());
    // The same spot without them.
    skids->LevelReset();
    CarParticle::ClearAll();
    EXPECT_EQ(CarParticle::LiveCount(), 0);
    Frame("clean_first");
    const Picture clean = Frame("clean");
    const Change effects = Compare(braking, clean, 30);
    // Marks: darker than the road, below the car on the screen (behind it
    // on the road); smoke: lighter.
    EXPECT_GT(effects.darker, 1500);
    EXPECT_GT(effects.lighter, 1500);
    int darkBelow = 0, darkAbove = 0;
    for (int y = 0; y < braking.height; ++y)
        for (int x = 0; x < braking.width; ++x) {
            if (!effects.mask[size_t(y) * size_t(braking.width) + size_t(x)]) continue;
            if (braking.luma(x, y) >= clean.luma(x, y)) continue;
            (y > braking.height * 2 / 3 ? darkBelow : darkAbove)++;
        }
    EXPECT_GT(darkBelow, darkAbove) << "the marks run back from the car towards the camera";
}

// The longest straight run of hard-edge pixels in the rows from y0 down: a
// pixel where what the smoke adds to the frame (the difference from the
// frame without it) jumps by more than the step to a neighbour. Found by
// counting the edge pixels on each line (1 pixel wide, every degree).
int LongestHardEdge(const Picture& with, const Picture& without, int y0, int step) {
    auto added = [&](int x, int y) {
        const uint32_t a = with.at(x, y), b = without.at(x, y);
        int sum = 0;
        for (int shift = 0; shift <= 16; shift += 8) sum += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        return sum;
    };
    std::vector<std::pair<int, int>> edges;
    for (int y = y0; y + 1 < with.height; ++y)
        for (int x = 0; x + 1 < with.width; ++x) {
            const int here = added(x, y);
            if (std::abs(here - added(x + 1, y)) > step || std::abs(here - added(x, y + 1)) > step)
                edges.emplace_back(x, y);
        }
    const int diagonal = int(std::hypot(with.width, with.height)) + 2;
    std::vector<int> bins(size_t(2 * diagonal + 1));
    int longest = 0;
    for (int degree = 0; degree < 180; ++degree) {
        const double a = degree * 3.14159265358979 / 180.0, c = std::cos(a), n = std::sin(a);
        std::fill(bins.begin(), bins.end(), 0);
        for (const auto& [x, y] : edges) {
            const int rho = int(std::lround(x * c + y * n)) + diagonal;
            longest = std::max(longest, ++bins[size_t(rho)]);
        }
    }
    return longest;
}

// In a manual's first gear at the red line: the engine brakes the rear
// wheels with the brakes, and they lock at once. (In an automatic's higher
// gear they keep turning with the engine for most of a second.)
class RaceViewManual : public RaceViewGl {
protected:
    void ChooseSettings() override { GetGameRules()->GetDriverProfile(0)->mTransmission = 1; }
};

TEST_F(RaceViewManual, BrakingHardWithTheHandbrakeLaysSkidMarksAndRaisesSmoke) {
    BrakeHardFromSpeed(ControlFlags::kHandBrake);
}

// Braking hard with the handbrake throws smoke up round the rear wheels;
// where the puffs meet the road they fade into it, with no hard straight
// edge where a puff's square cuts into the ground (nor the rim of a hard
// disc). Seen below the car, where only road lies behind the smoke, by
// drawing the same view again without the particles.
TEST_F(RaceViewManual, TheTyreSmokeFadesIntoTheRoadWithoutAHardEdge) {
    constexpr int kThrottleTicks = 200;
    script = [](int t) { return t < kThrottleTicks ? Pedals(255, 0) : Pedals(0, 255, 0, ControlFlags::kHandBrake); };
    TicksToTheStart();
    Ticks(kThrottleTicks + 100);
    EXPECT_GT(CarParticle::LiveCount(), 20) << "smoke";
    Frame("smoke_first");
    const Picture smoke = Frame("smoke");
    ASSERT_FALSE(smoke.pixels.empty());
    CarParticle::ClearAll();
    Frame("road_first");
    const Picture road = Frame("road");
    const int below = smoke.height * 7 / 10;
    const Change seen = Compare(smoke, road, 24);
    int shown = 0;
    for (int y = below; y < smoke.height; ++y)
        for (int x = 0; x < smoke.width; ++x) shown += seen.mask[size_t(y) * size_t(smoke.width) + size_t(x)];
    EXPECT_GT(shown, 2000) << "smoke shows below the car";
    const int edge = LongestHardEdge(smoke, road, below, 48);
    EXPECT_LT(edge, smoke.width / 20) << "a hard straight edge runs through the smoke";
}

// Full throttle, then steering hard into the wall: a hard hit that slows
// the car, lands in its damage zones and dents the drawn body where it hit
// (the same view drawn again with the damage taken back differs on the car).
TEST_F(RaceViewGl, SteeringIntoTheWallAtSpeedDentsTheCar) {
    script = [](int t) { return Pedals(255, 0, t > 120 ? -127 : 0); };
    TicksToTheStart();
    float hardest = 0.0f, before = 0.0f;
    int tick = 0;
    for (; tick < 900 && hardest < 10000.0f; ++tick) {
        before = car->mSpeed;
        Ticks(1);
        hardest = std::max(hardest, car->mBody->report.impulse);
    }
    ASSERT_GE(hardest, 10000.0f) << "the car reached a wall";
    EXPECT_GT(before, 15.0f) << "at speed";
    Ticks(4);
    EXPECT_LT(car->mSpeed, before - 3.0f) << "the wall stops the car";
    EXPECT_GT(TotalDamage(), 0.0f) << "the hit lands in the damage zones";

    CarParticle::ClearAll();  // sparks drift from frame to frame
    Frame("crashed_first");
    const Picture crashed = Frame("crashed");
    ASSERT_FALSE(crashed.pixels.empty());
    car->mVehicle->mDamage.Reset();
    EXPECT_EQ(TotalDamage(), 0.0f);
    Frame("clean_first");
    const Picture clean = Frame("clean");
    // Beyond where the shadows' flickering edges change from frame to frame
    // (the dent is in the part of the car that hit, not all over it).
    Change flicker = Compare(Frame("clean_again"), clean, 30);
    Grow(&flicker, clean.width, clean.height, 4);
    const Change dent = Compare(crashed, clean, 30, &flicker);
    EXPECT_GT(dent.changed, 150) << "the body's shape changes";
}

// Where the driver's hands are drawn, in the car model's frame (the figure is
// drawn turned and placed as the car, at the seat): the arms' bones as the
// frame poses them, half a metre along each arm from the shoulder. The other
// cars' drivers share the figure: they sit out that frame.
struct Hands {
    VECTOR3 left, right;
};
Hands DrawnHands(Vehicle* vehicle, const std::function<void()>& draw) {
    Hands out{};
    Actor* actor = vehicle->mDriver.mpActor;
    if (!actor || !actor->mpModel) return out;
    ModelTableEntry* model = actor->mpModel;
    const int armL = model->BoneIndexOf(model->GetBone("arm_l")), armR = model->BoneIndexOf(model->GetBone("arm_r"));
    if (armL < 0 || armR < 0) return out;
    std::vector<Vehicle*> others;
    CarManager* cars = GetCarManager();
    for (int slot = 0; cars && slot < CarManager::kCarSlots; ++slot) {
        QVVehicle* c = cars->GetCarInSlot(slot);
        Vehicle* v = c ? c->mVehicle : nullptr;
        if (v && v != vehicle && v->HasDriver()) {
            v->RemoveDriver();
            others.push_back(v);
        }
    }
    BoneNode left, right;
    model->AttachBoneNode(armL, &left);
    model->AttachBoneNode(armR, &right);
    draw();
    model->DetachBoneNode(armL);
    model->DetachBoneNode(armR);
    for (Vehicle* v : others) v->CreateDriver();
    const VECTOR3 hand{0.0f, -0.06f, -demoactor::kArmReach};
    const VECTOR3& seat = vehicle->mDriver.mSeat;
    auto place = [&](const BoneNode& n) {
        const float* m = n.mMatrix.m;  // row vectors
        return VECTOR3{seat.x + hand.x * m[0] + hand.y * m[4] + hand.z * m[8] + m[12],
                       seat.y + hand.x * m[1] + hand.y * m[5] + hand.z * m[9] + m[13],
                       seat.z + hand.x * m[2] + hand.y * m[6] + hand.z * m[10] + m[14]};
    };
    out.left = place(left);
    out.right = place(right);
    return out;
}

// The driver, looked at through the windscreen from just in front of the
// car (the roof hides the cabin from above): seen in the seat (the view
// drawn again without the driver differs there), the hands drawn between
// the seat and the steering wheel ahead of it, and the arms follow the
// steering (the same view steering full left and full right differs where
// the driver is; full left lowers the hand on the car's left, -x). The
// driver steps the wheel as frames are drawn, so the steering ticks draw.
TEST_F(RaceViewGl, TheDriverIsSeenAtTheWheelAndTheArmsFollowTheSteering) {
    Ticks(2);
    ASSERT_TRUE(car->mVehicle->HasDriver());
    VQCameraDirector* raceCamera = gCameraDirectors[0];
    HandBuiltDirector above(0, {CAM_LOW});
    above.PushCamera(CAM_LOW);
    auto lookDown = [&](const char* label) {
        const NewtonBody* b = car->mBody;
        CameraView* v = above.GetCurrentView();
        // Heights above the car's floor (the body's centre is halfway up).
        const float floor = b->position.y - QVVehicle::BodyHalfExtents(car->mVehicle).y;
        v->eye = VECTOR3{b->position.x - 3.0f * b->orientation.m[6], floor + 1.75f,
                         b->position.z - 3.0f * b->orientation.m[8]};
        v->target = VECTOR3{b->position.x, floor + 0.8f, b->position.z};
        v->up = VECTOR3{0.0f, 1.0f, 0.0f};
        v->fieldOfView = v->baseFieldOfView = 50.0f;
        v->nearPlane = 0.3f;
        v->farPlane = 1000.0f;
        above.focusPoint = b->position;
        gCameraDirectors[0] = &above;
        Frame((std::string(label) + "_first").c_str());
        const Picture p = Frame(label);
        gCameraDirectors[0] = raceCamera;
        return p;
    };
    auto steer = [&](int8_t steering, int draws) {
        script = [steering](int) { return Pedals(0, 0, steering); };
        for (int i = 0; i < draws; ++i) {
            Ticks(4);
            Frame("steering");
        }
    };

    Picture with;
    const Hands centred = DrawnHands(car->mVehicle, [&] { with = lookDown("driver"); });
    ASSERT_FALSE(with.pixels.empty());
    const std::array<float, 3> wheel = democar::SteeringWheelCentre(car->mIdentity.name);
    const VECTOR3 seatAt = car->mVehicle->mDriver.mSeat;
    EXPECT_LT(wheel[2], seatAt.z - 0.3f) << "the wheel is ahead of the seat, towards the front (-z)";
    for (const VECTOR3& h : {centred.left, centred.right}) {
        EXPECT_LT(h.z, seatAt.z - 0.3f) << "the hands reach forward from the seat";
        EXPECT_GT(h.z, wheel[2] - democar::kSteeringWheelRadius) << "to the wheel, not past it";
        EXPECT_NEAR(h.y, wheel[1], democar::kSteeringWheelRadius + 0.05f) << "at the wheel's height";
        EXPECT_NEAR(h.x, wheel[0], 0.3f) << "either side of the wheel";
    }
    EXPECT_LT(centred.left.x, centred.right.x) << "the left hand on the car's left (-x)";
    car->mVehicle->RemoveDriver();
    const Picture without = lookDown("no_driver");
    car->mVehicle->CreateDriver();
    ASSERT_TRUE(car->mVehicle->HasDriver());
    const Change seat = Compare(with, without, 30);
    EXPECT_GT(seat.changed, 1000) << "the driver is seen";
    EXPECT_GT(seat.minX, with.width / 5);
    EXPECT_LT(seat.maxX, with.width * 4 / 5) << "inside the car, in the middle of the view";

    steer(-127, 8);
    EXPECT_FLOAT_EQ(car->mVehicle->mDriver.mSteeringFraction, 0.0f) << "full left";
    Picture left;
    const Hands fullLeft = DrawnHands(car->mVehicle, [&] { left = lookDown("steering_left"); });
    EXPECT_LT(fullLeft.left.y, fullLeft.right.y - 0.1f) << "full left: the left hand down, the right up";
    steer(127, 12);
    EXPECT_FLOAT_EQ(car->mVehicle->mDriver.mSteeringFraction, 1.0f) << "full right";
    Picture right;
    const Hands fullRight = DrawnHands(car->mVehicle, [&] { right = lookDown("steering_right"); });
    EXPECT_GT(fullRight.left.y, fullRight.right.y + 0.1f) << "full right: the left hand up, the right down";
    const Change arms = Compare(left, right, 30);
    int armPixels = 0;
    for (int y = std::max(seat.minY, 0); y <= seat.maxY; ++y)
        for (int x = std::max(seat.minX, 0); x <= seat.maxX; ++x)
            armPixels += arms.mask.empty() ? 0 : arms.mask[size_t(y) * size_t(left.width) + size_t(x)];
    EXPECT_GT(armPixels, 300) << "the arms move with the wheel";
}

// A render-target texture filled with one colour (the device's target and
// depth put back after); false when it cannot be.
bool FillTarget(ZOLT::TAR* tar, uint32_t argb) {
    IDirect3DTexture8* texture = tar ? tar->GetTexture() : nullptr;
    IDirect3DSurface8 *level = nullptr, *target = nullptr, *depth = nullptr;
    IDirect3DDevice8* device = nullptr;
    if (!texture || FAILED(texture->GetSurfaceLevel(0, &level))) return false;
    level->GetDevice(&device);
    bool filled = false;
    if (device && SUCCEEDED(device->GetRenderTarget(&target))) {
        device->GetDepthStencilSurface(&depth);
        filled = SUCCEEDED(device->SetRenderTarget(level, nullptr)) &&
                 SUCCEEDED(device->Clear(0, nullptr, D3DCLEAR_TARGET, argb, 1.0f, 0));
        device->SetRenderTarget(target, depth);
    }
    for (IDirect3DSurface8* held : {depth, target, level})
        if (held) held->Release();
    if (device) device->Release();
    return filled;
}

// At the highest car detail the cars reflect the world live: the paint and
// the glass sample the reflection's composite sphere map. Following the car
// in the chase camera, the map filled green for one frame (its pass held
// back) turns the car's pixels greener, and nothing else in the view.
class RaceViewReflecting : public RaceViewGl {
protected:
    void ChooseSettings() override { GetGameRules()->SetSetting(kSettingCarDetail, 4); }
};

TEST_F(RaceViewReflecting, ThePaintShowsTheLiveReflection) {
    const VehicleManager* vehicles = GetSubsystem<VehicleManager>(SLOT_VEHICLEMANAGER);
    EnviroReflection* reflection = GetSubsystem<EnviroReflection>(SLOT_ENVIROREFLECTION);
    ASSERT_NE(reflection, nullptr);
    ASSERT_EQ(vehicles->mEnvMapMode, 2) << "the live reflection";
    ASSERT_TRUE(reflection->IsEnabled());
    ZOLT::TAR* map = reflection->GetCompositeTexture();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(CarShaderGlobals::EnviroTexture(), nullptr);
    EXPECT_EQ(CarShaderGlobals::EnviroTexture()->GetTexture(), map->GetTexture()) << "the cars' map is the composite";
    Ticks(2);
    // Every face drawn and composed at least once.
    for (int i = 0; i < 4; ++i) Frame("first");
    const Picture seen = Frame("reflecting");
    ASSERT_FALSE(seen.pixels.empty());
    FrameNeighbours& frame = GetFrameNeighbours();
    auto* pass = frame.renderReflection;
    frame.renderReflection = nullptr;
    ASSERT_TRUE(FillTarget(map, 0xFF00FF00u));
    const Picture green = Frame("green_map");
    frame.renderReflection = pass;
    ASSERT_FALSE(green.pixels.empty());
    int greener = 0, otherwise = 0;
    for (int y = 0; y < seen.height; ++y)
        for (int x = 0; x < seen.width; ++x) {
            const uint32_t a = seen.at(x, y), b = green.at(x, y);
            const int dr = int((b >> 16) & 0xFF) - int((a >> 16) & 0xFF);
            const int dg = int((b >> 8) & 0xFF) - int((a >> 8) & 0xFF);
            const int db = int(b & 0xFF) - int(a & 0xFF);
            if (std::abs(dr) + std::abs(dg) + std::abs(db) <= 12) continue;
            // Greener against red and blue: where the paint is white its
            // green is full already and only the others fall.
            (dg - dr > 20 && dg - db > 20 ? greener : otherwise)++;
        }
    EXPECT_GT(greener, seen.width * seen.height / 100) << "the car's paint and glass";
    EXPECT_LT(otherwise, greener / 20) << "only the reflection changed";
    // The player's car fills the middle of the view below the horizon.
    const uint32_t before = seen.at(seen.width / 2, seen.height / 2), after = green.at(seen.width / 2, seen.height / 2);
    EXPECT_GT(int((after >> 8) & 0xFF), int((before >> 8) & 0xFF) + 20) << "the player's own car";
}

// A render target's pixels (ARGB, rows from the top) through an image
// surface; empty when it cannot be read.
std::vector<uint32_t> RaceViewReadTarget(ZOLT::TAR* tar, int* width) {
    return testsupport::ReadTexture(tar ? tar->GetTexture() : nullptr, width);
}

// The single challenge as the main menu sets it up: two rival racers and
// the cops, so the player starts at the back of the grid.
class RaceViewSingleChallenge : public RaceViewGl {
protected:
    void ChooseSettings() override {
        GameRules* rules = GetGameRules();
        rules->SetSetting(kSettingRaceType, 0);
        rules->SetSetting(kSettingHumanPlayers, 1);
        rules->SetSetting(kSettingCopsOn, 1);
        rules->mAICops = 1;
        rules->SetSetting(kSettingAIRacers, 2);
        rules->SetSetting(kSettingOpponentClass, 8);
        rules->SetSetting(kSettingDifficulty, 2);
        rules->SetSetting(kSettingTrafficLevel, 0);
        rules->SetSetting(kSettingLaps, 2);
    }
};

// On the grid, before the car has moved, the rear-view mirror shows the road
// behind the car as the screen would: the part of the rear face the mirror
// shows (its middle half) is road below its middle, and the kerbs line both
// sides of it, also where the road behind lies in the compartment before the
// car's.
TEST_F(RaceViewSingleChallenge, OnTheGridTheMirrorShowsTheRoadBehindTheCar) {
    EnviroReflection* reflection = GetSubsystem<EnviroReflection>(SLOT_ENVIROREFLECTION);
    ASSERT_NE(reflection, nullptr);
    ASSERT_TRUE(reflection->IsEnabled());
    FrameNeighbours& frame = GetFrameNeighbours();
    auto* shown = frame.rearViewVisible;
    frame.rearViewVisible = +[] { return true; };
    Ticks(1);
    ASSERT_FALSE(RaceStarted);
    ASSERT_GE(game.Races()->GetRace()->CountRacers(), 3) << "the player and the rivals on the grid";
    for (int i = 0; i < 3; ++i) Frame("grid");
    frame.rearViewVisible = shown;
    int width = 0;
    const std::vector<uint32_t> rear = RaceViewReadTarget(reflection->GetTargetTexture(EnvReflection::kRearFace), &width);
    ASSERT_GT(width, 0);
    const int height = int(rear.size()) / width;
    testsupport::KeepFrame(mName + "_rear", rear, width, height);
    auto rgb = [&](int x, int y, int* r, int* g, int* b) {
        const uint32_t c = rear[size_t(y) * size_t(width) + size_t(x)];
        *r = int((c >> 16) & 0xFF), *g = int((c >> 8) & 0xFF), *b = int(c & 0xFF);
    };
    int road = 0, cells = 0;
    for (int y = height / 2; y < height * 3 / 4; ++y)
        for (int x = 0; x < width; ++x, ++cells) {
            int r, g, b;
            rgb(x, y, &r, &g, &b);
            road += std::abs(r - g) < 16 && std::abs(b - r) < 20 && r < 140 ? 1 : 0;
        }
    EXPECT_GT(road, cells / 2) << "the road behind fills the mirror's lower half";
    // Columns of each side third with kerb red about the horizon.
    int kerbColumns[2] = {0, 0};
    for (int side = 0; side < 2; ++side)
        for (int x = side * width * 2 / 3; x < width / 3 + side * width * 2 / 3; ++x) {
            bool red = false;
            for (int y = height * 2 / 5; y < height * 3 / 5 && !red; ++y) {
                int r, g, b;
                rgb(x, y, &r, &g, &b);
                red = r > 150 && g < 100 && b < 100;
            }
            kerbColumns[side] += red ? 1 : 0;
        }
    for (int side = 0; side < 2; ++side)
        EXPECT_GT(kerbColumns[side], width / 6) << (side ? "right" : "left") << " side: the kerb behind, "
                                                << kerbColumns[side] << " columns of " << width / 3;
}

// The race driven from the keyboard through the Input System, with the
// demo controller files' keyboard map (the scripted input back end stands
// in for the keys).
class RaceViewKeys : public RaceViewGl {
protected:
    void SetUp() override {
        keys = dinput::UseScripted();
        keys->AddKeyboard();
        RaceViewGl::SetUp();
        if (ai) ai->mScriptedControls = nullptr;
        input = GetInputSystem();
        ASSERT_NE(input, nullptr);
    }
    void TearDown() override {
        // The input layer outlives the race: it must not keep the keys held.
        for (int k = 0; k < 256; ++k) keys->SetKey(uint8_t(k), false);
        if (input) input->PollInput();
        RaceViewGl::TearDown();
        dinput::UseSDL();
    }
    // Ticks as the game's catch-up runs them: the keys polled first.
    void KeyTicks(int n) {
        for (int i = 0; i < n; ++i) {
            input->PollInput();
            Ticks(1);
        }
    }

    // The sign of the steering at each stage from the key to the picture,
    // with the throttle key down and the steering key held for a while:
    // the control record, the car's steering, the front wheels' angles, the
    // yaw rate, where the heading went against the car's side axis before
    // the turn, and where the car went across the view of the camera that
    // looked at it before the turn (view x > 0 is the right of the screen).
    struct Stage {
        const char* what;
        float value;
    };
    std::vector<Stage> HoldSteeringKey(int key) {
        TicksToTheStart();
        keys->SetKey(DIK_UP, true);
        KeyTicks(60);  // straight ahead, the camera settled behind the car
        const NewtonBody* body = car->mBody;
        const VECTOR3 side{body->orientation.m[0], 0.0f, body->orientation.m[2]};
        MATRIX4 view;
        gCameraDirectors[0]->GetCurrentView()->BuildViewMatrix(&view);
        // The view takes the drawn frame: the car's position with z negated.
        const auto viewX = [&](const VECTOR3& p) {
            return p.x * view.m[0] + p.y * view.m[4] - p.z * view.m[8] + view.m[12];
        };
        const auto viewZ = [&](const VECTOR3& p) {
            return p.x * view.m[2] + p.y * view.m[6] - p.z * view.m[10] + view.m[14];
        };
        const float xBefore = viewX(body->position);
        EXPECT_LT(viewZ(body->position), 0.0f) << "the camera looks at the car from behind";

        keys->SetKey(uint8_t(key), true);
        KeyTicks(45);
        ControlInput record;
        input->PollInput();
        input->ReadPlayerControls(0, &record);
        EXPECT_LT(viewZ(body->position), 0.0f) << "still in front of that camera";
        return {{"control record", float(record.mSteering)},
                {"car steering", car->mSteer},
                {"left front wheel", car->mWheels[0].steerAngle},
                {"right front wheel", car->mWheels[1].steerAngle},
                {"yaw rate", car->mLocalAngularVelocity.y},
                {"heading along the old side axis",
                 body->orientation.m[6] * side.x + body->orientation.m[8] * side.z},
                {"across the camera's view", viewX(body->position) - xBefore}};
    }

    dinput::ScriptedBackend* keys = nullptr;
    CInputMediator* input = nullptr;
};

// The Right key turns the car to the driver's right: every stage positive,
// and the car goes off to the right of the picture.
TEST_F(RaceViewKeys, HoldingTheRightKeyTurnsTheCarToTheRightOfTheScreen) {
    for (const Stage& s : HoldSteeringKey(DIK_RIGHT)) EXPECT_GT(s.value, 0.0f) << s.what;
}

TEST_F(RaceViewKeys, HoldingTheLeftKeyTurnsTheCarToTheLeftOfTheScreen) {
    for (const Stage& s : HoldSteeringKey(DIK_LEFT)) EXPECT_LT(s.value, 0.0f) << s.what;
}

// The race's sound through SDL's disk audio driver: the first seconds of a
// race, written to a file as the player hears them, hold the race music and
// the player's engine, neither silent nor clipped. Each is then measured
// alone: the music with the engine muted, the engine with the music muted.
class RaceAudioGl : public RaceViewGl {
protected:
    bool WithSound() const override { return true; }
    void SetUp() override {
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        mSavedDriver = driver ? driver : "";
        mOutput = DataPath() + "/race_audio.raw";
        std::remove(mOutput.c_str());
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", mOutput.c_str(), 1);
        SNDTEST_forgetconfig();
        RaceViewGl::SetUp();
    }
    void TearDown() override {
        RaceViewGl::TearDown();
        SNDTEST_forgetconfig();
        if (mSavedDriver.empty()) unsetenv("SDL_AUDIODRIVER");
        else setenv("SDL_AUDIODRIVER", mSavedDriver.c_str(), 1);
        unsetenv("SDL_DISKAUDIOFILE");
        std::remove(mOutput.c_str());
    }
    long OutputBytes() const {
        FILE* f = std::fopen(mOutput.c_str(), "rb");
        if (!f) return 0;
        std::fseek(f, 0, SEEK_END);
        const long n = std::ftell(f);
        std::fclose(f);
        return n;
    }
    // Runs the game a frame at a time (its music service too) until the
    // driver has written `bytes`.
    void RunUntilWritten(long bytes) {
        for (int frame = 0; frame < 60 * 60 && OutputBytes() < bytes; ++frame) {
            Ticks(2);
            Audio::MusicTask(1);
            usleep(16000);
        }
    }
    struct Part {
        double rms = 0;
        int peak = 0, clipped = 0;
    };
    // Stereo 16-bit frames [from, to) of the file.
    Part Measure(long fromFrame, long toFrame) const {
        Part p;
        FILE* f = std::fopen(mOutput.c_str(), "rb");
        if (!f) return p;
        std::vector<int16_t> pcm(size_t(toFrame - fromFrame) * 2);
        std::fseek(f, fromFrame * 4, SEEK_SET);
        const size_t got = std::fread(pcm.data(), 2, pcm.size(), f);
        std::fclose(f);
        double sum = 0;
        for (size_t i = 0; i < got; ++i) {
            const int v = std::abs(int(pcm[i]));
            p.peak = std::max(p.peak, v);
            p.clipped += v >= 32767;
            sum += double(pcm[i]) * double(pcm[i]);
        }
        p.rms = got ? std::sqrt(sum / double(got)) : 0;
        return p;
    }
    std::string mSavedDriver, mOutput;
};

TEST_F(RaceAudioGl, TheFirstSecondsHoldTheMusicAndThePlayersEngine) {
    Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO);
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(audio->IsSoundOpen());
    ASSERT_TRUE(audio->IsMusicPlaying()) << "race music starts with the level";
    ASSERT_EQ(2, audio::gAudio.config.outchannels);
    const long rate = long(audio::gAudio.config.rate);
    ASSERT_GT(rate, 0);
    script = [](int) { return Pedals(0, 0); };
    // A guard of a moment after each change for the device's buffers.
    const long start = OutputBytes() / 4 + rate / 4;
    RunUntilWritten((start + 3 * rate / 2) * 4);
    const Part both = Measure(start, start + 3 * rate / 2);
    audio->SetEffectsMuted(true);
    const long engineMuted = OutputBytes() / 4 + rate / 2;
    RunUntilWritten((engineMuted + rate) * 4);
    const Part music = Measure(engineMuted, engineMuted + rate);
    audio->SetEffectsMuted(false);
    audio->SetVolumeGroup(kGroupMusic, 0, 0);
    const long musicMuted = OutputBytes() / 4 + rate / 2;
    RunUntilWritten((musicMuted + rate) * 4);
    ASSERT_GE(OutputBytes(), (musicMuted + rate) * 4) << "the disk driver wrote the race's sound";
    const Part engine = Measure(musicMuted, musicMuted + rate);
    for (const Part* p : {&both, &music, &engine}) EXPECT_EQ(0, p->clipped) << "peak " << p->peak;
    EXPECT_GT(both.rms, 300.0) << "not silence";
    EXPECT_GT(music.rms, 200.0) << "the race music";
    EXPECT_GT(engine.rms, 200.0) << "the player's engine";
}

}  // namespace
