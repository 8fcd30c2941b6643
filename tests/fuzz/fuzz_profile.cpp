// Arbitrary bytes as a profile record: the check and every event-record
// accessor stay inside the record, whatever the packed counts say. Input in
// the writer's run form ("QRZRUN", then count and byte runs) is unpacked, so
// the seeds, whole profiles of each version (corpus/fuzz_profile), stay
// small; other input is repeated to fill the record, so every event record
// sees fuzzed words. With QRZ_FUZZ_WRITE_SEEDS set to a folder the target
// writes those seeds there and ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/PlayerProfile.h"
#include "tools/formats/profile.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void probe(EventProgress& e) {
    int32_t setup[7];
    for (int race = -1; race <= kEventRaces; ++race) {
        e.GetRaceSetup(race, setup);
        e.GetRaceTrack(race);
    }
    for (int racer = -1; racer <= kEventRacers; ++racer) {
        const int total = e.GetTotalPoints(racer);
        check(total >= 0 && total <= 8 * kEventRaces);
        check(e.CountPlaces(racer, 0) <= kEventRaces);
        RaceEntry entry;
        entry.Reset();
        e.GetGridEntry(racer, &entry);
        check(entry.mCarId >= -1 && entry.mCarId < 64 && entry.mProtoId >= -1 && entry.mProtoId < 64);
        e.MarkRacerOut(racer);
        e.HasMark96(racer);
        e.GetRaceWordA(racer);
    }
    e.GetRaceSetupCount();
    e.AdvanceRace();
    check(e.GetRacesRun() <= 15);
}

// The writer's profiles: every version the game reads passes the check, the
// versions around them do not. A seed the reader refused would fuzz nothing.
void checkSeeds() {
    for (int32_t version = 221; version <= 225; ++version) {
        profilefile::ProfileSpec spec;
        spec.version = version;
        const Bytes file = profilefile::Write(spec);
        static DriverProfile profile;
        check(file.size() == sizeof profile);
        const Bytes packed = profilefile::PackRuns(file);
        check(profilefile::UnpackRuns(packed.data(), packed.size(), reinterpret_cast<uint8_t*>(&profile),
                                      sizeof profile) == long(sizeof profile));
        check(profile.IsValid() == (version >= 222 && version <= 224));
        const char* folder = getenv("QRZ_FUZZ_WRITE_SEEDS");
        if (folder && profile.IsValid())
            check(WriteBytesToFile(std::string(folder) + "/profile-" + std::to_string(version) + ".run", packed));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    checkSeeds();
    if (getenv("QRZ_FUZZ_WRITE_SEEDS")) exit(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DriverProfile profile;
    uint8_t* record = reinterpret_cast<uint8_t*>(&profile);
    if (profilefile::UnpackRuns(data, size, record, sizeof profile) < 0) {
        memset(record, 0, sizeof profile);
        for (size_t at = 0; size > 0 && at < sizeof profile; at += size)
            memcpy(record + at, data, size < sizeof profile - at ? size : sizeof profile - at);
    }
    profile.IsValid();
    PlayerProfile& p = profile.mProfile;
    probe(p.mQuickRace);
    for (int i = 0; i < kEventTreeSize; ++i) {
        probe(p.mPursuitTree[i].mProgress);
        probe(p.mChampionshipTree[i].mProgress);
        int award = -1;
        if (p.mPursuitTree[i].GetAward(&award)) check(award >= 0 && award <= 2);
    }
    p.CountEventsWithStatus(2, 3);
    for (int t = -1; t <= kProfileTracks; ++t) p.RecordBestTime(t, 2, 100);
    for (int i = -1; i <= kStatPairSlots; ++i) p.AverageOfTotals(i);
    return 0;
}
