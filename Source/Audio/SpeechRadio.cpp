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

void Speech::PlayEvent(int type, int U, int p2, int p3, int p4, int F, int K, int S, int E, int p9, int L) {
    (void)p2, (void)p3, (void)p4, (void)p9;
    ++mEventCount;
    mLastEvent = type;
    mLastEventUnit = U;
    mLastEventLocation = L;
    const bool setting17 = audio::Setting(kSettingLanguage) != 0;
    if (K == 0x800 || K == 8 || K == 0x100000 || (K == 0x80000 && setting17)) K = 0;
    if (audio::ReplayPlayback()) return;
    const int A = R();
    const int r = int(audio::Random() & 1);
    if (!mEnabled || mStreamState >= mItemLimit) return;
    int V = 1;
    if (U == mLastUnit) {
        V = frame() - mLastUnitFrame < kRepeatFrames ? 2 : 1;
    } else {
        mLastUnit = U;
    }
    mLastUnitFrame = frame();
    const int32_t CS = callSign(U), NB = wordB(U), NA = wordA(U);
    const int32_t CS2 = callSign(U + r), NB2 = wordB(U + r);
    if (uint32_t(K) == 0x400000 && (CS == 32 || CS == 4 || CS == 2)) K = 0;
    if (L == kNoLocation) L = -1;
    if (CS == 4 && audio::Setting(kSettingLanguage) == 1 && (L == 90 || L == 40)) L = -1;
    const bool known = L != -1;
    if (type < 0 || type > 28) return;

    auto offenceCall = [&] {
        pre();
        const int V2 = offenceWithVariants(K) ? (R() <= 70 ? 2 : 1) : 1;
        Say(16, {NB, CS, V2, F});
        tail(50, NA);
    };
    auto fastBranch = [&] {
        pre();
        Say(15, {NB, CS, SpeedBandWord(S)});
        if (R() > 20) Say(R() <= 50 ? 90 : 91, {NA});
        post();
    };

    switch (type) {
        case 0:
            pre();
            if (known) Say(42, {L, CS, NB, V});
            else Say(41, {NB, CS, V});
            tail(20, NA);
            break;
        case 1:
            mPursuitStarted = 1;
            if (A > 70 && S >= 100) {
                fastBranch();
            } else if (F == 0 || A > 80) {
                speedReport(NB, CS, S, NA);
            } else if (A <= 30 && F != 0x2000) {
                offenceCall();
            } else if (K != 0) {
                pre();
                Say(17, {NB, CS, E, F, K});
                if (R() > 50 && E != 1) Say(13, {NA});
                post();
            } else if (F == 0x2000) {
                speedReport(NB, CS, S, NA);
            } else {
                offenceCall();
            }
            break;
        case 2:
            if (A > 70 && S >= 100) {
                fastBranch();
            } else if (K != 0 && F != 0) {
                pre();
                Say(199, {CS, NB, K, F, V});
                tail(20, NA);
            } else {
                speedReport(NB, CS, S, NA);
            }
            break;
        case 3:
            mPursuitStarted = 1;
            pre();
            Say(11, {NB, CS, known ? L : 0});
            if (R() <= 20) {
                post();
                break;
            }
            Say(A > 50 ? 86 : 85, {NA});
            post();
            break;
        case 4:
            pre();
            if (known) {
                Say(35, {NB2, CS, E, L});
                Say(71, {L});
            } else {
                Say(172, {NB2, CS, E});
                Say(171, {});
            }
            post();
            break;
        case 5: pre(), Say(34, {NB, CS, E}), post(); break;
        case 6: pre(), Say(33, {NB, CS, V}), post(); break;
        case 7: {
            Stop();
            Say(206, {});
            Say(221, {});
            if (R() > 50) Say(222, {});
            if (A > 50 && K != 0) Say(188, {NB, CS, K});
            else Say(178, {1, NB, CS});
            if (R() > 20) Say(13, {NA});
            if (R() > 50) Say(222, {});
            audio::gAudio.volumes[kGroupPlayer].value = 0;
            audio::gAudio.volumes[kGroupOpponent].value = 0;
            if (Audio* a = GetSubsystem<Audio>(SLOT_AUDIO)) {
                a->ApplyChannelVolumes();
                a->StopAllSounds();
                a->SetSirensSuspended(true);
            }
            mItemLimit = 0;
            break;
        }
        case 8: pre(), Say(63, {NB, CS, V}), post(); break;
        case 9: pre(), Say(187, {NB, CS, V}), post(); break;
        case 10:
            pre();
            if (mAlternation == 2 && known) {
                Say(56, {NB, CS, E, L});
                mAlternation = 0;
            } else if (mAlternation == 1 && S > 100) {
                Say(47, {NB, CS, SpeedBandWord(S), V});
                mAlternation = 2;
            } else {
                Say(50, {NB, CS, V});
                mAlternation = 1;
            }
            post();
            break;
        case 11: pre(), Say(58, {NB, CS, V}), post(); break;
        case 12:
            pre();
            if (A > 50 && K != 0) Say(188, {NB, CS, K});
            else Say(178, {1, NB, CS});
            post();
            break;
        case 13: pre(), Say(53, {NB, CS, V}), post(); break;
        case 14: pre(), Say(202, {NA}), post(); break;
        case 15: pre(), Say(72, {}), post(); break;
        case 16:
            if (known && A > 35 && L != mLastReported) {
                pre();
                Say(109, {L});
                mLastReported = L;
                post();
            } else if (S > 100) {
                pre();
                mLastReported = mLastReported == 8 ? 128 : 8;
                Say(112, {mLastReported});
                post();
            } else if (S > 30 && mLastReported != 4) {
                pre();
                mLastReported = 4;
                Say(112, {4});
                post();
            }
            break;
        case 17:
            pre();
            if (known) {
                Say(40, {CS2, E, NB, L});
                Say(170, {L});
            } else {
                Say(173, {CS2, E, NB});
                Say(73, {});
            }
            post();
            break;
        case 18:
        case 19: {
            pre();
            if (known) {
                Say(type == 18 ? 38 : 39, {NB2, CS, E, L});
                Say(170, {L});
            } else {
                Say(type == 18 ? 174 : 175, {NB2, CS, E});
                Say(73, {});
            }
            post();
            break;
        }
        case 20: pre(), Say(37, {NB, CS, E}), post(); break;
        case 21: pre(), Say(31, {V, NB, CS}), tail(20, NA); break;
        case 22: pre(), Say(201, {NA}), post(); break;
        case 23: Say(219, {}); break;
        case 24: {
            const int i = pickFreeUnit(E);
            pre();
            if (A > 70) Say(25, {gUnitWordsB[5], callSign(i), NA});
            else if (A > 25) Say(23, {NB, CS, V});
            else Say(28, {CS});
            post();
            break;
        }
        case 25: {
            const int i = pickFreeUnit(E);
            pre();
            Say(19, {callSign(i), gUnitWordsB[5], NA});
            post();
            break;
        }
        case 26: pre(), Say(103, {}), post(); break;
        case 27: Say(206, {}); break;
        case 28: pre(), Say(32, {V, NB, CS}), tail(20, NA); break;
        default: break;
    }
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
    const int T = pursuit->GetElapsedFrames();
    const bool twoPlayers = audio::LocalPlayers() >= 2;
    int U = mUnit[0];
    if (twoPlayers && GetPursuitPlayer(pursuit) != 0) U = mUnit[1];
    if (!mOpeningReported && T > pursuit->mDuration / 2) {
        if (pursuit->mRoadblockLocation != -1) {
            int event = 21;
            if ((pursuit->mRoadblockLocation == 0 || pursuit->mRoadblockLocation == 2) && R() > 40) event = 28;
            PlayEvent(event, U, 0, 0, 0, 0, 0, 0, 2, 0, -1);
        } else if (pursuit->mStrategy != 0) {
            PlayEvent(0, U, 0, 0, 0, 0, 0, 0, 2, 0, speederLocation(*this, pursuit));
        }
        mOpeningReported = 1;
    }
    if (pursuit->mMaxLevel == 0 || float(pursuit->mLevel) / float(pursuit->mMaxLevel) < 0.15f) return;
    const int mph = speederMph(pursuit);
    const AI::Entity* cop = pursuit->mCops[0];
    if (!cop || cop->SquaredDistanceNow(pursuit->mSpeeder) > 75.0f * 75.0f) return;
    if (T <= 10) {
        mSpeedReportStart = mStatusReportStart = 0;
        mSpeedReportDelay = mStatusReportDelay = 100000;
        mSlowReported = 0;
    }
    if (mPursuitFlag1 && !mSpeedCalled && mph > 15) {
        PlayEvent(20, U, 0, 0, 0, 0, 0, mph, 2, 0, -1);
        mSpeedCalled = 1;
        mStatusReportStart = 0;
        mStatusReportDelay = 100000;
        return;
    }
    if (U == mUnit[0] && !mSlowReported) {
        const AI::Car* car = speederCar(pursuit);
        const NewtonBody* body = car ? car->GetBodyConst() : nullptr;
        // The car tipped past 60 degrees from its road: out of control.
        if (body && body->roadNormalInBody.y < 0.5f) {
            PlayEvent(11, U, 0, 0, 0, 0, 0, mph, 2, 0, -1);
            mSlowReported = 1;
            mStatusReportStart = 0;
            mStatusReportDelay = 100000;
        }
    }
    if (mph < 60) return;
    if (T > 10 && !IsStreamPlaying() && mStatusReportStart == 0) {
        mStatusReportStart = T;
        mStatusReportDelay = 900 + int32_t(audio::Random() % 900);
        return;
    }
    if (T - mStatusReportStart <= mStatusReportDelay) return;
    const int location = speederLocation(*this, pursuit);
    int H = 0;
    if (!twoPlayers) H = mHeatLevel >= 4 ? 80 : (mHeatLevel == 3 ? 60 : (mHeatLevel == 2 ? 30 : 0));
    int event;
    if (pursuit->mCopCount > 1 && R() > 50) event = 24;
    else event = R() > H ? 10 : 23;
    PlayEvent(event, U, 0, 0, 0, 0, 0, mph, 2, 0, location);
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
