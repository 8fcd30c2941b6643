// The police tuning of "AIChaseDefs.ini": pursuit durations, backup waits,
// the cops' radar and boredom, roadblocks and the helicopter. Durations are
// kept in AI frames (60 a second) unless a field says otherwise. The
// pursuit director holds one; every cop, strip and helicopter reads it there.
#pragma once
#include <cstdint>

namespace AI {

struct ChaseDefs {
    // Pursuit levels 1..5: seconds each, and the fraction of the escape timer
    // in which sightings hold it.
    float warningFraction = 0.2f;
    int32_t levelSeconds[5] = {30, 30, 45, 45, 45};
    // Seconds of level 1..5; 0 for any other level.
    int GetLevelDuration(int level) const {
        return (level >= 1 && level <= 5) ? levelSeconds[level - 1] : 0;
    }
    // Stores only for levels 1..5.
    void SetLevelDuration(int level, int seconds) {
        if (level >= 1 && level <= 5) levelSeconds[level - 1] = seconds;
    }

    // [chase]
    int32_t copTacticCallFrames = 300;
    uint32_t copMeterThreshold = 50;  // the current difficulty's
    float perpEvadeRoadblock = 0.5f;  // probability, the current difficulty's
    float perpMinChaseSpeed = 30.0f;  // mph; nothing reads it
    int32_t initialSpawnDelay = 1800;
    float playerBustResetCopDist = 10.0f;
    float playerBustResetSpikeDist = 30.0f;
    bool disablePerpPenalties = false;
    int32_t copBoredomThreshold = 360;
    float copSpawnDistanceThreshold = 350.0f;
    int32_t singleRaceSupportMax = -1;  // -1: the key was absent
    int32_t secondsImmunityBeforeFinish = 20;  // seconds

    // [roadblock]
    int32_t startPursuitLevel = -1;
    int32_t startPursuitStrategy = -1;
    int32_t freezeCops = 0;
    float spikestripSize = 1.0f;
    float fudgeSpacing = 0.2f;
    int32_t minBackupWait = 600;
    int32_t maxBackupWait = 900;

    // [helicopter]
    int32_t helicopterActivationFrames = 450;
    int32_t helicopterMaxFlightTime = 3600;
    float helicopterBladeRotationIncrement = 3.8f;
    float helicopterProjectileDropHeight = 25.0f;
    float helicopterProjectileDropBack = 1.0f;
    int32_t helicopterProjectileDropFreqMin = 180;
    int32_t helicopterProjectileDropFreqMax = 600;
    int32_t helicopterPatternWaitMin = 300;
    int32_t helicopterPatternWaitMax = 300;
    float helicopterProjectileMass = 250.0f;
    float helicopterProjectileElasticity = 1.5f;
    int32_t helicopterProjectileLifetime = 600;

    // [cop stun]
    int32_t minAICopStunPeriod = 1;
    int32_t maxAICopStunPeriod = 300;
    bool copCanBeStunned = true;
    bool copCanBeStunnedByBoomObject = false;
    float copStunThreshold = 0.0f;
    bool copCanBeStunnedByAITraffic = true;
    bool copCanBeStunnedByAIRacers = true;
    float copStunRadius = 50.0f;

    // Reads the file at that path for that difficulty (0 easy, 1 medium,
    // 2 hard): every key is optional, a missing one keeps its value. False
    // (nothing changed) when there is no file.
    bool LoadFrom(const char* path, int difficulty);
    // "AIChaseDefs.ini" in the AI data folder, beside "racetune.ini".
    bool Load(int difficulty);
};

// The defaults, for records and cars that run without a director.
const ChaseDefs& DefaultChaseDefs();

}  // namespace AI
