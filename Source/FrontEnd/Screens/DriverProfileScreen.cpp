/*
 * Runs the page where player 1's profile is created, loaded, saved and deleted and its statistics
 * are listed. OnBegin finds the controls, shows the loaded profile's name and fills the list, and
 * OnInitialUpdate goes straight to creating a profile when no name is shown. Button presses arrive
 * in OnChildEvent and lead to the four profile actions, which talk to the player through Ask,
 * AskName and ChooseProfile, where an answer of 2 means yes. The text of the name control doubles
 * as the mark that a profile is loaded. Refresh picks up player 1's profile again and rebuilds the
 * rows of the selected page through BuildPage.
 */
#include "Source/FrontEnd/Screens/DriverProfileScreen.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include <utility>

#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/PlayerProfile.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "Source/FrontEnd/Text/TextArgs.h"
#include "Source/FrontEnd/Widgets/ValueControls.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Track/TrackManager.h"
#include "gui/GClassRegistry.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GEditText.h"
#include "gui/widgets/GListBox.h"
#include "gui/widgets/GText.h"

namespace {

// Refresh accepts pages 0 to 7, which are the cases of BuildPage; a new page needs both changed.
constexpr int kStatPages = 8;
constexpr int kStatCars = 3;
constexpr int kMusicCategory = 4;
constexpr int kMusicFadeMs = 500;

// While this is set, Ask, AskName and ChooseProfile hand it the prompt instead of opening a box
// and return its answer as it stands. Null means real boxes.
ProfilePromptHook gPromptHook = nullptr;

// Texts are looked up by their key in our own key table.
GUIStr Text(const char* key) {
    // A key the table does not hold gives an empty string, so callers can add the result to a row
    // without a check.
    int number = 0;
    if (LookupTextKey(key, &number) < 0) return GUIStr();
    return GUIStr(uint32_t(number));
}

GUIStr TextWith(const char* key, const GUIStr& name) { return FillTextArgs(Text(key), {name}); }

// Two sentences in one box.
GUIStr Joined(const GUIStr& first, const GUIStr& second) {
    GUIStr text(first);
    text += " ";
    text += second;
    return text;
}

// Callers compare the answer with 2 for yes, so a hook has to return 2 to let an action go on.
int Ask(const GUIStr& text, uint32_t flags) {
    ProfilePrompt prompt;
    prompt.kind = ProfilePrompt::kBox;
    prompt.text = text;
    prompt.flags = flags;
    if (gPromptHook) return gPromptHook(prompt);
    MMsgBox box(text, flags);
    return box.DoModal();
}

// The name goes in as the suggested text and comes back as the typed one, but only on answer 2;
// after any other answer it is unchanged. A hook gets a pointer to the same string and writes the
// new name there itself.
int AskName(GUIStr& name) {
    ProfilePrompt prompt;
    prompt.kind = ProfilePrompt::kName;
    prompt.text = Text("kTxtEnterNameForNewDriverProfile");
    prompt.name = &name;
    if (gPromptHook) return gPromptHook(prompt);
    MMsgBoxInput input;
    // The input box hangs from the root of the widget that is modal now, or has no parent when
    // there is none.
    input.parent = GUI_GetModalWidget() ? GUI_GetModalWidget()->GetRoot() : nullptr;
    input.templateName = "CreateProfile";
    input.title = "New Profile";
    input.text = prompt.text;
    input.editText = name;
    input.maxChars = uint32_t(kProfileNameInputMax);
    input.filter = FILTER_FORFILENAME;
    const int answer = MMsgBox::RunInput(input);
    if (answer == 2) name = input.result;
    return answer;
}

// Without game rules the units are miles.
bool Metric() {
    const GameRules* rules = GetGameRules();
    return rules && rules->GetSetting(kSettingMetricUnits) != 0;
}

// The cast drops the fraction: 20.5 m/s is 73.8 km/h and shows as 73, or 45.86 mph and shows as
// 45.
int SpeedInUnits(float metresPerSecond) {
    return int(metresPerSecond * (Metric() ? 3.6f : 2.23699f));
}

GUIStr UnitText() { return Text(Metric() ? "kTxtKPH" : "kTxtMPH"); }

GUIStr Number(const char* key, int value) { return FillTextArgs(Text(key), {value}); }
GUIStr WinsOf(const char* key, int wins, int races) { return FillTextArgs(Text(key), {wins, races}); }

// "<name><colon>  <speed> <unit>" for the car and track rows.
GUIStr SpeedRow(const GUIStr& name, float speed, bool blankBeforeUnit) {
    GUIStr row(name);
    row += Text("kTxtColon");
    char digits[32];
    // Car rows ask for the blank before the unit and track rows do not, so 45 becomes "  45 " or "
    // 45" before the unit text is added.
    std::snprintf(digits, sizeof digits, blankBeforeUnit ? "  %d " : "  %d", SpeedInUnits(speed));
    row += digits;
    row += UnitText();
    return row;
}

void AddRow(GListItemTable& rows, const GUIStr& text) { rows.AddItem(GListItem(text)); }

// The award numbers rise with the medal: AWARD2 is counted as gold, AWARD1 as silver and AWARD0 as
// bronze. The tree picks which events are counted.
void AddMedalRows(GListItemTable& rows, const PlayerProfile& profile, int tree) {
    AddRow(rows, Number("kTxtGoldMedNum", profile.CountEventsWithStatus(tree, EVENT_AWARD2)));
    AddRow(rows, Number("kTxtSilvMedNum", profile.CountEventsWithStatus(tree, EVENT_AWARD1)));
    AddRow(rows, Number("kTxtBronzeMedNum", profile.CountEventsWithStatus(tree, EVENT_AWARD0)));
}

GUIStr FileNameOf(const GUIStr& name) {
    GUIStr file(name);
    file += kProfileExtension;
    return file;
}

// Null when there are no game rules, so callers test it before use.
PlayerProfile* Player1() {
    GameRules* rules = GetGameRules();
    return rules ? rules->GetDriverProfile(0) : nullptr;
}

// Both name fields of player 1's profile.
void NamePlayer1(const GUIStr& name) {
    PlayerProfile* profile = Player1();
    // The conversion works on a copy, so the caller's string keeps its form. A name that cannot be
    // made narrow leaves both fields as they were, and one too long for a field is cut to fit with
    // its terminator.
    GUIStr narrow(name);
    if (!profile || !narrow.MakeNarrow()) return;
    const char* text = narrow.GetNarrow() ? narrow.GetNarrow() : "";
    std::snprintf(profile->mName, sizeof profile->mName, "%s", text);
    std::snprintf(profile->mSecondName, sizeof profile->mSecondName, "%s", text);
}

// Gives null when the tag is absent or belongs to a widget of another class; the kind check is
// what makes the static cast valid. The screen's code tests the pointers it dereferences.
template <class T>
T* ChildOf(GUI* parent, const char* tag, GClassId classId) {
    GUI* child = parent->FindChild(tag);
    return child && child->IsKindOfClass(classId) ? static_cast<T*>(child) : nullptr;
}

}  // namespace

// The hook that was set before is returned so that the caller can put it back.
ProfilePromptHook SetProfilePromptHook(ProfilePromptHook hook) {
    const ProfilePromptHook previous = gPromptHook;
    gPromptHook = hook;
    return previous;
}

void DriverProfileScreen::BindChildren() {
    mNew = ChildOf<GButton>(this, "<NEW>", &GButton::StaticClassName);
    mDelete = ChildOf<GButton>(this, "<DELETE>", &GButton::StaticClassName);
    mLoad = ChildOf<GButton>(this, "<LOAD>", &GButton::StaticClassName);
    mSave = ChildOf<GButton>(this, "<SAVE>", &GButton::StaticClassName);
    mCurrent = ChildOf<GText>(this, "<CURRP>", &GText::StaticClassName);
    mStats = ChildOf<GListBox>(this, "<DSTATS>", &GListBox::StaticClassName);
    mPages = ChildOf<GToggleButton>(this, "<DPL>", &GToggleButton::StaticClassName);
}

GResult DriverProfileScreen::OnBegin() {
    const GResult result = GWidget::OnBegin();
    BindChildren();
    // Our own toggle class is set through SetSelection; a plain one needs a row to exist before
    // its first can be selected.
    if (mPages && mPages->IsKindOf(ToggleButton::StaticClassName()))
        static_cast<ToggleButton*>(mPages)->SetSelection(0);
    else if (mPages && mPages->GetRowCount() > 0)
        mPages->SelectItem(0, 1);
    if (mCurrent) {
        // A profile whose file the player deleted is no longer loaded.
        const PlayerProfile* profile = Player1();
        // The profile can stay in memory after its file is gone, so the pointer alone does not
        // tell. The empty name then makes HasCurrentName false, which sends OnInitialUpdate to
        // NewProfile and makes SaveProfile refuse.
        const bool loaded = profile && GetProfileTie() != ProfileTie::kDeleted;
        mCurrent->SetText(GUIStr(loaded ? profile->mName : ""));
    }
    // Both tables are fetched before Refresh because it passes them to BuildPage. Either may be
    // null: car rows then lack their names, and the track pages have no rows.
    mCars = GetCarTable();
    mTracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    Refresh();
    return result;
}

void DriverProfileScreen::OnInitialUpdate() {
    GWidget::OnInitialUpdate();
    if (!HasCurrentName()) NewProfile();
    Refresh();
}

bool DriverProfileScreen::HasCurrentName() const { return mCurrent && mCurrent->GetText().GetLength() > 0; }

void DriverProfileScreen::ShowCurrentName(const GUIStr& name) {
    if (mCurrent) mCurrent->SetText(name);
}

void DriverProfileScreen::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    if ((event == BEVENT_PRESSED || event == CEVENT_ITEMSELECTED) && child) {
        if (child == mPages) {
            Refresh();
        } else if (child->IsKindOfClass(&GButton::StaticClassName)) {
            // A control that was not found is null and cannot match here, since child was checked
            // to be non-null.
            if (child == mNew)
                NewProfile();
            else if (child == mDelete)
                DeleteProfile();
            else if (child == mLoad)
                LoadProfile();
            else if (child == mSave)
                SaveProfile();
        }
    }
    // The base class gets the event in every case, after the page has acted on it.
    GWidget::OnChildEvent(child, event, a, b);
}

// Asks until a name is usable or the player cancels, then installs a new profile as player 1's,
// saves it, and puts the earlier one back if the save fails.
void DriverProfileScreen::NewProfile() {
    GameRules* rules = GetGameRules();
    PlayerProfile* current = Player1();
    if (!rules || !current) return;
    GUIStr name;
    for (;;) {
        // Set again on each round, so after a refusal the prompt offers the default name, not the
        // refused one.
        name = Text("kTxtDefaultPlayerName");
        if (AskName(name) != 2 || !name.MakeNarrow()) return;
        const char* text = name.GetNarrow() ? name.GetNarrow() : "";
        const GUIStr file = FileNameOf(name);
        const char* fileText = file.GetNarrow() ? file.GetNarrow() : "";
        // Three states: null accepts the name, a text key shows that message and asks again, and
        // the empty string, set when the player declines to overwrite, asks again without a
        // message.
        const char* refusal = nullptr;
        if (!*text || strcasecmp(fileText, "*.sav") == 0)
            refusal = "kTxtNameNotValid";
        else if (std::strchr(text, '/') || !IsValidProfileName(text))
            // Anything that cannot safely name a file is refused as the slash is.
            refusal = "kTxtInvalidCharacters";
        // Any file of that name is asked about, a damaged one too; the new
        // profile is then written over it in one step, so a failed write
        // keeps the old one.
        if (!refusal) {
            const ProfileFileInfo info = InspectProfileFile(fileText);
            if (info.readOnly) {
                refusal = "kTxtDrivProfNotSav";
            } else if (info.exists) {
                GUIStr question = TextWith("kTxtDrivProfExist", name);
                if (!info.valid) question = Joined(TextWith("kTxtProfCorrupt", name), question);
                if (Ask(question, MSGBOX_YESNO) != 2) refusal = "";
            }
        }
        if (!refusal) break;
        if (*refusal) Ask(TextWith(refusal, name), MSGBOX_OK | MSGBOX_SOUND);
        // Nobody can answer the prompt again in an unattended run.
        if (!gPromptHook && MMsgBox::IsUnattended()) return;
    }
    // One block takes the new profile and the other keeps player 1's present state for a failed
    // save. Both come from the game's allocator and must go back through GameFree on every path
    // from here on.
    auto* fresh = new ("new driver profile", CLASS_UI) PlayerProfile();
    auto* backup = new ("driver profile backup", CLASS_UI) PlayerProfile();
    if (!fresh || !backup) {
        if (fresh) GameFree(fresh);
        if (backup) GameFree(backup);
        Ask(TextWith("kTxtUnabSavProf", name), MSGBOX_OK | MSGBOX_SOUND);
        return;
    }
    *backup = *current;
    // The block after the transmission choice: the bindings and camera.
    std::memcpy(reinterpret_cast<char*>(fresh) + offsetof(PlayerProfile, mBindings),
                reinterpret_cast<const char*>(current) + offsetof(PlayerProfile, mBindings), 104);
    // SaveProfileFile is given just a file name, so the new profile has to be player 1's before
    // the save. It is named in place and then copied back to fresh, so the block installed again
    // after the save carries the name too.
    rules->SetDriverProfile(0, *fresh);
    NamePlayer1(name);
    *fresh = *Player1();
    Ask(TextWith("kTxtProfCreat", name), MSGBOX_OK);
    const GUIStr file = FileNameOf(name);
    if (SaveProfileFile(file.GetNarrow())) {
        Ask(TextWith("kTxtProfSaved", name), MSGBOX_OK);
        ShowCurrentName(name);
        rules->SetDriverProfile(0, *fresh);
        // Recorded after a successful save, so a failed one leaves the remembered name alone.
        WriteLastProfileName(name);
    } else {
        Ask(TextWith("kTxtUnabSavProf", name), MSGBOX_OK | MSGBOX_SOUND);
        ShowCurrentName(GUIStr(""));
        rules->SetDriverProfile(0, *backup);
    }
    GameFree(fresh);
    GameFree(backup);
    Refresh();
}

void DriverProfileScreen::SaveProfile() {
    if (!HasCurrentName()) {
        Ask(Text("kTxtNoProfSel"), MSGBOX_OK | MSGBOX_SOUND);
        return;
    }
    const PlayerProfile* profile = Player1();
    // The file name comes from the profile's own name field, not from the text on the page, which
    // is why loading and creating a profile both set that field.
    const GUIStr name(profile ? profile->mName : "");
    const GUIStr file = FileNameOf(name);
    // A read-only file ends the save and a damaged one needs a yes. A file that does not exist
    // meets neither test and is written without a question.
    const ProfileFileInfo info = InspectProfileFile(file.GetNarrow());
    if (info.readOnly) {
        Ask(TextWith("kTxtDrivProfNotSav", name), MSGBOX_OK | MSGBOX_SOUND);
        Refresh();
        return;
    }
    // A damaged file (or one of a newer version) is replaced only when the
    // player says so.
    if (info.exists && !info.valid &&
        Ask(Joined(TextWith("kTxtProfCorrupt", name), TextWith("kTxtOverwriteProf", name)),
            MSGBOX_YESNO | MSGBOX_FOCUSSECOND) != 2) {
        Refresh();
        return;
    }
    // With no profile the save is skipped and the player gets the same failure message.
    if (profile && SaveProfileFile(file.GetNarrow())) {
        Ask(TextWith("kTxtProfSaved", name), MSGBOX_OK);
        WriteLastProfileName(name);
    } else {
        Ask(TextWith("kTxtUnabSavProf", name), MSGBOX_OK | MSGBOX_SOUND);
    }
    Refresh();
}

// Returns -1 when there are no profiles, a separate code when the box could not be made, and
// otherwise the answer, with 2 for a choice. Both callers test for a negative value first, then
// for 2.
int DriverProfileScreen::ChooseProfile(const char* titleKey, GUIStr& chosen) {
    ProfileChooser chooser(GetRoot(), Text(titleKey));
    // Without its box nothing can be chosen, though profiles may be there.
    if (!chooser.GetBox()) return kFlowCannotRun;
    if (chooser.GetCount() == 0) return -1;
    GToggleButton* list = chooser.GetList();
    // The first row is selected up front, so a single profile is taken at once: the answer stays 2
    // and no chooser opens. With two or more rows the player is asked.
    list->SelectItem(0, 1);
    int answer = 2;
    if (list->GetRowCount() > 1) {
        ProfilePrompt prompt;
        prompt.kind = ProfilePrompt::kChooser;
        prompt.text = "Load Profile";
        prompt.choices = list;
        answer = gPromptHook ? gPromptHook(prompt) : chooser.Run();
    }
    // Filled in after a cancel as well, so callers must look at the answer before they use the
    // name.
    chosen = chooser.GetChosen();
    return answer;
}

void DriverProfileScreen::DeleteProfile() {
    GUIStr name;
    const int answer = ChooseProfile("kTxtDeleteProfile", name);
    if (answer < 0) {
        Ask(Text("kTxtNoProfilesFound"), MSGBOX_OK);
        return;
    }
    if (answer != 2) return;
    if (name.GetLength() == 0) {
        Ask(Text("kTxtNoProfSel"), MSGBOX_OK | MSGBOX_SOUND);
        return;
    }
    const GUIStr file = FileNameOf(name);
    const ProfileFileInfo info = InspectProfileFile(file.GetNarrow());
    // Tested before the question, so the player is not asked to confirm a deletion that is then
    // refused.
    if (info.readOnly) {
        Ask(Joined(TextWith("kTxtUnabDelProf", name), TextWith("kTxtDrivProfNotSav", name)), MSGBOX_OK | MSGBOX_SOUND);
        return;
    }
    GUIStr question = TextWith("kTxtSurDeleteProfile", name);
    // A damaged file can still be deleted; the question just says so first.
    if (info.exists && !info.valid) question = Joined(TextWith("kTxtProfCorrupt", name), question);
    if (Ask(question, MSGBOX_YESNO | MSGBOX_FOCUSSECOND) != 2) return;
    if (DeleteProfileFiles(file.GetNarrow()) == 1) {
        // The profile shown as loaded, when it was this one, is loaded no more.
        if (GetProfileTie() == ProfileTie::kDeleted) ShowCurrentName(GUIStr(""));
        Ask(TextWith("kTxtProfDel", name), MSGBOX_OK);
    } else {
        Ask(TextWith("kTxtUnabDelProf", name), MSGBOX_OK | MSGBOX_SOUND);
    }
    Refresh();
}

void DriverProfileScreen::LoadProfile() {
    GUIStr name;
    const int answer = ChooseProfile("kTxtLoadProfile", name);
    if (answer < 0) {
        if (Ask(Text("kTxtNoDrivProfFound"), MSGBOX_YESNO) == 2) {
            NewProfile();
            Refresh();
        }
        return;
    }
    bool loaded = false;
    ProfileFileInfo info;
    if (answer == 2 && name.GetLength() > 0) {
        // Inspected before the load because both outcomes use the result: a failed load tells
        // whether the file was there, and a successful one warns when it is read-only.
        info = InspectProfileFile(FileNameOf(name).GetNarrow());
        loaded = LoadProfileFile(FileNameOf(name).GetNarrow());
        if (loaded) ShowCurrentName(name);
    }
    if (answer == 2 && !loaded) {
        // Say which profile could not be taken, and why when it is there.
        GUIStr question = Text("kTxtUnableToLoadProfile");
        if (info.exists) question = Joined(TextWith("kTxtProfCorrupt", name), question);
        if (Ask(question, MSGBOX_YESNO) == 2) NewProfile();
    }
    if (loaded) {
        GUIStr notice = TextWith("kTxtProfLoad", name);
        if (info.readOnly) notice = Joined(notice, TextWith("kTxtDrivProfNotSav", name));
        Ask(notice, MSGBOX_OK);
        // The name chosen from the list replaces the one stored in the profile. SaveProfile builds
        // its file name from that field, so a profile whose file was renamed is saved back to the
        // file it was loaded from.
        NamePlayer1(name);
        ShowCurrentName(name);
        WriteLastProfileName(name);
    }
    Refresh();
}

// Appends the page's rows to whatever the table holds, so Refresh clears it first. A page number
// without a case adds nothing.
void DriverProfileScreen::BuildPage(int page, const PlayerProfile& profile, const CarTable* cars,
                                    const TrackManager* tracks, GListItemTable& rows) {
    const ProfileStats& s = profile.mStats;
    switch (page) {
    case 0: {
        // The row order is not the index order: index 0 is single races, 1 is lap knockouts and 2
        // is tournaments.
        AddRow(rows, WinsOf("kTxtSingleRacesWonDisplayString", s.mWinsByType[0], s.mRacesByType[0]));
        AddRow(rows, WinsOf("kTxtTournamentsWon", s.mWinsByType[2], s.mRacesByType[2]));
        AddRow(rows, WinsOf("kTxtLapKnockoutsWonDisplayString", s.mWinsByType[1], s.mRacesByType[1]));
        AddRow(rows, Number("kTxtRewardsUnlocked", profile.mUnlockCount));
        // Trees 2 and 4 are the ones pages 5 and 6 count medals for; here only the gold awards
        // count.
        AddRow(rows, Number("kTxtBrakhansWonDisplayString", profile.CountEventsWithStatus(2, EVENT_AWARD2)));
        AddRow(rows, Number("kTxtChampionshipsWonDisplayString", profile.CountEventsWithStatus(4, EVENT_AWARD2)));
        AddRow(rows, Number("kTxtGetawayNum", s.mEscapes));
        AddRow(rows, Number("kTxtTicketsReceivedDisplayString", s.mTimesBusted));
        AddRow(rows, Number("kTxtTicketsWrittenDisplayString", s.mBustsMade));
        // The total time is counted in sixtieths of a second. A total of 7200 over 3000 metres
        // gives 120 seconds and 25 m/s, shown as 55 mph. Below 60 the seconds are 0, and the
        // average is set to 0 instead of dividing.
        const int seconds = s.mTotalTime / 60;
        const float average = seconds > 0 ? s.mTotalDistance / float(seconds) : 0.0f;
        for (const auto& speed : {std::make_pair("kTxtTopSpeedCol", s.mTopSpeed),
                                  std::make_pair("kTxtAverageSpeed", average)}) {
            GUIStr row = Number(speed.first, SpeedInUnits(speed.second));
            row += " ";
            row += UnitText();
            AddRow(rows, row);
        }
        break;
    }
    case 1:
    case 2:
        for (int i = 0; i < kStatCars; ++i) {
            const float figure = page == 1 ? s.mCarTopSpeed[i] : s.mCarAverageSpeed[i];
            // Cars without a recorded speed get no row. Written as a negated test, it also skips a
            // value that is not a number.
            if (!(figure > 0.0f)) continue;
            // The stats are indexed by car slot, so the slot is turned into a car id and that into
            // a text id. A negative id leaves the name empty but keeps the speed.
            const int textId = cars ? cars->GetDisplayNameId(cars->GetCarId(i)) : -1;
            AddRow(rows, SpeedRow(textId >= 0 ? GUIStr(uint32_t(textId)) : GUIStr(""), figure, true));
        }
        break;
    case 3:
    case 4: {
        const int count = tracks ? tracks->GetTrackCount() : 0;
        // Bounded by both the track list and the number of tracks the profile has room for, since
        // either may be the smaller.
        for (int i = 0; i < count && i < kProfileTracks; ++i) {
            const float figure = page == 3 ? s.mTrackTopSpeed[i] : s.mTrackAverageSpeed[i];
            const TrackListEntry* track = tracks->GetTrack(i);
            if (!(figure > 0.0f) || !track) continue;
            AddRow(rows, SpeedRow(track->displayName >= 0 ? GUIStr(uint32_t(track->displayName)) : GUIStr(""),
                                  figure, false));
        }
        break;
    }
    case 5:
        AddRow(rows, Number("kTxtQRRaces", s.mPursuitRaces));
        AddMedalRows(rows, profile, 2);
        break;
    case 6:
        AddRow(rows, Number("kTxtChampionshipRaces", s.mChampionshipRaces));
        AddMedalRows(rows, profile, 4);
        break;
    case 7: {
        // The order of the keys is the difficulty index used by the win and race counts, so the
        // two must change together.
        const char* const keys[kDifficulties] = {"kTxtBeginnerNum", "kTxtIntermedNum", "kTxtAdvancedNum"};
        for (int d = 0; d < kDifficulties; ++d)
            AddRow(rows, WinsOf(keys[d], s.mWinsByDifficulty[d], s.mRacesByDifficulty[d]));
        break;
    }
    default:
        break;
    }
}

void DriverProfileScreen::Refresh() {
    mProfile = Player1();
    int page = 0;
    if (mPages) {
        // The page is the value stored in the selected row, not the row's position, so rows can be
        // reordered freely. No selection gives -1, which builds no page; without the toggle, page
        // 0 is shown.
        const int row = mPages->GetFirstSelected();
        page = row >= 0 ? mPages->GetItemValue(row, 0) : -1;
    }
    if (mStats) {
        GListItemTable& rows = mStats->GetTable();
        rows.Clear();
        if (mProfile && page >= 0 && page < kStatPages) BuildPage(page, *mProfile, mCars, mTracks, rows);
        // Covers a missing profile, no valid page and a page with nothing recorded, so the list is
        // not left blank.
        if (rows.GetRowCount() == 0) AddRow(rows, Text("kTxtNone"));
    }
    // Every refresh also sets the music volume again, scaled from its base volume for the music
    // category, with a fade of half a second.
    if (Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO))
        audio->SetMusicVolume(Audio::ScaleVolume(audio->GetMusicBaseVolume(), kMusicCategory, 127), kMusicFadeMs);
}

namespace {

// A menu button's way to the driver profile screen.
GResult FE_DriverProfile(GUI* widget, int, GParam, GParam) {
    GUI* screen = widget ? widget->GetRoot() : nullptr;
    if (!screen) return 0;
    // The profile screen is pushed before the current one exits with the next-screen code, so it
    // is already waiting when the front end moves on.
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->PushScreen(GUIStr("DriverProfile"), GUIStr("GInterface"));
    screen->Exit(kFlowNextScreen);
    return 0;
}

}  // namespace

void RegisterDriverProfileHandlers() {
    // As a static local the entry is built on the first call and lasts for the rest of the run;
    // later calls do not register the handler again.
    static GHookEntry open(&GButton::StaticClassName, &FE_DriverProfile, "FE_DriverProfile", BEVENT_PRESSED,
                           "BEVENT_PRESSED");
}
