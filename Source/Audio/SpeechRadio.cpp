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
#include "Source/Game_Objects/Common/Newton.h"
#include "Source/World/Level/LevelData.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"

namespace {

constexpr int kNoLocation = 234;
constexpr int kRepeatFrames = 1200;
constexpr float kMph = 2.23699f;

// Unit indexes come from the pursuit code; one outside a table names no unit.
int32_t callSign(int i) { return i >= 0 && i < 4 ? gUnitCallSigns[i] : 0; }
int32_t wordA(int i) { return i >= 0 && i < 6 ? gUnitWordsA[i] : 0; }
int32_t wordB(int i) { return i >= 0 && i < 6 ? gUnitWordsB[i] : 0; }
int32_t R() { return int32_t(audio::Random() % 100); }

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

int speederMph(const AI::Pursuit* pursuit) {
    const AI::Car* car = speederCar(pursuit);
    return car ? int(car->GetSpeed() * kMph) : 0;
}

}  // namespace

int Speech::frame() { return SimTick; }

bool Speech::OffenceHasVariants(int32_t offence) { return offenceWithVariants(offence); }

int32_t Speech::SpeedBandWord(int32_t mph) {
    if (audio::Setting(kSettingMetricUnits)) mph = int32_t(float(mph) * 1.60931f);
    if (mph >= 340) return 4096;
    if (mph < 100) return 0;
    return 1 << ((mph - 100) / 20);
}

void Speech::pre() {
    if (R() > 50) Say(222, {});
}

void Speech::post() {
    if (R() > 50) Say(222, {});
}

void Speech::tail(int n, int na) {
    if (R() > n) Say(13, {na});
    post();
}

int Speech::pickFreeUnit(int fallback) const {
    for (int i = 0; i < 3; ++i)
        if (i != mUnit[0] && i != mUnit[1]) return i;
    return fallback;
}

void Speech::speedReport(int nb, int cs, int speed, int na) {
    pre();
    if (speed >= 70) Say(15, {nb, cs, SpeedBandWord(speed)});
    else Say(7, {nb, cs});
    if (R() > 20) Say(13, {na});
    post();
}

// One radio call as its script sees it, once the call's first steps ran.
struct Speech::RadioCall {
    int type;
    int flags, offence, speed, extra;
    int location;  // -1: no place to name
    bool known;    // a place to name
    int chance;    // drawn once per call, 0..99
    int repeat;    // 2 when the same unit spoke shortly before, else 1
    int32_t callSign, wordA, wordB;     // the unit's words
    int32_t otherCallSign, otherWordB;  // the unit's or the next unit's, by a random bit
};

void Speech::PlayEvent(int type, int unit, int /*p2*/, int /*p3*/, int /*p4*/, int flags, int offence, int speed,
                       int extra, int /*p9*/, int location) {
    noteRadioCall(type, unit, location);
    offence = spokenOffence(offence);
    if (audio::ReplayPlayback()) return;
    const int chance = R();
    const int nextUnit = int(audio::Random() & 1);
    if (!mEnabled || mStreamState >= mItemLimit) return;
    const int repeat = repeatVariant(unit);
    const int32_t sign = callSign(unit);
    // Three units never name this offence.
    if (uint32_t(offence) == 0x400000 && (sign == 32 || sign == 4 || sign == 2)) offence = 0;
    location = spokenLocation(location, sign);
    if (type < 0 || type > 28) return;
    RadioCall call{};
    call.type = type;
    call.flags = flags, call.offence = offence, call.speed = speed, call.extra = extra;
    call.location = location;
    call.known = location != -1;
    call.chance = chance;
    call.repeat = repeat;
    call.callSign = sign, call.wordA = wordA(unit), call.wordB = wordB(unit);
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
    mLastUnitFrame = frame();
    return repeat;
}

// The place as the radio names it; -1 for none, and for the places one unit
// has no words for in one language.
int Speech::spokenLocation(int location, int32_t sign) {
    if (location == kNoLocation) return -1;
    if (sign == 4 && audio::Setting(kSettingLanguage) == 1 && (location == 90 || location == 40)) return -1;
    return location;
}

void Speech::sayBetweenClicks(int event, std::initializer_list<int32_t> values) {
    pre();
    Say(event, values);
    post();
}

void Speech::runRadioScript(const RadioCall& c) {
    const int32_t sign = c.callSign, wordsA = c.wordA, wordsB = c.wordB;
    const int repeat = c.repeat, extra = c.extra;
    switch (c.type) {
        case 0:
            pre();
            if (c.known) Say(42, {c.location, sign, wordsB, repeat});
            else Say(41, {wordsB, sign, repeat});
            tail(20, wordsA);
            break;
        case 1: sayPursuitStarted(c); break;
        case 2: sayCopJoined(c); break;
        case 3: sayPursuitAnnounced(c); break;
        case 4:
        case 17:
        case 18:
        case 19: sayRoadblockSetUp(c); break;
        case 5: sayBetweenClicks(34, {wordsB, sign, extra}); break;
        case 6: sayBetweenClicks(33, {wordsB, sign, repeat}); break;
        case 7: sayArrest(c); break;
        case 8: sayBetweenClicks(63, {wordsB, sign, repeat}); break;
        case 9: sayBetweenClicks(187, {wordsB, sign, repeat}); break;
        case 10: sayStatus(c); break;
        case 11: sayBetweenClicks(58, {wordsB, sign, repeat}); break;
        case 12:
            pre();
            sayCaught(c);
            post();
            break;
        case 13: sayBetweenClicks(53, {wordsB, sign, repeat}); break;
        case 14: sayBetweenClicks(202, {wordsA}); break;
        case 15: sayBetweenClicks(72, {}); break;
        case 16: sayPlaceOrSpeed(c); break;
        case 20: sayBetweenClicks(37, {wordsB, sign, extra}); break;
        case 21: pre(), Say(31, {repeat, wordsB, sign}), tail(20, wordsA); break;
        case 22: sayBetweenClicks(201, {wordsA}); break;
        case 23: Say(219, {}); break;
        case 24: sayStatusByAnotherUnit(c); break;
        case 25: sayBackupCalled(c); break;
        case 26: sayBetweenClicks(103, {}); break;
        case 27: Say(206, {}); break;
        case 28: pre(), Say(32, {repeat, wordsB, sign}), tail(20, wordsA); break;
        default: break;
    }
}

// The first cop on the suspect: how fast, what it did, or what it drives.
void Speech::sayPursuitStarted(const RadioCall& c) {
    mPursuitStarted = 1;
    if (c.chance > 70 && c.speed >= 100) {
        sayFastSuspect(c);
    } else if (c.flags == 0 || c.chance > 80) {
        speedReport(c.wordB, c.callSign, c.speed, c.wordA);
    } else if (c.chance <= 30 && c.flags != 0x2000) {
        sayOffence(c);
    } else if (c.offence != 0) {
        pre();
        Say(17, {c.wordB, c.callSign, c.extra, c.flags, c.offence});
        if (R() > 50 && c.extra != 1) Say(13, {c.wordA});
        post();
    } else if (c.flags == 0x2000) {
        speedReport(c.wordB, c.callSign, c.speed, c.wordA);
    } else {
        sayOffence(c);
    }
}

// Another cop joins the pursuit.
void Speech::sayCopJoined(const RadioCall& c) {
    if (c.chance > 70 && c.speed >= 100) {
        sayFastSuspect(c);
    } else if (c.offence != 0 && c.flags != 0) {
        pre();
        Say(199, {c.callSign, c.wordB, c.offence, c.flags, c.repeat});
        tail(20, c.wordA);
    } else {
        speedReport(c.wordB, c.callSign, c.speed, c.wordA);
    }
}

void Speech::sayPursuitAnnounced(const RadioCall& c) {
    mPursuitStarted = 1;
    pre();
    Say(11, {c.wordB, c.callSign, c.known ? c.location : 0});
    if (R() <= 20) {
        post();
        return;
    }
    Say(c.chance > 50 ? 86 : 85, {c.wordA});
    post();
}

void Speech::sayFastSuspect(const RadioCall& c) {
    pre();
    Say(15, {c.wordB, c.callSign, SpeedBandWord(c.speed)});
    if (R() > 20) Say(R() <= 50 ? 90 : 91, {c.wordA});
    post();
}

void Speech::sayOffence(const RadioCall& c) {
    pre();
    const int variant = offenceWithVariants(c.offence) ? (R() <= 70 ? 2 : 1) : 1;
    Say(16, {c.wordB, c.callSign, variant, c.flags});
    tail(50, c.wordA);
}

// A roadblock set up, named at its place when it has one.
void Speech::sayRoadblockSetUp(const RadioCall& c) {
    pre();
    if (c.type == 17) {
        if (c.known) {
            Say(40, {c.otherCallSign, c.extra, c.wordB, c.location});
            Say(170, {c.location});
        } else {
            Say(173, {c.otherCallSign, c.extra, c.wordB});
            Say(73, {});
        }
    } else if (c.known) {
        Say(c.type == 4 ? 35 : c.type == 18 ? 38 : 39, {c.otherWordB, c.callSign, c.extra, c.location});
        Say(c.type == 4 ? 71 : 170, {c.location});
    } else {
        Say(c.type == 4 ? 172 : c.type == 18 ? 174 : 175, {c.otherWordB, c.callSign, c.extra});
        Say(c.type == 4 ? 171 : 73, {});
    }
    post();
}

// The suspect caught, by what it drives when the radio has a word for it.
void Speech::sayCaught(const RadioCall& c) {
    if (c.chance > 50 && c.offence != 0) Say(188, {c.wordB, c.callSign, c.offence});
    else Say(178, {1, c.wordB, c.callSign});
}

// The arrest ends the pursuit: the last call, then the race's sound goes quiet
// and the radio says nothing more.
void Speech::sayArrest(const RadioCall& c) {
    Stop();
    Say(206, {});
    Say(221, {});
    if (R() > 50) Say(222, {});
    sayCaught(c);
    if (R() > 20) Say(13, {c.wordA});
    if (R() > 50) Say(222, {});
    audio::gAudio.volumes[kGroupPlayer].value = 0;
    audio::gAudio.volumes[kGroupOpponent].value = 0;
    if (Audio* a = GetSubsystem<Audio>(SLOT_AUDIO)) {
        a->ApplyChannelVolumes();
        a->StopAllSounds();
        a->SetSirensSuspended(true);
    }
    mItemLimit = 0;
}

// The status call takes its three phrasings in turn: the place, the speed band, plain.
void Speech::sayStatus(const RadioCall& c) {
    pre();
    if (mAlternation == 2 && c.known) {
        Say(56, {c.wordB, c.callSign, c.extra, c.location});
        mAlternation = 0;
    } else if (mAlternation == 1 && c.speed > 100) {
        Say(47, {c.wordB, c.callSign, SpeedBandWord(c.speed), c.repeat});
        mAlternation = 2;
    } else {
        Say(50, {c.wordB, c.callSign, c.repeat});
        mAlternation = 1;
    }
    post();
}

// The suspect's place when it is new, else its speed when that is worth a word.
void Speech::sayPlaceOrSpeed(const RadioCall& c) {
    if (c.known && c.chance > 35 && c.location != mLastReported) {
        pre();
        Say(109, {c.location});
        mLastReported = c.location;
        post();
    } else if (c.speed > 100) {
        pre();
        mLastReported = mLastReported == 8 ? 128 : 8;
        Say(112, {mLastReported});
        post();
    } else if (c.speed > 30 && mLastReported != 4) {
        pre();
        mLastReported = 4;
        Say(112, {4});
        post();
    }
}

// A unit not speaking yet gives the status, or the unit asks for it.
void Speech::sayStatusByAnotherUnit(const RadioCall& c) {
    const int other = pickFreeUnit(c.extra);
    pre();
    if (c.chance > 70) Say(25, {gUnitWordsB[5], callSign(other), c.wordA});
    else if (c.chance > 25) Say(23, {c.wordB, c.callSign, c.repeat});
    else Say(28, {c.callSign});
    post();
}

// Backup asked for: a unit not speaking yet is sent.
void Speech::sayBackupCalled(const RadioCall& c) {
    const int other = pickFreeUnit(c.extra);
    pre();
    Say(19, {callSign(other), gUnitWordsB[5], c.wordA});
    post();
}

// ---------------------------------------------------------------- units and places

int Speech::FindLocation(const VECTOR3* position) {
    const LevelManager* level = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    if (!level || !position) return -1;
    const int count = level->GetCount(LT_A);
    for (int i = 0; i < count; ++i) {
        const uint8_t* record = level->GetSpeechLocation(i);
        if (!record) break;
        float v[4];
        int32_t id = 0;
        memcpy(v, record, sizeof v);
        memcpy(&id, record + 16, sizeof id);
        const float dx = position->x - v[0], dy = position->y - v[1], dz = position->z - v[2];
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < v[3]) return id;
    }
    return -1;
}

void Speech::PickVariant(bool second, int key) {
    int i = pickFreeUnit(-1);
    if (i == -1) i = int(audio::Random() % 3);
    if (key == mUnitKey) i = mUnit[0];
    if (second) {
        mUnit[1] = i;
    } else {
        mUnit[0] = i;
        mUnitKey = key;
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
int speederLocation(Speech& s, const AI::Pursuit* pursuit) {
    const AI::Entity* speeder = pursuit ? pursuit->mSpeeder : nullptr;
    const VECTOR3* at = speeder ? speeder->GetPosition() : nullptr;
    if (!at) return -1;
    VECTOR3 flipped{at->x, at->y, -at->z};
    return s.FindLocation(&flipped);
}
}  // namespace

void Speech::ReportPursuitStatus(const AI::Pursuit* pursuit) {
    if (!pursuit || !pursuit->mSpeeder) return;
    const int elapsed = pursuit->GetElapsedFrames();
    const bool twoPlayers = audio::LocalPlayers() >= 2;
    int unit = mUnit[0];
    if (twoPlayers && GetPursuitPlayer(pursuit) != 0) unit = mUnit[1];
    if (!mOpeningReported && elapsed > pursuit->mDuration / 2) {
        if (pursuit->mRoadblockLocation != -1) {
            int event = 21;
            if ((pursuit->mRoadblockLocation == 0 || pursuit->mRoadblockLocation == 2) && R() > 40) event = 28;
            PlayEvent(event, unit, 0, 0, 0, 0, 0, 0, 2, 0, -1);
        } else if (pursuit->mStrategy != 0) {
            PlayEvent(0, unit, 0, 0, 0, 0, 0, 0, 2, 0, speederLocation(*this, pursuit));
        }
        mOpeningReported = 1;
    }
    if (pursuit->mMaxLevel == 0 || float(pursuit->mLevel) / float(pursuit->mMaxLevel) < 0.15f) return;
    const int mph = speederMph(pursuit);
    const AI::Entity* cop = pursuit->mCops[0];
    if (!cop || cop->SquaredDistanceNow(pursuit->mSpeeder) > 75.0f * 75.0f) return;
    if (elapsed <= 10) {
        mSpeedReportStart = mStatusReportStart = 0;
        mSpeedReportDelay = mStatusReportDelay = 100000;
        mSlowReported = 0;
    }
    if (mPursuitFlag1 && !mSpeedCalled && mph > 15) {
        PlayEvent(20, unit, 0, 0, 0, 0, 0, mph, 2, 0, -1);
        mSpeedCalled = 1;
        mStatusReportStart = 0;
        mStatusReportDelay = 100000;
        return;
    }
    if (unit == mUnit[0] && !mSlowReported) {
        const AI::Car* car = speederCar(pursuit);
        const NewtonBody* body = car ? car->GetBodyConst() : nullptr;
        // The car tipped past 60 degrees from its road: out of control.
        if (body && body->roadNormalInBody.y < 0.5f) {
            PlayEvent(11, unit, 0, 0, 0, 0, 0, mph, 2, 0, -1);
            mSlowReported = 1;
            mStatusReportStart = 0;
            mStatusReportDelay = 100000;
        }
    }
    if (mph < 60) return;
    if (elapsed > 10 && !IsStreamPlaying() && mStatusReportStart == 0) {
        mStatusReportStart = elapsed;
        mStatusReportDelay = 900 + int32_t(audio::Random() % 900);
        return;
    }
    if (elapsed - mStatusReportStart <= mStatusReportDelay) return;
    const int location = speederLocation(*this, pursuit);
    // Percent: the hotter the pursuit, the more often call 23 stands in for the status.
    int heatChance = 0;
    if (!twoPlayers) heatChance = mHeatLevel >= 4 ? 80 : (mHeatLevel == 3 ? 60 : (mHeatLevel == 2 ? 30 : 0));
    int event;
    if (pursuit->mCopCount > 1 && R() > 50) event = 24;
    else event = R() > heatChance ? 10 : 23;
    PlayEvent(event, unit, 0, 0, 0, 0, 0, mph, 2, 0, location);
    mStatusReportStart = 0;
    mStatusReportDelay = 100000;
}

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
    PlayEvent(16, U, 0, 0, 0, 0, 0, speederMph(pursuit), 2, 0, speederLocation(*this, pursuit));
    mSpeedReportStart = 0;
    mSpeedReportDelay = 100000;
}
