// Movie playback at start-up: the movie's name by language, and the loop
// that shows it full screen.
#pragma once
#include <cstdint>

// Stops a playing movie at its next pass.
void SetMovieStopFlag(bool stop);
// Whether the last movie played was ended by the player (Escape, or a key
// of a skippable movie) rather than by its end.
bool MovieEndedByPlayer();
// Tests watch each pass of the playback loop after its frame is drawn and
// before it is presented (null: nobody watches).
using MoviePassObserver = void (*)(int pass, int frameNumber);
void SetMoviePassObserver(MoviePassObserver observer);
