// The demo cars' ini files, hand-written under content/demo/CARS.
#include "tools/demo/democarini.h"

#include "tools/demo/democontent.h"

namespace {

// The demo's car files by the variant number the game picks.
const char* variantFile(int carType) {
    // The position in this table is the variant number, so reordering the names changes which
    // physics file each carType loads.
    static const char* const kFiles[] = {"car.ini", "car_qr.ini", "carracer.ini", "car_cop.ini"};
    // The range test comes before the index, so -1 or 4 gives "car.ini" instead of reading outside
    // the table.
    return carType >= 0 && carType < 4 ? kFiles[carType] : kFiles[0];
}

}  // namespace

std::vector<std::string> DemoCarNames() {
    std::vector<std::string> names;
    // Names come out in file order with duplicates kept; a section without a "name" key adds
    // nothing, and an unreadable list gives an empty result.
    for (const IniTextSection& s : DemoCarsIni())
        for (const auto& k : s.keys)
            if (k.first == "name") names.push_back(k.second);
    return names;
}

IniText DemoCarsIni() { return democontent::ReadIni("CARS/Cars.ini"); }

IniText DemoCarPhysicsIni(const std::string& car, int carType) {
    return democontent::ReadIni("CARS/" + car + "/" + variantFile(carType));
}

IniText DemoVehicleIni(const std::string& car) { return democontent::ReadIni("CARS/" + car + "/vehicle.ini"); }

IniText DemoBoundsIni(const std::string& car) { return democontent::ReadIni("CARS/" + car + "/bounds.ini"); }

bool WriteDemoCars(const std::string& dir, std::string* error) {
    // The car list has to go first: packing makes just one folder level, so this call creates dir
    // before any car's folder is made inside it. A failure returns at once and leaves the files
    // already packed in place.
    if (!democontent::PackAs("CARS/Cars.ini", dir + "/Cars.ini", error)) return false;
    for (const std::string& car : DemoCarNames())
        for (const char* file : {"car.ini", "carracer.ini", "car_cop.ini", "car_qr.ini", "vehicle.ini", "bounds.ini"})
            if (!democontent::PackAs("CARS/" + car + "/" + file, dir + "/" + car + "/" + file, error)) return false;
    return true;
}
