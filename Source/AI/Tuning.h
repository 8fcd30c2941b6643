// The AI's difficulty-dependent numbers from "racetune.ini": one block of 61
// values read at every AI level start, from the section of the difficulty
// ("Beginner", "Intermediate", "Advanced"), its cop-mode twin ("..._CopMode")
// and "Observations".
#pragma once
#include <cstddef>
#include <cstdint>

class IniHandle;

namespace AI {

// Weights of what a driver watches (world and other cars).
struct ObserveWorldWeights {
    float walls, best, driveSide;
};
struct ObserveCarWeights {
    float oncoming, following, side, blocking;
};

// The AI racers' rubber band to the human player.
struct RacerGlue {
    float slowdown, slowdownSlack, spreadAhead, speedup, speedupSlack, spreadBehind, closeLapFactor, falloffAhead,
        falloffBehind, winnerBoost, loserBoost;
};

// Cop pursuit driving.
struct CopChaseTuning {
    float warpFrom, warpTo, contentLagTime, contentLagDist, contentLagDistMax;
    int32_t stunModulus;
};

struct PerpTuning {
    int32_t warpPerps;  // read; nothing uses it
    float warpFrom, warpTo, firstWarpTo, defaultGlue, glueDist, glueDeadZone, minDamageImpact, maxDamageImpact,
        gracePeriod, projectileDamage;
};

// The 61 values in the order of the block.
struct Tuning {
    ObserveWorldWeights globalWorld;
    ObserveCarWeights globalCar;
    float playerResetSpeedMPH;
    float playerRoadblockWaitTime;  // seconds
    RacerGlue racerGlue;
    ObserveCarWeights racerCar;
    float racerSkillSpeedRange;
    float racerOverallSpeedFactor;
    float racerClassFactor;
    int32_t racerMaxPathDifficulty;
    int32_t racerMinPathDifficulty;
    float racerManualResetTime;  // seconds
    float racerResetSpeedMPH;
    float racerFastResetDist;
    CopChaseTuning copChase;
    float copThreatRadius;
    float copThreatRacePositionFactor;
    float copBustRadius;
    float copBustSpeed;
    float copBustTime;  // seconds
    float copRadarTime;
    PerpTuning perp;
    ObserveCarWeights trafficCar;
    int32_t copterMinimumPayload;
    float roadblockPlayerDistance;
};
constexpr int kTuningValues = 61;
static_assert(sizeof(Tuning) == kTuningValues * 4, "the tuning block is 61 values of 32 bits");

// One key of the block: its name, where it is read and how.
enum TuningSection { kTuningDifficulty, kTuningCop, kTuningObservations };
struct TuningKey {
    const char* name;
    TuningSection section;
    bool isInt;
    size_t offset;  // in the block
};
extern const TuningKey kTuningKeys[kTuningValues];

// The section names of a difficulty (0 Beginner, 1 Intermediate, 2
// Advanced; others are held to that range).
const char* TuningDifficultySection(int difficulty);
const char* TuningCopSection(int difficulty);

// Reads every key into the block from "racetune.ini" of the AI data folder:
// difficulty keys from the difficulty's section, or from its cop section in
// cop mode, cop keys from the cop section, observation weights from
// "Observations" (the first section of each name). A missing file, section
// or key, and a value that is not a number, leave the value as it was and
// are said on the general channel. Returns the number of values read.
int LoadTuning(Tuning* tuning, int difficulty, bool copMode);
int LoadTuningFrom(const char* path, Tuning* tuning, int difficulty, bool copMode);
// The same from a parsed file.
int ReadTuning(const IniHandle& ini, Tuning* tuning, int difficulty, bool copMode);

}  // namespace AI
