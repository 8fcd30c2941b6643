/*
 * Runs the track choice: the player picks a track and direction, buys the pair if it is locked,
 * and goes on to the car selection or collects races for a tournament. OnBegin binds the widgets
 * and restores the profile's last choice; Refresh reads spin control and wheel into mTrack and
 * mDirection and passes them to settings, profile, track manager and labels. OnIdle calls it when
 * settings and screen disagree. Next, Back and Escape lead to OnExit, which decides whether the
 * screen is really left. The list box itself holds the tournament's races until WriteRaceList
 * copies them to the event.
 */
#include "Source/FrontEnd/Screens/TrackSelectScreen.h"

#include <cstdio>
#include <cstring>

#include "Source/Audio/Audio.h"
#include "Source/Audio/Speech.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Hud/MTicker.h"
#include "Source/FrontEnd/InRace/RaceDialogParts.h"
#include "Source/FrontEnd/Screens/TrackScreenWidgets.h"
#include "Source/FrontEnd/Text/TextArgs.h"
#include "Source/FrontEnd/Widgets/LapList.h"
#include "Source/FrontEnd/Widgets/ValueControls.h"
#include "Source/World/Track/TrackManager.h"
#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GImage.h"
#include "gui/widgets/GListBox.h"

namespace {

using racedialog::Txt;

constexpr int kRaceTypeTournament = 2;
constexpr int kRaceTypeFreeRun = 5;
constexpr int kAlertSound = 66;
constexpr int kAlertVolume = 63;
constexpr int kMaxLapChoice = 8;
constexpr int kMaxWordLaps = 15;  // the race set-up word keeps four bits of laps
constexpr float kMilesPerKilometre = 0.621504f;
constexpr int kTickerCopies = 4;
constexpr float kTickerSeconds = 100.0f;
// One unlock flag for every track and direction; Owns and Purchase check their index against this
// count.
constexpr int kTrackFlags = kProfileTracks * kProfileVariants;

GUIStr Spaces(int n) {
    GUIStr text;
    for (int i = 0; i < n; ++i) text += Txt("kTxtSpace");
    return text;
}

void ShowEnabled(GUI* widget, bool on) {
    if (!widget) return;
    widget->Show(on ? 1 : 0);
    widget->Enable(on ? 1 : 0);
}

void StopSpeech() {
    Speech* speech = GetSubsystem<Speech>(SLOT_SPEECH);
    if (speech && speech->IsStreamPlaying()) speech->Stop();
}

int Setting(int n) { return GetGameSetting(n); }

// A setting of 0 or less gives 2 laps and one above 8 gives 8, so the result fits the rows
// FillLaps builds.
int DefaultLaps() {
    const int laps = Setting(kSettingLaps);
    return laps <= 0 ? 2 : laps > kMaxLapChoice ? kMaxLapChoice : laps;
}

int AskWithMessageBox(const GUIStr& text) {
    MMsgBox box(text, MSGBOX_OKCANCEL);
    return box.DoModal();
}

}  // namespace

// Purchase asks through this pointer. A replacement must return kFlowAccept for yes; a null
// pointer counts as no.
TrackSelectScreen::AskFunction TrackSelectScreen::sAskPurchase = &AskWithMessageBox;

TrackSelectScreen::TrackSelectScreen(void* ignored) : GInterface(ignored) {
    mTracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    GameRules* rules = GetGameRules();
    mProfile = rules ? rules->GetDriverProfile(0) : nullptr;
    if (const TrackListEntry* t = Record(HeldTrack(0))) mTrackName.TrySetTextId(uint32_t(t->displayName));
}

// ---------------------------------------------------------------- the track table

const TrackListEntry* TrackSelectScreen::Record(int track) const {
    const TrackListEntry* t = mTracks ? mTracks->GetTrack(track) : nullptr;
    // An entry with an empty name counts as not held, the same as no entry.
    return t && t->name[0] ? t : nullptr;
}

// Replaces a track the table lacks by the first one it holds, so a profile or event that names it
// still leads to a usable track. With nothing held the answer is 0, and Record stays null for it.
int TrackSelectScreen::HeldTrack(int track) const {
    if (Record(track)) return track;
    const int count = mTracks ? mTracks->GetTrackCount() : 0;
    for (int i = 0; i < count; ++i)
        if (Record(i)) return i;
    return 0;
}

// The flags lie track by track with the directions side by side: with four directions, track 3 in
// direction 2 is flag 14. The array is read only after the range tests, and without a profile
// nothing is owned.
bool TrackSelectScreen::Owns(int track, int direction) const {
    const int index = track * kProfileVariants + direction;
    return mProfile && track >= 0 && direction >= 0 && direction < kProfileVariants && index < kTrackFlags &&
           mProfile->mTrackUnlocked[index] != 0;
}

// Gives 0 for a track the table lacks or a direction outside 0 to 3.
int TrackSelectScreen::PriceOf(int track, int direction) const {
    const TrackListEntry* t = Record(track);
    return t && direction >= 0 && direction < 4 ? t->prices[direction] : 0;
}

const char* TrackSelectScreen::DirectionKey(int direction) {
    switch (direction) {
        case 1: return "kTxtBackward";
        case 2: return "kTxtForwardMir";
        case 3: return "kTxtBackwardMir";
        default: return "kTxtForward";
    }
}

// Numbers below 10 get a leading zero: track 7 gives tr07, track 12 gives tr12.
GUIStr TrackSelectScreen::PreviewName(int track) {
    GUIStr name;
    name.FormatA(track < 10 ? "tr0%d" : "tr%d", track);
    return name;
}

// 5 km in miles is 3.10752 and is printed as 3.1 with a trailing space. Languages 1 to 5 get the
// comma text in place of the point.
GUIStr TrackSelectScreen::FormatLength(float kilometres, bool metric, int language) {
    char number[32];
    std::snprintf(number, sizeof number, "%0.1f ", double(metric ? kilometres : kilometres * kMilesPerKilometre));
    GUIStr out;
    const bool comma = language >= 1 && language <= 5;
    for (const char* c = number; *c; ++c) {
        if (*c == '.' && comma) out += Txt("kTxtComma");
        else out.AppendCharA(*c);
    }
    return out;
}

// ---------------------------------------------------------------- the tournament list

bool TrackSelectScreen::IsRowFilled(int row) const {
    if (!mList) return false;
    const GListItem* item = mList->GetTable().GetItem(row, 1);
    // The text in column 1 marks a row as used; column 0 cannot, as it has its number from the
    // start.
    return item && !item->mText.IsEmpty();
}

bool TrackSelectScreen::IsRaceListFull() const {
    const int rows = mList ? mList->GetRowCount() : 0;
    // Rows fill from the top and empty from the bottom, so the last row alone tells. A list
    // without rows is not full.
    return rows > 0 && IsRowFilled(rows - 1);
}

// Writes the first empty row and stops; a full list or a missing one is left as it is.
void TrackSelectScreen::AddRace(const GUIStr& trackName, int laps, int track, int direction) {
    if (!mList || IsRaceListFull()) return;
    const int rows = mList->GetRowCount();
    for (int row = 0; row < rows; ++row) {
        if (IsRowFilled(row)) continue;
        GListBoxTable& table = mList->GetTable();
        GUIStr number;
        number.FormatA("%d", row + 1);
        table.SetItem(GListItem(number), row, 0);
        // Track and direction share one item value: track 7 in direction 2 is 0x20007, which
        // WriteRaceList takes apart again.
        table.SetItem(GListItem(trackName, (direction << 16) | (track & 0xFFFF)), row, 1);
        table.SetItem(GListItem(Txt(DirectionKey(direction)), direction), row, 2);
        GUIStr lapText;
        lapText.FormatA("%d", laps);
        table.SetItem(GListItem(lapText, laps), row, 3);
        return;
    }
}

void TrackSelectScreen::RemoveLastRace() {
    if (!mList || !IsRowFilled(0)) return;
    int last = 0;
    while (last + 1 < mList->GetRowCount() && IsRowFilled(last + 1)) ++last;
    // Column 0 is left alone, so the row keeps its number; the empty text in column 1 frees it for
    // AddRace.
    for (int column = 1; column <= 3; ++column) mList->GetTable().SetItem(GListItem("", 0), last, column);
}

// The committed list into the event: the race's track, direction and laps.
void TrackSelectScreen::WriteRaceList() {
    if (!mEvent || !mList) return;
    for (int row = 0; row < mList->GetRowCount() && row < kEventRaces; ++row) {
        const GListBoxTable& table = mList->GetTable();
        const int packed = table.GetItemValue(row, 1);
        int32_t setup[7] = {};
        // Read first, because only words 0 to 2 are replaced and the other four must go back as
        // they were.
        mEvent->GetRaceSetup(row, setup);
        setup[0] = HeldTrack(packed & 0xFFFF);
        setup[1] = (packed >> 16) & 3;
        const int laps = table.GetItemValue(row, 3);
        setup[2] = laps > kMaxWordLaps ? kMaxWordLaps : laps;
        mEvent->SetRaceSetup(row, setup);
    }
}

// ---------------------------------------------------------------- begin

GResult TrackSelectScreen::OnBegin() {
    const GResult result = GInterface::OnBegin();
    // Input still queued from before this screen should not act on it.
    GUI_FlushInputMessages();
    GameRules* rules = GetGameRules();

    GUI* panel = FindChild("TournTrax");
    // Hidden unless a tournament with a list box is found below. mList and mEvent stay null in the
    // other cases, and the list methods then do nothing.
    ShowEnabled(panel, false);
    GUI* list = panel ? panel->FindChild("list") : nullptr;
    mList = nullptr;
    mEvent = nullptr;
    if (list && list->IsKindOfClass(&GListBox::StaticClassName) && Setting(kSettingRaceType) == kRaceTypeTournament &&
        rules) {
        ShowEnabled(panel, true);
        mEvent = rules->GetCurrentEventProgress();
        mList = static_cast<GListBox*>(list);
        mList->GetTable().Clear();
        const int races = mEvent ? mEvent->GetRaceCount() : 0;
        for (int i = 0; i < races; ++i) {
            // The rows are all made up front, since the row count stands for the number of races
            // to choose and IsRaceListFull tests the last one.
            const int row = mList->GetTable().AddRow();
            GUIStr number;
            number.FormatA("%d", i + 1);
            mList->GetTable().SetItem(GListItem(number), row, 0);
        }
        // OnExit sets this flag when a full list is accepted, so a later visit shows those races
        // again instead of empty rows.
        if (mEvent && rules->mTournamentSetUp) {
            for (int i = 0; i < races; ++i) {
                int32_t setup[7] = {};
                mEvent->GetRaceSetup(i, setup);
                const int track = HeldTrack(setup[0]);
                GUIStr name;
                if (const TrackListEntry* t = Record(track)) name.TrySetTextId(uint32_t(t->displayName));
                if (name.IsEmpty()) name = "-";  // a row with no text would count as empty
                AddRace(name, setup[2] == 0 ? 2 : setup[2], track, setup[1] & 3);
            }
        }
    }

    mCost = FindChild("<Cost>");
    mBank = FindChild("<BNK2>");
    mLock = FindChild("<lock>");
    ShowEnabled(mLock, false);
    mPreview = FindChild("TRCK");

    const int last = mProfile ? mProfile->mLastTrack : 0;
    // mLastTrack holds track * kProfileVariants + direction; with four variants 14 means track 3,
    // direction 2.
    mTrack = HeldTrack(last / kProfileVariants);
    if (GUI* picture = FindChild("<tracklist>"); picture && picture->IsKindOfClass(&GAnimImage::StaticClassName))
        static_cast<GAnimImage*>(picture)->mAnim.SetFrame(mTrack);
    mTrackName.Empty();
    if (const TrackListEntry* t = Record(mTrack)) mTrackName.TrySetTextId(uint32_t(t->displayName));
    if (GUI* spin = Spin()) static_cast<TypeSpinCtl*>(spin)->SetSelection(mTrack);

    // The second remainder keeps a negative value out of the result: with four variants, -1 gives
    // -1, then 3, then 3.
    mDirection = ((last % kProfileVariants) + kProfileVariants) % kProfileVariants;
    // The wheel has to be set as well, because Refresh takes the direction from it and not from
    // mDirection.
    trackscreen::SetWheelIndex(Wheel(), mDirection);

    mTicker = FindChild("<TDS>");
    // A child of another class is dropped here, as Refresh casts mTicker without a further test.
    if (mTicker && !mTicker->IsKindOfClass(&MTicker::StaticClassName)) mTicker = nullptr;
    mAdvance = FindChild("<t2>");
    // Needs mTrack and mEvent, so it comes after both are set.
    FillLaps();
    return result;
}

GResult TrackSelectScreen::HandleEvent(int event, GParam a, GParam b) {
    // The first Refresh runs here, once the selection is set and the unusable tracks are disabled.
    if (event == GEVENT_INITIALUPDATE) {
        if (GameRules* rules = GetGameRules()) rules->ReapplyAllSettings();
        if (GUI* spin = Spin()) {
            TypeSpinCtl* control = static_cast<TypeSpinCtl*>(spin);
            control->SetSelection(mTrack);
            const int type = Setting(kSettingRaceType);
            // A track the table does not hold cannot be chosen at all; a lap
            // race needs a circuit.
            for (int row = 0; row < control->GetCount(); ++row) {
                const int track = control->GetValueAt(row);
                const TrackListEntry* t = Record(track);
                if (!t || ((type == 1 || type == 6 || type == 10) && !t->loop)) control->SetValueEnabled(track, 0);
            }
        }
        Refresh();
    }
    return GInterface::HandleEvent(event, a, b);
}

// A turn of the wheel is noticed by comparing its index with the stored variant. Once Refresh has
// written both settings the two sides agree again, so the work is not repeated on every tick.
void TrackSelectScreen::OnIdle(uint32_t elapsedTicks) {
    GInterface::OnIdle(elapsedTicks);
    if (Setting(kSettingTrack) != mTrack || Setting(kSettingTrackVariant) != trackscreen::WheelIndex(Wheel()))
        Refresh();
}

// Gives null for a child of another class, so callers may cast any other result to TypeSpinCtl.
GUI* TrackSelectScreen::Spin() const {
    GUI* spin = FindChild("<trackselect>");
    return spin && spin->IsKindOfClass(&TypeSpinCtl::StaticClassName) ? spin : nullptr;
}

GUI* TrackSelectScreen::Wheel() const { return trackscreen::AsWheel(FindChild("<TrackDir>")); }

// ---------------------------------------------------------------- refresh

void TrackSelectScreen::Refresh() {
    TypeSpinCtl* spin = static_cast<TypeSpinCtl*>(Spin());
    // Without the spin control nothing below runs: settings, profile and labels stay as they are.
    if (!spin) return;
    GameRules* rules = GetGameRules();
    // The selection is a row, which GetValueAt turns into a track number. With no row selected the
    // current track stays.
    const int selected = spin->GetSelection() >= 0 ? spin->GetValueAt(spin->GetSelection()) : mTrack;
    // The laps are refilled only on a change of track, so a lap choice survives a turn of the
    // wheel.
    if (selected != mTrack) {
        mTrack = HeldTrack(selected);
        if (Setting(kSettingRaceType) != 1) FillLaps();
    }
    const TrackListEntry* record = Record(mTrack);
    mTrackName.Empty();
    if (record) mTrackName.TrySetTextId(uint32_t(record->displayName));
    if (GUI* picture = FindChild("<tracklist>"); picture && picture->IsKindOfClass(&GAnimImage::StaticClassName))
        static_cast<GAnimImage*>(picture)->mAnim.SetFrame(mTrack);
    mDirection = trackscreen::WheelIndex(Wheel()) & 3;
    // A description still being spoken may belong to the track just left.
    StopSpeech();

    // Compared before mLastTrack is overwritten further down; after that the track would look
    // unchanged and the preview would not follow it. A change of direction alone does not restart
    // the preview unless mPreviewReload is set.
    const int last = mProfile ? mProfile->mLastTrack : 0;
    if (mPreview && (mPreviewReload || mTrack != last / kProfileVariants)) {
        mPreviewReload = 0;
        trackscreen::ShowPreview(mPreview, PreviewName(mTrack));
    }

    if (rules) {
        rules->SetSetting(kSettingTrack, mTrack);
        rules->SetSetting(kSettingTrackVariant, mDirection);
    }
    if (mProfile) mProfile->mLastTrack = mDirection + mTrack * kProfileVariants;
    if (mTracks) mTracks->SelectTrack(mTrack);

    const bool owned = Owns(mTrack, mDirection);
    if (mLock) {
        ShowEnabled(mLock, !owned);
        if (!owned) mLock->mStyle = GS_DISABLE;
    }
    if (mAdvance) mAdvance->SetText(Txt(owned ? "kTxtAdvance" : "kTxtUnlock"));

    GUIStr number;
    if (mBank) {
        number.FormatA("%d", mProfile ? mProfile->mMoney : 0);
        mBank->SetText(Txt("kTxtColon") + Spaces(2) + number);
    }
    if (mCost) {
        ShowEnabled(mCost, !owned);
        if (!owned) {
            number.FormatA("%d", PriceOf(mTrack, mDirection));
            mCost->SetText(Txt("kTxtCost") + Txt("kTxtColon") + Spaces(2) + number);
        }
    }
    if (GUI* next = FindChild("<NEXT>")) {
        const bool tournament = InTournament();
        const bool full = tournament && IsRaceListFull();
        // The cases match OnExit. With room in the tournament list the button adds or unlocks.
        // With a full list it goes on even if the shown track is locked, as that track is not
        // being added. Outside a tournament ownership decides.
        if (tournament && !full) {
            next->SetText(Txt(owned ? "kTxtSelect" : "kTxtUnlock"));
            next->mToolTip = owned ? GUIStr() : Txt("kTxtUseTRQPts");
        } else if (full || owned) {
            next->SetText(Txt("kTxtNext"));
            next->mToolTip = Txt("kTxtAdvNextScr");
        } else {
            next->SetText(Txt("kTxtUnlock"));
            next->mToolTip = Txt("kTxtUseTRQPts");
        }
    }

    const GUIStr direction = Txt(DirectionKey(mDirection));
    if (GUI* tdir = FindChild("<tdir>")) tdir->SetText(direction);
    GUIStr text = mTrackName + Txt("kTxtColon") + Spaces(2) + direction + Spaces(5) + Txt("kTxtDifficulty") +
                  Txt("kTxtColon") + Spaces(2);
    GUIStr description;
    if (record) description.TrySetTextId(uint32_t(record->description));
    text += description;
    text += Spaces(5) + Txt("kTxtLength") + Txt("kTxtColon") + Spaces(2);
    const bool metric = Setting(kSettingMetricUnits) != 0;
    text += FormatLength(record ? record->length : 0.0f, metric, Setting(kSettingLanguage));
    if (metric) text += Txt("kTxtKilometers") + Spaces(2);
    else text += Txt("kTxtMiles");
    text += Spaces(2);
    mDescription = text;
    if (mTicker) {
        MTicker* ticker = static_cast<MTicker*>(mTicker);
        // Cleared first, so the old track's text does not run ahead of the new one.
        ticker->Clear();
        for (int i = 0; i < kTickerCopies; ++i) ticker->AddMessage(text, 1, ticker->mColor, 0, kTickerSeconds, 0);
    }
}

// ---------------------------------------------------------------- laps

void TrackSelectScreen::FillLaps() {
    GUI* laps = FindChild("<LAPS>");
    if (!laps) return;
    const TrackListEntry* record = Record(mTrack);
    const bool loop = !record || record->loop;
    // The conditions below overrule one another from top to bottom: a tournament event gives eight
    // choices in any mode, and a track that is no circuit ends with one. Where none applies the
    // count stays 0 and the control stays hidden.
    int count = 0, choice = 0;
    const int mode = Setting(kSettingGameMode), type = Setting(kSettingRaceType);
    if (mode == 1 && type == 0) count = kMaxLapChoice, choice = DefaultLaps();
    if (mode == 1 && type == kRaceTypeFreeRun && !loop) count = 1, choice = 1;
    if (mEvent) count = kMaxLapChoice, choice = DefaultLaps();
    if (!loop) count = 1, choice = 1;

    ShowEnabled(laps, false);
    if (laps->IsKindOfClass(&GToggleButton::StaticClassName)) {
        GToggleButton* button = static_cast<GToggleButton*>(laps);
        button->Clear();
        for (int n = 1; n <= count; ++n) button->AddItem(GListItem(FormatIntegerWithCommas(n), n));
        // Rows count from 0 and laps from 1, so 3 laps is row 2.
        if (choice >= 1 && choice <= count) button->SelectItem(choice - 1, 1);
        // A single choice stays hidden but is still selected, so SelectedLaps can read it.
        if (button->GetRowCount() > 1) ShowEnabled(laps, true);
    } else if (laps->IsKindOfClass(&PC_LapList::StaticClassName)) {
        // The lap-count list keeps its own counts and follows the laps
        // setting; it only shows when the track offers a choice.
        if (count > 1) ShowEnabled(laps, true);
    }
}

// 0 means no usable count: a missing or foreign control, no selected row, or a custom or negative
// value in the lap list. OnExit takes it as a reason not to add a race or go on.
int TrackSelectScreen::SelectedLaps() const {
    GUI* laps = FindChild("<LAPS>");
    if (!laps) return 0;
    if (laps->IsKindOfClass(&GToggleButton::StaticClassName)) {
        const GToggleButton* button = static_cast<const GToggleButton*>(static_cast<const GButton*>(laps));
        const int row = button->GetFirstSelected();
        return row >= 0 ? button->GetItemValue(row, 0) : 0;
    }
    if (laps->IsKindOfClass(&PC_LapList::StaticClassName)) {
        const int value = static_cast<const PC_LapList*>(laps)->GetSelectedValue();
        return value == PC_LapList::kCustomValue || value < 0 ? 0 : value;
    }
    return 0;
}

// ---------------------------------------------------------------- keys and exits

int TrackSelectScreen::OnKeyDown(uint32_t key, uint32_t flags) {
    // Escape is the Back button: in a tournament it takes the last race off.
    if (key == GKEY_ESCAPE) {
        // Repeats are swallowed, so a held Escape takes off one race and not the whole list.
        if ((flags & GINPUT_REPEATMASK) == 0) Exit(kFlowPreviousScreen);
        return 1;
    }
    if (key == GKEY_UP || key == GKEY_DOWN) {
        // The wheel steps itself, and OnIdle picks up its new index. Up and Down are used up even
        // without a wheel, while Left and Right go to the base class when there is no spin
        // control.
        if (GUI* wheel = FindChild("<TrackDir>"))
            GUI_SendEventToId(wheel->mId, key == GKEY_UP ? FEEVENT_STEPPREV : FEEVENT_STEPNEXT, 0, 0);
        return 1;
    }
    if (key == GKEY_LEFT || key == GKEY_RIGHT) {
        if (GUI* spin = FindChild("<trackselect>")) {
            GUI_SendEventToId(spin->mId, key == GKEY_LEFT ? FEEVENT_STEPPREV : FEEVENT_STEPNEXT, 0, 0);
            return 1;
        }
    }
    return GInterface::OnKeyDown(key, flags);
}

// The money is not compared with the price here; OnExit does that first, and a new caller has to
// as well. With 500 in hand and a price of 300, 200 remain.
void TrackSelectScreen::Purchase() {
    if (!mProfile) return;
    const int price = PriceOf(mTrack, mDirection);
    const GUIStr text = FillTextArgs(Txt("kTxtUnlockTrk"), {mProfile->mMoney, price});
    if (!sAskPurchase || sAskPurchase(text) != kFlowAccept) return;
    mProfile->mMoney -= price;
    const int index = mDirection + mTrack * kProfileVariants;
    if (index >= 0 && index < kTrackFlags) mProfile->mTrackUnlocked[index] = 1;
    ++mProfile->mUnlockCount;
    // Refresh asks for ownership again, so the lock and the cost go away and the button texts
    // change.
    Refresh();
    trackscreen::EnableThumbnail(FindChild("<TRK_IL>"), index);
}

// Going on is decided in order: a locked track is bought or refused, a tournament with room takes
// the race into its list, and only after that is another screen pushed. The earlier returns leave
// out GInterface::OnExit. Buying and adding are separate presses, so a locked track needs two to
// enter the list.
int TrackSelectScreen::OnExit(int code, GUI* target) {
    FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND);
    GameRules* rules = GetGameRules();
    const TrackListEntry* record = Record(mTrack);
    const bool loop = !record || record->loop;
    if (code == kFlowNextScreen) {
        const bool tournament = InTournament();
        const bool full = tournament && IsRaceListFull();
        if (!full && !Owns(mTrack, mDirection)) {
            const int price = PriceOf(mTrack, mDirection);
            if (!mProfile || price > mProfile->mMoney) {
                if (Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO)) audio->PlayFrontEndSound(kAlertSound, kAlertVolume);
                MMsgBox box(Txt("kTxtCantUnlokTrk"), MSGBOX_OK);
                box.DoModal();
            } else {
                Purchase();
            }
            return 0;
        }
        if (tournament && !full) {
            // A track that is no circuit counts one lap whatever the control says.
            const int laps = loop ? SelectedLaps() : 1;
            if (laps > 0) AddRace(mTrackName.IsEmpty() ? GUIStr("-") : mTrackName, laps, mTrack, mDirection);
            Refresh();
            return 0;
        }
        if (full && rules) {
            rules->mTournamentSetUp = 1;
            WriteRaceList();
        }
        if (Setting(kSettingGameMode) == 1 && rules) {
            const int type = Setting(kSettingRaceType);
            if (type == 0) {
                const int laps = loop ? SelectedLaps() : 1;
                if (laps <= 0) return 0;
                rules->SetSetting(kSettingLaps, laps);
            } else if (type == kRaceTypeFreeRun && !loop) {
                rules->SetSetting(kSettingLaps, 1);
            }
        }
        StopSpeech();
        if (Setting(kSettingRaceType) == kRaceTypeTournament) {
            // TourneyStatus picks its view by the number of races run, so the event is cleared
            // before that screen is pushed.
            if (EventProgress* ep = rules ? rules->GetCurrentEventProgress() : nullptr) ep->Clear();
            if (fe) fe->PushScreen(GUIStr("TourneyStatus"), GUIStr("TourneyStatus"));
        } else if (fe) {
            fe->PushScreen(GUIStr("CarSelect"), GUIStr("CarSelectScreen"));
        }
        return GInterface::OnExit(code, target);
    }
    if (code == kFlowPreviousScreen) {
        // Going back withdraws the accepted list even while races remain in it; OnBegin reads the
        // event again only after another full list has been accepted.
        if (InTournament() && rules) rules->mTournamentSetUp = 0;
        // One race goes with each press: with three in the list, three presses empty it and the
        // fourth leaves the screen.
        if (InTournament() && IsRowFilled(0)) {
            RemoveLastRace();
            Refresh();
            return 1;
        }
        if (fe) fe->PopScreen();
    }
    StopSpeech();
    return GInterface::OnExit(code, target);
}

// ---------------------------------------------------------------- handlers and class

namespace {

// Reaches the screen through the pressed widget's root and leaves the decision to its OnExit; a
// root that is no GInterface is ignored.
GResult OnNextPress(GUI* widget, int, GParam, GParam) {
    GUI* root = widget ? widget->GetRoot() : nullptr;
    if (root && root->IsKindOfClass(&GInterface::StaticClassName)) root->Exit(kFlowNextScreen);
    return 0;
}

GResult OnPrevPress(GUI* widget, int, GParam, GParam) {
    GUI* root = widget ? widget->GetRoot() : nullptr;
    if (root && root->IsKindOfClass(&GInterface::StaticClassName)) root->Exit(kFlowPreviousScreen);
    return 0;
}

// A press silences a stream that is playing, else starts the description for the track setting,
// which Refresh keeps current. Presses with a value in the low byte of b are ignored.
GResult ToggleDescription(GUI* widget, int, GParam, GParam b) {
    if ((b & 0xFF) != 0) return 0;
    GUI* root = widget ? widget->GetRoot() : nullptr;
    if (!root || !root->IsKindOfClass(&TrackSelectScreen::StaticClassName)) return 0;
    Speech* speech = GetSubsystem<Speech>(SLOT_SPEECH);
    if (!speech) return 0;
    if (speech->IsStreamPlaying()) speech->Stop();
    else speech->PlayTrackChosen(GetGameSetting(kSettingTrack));
    return 0;
}

}  // namespace

GUI* GUI_CreateTrackSelectScreen(void* parentArgument) {
    return new (0, "TrackSelectScreen") TrackSelectScreen(parentArgument);
}

// The entries are function-local statics: the first call builds them, later calls add nothing, and
// they last until the program ends.
void RegisterTrackSelectHandlers() {
    static GHookEntry next(&GUI::StaticClassName, &OnNextPress, "TrackSelectScreen::OnNextPress", BEVENT_PRESSED,
                           "BEVENT_PRESSED");
    static GHookEntry prev(&GUI::StaticClassName, &OnPrevPress, "TrackSelectScreen::OnPrevPress", BEVENT_PRESSED,
                           "BEVENT_PRESSED");
    static GHookEntry toggle(&GUI::StaticClassName, &ToggleDescription, "TrackSelectScreen::ToggleDescription",
                             BEVENT_PRESSED, "BEVENT_PRESSED");
}
