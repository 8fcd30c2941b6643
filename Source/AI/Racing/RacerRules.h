// The arithmetic of racing kept apart from the cars it steers, so each rule
// can be checked on its own numbers: lap counting from the course distance,
// an AI racer's behaviour bits, stun rhythm, branch choice, rubber band and
// speed model.
#pragma once
#include <cstdint>

#include "Source/AI/Tuning.h"

namespace AI {

// ---- lap counting

// What one new course measurement does to the lap count.
enum class LapChange { kNone, kGained, kLost };
// old and fresh are the remaining distances before and after the move, L the
// course length. A lap track counts the line by the jump of the remaining
// distance across it; a point-to-point course gains a lap as the car reaches
// its end (once: not again while it stays past the end).
LapChange MeasureLapChange(bool lapTrack, float old, float fresh, float length);

// ---- AI racer personality

// Behaviour bits of Racer.h from the attitude (1..5) and difficulty (0..2),
// the ramming bits dropped while launching.
enum RacerBehaviour : int32_t {
    kObserveSide = 0x01,
    kObserveAsFollower = 0x02,
    kObserveBehind = 0x04,
    kObserveSideBlocking = 0x08,
    kObserveBehindBlocking = 0x10,
    kObserveFollowBlocking = 0x20,
    kRams = 0x40,
};
int RacerBehaviourBits(int attitude, int difficulty, bool launching);

// Frames of one stunned wobble: the steering is frozen for the first half.
int RacerStunPeriod(int attitude, bool perp);

// The highest branch difficulty the racer takes this time: its skill, held
// to the tuning's range, scaled to the maximum, sometimes one or two less
// (r is a draw in [0, 1)). Always at least 1.
int PathDifficultyLimit(int skill, int minDifficulty, int maxDifficulty, float r);

// The branch to take from the scores (negative: not a candidate): the best
// not above the limit (first of equals), else the lowest candidate, else 0.
int PickBranch(const float* scores, int count, int limit);

// ---- rubber band and speed

struct GlueInputs {
    int racerPosition;  // 0 leads
    int humanPosition;
    int remaining;      // racers still in the race
    int laps;           // of the race
    int racerLap;
    float distance;     // to the human
    float humanSpeed;   // m/s, forward
    bool bodyActive;
};
// The speed factor towards the human player (1: no pull).
float GlueFactor(const GlueInputs& in, const RacerGlue& glue);

struct SpeedInputs {
    float routeSpeed;     // m/s
    float overallFactor;  // "Racer.OverallSpeedFactor" (already bent for the launch)
    float skillRange;     // "Racer.SkillSpeedRange"
    int skill;
    float classFactor;    // "Racer.ClassFactor"
    bool hasCar;
    float topSpeed;       // the car's, m/s
    float glue;
    float grip;           // 0..1
};
// The racer's speed for a stretch of road: the road's speed bent by skill,
// car class, the rubber band and the grip, never faster than the road's.
float RacerSpeed(const SpeedInputs& in);

// The launch speed factor: the front of a field of more than three leaves
// the grid faster.
float LaunchSpeedFactor(float overall, int racePosition, int remaining);

// The corner brake: the target speed pulled towards the current speed as the
// front wheels turn beyond 12 degrees at more than 60 mph. lock in turns.
float CornerBrake(float target, float speed, float steering, float lock);

}  // namespace AI
