/*
 * Reads and packs one content file, so parsed camera keys and the written copy share a source.
 */
#include "tools/demo/democameras.h"

#include "tools/demo/democontent.h"

IniText DemoCamerasIni() { return democontent::ReadIni("CARS/Cameras.ini"); }

bool WriteDemoCamerasIni(const std::string& dir, std::string* error) {
    return democontent::PackAs("CARS/Cameras.ini", dir + "/Cameras.ini", error);
}
