// The car manager: the physics cars of the race in 24 slots, their start
// positions, the per-car housekeeping of the car tick, and the car of each
// player. In the menus it keeps one zero-filled placeholder car in slot 0.
#pragma once
#include <cstdint>

#include "Source/Core/GameCars.h"
#include "Source/Core/Subsystem.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "nixa/math.h"

class CarDriver;

class CarManager : public Subsystem, public GameCars {
public:
    static constexpr int kCarSlots = 24;
    static constexpr int kBodySettleTicks = 64;
    static constexpr int kResetCooldownTicks = 32;
    static constexpr int kCarNameBuffer = 12;  // 11 characters and the terminator

    CarManager() = default;
    ~CarManager() override;

    void Init() override {}
    void DeInit() override {}
    void LevelInit() override;
    void LevelDeInit() override;
    void LevelReset() override;
    void FrontEndInit() override { LoadAllCars(); }
    void FrontEndDeInit() override;

    // Loads a car into a slot (-1: the first free one) and places it at its
    // start. Null, with a report, when there is no such slot free or no memory.
    QVVehicle* LoadCar(const char* name, int skin, CarDriver* controller, int carType, bool automatic, int slot);
    // The car of player 0 or 1: the car in the player's slot, or when the
    // player has no slot the car the player's camera follows.
    QVVehicle* GetCar(int player);
    QVVehicle* GetCarInSlot(int slot) { return (slot >= 0 && slot < kCarSlots) ? mCars[slot] : nullptr; }
    void FreeAllCars();
    void LoadAllCars();

    // ---- The world's face: the players' car bodies and the cars' particles.
    NewtonBody* GetPlayerCarBody(int player) override;
    const void* GetPlayerCarPaint(int player) override;
    void LoadCarParticles() override;
    void FreeCarParticles() override;
    void ClearCarParticles() override;

    void PreTick();
    // The per-car housekeeping of the car tick (odd ticks).
    void TickAll();

    // The 24 start positions and orientations from the level's start grid
    // and the race set-up.
    void PlaceGrid();
    // Moves start positions that have no road under them onto the road.
    void SnapGridToRoad();

    const VECTOR3& StartPosition(int gridPosition) const { return mStartPositions[clampGrid(gridPosition)]; }
    const MATRIX3& StartOrientation(int gridPosition) const { return mStartOrientations[clampGrid(gridPosition)]; }

    int32_t mCarCount = 0;
    int32_t mSecondCount = 0;
    int32_t mOtherCarCount = 0;
    int32_t mNextPlayerNumber = 0;
    QVVehicle* mCars[kCarSlots] = {};
    int32_t mBodySettleTicks = kBodySettleTicks;
    int32_t mResetCooldownTicks = kResetCooldownTicks;
    VECTOR3 mStartPositions[kCarSlots] = {};
    MATRIX3 mStartOrientations[kCarSlots] = {};
    uint8_t mNeedsRoadCheck[kCarSlots] = {};
    // What a camera without a car or a view looks at.
    VECTOR3 mSpareFocusPoint = {0.0f, 0.0f, 0.0f};

private:
    static int clampGrid(int g) { return g < 0 ? 0 : (g >= kCarSlots ? kCarSlots - 1 : g); }
    void freeCar(int slot);
};

// The car manager of the running game, null without one.
CarManager* GetCarManager();
