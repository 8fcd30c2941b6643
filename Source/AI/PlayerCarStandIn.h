// Stand-in for the race car controllers until the AI builds the real ones:
// each AI update a human player's car takes its player's control record and
// steps its physics; a computer car gets no controls, so its automatic
// gearbox parks it on the brakes.
#pragma once

struct ControlInput;

namespace AI {
class Entity;
class System;

// The player's control record for this update: in a replay race the replay's
// next entry, else the live record (the system's scripted source when it has
// one, else the Input System's), which the replay records. False when there
// is none (the playback ended or diverged, or no Input System).
bool TakePlayerControls(System& ai, int player, ControlInput* out);

// One AI update of a driver's car: controls, then the physics step for an
// active body. A player's controls are taken even while the body rests, so
// the replay stays one entry per update.
void DriveStandInCar(System& ai, Entity& driver);
}  // namespace AI
