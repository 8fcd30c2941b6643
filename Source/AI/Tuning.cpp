// The AI tuning block and its reader (see Tuning.h).
#include "Source/AI/Tuning.h"

#include <cstdio>
#include <cstring>

#include "Source/AI/Appearance.h"
#include "Source/AI/DataFiles.h"
#include "Source/Core/IniLayer.h"
#include "nixa/file.h"
#include "nixa/print.h"

namespace AI {

// Fills a block of AI numbers from an ini file by walking a table that holds each key's section
// group, number type and byte offset. LoadTuning builds the path, LoadTuningFrom checks that the
// file exists and opens it, and ReadTuning does the lookups, so a caller can enter at the step it
// has data for. The difficulty picks the section names, and cop mode sends the difficulty keys to
// the cop section. Nothing here clears the block, so a key that fails leaves its bytes as the
// caller set them.
#define TUNING_KEY(name, section, isInt, member) {name, section, isInt, offsetof(Tuning, member)}

// The strings are looked up as they stand, so spellings such as "oncomming" and "looserboost"
// belong to the file format even where the member is spelled otherwise. isInt must agree with the
// member's type, because ReadTuning copies raw 32-bit values to the offset; globalWorld.best, for
// example, lies at byte 4. Too many rows fail to compile, but too few would leave rows with a null
// name and offset 0.
const TuningKey kTuningKeys[kTuningValues] = {
    TUNING_KEY("Global.ObserveWorld.walls", kTuningObservations, false, globalWorld.walls),
    TUNING_KEY("Global.ObserveWorld.best", kTuningObservations, false, globalWorld.best),
    TUNING_KEY("Global.ObserveWorld.driveside", kTuningObservations, false, globalWorld.driveSide),
    TUNING_KEY("Global.ObserveCar.oncomming", kTuningObservations, false, globalCar.oncoming),
    TUNING_KEY("Global.ObserveCar.following", kTuningObservations, false, globalCar.following),
    TUNING_KEY("Global.ObserveCar.side", kTuningObservations, false, globalCar.side),
    TUNING_KEY("Global.ObserveCar.blocking", kTuningObservations, false, globalCar.blocking),
    TUNING_KEY("Player.ResetSpeedMPH", kTuningDifficulty, false, playerResetSpeedMPH),
    TUNING_KEY("Player.RoadblockWaitTime", kTuningCop, false, playerRoadblockWaitTime),
    TUNING_KEY("Racer.Glue.slowdown", kTuningDifficulty, false, racerGlue.slowdown),
    TUNING_KEY("Racer.Glue.slowdown_slack", kTuningDifficulty, false, racerGlue.slowdownSlack),
    TUNING_KEY("Racer.Glue.spread_ahead", kTuningDifficulty, false, racerGlue.spreadAhead),
    TUNING_KEY("Racer.Glue.speedup", kTuningDifficulty, false, racerGlue.speedup),
    TUNING_KEY("Racer.Glue.speedup_slack", kTuningDifficulty, false, racerGlue.speedupSlack),
    TUNING_KEY("Racer.Glue.spread_behind", kTuningDifficulty, false, racerGlue.spreadBehind),
    TUNING_KEY("Racer.Glue.close_lap_factor", kTuningDifficulty, false, racerGlue.closeLapFactor),
    TUNING_KEY("Racer.Glue.falloff_ahead", kTuningDifficulty, false, racerGlue.falloffAhead),
    TUNING_KEY("Racer.Glue.falloff_behind", kTuningDifficulty, false, racerGlue.falloffBehind),
    TUNING_KEY("Racer.Glue.winnerboost", kTuningDifficulty, false, racerGlue.winnerBoost),
    TUNING_KEY("Racer.Glue.looserboost", kTuningDifficulty, false, racerGlue.loserBoost),
    TUNING_KEY("Racer.ObserveCar.oncomming", kTuningObservations, false, racerCar.oncoming),
    TUNING_KEY("Racer.ObserveCar.following", kTuningObservations, false, racerCar.following),
    TUNING_KEY("Racer.ObserveCar.side", kTuningObservations, false, racerCar.side),
    TUNING_KEY("Racer.ObserveCar.blocking", kTuningObservations, false, racerCar.blocking),
    TUNING_KEY("Racer.SkillSpeedRange", kTuningDifficulty, false, racerSkillSpeedRange),
    TUNING_KEY("Racer.OverallSpeedFactor", kTuningDifficulty, false, racerOverallSpeedFactor),
    TUNING_KEY("Racer.ClassFactor", kTuningDifficulty, false, racerClassFactor),
    TUNING_KEY("Racer.MaxPathDifficulty", kTuningDifficulty, true, racerMaxPathDifficulty),
    TUNING_KEY("Racer.MinPathDifficulty", kTuningDifficulty, true, racerMinPathDifficulty),
    TUNING_KEY("Racer.ManualResetTime", kTuningDifficulty, false, racerManualResetTime),
    TUNING_KEY("Racer.ResetSpeedMPH", kTuningDifficulty, false, racerResetSpeedMPH),
    TUNING_KEY("Racer.FastResetDist", kTuningDifficulty, false, racerFastResetDist),
    TUNING_KEY("Cop.warpFrom", kTuningCop, false, copChase.warpFrom),
    TUNING_KEY("Cop.warpTo", kTuningCop, false, copChase.warpTo),
    TUNING_KEY("Cop.contentLagTime", kTuningCop, false, copChase.contentLagTime),
    TUNING_KEY("Cop.contentLagDist", kTuningCop, false, copChase.contentLagDist),
    TUNING_KEY("Cop.contentLagDistMax", kTuningCop, false, copChase.contentLagDistMax),
    TUNING_KEY("Cop.stunModulus", kTuningCop, true, copChase.stunModulus),
    TUNING_KEY("Cop.Threat.radius", kTuningCop, false, copThreatRadius),
    TUNING_KEY("Cop.Threat.racePositionFactor", kTuningCop, false, copThreatRacePositionFactor),
    TUNING_KEY("Cop.Bust.radius", kTuningCop, false, copBustRadius),
    TUNING_KEY("Cop.Bust.speed", kTuningCop, false, copBustSpeed),
    TUNING_KEY("Cop.Bust.time", kTuningCop, false, copBustTime),
    TUNING_KEY("Cop.Radar.time", kTuningCop, false, copRadarTime),
    TUNING_KEY("Perp.warpPerps", kTuningCop, true, perp.warpPerps),
    TUNING_KEY("Perp.warpFrom", kTuningCop, false, perp.warpFrom),
    TUNING_KEY("Perp.warpTo", kTuningCop, false, perp.warpTo),
    TUNING_KEY("Perp.firstWarpTo", kTuningCop, false, perp.firstWarpTo),
    TUNING_KEY("Perp.defaultGlue", kTuningCop, false, perp.defaultGlue),
    TUNING_KEY("Perp.glueDist", kTuningCop, false, perp.glueDist),
    TUNING_KEY("Perp.glueDeadZone", kTuningCop, false, perp.glueDeadZone),
    TUNING_KEY("Perp.minDamageImpact", kTuningCop, false, perp.minDamageImpact),
    TUNING_KEY("Perp.maxDamageImpact", kTuningCop, false, perp.maxDamageImpact),
    TUNING_KEY("Perp.gracePeriod", kTuningCop, false, perp.gracePeriod),
    TUNING_KEY("Perp.projectileDamage", kTuningCop, false, perp.projectileDamage),
    TUNING_KEY("Traffic.ObserveCar.oncomming", kTuningObservations, false, trafficCar.oncoming),
    TUNING_KEY("Traffic.ObserveCar.following", kTuningObservations, false, trafficCar.following),
    TUNING_KEY("Traffic.ObserveCar.side", kTuningObservations, false, trafficCar.side),
    TUNING_KEY("Traffic.ObserveCar.blocking", kTuningObservations, false, trafficCar.blocking),
    TUNING_KEY("Copter.minimumPayload", kTuningCop, true, copterMinimumPayload),
    TUNING_KEY("Roadblock.playerDistance", kTuningCop, false, roadblockPlayerDistance),
};

#undef TUNING_KEY

namespace {

// Indexed by the held difficulty; both arrays must keep the same order, so that index 1 gives
// "Intermediate" here and "Intermediate_CopMode" below.
const char* const kDifficultySections[3] = {"Beginner", "Intermediate", "Advanced"};
const char* const kCopSections[3] = {"Beginner_CopMode", "Intermediate_CopMode", "Advanced_CopMode"};

// Holds the index inside the two section arrays: -1 becomes 0 and 7 becomes 2. LoadTuningFrom also
// compares its result with the input to detect a difficulty out of range.
int heldDifficulty(int difficulty) { return difficulty < 0 ? 0 : (difficulty > 2 ? 2 : difficulty); }

}  // namespace

const char* TuningDifficultySection(int difficulty) { return kDifficultySections[heldDifficulty(difficulty)]; }
const char* TuningCopSection(int difficulty) { return kCopSections[heldDifficulty(difficulty)]; }

int LoadTuning(Tuning* tuning, int difficulty, bool copMode) {
    char path[kPathLength];
    // A path that does not fit the buffer ends the load before the block is touched, and the
    // caller sees 0 values read.
    if (!MakeAIDataPath(path, sizeof path, "racetune.ini")) {
        PRINT_datafault("racetune.ini", "the path of the AI data folder is too long; the AI tuning values stay 0");
        return 0;
    }
    return LoadTuningFrom(path, tuning, difficulty, copMode);
}

int LoadTuningFrom(const char* path, Tuning* tuning, int difficulty, bool copMode) {
    if (!path || !tuning) return 0;
    // An odd difficulty is reported but does not stop the load, since the section lookups hold it
    // to the range by themselves.
    if (difficulty != heldDifficulty(difficulty))
        PRINT_datafault(path, "difficulty %d is not 0, 1 or 2; the tuning of %s is used", difficulty,
                        TuningDifficultySection(difficulty));
    // Checked before the file is opened, so a missing file gives one message and ReadTuning never
    // runs through the keys.
    if (!FILE_exists(path)) {
        PRINT_datafault(path, "missing; the AI tuning values stay 0");
        return 0;
    }
    IniHandle ini(path, false);
    return ReadTuning(ini, tuning, difficulty, copMode);
}

// Walks the table once: choose the section, fetch the text, parse it, copy the value. A failure
// skips that key alone, so the result lies between 0 and 61 and does not tell which keys failed.
int ReadTuning(const IniHandle& ini, Tuning* tuning, int difficulty, bool copMode) {
    if (!tuning) return 0;
    // Damaged data is named once with the file it came from.
    const CachedIniFile* file = ini.GetFile();
    // The name serves the messages only. Each pointer is tested before the next is followed, and
    // an absent or empty name falls back to the usual file name.
    const char* name = (file && file->mFileName && file->mFileName->GetNarrow() && *file->mFileName->GetNarrow())
                           ? file->mFileName->GetNarrow()
                           : "racetune.ini";
    const char* cop = TuningCopSection(difficulty);
    // The order must match the TuningSection enum, whose values 0, 1 and 2 index this array and
    // sectionSaid.
    const char* sections[3] = {TuningDifficultySection(difficulty), cop, "Observations"};
    bool sectionSaid[3] = {false, false, false};
    int read = 0;
    unsigned char* block = reinterpret_cast<unsigned char*>(tuning);
    for (const TuningKey& key : kTuningKeys) {
        // In cop mode the 20 difficulty keys join the 26 cop keys in the cop section, and
        // sections[0] is not used. Observation keys stay where they are in both modes.
        const int s = (copMode && key.section == kTuningDifficulty) ? kTuningCop : key.section;
        const char* section = sections[s];
        // A missing section is reported at its first key and its other keys are skipped silently.
        // Without "Observations", for instance, 15 keys are passed over and at most 46 are read.
        if (!ini.FindSection(section)) {
            if (!sectionSaid[s])
                PRINT_datafault(name, "no section [%s]; its AI tuning values stay 0", section);
            sectionSaid[s] = true;
            continue;
        }
        char text[64] = {};
        if (!ini.GetString(section, key.name, text, sizeof text)) {
            PRINT_datafault(name, "[%s] has no %s; it stays 0", section, key.name);
            continue;
        }
        bool parsed;
        // The text is parsed into a local first and copied only on success, so bad text cannot
        // overwrite the earlier value. memcpy writes through the byte pointer without treating the
        // block as an array of one number type.
        if (key.isInt) {
            int32_t v = 0;
            parsed = ParseIntValue(text, &v);
            if (parsed) memcpy(block + key.offset, &v, sizeof v);
        } else {
            float v = 0.0f;
            parsed = ParseFloatValue(text, &v);
            if (parsed) memcpy(block + key.offset, &v, sizeof v);
        }
        if (parsed)
            ++read;
        else
            PRINT_datafault(name, "[%s] %s = \"%s\" is not %s; its value before is kept", section, key.name, text,
                            key.isInt ? "a whole number" : "a number");
    }
    return read;
}

}  // namespace AI
