// Stubs of the audio services that are not built yet (speech).
#include "Source/Audio/AudioModule.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/EngineSound.h"
#include "Source/World/StubJournal.h"

#include <cstdint>
#include <cstring>
#include <strings.h>

void Speech::AnnounceRaceResult(int place1, int place2) {
    ++mAnnounceCount;
    mAnnouncedPlaces[0] = place1;
    mAnnouncedPlaces[1] = place2;
}
void Speech::PlayLapPhrase(int kind) {
    ++mLapPhraseCount;
    mLastLapPhrase = kind;
}

