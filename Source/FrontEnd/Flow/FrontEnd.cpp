// The FrontEnd subsystem: the GUI archive, the menu and race display drivers,
// the screen stack and the loops that run the menus.
#include "Source/FrontEnd/FrontEnd.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/StartupSteps.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "Source/FrontEnd/Screens/MouseCursor.h"
#include "Source/FrontEnd/Screens/TitleScreen.h"
#include "Source/FrontEnd/Text/GameStringProvider.h"
#include "Source/FrontEnd/Text/TextArgs.h"
#include "Source/World/Render/Graphics.h"
#include "cmn/zolt/RenderContext.h"
#include "gui/GContainer.h"
#include "gui/GInputDevice.h"
#include "gui/GInterface.h"
#include "gui/GPropertyStore.h"
#include "gui/GStrProvider.h"
#include "gui/GStringCache.h"
#include "gui/GToolkit.h"
#include "gui/GUI.h"
#include "gui/GUIStr.h"
#include "gui/INIFile.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GText.h"
#include "nixa/bigdir.h"
#include "nixa/disk.h"
#include "nixa/file.h"
#include "nixa/filesys.h"
#include "nixa/print.h"
#include "nixa/timer.h"
#include "Source/Core/Game/Controllers.h"

namespace {

constexpr int kGuiFolder = 10;  // the path system's "FRONTEND\GUI\"

// Decides whether the layouts whose names end in F are used, such as "MainF" for "Main". Without
// game rules the plain ones are taken.
bool frenchProfile() {
    GameRules* rules = GetGameRules();
    return rules && rules->GetSetting(kSettingLanguage) == 1;
}

GUIStr str(const char* text) { return GUIStr(text); }

// The characters of a toolkit string, narrow ('?' for what is not ASCII).
std::string narrow(const GUIStr& text) {
    // One character goes out for each one read, so the length is kept; a zero or negative
    // character also becomes '?'.
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const int c = text.GetAt(i);
        out += c > 0 && c < 0x80 ? char(c) : '?';
    }
    return out;
}

// A text of the game's tables, narrow (characters outside ASCII become '?').
void narrowText(const char* key, char* out, size_t size) {
    // The output is emptied first, so an unknown key or a missing text yields an empty string. The
    // buffer must hold at least one character.
    out[0] = 0;
    const int number = LookupTextKey(key, nullptr);
    const void* text = number > 0 ? GetText(number) : nullptr;
    if (!text) return;
    size_t n = 0;
    // The text pointer is untyped and its character width depends on the loaded table. Both loops
    // stop one short of size to leave room for the terminator; bytes of a narrow table are copied
    // unchanged.
    if (IsTextTableWide()) {
        for (const char16_t* p = static_cast<const char16_t*>(text); *p && n + 1 < size; ++p)
            out[n++] = *p < 0x80 ? char(*p) : '?';
    } else {
        for (const char* p = static_cast<const char*>(text); *p && n + 1 < size; ++p) out[n++] = *p;
    }
    out[n] = 0;
}

// A profile's name field: at most 25 characters, always terminated.
void copyName(char (&field)[kProfileNameSize], const char* text) {
    // A field copied onto itself is left alone. A null text, by contrast, empties the field.
    if (field == text) return;
    size_t n = 0;
    while (text && text[n] && n + 1 < kProfileNameSize) {
        field[n] = text[n];
        ++n;
    }
    field[n] = 0;
}

// The screen's "<PRESS>" text, when there is one, neither shown nor enabled.
void hidePressText(GUI* screen) {
    GUI* press = screen->FindChild("<PRESS>");
    if (press && press->IsKindOf("GText")) {
        press->Enable(0);
        press->Show(0);
    }
}

// The two layouts every screen and box is made from, as the archive (or the
// GUI folder without one) holds them: one missing from the archive, or
// without a single value, is named once. A key may be left empty on purpose
// (the class's default); a layout with no value at all was emptied, and
// builds nothing but bare widgets. Without the archive the layouts are not
// said missing: the archive is, once a screen cannot be made.
void checkLayouts(const char* archivePath, const void* archive, size_t archiveSize) {
    static const struct {
        const char* file;
        const char* what;
    } kLayouts[] = {{kInterfaceLayouts, "its screens"}, {kDialogLayouts, "its title screens and message boxes"}};
    for (const auto& layout : kLayouts) {
        GPropertyStore store{GUIStr(layout.file)};
        const INIFile* ini = store.GetFile();
        uint32_t values = 0;
        for (uint32_t i = 0; ini && i < ini->GetSectionCount(); ++i) {
            const INISection* section = ini->GetSection(i);
            for (uint32_t k = 0; section && k < section->GetKeyCount(); ++k) {
                const INIKey* key = section->GetKey(k);
                // One value anywhere in the file is enough for the layout to pass.
                if (key && key->mValue.GetLength() > 0) ++values;
            }
        }
        if (values > 0) continue;
        uint32_t offset = 0, size = 0;
        // Tells a file that exists but holds nothing from one that is absent. The loose copy in
        // the GUI data folder counts as held too, so a layout emptied there is named as damaged
        // rather than missing.
        const bool held = (archive && BIGFILE_find(archive, archiveSize, layout.file, 0, &offset, &size)) ||
                          FileExists((std::string(GUI_GetDataPath()) + layout.file).c_str());
        if (held) {
            PRINT_datafault(layout.file, "has no values (emptied or damaged); %s come up bare or not at all",
                            layout.what);
        } else if (archive) {
            char shown[kPathLength + 16];
            FILEW32_shownpath(archivePath, shown, sizeof shown);
            PRINT_datafault(layout.file, "missing from %s; %s cannot be shown", shown, layout.what);
        }
    }
}

// Shows the failure in a modal box, so the caller continues after the player has closed it. Names
// are narrowed for the %s fields, and a message longer than 255 characters is cut.
void reportScreen(const char* what, const GUIStr& instance, const GUIStr& className) {
    char text[256];
    std::snprintf(text, sizeof text, "The screen \"%s\" (%s) cannot be shown: %s.", narrow(instance).c_str(),
                  narrow(className).c_str(), what);
    MMsgBox box(GUIStr(text), 0x101);
    box.DoModal();
}

}  // namespace

FrontEnd::FrontEnd() = default;

// Entries still on the stack belong to this object and are deleted with it.
FrontEnd::~FrontEnd() { ClearScreenStack(); }

// Sets up input, texts and the GUI archive before the menu driver. A missing or damaged archive
// does not stop the start: the fault is printed, and a screen that cannot be made is reported when
// it is run.
void FrontEnd::Init() {
    CreateInputDevices();
    GUI_SetStringProvider(&TheGameStringProvider());
    char name[kPathLength + 16];
    std::snprintf(name, sizeof name, "%sGUI.viv", GetPath(kGuiFolder));
    int32_t size = 0;
    const bool there = FileExists(name);
    // The archive is loaded whole and stays in memory until DeInit, as the GUI is given this block
    // and not a copy of the file name.
    mArchive = there ? FileLoad(name, CLASS_UI, &size) : nullptr;
    mArchiveSize = mArchive ? size : 0;
    GUI_SetArchive(mArchive, size_t(mArchiveSize));
    // A damaged archive is named here; the screens it should hold are only
    // said not to show.
    char why[160] = "";
    // Three cases meet here. A file that exists but gave no data is named empty or unreadable, a
    // loaded one is checked for damage, and an absent one leaves the reason blank, so the layouts
    // are looked for in the GUI folder instead.
    if (there && (!mArchive || mArchiveSize == 0))
        std::snprintf(why, sizeof why, "%s", FILE_sizequiet(name) == 0 ? "empty" : "cannot be read");
    else if (mArchive)
        BIGFILE_check(mArchive, size_t(mArchiveSize), size_t(mArchiveSize), why, sizeof why);
    if (why[0]) PRINT_datafault(name, "%s; the screens it holds cannot be shown", why);
    else checkLayouts(name, mArchive, size_t(mArchiveSize));
    // The UI memory class is saved and redirected to the track's class while the menu driver
    // exists. This comes after the archive is loaded, so the archive's own block still lies in the
    // original class.
    mSavedUIClass = CLASS_UI;
    CLASS_UI = CLASS_TRACK;
    CreateDisplayDriver(true);
    const uint32_t rate = uint32_t(TIMER_getfrequency());
    // Both delays are in timer ticks: a rate of 1000 gives 250 and 800. Multiplying by 8 before
    // dividing by 10 matters, since 8 / 10 alone is 0 in integers.
    GUI_SetKeyRepeat(rate / 4, rate * 8 / 10);
}

void FrontEnd::DeInit() {
    if (mArchive) {
        // The GUI has to let go of the archive before the block is freed, or it would be left with
        // a dangling pointer.
        GUI_SetArchive(nullptr, 0);
        FILESYS_free(mArchive);
        mArchive = nullptr;
        mArchiveSize = 0;
    }
    DestroyDisplayDrivers();
    // The UI class is the game's own again whichever side ended the run.
    if (mSavedUIClass != 0) CLASS_UI = mSavedUIClass;
}

// Makes the driver for the menus or for the race and stores it in the matching member. Whatever
// that member pointed to is overwritten, so callers make sure it is null first.
void FrontEnd::CreateDisplayDriver(bool menus) {
    GPropertyStore store(str("SYSTEM\\GDC.INI"));
    store.SelectSection("VIEWSPACE");
    store.ReadRect("PC", mDesignRect, GRect());
    if (RenderContext* context = GetGraphicsContext()) {
        float width = 640, height = 480;
        context->GetResolution(&width, &height);
        // Layouts are written in the design rectangle's coordinates; this maps them to the real
        // resolution. Without a graphics context the mapping is left as it was.
        GUI_SetViewSpace(mDesignRect, GRect(0, 0, int(width), int(height)));
    }
    // The begin and end calls must stay paired around the driver's creation, so that later
    // allocations are not made in the same mode.
    MemBeginRenderTopAllocations();
    auto* driver = new ZOLTDisplayDriver(GetGraphicsContext());
    MemEndRenderTopAllocations();
    (menus ? mMenuDriver : mRaceDriver) = driver;
    // The driver is stored and made current before its resources load, so code reached from the
    // reload finds it in place.
    driver->MakeCurrent();
    driver->ReloadResources();
}

void FrontEnd::DestroyDisplayDrivers() {
    // The loop walks over the addresses of the two members, so that it can null them as well as
    // delete the drivers. Each driver stops being current before it is deleted.
    for (ZOLTDisplayDriver** driver : {&mMenuDriver, &mRaceDriver}) {
        if (!*driver) continue;
        (*driver)->ReleaseCurrent();
        delete *driver;
        *driver = nullptr;
    }
}

void FrontEnd::UseMenuDisplayDriver() {
    // This return protects the saved memory class as well as saving work. With the menu driver up
    // CLASS_UI is already CLASS_TRACK, and saving it again would lose the game's own class.
    if (mMenuDriver) return;
    if (mRaceDriver) {
        mRaceDriver->ReleaseCurrent();
        delete mRaceDriver;
        mRaceDriver = nullptr;
    }
    mSavedUIClass = CLASS_UI;
    CLASS_UI = CLASS_TRACK;
    CreateDisplayDriver(true);
}

// The counterpart of UseMenuDisplayDriver: the menu driver goes first, then the UI class is put
// back, so that the race driver is created under the game's own class.
int FrontEnd::UseRaceDisplayDriver() {
    if (mRaceDriver) return 0;
    DestroyDisplayDrivers();
    CLASS_UI = mSavedUIClass;
    CreateDisplayDriver(false);
    return 0;
}

// ---------------------------------------------------------------- screen stack

namespace {
// The queue stores untyped pointers, so it is given this function to delete an entry with its real
// type.
void deleteEntry(void* entry) { delete static_cast<FrontEnd::ScreenEntry*>(entry); }
}  // namespace

int FrontEnd::PushScreen(const GUIStr& instance, const GUIStr& className) {
    return PushScreen(new ScreenEntry(instance, className));
}

// Takes ownership of the entry. The front of the queue is the top of the stack. If the queue
// refuses the entry it is deleted here, and the result is 0 in that case too, so callers must not
// use the pointer afterwards.
int FrontEnd::PushScreen(ScreenEntry* entry) {
    if (!entry) return 0;
    if (!mScreenStack) mScreenStack = new GQueue(256);
    if (mScreenStack->PushFront(entry, &deleteEntry) != 0) delete entry;
    return 0;
}

// Deletes the top entry, which ends the life of a pointer got from GetTopScreen. The queue itself
// goes with its last entry and the next push makes a new one.
void FrontEnd::PopScreen() {
    if (!mScreenStack) return;
    delete static_cast<ScreenEntry*>(mScreenStack->PopFront());
    if (mScreenStack->GetCount() == 0) {
        delete mScreenStack;
        mScreenStack = nullptr;
    }
}

// The entry stays owned by the stack; copy its names before popping if they are needed later.
FrontEnd::ScreenEntry* FrontEnd::GetTopScreen() const {
    return mScreenStack ? static_cast<ScreenEntry*>(mScreenStack->PeekFront()) : nullptr;
}

void FrontEnd::ClearScreenStack() {
    if (!mScreenStack) return;
    mScreenStack->Clear();
    delete mScreenStack;
    mScreenStack = nullptr;
}

bool FrontEnd::IsScreenStackEmpty() const { return !mScreenStack || mScreenStack->GetCount() == 0; }

uint32_t FrontEnd::GetScreenCount() const { return mScreenStack ? mScreenStack->GetCount() : 0; }

// ---------------------------------------------------------------- menus

int FrontEnd::RunMenus(int type) {
    // The race driver may still be up after a race, and the menus need their own before a screen
    // is made.
    UseMenuDisplayDriver();
    GameRules* rules = GetGameRules();
    if (rules) {
        // Starts the menus from a known state: one human player, and the second name of both
        // driver profiles equal to the first.
        rules->SetSetting(kSettingHumanPlayers, 1);
        for (int i = 0; i < 2; ++i) {
            PlayerProfile* profile = rules->GetDriverProfile(i);
            if (profile) copyName(profile->mSecondName, profile->mName);
        }
    }
    GUIStr instance, className;
    switch (type) {
        case kFlowMenusTourney:
            // The stack is built from the bottom up, so leaving the status screen leads back
            // through the tree screen, in event tree mode, to the main menu. RunScreens pushes the
            // status screen itself. Unlike the next case, entries already on the stack are kept.
            PushScreen(str("Main"), str("MainMenu"));
            if (rules && rules->IsEventTreeMode())
                PushScreen(str(rules->mGameMode == 2 ? "Brakhan" : "Championship"), str("TreeScreen"));
            instance = str("TourneyStatus"), className = str("TourneyStatus");
            break;
        case kFlowMenusTreeB:
        case kFlowMenusChampionship:
        case kFlowMenusMultiplayer:
            // A fresh stack with the main menu at the bottom gives the chosen screen somewhere to
            // return to.
            ClearScreenStack();
            PushScreen(str("Main"), str("MainMenu"));
            instance = str(type == kFlowMenusTreeB          ? "Brakhan"
                           : type == kFlowMenusChampionship ? "Championship"
                                                            : "Multiplayer");
            className = str(type == kFlowMenusMultiplayer ? "MultiplayerScreen" : "TreeScreen");
            break;
        default:
            if (OptionSet(OPT_minfront)) {
                instance = str("TrackList"), className = str("GInterface");
            } else {
                OnMenusReset();
                ClearScreenStack();
                instance = str(frenchProfile() ? "MainF" : "Main"), className = str("MainMenu");
            }
            break;
    }
    int code = RunScreens(instance, className);
    // A screen that cannot run never starts a race: the player is told and
    // goes back to the menu below it; with none left the game ends.
    while (code == kFlowCannotRun) {
        // RunScreens leaves the entry that failed on the stack, so the top names the screen to
        // report. If the stack is empty, the names first asked for are used.
        ScreenEntry* top = GetTopScreen();
        // Init says nothing of an absent archive, so it is named here, where a screen really fails
        // for want of it. One that exists but could not be loaded was named by Init.
        if (!mArchive) {
            char name[kPathLength + 16];
            std::snprintf(name, sizeof name, "%sGUI.viv", GetPath(kGuiFolder));
            if (!FileExists(name)) PRINT_datafault(name, "missing; the screens it holds cannot be shown");
        }
        reportScreen("its layout or class is missing", top ? top->mInstance : instance,
                     top ? top->mClass : className);
        if (top) PopScreen();
        top = GetTopScreen();
        if (!top) return kFlowQuit;
        // The names are copied because PopScreen deletes the entry. It is popped because
        // RunScreens pushes it again; otherwise it would be there twice. With "Brakhan" failing
        // above "Main", Brakhan is reported and popped, then Main is popped and run afresh.
        const GUIStr nextInstance = top->mInstance, nextClass = top->mClass;
        PopScreen();
        code = RunScreens(nextInstance, nextClass);
    }
    return code;
}

// RunScreens calls this for every screen it makes, but the flag lets the names be set once, so
// names changed in the menus later are not overwritten.
void FrontEnd::NameProfilesOnce() {
    if (mProfilesNamed) return;
    mProfilesNamed = true;
    GameRules* rules = GetGameRules();
    if (!rules) return;
    char name[64];
    narrowText("kTxtDefaultPlayerName", name, sizeof name);
    // A profile loaded at start keeps its own name.
    if (PlayerProfile* p = rules->GetDriverProfile(0); p && p->mName[0] == 0)
        copyName(p->mName, name), copyName(p->mSecondName, name);
    narrowText("kTxtPlayer2", name, sizeof name);
    // Unlike player 1, the second driver is renamed whatever name it had.
    if (PlayerProfile* p = rules->GetDriverProfile(1)) copyName(p->mName, name), copyName(p->mSecondName, name);
}

// Runs the pushed screen and then whatever is on top, until the stack is empty. The screens change
// the stack themselves while they run; nothing is popped here. On kFlowCannotRun an entry that
// could not be made is still on top, which RunMenus relies on.
int FrontEnd::RunScreens(const GUIStr& instance, const GUIStr& className) {
    PushScreen(instance, className);
    GPropertyStore lists(str("lists.ini"));
    int code = kFlowCannotRun;
    while (!IsScreenStackEmpty()) {
        // The top is fetched afresh each round and not used after RunModal, since the screen may
        // have popped it by then.
        ScreenEntry* top = GetTopScreen();
        if (!top || top->mInstance.IsEmpty() || top->mClass.IsEmpty()) return kFlowCannotRun;
        // A screen whose layout section is missing would come up empty: it
        // counts as one that cannot be made.
        if (!LayoutHasSection(kInterfaceLayouts, top->mInstance, top->mClass)) return kFlowCannotRun;
        GUI* screen = GUI_CreateInterface(narrow(top->mInstance).c_str(), narrow(top->mClass).c_str());
        if (!screen) return kFlowCannotRun;
        // While this is set, the broadcasts and ExitCurrentInterface reach the running screen.
        mCurrentInterface = screen;
        AddChyron(screen);
        NameProfilesOnce();
        Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO);
        // Music is started when none is playing, so moving from one screen to the next does not
        // restart it.
        if (audio && !audio->IsMusicPlaying()) audio->PlayMusic(-1);
        // The callback is passed when a profile could not be loaded at the start. It clears the
        // stored name, so later screens run without it.
        code = screen->RunModal(mUnloadedProfile.IsEmpty() ? nullptr : &TellUnloadedProfile);
        GUI_DestroyWidget(screen);
        mCurrentInterface = nullptr;
        // A rerun asks for the new top, so an empty stack here is an error. With another code an
        // empty stack ends the loop and that code is the result; if entries remain, the top one is
        // run next.
        if (code == kFlowRerun) {
            if (IsScreenStackEmpty()) return kFlowCannotRun;
            continue;
        }
        if (IsScreenStackEmpty()) return code;
    }
    return code;
}

namespace {
// A "TitleScreen" dialog of the dialogs' layout file; null when it cannot be
// made or is not a dialog.
GDialog* createTitleDialog(const char* instance) {
    GUI* widget = GUI_CreateWidget(GUIStr(kDialogLayouts), GUIStr(instance), GUIStr("TitleScreen"), nullptr);
    // The kind check makes the cast below valid, and a widget of another class is destroyed so
    // that it does not leak. Null passes through.
    if (widget && !widget->IsKindOf("GDialog")) {
        GUI_DestroyWidget(widget);
        return nullptr;
    }
    return static_cast<GDialog*>(widget);
}
}  // namespace

// A null screen means the load screen could not be made; the late initialisation is then run
// directly.
void FrontEnd::LoadScreenStart(GUI* screen) {
    if (screen) TitleScreen::StartCallback(screen);
    else if (gSystemManager) gSystemManager->PostInitAll();
}

// Shows the load screen while the late loading runs from its callback, then sets up player 1. The
// result is kFlowAccept even without a dialog, so a missing layout does not hold up the start.
int FrontEnd::ShowLoadScreen() {
    UseMenuDisplayDriver();
    GDialog* dialog = createTitleDialog(frenchProfile() ? "LoadScreenF" : "LoadScreen");
    if (dialog) {
        hidePressText(dialog);
        dialog->mDialogStyle = 0;
        // With the option set the dialog's time-out is next to nothing instead of 6.
        dialog->mTimeOut = OptionSet(OPT_nofrustration) ? 0.01f : 6.0f;
        mCurrentInterface = dialog;
        dialog->RunModal(&LoadScreenStart);
        mCurrentInterface = nullptr;
        GUI_DestroyWidget(dialog);
    } else {
        // Without the screen the late loading has to run all the same.
        LoadScreenStart(nullptr);
    }
    // Player 1 starts with the profile used last, its options and bindings
    // with it, so that what the player set is there again; without one (or
    // when it cannot be read) as a new profile with the first controller's
    // default map, and a last profile that could not be read is told of at
    // the first menu.
    if (GameRules* rules = GetGameRules(); rules && BeginStartupStep("last profile")) {
        // The profile is reset first, so a failed load leaves a new one. The control map is built
        // last because it has to follow the bindings of whichever profile is in place.
        rules->SetDriverProfile(0, PlayerProfile());
        LoadLastProfile();
        BuildPlayerControlMap();
    }
    return kFlowAccept;
}

// Returns true when a profile was loaded. Both a failure and having none to load give false, but
// just the failure prints a fault and stores the name for the first menu.
bool FrontEnd::LoadLastProfile() {
    GUIStr name;
    const LastProfileStart start = LoadLastProfileAtStart(name);
    if (start == LastProfileStart::kFailed) {
        // Said once for whoever started the game; the first menu tells the player.
        GUIStr narrow(name);
        char file[kProfileNameMax + 8] = "";
        // Narrowing works on a copy, since the original name is still needed for the player's
        // message. If it cannot be narrowed, file stays empty.
        if (narrow.MakeNarrow() && narrow.GetNarrow())
            std::snprintf(file, sizeof file, "%s%s", narrow.GetNarrow(), kProfileExtension);
        char path[kPathLength];
        // When no full path can be built, the fault names the bare file instead.
        if (!MakeProfilePath(file, path, sizeof path)) std::snprintf(path, sizeof path, "%s", file);
        PRINT_datafault(path, "%s, though %s names it; the game starts with a new profile",
                        FileExists(path) ? "damaged" : "missing", kLastProfileFile);
    }
    // Written in both cases, so a name from an earlier attempt does not linger. RunScreens and
    // TellUnloadedProfile read it.
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND))
        fe->mUnloadedProfile = start == LastProfileStart::kFailed ? name : GUIStr();
    return start == LastProfileStart::kLoaded;
}

void FrontEnd::TellUnloadedProfile(GUI*) {
    FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND);
    if (!fe || fe->mUnloadedProfile.IsEmpty()) return;
    // The name is copied and cleared before the box opens. The box runs its own modal loop, and a
    // second call during it finds nothing left to tell.
    const GUIStr name = fe->mUnloadedProfile;
    fe->mUnloadedProfile = GUIStr();
    GUIStr text;
    text.SetTextKey("kTxtUnabLoadProf");
    MMsgBox box(FillTextArgs(text, {name}), MSGBOX_OK | MSGBOX_SOUND);
    box.DoModal();
}

int FrontEnd::ShowTitleScreen() {
    UseMenuDisplayDriver();
    GDialog* dialog = createTitleDialog(frenchProfile() ? "TitleScreenF" : "TitleScreen");
    // Without the dialog the flow goes on as if the player had accepted; otherwise the dialog's
    // own code is returned.
    if (!dialog) return kFlowAccept;
    AddChyron(dialog);
    dialog->mDialogStyle = 0;
    dialog->mTimeOut = 30.0f;
    mCurrentInterface = dialog;
    const int code = dialog->RunModal();
    mCurrentInterface = nullptr;
    GUI_DestroyWidget(dialog);
    return code;
}

bool FrontEnd::sUnattendedRace = false;

int FrontEnd::ShowFeatureList() {
    // This test comes before the driver switch, so an unattended race does not lose its race
    // driver to a list nobody reads.
    if (sUnattendedRace) return kFlowAccept;
    UseMenuDisplayDriver();
    GDialog* dialog = createTitleDialog(frenchProfile() ? "FeatureListF" : "FeatureList");
    if (!dialog) return kFlowAccept;
    hidePressText(dialog);
    dialog->mTimeOut = 20.0f;
    dialog->mDialogStyle = 0;
    FrontEndShowMouseCursor(false);
    mCurrentInterface = dialog;
    // The dialog's code is dropped: closing the list and letting it time out lead on alike.
    dialog->RunModal();
    mCurrentInterface = nullptr;
    GUI_DestroyWidget(dialog);
    return kFlowAccept;
}

void FrontEnd::AddChyron(GUI* iface) {
    // A screen whose layout already has this child keeps it, and a second call adds no duplicate.
    // The new widget is made as a child of the screen.
    if (!iface || iface->FindChild("<CHYRON>")) return;
    GUI_CreateWidget(GUIStr(kInterfaceLayouts), GUIStr("<CHYRON>"), GUIStr("ChyronCtl"), iface);
}

// The exit is posted, not carried out here, because the screen may be inside its RunModal and is
// destroyed by the code that started it. With the stack cleared, RunScreens finds no further
// screen once RunModal returns, instead of showing the one below.
void FrontEnd::ExitCurrentInterface() {
    if (mCurrentInterface) GUI_PostMessage(mCurrentInterface->mId, GEVENT_EXIT, 2, mCurrentInterface->mId);
    ClearScreenStack();
}

// A layout section is named instance, dot, class: "Main" and "MainMenu" look for "Main.MainMenu".
// Characters outside ASCII turn into '?' and so take part in the search as that.
bool LayoutHasSection(const char* file, const GUIStr& instance, const GUIStr& className) {
    GPropertyStore store{GUIStr(file)};
    const std::string section = narrow(instance) + "." + narrow(className);
    return store.HasSection(section.c_str()) != 0;
}

// ---------------------------------------------------------------- broadcasts

int FrontEnd::BroadcastGameEvent(int setting, int count, const int32_t* values) {
    // The recorder is told before the screen is looked for, so an event is recorded even when no
    // screen is up to receive it. The other three broadcasts keep the same order.
    if (mBroadcastRecorder) mBroadcastRecorder->GameEvent(setting, count, values);
    if (!mCurrentInterface) return 0;
    // Count and values travel as one pointer to this local. Widgets have to read it during the
    // broadcast and must not keep it, as it is gone once this call returns.
    struct {
        int32_t count;
        const int32_t* values;
    } pair = {count, values};
    return int(mCurrentInterface->Broadcast(FEEVENT_SETCHOICES, GParam(setting), GParam(&pair), GUIBC_CHILDRENFIRST));
}

int FrontEnd::BroadcastGameText(int setting, const char* listName) {
    if (mBroadcastRecorder) mBroadcastRecorder->GameText(setting, listName);
    if (!mCurrentInterface) return 0;
    // The list name is passed as the caller's pointer, so it has to stay valid for the length of
    // the broadcast.
    return int(mCurrentInterface->Broadcast(FEEVENT_SETLIST, GParam(setting), GParam(listName), GUIBC_CHILDRENFIRST));
}

int FrontEnd::BroadcastGameFlag(int setting, int flag) {
    if (mBroadcastRecorder) mBroadcastRecorder->GameFlag(setting, flag);
    if (!mCurrentInterface) return 0;
    // The flag is cut to its low eight bits for the widgets, so 256 would arrive as 0; the
    // recorder gets it whole. Callers should keep to 0 and 1.
    return int(mCurrentInterface->Broadcast(FEEVENT_SETENABLE, GParam(setting), GParam(uint8_t(flag)),
                                            GUIBC_CHILDRENFIRST));
}

int FrontEnd::BroadcastGameValue(int setting, int value) {
    if (mBroadcastRecorder) mBroadcastRecorder->GameValue(setting, value);
    if (!mCurrentInterface) return 0;
    return int(mCurrentInterface->Broadcast(FEEVENT_SETVALUE, GParam(setting), GParam(value), GUIBC_CHILDRENFIRST));
}

void FormatInteger(int value, GUIStr& out) { out.FormatA("%d", value); }

