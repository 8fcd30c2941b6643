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

// The numbered settings. The menus' controls and the profile files know them
// by these numbers, so the values never change.
enum GameSetting : int {
    kSettingGameMode = 1,           // 0 random quick race, 1 single race, 2-4 event trees
    kSettingRaceType = 2,           // the race class
    kSettingTimeLimit = 3,          // ticks
    kSettingBustLimit = 4,          // busts a racer takes before it is out
    kSettingTrack = 5,
    kSettingTrackVariant = 6,       // 0-3; 2 and 3 mirror the track
    kSettingLaps = 7,               // at most 100
    kSettingRaceCount = 8,          // races of a tournament, rounds of cop versus perp
    kSettingNight = 9,              // race option kept per race by a tournament
    kSettingWeather = 10,           // likewise
    kSettingCopsOn = 11,
    kSettingTrafficLevel = 12,      // 0-3
    kSettingHumanPlayers = 13,      // views
    kSettingAIRacers = 14,
    kSettingOpponentClass = 15,     // 7 = none
    kSettingDifficulty = 16,        // 0-2
    kSettingLanguage = 17,
    kSettingMusicType = 18,
    kSettingCamera1 = 19,           // read by the front end
    kSettingCamera2 = 20,
    kSettingCamera3 = 21,
    kSettingPlayer1Car = 22,
    kSettingPlayer2Car = 23,
    kSettingPlayer1Transmission = 24,
    kSettingPlayer2Transmission = 25,
    kSettingPlayer1Human = 26,
    kSettingPlayer2Human = 27,
    kSettingOptionsView = 28,       // the options page shown
    kSettingScreenResolution = 29,  // held outside GameRules
    kSettingColourDepth = 30,       // held outside GameRules
    kSettingReflection = 31,        // held outside GameRules
    kSettingTrackDetail = 32,
    kSettingCarDetail = 33,
    kSettingEffectsDetail = 34,
    kSettingViewAngle = 35,
    kSettingHorizon = 36,
    kSettingGamma = 37,             // held outside GameRules
    kSettingSplitScreen = 38,       // 1 horizontal, 0 vertical
    kSettingPlayer2Vibration = 39,
    kSettingPlayer1Vibration = 40,
    kSettingJumpCamera = 41,
    kSettingMatrixCamera = 42,
    kSettingAutoSave = 43,          // 0: ask before saving the profile after a race
    kSettingMetricUnits = 44,
    kSettingHudMap = 45,
    kSettingHudMirror = 46,
    kSettingHudVisible = 47,
    kSettingMenuMusicVolume = 48,
    kSettingRaceMusicVolume = 49,
    kSettingEngineVolume = 50,
    kSettingVoiceVolume = 51,
    kSettingEffectsVolume = 52,
    kSettingFeedbackStick = 53,     // force-feedback levels
    kSettingFeedbackRoad = 54,
    kSettingFeedbackCollision = 55,
    kSettingFeedbackEngine = 56,
    kSettingFeedbackGrip = 57,
    kSettingReplay = 58,            // read by the race code
    kSettingAIChase = 59,           // AI racers chase
    kSettingSingleRaceView = 60,    // which single-race page the menus show
    kSettingDriverStatsList = 61,   // held outside GameRules
    kSettingBrowserView = 62,       // read by the front end
};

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
    int32_t mRoadblock;       // a police car that holds roadblocks, not a patrol car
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

class GameRules : public Subsystem {
public:
    GameRules();
    ~GameRules() override;
    // The setting table points into the object itself.
    GameRules(const GameRules&) = delete;
    GameRules& operator=(const GameRules&) = delete;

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
    // Of the race's laps (one on a point-to-point track); 0 with none.
    int GetLastLapIndex() const;
    RaceEntry* GetRaceEntry(int i) { return (i >= 0 && i < kGridEntries) ? &mGrid[i] : nullptr; }
    PlayerProfile* GetDriverProfile(int i) { return (i == 0 || i == 1) ? &mProfiles[i] : nullptr; }
    void SetDriverProfile(int i, const PlayerProfile& profile);
    int32_t GetKindLimit(int kind) const;
    void SetKindLimit(int kind, int32_t value);
    // The race code's bust limit: a racer busted more often is out.
    int32_t GetBustLimit() const { return mBustLimit; }

    // The current event's goal record and its three award values.
    void GetRaceSetupBlock(EventGoal* goal, int32_t awards[3]) const;
    void SetRaceSetupBlock(const EventGoal& goal, const int32_t awards[3]);

    // Offers the weather control (setting 10) the three values a track allows:
    // {0, 1, 3} with the flag, {0, 2, 3} without (tracks 6 to 8).
    void OfferWeatherChoices(bool flag);
    // Shows the text (in the game's own box when inGame) and ends the process.
    [[noreturn]] static void ShowFatalErrorAndExit(const char* text, bool inGame);

    // The choice buffer ChangeSetting and ApplyRaceType fill for the front end.
    int32_t mChoices[kChoiceCapacity];
    int32_t mReplayPlayback = 0;
    uint32_t mRaceSeed = 0;

    // Race set-up (settings 1-16, 58, 59).
    int32_t mGameMode = 0;
    int32_t mRaceType = 0;
    int32_t mTimeLimit = 0;       // ticks
    int32_t mBustLimit = 0;
    int32_t mTrack = 0;
    int32_t mTrackVariant = 0;
    int32_t mLaps = 0;
    int32_t mRaceCount = 0;
    int32_t mNight = 0;
    int32_t mWeather = 0;
    int32_t mCopsOn = 0;
    int32_t mTrafficLevel = 0;
    int32_t mHumanPlayers = 0;
    int32_t mAIRacers = 0;
    int32_t mOpponentClass = 0;
    int32_t mDifficulty = 0;
    int32_t mReplaySetting = 0;
    int32_t mAIChase = 1;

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
    // Set when a tournament's race list was committed on the track selection:
    // the next visit shows those races again.
    uint8_t mTournamentSetUp = 0;

    int32_t mOptionsView = 0;
    int32_t mSingleRaceView = 0;  // read by ChangeSetting 11, 13 and 14
    int32_t mBrowserView = 0;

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
    void offerOwnCar();
    void offerOpponents(bool racersWerePlayers);
};

// The highest detail level the hardware allows: kind 0 (car detail), 1
// (track detail), 2 (effects); other kinds 0. The facts come from the
// processor and the graphics library's capability record.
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
// A setting of that GameRules; 0 when there is none.
int32_t GetGameSetting(int n);
// Whether the current track is a loop (its track list flag; a loop when no
// track says otherwise).
bool IsCurrentTrackLoop();
// The laps of the race: setting 7, but one on a point-to-point track, which
// every crossing of the line finishes.
int32_t GetRaceLaps();
