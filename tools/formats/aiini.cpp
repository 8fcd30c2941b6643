// Writers for the AI's ini files (see aiini.h).
#include "tools/formats/aiini.h"

namespace aiini {

// Makes one section per spec, named by its position: the third spec becomes "entity2". Removing or
// reordering specs therefore renumbers the sections after them. An empty list gives an empty text.
IniText BuildAIRacersIni(const std::vector<ProtoSpec>& protos) {
    IniText ini;
    for (size_t i = 0; i < protos.size(); ++i) {
        IniTextSection s{"entity" + std::to_string(i), {{"type", protos[i].type}}};
        // The spec's own keys follow "type" in their given order. They are appended without a
        // check, so a spec that lists "type" again ends up with two such keys.
        for (const auto& key : protos[i].keys) s.keys.push_back(key);
        ini.push_back(s);
    }
    return ini;
}

// The table is built on the first call and shared by all later ones, so the returned reference
// stays valid and callers need no copy. Names are plain strings: spellings such as "oncomming" and
// "looserboost" are part of the key, and tidying one produces a different key. The flag is true
// for just five entries: the two Racer path difficulties, Cop.stunModulus, Perp.warpPerps and
// Copter.minimumPayload.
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

// Three skill levels, the same three with "_CopMode" added, then "Observations", which has no such
// counterpart. A loop that treats each entry as a skill level has to leave the last one out. As
// with the keys, the list is built once and returned by reference.
const std::vector<std::string>& RaceTuneSections() {
    static const std::vector<std::string> sections = {
        "Beginner",         "Intermediate",         "Advanced",
        "Beginner_CopMode", "Intermediate_CopMode", "Advanced_CopMode",
        "Observations",
    };
    return sections;
}

}  // namespace aiini
