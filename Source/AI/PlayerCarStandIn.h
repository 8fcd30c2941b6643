// Stand-in for the drivers the AI does not build yet (computer cars): a
// computer car gets no controls, so its automatic gearbox parks it on the
// brakes. A human's race car and police car drive themselves (AIPlayer,
// PlayerCop).
#pragma once

namespace AI {
class Entity;

// One AI update of a stand-in driver's car: empty controls, then the physics
// step for an active body.
void DriveStandInCar(Entity& driver);
}  // namespace AI
