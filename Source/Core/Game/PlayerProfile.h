// Player profiles: one player's progress (names, unlocks, money, statistics,
// both event trees, control bindings) as one byte-exact block, and the
// profile file that stores it with the player options, a format version and a
// CRC-32. Files are exchanged between installations, so every record here
// keeps its size and offsets to the byte.
#pragma once
#include <cstddef>
#include <cstdint>

struct RaceEntry;
class GUIStr;

constexpr int kProfileCars = 6;          // car unlock flags and per-car statistics
constexpr int kProfileTracks = 12;       // track unlock flags and per-track statistics
constexpr int kProfileVariants = 4;      // track variants
constexpr int kProfileBestTimeKinds = 6; // best times per track
constexpr int kEventTreeSize = 33;       // events of one event tree
constexpr int kEventRaces = 8;           // races of one event or tournament
constexpr int kEventRacers = 24;         // grid entries kept per event
constexpr int kProfileNameSize = 26;     // 25 characters and a terminator
constexpr int kProfileBindings = 26;     // one binding word per player action
constexpr int kRaceTypeSlots = 16;       // per race type statistics (types 0..13 used)
constexpr int kGameModeSlots = 8;        // per game mode statistics (modes 0..5 used)
constexpr int kDifficulties = 3;
constexpr int kStatPairSlots = 16;       // the two runs of (total, count) pairs
constexpr int kRaceTotalSlots = 16;      // indexed bests kept by AddRaceTotals

// Places in an event record: 0-7 score, 8 and above do not; 72 + racer marks
// a racer taken out of the race; 96 is a further mark with its own test.
constexpr uint8_t kPlaceOutBase = 72;
constexpr uint8_t kPlaceMark96 = 96;

// The progress of one event or tournament and the set-up it was started with.
struct EventProgress {
    uint32_t mPacked;                                  // +0, fields below
    uint16_t mRaceSetup[kEventRaces];                  // +4: track 0-4, variant 5-7, laps 8-11, flags 12, 13
    struct GridRecord {
        uint32_t mPacked;  // flags 0-4, flag value 5, prototype 6-11, car 12-17, start position 18-20
        int32_t mColour;
        int32_t mProtoValue;
    } mGrid[kEventRacers];                             // +20
    uint8_t mPlaces[kEventRaces][kEventRacers];        // +308, [race][racer]
    uint16_t mValueA[kEventRacers];                    // +500
    uint16_t mValueB[kEventRacers];                    // +548
    uint8_t mUnused[24];                               // +596

    // Packed word.
    bool IsInProgress() const { return (mPacked & 1u) != 0; }
    void SetInProgress(bool on) { setBits(0, 1, on ? 1u : 0u); }
    int GetRaceCount() const { return int(getBits(1, 3)) + 2; }       // 2..9
    void SetRaceCount(int races) { setBits(1, 3, uint32_t(races - 2)); }
    int GetRacesRun() const { return int(getBits(4, 4)); }
    void SetRacesRun(int races) { setBits(4, 4, uint32_t(races)); }
    int GetHumanPlayers() const { return 1 + int(getBits(8, 1)); }    // 1 or 2
    void SetHumanPlayers(int players) { setBits(8, 1, players > 1 ? 1u : 0u); }
    int GetAIRacers() const { return int(getBits(9, 3)); }
    void SetAIRacers(int racers) { setBits(9, 3, uint32_t(racers)); }
    int GetAICops() const { return int(getBits(12, 4)); }
    void SetAICops(int cops) { setBits(12, 4, uint32_t(cops)); }
    int GetTrafficEntries() const { return int(getBits(16, 2)); }
    void SetTrafficEntries(int count) { setBits(16, 2, uint32_t(count)); }
    int GetTrafficLevel() const { return int(getBits(18, 2)); }
    void SetTrafficLevel(int level) { setBits(18, 2, uint32_t(level)); }
    int GetDifficulty() const { return int(getBits(20, 4)); }
    void SetDifficulty(int difficulty) { setBits(20, 4, uint32_t(difficulty)); }
    int GetOpponentClass() const { return int(getBits(24, 7)); }
    void SetOpponentClass(int carClass) { setBits(24, 7, uint32_t(carClass)); }

    // Clears the in-progress bit, the races run, the places and values B.
    void Clear();
    // As Clear, then marks the event in progress.
    void Start();
    bool IsComplete() const { return GetRacesRun() == GetRaceCount(); }
    // One more race when in progress; at the race count it stops there and
    // the event is no longer in progress.
    void AdvanceRace();
    // Racers of the event: AI racers + one or two humans + AI cops.
    int GetRaceSetupCount() const { return GetAIRacers() + GetHumanPlayers() + GetAICops(); }

    // Race set-up words. GetRaceSetup writes seven ints for GameRules
    // settings 5 to 11: track, variant, laps, 1, flag 12, flag 13, 0.
    void GetRaceSetup(int race, int32_t out[7]) const;
    void SetRaceSetup(int race, const int32_t in[7]);
    int GetRaceTrack(int race) const;

    // Grid records. GetGridEntry keeps the entry's remote flag and start
    // position; SetGridEntry stores them.
    void GetGridEntry(int entry, RaceEntry* out) const;
    void SetGridEntry(int entry, const RaceEntry& in);

    // Places and points; races outside 0..7 and racers outside 0..23 read as
    // not scoring and are ignored when written.
    int GetRacePlace(int racer, int race) const;
    void SetRacePlace(int racer, int race, int place);
    bool IsPlaceNonScoring(int racer, int race) const;
    static int PointsForPlace(int place) { return (place >= 0 && place < 8) ? 8 - place : 0; }
    int GetRacePoints(int racer, int race) const;
    int GetTotalPoints(int racer) const;          // over the races run
    int CountPlaces(int racer, int place) const;  // over the races run
    // The racer's place in the current race becomes 72 + racer.
    void MarkRacerOut(int racer);
    bool HasMark96(int racer) const;   // in the current race
    void SetMark96(int racer);

    int GetRaceWordA(int racer) const;
    int GetRaceWordB(int racer) const;
    void SetRaceWordA(int racer, int value);
    void SetRaceWordB(int racer, int value);
    // Values A and B to and from the process-wide snapshot.
    void SaveValuesToSnapshot() const;
    void RestoreValuesFromSnapshot();

private:
    uint32_t getBits(int first, int count) const { return (mPacked >> first) & ((1u << count) - 1u); }
    void setBits(int first, int count, uint32_t value) {
        const uint32_t mask = ((1u << count) - 1u) << first;
        mPacked = (mPacked & ~mask) | ((value << first) & mask);
    }
    int currentRace() const;  // races run, -1 when no race slot is left
};
static_assert(sizeof(EventProgress) == 620, "EventProgress is 620 bytes");
static_assert(offsetof(EventProgress, mRaceSetup) == 4 && offsetof(EventProgress, mGrid) == 20 &&
                  offsetof(EventProgress, mPlaces) == 308 && offsetof(EventProgress, mValueA) == 500 &&
                  offsetof(EventProgress, mValueB) == 548 && offsetof(EventProgress, mUnused) == 596,
              "EventProgress layout");

// Event status: 0 locked, 1 available, 3/4/5 finished with award 0/1/2.
enum EventStatus : int32_t { EVENT_LOCKED = 0, EVENT_AVAILABLE = 1, EVENT_AWARD0 = 3, EVENT_AWARD1 = 4, EVENT_AWARD2 = 5 };

struct EventRecord {
    int32_t mStatus;
    EventProgress mProgress;
    // The award 0, 1 or 2 of a finished event; false otherwise.
    bool GetAward(int* award) const;
};
static_assert(sizeof(EventRecord) == 624, "EventRecord is 624 bytes");

// Axis dead zones of the control bindings.
struct BindingTable {
    struct Entry {
        int32_t mAxis;  // -1 = free
        int32_t mZeroEnd;
        int32_t mFullEnd;
        int32_t mDeadZone;
    } mEntries[32];
    int32_t mCount;

    // Updates the entry of (axis, zero, full) or fills the first free one;
    // ignored for axis -1 or when every entry is taken.
    void Set(int32_t axis, int32_t zero, int32_t full, int32_t deadZone);
    void Clear();
    const Entry* Find(int32_t axis, int32_t zero, int32_t full) const;  // null when none
};
static_assert(sizeof(BindingTable) == 516, "BindingTable is 516 bytes");

// Statistics written by the race results (+164 of the profile, 1,628 bytes).
// Per car and per track arrays are indexed by car id and track index.
struct ProfileStats {
    int32_t mRacesRun;                                    // +164
    int32_t mRacesByType[kRaceTypeSlots];                 // +168
    int32_t mWinsByType[kRaceTypeSlots];                  // +232
    int32_t mRacesByMode[kGameModeSlots];                 // +296
    int32_t mWinsByTypeMode5[kRaceTypeSlots];             // +328, wins per race type in game mode 5
    int32_t mTotalPoints;                                 // +392, stats 0, 1, 2 and 4
    int32_t mAwardPoints;                                 // +396, stat 3
    int32_t mPointsByType[kRaceTypeSlots];                // +400
    int32_t mPointsByMode[kGameModeSlots];                // +464
    int32_t mRacesByDifficulty[kDifficulties];            // +496, races against AI racers
    int32_t mWinsByDifficulty[kDifficulties];             // +508
    int32_t mTimesBusted;                                 // +520, tickets received
    int32_t mBustsMade;                                   // +524, tickets written
    int32_t mEscapes;                                     // +528, getaways
    int32_t mTotalTime;                                   // +532, ticks
    int32_t mFreeRunTime;                                 // +536, ticks (race type 5)
    float mTotalDistance;                                 // +540, metres
    float mTopSpeed;                                      // +544, metres per second
    int32_t mBustedByCar[kProfileCars];                   // +548
    int32_t mBustedByTrack[kProfileTracks];               // +572
    float mCarTopSpeed[kProfileCars];                     // +620
    float mCarAverageSpeed[kProfileCars];                 // +644
    float mTrackTopSpeed[kProfileTracks];                 // +668
    int32_t mBestTimes[kProfileTracks][kProfileBestTimeKinds];  // +716, [track][kind]
    float mTrackAverageSpeed[kProfileTracks];             // +1004
    int32_t mPursuitRaces;                                // +1052
    int32_t mChampionshipRaces;                           // +1056
    int32_t mPairATotals[kStatPairSlots];                 // +1060
    int32_t mPairACounts[kStatPairSlots];                 // +1124
    int32_t mPairBTotals[kStatPairSlots];                 // +1188
    int32_t mPairBCounts[kStatPairSlots];                 // +1252
    uint8_t mVehicleRecords[128];                         // +1316, merged car state blocks
    int32_t mRaceTotalBests[kRaceTotalSlots];             // +1444
    int32_t mRaceTotalSum;                                // +1508
    uint8_t mReserved[280];                               // +1512
};
static_assert(sizeof(ProfileStats) == 1628, "ProfileStats is 1,628 bytes");
static_assert(offsetof(ProfileStats, mBestTimes) == 716 - 164, "best times at +716 of the profile");

// One AddRaceTotals record: an indexed best and an amount for the running total.
struct RaceTotalsRecord {
    int32_t mIndex;
    int32_t mBest;
    int32_t mAmount;
};

struct PlayerProfile {
    char mName[kProfileNameSize];                   // +0
    char mSecondName[kProfileNameSize];             // +26
    int32_t mTransmission;                          // +52, 1 manual
    uint32_t mBindings[kProfileBindings];           // +56
    int32_t mDrivingCamera;                         // +160, last driving camera chosen
    ProfileStats mStats;                            // +164
    int32_t mUnlockCount;                           // +1792, purchases of cars and track variants
    int32_t mLastCar;                               // +1796
    int32_t mMoney;                                 // +1800
    int16_t mPaint[kProfileCars];                   // +1804, paint per car
    uint8_t mMoreStats[68];                         // +1816
    int32_t mLastTrack;                             // +1884, track x 4 + variant
    uint8_t mCarUnlocked[kProfileCars];             // +1888
    uint8_t mReserved1894[4];                       // +1894
    uint8_t mTrackUnlocked[kProfileTracks * kProfileVariants];  // +1898, track x 4 + variant
    uint8_t mPad1946[2];                            // +1946
    int32_t mOptionInts[8];                         // +1948: 10, 0, -1, 0, 0, -, 0, 0
    uint8_t mOptionFlags[2];                        // +1980: 1, 1
    uint8_t mPad1982[2];                            // +1982
    int32_t mInts1984[3];                           // +1984
    EventProgress mQuickRace;                       // +1996
    EventRecord mPursuitTree[kEventTreeSize];       // +2616
    EventRecord mChampionshipTree[kEventTreeSize];  // +23208
    uint8_t mControlMap[208];                       // +43800, three device records and an int
    BindingTable mBindingTable;                     // +44008 (count at +44520)

    // Zero contents, then SetDefaults.
    PlayerProfile();
    // Unlocks the default cars and tracks, money, the option ints and flags,
    // and clears the bindings.
    void SetDefaults();

    // Record i of tree 2 (pursuit) or 4 (championship); null otherwise.
    EventRecord* GetEventRecord(int tree, int i);
    const EventRecord* GetEventRecord(int tree, int i) const;
    // Records of tree 2 (else the championship tree) with that status.
    int CountEventsWithStatus(int tree, int status) const;

    // Keeps the smaller positive time.
    void RecordBestTime(int track, int kind, int32_t time);
    int32_t GetBestTime(int track, int kind) const;
    void SetStatPairA(int index, int32_t total, int32_t count);
    void SetStatPairB(int index, int32_t total, int32_t count);
    // Total / count of pair A's run (0 when the count is 0).
    int32_t AverageOfTotals(int index) const;
    void AddRaceTotals(const RaceTotalsRecord& record);
};
static_assert(sizeof(PlayerProfile) == 44524, "PlayerProfile is 44,524 bytes");
static_assert(offsetof(PlayerProfile, mBindings) == 56 && offsetof(PlayerProfile, mStats) == 164 &&
                  offsetof(PlayerProfile, mMoney) == 1800 && offsetof(PlayerProfile, mCarUnlocked) == 1888 &&
                  offsetof(PlayerProfile, mTrackUnlocked) == 1898 && offsetof(PlayerProfile, mOptionInts) == 1948 &&
                  offsetof(PlayerProfile, mOptionFlags) == 1980 && offsetof(PlayerProfile, mQuickRace) == 1996 &&
                  offsetof(PlayerProfile, mPursuitTree) == 2616 &&
                  offsetof(PlayerProfile, mChampionshipTree) == 23208 &&
                  offsetof(PlayerProfile, mControlMap) == 43800 && offsetof(PlayerProfile, mBindingTable) == 44008,
              "PlayerProfile layout");

// The player options of GameRules, saved in every profile file.
struct GameRulesOptionBlock {
    int32_t mLanguage;      // +0, setting 17
    int32_t mCamera[3];     // +4, settings 19-21
    int32_t mLevels[8];     // +16: settings 48, 49, 52, three more, 50, 51
    int32_t mMusicType;     // +48, setting 18
    int32_t mMetric;        // +52, setting 44
    int32_t mSwitches[14];  // +56: settings 45-47, 32-36, 38, 40, 39, 41, 42, 43
    int32_t mInts112[2];    // +112
    int32_t mLevels2[5];    // +120, settings 53-57
    uint8_t mZero[32];      // +140

    // The defaults (language 0).
    void SetDefaults();
};
static_assert(sizeof(GameRulesOptionBlock) == 172, "GameRulesOptionBlock is 172 bytes");
static_assert(offsetof(GameRulesOptionBlock, mMusicType) == 48 && offsetof(GameRulesOptionBlock, mSwitches) == 56 &&
                  offsetof(GameRulesOptionBlock, mLevels2) == 120 && offsetof(GameRulesOptionBlock, mZero) == 140,
              "GameRulesOptionBlock layout");

constexpr int32_t kProfileVersion = 224;
constexpr int32_t kProfileFileSize = 44708;

// The profile file, written and read whole.
struct DriverProfile {
    PlayerProfile mProfile;           // +0
    GameRulesOptionBlock mOptions;    // +44524
    int32_t mVersion;                 // +44696
    uint32_t mChecksum;               // +44700
    int32_t mValid;                   // +44704

    // A new profile: defaults, version 224, valid.
    DriverProfile();

    // Reads a file of exactly 44,708 bytes; anything else leaves the
    // defaults, invalid. False when the file was not taken or not valid.
    bool Load(const char* fileName);
    // Version 222..224 and a matching checksum.
    bool IsValid() const;
    // Writes the record under fileName without ever leaving a partial file
    // there: a temporary file in the same folder is written, flushed to the
    // disk and renamed over the old one. False when anything failed; the old
    // file is then untouched.
    bool Save(const char* fileName);
    // Copies player's profile (players outside 0..1 count as 0) and the
    // option block out of GameRules.
    void CopyFromGame(int player);
    // Copies into GameRules when valid; reloads the texts when the language
    // changes and clamps the detail levels to the hardware.
    bool ApplyToGame(int player);

    // The finished CRC-32 of the record with the checksum field as 0.
    uint32_t ComputeChecksum() const;

    // Names, narrow, at most 25 characters; null or empty empties the field.
    const char* GetName() const { return mProfile.mName; }
    void SetName(const char* text);
    void SetSecondName(const char* text);
    // The same from toolkit text: text that cannot be made narrow empties
    // the field.
    void SetName(const GUIStr& text);
    void SetSecondName(const GUIStr& text);
};
static_assert(sizeof(DriverProfile) == kProfileFileSize, "DriverProfile is 44,708 bytes");
static_assert(offsetof(DriverProfile, mOptions) == 44524 && offsetof(DriverProfile, mVersion) == 44696 &&
                  offsetof(DriverProfile, mChecksum) == 44700 && offsetof(DriverProfile, mValid) == 44704,
              "DriverProfile layout");

// Test seam: replaces the final rename of DriverProfile::Save (null restores
// the real one). Returns true when the temporary file took the final name.
using ProfileRenameFn = bool (*)(const char* temporary, const char* final);
ProfileRenameFn SetProfileRenameHook(ProfileRenameFn hook);
