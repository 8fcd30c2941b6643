// The drive scheduler (see UpdateScheduler.h).
#include "Source/AI/UpdateScheduler.h"

#include "Source/World/TickTrace.h"

namespace AI {

namespace {
constexpr int kNoType = kEntityTypeCount;
bool knownType(int type) { return type >= 0 && type < kEntityTypeCount; }
}  // namespace

void UpdateScheduler::Reset(Entity::List* list) {
    TickTrace::Note("AI::UpdateScheduler::Reset");
    mList = list;
    mTick = 0;
    for (TypeEntry& e : mEntries) e = {0, kFullRate, 0};
    // A type whose entities are not together in the list counts only its
    // last run; with every rate at 30 the divisor comes out 1 all the same.
    int running = kNoType;
    const int count = list ? list->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        const int type = list->GetAt(i)->GetType();
        if (!knownType(type)) continue;
        if (type != running) {
            mEntries[type].count = 0;
            running = type;
        }
        ++mEntries[running].count;
    }
    for (int type = 0; type < kEntityTypeCount; ++type) RecomputeDivisor(type);
}

void UpdateScheduler::RecomputeDivisor(int type) {
    if (!knownType(type)) return;
    TypeEntry& e = mEntries[type];
    if (e.count == 0) {
        e.divisor = 0;
        e.rate = 0;
        return;
    }
    // count / (count / (30 / rate)); a quotient of 0 on the way (a rate of 0
    // or above 30) leaves the type without a divisor: it drives every update.
    const uint32_t perDrive = e.rate ? kFullRate / e.rate : 0;
    const uint32_t drives = perDrive ? e.count / perDrive : 0;
    e.divisor = drives ? e.count / drives : 0;
}

void UpdateScheduler::Tick() {
    TickTrace::Note("AI::UpdateScheduler::Tick");
    const int count = mList ? mList->GetCount() : 0;
    if (mRunAll) {
        for (int i = 0; i < count; ++i)
            if (Entity* e = mList->GetAt(i); e->IsActive()) e->Drive(false);
        return;
    }
    int running = kNoType;
    uint32_t c = 0, phase = 0, k = 0;
    for (int i = 0; i < count; ++i) {
        Entity* e = mList->GetAt(i);
        const int type = e->GetType();
        if (e->IsActive() && type == kEntityNetCar) {
            e->Drive(false);
            ++k;
            continue;
        }
        if (type != running) {
            running = type;
            c = knownType(type) && mEntries[type].divisor ? mEntries[type].divisor : 1;
            k = 0;
            phase = mTick % c;
        }
        if (!e->IsActive()) continue;
        if (c <= 1 || k % c == phase) e->Drive(false);
        ++k;
    }
    ++mTick;
}

void UpdateScheduler::DriveAll() {
    const int count = mList ? mList->GetCount() : 0;
    for (int i = 0; i < count; ++i)
        if (Entity* e = mList->GetAt(i); e->IsActive()) e->Drive(false);
}

}  // namespace AI
