// Arbitrary bytes as "AIRacers.ini": whatever the file says, the prototype
// table stays within its 45, and every prototype's names, horn patterns and
// ids stay within their tables and fields.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Source/AI/Appearance.h"
#include "Source/AI/Entity.h"
#include "Source/AI/Protos.h"
#include "Source/Core/IniLayer.h"
#include "tests/fuzz/FuzzIniFile.h"

namespace {

// The search covers only the field's own bytes, so a name with no terminator is reported without
// reading past it.
bool terminated(const char* text, size_t size) { return memchr(text, 0, size) != nullptr; }

// A model of -1 is accepted beside the table's indexes. The skin must already be valid, which
// shows as ValidateSkin handing it back unchanged.
void checkDescription(const AI::VehicleDescription& d) {
    if (!terminated(d.name, sizeof d.name)) __builtin_trap();
    for (const auto& horn : d.horns)
        if (!terminated(horn, sizeof horn) || !AI::IsValidHornPattern(horn)) __builtin_trap();
    if (d.model < -1 || d.model >= AI::kModelCount) __builtin_trap();
    if (AI::ValidateSkin(d.skin) != d.skin) __builtin_trap();
}

// Skill runs from 0 to 10 inclusive, and colour, unlike the others, may also be -1.
void checkRacer(const AI::RacerAttributes& a) {
    if (a.skill < 0 || a.skill > 10) __builtin_trap();
    if (a.colour < -1 || a.colour >= AI::kPaintColourCount) __builtin_trap();
    if (a.attitude < 0 || a.attitude > AI::kAttitudeAngry || a.style < 0 || a.style > 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzzini::SetUp("qrz_fuzz_airacers_", "AIRacers.ini");
    if (!ready) __builtin_trap();
    fuzzini::WriteInput(data, size);

    AI::ProtoTable table;
    const int sections = AI::LoadProtosFrom(fuzzini::file().c_str(), &table);
    // A section may make no prototype, so there can be more sections than prototypes but never
    // fewer.
    if (table.count < 0 || table.count > AI::kMaxProtos || sections < table.count) __builtin_trap();
    for (int i = 0; i < table.count; ++i) {
        AI::Proto* p = table.Get(i);
        // Sections that make no prototype leave gaps: ids only grow past the index.
        if (!p || p->GetId() < i) __builtin_trap();
        // The type is tested before the cast, since only the kinds in this range are treated as
        // holding a vehicle description.
        if (p->GetType() >= AI::kEntityRacer && p->GetType() <= AI::kEntityPerp)
            checkDescription(static_cast<AI::VehicleProto*>(p)->mDescription);
        if (AI::AIRacerProto* r = p->AsRacerProto()) checkRacer(r->mAttributes);
        if (AI::PerpProto* r = p->AsPerpProto()) checkRacer(r->mAttributes);
        // A plain comparison with zero is false for NaN and would let it through, so finiteness is
        // tested as well.
        if (AI::TrafficCarProto* t = p->AsTrafficProto())
            if (!std::isfinite(t->mTraffic.speed) || t->mTraffic.speed < 0.0f || !std::isfinite(t->mTraffic.delay) ||
                t->mTraffic.delay < 0.0f)
                __builtin_trap();
        if (AI::HelicopterProto* h = p->AsHelicopterProto())
            if (!std::isfinite(h->mMaxSpeed) || h->mMaxSpeed <= 0.0f) __builtin_trap();
    }
    // The prototypes go with each run's table, and the cached file goes too, because the next
    // input is read under the same name.
    table.DestroyAll();
    ReleaseAllCachedIniFiles();
    return 0;
}
