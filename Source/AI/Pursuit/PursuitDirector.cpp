// The pursuit director (see PursuitDirector.h): the level's life cycle, the
// start of a pursuit, its running, the bust and the arrest scene. The cop
// pools, speed traps, roadblocks and the helicopter are in PursuitCops.cpp.
#include "Source/AI/Pursuit/PursuitDirector.h"

#include <cfloat>
#include <cmath>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/PursuitRadio.h"
#include "Source/AI/Racing/RaceCar.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Rumble.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/TickTrace.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"

namespace AI {

namespace {

constexpr float kMphPerMetrePerSecond = 2.23699f;

int now() { return SimTick; }
Race* race() {
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    return races ? races->GetRace() : nullptr;
}
GameRadio* speech() { return GetGameRadio(); }
System* ai() { return GetSubsystem<System>(SLOT_AI); }
int carIndex(const Entity* e) {
    const Car* car = e ? e->AsCarConst() : nullptr;
    return car ? car->GetCarIndex() : -1;
}
// Whether the entity is a human player's race car.
bool isHumanCar(const Entity* e) { return e && e->GetType() == kEntityPlayer; }
float speedMph(const Entity* e) {
    const Car* car = e ? e->AsCarConst() : nullptr;
    return car ? car->GetSpeed() * kMphPerMetrePerSecond : 0.0f;
}
// A null entity, or one that is no race car, counts as not finished.
bool finished(Entity* e) {
    RaceCar* car = e ? e->AsRaceCar() : nullptr;
    return car && car->mFinished;
}

// The pursuit level by difficulty (rows) and earlier pursuits (columns, the
// last for four and more).
constexpr int kLevelTable[3][5] = {{1, 1, 2, 2, 3}, {2, 2, 3, 3, 4}, {3, 4, 4, 5, 5}};

}  // namespace

// Null as long as there is no AI system, so callers must check the result.
PursuitDirector* GetPursuitDirector() {
    System* s = ai();
    return s ? s->GetPursuitDirector() : nullptr;
}

// ---------------------------------------------------------------- life cycle

void PursuitDirector::LoadChaseDefs() {
    // Going back to the defaults first keeps a value of an earlier load from surviving where Load
    // does not set it.
    mDefs = ChaseDefs{};
    mDefs.Load(GetGameSetting(kSettingDifficulty));
}

// The records and these summary fields must be cleared together. A count left over would make
// StartPursuit refuse, and a stale mRoadblockPursuit would make IsRoadblockPossible say no to
// everyone.
void PursuitDirector::resetRecords() {
    for (Pursuit& p : mPursuits) p.Reset();
    mRunningPursuits = 0;
    mRacerPursuitRunning = false;
    mRoadblockPursuit = nullptr;
    mPendingRoadblockPursuit = nullptr;
}

void PursuitDirector::ClearPursuitStatus() {
    for (Pursuit& p : mPursuits) p.mStatus = 0;
}

// Only a human player's level depends on difficulty and history; any other speeder gets 1. For
// example, difficulty 1 with two earlier pursuits reads row 1, column 2, which is level 3.
int PursuitDirector::ChooseLevel(const Entity* speeder) const {
    if (!isHumanCar(speeder)) return 1;
    const PursuitMember* member = const_cast<Entity*>(speeder)->AsPursuitMember();
    uint32_t p = member ? uint32_t(member->GetPursuitsJoined()) : 0u;
    // A forced level counts as that many earlier pursuits; 0 wraps to the top.
    if (mDefs.startPursuitLevel != -1) p = uint32_t(mDefs.startPursuitLevel - 1);
    const int difficulty = GetGameSetting(kSettingDifficulty);
    // Level 0 matches no case in ChooseOpening, so such a pursuit starts without a chosen
    // strategy. The check also keeps the row index inside the table.
    if (difficulty < 0 || difficulty > 2) return 0;
    // Six earlier pursuits use column 4, so on difficulty 2 the level is 5.
    return kLevelTable[difficulty][p >= 4 ? 4 : p];
}

// ---------------------------------------------------------------- start

Pursuit* PursuitDirector::StartPursuit(Entity* cop, Entity* speeder, bool announce) {
    RaceCar* speederCar = speeder ? speeder->AsRaceCar() : nullptr;
    if (!cop || !speederCar || speederCar->mFinished) return nullptr;
    const bool aiRacer = speeder->GetType() == kEntityRacer;
    if (aiRacer && mRacerPursuitRunning) return nullptr;
    if (mRunningPursuits >= kPursuitRecords) return nullptr;
    Pursuit* pursuit = nullptr;
    for (Pursuit& p : mPursuits)
        if (!p.IsRunning()) {
            pursuit = &p;
            break;
        }
    if (!pursuit) return nullptr;
    pursuit->mSerial = mPursuitSerial++;
    ++mRunningPursuits;
    if (aiRacer) mRacerPursuitRunning = true;
    // Read before Start, so that the pursuit now beginning is not counted among the earlier ones
    // when the call is chosen.
    const int joinedBefore = speederCar->GetPursuitsJoined();
    const int level = ChooseLevel(speeder);
    pursuit->Start(cop, speeder, level);
    if (mDefs.startPursuitStrategy != -1 && mDefs.startPursuitLevel != -1 && isHumanCar(speeder))
        pursuit->mStrategy = int16_t(mDefs.startPursuitStrategy);
    // A player cop makes its own call and tactics.
    if (cop->GetType() != kEntityCop) return pursuit;
    // The opening comes before the placing because it may add a backup cop. Slot 0 holds the cop
    // that began the chase and stays where it is, so placing starts at slot 1.
    ChooseOpening(pursuit, cop);
    PlaceCopsBehind(pursuit, 1, int(pursuit->mCopCount));

    // The start call.
    GameRadio* s = speech();
    System* sys = ai();
    if (!s || !sys) return pursuit;
    const VECTOR3* at = cop->GetPosition();
    // The z axis is turned round for the lookup, as ChooseArrestSpot does for level records.
    VECTOR3 flipped{at->x, at->y, -at->z};
    const int location = s->FindLocation(&flipped);
    s->mHeatLevel = joinedBefore;
    const int mph = int(speederCar->GetSpeed() * kMphPerMetrePerSecond);
    const CopCar* copCar = cop->AsCopCar();
    const int unitKey = copCar ? copCar->mUnitNumber : 8;
    const int players = GetGameSetting(kSettingHumanPlayers);
    // Stays -1, which means no call, when an AI racer is chased with two or more players, or while
    // mPursuitFlag2 is set. A lone player's own pursuit sets that flag, so calls about AI racers
    // do not cut into it.
    int unit = -1;
    if (isHumanCar(speeder)) {
        if (players <= 1) {
            s->PickVariant(false, unitKey);
            unit = s->mUnit[0];
            s->mPursuitFlag2 = 1;
        } else {
            const int which = sys->GetPlayerEntity(0) == speeder ? 0 : 1;
            s->PickVariant(which == 1, unitKey);
            unit = s->mUnit[which];
        }
    } else if (players <= 1 && !s->mPursuitFlag2) {
        s->PickVariant(true, unitKey);
        unit = s->mUnit[1];
    }
    // An announced pursuit has its own call whatever the history. Otherwise the speeder's first
    // pursuit and a repeated one are told apart.
    const int event = announce ? RADIO_PURSUIT_ANNOUNCED : (joinedBefore == 0 ? RADIO_PURSUIT_STARTED : RADIO_PURSUIT_AGAIN);
    if (unit >= 0) {
        RadioCall(event, unit, ColourWord(speeder), CarWord(speeder), mph, 2, location);
    }
    return pursuit;
}

void PursuitDirector::ChooseOpening(Pursuit* pursuit, Entity* cop) {
    AICop* aiCop = cop ? cop->AsCop() : nullptr;
    if (!pursuit || !aiCop) return;
    // One random number picks the strategy and, for a roadblock, its kind as well, so the two are
    // linked and not independent rolls.
    const uint32_t r = GameRandom();
    switch (pursuit->mLevel) {
        case 1:
            // At level 1 the strategy decides only how the cop follows: 2 chases close, 0 and 1
            // lag behind.
            pursuit->mStrategy = int16_t(r % 3);
            aiCop->mMode = pursuit->mStrategy == 2 ? kCopChaseClose : kCopChaseLag;
            break;
        case 2:
            pursuit->mStrategy = int16_t(r % 3);
            aiCop->mMode = pursuit->mStrategy == 2 ? kCopChaseClose : kCopChaseLag;
            // Follows as at level 1, but strategy 1 also asks for one more cop later on, which
            // UpdateRunning fetches.
            pursuit->mBackupsWanted = pursuit->mStrategy == 1 ? 1 : 0;
            pursuit->mRoadblockKind = -1;
            pursuit->mHelicopterWanted = false;
            break;
        case 3: {
            // Strategy 0 wants a cop later, 1 a roadblock, 2 the helicopter, and 3 adds a cop at
            // once. With r = 5, s is 1 and the kind is 5 % 3 = 2, two cops and a strip. If no
            // roadblock is possible, s becomes 2 and the helicopter comes instead.
            uint32_t s = r & 3;
            if (s == 1 && !IsRoadblockPossible(pursuit)) s = 2;
            aiCop->mMode = kCopChaseClose;
            pursuit->mStrategy = int16_t(s);
            if (s == 0) pursuit->mBackupsWanted = 1;
            if (s == 1) {
                pursuit->mRoadblockKind = int32_t(r % 3);
                // This claims the roadblock: IsRoadblockPossible refuses everyone until
                // EndAndFree, or a failed set-up in UpdateRunning, clears it.
                mRoadblockPursuit = pursuit;
            }
            if (s == 2) pursuit->mHelicopterWanted = true;
            if (s == 3) AssignBackupCop(pursuit, kCopChaseClose);
            break;
        }
        case 4: {
            // A second cop joins at once whatever the strategy. Values 0 and 1 add nothing more, 2
            // adds a roadblock and 3 the helicopter, which also stands in when no roadblock is
            // possible.
            uint32_t s = r & 3;
            if (s == 2 && !IsRoadblockPossible(pursuit)) s = 3;
            aiCop->mMode = kCopChaseClose;
            pursuit->mStrategy = int16_t(s);
            AssignBackupCop(pursuit, kCopChaseClose);
            if (s == 2) {
                pursuit->mRoadblockKind = int32_t(r % 3);
                mRoadblockPursuit = pursuit;
            }
            if (s == 3) pursuit->mHelicopterWanted = true;
            pursuit->mBackupsWanted = 0;
            break;
        }
        case 5: {
            // Besides the second cop there is always either a roadblock (1) or the helicopter (0).
            // With r = 7, s is 1 and the kind is 7 % 3 = 1, a second roadblock cop without a
            // strip.
            uint32_t s = r & 1;
            if (s == 1 && !IsRoadblockPossible(pursuit)) s = 0;
            aiCop->mMode = kCopChaseClose;
            pursuit->mStrategy = int16_t(s);
            AssignBackupCop(pursuit, kCopChaseClose);
            if (s == 1) {
                pursuit->mRoadblockKind = int32_t(r % 3);
                mRoadblockPursuit = pursuit;
            }
            if (s == 0) pursuit->mHelicopterWanted = true;
            pursuit->mBackupsWanted = 0;
            break;
        }
        default:
            break;
    }
    // With neither cops nor a roadblock to ask for later, the request is marked as done now, the
    // same mark UpdateRunning leaves after serving one.
    if (pursuit->mBackupsWanted == 0 && pursuit->mRoadblockKind == -1) pursuit->mBackupRequested = true;
    if (pursuit->mHelicopterWanted) UpdateHelicopter(pursuit);
}

// Asks for two idle cops and a strip although kinds 0 and 1 need less, because kind 2 uses them
// all and the kind is picked only after this test.
bool PursuitDirector::IsRoadblockPossible(const Pursuit* pursuit) const {
    if (mRoadblockPursuit) return false;
    for (const Pursuit& p : mPursuits)
        if (&p != pursuit && p.IsRunning() && p.mRoadblockKind != -1) return false;
    return FreeRoadblockCopCount() >= 2 && spikeStripFree();
}

// ---------------------------------------------------------------- per frame

void PursuitDirector::Update() {
    TickTrace::Note("AI::PursuitDirector::Update");  // the AI update's order, as the tests read it
    // No cop is sent to a speed trap before the initial delay has run out.
    if (now() >= mDefs.initialSpawnDelay) sendIdleCopsToTraps();
    for (int i = 0; i < kPursuitRecords; ++i) {
        Pursuit& p = mPursuits[i];
        switch (p.mPhase) {
            case kPursuitStarting:
                p.UpdateStarting();
                break;
            case kPursuitRunning:
                UpdateRunning(&p);
                break;
            case kPursuitBusted:
                // This runs before UpdateBusted, which may free the record and with it the
                // speeder. It repeats each frame of the busted phase, so the 300 frames, five
                // seconds at 60 a second, count from the last of them.
                if (GetGameSetting(kSettingHumanPlayers) == 1 && finished(p.mSpeeder)) {
                    if (Race* r = race()) r->SetRacerArrestFlag(carIndex(p.mSpeeder), true);
                    mArrestFlagFrame = now() + 300;
                }
                UpdateBusted(&p, i);
                break;
            case kPursuitArrestScene:
                // The flag is dropped here if the scene outlasts that time; when the scene ends
                // sooner, OnArrestSceneEnd drops it.
                if (GetGameSetting(kSettingHumanPlayers) == 1 && finished(p.mSpeeder) && now() >= mArrestFlagFrame)
                    if (Race* r = race()) r->SetRacerArrestFlag(carIndex(p.mSpeeder), false);
                break;
            default:
                break;
        }
    }
}

void PursuitDirector::UpdateRunning(Pursuit* pursuit) {
    Entity* speeder = pursuit ? pursuit->mSpeeder : nullptr;
    if (!speeder) return;
    // A speeder over the line has got away.
    if (finished(speeder)) {
        pursuit->Resolve(kPursuitEscape);
        // The race is told before EndAndFree, because the cop and speeder are read from the record
        // and End lets its members go.
        if (Race* r = race()) r->OnRacerEvent(carIndex(pursuit->mCops[0]), carIndex(speeder), int(pursuit->mLevel));
        EndAndFree(pursuit);
        return;
    }
    if (isHumanCar(speeder))
        if (GameRadio* s = speech()) s->ReportPursuitStatus(pursuit);
    if (pursuit->WantsBackup()) {
        if (pursuit->mRoadblockKind != -1 && !SetUpRoadblock(pursuit)) {
            // A roadblock that could not be set up gives back its claim, so another pursuit may
            // have one, and its kind returns to none.
            if (mRoadblockPursuit == pursuit) mRoadblockPursuit = nullptr;
            pursuit->mRoadblockKind = -1;
        }
        bool called = false;
        // RequestBackup stands first in the condition so that it runs on every pass, while the
        // flag limits the radio to one call. Testing the flag first would stop the requests after
        // the first success.
        for (int k = pursuit->mBackupsWanted; k >= 1; --k)
            if (pursuit->RequestBackup() && !called && isHumanCar(speeder)) {
                called = true;
                RadioCall(RADIO_BACKUP_CALLED, SpeederUnit(speeder), 0, 0, 0, 2, -1);
            }
        // Set even if no cop or roadblock could be had, so the request counts as made.
        pursuit->mBackupRequested = true;
    }
    if (pursuit->mRoadblockLocation != -1) CheckRoadblockPassed(pursuit);
    if (pursuit->mHelicopterWanted) UpdateHelicopter(pursuit);

    RaceCar* speederCar = speeder->AsRaceCar();
    System* sys = ai();
    // The size of the speed is what matters, so a car rolling backwards fast is not taken for a
    // slow one.
    const float speed = std::fabs(speedMph(speeder));
    const bool slow = speederCar ? speederCar->UpdateSlowFlag(speed) : false;
    const float bustRadius = sys ? sys->GetTuning().copBustRadius : 0.0f;
    int close = 0, seen = 0;
    for (uint32_t i = 0; i < pursuit->mCopCount && i < kPursuitMaxCops; ++i) {
        Entity* cop = pursuit->mCops[i];
        if (!cop) continue;
        // For a slow speeder every cop counts as seen, and those inside the bust radius also as
        // close; squares are compared to spare the root. For a fast one a cop counts as seen
        // unless IsThreatNear gives 4, and close stays 0, so no bust can follow.
        if (slow) {
            if (cop->SquaredDistanceNow(speeder) < bustRadius * bustRadius) ++close;
            ++seen;
        } else if (!speederCar || speederCar->IsThreatNear(cop) != 4) {
            ++seen;
        }
    }
    if (speederCar) {
        // The timer is fed every frame, also when no cop is close. A bust needs both a due timer
        // and a cop close in this same frame.
        speederCar->UpdateBustTimer(speed, close > 0);
        if (close > 0 && speederCar->IsBustDue()) {
            pursuit->Resolve(kPursuitBust);
            // Returning here keeps the escape check from deciding the same frame. The record is
            // not freed yet; UpdateBusted does that once the speeder has stopped.
            return;
        }
    }
    if (pursuit->Update(seen) == kPursuitEscape) {
        if (Race* r = race()) r->OnRacerEvent(carIndex(pursuit->mCops[0]), carIndex(speeder), int(pursuit->mLevel));
        EndAndFree(pursuit);
    }
}

// ---------------------------------------------------------------- bust

void PursuitDirector::UpdateBusted(Pursuit* pursuit, int index) {
    // Until the speeder has stopped nothing below runs, and Update simply calls again next frame.
    if (!pursuit || !pursuit->IsSpeederStopped()) return;
    pursuit->mBustFrame = 0;
    Entity* speeder = pursuit->mSpeeder;
    GameRadio* s = speech();
    const int raceType = GetGameSetting(kSettingRaceType);
    const int players = GetGameSetting(kSettingHumanPlayers);
    int unit = -1;
    if (raceType == 4 || raceType == 10) {
        unit = s ? s->GetPursuitPlayer(pursuit) : -1;
        if (unit == -1) unit = 0;
    } else if (s) {
        unit = s->mUnit[1];
    }
    if (speeder && speeder->GetType() == kEntityRacer) {
        const Car* car = speeder->AsCarConst();
        if (QVVehicle* vehicle = car ? car->GetVehicle() : nullptr) vehicle->ResetOnRoad(15.64605f);
    }
    if (isHumanCar(speeder) && players <= 1) {
        // The callback gets the address of this entry and may use it long after this method has
        // returned, so it lives in the director, one for each pursuit record, and not on the
        // stack.
        mArrestRecords[index] = ArrestRecord{pursuit, this};
        if (s) s->mPursuitFlag2 = 0;
        RadioCall(RADIO_PLAYER_BUSTED, SpeederUnit(speeder), 0, CarWord(speeder), 0, 0, -1);
        const int spot = ChooseArrestSpot();
        Entity::List::TypedIterator racers(GetEntityList(), kEntityRacer);
        for (Entity* e = racers.First(); e; e = racers.Next()) e->SetActive(false);
        mArrestScenePlaying = true;
        StopAllRumble();
        // The phase must change before the scene starts: OnArrestSceneEnd frees the record only in
        // this phase, and without a character system it is called directly a few lines below.
        pursuit->mPhase = kPursuitArrestScene;
        CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER);
            if (characters) {
            characters->StartArrestScene(spot, &PursuitDirector::OnArrestSceneEnd, &mArrestRecords[index]);
        } else {
            // Without characters there is no scene to wait for.
            OnArrestSceneEnd(&mArrestRecords[index]);
        }
        return;
    }
    // A lone human speeder has already returned above. What remains is an AI racer, called out
    // unless mPursuitFlag2 is set, or a human in a game of two or more, whose call depends on the
    // race type. In any other case event stays -1 and the radio is silent.
    int event = -1;
    if (players >= 2 && (raceType == 4 || raceType == 10))
        event = RADIO_BUSTED;
    else if (players <= 1 && s && !s->mPursuitFlag2)
        event = RADIO_BUSTED;
    else if (isHumanCar(speeder))
        event = RADIO_OTHER_BUSTED;
    if (event >= 0) RadioCall(event, unit, 0, CarWord(speeder), 0, 0, -1);
    EndAndFree(pursuit);
}

void PursuitDirector::OnArrestSceneEnd(void* data) {
    ArrestRecord* record = static_cast<ArrestRecord*>(data);
    PursuitDirector* director = record ? record->director : nullptr;
    Pursuit* pursuit = record ? record->pursuit : nullptr;
    // The record's pursuit is cleared at the end of this method, so a second call for the same
    // scene stops here.
    if (!director || !pursuit || !director->mPursuitsEnabled) return;
    // The speeder is read before EndAndFree, which lets it go.
    if (GetGameSetting(kSettingHumanPlayers) == 1 && finished(pursuit->mSpeeder))
        if (Race* r = race()) r->SetRacerArrestFlag(carIndex(pursuit->mSpeeder), false);
    // The arrest scene ends while this record is still in its scene phase only.
    if (pursuit->mPhase == kPursuitArrestScene) director->EndAndFree(pursuit);
    director->mArrestScenePlaying = false;
    record->pursuit = nullptr;
}

void PursuitDirector::SkipArrestSequence() {
    if (CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER)) characters->StopArrestScene();
}

// Returns the index of an arrest record, or -1 when the level has none. The nearest spot with road
// under it, within 2000 units of the player (4000000 is 2000 squared), beats a nearer one without
// road: a roadless spot at 50 loses to one on the road at 900.
int PursuitDirector::ChooseArrestSpot() const {
    LevelManager* level = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    const int count = level ? level->GetCount(LT_ARREST) : 0;
    if (count <= 0) return -1;
    System* sys = ai();
    const Entity* player = sys ? sys->GetPlayerEntity(0) : nullptr;
    // Without a player the distances are taken from the origin and the road search is skipped, so
    // the spot nearest the origin is the answer.
    VECTOR3 at{0.0f, 0.0f, 0.0f};
    if (player) {
        const VECTOR3* p = player->GetPosition();
        at = VECTOR3{p->x, p->y, -p->z};  // level records are in the world frame
    }
    int best = -1, bestOnRoad = -1;
    float bestD = FLT_MAX, bestOnRoadD = FLT_MAX;
    for (int i = 0; i < count; ++i) {
        const LevelObjectRecord* r = level->GetLevelObject(LT_ARREST, i);
        if (!r) continue;
        const float dx = r->position[0] - at.x, dy = r->position[1] - at.y, dz = r->position[2] - at.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < bestD) {
            bestD = d;
            best = i;
        }
        if (player && d < 4000000.0f) {
            VECTOR3 raised{r->position[0], r->position[1] + 10.0f, r->position[2]};
            RoadContact contact{};
            if (RoadMesh::FindFace(&raised, &contact) && d < bestOnRoadD) {
                bestOnRoadD = d;
                bestOnRoad = i;
            }
        }
    }
    return bestOnRoad >= 0 ? bestOnRoad : best;
}

// ---------------------------------------------------------------- end

void PursuitDirector::EndAndFree(Pursuit* pursuit) {
    if (!pursuit) return;
    // Comes before End, while the record still holds the location's index.
    ReleaseRoadblockLocation(pursuit);
    // Everything needed afterwards is copied first, since End releases the members and sets the
    // phase back to free.
    Entity* speeder = pursuit->mSpeeder;
    const bool aiRacer = speeder && speeder->GetType() == kEntityRacer;
    const bool human = isHumanCar(speeder);
    const int speederIndex = carIndex(speeder);
    const int copIndex = carIndex(pursuit->mCops[0]);
    const int elapsed = pursuit->GetElapsedFrames();
    const int status = pursuit->mStatus;
    // A record that still has a speeder counts as running even if its phase is already free; an
    // empty one must not lower the count of running pursuits.
    const bool wasRunning = pursuit->IsRunning() || speeder;
    pursuit->End();
    if (mRoadblockPursuit == pursuit) mRoadblockPursuit = nullptr;
    if (wasRunning && mRunningPursuits > 0) --mRunningPursuits;
    if (aiRacer) mRacerPursuitRunning = false;
    // The bust is reported last, from the saved values, when the record and the counters are
    // already free for a new pursuit.
    if (human && status == kPursuitBust)
        if (Race* r = race()) r->OnRacerBusted(copIndex, speederIndex, elapsed);
}

// Ends the chases without a result of their own: Resolve is not called, so EndAndFree reports a
// bust only where one was already recorded.
void PursuitDirector::EndAllPursuits() {
    for (Pursuit& p : mPursuits)
        if (p.IsRunning()) EndAndFree(&p);
}

// Only records the escape. EndAndFree is not called here, so the count of running pursuits and any
// roadblock claim stay as they are.
void PursuitDirector::EscapeAll() {
    for (Pursuit& p : mPursuits)
        if (p.IsRunning()) p.Resolve(kPursuitEscape);
}

}  // namespace AI
