// The drive scheduler: at every AI update it calls Drive on the active
// entities, each type at its own rate (30 a second for every type, so every
// active entity drives at every update). Remote players' cars always drive.
#pragma once
#include <cstdint>

#include "Source/AI/Entity.h"

namespace AI {

class UpdateScheduler {
public:
    static constexpr uint32_t kFullRate = 30;  // updates a second

    struct TypeEntry {
        uint32_t count;    // entities of the type at the last reset
        uint32_t rate;     // drives a second wanted
        uint32_t divisor;  // drive one in this many updates; 0 none of the type
    };

    // Takes the list, counts its entities by type and works out each type's
    // divisor; the tick counter starts again.
    void Reset(Entity::List* list);
    // One AI update: drives the entities whose turn it is, in list order.
    void Tick();
    // The divisor of one type again from its count and rate.
    void RecomputeDivisor(int type);
    // Every active entity once.
    void DriveAll();

    const TypeEntry& GetEntry(int type) const { return mEntries[type]; }
    uint32_t GetTick() const { return mTick; }

    // Fields in order.
    Entity::List* mList = nullptr;
    uint32_t mTick = 0;
    TypeEntry mEntries[kEntityTypeCount] = {};
    bool mRunAll = false;  // nothing sets it
};

}  // namespace AI
