// Stand-in for the drivers the AI does not build yet (computer cars and the
// player cop): each AI update the player cop takes its player's control
// record and steps its physics; a computer car gets no controls, so its
// automatic gearbox parks it on the brakes. A human's race car drives itself
// (AIPlayer).
#pragma once

namespace AI {
class Entity;

// One AI update of a stand-in driver's car: controls, then the physics step
// for an active body. The player cop's controls are taken even while the
// body rests, so the replay stays one entry per update.
void DriveStandInCar(Entity& driver);
}  // namespace AI
