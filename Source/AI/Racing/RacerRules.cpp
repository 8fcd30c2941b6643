// Racing arithmetic (see RacerRules.h).
#include "Source/AI/Racing/RacerRules.h"

#include <cmath>

namespace AI {

namespace {
float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
}  // namespace

LapChange MeasureLapChange(bool lapTrack, float old, float fresh, float length) {
    // The end of a course is crossed once: a car that stays past it gains no more laps.
    if (!lapTrack) return (old > 0.0f && fresh <= 0.0f) ? LapChange::kGained : LapChange::kNone;
    if (old < 0.1f * length && fresh > 0.9f * length) return LapChange::kGained;
    if (old > 0.9f * length && fresh < 0.1f * length) return LapChange::kLost;
    return LapChange::kNone;
}

int RacerBehaviourBits(int attitude, int difficulty, bool launching) {
    int bits;
    switch (attitude) {
        case 1: bits = 0x07; break;
        case 2: bits = 0x03; break;
        case 4: bits = 0x51; break;
        case 5: bits = 0x58; break;
        default: bits = 0x13; break;
    }
    if (difficulty == 0)
        bits = (bits & 0x87) | 3;
    else if (difficulty == 1)
        bits = (bits & 0xD7) | 2;
    else if (difficulty == 2)
        bits &= 0xFB;
    if (launching) bits &= 0x87;
    return bits;
}

int RacerStunPeriod(int attitude, bool perp) {
    int n;
    switch (attitude) {
        case 1: n = 16; break;
        case 2: n = 12; break;
        case 4: n = 6; break;
        case 5: n = 4; break;
        default: n = 8; break;
    }
    return perp ? n + 4 : n;
}

int PathDifficultyLimit(int skill, int minDifficulty, int maxDifficulty, float r) {
    const int held = skill > minDifficulty ? skill : minDifficulty;
    int limit = held * maxDifficulty / 10;
    if (limit < 1) limit = 1;
    if (r < 0.125f)
        limit -= 2;
    else if (r < 0.375f)
        limit -= 1;
    return limit < 1 ? 1 : limit;
}

int PickBranch(const float* scores, int count, int limit) {
    int best = -1;
    for (int i = 0; i < count; ++i)
        if (scores[i] >= 0.0f && scores[i] <= float(limit) && (best < 0 || scores[i] > scores[best])) best = i;
    if (best >= 0) return best;
    for (int i = 0; i < count; ++i)
        if (scores[i] >= 0.0f && (best < 0 || scores[i] < scores[best])) best = i;
    return best >= 0 ? best : 0;
}

float GlueFactor(const GlueInputs& in, const RacerGlue& glue) {
    const int b = in.racerPosition + 1, e = in.humanPosition + 1, a = in.remaining;
    if (b <= 0 || b > a) return 1.0f;
    float f = 0.0f;
    if (e > b)
        f = float(e - b) / float(e);
    else if (b > e)
        f = float(b - e) / float(a - e + 1);
    float m = 1.0f;
    if (in.laps >= 2 && in.racerLap >= 1)
        m = 1.0f - (1.0f - 1.0f / float(in.laps)) * glue.closeLapFactor * float(in.racerLap) / float(in.laps - 1);
    const float g = in.distance;
    const float w = in.humanSpeed > 0.0f ? in.humanSpeed : 0.0f;
    float u;
    if (e < b) {
        const float slack = m * std::fabs(glue.speedupSlack * w);
        u = std::fabs(glue.speedup);
        if (g < slack) u *= std::pow(g / slack, glue.falloffBehind);
        if (in.bodyActive) u *= 1.0f - m * glue.spreadBehind * f;
    } else {
        const float slack = std::fabs(glue.slowdownSlack * w);
        u = -std::fabs(glue.slowdown);
        if (g < slack) u *= std::pow(g / slack, glue.falloffAhead);
        if (in.bodyActive) u *= 1.0f - f * glue.spreadAhead;
    }
    if (in.humanPosition == 0) return u * (glue.winnerBoost + 1.0f) + 1.0f;
    if (e >= a) return u * (glue.loserBoost + 1.0f) + 1.0f;
    return u + 1.0f;
}

float RacerSpeed(const SpeedInputs& in) {
    float v = in.routeSpeed;
    const float k = in.skillRange * clamp01(float(in.skill) * 0.1f) + (1.0f - in.skillRange);
    const float c = in.hasCar ? 1.0f - (1.0f - clamp01((in.topSpeed - 55.88f) / 36.66f)) * in.classFactor : 1.0f;
    const float o = in.hasCar ? in.topSpeed : 0.0f;
    float d = 1.0f;
    if (o != 0.0f) {
        if (o < v)
            v = o;
        else
            d = 1.0f - (1.0f - in.grip) * (1.0f - v / o);
    }
    float scale = d * in.overallFactor * in.glue * c * k;
    if (scale > 1.0f) scale = 1.0f;
    return v * scale;
}

float LaunchSpeedFactor(float overall, int racePosition, int remaining) {
    if (remaining <= 3) return overall;
    return 1.0f - float(racePosition) / float(remaining) * (1.0f - overall);
}

float CornerBrake(float target, float speed, float steering, float lock) {
    constexpr float kFree = 0.033333f;  // 12 degrees in turns
    const float a = std::fabs(steering * lock);
    if (a <= kFree || speed <= 26.8218f) return target;
    const float f = lock > kFree ? clamp01((a - kFree) / (lock - kFree)) : 1.0f;
    return speed + (1.0f - f) * (target - speed);
}

}  // namespace AI
