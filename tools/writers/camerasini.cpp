/*
 * Parses or packs the demo camera file through democontent, so both functions draw on one source
 * path.
 */
#include "tools/writers/camerasini.h"

#include "tools/writers/democontent.h"

const char* const kCameraLayoutSuffixes[3] = {"", "-2plr", "-2ptb"};

IniText DemoCamerasIni() { return democontent::ReadIni("CARS/Cameras.ini"); }

bool WriteDemoCamerasIni(const std::string& dir, std::string* error) {
    return democontent::PackAs("CARS/Cameras.ini", dir + "/Cameras.ini", error);
}
