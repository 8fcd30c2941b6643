// The start-up in steps: each subsystem's start, the late loading of each, the
// intro, the loading screen and, without the menus, the first race's load.
// Before each step the game looks for a request to quit (Ctrl+C, kill, the
// window's close box), so that a quit during the start-up ends the run after
// the step under way, through the normal shutdown, as a quit in the menus does.
//
// Each step is noted as it begins on the print channel "startup":
//   start-up step <n>: <what> (<ms> ms)
// n counts from 1, ms since the first step. PRINT_CHANNEL=startup with
// PRINT_DEVICE=debugger shows the lines on standard error.
#pragma once

constexpr int kStartupPrintChannel = 14;
constexpr const char* kStartupPrintChannelName = "startup";

// Begins a step: false (the step is not to run) once the game was asked to
// quit, noted as "start-up step <n>: not run"; after a refused step every
// later one is refused unnoted. The window's close requests waiting in its
// queue are taken first, so the close box counts even while nothing else
// reads the window. With a slot, the step is that operation on the System
// Manager's slot ("Init" of slot 4 is noted as "Init of slot 4 (FontsManager)").
bool BeginStartupStep(const char* what, int slot = -1);
// True once the game was asked to quit, after taking the window's close
// requests as BeginStartupStep does; begins no step.
bool StartupQuitRequested();

// Tests: sees each step as it begins, before the look for a quit request.
using StartupStepObserver = void (*)(int step, const char* what);
StartupStepObserver SetStartupStepObserver(StartupStepObserver observer);
// A fresh start: no step begun, none refused (tests).
void ResetStartupSteps();
