// The front end's waits as a player meets them, on the gl back end with the
// demo data: from launch (the subsystems made) to the title screen, and from
// the first menu's start of a race to the first frame of the race screen.
// Aims on this machine's llvmpipe: under 2 s and under 3 s. One run of the
// whole game per iteration, played by the front end's scripted player; the
// start-up screen's own six-second display is left out ("nofrustration").
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "tests/support/WholeGameFlow.h"

namespace {

void BM_FrontEndWaits(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    double toTitle = 0, toRace = 0;
    int runs = 0;
    for (auto _ : state) {
        testsupport::Player player;
        // The title at once, the menu's race, the race's first frames, the
        // race finished at once, then out.
        player.script = {
            {"TitleScreen", 30, nullptr, testsupport::ScriptStep::kKey, 28},
            {"Main", 1, nullptr, testsupport::ScriptStep::kKey, 28},
            // The menu's race goes through the car selection: its Next starts the race.
            {"CarSelect", 1, nullptr, testsupport::ScriptStep::kKey, 28},
            {"<STARTGRID>", 1, nullptr, testsupport::ScriptStep::kKey, 28},
            {"SimGUI", 1, nullptr, testsupport::ScriptStep::kFinishRace, 0},
            {"<RACERESULTS>", 90, nullptr, testsupport::ScriptStep::kKey, 28},
            {"<RACERESULTS>", 100, nullptr, testsupport::ScriptStep::kKey, 28},
            {"<ENDGAMEMENU>", 1, nullptr, testsupport::ScriptStep::kKey, 28},
            {"FeatureList", 30, nullptr, testsupport::ScriptStep::kKey, 28},
            {"TitleScreen", 30, nullptr, testsupport::ScriptStep::kKey, 28},
            {"Main", 1, nullptr, testsupport::ScriptStep::kKey, 1},
        };
        std::string why;
        if (testsupport::RunScriptedGame(&player, &why) != 0 || player.acted.size() < 3 ||
            !player.firstSeen.count("TitleScreen") || !player.firstSeen.count("SimGUI")) {
            state.SkipWithError(why.empty() ? "the scripted run did not reach the race" : why.c_str());
            return;
        }
        toTitle += player.firstSeen["TitleScreen"];
        toRace += player.firstSeen["SimGUI"] - player.acted[2];
        ++runs;
    }
    if (runs) {
        state.counters["launch_to_title_s"] = toTitle / runs;
        state.counters["menu_to_race_frame_s"] = toRace / runs;
    }
}
BENCHMARK(BM_FrontEndWaits)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
