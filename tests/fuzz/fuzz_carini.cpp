// Arbitrary bytes as a car's physics ini file: loading it, deriving the
// car's tables from whatever was read and looking up torque and tyre forces
// across their ranges must stay inside every table, whatever the file says.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Source/Core/IniLayer.h"
#include "Source/Game_Objects/car/CarDerived.h"
#include "Source/Game_Objects/car/CarPhysicsParams.h"
#include "gui/GToolkit.h"
#include "nixa/print.h"
#include "nixa/system.h"
#include "tests/Source/TestHeap.h"
#include "tests/fuzz/FuzzIniFile.h"

namespace {


std::string gRoot;
std::string gFile;

void removeFolder() {
    unlink(gFile.c_str());
    rmdir((gRoot + "/fuzzcar").c_str());
    rmdir(gRoot.c_str());
}

bool setUp() {
    if (!fuzzini::StartQuiet()) return false;
    char tmpl[] = "/tmp/qrz_fuzz_carini_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    gRoot = tmpl;
    mkdir((gRoot + "/fuzzcar").c_str(), 0700);
    gFile = gRoot + "/fuzzcar/car.ini";
    atexit(removeFolder);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    if (!ready) __builtin_trap();
    FILE* f = fopen(gFile.c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) fwrite(data, 1, size, f);
    fclose(f);

    // The first byte picks the gearbox, as the game's two callers differ.
    const bool automatic = size > 0 && (data[0] & 1);
    CarPhysicsParams params;
    CarIdentity car;
    params.LoadFrom((gRoot + "/").c_str(), &car, "fuzzcar", 0, automatic);
    if (params.gearCount < 0 || params.gearCount > kCarGearSlots) __builtin_trap();
    if (car.name[sizeof car.name - 1] != 0 || car.hornBank[sizeof car.hornBank - 1] != 0) __builtin_trap();
    if (params.engineSound[3] != 0) __builtin_trap();

    // Derive from what was read, loaded or not: a car whose file failed is
    // still built from the values it has.
    CarDerived derived;
    DeriveCar(&params, CarBodyExtents{0.9f, 0.7f, 2.2f}, &derived);
    for (int rpm = -500; rpm <= 12500; rpm += 250) (void)params.TorqueAt(rpm);
    for (const TyreParams* tyre : {&params.frontTyre, &params.rearTyre})
        for (float slip : {-1.0f, -0.1f, 0.0f, 0.013f, 0.07f, 0.2f, 3.0f, NAN, INFINITY})
            for (float load : {0.0f, 2500.0f, 9000.0f}) {
                TyreSample s;
                s.slipAngle = slip;
                s.load = load;
                (void)tyre->LateralForce(s);
                (void)tyre->AligningMoment(s);
            }
    ReleaseAllCachedIniFiles();
    return 0;
}
