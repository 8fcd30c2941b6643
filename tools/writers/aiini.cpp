// Writers for "AIRacers.ini" and "racetune.ini" (see aiini.h).
#include "tools/writers/aiini.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace aiini {

// The position in the list becomes the section name: protos[0] is written as "entity0", protos[1]
// as "entity1". Inserting an entry therefore renumbers those behind it. The type key comes first,
// then the entry's own keys in their given order, with duplicates kept. An empty list gives an
// empty ini.
IniText BuildAIRacersIni(const std::vector<ProtoSpec>& protos) {
    IniText ini;
    for (size_t i = 0; i < protos.size(); ++i) {
        IniTextSection s{"entity" + std::to_string(i), {{"type", protos[i].type}}};
        for (const auto& key : protos[i].keys) s.keys.push_back(key);
        ini.push_back(s);
    }
    return ini;
}

// Returns sixteen entries, which become entity0 to entity15: ten spelled out and six built from a
// kind and a name. The horn strings have an odd number of letters, so they end on a sound and not
// on a silence: "BAD" is a B sound, an A pause and a D sound.
std::vector<ProtoSpec> DemoProtos() {
    // Horn letters: odd places sound, even places are silence, A the shortest.
    const std::vector<std::pair<std::string, std::string>> horns = {
        {"HonkBlocking", "BAB"},     {"HonkOnComming", "F"},      {"HonkAngry", "BABABAD"},
        {"HonkCollision1", "A"},     {"HonkCollision2", "B"},     {"HonkCollision3", "BAD"},
        {"HonkCollision4", "DADAH"},
    };
    // The keys arrive by value, so appending the shared horn keys changes just this copy. They
    // follow the entry's own keys. The Cop, PlayerCop, Helicopter and Spikestrip entries are built
    // without this helper and carry no horn keys.
    auto withHorns = [&](std::vector<std::pair<std::string, std::string>> keys) {
        keys.insert(keys.end(), horns.begin(), horns.end());
        return keys;
    };
    // The order here fixes the entity numbers, from the Player as entity0 to the Perp "Getaway" as
    // entity9; new entries at the end leave those numbers alone. The three racers climb together
    // in skill (2, 5, 9) and attitude (timid, neutral, angry). The Spikestrip has no keys of its
    // own, so its section holds the type alone.
    std::vector<ProtoSpec> protos = {
        {"Player", withHorns({{"name", "Player"}, {"car", "hsvcgts"}, {"skin", "skin00"}})},
        {"Racer", withHorns({{"name", "Sunday Driver"}, {"car", "ts50"}, {"skin", "skin02"}, {"skill", "2"},
                             {"style", "defaultStyle"}, {"attitude", "timid"}, {"color", "yellow"}})},
        {"Racer", withHorns({{"name", "Steady Hand"}, {"car", "hsvcgts"}, {"skin", "skin03"}, {"skill", "5"},
                             {"style", "defaultStyle"}, {"attitude", "neutral"}, {"color", "silver"}})},
        {"Racer", withHorns({{"name", "Red Mist"}, {"car", "ts50"}, {"skin", "skin04"}, {"skill", "9"},
                             {"style", "defaultStyle"}, {"attitude", "angry"}, {"color", "red"}})},
        {"Cop", {{"name", "Patrol"}, {"car", "hsvcgts"}, {"skin", "skincop"}}},
        {"Traffic", withHorns({{"name", "Commuter"}, {"car", "troadstr"}, {"skin", "skin01"}, {"speed", "45"},
                               {"delay", "4"}})},
        {"Helicopter", {{"maxspeed", "160"}}},
        {"Spikestrip", {}},
        {"PlayerCop", {{"name", "Player Cop"}, {"car", "hsvcgts"}, {"skin", "skincop"}}},
        {"Perp", withHorns({{"name", "Getaway"}, {"car", "ts50"}, {"skin", "skinqr"}, {"skill", "6"},
                            {"style", "defaultStyle"}, {"attitude", "aggressive"}, {"color", "black"}})},
    };
    // Five rivals on the grid, each with a name of their own.
    const std::vector<std::pair<std::string, std::string>> moreRivals = {
        {"Perp", "Night Owl"}, {"Perp", "Fast Eddie"}, {"Perp", "Lead Foot"}, {"Perp", "Jackknife"},
        {"Racer", "Slow Poke"}, {"Racer", "Weekend Warrior"}};
    // These entries take entity10 to entity15. The kind decides car, skin, attitude and color, so
    // a Perp here matches "Getaway" above in everything but the name.
    for (const auto& [kind, name] : moreRivals) {
        const bool perp = kind == "Perp";
        // Skill is the one value that also looks at the name: a Perp gets 6, "Slow Poke" 1 and the
        // remaining racer 3. Renaming "Slow Poke" in the list without changing this test would
        // raise its skill to 3.
        const std::string skill = perp ? "6" : (name == "Slow Poke" ? "1" : "3");
        protos.push_back({kind, withHorns({{"name", name},
                                           {"car", perp ? "ts50" : "hsvcgts"},
                                           {"skin", perp ? "skinqr" : "skin02"},
                                           {"skill", skill},
                                           {"style", "defaultStyle"},
                                           {"attitude", perp ? "aggressive" : "neutral"},
                                           {"color", perp ? "black" : "yellow"}})});
    }
    return protos;
}

IniText DemoAIRacersIni() { return BuildAIRacersIni(DemoProtos()); }

// The order of this list is the order of the keys in the sections of racetune.ini. The flag says
// whether the value is written as a whole number, and isIntKey reads it from here. A key added
// here also needs a line in kGraded or kFlat, or DemoTuneValue gives it "0". The list is built on
// the first call and lives until the program ends, so callers may keep the reference.
const std::vector<TuneKey>& RaceTuneKeys() {
    static const std::vector<TuneKey> keys = {
        {"Global.ObserveWorld.walls", false},       {"Global.ObserveWorld.best", false},
        {"Global.ObserveWorld.driveside", false},   {"Global.ObserveCar.oncomming", false},
        {"Global.ObserveCar.following", false},     {"Global.ObserveCar.side", false},
        {"Global.ObserveCar.blocking", false},      {"Player.ResetSpeedMPH", false},
        {"Player.RoadblockWaitTime", false},        {"Racer.Glue.slowdown", false},
        {"Racer.Glue.slowdown_slack", false},       {"Racer.Glue.spread_ahead", false},
        {"Racer.Glue.speedup", false},              {"Racer.Glue.speedup_slack", false},
        {"Racer.Glue.spread_behind", false},        {"Racer.Glue.close_lap_factor", false},
        {"Racer.Glue.falloff_ahead", false},        {"Racer.Glue.falloff_behind", false},
        {"Racer.Glue.winnerboost", false},          {"Racer.Glue.looserboost", false},
        {"Racer.ObserveCar.oncomming", false},      {"Racer.ObserveCar.following", false},
        {"Racer.ObserveCar.side", false},           {"Racer.ObserveCar.blocking", false},
        {"Racer.SkillSpeedRange", false},           {"Racer.OverallSpeedFactor", false},
        {"Racer.ClassFactor", false},               {"Racer.MaxPathDifficulty", true},
        {"Racer.MinPathDifficulty", true},          {"Racer.ManualResetTime", false},
        {"Racer.ResetSpeedMPH", false},             {"Racer.FastResetDist", false},
        {"Cop.warpFrom", false},                    {"Cop.warpTo", false},
        {"Cop.contentLagTime", false},              {"Cop.contentLagDist", false},
        {"Cop.contentLagDistMax", false},           {"Cop.stunModulus", true},
        {"Cop.Threat.radius", false},               {"Cop.Threat.racePositionFactor", false},
        {"Cop.Bust.radius", false},                 {"Cop.Bust.speed", false},
        {"Cop.Bust.time", false},                   {"Cop.Radar.time", false},
        {"Perp.warpPerps", true},                   {"Perp.warpFrom", false},
        {"Perp.warpTo", false},                     {"Perp.firstWarpTo", false},
        {"Perp.defaultGlue", false},                {"Perp.glueDist", false},
        {"Perp.glueDeadZone", false},               {"Perp.minDamageImpact", false},
        {"Perp.maxDamageImpact", false},            {"Perp.gracePeriod", false},
        {"Perp.projectileDamage", false},           {"Traffic.ObserveCar.oncomming", false},
        {"Traffic.ObserveCar.following", false},    {"Traffic.ObserveCar.side", false},
        {"Traffic.ObserveCar.blocking", false},     {"Copter.minimumPayload", true},
        {"Roadblock.playerDistance", false},
    };
    return keys;
}

// DemoTuneValue relies on this order: it takes the difficulty from the index of the first six
// names modulo 3. Each group of three must therefore run from easy to hard, and a section without
// a difficulty has to come after the sixth place.
const std::vector<std::string>& RaceTuneSections() {
    static const std::vector<std::string> sections = {
        "Beginner",         "Intermediate",         "Advanced",
        "Beginner_CopMode", "Intermediate_CopMode", "Advanced_CopMode",
        "Observations",
    };
    return sections;
}

namespace {

// A value that grows (or shrinks) with the difficulty: easy, middle, hard.
struct Graded {
    // Must match a name in RaceTuneKeys letter for letter; a misspelled key is never found, and
    // the real one would fall back to "0".
    const char* key;
    // Indexed by the difficulty 0 to 2. Whole-number keys are held as floats too and lose their
    // fraction when written.
    float values[3];
};
// Values by difficulty; keys not listed here take the flat value below. The
// racers' rubber band is a fraction of their speed (slowdown, speedup), its
// slack seconds of the human's speed, its spreads fractions per place.
const Graded kGraded[] = {
    {"Player.ResetSpeedMPH", {35.0f, 40.0f, 45.0f}},
    {"Player.RoadblockWaitTime", {10.0f, 8.0f, 6.0f}},
    {"Racer.Glue.slowdown", {0.25f, 0.2f, 0.15f}},
    {"Racer.Glue.speedup", {0.3f, 0.25f, 0.2f}},
    {"Racer.Glue.winnerboost", {0.0f, 0.02f, 0.05f}},
    {"Racer.Glue.looserboost", {0.1f, 0.05f, 0.02f}},
    {"Racer.SkillSpeedRange", {0.3f, 0.25f, 0.2f}},
    {"Racer.OverallSpeedFactor", {0.85f, 0.92f, 1.0f}},
    {"Racer.MaxPathDifficulty", {4, 7, 10}},
    {"Racer.MinPathDifficulty", {1, 3, 5}},
    {"Racer.ManualResetTime", {5.0f, 4.0f, 3.0f}},
    {"Racer.ResetSpeedMPH", {30.0f, 35.0f, 40.0f}},
    {"Racer.FastResetDist", {200.0f, 150.0f, 100.0f}},
    {"Cop.stunModulus", {4, 3, 2}},
    {"Cop.Bust.time", {3.0f, 2.5f, 2.0f}},
    {"Perp.gracePeriod", {6.0f, 5.0f, 4.0f}},
};
// A key with one value for all sections. A key listed in both tables takes its graded value,
// because DemoTuneValue searches that table first.
struct Flat {
    const char* key;
    float value;
};
// The look-ahead planner's weights: a lane's score rises with what draws
// the driver there (the point it aims for, its side of the road) and falls
// with what it must keep clear of (walls and roadside objects, other cars).
// Only the racers' blocking weight draws them towards a human's car: it is
// what an aggressive racer uses to get in the human's way.
const Flat kFlat[] = {
    {"Global.ObserveWorld.walls", -10.0f},   {"Global.ObserveWorld.best", 10.0f},
    {"Global.ObserveWorld.driveside", 0.0f}, {"Global.ObserveCar.oncomming", -10.0f},
    {"Global.ObserveCar.following", -5.0f},  {"Global.ObserveCar.side", -2.0f},
    {"Global.ObserveCar.blocking", -2.0f},   {"Racer.Glue.slowdown_slack", 2.0f},
    {"Racer.Glue.spread_ahead", 0.5f},     {"Racer.Glue.speedup_slack", 2.0f},
    {"Racer.Glue.spread_behind", 0.5f},    {"Racer.Glue.close_lap_factor", 0.5f},
    {"Racer.Glue.falloff_ahead", 1.0f},    {"Racer.Glue.falloff_behind", 1.0f},
    {"Racer.ObserveCar.oncomming", -10.0f},  {"Racer.ObserveCar.following", -5.0f},
    {"Racer.ObserveCar.side", -2.0f},        {"Racer.ObserveCar.blocking", 2.0f},
    {"Racer.ClassFactor", 0.05f},            {"Cop.warpFrom", 400.0f},
    {"Cop.warpTo", 200.0f},                  {"Cop.contentLagTime", 3.0f},
    {"Cop.contentLagDist", 50.0f},           {"Cop.contentLagDistMax", 150.0f},
    {"Cop.Threat.radius", 100.0f},           {"Cop.Threat.racePositionFactor", 0.5f},
    {"Cop.Bust.radius", 15.0f},              {"Cop.Bust.speed", 3.0f},
    {"Cop.Radar.time", 2.0f},                {"Perp.warpPerps", 1},
    {"Perp.warpFrom", 500.0f},               {"Perp.warpTo", 250.0f},
    {"Perp.firstWarpTo", 150.0f},            {"Perp.defaultGlue", 0.5f},
    {"Perp.glueDist", 100.0f},               {"Perp.glueDeadZone", 20.0f},
    {"Perp.minDamageImpact", 5.0f},          {"Perp.maxDamageImpact", 25.0f},
    {"Perp.projectileDamage", 0.1f},         {"Traffic.ObserveCar.oncomming", -10.0f},
    {"Traffic.ObserveCar.following", -5.0f}, {"Traffic.ObserveCar.side", -2.0f},
    {"Traffic.ObserveCar.blocking", -2.0f},  {"Copter.minimumPayload", 2},
    {"Roadblock.playerDistance", 300.0f},
};

// An unknown key counts as a float, so its value would keep its fraction.
bool isIntKey(const std::string& key) {
    for (const TuneKey& k : RaceTuneKeys())
        if (key == k.name) return k.isInt;
    return false;
}

// Whole numbers are cut towards zero, not rounded, so 2.9 would become "2". Others get at most six
// significant digits without trailing zeros: 10.0f gives "10", and 0.1f gives "0.1" although the
// float is not exactly a tenth. Either form fits well within 32 characters.
std::string format(float v, bool isInt) {
    char text[32];
    if (isInt)
        snprintf(text, sizeof text, "%d", int(v));
    else
        snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// A folder that already exists counts as success, so the files can be written again over an
// earlier run. Only the last part of the path is made; its parent must be there.
bool makeDir(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    if (error) *error = "cannot make the folder " + path;
    return false;
}

}  // namespace

// The section picks the difficulty, then the key is looked up in the graded table and after that
// in the flat one. For "Advanced_CopMode" and "Racer.OverallSpeedFactor" the index is 5, 5 % 3
// gives difficulty 2, the graded value is 1.0, cop mode makes it 0.95, and the result is "0.95".
// The same key in "Advanced" gives "1".
std::string DemoTuneValue(const std::string& section, const std::string& key) {
    const std::vector<std::string>& sections = RaceTuneSections();
    int difficulty = 1;  // the observations take the middle values of graded keys
    // Stops before "Observations" at index 6, which would otherwise come out as 6 % 3 = 0 and take
    // the easy values. An unknown section name keeps the middle values as well.
    for (int d = 0; d < 6; ++d)
        if (section == sections[size_t(d)]) difficulty = d % 3;
    // Read from the name and not from the index, so a new cop mode section needs this ending to
    // get the lower speed factor.
    const bool copMode = section.find("_CopMode") != std::string::npos;
    for (const Graded& g : kGraded)
        if (key == g.key) {
            // The factor applies to a local copy, so the table keeps its values for later calls.
            // "Beginner_CopMode" turns 0.85 into 0.8075.
            float v = g.values[difficulty];
            // Cop mode plays a touch easier on the racers' side.
            if (copMode && key == "Racer.OverallSpeedFactor") v *= 0.95f;
            return format(v, isIntKey(key));
        }
    for (const Flat& f : kFlat)
        if (key == f.key) return format(f.value, isIntKey(key));
    // Reached by keys that stand in neither table; no error is reported for them.
    return "0";
}

// Writes the full key list into each of the seven sections, "Observations" included, so no section
// depends on another for a missing key. Flat keys therefore repeat the same value seven times,
// while graded ones follow the section's difficulty.
IniText DemoRaceTuneIni() {
    IniText ini;
    for (const std::string& section : RaceTuneSections()) {
        IniTextSection s{section, {}};
        // The value is looked up by name for each section, so the key list and the value tables
        // may be ordered differently.
        for (const TuneKey& key : RaceTuneKeys()) s.keys.emplace_back(key.name, DemoTuneValue(section, key.name));
        ini.push_back(s);
    }
    return ini;
}

// The values are given as finished text and do not pass through format, so "1.0" keeps its decimal
// here where format would give "1". Keys that form a Min and Max pair hold values in that order,
// such as 10 and 15 seconds for the backup wait, or are equal, as with the pattern wait of 5;
// change the two together. The easy, medium and hard keys also run in steps: the cop meter
// thresholds fall from 60 to 40 while the roadblock evasion values rise from 30 to 70.
IniText DemoAIChaseDefsIni() {
    return {
        {"chase",
         {{"copSecondsBetweenTacticCalls", "5"},
          {"easyCopMeterThreshold", "60"},
          {"mediumCopMeterThreshold", "50"},
          {"hardCopMeterThreshold", "40"},
          {"easyPerpEvadeRoadblock", "30"},
          {"mediumPerpEvadeRoadblock", "50"},
          {"hardPerpEvadeRoadblock", "70"},
          {"perpMinChaseSpeed", "30"},
          {"initialSpawnDelay", "5"},
          {"pursuitLevel_0_Duration", "0"},
          {"pursuitLevel_1_Duration", "30"},
          {"pursuitLevel_2_Duration", "30"},
          {"pursuitLevel_3_Duration", "45"},
          {"pursuitLevel_4_Duration", "45"},
          {"pursuitLevel_5_Duration", "45"},
          {"playerBustResetCopDist", "10"},
          {"playerBustResetSpikeDist", "30"},
          {"disablePerpPenalties", "0"},
          {"copBoredomThreshold", "6"},
          {"copSpawnDistanceThreshold", "350"},
          {"SecondsImmunityBeforeFinish", "20"}}},
        {"roadblock",
         {{"startPursuitLevel", "-1"},
          {"startPursuitStrategy", "-1"},
          {"freezeCops", "0"},
          {"spikestripSize", "1.0"},
          {"fudgeSpacing", "0.2"},
          {"secondsMinBackupWait", "10"},
          {"secondsMaxBackupWait", "15"}}},
        {"helicopter",
         {{"helicopterActivationDelay", "7.5"},
          {"helicopterMaxFlightTime", "60"},
          {"helicopterBladeRotationIncrement", "3.8"},
          {"helicopterProjectileDropHeight", "25"},
          {"helicopterProjectileDropBack", "1.0"},
          {"helicopterProjectileDropFreqMin", "3"},
          {"helicopterProjectileDropFreqMax", "10"},
          {"helicopterPatternWaitMin", "5"},
          {"helicopterPatternWaitMax", "5"},
          {"helicopterProjectileMass", "250"},
          {"helicopterProjectileElasticity", "1.5"},
          {"helicopterProjectileLifetime", "10"}}},
        {"cop stun",
         {{"minAICopStunPeriod", "0"},
          {"maxAICopStunPeriod", "5"},
          {"copCanBeStunned", "1"},
          {"copCanBeStunnedByBoomObject", "0"},
          {"copStunThreshold", "0"},
          {"copCanBeStunnedByAITraffic", "1"},
          {"copCanBeStunnedByAIRacers", "1"},
          {"copStunRadius", "50"}}},
    };
}

bool WriteDemoAIFiles(const std::string& dir, std::string* error) {
    return makeDir(dir, error) && WriteIniText(dir + "/AIRacers.ini", DemoAIRacersIni(), error) &&
           WriteIniText(dir + "/racetune.ini", DemoRaceTuneIni(), error) &&
           WriteIniText(dir + "/AIChaseDefs.ini", DemoAIChaseDefsIni(), error);
}

}  // namespace aiini
