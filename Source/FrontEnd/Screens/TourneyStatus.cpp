/*
 * Fills the tournament status table and moves the player between its views. The constructor turns
 * the value left in sViewState into the view to show, OnBegin fills title, counter, ticker and
 * table for it, and Next or Back stores a new value before pushing or popping front end screens.
 * Going from one view to another therefore means a fresh screen object. The race made in the
 * constructor is released on the ways out of the tournament, not on the step to the car selection.
 */
#include "Source/FrontEnd/Screens/TourneyStatus.h"

#include <algorithm>
#include <cstring>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Hud/MTicker.h"
#include "Source/FrontEnd/InRace/RaceDialogParts.h"
#include "Source/FrontEnd/Text/TextArgs.h"
#include "Source/World/Track/TrackManager.h"
#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GListBox.h"

int TourneyStatus::sViewState = TourneyStatus::kStartingGrid;

namespace {

using racedialog::Number;
using racedialog::Txt;

constexpr int kTickerCopies = 6;
constexpr float kTickerSeconds = 100.0f;
constexpr uint32_t kHiddenRacerBits = (1u << 2) | (1u << 4);

GUIStr Frames(int frames) {
    char text[32];
    FrontEnd::FormatFrames(frames, text, sizeof text);
    return GUIStr(text);
}

EventProgress* CurrentEvent() {
    GameRules* rules = GetGameRules();
    return rules ? rules->GetCurrentEventProgress() : nullptr;
}

RaceManager* Races() { return GetSubsystem<RaceManager>(SLOT_RACEMANAGER); }

void ReleaseRace() {
    if (RaceManager* races = Races()) races->LevelDeInit();
}

// The display name of an event's race track; empty for a track the table
// does not hold.
GUIStr TrackName(const EventProgress& event, int race) {
    const TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    const TrackListEntry* t = tracks ? tracks->GetTrack(event.GetRaceTrack(race)) : nullptr;
    GUIStr name;
    if (t && t->name[0]) name.TrySetTextId(uint32_t(t->displayName));
    return name;
}

void SetShown(GUI* widget, bool shown) {
    if (widget) widget->Show(shown ? 1 : 0);
}

// Finished in the race manager's current race.
bool FinishedNow(int racer) {
    RaceManager* races = Races();
    const Race* race = races ? races->GetRace() : nullptr;
    const RacerEntry* e = race ? race->GetRacerEntry(racer) : nullptr;
    return e && e->mFinishClock >= 0;
}

int GridOrder(int racer) {
    GameRules* rules = GetGameRules();
    const RaceEntry* e = rules ? rules->GetRaceEntry(racer) : nullptr;
    return e ? e->mStartPosition : 0;
}

// Racers 0 and 1 take their driver profile's name when the grid entry marks them human; the others
// get the AI system's name for the entry's mProtoId.
GUIStr RacerName(const EventProgress& event, int racer) {
    RaceEntry entry;
    entry.Reset();
    event.GetGridEntry(racer, &entry);
    if (entry.mHuman && (racer == 0 || racer == 1)) {
        GameRules* rules = GetGameRules();
        const PlayerProfile* p = rules ? rules->GetDriverProfile(racer) : nullptr;
        if (!p) return GUIStr();
        // One byte more than the profile field, because a name that fills the field may carry no
        // terminator.
        char name[kProfileNameSize + 1];
        std::memcpy(name, p->mName, kProfileNameSize);
        name[kProfileNameSize] = 0;
        return GUIStr(name);
    }
    const AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    return GUIStr(ai ? ai->GetProtoCarName(entry.mProtoId) : "");
}

}  // namespace

TourneyStatus::TourneyStatus(void* ignored) : GInterface(ignored) {
    if (RaceManager* races = Races()) races->CreateRace();
    sViewState = NextViewOnCreate(sViewState, CurrentEvent());
}

// Both "left" values are first folded into kStartingGrid. With one of four races run, kLeftForward
// thus becomes kStartingGrid and then kPreviousResult, while kStandings stays. Once the event is
// complete, standings turn into the final results.
int TourneyStatus::NextViewOnCreate(int state, const EventProgress* event) {
    if (state == kLeftForward || state == kLeftBack) state = kStartingGrid;
    if (event && event->IsComplete()) {
        if (state == kStartingGrid) return kPreviousResult;
        if (state == kStandings) return kFinalResults;
        return state;
    }
    if (!event || event->GetRacesRun() == 0) return kStartingGrid;
    return state == kStartingGrid ? kPreviousResult : state;
}

// Collects racer numbers in ascending order, then sorts them stably, so equal racers keep that
// order. The array must hold kEventRacers entries; the set-up count is cut to that size.
int TourneyStatus::ListRacers(int view, const EventProgress& event, int out[kEventRacers]) {
    int count = 0;
    const int racers = std::min(event.GetRaceSetupCount(), kEventRacers);
    for (int r = 0; r < racers; ++r)
        if ((event.mGrid[r].mPacked & kHiddenRacerBits) == 0) out[count++] = r;
    if (count <= 1) return count;
    const int last = event.GetRacesRun() - 1;
    if (view == kStartingGrid) {
        // Higher start positions come first: 3, 8 and 5 are listed as 8, 5, 3.
        std::stable_sort(out, out + count, [](int a, int b) { return GridOrder(a) > GridOrder(b); });
    } else if (view == kPreviousResult) {
        std::stable_sort(out, out + count,
                         [&](int a, int b) { return event.GetRacePlace(a, last) < event.GetRacePlace(b, last); });
    } else {
        // Equal points are split by having finished the current race, then by the counts of places
        // 0, 1 and 2 in turn. Two finishers with 20 points, one holding a place 0 and the other
        // none, are decided in the first round of the loop.
        std::stable_sort(out, out + count, [&](int a, int b) {
            const int pa = event.GetTotalPoints(a), pb = event.GetTotalPoints(b);
            if (pa != pb) return pa > pb;
            const bool fa = FinishedNow(a), fb = FinishedNow(b);
            if (fa != fb) return fa;
            for (int place = 0; place < 3; ++place) {
                const int ca = event.CountPlaces(a, place), cb = event.CountPlaces(b, place);
                if (ca != cb) return ca > cb;
            }
            return false;
        });
    }
    return count;
}

GResult TourneyStatus::OnBegin() {
    const GResult result = GInterface::OnBegin();
    const EventProgress* event = CurrentEvent();
    const int state = sViewState;
    const int run = event ? event->GetRacesRun() : 0;
    const int races = event ? event->GetRaceCount() : 0;

    if (GUI* title = FindChild("tx01b")) {
        SetShown(title, state != kFinalResults);
        if (state == kStartingGrid) title->SetText(Txt("kTxtStartingGrid"));
        else if (state == kPreviousResult) title->SetText(Txt("kTxtPrevResult"));
        else if (state == kStandings) title->SetText(Txt("kTxtTourneyStandings"));
    }
    if (GUI* counter = FindChild("<RACE>")) {
        SetShown(counter, state <= kStandings);
        // The standings look ahead to the next race, the other views back at the last: after two
        // of five races the result view shows 2 and the standings 3. Before the first race the
        // clamp turns 0 into 1.
        int n = state == kStandings ? run + 1 : run;
        if (n < 1) n = 1;
        if (n > races) n = races;
        counter->SetText(FillTextArgs(Txt("kTxtRaceCounter"), {n, races}));
    }
    GUI* track = FindChild("<TRACK>");
    if (track) {
        SetShown(track, state == kPreviousResult);
        if (state == kPreviousResult) {
            // Emptied first, so no old text stays when there is no race to name.
            track->SetText(GUIStr());
            if (event && event->IsInProgress() && run != 0) track->SetText(TrackName(*event, run - 1));
        }
    }
    GUI* reader = track ? track->FindSibling("<READER>") : FindChild("<READER>");
    if (reader && reader->IsKindOfClass(&MTicker::StaticClassName) && event) {
        GUIStr text;
        if (state == kStartingGrid || state == kStandings) {
            int32_t setup[7] = {};
            // Races are numbered from 0, so run is the index of the race to come; word 2 of its
            // set-up is the lap count.
            event->GetRaceSetup(run, setup);
            GUIStr laps;
            laps.FormatA(" %d", setup[2]);
            text = Txt("kTxtNextTrack") + TrackName(*event, run) + "   " + Txt("kTxtLapsColon") + laps + "   ";
        } else if (state == kPreviousResult) {
            text = Txt("kTxtRaceResults");
        } else if (state == kFinalResults) {
            text = Txt("kTxtFinalResults");
        }
        MTicker* ticker = static_cast<MTicker*>(reader);
        ticker->SetText(text);
        // Cleared before the copies go in; the other way round would drop them.
        ticker->Clear();
        for (int i = 0; i < kTickerCopies; ++i) ticker->AddMessage(text, 0x1, ticker->mColor, 0, kTickerSeconds, 0);
    }

    GUI* list = FindChild("<LIST>");
    // The event is used without a test from here on, so a missing one ends the method, as does a
    // missing or foreign list.
    if (!list || !list->IsKindOfClass(&GListBox::StaticClassName) || !event) return result;
    int racers[kEventRacers];
    const int count = ListRacers(state, *event, racers);
    if (GUI* next = FindChild("Next"); next && (state == kPreviousResult || state == kFinalResults))
        next->SetText(Txt("kTxtNext"));
    if (GUI* back = FindChild("Back"); back && (state == kStandings || state == kFinalResults))
        back->SetText(Txt("kTxtBack"));
    GListBoxTable& table = static_cast<GListBox*>(list)->GetTable();
    for (int k = 0; k < count; ++k) {
        const int r = racers[k];
        table.SetItem(GListItem(Number(k + 1)), k, 0);
        table.SetItem(GListItem(RacerName(*event, r)), k, 1);
        // Columns 2 to 4 describe the race just run and are not written in the other views.
        if (state == kPreviousResult) {
            const int place = event->GetRacePlace(r, run - 1);
            table.SetItem(GListItem(place > 7 ? Txt("kTxtBusted") : Frames(event->GetRaceWordA(r))), k, 2);
            // Read as a signed word, so 0xFFFF becomes -1 and shows as DNF, as 0 does.
            const int16_t timeB = int16_t(event->GetRaceWordB(r));
            table.SetItem(GListItem(timeB < 1 ? Txt("kTxtDNF") : Frames(timeB)), k, 3);
            table.SetItem(GListItem(Number(run == 0 ? 0 : event->GetRacePoints(r, run - 1))), k, 4);
        }
        table.SetItem(GListItem(Number(event->GetTotalPoints(r))), k, 5);
    }
    return result;
}

// The state is written before the push because the next screen object reads it in its constructor.
// A running event goes from previous result to standings to car selection; a complete one from
// previous result to final results and out.
void TourneyStatus::Next() {
    FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND);
    const EventProgress* event = CurrentEvent();
    if (event && event->IsComplete()) {
        if (sViewState == kFinalResults) {
            sViewState = kStartingGrid;
            ReleaseRace();
            if (fe) {
                // Two pops: the final results were pushed on top of the previous-result entry, and
                // both have to go.
                fe->PopScreen();
                fe->PopScreen();
            }
            Exit(kFlowPreviousScreen);
            return;
        }
        sViewState = kFinalResults;
        if (fe) fe->PushScreen(GUIStr("TourneyStatus"), GUIStr("TourneyStatus"));
        Exit(kFlowNextScreen);
        return;
    }
    if (event && event->GetRacesRun() > 0 && sViewState == kPreviousResult) {
        sViewState = kStandings;
        if (fe) fe->PushScreen(GUIStr("TourneyStatus"), GUIStr("TourneyStatus"));
    } else {
        sViewState = kLeftForward;
        if (fe) fe->PushScreen(GUIStr("CarSelect"), GUIStr("CarSelectScreen"));
    }
    Exit(kFlowNextScreen);
}

// From the first two views Back leaves the tournament, so the race is released. From the two
// pushed views it steps down one entry, and kStartingGrid lets NextViewOnCreate choose the
// previous result again.
void TourneyStatus::Back() {
    switch (sViewState) {
        case kStartingGrid:
        case kPreviousResult:
            sViewState = kLeftBack;
            ReleaseRace();
            break;
        case kStandings:
        case kFinalResults: sViewState = kStartingGrid; break;
        case kLeftBack: ReleaseRace(); break;
        default: break;
    }
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->PopScreen();
    Exit(kFlowPreviousScreen);
}

void TourneyStatus::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    // A press with anything in the low byte of b goes to the base class, as do children with other
    // names.
    if (child && event == BEVENT_PRESSED && (b & 0xFF) == 0) {
        if (child->GetName().EqualsText("Next")) {
            Next();
            return;
        }
        if (child->GetName().EqualsText("Back")) {
            Back();
            return;
        }
    }
    GInterface::OnChildEvent(child, event, a, b);
}

// Repeats are dropped before the Escape test too, so holding Escape backs out of one screen, not
// several.
int TourneyStatus::OnKeyDown(uint32_t key, uint32_t flags) {
    // One held key never presses Next twice.
    if ((flags & GINPUT_REPEATMASK) != 0) return 0;
    if (key == GKEY_ESCAPE) {
        Back();
        return 1;
    }
    return GInterface::OnKeyDown(key, flags);
}

GUI* GUI_CreateTourneyStatus(void* parentArgument) { return new (0, "TourneyStatus") TourneyStatus(parentArgument); }

