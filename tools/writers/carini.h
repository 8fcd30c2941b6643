// Writer for the car ini set of the CARS folder: "Cars.ini" (the car list)
// and, in each car's folder, the physics files "car.ini", "carracer.ini",
// "car_cop.ini", "car_qr.ini", the look file "vehicle.ini" and "bounds.ini".
// Also the demo cars: two to race and a third for traffic (its "Cars.ini"
// entry says "traffic = 1").
#pragma once
#include <string>
#include <utility>
#include <vector>

// An ini file as ordered sections of ordered (key, value) pairs.
struct IniTextSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
};
using IniText = std::vector<IniTextSection>;

// "[section]" and "key = value" lines ending CR LF.
std::string BuildIniText(const IniText& ini);
// The sections and keys of an ini text (";" lines are comments; keys before
// any section and lines without "=" are skipped).
IniText ParseIniText(const std::string& text);
// Sets a key (adding the section or key when missing); removes a key. Both
// act on the first section of that name.
void SetIniKey(IniText* ini, const std::string& section, const std::string& key, const std::string& value);
bool RemoveIniKey(IniText* ini, const std::string& section, const std::string& key);

// The demo cars' folder names, in car-list order (from the demo's car list).
std::vector<std::string> DemoCarNames();

// The demo files as hand-written under content/demo/CARS. carType picks the variant as the game does: 0 "car.ini"
// (the player's), 1 "car_qr.ini", 2 "carracer.ini", 3 "car_cop.ini".
IniText DemoCarsIni();
IniText DemoCarPhysicsIni(const std::string& car, int carType);
IniText DemoVehicleIni(const std::string& car);
IniText DemoBoundsIni(const std::string& car);

// Packs dir/Cars.ini and dir/<car>/{car,carracer,car_cop,car_qr,vehicle,bounds}.ini
// for the demo cars (dir is the CARS folder; folders are made); false with
// the reason in *error.
bool WriteDemoCars(const std::string& dir, std::string* error = nullptr);
bool WriteIniText(const std::string& path, const IniText& ini, std::string* error = nullptr);
