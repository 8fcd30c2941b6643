// The HUD map's racer-ahead line in a race: the named race car one place
// ahead of the player, none for the leader.
#include <cstdio>

#include "Source/FrontEnd/Hud/HudMap.h"
#include "tests/Source/RaceFakes.h"

namespace {

class HudMapRace : public RaceWorld {};

TEST_F(HudMapRace, TheRacerAheadIsTheNamedRaceCarOnePlaceUp) {
    makeRace(0);
    ASSERT_NE(race, nullptr);
    // Progress: slot 2 leads, then the player, then 1 and 3.
    addRacer(0, kRacerKindPlayer, 50.0f);
    addRacer(1, kRacerKindRacer, 20.0f);
    addRacer(2, kRacerKindRacer, 90.0f);
    addRacer(3, kRacerKindRacer, 10.0f);
    std::snprintf(rules->GetRaceEntry(0)->mName, sizeof rules->GetRaceEntry(0)->mName, "%s", "Player");
    ASSERT_EQ(race->GetRacerPlace(2), 1);
    ASSERT_EQ(race->GetRacerPlace(0), 2);
    struct Case {
        int racer, ahead;
    } const cases[] = {{0, 2}, {1, 0}, {3, 1}, {2, -1}};
    for (const Case& c : cases) EXPECT_EQ(HudMap::FindRacerAhead(*race, c.racer), c.ahead) << c.racer;
    // A racer without a name is passed over.
    rules->GetRaceEntry(2)->mName[0] = '\0';
    EXPECT_EQ(HudMap::FindRacerAhead(*race, 0), -1);
}

}  // namespace
