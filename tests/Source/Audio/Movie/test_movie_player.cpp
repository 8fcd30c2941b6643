// The intro movie on the gl back end, headless: the movie's name by
// language, the demo movie played to its end with its pictures checked at
// three times, and the movies that are skipped.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <vector>

#include "Source/Audio/Audio.h"
#include "Source/Audio/Movie/AvMovie.h"
#include "Source/Audio/Movie/MoviePlayer.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/TextureImage.h"
#include "cmn/zolt/CapsTestSeam.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/memory.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/Frame.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZoltHeap.h"
#include "tools/demo/demomovie.h"
#include "tools/formats/mad.h"

namespace {

int Quiet(const char*, va_list) { return 0; }

uint32_t gPlayerNow = 0;
uint32_t playerFakeTime() { return gPlayerNow; }

class MoviePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        paths = new ("PathSystem", CLASS_LEVEL) PathSystem();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        gSystemManager->SetSlot(SLOT_PATH, paths);
        snprintf(paths->mPaths[7], kPathLength, "%s/MOVIES/", dir.path().c_str());
        dir.write("MOVIES/.keep", "");
        saved = gOptions;
        gOptions.flags[OPT_nomovie] = 0;
        AV::SetTimeSource(playerFakeTime);
        gPlayerNow = 5000;
    }
    void TearDown() override {
        SetMoviePassObserver(nullptr);
        AV::SetTimeSource(nullptr);
        CloseDevice();
        gOptions = saved;
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
    }
    void OpenDevice() {
        gltestenv::KeepGlDriverLoaded();
        D3D8_SetBackend(D3D8Backend::GL);
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(Quiet);
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        device = new ZOLT::Device();
        ASSERT_TRUE(device->Init());
        context = device->CreateRenderContext();
        ASSERT_NE(context, nullptr);
        context->SetDisplayMode(RenderContext::MODE_WINDOWED);
        context->SetResolution(800, 600);
        context->SetZBufferDepth(24);
        context->SetLockableBackBuffer();
        ASSERT_EQ(context->Open(), 1);
    }
    void CloseDevice() {
        if (!device) return;
        device->Shutdown();
        delete device;
        device = nullptr;
        ZOLT::SetDevice(nullptr);
        testsupport::SetZoltHeap(nullptr, nullptr);
        ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
        ZOLT::ForgetDeviceCaps();
    }
    std::string Movie(const char* name) { return dir / (std::string("MOVIES/") + name); }

    testsupport::TempDir dir{"qrz_movie"};
    GameRules* rules = nullptr;
    PathSystem* paths = nullptr;
    CommandLineOptions saved{};
    ZOLT::Device* device = nullptr;
    RenderContext* context = nullptr;
};

TEST_F(MoviePlayerTest, TheNameFollowsTheLanguageAndFallsBackThroughTheTable) {
    char name[260];
    const struct {
        int language;
        std::vector<const char*> files;
        const char* chosen;
    } rows[] = {
        {4, {"logoE.MAD"}, "logoE.MAD"},               // SP missing: the table from its start
        {4, {"logoE.MAD", "logoSP.MAD"}, "logoSP.MAD"},
        {2, {"logoI.MAD", "logoK.MAD"}, "logoI.MAD"},   // G missing: the first of the table there is
        {1, {}, "logoE.MAD"},                           // none: E anyway
        {9, {"logoF.MAD"}, "logoF.MAD"},                // out of the table: as English, then the table
    };
    for (const auto& r : rows) {
        testsupport::TempDir movies{"qrz_movie_names"};
        snprintf(paths->mPaths[7], kPathLength, "%s/", movies.path().c_str());
        for (const char* f : r.files) movies.write(f, "x");
        rules->SetSetting(kSettingLanguage, r.language);
        BuildIntroMovieName(name, true);
        EXPECT_EQ(movies.path() + "/" + r.chosen, name) << r.language;
    }
    snprintf(paths->mPaths[7], kPathLength, "%s/MOVIES/", dir.path().c_str());
    rules->SetSetting(kSettingLanguage, 0);
    BuildIntroMovieName(name, false);
    EXPECT_EQ(dir.path() + "/MOVIES/qrzE.MAD", name);
}

// The demo's intro movie, made once for the program: its bytes and what the
// decoder shows for each frame.
struct DemoMovie {
    Bytes bytes;
    std::vector<MadPicture> decoded;
};
const DemoMovie& TheDemoMovie() {
    static const DemoMovie movie = [] {
        DemoMovie m;
        m.bytes = BuildMadMovie(DemoIntroMovieSpec(), &m.decoded);
        return m;
    }();
    return movie;
}
int DemoMovieFrames() { return int(TheDemoMovie().decoded.size()); }

// What the test saw of each pass.
struct Watch {
    std::vector<MadPicture> decoded;
    RenderContext* context = nullptr;
    int checkedAt[3] = {5, 20, 35};
    int checked = 0;
    int worst = 0;
    int lastFrame = 0;
    int passes = 0;
    int stopAt = -1;
};
Watch* gWatch = nullptr;

// The reference colour of a picture's sample, by the conversion's formula.
uint32_t Rgb(const MadPicture& p, int x, int y) {
    const int Y = p.y[y * p.width + x], U = p.u[(y / 2) * (p.width / 2) + x / 2], V = p.v[(y / 2) * (p.width / 2) + x / 2];
    auto c = [](double d) { return uint32_t(std::clamp(int(std::lround(d)), 0, 255)); };
    const double l = 1.164 * (Y - 16);
    return c(l + 1.596 * (V - 128)) << 16 | c(l - 0.813 * (V - 128) - 0.391 * (U - 128)) << 8 | c(l + 2.018 * (U - 128));
}

void watchPass(int pass, int frameNumber) {
    Watch& w = *gWatch;
    w.passes = pass + 1;
    w.lastFrame = frameNumber;
    gPlayerNow += 34;  // two passes a frame at 15 frames per second
    if (w.stopAt == pass) SetMovieStopFlag(true);
    if (w.checked >= 3 || frameNumber != w.checkedAt[w.checked]) return;
    // Frame (chunk count - 1) is on the screen, stretched to 800x600.
    const MadPicture& pic = w.decoded[size_t(frameNumber - 1)];
    const std::vector<uint32_t> screen = testsupport::ReadBackBuffer(w.context, 800, 600);
    ASSERT_EQ(size_t(800 * 600), screen.size());
    testsupport::KeepFrame("movie" + std::to_string(frameNumber), screen, 800, 600);
    const int pw = pic.width, ph = pic.height;
    for (int sy = 2; sy < ph - 2; sy += 5)
        for (int sx = 2; sx < pw - 2; sx += 5) {
            // Only samples inside flat areas: the filter blends edges.
            const uint32_t want = Rgb(pic, sx, sy);
            bool flat = true;
            for (int dy = -2; dy <= 2 && flat; ++dy)
                for (int dx = -2; dx <= 2 && flat; ++dx) {
                    const uint32_t n = Rgb(pic, sx + dx, sy + dy);
                    for (int s = 0; s < 24; s += 8) flat &= std::abs(int(n >> s & 255) - int(want >> s & 255)) <= 6;
                }
            if (!flat) continue;
            const uint32_t got = screen[size_t((sy * 600 + 300) / ph) * 800 + size_t((sx * 800 + 400) / pw)];
            for (int s = 0; s < 24; s += 8) w.worst = std::max(w.worst, std::abs(int(got >> s & 255) - int(want >> s & 255)));
        }
    ++w.checked;
}

TEST_F(MoviePlayerTest, TheDemoMoviePlaysToItsEndAndItsPicturesAreOnTheScreen) {
    OpenDevice();
    Watch watch;
    watch.context = context;
    watch.decoded = TheDemoMovie().decoded;
    ASSERT_TRUE(WriteBytesToFile(Movie("logoE.MAD"), TheDemoMovie().bytes));
    gWatch = &watch;
    SetMoviePassObserver(watchPass);
    char name[260];
    BuildIntroMovieName(name, true);
    EXPECT_TRUE(PlayMovie(name, 0, true));
    EXPECT_EQ(3, watch.checked) << "pictures checked at three times";
    // 16-bit texture with dither, stretched: within 12 per channel.
    EXPECT_LE(watch.worst, 12);
    EXPECT_EQ(DemoMovieFrames(), watch.lastFrame) << "every frame to the end";
    EXPECT_GE(watch.passes, 2 * DemoMovieFrames() - 2);
    EXPECT_FALSE(MovieEndedByPlayer());
    // The movie leaves a black screen behind, not its last picture.
    const std::vector<uint32_t> after = testsupport::ReadBackBuffer(context, 800, 600);
    ASSERT_EQ(size_t(800 * 600), after.size());
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](uint32_t px) { return (px & 0xFFFFFF) != 0; }), 0);
}

TEST_F(MoviePlayerTest, TheStopFlagCountsOnlyAfterTheFirst61Passes) {
    OpenDevice();
    Watch watch;
    watch.context = context;
    watch.checked = 3;
    watch.stopAt = 10;
    ASSERT_TRUE(WriteBytesToFile(Movie("logoE.MAD"), TheDemoMovie().bytes));
    gWatch = &watch;
    SetMoviePassObserver(watchPass);
    EXPECT_TRUE(PlayMovie(Movie("logoE.MAD").c_str(), 1, false));
    EXPECT_EQ(62, watch.passes) << "set at pass 10, seen after pass 61";
}

// The blocks that went back through the movie free hook, and their sizes.
std::vector<int32_t> gMovieHookFreed;
void recordMovieFree(void* block) {
    gMovieHookFreed.push_back(MEM_size(block));
    MEM_free(block);
}

// When the movie ends, its record goes back through the movie library's free
// hook, once.
TEST_F(MoviePlayerTest, TheMoviesRecordGoesBackThroughTheMovieFreeHook) {
    OpenDevice();
    ASSERT_TRUE(WriteBytesToFile(Movie("logoE.MAD"), TheDemoMovie().bytes));
    Watch watch;
    watch.context = context;
    watch.checked = 3;
    watch.stopAt = 10;
    gWatch = &watch;
    SetMoviePassObserver(watchPass);
    gMovieHookFreed.clear();
    SetMovieFreeHook(recordMovieFree);
    const bool shown = PlayMovie(Movie("logoE.MAD").c_str(), 0, false);
    SetMovieFreeHook(nullptr);
    EXPECT_TRUE(shown);
    ASSERT_EQ(gMovieHookFreed.size(), 1u);
    EXPECT_GE(gMovieHookFreed[0], int32_t(sizeof(AV::Movie))) << "the movie's record";
}

TEST_F(MoviePlayerTest, MoviesThatCannotPlayAreSkipped) {
    OpenDevice();
    ASSERT_TRUE(WriteBytesToFile(Movie("broken.MAD"), Bytes(300, 0x4D)));
    const Bytes& good = TheDemoMovie().bytes;
    ASSERT_TRUE(WriteBytesToFile(Movie("logoE.MAD"), good));
    {
        // Damaged and missing movies are data, said once each on the alert
        // channel: no assertion box.
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        EXPECT_FALSE(PlayMovie(Movie("broken.MAD").c_str(), 0, true));
        EXPECT_FALSE(PlayMovie(Movie("broken.MAD").c_str(), 0, true));
        EXPECT_FALSE(PlayMovie(Movie("absent.MAD").c_str(), 0, true)) << "absent";
        EXPECT_EQ(printed.size(), 2u) << printed.takeText();
        EXPECT_TRUE(printed.contains({"broken.MAD", "damaged"}));
        EXPECT_TRUE(printed.contains({"absent.MAD", "missing", "skipped"}));
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        PRINT_forgetdatafaults();
    }
    gOptions.flags[OPT_nomovie] = 1;
    EXPECT_FALSE(PlayMovie(Movie("logoE.MAD").c_str(), 0, true)) << "movies off";
    gOptions.flags[OPT_nomovie] = 0;
    CloseDevice();
    EXPECT_FALSE(PlayMovie(Movie("logoE.MAD").c_str(), 0, true)) << "no graphics device";
}

// A device whose textures are smaller than 1024 x 512 skips the movie once
// the texture converter is set up from it; while the converter is not set up
// the movie plays whatever the limits.
TEST_F(MoviePlayerTest, SmallTexturesSkipTheMovieUnlessTheConverterIsNotSetUp) {
    OpenDevice();
    ASSERT_TRUE(WriteBytesToFile(Movie("logoE.MAD"), TheDemoMovie().bytes));
    ZOLT::DeviceCapabilities* caps = ZOLT::GetDeviceCaps();
    ASSERT_NE(nullptr, caps);
    TextureImage& textures = GetTextureImage();
    const int32_t savedState = textures.mState;
    const uint32_t savedWidth = caps->caps.MaxTextureWidth, savedHeight = caps->caps.MaxTextureHeight;
    const struct {
        uint32_t width, height;
        int32_t converterState;
        bool plays;
    } rows[] = {
        {512, 512, 0, false},   // set up: too narrow
        {1024, 256, 0, false},  // set up: too low
        {1024, 512, 0, true},
        {512, 256, 2, true},    // not set up: plays anyway
        {256, 128, 3, false},
    };
    for (const auto& r : rows) {
        caps->caps.MaxTextureWidth = r.width;
        caps->caps.MaxTextureHeight = r.height;
        textures.mState = r.converterState;
        Watch watch;
        watch.context = context;
        watch.checked = 3;
        gWatch = &watch;
        SetMoviePassObserver(watchPass);
        EXPECT_EQ(r.plays, PlayMovie(Movie("logoE.MAD").c_str(), 0, false))
            << r.width << "x" << r.height << " state " << r.converterState;
        EXPECT_EQ(r.plays ? DemoMovieFrames() : 0, watch.lastFrame) << r.width << "x" << r.height << " state " << r.converterState;
        SetMoviePassObserver(nullptr);
    }
    textures.mState = savedState;
    caps->caps.MaxTextureWidth = savedWidth;
    caps->caps.MaxTextureHeight = savedHeight;
}

}  // namespace
