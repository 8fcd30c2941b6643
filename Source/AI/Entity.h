// The entity registry: every object the AI drives or reasons about is an
// AI::Entity, registered at construction in the one entity list. At every AI
// update the list measures the distance between every two active entities,
// sorts each active entity's neighbours nearest first and lets the entities
// think (odd slots at every update, even slots at every other one).
#pragma once
#include <cstdint>

#include "Source/Core/CarDrivers.h"
#include "Source/Core/Memory.h"
#include "nixa/math.h"

class PlayerView;

namespace AI {

class Path;
class Car;
class RaceCar;
class PursuitMember;
class CopCar;
class Vehicle;
class AIRacer;
class AIPlayer;
class PlayerCop;
class AICop;
class TrafficCar;
class Perp;
class Spikestrip;
class HeliProjectile;

// The entity type numbers (EntityType, GetType) are the drivers' face's
// (Source/Core/CarDrivers.h), with the virtual bases TypedObject and Castable.
// The type of a name (exact, case-sensitive), -1 when none. The projectile's
// name is "kHeliProjectile," with its comma, as the data has always had it.
int GetEntityTypeByName(const char* name);
// The name of a type; null for a number outside 0..9.
const char* GetEntityTypeName(int type);

constexpr int kMaxEntities = 50;

// The distances of one pair of entities (world units).
struct EntityPair {
    float squaredDistance;
    float distance;
};

class Entity : public MemObject, public CarDriver {
public:
    class List;

    // Registers in the current list: the next free slot, or none (list index
    // -1, said on the general channel) when 50 are registered already.
    Entity();
    // Does not unregister: the list forgets its entities all together
    // (List::DeleteAll, List::Clear).
    virtual ~Entity();
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    virtual const VECTOR3* GetPosition() const = 0;
    // The road segment under the entity and its point there; none by default.
    virtual Path* GetSegment() const { return nullptr; }
    virtual int GetPointIndex() const { return -1; }
    virtual bool Think() = 0;
    // Vehicles plan their controls here and, unless planOnly, apply them.
    virtual void Drive(bool planOnly) { (void)planOnly; }
    // Inactive entities have no distances and no neighbours; going inactive
    // empties the neighbour list.
    virtual bool SetActive(bool active);
    virtual bool IsHiddenInView(const PlayerView* view) const {
        (void)view;
        return false;
    }
    // The racer (type 0) and the player's race car (type 1) answer these
    // with themselves; every other entity with null.
    virtual AIRacer* AsRacer() { return nullptr; }
    virtual const AIRacer* AsRacer() const { return nullptr; }
    // (AsPlayer is the drivers' face's: CarDriver.)
    // Back to the state of a level's start; derived classes extend it.
    virtual void Reset();
    // Whether the pursuit logic may pick this entity as a target.
    virtual bool CanBePursued() const { return false; }

    // Type tests: the entity as its class when its type is that class's,
    // else null. Each compiles where its class is known.
    template <class T = PlayerCop>
    T* AsPlayerCop() { return GetType() == kEntityPlayerCop ? static_cast<T*>(this) : nullptr; }
    template <class T = PlayerCop>
    const T* AsPlayerCop() const { return GetType() == kEntityPlayerCop ? static_cast<const T*>(this) : nullptr; }
    template <class T = AICop>
    T* AsCop() { return GetType() == kEntityCop ? static_cast<T*>(this) : nullptr; }
    template <class T = AICop>
    const T* AsCop() const { return GetType() == kEntityCop ? static_cast<const T*>(this) : nullptr; }
    template <class T = TrafficCar>
    T* AsTraffic() { return GetType() == kEntityTraffic ? static_cast<T*>(this) : nullptr; }
    template <class T = Perp>
    T* AsPerp() { return GetType() == kEntityPerp ? static_cast<T*>(this) : nullptr; }
    template <class T = Spikestrip>
    T* AsSpikestrip() { return GetType() == kEntitySpikestrip ? static_cast<T*>(this) : nullptr; }
    template <class T = Spikestrip>
    const T* AsSpikestrip() const { return GetType() == kEntitySpikestrip ? static_cast<const T*>(this) : nullptr; }
    template <class T = HeliProjectile>
    T* AsHeliProjectile() { return GetType() == kEntityHeliProjectile ? static_cast<T*>(this) : nullptr; }
    template <class T = HeliProjectile>
    const T* AsHeliProjectile() const {
        return GetType() == kEntityHeliProjectile ? static_cast<const T*>(this) : nullptr;
    }

    // ---- What the car it drives asks (CarDriver), answered through AsCar.
    Entity* AsEntity() override { return this; }
    const Entity* AsEntity() const override { return this; }
    const Pursuit* GetDriverPursuit() override;
    bool IsDrivenNearAPlayer(float range) const override;
    bool FindDrivenRoadPlacement(const VECTOR3* point, bool humanDriven, VECTOR3* position,
                                 MATRIX3* orientation) override;
    const NewtonBody* GetDrivenBody() const override;
    bool IsDrivenCarStopping() const override;
    void TakeDrivenCar(QVVehicle* car) override;
    void OnDrivenCarImpact(const CollisionReport* report) override;
    void OnDrivenBodyParked() override;

    bool IsActive() const { return mActive; }
    int GetListIndex() const { return mListIndex; }

    // The neighbours of the last update, nearest first (inactive ones last).
    int GetNeighbourCount() const { return mNeighbourCount; }
    Entity* GetNeighbour(int i) const { return (i >= 0 && i < mNeighbourCount) ? mNeighbours[i] : nullptr; }
    // Rebuilds this entity's neighbour list from the list's distances now.
    void RebuildNeighbours();

    // The distances of the last update; FLT_MAX when either entity is not
    // registered or not active. The pair record is null for an unregistered one.
    const EntityPair* GetPairData(const Entity* other) const;
    float GetSquaredDistanceTo(const Entity* other) const;
    float GetDistanceTo(const Entity* other) const;
    // The squared distance between the two positions now.
    float SquaredDistanceNow(const Entity* other) const;

protected:
    int32_t mNeighbourCount = 0;
    Entity* mNeighbours[kMaxEntities] = {};
    bool mActive = false;
    int32_t mListIndex = -1;

    friend class List;
};

// The registry: up to 50 entities in registration order, the distances of
// every pair of them and the count of updates since the last reset.
class Entity::List : public MemObject {
public:
    static constexpr int kPairs = kMaxEntities * (kMaxEntities + 1) / 2;

    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // Forgets every entity (they are not destroyed).
    void Clear() { mCount = 0; }
    // Stores the entity in the next slot and gives it that index; -1 when full.
    int Add(Entity* entity);
    int GetCount() const { return mCount; }
    Entity* GetAt(int slot) const { return (slot >= 0 && slot < mCount) ? mEntities[slot] : nullptr; }

    // Index of the record of slots a and b (either order) in the pair table.
    static int PairIndex(int a, int b);
    EntityPair* GetPair(int a, int b);
    const EntityPair* GetPair(int a, int b) const;
    void RecomputePair(int a, int b);

    // One AI update: pair distances, neighbour lists, thinking by slot
    // parity; then the tick counter grows.
    void Update();
    // Destroys every entity in slot order; returns how many there were.
    int DeleteAll();
    void ResetTicks() { mTicks = 0; }
    uint32_t GetTicks() const { return mTicks; }
    // The first car entity driving that car slot starts pulling over.
    bool StartPullingOverCar(int carIndex, int frames);

    // Walks the slots in order.
    class Iterator {
    public:
        explicit Iterator(const List* list) : mList(list) {}
        Iterator(const Iterator&) = default;
        virtual ~Iterator() = default;
        virtual Entity* First();  // null when the list is empty
        virtual Entity* Next();   // null at the end
        bool IsDone() const;

    protected:
        const List* mList;
        int32_t mPosition = 0;
    };
    // Walks the entities of one type in slot order.
    class TypedIterator {
    public:
        TypedIterator(const List* list, int type) : mList(list), mWantedType(type) {}
        Entity* First();
        Entity* Next();
        bool IsDone() const;
        int GetWantedType() const { return mWantedType; }
        void SetWantedType(int type) { mWantedType = type; }

    private:
        Entity* ScanFrom(int slot);
        const List* mList;
        int32_t mPosition = 0;
        int32_t mWantedType;
    };

private:
    friend class Entity;
    void SortNeighbours(Entity* entity) const;

    int32_t mCount = 0;
    Entity* mEntities[kMaxEntities] = {};
    EntityPair mPairs[kPairs] = {};
    uint32_t mTicks = 0;
};

// The entity driving a car (QVVehicle::mController); null when none.
inline Entity* EntityOf(CarDriver* driver) { return driver ? driver->AsEntity() : nullptr; }
inline const Entity* EntityOf(const CarDriver* driver) { return driver ? driver->AsEntity() : nullptr; }

// The list new entities register in (null: they register nowhere).
Entity::List* GetCurrentEntityList();
void SetCurrentEntityList(Entity::List* list);
// The AI's own list: made once (tag "AI::Entity::List") and made current;
// freed with its entities forgotten, both pointers cleared.
Entity::List* CreateEntityList();
Entity::List* GetEntityList();
void DestroyEntityList();

}  // namespace AI
