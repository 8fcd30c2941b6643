// The track selection and tournament screens from the demo's layouts on the
// recording driver, over a small track table of their own:
//   0 "#500" a circuit, prices 100, 200, 300, 400 by direction
//   1 "#501" point to point, free
//   2 not held by the table (no name)
//   3 "#503" a circuit of 12.34 km, free
// Player 1 owns only direction 0 of tracks 0 and 3, and has 250 to spend.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "Source/Core/Game/GameRules.h"
#include "Source/FrontEnd/Screens/TourneyStatus.h"
#include "Source/FrontEnd/Screens/TrackSelectScreen.h"
#include "Source/World/Track/TrackManager.h"
#include "gui/GInterface.h"
#include "gui/widgets/GListBox.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/Source/FrontEnd/Screens/ScreenTexts.h"

namespace tracktest {

// Ids read "#<id>"; the few keys given here find texts of their own.
class KeyedTexts : public ScreenTexts {
public:
    // A null key is looked up as the empty string, and an unknown key gives id 0.
    uint32_t FindId(const char* key) override {
        auto it = keys.find(key ? key : "");
        return it == keys.end() ? 0 : it->second;
    }
    // Fills both maps, so a key leads to an id and the id to its text; giving the same key or id
    // again replaces the earlier entry.
    void Give(const char* key, uint32_t id, const char* text) {
        keys[key] = id;
        texts[id] = text;
    }
    std::map<std::string, uint32_t> keys;
};

constexpr int kTrackCount = 4;
// Text ids are base plus track index: track 3 has name 503 and description 603, which read "#503"
// and "#603" unless a test gives them a text.
constexpr int kNameBase = 500;
constexpr int kDescriptionBase = 600;

// Fixture for the track screens: SetUp fills the track table, the profile and the rules,
// OpenScreen starts one screen at a time, and Text, Shown and Cell read what it displays.
class TrackScreensEnv : public fetest::FrontEndEnv {
protected:
    void SetUp() override {
        FrontEndEnv::SetUp();
        texts = std::make_unique<KeyedTexts>();
        driver->DefineAnim("TRK:TRACKDIR", {"D0", "D1", "D2", "D3"}, 64, 48);
        driver->DefineAnim("TRK:TRACKS", {"T00", "T01", "T02", "T03", "LOCK"}, 128, 96);
        tracks = new ("TrackManager", CLASS_LEVEL) TrackManager();
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
        // The empty name at index 2 leaves a hole inside the count of four, so screens must cope
        // with a gap and not just a short table.
        const char* names[kTrackCount] = {"alpha", "point", "", "ring"};
        for (int i = 0; i < kTrackCount; ++i) {
            TrackListEntry& t = tracks->mTracks[i];
            std::strcpy(t.name, names[i]);
            t.displayName = kNameBase + i;
            t.description = kDescriptionBase + i;
            t.loop = i != 1;
            // Track 0 costs 100, 200, 300 and 400; the 250 given below covers directions 0 and 1
            // but not 2 or 3.
            for (int d = 0; d < 4; ++d) t.prices[d] = i == 0 ? 100 * (d + 1) : 0;
            t.length = i == 3 ? 12.34f : 1.0f;
        }
        tracks->mTrackCount = kTrackCount;
        profile = rules->GetDriverProfile(0);
        std::memset(profile->mTrackUnlocked, 0, sizeof profile->mTrackUnlocked);
        // Unlocks are indexed track * 4 + direction, so entries 0, 4 and 12 open direction 0 of
        // tracks 0, 1 and 3.
        profile->mTrackUnlocked[0 * 4 + 0] = 1;
        profile->mTrackUnlocked[1 * 4 + 0] = 1;
        profile->mTrackUnlocked[3 * 4 + 0] = 1;
        profile->mMoney = 250;
        profile->mUnlockCount = 0;
        profile->mLastTrack = 0;
        rules->mGameMode = 1;
        rules->mRaceType = 0;
        rules->mLaps = 4;
        rules->mTournamentSetUp = 0;
        // The hook and the view state are static and outlast the fixture; they are kept here for
        // TearDown to put back.
        savedAsk = TrackSelectScreen::sAskPurchase;
        TrackSelectScreen::sAskPurchase = &Answer;
        sAnswer = 2;
        sAsked = 0;
        savedView = TourneyStatus::sViewState;
    }
    void TearDown() override {
        Close();
        TrackSelectScreen::sAskPurchase = savedAsk;
        TourneyStatus::sViewState = savedView;
        texts.reset();
        FrontEndEnv::TearDown();
    }

    // The screen as the menu loop makes and starts it, after its initial update.
    template <typename T>
    T* OpenScreen(const char* instance, const char* className) {
        // A screen still open is ended first, so a test may open several in turn without leaking
        // one.
        Close();
        fe->PushScreen(GUIStr(instance), GUIStr(className));
        screen = GUI_CreateInterface(instance, className);
        EXPECT_NE(screen, nullptr);
        // ASSERT macros need a function returning void, so failure is reported by EXPECT and a
        // null return that the caller should check.
        if (!screen) return nullptr;
        EXPECT_NE(screen->BeginModal(), 0);
        Idle();
        // The cast is unchecked: T must be the class that className names.
        return static_cast<T*>(screen);
    }
    TrackSelectScreen* OpenTracks() { return OpenScreen<TrackSelectScreen>("TrackSelect", "TrackSelectScreen"); }
    // Does nothing when no screen is open, so TearDown can call it after a test that closed its
    // own.
    void Close() {
        if (!screen) return;
        screen->EndModal();
        GUI_DestroyWidget(screen);
        screen = nullptr;
    }
    // A missing screen, child or text reads as "", so an empty result doesn't prove that the child
    // exists.
    std::string Text(const char* child) const {
        GUI* w = screen ? screen->FindChild(child) : nullptr;
        const char* t = w ? w->GetText().GetNarrow() : nullptr;
        return t ? t : "";
    }
    bool Shown(const char* child) const {
        GUI* w = screen ? screen->FindChild(child) : nullptr;
        return w && w->IsVisible();
    }
    std::string Cell(GListBox* list, int row, int column) const {
        const GListItem* item = list ? list->GetTable().GetItem(row, column) : nullptr;
        const char* t = item ? item->mText.GetNarrow() : nullptr;
        return t ? t : "";
    }
    // Makes the profile's quick-race event the tournament of `races` races.
    EventProgress* Tournament(int races) {
        rules->mRaceType = 2;
        EventProgress* ep = rules->GetCurrentEventProgress();
        // Clears results of earlier races; the race count has to be set afterwards or it would be
        // wiped too. The record belongs to the rules, so callers must not delete it.
        std::memset(static_cast<void*>(ep), 0, sizeof *ep);
        ep->SetRaceCount(races);
        return ep;
    }

    static int Answer(const GUIStr&) {
        ++sAsked;
        return sAnswer;
    }

    std::unique_ptr<KeyedTexts> texts;
    TrackManager* tracks = nullptr;
    PlayerProfile* profile = nullptr;
    GUI* screen = nullptr;
    TrackSelectScreen::AskFunction savedAsk = nullptr;
    int savedView = 0;
    // Static because Answer is a plain function pointer with no fixture to reach; SetUp resets
    // both so that counts don't carry over between tests.
    static inline int sAnswer = 2;
    static inline int sAsked = 0;
};

}  // namespace tracktest
