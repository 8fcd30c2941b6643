// The cars as the world reaches them. The world sits below the cars (they
// roll on its roads and its renderer draws them), yet its props and actors
// watch the players' cars, its frame sets the cars' drawing up for each pass,
// its particles bring the cars' own, and the body pool asks a car body's car
// what to do with it. They ask here: the car manager answers for the
// players' cars and their particles (GameCars, in its slot), the vehicle
// manager for the cars' drawing and drivers (GameVehicles, in its slot), and
// the cars answer the body pool (CarBodyAnswers). The world never includes
// the cars.
#pragma once
#include <cstdint>

#include "Source/Core/SystemManager.h"

class NewtonBody;
class QVVehicle;

class GameCars {
public:
    // The body of player 0's or 1's car (the car the player drives, or the
    // one the player's camera follows); null without the car or its body.
    virtual NewtonBody* GetPlayerCarBody(int player) = 0;
    // The shape file of the paint player 0's or 1's car wears (its skin);
    // null without the car.
    virtual const void* GetPlayerCarPaint(int player) = 0;
    // The cars' own particles (smoke, sparks, splashes) load, are freed and
    // are cleared with the level's.
    virtual void LoadCarParticles() = 0;
    virtual void FreeCarParticles() = 0;
    virtual void ClearCarParticles() = 0;

protected:
    virtual ~GameCars() = default;
};

// The cars; null when no car manager is in its slot.
inline GameCars* GetGameCars() { return GetSubsystem<GameCars>(SLOT_CARMANAGER); }

class GameVehicles {
public:
    // Set while the menus run.
    virtual bool IsInFrontEnd() const = 0;
    // The rendered cars' step, once a frame before the views are drawn.
    virtual void UpdateAll() = 0;
    // The drivers in the cars: taken out while the arrest scene's actors
    // play, and put back after.
    virtual void RemoveAllDrivers() = 0;
    virtual void CreateAllDrivers() = 0;
    // 0 no reflection on the cars, 1 a static map, 2 the dynamic reflection.
    virtual int32_t GetEnvMapMode() const = 0;
    // The cars' shared shapes (the shadow's splat among them); null until
    // the level's start has loaded them.
    virtual const void* GetCommonShapes() const = 0;
    // The car detail of the pass being drawn: the ceiling (percent) set for
    // a pass, or back to the cars' own; and whether the player's own car is
    // drawn (not in the mirror's pass).
    virtual void SetDetailCeiling(float ceiling) = 0;
    virtual void RestoreDetailCeiling() = 0;
    virtual void SetDrawOwnCar(bool draw) = 0;

protected:
    virtual ~GameVehicles() = default;
};

// The cars' drawing; null when no vehicle manager is in its slot.
inline GameVehicles* GetGameVehicles() { return GetSubsystem<GameVehicles>(SLOT_VEHICLEMANAGER); }

// What the body pool asks the car a car body belongs to: whether a computer
// drives it, and to tell its driver the body was parked off the road. The
// cars fill it in as the program starts (a body is a car's only once a car
// exists); until then a car body is driven by no one the pool asks.
struct CarBodyAnswers {
    bool (*isComputerDriven)(const QVVehicle* car) = nullptr;
    void (*bodyParked)(QVVehicle* car) = nullptr;
};
inline CarBodyAnswers gCarBodyAnswers;
inline const CarBodyAnswers& GetCarBodyAnswers() { return gCarBodyAnswers; }
inline void SetCarBodyAnswers(const CarBodyAnswers& answers) { gCarBodyAnswers = answers; }
