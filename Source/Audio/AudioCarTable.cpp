// Stub of the car sounds' audio car table and engine volume: just what the
// engine sound of the local players reads, until the car sounds are built.
#include <cstdio>
#include <cstring>

#include "Source/Audio/Audio.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "nixa/sound.h"

namespace {

// State behind the lookups: loaded tells a filled table from one never read, and only rows below
// count are handed out.
struct CarTable {
    bool loaded = false;
    int count = 0;
    AudioCarTableEntry rows[kAudioCarTableRows];
};
CarTable gTable;
int32_t gEngineVolume[2] = {50, 50};

AudioCarTableEntry defaultRow() {
    AudioCarTableEntry e{};
    snprintf(e.folder, sizeof e.folder, "bad");
    snprintf(e.enginePrefix, sizeof e.enginePrefix, "bad");
    snprintf(e.exhaustPrefix, sizeof e.exhaustPrefix, "bad");
    return e;
}

}  // namespace

void Audio_LoadCarTable() {
    gTable = CarTable{};
    // Set before the file is read, whatever it holds, so a table that ends up with no cars is not
    // read again on each lookup.
    gTable.loaded = true;
    for (AudioCarTableEntry& e : gTable.rows) e = defaultRow();
    char path[300];
    snprintf(path, sizeof path, "%scar.ini", GetPath(5));
    IniHandle ini(path, false);
    int32_t count = 0;
    ini.GetInt("carinfo", "maxcars", &count);
    if (count < 0) count = 0;
    // Keeps the loop below inside rows, however large maxcars is.
    if (count > kAudioCarTableRows) count = kAudioCarTableRows;
    gTable.count = count;
    for (int i = 0; i < count; ++i) {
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

// Loads the table on first use. The pointer leads into gTable itself, so a later load or
// Audio_SetCarTable changes the row under a caller that kept it.
const AudioCarTableEntry* Audio_GetCarTableEntry(int32_t index) {
    if (!gTable.loaded) Audio_LoadCarTable();
    if (index < 0 || index >= gTable.count) return nullptr;
    return &gTable.rows[index];
}

// Puts a ready-made table in place of car.ini; setting loaded keeps the first lookup from reading
// the file over it. rows must hold at least the clamped count of entries and is not touched when
// count is zero or negative.
void Audio_SetCarTable(const AudioCarTableEntry* rows, int count) {
    gTable = CarTable{};
    gTable.loaded = true;
    gTable.count = count < 0 ? 0 : (count > kAudioCarTableRows ? kAudioCarTableRows : count);
    for (int i = 0; i < gTable.count; ++i) gTable.rows[i] = rows[i];
}

bool Audio_EngineSoundEnabled() { return SND_isopen() == 1; }

void Audio_SetEngineVolume(int32_t volume) { gEngineVolume[0] = gEngineVolume[1] = volume; }
int32_t Audio_GetEngineVolume(int player) { return (player == 0 || player == 1) ? gEngineVolume[player] : 0; }
