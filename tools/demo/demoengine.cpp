/*
 * Builds the level tables that spread twelve engine sound layers over two tables, then writes them
 * with one sound archive per car and a text table of the cars. A car's index in the given list
 * ties its pieces together: it sets the base note, the bank prefixes and the section number in the
 * text table. The text grows as the archives are written and goes to disk last. The first failed
 * write ends the run.
 */
#include "tools/demo/demoengine.h"

#include <utility>

#include "tools/formats/enginesound.h"
#include "tools/formats/viv.h"

Bytes DemoLoadTable() {
    // Slots 3..5 repeat the curve points of slots 0..2 with a lower last value, 100 against 127
    // for the first pair. Neighbouring curves overlap: the low one runs to 230 while the middle
    // one starts at 120.
    return BuildEngineTable({{0, EngineLevelCurve(0, 0, 230, 127)},
                             {1, EngineLevelCurve(120, 260, 400, 120)},
                             {2, EngineLevelCurve(280, 439, 439, 115)},
                             {3, EngineLevelCurve(0, 0, 230, 100)},
                             {4, EngineLevelCurve(120, 260, 400, 95)},
                             {5, EngineLevelCurve(280, 439, 439, 90)}});
}

Bytes DemoCoastTable() {
    // Numbering carries on at 6 because the load table uses 0..5; the two tables must not share
    // slots. The low curves end at 200 here, not 230, and still overlap the middle ones from 120.
    return BuildEngineTable({{6, EngineLevelCurve(0, 0, 200, 110)},
                             {7, EngineLevelCurve(120, 260, 400, 90)},
                             {8, EngineLevelCurve(280, 439, 439, 80)},
                             {9, EngineLevelCurve(0, 0, 200, 80)},
                             {10, EngineLevelCurve(120, 260, 400, 70)},
                             {11, EngineLevelCurve(280, 439, 439, 60)}});
}

bool WriteDemoEngineSounds(const std::string& dir, const std::vector<std::string>& cars, std::string* error) {
    const std::string folder = dir + "/AUDIO/SFX";
    if (!WriteVivFile(folder + "/cartable.viv",
                      {{"engine.ctb", DemoCoastTable()}, {"engine.ltb", DemoLoadTable()}, {"engine.rpm", BuildEngineRpmTable()}},
                      VivOptions{}, error))
        return false;
    // The count is taken from the same list that numbers the sections below, so maxcars matches
    // the rows [car0] to [car<n-1>].
    std::string ini = "[carinfo]\r\nmaxcars = " + std::to_string(cars.size()) + "\r\n\r\n";
    for (size_t i = 0; i < cars.size(); ++i) {
        // Each car its own firing note: lower for the first.
        const double base = 180.0 + 45.0 * double(i);
        // The second car (i = 1) gets base 180 + 45 = 225 and the prefixes "e1" and "x1". The same
        // strings go into its engcode and exhcode, so the table and the bank names have to change
        // together.
        const std::string prefix = "e" + std::to_string(i);
        const std::string exhaust = "x" + std::to_string(i);
        std::vector<VivMember> members;
        // The bank bytes are moved, not copied, since the set is not used again after this loop.
        for (EngineSetBank& b : BuildEngineSets(prefix, exhaust, base)) members.push_back({b.name, std::move(b.bank)});
        if (!WriteVivFile(folder + "/" + cars[i] + ".viv", members, VivOptions{}, error)) return false;
        ini += "[car" + std::to_string(i) + "]\r\nvivname = " + cars[i] + "\r\nname = " + cars[i] +
               "\r\nvolume = 100\r\nbendrange = 1800\r\nbassadd = 0\r\nincar = 30\r\noutcar = 70\r\nengcode = " +
               prefix + "\r\nexhcode = " + exhaust + "\r\n\r\n";
    }
    // Written after every archive, so a failed archive returns before a new table could name it.
    if (!WriteBytesToFile(folder + "/car.ini", Bytes(ini.begin(), ini.end()))) {
        if (error) *error = "cannot write " + folder + "/car.ini";
        return false;
    }
    return true;
}
