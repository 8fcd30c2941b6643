// GameRules: the set-up of the next race, the player options, the two player
// profiles, the support limits per kind and the race seed. Every value is
// reached by setting number through one table of pointers; the menus change
// settings through ChangeSetting, which refills the front end's choice
// controls.
#pragma once
#include <cstdint>

#include "Source/Core/Game/PlayerProfile.h"
#include "Source/Core/Subsystem.h"

constexpr int kGridEntries = 24;
constexpr int kSettingCount = 63;    // settings 1..62; 0 has none
constexpr int kKindLimitCount = 10;
constexpr int kChoiceCapacity = 100;
constexpr int kMaxLaps = 100;

// One grid entry: who drives the car slot and with what. The grid set-up
// writes the flags and positions; the tournament record keeps most of it.
struct RaceEntry {
    int32_t mHuman;           // human player
    int32_t mRemote;          // driven from another machine
    int32_t mCop;             // police car
    int32_t mNotCop;          // cleared for cops (the entry's enabled word)
    int32_t mTraffic;         // traffic car
    int32_t mStartPosition;   // -1 until placed
    float mScale;             // 1.0
    int32_t mWords[5];
    int32_t mFlag;
    int32_t mProtoId;         // AI prototype
    int32_t mProtoValue;      // the int kept beside the prototype
    int32_t mCarId;           // settings 22 and 23 for entries 0 and 1
    int32_t mColour;          // paint
    int32_t mFlagValue;       // settings 24 and 25 for entries 0 and 1
    char mName[kProfileNameSize];

    void Reset();             // the constructed state
};

// The current event's goal: six criteria of three thresholds (award levels
// 0, 1, 2); a criterion whose first threshold is -1 is not used.
struct EventGoal {
    int32_t mThresholds[6][3];
};
static_assert(sizeof(EventGoal) == 72, "EventGoal is 72 bytes");

// Facts about the machine that choose the default detail levels. Read
// through a replaceable source so tests can pose as any machine.
struct HardwareFacts {
    uint64_t cpuClock = 0;            // Hz
    bool supportsDxt3 = false;
    bool hardwareVertex = false;      // hardware vertex processing in use
    uint32_t adapterId = 0;           // vendor id << 16 | device id
    const char* adapterDescription = "";
    bool capabilityBit0 = false;      // kind 0 of GetHardwareDetailLimit
    bool capabilityBit1 = false;      // kind 1
    bool raceModeHasStencil = false;  // kind 2
};
using HardwareFactsSource = HardwareFacts (*)();
// Null restores the default source (processor detection and the graphics services).
HardwareFactsSource SetHardwareFactsSource(HardwareFactsSource source);
HardwareFacts GetHardwareFacts();

class GameRules : public Subsystem {
public:
    GameRules();

    void Init() override;
    void DeInit() override {}
    void LevelInit() override {}
    void LevelDeInit() override {}
    void LevelReset() override {}

    // Settings by number (1..62); others read 0 and are not written.
    int32_t GetSetting(int n) const;
    void SetSetting(int n, int32_t value);
    void ChangeSetting(int n, int32_t value);
    void ReapplyAllSettings();
    void ApplyRaceType(int type);

    bool IsTwoPlayer() const { return false; }
    bool IsEventTreeMode() const { return mGameMode >= 2 && mGameMode <= 4; }
    // The current event of player 0's pursuit (mode 2) or championship
    // (mode 4) tree; otherwise player 0's quick-race progress.
    EventProgress* GetCurrentEventProgress();
    int GetLastLapIndex() const { return mLaps > 0 ? mLaps - 1 : 0; }
    RaceEntry* GetRaceEntry(int i) { return (i >= 0 && i < kGridEntries) ? &mGrid[i] : nullptr; }
    PlayerProfile* GetDriverProfile(int i) { return (i == 0 || i == 1) ? &mProfiles[i] : nullptr; }
    void SetDriverProfile(int i, const PlayerProfile& profile);
    int32_t GetKindLimit(int kind) const;
    void SetKindLimit(int kind, int32_t value);
    // The race code's bust limit: a racer busted more often is out.
    int32_t GetBustLimit() const { return mSetting4; }

    // The current event's goal record and its three award values.
    void GetRaceSetupBlock(EventGoal* goal, int32_t awards[3]) const;
    void SetRaceSetupBlock(const EventGoal& goal, const int32_t awards[3]);

    // Offers control 10 the track variant choices {0, 1, 3} or {0, 2, 3}.
    void OfferTrackVariants(bool flag);
    // Shows the text (in the game's own box when inGame) and ends the process.
    [[noreturn]] static void ShowFatalErrorAndExit(const char* text, bool inGame);

    // The choice buffer ChangeSetting and ApplyRaceType fill for the front end.
    int32_t mChoices[kChoiceCapacity];
    int32_t mReplayPlayback = 0;
    uint32_t mRaceSeed = 0;

    // Race set-up (settings 1-16, 58, 59).
    int32_t mGameMode = 0;        // 1
    int32_t mRaceType = 0;        // 2
    int32_t mTimeLimit = 0;       // 3, ticks
    int32_t mSetting4 = 0;        // 4
    int32_t mTrack = 0;           // 5
    int32_t mTrackVariant = 0;    // 6
    int32_t mLaps = 0;            // 7
    int32_t mRaceCount = 0;       // 8
    int32_t mRaceFlag9 = 0;       // 9
    int32_t mRaceFlag10 = 0;      // 10
    int32_t mCopsOn = 0;          // 11
    int32_t mTrafficLevel = 0;    // 12
    int32_t mHumanPlayers = 0;    // 13
    int32_t mAIRacers = 0;        // 14
    int32_t mOpponentClass = 0;   // 15
    int32_t mDifficulty = 0;      // 16
    int32_t mSetting58 = 0;       // 58
    int32_t mAIChase = 1;         // 59

    // Counts of the grid set-up.
    int32_t mAICops = 0;
    int32_t mTrafficEntries = 0;
    int32_t mTotalEntries = 0;
    int32_t mOpponents = 0;
    int32_t mPlayerCarSlot[2] = {0, 1};  // car slot of player 1 and 2, -1 none

    RaceEntry mGrid[kGridEntries];
    int32_t mKindLimits[kKindLimitCount];
    GameRulesOptionBlock mOptions;
    PlayerProfile mProfiles[2];
    int32_t* mSettings[kSettingCount];

    EventGoal mEventGoal{};
    int32_t mAwardValues[3] = {0, 0, 0};
    int32_t mCurrentEvent = 0;    // index within its event tree
    int32_t mTimedRace = 0;       // set by ApplyRaceType

    int32_t mSetting28 = 0;       // the options view
    int32_t mSetting60 = 0;       // read by ChangeSetting 11, 13 and 14
    int32_t mSetting62 = 0;

private:
    void fillSettingTable();
    void offer(int control, int count, const int32_t* list);
    void offerRange(int control, int first, int last);
    void offerOne(int control, int32_t value);
    void showText(int control, const char* text);
    void enable(int control, bool on);
    void setValue(int control, int32_t value);
    void applyRandomQuickRace();
    void changeCopsOn(int32_t value);
    void changeHumanPlayers(int32_t value);
    void changeAIRacers(int32_t value);
};

// The highest detail level the hardware allows: kind 0 (car detail), 1
// (track detail), 2 (effects); other kinds 0.
int GetHardwareDetailLimit(int kind);
bool IsAtiDeviceGroupA();
bool IsAtiDeviceGroupB();
bool IsNvidiaDevice0020();
bool IsFastCpuWithDxt3();
bool IsVeryFastCpuWithHwVertex();
bool IsAti8500();
// Bits 0-3: up, down, left, right arrows held.
int GetArrowKeyMask();
// Two stick pairs from the arrow keys, 128 at rest; Alt moves the first pair.
void ArrowKeysAsStick(uint8_t out[4]);

// GameRules in its System Manager slot, null when there is none.
GameRules* GetGameRules();
