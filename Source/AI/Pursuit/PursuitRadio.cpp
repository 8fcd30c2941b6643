// The pursuit code's radio calls (see PursuitRadio.h).
#include "Source/AI/Pursuit/PursuitRadio.h"

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/SystemManager.h"

namespace AI {

namespace {
// Turns pursuit events into calls on the game's speech subsystem. SpeederUnit maps a human
// player's car to that player's unit, and RadioCall drops a negative unit, so RadioPursuitEnded
// need not check who was chased. CarWord and ColourWord fall back to 0 for an entity that is not a
// car.
GameRadio* speech() { return GetGameRadio(); }
int localPlayers() {
    GameRules* rules = GetGameRules();
    return rules ? rules->GetSetting(kSettingHumanPlayers) : 1;
}
}  // namespace

int SpeederUnit(const Entity* speeder) {
    GameRadio* s = speech();
    System* ai = GetSubsystem<System>(SLOT_AI);
    if (!s || !ai || !speeder) return -1;
    // With one local player only player entity 0 can match; the second unit is not considered.
    if (localPlayers() <= 1) return ai->GetPlayerEntity(0) == speeder ? s->mUnit[0] : -1;
    if (ai->GetPlayerEntity(0) == speeder) return s->mUnit[0];
    if (ai->GetPlayerEntity(1) == speeder) return s->mUnit[1];
    return -1;
}

void RadioCall(int event, int unit, int flags, int offence, int speed, int extra, int location) {
    GameRadio* s = speech();
    if (!s || unit < 0) return;
    s->PlayEvent(event, unit, flags, offence, speed, extra, location);
}

void RadioPursuitEnded(const Pursuit* pursuit, int event) {
    GameRules* rules = GetGameRules();
    const int raceType = rules ? rules->GetSetting(kSettingRaceType) : 0;
    if (!pursuit || raceType == 4 || raceType == 10) return;
    const int unit = SpeederUnit(pursuit->mSpeeder);
    // The flag is cleared even when the speeder has no unit and the call below is dropped, but not
    // in race types 4 and 10, which have already returned.
    if (GameRadio* s = speech(); s && localPlayers() <= 1) s->mPursuitFlag2 = 0;
    RadioCall(event, unit, 0, 0, 0, 2, -1);
}

int CarWord(const Entity* car) {
    const Car* c = car ? car->AsCarConst() : nullptr;
    return c ? c->mModelId : 0;
}

int ColourWord(const Entity* car) {
    const Car* c = car ? car->AsCarConst() : nullptr;
    return c ? static_cast<int>(GetPaintColourBit(c->mPaintColourId)) : 0;
}

}  // namespace AI
