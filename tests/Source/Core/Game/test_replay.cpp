// Replay: recording a race's controls, feeding them back tick by tick, the
// divergence check, the full buffer and the track state captured per player.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Replay.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/Track/Track.h"
#include "tests/Source/TestHeap.h"

namespace {

constexpr int kEntries = Replay::kEntries;

// One tick of live play as the race saw it.
struct LiveTick {
    // Holds the controls handed to RecordTick. Its track bit need not survive the recording,
    // because the stored bit comes from the track's direction.
    ControlInput input;
    // Indexed by player, like forward below. Record copies both into the track's rings, since
    // RecordTick is not given them as arguments.
    int compartment[2];
    bool forward[2];
};

// Stand-in physics: the body's value follows from every control of the
// tick, so a wrong input shows up in the next tick's value.
float Step(float v, const ControlInput& in) {
    // The track bit is left out because the replay overwrites it with the track's direction. If it
    // counted here, live play and playback would compute different values from the same tick.
    uint32_t flags = in.mFlags & ~ControlFlags::kTrackFlag;
    return v * 0.999f + float(in.mSteering) * 0.01f + float(in.mThrottle) * 0.003f - float(in.mBrake) * 0.002f +
           float(flags % 977u) * 0.0001f + float(in.mSpare) * 0.00001f;
}

// The same seed gives the same race, so a failure can be repeated. The draws share one generator,
// so adding or reordering one changes the ticks that follow.
std::vector<LiveTick> MakeRace(int ticks, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<LiveTick> race(static_cast<size_t>(ticks));
    for (LiveTick& t : race) {
        t.input.mFlags = uint32_t(gen()) & 0x00FFFFFFu;
        // gen() % 255 lies in 0..254, so the steering covers -127..127 and -128 never occurs.
        t.input.mSteering = int8_t(int(gen() % 255u) - 127);
        t.input.mThrottle = uint8_t(gen());
        t.input.mBrake = uint8_t(gen());
        t.input.mSpare = uint8_t(gen());
        for (int p = 0; p < 2; ++p) {
            // Compartments stay in 0..127, so they fit the single byte in which the replay hands
            // them back, and 0xFF can serve as a value no tick contains.
            t.compartment[p] = int(gen() % 128u);
            t.forward[p] = (gen() & 1u) != 0;
        }
    }
    return race;
}

// Puts the rules, track, cars and replay into the System Manager's slots, where the code under
// test looks them up. The car and its body are members of the fixture, and the car manager gets
// just a pointer, so both outlive the manager that TearDown destroys.
class ReplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGameHeap(); }
    void SetUp() override {
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        track = new ("Track", CLASS_TRACK) Track();
        gSystemManager->SetSlot(SLOT_TRACK, track);
        cars = new ("CarManager", CLASS_CARS) CarManager();
        gSystemManager->SetSlot(SLOT_CARMANAGER, cars);
        replay = new ("Replay", CLASS_REPLAY) Replay();
        gSystemManager->SetSlot(SLOT_REPLAY, replay);
        car.mRigidBody = &body;
        // The divergence check reaches the body through this slot and the car's mRigidBody. Tests
        // set one of the two to null to switch the check off.
        cars->mCars[rules->mPlayerCarSlot[0]] = &car;
        replay->Init();
        ASSERT_TRUE(replay->HasBuffer());
    }
    void TearDown() override {
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
    }

    // Drives a live race: controls recorded, then the physics step.
    void Record(const std::vector<LiveTick>& race, int player = 0) {
        // Playback mode goes off before the reset, because a live reset starts a fresh record
        // while a playback reset keeps the recorded one.
        rules->mReplayPlayback = 0;
        replay->LevelReset();
        body.mCheckValue = 1.0f;
        for (const LiveTick& t : race) {
            for (int p = 0; p < 2; ++p) {
                track->Ring(p).current = t.compartment[p];
                track->Ring(p).forward = t.forward[p];
            }
            replay->RecordTick(player, t.input);
            body.mCheckValue = Step(body.mCheckValue, t.input);
        }
    }

    // The race re-run from its start with the recorded controls.
    void StartPlayback() {
        replay->SetPlaybackEnd();
        rules->mReplayPlayback = 1;
        replay->LevelReset();
        body.mCheckValue = 1.0f;
    }

    // Plays until the replay stops; returns the ticks delivered.
    int PlayAll(const std::vector<LiveTick>& expected, int player = 0) {
        int delivered = 0;
        ControlInput out;
        while (replay->PlaybackTick(player, &out)) {
            // The size test keeps the comparison inside the expected race. If the replay delivers
            // too much, the caller notices by the returned count.
            if (size_t(delivered) < expected.size()) ExpectSameControls(out, expected[size_t(delivered)], player);
            // The body advances with the delivered controls, not the expected ones, so a wrongly
            // stored control also shows up in the next divergence check.
            body.mCheckValue = Step(body.mCheckValue, out);
            ++delivered;
            if (delivered > kEntries + 10) break;  // never loops forever
        }
        return delivered;
    }

    // The flags are compared in two parts: the track bit against the direction the ring had for
    // that player, and the remaining bits against the live input.
    static void ExpectSameControls(const ControlInput& out, const LiveTick& t, int player) {
        EXPECT_EQ(out.mFlags & ~ControlFlags::kTrackFlag, t.input.mFlags & ~ControlFlags::kTrackFlag);
        EXPECT_EQ((out.mFlags & ControlFlags::kTrackFlag) != 0, t.forward[player]);
        EXPECT_EQ(out.mSteering, t.input.mSteering);
        EXPECT_EQ(out.mThrottle, t.input.mThrottle);
        EXPECT_EQ(out.mBrake, t.input.mBrake);
        EXPECT_EQ(out.mSpare, t.input.mSpare);
    }

    GameRules* rules = nullptr;
    Track* track = nullptr;
    CarManager* cars = nullptr;
    Replay* replay = nullptr;
    QVVehicle car;
    RigidBody body;
};

TEST_F(ReplayTest, RecordedRacePlaysBackTickForTick) {
    const auto race = MakeRace(3000, 11);
    Record(race);
    const float finalLive = body.mCheckValue;
    EXPECT_EQ(replay->GetCount(), 3000);
    EXPECT_FALSE(replay->IsTruncated());

    StartPlayback();
    EXPECT_EQ(replay->GetPlaybackEnd(), 3000);
    EXPECT_EQ(PlayAll(race), 3000);
    // Exact equality is meant here: the same float operations run in the same order on the same
    // inputs, so not even rounding may differ.
    EXPECT_EQ(body.mCheckValue, finalLive);
    ControlInput out;
    // Asking again past the end must deliver nothing and leave the count where it was.
    EXPECT_FALSE(replay->PlaybackTick(0, &out));
    EXPECT_EQ(replay->GetCount(), 3000);
}

TEST_F(ReplayTest, PlaybackStopsAtTheTickTheCarDiverges) {
    const auto race = MakeRace(2500, 23);
    // Covers the first entry, the second, one in the middle and the last of the 2500 (index 2499).
    // The race is recorded again for each, since the previous round left the replay stopped part
    // way.
    for (int divergeAt : {0, 1, 1234, 2499}) {
        SCOPED_TRACE(divergeAt);
        Record(race);
        StartPlayback();
        ControlInput out;
        for (int k = 0; k < divergeAt; ++k) {
            ASSERT_TRUE(replay->PlaybackTick(0, &out));
            body.mCheckValue = Step(body.mCheckValue, out);
        }
        // The body is pushed off course after divergeAt good ticks, so the next call compares a
        // wrong value with entry divergeAt.
        body.mCheckValue += 0.5f;
        // Marker values that must still be there after the refused tick, which shows that the
        // output is left untouched.
        out.mFlags = 0xDEADu;
        out.mThrottle = 77;
        EXPECT_FALSE(replay->PlaybackTick(0, &out));
        EXPECT_EQ(out.mFlags, 0xDEADu);  // nothing delivered
        EXPECT_EQ(out.mThrottle, 77);
        // The count is the number of ticks delivered: with 1234, entries 0 to 1233 were played and
        // entry 1234 was refused.
        EXPECT_EQ(replay->GetCount(), divergeAt);
        EXPECT_FALSE(replay->PlaybackTick(0, &out));  // stays stopped
        EXPECT_EQ(replay->GetPosition(), divergeAt);
    }
}

TEST_F(ReplayTest, NoCheckWithoutACarOrABody) {
    const auto race = MakeRace(400, 5);
    // There are two ways to have nothing to check against: no car in the player's slot, or a car
    // without a body. In both the replay must run to its end.
    for (bool withCar : {false, true}) {
        SCOPED_TRACE(withCar);
        Record(race);
        StartPlayback();
        if (withCar) car.mRigidBody = nullptr;
        else cars->mCars[rules->mPlayerCarSlot[0]] = nullptr;
        body.mCheckValue = -99.0f;  // would not match any entry
        int delivered = 0;
        ControlInput out;
        while (delivered <= 400 && replay->PlaybackTick(0, &out)) ExpectSameControls(out, race[size_t(delivered++)], 0);
        EXPECT_EQ(delivered, 400);
        // Both pointers go back whichever one was cleared, so the next round records with a
        // complete car.
        car.mRigidBody = &body;
        cars->mCars[rules->mPlayerCarSlot[0]] = &car;
    }
}

TEST_F(ReplayTest, WithoutABufferNothingIsRecordedOrPlayed) {
    Replay* second = new ("Replay", CLASS_REPLAY) Replay();
    second->Init();  // the class has room for one buffer only
    Replay bare;      // never initialised
    // Each call has to cope with the absent buffer: recording counts nothing, and playback and the
    // last-entry query report failure.
    for (Replay* r : {second, &bare}) {
        EXPECT_FALSE(r->HasBuffer());
        r->LevelReset();
        r->RecordTick(0, MakeRace(1, 3)[0].input);
        EXPECT_EQ(r->GetCount(), 0);
        EXPECT_EQ(r->GetPosition(), 0);
        r->SetPlaybackEnd();
        ControlInput out;
        EXPECT_FALSE(r->PlaybackTick(0, &out));
        EXPECT_FALSE(r->GetLastRecorded(&out));
    }
    // This replay was never put in a slot, so the manager's DestroyAll will not free it.
    delete second;
}

TEST_F(ReplayTest, DeInitGivesTheBufferBack) {
    // There is room for one buffer, so an Init after DeInit can succeed only if the old buffer was
    // really released. Several rounds would show a loss that the first one hides.
    for (int round = 0; round < 3; ++round) {
        replay->DeInit();
        EXPECT_FALSE(replay->HasBuffer());
        replay->Init();
        ASSERT_TRUE(replay->HasBuffer()) << "round " << round;
    }
}

TEST_F(ReplayTest, LongRaceKeepsItsFirstTicksPlayable) {
    const auto race = MakeRace(kEntries + 777, 31);
    // Exactly full, one tick too many, and many too many. A record of exactly kEntries ticks has
    // lost nothing and must not count as truncated.
    for (int extra : {0, 1, 777}) {
        SCOPED_TRACE(extra);
        std::vector<LiveTick> live(race.begin(), race.begin() + kEntries + extra);
        Record(live);
        EXPECT_EQ(replay->GetCount(), kEntries);
        EXPECT_EQ(replay->IsTruncated(), extra > 0);
        EXPECT_EQ(replay->GetMissingTicks(), extra);
        // The last recorded tick is the one in the final entry, not the last tick driven: the
        // extra ticks are dropped and overwrite nothing.
        ControlInput last;
        ASSERT_TRUE(replay->GetLastRecorded(&last));
        EXPECT_EQ(last.mFlags & ~ControlFlags::kTrackFlag,
                  live[kEntries - 1].input.mFlags & ~ControlFlags::kTrackFlag);
        EXPECT_EQ(last.mSteering, live[kEntries - 1].input.mSteering);

        StartPlayback();
        EXPECT_EQ(replay->IsTruncated(), extra > 0);  // the caller can still tell
        // The live race may be longer, but playback ends after kEntries ticks, so the dropped
        // ticks are never compared.
        EXPECT_EQ(PlayAll(live), kEntries);
        ControlInput out;
        EXPECT_FALSE(replay->PlaybackTick(0, &out));
    }
    // A new live race starts a fresh record.
    Record(MakeRace(10, 2));
    EXPECT_FALSE(replay->IsTruncated());
    EXPECT_EQ(replay->GetMissingTicks(), 0);
    EXPECT_EQ(replay->GetCount(), 10);
}

// A full record must not keep blocking recording once the positions go
// back to the first entry.
TEST_F(ReplayTest, RestartingPositionsReopensAFullRecord) {
    const auto longRace = MakeRace(kEntries + 5, 71);
    const auto shortRace = MakeRace(20, 72);
    struct Case {
        const char* name;
        // A pointer to a member function lets both ways of restarting go through the same checks.
        void (Replay::*restart)();
    } cases[] = {{"LevelInit", &Replay::LevelInit}, {"ResetPositions", &Replay::ResetPositions}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record(longRace);
        ASSERT_TRUE(replay->IsTruncated());
        (replay->*c.restart)();
        EXPECT_FALSE(replay->IsTruncated());
        EXPECT_EQ(replay->GetMissingTicks(), 0);
        body.mCheckValue = 1.0f;
        // The ticks are recorded by hand because Record calls LevelReset, which would reopen the
        // record itself and hide whether the restart under test did so.
        for (const LiveTick& t : shortRace) {
            track->Ring(0).current = t.compartment[0];
            track->Ring(0).forward = t.forward[0];
            replay->RecordTick(0, t.input);
            body.mCheckValue = Step(body.mCheckValue, t.input);
        }
        EXPECT_EQ(replay->GetCount(), int(shortRace.size()));
        EXPECT_EQ(replay->GetPosition(), int(shortRace.size()));
        StartPlayback();
        EXPECT_EQ(PlayAll(shortRace), int(shortRace.size()));
    }
}

TEST_F(ReplayTest, LoopingRecordWrapsTheRing) {
    const int ticks = kEntries + 100;
    const auto race = MakeRace(ticks, 47);
    cars->mCars[rules->mPlayerCarSlot[0]] = nullptr;  // no divergence check here
    // SetLoop has to follow LevelReset, because the reset switches looping off.
    auto recordLooping = [&] {
        rules->mReplayPlayback = 0;
        replay->LevelReset();
        replay->SetLoop(1);
        for (const LiveTick& t : race) replay->RecordTick(0, t.input);
    };
    recordLooping();
    EXPECT_FALSE(replay->IsTruncated());
    // The count goes on past the size of the ring while the position wraps: after kEntries + 100
    // ticks the next slot is 100.
    EXPECT_EQ(replay->GetCount(), ticks);
    EXPECT_EQ(replay->GetPosition(), 100);
    EXPECT_EQ(replay->GetPlaybackEnd(), kEntries);  // set when the ring wrapped
    ControlInput last;
    ASSERT_TRUE(replay->GetLastRecorded(&last));
    EXPECT_EQ(last.mSteering, race.back().input.mSteering);
    EXPECT_EQ(last.mThrottle, race.back().input.mThrottle);

    // Each slot holds the newest tick written to it.
    auto slotTick = [&](int k) { return k % kEntries < 100 ? kEntries + k % kEntries : k % kEntries; };
    for (bool loop : {true, false}) {
        SCOPED_TRACE(loop);
        recordLooping();
        StartPlayback();
        EXPECT_EQ(replay->GetLoop(), 0);  // the reset clears it
        replay->SetLoop(loop ? 1 : 0);
        ControlInput out;
        int played = 0;
        while (played <= ticks && replay->PlaybackTick(0, &out)) {
            // Slots 0 to 99 were written twice, so slot 5 holds tick kEntries + 5, while slot 250
            // still holds tick 250. A second lap of the playback meets the same slots again.
            const LiveTick& t = race[size_t(slotTick(played))];
            EXPECT_EQ(out.mSteering, t.input.mSteering);
            EXPECT_EQ(out.mThrottle, t.input.mThrottle);
            ++played;
        }
        // Without looping the end of the ring ends the playback.
        EXPECT_EQ(played, loop ? ticks : kEntries);
    }
}

TEST_F(ReplayTest, TrackStateIsRecordedPerPlayerAndCapturedAhead) {
    const auto race = MakeRace(600, 59);
    // Recording stores the ring of the player passed in, so both players must get back their own
    // compartment and direction from the same race data.
    for (int player : {0, 1}) {
        SCOPED_TRACE(player);
        Record(race, player);
        StartPlayback();
        // The reset takes players 1 and 2 from entries 0 and 1.
        for (int p = 0; p < 2; ++p) {
            uint8_t byte = 0xFF;
            // Starts as the opposite of the expected direction, so a call that writes nothing
            // fails the test.
            bool flag = !race[size_t(p)].forward[player];
            replay->GetPlaybackTrackState(p, &byte, &flag);
            EXPECT_EQ(byte, race[size_t(p)].compartment[player]) << "reset player " << p;
            EXPECT_EQ(flag, race[size_t(p)].forward[player]) << "reset player " << p;
        }
        ControlInput out;
        // Stops one short of the end, because after tick k the captured state is that of entry k +
        // 1. With 600 ticks the last k is 598, which looks at entry 599.
        for (size_t k = 0; k + 1 < race.size(); ++k) {
            ASSERT_TRUE(replay->PlaybackTick(player, &out));
            body.mCheckValue = Step(body.mCheckValue, out);
            uint8_t byte = 0;
            bool flag = false;
            replay->GetPlaybackTrackState(player, &byte, &flag);
            ASSERT_EQ(byte, race[k + 1].compartment[player]) << "tick " << k;
            ASSERT_EQ(flag, race[k + 1].forward[player]) << "tick " << k;
        }
        // The last tick has nothing ahead: the state stays as it was.
        uint8_t before = replay->GetCapturedByte(player);
        ASSERT_TRUE(replay->PlaybackTick(player, &out));
        EXPECT_EQ(replay->GetCapturedByte(player), before);
    }
    uint8_t byte = 9;
    bool flag = true;
    // Index 2 lies past the two players. The outputs must then become 0 and false, so they start
    // as 9 and true.
    replay->GetPlaybackTrackState(2, &byte, &flag);
    EXPECT_EQ(byte, 0);
    EXPECT_FALSE(flag);
}

TEST_F(ReplayTest, StoredFlagBitFollowsTheTrackNotTheInput) {
    struct Case {
        uint32_t inputFlags;
        bool forward;
    } cases[] = {{0x1u, false}, {0x0u, true}, {0x00FF1C3Du, false}, {0x00FF1C3Cu, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputFlags);
        rules->mReplayPlayback = 0;
        replay->LevelReset();
        track->Ring(0).forward = c.forward;
        ControlInput in;
        in.mFlags = c.inputFlags;
        replay->RecordTick(0, in);
        ControlInput last;
        ASSERT_TRUE(replay->GetLastRecorded(&last));
        EXPECT_EQ((last.mFlags & ControlFlags::kTrackFlag) != 0, c.forward);
        EXPECT_EQ(last.mFlags & ~ControlFlags::kTrackFlag, c.inputFlags & ~ControlFlags::kTrackFlag);
    }
}

TEST_F(ReplayTest, ResetRestoresNameAndLoop) {
    replay->SetName("a name that is far longer than thirty-one characters");
    // The name is cut to leave room for the terminating zero.
    EXPECT_EQ(strlen(replay->GetName()), size_t(Replay::kNameSize - 1));
    replay->SetLoop(1);
    replay->LevelReset();
    EXPECT_STREQ(replay->GetName(), "replay.qrz");
    EXPECT_FALSE(replay->IsLooping());
}

}  // namespace
