// Stubs of the audio services that are not built yet (world sounds, speech),
// and the sound update.
#include "Source/Audio/AudioModule.h"
#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/EngineSound.h"
#include "Source/World/StubJournal.h"

#include <cstdint>
#include <cstring>
#include <strings.h>

// The sound update: looping channels not requested since the last update
// stop, the volume groups ramp and each local player's engine gets its
// parameters. The world and the other cars' sounds are not built yet; the
// game's sounds are requested between two updates (the vehicles, the
// collisions), so the keep-alive window runs from one update to the next.
void Audio::Update() {
    StubJournal::Note("Audio::Update");
    if (!audio::gAudio.soundOpen) return;
    audio::EndSoundUpdate(*this);
    audio::BeginSoundUpdate();
    UpdateVolumeGroups();
    if (CarManager* cars = GetCarManager())
        for (int p = 0; p < audio::LocalPlayers(); ++p)
            if (QVVehicle* car = cars->GetCar(p)) UpdateEngine(car, 0, 65536, 0, 0, p);
    EngineAudio::UpdateAll();
}
void Audio::AddNearbyCar(QVVehicle* car, int entityType) {
    (void)entityType;
    if (car) ++mNearbyCarCount;
}
void Audio::PlayCollisionSound(const VECTOR3* where, int material, int kind, float speed, float mass) {
    ++mCollisionSoundCount;
    mLastCollisionSound = {where ? *where : VECTOR3{0, 0, 0}, material, kind, speed, mass};
}
void Speech::AnnounceRaceResult(int place1, int place2) {
    ++mAnnounceCount;
    mAnnouncedPlaces[0] = place1;
    mAnnouncedPlaces[1] = place2;
}
void Speech::PlayLapPhrase(int kind) {
    ++mLapPhraseCount;
    mLastLapPhrase = kind;
}

bool Audio_LookupPropSound(const char* typeName, int32_t* material, int32_t* effectRow, int32_t* triggerRow) {
    static const struct {
        const char* name;
        int32_t material;
    } kRows[] = {{"sign", 0},       {"hydrant", 7},   {"pole", 8},        {"meter", 9},      {"garbagecan", 10},
                 {"dumpster", 11},  {"haybale", 12},  {"metalfence", 13}, {"steeldrum", 14}, {"carbody", 15}};
    *material = *effectRow = *triggerRow = -1;
    if (!typeName || !*typeName) return false;
    for (const auto& row : kRows)
        if (strcasecmp(row.name, typeName) == 0) {
            *material = row.material;
            return true;
        }
    return false;
}

AudioPropSoundCalls& Audio_PropSoundCalls() {
    static AudioPropSoundCalls calls;
    return calls;
}
void Audio_LoadBoomObjectSounds() { ++Audio_PropSoundCalls().loads; }
int32_t Audio_NewEmitterId() {
    static int32_t next = 0;
    if (next == INT32_MAX) next = 0;
    return ++next;
}
void Audio_PlayEventSound(int32_t row, int32_t emitter, const VECTOR3* where) {
    AudioPropSoundCalls& c = Audio_PropSoundCalls();
    ++c.events;
    c.lastRow = row;
    c.lastEmitter = emitter;
    c.lastWhere = where ? *where : VECTOR3{0, 0, 0};
}

AudioAnimSoundCalls& Audio_AnimSoundCalls() {
    static AudioAnimSoundCalls calls;
    return calls;
}
int32_t Audio_FindAnimSound(int32_t) { return -1; }
void Audio_PlayAnimSound(int32_t entry, int32_t emitter, const VECTOR3* where, const VECTOR3* velocity) {
    AudioAnimSoundCalls& c = Audio_AnimSoundCalls();
    ++c.loops;
    c.lastEntry = entry;
    c.lastEmitter = emitter;
    c.lastWhere = where ? *where : VECTOR3{0, 0, 0};
    c.lastVelocity = velocity ? *velocity : VECTOR3{0, 0, 0};
}
void Audio_PlayAnimEventSound(const void* owner, int32_t value) {
    AudioAnimSoundCalls& c = Audio_AnimSoundCalls();
    ++c.events;
    c.lastOwner = owner;
    c.lastValue = value;
}

void Speech::PlayEvent(int type, int unit, int p2, int p3, int p4, int flags, int offence, int speed, int extra, int p9,
                       int location) {
    (void)p2, (void)p3, (void)p4, (void)flags, (void)offence, (void)speed, (void)extra, (void)p9;
    ++mEventCount;
    mLastEvent = type;
    mLastEventUnit = unit;
    mLastEventLocation = location;
}

int Speech::FindLocation(const VECTOR3* position) {
    (void)position;
    return -1;
}

void Speech::PickVariant(bool second, int key) {
    int i = 0;
    while (i < 2 && (i == mUnit[0] || i == mUnit[1])) ++i;
    if (key == mUnitKey && mUnit[0] >= 0) i = mUnit[0];
    if (second) {
        mUnit[1] = i;
    } else {
        mUnit[0] = i;
        mUnitKey = key;
    }
}

int Speech::GetPursuitPlayer(const AI::Pursuit* pursuit) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    if (!pursuit || !pursuit->mSpeeder || !ai) return -1;
    for (int p = 0; p < 2; ++p)
        if (ai->GetPlayerEntity(p) == pursuit->mSpeeder) return p;
    return -1;
}
