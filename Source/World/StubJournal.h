// Stub: until the subsystems exist, their stubbed per-tick steps (and the
// stub front end's screens) note each call here, so the game core's tests
// can see in which order the game runs them. Nothing is noted while no sink
// is set; the real subsystems replace their notes with their work.
#pragma once

namespace StubJournal {
using Sink = void (*)(const char* step);
// Returns the previous sink; null stops the notes.
Sink SetSink(Sink sink);
void Note(const char* step);
}  // namespace StubJournal
