// Stubs of the audio services that are not built yet (speech).
#include "Source/Audio/AudioModule.h"
#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/EngineSound.h"
#include "Source/World/StubJournal.h"

#include <cstdint>
#include <cstring>
#include <strings.h>

// Stands in for the speech: the announcing calls play nothing, but count themselves and keep their
// last arguments. Locations are not looked up, while unit numbers and the player being chased are
// worked out for real.
void Speech::AnnounceRaceResult(int place1, int place2) {
    ++mAnnounceCount;
    mAnnouncedPlaces[0] = place1;
    mAnnouncedPlaces[1] = place2;
}
void Speech::PlayLapPhrase(int kind) {
    ++mLapPhraseCount;
    mLastLapPhrase = kind;
}

void Speech::PlayEvent(int type, int unit, int p2, int p3, int p4, int flags, int offence, int speed, int extra, int p9,
                       int location) {
    (void)p2, (void)p3, (void)p4, (void)flags, (void)offence, (void)speed, (void)extra, (void)p9;
    ++mEventCount;
    mLastEvent = type;
    mLastEventUnit = unit;
    mLastEventLocation = location;
}

int Speech::FindLocation(const VECTOR3* position) {
    (void)position;
    return -1;
}

// Takes the lowest of 0, 1 and 2 that neither slot holds, so slots 0 and 1 give 2. A repeated key
// gets the first slot's unit again.
void Speech::PickVariant(bool second, int key) {
    int i = 0;
    while (i < 2 && (i == mUnit[0] || i == mUnit[1])) ++i;
    if (key == mUnitKey && mUnit[0] >= 0) i = mUnit[0];
    if (second) {
        mUnit[1] = i;
    } else {
        mUnit[0] = i;
        mUnitKey = key;
    }
}

int Speech::GetPursuitPlayer(const AI::Pursuit* pursuit) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    // Without a pursuit, a speeder or the AI, no player is meant, as for a speeder who is not a
    // local player.
    if (!pursuit || !pursuit->mSpeeder || !ai) return -1;
    for (int p = 0; p < 2; ++p)
        if (ai->GetPlayerEntity(p) == pursuit->mSpeeder) return p;
    return -1;
}
