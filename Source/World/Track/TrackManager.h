// The track list ("Tracks.ini") and the current track.
#pragma once
#include <cstdint>

#include "Source/Core/Subsystem.h"

// One track of the list in "Tracks.ini".
struct TrackListEntry {
    char name[12] = "";          // also the track's folder; at most 11 characters
    int32_t displayName = -1;    // text number, -1 when the key names no text
    int32_t description = -1;
    int32_t id = 0;              // the level number source
    bool loop = true;            // clear: a point-to-point track raced as one lap
    bool variantEnabled[4] = {true, true, true, true};  // available per price index
    int32_t prices[4] = {0, 0, 0, 0};
    float length = 0.0f;
};

class TrackManager : public EmptySubsystem {
public:
    TrackManager();
    // Reads the list from "Tracks.ini" in the tracks folder and makes
    // entry 10 current. Without that entry the list stays empty and the
    // problem is reported; selecting it later keeps the old name.
    void Init() override;
    void DeInit() override;
    void LevelInit() override;
    void LevelDeInit() override;
    // Reads the list from an ini file (Init with the tracks folder's file).
    void ReadList(const char* iniPath);
    void SelectTrack(int index);
    // The entry of the current track; an empty default entry when the
    // current index names no entry, never null.
    TrackListEntry* GetCurrentTrack() {
        TrackListEntry* t = (mSelectedIndex >= 0 && mSelectedIndex < mTrackCount) ? &mTracks[mSelectedIndex] : nullptr;
        return t ? t : &mCurrentTrack;
    }
    char mSelectedName[12];
    int32_t mSelectedIndex = -1;
    TrackListEntry mCurrentTrack;

    static constexpr int kStubTracks = 32;  // entries the list can hold
    static constexpr int kListedTrack = 10;  // the one section read
    int GetTrackCount() const { return mTrackCount; }
    const TrackListEntry* GetTrack(int index) const {
        return (index >= 0 && index < mTrackCount) ? &mTracks[index] : nullptr;
    }
    bool IsVariantEnabled(int track, int variant) const {
        const TrackListEntry* t = GetTrack(track);
        return t && variant >= 0 && variant < 4 && t->variantEnabled[variant];
    }
    TrackListEntry mTracks[kStubTracks];
    int32_t mTrackCount = 0;
};
