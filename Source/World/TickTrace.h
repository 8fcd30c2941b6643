// The tick trace: each subsystem's per-tick step (and the front end's screens
// as the game loop shows them, and the AI's steps of a level's reset and
// end) notes its name here, so the game loop's tests can see in which order
// the game runs them. Nothing is noted while no sink is set, as in a game
// that nobody watches.
#pragma once

namespace TickTrace {
using Sink = void (*)(const char* step);
// Returns the previous sink; null stops the notes.
Sink SetSink(Sink sink);
void Note(const char* step);
}  // namespace TickTrace
