// The whole game on the gl back end, headless, driven by a scripted player
// through the game loop: the start-up loading screen, the title, the first
// menu, the race (grid, race, results, the menu after it), back to the menu,
// and out. A frame of each screen is kept and compared, coarsely, with the
// reference pictures in tests/Source/FrontEnd/Flow/reference (a 16 x 12 grid
// of average colours); QRZ_UPDATE_REFERENCES=1 writes them afresh, and
// QRZ_KEEP_FRAMES names a folder that keeps the frames whole (PPM).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Game/Race.h"
#include "Source/Core/Main/GameLoop.h"
#include "gui/GDisplayDriver.h"
#include "gui/GToolkit.h"
#include "tests/Source/TestHeap.h"
#include "gui/GUI.h"
#include "gui/GManager.h"
#include "Source/FrontEnd/Screens/LoadProgress.h"
#include "tests/Source/BackBuffer.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/WholeGameRace.h"
#include "tools/writers/demofonts.h"
#include "tools/writers/guiart.h"
#include "tools/writers/guilayouts.h"

namespace {

constexpr int kGridW = 16, kGridH = 12;
constexpr int kTolerance = 40;  // per channel, per cell

// One step of the player: on the screen of that instance name, after so many
// idle passes, keep a frame under a name (when given) and act.
struct ScriptStep {
    const char* screen;
    int afterIdles;
    const char* frame;
    enum Action { kKey, kFinishRace } action;
    uint32_t key;
};

const ScriptStep kScript[] = {
    {"TitleScreen", 60, "title", ScriptStep::kKey, 28},
    {"Main", 10, "menu", ScriptStep::kKey, 28},
    {"<STARTGRID>", 10, "grid", ScriptStep::kKey, 28},
    {"SimGUI", 90, "race", ScriptStep::kFinishRace, 0},
    {"<RACERESULTS>", 10, "results", ScriptStep::kKey, 28},
    {"<ENDGAMEMENU>", 10, "endgame", ScriptStep::kKey, 28},
    {"FeatureList", 60, nullptr, ScriptStep::kKey, 28},
    {"TitleScreen", 60, nullptr, ScriptStep::kKey, 28},
    {"Main", 10, "menu_again", ScriptStep::kKey, 1},  // Escape leaves the game
};

struct Player {
    size_t next = 0;
    int idles = 0;
    uint32_t screenId = 0;
    std::vector<std::string> seen;                           // screens in order
    std::map<std::string, std::vector<uint32_t>> frames;     // kept frames
    int width = 0, height = 0;
};
Player* gPlayer = nullptr;

std::string narrowName(const GUI* w) {
    std::string out;
    for (int i = 0; i < w->mName.GetLength(); ++i) out += char(w->mName.GetAt(i));
    return out;
}

GResult onIdle(GUI* widget, int event, GParam, GParam) {
    if (!gPlayer || event != GEVENT_IDLE || widget != GUI_GetModalWidget() || widget->mExitCode != 0) return 0;
    Player& p = *gPlayer;
    if (widget->mId != p.screenId) {
        p.screenId = widget->mId;
        p.idles = 0;
        p.seen.push_back(narrowName(widget));
    }
    if (p.next >= std::size(kScript) || narrowName(widget) != kScript[p.next].screen) return 0;
    const ScriptStep& step = kScript[p.next];
    if (++p.idles < step.afterIdles) return 0;
    ++p.next;
    if (step.frame) {
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        p.width = int(w), p.height = int(h);
        GUI_Render(widget->GetRoot());
        p.frames[step.frame] = ReadBackBuffer(GetGraphicsContext(), p.width, p.height);
    }
    if (step.action == ScriptStep::kFinishRace) {
        RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
        if (Race* race = races ? races->GetRace() : nullptr) race->ScheduleFinish(0);
        return 0;
    }
    GUI* target = GUI_GetFocusWidget();
    if (!target) target = widget;
    GUI_PostMessage(target->mId, GEVENT_KEYDOWN, step.key, 0);
    GUI_PostMessage(target->mId, GEVENT_KEYUP, step.key, 0);
    return 0;
}

// The average colour of each cell of a 16 x 12 grid, "r g b" per cell.
std::vector<int> coarse(const std::vector<uint32_t>& pixels, int w, int h) {
    std::vector<int> out;
    for (int gy = 0; gy < kGridH; ++gy)
        for (int gx = 0; gx < kGridW; ++gx) {
            long sum[3] = {0, 0, 0};
            long n = 0;
            for (int y = gy * h / kGridH; y < (gy + 1) * h / kGridH; ++y)
                for (int x = gx * w / kGridW; x < (gx + 1) * w / kGridW; ++x) {
                    const uint32_t c = pixels[size_t(y) * size_t(w) + size_t(x)];
                    sum[0] += (c >> 16) & 0xFF, sum[1] += (c >> 8) & 0xFF, sum[2] += c & 0xFF;
                    ++n;
                }
            for (long s : sum) out.push_back(n ? int(s / n) : 0);
        }
    return out;
}

std::string referencePath(const std::string& name) {
    return std::string(QRZ_SOURCE_DIR) + "/tests/Source/FrontEnd/Flow/reference/" + name + ".txt";
}

void writePpm(const std::string& path, const std::vector<uint32_t>& pixels, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (uint32_t c : pixels) {
        const unsigned char rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

TEST(WholeGameFlow, AScriptedPlayerGoesFromTheTitleThroughARaceBackToTheMenuAndOut) {
    EnsureGameHeap();
    gltestenv::KeepGlDriverLoaded();
    testsupport::TempDir dir{"qrz_wholegame"};
    std::string error;
    ASSERT_TRUE(testsupport::WriteDemoTree(dir, &error)) << error;
    ASSERT_TRUE(guiart::WriteDemoGuiArt(dir.path(), &error) && demofonts::WriteDemoFonts(dir.path(), &error) &&
                guilayouts::WriteDemoGuiArchive(dir.path(), &error))
        << error;
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ReleaseAllCachedIniFiles();
    D3D8_SetBackend(D3D8Backend::GL);
    SetRenderCapsFolder("");
    gOptions = CommandLineOptions{};
    gOptions.flags[OPT_nomovie] = gOptions.flags[OPT_nosnd] = 1;
    gOptions.flags[OPT_screenshots] = 1;      // a back buffer that can be read
    gOptions.flags[OPT_nofrustration] = 1;    // no box before leaving
    InitErrorCode = 0;
    SystemManager::Create();
    ASSERT_EQ(InitErrorCode, 0);
    if (PathSystem* paths = GetSubsystem<PathSystem>(SLOT_PATH))
        std::snprintf(paths->mPaths[Controllers::kControllersPath], kPathLength, "%s/Controllers/", dir.path().c_str());
    Player player;
    gPlayer = &player;
    GUI_SetGlobalHook(GEVENT_IDLE, &onIdle);
    const int exitCode = GameLoop();
    GUI_SetGlobalHook(GEVENT_IDLE, nullptr);
    gPlayer = nullptr;

    SystemManager::Destroy();
    StopGameClock();
    TIMER_shutdown();
    ASYNCFILE_shutdown();
    if (INPUT_isinit()) INPUT_shutdown();
    FreeTextTable();
    FILESYS_setallocator(nullptr, nullptr);
    FreeControllerLists();
    ResetRenderSettings();
    SetRenderCapsFolder(nullptr);
    ReleaseAllCachedIniFiles();
    gOptions = CommandLineOptions{};
    GameLevelReset();
    InitErrorCode = 0;
    ASSERT_EQ(chdir(saved), 0);

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(player.next, std::size(kScript)) << "the script was played to its end";
    const std::vector<std::string> expected = {"LoadScreen", "TitleScreen", "Main", "QuickRaceLoad", "<STARTGRID>",
                                               "SimGUI", "<RACERESULTS>", "<ENDGAMEMENU>", "FeatureList",
                                               "TitleScreen", "Main"};
    std::vector<std::string> modal;
    for (const std::string& s : player.seen)
        if (s != "QuickRaceLoad") modal.push_back(s);
    std::vector<std::string> expectedModal;
    for (const std::string& s : expected)
        if (s != "QuickRaceLoad") expectedModal.push_back(s);
    EXPECT_EQ(modal, expectedModal);

    const char* keep = std::getenv("QRZ_KEEP_FRAMES");
    const bool update = std::getenv("QRZ_UPDATE_REFERENCES") != nullptr;
    for (const auto& [name, pixels] : player.frames) {
        SCOPED_TRACE(name);
        ASSERT_EQ(pixels.size(), size_t(player.width) * size_t(player.height)) << "the frame could be read";
        if (keep) writePpm(std::string(keep) + "/" + name + ".ppm", pixels, player.width, player.height);
        const std::vector<int> cells = coarse(pixels, player.width, player.height);
        if (update) {
            std::ofstream out(referencePath(name));
            for (size_t i = 0; i < cells.size(); ++i) out << cells[i] << ((i % 3 == 2) ? "\n" : " ");
            continue;
        }
        std::ifstream in(referencePath(name));
        ASSERT_TRUE(in.good()) << "no reference " << referencePath(name);
        std::vector<int> reference;
        for (int v; in >> v;) reference.push_back(v);
        ASSERT_EQ(reference.size(), cells.size());
        int off = 0;
        for (size_t i = 0; i < cells.size(); ++i)
            if (std::abs(cells[i] - reference[i]) > kTolerance) ++off;
        // A few cells may differ (the cars' places in the race move).
        EXPECT_LE(off, int(cells.size()) / 20) << off << " of " << cells.size() << " colour values differ";
    }
}

}  // namespace
