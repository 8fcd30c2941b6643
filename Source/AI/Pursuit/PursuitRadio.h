// The police radio calls of the pursuit code, through the speech subsystem.
#pragma once

namespace AI {

class Entity;
class Pursuit;

// The unit speaking for a speeder: a human player's car gets its player's
// unit; any other car none (-1).
int SpeederUnit(const Entity* speeder);
// Sends one radio call (RadioCallType; no call for unit -1 or without speech).
void RadioCall(int event, int unit, int flags, int offence, int speed, int extra, int location);
// The end call of an escape (RADIO_ESCAPED_FAR or RADIO_ESCAPED): silent in the cop-versus-perp race types.
void RadioPursuitEnded(const Pursuit* pursuit, int event);
// The car word of a car's model and the colour word of its paint.
int CarWord(const Entity* car);
int ColourWord(const Entity* car);

}  // namespace AI
