// The options screen and its audio and graphics pages (see OptionsScreen.h).
#include "Source/FrontEnd/Screens/OptionsScreen.h"

#include <cstdio>
#include <cstring>

#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Hud/MTicker.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "Source/FrontEnd/Text/TextArgs.h"
#include "Source/FrontEnd/Widgets/Credits.h"
#include "Source/FrontEnd/Widgets/QRZWidgets.h"
#include "Source/FrontEnd/Widgets/ValueControls.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/LOD.h"
#include "Source/World/Render/RenderCaps.h"
#include "cmn/zolt/Caps.h"
#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GSliderBar.h"
#include "gui/widgets/GText.h"

// A slot number in the device's mode table, not a row of the list. Slots that are not offered
// leave gaps, so row 2 may stand for slot 7.
int32_t GraphicsScreen::gScreenModeIndex = 0;
int32_t GraphicsScreen::gColourDepth = 0;
int32_t GraphicsScreen::gReflection = 1;
int32_t GraphicsScreen::gGamma = 100;
int32_t gDriverStatsPage = 0;
// 1 while the race music is previewed, 0 for the menu music. The focus handlers at the end set it
// and PreviewVolume reads it.
int32_t AudioScreen::sRacePreview = 0;
// May be null, as may the table it returns: the list fillers then find no modes and
// ApplyModeSettings changes nothing.
GraphicsScreen::ModeTableFunction GraphicsScreen::sModeTable = &GetGraphicsCaps;

namespace {


constexpr uint32_t kTxtPlaylist = 328;
constexpr uint32_t kTxtGameMusic = 1538;
constexpr uint32_t kTxtColorDepthVari = 1558;
constexpr uint32_t kTxtNoVideoHWSupport = 1805;
constexpr int kMusicFadeMs = 500;
constexpr uint32_t kLitLabel = 0xFFFFDC50u, kPlainLabel = 0xFFFFFFFFu;
constexpr int kLimitSound = 66, kLimitSoundVolume = 63;

Audio* TheAudio() { return GetSubsystem<Audio>(SLOT_AUDIO); }

// Gives null when the parent or the child is missing or the child is of another class, so the cast
// is made only after the kind check. Callers must test the result.
template <class T>
T* ChildAs(GUI* parent, const char* name) {
    GUI* child = parent ? parent->FindChild(name) : nullptr;
    return child && child->IsKindOf(T::StaticClassName()) ? static_cast<T*>(child) : nullptr;
}

// The same checked lookup for toggle buttons, null under the same conditions.
ToggleButton* ToggleChild(GUI* parent, const char* name) {
    GUI* child = parent ? parent->FindChild(name) : nullptr;
    return child && child->IsKindOf(ToggleButton::StaticClassName()) ? static_cast<ToggleButton*>(child) : nullptr;
}

// A colour depth's label: the text's one "%d" stands for the bits. The text
// comes from a text table, so it is never used as a format; a text without
// the mark gives "16 bit".
GUIStr DepthLabel(int depth) {
    const GUIStr text(kTxtColorDepthVari);
    GUIStr label, rest;
    const int mark = text.FindA("%d");
    // The rest is cut out only when the first percent sign is the mark's own. With "%d bit" the
    // mark is at 0 and the rest is " bit", so depth 32 gives "32 bit".
    if (mark >= 0 && text.FindChar('%') == mark) text.Mid(mark + 2, text.GetLength() - mark - 2, rest);
    // Any percent sign besides the mark rejects the text: "%d%%" at depth 16 falls back to "16
    // bit".
    if (mark < 0 || text.FindChar('%') != mark || rest.FindChar('%') >= 0) {
        label.FormatA("%d bit", depth);
        return label;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", depth);
    text.Mid(0, mark, label);
    label.AppendA(number);
    label.Append(rest);
    return label;
}

// Set while the graphics page rebuilds its lists: their selection events are
// its own doing.
bool gFillingLists = false;

// Holds the flag for one scope, so it is cleared on every way out. The destructor sets false
// instead of the earlier value, so two of these must not be nested: the inner one would end the
// outer one's protection.
struct FillingLists {
    FillingLists() { gFillingLists = true; }
    ~FillingLists() { gFillingLists = false; }
};

}  // namespace

// ---------------------------------------------------------------- OptionsScreen

GResult OptionsScreen::OnBegin() {
    if (GUI* build = FindChild("<build>"); build && build->IsKindOf("GText")) {
        build->Enable(0);
        build->Show(0);
    }
    // A page number from an old profile that the view has no page for
    // starts the screen on the first page.
    if (GameRules* rules = GetGameRules()) {
        const int32_t page = rules->GetSetting(kSettingOptionsView);
        if (page < 0 || page >= QRZOptionsView::kPageCount) rules->SetSetting(kSettingOptionsView, 0);
    }
    const GResult result = GInterface::OnBegin();
    // If the view has no help text yet (id 0), nothing is recorded and the idle pass tries again.
    FollowPageHelp();
    return result;
}

GResult OptionsScreen::HandleEvent(int event, GParam a, GParam b) {
    if (event == GEVENT_KEYDOWN) {
        // The credits get a copy of the key wherever the focus is. Their answer is dropped, and
        // the base class still handles the same event below.
        GUI* view = FindChild("<VIEW>");
        if (view && view->IsKindOf(QRZOptionsView::StaticClassName()))
            if (GUI* credits = view->FindChild("credits")) credits->SendEvent(event, a, b);
    }
    // Page and focus are polled here, so both helpers must be cheap when nothing has changed.
    if (event == GEVENT_IDLE) {
        FollowPageHelp();
        LightFocusedLabel();
    }
    return GInterface::HandleEvent(event, a, b);
}

int OptionsScreen::OnExit(int code, GUI* target) { return GInterface::OnExit(code, target); }

// The pages end before the screen (the controls page writes its bindings
// into the profile as it ends): what the player changed is kept now, in the
// graphics settings file and in the profile file player 1's profile belongs
// to (never one it could not load, nor one the player deleted).
void OptionsScreen::OnEnd() {
    bool saved = RenderCapabilities::Save();
    // The profile save stands left of the && so that it runs even when the graphics settings could
    // not be written.
    saved = SaveProfileQuietly() != QuietSave::kFailed && saved;
    // A full disk loses the settings: the player hears it, as from the
    // driver profile screen.
    if (!saved) {
        // One byte longer than the profile's field and zeroed: a name that fills the whole field
        // still ends in a zero after the memcpy. Without rules or a profile the name stays empty.
        char name[sizeof PlayerProfile::mName + 1] = "";
        if (GameRules* rules = GetGameRules())
            if (const PlayerProfile* p = rules->GetDriverProfile(0)) std::memcpy(name, p->mName, sizeof p->mName);
        int number = 0;
        // A negative lookup means the text table lacks the key; the plain English sentence is
        // shown then and the number is not used.
        const GUIStr text = LookupTextKey("kTxtUnabSavProf", &number) >= 0
                                ? FillTextArgs(GUIStr(uint32_t(number)), {GUIStr(name)})
                                : GUIStr("The settings could not be saved.");
        MMsgBox box(text, MSGBOX_OK | MSGBOX_SOUND);
        box.DoModal();
    }
    GInterface::OnEnd();
}

int OptionsScreen::OnKeyDown(uint32_t key, uint32_t flags) { return GInterface::OnKeyDown(key, flags); }

// A control's label ("<NAME_LABEL>" beside "<NAME>") lights up while the
// control has the focus, so the keys' place on the page shows.
void OptionsScreen::LightFocusedLabel() {
    GUI* view = FindChild("<VIEW>");
    GUI* page = view && view->IsKindOf(QRZOptionsView::StaticClassName()) ? static_cast<QRZOptionsView*>(view)->GetPage()
                                                                     : nullptr;
    if (!page) return;
    static const char kSuffix[] = "_LABEL>";
    const GUI* focus = GUI_GetFocusWidget();
    // The children are walked by index until the first null. Only names ending in the suffix are
    // touched.
    for (int i = 0; GUI* label = page->GetChildAt(i); ++i) {
        const char* name = label->GetName().GetNarrow();
        const size_t length = name ? std::strlen(name) : 0;
        // sizeof counts the closing zero, so the suffix is 7 characters long. A name must be
        // longer than that, which also keeps the subtraction from going below zero.
        if (length <= sizeof kSuffix - 1 || std::strcmp(name + length - (sizeof kSuffix - 1), kSuffix) != 0) continue;
        char control[64];
        // Cuts the suffix off and closes the bracket again: "<BRITE_LABEL>" has 13 characters, the
        // first 6 are "<BRITE", and the result is "<BRITE>".
        std::snprintf(control, sizeof control, "%.*s>", int(length - (sizeof kSuffix - 1)), name);
        const GUI* owner = page->FindChild(control);
        // The focus may sit on a part inside the control, so a control that contains the focused
        // widget counts as well.
        const bool lit = owner && focus && (owner == focus || owner->ContainsId(focus->mId));
        // The colour is written on each pass, also for a label without a control, which turns
        // plain. A colour set elsewhere on such a label does not last.
        label->mColor = lit ? kLitLabel : kPlainLabel;
    }
}

void OptionsScreen::SetFocusText(uint32_t textId) {
    GUI* help = FindChild("<FOCUS_STATE>");
    if (!help || !help->IsKindOf(MTicker::StaticClassName())) return;
    // The text must be set first, since RefreshFocusState builds its messages from the ticker's
    // own text.
    help->SetText(GUIStr(textId));
    RefreshFocusState();
}

// The help ticker starts over with its text, four times round. Each round
// fades in whole in the middle of the line and rests there before it runs
// off: a help that only ran in from the edge showed a few letters before the
// next page or focus started it over.
void OptionsScreen::RefreshFocusState() {
    GUI* help = FindChild("<FOCUS_STATE>");
    if (!help || !help->IsKindOf(MTicker::StaticClassName())) return;
    auto* ticker = static_cast<MTicker*>(help);
    // Drops the queued messages, so that repeated calls do not pile up rounds. The text is read
    // after this, so the code relies on Clear leaving it in place.
    ticker->Clear();
    for (int i = 0; i < 4; ++i)
        ticker->AddMessage(ticker->GetText(), MTF_HELD | MTF_FADEIN, ticker->mColor, 0, 100.0f, 0);
}

// The help ticker tells of the page in view; the view changes its page at
// its idle pass.
void OptionsScreen::FollowPageHelp() {
    GUI* help = FindChild("<FOCUS_STATE>");
    GUI* view = FindChild("<VIEW>");
    if (!help || !view || !view->IsKindOf(QRZOptionsView::StaticClassName())) return;
    const uint32_t text = static_cast<QRZOptionsView*>(view)->mHelpTextId;
    // Zero means the page has no help. The comparison keeps the idle pass from restarting the
    // ticker with the text it is already running.
    if (text == 0 || text == mHelpTextShown) return;
    mHelpTextShown = text;
    SetFocusText(text);
}

// Climbs from the widget, itself included, to the nearest options screen and restarts its help. An
// ancestor that only bears the name ends the search without a refresh, because the cast needs the
// real class.
int OptionsScreen::UpdateDisplayData(GUI* widget) {
    for (GUI* w = widget; w; w = w->GetParent())
        if (w->GetName().EqualsText("OptionsScreen") || w->IsKindOf(StaticClassName())) {
            if (w->IsKindOf(StaticClassName())) static_cast<OptionsScreen*>(w)->RefreshFocusState();
            break;
        }
    return 0;
}

// ---------------------------------------------------------------- AudioScreen

ToggleButton* AudioScreen::MusicTypeButton() const {
    // The button is looked up by id on each call instead of being kept as a pointer, so one that
    // has gone gives null. The cast holds because OnBegin takes the id only from a checked toggle
    // button.
    GUI* button = mMusicTypeId ? FindChildById(mMusicTypeId) : nullptr;
    return button ? static_cast<ToggleButton*>(button) : nullptr;
}

GResult AudioScreen::OnBegin() {
    const GResult result = GWidget::OnBegin();
    // Remembered so that OnIdle restarts the sound only for a change made while the page is open.
    mAudioMode = GetGameSetting(kSettingMusicType);
    ToggleButton* button = ToggleChild(this, "<MUSIC_TYPE>");
    mMusicTypeId = button ? button->mId : 0;
    if (!button) return result;
    Audio* audio = TheAudio();
    const int playlists = audio ? audio->GetPlaylistCount() : 0;
    // With no audio system or no playlists there is nothing to choose: the button and its label
    // are hidden, and the return here keeps audio from being used while null further down.
    if (playlists <= 0) {
        button->Enable(0);
        button->Show(0);
        if (GUI* label = FindChild("<MUSIC_TYPE_LABEL>")) label->Show(0);
        return result;
    }
    button->SetText(GUIStr(kTxtPlaylist));
    button->Clear();
    // Value 0 is the game's own music and playlist i gets value i + 1. Items are added in that
    // order, so row and value agree: "playlist0" is row 1. SelectItem and OnIdle rely on this.
    button->AddItem(GListItem(GUIStr(kTxtGameMusic), 0));
    char path[512];
    std::snprintf(path, sizeof path, "%splaylist.ini", GetSaveFolder());
    IniHandle ini(path, false);
    for (int i = 0; i < playlists; ++i) {
        char section[32], name[260] = "";
        std::snprintf(section, sizeof section, "playlist%d", i);
        ini.GetString(section, "name", name, sizeof name);
        button->AddItem(GListItem(GUIStr(name), i + 1));
    }
    // Recorded together with the selection, so that the first idle pass sees no difference and
    // does not restart the music.
    mMusicType = audio->GetSelectedPlaylist();
    button->SelectItem(mMusicType, 1);
    return result;
}

int32_t AudioScreen::PreviewVolume() {
    const Audio* audio = TheAudio();
    // Without an audio system the base is 0. The scale is chosen afresh on each call, so a switch
    // between race and menu preview takes effect at the next idle pass.
    const int32_t base = audio ? audio->GetMusicBaseVolume() : 0;
    return Audio::ScaleVolume(base, sRacePreview ? 5 : 4, 127);
}

void AudioScreen::RestartSound() {
    Audio* audio = TheAudio();
    if (!audio) return;
    // Read before the shutdown and selected again after Init, so that the player's choice does not
    // depend on what the restart keeps.
    const int32_t playlist = audio->GetSelectedPlaylist();
    // Shutdown goes from the outside in: music, front-end bank, front-end part, then the audio
    // system. The start goes the other way, and the playlist is selected before the music plays.
    audio->StopMusic(kMusicFadeMs);
    audio->FreeFrontEndBank();
    audio->FrontEndDeInit();
    audio->DeInit();
    audio->Init();
    audio->SelectPlaylist(playlist);
    audio->FrontEndInit();
    audio->PlayMusic(-1);
}

void AudioScreen::OnIdle(uint32_t elapsedTicks) {
    GWidget::OnIdle(elapsedTicks);
    Audio* audio = TheAudio();
    // While no music plays the whole pass is skipped, the check for a new audio mode included.
    if (!audio || !audio->IsMusicPlaying()) return;
    audio->SetMusicVolume(PreviewVolume(), 0);
    ToggleButton* button = MusicTypeButton();
    // A negative selection means no row is chosen. Only a real row that differs from the
    // remembered one changes the music.
    if (button && audio->GetPlaylistCount() > 0 && button->GetFirstSelected() >= 0 &&
        button->GetFirstSelected() != mMusicType) {
        // Stored before the music is switched, so one choice causes one restart.
        mMusicType = button->GetFirstSelected();
        audio->StopMusic(kMusicFadeMs);
        audio->SelectPlaylist(mMusicType);
        audio->PlayMusic(-1);
    }
    const int32_t mode = GetGameSetting(kSettingMusicType);
    if (mode != mAudioMode) {
        // Updated before the restart for the same reason: the next idle pass finds the modes
        // equal.
        mAudioMode = mode;
        RestartSound();
    }
}

void AudioScreen::OnEnd() {
    if (Audio* audio = TheAudio(); audio && audio->IsMusicPlaying()) {
        // Reset before the volume is computed, so that a page left during a race preview fades
        // back to the menu volume.
        sRacePreview = 0;
        audio->SetMusicVolume(PreviewVolume(), kMusicFadeMs);
    }
    GWidget::OnEnd();
}

int AudioScreen::OnKeyDown(uint32_t key, uint32_t flags) { return GWidget::OnKeyDown(key, flags); }

// ---------------------------------------------------------------- GraphicsScreen

GraphicsScreen::GraphicsScreen(GUI* parent) : GWidget(parent) {
    // Block(false) holds the race mode and Block(true) the front end's. The values are copied in
    // the constructor, before the page's controls begin, because the game rules read these
    // variables as settings.
    gScreenModeIndex = RenderCapabilities::Block(false).index;
    gColourDepth = RenderCapabilities::Block(false).colourDepth;
}

GResult GraphicsScreen::OnBegin() {
    const GResult result = GWidget::OnBegin();
    // Controls that the layout lacks stay null; the code that uses these pointers later has to
    // allow for that.
    mResolution = ToggleChild(this, "<SCREEN_RES>");
    mColourDepth = ToggleChild(this, "<COLOR_DEPTH>");
    mBrightness = ChildAs<GSliderBar>(this, "<BRITE>");
    mCarDetail = ChildAs<GSliderBar>(this, "<CAR_DETAIL>");
    mTrackDetail = ChildAs<GSliderBar>(this, "<TRACK_DETAIL>");
    mEffects = ChildAs<GSliderBar>(this, "<SPECIAL_FX>");
    if (mBrightness) mBrightness->Enable(RenderCapabilities::IsFullscreen() ? 1 : 0);
    if (mCarDetail) mCarDetail->SetRange(0, 4);
    if (mTrackDetail) mTrackDetail->SetRange(0, 3);
    if (mEffects) mEffects->SetRange(0, 4);
    return result;
}

void GraphicsScreen::OnInitialUpdate() {
    GWidget::OnInitialUpdate();
    FillResolutionList();
    FillColourDepthList();
    if (mBrightness) {
        // The added 0.5 rounds to the nearest whole step, where the cast alone would cut off: a
        // product of 114.6 gives 115, not 114.
        mBrightness->SetPos(int(gRenderSettings.gammaScale * 100.0f + 0.5f));
        // Read back from the slider, so the setting matches the position it really took.
        gGamma = mBrightness->GetPos();
    }
}

// Tells whether one slot of the mode table belongs in the resolution list. It works from its
// arguments alone, with the current state gathered beforehand by CurrentFilter.
bool GraphicsScreen::OffersMode(const ZOLT::DisplayModeEntry& mode, const ModeFilter& f) {
    if (!mode.inUse) return false;
    const int w = int(mode.width), h = int(mode.height);
    // The current race size is excused from the 640 x 480 minimum only. The upper limits, the
    // window rule and the depth still apply to it.
    const bool raceSize = w == f.raceWidth && h == f.raceHeight;
    if (!raceSize && (w < 640 || h < 480)) return false;
    if (f.limitResolution) {
        // Either side over the limit is enough: 1280 x 1024 passes, 1600 x 900 does not. The
        // small-adapter limit counts only while the resolution limit is on.
        if (w > 1280 || h > 1024) return false;
        if (f.smallAdapter && (w > 1024 || h > 768)) return false;
    }
    // A window must be smaller than the desktop in both directions. On a 1280 x 1024 desktop 1024
    // x 768 is offered, but 1280 x 720 is not, as its width is equal.
    if (f.windowed && (w >= f.desktopWidth || h >= f.desktopHeight)) return false;
    // The list depends on the race depth, so it has to be filled again when the depth changes.
    return ZOLT::GetFormatBitDepth(mode.format) == f.raceDepth;
}

GraphicsScreen::ModeFilter GraphicsScreen::CurrentFilter() {
    ModeFilter f;
    const DisplayModeBlock& race = RenderCapabilities::Block(false);
    f.raceWidth = race.width;
    f.raceHeight = race.height;
    f.raceDepth = race.colourDepth;
    int depth = 0;
    // The desktop's depth is fetched only because the call returns it; the filter's depth is the
    // race mode's.
    GetDesktopMode(&f.desktopWidth, &f.desktopHeight, &depth);
    f.windowed = !RenderCapabilities::IsFullscreen();
    f.limitResolution = gRenderSettings.limitResolution != 0;
    f.smallAdapter = IsNvidiaDevice0020() || IsAtiDeviceGroupB();
    return f;
}

void GraphicsScreen::FillResolutionList() {
    if (!mResolution) return;
    // Must cover the whole rebuild. Otherwise a selection event from it would reach
    // ApplyModeSettings, which fills the lists again.
    FillingLists filling;
    const ModeFilter filter = CurrentFilter();
    const ZOLT::DeviceCapabilities* caps = sModeTable ? sModeTable() : nullptr;
    mResolution->Clear();
    for (int i = 0; caps && i < ZOLT::kMaxDisplayModes; ++i) {
        const ZOLT::DisplayModeEntry& mode = caps->modes[i];
        if (!OffersMode(mode, filter)) continue;
        GUIStr label;
        label.FormatA("%d x %d", int(mode.width), int(mode.height));
        // The item's value is the table slot, which is what gScreenModeIndex must hold after a
        // choice.
        mResolution->AddItem(GListItem(label, i));
    }
    // The list shows the race mode: the setting follows it (the button's own
    // begin, with no choices yet, left -1 there).
    gScreenModeIndex = RenderCapabilities::Block(false).index;
    // A negative row means the race mode is not among the offered ones; no row is selected then.
    const int row = mResolution->FindValue(gScreenModeIndex);
    if (row >= 0) mResolution->SelectItem(row, 1);
    mResolution->SyncWithGameRules();
}

void GraphicsScreen::FillColourDepthList() {
    if (!mColourDepth) return;
    FillingLists filling;
    mColourDepth->Clear();
    auto add = [&](int depth) { mColourDepth->AddItem(GListItem(DepthLabel(depth), depth)); };
    DisplayModeBlock& race = RenderCapabilities::Block(false);
    if (RenderCapabilities::IsFullscreen()) {
        const ZOLT::DeviceCapabilities* caps = sModeTable ? sModeTable() : nullptr;
        // At most two depths are listed: 16, and the first other one met in table order. The loop
        // stops once both are found.
        bool have16 = false, haveOther = false;
        for (int i = 0; caps && i < ZOLT::kMaxDisplayModes && !(have16 && haveOther); ++i) {
            const ZOLT::DisplayModeEntry& mode = caps->modes[i];
            if (!mode.inUse) continue;
            const bool raceSize = int(mode.width) == race.width && int(mode.height) == race.height;
            // The same minimum size as in OffersMode, with the race size excused again. The upper
            // limits are not applied here.
            if (!raceSize && (mode.width < 640 || mode.height < 480)) continue;
            const int depth = ZOLT::GetFormatBitDepth(mode.format);
            if (depth == 16 && !have16) {
                have16 = true;
                add(depth);
            } else if (depth != 16 && !haveOther) {
                haveOther = true;
                add(depth);
            }
        }
        // Set before SyncWithGameRules, so that the button and the setting agree on the race
        // depth.
        gColourDepth = race.colourDepth;
        const int row = mColourDepth->FindValue(race.colourDepth);
        if (row >= 0) mColourDepth->SelectItem(row, 1);
        mColourDepth->SyncWithGameRules();
        // A single choice is shown but cannot be operated.
        mColourDepth->Enable(mColourDepth->GetRowCount() >= 2 ? 1 : 0);
    } else {
        int w = 0, h = 0, depth = 0;
        GetDesktopMode(&w, &h, &depth);
        add(depth);
        // A window uses the desktop's depth, so it is written into the race mode itself and not
        // just displayed. It is the only entry, hence row 0 and a disabled button.
        race.colourDepth = depth;
        gColourDepth = depth;
        mColourDepth->SelectItem(0, 1);
        mColourDepth->SyncWithGameRules();
        mColourDepth->Enable(0);
    }
}

// A new resolution or depth: only a slot the device reports in use becomes
// the race mode.
void GraphicsScreen::ApplyModeSettings() {
    // A button without a choice leaves -1 in its setting, and that must not reach the mode blocks.
    if (gScreenModeIndex < 0 || gColourDepth < 0) return;
    const ZOLT::DeviceCapabilities* caps = sModeTable ? sModeTable() : nullptr;
    // The index is checked against the table's size before it is used to read a slot.
    if (!caps || gScreenModeIndex >= ZOLT::kMaxDisplayModes || !caps->modes[gScreenModeIndex].inUse) return;
    DisplayModeBlock& race = RenderCapabilities::Block(false);
    DisplayModeBlock& frontEnd = RenderCapabilities::Block(true);
    const ZOLT::DisplayModeEntry& mode = caps->modes[gScreenModeIndex];
    race.index = gScreenModeIndex;
    race.colourDepth = gColourDepth;
    race.width = int32_t(mode.width);
    race.height = int32_t(mode.height);
    // Compared before the front end's depth is overwritten. The front end shares the depth with
    // the race but keeps its own size, so a change of resolution alone does not reset the display.
    const bool depthChanged = frontEnd.colourDepth != gColourDepth;
    frontEnd.colourDepth = gColourDepth;
    if (depthChanged && GraphicsDeviceExists()) {
        ApplyDisplayMode(true);
        // After the mode change the menus' 640 x 480 space is mapped onto the front end's real
        // size again.
        GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, frontEnd.width, frontEnd.height));
    }
    // Both lists are rebuilt because each depends on the other's choice: resolutions on the race
    // depth, depths on the race size.
    FillResolutionList();
    FillColourDepthList();
    RenderCapabilities::Save();
    if (LOD* lod = GetSubsystem<LOD>(SLOT_LOD)) lod->LoadSettings();
}

void GraphicsScreen::CheckDetailLimit(GSliderBar* slider, int kind, int setting) {
    // The kinds are 0 for the car, 1 for the track and 2 for the effects, as OnChildEvent passes
    // them. With a limit of 2, a slider moved to 3 goes back to 2, and 2 is stored as the setting.
    const int limit = GetHardwareDetailLimit(kind);
    if (slider->GetPos() <= limit) return;
    if (Audio* audio = TheAudio()) audio->PlayFrontEndSound(kLimitSound, kLimitSoundVolume);
    // If this reports another slider change, the nested call finds the position at the limit and
    // returns.
    slider->SetPos(limit);
    if (GameRules* rules = GetGameRules()) rules->SetSetting(setting, limit);
    // The box comes last, so slider and setting are already within the limit while it waits for
    // the player.
    MMsgBox box(GUIStr(kTxtNoVideoHWSupport), MSGBOX_OK);
    box.DoModal();
}

void GraphicsScreen::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    GWidget::OnChildEvent(child, event, a, b);
    // The base class has seen the event by now. The page itself acts only when the low byte of b
    // is zero.
    if (!child || event == GEVENT_MOUSEIDLE || (b & 0xFF) != 0) return;
    if (event == LEVENT_SELCHANGED || event == CEVENT_ITEMSELECTED) {
        // Events from the page's own rebuilding are ignored; only a choice made outside it changes
        // the race mode.
        if ((child == mResolution || child == mColourDepth) && !gFillingLists) ApplyModeSettings();
        return;
    }
    if (event != SLEVENT_SLIDERCHANGED) return;
    if (child == mBrightness) {
        // The reverse of OnInitialUpdate: position 115 becomes a scale of 1.15.
        float scale = float(mBrightness->GetPos()) * 0.01f;
        gGamma = mBrightness->GetPos();
        SetGammaScale(&scale);
        // Stored after the call, which gets the scale by address, so a value changed through that
        // pointer would be the one kept.
        gRenderSettings.gammaScale = scale;
    } else if (child == mCarDetail) {
        CheckDetailLimit(mCarDetail, 0, kSettingCarDetail);
    } else if (child == mTrackDetail) {
        CheckDetailLimit(mTrackDetail, 1, kSettingTrackDetail);
    } else if (child == mEffects) {
        CheckDetailLimit(mEffects, 2, kSettingEffectsDetail);
    }
}

int GraphicsScreen::OnExit(int code, GUI* target) {
    RenderCapabilities::Save();
    if (LOD* lod = GetSubsystem<LOD>(SLOT_LOD)) lod->LoadSettings();
    return GWidget::OnExit(code, target);
}

// A page is left without an exit of its own (the view turns to another page,
// the screen goes): the detail levels are read again all the same.
void GraphicsScreen::OnEnd() {
    if (LOD* lod = GetSubsystem<LOD>(SLOT_LOD)) lod->LoadSettings();
    GWidget::OnEnd();
}

// ---------------------------------------------------------------- handlers and classes

namespace {

GResult UpdateDisplayDataHook(GUI* widget, int, GParam, GParam) { return OptionsScreen::UpdateDisplayData(widget); }

// The credits page's scroll keys go to the widget "<credits>" of the view's
// page "Credits" when a layout gives one. The keys arrive at the page chooser,
// the view or the page itself, whichever holds the focus: the view is found
// beside the nearest ancestor that has it.
GUI* CreditsPageChild(GUI* widget) {
    GUI* view = nullptr;
    // The search starts at the widget's parent and ends at the first ancestor that finds a view.
    // Each missing link gives null, and the key handlers then do nothing.
    for (GUI* w = widget ? widget->GetParent() : nullptr; w && !view; w = w->GetParent()) view = w->FindChild("<VIEW>");
    GUI* page = view ? view->FindChild("Credits") : nullptr;
    return page ? page->FindChild("<credits>") : nullptr;
}

QRZCredits* CreditsOf(GUI* widget) {
    GUI* credits = CreditsPageChild(widget);
    return credits && credits->IsKindOf(QRZCredits::StaticClassName()) ? static_cast<QRZCredits*>(credits) : nullptr;
}

// Down fast-forwards the roll, Up rewinds it; letting go gives the normal speed.
GResult ScrollCredits(GUI* widget, int, GParam a, GParam) {
    // The credits are looked up again for each key, so no pointer is kept that could outlive the
    // page.
    QRZCredits* credits = CreditsOf(widget);
    if (credits && a == GKEY_DOWN) credits->FastForward();
    if (credits && a == GKEY_UP) credits->Rewind();
    return 0;
}

GResult RestoreScrollCredits(GUI* widget, int, GParam a, GParam) {
    QRZCredits* credits = CreditsOf(widget);
    // Only the two scroll keys restore the speed; releasing another key leaves a running scroll
    // alone.
    if (credits && (a == GKEY_DOWN || a == GKEY_UP)) credits->RestoreSpeed();
    return 0;
}

GResult SetFocusRace(GUI*, int, GParam, GParam) {
    // Only the flag changes here. The page's next idle pass sets the volume, provided music is
    // playing.
    AudioScreen::sRacePreview = 1;
    return 0;
}

GResult SetFocusMenu(GUI*, int, GParam, GParam) {
    AudioScreen::sRacePreview = 0;
    return 0;
}

}  // namespace

void RegisterOptionsHandlers() {
    // The static entries are built on the first call only, so calling this again registers nothing
    // twice, and they last until the program ends.
    static GHookEntry update(&GWidget::StaticClassName, &UpdateDisplayDataHook, "OptionsScreen::UpdateDisplayData",
                             GEVENT_FOCUSSET, "GEVENT_FOCUSSET");
    static GHookEntry scroll(&GWidget::StaticClassName, &ScrollCredits, "Options_ScrollCredits", GEVENT_KEYDOWN,
                             "GEVENT_KEYDOWN");
    static GHookEntry restore(&GWidget::StaticClassName, &RestoreScrollCredits, "Options_RestoreScrollCredits",
                              GEVENT_KEYUP, "GEVENT_KEYUP");
    static GHookEntry race(&GWidget::StaticClassName, &SetFocusRace, "AudioScreen_SetFocusRace", GEVENT_FOCUSSET,
                           "GEVENT_FOCUSSET");
    static GHookEntry menu(&GWidget::StaticClassName, &SetFocusMenu, "AudioScreen_SetFocusMenu", GEVENT_FOCUSSET,
                           "GEVENT_FOCUSSET");
}
