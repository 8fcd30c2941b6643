// The car sounds: the audio car table and horn names, the level's car banks
// (opponent engines, horns, the generic car bank, the local players' engine
// sets), the engine parameters handed to the engine sound every sound
// update with the gear-change dip, and the reverb of the zone driven through.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Source/Audio/AudioModule.h"
#include "Source/Audio/AudioWorld.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/EngineSound.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/View/Camera/CameraDirector.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/timer.h"

namespace {

// Chooses, loads and drives the sounds that belong to cars. The car rows and horn names are read
// from ini files, at the latest on first use, and guide LoadCarBanks as it fills the opponent,
// generic and horn banks and the local players' engine sets. UpdateEngine then handles a car's
// events, moves the reverb towards the car's zone, smooths the throttle and passes the result to
// SetEngineVoiceParams. Volumes, throttle levels, banks and reverb state live in the shared
// gAudio. LoadReverbFiles must run before a zone can use its software reverb.
struct CarTable {
    bool loaded = false;
    int count = 0;
    AudioCarTableEntry rows[kAudioCarTableRows];
};
CarTable gTable;

constexpr int kHorns = 16;
// A name has room for 15 characters and its terminator.
char gHorns[kHorns][16];
bool gHornsLoaded = false;

// All numbers start at zero and the names at "bad", the same word LoadCarBanks uses as prefix when
// a car has no row.
AudioCarTableEntry defaultRow() {
    AudioCarTableEntry e{};
    snprintf(e.folder, sizeof e.folder, "bad");
    snprintf(e.enginePrefix, sizeof e.enginePrefix, "bad");
    snprintf(e.exhaustPrefix, sizeof e.exhaustPrefix, "bad");
    return e;
}

// Section "audio" of a car's own car.ini.
int32_t carAudioValue(const QVVehicle& car, const char* key, int32_t fallback) {
    char path[320];
    snprintf(path, sizeof path, "%s%s\\car.ini", GetPath(8), car.mIdentity.name);
    IniHandle ini(path, false);
    // Preset with the fallback, so that is what the caller gets when the ini stores nothing here.
    int32_t v = fallback;
    ini.GetInt("audio", key, &v);
    return v;
}

// Hardware preset and software reverb file of each zone.
constexpr int32_t kZonePreset[audio::kReverbZones] = {0, 13, 15, 17, 40, 0, 0, 0};
// Both tables are indexed by zone, and 0 means no reverb. Zones 1 to 3 share a file but not a
// preset, so going from 1 to 2 switches only the hardware unit.
constexpr int32_t kZoneFile[audio::kReverbZones] = {0, 1, 1, 1, 2, 0, 0, 0};

}  // namespace

void Audio_LoadCarTable() {
    gTable = CarTable{};
    // Set before the file is read: even an empty table counts as loaded, and lookups do not read
    // the ini again.
    gTable.loaded = true;
    for (AudioCarTableEntry& e : gTable.rows) e = defaultRow();
    char path[300];
    snprintf(path, sizeof path, "%scar.ini", GetPath(5));
    IniHandle ini(path, false);
    int32_t count = 0;
    ini.GetInt("carinfo", "maxcars", &count);
    // The file's own count is limited to the rows the array has; a negative count gives an empty
    // table.
    gTable.count = std::clamp(count, 0, kAudioCarTableRows);
    for (int i = 0; i < gTable.count; ++i) {
        char section[16];
        snprintf(section, sizeof section, "car%d", i);
        AudioCarTableEntry& e = gTable.rows[i];
        ini.GetString(section, "vivname", e.folder, sizeof e.folder);
        ini.GetInt(section, "bendrange", &e.pitchRange);
        ini.GetInt(section, "bassadd", &e.pitchOffset);
        ini.GetInt(section, "incar", &e.insideMix);
        ini.GetInt(section, "outcar", &e.outsideMix);
        ini.GetInt(section, "volume", &e.volume);
        ini.GetString(section, "engcode", e.enginePrefix, sizeof e.enginePrefix);
        ini.GetString(section, "exhcode", e.exhaustPrefix, sizeof e.exhaustPrefix);
    }
}

const AudioCarTableEntry* Audio_GetCarTableEntry(int32_t index) {
    // Loads the table on first use. The pointer returned leads into gTable, so a later load or
    // Audio_SetCarTable changes what it shows.
    if (!gTable.loaded) Audio_LoadCarTable();
    if (index < 0 || index >= gTable.count) return nullptr;
    return &gTable.rows[index];
}

// Replaces the table with the given rows and marks it loaded, so no lookup reads car.ini over
// them. rows must hold count entries, or kAudioCarTableRows if count is larger; the rest of the
// table is reset.
void Audio_SetCarTable(const AudioCarTableEntry* rows, int count) {
    gTable = CarTable{};
    gTable.loaded = true;
    gTable.count = std::clamp(count, 0, kAudioCarTableRows);
    for (int i = 0; i < gTable.count; ++i) gTable.rows[i] = rows[i];
}

void Audio_LoadHornNames() {
    // Every horn starts as the generic one before the ini is read.
    for (auto& h : gHorns) snprintf(h, sizeof h, "genhorn");
    gHornsLoaded = true;
    char path[300];
    snprintf(path, sizeof path, "%shornz.ini", GetPath(5));
    IniHandle ini(path, false);
    for (int i = 0; i < kHorns; ++i) {
        char section[16];
        snprintf(section, sizeof section, "horn%d", i);
        ini.GetString(section, "name", gHorns[i], sizeof gHorns[i]);
    }
}

const char* Audio_GetHornName(int32_t index) {
    if (!gHornsLoaded) Audio_LoadHornNames();
    // Outside 0 to 15 the result is null, so callers test the index before using the name as text.
    return (index >= 0 && index < kHorns) ? gHorns[index] : nullptr;
}


namespace audio {

void LoadAudioCarTables() {
    Audio_LoadCarTable();
    Audio_LoadHornNames();
}

void SilenceEngines() {
    for (int p = 0; p < EngineAudio::kPlayers; ++p) EngineAudio::SilencePlayer(p);
}

void LoadReverbFiles() {
    // Frees the previous set first, so calling this again leaks nothing.
    FreeReverbFiles();
    for (int z = 0; z < kReverbFiles; ++z) {
        char path[300];
        snprintf(path, sizeof path, "%ssoftvrb%d.fx", GetPath(5), z < kReverbZones ? kZoneFile[z] : 0);
        int32_t size = 0;
        // Each zone loads its own copy, even where zones share a file number, so FreeReverbFiles
        // can free every entry separately. No text is passed, so a missing file is not reported.
        gAudio.reverb.files[z] = gAudio.soundOpen ? LoadWholeFile(path, &size, CLASS_AUDIO) : nullptr;
        gAudio.reverb.fileSizes[z] = gAudio.reverb.files[z] ? size : 0;
    }
    if (gAudio.soundOpen) {
        Snd().SetEffect(kEffectUnitSoftware, 0, 0, -1, -1);
        if (gAudio.hardwareEffects) Snd().SetEffect(kEffectUnitHardware, 0, 0, -1, -1);
    }
    // Zone -1 makes the next UpdateReverbZone treat its zone as the first one and set up both
    // units anew.
    gAudio.reverb.zone = -1;
    gAudio.reverb.started = false;
}

void FreeReverbFiles() {
    for (int z = 0; z < kReverbFiles; ++z) {
        if (gAudio.reverb.files[z]) MEM_free(gAudio.reverb.files[z]);
        gAudio.reverb.files[z] = nullptr;
        gAudio.reverb.fileSizes[z] = 0;
    }
}

}  // namespace audio

using namespace audio;

void Audio::LoadCarBanks() {
    gAudio.car.enginesLoaded = true;
    if (!gAudio.soundOpen) return;
    CarManager* cars = GetCarManager();
    GameRules* rules = GetGameRules();
    const char* sfx = GetPath(5);
    char path[320], archive[320], member[32];
    snprintf(path, sizeof path, "%sgencar", sfx);
    const int count = cars ? std::clamp(cars->mCarCount, 0, int(CarManager::kCarSlots)) : 0;
    // Opponent engines are loaded only when there are at least two cars.
    if (count >= 2) {
        snprintf(archive, sizeof archive, "%soppbnk.viv", sfx);
        for (int k = 0; k < count; ++k) {
            SYNCTASK_poll(0);
            QVVehicle* car = cars->GetCarInSlot(k);
            // The bank table has opponent engines for 16 car slots: cars in
            // higher slots play no engine of their own.
            if (!car || k >= kAudioCarSlotsWithSounds) continue;
            const int32_t type = carAudioValue(*car, "enginetype", 0);
            AudioBank& b = gAudio.banks[kBankFirstOpponent + k];
            bool shared = false;
            // Cars with the same engine type share one bank: with types 4, 7, 4 the third car
            // reuses the first one's. The copy gets no memory pointer, so only the loading entry
            // frees the block.
            for (int j = 0; j < k && !shared; ++j) {
                const AudioBank& earlier = gAudio.banks[kBankFirstOpponent + j];
                if (earlier.engineBank >= 0 && earlier.engineType == type) {
                    b = AudioBank{earlier.engineBank, 0, nullptr, type, 0};
                    shared = true;
                }
            }
            if (shared) continue;
            const AudioCarTableEntry* row = Audio_GetCarTableEntry(type);
            // Without a row the archive has nothing to offer: the car table
            // is what is at fault, and said so.
            if (!row) {
                char table[320];
                snprintf(table, sizeof table, "%scar.ini", GetPath(5));
                PRINT_datafault(table, "%s, or has no row %d; opponents play the generic engine",
                                FileExists(table) ? "empty or damaged" : "missing", int(type));
            }
            snprintf(member, sizeof member, "%s.bnk", row ? row->enginePrefix : "bad");
            if (row && LoadBankFromArchive(archive, member, kBankFirstOpponent + k, CLASS_AUDIO | 0x400)) {
                // Recorded only after a successful load, so that later slots can find this bank
                // and share it.
                gAudio.banks[kBankFirstOpponent + k].engineType = type;
            } else {
                char generic[320];
                snprintf(generic, sizeof generic, "%sgenopp", sfx);
                LoadBank(generic, kBankFirstOpponent + k, CLASS_AUDIO | 0x400);
                // The generic engine is stored as type -1, which keeps it from being taken for the
                // bank of a real type.
                gAudio.banks[kBankFirstOpponent + k].engineType = -1;
            }
        }
    }
    LoadBank(path, kBankGenericCar, CLASS_AUDIO | 0x400);

    const int players = LocalPlayers();
    snprintf(archive, sizeof archive, "%shornz.viv", sfx);
    for (int k = 0; k < count; ++k) {
        SYNCTASK_poll(0);
        QVVehicle* car = cars->GetCarInSlot(k);
        if (!car) continue;
        int32_t bank = 13 + k;
        // The local players' cars use two fixed entries, while the others use 13 plus their slot.
        // This is tested before the slot limit, so a local player in a high slot still gets a
        // horn.
        if (rules && k == rules->mPlayerCarSlot[0]) bank = kBankPlayerHorn;
        else if (rules && players == 2 && k == rules->mPlayerCarSlot[1]) bank = kBankPlayer2Horn;
        // Horn banks exist for 16 car slots (and the two local players).
        else if (k >= kAudioCarSlotsWithSounds) continue;
        // The default of 99 lies outside the horn table, so a car without the setting gets the
        // generic horn.
        const int32_t horn = carAudioValue(*car, "horntype", 99);
        snprintf(member, sizeof member, "%s.bnk", horn >= 0 && horn < kHorns ? Audio_GetHornName(horn) : "genhorn");
        // If the named horn cannot be loaded, the generic one takes the same entry.
        if (!LoadBankFromArchive(archive, member, bank, CLASS_AUDIO | 0x400))
            LoadBankFromArchive(archive, "genhorn.bnk", bank, CLASS_AUDIO | 0x400);
    }

    for (int p = 0; p < players; ++p) {
        QVVehicle* car = cars ? cars->GetCar(p) : nullptr;
        const int32_t type = car ? carAudioValue(*car, "enginetype", 0) : 0;
        // Stays -1 unless LoadCar supplies a volume, and then the current engine volume is left
        // alone.
        int32_t volume = -1;
        EngineAudio::LoadCar(type, Audio_GetCarTableEntry(type), p, &volume);
        if (volume >= 0) Audio_SetEngineVolume(volume);
    }
}

// Handles what should happen once per event rather than on every update: the volume dip, and the
// phrase for the last lap. UpdateEngine calls it after reading the group's volume, so a dip
// started here reaches the engine from the next update on.
void Audio::HandleCarEvents(QVVehicle* car, int32_t player) {
    if (!car || player < 0 || player >= kAudioLocalPlayers) return;
    if (car->mEvents & 0x1000) {
        const int group = player == 0 ? kGroupPlayer : kGroupPlayer2;
        // Drops the group to 40 percent of its base volume: a base of 100 goes to 40.
        SetVolumeGroup(group, int32_t(0.4f * float(gAudio.volumes[group].base)), 5);
        SetVolumeGroup(group, -2, 5);
        // Clearing the bit keeps the next update from starting the dip again.
        car->mEvents &= ~0x1000;
    }
    // The last-lap phrase, once, as the car starts its last lap (one view only).
    if (Setting(kSettingHumanPlayers) == 2) return;
    RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    const RacerEntry* racer = races ? races->GetRacerEntry(car->mSlot) : nullptr;
    // lapRecord holds the highest lap count already handled, so the code below runs once per
    // completed lap, not on every update.
    if (!racer || racer->mCarSlot != car->mSlot || racer->mLapsCompleted <= gAudio.car.lapRecord) return;
    gAudio.car.lapRecord = racer->mLapsCompleted;
    // In a race of 3 laps this is true when 2 are completed.
    if (racer->mLapsCompleted + 1 == Setting(kSettingLaps))
        if (Speech* speech = GetSubsystem<Speech>(SLOT_SPEECH)) speech->PlayLapPhrase(0);
}

void Audio::UpdateEngine(QVVehicle* car, int32_t distanceSquared, int32_t doppler, int32_t azimuth, int32_t facing,
                         int32_t player) {
    if (!gAudio.soundOpen || !car || player < 0 || player >= kAudioLocalPlayers) return;
    const int group = player == 0 ? kGroupPlayer : kGroupPlayer2;
    // A negative group value means the base volume applies.
    const int32_t engine = gAudio.volumes[group].value < 0 ? gAudio.volumes[group].base : gAudio.volumes[group].value;
    HandleCarEvents(car, player);

    int32_t d = 127;
    // Only in a replay does distance lower the volume here. The fade is linear in the squared
    // distance: 2500 gives 95, 5000 gives 63, and from 10000 on it is silent.
    if (ReplayPlayback()) d = distanceSquared >= 10000 ? 0 : (10000 - distanceSquared) * 127 / 10000;

    // Set before UpdateReverbZone, which takes its fade steps and limits from these targets.
    gAudio.reverb.target[0] = 64;
    gAudio.reverb.target[1] = 127;
    if (Setting(kSettingHumanPlayers) != 2) {
        UpdateReverbZone(CarZone(*car));
        gAudio.reverbInUse = true;
    }

    const int slot = car->mSlot;
    if (slot >= 0 && slot < CarManager::kCarSlots) {
        const int32_t pedal = car->mControls.throttle;
        int32_t t;
        // An analogue pedal is used as it is. A digital one climbs by 16 per update while held,
        // reaching 255 after 16 updates from zero, and drops to zero on release.
        if (car->mControls.throttleAnalog) t = pedal;
        else t = pedal ? gAudio.car.lastRaw + 16 : 0;
        t = std::clamp(t, 0, 255);
        gAudio.car.lastRaw = t;
        int32_t& level = gAudio.car.throttle[slot];
        // Rises by half the gap but falls by an eighth, so the engine sound picks up quickly and
        // dies away slowly: from 0 towards 255 it goes 127, 191. Integer division ends the fall
        // early, so a released throttle can settle at up to 7.
        level += (t - level) / (t > level ? 2 : 8);
        level = std::clamp(level, 0, 255);
    }
    const int32_t level = (slot >= 0 && slot < CarManager::kCarSlots) ? gAudio.car.throttle[slot] : 0;
    // Muting sets the volume to 0 but still passes the parameters on, so the engine voices keep
    // following the car.
    const int32_t volume = gAudio.effectsMuted ? 0 : ScaleVolume(engine, 1, d);
    // The engine speed is scaled by 408/128 and raised by 32, so 100 becomes 318 + 32 = 350.
    // Halving the level brings 0 to 255 down to 0 to 127.
    SetEngineVoiceParams(volume, (DebugEngineRPM(car) * 408 >> 7) + 32, level >> 1, distanceSquared, doppler, azimuth,
                         facing, gCameraDirectors[0], player);
}

int32_t Audio::GetThrottleLevel(int32_t slot) const {
    return (slot >= 0 && slot < CarManager::kCarSlots) ? gAudio.car.throttle[slot] : 0;
}

// Moves both reverb units one step towards the given zone and relies on being called repeatedly.
// Software reverb still sounding is faded out first, then both units are switched, then the new
// levels rise to their targets.
void Audio::UpdateReverbZone(int32_t zone) {
    if (!gAudio.soundOpen || zone < 0 || zone >= kReverbZones) return;
    Reverb& r = gAudio.reverb;
    SoundEngine& e = Snd();
    const bool hw = gAudio.hardwareEffects;
    if (!r.started) {
        r.level[0] = r.target[0];
        r.level[1] = r.target[1];
        r.started = true;
    }
    if (zone != r.zone) {
        const bool first = r.zone < 0;
        // One step of the fade-out per call. r.zone keeps the old zone until the switch, so the
        // next call comes back here. With a target of 127 the step is 7: 19 calls from full level
        // to silence, and the following one switches.
        if (r.active[1] && r.level[1] > 0) {
            r.level[1] = std::max(0, r.level[1] - r.target[1] / 16);
            e.SetEffectEnable(kEffectUnitSoftware, r.level[1]);
            return;
        }
        // first must be tested before the comparison, because r.zone is -1 then and must not be
        // used as an index.
        if ((first || kZonePreset[zone] != kZonePreset[r.zone]) && hw) {
            r.level[0] = 0;
            if (kZonePreset[zone] != 0) {
                e.SetEffectEnable(kEffectUnitHardware, 0);
                e.SetEffect(kEffectUnitHardware, 0, kZonePreset[zone], -1, -1);
                r.active[0] = true;
            } else {
                e.SetEffect(kEffectUnitHardware, 0, 0, -1, -1);
                r.active[0] = false;
            }
            e.SetEffectEnable(kEffectUnitHardware, r.level[0]);
        }
        if (first || kZoneFile[zone] != kZoneFile[r.zone]) {
            // Starts the new reverb from silence; the last steps of this method raise it again.
            r.level[1] = 0;
            if (kZoneFile[zone] == 0) {
                e.SetEffect(kEffectUnitSoftware, 0, 0, -1, -1);
                r.active[1] = false;
            } else if (zone < kReverbFiles && r.files[zone]) {
                e.SetEffectEnable(kEffectUnitSoftware, 0);
                e.SetEffect(kEffectUnitSoftware, 0, 0, -1, -1);
                // With its size: the engine checks the file against it.
                e.SetEffect(kEffectUnitSoftware, 0, 1, reinterpret_cast<intptr_t>(r.files[zone]), r.fileSizes[zone]);
                r.active[1] = true;
            }
            e.SetEffectEnable(kEffectUnitSoftware, r.level[1]);
        }
        r.zone = zone;
    }
    if (hw && r.active[0] && r.level[0] < r.target[0]) {
        // Adds a quarter of the target per call, so the hardware unit reaches 64 in 4 calls.
        r.level[0] = std::min(r.target[0], r.level[0] + r.target[0] / 4);
        e.SetEffectEnable(kEffectUnitHardware, r.level[0]);
    }
    if (r.active[1] && r.level[1] < r.target[1]) {
        // Adds a sixteenth per call: steps of 7 take 19 calls to 127, the last one cut short by
        // the limit.
        r.level[1] = std::min(r.target[1], r.level[1] + r.target[1] / 16);
        e.SetEffectEnable(kEffectUnitSoftware, r.level[1]);
    }
}
