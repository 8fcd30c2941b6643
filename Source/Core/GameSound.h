// The sound as the subsystems it serves reach it (the collision code, the
// cars, the world and the drivers): the calls they make, answered by the
// Audio subsystem in its slot. Their sound goes through here rather than the
// whole sound subsystem, which is for the game core and the front end.
#pragma once
#include <cstdint>

#include "Source/Core/SystemManager.h"
#include "nixa/math.h"

class GameSound {
public:
    // An impact at a point: the two collision codes (materials, or 19 road /
    // 20 wall), the impact (1..10 counts) and the caller's speed value.
    virtual void PlayCollisionSound(const VECTOR3* where, int codeA, int codeB, float impact, float speed) = 0;

protected:
    virtual ~GameSound() = default;
};

// The game's sound; null when no sound subsystem is in its slot.
inline GameSound* GetGameSound() { return GetSubsystem<GameSound>(SLOT_AUDIO); }
