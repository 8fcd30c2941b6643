// The level start's spawning: every entity of the race from the game rules'
// grid, in grid order (the humans' cars, the AI racers, the police), then
// the helicopters, the police's spike strips and the traffic.
#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "nixa/print.h"

namespace AI {

void System::SpawnLevel() {
    GameRules* rules = GetGameRules();
    if (!rules) return;
    const int traffic = rules->mTrafficEntries > 0 ? rules->mTrafficEntries : 0;
    const int rows = rules->mTotalEntries < 0 ? 0 : (rules->mTotalEntries > kGridEntries ? kGridEntries : rules->mTotalEntries);
    const int humans = rules->mHumanPlayers;
    // Players that do not take part have no grid row.
    for (int i = 1; i >= 0 && i >= humans; --i) rules->mPlayerCarSlot[i] = -1;
    LoadProgress progress(traffic + rows);
    bool humanCop = false, skin16 = false;
    int nextHuman = 0, humanRaceCars = 0;
    for (int j = 0; j < rows; ++j) {
        progress.Step();
        const RaceEntry* e = rules->GetRaceEntry(j);
        // A remote player's row: no car in this build.
        const bool skip = e->mRemote != 0;
        int human = -1;
        if (e->mHuman) {
            if (e->mCop) humanCop = true;
            if (!skip) human = nextHuman++;
            if (e->mColour == 16) skin16 = true;
        }
        // Two players at most drive from this machine; a further human row
        // is driven as the AI drives it.
        if (human > 1) human = -1;
        if (e->mCop) {
            SpawnCop(j, human);
        } else if (!skip) {
            if (human >= 0) {
                SpawnPlayerCar(j, human);
                ++humanRaceCars;
            } else {
                SpawnRacerOrPerp(j, humanCop, skin16);
            }
        }
    }
    Helicopter::Load(humanRaceCars);
    // The police's second step: what the cops need once they exist.
    mPursuitDirector.LevelInitStrips();
    SpawnTraffic(traffic, &progress);
}

}  // namespace AI
