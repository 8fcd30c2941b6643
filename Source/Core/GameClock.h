// The game clock, the simulation's counters, the game's deterministic random
// numbers and the per-tick listener list: shared by every subsystem.
#pragma once
#include <atomic>
#include <cstdint>
#include <x86intrin.h>

class EventListener;

// Written by the timer thread (the clock) or read by it (pause, scale).
extern std::atomic<float> GameClockSeconds;
extern std::atomic<float> TimeScale;
extern std::atomic<bool> SimulationPaused;

extern int SimTick;
extern float SimulationTime;
extern int RaceStartDelay;
extern int RaceStartTick;
extern bool RaceStarted;
extern int RaceTicks;

constexpr int kMaxTickListeners = 100;
extern EventListener* TickListeners[kMaxTickListeners];
extern int TickListenerCount;

void StartGameClock();
void StopGameClock();
// The timer callback: every second call adds one tick's time (scaled).
void AdvanceGameClock();
// Whole ticks (1/60 s) of game time on the clock: exact at any time scale.
int GameClockTicks();
uint32_t GameClockCallCount();

// The game's seeded generator. Every draw that can change the simulation
// (the AI, the race rules, the cars) comes from here; every level reset
// seeds it with the race's seed, which a replay keeps, so a replay draws the
// same numbers. Audio, speech and the front end never draw from it (they
// use MATH_random).
uint32_t GameRandom();
float GameRandomFloat();
void SeedGameRandom(uint32_t seed);
// Back to the unseeded state a new process starts in: the draws made before
// the first level reset (the grid's rivals) then do not depend on a world
// that ran before in the same process.
void ResetGameRandom();
uint32_t GetGameRandomLast();
uint32_t GetGameRandomCount();
uint32_t GetGameRandomFloatCount();

void ClearTickListeners();
void AddTickListener(EventListener* listener);
void RemoveTickListener(EventListener* listener);

bool IsStaggeredTick(int n, int divisor);
// Next free "testimage_%04d.tga" name in the current folder.
void FindFreeScreenshotName(char* name, int size);
void SwapPixelFields5551(uint16_t* pixels, int count);

// The low half of the processor's time-stamp counter, which each race's seed
// and the platform's generator start from (a test may stand in for it).
uint32_t ReadTimeStampLow();
