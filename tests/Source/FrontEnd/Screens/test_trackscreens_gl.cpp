// The track selection and the tournament's status screen made from the
// demo's layouts, texts, art and AI racers, drawn by the game's display
// driver on the gl back end, headless, and compared with the reference
// pictures in tests/Source/FrontEnd/Screens/reference (see ReferenceFrames.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/PathSystem.h"
#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "Source/FrontEnd/Screens/TourneyStatus.h"
#include "Source/FrontEnd/Screens/TrackSelectScreen.h"
#include "Source/World/Track/TrackManager.h"
#include "gui/GInterface.h"
#include "gui/GTimerTestSeam.h"
#include "gui/widgets/GListBox.h"
#include "tests/Source/FrontEnd/FrontEndGlEnv.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/Source/FrontEnd/DemoTexts.h"
#include "tests/support/ReferenceFrames.h"
#include "tools/demo/demoai.h"
#include "tools/formats/aiini.h"
#include "tools/demo/trackart.h"

namespace {

// Draws two menu screens into a frame and compares it with stored pictures. SetUp installs texts,
// layouts, rules, AI racers and a track list; a test then adjusts the profile or calls Event(),
// opens a screen with Open(), and passes the pixels from Frame() to Compare(). Event data must be
// in place before Open(), since the status screen picks its view on creation. Time comes from a
// clock advanced by hand, so the pictures do not depend on the machine's speed.
constexpr int kDemoTrack = trackart::kDemoTrackIndex;

class TrackScreensGl : public FrontEndGl {
protected:
    TrackScreensGl() : FrontEndGl("qrz_trackscreens_gl") {}

    // Writes into ./AI, the folder SetUp puts into the path table, so the files must exist before
    // ai->Init() runs.
    void WriteData() override {
        std::string error;
        ASSERT_TRUE(aiini::WriteDemoAIFiles("./AI", &error)) << error;
    }
    void SetUp() override {
        FrontEndGl::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // checked here before more is built.
        if (HasFatalFailure()) return;
        RegisterFrontEndClasses();
        RegisterFrontEndHandlers();
        drivertest::Clock::Tick() = 1000;
        GUI_SetClock(&drivertest::Clock::GetTick, &drivertest::Clock::GetRate);
        ASSERT_NO_FATAL_FAILURE(fetest::InstallDemoTexts());
        GUI_SetArchive(fetest::DemoGuiArchive().data(), fetest::DemoGuiArchive().size());
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        fe = new ("FrontEnd", CLASS_LEVEL) FrontEnd();
        gSystemManager->SetSlot(SLOT_FRONTEND, fe);
        auto* paths = GetSubsystem<PathSystem>(SLOT_PATH);
        ASSERT_NE(paths, nullptr);
        std::snprintf(paths->mPaths[14], kPathLength, "./AI/");
        ai = new ("AI::System", CLASS_LEVEL) AI::System();
        gSystemManager->SetSlot(SLOT_AI, ai);
        ai->Init();
        // The demo's track list: track 10 only.
        tracks = new ("TrackManager", CLASS_LEVEL) TrackManager();
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
        TrackListEntry& t = tracks->mTracks[kDemoTrack];
        std::strcpy(t.name, "Demo");
        t.displayName = LookupTextKey("kTxtTestbed", nullptr);
        t.description = LookupTextKey("kTxtEasy", nullptr);
        t.loop = true;
        t.length = 1.885f;
        // Index plus one, so the demo track lies inside the count although the entries before it
        // are not filled in.
        tracks->mTrackCount = kDemoTrack + 1;
        profile = rules->GetDriverProfile(0);
        std::strcpy(profile->mName, "Alex");
        profile->mMoney = 1000;
        rules->mGameMode = 1;
        rules->mRaceType = 0;
        rules->mLaps = 4;
        // sViewState is static and outlives the test, so TearDown puts this value back.
        savedView = TourneyStatus::sViewState;
    }
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so the pointers may still be
    // null here. The screen must be destroyed before the widget count is compared with 0.
    void TearDown() override {
        if (screen) GUI_DestroyWidget(screen);
        screen = nullptr;
        TourneyStatus::sViewState = savedView;
        if (ai) ai->DeInit();
        fetest::RemoveDemoTexts();
        GUI_SetClock(nullptr, nullptr);
        if (fe) fe->ClearScreenStack();
        EXPECT_EQ(GUI_GetWidgetCount(), 0u);
        FrontEndGl::TearDown();
    }
    // A function that returns a value cannot use ASSERT, so a missing screen is noted with EXPECT
    // and returned as null, which callers must check.
    GUI* Open(const char* instance, const char* className) {
        fe->PushScreen(GUIStr(instance), GUIStr(className));
        screen = GUI_CreateInterface(instance, className);
        EXPECT_NE(screen, nullptr);
        if (screen) {
            screen->BeginModal();
            GUI_DispatchMessages();
        }
        return screen;
    }
    // Moves the clock in 120 steps of a sixtieth of a second instead of one jump, so timers get
    // their turns along the way. The pixels are read before EndFrame.
    std::vector<uint32_t> Frame() {
        // Two seconds of the menus: the scrolling lines come in.
        for (int i = 0; i < 120; ++i) {
            drivertest::Clock::Tick() += drivertest::Clock::GetRate() / 60;
            GUI_DispatchMessages();
        }
        driver->BeginFrame();
        screen->DrawTree(driver, GUIDRAW_LAYOUT);
        std::vector<uint32_t> pixels = Read();
        driver->EndFrame();
        return pixels;
    }
    void Compare(const char* name, const std::vector<uint32_t>& pixels) {
        testsupport::ExpectFramesMatchReferences({{name, pixels}}, width, height, "tests/Source/FrontEnd/Screens/reference",
                                                 40);
    }
    // An event of three races with the player and the demo's three AI
    // racers; races 0 and 1 run.
    EventProgress* Event() {
        rules->mRaceType = 2;
        EventProgress* ep = rules->GetCurrentEventProgress();
        // Clears the whole record first, so whatever is not set below is 0.
        std::memset(static_cast<void*>(ep), 0, sizeof *ep);
        ep->SetRaceCount(3);
        ep->SetAIRacers(3);
        for (int r = 0; r < 4; ++r) {
            RaceEntry e;
            e.Reset();
            e.mHuman = r == 0;
            e.mProtoId = r;  // the demo's racers are prototypes 1 to 3
            ep->SetGridEntry(r, e);
        }
        const int32_t setup[7] = {kDemoTrack, 0, 4, 1, 0, 0, 0};
        for (int race = 0; race < 3; ++race) ep->SetRaceSetup(race, setup);
        // Indexed by race, then racer. At 8 points less the place, the player gets 7 + 8 = 15,
        // racer 1 gets 8 + 6 = 14, racer 2 gets 5 + 7 = 12 and racer 3 gets 6 + 5 = 11.
        const int places[2][4] = {{1, 0, 3, 2}, {0, 2, 1, 3}};
        for (int race = 0; race < 2; ++race)
            for (int r = 0; r < 4; ++r) ep->SetRacePlace(r, race, places[race][r]);
        // The last race's best laps and race times (sixtieths of a second).
        const int best[4] = {1312, 1290, 1405, 1377};
        // 5410 is 90.17 s, a little more than four of the player's best laps of 1312, or 21.87 s.
        const int total[4] = {5410, 5388, 5702, 5655};
        for (int r = 0; r < 4; ++r) {
            ep->SetRaceWordA(r, best[r]);
            ep->SetRaceWordB(r, total[r]);
        }
        ep->SetRacesRun(2);
        ep->SetInProgress(true);
        return ep;
    }

    GameRules* rules = nullptr;
    FrontEnd* fe = nullptr;
    AI::System* ai = nullptr;
    TrackManager* tracks = nullptr;
    PlayerProfile* profile = nullptr;
    GUI* screen = nullptr;
    int savedView = 0;
};

TEST_F(TrackScreensGl, TheTrackSelectionShowsTheDemoTrackItsDirectionAndLaps) {
    // mLastTrack holds the track times 4 plus the direction, so this selects direction 0.
    profile->mLastTrack = kDemoTrack * 4;
    ASSERT_NE(Open("TrackSelect", "TrackSelectScreen"), nullptr);
    const std::vector<uint32_t> pixels = Frame();
    ASSERT_FALSE(pixels.empty());
    // The track's picture: grass round a grey road, the start line on it.
    EXPECT_TRUE(Near(At(pixels, 168, 156), 0x186E1C, 40)) << "grass inside the loop";
    EXPECT_FALSE(screen->FindChild("<lock>")->IsVisible()) << "the demo owns every direction";
    Compare("trackselect", pixels);
}

TEST_F(TrackScreensGl, InATournamentTheRaceListFillsAndALockedDirectionShowsItsPrice) {
    Event();
    // Direction 3 gets a price and is locked, while direction 1 is unlocked and becomes the
    // starting choice through mLastTrack.
    tracks->mTracks[kDemoTrack].prices[3] = 300;
    profile->mTrackUnlocked[kDemoTrack * 4 + 1] = 1;
    profile->mTrackUnlocked[kDemoTrack * 4 + 3] = 0;
    profile->mLastTrack = kDemoTrack * 4 + 1;
    auto* s = static_cast<TrackSelectScreen*>(Open("TrackSelect", "TrackSelectScreen"));
    ASSERT_NE(s, nullptr);
    // In a tournament this fills the first row of the race list, and the screen stays in use for
    // the steps below.
    s->Exit(kFlowNextScreen);  // the first race, backward
    ASSERT_TRUE(s->IsRowFilled(0));
    // Two steps take the direction from 1 to the locked 3.
    GUI_SendEventToId(screen->FindChild("<TrackDir>")->mId, FEEVENT_STEPNEXT, 0, 0);
    GUI_SendEventToId(screen->FindChild("<TrackDir>")->mId, FEEVENT_STEPNEXT, 0, 0);
    GUI_DispatchMessages();
    s->Refresh();
    EXPECT_EQ(s->mDirection, 3);
    EXPECT_TRUE(screen->FindChild("<lock>")->IsVisible());
    Compare("trackselect_tournament", Frame());
}

TEST_F(TrackScreensGl, TheTournamentStandingsListTheRacersByPoints) {
    Event();
    // With one race still to run, creation keeps kStandings as the view.
    TourneyStatus::sViewState = TourneyStatus::kStandings;
    ASSERT_NE(Open("TourneyStatus", "TourneyStatus"), nullptr);
    ASSERT_EQ(TourneyStatus::sViewState, TourneyStatus::kStandings);
    auto* list = static_cast<GListBox*>(screen->FindChild("<LIST>"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetRowCount(), 4);
    EXPECT_TRUE(list->GetTable().GetItemText(0, 1).EqualsText("Alex")) << "15 points";
    EXPECT_TRUE(list->GetTable().GetItemText(0, 5).EqualsText("15"));
    EXPECT_FALSE(list->GetTable().GetItemText(1, 1).IsEmpty()) << "an AI racer's car";
    Compare("tourney_standings", Frame());
}

TEST_F(TrackScreensGl, TheTournamentShowsThePreviousResult) {
    Event();
    // With races run, creation turns this state into kPreviousResult. The last race's places 0, 2,
    // 1, 3 put racer 2 ahead of racer 1, unlike the standings.
    TourneyStatus::sViewState = TourneyStatus::kLeftForward;
    ASSERT_NE(Open("TourneyStatus", "TourneyStatus"), nullptr);
    ASSERT_EQ(TourneyStatus::sViewState, TourneyStatus::kPreviousResult);
    Compare("tourney_result", Frame());
}

}  // namespace
