// The demo's normal race with its police, headless: the grid the race makes
// (the player, AI racers, patrol and roadblock cops, traffic).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/AI/Pursuit/Locations.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Racing/AIRacer.h"
#include "Source/AI/Road/Path.h"
#include "Source/AI/Road/RoadNetwork.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Audio/Speech.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/CarParticle.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/TickTrace.h"
#include "nixa/math.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/LevelManager.h"
#include "Source/World/Level/StaticRefs.h"
#include "tests/Source/AI/Pursuit/PoliceWatch.h"
#include "tests/Source/RoadDriver.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/DemoTreeSuite.h"
#include "tests/support/WholeGameRace.h"

namespace {

// The scripted player races along the road at a racer's pace; caught by
// the police (a cop beside it for two seconds), it gives up: it stops and
// waits until the pursuit is over.
float gPace = 38.0f;
int gCaughtTicks = 0;
bool gGivenUp = false;
AI::Pursuit* PursuitOf(const AI::Entity* speeder) {
    AI::PursuitDirector* director = AI::GetPursuitDirector();
    for (int i = 0; director && i < AI::kPursuitRecords; ++i) {
        AI::Pursuit* p = director->GetPursuit(i);
        if (p->IsRunning() && p->mSpeeder == speeder) return p;
    }
    return nullptr;
}
bool RacePace(void*, int player, ControlInput* out) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::Entity* me = ai ? ai->GetPlayerEntity(player) : nullptr;
    const AI::Pursuit* pursuit = PursuitOf(me);
    bool copBeside = false;
    for (uint32_t i = 0; pursuit && i < pursuit->mCopCount; ++i)
        copBeside = copBeside || (pursuit->mCops[i] && me->SquaredDistanceNow(pursuit->mCops[i]) < 20.0f * 20.0f);
    gCaughtTicks = copBeside ? gCaughtTicks + 2 : 0;
    if (gCaughtTicks > 120) gGivenUp = true;
    if (!pursuit) gGivenUp = false;
    if (!gGivenUp) return testsupport::DriveAlongRoad(player, out, gPace);
    // Braking to a stop, not into reverse: stopped, the automatic gearbox
    // would take the brake held on for reverse's throttle.
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->mBrake = me->AsCar()->GetSpeed() > 0.2f ? 255 : 0;
    return true;
}

// Or races on at its pace whatever the police do.
bool RaceOn(void*, int player, ControlInput* out) { return testsupport::DriveAlongRoad(player, out, gPace); }

class NormalRaceTest : public testsupport::DemoTreeSuite {
protected:
    // Each test races its own race: a race the police have ended (the
    // player busted out) stays ended for the tests after it.
    void SetUp() override {
        DemoTreeSuite::SetUp();
        if (HasFatalFailure()) return;
        sGame = new testsupport::WholeGameRace;
        // The race the game makes when the player chooses hard, eight laps,
        // five AI racers, traffic and five busts before it is out (a new
        // profile's automatic gearbox).
        std::string why;
        ASSERT_TRUE(sGame->Start(
            DataPath(),
            [](GameRules* rules) {
                rules->SetSetting(kSettingDifficulty, 2);
                rules->SetSetting(kSettingLaps, 8);
                rules->SetSetting(kSettingAIRacers, 5);
                rules->SetSetting(kSettingTrafficLevel, 3);
                rules->SetSetting(kSettingBustLimit, 5);
            },
            &why))
            << why;
        ai = GetSubsystem<AI::System>(SLOT_AI);
        ASSERT_NE(nullptr, ai);
        director = ai->GetPursuitDirector();
        // The same race every run.
        sGame->RestartWithSeed(1);
        gPace = 38.0f;
        gCaughtTicks = 0;
        gGivenUp = false;
        ai->mScriptedControls = RacePace;
    }
    void TearDown() override {
        if (ai) ai->mScriptedControls = nullptr;
        delete sGame;
        sGame = nullptr;
    }

    AI::Pursuit* RunningPursuit() {
        for (int i = 0; i < AI::kPursuitRecords; ++i)
            if (director->GetPursuit(i)->IsRunning()) return director->GetPursuit(i);
        return nullptr;
    }

    static testsupport::WholeGameRace* sGame;
    AI::System* ai = nullptr;
    AI::PursuitDirector* director = nullptr;
};
testsupport::WholeGameRace* NormalRaceTest::sGame = nullptr;

// The cars of the car manager's slots: physics steps so far, and whether the
// body is awake.
struct CarSteps {
    QVVehicle* car;
    uint32_t steps;
    bool awake;
};
std::vector<CarSteps> PhysicsSteps() {
    std::vector<CarSteps> out;
    CarManager* cars = GetCarManager();
    for (int slot = 0; cars && slot < CarManager::kCarSlots; ++slot)
        if (QVVehicle* car = cars->GetCarInSlot(slot))
            out.push_back({car, car->mPhysicsSteps, car->mBody && car->mBody->active});
    return out;
}

TEST_F(NormalRaceTest, TheGridGivesPatrolAndRoadblockCarsAndTheLevelOneStripPerStripProp) {
    EXPECT_EQ(2, director->GetPatrolCopCount());
    EXPECT_EQ(2, director->GetRoadblockCopCount());
    for (int i = 0; i < director->GetRoadblockCopCount(); ++i) EXPECT_TRUE(director->GetRoadblockCop(i)->IsRoadblockCop());
    // The demo level has two strip props: two strips, both the pool's.
    AI::SpikestripPool* pool = director->GetSpikeStrips();
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(2, pool->GetCount());
    AI::Entity::List* list = ai->GetEntityList();
    int strips = 0;
    for (int i = 0; i < list->GetCount(); ++i) {
        AI::Entity* e = list->GetAt(i);
        if (e->GetType() != AI::kEntitySpikestrip) continue;
        ++strips;
        EXPECT_TRUE(e == pool->Get(0) || e == pool->Get(1)) << "a strip outside the pool";
    }
    EXPECT_EQ(2, strips);
}

// Every car is driven by one driver: the drive scheduler steps each awake
// car's physics once per AI update, police cars as much as racers.
TEST_F(NormalRaceTest, EveryCarTakesOnePhysicsStepPerAIUpdate) {
    // Until a patrol car waits at its speed trap, on an odd tick's eve.
    AI::AICop* trapCop = nullptr;
    for (int t = 0; t < 60 * 30 && !trapCop; ++t) {
        sGame->Ticks(1);
        for (int i = 0; i < director->GetPatrolCopCount(); ++i)
            if (director->GetPatrolCop(i)->GetState() == AI::kCopSpeedTrap) trapCop = director->GetPatrolCop(i);
    }
    ASSERT_NE(nullptr, trapCop) << "no patrol car went to a speed trap";
    if (SimTick & 1) sGame->Ticks(1);
    constexpr int kUpdates = 300;
    int copSteps = 0, racerSteps = 0;
    for (int u = 0; u < kUpdates; ++u) {
        const std::vector<CarSteps> before = PhysicsSteps();
        sGame->Ticks(2);
        const std::vector<CarSteps> after = PhysicsSteps();
        ASSERT_EQ(before.size(), after.size());
        for (size_t c = 0; c < after.size(); ++c) {
            const uint32_t steps = after[c].steps - before[c].steps;
            const AI::Entity* driver = AI::EntityOf(after[c].car->mController);
            ASSERT_LE(steps, 1u) << "car slot " << after[c].car->mSlot << " (type " << driver->GetType()
                                 << ") stepped twice in AI update " << u;
            if (before[c].awake && after[c].awake)
                ASSERT_EQ(1u, steps) << "car slot " << after[c].car->mSlot << " awake and not stepped";
            if (driver == trapCop) copSteps += int(steps);
            if (driver->GetType() == AI::kEntityRacer) racerSteps += int(steps);
        }
    }
    EXPECT_GT(copSteps, 0) << "the patrol car was never awake";
    EXPECT_GT(racerSteps, 0) << "no racer was awake";

}

// The course distances count from the level's start line: a car on the
// line has the whole course (or none of it) still to drive.
TEST_F(NormalRaceTest, TheCourseIsMeasuredFromTheStartLine) {
    LevelManager* level = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    ASSERT_NE(nullptr, level);
    const LevelObjectRecord* line = level->GetLevelObject(LT_STARTLINE, 0);
    ASSERT_NE(nullptr, line);
    const VECTOR3 at{line->position[0], line->position[1], -line->position[2]};
    AI::RoadNetwork* network = ai->GetRoadNetwork(0);
    int point = -1;
    const AI::Path* segment = network->FindNearestSegment(&at, &point);
    ASSERT_NE(nullptr, segment);
    float distance = -1.0f;
    ASSERT_TRUE(network->GetCourseDistance(segment, point, &at, &distance));
    const float length = network->GetCourseLength();
    EXPECT_LT(std::fmin(distance, length - distance), 0.5f) << distance << " of " << length;
}

std::vector<std::string>* gSteps = nullptr;

// The AI update runs the police first, so that a cop sent to a speed trap
// thinks and drives in the same update; then the entities think, the race
// is ranked and the traffic is placed.
TEST_F(NormalRaceTest, TheAIUpdateRunsThePoliceFirst) {
    if ((SimTick & 1) == 0) sGame->Ticks(1);
    std::vector<std::string> steps;
    gSteps = &steps;
    const TickTrace::Sink saved = TickTrace::SetSink([](const char* step) { gSteps->push_back(step); });
    sGame->Ticks(1);  // an odd tick: the AI update's
    TickTrace::SetSink(saved);
    gSteps = nullptr;
    std::vector<std::string> ai;
    for (const std::string& step : steps)
        if (step.rfind("AI::", 0) == 0) ai.push_back(step);
    const std::vector<std::string> expected = {"AI::System::Update", "AI::PursuitDirector::Update",
                                               "AI::Entity::List::Update", "AI::TrafficPool::Update",
                                               "AI::UpdateScheduler::Tick", "AI::System::PostPhysicsUpdate"};
    EXPECT_EQ(expected, ai);
}

// A restart resets the police before the drive scheduler and the traffic,
// and the level's end lets the traffic go before the police, as the AI
// system's level reset and end are laid out.
TEST_F(NormalRaceTest, TheAIResetsAndEndsTheLevelInItsOrder) {
    std::vector<std::string> steps;
    gSteps = &steps;
    const TickTrace::Sink saved = TickTrace::SetSink([](const char* step) { gSteps->push_back(step); });
    sGame->RestartWithSeed(2);
    const std::vector<std::string> reset = steps;
    steps.clear();
    sGame->Stop();
    TickTrace::SetSink(saved);
    gSteps = nullptr;
    ai = nullptr;
    EXPECT_EQ((std::vector<std::string>{"AI::PursuitDirector::LevelReset", "AI::UpdateScheduler::Reset",
                                        "AI::TrafficPool::LevelReset"}),
              reset);
    const std::vector<std::string> end = {"AI::TrafficPool::LevelDeInit", "AI::PursuitDirector::LevelDeInit"};
    ASSERT_GE(steps.size(), end.size());
    EXPECT_EQ(end, std::vector<std::string>(steps.begin(), steps.begin() + 2));
}

// A patrol car waits at the inner roadside, clear of the racing line, facing
// the way the race goes; a restart puts it back where it was placed.
TEST_F(NormalRaceTest, APatrolCarWaitsAtTheRoadsideFacingAlongTheRoad) {
    AI::AICop* trapCop = nullptr;
    for (int t = 0; t < 60 * 30 && !trapCop; ++t) {
        sGame->Ticks(1);
        for (int i = 0; i < director->GetPatrolCopCount(); ++i)
            if (director->GetPatrolCop(i)->GetState() == AI::kCopSpeedTrap) trapCop = director->GetPatrolCop(i);
    }
    ASSERT_NE(nullptr, trapCop) << "no patrol car went to a speed trap";
    sGame->Ticks(60);
    ASSERT_EQ(AI::kCopSpeedTrap, trapCop->GetState());
    EXPECT_GT(trapCop->GetHeadingAlignment(), 0.95f) << "faces along the road";
    EXPECT_GT(std::fabs(trapCop->GetLateralOffset()), 0.6f) << "at the roadside";
    EXPECT_LT(std::fabs(trapCop->GetLateralOffset()), 1.0f) << "on the road";
    const NewtonBody* body = trapCop->GetBodyConst();
    ASSERT_NE(nullptr, body);
    CarManager* cars = GetCarManager();
    const int slot = trapCop->GetCarIndex();
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, 8);
    const VECTOR3& placed = cars->mStartPositions[slot];
    EXPECT_NEAR(body->position.x, placed.x, 0.5f) << "its speed trap is its reset placement";
    EXPECT_NEAR(body->position.z, placed.z, 0.5f);
}

// What the computer's drivers make of the spike strips the police lay,
// looked at tick by tick as a race runs: the racers and traffic that come
// upon a laid strip, those whose wheels go over it, and whether a racer near
// it counts it on its road when it chooses a branch.
class StripWatch {
public:
    void After(AI::PursuitDirector* director) {
        for (int s = 0; s < director->GetSpikeStrips()->GetCount(); ++s) {
            AI::Spikestrip* strip = director->GetSpikeStrips()->Get(s);
            if (!strip->mPlaced || !strip->IsActive()) continue;
            if (strip != mLaid) {
                mLaid = strip;
                ++strips;
                EXPECT_TRUE(strip->mLocation && strip->GetSegment() && strip->GetSegment() == strip->mLocation->mRoadSegment)
                    << "the strip lies on its spot's road";
            }
            if (!strip->mBody) continue;
            const VECTOR3& at = strip->mBody->position;
            AI::Entity::List::Iterator it(AI::GetEntityList());
            for (AI::Entity* e = it.First(); e; e = it.Next()) {
                const int type = e->GetType();
                AI::Car* car = e->AsCar();
                const NewtonBody* body = car ? car->GetBodyConst() : nullptr;
                if (!body || !e->IsActive() || (type != AI::kEntityRacer && type != AI::kEntityTraffic)) continue;
                const float dx = body->position.x - at.x, dz = body->position.z - at.z;
                if (dx * dx + dz * dz > 50.0f * 50.0f) continue;
                if (dx * dx + dz * dz < 15.0f * 15.0f) mCame.insert({strip, e});
                if (AI::SpikeStripHitMask(strip, car) != 0) mOver.insert({strip, e});
                AI::AIRacer* racer = e->AsRacer();
                if (racer && strip->GetSegment() && racer->Crowding(strip->GetSegment()) >= 5.0f) counted = true;
            }
        }
        if (mLaid && !mLaid->mPlaced) mLaid = nullptr;
    }
    int Came() const { return int(mCame.size()); }
    int RanOver() const { return int(mOver.size()); }

    int strips = 0;
    bool counted = false;

private:
    const AI::Spikestrip* mLaid = nullptr;
    std::set<std::pair<const AI::Spikestrip*, const AI::Entity*>> mCame, mOver;
};

// Races the whole race (the player at a racer's pace), watching the police
// and what the computer's drivers make of their strips.
testsupport::PoliceSeen WatchPolice(testsupport::WholeGameRace& game, AI::PursuitDirector* director, Race* race,
                                    const AI::Entity* player, StripWatch* strips = nullptr) {
    testsupport::PoliceWatch watch;
    for (int t = 0; t < 60 * 60 * 12 && !race->HasEnded(); ++t) {
        game.Ticks(1);
        watch.Look(director, player);
        if (strips) strips->After(director);
    }
    return watch.Seen();
}

// Nothing forced: the police's own choices in whole races on hard. The
// pursuits grow in level as the player escapes and is chased again; over a
// few races the director both sets up a roadblock with a strip and calls
// the helicopter. The computer's drivers that come upon the strip react to
// it as to any obstacle on their route: the racers and traffic steer round
// it, and a racer near it counts it on its road when it chooses a branch.
TEST_F(NormalRaceTest, PursuitsEscalateToAStripTheComputersDriversSteerRoundAndToTheHelicopter) {
    Race* race = sGame->Races()->GetRace();
    // Flat out: faster than a chasing cop drives, the player escapes pursuits
    // (and is chased again, one level up) until the police catch it.
    gPace = 60.0f;
    bool strip = false, helicopter = false;
    StripWatch drivers;
    uint32_t seed = 1;
    for (; seed <= 8 && !(strip && helicopter && drivers.Came() >= 3); ++seed) {
        SCOPED_TRACE(seed);
        sGame->RestartWithSeed(seed);
        const testsupport::PoliceSeen seen = WatchPolice(*sGame, director, race, ai->GetPlayerEntity(0), &drivers);
        EXPECT_TRUE(race->HasEnded());
        ASSERT_GE(seen.levels.size(), 2u) << "the player is chased again and again";
        // Hard: the first chase at level 3, later ones higher, never lower.
        EXPECT_EQ(3u, seen.levels.front());
        for (size_t i = 1; i < seen.levels.size(); ++i) EXPECT_GE(seen.levels[i], seen.levels[i - 1]);
        EXPECT_GT(seen.levels.back(), seen.levels.front());
        strip = strip || seen.stripRoadblock;
        helicopter = helicopter || seen.helicopter;
    }
    EXPECT_TRUE(strip) << "no race brought a roadblock with a strip";
    EXPECT_TRUE(helicopter) << "no race brought the helicopter";
    EXPECT_GE(drivers.Came(), 3) << "the computer's drivers came upon the " << drivers.strips << " strips laid";
    EXPECT_EQ(0, drivers.RanOver()) << "of " << drivers.Came() << " drivers that came upon a strip, in races up to seed "
                                    << seed - 1;
    EXPECT_TRUE(drivers.counted) << "no racer near a laid strip counted it on its road";
}

// Every roadblock spot of the demo knows its road once the level has
// started: the segment and point of the road network it lies on, and that
// it lies on the road (the demo lays them across its middle).
TEST_F(NormalRaceTest, EveryRoadblockSpotKnowsItsRoadAfterTheLevelStarts) {
    AI::copRoadblockLocationManager* spots = director->GetRoadblockLocations();
    ASSERT_EQ(3u, spots->mCount) << "the demo's roadblock spots";
    for (uint32_t i = 0; i < spots->mCount; ++i) {
        const AI::RoadblockLocation* spot = spots->Get(int(i));
        SCOPED_TRACE(i);
        ASSERT_NE(nullptr, spot->mRoadSegment);
        EXPECT_GE(spot->mRoadPoint, 0);
        EXPECT_LT(spot->mRoadPoint, spot->mRoadSegment->GetPointCount());
        EXPECT_TRUE(spot->mOnRoad);
    }
    // So a roadblock with a strip laid there is reported on the road, when
    // the radio (by sound's draw, 31 in 100) says where the strip lies.
    Speech* speech = GetSubsystem<Speech>(SLOT_SPEECH);
    ASSERT_NE(nullptr, speech);
    AI::AICop* cop = director->GetPatrolCop(0);
    ASSERT_NE(nullptr, cop);
    AI::Pursuit* pursuit = director->StartPursuit(cop, ai->GetPlayerEntity(0), false);
    ASSERT_NE(nullptr, pursuit);
    pursuit->mRoadblockKind = 0;
    uint32_t sure = 1;
    for (;; sure += 2654435761u) {
        MATH_seedrandom(sure);
        if (MATH_random() % 100 <= 30) break;
    }
    MATH_seedrandom(sure);
    ASSERT_TRUE(director->SetUpRoadblock(pursuit));
    ASSERT_NE(-1, pursuit->mRoadblockLocation);
    ASSERT_NE(nullptr, spots->Get(pursuit->mRoadblockLocation)->mStrip) << "a strip laid";
    EXPECT_EQ(19, speech->mLastEvent) << "the strip reported on the road";
}

// A helicopter that flies over the player low enough to drop its barrels:
// on hard, the first chase sometimes opens with the helicopter (the game
// seeds each race from the processor's clock, so seeds far apart are used
// here). It takes off after its delay, comes over the player, blows dust off
// the road under it and drops.
// The player races on with the police beside it: one that gave up and
// stopped would be busted before the helicopter had come over.
TEST_F(NormalRaceTest, TheHelicopterComesOverThePlayerAndDropsItsBarrels) {
    ai->mScriptedControls = RaceOn;
    Race* race = sGame->Races()->GetRace();
    const AI::Entity* player = ai->GetPlayerEntity(0);
    AI::Pursuit* pursuit = nullptr;
    for (uint32_t seed = 1; seed <= 24 && !pursuit; ++seed) {
        sGame->RestartWithSeed(seed * 2654435761u);
        AI::Pursuit* chase = nullptr;
        for (int t = 0; t < 60 * 90 && !chase && !race->HasEnded(); ++t) {
            sGame->Ticks(1);
            chase = RunningPursuit();
        }
        if (chase && chase->mSpeeder == player && chase->mHelicopterWanted) pursuit = chase;
    }
    ASSERT_NE(nullptr, pursuit) << "no first chase opened with the helicopter";
    const float dropHeight = director->GetDefs().helicopterProjectileDropHeight;
    AI::HelicopterPool& pool = AI::HelicopterPool::Get();
    int32_t launched[AI::HelicopterPool::kMaxProjectiles] = {};
    int barrels = 0, dust = 0, dustAloft = 0, rotors = 0, rotorsUnlisted = 0;
    bool over = false;
    for (int t = 0; t < 60 * 40 && pursuit->IsRunning() && (barrels < 3 || dust == 0); ++t) {
        sGame->Ticks(1);
        const AI::AIHelicopter* heli = pursuit->mHelicopter;
        if (!heli || !heli->IsFlying()) continue;
        const VECTOR3* h = heli->GetPosition();
        const VECTOR3* me = player->GetPosition();
        const float dx = h->x - me->x, dz = h->z - me->z;
        if (std::sqrt(dx * dx + dz * dz) < 100.0f) over = true;
        // Its rotors turn on it, on the list the level draws each frame.
        for (const BoomObject* blades : {heli->mMainBlades, heli->mTailBlades}) {
            if (!blades) continue;
            ++rotors;
            bool listed = false;
            for (const StaticRefNode* n = StaticRefs_GetTickList()->head.mNext; n && !listed; n = n->mNext)
                listed = n == blades;
            if (!listed) ++rotorsUnlisted;
        }
        // The rotor wash: on the road under the helicopter, not up at it.
        const NewtonBody* body = heli->GetBodyConst();
        for (int k = 0; body && k < CarParticle::kPoolSize; ++k) {
            const CarParticle::CarParticleRecord& puff = CarParticle::Pool()[k];
            if (puff.life <= 0 || !puff.emitter || puff.emitter->id != CarParticle::kWash) continue;
            ++dust;
            if (puff.position.y > body->position.y - 3.0f) ++dustAloft;
        }
        for (int k = 0; k < pool.mProjectileCount; ++k) {
            const AI::HeliProjectile* barrel = pool.mProjectiles[k];
            if (!barrel->IsActive() || barrel->mLaunchFrame == launched[k]) continue;
            launched[k] = barrel->mLaunchFrame;
            ++barrels;
            const float above = barrel->GetPosition()->y - me->y;
            EXPECT_GT(above, 0.0f) << "barrel " << k;
            EXPECT_LT(above, dropHeight) << "barrel " << k;
        }
    }
    EXPECT_TRUE(over) << "the helicopter never came over the player";
    EXPECT_GE(barrels, 3) << "the helicopter dropped " << barrels << " barrels in 40 s";
    EXPECT_GT(dust, 0) << "no dust blown up under the helicopter";
    EXPECT_GT(rotors, 0) << "the demo's helicopter has its rotors";
    EXPECT_EQ(rotorsUnlisted, 0) << "rotors left off the level's draw list";
    EXPECT_EQ(dustAloft, 0) << "dust up at the helicopter instead of on the road";
}

// The AI racers left behind by a fast player fall asleep where the road is
// no longer loaded and are moved along their routes without physics; each
// wakes where it has got to once the road under it is loaded, without a
// hop the player could see. The player races on when the police catch up:
// one that gave up would be busted, and the race over, before that.
TEST_F(NormalRaceTest, ARacerLeftBehindWakesWhereItIs) {
    ai->mScriptedControls = RaceOn;
    gPace = 45.0f;
    CarManager* cars = GetCarManager();
    Race* race = sGame->Races()->GetRace();
    VECTOR3 last[CarManager::kCarSlots] = {};
    int asleep[CarManager::kCarSlots];
    for (int& a : asleep) a = -1;
    int wakes = 0;
    for (int t = 0; t < 60 * 60 * 3 && !race->HasEnded(); ++t) {
        sGame->Ticks(1);
        for (int slot = 0; slot < CarManager::kCarSlots; ++slot) {
            QVVehicle* car = cars->GetCarInSlot(slot);
            if (!car || !car->mBody || !car->mController || car->mController->GetType() != AI::kEntityRacer) continue;
            const VECTOR3 at = car->mBody->position;
            if (asleep[slot] == 1 && car->mBody->active) {
                ++wakes;
                const float dx = at.x - last[slot].x, dz = at.z - last[slot].z;
                EXPECT_LT(std::sqrt(dx * dx + dz * dz), 3.0f) << "the racer in slot " << slot << " hopped as it woke at tick " << t;
            }
            last[slot] = at;
            asleep[slot] = car->mBody->active ? 0 : 1;
        }
    }
    EXPECT_GT(wakes, 0) << "no racer fell asleep and woke again";
}

// Where every car is at a few ticks of the race's start.
struct CarAt {
    int tick, slot;
    float x, y, z;
    bool operator==(const CarAt& o) const {
        return tick == o.tick && slot == o.slot && x == o.x && y == o.y && z == o.z;
    }
};
std::vector<CarAt> CarsAtTicks(testsupport::WholeGameRace& game, std::initializer_list<int> ticks) {
    std::vector<CarAt> out;
    CarManager* cars = GetCarManager();
    int now = 0;
    for (const int tick : ticks) {
        game.Ticks(tick - now);
        now = tick;
        for (int slot = 0; slot < CarManager::kCarSlots; ++slot)
            if (QVVehicle* car = cars->GetCarInSlot(slot); car && car->mBody)
                out.push_back({tick, slot, car->mBody->position.x, car->mBody->position.y, car->mBody->position.z});
    }
    return out;
}

// The same race with the same seed runs the same in a world made after
// another one in the same process, with the heap laid out differently:
// nothing an earlier world drew or left behind, and no address, changes the
// grid or a car's way (replays depend on it).
TEST_F(NormalRaceTest, TheSameRaceRunsTheSameInTheNextWorld) {
    const std::initializer_list<int> ticks = {60, 360, 600, 900};
    const std::vector<CarAt> first = CarsAtTicks(*sGame, ticks);
    TearDown();
    const testsupport::TempDir heldBetween("qrz_normalrace_held");
    SetUp();
    const std::vector<CarAt> again = CarsAtTicks(*sGame, ticks);
    ASSERT_EQ(first.size(), again.size()) << "the grids differ";
    ASSERT_GT(first.size(), 10u);
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_TRUE(first[i] == again[i]) << "tick " << first[i].tick << ", car slot " << first[i].slot << ": ("
                                          << first[i].x << ", " << first[i].z << ") then (" << again[i].x << ", "
                                          << again[i].z << ")";
}

}  // namespace
