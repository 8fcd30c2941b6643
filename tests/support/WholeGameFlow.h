// The whole game run headless through its game loop by a scripted player:
// the demo data written into a scratch folder, every subsystem made, the game
// loop run while a global idle hook plays the script on the modal screens
// (keys posted to the focused widget, the race's finish scheduled), keeping
// frames and noting when each screen first ran. For the front end's tests and
// benchmarks.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Source/Core/Game/Race.h"
#include "Source/Core/Main/GameLoop.h"
#include "Source/FrontEnd/Screens/MainMenu.h"
#include "gui/GDisplayDriver.h"
#include "gui/GManager.h"
#include "gui/GToolkit.h"
#include "gui/GUI.h"
#include "tests/Source/BackBuffer.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/WholeGameRace.h"
#include "tools/writers/demofonts.h"
#include "tools/writers/guiart.h"
#include "tools/writers/guilayouts.h"

namespace testsupport {

// One step of the player: on the screen of that instance name, after so many
// idle passes, keep a frame under a name (when given) and act.
struct ScriptStep {
    const char* screen;
    int afterIdles;
    const char* frame;
    enum Action { kKey, kFinishRace, kCall } action;
    uint32_t key;
    void (*call)(GUI* screen) = nullptr;  // kCall: what the player does
};

inline const std::vector<ScriptStep>& DefaultScript() {
    static const std::vector<ScriptStep> script = {
    {"TitleScreen", 60, "title", ScriptStep::kKey, 28},
    // Enter on the single challenge, then Enter on the car selection's Next
    // with the first car in its first paint.
    {"Main", 10, "menu", ScriptStep::kKey, 28},
    {"CarSelect", 150, "carselect_first", ScriptStep::kKey, 28},
    {"<STARTGRID>", 10, "grid", ScriptStep::kKey, 28},
    // A frame of the countdown, then Escape pauses and Enter resumes.
    {"SimGUI", 20, "countdown", ScriptStep::kKey, 1},
    {"<PAUSE>", 10, "pause", ScriptStep::kKey, 28},
    // Finished before the start: the results' camera circles a car that
    // still stands on the grid, whatever the machine's speed.
    {"SimGUI", 2, "race", ScriptStep::kFinishRace, 0},
    // The results go on only after half a second: the standings, then the
    // points page.
    {"<RACERESULTS>", 90, "results", ScriptStep::kKey, 28},
    {"<RACERESULTS>", 100, "points", ScriptStep::kKey, 28},
    {"<ENDGAMEMENU>", 10, "endgame", ScriptStep::kKey, 28},
    {"FeatureList", 60, nullptr, ScriptStep::kKey, 28},
    {"TitleScreen", 60, nullptr, ScriptStep::kKey, 28},
        {"Main", 10, "menu_again", ScriptStep::kKey, 1},  // Escape leaves the game
    };
    return script;
}

struct Player {
    std::vector<ScriptStep> script;
    size_t next = 0;
    int idles = 0;
    uint32_t screenId = 0;
    std::vector<std::string> seen;                           // screens in order
    std::map<std::string, std::vector<uint32_t>> frames;     // kept frames
    int width = 0, height = 0;
    // Seconds from the start of the run to each screen's first idle pass,
    // and to each step's action.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::map<std::string, double> firstSeen;
    std::vector<double> acted;
};
inline Player*& CurrentPlayer() {
    static Player* player = nullptr;
    return player;
}

inline std::string NarrowName(const GUI* w) {
    std::string out;
    for (int i = 0; i < w->mName.GetLength(); ++i) out += char(w->mName.GetAt(i));
    return out;
}

inline GResult PlayerIdleHook(GUI* widget, int event, GParam, GParam) {
    Player* const player = CurrentPlayer();
    if (!player || event != GEVENT_IDLE || widget != GUI_GetModalWidget() || widget->mExitCode != 0) return 0;
    Player& p = *player;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - p.start).count();
    if (widget->mId != p.screenId) {
        p.screenId = widget->mId;
        p.idles = 0;
        p.seen.push_back(NarrowName(widget));
        p.firstSeen.emplace(p.seen.back(), now);
    }
    if (p.next >= p.script.size() || NarrowName(widget) != p.script[p.next].screen) return 0;
    const ScriptStep& step = p.script[p.next];
    if (++p.idles < step.afterIdles) return 0;
    ++p.next;
    p.acted.push_back(now);
    if (step.frame) {
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        p.width = int(w), p.height = int(h);
        GUI_Render(widget->GetRoot());
        p.frames[step.frame] = ReadBackBuffer(GetGraphicsContext(), p.width, p.height);
    }
    if (step.action == ScriptStep::kCall) {
        if (step.call) step.call(widget);
        return 0;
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

// Runs the game loop once with the player's script; the game's exit code, or
// -1 with the reason when the run could not be set up. With a data folder the
// game runs there (and finds what an earlier run there left); otherwise in a
// scratch folder of its own.
inline int RunScriptedGame(Player* player, std::string* why, const TempDir* dataFolder = nullptr) {
    auto fail = [](std::string* out, const std::string& text) {
        if (out) *out = text;
        return -1;
    };
    EnsureGameHeap();
    gltestenv::KeepGlDriverLoaded();
    TempDir scratch{"qrz_wholegame"};
    const TempDir& dir = dataFolder ? *dataFolder : scratch;
    std::string error;
    if (!(WriteDemoTree(dir, &error))) return fail(why, error);
    if (!(guiart::WriteDemoGuiArt(dir.path(), &error) && demofonts::WriteDemoFonts(dir.path(), &error) &&
                guilayouts::WriteDemoGuiArchive(dir.path(), &error)))
        return fail(why, error);
    char saved[4096];
    if (!getcwd(saved, sizeof saved) || chdir(dir.path().c_str()) != 0) return fail(why, "cannot enter the data");
    ReleaseAllCachedIniFiles();
    // Each run is a fresh start of the program: no menu focus remembered.
    MainMenu::SetRememberedFocus(0);
    D3D8_SetBackend(D3D8Backend::GL);
    SetRenderCapsFolder("");
    gOptions = CommandLineOptions{};
    gOptions.flags[OPT_nomovie] = gOptions.flags[OPT_nosnd] = 1;
    gOptions.flags[OPT_screenshots] = 1;      // a back buffer that can be read
    gOptions.flags[OPT_nofrustration] = 1;    // no box before leaving
    InitErrorCode = 0;
    player->start = std::chrono::steady_clock::now();  // the launch
    SystemManager::Create();
    if (InitErrorCode != 0) {
        SystemManager::Destroy();
        if (chdir(saved) != 0) std::perror("chdir");
        return fail(why, "the subsystems did not start");
    }
    if (PathSystem* paths = GetSubsystem<PathSystem>(SLOT_PATH))
        std::snprintf(paths->mPaths[Controllers::kControllersPath], kPathLength, "%s/Controllers/", dir.path().c_str());
    CurrentPlayer() = player;
    GUI_SetGlobalHook(GEVENT_IDLE, &PlayerIdleHook);
    const int exitCode = GameLoop();
    GUI_SetGlobalHook(GEVENT_IDLE, nullptr);
    CurrentPlayer() = nullptr;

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
    if (chdir(saved) != 0) std::perror("chdir");
    return exitCode;
}

}  // namespace testsupport
