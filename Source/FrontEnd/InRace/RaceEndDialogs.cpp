// The results pages, the cop-versus-perp results, the end-of-race menu, the
// replay controls, and what every race dialog shares (see RaceDialogs.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Rumble.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/InRace/RaceDialogParts.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "Source/FrontEnd/InRace/RaceDialogs.h"
#include "Source/FrontEnd/InRace/SimGUIInterface.h"
#include "Source/FrontEnd/Screens/MouseCursor.h"
#include "gui/GTimer.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GListBox.h"
#include "gui/widgets/GText.h"

// ---------------------------------------------------------------- shared parts

namespace racedialog {

// Supplies the race dialogs' shared helpers and runs the screens that follow a race. The results
// dialogs read ResultsRace, fill a list with FillRacerRows and add their own fourth column. Player
// input, the unattended mode or the replay ending turns into a flow code passed to Exit, which the
// in-race flow uses to choose the next screen. From the idle handlers idleRace keeps the
// simulation ticking, so the world drawn behind the dialogs still moves. The replay controls steer
// that simulation through the global TimeScale and the pause functions.
Race* CurrentRace() {
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    return races ? races->GetRace() : nullptr;
}

Race* ResultsRace() {
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    if (!races) return nullptr;
    return races->GetClone() ? races->GetClone() : races->GetRace();
}

// A negative finish clock means not finished yet; 0 already counts as finished. A missing race or
// entry gives false.
bool IsRacerFinished(const Race* race, int racer) {
    const RacerEntry* e = race ? race->GetRacerEntry(racer) : nullptr;
    return e && e->mFinishClock >= 0;
}

bool IsTwoPlayerRace() {
    const GameRules* rules = GetGameRules();
    return rules && rules->IsTwoPlayer();
}

int PlayerSlot() {
    const GameRules* rules = GetGameRules();
    // A negative slot means none is assigned; callers index race arrays with the result, so it
    // falls back to 0.
    return rules && rules->mPlayerCarSlot[0] >= 0 ? rules->mPlayerCarSlot[0] : 0;
}

int BankTotal() {
    GameRules* rules = GetGameRules();
    const PlayerProfile* profile = rules ? rules->GetDriverProfile(0) : nullptr;
    return profile ? profile->mMoney : 0;
}

GUIStr Txt(const char* key) {
    // An unknown key shows as itself, as it does in a layout.
    GUIStr text;
    text.SetTextKey(key);
    return text;
}

GUIStr Number(int value) {
    GUIStr text;
    FormatInteger(value, text);
    return text;
}

void SetChildText(GUI* parent, const char* name, const GUIStr& text) {
    if (GUI* child = parent ? parent->FindChild(name) : nullptr) child->SetText(text);
}

void ShowChild(GUI* parent, const char* name, bool show) {
    if (GUI* child = parent ? parent->FindChild(name) : nullptr) child->Show(show ? 1 : 0);
}

void ShowPage(GUI* page, bool show) {
    if (!page) return;
    page->Enable(show ? 1 : 0);
    page->Show(show ? 1 : 0);
}

// Null lists and negative positions are ignored, so callers can pass on what they found.
void SetCell(GListBox* list, int row, int column, const GUIStr& text) {
    if (list && row >= 0 && column >= 0) list->GetTable().SetItem(GListItem(text), row, column);
}

// Fills columns 0 to 2 only; column 3 belongs to the caller, which shows a changing statistic or
// the finish text there. Without a race the name and car stay blank but the places are still
// numbered. A count of zero or less writes nothing.
void FillRacerRows(GListBox* list, const Race* race, const int* slots, int count) {
    if (!list) return;
    for (int n = 0; n < count; ++n) {
        SetCell(list, n, 0, Number(n + 1));
        SetCell(list, n, 1, race ? race->GetRacerName(slots[n]) : GUIStr(""));
        GUIStr car;
        if (race) race->FormatRacerName(slots[n], car);
        SetCell(list, n, 2, car);
    }
}

}  // namespace racedialog

using namespace racedialog;

// Copies the text character by character until the first conversion. "Lap %d of %d" with "3" gives
// "Lap 3 of %d": at the first '%' the letter 'd' is found, the argument goes in, and done makes
// the second '%' plain text. A '%' at the very end is copied too.
GUIStr SubstituteTextArg(const GUIStr& text, const GUIStr& argument) {
    GUIStr out("");
    bool done = false;
    const int n = text.GetLength();
    for (int i = 0; i < n; ++i) {
        const int c = text.GetAt(i);
        if (c != '%' || done || i + 1 >= n) {
            out.AppendCharW(char16_t(c & 0xFFFF));
            continue;
        }
        // A conversion: flags, width and size letters, then its letter.
        int j = i + 1;
        while (j < n && std::strchr("-+ #0123456789.lhI", text.GetAt(j)) && text.GetAt(j) != 0) ++j;
        // The test for zero is needed because strchr also finds the terminator of its own string,
        // so a zero character would pass as a conversion letter.
        if (j < n && std::strchr("sSdiuxXc", text.GetAt(j)) && text.GetAt(j) != 0) {
            out.Append(argument);
            done = true;
            // Moves to the conversion letter; the loop's increment then steps past it. In the
            // other branch only the '%' is copied and the characters after it are looked at again
            // one by one.
            i = j;
        } else {
            out.AppendCharW(u'%');
        }
    }
    return out;
}

namespace {

FrontEnd* frontEnd() { return GetSubsystem<FrontEnd>(SLOT_FRONTEND); }
Audio* audio() { return GetSubsystem<Audio>(SLOT_AUDIO); }

void stopAllSounds() {
    if (Audio* a = audio()) a->StopAllSounds();
}

// The results and end-of-race dialogs: the replay ending (23) ends them,
// otherwise the world keeps ticking behind them.
void idleRace(GUI* dialog) {
    // A dialog that already has an exit code is left alone, so the replay's end cannot replace the
    // player's choice and no further ticks run for it.
    if (dialog->mExitCode != 0) return;
    FrontEnd* fe = frontEnd();
    if (fe && fe->InRaceState == kFlowReplayEnded) {
        stopAllSounds();
        dialog->Exit(kFlowReplayEnded);
        return;
    }
    RunSimulationTicks();
}

GUI* page(GUI* dialog, const char* name) { return dialog->FindChild(name); }

// Statistic s of the player's entry in the results.
int playerStat(const Race* race, int s) {
    const RacerEntry* e = race ? race->GetRacerEntry(PlayerSlot()) : nullptr;
    return e ? e->GetStat(s) : 0;
}

// The points summary: statistic 3 (the medal bonus) has its own line.
void showPointsSummary(GUI* dialog, const Race* race) {
    SetChildText(dialog, "<POINTS>",
                 Number(playerStat(race, 0) + playerStat(race, 1) + playerStat(race, 2) + playerStat(race, 4)));
    SetChildText(dialog, "<TOTAL>", Number(BankTotal()));
    if (Race::IsEventTreeMode(GetGameRules())) {
        SetChildText(dialog, "<BONUS>", Number(playerStat(race, 3)));
    } else {
        ShowChild(dialog, "<BONUS>", false);
        GUI* t2 = dialog->FindChild("t2");
        if (t2 && t2->IsKindOfClass(&GText::StaticClassName)) t2->Show(0);
    }
}

// False when the rules or the event's progress are missing. Races of type 2 use it to hold back
// the medal line and the reward page until the event is complete.
bool currentEventComplete() {
    GameRules* rules = GetGameRules();
    const EventProgress* ep = rules ? rules->GetCurrentEventProgress() : nullptr;
    return ep && ep->IsComplete();
}

// The tickets row's text has a key that is not a "kTxt" name: it is only
// ever found by its number.
constexpr uint32_t kTixIssued = 1492;

// Indexed by the display kind, so the order must match the kinds that NextDisplayKind returns;
// NextStatistic shows a fixed text for a kind outside 0 to 7.
const char* const kKindHeaders[] = {"kTxtTime",   "kTxtBestLap", "kTxtBUSTEDCAPS", "kTxtBustsLower",
                                    "kTxtPoints", "kTxtWinsLower", "kTxtTopSpeed", "kTxtAvgSpdLower"};

}  // namespace

// ---------------------------------------------------------------- race results

namespace {
std::string narrowOf(const GUIStr& text) {
    GUIStr copy(text);
    // The characters are copied into the returned string before the local text that holds them is
    // destroyed. A text that cannot be narrowed prints as empty.
    return copy.MakeNarrow() && copy.GetNarrow() ? copy.GetNarrow() : "";
}

// The standings as the results page lists them, for whoever started an
// unattended run: place, driver, car and the race time.
void printResults(Race* race) {
    if (!race) return;
    int slots[kRaceMaxRacers];
    int count = 0;
    race->SortStandings(slots, count);
    std::fprintf(stderr, "qrz: results\n");
    for (int n = 0; n < count && n < kRaceMaxRacers; ++n) {
        GUIStr car, time;
        race->FormatRacerName(slots[n], car);
        // Kind 0 is the one headed "kTxtTime", hence the race time.
        race->SaveStats(0, slots[n], time);
        std::fprintf(stderr, "qrz: %2d. %-16s %-16s %s\n", n + 1, narrowOf(race->GetRacerName(slots[n])).c_str(),
                     narrowOf(car).c_str(), narrowOf(time).c_str());
    }
    // Flushed at once, so whoever watches the run sees the whole table.
    std::fflush(stderr);
}
}  // namespace

// The timer turns the statistic column over every three seconds; it is addressed to this dialog's
// id, so the destructor must kill it.
QRZRaceResults::QRZRaceResults(GUI* parent) : GDialog(parent) { mTimerId = GUI_SetTimer(mId, 3.0f); }

QRZRaceResults::~QRZRaceResults() {
    if (mTimerId) GUI_KillTimer(mTimerId);
}

GResult QRZRaceResults::HandleEvent(int event, GParam a, GParam b) { return GDialog::HandleEvent(event, a, b); }

void QRZRaceResults::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    // The button is matched by name, not by id, so a "CONTINUE" button on whichever page is
    // showing moves the dialog on. Presses with a non-zero low byte in b go to the base class
    // instead.
    if (child && event == BEVENT_PRESSED && child->mName.EqualsText("CONTINUE") &&
        child->IsKindOfClass(&GButton::StaticClassName) && (b & 0xFF) == 0) {
        NextStep();
        return;
    }
    GDialog::OnChildEvent(child, event, a, b);
}

void QRZRaceResults::Draw(GDisplayDriver* driver) { DrawWorldBehindGui(driver); }

// Shows the standings page and disables the other two, so only the visible page can take the
// focus. The list is remembered by id, with 0 standing for a missing one or one of another kind.
GResult QRZRaceResults::OnBegin() {
    const GResult result = GDialog::OnBegin();
    StopAllRumble();
    mDialogStyle = 0;
    GUI* first = page(this, "00Results");
    ShowPage(first, true);
    if (first) first->FocusFirstTabStop();
    ShowPage(page(this, "01Reward"), false);
    ShowPage(page(this, "02Points"), false);
    GUI* list = first ? first->FindChild("<RESULTS>") : nullptr;
    mListId = list && list->IsKindOfClass(&GListBox::StaticClassName) ? list->mId : 0;
    Race* race = ResultsRace();
    if (mListId && race) {
        int slots[kRaceMaxRacers];
        int count = 0;
        race->SortStandings(slots, count);
        FillRacerRows(static_cast<GListBox*>(list), race, slots, count < 0 ? 0 : count);
    }
    // Fills the fourth column at once; otherwise it would stay empty until the timer first fires.
    // The kind starts at kNoKind, from which the race picks its first one.
    NextStatistic();
    if (FrontEnd::sUnattendedRace) printResults(race);
    const bool summary = race && race->ScoresEvents() && !IsTwoPlayerRace();
    // The whole summary is shown or hidden first; showPointsSummary may then hide the bonus line
    // again, so the order matters.
    for (const char* name : {"t1", "t2", "t3", "<POINTS>", "<TOTAL>", "<BONUS>"}) ShowChild(this, name, summary);
    if (summary) showPointsSummary(this, race);
    return result;
}

// Moves to the race's next display kind, then rewrites the column header and column 3. The names
// are not touched: the rows come from the same SortStandings call as in OnBegin, so statistic n
// lands beside driver n.
void QRZRaceResults::NextStatistic() {
    Race* race = ResultsRace();
    if (!race) return;
    mKind = race->NextDisplayKind(mKind);
    GUI* first = page(this, "00Results");
    GUI* header = first ? first->FindChild("h4") : nullptr;
    if (header && header->IsKindOfClass(&GText::StaticClassName))
        header->SetText(mKind >= 0 && mKind < 8 ? Txt(kKindHeaders[mKind]) : GUIStr("QRZ STAT"));
    // The id is checked against the dialog's children before it is looked up, so a list that has
    // since been destroyed gives null rather than a stale pointer.
    auto* list = static_cast<GListBox*>(ContainsId(mListId) ? GUI_GetWidget(mListId) : nullptr);
    if (!list) return;
    int slots[kRaceMaxRacers];
    int count = 0;
    race->SortStandings(slots, count);
    for (int n = 0; n < count; ++n) {
        GUIStr cell;
        race->SaveStats(mKind, slots[n], cell);
        SetCell(list, n, 3, cell);
    }
}

void QRZRaceResults::OnTimer(uint32_t timerId) {
    if (timerId == mTimerId) NextStatistic();
}

void QRZRaceResults::OnIdle(uint32_t elapsedTicks) {
    GDialog::OnIdle(elapsedTicks);
    StopAllRumble();
    // Masking the top bit keeps the amount added from being negative. The sum is what NextStep's
    // half-second wait measures.
    mIdleTicks += int32_t(elapsedTicks & 0x7FFFFFFF);
    idleRace(this);
    // Unattended, each page is answered with its default: Continue.
    if (mExitCode == 0 && FrontEnd::sUnattendedRace) NextStep();
}

// One call moves one step. When both extra pages apply, the first call shows the points, the
// second the reward and the third ends the dialog. A page that does not apply returns false and
// the call falls through, so a two-player race outside event tree mode ends on the first. The idle
// time is never reset, so the wait delays only the first step.
void QRZRaceResults::NextStep() {
    // Not in the first half second (a held key from the race), nor under a box.
    if (!IsInModal() || GUI_GetModalWidget() != this || mIdleTicks < GUI_SecondsToTicks(0.5f)) return;
    if (!mPointsDone && ShowPointsPage()) return;
    if (!mRewardDone && ShowRewardPage()) return;
    Exit(kFlowEndGameMenu);
}

// Returns true when the page is showing, false when NextStep should go on to the next one. The
// done flag is set before the checks, so a refused page is not tried again.
bool QRZRaceResults::ShowPointsPage() {
    mPointsDone = true;
    Race* race = ResultsRace();
    GUI* points = page(this, "02Points");
    if (!race || !race->ScoresEvents() || IsTwoPlayerRace() || !points) return false;
    ShowPage(page(this, "00Results"), false);
    ShowPage(page(this, "01Reward"), false);
    // The standings' summary of points and bank goes with them: the page
    // has its own total and bank.
    for (const char* name : {"t1", "t2", "t3", "<POINTS>", "<TOTAL>", "<BONUS>"}) ShowChild(this, name, false);
    ShowPage(points, true);
    points->FocusFirstTabStop();
    GameRules* rules = GetGameRules();
    const bool tree = Race::IsEventTreeMode(rules);
    const RacerEntry* e = race->GetRacerEntry(PlayerSlot());
    int s[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) s[i] = playerStat(race, i);
    const int total = s[0] + s[1] + s[2] + s[3] + s[4];
    if (GUI* text = points->FindChild("<TEXT>")) {
        if (tree) {
            text->Show(0);
        } else {
            static const char* const kDifficulty[] = {"kTxtBeginner", "kTxtIntermediate", "kTxtAdvanced"};
            const int d = rules ? rules->GetSetting(kSettingDifficulty) : 0;
            // A setting outside 0 to 2 falls back to the first name, which keeps the array index
            // in range.
            text->SetText(SubstituteTextArg(Txt("kTxtDifficultyVar"), Txt(kDifficulty[d >= 0 && d < 3 ? d : 0])));
        }
    }
    GUI* listWidget = points->FindChild("<LIST>");
    if (!listWidget || !listWidget->IsKindOfClass(&GListBox::StaticClassName)) return true;
    auto* list = static_cast<GListBox*>(listWidget);
    // Rows are added after those the list already has, so anything the layout put there stays.
    int row = list->GetRowCount();
    auto add = [&](const GUIStr& label, int value) {
        SetCell(list, row, 0, label);
        SetCell(list, row, 1, Number(value));
        ++row;
    };
    // No rule forces the place, lap-lead or getaway rows: they show when they scored.
    const int placeRow = 0, getawayRow = 0;
    // With cops in the race, the tickets take the place of the place, lap-lead and getaway rows.
    if (race->HasCops()) {
        add(SubstituteTextArg(GUIStr(kTixIssued), Number(e ? e->TicketCount() : 0)), s[4]);
    } else {
        if (s[0] > 0 || placeRow > 0) {
            const int r = PlayerSlot();
            int place = race->mPlaces[r];
            // Race type 1 may have no valid finishing place; the award place is used then.
            if (race->GetRaceType() == 1 && !(place >= 0 && place < 8)) place = race->mAwardPlaces[r];
            static const char* const kPlaces[] = {"kTxt1stPlace", "kTxt2ndPlace", "kTxt3rdPlace", "kTxt4thPlace",
                                                  "kTxt5thPlace", "kTxt6thPlace", "kTxt7thPlace", "kTxt8thPlace"};
            // Places count from 0, so 2 picks "kTxt3rdPlace". A place outside 0 to 7 gets the
            // did-not-place text, still with its points.
            add(Txt(place >= 0 && place < 8 ? kPlaces[place] : "kTxtDidNotPla"), s[0]);
        }
        if (s[1] > 0 || placeRow > 0)
            add(SubstituteTextArg(Txt("kTxtLapLead"), Number(e ? e->mStatCounts[kStatLapLead] : 0)), s[1]);
        if (s[2] > 0 || getawayRow > 0)
            add(SubstituteTextArg(Txt("kTxtGetaways"), Number(e ? e->mEscapes : 0)), s[2]);
    }
    // In event tree mode the line appears even with a bonus of 0; elsewhere it needs a bonus above
    // 0. For race type 2 it also waits until the event is complete.
    if ((s[3] > 0 || tree) && (race->GetRaceType() != 2 || currentEventComplete())) add(Txt("kTxtMedalBonus"), s[3]);
    // The total and the bank right under the lines that scored: at rows 5
    // and 6 as such, a race that scored in one line or none showed a gap of
    // empty rows above them.
    add(Txt("kTxtTotal "), total);
    add(Txt("kTxtTRQBank"), BankTotal());
    return true;
}

// Applies only in event tree mode, and for race type 2 only once the event is complete. Like the
// points page it sets its done flag first and returns true when the page is up, even if the layout
// has no text to fill.
bool QRZRaceResults::ShowRewardPage() {
    mRewardDone = true;
    GameRules* rules = GetGameRules();
    Race* race = ResultsRace();
    if (!Race::IsEventTreeMode(rules)) return false;
    if (race && race->GetRaceType() == 2 && !currentEventComplete()) return false;
    GUI* reward = page(this, "01Reward");
    if (!reward) return false;
    ShowPage(page(this, "00Results"), false);
    ShowPage(page(this, "02Points"), false);
    ShowPage(reward, true);
    reward->FocusFirstTabStop();
    GUI* text = reward->FindChild("<TEXT>");
    if (!text) return true;
    const int place = race ? race->GetPlace(PlayerSlot()) : kNoPlace;
    static const char* const kWon[] = {"kTxtWonGold", "kTxtWonSilver", "kTxtWonBronze"};
    int medal = 0;
    if (place >= 0 && place < 3) {
        text->SetText(Txt(kWon[place]));
        // Place 0 is gold and gives 3, place 1 silver gives 2, place 2 bronze gives 1; medal stays
        // 0 for any other place, and then nothing is announced.
        medal = 3 - place;
    } else {
        int award = 0;
        const PlayerProfile* profile = rules ? rules->GetDriverProfile(0) : nullptr;
        const EventRecord* record =
            profile && rules ? profile->GetEventRecord(rules->mGameMode, rules->mCurrentEvent) : nullptr;
        // Without a medal this time, the wording depends on whether the event's record already
        // holds an award: failing to improve it, or an invitation to try again. Only GetAward's
        // result counts here; the award itself is not used.
        text->SetText(Txt(record && record->GetAward(&award) ? "kTxtFailImproveMedal" : "kTxtFailTryAgain"));
    }
    if (medal > 0)
        if (Speech* speech = GetSubsystem<Speech>(SLOT_SPEECH)) speech->AnnounceRaceResult(medal, 99);
    return true;
}

int QRZRaceResults::OnExit(int code, GUI* target) {
    // Only the way to the end-of-race menu clears up; an exit because the replay ended skips this.
    // The sounds are stopped while the simulation is suspended, and it is resumed before the base
    // class takes the exit.
    if (code == kFlowEndGameMenu && IsInModal()) {
        for (const char* name : {"00Results", "01Reward", "02Points"}) ShowPage(page(this, name), false);
        SuspendSimulation();
        stopAllSounds();
        ResumeSimulation(true);
    }
    return GUI::OnExit(code, target);
}

// Key releases are reported as handled and do not reach the base dialog.
int QRZRaceResults::OnKeyUp(uint32_t, uint32_t) { return 1; }

// ---------------------------------------------------------------- cop versus perp

bool (*QRZCopVsPerpResults::sSaveProfile)() = &AutoSaveDriverProfile;

void QRZCopVsPerpResults::Draw(GDisplayDriver* driver) { DrawWorldBehindGui(driver); }

GResult QRZCopVsPerpResults::OnBegin() {
    const GResult result = GDialog::OnBegin();
    StopAllRumble();
    mDialogStyle = 0;
    GUI* list = FindChild("<RESULTS>");
    mListId = list && list->IsKindOfClass(&GListBox::StaticClassName) ? list->mId : 0;
    Race* race = ResultsRace();
    GameRules* rules = GetGameRules();
    if (mListId && race) {
        auto* l = static_cast<GListBox*>(list);
        int slots[kRaceMaxRacers];
        int count = 0;
        // Uses the finishers' order, not the standings used by the normal results page, and treats
        // a negative count as no rows.
        race->SortFinishers(slots, count);
        if (count < 0) count = 0;
        FillRacerRows(l, race, slots, count);
        for (int n = 0; n < count; ++n) {
            GUIStr cell("");
            const RacerEntry* e = race->GetRacerEntry(slots[n]);
            if (e && IsRacerFinished(race, slots[n])) {
                // Out: the busts it took of the limit; else the laps of the race.
                const bool out = e->mOutTime != -1;
                const int of = out ? (rules ? rules->GetBustLimit() : 0) : GetRaceLaps();
                // A racer put out after 3 busts with a limit of 3 shows "3 of 3"; one that
                // finished with 5 laps of 5 shows "5 of 5". Racers that have not finished keep an
                // empty cell.
                cell.FormatA("%d of %d", out ? e->mTimesBusted : e->mLapsCompleted, of);
            }
            SetCell(l, n, 3, cell);
        }
    }
    showPointsSummary(this, race);
    return result;
}

void QRZCopVsPerpResults::OnIdle(uint32_t elapsedTicks) {
    GDialog::OnIdle(elapsedTicks);
    StopAllRumble();
    idleRace(this);
}

int QRZCopVsPerpResults::OnExit(int code, GUI* target) {
    if (code == kFlowEndGameMenu && IsInModal()) {
        SuspendSimulation();
        stopAllSounds();
        // The saver reports a profile it cannot save; the player goes on
        // with the race's results kept in the game rather than stay here.
        if (sSaveProfile) sSaveProfile();
        ResumeSimulation(true);
    }
    return GUI::OnExit(code, target);
}

int QRZCopVsPerpResults::OnKeyDown(uint32_t key, uint32_t flags) {
    // Only this key, with a zero low byte in flags, ends the dialog, using the code on which
    // OnExit saves the profile. Other keys are swallowed, since 1 is returned without asking the
    // base class.
    if (key == 28 && (flags & 0xFF) == 0) Exit(kFlowEndGameMenu);
    return 1;
}

// ---------------------------------------------------------------- end of the race

void QRZEndGame::Draw(GDisplayDriver* driver) { DrawWorldBehindGui(driver); }

GResult QRZEndGame::OnBegin() {
    const GResult result = GDialog::OnBegin();
    mDialogStyle = 0;
    FrontEndShowMouseCursor(true);
    SetChildText(this, "<TOTAL>", Number(BankTotal()));
    const Race* race = ResultsRace();
    // An unfinished event of race type 2 has more races to run, so the button offers the next race
    // and is moved to tab position 0.
    if (race && race->GetRaceType() == 2 && !currentEventComplete())
        if (GUI* next = FindChild("B3")) {
            next->SetText(Txt("kTxtNextRace"));
            next->SetTabOrder(0);
        }
    return result;
}

void QRZEndGame::OnIdle(uint32_t elapsedTicks) {
    GDialog::OnIdle(elapsedTicks);
    idleRace(this);
    // Unattended, the menu is answered with its default: Continue.
    if (mExitCode == 0 && FrontEnd::sUnattendedRace) Exit(kFlowLeaveRace);
}

void QRZEndGame::OnEnd() {
    GUI::OnEnd();
    // Undoes the cursor shown in OnBegin, as the screens that follow in the race loop expect it
    // hidden.
    FrontEndShowMouseCursor(false);
}

// ---------------------------------------------------------------- replay controls

float gReplaySlowDownTime = 0.0f;

// Ordered from slowest to fastest, because StepSpeed moves through it by index. Entry 3 must stay
// the normal speed: OnBegin and the member's initial value both start there.
const QRZReplayControls::Speed QRZReplayControls::kSpeeds[kSpeedCount] = {
    {"1/8x", 0.125f}, {"1/4x", 0.25f}, {"1/2x", 0.5f}, {"1x", 1.0f}, {"2x", 2.0f}, {"4x", 4.0f}};

void QRZReplayControls::Draw(GDisplayDriver* driver) { DrawWorldBehindGui(driver); }

GResult QRZReplayControls::OnBegin() {
    const GResult result = GDialog::OnBegin();
    mDialogStyle = 0;
    mSpeedIndex = 3;
    // TimeScale is global and may hold another value, so it is set together with the index and the
    // label; all three must agree.
    TimeScale = 1.0f;
    SetChildText(this, "<PAUSE_PLAY>", Txt("kTxtReplayPause"));
    SetChildText(this, "<SPEED>", GUIStr("1x"));
    // The ids are looked up once here; the event handler compares them with the pressed child, and
    // StepSpeed and PausePlay use them to find their texts.
    mPausePlayId = FindChildId("<PAUSE_PLAY>");
    mSpeedId = FindChildId("<SPEED>");
    mEjectId = FindChildId("<EJECT>");
    mFasterId = FindChildId("<FASTER>");
    mSlowerId = FindChildId("<SLOWER>");
    FrontEndShowMouseCursor(true);
    return result;
}

// Moves the index by delta, clamps it to the table and applies the speed and its label. From index
// 3 a step of -1 gives index 2, "1/2x" and a factor of 0.5; at index 5 a step of +1 stays at "4x".
void QRZReplayControls::StepSpeed(int delta) {
    const int before = mSpeedIndex;
    int index = mSpeedIndex + delta;
    index = index < 0 ? 0 : (index >= kSpeedCount ? kSpeedCount - 1 : index);
    mSpeedIndex = index;
    const float factor = kSpeeds[index].factor;
    TimeScale = factor < 0.0f ? 0.0f : factor;
    if (GUI* speed = FindChildById(mSpeedId)) speed->SetText(GUIStr(kSpeeds[index].label));
    // Only a real drop is recorded; asking for less at the slowest speed changes nothing. At 60
    // ticks a second, tick 600 gives 10.0 seconds.
    if (delta < 0 && index != before) gReplaySlowDownTime = float(SimTick) * (1.0f / 60.0f);
}

void QRZReplayControls::Eject() {
    stopAllSounds();
    // The replayed race's commentary ends with it.
    if (Speech* speech = GetSubsystem<Speech>(SLOT_SPEECH)) speech->Stop();
    Exit(kFlowEndGameMenu);
}

void QRZReplayControls::PausePlay() {
    GUI* button = FindChildById(mPausePlayId);
    // The simulation's own flag decides, so the button stays right if something else paused it.
    // The text names what the next press will do. Pausing holds the sounds with PauseAll rather
    // than stopping them as Eject does.
    if (SimulationPaused) {
        ResumeSimulation(true);
        if (button) button->SetText(Txt("kTxtReplayPause"));
    } else {
        SuspendSimulation();
        if (Audio* a = audio()) a->PauseAll();
        if (button) button->SetText(Txt("kTxtReplayPlay"));
    }
}

void QRZReplayControls::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    if (child && event == BEVENT_PRESSED) {
        if (child->mId == mEjectId) return Eject();
        if (child->mId == mFasterId) return StepSpeed(1);
        if (child->mId == mSlowerId) return StepSpeed(-1);
        if (child->mId == mPausePlayId) return PausePlay();
    }
    // Presses on the four known buttons are used up above; other events go on to the base dialog.
    GDialog::OnChildEvent(child, event, a, b);
}

void QRZReplayControls::OnIdle(uint32_t elapsedTicks) {
    GDialog::OnIdle(elapsedTicks);
    // A step of 0 applies the chosen speed again on each idle, before idleRace runs the ticks, so
    // a TimeScale changed elsewhere does not last. It never counts as slowing down.
    StepSpeed(0);
    idleRace(this);
}

void QRZReplayControls::OnEnd() {
    GUI::OnEnd();
    FrontEndShowMouseCursor(false);
}

// Each key does the same as one of the buttons, with two keys for each speed direction and two for
// pause. Keys not listed keep the base dialog's behaviour.
int QRZReplayControls::OnKeyDown(uint32_t key, uint32_t flags) {
    // Held keys repeat: holding Right climbs to the fastest speed.
    switch (key) {
        case 1: Eject(); return 1;
        case 14:
        case 205: StepSpeed(1); return 1;
        case 203:
        case 211: StepSpeed(-1); return 1;
        case 28:
        case 57: PausePlay(); return 1;
        default: return GDialog::OnKeyDown(key, flags);
    }
}
