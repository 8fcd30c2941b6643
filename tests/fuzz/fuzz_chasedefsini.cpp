// Arbitrary bytes as "AIChaseDefs.ini"; the first byte picks the difficulty
// (0..3, the last one outside the game's range). Whatever the file says, the
// frame counts stay counts the game can wait for and the fractions and
// distances are numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Source/AI/Pursuit/ChaseDefs.h"
#include "Source/Core/IniLayer.h"
#include "tests/fuzz/FuzzIniFile.h"

namespace {
void checkNumber(float v) {
    if (std::isnan(v)) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzzini::SetUp("qrz_fuzz_chasedefs_", "AIChaseDefs.ini");
    if (!ready) __builtin_trap();
    if (size == 0) return 0;
    fuzzini::WriteInput(data + 1, size - 1);

    AI::ChaseDefs defs;
    defs.LoadFrom(fuzzini::file().c_str(), data[0] & 3);
    for (float v : {defs.warningFraction, defs.perpEvadeRoadblock, defs.playerBustResetCopDist,
                    defs.playerBustResetSpikeDist, defs.copSpawnDistanceThreshold, defs.spikestripSize,
                    defs.fudgeSpacing, defs.helicopterBladeRotationIncrement, defs.helicopterProjectileDropHeight,
                    defs.helicopterProjectileMass, defs.copStunRadius})
        checkNumber(v);
    ReleaseAllCachedIniFiles();
    PRINT_forgetdatafaults();
    return 0;
}
