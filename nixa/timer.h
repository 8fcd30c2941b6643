// The fixed-rate tick, waits counted in ticks, and SYNCTASK periodic tasks.
#pragma once
#include <cstdint>
#include "nixa/system.h"

uint32_t TIMER_init(int32_t frequency);
void TIMER_shutdown();
uint32_t TIMER_gettick();
uint32_t TIMER_getfrequency();
uint32_t TIMER_elapsed();
void TIMER_reset();
uint32_t TIMER_setalarm(int32_t n);
int TIMER_alarmdue();
void TIMER_waitalarm();
int32_t TIMER_wait(int32_t n);
void TIMER_hold();
void TIMER_release();
int TIMER_addcallback(void (*fn)());
int TIMER_removecallback(void (*fn)());

void THREAD_sleepticks(int32_t n);
bool THREAD_waitticks(THREAD* t, int32_t n);
bool THREAD_waitfinish(THREAD* t, int32_t n);

using SyncTaskFn = uint32_t (*)(int32_t arg, int32_t ticksLate);
void SYNCTASK_clear();
int SYNCTASK_add(SyncTaskFn fn, int32_t period, int32_t delay);
void SYNCTASK_remove(SyncTaskFn fn);
uint32_t SYNCTASK_poll(int32_t arg);
uint32_t SYNCTASK_wait(int32_t n);
// The SYNCTASK tick count (advances with the timer, never reset).
uint32_t SYNCTASK_gettick();

// One step of the tick schedule: the period and the carried fraction are 16.16
// milliseconds, so the rate stays exact over time even though each wait is a
// whole number of milliseconds. Returns the next due time and how long to wait
// from now for it; more than a second behind, the lost ticks are skipped.
struct TimerStep {
    int64_t due;
    uint32_t fraction;
    int32_t delay;
};
TimerStep TIMER_step(int64_t now, int64_t due, uint32_t fraction, uint32_t period);

// Advances the SYNCTASK tick as the timer thread does (tests drive tasks with it).
void SYNCTASK_advancetick(uint32_t n);

void winaddtimer(void (*fn)());
void winremovetimer(void (*fn)());
void wininittimer();
void winshutdowntimer();
