// The front end as the game core sees it: the subsystem that owns the GUI
// archive, the two display drivers (menus and race), the screen stack, the
// interface that runs modally now, and the loops that run the menus and the
// race's screens. Every screen is a toolkit widget run by GUI::RunModal and
// ends with a flow code (kFlow*, in FrontEndServices.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/Core/Subsystem.h"
#include "Source/FrontEnd/Fonts/FontsManager.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "gui/GTypes.h"
#include "gui/GUIStr.h"

class GUI;
class GQueue;
class ZOLTDisplayDriver;

// Toolkit events the front end broadcasts to the controls of a setting.
enum : int {
    FEEVENT_SETCHOICES = 102,
    FEEVENT_SETVALUE = 103,
    FEEVENT_SETLIST = 105,
    FEEVENT_STEPNEXT = 106,  // a screen steps a widget forward
    FEEVENT_STEPPREV = 107,  // and back
    FEEVENT_SETENABLE = 109,
    FEEVENT_LEAVERACE = 110,
};

// The layout files the front end creates its widgets from.
constexpr const char* kInterfaceLayouts = "System\\GInterface.gui";
constexpr const char* kDialogLayouts = "system\\GDialogs.gui";

class FrontEnd : public Subsystem {
public:
    FrontEnd();
    ~FrontEnd() override;
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // ---- Subsystem ----
    void Init() override;
    void DeInit() override;
    void LevelInit() override {}
    void LevelDeInit() override {}
    void LevelReset() override {}

    // ---- display drivers and the UI memory class ----
    void CreateDisplayDriver(bool menus);
    void DestroyDisplayDrivers();
    // The race side of the switch when no race driver exists; 0.
    int UseRaceDisplayDriver();
    // The menu side of the switch when no menu driver exists.
    void UseMenuDisplayDriver();

    // ---- screen stack ----
    class ScreenEntry {
    public:
        ScreenEntry(const GUIStr& instance, const GUIStr& className) : mInstance(instance), mClass(className) {}
        virtual ~ScreenEntry() = default;
        GUIStr mInstance;  // section name in the layout ("Main")
        GUIStr mClass;     // class name ("MainMenu")
    };
    // 0; nothing is pushed when the stack cannot be created.
    int PushScreen(const GUIStr& instance, const GUIStr& className);
    int PushScreen(ScreenEntry* entry);  // takes the entry
    void PopScreen();
    ScreenEntry* GetTopScreen() const;
    void ClearScreenStack();
    bool IsScreenStackEmpty() const;
    uint32_t GetScreenCount() const;

    // ---- menus ----
    // The game loop enters the front end only through the virtual operations.
    virtual int RunMenus(int type);
    int RunScreens(const GUIStr& instance, const GUIStr& className);
    // Names both profiles on the first screen of the run (a run without the
    // menus meets its first screen at the race's loading screen).
    void NameProfilesOnce();
    virtual int ShowLoadScreen();
    // Player 1 takes the profile "lastprof.ini" names; false when there is
    // none or it cannot be read (then the first menu tells the player).
    static bool LoadLastProfile();
    // An unattended run (set by game main when there is no display to answer
    // the game): the race's waits take their default button as message boxes
    // do - the grid starts the race, the AI drives the player's car, the
    // results (printed on standard error) and the end-of-race menu go on,
    // the feature list is passed over.
    static bool sUnattendedRace;
    // The start callback of the first menu: the box naming the last profile
    // when it could not be loaded.
    static void TellUnloadedProfile(GUI* screen);
    // The start-up screen's start callback: the late loading (PostInit on
    // every slot) behind its second drawing. Also run without a screen.
    static void LoadScreenStart(GUI* screen);
    virtual int ShowTitleScreen();
    virtual int ShowFeatureList();
    void AddChyron(GUI* iface);
    void OnMenusReset() {}
    // Posts 2 to the current interface and clears the stack.
    void ExitCurrentInterface();

    // ---- broadcasts to the current interface and its descendants ----
    int BroadcastGameEvent(int setting, int count, const int32_t* values);
    int BroadcastGameText(int setting, const char* listName);
    int BroadcastGameFlag(int setting, int flag);
    int BroadcastGameValue(int setting, int value);

    // ---- race loading screen ----
    virtual int ShowRaceLoadingScreen();
    virtual int CloseLoadingScreen();

    // ---- in race ----
    virtual int RunRace();
    int RunStartingGrid();
    int RunSimGUI();
    int RunRaceResults();
    int RunCopVsPerpResults();
    int RunEndGameMenu();
    int RunReplayControls();
    int RunPauseMenu(GUI* parent);
    void ShowHud(bool show, GUI* iface);
    void ShowLetterBox(bool show, GUI* iface);
    // The camera's cinematic view: the letterbox of the current interface.
    void ShowLetterBox() {
        ++mLetterBoxCount;
        ShowLetterBox(true, mCurrentInterface);
    }
    void ShowCountDown(bool show, GUI* iface);
    void ToggleDebugHud(GUI* iface);
    void SetPausePad(int) {}

    // ---- input devices, text provider, handlers ----
    void CreateInputDevices();
    static void SetGuiDataPaths();

    // ---- time formatting, all "%02d:%02d.%02d" ----
    static void FormatTimeParts(int minutes, int seconds, int hundredths, char* out, size_t size);
    static void FormatSeconds(float seconds, char* out, size_t size);
    static void FormatFrames(int frames, char* out, size_t size);
    static void FormatSecondsText(float seconds, GUIStr& out);
    static void FormatRaceTime(int frames, GUIStr& out);

    // ---- fields ----
    ZOLTDisplayDriver* mMenuDriver = nullptr;  // owned; while the menus run
    ZOLTDisplayDriver* mRaceDriver = nullptr;  // owned; from the race loading screen to the menus
    bool mStartup = false;                     // set by the game loop around the start-up screen
    GUIStr mNextPauseMenu;                     // the pause sub-menu to open next; empty ends it
    int32_t InRaceState = 0;                   // the pending flow code; 0 when none
    GUI* mCurrentInterface = nullptr;          // runs modally now; not owned
    GQueue* mScreenStack = nullptr;            // of ScreenEntry, top at the front
    int32_t mSavedUIClass = 0;                 // CLASS_UI's own pool while the menus borrow the track's
    void* mArchive = nullptr;                  // "GUI.viv", whole
    int32_t mArchiveSize = 0;
    GRect mDesignRect;                         // view space from "SYSTEM\GDC.INI"
    bool mProfilesNamed = false;               // the first screen names both profiles
    GUIStr mUnloadedProfile;                   // the last profile, when it could not be loaded
    int32_t mRacePass = 0;                     // reset before each race pass
    int32_t mLetterBoxCount = 0;               // the camera's cinematic calls

    // Sees every broadcast (tests of the callers).
    class BroadcastRecorder {
    public:
        virtual ~BroadcastRecorder() = default;
        virtual void GameEvent(int setting, int count, const int32_t* values) = 0;
        virtual void GameText(int setting, const char* text) = 0;
        virtual void GameFlag(int setting, int flag) = 0;
        virtual void GameValue(int setting, int value) = 0;
    };
    BroadcastRecorder* mBroadcastRecorder = nullptr;
};

// The HUD tag shown last ("<HUD>", "<HUD2PH>", "<HUD2PV>"); survives races.
extern const char* gLastHudVariant;
// Called with 1 after the pause menu closed.
inline void FE_PauseNotify(int) {}

// Whether a layout file holds the section "instance.className": the toolkit
// makes a widget whose section is missing all the same, empty.
bool LayoutHasSection(const char* file, const GUIStr& instance, const GUIStr& className);

// An integer with "%d".
void FormatInteger(int value, GUIStr& out);

// The graphics options page holds the program-wide values of GameRules
// settings 29, 30, 31 and 37.
#include "Source/FrontEnd/Screens/OptionsScreen.h"  // NOLINT: at the end on purpose
