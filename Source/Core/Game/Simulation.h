// The fixed-step simulation over the subsystems and the flow codes of the
// screens and races.
#pragma once
#include "Source/Core/GameClock.h"

class RenderContext;

// Flow codes returned by the screens and the race.
enum GameLoopState { kStateQuit = 6, kStateMenus = 16, kStateMenus2 = 19, kStateRestart = 24 };

void GameLevelReset();
void ClearRaceGlobals();
// Catches the simulation up with the game clock, at most 15 ticks a call.
void RunSimulationTicks();
void SimulationTick(int tick);
void SuspendSimulation();
void ResumeSimulation(bool resumeSound);
void SaveScreenshotOnKey(RenderContext* context);
