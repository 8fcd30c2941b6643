// A police car: the AI's cop or a human's. It is a car that can join a
// pursuit; joining turns its lights and siren on, leaving turns them off.
#pragma once
#include <cstdint>

#include "Source/AI/Pursuit/PursuitMember.h"
#include "Source/AI/Vehicles/Car.h"

namespace AI {

class RaceCar;

class CopCar : public Car, public virtual PursuitMember {
public:
    explicit CopCar(const VehicleProto* proto = nullptr) : Car(proto) {}
    ~CopCar() override = default;

    void Reset() override;

    // The cop meter's threshold the HUD shows (the chase definitions' one).
    virtual int GetCopMeterThreshold() const;
    // A speeder was seen (or picked by the human cop); announce makes the
    // radio call the ram case uses.
    virtual void OnSpeederDetected(Entity* speeder, bool announce) = 0;

    Car* AsCar() override { return this; }
    const Car* AsCarConst() const override { return this; }
    PursuitMember* AsPursuitMember() override { return this; }
    CopCar* AsCopCar() override { return this; }
    Vehicle* AsVehicle() override { return this; }
    RaceCar* AsRaceCar() override { return nullptr; }

    // ---- pursuit member
    void JoinPursuit(Pursuit* pursuit) override;
    // A bust outside cop mode and outside the pursuit race pulls the cop over.
    void Command(int code) override;
    void LeavePursuit(Pursuit* pursuit) override;

    // The speeder of the car's pursuit, or null.
    Entity* GetPursuitSpeeder() const;
    // The siren byte of the car (off without a car).
    bool IsSirenOn() const;
    void SetSiren(bool on);

    // Fields in order.
    int32_t mUnitNumber = 8;  // the radio's unit key
    // Set by the race when it ends for this car.
    bool mFinished = false;
};

}  // namespace AI
