// Stub until the police pursuits exist: what the race cars ask of spike
// strips and roadblock cops. No such entity is made
// yet, so none of them ever hits or stands anywhere.
#pragma once


namespace AI {

class Entity;
class Car;

// The wheels (bit i: wheel i) the spike strip hits on that car now; 0 for
// anything that is not a strip (Spikestrip.cpp).
int SpikeStripHitMask(Entity* strip, const Car* car);
// The blow-out sound of one of the car's tyres.
inline void PlayTyreBlowOut(Car* car) { (void)car; }
// Whether the cop stands at a roadblock.
inline bool IsCopAtRoadblock(const Entity* cop) {
    (void)cop;
    return false;
}
}  // namespace AI
