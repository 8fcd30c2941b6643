// The track selection from the demo's layout: where it starts, what it writes
// into the race set-up, buying a direction, the laps choice, and the
// tournament's race list.
#include <gtest/gtest.h>

#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Widgets/LapList.h"
#include "Source/FrontEnd/Widgets/ListWidgets.h"
#include "Source/FrontEnd/Widgets/ValueControls.h"
#include "gui/GInputDevice.h"
#include "gui/widgets/GButton.h"
#include "tests/Source/FrontEnd/PlayerHands.h"
#include "tests/Source/FrontEnd/Screens/TrackScreensEnv.h"
#include "Source/World/Track/TrackManager.h"

namespace {

using tracktest::TrackScreensEnv;

// Plays the track selection screen through its widgets and exit codes, then compares what landed
// in the race rules, the player's profile and the tournament's event. Profile and rules are filled
// in before the screen opens, because opening reads them; later choices go through the spin
// control, the direction wheel and the laps widget, followed by an idle pass in which the screen
// takes them over. Next and Back are played as Exit calls, and an mExitCode of 0 afterwards means
// the screen stays. The profile packs a track and direction into one number, track x 4 +
// direction.
class TrackSelect : public TrackScreensEnv {
protected:
    TypeSpinCtl* Spin() { return static_cast<TypeSpinCtl*>(screen->FindChild("<trackselect>")); }
    ImgWheel* Wheel() { return static_cast<ImgWheel*>(screen->FindChild("<TrackDir>")); }
    // The list is looked up inside its own panel, not from the screen's root, and the result is
    // null when the layout has no such panel.
    GListBox* List() {
        GUI* panel = screen->FindChild("TournTrax");
        return panel ? static_cast<GListBox*>(panel->FindChild("list")) : nullptr;
    }
    // The player picks a track with the arrows and a direction with the wheel.
    void Choose(int track, int direction) {
        // Both widgets are set directly, without an input event, so the screen's fields and the
        // race rules follow only in the idle pass. Checks on them belong after this call.
        Spin()->SetSelection(track);
        Wheel()->mIndex = direction;
        Idle();
    }
    // The flags go along as the event's second value; the Escape test passes 1 there for a key
    // repeat.
    void Key(uint32_t key, uint32_t flags = 0) {
        screen->SendEvent(GEVENT_KEYDOWN, key, flags);
        Idle();
    }
    // The laps choice as the toolkit's toggle button instead of the layout's
    // lap-count list.
    GToggleButton* UseToggleLaps() {
        GUI* old = screen->FindChild("<LAPS>");
        // The old widget goes first, so that a search for the name finds the new button and not
        // the layout's list. The new button starts without rows: a test calls FillLaps or adds
        // them itself.
        if (old) GUI_DestroyWidget(old);
        GUI* made = GUI_CreateClass("GToggleButton", screen);
        made->SetName(GUIStr("<LAPS>"));
        return static_cast<GToggleButton*>(static_cast<GButton*>(made));
    }
    // An empty screen stack gives a null top entry, which counts as no match.
    bool TopIs(const char* instance) const {
        const FrontEnd::ScreenEntry* top = fe->GetTopScreen();
        return top && top->mInstance.EqualsText(instance);
    }
};

// Stored 14 is 3 x 4 + 2, so track 3, direction 2. A bad track falls back to track 0 while the
// direction is kept: 163 is track 40, direction 3, and opens as track 0, direction 3. For negative
// numbers the expected direction is the remainder brought into 0..3, so -1 gives 3 and -400 gives
// 0.
TEST_F(TrackSelect, TheProfilesLastTrackIsHeldWithinTheTrackTable) {
    // Track x 4 + direction as a profile file may hold it.
    struct Case {
        int last;
        int track, direction;
    } const cases[] = {
        {3 * 4 + 2, 3, 2},   // as stored
        {1 * 4 + 0, 1, 0},
        {2 * 4 + 1, 0, 1},   // track 2 is not in the table: the first one it holds
        {40 * 4 + 3, 0, 3},  // far past the table
        {-1, 0, 3},          // negative: direction brought into 0..3
        {-400, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        profile->mLastTrack = c.last;
        TrackSelectScreen* s = OpenTracks();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->mTrack, c.track);
        EXPECT_EQ(s->mDirection, c.direction);
        EXPECT_EQ(Wheel()->GetIndex(), c.direction);
        EXPECT_EQ(rules->GetSetting(kSettingTrack), c.track);
        EXPECT_EQ(rules->GetSetting(kSettingTrackVariant), c.direction);
        // The corrected pair is also written back to the profile, so a stored 163 becomes 3 as
        // soon as the screen opens.
        EXPECT_EQ(profile->mLastTrack, c.track * 4 + c.direction);
        EXPECT_EQ(tracks->mSelectedIndex, c.track);
    }
}

// Track 2 is disabled in each row because the table lacks it, whatever the race type. Track 1 is
// point to point: type 0 offers it, while 1, 6 and 10 do not.
TEST_F(TrackSelect, TracksTheTableDoesNotHoldAndPointToPointTracksInLapRacesCannotBeChosen) {
    struct Case {
        int raceType;
        bool enabled[tracktest::kTrackCount];
    } const cases[] = {
        {0, {true, true, false, true}},
        {1, {true, false, false, true}},
        {6, {true, false, false, true}},
        {10, {true, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raceType);
        rules->mRaceType = c.raceType;
        ASSERT_NE(OpenTracks(), nullptr);
        for (int t = 0; t < tracktest::kTrackCount; ++t)
            EXPECT_EQ(Spin()->mEntries.IsItemDisabled(t) == 0, c.enabled[t]) << "track " << t;
    }
}

// The price depends on the direction: on track 0 direction 1 costs 200 and direction 3 costs 400.
// Track 3, direction 2 costs 0 and is still locked, so ownership is decided by the unlock table
// and not by the price.
TEST_F(TrackSelect, ChoosingATrackAndDirectionWritesTheSetUpAndShowsItsPriceWhileNotOwned) {
    TrackSelectScreen* s = OpenTracks();
    ASSERT_NE(s, nullptr);
    struct Case {
        int track, direction;
        bool locked;
        const char* cost;
    } const cases[] = {
        {0, 0, false, ""},
        {0, 1, true, "kTxtCostkTxtColonkTxtSpacekTxtSpace200"},
        {0, 3, true, "kTxtCostkTxtColonkTxtSpacekTxtSpace400"},
        {3, 0, false, ""},
        {3, 2, true, "kTxtCostkTxtColonkTxtSpacekTxtSpace0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track * 4 + c.direction);
        Choose(c.track, c.direction);
        EXPECT_EQ(rules->GetSetting(kSettingTrack), c.track);
        EXPECT_EQ(rules->GetSetting(kSettingTrackVariant), c.direction);
        EXPECT_EQ(profile->mLastTrack, c.track * 4 + c.direction);
        EXPECT_EQ(Shown("<lock>"), c.locked);
        EXPECT_EQ(Shown("<Cost>"), c.locked);
        if (c.locked) EXPECT_EQ(Text("<Cost>"), c.cost);
        EXPECT_EQ(Text("<t2>"), c.locked ? "kTxtUnlock" : "kTxtAdvance");
        EXPECT_EQ(Text("<NEXT>"), c.locked ? "kTxtUnlock" : "kTxtNext");
        // The balance stays at 250 through all rows, since looking at a locked direction spends
        // nothing.
        EXPECT_EQ(Text("<BNK2>"), "kTxtColonkTxtSpacekTxtSpace250");
        EXPECT_EQ(Text("<tdir>"), TrackSelectScreen::DirectionKey(c.direction));
    }
}

TEST_F(TrackSelect, ABoughtDirectionStillNeedsASecondNext) {
    TrackSelectScreen* s = OpenTracks();
    ASSERT_NE(s, nullptr);
    Choose(0, 1);  // 200 of 250
    // On a locked direction Next is a purchase: it asks once, takes 200 from 250 and marks entry 0
    // x 4 + 1 as owned. Leaving needs another Next, which then finds nothing to buy.
    s->Exit(kFlowNextScreen);
    EXPECT_EQ(sAsked, 1);
    EXPECT_EQ(s->mExitCode, 0) << "the purchase keeps the screen";
    EXPECT_EQ(profile->mMoney, 50);
    EXPECT_EQ(profile->mTrackUnlocked[0 * 4 + 1], 1);
    EXPECT_EQ(profile->mUnlockCount, 1);
    EXPECT_FALSE(Shown("<lock>"));
    s->Exit(kFlowNextScreen);
    EXPECT_EQ(sAsked, 1) << "nothing more to buy";
    EXPECT_EQ(s->mExitCode, kFlowNextScreen);
    EXPECT_TRUE(TopIs("CarSelect")) << "on to the car selection";
    // Leaving is also the moment when the laps choice is written into the race rules, so this is
    // checked after the second Next.
    EXPECT_EQ(rules->GetSetting(kSettingLaps), 4) << "the laps chosen";
}

// Two ways to fail are covered: the player cancels a price he can pay (200 of 250), or the price
// is above the balance and the question is never asked. In the second case the prepared answer 2
// goes unused.
TEST_F(TrackSelect, APurchaseRefusedOrTooDearChangesNothing) {
    struct Case {
        int direction;
        int answer;
        int asked;
    } const cases[] = {
        {1, 3, 1},  // cancelled in the box
        {2, 2, 0},  // 300 of 250: the alert, no box
        {3, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        TrackSelectScreen* s = OpenTracks();
        ASSERT_NE(s, nullptr);
        sAnswer = c.answer;
        // The count runs on from row to row, so it is reset here; otherwise the cancelled question
        // of the first row would be counted in the second.
        sAsked = 0;
        Choose(0, c.direction);
        s->Exit(kFlowNextScreen);
        EXPECT_EQ(sAsked, c.asked);
        EXPECT_EQ(s->mExitCode, 0);
        EXPECT_EQ(profile->mMoney, 250);
        // The direction alone is the index here because the track is 0, and 0 x 4 + direction is
        // the direction.
        EXPECT_EQ(profile->mTrackUnlocked[c.direction], 0);
        EXPECT_EQ(profile->mUnlockCount, 0);
        EXPECT_TRUE(TopIs("TrackSelect"));
    }
}

// The number of rows follows from the mode, the race type and the track together. Point to point
// leaves one lap in each mode tried, but hidden; a circuit offers 1 to 8 only in the single race,
// and none in a free run or a quick race.
TEST_F(TrackSelect, TheLapsChoiceFollowsTheModeTheRaceAndTheTrack) {
    struct Case {
        int mode, type, track, laps;
        int count, selected;  // rows of the choice and the selected value (0 none)
        bool shown;
    } const cases[] = {
        {1, 0, 0, 4, 8, 4, true},    // a single race: 1 to 8, the laps set
        {1, 0, 0, 0, 8, 2, true},    // none set: 2
        {1, 0, 0, 12, 8, 8, true},   // more than 8: 8
        {1, 0, 1, 4, 1, 1, false},   // point to point: one lap, hidden
        {1, 5, 1, 4, 1, 1, false},   // a free run on it too
        {1, 5, 0, 4, 0, 0, false},   // a free run on a circuit has no laps
        {0, 0, 0, 4, 0, 0, false},   // a quick race neither
        {0, 0, 1, 4, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 1000 + c.type * 100 + c.track * 10);
        rules->mGameMode = c.mode;
        rules->mRaceType = c.type;
        rules->mLaps = c.laps;
        profile->mLastTrack = c.track * 4;
        TrackSelectScreen* s = OpenTracks();
        ASSERT_NE(s, nullptr);
        GToggleButton* laps = UseToggleLaps();
        // Opening the screen filled the layout's own list, which has just been replaced, so the
        // new button has to be filled again.
        s->FillLaps();
        EXPECT_EQ(laps->GetRowCount(), c.count);
        const int row = laps->GetFirstSelected();
        // Without a selected row the index is negative and 0 stands for no laps, matching the
        // cases with no rows.
        EXPECT_EQ(row >= 0 ? laps->GetItemValue(row, 0) : 0, c.selected);
        EXPECT_EQ(laps->IsVisible() != 0, c.shown);
        EXPECT_EQ(laps->IsEnabled() != 0, c.shown);
    }
}

TEST_F(TrackSelect, NextWritesTheLapsOfASingleRace) {
    struct Case {
        int type, track, chosen;
        int laps;      // the laps setting afterwards; -1: as the race type left it
        bool leaves;
    } const cases[] = {
        {0, 0, 6, 6, true},   // the row chosen
        {0, 1, 6, 1, true},   // point to point: one lap
        {0, 0, 0, 9, false},  // nothing chosen: refused
        {5, 1, 6, 1, true},   // a free run point to point: one lap
        {5, 0, 6, -1, true},  // on a circuit the laps are the race type's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 100 + c.track * 10 + c.chosen);
        rules->mRaceType = c.type;
        // 9 lies outside the rows 1 to 8, so a 9 found afterwards shows that a refused Next wrote
        // nothing.
        rules->mLaps = 9;
        profile->mLastTrack = c.track * 4;
        TrackSelectScreen* s = OpenTracks();
        ASSERT_NE(s, nullptr);
        // Read after opening, so that anything opening does to the laps is already included. A
        // free run on a circuit must keep exactly this value.
        const int before = rules->mLaps;
        GToggleButton* laps = UseToggleLaps();
        // Row n - 1 holds the value n, so a chosen 6 selects row 5. The rows are added for point
        // to point tracks too; there 6 is selected and 1 is still written, so the track outranks
        // the row.
        for (int n = 1; n <= 8; ++n) laps->AddItem(GListItem("", n));
        if (c.chosen) laps->SelectItem(c.chosen - 1, 1);
        s->Exit(kFlowNextScreen);
        EXPECT_EQ(rules->mLaps, c.laps < 0 ? before : c.laps);
        EXPECT_EQ(s->mExitCode, c.leaves ? kFlowNextScreen : 0);
    }
}

TEST_F(TrackSelect, TheLapCountListIsTheLaps) {
    rules->mLaps = 8;
    TrackSelectScreen* s = OpenTracks();
    ASSERT_NE(s, nullptr);
    GUI* laps = screen->FindChild("<LAPS>");
    ASSERT_NE(laps, nullptr);
    // The kind is asserted before the pointer is cast to PC_LapList further down, because the
    // static cast checks nothing itself.
    ASSERT_TRUE(laps->IsKindOf("PC_LapList"));
    EXPECT_TRUE(laps->IsVisible()) << "a circuit offers the counts";
    Choose(1, 0);
    EXPECT_FALSE(laps->IsVisible()) << "point to point: one lap, nothing to choose";
    Choose(0, 0);
    EXPECT_TRUE(laps->IsVisible());
    // 2 differs from the 8 set at the start, so the final check can only pass if Next reads the
    // list.
    static_cast<PC_LapList*>(laps)->SelectValue(2);
    s->Exit(kFlowNextScreen);
    EXPECT_EQ(s->mExitCode, kFlowNextScreen);
    EXPECT_EQ(rules->mLaps, 2);
}

// In a tournament Next adds one race to the list until it is full, and its caption changes from
// select to next only then. The rows are there from the start, numbered and empty. Back undoes one
// race per press and leaves only once no race remains.
TEST_F(TrackSelect, InATournamentNextCollectsTheRacesAndBackTakesTheLastOff) {
    EventProgress* ep = Tournament(3);
    TrackSelectScreen* s = OpenTracks();
    ASSERT_NE(s, nullptr);
    GListBox* list = List();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(screen->FindChild("TournTrax")->IsVisible());
    ASSERT_EQ(list->GetRowCount(), 3);
    EXPECT_EQ(Cell(list, 2, 0), "3");
    EXPECT_EQ(Text("<NEXT>"), "kTxtSelect");

    GToggleButton* laps = UseToggleLaps();
    s->FillLaps();
    struct Pick {
        int track, direction, lapRow;
    } const picks[] = {{3, 0, 4}, {1, 0, 7}, {0, 0, 1}};
    for (const Pick& p : picks) {
        Choose(p.track, p.direction);
        // The row of the previous pick may still be selected, and the laps are read from the first
        // selected row. Lap rows count from 0: row 4 is 5 laps and row 1 is 2, while row 7 on
        // point to point track 1 still gives 1.
        laps->DeselectAll();
        laps->SelectItem(p.lapRow, 1);
        s->Exit(kFlowNextScreen);
        EXPECT_EQ(s->mExitCode, 0) << "each Next adds one race";
    }
    EXPECT_TRUE(s->IsRaceListFull());
    EXPECT_EQ(Cell(list, 0, 1), "#503");
    EXPECT_EQ(list->GetTable().GetItemValue(0, 1), 3);
    EXPECT_EQ(Cell(list, 0, 2), "kTxtForward");
    EXPECT_EQ(Cell(list, 0, 3), "5");
    EXPECT_EQ(Cell(list, 1, 3), "1") << "point to point: one lap";
    EXPECT_EQ(Cell(list, 2, 3), "2");
    EXPECT_EQ(Text("<NEXT>"), "kTxtNext");

    // Back takes the last race off and keeps the screen; again and again.
    for (int filled = 2; filled >= 0; --filled) {
        s->Exit(kFlowPreviousScreen);
        EXPECT_EQ(s->mExitCode, 0);
        EXPECT_EQ(s->IsRowFilled(filled), false);
        // The row before must still be filled, which shows that Back removed one race and not the
        // whole list.
        if (filled > 0) EXPECT_TRUE(s->IsRowFilled(filled - 1));
    }
    EXPECT_TRUE(TopIs("TrackSelect"));
    s->Exit(kFlowPreviousScreen);
    EXPECT_EQ(s->mExitCode, kFlowPreviousScreen) << "with an empty list Back leaves";
    EXPECT_TRUE(fe->IsScreenStackEmpty());
    (void)ep;
}

TEST_F(TrackSelect, AFullListIsCommittedToTheEventAndShownAgainOnTheNextVisit) {
    EventProgress* ep = Tournament(2);
    // One race run and an event in progress are set up beforehand, so the later 0 shows that
    // committing the list resets the progress.
    ep->SetRacesRun(1);
    ep->SetInProgress(true);
    TrackSelectScreen* s = OpenTracks();
    ASSERT_NE(s, nullptr);
    // The arguments are name, laps, track and direction, but the event's words start with track,
    // direction, laps: 5, 3, 2 here is read back as 3, 2, 5.
    s->AddRace(GUIStr("a"), 5, 3, 2);
    s->AddRace(GUIStr("b"), 1, 1, 1);
    s->AddRace(GUIStr("c"), 3, 0, 0);  // the list is full: ignored
    s->Exit(kFlowNextScreen);
    EXPECT_EQ(s->mExitCode, kFlowNextScreen);
    EXPECT_EQ(rules->mTournamentSetUp, 1);
    EXPECT_TRUE(TopIs("TourneyStatus"));
    EXPECT_EQ(ep->GetRacesRun(), 0) << "the event starts afresh";
    int32_t setup[7] = {};
    ep->GetRaceSetup(0, setup);
    EXPECT_EQ(setup[0], 3);
    EXPECT_EQ(setup[1], 2);
    EXPECT_EQ(setup[2], 5);
    ep->GetRaceSetup(1, setup);
    EXPECT_EQ(setup[0], 1);
    EXPECT_EQ(setup[1], 1);
    EXPECT_EQ(setup[2], 1);

    // The tournament status screen that Next opened is taken off before the track selection is
    // opened again.
    fe->PopScreen();
    s = OpenTracks();
    ASSERT_NE(s, nullptr);
    GListBox* list = List();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(s->IsRaceListFull()) << "the committed races";
    // The row was added under the name "a" but now shows the track's own name, so a revisit
    // rebuilds the rows from the event's words and not from the names passed in.
    EXPECT_EQ(Cell(list, 0, 1), "#503");
    EXPECT_EQ(Cell(list, 0, 2), "kTxtForwardMir");
    EXPECT_EQ(Cell(list, 1, 2), "kTxtBackward");
    EXPECT_EQ(Cell(list, 1, 1), "#501");
    // Back clears the committed flag and takes the last race off.
    s->Exit(kFlowPreviousScreen);
    EXPECT_EQ(rules->mTournamentSetUp, 0);
    EXPECT_FALSE(s->IsRowFilled(1));
}

TEST_F(TrackSelect, TheEventsTrackWordsAreHeldWithinTheTrackTable) {
    EventProgress* ep = Tournament(3);
    // Words from a profile file: tracks the table does not hold, laps 0.
    const int32_t words[3][7] = {{2, 1, 3, 1, 0, 0, 0}, {31, 3, 0, 1, 0, 0, 0}, {3, 0, 6, 1, 0, 0, 0}};
    for (int r = 0; r < 3; ++r) ep->SetRaceSetup(r, words[r]);
    // With this flag set, opening the screen fills the list from the event's words instead of
    // starting with empty rows.
    rules->mTournamentSetUp = 1;
    TrackSelectScreen* s = OpenTracks();
    ASSERT_NE(s, nullptr);
    GListBox* list = List();
    ASSERT_NE(list, nullptr);
    // The low 16 bits of the value hold the track; the mask keeps the rest of the value out of the
    // comparison.
    EXPECT_EQ(list->GetTable().GetItemValue(0, 1) & 0xFFFF, 0) << "track 2 is not held: the first track";
    EXPECT_EQ(list->GetTable().GetItemValue(1, 1) & 0xFFFF, 0);
    EXPECT_EQ(list->GetTable().GetItemValue(1, 3), 2) << "laps 0 read as 2";
    EXPECT_EQ(list->GetTable().GetItemValue(2, 1) & 0xFFFF, 3);
    // Next writes the corrected races back, so the event ends up with tracks the table holds. A
    // found entry can still have an empty name, hence the check of its first character as well.
    s->Exit(kFlowNextScreen);
    int32_t setup[7] = {};
    for (int r = 0; r < 3; ++r) {
        ep->GetRaceSetup(r, setup);
        const TrackListEntry* t = tracks->GetTrack(setup[0]);
        ASSERT_NE(t, nullptr) << r;
        EXPECT_NE(t->name[0], 0) << r;
    }
}

// Each step starts from the result of the one before, so the order of the rows matters. Up from
// direction 0 wraps to 3, Right goes from track 1 to 3 past the missing 2 and then wraps to 0, and
// Left goes from 0 back to 3.
TEST_F(TrackSelect, ArrowKeysStepTheDirectionAndTheTrack) {
    TrackSelectScreen* s = OpenTracks();
    ASSERT_NE(s, nullptr);
    struct Step {
        uint32_t key;
        int track, direction;
    } const steps[] = {
        {GKEY_DOWN, 0, 1}, {GKEY_DOWN, 0, 2}, {GKEY_UP, 0, 1},  {GKEY_UP, 0, 0},
        {GKEY_UP, 0, 3},   {GKEY_RIGHT, 1, 3}, {GKEY_RIGHT, 3, 3}, {GKEY_RIGHT, 0, 3}, {GKEY_LEFT, 3, 3},
    };
    for (const Step& st : steps) {
        Key(st.key);
        EXPECT_EQ(s->mTrack, st.track) << st.key;
        EXPECT_EQ(s->mDirection, st.direction) << st.key;
        EXPECT_EQ(rules->GetSetting(kSettingTrack), st.track);
        EXPECT_EQ(rules->GetSetting(kSettingTrackVariant), st.direction);
    }
}

// One decimal is kept: 12.34 gives 12.3, and in miles 7.669 rounds to 7.7. Languages 1 to 5 put
// the comma's text key in place of the point.
TEST_F(TrackSelect, TheDescriptionGivesTheLengthAsTheLanguageWritesIt) {
    struct Case {
        bool metric;
        int language;
        const char* text;
    } const cases[] = {
        {true, 0, "12.3 "},
        {false, 0, "7.7 "},  // 12.34 x 0.621504
        {true, 1, "12kTxtComma3 "},
        {true, 2, "12kTxtComma3 "},
        {true, 3, "12kTxtComma3 "},
        {true, 4, "12kTxtComma3 "},
        {true, 5, "12kTxtComma3 "},
        {true, 6, "12.3 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_STREQ(TrackSelectScreen::FormatLength(12.34f, c.metric, c.language).GetNarrow(), c.text);
    }
    rules->mOptions.mMetric = 1;
    // 13 is track 3, direction 1, which is why the description names the backward direction.
    profile->mLastTrack = 3 * 4 + 1;
    TrackSelectScreen* s = OpenTracks();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->mDescription.GetNarrow(),
                 "#503kTxtColonkTxtSpacekTxtSpacekTxtBackwardkTxtSpacekTxtSpacekTxtSpacekTxtSpacekTxtSpace"
                 "kTxtDifficultykTxtColonkTxtSpacekTxtSpace#603kTxtSpacekTxtSpacekTxtSpacekTxtSpacekTxtSpace"
                 "kTxtLengthkTxtColonkTxtSpacekTxtSpace12.3 kTxtKilometerskTxtSpacekTxtSpacekTxtSpacekTxtSpace");
}

// The number is padded to two digits, so 9 becomes 09 while 10 stays as it is.
TEST_F(TrackSelect, ThePreviewIsNamedByTheTrack) {
    EXPECT_STREQ(TrackSelectScreen::PreviewName(9).GetNarrow(), "tr09");
    EXPECT_STREQ(TrackSelectScreen::PreviewName(10).GetNarrow(), "tr10");
    EXPECT_STREQ(TrackSelectScreen::PreviewName(0).GetNarrow(), "tr00");
}

TEST_F(TrackSelect, EscapeIsBack) {
    TrackSelectScreen* s = OpenTracks();
    ASSERT_NE(s, nullptr);
    // The repeat has to come first, since the plain Escape after it closes the screen and leaves
    // nothing to receive a key.
    Key(GKEY_ESCAPE, 1);
    EXPECT_EQ(s->mExitCode, 0) << "a repeat does nothing";
    Key(GKEY_ESCAPE);
    EXPECT_EQ(s->mExitCode, kFlowPreviousScreen);
    EXPECT_TRUE(fe->IsScreenStackEmpty());
}

// The shipped screen's buttons clicked: the track arrows and the direction
// wheel's arrows choose, the description keeps the screen, Next goes on and
// Back goes back.
TEST_F(TrackSelect, EachButtonDoesItsWorkWhenClicked) {
    Hands* hands = Hands::Install();
    struct Case {
        const char* leave;
        int code;
    } const cases[] = {{"<NEXT>", kFlowNextScreen}, {"<PREV>", kFlowPreviousScreen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leave);
        // Both rows start with only the main menu beneath and the profile at track 0, direction 0,
        // so the first row's exit has no influence on the second.
        fe->ClearScreenStack();
        fe->PushScreen(GUIStr("Main"), GUIStr("MainMenu"));
        profile->mLastTrack = 0;
        TrackSelectScreen* s = OpenTracks();
        ASSERT_NE(s, nullptr);
        const int track = Spin()->GetSelection(), direction = Wheel()->mIndex;
        int trackAfter = -1, directionAfter = -1, codeAfterDescription = -1;
        hands->Wait(2).Click("<bR>").Wait(3).Do([&] { trackAfter = Spin()->GetSelection(); });
        hands->Click("<bL>").Wait(3).Click("<bdn>").Wait(3).Do([&] { directionAfter = Wheel()->mIndex; });
        // The left arrow and this up arrow take back the earlier right and down clicks. Next must
        // find the owned track 0, direction 0 again, because on a locked direction it would start
        // a purchase instead of leaving.
        hands->Click("<bup>").Wait(3).Click("<DESC>").Wait(3).Do([&] { codeAfterDescription = s->mExitCode; });
        hands->Click(c.leave).Wait(3);
        EXPECT_EQ(hands->PlayOn(s), c.code);
        // The message is built only when the expectation fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(hands->missed.empty()) << hands->missed.front();
        EXPECT_NE(trackAfter, track) << "the right arrow changed the track";
        EXPECT_NE(directionAfter, direction) << "the wheel's arrow changed the direction";
        EXPECT_EQ(codeAfterDescription, 0);
    }
}

}  // namespace
