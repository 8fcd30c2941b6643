// The state of the sound update and of the world's sounds: per local player
// the listener, the nearby cars, the siren table, the looping emitters and
// the wind; once, the track's sound tables and the prop materials. Only the
// audio code (and its tests) include this.
#pragma once
#include <cstdint>

#include "Source/Audio/Audio.h"
#include "nixa/math.h"

class QVVehicle;

namespace audio {

constexpr int kNearbyList = 10;
constexpr int kNearbyRecords = 4;
constexpr int kRequestList = 32;
constexpr int kNearestEmitters = 12;
constexpr int kSirenEntries = 5;
constexpr int kOwnSiren = 4;
constexpr int32_t kFarDistance = 10000;

constexpr int kAnimSounds = 20;
constexpr int kAnimEvents = 20;
constexpr int kEmitterInfos = 35;
constexpr int kSoundPoints = 120;
constexpr int kWindEntries = 5;
constexpr int kMaterials = 30;
constexpr int kBuiltInMaterials = 10;
constexpr int kMaterialCodes = 20;
constexpr int kDelayedSounds = 8;
constexpr int kFirstAnimEvent = 2000;

struct NearbyEntry {
    QVVehicle* car;
    int32_t type;
    int32_t distance;
};

struct NearbyRecord {
    QVVehicle* car;
    int32_t distance, distanceSquared;
    int32_t index;
    int32_t level;
    bool horn;
    int32_t type;
};

struct Siren {
    bool on;
    int32_t state;
    int32_t duration[2];
    int32_t patch;
    int32_t counter;
    int32_t limit;  // -1: a forced siren never changes state
};

struct NearEmitter {
    SoundRequest request;
    int32_t distanceSquared;
};

// One slot per looping channel pair (82 + l, 94 + l).
struct EmitterSlot {
    int32_t emitter;  // -1 free
    int32_t channel;
    VECTOR3 last;
};

struct Wind {
    int32_t level, target, pan, panTarget, patch;
};

struct PlayerSound {
    QVVehicle* car;
    VECTOR3 listener;
    MATRIX3 orientation;  // rows right, up, forward
    VECTOR3 listenerVelocity;
    bool cameraMute;
    bool horn;
    VECTOR3 heliPosition, heliVelocity;
    int32_t heliDistance;
    NearbyEntry nearby[kNearbyList];
    int32_t nearbyCount;
    NearbyRecord records[kNearbyRecords];
    int32_t recordCount;
    SoundRequest requests[kRequestList];
    int32_t requestCount;
    NearEmitter nearest[kNearestEmitters];
    int32_t nearestCount;
    EmitterSlot slots[kNearestEmitters];
    Siren sirens[kSirenEntries];
    Wind wind;
};

struct AnimSound {
    int32_t key, patch, distance, maxVolume, minVolume;
    int32_t oneShot, stillSilent;
    uint8_t played;
    int32_t fullVolume;
};

struct AnimEvent {
    int32_t patch, distance, maxVolume, minVolume, oneShot, fullVolume;
};

struct EmitterInfo {
    char name[40];
    int32_t flags, patch, patchRange, audibleDistance, maxVolume, minVolume, fullVolume;
};

struct SoundPoint {
    int32_t sound, range, oneShot, density, distance, maxVolume, minVolume, emitter;
    float x, y, z;
    int32_t playCode, lap;
    int32_t played;
    int32_t lastPatch;
};

struct WindEntry {
    int32_t start, end, sound, trackside;
};

struct MaterialSound {
    int32_t patch, range, distance, maxVolume;
};

struct Material {
    char name[260];
    int32_t code;
    MaterialSound collision, trigger, effect;
};

struct DelayedSound {
    int32_t patch;  // -1 free
    int32_t due, bend, volume, azimuth;
    VECTOR3 position;
};

struct World {
    PlayerSound players[kAudioLocalPlayers];
    VECTOR3 lastListener;
    int32_t rumbleRamp;
    bool rumbleRising;
    int32_t bumpCounter;
    int32_t layerRamp[2];
    int32_t lastNearbyCount;
    bool sirensSuspended;
    int32_t nextEmitterId;

    // The track's tables.
    int32_t trackVolume;
    WindEntry windEntries[kWindEntries];
    AnimSound animSounds[kAnimSounds];
    int32_t animSoundCount;
    AnimEvent animEvents[kAnimEvents];
    int32_t animEventCount;
    EmitterInfo emitters[kEmitterInfos];
    int32_t emitterCount;
    SoundPoint points[kSoundPoints];
    int32_t pointCount;

    Material materials[kMaterials];
    int32_t materialCount;
    int32_t codeTable[kMaterialCodes];  // material record of code 200 + n, -1 none

    DelayedSound delayed[kDelayedSounds];
    int32_t delayedCount;
};

extern World gWorld;

// Clears every list, record, siren and ramp (level reset), keeping the tables.
void ResetWorldState();
// Clears the track tables and the prop materials to their built-in rows.
void ResetWorldTables();
// The prop materials alone.
void ResetMaterials();
// Starts a managed sound for each local player; looping
// requests are kept for the next sound update even without an open device.
void StartManagedSound(const SoundRequest& request);
// The channel word of a channel for a player.
inline int32_t ChannelWord(int player, int channel) { return player << 8 | channel; }
// Audible radius squared: 10000 in replays, 5625 otherwise.
int32_t AudibleRadiusSquared();
// (R² - d²) x scale / R², 0 at or beyond the radius.
int32_t DistanceVolume(int32_t distanceSquared, int32_t scale);
// The azimuth with two views: 0xC000 for player 0, 0x3FFF for player 1.
int32_t SideAzimuth(int player, int32_t azimuth);
// Camera type of a player's view (-1 without a camera).
int32_t CameraTypeOf(int player);
// The car's siren: set by a cop car while it chases.
bool CarSirenOn(const QVVehicle& car);
// The skid or scrape patch of a surface class and type.
int32_t ScrapePatch(int32_t surfaceClass, int32_t surfaceType);
// The road zone under a car (0 without a body).
int32_t CarZone(const QVVehicle& car);

}  // namespace audio
