// Arbitrary bytes as the track list "Tracks.ini". Whatever the file says, the
// list holds the listed entry or none, its name fits its field, its length
// is a finite length of 0 or more, and selecting it names a track.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Source/Core/IniLayer.h"
#include "Source/World/Track/TrackManager.h"
#include "tests/fuzz/FuzzIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzzini::SetUp("qrz_fuzz_tracks_", "Tracks.ini");
    if (!ready) __builtin_trap();
    fuzzini::WriteInput(data, size);

    TrackManager tracks;
    tracks.ReadList(fuzzini::file().c_str());
    const int count = tracks.GetTrackCount();
    if (count != 10 && count != 11) __builtin_trap();
    for (int i = 0; i <= 11; ++i) {
        const TrackListEntry* t = tracks.GetTrack(i);
        if (!t) continue;
        if (!memchr(t->name, 0, sizeof t->name)) __builtin_trap();
        if (!std::isfinite(t->length) || t->length < 0.0f) __builtin_trap();
    }
    tracks.SelectTrack(10);
    if (!memchr(tracks.mSelectedName, 0, sizeof tracks.mSelectedName)) __builtin_trap();
    if (count == 11 && strcmp(tracks.mSelectedName, tracks.GetTrack(10)->name) != 0) __builtin_trap();
    ReleaseAllCachedIniFiles();
    PRINT_forgetdatafaults();
    return 0;
}
