// The whole game run headless through its game loop by a scripted player:
// the demo data written into a scratch folder, every subsystem made, the game
// loop run while a global idle hook plays the script on the modal screens
// (keys posted to the focused widget or typed on the game's window, clicks
// on the window, the race's finish scheduled), keeping frames and noting when
// each screen first ran. For the front end's tests and benchmarks.
#pragma once
#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "Source/Core/Game/Race.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/StartupSteps.h"
#include "Source/Core/Main/GameLoop.h"
#include "Source/FrontEnd/Screens/MainMenu.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GManager.h"
#include "gui/GTimerTestSeam.h"
#include "gui/GToolkit.h"
#include "gui/GUI.h"
#include "nixa/window.h"
#include "platform/d3d8/d3d8ext.h"
#include "platform/dinput/dinputext.h"
#include "platform/window.h"
#include "tests/support/Frame.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/VirtualPads.h"
#include "tests/support/WholeGameRace.h"
#include "Source/World/Render/Graphics.h"
#include "tools/demo/demofonts.h"
#include "tools/demo/guiart.h"
#include "tools/demo/guilayouts.h"

namespace testsupport {

// One step of the player: on the screen of that instance name ("*": whatever
// screen runs), after so many idle passes, keep a frame under a name (when
// given) and act.
struct ScriptStep {
    const char* screen;
    int afterIdles;
    const char* frame;
    // kKey posts the key's press and release to the focused widget;
    // kWindowKey taps it on the game's window, as a keyboard does.
    enum Action { kKey, kFinishRace, kCall, kWindowKey } action;
    uint32_t key;                              // a DirectInput scan code
    std::function<void(GUI* screen)> call = nullptr;  // kCall: what the player does
};

// The player's hands on the game's window: SDL's own events, as a keyboard,
// a mouse or the window's close box make them; the game takes them through
// its message pump like any others.
inline void PushKey(uint32_t scanCode, bool down) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = getmainwindow();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_Scancode(dinput::SDLScancodeFromScanCode(uint8_t(scanCode)));
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    SDL_PushEvent(&e);
}
// A press and its release, both before the game looks again.
inline void TapKey(uint32_t scanCode) {
    PushKey(scanCode, true);
    PushKey(scanCode, false);
}
// Text typed on the game's window, as the system's keyboard layout makes it
// from the keys (an edit field takes it; the keys themselves are tapped
// apart).
inline void TypeText(const char* text) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    e.text.windowID = getmainwindow();
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    SDL_PushEvent(&e);
}
// A pad plugged in before the game starts: SDL's virtual joystick (six
// axes, twelve buttons, a hat), which the game reads as any other pad. It
// goes by the demo's own pad's name, so no box asks about it at the start.
class VirtualPad {
public:
    // As a game controller instead: two sticks and two analogue triggers,
    // which rest released (the game reads the right trigger as the demo pad
    // map's gas), SDL's buttons and d-pad.
    explicit VirtualPad(bool controller = false) : mController(controller) {
        // A headless window never has the keyboard focus, without which SDL
        // takes no pad presses.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
        Plug();
    }
    ~VirtualPad() {
        Pull();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, nullptr);
    }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;
    // Pulled out of the machine with whatever is held on it; plugged back in
    // (to SDL a pad it has not seen, of the same kind), at rest.
    void Pull() {
        PullVirtualPad(mPad);
        mPad = nullptr;
    }
    void PlugBack() {
        if (!mPad) Plug();
    }
    bool Ready() const { return mPad != nullptr; }
    // A press and its release of a button, both before the game looks again
    // (each change reaches SDL as the pad's driver would report it).
    void TapButton(int button) {
        SDL_JoystickSetVirtualButton(mPad, button, 1);
        SDL_JoystickUpdate();
        SDL_JoystickSetVirtualButton(mPad, button, 0);
        SDL_JoystickUpdate();
    }
    // The d-pad pushed one way and let go: SDL_HAT_UP, _RIGHT, _DOWN, _LEFT.
    void TapHat(uint8_t direction) {
        SDL_JoystickSetVirtualHat(mPad, 0, direction);
        SDL_JoystickUpdate();
        SDL_JoystickSetVirtualHat(mPad, 0, SDL_HAT_CENTERED);
        SDL_JoystickUpdate();
    }
    // A button or the d-pad pressed, or let go, and held so until the next
    // call (the pad's driver reports the change at once).
    void SetButton(int button, bool down) {
        SDL_JoystickSetVirtualButton(mPad, button, down ? 1 : 0);
        SDL_JoystickUpdate();
    }
    void SetHat(uint8_t direction) {
        SDL_JoystickSetVirtualHat(mPad, 0, direction);
        SDL_JoystickUpdate();
    }
    // The same without telling SDL: SDL sees the change only when someone
    // looks at the pads, as with a pad that keeps no queue of its own.
    void SetButtonUnreported(int button, bool down) { SDL_JoystickSetVirtualButton(mPad, button, down ? 1 : 0); }
    void SetHatUnreported(uint8_t direction) { SDL_JoystickSetVirtualHat(mPad, 0, direction); }
    // What SDL has seen of the pad so far.
    bool SeenButton(int button) const { return SDL_JoystickGetButton(mPad, button) != 0; }
    uint8_t SeenHat() const { return SDL_JoystickGetHat(mPad, 0); }

    // An axis moved and held so (the pad's driver reports it at once).
    void SetAxis(int axis, int16_t value) {
        SDL_JoystickSetVirtualAxis(mPad, axis, value);
        SDL_JoystickUpdate();
    }

private:
    void Plug() {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = mController ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = mController ? SDL_CONTROLLER_AXIS_MAX : 6;
        desc.nbuttons = mController ? SDL_CONTROLLER_BUTTON_MAX : 12;
        desc.nhats = mController ? 0 : 1;
        desc.name = "defaultpad";
        mPad = PlugVirtualPad(desc);
    }

    bool mController = false;
    SDL_Joystick* mPad = nullptr;
};
// A click of the left button at a point of the game's picture.
inline void ClickAt(int x, int y) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = getmainwindow();
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    for (bool down : {true, false}) {
        SDL_zero(e);
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = getmainwindow();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
}
// A click in the middle of a widget as it stands on the screen.
inline void ClickWidget(const GUI* widget) {
    const GRect r = widget->mScreenRect;
    const GPoint p = GUI_ViewToScreenPoint(GPoint(r.x + r.width / 2, r.y + r.height / 2));
    ClickAt(p.x, p.y);
}
// The window's close box.
inline void PushCloseRequest() {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = getmainwindow();
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
}

// The title screens end on a click on the window (they take no keys posted
// to a widget, and a key within their first quarter second).
inline void ClickTheTitle(GUI*) { ClickAt(20, 20); }

// A player's way into a race: the title, Enter on the main menu's single
// challenge, Enter on the car selection's Race (the first car, automatic),
// Enter on the grid; then the given steps.
inline std::vector<ScriptStep> IntoASingleChallenge(std::initializer_list<ScriptStep> then) {
    std::vector<ScriptStep> script = {
        {"TitleScreen", 60, nullptr, ScriptStep::kCall, 0, &ClickTheTitle},
        {"Main", 10, nullptr, ScriptStep::kKey, 28},
        {"CarSelect", 150, nullptr, ScriptStep::kKey, 28},
        {"<STARTGRID>", 10, nullptr, ScriptStep::kKey, 28},
    };
    script.insert(script.end(), then);
    return script;
}

inline const std::vector<ScriptStep>& DefaultScript() {
    static const std::vector<ScriptStep> script = {
    {"TitleScreen", 60, "title", ScriptStep::kCall, 0, &ClickTheTitle},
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
    {"FeatureList", 60, nullptr, ScriptStep::kCall, 0, &ClickTheTitle},
    {"TitleScreen", 60, nullptr, ScriptStep::kCall, 0, &ClickTheTitle},
        {"Main", 10, "menu_again", ScriptStep::kKey, 1},  // Escape leaves the game
    };
    return script;
}

struct Player {
    std::vector<ScriptStep> script;
    // The graphics back end of the run; the null one when no picture is looked at.
    D3D8Backend backend = D3D8Backend::GL;
    // A run whose script went wrong is ended by the window's close box after
    // this many idle passes (0: never), so that a failing test ends.
    int giveUpAfterIdles = 0;
    // Lockstep (0: off, the game's real-time clock): the game clock stands
    // still and every pass of the screens runs exactly this many simulation
    // ticks (at most the 15 a frame catches up), so what a step sees on a
    // given pass of a race is the same however busy the machine is.
    int ticksPerPass = 0;
    // The toolkit's clock counts the screens' passes, as a machine drawing
    // 60 frames a second would, instead of wall time: a screen's timeout
    // (the title's 30 s) and the script's waits then mean the same on a
    // loaded machine as on an idle one.
    bool screensOnPassClock = false;
    size_t next = 0;
    int idles = 0;
    int idlePasses = 0;  // idle events of the running screens, all told
    uint32_t screenId = 0;
    std::vector<std::string> seen;                           // screens in order
    std::map<std::string, std::vector<uint32_t>> frames;     // kept frames
    int width = 0, height = 0;
    // Seconds from the start of the run to each screen's first idle pass,
    // and to each step's action.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::map<std::string, double> firstSeen;
    std::vector<double> acted;
    // The sound device open (the caller chooses SDL's audio driver).
    bool sound = false;
    // The intro movie played (the data needs one: the demo tree has none).
    bool movie = false;
    // With a data folder: false when it holds the demo data already, as a
    // run before left it (a series of short runs that write nothing).
    bool writeData = true;
};
inline Player*& CurrentPlayer() {
    static Player* player = nullptr;
    return player;
}

// The pass clock: milliseconds that move one at each reading (so that the
// toolkit always sees time pass from one of its passes to the next) and a
// frame's worth at each idle pass of the running screen.
inline std::atomic<uint32_t>& PassClockNow() {
    static std::atomic<uint32_t> now{1000};
    return now;
}
inline uint32_t PassClockTick() { return ++PassClockNow(); }
inline uint32_t PassClockRate() { return 1000; }
constexpr uint32_t kPassClockFrame = 16;

// The widget of that name in the tree under root (root included).
inline GUI* FindWidget(GUI* root, const char* name) {
    if (!root) return nullptr;
    if (root->mName.EqualsText(name)) return root;
    for (uint32_t i = 0; i < root->mChildren.GetCount(); ++i)
        if (GUI* found = FindWidget(static_cast<GUI*>(root->mChildren.GetAt(i)), name)) return found;
    return nullptr;
}

// The script's step runs again on the next idle pass until the condition holds.
inline void RepeatUnless(bool holds) {
    Player* p = CurrentPlayer();
    if (!holds && p) --p->next;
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
    if (p.screensOnPassClock) PassClockNow() += kPassClockFrame;
    if (++p.idlePasses == p.giveUpAfterIdles) PushCloseRequest();
    if (p.ticksPerPass > 0) {
        // Half a tick over, so that the seconds read back as the whole tick.
        TimeScale = 0.0f;
        GameClockSeconds = (float(SimTick + p.ticksPerPass) + 0.5f) / 60.0f;
    }
    // Nobody reads the null device's log here; kept, it would grow without end.
    if (p.backend == D3D8Backend::Null) D3D8_CallLog().Clear();
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - p.start).count();
    if (widget->mId != p.screenId) {
        p.screenId = widget->mId;
        p.idles = 0;
        p.seen.push_back(NarrowName(widget));
        p.firstSeen.emplace(p.seen.back(), now);
    }
    if (p.next >= p.script.size()) return 0;
    if (std::string(p.script[p.next].screen) != "*" && NarrowName(widget) != p.script[p.next].screen) return 0;
    const ScriptStep& step = p.script[p.next];
    if (++p.idles < step.afterIdles) return 0;
    ++p.next;
    p.acted.push_back(now);
    if (step.frame) {
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        p.width = int(w), p.height = int(h);
        GUI_Render(widget->GetRoot());
        p.frames[step.frame] = testsupport::ReadBackBuffer(GetGraphicsContext(), p.width, p.height);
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
    if (step.action == ScriptStep::kWindowKey) {
        TapKey(step.key);
        return 0;
    }
    GUI* target = GUI_GetFocusWidget();
    if (!target) target = widget;
    GUI_PostMessage(target->mId, GEVENT_KEYDOWN, step.key, 0);
    GUI_PostMessage(target->mId, GEVENT_KEYUP, step.key, 0);
    return 0;
}

// The demo tree with the menus' art and fonts, as the whole game reads it;
// written once per program, copied into dir at each call.
inline bool WriteDemoGameTree(const TempDir& dir, std::string* error) {
    static detail::MadeTree made;
    return detail::CopyMadeTree(
        made, "qrz_demogame",
        [](const TempDir& out, std::string* why) {
            return detail::WriteDemoTreeFresh(out, why) && guiart::WriteDemoGuiArt(out.path(), why) &&
                   demofonts::WriteDemoFonts(out.path(), why) && guilayouts::WriteDemoGuiArchive(out.path(), why);
        },
        dir, error);
}

// Changes the demo data once it is written (damages a file, say); false with
// the reason when it cannot.
using DataChange = std::function<bool(const std::string& folder, std::string* why)>;

// Runs the game loop once with the player's script; the game's exit code, or
// -1 with the reason when the run could not be set up. With a data folder the
// game runs there (and finds what an earlier run there left); otherwise in a
// scratch folder of its own. A change, when given, is made to the data first.
inline int RunScriptedGame(Player* player, std::string* why, const TempDir* dataFolder = nullptr,
                           const DataChange& change = nullptr) {
    auto fail = [](std::string* out, const std::string& text) {
        if (out) *out = text;
        return -1;
    };
    EnsureGameHeap();
    gltestenv::KeepGlDriverLoaded();
    TempDir scratch{"qrz_wholegame"};
    const TempDir& dir = dataFolder ? *dataFolder : scratch;
    // The run's saves stay with its data: a later run over the same data
    // finds what this one saved, another test's run never does, and the
    // player's own save folder is never read or written.
    const PrivateSaves saves(dir / "Documents");
    std::string error;
    if ((player->writeData || !dataFolder) && !WriteDemoGameTree(dir, &error)) return fail(why, error);
    if (change && !change(dir.path(), &error)) return fail(why, error);
    char saved[4096];
    if (!getcwd(saved, sizeof saved) || chdir(dir.path().c_str()) != 0) return fail(why, "cannot enter the data");
    // A fresh start of the program: nobody has asked it to quit yet, and its
    // start-up has not begun.
    WINDOW_forgetquit();
    ResetStartupSteps();
    ReleaseAllCachedIniFiles();
    // Each run is a fresh start of the program: no menu focus remembered.
    MainMenu::SetRememberedFocus(0);
    D3D8_SetBackend(player->backend);
    if (player->backend == D3D8Backend::Null) {
        D3D8_ResetNullConfig();
        // Frames paced as a fast display's: the race's real-time stretches
        // do not spin a core, the menus' steps still come quickly.
        D3D8_NullConfig().presentPeriodMicroseconds = 4000;
    }
    SetRenderCapsFolder("");
    gOptions = CommandLineOptions{};
    gOptions.flags[OPT_nomovie] = player->movie ? 0 : 1;
    gOptions.flags[OPT_nosnd] = player->sound ? 0 : 1;
    gOptions.flags[OPT_screenshots] = 1;      // a back buffer that can be read
    gOptions.flags[OPT_nofrustration] = 1;    // no box before leaving
    InitErrorCode = 0;
    player->start = std::chrono::steady_clock::now();  // the launch
    if (player->screensOnPassClock) GUI_SetClock(&PassClockTick, &PassClockRate);
    SystemManager::Create();
    if (InitErrorCode != 0) {
        SystemManager::Destroy();
        GUI_SetClock(nullptr, nullptr);
        if (chdir(saved) != 0) std::perror("chdir");
        return fail(why, "the subsystems did not start");
    }
    // The keys repeat after the same part of a second as they do with the
    // platform's clock, counted in the pass clock's ticks.
    if (player->screensOnPassClock) GUI_SetKeyRepeat(PassClockRate() / 4, PassClockRate() * 8 / 10);
    if (PathSystem* paths = GetSubsystem<PathSystem>(SLOT_PATH))
        std::snprintf(paths->mPaths[Controllers::kControllersPath], kPathLength, "%s/Controllers/", dir.path().c_str());
    // The start scanned the pads before the controllers' files were found
    // here: they are scanned again with them, as the game finds them.
    FreeControllerLists();
    ScanControllers(-1);
    CurrentPlayer() = player;
    GUI_SetGlobalHook(GEVENT_IDLE, &PlayerIdleHook);
    const int exitCode = GameLoop();
    GUI_SetGlobalHook(GEVENT_IDLE, nullptr);
    CurrentPlayer() = nullptr;

    SystemManager::Destroy();
    GUI_SetClock(nullptr, nullptr);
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
    WINDOW_forgetquit();
    ResetStartupSteps();
    if (chdir(saved) != 0) std::perror("chdir");
    return exitCode;
}

}  // namespace testsupport
