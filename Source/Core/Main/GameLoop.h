// The outer game loop run by game main.
#pragma once
#include <cstdint>

// kExitOk, or the exit code of a run that had to stop (GameMain.h).
int GameLoop();

// Tests see the pause after the intro movie (in timer ticks) instead of
// waiting it out; null restores the wait.
void SetIntroPauseObserver(void (*observer)(int32_t ticks));

// The black screen after the intro movie: waits so many timer ticks unless
// the game is asked to quit or the player presses Escape; the ticks waited.
int32_t HoldAfterIntro(int32_t ticks);
