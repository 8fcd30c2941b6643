// Stand-ins for the loading screen, input devices and time formatting until
// they exist (see FrontEnd.h).
#include "Source/FrontEnd/FrontEnd.h"

#include <cstdio>

#include "Source/World/StubJournal.h"
#include "gui/GUIStr.h"

// Answers the front end's loading, input-device and time-formatting calls without a screen or
// device behind them: the race loading call leaves a journal note and returns 0, and each
// LoadProgress counts itself and its steps in one shared static record.
int FrontEnd::ShowRaceLoadingScreen() {
    StubJournal::Note("FrontEnd::ShowRaceLoadingScreen");
    return 0;
}
int FrontEnd::CloseLoadingScreen() { return 0; }

void FrontEnd::CreateInputDevices() {}
void FrontEnd::SetGuiDataPaths() {}

LoadProgress::StubCounts& LoadProgress::Stub() {
    static StubCounts counts;
    return counts;
}
LoadProgress::LoadProgress(int steps) : mSteps(steps) {
    ++Stub().openScopes;
    Stub().lastScopeSteps = steps;
}
LoadProgress::~LoadProgress() { --Stub().openScopes; }
// The object's own count stops at 0, while the shared count goes up on every call.
void LoadProgress::Step() {
    if (mSteps > 0) --mSteps;
    ++Stub().stepsTaken;
}

void FrontEnd::FormatTimeParts(int minutes, int seconds, int hundredths, char* out, size_t size) {
    if (out && size) snprintf(out, size, "%02d:%02d.%02d", minutes, seconds, hundredths);
}
void FrontEnd::FormatSeconds(float, char* out, size_t size) { FormatTimeParts(0, 0, 0, out, size); }
void FrontEnd::FormatFrames(int, char* out, size_t size) { FormatTimeParts(0, 0, 0, out, size); }
void FrontEnd::FormatSecondsText(float, GUIStr& out) { out.FormatA("%02d:%02d.%02d", 0, 0, 0); }
// Takes 60 ticks to the second and rounds down: 3725 ticks give 1 minute, 62 % 60 = 2 seconds and
// 5 * 100 / 60 = 8 hundredths, "01:02.08".
void FrontEnd::FormatRaceTime(int ticks, GUIStr& out) {
    const int minutes = ticks / 3600;
    const int seconds = ticks / 60 % 60;
    const int hundredths = ticks % 60 * 100 / 60;
    out.FormatA("%02d:%02d.%02d", minutes, seconds, hundredths);
}
