// Arbitrary bytes as the cars' look files: the same text serves as "Cars.ini"
// and as each car's "vehicle.ini" and "bounds.ini" (their sections do not
// overlap, so one seed carries all three). Loading the table and asking it
// for skins must stay inside the table, whatever the files say.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Source/Core/IniLayer.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "gui/GToolkit.h"
#include "nixa/print.h"
#include "nixa/system.h"
#include "tests/Source/TestHeap.h"
#include "tests/fuzz/FuzzIniFile.h"

namespace {


std::string gRoot;
// The list of cars comes first, then two files for each folder in kCars; a car added there needs
// its pair here, or its folder gets no input.
const char* const kFiles[] = {"/Cars.ini",         "/hsvcgts/vehicle.ini", "/hsvcgts/bounds.ini",
                              "/ts50/vehicle.ini", "/ts50/bounds.ini",    "/troadstr/vehicle.ini",
                              "/troadstr/bounds.ini"};
const char* const kCars[] = {"/hsvcgts", "/ts50", "/troadstr"};

void removeFolder() {
    // Files go before the car folders and those before the root, because rmdir removes only empty
    // folders.
    for (const char* f : kFiles) unlink((gRoot + f).c_str());
    for (const char* car : kCars) rmdir((gRoot + car).c_str());
    rmdir(gRoot.c_str());
}

bool setUp() {
    if (!fuzzini::StartQuiet()) return false;
    char tmpl[] = "/tmp/qrz_fuzz_vehicleini_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    // The root is kept before the folders are made and removeFolder is registered, as both build
    // their paths from it.
    gRoot = tmpl;
    for (const char* car : kCars) mkdir((gRoot + car).c_str(), 0700);
    atexit(removeFolder);
    return true;
}

bool finite(const float* values, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

void checkSkin(const SkinRecord& s) {
    // Written as a negated range so that a NaN fails too: every comparison with NaN is false, and
    // testing for below 0 or above 1 would let it through.
    if (!(s.sunIntensity >= 0.0f && s.sunIntensity <= 1.0f)) __builtin_trap();
    const float exponents[] = {s.paintExponent, s.glassExponent, s.rubberExponent};
    if (!finite(exponents, 3)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    if (!ready) __builtin_trap();
    for (const char* name : kFiles) {
        // Opening with "wb" empties the file, so a short or empty input leaves nothing of the one
        // before it.
        FILE* f = fopen((gRoot + name).c_str(), "wb");
        if (!f) __builtin_trap();
        if (size) fwrite(data, 1, size, f);
        fclose(f);
    }

    auto table = std::make_unique<CarTable>();
    // The result is not looked at: the checks below must hold whether the load succeeded or not.
    table->LoadFrom((gRoot + "/").c_str());
    if (table->count != 3) __builtin_trap();
    for (int i = 0; i < table->count; ++i)
        if (table->entries[i].traffic > 1) __builtin_trap();
    for (int i = 0; i < table->count; ++i) {
        const CarTableEntry& e = table->entries[i];
        // A zero in the last byte of the field means the name ends inside it, whatever its length.
        if (e.name[kCarTableNameField - 1] != 0) __builtin_trap();
        if (e.skinCount < 0 || e.skinCount > kCarRegularSkins) __builtin_trap();
        const float singles[] = {e.verticalFudge, e.bounceTrunk, e.bounceHood, e.wheelAnimSpeed,
                                 e.rearWheelRenderOffset, e.frontWheelRenderOffset, e.splatShadowScale,
                                 e.specularHotspotExponent, e.fresnelScaler};
        if (!finite(singles, 9) || !finite(e.normalBounds, 6) || !finite(e.addOnBounds, 6)) __builtin_trap();
        for (const SkinRecord& s : e.skins) checkSkin(s);
        checkSkin(e.specialSkin);
        checkSkin(e.copSkin);
        // Colours on both sides of the usual ones are asked for. The answer is the special skin or
        // an index below skinCount; a car with no skins may only answer 0.
        for (int colour = -2; colour < 15; ++colour) {
            const int skin = e.PickSkin(colour);
            if (skin != kSpecialSkinNumber && (skin < 0 || skin >= (e.skinCount > 0 ? e.skinCount : 1)))
                __builtin_trap();
        }
        // Numbers below 0 and past the regular skins must still lead to a record; its colour
        // itself is not checked.
        for (int skin = -1; skin <= 21; ++skin) (void)table->GetSkinRecord(e.carId, skin).colorId;
    }
    // The next input is written under the same paths, so cached files must not outlive this one.
    ReleaseAllCachedIniFiles();
    return 0;
}
