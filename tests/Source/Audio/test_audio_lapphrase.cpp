// The car sounds' last-lap phrase: said once, as the player's car starts the
// race's last lap, and never in a two-view race.
#include <gtest/gtest.h>

#include "tests/Source/RaceFakes.h"
#include "tests/Source/Audio/RecordingSoundEngine.h"

namespace {

class LapPhrase : public RaceWorld {};

TEST_F(LapPhrase, TheLastLapIsAnnouncedOnce) {
    RecordingSoundEngine engine;
    const struct {
        int views, laps;
        std::vector<int> phrases;  // after each lap completed
    } cases[] = {{1, 3, {0, 1, 1}}, {1, 1, {0}}, {2, 3, {0, 0, 0}}};
    for (const auto& c : cases) {
        makeRace(0);
        rules->SetSetting(kSettingLaps, c.laps);
        rules->SetSetting(kSettingHumanPlayers, c.views);
        addField(1);
        races->mRace = race;
        audio->Init();
        speech->mLapPhraseCount = 0;
        std::vector<int> phrases;
        for (int lap = 1; lap <= c.laps; ++lap) {
            race->OnLineCrossed(0, lap, lap * 500);
            audio->HandleCarEvents(cars->mCars[0], 0);
            audio->HandleCarEvents(cars->mCars[0], 0);
            phrases.push_back(speech->mLapPhraseCount);
        }
        EXPECT_EQ(c.phrases, phrases) << c.views << " views, " << c.laps << " laps";
        if (speech->mLapPhraseCount) EXPECT_EQ(0, speech->mLastLapPhrase);
        races->mRace = nullptr;
        audio->DeInit();
    }
}

}  // namespace
