// The tournament status screen between the races of an event: the starting
// grid before the first race, the result of the race just run, the
// standings, and the final results after the last race. The front end makes
// a new screen object for every visit, so which view comes next is kept in
// one value of this module that outlives the screens.
#pragma once
#include <cstdint>

#include "gui/GInterface.h"

struct EventProgress;

class TourneyStatus : public GInterface {
public:
    enum View : int {
        kStartingGrid = 0,
        kPreviousResult = 1,
        kStandings = 2,
        kFinalResults = 3,
        kLeftForward = 4,  // went on to the car selection
        kLeftBack = 5,     // backed out; the race object was released
    };

    explicit TourneyStatus(void* ignored = nullptr);
    ~TourneyStatus() override = default;

    GUI_KIND(TourneyStatus, GInterface)
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;

    // The view a new screen shows after the one left behind.
    static int NextViewOnCreate(int state, const EventProgress* event);
    // The racers the table lists (flag bits 2 and 4 clear), in the view's
    // order; the count returned.
    static int ListRacers(int view, const EventProgress& event, int out[24]);

    void Next();
    void Back();

    static int sViewState;
};

GUI* GUI_CreateTourneyStatus(void* parentArgument);
