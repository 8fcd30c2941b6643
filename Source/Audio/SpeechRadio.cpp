// The police radio: which event each radio call asks for, with which value
// words, and the periodic pursuit reports (see Speech.h).
#include <cmath>
#include <cstring>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Audio/Audio.h"
#include "Source/Audio/AudioModule.h"
#include "Source/Audio/Speech.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/LevelData.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"

namespace {

// PlayEvent's spokenLocation turns this id into -1, so the scripts use the wording that names no
// place.
constexpr int kNoLocation = 234;
constexpr int kRepeatFrames = 1200;
// Metres per second to miles per hour: a speed of 30 gives 67.1, which speederMph cuts to 67.
constexpr float kMph = 2.23699f;

// Unit indexes come from the pursuit code; one outside a table names no unit.
int32_t callSign(int i) { return i >= 0 && i < 4 ? gUnitCallSigns[i] : 0; }
// PlayEvent also asks for unit + 1 on a random bit, so unit 3 can give index 4. That still lies
// inside these six words but past the four call signs, where callSign gives 0.
int32_t wordA(int i) { return i >= 0 && i < 6 ? gUnitWordsA[i] : 0; }
int32_t wordB(int i) { return i >= 0 && i < 6 ? gUnitWordsB[i] : 0; }
// A roll from 0 to 99. A test R() > n passes for n + 1 to 99, so R() > 50 holds 49 times in 100
// and R() > 20 holds 79 times. Each use draws again and moves the audio generator on.
int32_t R() { return int32_t(audio::Random() % 100); }

// The match is exact, not a mask test: 2 and 4 have variants, but the combined value 6 does not.
bool offenceWithVariants(int32_t k) {
    switch (uint32_t(k)) {
        case 2: case 4: case 16: case 64: case 128: case 256: case 512: case 4096: case 0x4000: case 0x400000:
        case 0x2000000: case 0x4000000: case 0x20000000: return true;
        default: return false;
    }
}

const AI::Car* speederCar(const AI::Pursuit* pursuit) {
    return pursuit && pursuit->mSpeeder ? pursuit->mSpeeder->AsCarConst() : nullptr;
}

// Without a car the speed is 0, which keeps the pursuit reports below their speed thresholds. The
// fraction is cut off, not rounded.
int speederMph(const AI::Pursuit* pursuit) {
    const AI::Car* car = speederCar(pursuit);
    return car ? int(car->GetSpeed() * kMph) : 0;
}

}  // namespace

int Speech::frame() { return SimTick; }

bool Speech::OffenceHasVariants(int32_t offence) { return offenceWithVariants(offence); }

// The result is one bit per band of 20, from 100 up. 150 gives (150 - 100) / 20 = 2 and so the
// word 4; 339 gives 1 << 11 = 2048, and from 340 up the word stays 4096.
int32_t Speech::SpeedBandWord(int32_t mph) {
    // Conversion comes before the banding, so the bands are km/h in metric: 100 mph becomes 160
    // and gives the word 8, where in miles it gives 1. The callers' own thresholds stay in mph.
    if (audio::Setting(kSettingMetricUnits)) mph = int32_t(float(mph) * 1.60931f);
    if (mph >= 340) return 4096;
    // This has to come before the shift: a speed of 60 would give a shift count of -2, which C++
    // leaves undefined.
    if (mph < 100) return 0;
    return 1 << ((mph - 100) / 20);
}

// The clicks before and after a call are drawn separately, so a call can have both, either one or
// neither.
void Speech::pre() {
    if (R() > 50) Say(PHRASE_CLICK, {});
}

void Speech::post() {
    if (R() > 50) Say(PHRASE_CLICK, {});
}

// n is the roll the sign-off must beat: tail(20) signs off 79 times in 100, tail(50) 49 times. The
// closing click is included, so a script that ends with tail must not call post as well.
void Speech::tail(int n, int na) {
    if (R() > n) Say(PHRASE_SIGN_OFF, {na});
    post();
}

// Gives the lowest of units 0 to 2 that neither pursuit slot holds: with slots 0 and 2 taken it
// gives 1.
int Speech::pickFreeUnit(int fallback) const {
    for (int i = 0; i < 3; ++i)
        if (i != mUnit[0] && i != mUnit[1]) return i;
    return fallback;
}

// From 70 mph the band is said. In metric 70 mph is 112 km/h and gives band word 1; in miles, 70
// to 99 gives band word 0.
void Speech::speedReport(int nb, int cs, int speed, int na) {
    pre();
    if (speed >= 70) Say(PHRASE_SUSPECT_SPEED_BAND, {nb, cs, SpeedBandWord(speed)});
    else Say(PHRASE_SUSPECT_SPEEDING, {nb, cs});
    if (R() > 20) Say(PHRASE_SIGN_OFF, {na});
    post();
}

// One radio call as its script sees it, once the call's first steps ran.
struct Speech::RadioCall {
    int type;
    // offence has already been through spokenOffence, so 0 also covers offences the radio has no
    // words for. speed is in mph, whatever units the player chose.
    int flags, offence, speed, extra;
    int location;  // -1: no place to name
    bool known;    // a place to name
    int chance;    // drawn once per call, 0..99
    int repeat;    // 2 when the same unit spoke shortly before, else 1
    int32_t callSign, wordA, wordB;     // the unit's words
    int32_t otherCallSign, otherWordB;  // the unit's or the next unit's, by a random bit
};

// Notes the call, filters it, then gathers everything the scripts need in one RadioCall. The note
// comes first, so the counters move even for calls that are refused below.
void Speech::PlayEvent(int type, int unit, int flags, int offence, int speed, int extra, int location) {
    noteRadioCall(type, unit, location);
    offence = spokenOffence(offence);
    if (audio::ReplayPlayback()) return;
    // Both draws come before the enabled test, so a call refused there still moves the generator
    // on by two. Calls during replay playback draw nothing.
    const int chance = R();
    const int nextUnit = int(audio::Random() & 1);
    // A busy stream drops the call; it is not kept for later. An item limit of 0, as sayArrest
    // leaves it, refuses every stream state from 0 up.
    if (!mEnabled || mStreamState >= mItemLimit) return;
    // This updates the last speaker, so it stays below the test above: a call dropped there must
    // not make the unit's next one count as a repeat.
    const int repeat = repeatVariant(unit);
    const int32_t sign = callSign(unit);
    // Three units never name this offence.
    if (uint32_t(offence) == 0x400000 && (sign == 32 || sign == 4 || sign == 2)) offence = 0;
    location = spokenLocation(location, sign);
    if (type < 0 || type >= RADIO_CALL_TYPES) return;
    RadioCall call{};
    call.type = type;
    call.flags = flags, call.offence = offence, call.speed = speed, call.extra = extra;
    call.location = location;
    call.known = location != -1;
    call.chance = chance;
    call.repeat = repeat;
    call.callSign = sign, call.wordA = wordA(unit), call.wordB = wordB(unit);
    // Adding 0 or 1 makes the other words belong to this unit half the time and to the next one
    // otherwise. An index past the table gives 0.
    call.otherCallSign = callSign(unit + nextUnit), call.otherWordB = wordB(unit + nextUnit);
    runRadioScript(call);
}

// What the radio was asked last, whether or not anything is said.
void Speech::noteRadioCall(int type, int unit, int location) {
    ++mEventCount;
    mLastEvent = type;
    mLastEventUnit = unit;
    mLastEventLocation = location;
}

// Offences the radio has no words for count as none.
int Speech::spokenOffence(int offence) {
    const bool anotherLanguage = audio::Setting(kSettingLanguage) != 0;
    // 0x80000 keeps its words only while the language setting is 0; the other three are dropped in
    // every language.
    if (offence == 0x800 || offence == 8 || offence == 0x100000 || (offence == 0x80000 && anotherLanguage)) return 0;
    return offence;
}

// 2 when the unit spoke last and fewer than 1200 frames ago, else 1.
int Speech::repeatVariant(int unit) {
    int repeat = 1;
    if (unit == mLastUnit) {
        repeat = frame() - mLastUnitFrame < kRepeatFrames ? 2 : 1;
    } else {
        mLastUnit = unit;
    }
    // The stamp is renewed on every call, so the window runs from the latest one: the same unit at
    // frames 0, 1000 and 2000 gives 1, 2, 2. If another unit speaks in between, the count starts
    // again at 1.
    mLastUnitFrame = frame();
    return repeat;
}

// The place as the radio names it; -1 for none, and for the places one unit
// has no words for in one language.
int Speech::spokenLocation(int location, int32_t sign) {
    if (location == kNoLocation) return -1;
    // The test is on the call sign word, not the unit index, so the rule follows the word to
    // whichever unit the shuffle gave it.
    if (sign == 4 && audio::Setting(kSettingLanguage) == 1 && (location == 90 || location == 40)) return -1;
    return location;
}

void Speech::sayBetweenClicks(int event, std::initializer_list<int32_t> values) {
    pre();
    Say(event, values);
    post();
}

namespace {
// The words a simple call's phrase takes.
enum class CallWords { None, Closing, UnitRepeat, UnitExtra };
// The calls that say one phrase between the clicks.
struct SimpleCall {
    RadioCallType call;
    RadioPhrase phrase;
    CallWords words;
};
// runRadioScript searches this table before its switch, so a call listed here never reaches a case
// there. A call that needs only one phrase between clicks takes a row here and no code.
constexpr SimpleCall kSimpleCalls[] = {
    {RADIO_ROADBLOCK_STRUCK, PHRASE_ROADBLOCK_STRUCK, CallWords::UnitExtra},
    {RADIO_ROADBLOCK_PASSED, PHRASE_ROADBLOCK_PASSED, CallWords::UnitRepeat},
    {RADIO_ESCAPED_FAR, PHRASE_ESCAPED_FAR, CallWords::UnitRepeat},
    {RADIO_ESCAPED, PHRASE_ESCAPED, CallWords::UnitRepeat},
    {RADIO_OUT_OF_CONTROL, PHRASE_OUT_OF_CONTROL, CallWords::UnitRepeat},
    {RADIO_HELICOPTER_CALLED, PHRASE_HELICOPTER_CALLED, CallWords::UnitRepeat},
    {RADIO_HELICOPTER_REFUSED, PHRASE_HELICOPTER_REFUSED, CallWords::Closing},
    {RADIO_HELICOPTER_ARRIVED, PHRASE_HELICOPTER_ARRIVED, CallWords::None},
    {RADIO_SPEED, PHRASE_SPEED, CallWords::UnitExtra},
    {RADIO_ROADBLOCK_REFUSED, PHRASE_ROADBLOCK_REFUSED, CallWords::Closing},
    {RADIO_HELICOPTER_LEAVING, PHRASE_HELICOPTER_LEAVING, CallWords::None},
};
}  // namespace

// The table of simple calls is tried first, then the switch for calls with a script of their own.
// Value words are positional and their order differs from phrase to phrase, so an argument list
// can't be copied from one phrase to another.
void Speech::runRadioScript(const RadioCall& c) {
    const int32_t sign = c.callSign, wordsA = c.wordA, wordsB = c.wordB;
    const int repeat = c.repeat;
    for (const SimpleCall& simple : kSimpleCalls) {
        if (simple.call != c.type) continue;
        switch (simple.words) {
            case CallWords::None: sayBetweenClicks(simple.phrase, {}); break;
            case CallWords::Closing: sayBetweenClicks(simple.phrase, {wordsA}); break;
            case CallWords::UnitRepeat: sayBetweenClicks(simple.phrase, {wordsB, sign, repeat}); break;
            case CallWords::UnitExtra: sayBetweenClicks(simple.phrase, {wordsB, sign, c.extra}); break;
        }
        return;
    }
    switch (c.type) {
        case RADIO_POSITION:
            pre();
            // With a place the call sign comes before word B; without one, word B comes first.
            if (c.known) Say(PHRASE_POSITION_AT, {c.location, sign, wordsB, repeat});
            else Say(PHRASE_POSITION, {wordsB, sign, repeat});
            tail(20, wordsA);
            break;
        case RADIO_PURSUIT_STARTED: sayPursuitStarted(c); break;
        case RADIO_PURSUIT_AGAIN: sayCopJoined(c); break;
        case RADIO_PURSUIT_ANNOUNCED: sayPursuitAnnounced(c); break;
        case RADIO_ROADBLOCK:
        case RADIO_ROADBLOCK_STRIP:
        case RADIO_ROADBLOCK_STRIP_OFF_ROAD:
        case RADIO_ROADBLOCK_STRIP_ON_ROAD: sayRoadblockSetUp(c); break;
        case RADIO_PLAYER_BUSTED: sayArrest(c); break;
        case RADIO_STATUS: sayStatus(c); break;
        // sayCaught makes no clicks itself, because sayArrest shares it and places its own. They
        // are added here.
        case RADIO_BUSTED:
            pre();
            sayCaught(c);
            post();
            break;
        case RADIO_PLACE_OR_SPEED: sayPlaceOrSpeed(c); break;
        case RADIO_ROADBLOCK_REQUESTED:
            pre(), Say(PHRASE_ROADBLOCK_REQUESTED, {repeat, wordsB, sign}), tail(20, wordsA);
            break;
        case RADIO_STATUS_SHORT: Say(PHRASE_STATUS_SHORT, {}); break;
        case RADIO_STATUS_OTHER_UNIT: sayStatusByAnotherUnit(c); break;
        case RADIO_BACKUP_CALLED: sayBackupCalled(c); break;
        case RADIO_OTHER_BUSTED: Say(PHRASE_PURSUIT_OVER, {}); break;
        case RADIO_ROADBLOCK_REQUESTED_STRIP:
            pre(), Say(PHRASE_ROADBLOCK_REQUESTED_STRIP, {repeat, wordsB, sign}), tail(20, wordsA);
            break;
        // A type without a script says nothing, though noteRadioCall has already counted it.
        default: break;
    }
}

// The first cop on the suspect: how fast, what it did, or what it drives.
void Speech::sayPursuitStarted(const RadioCall& c) {
    mPursuitStarted = 1;
    // One roll serves the whole chain, so the order of the tests matters. Roll 85 at 120 mph takes
    // the fast call; at 90 mph it falls through to the speed report. Roll 50 with flags 4 and
    // offence 16 names the car.
    if (c.chance > 70 && c.speed >= 100) {
        sayFastSuspect(c);
    } else if (c.flags == 0 || c.chance > 80) {
        speedReport(c.wordB, c.callSign, c.speed, c.wordA);
    } else if (c.chance <= 30 && c.flags != 0x2000) {
        sayOffence(c);
    } else if (c.offence != 0) {
        pre();
        Say(PHRASE_SUSPECT_CAR, {c.wordB, c.callSign, c.extra, c.flags, c.offence});
        if (R() > 50 && c.extra != 1) Say(PHRASE_SIGN_OFF, {c.wordA});
        post();
    } else if (c.flags == 0x2000) {
        // Flags of exactly 0x2000 never reach sayOffence: the low-roll branch excludes them and
        // this one catches the rest.
        speedReport(c.wordB, c.callSign, c.speed, c.wordA);
    } else {
        // The offence is 0 here, so sayOffence uses variant 1.
        sayOffence(c);
    }
}

// Another cop joins the pursuit.
void Speech::sayCopJoined(const RadioCall& c) {
    if (c.chance > 70 && c.speed >= 100) {
        sayFastSuspect(c);
    } else if (c.offence != 0 && c.flags != 0) {
        pre();
        Say(PHRASE_PURSUIT_JOINED_CAR, {c.callSign, c.wordB, c.offence, c.flags, c.repeat});
        tail(20, c.wordA);
    } else {
        speedReport(c.wordB, c.callSign, c.speed, c.wordA);
    }
}

void Speech::sayPursuitAnnounced(const RadioCall& c) {
    mPursuitStarted = 1;
    pre();
    // The phrase takes a fixed three words, so an unknown place is passed as 0 and not as -1.
    Say(PHRASE_PURSUIT_ANNOUNCED, {c.wordB, c.callSign, c.known ? c.location : 0});
    if (R() <= 20) {
        post();
        return;
    }
    // The closing is chosen by the call's single roll, while whether there is one was a fresh draw
    // above: 21 times in 100 there is none.
    Say(c.chance > 50 ? PHRASE_ANNOUNCED_CLOSE_2 : PHRASE_ANNOUNCED_CLOSE_1, {c.wordA});
    post();
}

void Speech::sayFastSuspect(const RadioCall& c) {
    pre();
    Say(PHRASE_SUSPECT_SPEED_BAND, {c.wordB, c.callSign, SpeedBandWord(c.speed)});
    // Two separate draws: the first decides whether there is a closing, the second which one.
    if (R() > 20) Say(R() <= 50 ? PHRASE_FAST_CLOSE_1 : PHRASE_FAST_CLOSE_2, {c.wordA});
    post();
}

void Speech::sayOffence(const RadioCall& c) {
    pre();
    // An offence with variants takes the second 71 times in 100. For the others the roll is not
    // drawn at all.
    const int variant = offenceWithVariants(c.offence) ? (R() <= 70 ? 2 : 1) : 1;
    Say(PHRASE_OFFENCE, {c.wordB, c.callSign, variant, c.flags});
    tail(50, c.wordA);
}

// A roadblock set up, named at its place when it has one.
void Speech::sayRoadblockSetUp(const RadioCall& c) {
    pre();
    const bool plain = c.type == RADIO_ROADBLOCK, offRoad = c.type == RADIO_ROADBLOCK_STRIP_OFF_ROAD;
    // This type has its own word layout: it leads with the call sign that may be the next unit's
    // and keeps this unit's word B. The other three types do the reverse, with the other word B
    // first and this unit's own call sign.
    if (c.type == RADIO_ROADBLOCK_STRIP) {
        if (c.known) {
            Say(PHRASE_STRIP_AT, {c.otherCallSign, c.extra, c.wordB, c.location});
            Say(PHRASE_ROADBLOCK_PLACE, {c.location});
        } else {
            Say(PHRASE_STRIP, {c.otherCallSign, c.extra, c.wordB});
            Say(PHRASE_ROADBLOCK_READY, {});
        }
    } else if (c.known) {
        Say(plain ? PHRASE_ROADBLOCK_AT : offRoad ? PHRASE_STRIP_OFF_ROAD_AT : PHRASE_STRIP_ON_ROAD_AT,
            {c.otherWordB, c.callSign, c.extra, c.location});
        Say(plain ? PHRASE_ROADBLOCK_AT_PLACE : PHRASE_ROADBLOCK_PLACE, {c.location});
    } else {
        Say(plain ? PHRASE_ROADBLOCK : offRoad ? PHRASE_STRIP_OFF_ROAD : PHRASE_STRIP_ON_ROAD,
            {c.otherWordB, c.callSign, c.extra});
        Say(plain ? PHRASE_ROADBLOCK_SET : PHRASE_ROADBLOCK_READY, {});
    }
    post();
}

// The suspect caught, by what it drives when the radio has a word for it.
void Speech::sayCaught(const RadioCall& c) {
    // A filtered offence is 0 by now, so it takes the plain phrase whatever the roll.
    if (c.chance > 50 && c.offence != 0) Say(PHRASE_CAUGHT_CAR, {c.wordB, c.callSign, c.offence});
    else Say(PHRASE_CAUGHT, {1, c.wordB, c.callSign});
}

// The arrest ends the pursuit: the last call, then the race's sound goes quiet
// and the radio says nothing more.
void Speech::sayArrest(const RadioCall& c) {
    // The stream is stopped before the arrest's phrases are requested, so they come after whatever
    // was playing.
    Stop();
    Say(PHRASE_PURSUIT_OVER, {});
    Say(PHRASE_DISPATCH, {});
    if (R() > 50) Say(PHRASE_CLICK, {});
    sayCaught(c);
    if (R() > 20) Say(PHRASE_SIGN_OFF, {c.wordA});
    if (R() > 50) Say(PHRASE_CLICK, {});
    // The values are set before ApplyChannelVolumes is called below, and they are set even when
    // there is no Audio subsystem.
    audio::gAudio.volumes[kGroupPlayer].value = 0;
    audio::gAudio.volumes[kGroupOpponent].value = 0;
    if (Audio* a = GetSubsystem<Audio>(SLOT_AUDIO)) {
        a->ApplyChannelVolumes();
        a->StopAllSounds();
        a->SetSirensSuspended(true);
    }
    // This is what silences the radio: PlayEvent refuses any stream state at or above the limit,
    // and an idle stream's 0 now counts as that. It lasts until the limit is raised again.
    mItemLimit = 0;
}

// The status call takes its three phrasings in turn: the place, the speed band, plain.
void Speech::sayStatus(const RadioCall& c) {
    pre();
    // From 0 the turn runs plain, speed band, place, and back to 0. A phrasing whose condition
    // fails gives way to the plain one and sets the turn to 1: at turn 2 without a known place,
    // the plain status is said and the speed band is next.
    if (mAlternation == 2 && c.known) {
        Say(PHRASE_STATUS_AT, {c.wordB, c.callSign, c.extra, c.location});
        mAlternation = 0;
    } else if (mAlternation == 1 && c.speed > 100) {
        Say(PHRASE_STATUS_SPEED, {c.wordB, c.callSign, SpeedBandWord(c.speed), c.repeat});
        mAlternation = 2;
    } else {
        Say(PHRASE_STATUS, {c.wordB, c.callSign, c.repeat});
        mAlternation = 1;
    }
    post();
}

// The suspect's place when it is new, else its speed when that is worth a word.
void Speech::sayPlaceOrSpeed(const RadioCall& c) {
    // mLastReported holds either a place or the last speed word. Once a speed word has replaced
    // place 17, place 17 counts as new and can be named again.
    if (c.known && c.chance > 35 && c.location != mLastReported) {
        pre();
        Say(PHRASE_SUSPECT_PLACE, {c.location});
        mLastReported = c.location;
        post();
    } else if (c.speed > 100) {
        pre();
        // Fast suspects alternate between two words: after a place comes 8, then 128, then 8
        // again.
        mLastReported = mLastReported == 8 ? 128 : 8;
        Say(PHRASE_SUSPECT_SPEED_WORD, {mLastReported});
        post();
    } else if (c.speed > 30 && mLastReported != 4) {
        // From 31 to 100 mph the word 4 is said once, then not again until a place or a fast word
        // has been reported in between. At 30 mph or less nothing is said.
        pre();
        mLastReported = 4;
        Say(PHRASE_SUSPECT_SPEED_WORD, {4});
        post();
    }
}

// A unit not speaking yet gives the status, or the unit asks for it.
void Speech::sayStatusByAnotherUnit(const RadioCall& c) {
    const int other = pickFreeUnit(c.extra);
    pre();
    // The single roll splits three ways: 71 to 99 another unit reports, 26 to 70 the status is
    // asked for, 0 to 25 only the call sign is said. Word B comes from slot 5, not from the picked
    // unit's own slot.
    if (c.chance > 70) Say(PHRASE_STATUS_BY_OTHER_UNIT, {gUnitWordsB[5], callSign(other), c.wordA});
    else if (c.chance > 25) Say(PHRASE_STATUS_ASKED, {c.wordB, c.callSign, c.repeat});
    else Say(PHRASE_STATUS_CALL_SIGN, {c.callSign});
    post();
}

// Backup asked for: a unit not speaking yet is sent.
void Speech::sayBackupCalled(const RadioCall& c) {
    const int other = pickFreeUnit(c.extra);
    pre();
    Say(PHRASE_BACKUP_SENT, {callSign(other), gUnitWordsB[5], c.wordA});
    post();
}

// ---------------------------------------------------------------- units and places

int Speech::FindLocation(const VECTOR3* position) {
    const LevelManager* level = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    if (!level || !position) return -1;
    const int count = level->GetCount(LT_A);
    for (int i = 0; i < count; ++i) {
        const uint8_t* record = level->GetSpeechLocation(i);
        // The first missing record ends the search, even if the count promised more.
        if (!record) break;
        float v[4];
        int32_t id = 0;
        // A record is four floats, the centre and the radius, then the id at byte 16. Copying
        // avoids reading floats and integers through a byte pointer that may not be aligned for
        // them.
        memcpy(v, record, sizeof v);
        memcpy(&id, record + 16, sizeof id);
        const float dx = position->x - v[0], dy = position->y - v[1], dz = position->z - v[2];
        // The first sphere that holds the point wins, not the nearest, so the level's order
        // decides where places overlap. A point exactly on the radius is outside.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < v[3]) return id;
    }
    return -1;
}

void Speech::PickVariant(bool second, int key) {
    int i = pickFreeUnit(-1);
    if (i == -1) i = int(audio::Random() % 3);
    // The same key as the last first-slot pick keeps its unit, so a pursuit isn't handed to a new
    // voice. This overrides the pick above.
    if (key == mUnitKey) i = mUnit[0];
    if (second) {
        mUnit[1] = i;
    } else {
        mUnit[0] = i;
        mUnitKey = key;
        // Lets ReportPursuitStatus make its opening report again. Only a first-slot pick does
        // this, even when the key is unchanged.
        mOpeningReported = 0;
    }
}

int Speech::GetPursuitPlayer(const AI::Pursuit* pursuit) {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    if (!pursuit || !pursuit->mSpeeder || !ai) return -1;
    for (int p = 0; p < 2; ++p)
        if (ai->GetPlayerEntity(p) == pursuit->mSpeeder) return p;
    return -1;
}

// ---------------------------------------------------------------- reports

namespace {
// Speech locations use the opposite sign of z from entity positions, so a car at (10, 2, -30) is
// looked up at (10, 2, 30). Without the flip the search would test the mirrored point.
int speederLocation(Speech& s, const AI::Pursuit* pursuit) {
    const AI::Entity* speeder = pursuit ? pursuit->mSpeeder : nullptr;
    const VECTOR3* at = speeder ? speeder->GetPosition() : nullptr;
    if (!at) return -1;
    VECTOR3 flipped{at->x, at->y, -at->z};
    return s.FindLocation(&flipped);
}
}  // namespace

// Runs in stages: the opening report, the level and distance gates, the one-time calls, then the
// timed status. The early returns make the order matter: the opening report is made even when the
// first cop is far away, the later ones are not.
void Speech::ReportPursuitStatus(const AI::Pursuit* pursuit) {
    if (!pursuit || !pursuit->mSpeeder) return;
    const int elapsed = pursuit->GetElapsedFrames();
    const bool twoPlayers = audio::LocalPlayers() >= 2;
    int unit = mUnit[0];
    // With two players, any pursuit not after player 0 uses the second unit, including one for
    // which GetPursuitPlayer gives -1.
    if (twoPlayers && GetPursuitPlayer(pursuit) != 0) unit = mUnit[1];
    if (!mOpeningReported && elapsed > pursuit->mDuration / 2) {
        if (pursuit->mRoadblockLocation != -1) {
            int event = RADIO_ROADBLOCK_REQUESTED;
            // A roadblock location of 0 or 2 asks for the strip 59 times in 100. For other
            // locations no roll is drawn.
            if ((pursuit->mRoadblockLocation == 0 || pursuit->mRoadblockLocation == 2) && R() > 40)
                event = RADIO_ROADBLOCK_REQUESTED_STRIP;
            PlayEvent(event, unit, 0, 0, 0, 2, -1);
        } else if (pursuit->mStrategy != 0) {
            PlayEvent(RADIO_POSITION, unit, 0, 0, 0, 2, speederLocation(*this, pursuit));
        }
        // Set even when neither branch spoke, so the opening gets one chance: with a duration of
        // 600 that is the first pass after frame 300.
        mOpeningReported = 1;
    }
    // The zero test guards the division. Below 15 percent of the top level nothing more is said:
    // level 2 of 20 is 0.10 and stops here, level 4 goes on.
    if (pursuit->mMaxLevel == 0 || float(pursuit->mLevel) / float(pursuit->mMaxLevel) < 0.15f) return;
    const int mph = speederMph(pursuit);
    const AI::Entity* cop = pursuit->mCops[0];
    if (!cop || cop->SquaredDistanceNow(pursuit->mSpeeder) > 75.0f * 75.0f) return;
    // A start of 0 marks a timer as not running, and the delay of 100000 keeps the elapsed time
    // from passing for a due report until a real delay is drawn.
    if (elapsed <= 10) {
        mSpeedReportStart = mStatusReportStart = 0;
        mSpeedReportDelay = mStatusReportDelay = 100000;
        mSlowReported = 0;
    }
    if (mPursuitFlag1 && !mSpeedCalled && mph > 15) {
        PlayEvent(RADIO_SPEED, unit, 0, 0, mph, 2, -1);
        mSpeedCalled = 1;
        // Clearing the status timer here puts a full new wait between this call and the next
        // status.
        mStatusReportStart = 0;
        mStatusReportDelay = 100000;
        return;
    }
    if (unit == mUnit[0] && !mSlowReported) {
        const AI::Car* car = speederCar(pursuit);
        const NewtonBody* body = car ? car->GetBodyConst() : nullptr;
        // The car tipped past 60 degrees from its road: out of control.
        if (body && body->roadNormalInBody.y < 0.5f) {
            PlayEvent(RADIO_OUT_OF_CONTROL, unit, 0, 0, mph, 2, -1);
            mSlowReported = 1;
            // Unlike the speed call above, this goes on, so at 60 mph or more the same pass can
            // already start a new wait.
            mStatusReportStart = 0;
            mStatusReportDelay = 100000;
        }
    }
    if (mph < 60) return;
    // The wait starts only once the stream is idle, so a report is spaced from the speech before
    // it. Started at 1000 with a delay of 1200, it is due after frame 2200. Delays run from 900 to
    // 1799 frames.
    if (elapsed > 10 && !IsStreamPlaying() && mStatusReportStart == 0) {
        mStatusReportStart = elapsed;
        mStatusReportDelay = 900 + int32_t(audio::Random() % 900);
        return;
    }
    if (elapsed - mStatusReportStart <= mStatusReportDelay) return;
    const int location = speederLocation(*this, pursuit);
    // Percent: the hotter the pursuit, the more often the short status stands in for the status.
    int heatChance = 0;
    // Heat 3 gives 60, so a roll of 0 to 60 picks the short status, 61 times in 100. With a chance
    // of 0 the short one still comes on a roll of 0.
    if (!twoPlayers) heatChance = mHeatLevel >= 4 ? 80 : (mHeatLevel == 3 ? 60 : (mHeatLevel == 2 ? 30 : 0));
    int event;
    if (pursuit->mCopCount > 1 && R() > 50) event = RADIO_STATUS_OTHER_UNIT;
    else event = R() > heatChance ? RADIO_STATUS : RADIO_STATUS_SHORT;
    PlayEvent(event, unit, 0, 0, mph, 2, location);
    mStatusReportStart = 0;
    mStatusReportDelay = 100000;
}

// Works on the same two-step timer as the status: one pass with an idle stream draws a wait of 300
// to 1499 frames, a later pass speaks. The timer is cleared at the start of a pursuit by
// ReportPursuitStatus, not here, and the first slot's unit does the talking.
void Speech::ReportSuspectSpeed(const AI::Pursuit* pursuit) {
    if (!pursuit || !pursuit->mSpeeder) return;
    const int U = mUnit[0];
    const int T = pursuit->GetElapsedFrames();
    if (!IsStreamPlaying() && mSpeedReportStart == 0) {
        mSpeedReportStart = T;
        mSpeedReportDelay = 300 + int32_t(audio::Random() % 1200);
        return;
    }
    if (T - mSpeedReportStart <= mSpeedReportDelay) return;
    PlayEvent(RADIO_PLACE_OR_SPEED, U, 0, 0, speederMph(pursuit), 2, speederLocation(*this, pursuit));
    // Back to not running, so the next pass with an idle stream draws a fresh delay.
    mSpeedReportStart = 0;
    mSpeedReportDelay = 100000;
}
