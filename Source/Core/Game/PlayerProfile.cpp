// Player profiles, event progress and the profile file.
#include "Source/Core/Game/PlayerProfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Source/Core/CRCSystem.h"
#include "Source/Core/Game/Controllers.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "gui/GUIStr.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/Track/TrackManager.h"
#include "nixa/disk.h"
#include "nixa/file.h"
#include "nixa/filesys.h"
#include "nixa/print.h"

// ---------------------------------------------------------------- EventProgress

namespace {
// Values A and B of the tournament being played, kept while its race runs so
// an abandoned race can put them back.
uint16_t gSnapshotA[kEventRacers];
uint16_t gSnapshotB[kEventRacers];

// Both range checks stand in front of the array accesses in EventProgress, so a bad index reads a
// fixed value or is dropped when written and never reaches past an array.
bool validRace(int race) { return race >= 0 && race < kEventRaces; }
bool validRacer(int racer) { return racer >= 0 && racer < kEventRacers; }

// Six-bit ids: all ones stands for "none" (-1).
uint32_t packId(int32_t id) { return uint32_t(id) & 0x3Fu; }
// packId(-1) keeps the low six bits, 63, and 63 reads back as -1. Ids 0 to 62 therefore survive
// the round trip; 64 would wrap to 0.
int32_t unpackId(uint32_t bits) { return bits == 0x3Fu ? -1 : int32_t(bits); }
}  // namespace

// The race set-up, the grid, values A and the other packed fields stay, so the same event can be
// run again. A zeroed place means place 0, which scores 8 points, but the totals stop at the races
// run, now 0.
void EventProgress::Clear() {
    SetInProgress(false);
    SetRacesRun(0);
    memset(mPlaces, 0, sizeof mPlaces);
    memset(mValueB, 0, sizeof mValueB);
}

void EventProgress::Start() {
    Clear();
    SetInProgress(true);
}

// With a race count of 3, the call after the third race moves the count from 2 to 3 and ends the
// event; further calls return at once, so the count cannot run past the end.
void EventProgress::AdvanceRace() {
    if (!IsInProgress()) return;
    int run = GetRacesRun() + 1;
    if (run >= GetRaceCount()) {
        run = GetRaceCount();
        SetInProgress(false);
    }
    SetRacesRun(run);
}

// Races count from 0, so the number already run is also the index of the one being driven. The
// race count can be 9 while there are 8 slots, hence the -1, which the place setters ignore.
int EventProgress::currentRace() const {
    const int race = GetRacesRun();
    return validRace(race) ? race : -1;
}

// The word 0x345 unpacks to track 5, variant 2 and 3 laps. A race out of range reads as word 0,
// though out[3] is still 1.
void EventProgress::GetRaceSetup(int race, int32_t out[7]) const {
    const uint32_t w = validRace(race) ? mRaceSetup[race] : 0u;
    out[0] = int32_t(w & 0x1Fu);
    out[1] = int32_t((w >> 5) & 0x7u);
    out[2] = int32_t((w >> 8) & 0xFu);
    out[3] = 1;
    out[4] = int32_t((w >> 12) & 1u);
    out[5] = int32_t((w >> 13) & 1u);
    out[6] = 0;
}

// in[3] and in[6] are not stored, as GetRaceSetup returns constants there. The numbers are masked
// to their widths, so 16 laps would be kept as 0; for the two flags any non-zero value counts as
// set.
void EventProgress::SetRaceSetup(int race, const int32_t in[7]) {
    if (!validRace(race)) return;
    mRaceSetup[race] = uint16_t((uint32_t(in[0]) & 0x1Fu) | ((uint32_t(in[1]) & 0x7u) << 5) |
                                ((uint32_t(in[2]) & 0xFu) << 8) | ((in[4] ? 1u : 0u) << 12) |
                                ((in[5] ? 1u : 0u) << 13));
}

int EventProgress::GetRaceTrack(int race) const { return validRace(race) ? int(mRaceSetup[race] & 0x1Fu) : 0; }

void EventProgress::GetGridEntry(int entry, RaceEntry* out) const {
    if (!validRacer(entry) || !out) return;
    const GridRecord& g = mGrid[entry];
    const uint32_t w = g.mPacked;
    out->mHuman = int32_t(w & 1u);
    out->mCop = int32_t((w >> 2) & 1u);
    out->mNotCop = int32_t((w >> 3) & 1u);
    out->mTraffic = int32_t((w >> 4) & 1u);
    out->mFlagValue = int32_t((w >> 5) & 1u);
    out->mProtoId = unpackId((w >> 6) & 0x3Fu);
    out->mCarId = unpackId((w >> 12) & 0x3Fu);
    out->mColour = g.mColour;
    out->mProtoValue = g.mProtoValue;
}

// The packed word is rebuilt whole, so every field of the entry must be filled in. mFlagValue
// keeps just its lowest bit (2 is stored as 0), unlike the flags, where any non-zero value sets
// the bit. The start position wraps above 7.
void EventProgress::SetGridEntry(int entry, const RaceEntry& in) {
    if (!validRacer(entry)) return;
    GridRecord& g = mGrid[entry];
    g.mPacked = (in.mHuman ? 1u : 0u) | (in.mRemote ? 2u : 0u) | (in.mCop ? 4u : 0u) | (in.mNotCop ? 8u : 0u) |
                (in.mTraffic ? 16u : 0u) | ((uint32_t(in.mFlagValue) & 1u) << 5) | (packId(in.mProtoId) << 6) |
                (packId(in.mCarId) << 12) | ((uint32_t(in.mStartPosition) & 0x7u) << 18);
    g.mColour = in.mColour;
    g.mProtoValue = in.mProtoValue;
}

int EventProgress::GetRacePlace(int racer, int race) const {
    // 255 lies above the scoring places 0 to 7 and matches neither the 72 + racer marks nor 96, so
    // a bad index can't be taken for a real result.
    return (validRacer(racer) && validRace(race)) ? mPlaces[race][racer] : 255;
}

void EventProgress::SetRacePlace(int racer, int race, int place) {
    if (validRacer(racer) && validRace(race)) mPlaces[race][racer] = uint8_t(place);
}

bool EventProgress::IsPlaceNonScoring(int racer, int race) const { return GetRacePlace(racer, race) > 7; }

int EventProgress::GetRacePoints(int racer, int race) const { return PointsForPlace(GetRacePlace(racer, race)); }

int EventProgress::GetTotalPoints(int racer) const {
    int total = 0;
    // The packed count has four bits and may exceed the eight slots, so it is capped before it
    // bounds the loop. Places 0, 2 and 72 over three races give 8 + 6 + 0 = 14 points.
    const int run = GetRacesRun() < kEventRaces ? GetRacesRun() : kEventRaces;
    for (int race = 0; race < run; ++race) total += GetRacePoints(racer, race);
    return total;
}

int EventProgress::CountPlaces(int racer, int place) const {
    int count = 0;
    const int run = GetRacesRun() < kEventRaces ? GetRacesRun() : kEventRaces;
    for (int race = 0; race < run; ++race)
        if (GetRacePlace(racer, race) == place) ++count;
    return count;
}

void EventProgress::MarkRacerOut(int racer) {
    // Racer 23 gives 95, the highest of these marks and just below kPlaceMark96, so the two kinds
    // stay distinct. More than 24 racers would make them collide.
    if (validRacer(racer)) SetRacePlace(racer, currentRace(), kPlaceOutBase + racer);
}

bool EventProgress::HasMark96(int racer) const {
    const int race = currentRace();
    return race >= 0 && GetRacePlace(racer, race) == kPlaceMark96;
}

void EventProgress::SetMark96(int racer) { SetRacePlace(racer, currentRace(), kPlaceMark96); }

int EventProgress::GetRaceWordA(int racer) const { return validRacer(racer) ? mValueA[racer] : 0; }
int EventProgress::GetRaceWordB(int racer) const { return validRacer(racer) ? mValueB[racer] : 0; }
void EventProgress::SetRaceWordA(int racer, int value) {
    // Only the low 16 bits are kept: 65536 is stored as 0.
    if (validRacer(racer)) mValueA[racer] = uint16_t(value);
}
void EventProgress::SetRaceWordB(int racer, int value) {
    if (validRacer(racer)) mValueB[racer] = uint16_t(value);
}

// One snapshot serves all EventProgress objects, so a second save replaces the first. Restoring
// before any save writes zeros, the initial contents of the arrays.
void EventProgress::SaveValuesToSnapshot() const {
    memcpy(gSnapshotA, mValueA, sizeof gSnapshotA);
    memcpy(gSnapshotB, mValueB, sizeof gSnapshotB);
}

void EventProgress::RestoreValuesFromSnapshot() {
    memcpy(mValueA, gSnapshotA, sizeof mValueA);
    memcpy(mValueB, gSnapshotB, sizeof mValueB);
}

// Status 4 gives award 1. On false, *award is left unwritten, so the caller must test the result
// first; a null award just asks whether there is one.
bool EventRecord::GetAward(int* award) const {
    if (mStatus < EVENT_AWARD0 || mStatus > EVENT_AWARD2) return false;
    if (award) *award = mStatus - EVENT_AWARD0;
    return true;
}

// ---------------------------------------------------------------- PlayerProfile

PlayerProfile::PlayerProfile() {
    // Zeroing must come first: SetDefaults only raises unlock flags and leaves names, statistics
    // and event trees alone. Zero also means EVENT_LOCKED, so just the first event of each tree
    // starts out open.
    memset(static_cast<void*>(this), 0, sizeof *this);
    mPursuitTree[0].mStatus = EVENT_AVAILABLE;
    mChampionshipTree[0].mStatus = EVENT_AVAILABLE;
    SetDefaults();
}

void PlayerProfile::SetDefaults() {
    // What the vehicle list and the track list offer; both may be absent
    // (tools, tests), then only the cars and track that are always open.
    if (const CarTable* cars = GetCarTable())
        for (int id = 0; id < cars->count && id < kProfileCars; ++id)
            if (!cars->IsCarIdLocked(id) && !cars->IsCarSpecial(id)) mCarUnlocked[id] = 1;
    if (const TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER)) {
        // Each track owns four consecutive flags: track 2, variant 3 is entry 11. The second bound
        // keeps a longer track list from writing past the array.
        for (int t = 0; t < tracks->GetTrackCount() && t < kProfileTracks; ++t)
            for (int v = 0; v < kProfileVariants; ++v)
                if (tracks->IsVariantEnabled(t, v)) mTrackUnlocked[t * kProfileVariants + v] = 1;
    }
    mCarUnlocked[0] = 1;
    mCarUnlocked[1] = 1;
    // Entry 40, which is track 10, variant 0.
    mTrackUnlocked[10 * kProfileVariants + 0] = 1;

    mMoney = OptionSet(OPT_money) ? OptionInt(OPT_money) : 0;
    static const int32_t kOptionInts[8] = {10, 0, -1, 0, 0, 0, 0, 0};
    // Entry 5 is passed over and keeps what it held, which is 0 in a newly built profile.
    for (int i = 0; i < 8; ++i)
        if (i != 5) mOptionInts[i] = kOptionInts[i];
    mOptionFlags[0] = 1;
    mOptionFlags[1] = 1;

    memset(mBindings, 0, sizeof mBindings);
    memset(mControlMap, 0, sizeof mControlMap);
    // A free entry is marked by axis -1, not 0, so zeroing the bytes would not empty this table.
    mBindingTable.Clear();
    // A new profile drives with no set-up: the default map of the first
    // controller. Not before the game knows its Controllers folder (the
    // profiles built with the subsystems), which would read no files.
    if (*GetPath(Controllers::kControllersPath)) BuildDefaultControlMap(this, nullptr);
}

EventRecord* PlayerProfile::GetEventRecord(int tree, int i) {
    if (i < 0 || i >= kEventTreeSize) return nullptr;
    if (tree == 2) return &mPursuitTree[i];
    if (tree == 4) return &mChampionshipTree[i];
    return nullptr;
}

const EventRecord* PlayerProfile::GetEventRecord(int tree, int i) const {
    // The cast is sound because the other overload changes nothing; it only picks an address.
    return const_cast<PlayerProfile*>(this)->GetEventRecord(tree, i);
}

int PlayerProfile::CountEventsWithStatus(int tree, int status) const {
    const EventRecord* records = tree == 2 ? mPursuitTree : mChampionshipTree;
    int count = 0;
    for (int i = 0; i < kEventTreeSize; ++i)
        if (records[i].mStatus == status) ++count;
    return count;
}

void PlayerProfile::RecordBestTime(int track, int kind, int32_t time) {
    if (track < 0 || track >= kProfileTracks || kind < 0 || kind >= kProfileBestTimeKinds || time <= 0) return;
    // 0 means no time yet, so the first positive time is taken whatever its size. After 5000, a
    // time of 6000 is ignored and 4800 replaces it.
    int32_t& best = mStats.mBestTimes[track][kind];
    if (best <= 0 || time < best) best = time;
}

int32_t PlayerProfile::GetBestTime(int track, int kind) const {
    if (track < 0 || track >= kProfileTracks || kind < 0 || kind >= kProfileBestTimeKinds) return 0;
    return mStats.mBestTimes[track][kind];
}

// The pair is overwritten, not added to; the caller passes finished totals.
void PlayerProfile::SetStatPairA(int index, int32_t total, int32_t count) {
    if (index < 0 || index >= kStatPairSlots) return;
    mStats.mPairATotals[index] = total;
    mStats.mPairACounts[index] = count;
}

void PlayerProfile::SetStatPairB(int index, int32_t total, int32_t count) {
    if (index < 0 || index >= kStatPairSlots) return;
    mStats.mPairBTotals[index] = total;
    mStats.mPairBCounts[index] = count;
}

int32_t PlayerProfile::AverageOfTotals(int index) const {
    if (index < 0 || index >= kStatPairSlots || mStats.mPairACounts[index] == 0) return 0;
    // In 64 bits: a loaded file may hold the one pair whose quotient overflows.
    const int64_t average = int64_t(mStats.mPairATotals[index]) / mStats.mPairACounts[index];
    // INT32_MIN / -1 is 2147483648, one more than an int32_t holds, and comes back as INT32_MAX.
    // Other quotients fit, cut toward zero: 7 / 2 gives 3.
    return average > INT32_MAX ? INT32_MAX : int32_t(average);
}

void PlayerProfile::AddRaceTotals(const RaceTotalsRecord& record) {
    if (record.mIndex >= 0 && record.mIndex < kRaceTotalSlots && record.mBest > 0) {
        int32_t& best = mStats.mRaceTotalBests[record.mIndex];
        if (best <= 0 || record.mBest < best) best = record.mBest;
    }
    // The amount counts even when the index is out of range or the best is not positive; those
    // checks guard the indexed best alone.
    mStats.mRaceTotalSum += record.mAmount;
}

// ---------------------------------------------------------------- option block

void GameRulesOptionBlock::SetDefaults() {
    // Clears everything not set below, including the language and the trailing zero bytes, so the
    // checksum runs over definite values.
    memset(this, 0, sizeof *this);
    mCamera[0] = 3;
    mCamera[1] = 0;
    mCamera[2] = 4;
    for (int32_t& level : mLevels) level = 100;
    mMusicType = 1;
    for (int32_t& s : mSwitches) s = 1;
    for (int32_t& level : mLevels2) level = 100;
}

// ---------------------------------------------------------------- DriverProfile

namespace {
// Versions 222 to 224 are read with the same layout and no conversion. A loaded record keeps its
// version number when saved again.
constexpr int32_t kOldestVersion = 222;

CRCSystem& profileCrc() {
    // The game's CRC-32; a private instance so a check never disturbs a run
    // of the subsystem's one.
    static CRCSystem* crc = [] {
        // Set up once, on first use. The running value is shared by all callers, so each must
        // Reset first and two checks must not overlap.
        static CRCSystem instance(32, 0x04C11DB7u, 0xFFFFFFFFu, 0xFFFFFFFFu, true);
        instance.Init();
        return &instance;
    }();
    return *crc;
}

ProfileRenameFn gRename = nullptr;

// Installed only while gRename is set, so the pointer needs no null test here.
int renameThroughHook(const char* temporary, const char* final) { return gRename(temporary, final) ? 1 : 0; }
}  // namespace

ProfileRenameFn SetProfileRenameHook(ProfileRenameFn hook) {
    ProfileRenameFn old = gRename;
    gRename = hook;
    FILEW32_replacerenamehook = hook ? renameThroughHook : nullptr;
    return old;
}

DriverProfile::DriverProfile() : mProfile() {
    mOptions.SetDefaults();
    mVersion = kProfileVersion;
    // Filled in by Save. IsValid goes by the checksum and not by mValid, so a new record has to
    // pass through Save before ApplyToGame can rely on it.
    mChecksum = 0;
    mValid = 1;
}

uint32_t DriverProfile::ComputeChecksum() const {
    // The checksum field counts as 0.
    static const uint8_t kZero[4] = {0, 0, 0, 0};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(this);
    CRCSystem& crc = profileCrc();
    crc.Reset();
    // The three runs cover 44,700 bytes, four zeros and the four bytes of mValid, 44,708 in all.
    // Version and mValid are thus protected too, and changing any field calls for a new checksum.
    crc.Update(bytes, offsetof(DriverProfile, mChecksum));
    crc.Update(kZero, sizeof kZero);
    crc.Update(bytes + offsetof(DriverProfile, mValid), sizeof mValid);
    return (crc.mValue ^ crc.mFinalXor) & crc.mMask;
}

bool DriverProfile::IsValid() const {
    if (mVersion < kOldestVersion || mVersion > kProfileVersion) return false;
    return ComputeChecksum() == mChecksum;
}

bool DriverProfile::Load(const char* fileName) {
    *this = DriverProfile();
    // Set before the first return, so each early exit leaves defaults marked invalid.
    mValid = 0;
    if (!fileName) return false;
    int32_t size = 0;
    void* data = FileLoad(fileName, CLASS_UI, &size);
    if (!data) return false;
    if (size != kProfileFileSize) {
        PRINT_printf(PRINTCH_FILE, "DriverProfile::Load - %s: %d bytes, a profile has %d; ignored\n", fileName,
                     int(size), int(kProfileFileSize));
        FILESYS_free(data);
        return false;
    }
    // The exact size check above makes this whole-record copy fit. If the checks below refuse the
    // record, the bytes read stay here with mValid 0, not the defaults.
    memcpy(static_cast<void*>(this), data, sizeof *this);
    FILESYS_free(data);
    // The checksum is tested with mValid as stored in the file, before the assignment. Save stores
    // 1, so writing 1 back leaves the checksum matching for a later IsValid.
    mValid = IsValid() ? 1 : 0;
    if (!mValid)
        PRINT_printf(PRINTCH_FILE, "DriverProfile::Load - %s: version %d or checksum refused\n", fileName,
                     int(mVersion));
    return mValid != 0;
}

bool DriverProfile::Save(const char* fileName) {
    // mValid is part of the checksum and must be set first. Both are done before the name is
    // looked at, so the record in memory is sealed even when nothing gets written.
    mValid = 1;
    mChecksum = ComputeChecksum();
    if (!fileName || !*fileName) return false;

    // Never write over the old file in place: a crash or a full disk half
    // way would leave neither the old profile nor the new one.
    if (!FILE_replace(fileName, this, int32_t(sizeof *this))) {
        // Fetched before the path and print calls, which could replace the last error.
        const int error = int(FILEW32_getlasterror());
        char shown[600];
        PRINT_printf(PRINTCH_ALERT, "DriverProfile::Save - %s: not written (%s)\n",
                     FILEW32_shownpath(fileName, shown, sizeof shown), strerror(error));
        return false;
    }
    return true;
}

void DriverProfile::CopyFromGame(int player) {
    GameRules* rules = GetGameRules();
    if (!rules) return;
    if (player != 1) player = 0;
    // The checksum is not renewed here; Save does that, and until then IsValid tests the new
    // contents against the old checksum.
    mProfile = rules->mProfiles[player];
    mOptions = rules->mOptions;
}

bool DriverProfile::ApplyToGame(int player) {
    GameRules* rules = GetGameRules();
    // The checksum is recomputed on each call, so a record changed after loading, for instance by
    // SetName, is refused until Save has run. Nothing in GameRules has been touched at this point.
    if (!rules || !IsValid()) return false;
    if (player != 1) player = 0;
    // Must be read before the option block is overwritten; otherwise the comparison below would
    // never see a change.
    const int32_t oldLanguage = rules->mOptions.mLanguage;
    rules->mProfiles[player] = mProfile;
    rules->mOptions = mOptions;
    if (rules->mOptions.mLanguage != oldLanguage) {
        FreeTextTable();
        LoadTextTable(rules->mOptions.mLanguage);
    }
    // A profile made on stronger hardware asks for more detail than this
    // machine allows.
    const int limits[3][2] = {{kSettingTrackDetail, 1}, {kSettingCarDetail, 0}, {kSettingEffectsDetail, 2}};
    // Each row pairs a setting with the argument for its hardware limit. This runs after the
    // options are copied so that it acts on the new values, and it lowers them in GameRules only:
    // the record keeps its own levels for a stronger machine.
    for (const auto& l : limits) {
        const int limit = GetHardwareDetailLimit(l[1]);
        if (rules->GetSetting(l[0]) > limit) rules->SetSetting(l[0], limit);
    }
    return true;
}

namespace {
void setNameField(char* field, const char* text) {
    // The whole field is cleared so that no tail of a longer old name reaches the file or the
    // checksum. text must not point into field, as it would be erased before the copy. snprintf
    // cuts at 25 characters and terminates.
    memset(field, 0, kProfileNameSize);
    if (text) snprintf(field, kProfileNameSize, "%s", text);
}
}  // namespace

void DriverProfile::SetName(const char* text) { setNameField(mProfile.mName, text); }
void DriverProfile::SetSecondName(const char* text) { setNameField(mProfile.mSecondName, text); }

namespace {
void setNameFieldText(char* field, const GUIStr& text) {
    // The conversion works on a copy because text is const. When it fails, the null passed on
    // empties the field.
    GUIStr narrow(text);
    setNameField(field, narrow.MakeNarrow() ? narrow.GetNarrow() : nullptr);
}
}  // namespace

void DriverProfile::SetName(const GUIStr& text) { setNameFieldText(mProfile.mName, text); }
void DriverProfile::SetSecondName(const GUIStr& text) { setNameFieldText(mProfile.mSecondName, text); }
