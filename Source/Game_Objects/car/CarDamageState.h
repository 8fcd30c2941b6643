// The physics car's own record of harm: blown tyres and since when, an
// overall level raised by hard frontal hits, and four corner levels.
#pragma once
#include <cstdint>

#include "nixa/math.h"

class QVVehicle;

struct CarDamageState {
    uint8_t blownTyres = 0;       // bit i: tyre of wheel i
    int32_t firstBlowTick = -1;   // game tick of the first blow-out, -1 none
    float overall = 0.0f;         // 0..1
    float zone[4] = {};           // corners, indexed like the wheels, 0..1
    QVVehicle* car = nullptr;

    CarDamageState() = default;
    explicit CarDamageState(QVVehicle* owner) : car(owner) {}
    // A copy keeps its own owner.
    CarDamageState(const CarDamageState& o) { copyState(o); }
    CarDamageState& operator=(const CarDamageState& o) {
        copyState(o);
        return *this;
    }

    void Reset();
    void RepairTires();
    void BlowTire(int wheel);
    uint8_t IsTireBlown(int wheel) const;
    float GetOverall() const { return overall; }
    // Takes this tick's collision of the owner's body.
    void Update();
    // Corner damage of a hit at a body-frame point.
    void AddZoneDamage(const VECTOR3& point, float amount);

private:
    void copyState(const CarDamageState& o);
};
