// A race's course does not depend on how quickly the file worker brings the
// streamed compartments in: the same race with archives that arrive the
// moment they are asked for and with archives held back for many polls (as
// on a busy machine) drives the same way, tick for tick, to the same finish,
// and its replay plays to the end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Replay.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/GameClock.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Track/Track.h"
#include "tests/Source/RoadDriver.h"
#include "tests/support/DemoTreeSuite.h"
#include "tests/support/WholeGameRace.h"

namespace streamtest {

// The game's own compartment files (the asynchronous loads on the file
// worker), each load reported busy for a number of polls after it is started
// whatever the worker has done: a disk that keeps the race waiting.
class HeldBackCompartments : public CompartmentFiles {
public:
    explicit HeldBackCompartments(int polls) : mPolls(polls) {}
    int32_t Load(const char* path, void* buffer, int32_t capacity) override {
        return GameCompartmentFiles().Load(path, buffer, capacity);
    }
    uint32_t Start(const char* path, void* buffer, int32_t capacity) override {
        const uint32_t handle = GameCompartmentFiles().Start(path, buffer, capacity);
        if (handle != 0) {
            mHeld[handle] = mPolls;
            ++started;
        }
        return handle;
    }
    int32_t IsDone(uint32_t handle) override {
        const auto it = mHeld.find(handle);
        if (it != mHeld.end() && it->second > 0) {
            --it->second;
            ++heldPolls;
            return 0;
        }
        return GameCompartmentFiles().IsDone(handle);
    }
    int32_t Finish(uint32_t handle) override {
        mHeld.erase(handle);
        return GameCompartmentFiles().Finish(handle);
    }
    int started = 0;
    int heldPolls = 0;

private:
    int mPolls;
    std::map<uint32_t, int> mHeld;
};

// The player's scripted driver: steers at the road some way ahead along its
// route at a steady pace.
bool StreamedRaceDriver(void*, int player, ControlInput* out) {
    return testsupport::DriveAlongRoad(player, out, 24.0f, 18.0f, 200, 32.0f);
}

// One lap against an AI racer with traffic on the road.
void StreamedRaceField(GameRules* rules) {
    rules->mGameMode = 4;
    rules->mCopsOn = 0;
    rules->mAIRacers = 1;
    rules->mTrafficLevel = 1;
    rules->mLaps = 1;
}

constexpr int kSampleTicks = 30;
constexpr uint32_t kStreamedRaceSeed = 0x5EED0061u;
constexpr int kRaceTickLimit = 300 + 150 * 60;

// What a run leaves to compare: where the player's car was every sample and
// when each racer ended its lap.
struct Course {
    std::vector<VECTOR3> player;
    std::vector<int> lapEnds;
    bool ended = false;
};

VECTOR3 PlayerAt() {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::Entity* e = ai ? ai->GetPlayerEntity(0) : nullptr;
    return e ? *e->GetPosition() : VECTOR3{0, 0, 0};
}

bool SamePoint(const VECTOR3& a, const VECTOR3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first sample where two courses part, or -1.
int FirstParting(const std::vector<VECTOR3>& a, const std::vector<VECTOR3>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (!SamePoint(a[i], b[i])) return int(i);
    return a.size() == b.size() ? -1 : int(n);
}

class StreamedRace : public testsupport::DemoTreeSuite {
protected:
    void TearDown() override { game.Stop(); }

    // The race from its start to its end (or the tick limit), as the game
    // restarts it with the one seed.
    void RunRace(Course* course) {
        game.RestartWithSeed(kStreamedRaceSeed);
        if (files) GetSubsystem<Track>(SLOT_TRACK)->SetFiles(files);
        AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
        Race* race = game.Races() ? game.Races()->GetRace() : nullptr;
        ASSERT_NE(nullptr, ai);
        ASSERT_NE(nullptr, race);
        ai->mScriptedControls = StreamedRaceDriver;
        for (int ticks = 0; !race->HasEnded() && ticks < kRaceTickLimit; ticks += kSampleTicks) {
            game.Ticks(kSampleTicks);
            course->player.push_back(PlayerAt());
        }
        ai->mScriptedControls = nullptr;
        course->ended = race->HasEnded();
        for (int r = 0; r < kRaceMaxRacers; ++r)
            if (const RacerEntry* e = race->GetRacerEntry(r)) course->lapEnds.push_back(e->mLapEndTimes[0]);
    }

    // Each prefetch is held back for 1,200 polls (40 s of racing at a poll
    // every other tick): longer than the cars take through a compartment, so
    // the race reaches the end of its ring before the disk has delivered.
    // The race polls it until it stops.
    HeldBackCompartments slow{1200};
    // The compartment files of the next race; null: each archive at once.
    CompartmentFiles* files = nullptr;
    testsupport::WholeGameRace game;
};

TEST_F(StreamedRace, ArchivesHeldBackByTheDiskDoNotChangeTheCourseTheFinishOrTheReplay) {
    testsupport::WholeGameRace::Setup setup;
    setup.choose = StreamedRaceField;
    std::string why;
    ASSERT_TRUE(game.Start(DataPath(), setup, &why)) << why;
    const Track* track = GetSubsystem<Track>(SLOT_TRACK);
    ASSERT_NE(nullptr, track);

    Course prompt;
    RunRace(&prompt);
    ASSERT_TRUE(prompt.ended) << "the race did not finish in " << kRaceTickLimit << " ticks";

    Course held;
    files = &slow;
    RunRace(&held);
    EXPECT_GE(slow.started, track->CompartmentCount()) << "the ring streamed round the lap";
    EXPECT_GT(slow.heldPolls, 0);
    EXPECT_EQ(held.ended, prompt.ended);
    const int parting = FirstParting(prompt.player, held.player);
    EXPECT_EQ(-1, parting) << "the player's car left the course of the prompt race at tick "
                           << (parting + 1) * kSampleTicks;
    EXPECT_EQ(prompt.lapEnds, held.lapEnds) << "the racers' finishing times";

    // The held-back race played back from its replay, still on a slow disk,
    // follows it to the end.
    Replay* replay = GetReplay();
    GameRules* rules = GetGameRules();
    ASSERT_NE(nullptr, replay);
    replay->SetPlaybackEnd();
    rules->mReplayPlayback = 1;
    GameLevelReset();
    std::vector<VECTOR3> played;
    for (size_t i = 0; i < held.player.size(); ++i) {
        game.Ticks(kSampleTicks);
        played.push_back(PlayerAt());
    }
    rules->mReplayPlayback = 0;
    const int replayParting = FirstParting(held.player, played);
    EXPECT_EQ(-1, replayParting) << "the replay parted from the race at tick " << (replayParting + 1) * kSampleTicks;
}

}  // namespace streamtest
