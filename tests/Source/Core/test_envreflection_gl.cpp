// The environment reflection on the gl back end, headless: the demo track
// and the player's car, the reflection subsystem drawing its faces through
// the frame's reflection pass, and the faces and the composite sphere map
// read back from their render targets. Also the subsystem without graphics
// and its settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/CarRenderModel.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/EnvReflectionSystem.h"
#include "Source/World/FrameRender.h"
#include "Source/World/RenderCapsTestSeam.h"
#include "Source/World/World.h"
#include "CameraTestDirector.h"
#include "TestHeap.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/TAR.h"
#include "nixa/asyncfile.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/DemoRaceCars.h"
#include "tests/support/DemoTrackWorld.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/TempDir.h"
#include "tools/writers/demomodel.h"
#include "tools/writers/demotrack.h"

namespace {

using Pixels = std::vector<uint32_t>;  // 128 x 128, ARGB

// A render-target texture's pixels through an image surface (render targets
// cannot be locked); empty when it cannot be read.
Pixels ReadTarget(ZOLT::TAR* tar) {
    Pixels out;
    IDirect3DTexture8* texture = tar ? tar->GetTexture() : nullptr;
    IDirect3DSurface8* level = nullptr;
    // A level handed out here carries a reference of its own. At this early return none has been
    // taken yet, so there is nothing to release.
    if (!texture || FAILED(texture->GetSurfaceLevel(0, &level))) return out;
    D3DSURFACE_DESC desc;
    IDirect3DSurface8* image = nullptr;
    IDirect3DDevice8* device = nullptr;
    level->GetDevice(&device);
    // The order matters, as each step uses the one before and the chain stops at the first
    // failure. The description gives the size and format of the image, which has to match the
    // target because CopyRects does not convert. Only formats of 32 bits are accepted, since each
    // pixel is copied as one uint32_t.
    if (device && SUCCEEDED(level->GetDesc(&desc)) &&
        (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8) &&
        SUCCEEDED(device->CreateImageSurface(desc.Width, desc.Height, desc.Format, &image)) &&
        SUCCEEDED(device->CopyRects(level, nullptr, 0, image, nullptr))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(image->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            out.resize(size_t(desc.Width) * desc.Height);
            // Copied row by row because Pitch, the distance between rows in the surface, may be
            // more than width * 4 bytes; the result has no such gaps.
            for (UINT y = 0; y < desc.Height; ++y)
                std::memcpy(&out[size_t(y) * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                            size_t(desc.Width) * 4);
            image->UnlockRect();
        }
    }
    // Each pointer starts as null, so what was obtained is released whichever step failed.
    // GetDevice adds a reference too, which is why the device is among them.
    if (image) image->Release();
    if (device) device->Release();
    level->Release();
    return out;
}

class EnvReflectionGl : public ::testing::Test {
protected:
    // The demo files are written before graphics and the track start, as these load from the
    // current folder. The reflection is made last and not initialised: each test sets the map mode
    // first and then calls Init, which depends on it.
    void SetUp() override {
        EnsureGameHeap();
        gltestenv::KeepGlDriverLoaded();
        ASSERT_NE(getcwd(mSavedDir, sizeof mSavedDir), nullptr);
        // Relative paths used from here on lead into the temporary folder, so the old one is saved
        // above for TearDown to return to.
        ASSERT_EQ(chdir(mData.path().c_str()), 0);
        ReleaseAllCachedIniFiles();
        D3D8_SetBackend(D3D8Backend::GL);
        SetRenderCapsFolder("");
        std::string error;
        ASSERT_TRUE(demomodel::WriteDemoModel(mData.path(), &error)) << error;
        ASSERT_TRUE(WriteDemoTrack(mData.path() + "/TRACKS", &error)) << error;
        ASSERT_TRUE(testsupport::WriteDemoRaceCarData(mData.path(), &error)) << error;
        ASSERT_EQ(StartGraphics(), 0);
        track = testsupport::InstallDemoTrackWorld();
        track->LevelInit();
        ASSERT_FALSE(track->mCheckFailed) << track->mCheckMessage;
        race.Install();
        camera = new HandBuiltDirector(0, {CAM_LOW});
        // A camera has to be pushed before its current view can be placed on the loop. Only then
        // is the director entered in the global table that the views are drawn from.
        camera->PushCamera(CAM_LOW);
        PlaceOnDemoLoop(track, 0.0f, camera->GetCurrentView());
        gCameraDirectors[0] = camera;
        GetSubsystem<GameRules>(SLOT_GAMERULES)->mPlayerCarSlot[0] = 0;
        ASSERT_TRUE(race.Place(0, 0, 9.0f, 1.2f));
        ASSERT_TRUE(LoadTrackStandIn());
        ASSERT_TRUE(DrawTrackStandIn(0));
        reflection = new ("EnviroReflection", CLASS_CARS) EnviroReflection();
        gSystemManager->SetSlot(SLOT_ENVIROREFLECTION, reflection);
    }
    void TearDown() override {
        // A test that stops at a failed assertion may leave its hook behind, so it is cleared here
        // as well as in the test.
        GetFrameNeighbours().rearViewVisible = nullptr;
        // The reflection gives up its targets and its hook in the frame while graphics is still
        // running; ShutdownGraphics comes further down.
        if (reflection) reflection->DeInit();
        // The global entry is cleared before the delete, so it does not point at a freed director
        // at any time.
        gCameraDirectors[0] = nullptr;
        delete camera;
        camera = nullptr;
        race.Release();
        ReleaseTrackStandIn();
        testsupport::RemoveDemoTrackWorld(track);
        ShutdownGraphics();
        ResetRenderSettings();
        SetRenderCapsFolder(nullptr);
        ReleaseAllCachedIniFiles();
        // The old folder is restored here because mData is a member and is destroyed after
        // TearDown, when the process must no longer stand in its folder.
        EXPECT_EQ(chdir(mSavedDir), 0);
    }

    // One frame through every view (the reflection pass among them).
    void Frame() {
        // The reflection pass runs inside RenderAllViews, through the hook that Init sets, so one
        // call here makes at most one pass. The tests rely on that when they turn a number of
        // frames into expected counts.
        RenderContext* context = GetGraphicsContext();
        context->BeginFrame();
        RenderAllViews();
        context->EndFrame();
    }

    testsupport::TempDir mData{"qrz_envreflection_gl"};
    char mSavedDir[PATH_MAX] = {};
    Track* track = nullptr;
    testsupport::DemoRaceCars race;
    HandBuiltDirector* camera = nullptr;
    EnviroReflection* reflection = nullptr;
};

TEST_F(EnvReflectionGl, InitMakesSixFacesAndACompositeAndHooksTheFramePass) {
    // Set before Init, which reads the mode: with 2, the dynamic map, it turns mRearView on.
    race.vehicles->mEnvMapMode = 2;
    reflection->Init();
    ASSERT_TRUE(reflection->IsEnabled());
    EXPECT_EQ(reflection->mRearView, 1) << "the dynamic map is on";
    for (int face = 0; face < EnvReflection::kFaceCount; ++face) {
        ZOLT::TAR* tar = reflection->GetTargetTexture(face);
        ASSERT_NE(tar, nullptr) << face;
        EXPECT_EQ(tar->GetSharedData()->width, EnviroReflection::kSize);
        EXPECT_EQ(tar->GetSharedData()->height, EnviroReflection::kSize);
    }
    // The faces are numbered 0 to 5, so 6 is the first one past the end. Such numbers give null
    // and do not read outside the array.
    for (int face : {-1, 6, 1000}) EXPECT_EQ(reflection->GetTargetTexture(face), nullptr) << face;
    ASSERT_NE(reflection->GetCompositeTexture(), nullptr);
    EXPECT_NE(GetFrameNeighbours().renderReflection, nullptr);
    // The car paint takes the composite as its environment map.
    EXPECT_EQ(CarDrawWorld::FromWorld().reflectionTexture, reflection->GetCompositeTexture());

    // DeInit has to take back all that Init handed out. A hook left in the frame or a texture left
    // with the car paint would be used after the targets are gone. The paint is asked again
    // through FromWorld, which looks up the texture anew.
    reflection->DeInit();
    EXPECT_FALSE(reflection->IsEnabled());
    EXPECT_EQ(reflection->GetTargetTexture(2), nullptr);
    EXPECT_EQ(reflection->GetCompositeTexture(), nullptr);
    EXPECT_EQ(GetFrameNeighbours().renderReflection, nullptr);
    EXPECT_EQ(CarDrawWorld::FromWorld().reflectionTexture, nullptr);
}

// Frame 0 draws the rear face, frame 1 the four side faces. With the static
// map (mode 1) the pass runs only while the rear view is shown, and then
// draws only the rear face, every second frame.
TEST_F(EnvReflectionGl, FacesAreDrawnOnTheirFrames) {
    struct Case {
        int32_t mode;
        bool rearView;
        int frames;
        int32_t passes;  // reflection passes run
        int32_t counts[EnvReflection::kFaceCount];
    };
    // Entry 2 is the rear face and entry 4 stays 0 in every row. In the third row the passes are 0
    // to 4: passes 0, 2 and 4 draw the rear face three times, and passes 1 and 3 draw the four
    // side faces twice each. In the fourth row the odd passes draw nothing but are still counted.
    const Case cases[] = {
        {2, false, 1, 1, {0, 0, 1, 0, 0, 0}},
        {2, false, 2, 2, {1, 1, 1, 1, 0, 1}},
        {2, true, 5, 5, {2, 2, 3, 2, 0, 2}},
        {1, true, 5, 5, {0, 0, 3, 0, 0, 0}},
        {1, false, 5, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.rearView ? ", rear view" : "") + ", frames " +
                     std::to_string(c.frames));
        race.vehicles->mEnvMapMode = c.mode;
        // The unary plus turns the lambda, which captures nothing, into a plain function pointer,
        // the kind of value the hook holds. Null stands for a rear view that is not shown.
        GetFrameNeighbours().rearViewVisible = c.rearView ? +[] { return true; } : nullptr;
        // Init and DeInit enclose each case, so the counters have to start again from zero; the
        // second case expects 2 passes, not 3 with the one before.
        reflection->Init();
        ASSERT_TRUE(reflection->IsEnabled());
        for (int i = 0; i < c.frames; ++i) Frame();
        // In the last case five frames are drawn but no pass runs, so the counter follows the
        // passes and not the frames.
        EXPECT_EQ(reflection->GetFrameCounter(), c.passes);
        for (int face = 0; face < EnvReflection::kFaceCount; ++face)
            EXPECT_EQ(reflection->GetFaceRenderCount(face), c.counts[face]) << "face " << face;
        reflection->DeInit();
    }
    GetFrameNeighbours().rearViewVisible = nullptr;
}

// The rear face shows the track (not just its clear colour); the composite
// holds the five faces inside the sphere map's disc, black outside it.
TEST_F(EnvReflectionGl, TheRenderedMapIsNotEmpty) {
    race.vehicles->mEnvMapMode = 2;
    reflection->Init();
    ASSERT_TRUE(reflection->IsEnabled());
    // Two frames are the fewest that fill the map: the first draws the rear face and the second
    // the four side faces, after which all five faces of the composite have been drawn once.
    Frame();
    Frame();
    const Pixels rear = ReadTarget(reflection->GetTargetTexture(EnvReflection::kRearFace));
    ASSERT_EQ(rear.size(), size_t(EnviroReflection::kSize * EnviroReflection::kSize));
    // Only the 24 colour bits are compared, here and below, because alpha says nothing about what
    // was drawn and may differ between the formats.
    const uint32_t rearClear = EnviroReflection::kFaceClearColours[EnvReflection::kRearFace] & 0xFFFFFFu;
    int drawn = 0;
    for (uint32_t p : rear) drawn += (p & 0xFFFFFFu) != rearClear ? 1 : 0;
    // The face has 128 * 128 = 16384 pixels, so more than 4096 of them must differ from the clear
    // colour.
    EXPECT_GT(drawn, int(rear.size()) / 4) << "the track covers much of the rear face";

    const Pixels first = ReadTarget(reflection->GetCompositeTexture());
    ASSERT_EQ(first.size(), rear.size());
    const int n = EnviroReflection::kSize;
    int inside = 0, insideLit = 0, outsideLit = 0, outside = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Distances are measured from the centre of a pixel to the middle of the map. Pixel
            // (0, 0) lies at (-63.5, -63.5), about 89.8 away, and so counts as outside.
            const float dx = float(x) + 0.5f - n / 2.0f, dy = float(y) + 0.5f - n / 2.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const bool lit = (first[size_t(y * n + x)] & 0xFFFFFFu) != 0;
            // The disc reaches to half the width, 64. The ring from 40 to 72 is left out of both
            // counts, so the exact course of the disc's edge does not decide the test.
            if (r < 40.0f) ++inside, insideLit += lit ? 1 : 0;
            if (r > 72.0f) ++outside, outsideLit += lit ? 1 : 0;
        }
    EXPECT_EQ(insideLit, inside) << "the front faces fill the centre of the map";
    EXPECT_EQ(outsideLit, 0) << "the back face is never composed: the corners stay black";
    // Not one flat colour: the faces show different parts of the world.
    int distinct = 0;
    for (size_t i = 1; i < first.size(); ++i) distinct += first[i] != first[i - 1] ? 1 : 0;
    EXPECT_GT(distinct, n);
}

// Without graphics the subsystem stays off, makes no targets, answers null
// and draws nothing.
TEST(EnvReflection, WithoutGraphicsItStaysOffAndDrawsNothing) {
    EnsureGameHeap();
    // A condition of the test: a context left over from another test would let Init succeed and
    // make the checks below meaningless.
    ASSERT_EQ(GetGraphicsContext(), nullptr);
    EnviroReflection* reflection = new ("EnviroReflection", CLASS_CARS) EnviroReflection();
    reflection->Init();
    EXPECT_FALSE(reflection->IsEnabled());
    for (int face = 0; face < EnvReflection::kFaceCount; ++face) EXPECT_EQ(reflection->GetTargetTexture(face), nullptr);
    EXPECT_EQ(reflection->GetCompositeTexture(), nullptr);
    EXPECT_EQ(GetFrameNeighbours().renderReflection, nullptr);
    const VECTOR3 position{1.0f, 2.0f, 3.0f};
    // The context passed is null, so Render has to return before using it. The counter staying at
    // 0 shows that a refused call is not counted as a pass.
    reflection->Render(nullptr, &position);
    reflection->ComposeEnvironmentMap();
    EXPECT_EQ(reflection->GetFrameCounter(), 0);
    delete reflection;
}

// "reflection.ini": the tint per channel, held to 0..255; a missing file or
// key keeps full brightness.
TEST(EnvReflection, TheSettingsFileGivesTheTintHeldToItsRange) {
    EnsureGameHeap();
    testsupport::TempDir dir{"qrz_envreflection_ini"};
    struct Case {
        const char* text;  // null: no file
        int32_t red, green, blue;
    };
    // In the third case 300 is held to 255 and -5 to 0, while blue is absent and stays at 255. In
    // the last one the key stands under another section and is not read.
    const Case cases[] = {
        {nullptr, 255, 255, 255},
        {"[brightness]\nred=10\ngreen=20\nblue=30\n", 10, 20, 30},
        {"[brightness]\nred=300\ngreen=-5\n", 255, 0, 255},
        {"[other]\nred=1\n", 255, 255, 255},
    };
    int k = 0;
    for (const Case& c : cases) {
        // Each case gets a file name of its own, so a settings file cached from an earlier case
        // cannot answer for it. The first name is never written, which makes it the case of the
        // absent file.
        const std::string path = dir.path() + "/reflection" + std::to_string(k++) + ".ini";
        if (c.text) std::ofstream(path) << c.text;
        EnviroReflection* reflection = new ("EnviroReflection", CLASS_CARS) EnviroReflection();
        reflection->ReadSettings(path.c_str());
        EXPECT_EQ(reflection->mRed, c.red) << path;
        EXPECT_EQ(reflection->mGreen, c.green) << path;
        EXPECT_EQ(reflection->mBlue, c.blue) << path;
        delete reflection;
    }
    // Lets go of what was cached from the temporary folder, so that later tests do not meet it.
    ReleaseAllCachedIniFiles();
}

}  // namespace
