// The track list ("Tracks.ini") and the current track.
#include "Source/World/Track/TrackManager.h"

#include <cstdio>
#include <cstring>

#include "Source/Core/IniLayer.h"
#include "Source/Core/IniValueFault.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/Text.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/GOBManager.h"
#include "Source/World/Level/StaticRefs.h"
#include "Source/World/Level/LevelData.h"
#include "nixa/file.h"
#include "nixa/print.h"

// Eight bytes are the seven letters and the terminator. The name stays until SelectTrack finds a
// named entry.
TrackManager::TrackManager() { memcpy(mSelectedName, "Invalid", 8); }

// Clears every entry first and raises the count past kListedTrack only at the very end, so an
// early return leaves no track listed. Only a missing name ends the read; damaged numbers are
// reported and replaced.
void TrackManager::ReadList(const char* iniPath) {
    for (TrackListEntry& t : mTracks) t = TrackListEntry{};
    mTrackCount = kListedTrack;
    IniHandle ini(iniPath, false);
    char section[16];
    snprintf(section, sizeof section, "track%d", kListedTrack);
    char value[80] = "";
    if (!ini.GetString(section, "name", value, sizeof value)) {
        // Tells a file that is not there from one that lacks the section or its name, so the
        // report points at the right fault.
        if (!iniPath || !FILE_exists(iniPath)) PRINT_datafault(iniPath ? iniPath : "Tracks.ini", "missing; no track to race");
        else PRINT_datafault(iniPath, "has no [%s] with a name (empty or damaged); no track to race", section);
        return;
    }
    TrackListEntry& t = mTracks[kListedTrack];
    if (strlen(value) >= sizeof t.name)
        SayIniValueFault(ini, "[%s] name \"%s\" is longer than %zu characters; \"%.*s\" is used", section, value,
                         sizeof t.name - 1, int(sizeof t.name - 1), value);
    // Stops one short of the array so that the terminator always fits.
    const size_t length = strnlen(value, sizeof t.name - 1);
    memcpy(t.name, value, length);
    t.name[length] = '\0';
    value[0] = 0;
    if (ini.GetString(section, "displayName", value, sizeof value)) t.displayName = LookupTextKey(value, nullptr);
    // Both start at 0, and only a damaged number is reported.
    int32_t id = 0, loop = 0;
    if (ReadIniInt(ini, section, "id", &id) == IniNumber::kDamaged)
        SayIniValueFault(ini, "[%s] id is not a number; id 0 is used", section);
    t.id = id;
    if (ReadIniInt(ini, section, "loop", &loop) == IniNumber::kDamaged)
        SayIniValueFault(ini, "[%s] loop is not a number; the track is raced point to point", section);
    // Any value but 0 makes a loop, negative ones too.
    t.loop = loop != 0;
    for (int p = 0; p < 4; ++p) {
        char key[16];
        snprintf(key, sizeof key, "m_price[%d]", p);
        int32_t unused = 0;
        ini.GetInt(section, key, &unused);  // read for its side of the file only
        // Whatever the file says, all four variants cost nothing and are enabled.
        t.prices[p] = 0;
        t.variantEnabled[p] = true;
    }
    value[0] = 0;
    if (ini.GetString(section, "trackDescrip", value, sizeof value)) t.description = LookupTextKey(value, nullptr);
    float kilometres = 0.0f;
    // A negative length is treated like a damaged one: -2.5 is reported and becomes 0.
    if (ReadIniFloat(ini, section, "length", &kilometres) == IniNumber::kDamaged || kilometres < 0.0f) {
        SayIniValueFault(ini, "[%s] length is not a length of 0 or more; 0 is shown", section);
        kilometres = 0.0f;
    }
    t.length = kilometres;
    mTrackCount = kListedTrack + 1;
}

// The list has to be read before the selection, which looks its entry up there.
void TrackManager::Init() {
    char path[kPathLength + 16];
    snprintf(path, sizeof path, "%sTracks.ini", GetPath(2));
    ReadList(path);
    SelectTrack(kListedTrack);
}

// Empties the entries from the last one down until the count is 0. The selected index and name are
// left as they are.
void TrackManager::DeInit() {
    while (mTrackCount > 0) mTracks[--mTrackCount] = TrackListEntry{};
}

void TrackManager::SelectTrack(int index) {
    // Stored before the lookup, so the index changes even when the name does not.
    mSelectedIndex = index;
    const TrackListEntry* t = GetTrack(index);
    if (!t || !t->name[0]) {
        // No such entry: the name stays, so no file is looked for under a
        // name that was never read.
        PRINT_printf(PRINTCH_GENERAL, "TrackManager: track %d is not in the list\n", index);
        return;
    }
    // Copies the full size of mSelectedName, terminator included, so an entry's name array must
    // never be the smaller of the two.
    memcpy(mSelectedName, t->name, sizeof mSelectedName);
}

void TrackManager::LevelInit() {
    if (gGOBDatabase) {
        // A level that never ended: its props give their bodies back first.
        ReleaseAllBoomBodies();
        delete gGOBDatabase;
    }
    // The booms are attached last, after InitBooms and StaticRefs_Build have run, and only if the
    // manager could be allocated.
    gGOBDatabase = new ("GOBManager", CLASS_TRACK) GOBManager();
    InitBooms();
    StaticRefs_Build();
    if (gGOBDatabase) gGOBDatabase->AttachBooms();
}

// Bodies are given back while the database still exists, then the database and the definitions go.
// The null pointer left behind tells the next LevelInit that this level ended properly.
void TrackManager::LevelDeInit() {
    StaticRefs_Free();
    ReleaseAllBoomBodies();
    delete gGOBDatabase;
    gGOBDatabase = nullptr;
    delete gGOBDefs;
    gGOBDefs = nullptr;
}
