// GameRules: settings, their consequences for the menus, and the defaults
// chosen from the hardware.
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/InputSystem.h"

#include <cstdlib>
#include <cstring>

#include "Source/Core/Game/DedicatedConsole.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Hud/MMsgBox.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/World.h"
#include "gui/GUIStr.h"
#include "nixa/cpu.h"
#include "nixa/math.h"
#include "platform/msgbox.h"

namespace {

// Value lists the menus show in control 15.
const char kListCar[] = "<CAR>";
const char kListOpponents[] = "<OPPONENT_CARS_SINGLE_RACE>";
const char kListOpponentClass[] = "<OPP_CLASS>";

// Settings that live in other subsystems (29, 30, 31, 37, 61); their owners
// read and write them through the table.
int32_t gOutsideSettings[5];

HardwareFacts defaultFacts() {
    HardwareFacts f;
    CPU_detect();
    f.cpuClock = CPU_getinfo()->clock;
    f.supportsDxt3 = DeviceSupportsDXT3();
    f.raceModeHasStencil = RenderCapabilities::HasStencil(false);
    return f;
}

HardwareFactsSource gFactsSource = nullptr;

}  // namespace

HardwareFactsSource SetHardwareFactsSource(HardwareFactsSource source) {
    HardwareFactsSource old = gFactsSource;
    gFactsSource = source;
    return old;
}

HardwareFacts GetHardwareFacts() { return gFactsSource ? gFactsSource() : defaultFacts(); }

GameRules* GetGameRules() { return GetSubsystem<GameRules>(SLOT_GAMERULES); }

// ---------------------------------------------------------------- RaceEntry

void RaceEntry::Reset() {
    memset(static_cast<void*>(this), 0, sizeof *this);
    mStartPosition = -1;
    mScale = 1.0f;
}

// ---------------------------------------------------------------- construction

GameRules::GameRules() : mProfiles() {
    memset(mChoices, 0, sizeof mChoices);
    for (RaceEntry& e : mGrid) {
        e.Reset();
        e.mNotCop = 1;
    }
    mGrid[0].mHuman = 1;
    mAIChase = 1;
    for (int32_t& limit : mKindLimits) limit = 3;
    mOptions.SetDefaults();
    fillSettingTable();
}

void GameRules::fillSettingTable() {
    int32_t** t = mSettings;
    for (int i = 0; i < kSettingCount; ++i) t[i] = nullptr;
    int32_t* setup[17] = {nullptr,       &mGameMode,   &mRaceType,      &mTimeLimit,    &mSetting4,   &mTrack,
                          &mTrackVariant, &mLaps,       &mRaceCount,     &mRaceFlag9,    &mRaceFlag10, &mCopsOn,
                          &mTrafficLevel, &mHumanPlayers, &mAIRacers,   &mOpponentClass, &mDifficulty};
    for (int n = 1; n <= 16; ++n) t[n] = setup[n];
    GameRulesOptionBlock& o = mOptions;
    t[17] = &o.mLanguage;
    t[18] = &o.mMusicType;
    t[19] = &o.mSetting19;
    t[20] = &o.mSetting20;
    t[21] = &o.mSetting21;
    t[22] = &mGrid[0].mCarId;
    t[23] = &mGrid[1].mCarId;
    t[24] = &mGrid[0].mFlagValue;
    t[25] = &mGrid[1].mFlagValue;
    t[26] = &mGrid[0].mHuman;
    t[27] = &mGrid[1].mHuman;
    t[28] = &mSetting28;
    t[29] = &gOutsideSettings[0];
    t[30] = &gOutsideSettings[1];
    t[31] = &gOutsideSettings[2];
    t[37] = &gOutsideSettings[3];
    t[61] = &gOutsideSettings[4];
    // Switches at +56: 45, 46, 47, 32, 33, 34, 35, 36, 38, 40, 39, 41, 42, 43.
    static const int kSwitchSettings[14] = {45, 46, 47, 32, 33, 34, 35, 36, 38, 40, 39, 41, 42, 43};
    for (int i = 0; i < 14; ++i) t[kSwitchSettings[i]] = &o.mSwitches[i];
    t[44] = &o.mMetric;
    // Levels at +16: 48, 49, 52, three unnamed, 50, 51.
    t[48] = &o.mLevels[0];
    t[49] = &o.mLevels[1];
    t[52] = &o.mLevels[2];
    t[50] = &o.mLevels[6];
    t[51] = &o.mLevels[7];
    for (int i = 0; i < 5; ++i) t[53 + i] = &o.mLevels2[i];
    t[58] = &mSetting58;
    t[59] = &mAIChase;
    t[60] = &mSetting60;
    t[62] = &mSetting62;
}

void GameRules::Init() {
    mHumanPlayers = 1;
    mAIRacers = OptionSet(OPT_aicars) ? int32_t(strtol(OptionValue(OPT_aicars), nullptr, 10)) : 0;
    mTotalEntries = mAIRacers + 1;
    mOpponentClass = 7;
    mDifficulty = 0;
    mReplayPlayback = 0;
    mRaceSeed = ReadTimeStampLow();
    mGameMode = 1;
    mRaceType = 0;
    mTrack = 0;
    mTrackVariant = 0;
    mLaps = 2;
    mRaceCount = 1;
    mRaceFlag9 = 0;
    mRaceFlag10 = 0;
    mCopsOn = 1;
    mOpponents = 0;
    mTrafficLevel = 0;
    mPlayerCarSlot[0] = 0;
    mPlayerCarSlot[1] = 1;
    mOptions.mMusicType = 1;
    if (OptionSet(OPT_aicarsnochase) && strtol(OptionValue(OPT_aicarsnochase), nullptr, 10) != 0) mAIChase = 0;

    mOptions.mLanguage = GetLanguage();
    mOptions.mMetric = (mOptions.mLanguage >= 1 && mOptions.mLanguage <= 6) ? 1 : 0;

    mGrid[0].mHuman = 1;
    mGrid[0].mRemote = 0;
    mGrid[0].mNotCop = 1;
    for (int i = 1; i < kGridEntries; ++i) {
        mGrid[i].mHuman = 0;
        mGrid[i].mRemote = 0;
        mGrid[i].mNotCop = 1;
    }

    // Default detail levels from what the machine can do.
    int detail[3];
    if (!IsFastCpuWithDxt3()) {
        detail[0] = 1, detail[1] = 0, detail[2] = 1;
    } else if (IsVeryFastCpuWithHwVertex()) {
        detail[0] = 2, detail[1] = 4, detail[2] = IsAti8500() ? 3 : 4;
    } else {
        detail[0] = 2, detail[1] = 3, detail[2] = 3;
    }
    SetSetting(32, detail[0]);
    SetSetting(33, detail[1]);
    SetSetting(34, detail[2]);
    SetSetting(35, 1);
    SetSetting(36, 1);
    mOptions.mSetting20 = 0;
    mOptions.mSetting19 = 3;
    mOptions.mSetting21 = 4;
}

// ---------------------------------------------------------------- settings

int32_t GameRules::GetSetting(int n) const {
    if (n <= 0 || n >= kSettingCount || !mSettings[n]) return 0;
    return *mSettings[n];
}

void GameRules::SetSetting(int n, int32_t value) {
    if (n <= 0 || n >= kSettingCount || !mSettings[n]) return;
    *mSettings[n] = value;
}

void GameRules::ReapplyAllSettings() {
    for (int n = 1; n < kSettingCount; ++n) ChangeSetting(n, GetSetting(n));
}

void GameRules::SetDriverProfile(int i, const PlayerProfile& profile) {
    if (i == 0 || i == 1) mProfiles[i] = profile;
}

int32_t GameRules::GetKindLimit(int kind) const {
    return (kind >= 0 && kind < kKindLimitCount) ? mKindLimits[kind] : 0;
}

void GameRules::SetKindLimit(int kind, int32_t value) {
    if (kind >= 0 && kind < kKindLimitCount) mKindLimits[kind] = value;
}

EventProgress* GameRules::GetCurrentEventProgress() {
    PlayerProfile& p = mProfiles[0];
    if (mGameMode == 2 || mGameMode == 4) {
        if (EventRecord* r = p.GetEventRecord(mGameMode, mCurrentEvent)) return &r->mProgress;
    }
    return &p.mQuickRace;
}

void GameRules::GetRaceSetupBlock(EventGoal* goal, int32_t awards[3]) const {
    if (goal) *goal = mEventGoal;
    if (awards) memcpy(awards, mAwardValues, sizeof mAwardValues);
}

void GameRules::SetRaceSetupBlock(const EventGoal& goal, const int32_t awards[3]) {
    mEventGoal = goal;
    if (awards) memcpy(mAwardValues, awards, sizeof mAwardValues);
}

// ---------------------------------------------------------------- broadcasts

void GameRules::offer(int control, int count, const int32_t* list) {
    if (count < 0) count = 0;
    if (count > kChoiceCapacity) count = kChoiceCapacity;
    if (list != mChoices && count > 0) memmove(mChoices, list, sizeof(int32_t) * size_t(count));
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->BroadcastGameEvent(control, count, mChoices);
}

void GameRules::offerRange(int control, int first, int last) {
    int count = 0;
    for (int v = first; v <= last && count < kChoiceCapacity; ++v) mChoices[count++] = v;
    offer(control, count, mChoices);
}

void GameRules::offerOne(int control, int32_t value) { offer(control, 1, &value); }

void GameRules::showText(int control, const char* text) {
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->BroadcastGameText(control, text);
}

void GameRules::enable(int control, bool on) {
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->BroadcastGameFlag(control, on ? 1 : 0);
}

void GameRules::setValue(int control, int32_t value) {
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->BroadcastLoadingValue(control, value);
}

void GameRules::OfferTrackVariants(bool flag) {
    const int32_t withOne[3] = {0, 1, 3};
    const int32_t withTwo[3] = {0, 2, 3};
    offer(10, 3, flag ? withOne : withTwo);
}

// ---------------------------------------------------------------- ChangeSetting

void GameRules::ChangeSetting(int n, int32_t value) {
    if (n <= 0 || n >= kSettingCount) return;
    switch (n) {
    case 1:
        mGameMode = value;
        if (value == 0) applyRandomQuickRace();
        return;
    case 2:
        mRaceType = value;
        ApplyRaceType(value);
        return;
    case 5: {
        mTrack = value;
        if (value >= 0 && value <= 11) {
            if (TrackManager* tm = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER)) tm->SelectTrack(value);
        }
        OfferTrackVariants(!(value >= 6 && value <= 8));
        return;
    }
    case 7:
        mLaps = value > kMaxLaps ? kMaxLaps : value;
        return;
    case 11:
        changeCopsOn(value);
        return;
    case 13:
        changeHumanPlayers(value);
        return;
    case 14:
        changeAIRacers(value);
        return;
    case 17:
        if (value != mOptions.mLanguage) {
            mOptions.mLanguage = value;
            FreeTextTable();
            LoadTextTable(value);
        }
        return;
    case 34:
        SetSetting(34, value);
        if (LOD* lod = GetSubsystem<LOD>(SLOT_LOD)) lod->LoadSettings();
        return;
    default:
        SetSetting(n, value);
        return;
    }
}

void GameRules::changeCopsOn(int32_t value) {
    if (mGameMode != 1) return;
    const int32_t a = mAIRacers, b = mHumanPlayers;
    mCopsOn = value;
    if (mSetting60 == 0 || mSetting60 == 2) {
        enable(16, value != 0 || a != 0);
    } else if (mSetting60 == 1) {
        enable(16, value != 0 || a != b - 1);
    }
}

void GameRules::changeHumanPlayers(int32_t v) {
    if (mGameMode != 1) return;
    const int32_t a = mAIRacers, b = mHumanPlayers;
    mHumanPlayers = v;
    if (mSetting60 == 0 || mSetting60 == 2) {
        if (v == 2) {
            const int32_t list[3] = {0, 1, 7};
            offer(14, 3, list);
            return;
        }
        const int32_t list[2] = {1, 7};
        offer(14, 2, list);
        if (a == 0) {
            if (mOpponentClass > 7) {
                mAIRacers = 7;
                showText(15, kListOpponents);
            } else {
                mAIRacers = 1;
                showText(15, kListCar);
            }
            enable(14, true);
            enable(15, true);
        }
        enable(16, true);
        enable(11, true);
    } else if (mSetting60 == 1) {
        if (v == a + 1) {
            enable(15, false);
            enable(16, mCopsOn != 0);
        } else if (v == a) {
            showText(15, kListCar);
            enable(15, true);
            enable(16, true);
        } else {
            enable(16, true);
            enable(15, true);
            if (a == b) {
                showText(15, kListOpponents);
                enable(15, true);
            }
        }
    }
}

void GameRules::changeAIRacers(int32_t v) {
    const int32_t a = mAIRacers, b = mHumanPlayers;
    mAIRacers = v;
    if (mGameMode != 1) {
        if (v > 1) {
            showText(15, kListOpponentClass);
            offerRange(16, 0, 2);
            if (mRaceType == 1) offerOne(7, v);
        } else if (v == 0 && mHumanPlayers == 2) {
            offer(15, 0, mChoices);
            offer(16, 0, mChoices);
        } else {
            showText(15, kListCar);
            offerRange(15, 0, kGridEntries - 1);
            offerRange(16, 0, 2);
            if (mRaceType == 1) {
                offerOne(7, v);
            } else {
                const int32_t list[2] = {1, 7};
                offer(14, 2, list);
            }
        }
        return;
    }
    auto closing = [this] {
        enable(15, false);
        if (mCopsOn == 0) enable(16, false);
    };
    if (mSetting60 == 0 || mSetting60 == 2) {
        if (v == 0) {
            closing();
        } else if (v >= 1) {
            showText(15, v == 1 ? kListCar : kListOpponents);
            enable(15, true);
            enable(16, true);
        }
    } else if (mSetting60 == 1) {
        if (v == b - 1) {
            closing();
        } else if (v == b) {
            showText(15, kListCar);
            enable(15, true);
            enable(16, true);
        } else {
            enable(16, true);
            enable(15, true);
            if (a == b) {
                showText(15, kListOpponents);
                enable(15, true);
            }
        }
    }
}

void GameRules::applyRandomQuickRace() {
    ChangeSetting(2, 0);
    mHumanPlayers = 1;
    RaceEntry& player = mGrid[0];
    player.mHuman = 1;
    player.mRemote = player.mCop = player.mNotCop = player.mTraffic = 0;

    const PlayerProfile& profile = mProfiles[0];
    TrackManager* tm = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    int candidates[kProfileTracks * kProfileVariants];
    int count = 0;
    for (int i = 0; i < kProfileTracks * kProfileVariants; ++i)
        if (profile.mTrackUnlocked[i]) candidates[count++] = i;
    const TrackListEntry* track = tm ? tm->GetCurrentTrack() : nullptr;
    if (count > 0) {
        const int pick = candidates[MATH_random() % uint32_t(count)];
        const int t = pick / kProfileVariants;
        // The track index goes into setting 5 too, so the race and its
        // statistics see the track that was selected.
        mTrack = t;
        mTrackVariant = pick % kProfileVariants;
        if (tm) {
            tm->SelectTrack(t);
            if (const TrackListEntry* listed = tm->GetTrack(t)) track = listed;
        }
    }

    // One of the first six cars the profile owns and the car table offers;
    // with none, the previous car stays.
    count = 0;
    for (int id = 0; id < kProfileCars; ++id)
        if (profile.mCarUnlocked[id] && CarTable::GetEntry(id)) candidates[count++] = id;
    if (count > 0) {
        const int car = candidates[MATH_random() % uint32_t(count)];
        player.mCarId = car;
        const int paints = CarTable::GetEntry(car)->paintCount;
        player.mColour = paints > 0 ? int32_t(MATH_random() % uint32_t(paints)) : 0;
    }
    mAIRacers = 7;
    mOpponentClass = CarTable::GetClassOfCar(player.mCarId);
    mDifficulty = 0;
    mLaps = (track && track->loop) ? 2 : 1;
    mTrafficLevel = int32_t(MATH_random() % 4u);
    mCopsOn = 1;
}

// ---------------------------------------------------------------- ApplyRaceType

void GameRules::ApplyRaceType(int type) {
    mRaceType = type;
    if (mLaps == -1) mLaps = 2;
    if (type == 5) mLaps = kMaxLaps;
    if (mGameMode == 1) return;

    bool closingLists = true;
    switch (type) {
    case 0:
        offerRange(7, 1, 8);
        offerOne(8, 1);
        offerRange(14, 0, 7);
        break;
    case 1:
        if (mAIRacers == 0) mAIRacers = 1;
        offerOne(7, mAIRacers);
        setValue(7, mAIRacers);
        offerOne(8, 1);
        offerRange(14, 1, 8);
        setValue(14, mAIRacers);
        break;
    case 2:
        offerRange(7, 1, 8);
        offerRange(8, 1, 7);
        offerOne(14, 8);
        break;
    case 3:
        offerRange(7, 1, 8);
        offerOne(8, 1);
        offerOne(14, 0);
        break;
    case 4:
        offer(7, 0, mChoices);
        offerOne(8, 1);
        offerRange(14, 0, 8);
        offerOne(11, 1);
        offerRange(12, 0, 3);
        mTimeLimit = 18000;
        mTimedRace = 1;
        closingLists = false;
        break;
    case 5:
        offerRange(7, 1, kMaxLaps);
        offerOne(8, 1);
        offerOne(14, 0);
        offerOne(11, 0);
        offerOne(12, 0);
        mTimedRace = 0;
        closingLists = false;
        break;
    default:
        mTimedRace = 0;
        closingLists = false;
        break;
    }
    if (closingLists) {
        offerRange(11, 0, 2);
        offerRange(12, 0, 3);
        mTimedRace = 0;
    }
}

// ---------------------------------------------------------------- fatal error

void GameRules::ShowFatalErrorAndExit(const char* text, bool inGame) {
    if (inGame) {
        MMsgBox box(GUIStr(text), 0);
        box.DoModal();
    } else {
        MessageBoxA(text, "Tarvex Brakhan 2 Error", MB_ICONWARNING);
    }
    exit(0);
}

// ---------------------------------------------------------------- hardware

int GetHardwareDetailLimit(int kind) {
    const HardwareFacts f = GetHardwareFacts();
    switch (kind) {
    case 0: return f.capabilityBit0 ? 3 : 4;
    case 1: return f.capabilityBit1 ? 2 : 3;
    case 2: return f.raceModeHasStencil ? 4 : 3;
    default: return 0;
    }
}

bool IsAtiDeviceGroupA() {
    const uint32_t id = GetHardwareFacts().adapterId;
    return id == 0x10025144u || id == 0x10025159u;
}

bool IsAtiDeviceGroupB() { return IsAtiDeviceGroupA() || GetHardwareFacts().adapterId == 0x10024C59u; }
bool IsNvidiaDevice0020() { return GetHardwareFacts().adapterId == 0x10DE0020u; }

bool IsFastCpuWithDxt3() {
    const HardwareFacts f = GetHardwareFacts();
    return f.cpuClock >= 800000000ull && f.supportsDxt3;
}

bool IsVeryFastCpuWithHwVertex() {
    const HardwareFacts f = GetHardwareFacts();
    return f.cpuClock >= 1200000000ull && f.hardwareVertex;
}

bool IsAti8500() {
    const char* d = GetHardwareFacts().adapterDescription;
    return d && strstr(d, "ATI") && strstr(d, "8500");
}

int GetArrowKeyMask() {
    return (GetKeyDown(200) ? 1 : 0) | (GetKeyDown(208) ? 2 : 0) | (GetKeyDown(203) ? 4 : 0) |
           (GetKeyDown(205) ? 8 : 0);
}

void ArrowKeysAsStick(uint8_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = 128;
    const int pair = (GetKeyDown(184) || GetKeyDown(56)) ? 0 : 2;
    if (GetKeyDown(200)) out[pair + 1] = 255;
    if (GetKeyDown(208)) out[pair + 1] = 0;
    if (GetKeyDown(203)) out[pair] = 0;
    if (GetKeyDown(205)) out[pair] = 255;
}
