// The track list ("Tracks.ini") and the current track.
#include "Source/World/Track/TrackManager.h"

#include <cstdio>
#include <cstring>

#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/Text.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/GOBManager.h"
#include "Source/World/Level/StaticRefs.h"
#include "Source/World/Level/LevelData.h"
#include "nixa/print.h"

TrackManager::TrackManager() { memcpy(mSelectedName, "Invalid", 8); }

void TrackManager::ReadList(const char* iniPath) {
    for (TrackListEntry& t : mTracks) t = TrackListEntry{};
    mTrackCount = kListedTrack;
    IniHandle ini(iniPath, false);
    char section[16];
    snprintf(section, sizeof section, "track%d", kListedTrack);
    char value[80] = "";
    if (!ini.GetString(section, "name", value, sizeof value)) {
        PRINT_printf(PRINTCH_GENERAL, "Tracks.ini: %s has no [%s] with a name; no track to race\n", iniPath, section);
        return;
    }
    TrackListEntry& t = mTracks[kListedTrack];
    if (strlen(value) >= sizeof t.name)
        PRINT_printf(PRINTCH_GENERAL, "Tracks.ini: track name \"%s\" cut to %zu characters\n", value,
                     sizeof t.name - 1);
    const size_t length = strnlen(value, sizeof t.name - 1);
    memcpy(t.name, value, length);
    t.name[length] = '\0';
    value[0] = 0;
    if (ini.GetString(section, "displayName", value, sizeof value)) t.displayName = LookupTextKey(value, nullptr);
    int32_t id = 0, loop = 0;
    ini.GetInt(section, "id", &id);
    t.id = id;
    ini.GetInt(section, "loop", &loop);
    t.loop = loop != 0;
    for (int p = 0; p < 4; ++p) {
        char key[16];
        snprintf(key, sizeof key, "m_price[%d]", p);
        int32_t unused = 0;
        ini.GetInt(section, key, &unused);  // read for its side of the file only
        t.prices[p] = 0;
        t.variantEnabled[p] = true;
    }
    value[0] = 0;
    if (ini.GetString(section, "trackDescrip", value, sizeof value)) t.description = LookupTextKey(value, nullptr);
    ini.GetFloat(section, "length", &t.length);
    mTrackCount = kListedTrack + 1;
}

void TrackManager::Init() {
    char path[kPathLength + 16];
    snprintf(path, sizeof path, "%sTracks.ini", GetPath(2));
    ReadList(path);
    SelectTrack(kListedTrack);
}

void TrackManager::DeInit() {
    while (mTrackCount > 0) mTracks[--mTrackCount] = TrackListEntry{};
}

void TrackManager::SelectTrack(int index) {
    mSelectedIndex = index;
    const TrackListEntry* t = GetTrack(index);
    if (!t || !t->name[0]) {
        // No such entry: the name stays, so no file is looked for under a
        // name that was never read.
        PRINT_printf(PRINTCH_GENERAL, "TrackManager: track %d is not in the list\n", index);
        return;
    }
    memcpy(mSelectedName, t->name, sizeof mSelectedName);
}

void TrackManager::LevelInit() {
    if (gGOBDatabase) {
        // A level that never ended: its props give their bodies back first.
        ReleaseAllBoomBodies();
        delete gGOBDatabase;
    }
    gGOBDatabase = new ("GOBManager", CLASS_TRACK) GOBManager();
    InitBooms();
    StaticRefs_Build();
    if (gGOBDatabase) gGOBDatabase->AttachBooms();
}

void TrackManager::LevelDeInit() {
    StaticRefs_Free();
    ReleaseAllBoomBodies();
    delete gGOBDatabase;
    gGOBDatabase = nullptr;
    delete gGOBDefs;
    gGOBDefs = nullptr;
}
