#include "tools/writers/demotrack.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "tools/writers/viv.h"

namespace {
bool makeDir(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    if (error) *error = "cannot make the folder " + path;
    return false;
}
}  // namespace

std::string MakeTracksIni(const std::string& name, int id, int loop, float length) {
    char text[512];
    snprintf(text, sizeof text,
             "[track10]\r\nname = %s\r\ndisplayName = kEnum0\r\ntrackDescrip = kEnum1\r\nid = %d\r\nloop = %d\r\n"
             "m_price[0] = 0\r\nm_price[1] = 0\r\nm_price[2] = 0\r\nm_price[3] = 0\r\nlength = %.2f\r\n",
             name.c_str(), id, loop, double(length));
    return text;
}

LoopRoad DemoLoopRoad() {
    LoopRoad road;
    road.segments = 96;
    road.radius = 300.0f;
    road.width = 24.0f;
    road.hill = 6.0f;
    road.compartments = kDemoCompartments;
    road.lanes = 4;
    return road;
}

bool WriteDemoTrack(const std::string& tracksDir, std::string* error) {
    if (!makeDir(tracksDir, error)) return false;
    const LoopRoad road = DemoLoopRoad();
    const std::string ini = MakeTracksIni(kDemoTrackName, 0, 1, 2 * 3.14159265f * road.radius);
    Bytes iniBytes(ini.begin(), ini.end());
    if (!WriteBytesToFile(tracksDir + "/Tracks.ini", iniBytes)) {
        if (error) *error = "cannot write " + tracksDir + "/Tracks.ini";
        return false;
    }
    const std::string folder = tracksDir + "/" + kDemoTrackName;
    if (!makeDir(folder, error)) return false;
    const auto parts = MakeLoopRoad(road);
    for (size_t k = 0; k < parts.size(); ++k) {
        char name[32];
        snprintf(name, sizeof name, "/comp%02zu.viv", k);
        std::vector<VivMember> members = {{"mesh.sim", WriteMeshSim(parts[k], 32.0f)}};
        if (!WriteVivFile(folder + name, members, VivOptions{}, error)) return false;
    }
    return true;
}
