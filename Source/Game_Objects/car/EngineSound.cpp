// The engine sound's game side: loading a player's banks and tables,
// unloading them, and the per-tick input from the audio update.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/GameView.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Game_Objects/car/EngineSound.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/sound.h"
#include "nixa/timer.h"

namespace EngineAudio {
namespace {

// The RPM table of each player (only player 0's is consulted).
struct RpmTable {
    // The block belongs to this record until releaseEngine frees it.
    uint8_t* data = nullptr;
    int32_t size = 0;
};
// Kept beside the mixer's own records because the mixer never reads it: LoadCar fills a player's
// entry just before InstallPlayer, and releaseEngine frees and clears it.
RpmTable gRpm[kPlayers];

int32_t audioClass(bool largeAlign) { return CLASS_AUDIO | (largeAlign ? int32_t(MEMF_LARGEALIGN) : 0); }

// Null is accepted so that releaseEngine can run on a record whose load stopped halfway.
void freeBlock(void* p) {
    if (p) MEM_free(p);
}

// One sample set (prefix + set + ".bnk") of the car's archive into a slot;
// a missing or refused bank leaves the slot empty.
void LoadPatch(const char* archive, const char* prefix, const char* set, int slot, int32_t kind,
               PlayerEngine* engine) {
    SYNCTASK_poll(0);
    char name[48];
    snprintf(name, sizeof name, "%s%s.bnk", prefix, set);
    DebugPrintf("Loading engine patch: %s\n", name);
    int32_t size = 0;
    void* data = LoadFileFromBigArchive(archive, name, audioClass(true), false, &size);
    if (!data) {
        DebugPrintf("ENGINE PATCH FILE DOES NOT EXIST THIS IS BADDD!!!! %s\n", name);
        PRINT_datafault(archive, "has no %s (missing or damaged); the engine plays without that layer", name);
        return;
    }
    // Starting at -1 means that a call which reports success without giving a handle still counts
    // as a refusal below.
    int32_t bank = -1;
    const int32_t rc = SND_addbank(&bank, data, uint32_t(size));
    if (rc < 0 || bank < 0) {
        // A refused bank leaves the slot empty, like a missing one.
        PRINT_datafault(archive, "%s refused by the sound engine (%d); the engine plays without that layer", name,
                        rc);
        MEM_free(data);
        return;
    }
    // From here the slot owns the block, and it must stay allocated for as long as the bank is
    // loaded; releaseEngine ends both.
    engine->slots[slot] = PatchSlot{bank, kind, data, 0};
}

uint8_t* loadTable(const char* archive, const char* name, int32_t* size) {
    *size = 0;
    return static_cast<uint8_t*>(LoadFileFromBigArchive(archive, name, audioClass(false), false, size));
}

// Frees what a load gathered, whether or not it was complete. The engine must be out of the mixer
// first, either never installed or taken back by RemovePlayer, so that no voice still plays from
// these banks. Only the slots and the RPM entry are reset; the table and voice pointers in e keep
// their old values, so e must not be used or released again.
void releaseEngine(PlayerEngine& e, RpmTable& rpm) {
    freeBlock(e.coast.data);
    freeBlock(e.load.data);
    freeBlock(e.voice);
    for (PatchSlot& s : e.slots) {
        // The bank goes before its block, since the sound engine was given that memory in
        // LoadPatch.
        if (s.bank >= 0) SND_unloadbank(s.bank);
        freeBlock(s.data);
        s = PatchSlot{-1, kEngineSet, nullptr, 0};
    }
    freeBlock(rpm.data);
    rpm = RpmTable{};
}

// The fallback covers calls made while no GameRules object exists.
int32_t gameSetting(int n, int32_t fallback) {
    const GameRules* rules = GetGameRules();
    return rules ? rules->GetSetting(n) : fallback;
}

}  // namespace

// Builds the whole engine in a local record, with the slow file loading done outside the sound
// lock, and hands it to the mixer only at the end through InstallPlayer. Missing banks or tables
// do not fail the load: the player still gets a record, with fewer layers or none. A return of 0
// means nothing was installed.
int32_t LoadCar(int32_t audioCarIndex, const AudioCarTableEntry* entry, int32_t player, int32_t* volumeOut) {
    if (player < 0 || player >= kPlayers) return 0;
    // Engine sound plays while the sound engine is open.
    if (SND_isopen() != 1 || HasPlayer(player)) return 0;

    // The constructor marks each slot as having no bank, so slots that no set fills below are
    // skipped by the mixer and by releaseEngine.
    PlayerEngine engine;
    auto* voice = static_cast<EngineVoice*>(MEM_alloc("Engine Audio", int32_t(sizeof(EngineVoice)), uint32_t(audioClass(true))));
    if (!voice) return 0;
    // The zero volume also matters after installation: UpdatePlayer starts no voice until
    // ApplyVoiceInput has stored a first input.
    memset(voice, 0, sizeof *voice);
    voice->insideMix = voice->outsideMix = kDefaultMix;
    engine.voice = voice;

    const char* folder = GetPath(5);
    AudioCarTableEntry row{};
    if (entry) {
        row = *entry;
    } else {
        char carIni[320];
        snprintf(carIni, sizeof carIni, "%scar.ini", folder);
        PRINT_datafault(carIni, "%s, or has no row %d; the engine is silent",
                        FileExists(carIni) ? "empty or damaged" : "missing", audioCarIndex);
    }
    // A name that fills its whole field has no terminator, and the snprintf calls below would read
    // past it. Such a name loses its last character.
    row.folder[sizeof row.folder - 1] = 0;
    row.enginePrefix[sizeof row.enginePrefix - 1] = 0;
    row.exhaustPrefix[sizeof row.exhaustPrefix - 1] = 0;
    char archive[320];
    snprintf(archive, sizeof archive, "%s%s.viv", folder, row.folder);
    voice->pitchRange = row.pitchRange;
    voice->pitchOffset = row.pitchOffset;
    voice->insideMix = row.insideMix;
    voice->outsideMix = row.outsideMix;

    // Maps each sample set to the slot number by which the coast and load tables refer to it, so
    // renumbering a slot here breaks the match with the table files. The order of the rows only
    // sets the order of loading. The kind picks the name prefix here and, in the mixer, the side
    // of the engine and exhaust fade that the layer follows.
    static const struct {
        int slot;
        const char* set;
        int32_t kind;
    } kSets[] = {{0, "lelo", kEngineSet},  {1, "lemd", kEngineSet},  {2, "lehi", kEngineSet},
                 {6, "ceid", kEngineSet},  {7, "cemd", kEngineSet},  {8, "cehi", kEngineSet},
                 {3, "lxlo", kExhaustSet}, {4, "lxmd", kExhaustSet}, {5, "lxhi", kExhaustSet},
                 {10, "cxmd", kExhaustSet}, {11, "cxhi", kExhaustSet}, {9, "cxid", kExhaustSet}};
    // Without a row there is no archive to look in (the row's report said so).
    const bool patches = entry && FileExists(archive);
    if (entry && !patches) PRINT_datafault(archive, "missing; the engine is silent");
    for (const auto& s : kSets) {
        if (!patches) break;
        LoadPatch(archive, s.kind == kEngineSet ? row.enginePrefix : row.exhaustPrefix, s.set, s.slot, s.kind,
                  &engine);
    }

    // A volume of 0 in the row means that it gives none; 50 is then set before the ini file is
    // asked for its own value.
    int32_t volume = row.volume;
    if (volume == 0) {
        volume = 50;
        char path[320];
        snprintf(path, sizeof path, "%svolumes.ini", folder);
        IniHandle ini(path, false);
        ini.GetInt("player", "volume", &volume);
    }
    if (volumeOut) *volumeOut = std::clamp(volume, 0, 127);

    char tables[320];
    snprintf(tables, sizeof tables, "%scartable.viv", folder);
    int32_t loadSize = 0, coastSize = 0, rpmSize = 0;
    uint8_t* load = loadTable(tables, "engine.ltb", &loadSize);
    uint8_t* coast = loadTable(tables, "engine.ctb", &coastSize);
    uint8_t* rpm = loadTable(tables, "engine.rpm", &rpmSize);
    char why[160];
    // On success engine.load.data and load name the same block, so it may be freed through one of
    // them only. On refusal PrepareEngineTable leaves engine.load empty, and the block is freed
    // here.
    if (load && !PrepareEngineTable(load, loadSize, &engine.load, why, sizeof why)) {
        PRINT_datafault(tables, "engine.ltb refused (%s); the engine is silent", why);
        MEM_free(load);
        load = nullptr;
    }
    if (coast && !PrepareEngineTable(coast, coastSize, &engine.coast, why, sizeof why)) {
        PRINT_datafault(tables, "engine.ctb refused (%s); the engine is silent", why);
        MEM_free(coast);
        coast = nullptr;
    }
    if (rpm && !CheckRpmTable(rpm, rpmSize, why, sizeof why)) {
        PRINT_datafault(tables, "engine.rpm refused (%s); the engine's rev reading is 0", why);
        MEM_free(rpm);
        rpm = nullptr;
    }
    // A refused archive was named when it was opened.
    if (!load || !coast)
        PRINT_datafault(tables, "%s; the engine is silent",
                        FileExists(tables) ? "has no engine.ltb or no engine.ctb" : "missing");
    // Without both tables the player keeps a record with no layers.
    engine.hasLoad = load != nullptr;
    engine.hasCoast = coast != nullptr;
    // The blend fades between the two tables, so one alone is not used. If engine.ltb loads and
    // engine.ctb does not, the load block is freed here and engine.load is cleared, which keeps
    // releaseEngine from freeing it a second time.
    if (!engine.hasLoad || !engine.hasCoast) {
        freeBlock(load);
        freeBlock(coast);
        engine.load = EngineTable{};
        engine.coast = EngineTable{};
        engine.hasLoad = engine.hasCoast = false;
    }
    // Stored before InstallPlayer so that releaseEngine can free it if the installation is
    // refused.
    gRpm[player] = RpmTable{rpm, rpmSize};

    const int32_t players = gameSetting(kSettingHumanPlayers, 1);
    // Set before the engine is installed, so that its first update already knows whether layers
    // use one voice or two.
    SetMixSettings(players, gameSetting(kSettingMusicType, 0));
    if (!InstallPlayer(player, engine)) {
        releaseEngine(engine, gRpm[player]);
        return 0;
    }
    // With two players the hook waits for player 1's load, so that it is added once and not once
    // per player.
    if (players == 1 || (players == 2 && player == 1)) SND_addtickhook(UpdateAll);
    return 1;
}

// Holds the lock over the whole sequence, so no tick runs between taking an engine out and freeing
// its banks. RemovePlayer takes the same lock again, which works because it is recursive.
void UnloadAll() {
    SND_lock();
    for (int p = 0; p < kPlayers; ++p) {
        PlayerEngine engine;
        if (RemovePlayer(p, &engine)) releaseEngine(engine, gRpm[p]);
    }
    SND_removetickhook(UpdateAll);
    SND_unlock();
}

}  // namespace EngineAudio

// Refreshes the mix settings on each call, so a change of audio mode reaches the mixer without
// reloading the car. Scaling and clamping are left to ApplyVoiceInput, which ignores a player
// without an engine.
void SetEngineVoiceParams(int32_t volume, int32_t rpmIndex, int32_t blend, int32_t flag, int32_t pitchScale,
                          int32_t azimuth, int32_t extra, const PlayerView* director, int32_t player) {
    const GameRules* rules = GetGameRules();
    EngineAudio::VoiceInput in;
    in.volume = volume;
    in.rpmIndex = rpmIndex;
    in.blend = blend;
    in.flag = flag;
    in.pitchScale = pitchScale;
    in.azimuth = azimuth;
    in.extra = extra;
    in.replayPlayback = rules && rules->mReplayPlayback;
    // Without a director the engine takes the outside (high chase) mix.
    in.cameraType = director ? director->GetCameraType() : 1;
    EngineAudio::SetMixSettings(EngineAudio::gameSetting(kSettingHumanPlayers, 1),
                                EngineAudio::gameSetting(kSettingMusicType, 0));
    EngineAudio::ApplyVoiceInput(player, in);
}

// The RPM table's contents are not used here; only its presence decides whether there is a
// reading.
int32_t DebugEngineRPM(const QVVehicle* car) {
    if (!car || !EngineAudio::gRpm[0].data) return 0;
    const int32_t rpm = car->GetEngineRPM();
    // With a minimum of 1000 and a red line of 8000, 4500 rpm gives 3500 * 127 / 7000 = 63. The
    // product is taken in 64 bits so that it cannot overflow.
    const int32_t low = car->mParams.minRpm, high = car->mParams.redLine;
    // A car file whose red line is not above its minimum has no range to map.
    const int32_t value = high > low ? std::clamp(int32_t(int64_t(rpm - low) * 127 / (high - low)), 0, 127) : 0;
    DebugPrintf("TrueRPM: %5d", rpm);
    DebugPrintf("FakeRPM: %5d", value);
    return value;
}
