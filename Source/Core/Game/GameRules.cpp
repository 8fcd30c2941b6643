// GameRules: settings, their consequences for the menus, and the defaults
// chosen from the hardware.
#include "Source/Core/Game/GameRules.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Source/Core/Game/DedicatedConsole.h"
#include "Source/Core/Game/GameRulesTestSeam.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/Render/LOD.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/TextureImage.h"
#include "Source/World/Track/TrackManager.h"
#include "cmn/zolt/Caps.h"
#include "gui/GUIStr.h"
#include "nixa/cpu.h"
#include "nixa/math.h"
#include "platform/msgbox.h"

namespace {

// Value lists the menus show in control 15.
const char kListCar[] = "<CAR>";
const char kListOpponents[] = "<OPPONENT_CARS_SINGLE_RACE>";
const char kListOpponentClass[] = "<OPP_CLASS>";

// The machine's own facts: the processor clock, and what the graphics
// library read from the device (none without a device).
HardwareFacts machineFacts() {
    HardwareFacts f;
    CPU_detect();
    f.cpuClock = CPU_getinfo()->clock;
    f.supportsDxt3 = DeviceSupportsDXT3();
    f.raceModeHasStencil = RenderCapabilities::HasStencil(false);
    f.hardwareVertex = ZOLT::UseHardwareVertexProcessing();
    // Without device capabilities the adapter fields and both chip flags keep the defaults that
    // HardwareFacts gives them.
    if (const ZOLT::DeviceCapabilities* caps = ZOLT::GetDeviceCaps()) {
        f.adapterId = caps->hardwareId;
        f.adapterDescription = caps->description;
        // The two chip corrections the game consults: no render-target
        // textures (no reflections on the cars), and no source-alpha/one
        // blending (no additive light on the track).
        f.noRenderTargetTextures = (caps->quirks & ZOLT::QUIRK_NO_RENDER_TARGET_TEXTURES) != 0;
        f.noAdditiveBlend = (caps->quirks & ZOLT::QUIRK_NO_SRCALPHA_ONE_BLEND) != 0;
    }
    return f;
}

HardwareFactsSource gFactsSource = nullptr;

}  // namespace

// Hands back the previous source so that a caller can restore it; null returns to the machine's
// own facts.
HardwareFactsSource SetHardwareFactsSource(HardwareFactsSource source) {
    HardwareFactsSource old = gFactsSource;
    gFactsSource = source;
    return old;
}

HardwareFacts GetHardwareFacts() { return gFactsSource ? gFactsSource() : machineFacts(); }

GameRules* GetGameRules() { return GetSubsystem<GameRules>(SLOT_GAMERULES); }

// Reads as 0 while the GameRules subsystem does not exist, so callers cannot tell that apart from
// a stored 0.
int32_t GetGameSetting(int n) {
    const GameRules* rules = GetGameRules();
    return rules ? rules->GetSetting(n) : 0;
}

// A missing track manager or an unselected track counts as a loop, which leaves the lap setting in
// force.
bool IsCurrentTrackLoop() {
    TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    const TrackListEntry* entry = tracks ? tracks->GetCurrentTrack() : nullptr;
    return !entry || entry->loop;
}

// A track that is not a loop is driven once, whatever the lap setting says; the setting itself is
// kept for the next loop track.
int32_t GetRaceLaps() { return IsCurrentTrackLoop() ? GetGameSetting(kSettingLaps) : 1; }

// Lap indices start at zero, so 2 laps give 1. The lower bound also covers a lap count of 0 or -1,
// which ChangeSetting lets through.
int GameRules::GetLastLapIndex() const {
    const int laps = IsCurrentTrackLoop() ? mLaps : 1;
    return laps > 0 ? laps - 1 : 0;
}

// ---------------------------------------------------------------- RaceEntry

void RaceEntry::Reset() {
    // Wipes the whole entry as raw bytes, then sets the two fields whose resting value is not
    // zero. A member that cannot stand being zeroed, such as one with its own constructor, must
    // not be added to RaceEntry.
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
    // The texts load in the game's language from now on.
    SetTextLanguageSetting(&mOptions.mLanguage);
}

GameRules::~GameRules() {
    // The text code holds a pointer into this object, so it has to be cleared before the memory
    // goes. The comparison leaves the pointer alone when something else has registered its own
    // language since.
    if (GetTextLanguageSetting() == &mOptions.mLanguage) SetTextLanguageSetting(nullptr);
}

// Maps setting numbers to the addresses of the values, which lets GetSetting and SetSetting serve
// all of them without a switch. The addresses lie partly inside this object, so a copied table
// would still read and write the original. Numbers left null read as 0 and ignore writes.
void GameRules::fillSettingTable() {
    int32_t** t = mSettings;
    for (int i = 0; i < kSettingCount; ++i) t[i] = nullptr;
    t[kSettingGameMode] = &mGameMode;
    t[kSettingRaceType] = &mRaceType;
    t[kSettingTimeLimit] = &mTimeLimit;
    t[kSettingBustLimit] = &mBustLimit;
    t[kSettingTrack] = &mTrack;
    t[kSettingTrackVariant] = &mTrackVariant;
    t[kSettingLaps] = &mLaps;
    t[kSettingRaceCount] = &mRaceCount;
    t[kSettingNight] = &mNight;
    t[kSettingWeather] = &mWeather;
    t[kSettingCopsOn] = &mCopsOn;
    t[kSettingTrafficLevel] = &mTrafficLevel;
    t[kSettingHumanPlayers] = &mHumanPlayers;
    t[kSettingAIRacers] = &mAIRacers;
    t[kSettingOpponentClass] = &mOpponentClass;
    t[kSettingDifficulty] = &mDifficulty;
    GameRulesOptionBlock& o = mOptions;
    t[kSettingLanguage] = &o.mLanguage;
    t[kSettingMusicType] = &o.mMusicType;
    t[kSettingCamera1] = &o.mCamera[0];
    t[kSettingCamera2] = &o.mCamera[1];
    t[kSettingCamera3] = &o.mCamera[2];
    t[kSettingPlayer1Car] = &mGrid[0].mCarId;
    t[kSettingPlayer2Car] = &mGrid[1].mCarId;
    t[kSettingPlayer1Transmission] = &mGrid[0].mFlagValue;
    t[kSettingPlayer2Transmission] = &mGrid[1].mFlagValue;
    t[kSettingPlayer1Human] = &mGrid[0].mHuman;
    t[kSettingPlayer2Human] = &mGrid[1].mHuman;
    t[kSettingOptionsView] = &mOptionsView;
    // Values other subsystems hold.
    t[kSettingScreenResolution] = &GraphicsScreen::gScreenModeIndex;
    t[kSettingColourDepth] = &GraphicsScreen::gColourDepth;
    t[kSettingReflection] = &GraphicsScreen::gReflection;
    t[kSettingGamma] = &GraphicsScreen::gGamma;
    t[kSettingDriverStatsList] = &gDriverStatsPage;
    // The fourteen switches from +56 of the option block, in block order.
    static const GameSetting kSwitchSettings[14] = {
        kSettingHudMap,      kSettingHudMirror,   kSettingHudVisible,       kSettingTrackDetail,
        kSettingCarDetail,   kSettingEffectsDetail, kSettingViewAngle,      kSettingHorizon,
        kSettingSplitScreen, kSettingPlayer1Vibration, kSettingPlayer2Vibration, kSettingJumpCamera,
        kSettingMatrixCamera, kSettingAutoSave};
    // Position in the list is the index in mSwitches, so kSettingViewAngle, the seventh name,
    // lands on mSwitches[6]. Reordering the names would silently tie settings to other switches.
    for (int i = 0; i < 14; ++i) t[kSwitchSettings[i]] = &o.mSwitches[i];
    t[kSettingMetricUnits] = &o.mMetric;
    // Levels at +16: three named, three unnamed, two named.
    t[kSettingMenuMusicVolume] = &o.mLevels[0];
    t[kSettingRaceMusicVolume] = &o.mLevels[1];
    t[kSettingEffectsVolume] = &o.mLevels[2];
    t[kSettingEngineVolume] = &o.mLevels[6];
    t[kSettingVoiceVolume] = &o.mLevels[7];
    // Relies on the five feedback settings having consecutive numbers that start at
    // kSettingFeedbackStick.
    for (int i = 0; i < 5; ++i) t[kSettingFeedbackStick + i] = &o.mLevels2[i];
    t[kSettingReplay] = &mReplaySetting;
    t[kSettingAIChase] = &mAIChase;
    t[kSettingSingleRaceView] = &mSingleRaceView;
    t[kSettingBrowserView] = &mBrowserView;
}

void GameRules::Init() {
    mHumanPlayers = 1;
    mAIRacers = OptionSet(OPT_aicars) ? OptionInt(OPT_aicars) : 0;
    // The grid set-up holds the count to the grid; the largest one the option
    // gives must not wrap before it gets there.
    mTotalEntries = int32_t(std::min<int64_t>(int64_t(mAIRacers) + 1, INT32_MAX));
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
    mNight = 0;
    mWeather = 0;
    mCopsOn = 1;
    mOpponents = 0;
    mTrafficLevel = 0;
    mPlayerCarSlot[0] = 0;
    mPlayerCarSlot[1] = 1;
    mOptions.mMusicType = 1;
    // The constructor turned the chase on; the option switches it off just when it carries a value
    // other than 0.
    if (OptionSet(OPT_aicarsnochase) && OptionInt(OPT_aicarsnochase) != 0) mAIChase = 0;

    mOptions.mLanguage = GetLanguage();
    // Languages 1 to 6 start with metric units, language 0 and those above 6 without. This
    // overwrites the unit default set by the constructor.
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
    // Picks one of three tiers for track, car and effects detail. A 1.3 GHz processor with DXT3
    // and hardware vertex processing gets 2, 4, 4; the same machine without hardware vertex
    // processing gets 2, 3, 3; a 700 MHz one gets 1, 0, 1.
    if (!IsFastCpuWithDxt3()) {
        detail[0] = 1, detail[1] = 0, detail[2] = 1;
    } else if (IsVeryFastCpuWithHwVertex()) {
        detail[0] = 2, detail[1] = 4, detail[2] = IsAti8500() ? 3 : 4;
    } else {
        detail[0] = 2, detail[1] = 3, detail[2] = 3;
    }
    // SetSetting stores the value and nothing more, so these defaults neither reload the LOD
    // settings nor reach the menus.
    SetSetting(kSettingTrackDetail, detail[0]);
    SetSetting(kSettingCarDetail, detail[1]);
    SetSetting(kSettingEffectsDetail, detail[2]);
    SetSetting(kSettingViewAngle, 1);
    SetSetting(kSettingHorizon, 1);
    SetSetting(kSettingCamera2, 0);
    SetSetting(kSettingCamera1, 3);
    SetSetting(kSettingCamera3, 4);
}

// ---------------------------------------------------------------- settings

int32_t GameRules::GetSetting(int n) const {
    // Setting 0 is refused along with numbers past the end, so a caller can pass an unchecked
    // number.
    if (n <= 0 || n >= kSettingCount || !mSettings[n]) return 0;
    return *mSettings[n];
}

// The plain write, without consequences. ChangeSetting is the call to use when menus or other
// subsystems have to follow the new value.
void GameRules::SetSetting(int n, int32_t value) {
    if (n <= 0 || n >= kSettingCount || !mSettings[n]) return;
    *mSettings[n] = value;
}

void GameRules::ReapplyAllSettings() {
    // Each value is read just before it is applied, so later settings see what earlier ones
    // changed. With game mode 0 the pass also draws a new random quick race.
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
    // Modes 2 and 4 keep progress per event. An event without a record falls back to the quick
    // race block, so the result is never null; it points into the first profile and is not the
    // caller's to free.
    if (mGameMode == 2 || mGameMode == 4) {
        if (EventRecord* r = p.GetEventRecord(mGameMode, mCurrentEvent)) return &r->mProgress;
    }
    return &p.mQuickRace;
}

void GameRules::GetRaceSetupBlock(EventGoal* goal, int32_t awards[3]) const {
    if (goal) *goal = mEventGoal;
    // The size comes from the member because the awards parameter is just a pointer; the caller
    // must supply room for three values.
    if (awards) memcpy(awards, mAwardValues, sizeof mAwardValues);
}

void GameRules::SetRaceSetupBlock(const EventGoal& goal, const int32_t awards[3]) {
    mEventGoal = goal;
    if (awards) memcpy(mAwardValues, awards, sizeof mAwardValues);
}

// ---------------------------------------------------------------- broadcasts

void GameRules::offer(int control, int count, const int32_t* list) {
    // Broadcasts out of mChoices, so callers can pass short-lived local arrays. The count is held
    // to the buffer, and a count of 0 sends an empty list. The next offer overwrites the buffer.
    if (count < 0) count = 0;
    if (count > kChoiceCapacity) count = kChoiceCapacity;
    if (list != mChoices && count > 0) memmove(mChoices, list, sizeof(int32_t) * size_t(count));
    // Without a front end the broadcast is dropped, here and in the other senders below, while the
    // rules still change their own values.
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->BroadcastGameEvent(control, count, mChoices);
}

void GameRules::offerRange(int control, int first, int last) {
    // Both ends are included, so 1 to 8 offers eight values; a last value below the first offers
    // none.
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
    if (FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND)) fe->BroadcastGameValue(control, value);
}

// The two lists differ in the middle value alone: 1 when the flag is set, 2 when it is not.
void GameRules::OfferWeatherChoices(bool flag) {
    const int32_t withOne[3] = {0, 1, 3};
    const int32_t withTwo[3] = {0, 2, 3};
    offer(kSettingWeather, 3, flag ? withOne : withTwo);
}

// ---------------------------------------------------------------- ChangeSetting

void GameRules::ChangeSetting(int n, int32_t value) {
    // Settings with side effects have their own case; the rest go to the default, which writes
    // through the table. Some cases store the value only under conditions, so a caller should read
    // it back instead of assuming it was taken.
    if (n <= 0 || n >= kSettingCount) return;
    switch (n) {
    case kSettingGameMode:
        mGameMode = value;
        if (value == 0) applyRandomQuickRace();
        return;
    case kSettingRaceType:
        mRaceType = value;
        ApplyRaceType(value);
        return;
    case kSettingTrack: {
        mTrack = value;
        // An index outside 0 to 11 is stored but not passed on, so the track manager keeps its
        // earlier selection.
        if (value >= 0 && value <= 11) {
            if (TrackManager* tm = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER)) tm->SelectTrack(value);
        }
        // Tracks 6 to 8 get the weather list with 2 in it, the others the list with 1.
        OfferWeatherChoices(!(value >= 6 && value <= 8));
        return;
    }
    case kSettingLaps:
        // Capped from above only: -1 passes through and is turned into 2 by the next
        // ApplyRaceType.
        mLaps = value > kMaxLaps ? kMaxLaps : value;
        return;
    case kSettingCopsOn:
        changeCopsOn(value);
        return;
    case kSettingHumanPlayers:
        changeHumanPlayers(value);
        return;
    case kSettingAIRacers:
        changeAIRacers(value);
        return;
    case kSettingLanguage:
        // ReapplyAllSettings passes the current language back in, and this test spares it a reload
        // of all the texts.
        if (value != mOptions.mLanguage) {
            mOptions.mLanguage = value;
            FreeTextTable();
            LoadTextTable(value);
        }
        return;
    case kSettingEffectsDetail:
        // Stored before the reload, so that LoadSettings cannot find the old level.
        SetSetting(kSettingEffectsDetail, value);
        if (LOD* lod = GetSubsystem<LOD>(SLOT_LOD)) lod->LoadSettings();
        return;
    default:
        SetSetting(n, value);
        return;
    }
}

// The car control shows the player's own car; it and the difficulty are on.
void GameRules::offerOwnCar() {
    showText(kSettingOpponentClass, kListCar);
    enable(kSettingOpponentClass, true);
    enable(kSettingDifficulty, true);
}

// Car and difficulty controls on; when there were as many AI racers as
// players, the car control lists the opponents' cars again.
void GameRules::offerOpponents(bool racersWerePlayers) {
    enable(kSettingDifficulty, true);
    enable(kSettingOpponentClass, true);
    // The callers pass whether the old AI count equalled the old player count, the state in which
    // offerOwnCar had put the own-car list up.
    if (racersWerePlayers) {
        showText(kSettingOpponentClass, kListOpponents);
        enable(kSettingOpponentClass, true);
    }
}

void GameRules::changeCopsOn(int32_t value) {
    // Outside game mode 1 the call changes nothing, not even the stored value.
    if (mGameMode != 1) return;
    const int32_t a = mAIRacers, b = mHumanPlayers;
    mCopsOn = value;
    if (mSingleRaceView == 0 || mSingleRaceView == 2) {
        // Difficulty stays open while there are cops or AI racers for it to act on.
        enable(kSettingDifficulty, value != 0 || a != 0);
    } else if (mSingleRaceView == 1) {
        // In view 1 the count that closes the control is one less than the players, not 0: with
        // two players, one AI racer and no cops it goes off.
        enable(kSettingDifficulty, value != 0 || a != b - 1);
    }
}

void GameRules::changeHumanPlayers(int32_t v) {
    if (mGameMode != 1) return;
    // The old counts are taken before the new one is stored, because the choices below depend on
    // what the menus showed until now.
    const int32_t a = mAIRacers, b = mHumanPlayers;
    mHumanPlayers = v;
    if (mSingleRaceView == 0 || mSingleRaceView == 2) {
        // Two players can race each other, so 0 AI racers is a valid choice here and the current
        // count stays.
        if (v == 2) {
            const int32_t list[3] = {0, 1, 7};
            offer(kSettingAIRacers, 3, list);
            return;
        }
        const int32_t list[2] = {1, 7};
        offer(kSettingAIRacers, 2, list);
        // A lone player is offered 1 or 7, so a count of 0 left over from two players has to be
        // raised. An opponent class above 7 gives seven racers; the class 7 set by Init gives one.
        if (a == 0) {
            if (mOpponentClass > 7) {
                mAIRacers = 7;
                showText(kSettingOpponentClass, kListOpponents);
            } else {
                mAIRacers = 1;
                showText(kSettingOpponentClass, kListCar);
            }
            enable(kSettingAIRacers, true);
            enable(kSettingOpponentClass, true);
        }
        enable(kSettingDifficulty, true);
        enable(kSettingCopsOn, true);
    } else if (mSingleRaceView == 1) {
        // Compares the new player count with the unchanged AI count. With one AI racer, two
        // players close the opponent control and one player brings up the own-car list.
        if (v == a + 1) {
            enable(kSettingOpponentClass, false);
            enable(kSettingDifficulty, mCopsOn != 0);
        } else if (v == a) {
            offerOwnCar();
        } else {
            offerOpponents(a == b);
        }
    }
}

void GameRules::changeAIRacers(int32_t v) {
    const int32_t a = mAIRacers, b = mHumanPlayers;
    mAIRacers = v;
    if (mGameMode != 1) {
        // Outside game mode 1 the lists themselves are sent again, instead of controls being
        // switched on and off.
        if (v > 1) {
            showText(kSettingOpponentClass, kListOpponentClass);
            offerRange(kSettingDifficulty, 0, 2);
            // Race type 1 ties laps to the number of AI racers, so five racers leave 5 as the sole
            // lap choice.
            if (mRaceType == 1) offerOne(kSettingLaps, v);
        } else if (v == 0 && mHumanPlayers == 2) {
            // Two players without AI racers have no opponents to describe, so both lists are sent
            // empty.
            offer(kSettingOpponentClass, 0, mChoices);
            offer(kSettingDifficulty, 0, mChoices);
        } else {
            showText(kSettingOpponentClass, kListCar);
            offerRange(kSettingOpponentClass, 0, kGridEntries - 1);
            offerRange(kSettingDifficulty, 0, 2);
            if (mRaceType == 1) {
                offerOne(kSettingLaps, v);
            } else {
                const int32_t list[2] = {1, 7};
                offer(kSettingAIRacers, 2, list);
            }
        }
        return;
    }
    // Used when no AI racers are left to set up; difficulty stays on as long as cops are in the
    // race.
    auto closing = [this] {
        enable(kSettingOpponentClass, false);
        if (mCopsOn == 0) enable(kSettingDifficulty, false);
    };
    if (mSingleRaceView == 0 || mSingleRaceView == 2) {
        if (v == 0) {
            closing();
        } else if (v >= 1) {
            showText(kSettingOpponentClass, v == 1 ? kListCar : kListOpponents);
            enable(kSettingOpponentClass, true);
            enable(kSettingDifficulty, true);
        }
    } else if (mSingleRaceView == 1) {
        // Tests the new AI count against the players, the mirror of the view 1 branch in
        // changeHumanPlayers. With two players, 1 closes the controls and 2 shows the own-car
        // list.
        if (v == b - 1) {
            closing();
        } else if (v == b) {
            offerOwnCar();
        } else {
            offerOpponents(a == b);
        }
    }
}

void GameRules::applyRandomQuickRace() {
    // Game mode is already 0 at this point, so ApplyRaceType does not stop early and sends the
    // lists for type 0. The fields below are then written directly, without further broadcasts.
    ChangeSetting(kSettingRaceType, 0);
    mHumanPlayers = 1;
    RaceEntry& player = mGrid[0];
    player.mHuman = 1;
    player.mRemote = player.mCop = player.mNotCop = player.mTraffic = 0;

    const PlayerProfile& profile = mProfiles[0];
    TrackManager* tm = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
    // The same array later collects car ids, so kProfileCars must not exceed kProfileTracks times
    // kProfileVariants.
    int candidates[kProfileTracks * kProfileVariants];
    int count = 0;
    for (int i = 0; i < kProfileTracks * kProfileVariants; ++i)
        if (profile.mTrackUnlocked[i]) candidates[count++] = i;
    const TrackListEntry* track = tm ? tm->GetCurrentTrack() : nullptr;
    if (count > 0) {
        // A candidate packs track and variant as track times kProfileVariants plus variant. If
        // there were 4 variants, 13 would mean track 3, variant 1. With nothing unlocked, the
        // previous track and variant stay.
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
    const CarTable* cars = GetCarTable();
    count = 0;
    for (int id = 0; cars && id < kProfileCars; ++id)
        if (profile.mCarUnlocked[id] && cars->FindEntry(id)) candidates[count++] = id;
    if (count > 0) {
        const int car = candidates[MATH_random() % uint32_t(count)];
        player.mCarId = car;
        // The lookup cannot fail, since ids without a table entry were left out of the candidates.
        // The count is checked because a remainder by zero would crash.
        const int paints = cars->FindEntry(car)->skinCount;
        player.mColour = paints > 0 ? int32_t(MATH_random() % uint32_t(paints)) : 0;
    }
    mAIRacers = 7;
    // Opponents come from the class of the player's car, also when that car is the previous one;
    // without a car table the class is 7.
    mOpponentClass = cars ? cars->GetClassOfCar(player.mCarId) : 7;
    mDifficulty = 0;
    // An unknown track gets a single lap here, whereas IsCurrentTrackLoop would treat it as a
    // loop.
    mLaps = (track && track->loop) ? 2 : 1;
    mTrafficLevel = int32_t(MATH_random() % 4u);
    mCopsOn = 1;
}

// ---------------------------------------------------------------- ApplyRaceType

void GameRules::ApplyRaceType(int type) {
    mRaceType = type;
    // A lap count of -1 stands for not chosen and becomes 2; type 5 then replaces any count with
    // the largest one.
    if (mLaps == -1) mLaps = 2;
    if (type == 5) mLaps = kMaxLaps;
    // In game mode 1 just the type and laps change: no lists go out, and the time limit and
    // mTimedRace keep their values.
    if (mGameMode == 1) return;

    // Types 0 to 3 share the cops and traffic lists sent after the switch. Types 4 and 5 send
    // their own and an unknown type sends none, so these clear the flag.
    bool closingLists = true;
    switch (type) {
    case 0:
        offerRange(kSettingLaps, 1, 8);
        offerOne(kSettingRaceCount, 1);
        offerRange(kSettingAIRacers, 0, 7);
        break;
    case 1:
        // Laps follow the AI count in this type, so a count of 0 would leave a race without laps.
        // The lists go out before the values, so that the value is among the choices when it
        // arrives.
        if (mAIRacers == 0) mAIRacers = 1;
        offerOne(kSettingLaps, mAIRacers);
        setValue(kSettingLaps, mAIRacers);
        offerOne(kSettingRaceCount, 1);
        offerRange(kSettingAIRacers, 1, 8);
        setValue(kSettingAIRacers, mAIRacers);
        break;
    case 2:
        offerRange(kSettingLaps, 1, 8);
        offerRange(kSettingRaceCount, 1, 7);
        offerOne(kSettingAIRacers, 8);
        break;
    case 3:
        offerRange(kSettingLaps, 1, 8);
        offerOne(kSettingRaceCount, 1);
        offerOne(kSettingAIRacers, 0);
        break;
    case 4:
        offer(kSettingLaps, 0, mChoices);
        offerOne(kSettingRaceCount, 1);
        offerRange(kSettingAIRacers, 0, 8);
        offerOne(kSettingCopsOn, 1);
        offerRange(kSettingTrafficLevel, 0, 3);
        // This is the one branch that turns mTimedRace on; the others, the default included, turn
        // it off.
        mTimeLimit = 18000;
        mTimedRace = 1;
        closingLists = false;
        break;
    case 5:
        offerRange(kSettingLaps, 1, kMaxLaps);
        offerOne(kSettingRaceCount, 1);
        offerOne(kSettingAIRacers, 0);
        offerOne(kSettingCopsOn, 0);
        offerOne(kSettingTrafficLevel, 0);
        mTimedRace = 0;
        closingLists = false;
        break;
    default:
        mTimedRace = 0;
        closingLists = false;
        break;
    }
    if (closingLists) {
        offerRange(kSettingCopsOn, 0, 2);
        offerRange(kSettingTrafficLevel, 0, 3);
        mTimedRace = 0;
    }
}

// ---------------------------------------------------------------- fatal error

void GameRules::ShowFatalErrorAndExit(const char* text, bool inGame) {
    // The call does not return. Because exit unwinds no stack, objects local to the callers are
    // not destroyed, so nothing may depend on their destructors.
    if (inGame) {
        MMsgBox box(GUIStr(text), 0);
        box.DoModal();
    } else {
        MessageBoxA(text, "Tarvex Brakhan 2 Error", MB_ICONWARNING);
    }
    // A fatal error is never reported as success: the start-up failure code.
    exit(1);
}

// ---------------------------------------------------------------- hardware

int GetHardwareDetailLimit(int kind) {
    // Gives the highest level the hardware can show for one kind of detail, and 0 for an unknown
    // kind. It reports the limit without lowering a stored setting; that is left to the caller.
    const HardwareFacts f = GetHardwareFacts();
    switch (kind) {
    case 0: return f.noRenderTargetTextures ? 3 : 4;
    case 1: return f.noAdditiveBlend ? 2 : 3;
    case 2: return f.raceModeHasStencil ? 4 : 3;
    default: return 0;
    }
}

bool IsAtiDeviceGroupA() {
    // The id holds the vendor in its upper 16 bits and the device in the lower ones: 0x10025144 is
    // vendor 0x1002, device 0x5144.
    const uint32_t id = GetHardwareFacts().adapterId;
    return id == 0x10025144u || id == 0x10025159u;
}

// Group B contains all of group A plus one more device, so code that treats them differently has
// to test A first.
bool IsAtiDeviceGroupB() { return IsAtiDeviceGroupA() || GetHardwareFacts().adapterId == 0x10024C59u; }
bool IsNvidiaDevice0020() { return GetHardwareFacts().adapterId == 0x10DE0020u; }

bool IsFastCpuWithDxt3() {
    const HardwareFacts f = GetHardwareFacts();
    // The clock is in hertz, and exactly 800 MHz passes.
    return f.cpuClock >= 800000000ull && f.supportsDxt3;
}

bool IsVeryFastCpuWithHwVertex() {
    // Does not look at DXT3; Init asks this after IsFastCpuWithDxt3 has passed.
    const HardwareFacts f = GetHardwareFacts();
    return f.cpuClock >= 1200000000ull && f.hardwareVertex;
}

bool IsAti8500() {
    const char* d = GetHardwareFacts().adapterDescription;
    // The description is null when there is no device. Both words must occur, in any order, and
    // the match is case-sensitive.
    return d && strstr(d, "ATI") && strstr(d, "8500");
}

int GetArrowKeyMask() {
    // The numbers are keyboard scan codes for up, down, left and right, giving bits 1, 2, 4 and 8;
    // up and left together return 5.
    return (GetKeyDown(200) ? 1 : 0) | (GetKeyDown(208) ? 2 : 0) | (GetKeyDown(203) ? 4 : 0) |
           (GetKeyDown(205) ? 8 : 0);
}

void ArrowKeysAsStick(uint8_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = 128;
    // Holding either Alt key (184 right, 56 left) steers the first stick pair, otherwise the
    // second. Without Alt, up sets out[3] to 255 and left sets out[2] to 0, while untouched axes
    // rest at 128.
    const int pair = (GetKeyDown(184) || GetKeyDown(56)) ? 0 : 2;
    // Opposite keys do not cancel out, the later test wins: up with down gives 0, left with right
    // gives 255.
    if (GetKeyDown(200)) out[pair + 1] = 255;
    if (GetKeyDown(208)) out[pair + 1] = 0;
    if (GetKeyDown(203)) out[pair] = 0;
    if (GetKeyDown(205)) out[pair] = 255;
}
