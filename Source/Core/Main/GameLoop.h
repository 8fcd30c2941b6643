// The outer game loop run by game main.
#pragma once
#include <cstdint>

// kExitOk, or the exit code of a run that had to stop (GameMain.h).
int GameLoop();
