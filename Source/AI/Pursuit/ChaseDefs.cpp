// Reading "AIChaseDefs.ini" (see ChaseDefs.h).
#include "Source/AI/Pursuit/ChaseDefs.h"

#include "Source/AI/DataFiles.h"
#include "nixa/file.h"
#include "Source/Core/IniLayer.h"
#include "nixa/print.h"

#include <cstdint>
#include <cstdio>

namespace AI {

const ChaseDefs& DefaultChaseDefs() {
    // Built once, on first use, from the field initialisers of ChaseDefs and shared by every
    // caller, hence const.
    static const ChaseDefs defaults;
    return defaults;
}

namespace {

// Seconds (whole) into frames; a value too large for the frame count is held.
int32_t secondsToFrames(int32_t seconds) {
    // Multiplied in 64 bits so that the limits can be tested: 100000000 seconds would be
    // 6000000000 frames and is held at INT32_MAX.
    const int64_t frames = int64_t(seconds) * 60;
    return frames > INT32_MAX ? INT32_MAX : (frames < INT32_MIN ? INT32_MIN : int32_t(frames));
}
int32_t secondsToFrames(float seconds) {
    // Fractions of a frame are cut off: 0.99 seconds is 59.4 and becomes 59. Not-a-number gives 0,
    // and the limits are tested before the cast because casting a value out of range is undefined.
    const double frames = double(seconds) * 60.0;
    if (!(frames == frames)) return 0;
    return frames >= 2147483647.0 ? INT32_MAX : (frames <= -2147483648.0 ? INT32_MIN : int32_t(frames));
}

// A value that does not scan keeps the field.
void readFrames(const IniHandle& ini, const char* section, const char* key, int32_t* frames) {
    // The marker shows whether a number was really stored, even when the key was found. INT32_MIN
    // itself therefore cannot be read from the file.
    int32_t seconds = INT32_MIN;
    if (ini.GetInt(section, key, &seconds) && seconds != INT32_MIN) *frames = secondsToFrames(seconds);
}
void readFloatFrames(const IniHandle& ini, const char* section, const char* key, int32_t* frames) {
    // The same marker method with a value far outside normal use, so 0 and small negative numbers
    // still count as read.
    float seconds = -1.0e30f;
    if (ini.GetFloat(section, key, &seconds) && seconds != -1.0e30f) *frames = secondsToFrames(seconds);
}
void readBool(const IniHandle& ini, const char* section, const char* key, bool* value) {
    // Starts from the present value, so a number that does not scan changes nothing; any nonzero
    // number means true.
    int32_t v = *value ? 1 : 0;
    if (ini.GetInt(section, key, &v)) *value = v != 0;
}

}  // namespace

// Lays the file over the values already in the object, so most keys that are absent keep what was
// there. It returns false, with no field touched, only when the path is null or the file is
// missing.
bool ChaseDefs::LoadFrom(const char* path, int difficulty) {
    if (!path) return false;
    if (!FILE_exists(path)) {
        PRINT_datafault(path, "missing; the built-in pursuit values are used");
        return false;
    }
    IniHandle ini(path, false);
    // Every section is there and every key has its value, unless the file
    // was cut short or emptied.
    const char* instead = "the built-in pursuit values are used where it says nothing";
    bool whole = true;
    // The checks end at the first section that fails, and the record check is then skipped.
    // Reading goes on regardless with whatever the file still holds.
    for (const char* section : {"chase", "roadblock", "helicopter", "cop stun"})
        if (!(whole = CheckIniSection(ini, path, section, instead))) break;
    if (whole) CheckIniRecords(ini, path, instead);
    static const char* const kDifficultyPrefix[3] = {"easy", "medium", "hard"};
    // For any other difficulty the prefixed keys are not looked up, which also keeps the index
    // into the prefix table in range.
    const bool known = difficulty >= 0 && difficulty <= 2;
    char key[64];

    readFloatFrames(ini, "chase", "copSecondsBetweenTacticCalls", &copTacticCallFrames);
    if (known) {
        // Difficulty 1, for example, reads "mediumCopMeterThreshold".
        snprintf(key, sizeof key, "%sCopMeterThreshold", kDifficultyPrefix[difficulty]);
        ini.GetUInt("chase", key, &copMeterThreshold);
    }
    // The evade chance is in percent; a missing key, or a difficulty none
    // of the three, means even odds.
    float evade = 50.0f;
    if (known) {
        snprintf(key, sizeof key, "%sPerpEvadeRoadblock", kDifficultyPrefix[difficulty]);
        ini.GetFloat("chase", key, &evade);
    }
    // Assigned even when no key was read, so unlike its neighbours this field does not keep an
    // earlier value: the default 50 becomes 0.5.
    perpEvadeRoadblock = evade * 0.01f;
    ini.GetFloat("chase", "perpMinChaseSpeed", &perpMinChaseSpeed);
    // Whole seconds in the file, frames in the field: 10 becomes 600.
    readFrames(ini, "chase", "initialSpawnDelay", &initialSpawnDelay);
    // Level 0 is read like the others and refused by the table.
    for (int level = 0; level <= 5; ++level) {
        snprintf(key, sizeof key, "pursuitLevel_%d_Duration", level);
        // Starts from the level's present duration, and is passed on in seconds without
        // conversion.
        int32_t seconds = GetLevelDuration(level);
        if (ini.GetInt("chase", key, &seconds)) SetLevelDuration(level, seconds);
    }
    ini.GetInt("roadblock", "startPursuitLevel", &startPursuitLevel);
    ini.GetInt("roadblock", "startPursuitStrategy", &startPursuitStrategy);
    // Read as a number, and AICop only tests it against 0: nonzero lets cops be moved while a
    // player is near.
    ini.GetInt("roadblock", "freezeCops", &freezeCops);
    ini.GetFloat("roadblock", "spikestripSize", &spikestripSize);
    ini.GetFloat("roadblock", "fudgeSpacing", &fudgeSpacing);
    readFrames(ini, "roadblock", "secondsMinBackupWait", &minBackupWait);
    readFrames(ini, "roadblock", "secondsMaxBackupWait", &maxBackupWait);
    ini.GetFloat("chase", "playerBustResetCopDist", &playerBustResetCopDist);
    ini.GetFloat("chase", "playerBustResetSpikeDist", &playerBustResetSpikeDist);
    readBool(ini, "chase", "disablePerpPenalties", &disablePerpPenalties);
    // Must be in frames, because WatchSpeedTrap compares it with a difference of simulation ticks.
    readFrames(ini, "chase", "copBoredomThreshold", &copBoredomThreshold);
    ini.GetFloat("chase", "copSpawnDistanceThreshold", &copSpawnDistanceThreshold);
    ini.GetInt("chase", "SingleRaceSupportMax", &singleRaceSupportMax);
    // Stays in seconds, unlike the waits around it, because AICop multiplies it by a speed in
    // metres per second.
    ini.GetInt("chase", "SecondsImmunityBeforeFinish", &secondsImmunityBeforeFinish);
    readFloatFrames(ini, "helicopter", "helicopterActivationDelay", &helicopterActivationFrames);
    readFrames(ini, "helicopter", "helicopterMaxFlightTime", &helicopterMaxFlightTime);
    ini.GetFloat("helicopter", "helicopterBladeRotationIncrement", &helicopterBladeRotationIncrement);
    ini.GetFloat("helicopter", "helicopterProjectileDropHeight", &helicopterProjectileDropHeight);
    ini.GetFloat("helicopter", "helicopterProjectileDropBack", &helicopterProjectileDropBack);
    // The drop and pattern times go through the float reader, so fractions of a second count: 0.5
    // becomes 30 frames.
    readFloatFrames(ini, "helicopter", "helicopterProjectileDropFreqMin", &helicopterProjectileDropFreqMin);
    readFloatFrames(ini, "helicopter", "helicopterProjectileDropFreqMax", &helicopterProjectileDropFreqMax);
    readFloatFrames(ini, "helicopter", "helicopterPatternWaitMin", &helicopterPatternWaitMin);
    readFloatFrames(ini, "helicopter", "helicopterPatternWaitMax", &helicopterPatternWaitMax);
    ini.GetFloat("helicopter", "helicopterProjectileMass", &helicopterProjectileMass);
    ini.GetFloat("helicopter", "helicopterProjectileElasticity", &helicopterProjectileElasticity);
    readFloatFrames(ini, "helicopter", "helicopterProjectileLifetime", &helicopterProjectileLifetime);
    readFrames(ini, "cop stun", "minAICopStunPeriod", &minAICopStunPeriod);
    // A zero minimum still stuns for one frame.
    if (minAICopStunPeriod <= 0) minAICopStunPeriod = 1;
    readFrames(ini, "cop stun", "maxAICopStunPeriod", &maxAICopStunPeriod);
    readBool(ini, "cop stun", "copCanBeStunned", &copCanBeStunned);
    readBool(ini, "cop stun", "copCanBeStunnedByBoomObject", &copCanBeStunnedByBoomObject);
    ini.GetFloat("cop stun", "copStunThreshold", &copStunThreshold);
    readBool(ini, "cop stun", "copCanBeStunnedByAITraffic", &copCanBeStunnedByAITraffic);
    readBool(ini, "cop stun", "copCanBeStunnedByAIRacers", &copCanBeStunnedByAIRacers);
    ini.GetFloat("cop stun", "copStunRadius", &copStunRadius);
    // Tells that the file was there, not that it was whole; a damaged one still ends here.
    return true;
}

// Only builds the path in the AI data folder; if that fails, the present values stay and false is
// returned.
bool ChaseDefs::Load(int difficulty) {
    char path[kPathLength];
    if (!MakeAIDataPath(path, sizeof path, "AIChaseDefs.ini")) return false;
    return LoadFrom(path, difficulty);
}

}  // namespace AI
