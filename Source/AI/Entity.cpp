// The entity registry (see Entity.h).
#include "Source/AI/Entity.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Source/AI/AISystem.h"
#include "Source/World/TickTrace.h"
#include "nixa/print.h"

namespace AI {

namespace {

// Registers AI entities, measures how far apart they are and gives them their turns to think. A
// constructed entity takes a slot in the current list, and that slot number keys both the entity
// array and the pair table. Update refills the pair table, builds the neighbour lists from it and
// then lets entities think, so decisions within one update rest on one set of distances.
// gEntityList is the list owned here, while gCurrentList is where new entities register and where
// distance queries look, so a current list must be set before entities are constructed.
const char* const kEntityTypeNames[kEntityTypeCount] = {
    "Racer", "Player", "PlayerCop", "Cop", "Traffic", "Perp", "NetCar", "Helicopter", "Spikestrip", "kHeliProjectile,",
};

Entity::List* gEntityList = nullptr;
Entity::List* gCurrentList = nullptr;

// The pair table of the list an entity is registered in.
const Entity::List* registeredList(const Entity* a, const Entity* b) {
    // A slot number has meaning only in the list that gave it, so both entities must be registered
    // in the list that is current now.
    if (!gCurrentList || !a || !b || a->GetListIndex() < 0 || b->GetListIndex() < 0) return nullptr;
    return gCurrentList;
}

// A sort key with a total order: a distance that is not a number (a body
// thrown out of the world) sorts with the inactive ones.
float sortKey(float distance) { return std::isnan(distance) ? FLT_MAX : distance; }

}  // namespace

int GetEntityTypeByName(const char* name) {
    if (!name) return -1;
    for (int type = 0; type < kEntityTypeCount; ++type)
        if (strcmp(name, kEntityTypeNames[type]) == 0) return type;
    return -1;
}

const char* GetEntityTypeName(int type) { return type >= 0 && type < kEntityTypeCount ? kEntityTypeNames[type] : nullptr; }

// ---------------------------------------------------------------- Entity

Entity::Entity() {
    // This runs before the derived part of the entity exists; Add may therefore store the pointer
    // and index but must not call the entity's virtual methods.
    Entity::List* list = gCurrentList;
    if (!list) return;
    if (list->Add(this) < 0)
        PRINT_printf(PRINTCH_GENERAL, "AI: the entity list holds %d entities already; a new one is left out of it\n",
                     kMaxEntities);
}

Entity::~Entity() = default;

bool Entity::SetActive(bool active) {
    mActive = active;
    // Only this entity's own list is emptied. Others still hold it as a neighbour, and the pair
    // table keeps its last distances, until the next update.
    if (!active) mNeighbourCount = 0;
    return active;
}

void Entity::Reset() { mNeighbourCount = 0; }

void Entity::RebuildNeighbours() {
    mNeighbourCount = 0;
    if (!mActive || mListIndex < 0 || !gCurrentList) return;
    for (int slot = 0; slot < gCurrentList->GetCount(); ++slot) {
        Entity* other = gCurrentList->GetAt(slot);
        // At most 49 others can be stored, so the array of kMaxEntities cannot overflow. The null
        // test matters while DeleteAll is emptying slots.
        if (other && other != this) mNeighbours[mNeighbourCount++] = other;
    }
    gCurrentList->SortNeighbours(this);
}

const EntityPair* Entity::GetPairData(const Entity* other) const {
    const List* list = registeredList(this, other);
    return list ? list->GetPair(mListIndex, other->mListIndex) : nullptr;
}

float Entity::GetSquaredDistanceTo(const Entity* other) const {
    const EntityPair* pair = GetPairData(other);
    return pair ? pair->squaredDistance : FLT_MAX;
}

float Entity::GetDistanceTo(const Entity* other) const {
    const EntityPair* pair = GetPairData(other);
    return pair ? pair->distance : FLT_MAX;
}

// Works from live positions and ignores both registration and activity, unlike the table lookups
// above. Points (0,0,0) and (3,0,4) give 25; a missing position gives FLT_MAX.
float Entity::SquaredDistanceNow(const Entity* other) const {
    const VECTOR3* a = GetPosition();
    const VECTOR3* b = other ? other->GetPosition() : nullptr;
    if (!a || !b) return FLT_MAX;
    const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return dx * dx + dy * dy + dz * dz;
}

// ---------------------------------------------------------------- List

int Entity::List::Add(Entity* entity) {
    if (!entity || mCount >= kMaxEntities) {
        // With index -1 the entity still works, but pair lookups for it return null and its
        // distances read as FLT_MAX.
        if (entity) entity->mListIndex = -1;
        return -1;
    }
    const int slot = mCount++;
    mEntities[slot] = entity;
    entity->mListIndex = slot;
    return slot;
}

// Packs the symmetric table as a triangle with its diagonal: slots 2 and 5, in either order, give
// 2 + 5 * 6 / 2 = 17. The last pair, 49 and 49, gives 1274, which just fits the 1275 records.
int Entity::List::PairIndex(int a, int b) {
    const int lo = a < b ? a : b, hi = a < b ? b : a;
    return lo + hi * (hi + 1) / 2;
}

EntityPair* Entity::List::GetPair(int a, int b) {
    if (a < 0 || b < 0 || a >= kMaxEntities || b >= kMaxEntities) return nullptr;
    return &mPairs[PairIndex(a, b)];
}

const EntityPair* Entity::List::GetPair(int a, int b) const { return const_cast<List*>(this)->GetPair(a, b); }

// Refreshes one record between updates; neighbour lists already sorted keep their order until they
// are rebuilt.
void Entity::List::RecomputePair(int a, int b) {
    EntityPair* pair = GetPair(a, b);
    if (!pair) return;
    const Entity* ea = GetAt(a);
    const Entity* eb = GetAt(b);
    if (!ea || !eb || !ea->mActive || !eb->mActive) {
        pair->squaredDistance = pair->distance = FLT_MAX;
        return;
    }
    const float squared = ea->SquaredDistanceNow(eb);
    pair->squaredDistance = squared;
    pair->distance = std::sqrt(squared);
}

void Entity::List::SortNeighbours(Entity* entity) const {
    // Nearest first; equal distances keep slot order, so every run sorts
    // alike. The keys are gathered once and sorted with their slots.
    struct Key {
        float distance;
        int32_t slot;
    };
    Key keys[kMaxEntities];
    const int self = entity->mListIndex;
    const int n = entity->mNeighbourCount;
    for (int k = 0; k < n; ++k) {
        const int slot = entity->mNeighbours[k]->mListIndex;
        keys[k] = {sortKey(mPairs[PairIndex(self, slot)].distance), slot};
    }
    // std::sort needs a strict weak ordering, which a raw NaN would break by comparing false both
    // ways. It is also not stable, so the slot comparison is what fixes the order of ties, such as
    // the inactive entities that all carry FLT_MAX.
    std::sort(keys, keys + n, [](const Key& x, const Key& y) {
        return x.distance != y.distance ? x.distance < y.distance : x.slot < y.slot;
    });
    for (int k = 0; k < n; ++k) entity->mNeighbours[k] = mEntities[keys[k].slot];
}

void Entity::List::Update() {
    TickTrace::Note("AI::Entity::List::Update");  // the AI update's order, as the tests read it
    // Each position is asked once; the pairs of slot i are the run of the
    // table that starts at i * (i + 1) / 2.
    const VECTOR3* at[kMaxEntities];
    // Null stands for both an inactive entity and one without a position, so the pair loop needs a
    // single test.
    for (int i = 0; i < mCount; ++i) at[i] = mEntities[i]->mActive ? mEntities[i]->GetPosition() : nullptr;
    for (int i = 0; i < mCount; ++i) {
        // row[j] is the record of slots j and i, valid because j never exceeds i. For slot 3 the
        // row starts at record 6 and ends at 9, the slot paired with itself.
        EntityPair* row = &mPairs[PairIndex(0, i)];
        for (int j = 0; j <= i; ++j) {
            if (!at[i] || !at[j]) {
                row[j].squaredDistance = row[j].distance = FLT_MAX;
                continue;
            }
            const float dx = at[i]->x - at[j]->x, dy = at[i]->y - at[j]->y, dz = at[i]->z - at[j]->z;
            const float squared = dx * dx + dy * dy + dz * dz;
            row[j].squaredDistance = squared;
            row[j].distance = std::sqrt(squared);
        }
    }

    for (int i = 0; i < mCount; ++i) {
        Entity* e = mEntities[i];
        e->mNeighbourCount = 0;
        if (!e->mActive) continue;
        for (int j = 0; j < mCount; ++j)
            if (j != i) e->mNeighbours[e->mNeighbourCount++] = mEntities[j];
        SortNeighbours(e);
    }

    // With an even tick the parity is 0 and i & 0 matches every slot; with an odd tick it is 1 and
    // only slots 1, 3, 5 and so on match.
    const int parity = int(mTicks & 1u);
    for (int i = 0; i < mCount; ++i)
        if ((i & parity) == parity) mEntities[i]->Think();
    ++mTicks;
}

int Entity::List::DeleteAll() {
    const int count = mCount;
    for (int i = 0; i < count; ++i) {
        Entity* e = mEntities[i];
        // The slot is cleared before the delete so that a destructor looking through the list
        // finds null there, not a half-destroyed entity. mCount keeps its old value until the loop
        // ends.
        mEntities[i] = nullptr;
        delete e;
    }
    mCount = 0;
    mTicks = 0;
    return count;
}

bool Entity::List::StartPullingOverCar(int carIndex, int frames) {
    for (int i = 0; i < mCount; ++i) {
        Car* car = mEntities[i]->AsCar();
        if (car && car->GetCarIndex() == carIndex) {
            car->StartPullingOver(frames);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- iterators

Entity* Entity::List::Iterator::First() {
    mPosition = 0;
    return mList ? mList->GetAt(0) : nullptr;
}

Entity* Entity::List::Iterator::Next() {
    ++mPosition;
    return mList ? mList->GetAt(mPosition) : nullptr;
}

bool Entity::List::Iterator::IsDone() const { return !mList || mPosition >= mList->GetCount(); }

// Leaves mPosition on the match, so Next resumes one slot later; without a match it ends at the
// count, which makes IsDone true.
Entity* Entity::List::TypedIterator::ScanFrom(int slot) {
    const int count = mList ? mList->GetCount() : 0;
    for (mPosition = slot; mPosition < count; ++mPosition) {
        Entity* e = mList->GetAt(mPosition);
        if (e->GetType() == mWantedType) return e;
    }
    return nullptr;
}

Entity* Entity::List::TypedIterator::First() { return ScanFrom(0); }
Entity* Entity::List::TypedIterator::Next() { return ScanFrom(mPosition + 1); }
bool Entity::List::TypedIterator::IsDone() const { return !mList || mPosition >= mList->GetCount(); }

// ---------------------------------------------------------------- the AI's list

Entity::List* GetCurrentEntityList() { return gCurrentList; }
void SetCurrentEntityList(Entity::List* list) { gCurrentList = list; }
Entity::List* GetEntityList() { return gEntityList; }

Entity::List* CreateEntityList() {
    if (!gEntityList) gEntityList = new ("AI::Entity::List", CLASS_LEVEL) Entity::List();
    // A repeated call keeps the existing list and its entities but makes it current again, undoing
    // any SetCurrentEntityList.
    gCurrentList = gEntityList;
    return gEntityList;
}

void DestroyEntityList() {
    // Forgets the entities without destroying them; a caller that wants them destroyed must call
    // DeleteAll first. With no current list afterwards, surviving entities get FLT_MAX for table
    // distances.
    if (gEntityList) gEntityList->Clear();
    gCurrentList = nullptr;
    delete gEntityList;
    gEntityList = nullptr;
}

}  // namespace AI
