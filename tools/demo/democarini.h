// The car ini set of the CARS folder: "Cars.ini" (the car list) and, in each
// car's folder, the physics files "car.ini", "carracer.ini", "car_cop.ini",
// "car_qr.ini", the look file "vehicle.ini" and "bounds.ini", for the demo
// cars: two to race and a third for traffic (its "Cars.ini" entry says
// "traffic = 1").
#pragma once
#include <string>
#include <vector>

#include "tools/formats/initext.h"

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
