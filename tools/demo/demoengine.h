// The demo's engine sound: the tables, one engine archive per demo car and
// the audio car table.
#pragma once
#include <string>
#include <vector>

#include "tools/formats/bytes.h"

// The demo tables: the coast table's six layers on the coast sets (slots
// 6..11), the load table's on the load sets (slots 0..5), low, middle and
// high crossing over the RPM range.
Bytes DemoCoastTable();
Bytes DemoLoadTable();

// The demo data's engine sound under dir (whose AUDIO/SFX folder must
// exist): "cartable.viv" with the three tables, "car.ini" (the audio car
// table: one row per demo car, in the cars' order) and one engine archive
// per demo car. The same bytes on every run.
bool WriteDemoEngineSounds(const std::string& dir, const std::vector<std::string>& cars, std::string* error = nullptr);
