// The sound as the subsystems it serves reach it (the collision code, the
// cars, the world and the drivers): the calls they make, answered by the
// Audio subsystem in its slot, and the audio car table's row. Their sound goes through here rather than the
// whole sound subsystem, which is for the game core and the front end.
#pragma once
#include <cstdint>

#include "Source/Core/SystemManager.h"
#include "nixa/math.h"

// A row of the audio's car table (one per engine type), which the engine
// sound of a local player's car is loaded from.
struct AudioCarTableEntry {
    int32_t volume;       // 0: the "player" volume of "volumes.ini"
    int32_t pitchRange;   // cents across the RPM range
    int32_t pitchOffset;  // cents
    int32_t insideMix;    // engine/exhaust mix with the bumper camera
    int32_t outsideMix;   // with any other camera
    char folder[16];      // the engine archive's name
    char enginePrefix[8];
    char exhaustPrefix[8];
};

class GameSound {
public:
    // Starts or updates the sound of a channel: bend 0..127 (64 none), volume
    // 0..127 before scaling, azimuth 0 ahead (0x4000 a quarter turn), full
    // volume non-zero plays at scale 127.
    virtual void PlaySample(int32_t channel, int32_t patch, int32_t bend, int32_t volume, int32_t azimuth,
                            int32_t fullVolume) = 0;
    // An impact at a point: the two collision codes (materials, or 19 road /
    // 20 wall), the impact (1..10 counts) and the caller's speed value.
    virtual void PlayCollisionSound(const VECTOR3* where, int codeA, int codeB, float impact, float speed) = 0;

protected:
    virtual ~GameSound() = default;
};

// The game's sound; null when no sound subsystem is in its slot.
inline GameSound* GetGameSound() { return GetSubsystem<GameSound>(SLOT_AUDIO); }
