// Race times as "%02d:%02d.%02d" (minutes, seconds, hundredths). Seconds and
// hundredths are cut, not rounded: 59.999 s shows as 00:59.99.
#include <cmath>
#include <cstdio>

#include "Source/FrontEnd/FrontEnd.h"

namespace {

// Rounds rest - 0.499999 (rest + 0.499999 below zero) to the nearest
// integer: in effect the rest cut toward zero.
int CutTowardZero(float rest) {
    // Taking off just under a half before rounding to nearest gives the cut: 2.75 becomes about
    // 2.25 and rounds to 2.
    return int(std::lrintf(rest >= 0.0f ? rest - 0.499999f : rest + 0.499999f));
}

struct TimeParts {
    int minutes, seconds, hundredths;
};

TimeParts SplitRest(int minutes, float rest) {
    const int seconds = CutTowardZero(rest);
    // Works on what the whole seconds leave over: a rest of 2.0833 gives 2 seconds, then 8.33, cut
    // to 8 hundredths.
    const int hundredths = CutTowardZero((rest - float(seconds)) * 100.0f);
    return {minutes, seconds, hundredths};
}

TimeParts FromSeconds(float seconds) {
    // The conversion to int drops the fraction. Minutes never carry into hours, so 3600 s gives 60
    // minutes.
    const int minutes = int(seconds * (1.0f / 60.0f));
    return SplitRest(minutes, seconds - float(minutes) * 60.0f);
}

// Counts 60 frames to the second: 3725 frames are 62.083 s, so 1 minute with a rest of 2.083,
// shown as 01:02.08.
TimeParts FromFrames(int frames) {
    const float seconds = float(frames) * (1.0f / 60.0f);
    const int minutes = int(seconds * (1.0f / 60.0f));
    return SplitRest(minutes, seconds - float(minutes) * 60.0f);
}

}  // namespace

void FrontEnd::FormatTimeParts(int minutes, int seconds, int hundredths, char* out, size_t size) {
    // A null or zero-sized buffer is left alone; a short one gets a cut, terminated text.
    // Two-digit minutes need 9 bytes with the terminator.
    if (out && size) snprintf(out, size, "%02d:%02d.%02d", minutes, seconds, hundredths);
}

void FrontEnd::FormatSeconds(float seconds, char* out, size_t size) {
    const TimeParts t = FromSeconds(seconds);
    FormatTimeParts(t.minutes, t.seconds, t.hundredths, out, size);
}

void FrontEnd::FormatFrames(int frames, char* out, size_t size) {
    const TimeParts t = FromFrames(frames);
    FormatTimeParts(t.minutes, t.seconds, t.hundredths, out, size);
}

void FrontEnd::FormatSecondsText(float seconds, GUIStr& out) {
    const TimeParts t = FromSeconds(seconds);
    out.FormatA("%02d:%02d.%02d", t.minutes, t.seconds, t.hundredths);
}

void FrontEnd::FormatRaceTime(int frames, GUIStr& out) {
    const TimeParts t = FromFrames(frames);
    out.FormatA("%02d:%02d.%02d", t.minutes, t.seconds, t.hundredths);
}
