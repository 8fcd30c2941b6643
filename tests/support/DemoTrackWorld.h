// The subsystems the demo track needs to load and draw, in a new System
// Manager: the paths (tracks under "TRACKS\"), the track list with the demo
// track selected, GameRules with one human player (one view) and the track
// itself, not yet initialised. The async file system is started. The caller
// has started the graphics; RemoveDemoTrackWorld tears the manager down.
#pragma once
#include <cstdint>
#include <cstring>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Track/TrackManager.h"
#include "nixa/asyncfile.h"
#include "tools/demo/demotrack.h"

namespace testsupport {

inline Track* InstallDemoTrackWorld() {
    ASYNCFILE_init(16, uint32_t(CLASS_LEVEL));
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    PathSystem* paths = new ("Path System", CLASS_LEVEL) PathSystem();
    std::strcpy(paths->mPaths[2], "TRACKS\\");
    gSystemManager->SetSlot(SLOT_PATH, paths);
    TrackManager* tracks = new ("TrackManager", CLASS_TRACK) TrackManager();
    std::strcpy(tracks->mSelectedName, kDemoTrackName);
    gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
    GameRules* rules = new ("GameRules", CLASS_LEVEL) GameRules();
    rules->mHumanPlayers = 1;
    gSystemManager->SetSlot(SLOT_GAMERULES, rules);
    Track* track = new ("Track", CLASS_TRACK) Track();
    gSystemManager->SetSlot(SLOT_TRACK, track);
    return track;
}

// Ends the track's level (when there is one), closes the archives, destroys
// the System Manager and stops the async file system.
inline void RemoveDemoTrackWorld(Track* track) {
    if (track) track->LevelDeInit();
    CloseAllBigArchives();
    if (gSystemManager) {
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
    }
    ASYNCFILE_shutdown();
}

}  // namespace testsupport
