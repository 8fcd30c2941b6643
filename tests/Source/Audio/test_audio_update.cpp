// The sound update: listener geometry and attenuation, the nearby AI cars,
// their engine layers, sirens, skids and scrapes.
#include <map>
#include <set>

#include "Source/AI/Entity.h"
#include "Source/Core/GameClock.h"
#include "tests/Source/Audio/WorldSoundEnv.h"

namespace {

class SoundUpdate : public WorldSoundEnv {};

TEST_F(SoundUpdate, DistanceIsRoundedAndCappedAt10000) {
    Player().listener = {1, 2, 3};
    const struct {
        VECTOR3 at;
        int32_t want;
    } cases[] = {
        {{4, 6, 3}, 5}, {{1, 2, 3}, 0}, {{3.5f, 2, 3}, 3}, {{1, 2, 9003}, 9000}, {{1, 2, 20003}, 10000},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, Audio::DistanceTo(0, &c.at)) << c.at.x << " " << c.at.z;
}

TEST_F(SoundUpdate, AzimuthTurnsClockwiseFromAheadAndMirrorsWithTheTrack) {
    Player().listener = {10, 0, 10};
    const struct {
        VECTOR3 at;
        int variant;
        int32_t want;
    } cases[] = {
        {{10, 0, 30}, 0, 0x0000},  // ahead
        {{30, 0, 10}, 0, 0x4000},  // right: a quarter turn
        {{10, 0, -5}, 0, 0x8000},  // behind
        {{-5, 0, 10}, 0, 0xC000},  // left
        {{30, 0, 30}, 0, 0x2000},  // half way to the right
        {{30, 0, 10}, 2, 0xC000},  // the mirrored track swaps the sides
        {{30, 0, 10}, 3, 0xC000},
        {{30, 0, 10}, 1, 0x4000},
    };
    for (const auto& c : cases) {
        rules->SetSetting(kSettingTrackVariant, c.variant);
        EXPECT_EQ(c.want, Audio::AzimuthTo(0, &c.at)) << c.at.x << " " << c.at.z << " variant " << c.variant;
    }
    // A listener turned to look down +x hears that direction ahead.
    Player().orientation = MATRIX3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    rules->SetSetting(kSettingTrackVariant, 0);
    const VECTOR3 east{30, 0, 10};
    EXPECT_EQ(0, Audio::AzimuthTo(0, &east));
}

TEST_F(SoundUpdate, DopplerRaisesAnApproachLowersARecessionAndStaysInRange) {
    const VECTOR3 listener{0, 0, 0}, source{100, 0, 0};
    const struct {
        VECTOR3 sourceVelocity, listenerVelocity;
        int32_t want;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 65536},
        {{22, 0, 0}, {0, 0, 0}, 59578},       // 220 / 242: receding
        {{-22, 0, 0}, {0, 0, 0}, 72818},      // 220 / 198: approaching
        {{0, 22, 0}, {0, 0, 0}, 65536},       // across the line: no shift
        {{0, 0, 0}, {22, 0, 0}, 72818},       // the listener approaching
        {{0, 0, 0}, {50, 0, 0}, 75884},       // its part is capped at 30: 220 / 190
        {{-150, 0, 0}, {0, 0, 0}, 0x20000},   // above twice: capped
        {{-330, 0, 0}, {0, 0, 0}, 0},         // faster than sound toward it: below zero gives 0
        {{330, 0, 0}, {0, 0, 0}, 26214},      // 220 / 550
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, Audio::DopplerFactor(&source, &c.sourceVelocity, &listener, &c.listenerVelocity))
            << c.sourceVelocity.x << " " << c.listenerVelocity.x;
    EXPECT_EQ(65536, Audio::DopplerFactor(&source, nullptr, &listener, nullptr));
}

TEST_F(SoundUpdate, AttenuationRunsFromMaximumToMinimumOverTheAudibleDistance) {
    const struct {
        int32_t d2, audible2, max, min, want;  // want -1: the channel stops
    } cases[] = {
        {0, 100, 100, 20, 100}, {50, 100, 100, 20, 60}, {75, 100, 100, 20, 40}, {99, 100, 100, 20, 20},
        {100, 100, 100, 20, -1}, {500, 100, 100, 20, -1}, {0, 100, 300, 0, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d2);
        audio->PlaySample(10, 5, 64, 50, 0, 0);
        engine.Clear();
        audio->PlayAttenuated(10, 5, 64, 65536, c.d2, 0, c.audible2, c.max, c.min, 0);
        if (c.want < 0) {
            EXPECT_EQ(-1, PatchOn(10));
            EXPECT_EQ(1, engine.Count("fade "));
        } else {
            ASSERT_EQ(5, PatchOn(10));
            const int32_t handle = audio->GetChannel(10)->handle;
            EXPECT_EQ(Audio::ScaleVolume(127, 6, c.want), engine.voices[handle].volume);
        }
    }
    // The Doppler factor scales the bend: twice 64 is the top of the range.
    audio->PlayAttenuated(10, 5, 64, 0x20000, 0, 0, 100, 100, 0, 0);
    EXPECT_EQ(127, engine.voices[audio->GetChannel(10)->handle].bend);
    audio->PlayAttenuated(10, 5, 64, 49152, 0, 0, 100, 100, 0, 0);
    EXPECT_EQ(48, engine.voices[audio->GetChannel(10)->handle].bend);
    // Out of range on a fire-and-forget channel: left alone.
    engine.Clear();
    audio->PlayAttenuated(113, 5, 64, 65536, 200, 0, 100, 100, 0, 0);
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(SoundUpdate, TheNearbyListKeepsTheTenNearestCarsWithin75) {
    std::vector<QVVehicle*> near;
    for (int i = 0; i < 11; ++i) near.push_back(Car(i, {0, 0, 70.0f - 5.0f * float(i)}));
    QVVehicle* far = Car(11, {0, 0, 75});
    QVVehicle* beyond = Car(12, {0, 0, 20000});
    audio->AddNearbyCar(far, AI::kEntityRacer);
    audio->AddNearbyCar(beyond, AI::kEntityRacer);
    EXPECT_EQ(0, Player().nearbyCount) << "75 and farther is never near";
    for (QVVehicle* car : near) audio->AddNearbyCar(car, AI::kEntityRacer);
    ASSERT_EQ(10, Player().nearbyCount);
    std::set<QVVehicle*> kept;
    for (int i = 0; i < 10; ++i) kept.insert(Player().nearby[i].car);
    EXPECT_EQ(0u, kept.count(near[0])) << "the farthest (70) gave way to a nearer one";
    for (int i = 1; i < 11; ++i) EXPECT_EQ(1u, kept.count(near[size_t(i)])) << i;
    // A car no nearer than the farthest kept leaves the list as it is.
    audio->AddNearbyCar(Car(13, {0, 0, 65}), AI::kEntityRacer);
    kept.clear();
    for (int i = 0; i < 10; ++i) kept.insert(Player().nearby[i].car);
    EXPECT_EQ(1u, kept.count(near[1]));
}

TEST_F(SoundUpdate, TheFourNearestOfTenAreHeardAndKeepTheirRecords) {
    std::vector<QVVehicle*> all;
    const float distances[10] = {40, 12, 33, 70, 8, 25, 60, 18, 50, 30};
    for (int i = 0; i < 10; ++i) all.push_back(Car(i, {0, 0, distances[i]}));
    all[4]->mBody->active = 0;  // the nearest one is not in the race: skipped
    for (QVVehicle* car : all) audio->AddNearbyCar(car, AI::kEntityRacer);
    audio::gWorld.layerRamp[1] = 127;  // the layers faded in already
    audio->Update();
    std::set<QVVehicle*> heard;
    for (const audio::NearbyRecord& r : Player().records)
        if (r.car) heard.insert(r.car);
    EXPECT_EQ((std::set<QVVehicle*>{all[1], all[7], all[5], all[9]}), heard) << "12, 18, 25 and 30 away";
    EXPECT_EQ(4, Player().recordCount);
    EXPECT_EQ(0, Player().nearbyCount) << "the list is emptied for the next tick";
    // Before the start each plays its idle layer B (patch 3) from its own bank on 38 + slot.
    for (int slot : {1, 5, 7, 9}) {
        EXPECT_EQ(3, PatchOn(38 + slot)) << slot;
        EXPECT_EQ(1, PlaysFromBank(kBankFirstOpponent + slot, 3)) << slot;
    }
    for (int slot : {0, 2, 3, 4, 6, 8}) EXPECT_EQ(-1, PatchOn(38 + slot)) << slot;
    // Next tick a nearer car comes: the others keep their records, the new
    // one takes the record of the car that left.
    int32_t recordOf[10];
    for (int i = 0; i < 10; ++i) recordOf[i] = -1;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 10; ++i)
            if (Player().records[r].car == all[size_t(i)]) recordOf[i] = r;
    all[4]->mBody->active = 1;
    for (QVVehicle* car : all) audio->AddNearbyCar(car, AI::kEntityRacer);
    audio->Update();
    EXPECT_EQ(all[4], Player().records[recordOf[9]].car) << "30 away left, 8 away came";
    for (int i : {1, 5, 7}) EXPECT_EQ(all[size_t(i)], Player().records[recordOf[i]].car) << i;
    EXPECT_EQ(-1, PatchOn(38 + 9)) << "the car that left is no longer heard";
    // Nobody near: every record empties.
    audio->Update();
    EXPECT_EQ(0, Player().recordCount);
    for (const audio::NearbyRecord& r : Player().records) EXPECT_EQ(nullptr, r.car);
}

TEST_F(SoundUpdate, ACarPointingAtTheListenerIsHeardFarThroughLayerAOnly) {
    RaceStarted = true;
    QVVehicle* car = Car(3, {0, 0, 40});
    car->mParams.redLine = 6000;
    car->mEngineSpeed = 3000.0f * QVVehicle::kRpmToRadPerSec;
    const struct {
        float forwardZ;  // the car's forward row
        float at;
        bool layerA, layerB;
    } cases[] = {
        {-1, 40, true, false},  // toward the listener, 40 away: only A carries that far
        {-1, 10, true, true},   // close: both
        {1, 40, false, true},   // away: only B carries
        {1, 10, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.forwardZ << " at " << c.at);
        audio::gWorld.layerRamp[0] = audio::gWorld.layerRamp[1] = 127;
        car->mBody->position = {0, 0, c.at};
        car->mBody->orientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, c.forwardZ}};
        audio->AddNearbyCar(car, AI::kEntityRacer);
        audio->Update();
        EXPECT_EQ(c.layerA ? 1 : -1, PatchOn(22 + 3));
        EXPECT_EQ(c.layerB ? 0 : -1, PatchOn(38 + 3));
    }
}

TEST_F(SoundUpdate, APoliceSirenSwitchesPatchesAfterItsStateDurations) {
    QVVehicle* cop = Car(2, {0, 0, 20});
    cop->mSiren = 1;
    const uint32_t before = GameRandom();
    SeedGameRandom(1234);
    const uint32_t seeded = GameRandom();
    SeedGameRandom(1234);
    std::vector<std::pair<int32_t, int>> runs;  // patch, updates it lasted
    for (int i = 0; i < 4000; ++i) {
        audio->AddNearbyCar(cop, AI::kEntityCop);
        audio->Update();
        const int32_t patch = PatchOn(78);
        ASSERT_TRUE(patch == 0 || patch == 1) << i << ": " << patch;
        if (!runs.empty() && runs.back().first == patch) ++runs.back().second;
        else runs.push_back({patch, 1});
    }
    EXPECT_EQ(seeded, GameRandom()) << "the siren draws nothing from the game's generator";
    (void)before;
    ASSERT_GE(runs.size(), 8u);
    int wail = 0, yelp = 0;
    // The first run started with the siren, the last is cut off.
    for (size_t i = 1; i + 1 < runs.size(); ++i) {
        if (runs[i].first == 0) {
            ++wail;
            EXPECT_GE(runs[i].second, 240);
            EXPECT_LE(runs[i].second, 359);
        } else {
            ++yelp;
            EXPECT_GE(runs[i].second, 120);
            EXPECT_LE(runs[i].second, 179);
        }
    }
    EXPECT_GE(wail, 3);
    EXPECT_GE(yelp, 3);
    EXPECT_TRUE(audio->IsSirenOn(0, 0));
    // The siren off: the entry stops with its channel.
    cop->mSiren = 0;
    audio->AddNearbyCar(cop, AI::kEntityCop);
    audio->Update();
    EXPECT_FALSE(audio->IsSirenOn(0, 0));
    EXPECT_EQ(-1, PatchOn(78));
    // Suspended (speech talking): nothing starts.
    cop->mSiren = 1;
    audio->SetSirensSuspended(true);
    audio->AddNearbyCar(cop, AI::kEntityCop);
    audio->Update();
    EXPECT_FALSE(audio->IsSirenOn(0, 0));
    audio->SetSirensSuspended(false);
}

TEST_F(SoundUpdate, AForcedSirenHoldsItsPatch) {
    audio->StartSiren(4, true, 0);
    EXPECT_EQ(9, PatchOn(2));
    for (int i = 0; i < 500; ++i) audio->UpdateSiren(4, 100, 65536, 0, 0);
    EXPECT_EQ(9, PatchOn(2));
    audio->StopSiren(4, 0);
    EXPECT_FALSE(audio->IsSirenOn(4, 0));
}

// The pause stops every sound: the sirens' table too, so a siren that is
// still wanted after it starts afresh (a new state and durations).
TEST_F(SoundUpdate, PausingStopsTheSirensTable) {
    for (int e : {0, 3, 4}) audio->StartSiren(e, true, 0);
    audio->PauseAll();
    for (int e = 0; e < 5; ++e) EXPECT_FALSE(audio->IsSirenOn(e, 0)) << "entry " << e;
    audio->ResumeAll();
    audio->StartSiren(4, false, 0);
    EXPECT_TRUE(audio->IsSirenOn(4, 0));
    EXPECT_TRUE(PatchOn(2) == 0 || PatchOn(2) == 1) << "started afresh, not held at the forced patch";
    audio->StopSiren(4, 0);
}

TEST_F(SoundUpdate, ScrapePatchesFollowTheSurfaceTable) {
    const struct {
        int32_t surfaceClass, type, patch;
    } cases[] = {
        {18, 0x100 | 23, 46}, {18, 0x200 | 25, 46}, {18, 0x100 | 29, 109}, {18, 0x100 | 30, 39}, {18, 0x100 | 5, 42},
        {18, 1, 43},          {18, 27, 43},         {18, 23, 41},          {18, 25, 41},          {18, 28, 44},
        {18, 29, 45},         {18, 3, 42},          {15, 28, 44},          {15, 2, 40},           {0, 28, 46},
        {0, 25, 46},          {0, 3, 48},           {7, 28, 42},
    };
    for (const auto& c : cases) EXPECT_EQ(c.patch, audio::ScrapePatch(c.surfaceClass, c.type)) << c.surfaceClass << "/" << c.type;
}

TEST_F(SoundUpdate, ASkidBendsWithItsAmountAndFadesWithDistance) {
    const int32_t amount = 655360 / 2;  // a = 63
    audio->PlaySample(3, 0, 64, 0, 0, 0);
    engine.Clear();
    audio->PlayScrapeSound(3, 18, 3, amount, 0, 0);  // patch 42 on channel 3: scaled and doubled
    ASSERT_EQ(42, PatchOn(3));
    const int32_t handle = audio->GetChannel(3)->handle;
    EXPECT_EQ(63, engine.voices[handle].bend);
    EXPECT_EQ(Audio::ScaleVolume(audio->GetChannel(3)->baseVolume, 7, std::min(127 * 63 / 127 * 2, 127)),
              engine.voices[handle].volume);
    // Far (2 d² beyond R²): silent but kept; no amount: stopped.
    audio->PlayScrapeSound(3, 18, 3, amount, 3000, 0);
    EXPECT_EQ(0, engine.voices[audio->GetChannel(3)->handle].volume);
    audio->PlayScrapeSound(3, 18, 3, 0, 0, 0);
    EXPECT_EQ(-1, PatchOn(3));
    // Elsewhere the bend is the one the patch started with; patch 44 lowers it by 60.
    audio->PlayScrapeSound(5, 18, 28, 655360, 0, 0);
    EXPECT_EQ(127 - 60, engine.voices[audio->GetChannel(5)->handle].bend);
    audio->PlayScrapeSound(5, 18, 28, 655360 / 4, 0, 0);
    EXPECT_EQ(127 - 60, engine.voices[audio->GetChannel(5)->handle].bend);
    // The fire-and-forget channels are not for scrapes.
    engine.Clear();
    audio->PlayScrapeSound(122, 18, 3, amount, 0, 0);
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(SoundUpdate, TheOwnCarsHornAndSirenPlayOnItsChannels) {
    rules->mPlayerCarSlot[0] = 0;
    QVVehicle* car = AddCar(0, "demo", "enginetype = 0\r\n");
    Car(0, {0, 0, 0});
    car->mControls.horn = 1;
    audio->Update();
    EXPECT_EQ(0, PatchOn(1)) << "the horn";
    car->mControls.horn = 0;
    audio->Update();
    EXPECT_EQ(-1, PatchOn(1));
    car->mSiren = 1;
    car->mControls.horn = 1;
    audio->Update();
    EXPECT_TRUE(audio->IsSirenOn(4, 0));
    EXPECT_EQ(-1, PatchOn(1)) << "no horn while the siren sounds";
    EXPECT_TRUE(PatchOn(2) == 0 || PatchOn(2) == 1);
}

TEST_F(SoundUpdate, TheHelicopterIsHeardWithin150) {
    const VECTOR3 still{0, 0, 0};
    const struct {
        float z;
        bool heard;
    } cases[] = {{10, true}, {70, true}, {76, false}, {151, false}};
    for (const auto& c : cases) {
        const VECTOR3 at{0, 0, c.z};
        audio->UpdateHelicopterSound(&at, &still);
        audio->Update();
        EXPECT_EQ(c.heard ? 5 : -1, PatchOn(10)) << c.z;
    }
}

TEST_F(SoundUpdate, ThePursuitCueIsQuieterInTheCalmRaceTypes) {
    for (int race : {4, 10, 1}) {
        rules->SetSetting(kSettingRaceType, race);
        audio->PlayPursuitCue(0);
        const int32_t handle = audio->GetChannel(114)->handle;
        EXPECT_EQ(9, PatchOn(114));
        EXPECT_EQ(Audio::ScaleVolume(127, 6, race == 1 ? 127 : 64), engine.voices[handle].volume) << race;
    }
}

}  // namespace
