/*
 * Builds a small playable-track folder from one generated loop road. WriteDemoTrack drives it: it
 * writes the track list, then one archive per road part, then the level data, and stops at the
 * first failure, leaving what was already written. DemoLoopRoad is the single source of the road's
 * shape, so the meshes, the level's objects and the listed length agree. Road coordinates have z
 * negated on their way into the level data, because the file's frame is mirrored on that axis.
 */
#include "tools/writers/demotrack.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "tools/writers/viv.h"

namespace {
bool makeDir(const std::string& path, std::string* error) {
    // An existing folder counts as success, so the writer can run again over its own output. Only
    // the last path component is made; the parent must exist.
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    if (error) *error = "cannot make the folder " + path;
    return false;
}
}  // namespace

std::string MakeTracksIni(const std::string& name, int id, int loop, float length) {
    char text[512];
    // Output is cut at 511 characters, so an overlong name would push out the last lines, the
    // length first.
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

LevelDat DemoLevel() {
    const LoopRoad road = DemoLoopRoad();
    LevelDat level;
    // Gives a spot at fraction t of the lap, moved side units along the direction of that angle;
    // positive side is outward.
    auto at = [&](float t, float side) {
        float c[3];
        LoopRoadCentre(road, t, c);
        const float a = t * 6.2831853f;
        LevelDatLevelObject o;
        o.position[0] = c[0] + side * std::cos(a);
        o.position[1] = c[1];
        o.position[2] = -(c[2] + side * std::sin(a));  // the file's frame
        return o;
    };
    // Integer k / 2 puts the eight in pairs: k = 2 and 3 share t = 0.014, at sides -4 and +4.
    for (int k = 0; k < 8; ++k) level.levelObjects[0].push_back(at(0.01f + 0.004f * float(k / 2), k % 2 ? 4.0f : -4.0f));
    for (int k = 0; k < 3; ++k) level.levelObjects[1].push_back(at(0.3f + 0.2f * float(k), 0));
    for (int k = 0; k < 2; ++k) level.levelObjects[2].push_back(at(0.45f + 0.3f * float(k), 9.0f));
    level.levelObjects[3].push_back(at(0.6f, 0));
    LevelDatLevelObject sun;
    // Stored as given, without the z flip that at() applies.
    sun.position[0] = 500;
    sun.position[1] = 800;
    sun.position[2] = -300;
    level.levelObjects[4].push_back(sun);
    level.levelObjects[5].push_back(at(0.0f, 0));
    // A block just outside the outer wall at the start.
    const float r = road.radius + road.width;
    // Four corner pairs at offsets 0 to 28: with r = 324 the block spans 324 to 334 by -5 to 5.
    level.tables[3].push_back(LevelDatRecord(44, {{0, r}, {4, -5}, {8, r + 10}, {12, -5}, {16, r + 10}, {20, 5},
                                                  {24, r}, {28, 5}}));
    // Props near the outer edge of the road: a sign, a meter and a drum
    // type, two of each, snapped to the road when the level starts.
    struct PropType {
        const char* name;
        float mass, anchor;
        int32_t shape;
        float half[3];
    } types[] = {{"sign", 30, 800, 0, {0.4f, 1.0f, 0.1f}},
                 {"meter", 40, 1500, 3, {0.15f, 0.6f, 0.15f}},
                 {"steeldrum", 60, 600, 3, {0.3f, 0.45f, 0.3f}}};
    for (int t = 0; t < 3; ++t) {
        const PropType& p = types[t];
        // Half the box's diagonal, so the sphere encloses it: about 1.08 for the sign.
        const float radius = std::sqrt(p.half[0] * p.half[0] + p.half[1] * p.half[1] + p.half[2] * p.half[2]);
        level.rows[0].push_back(LevelDatTypePhysics(p.mass, p.anchor, p.shape, 0, p.half, radius, p.name));
        // Each def holds the index of the physics row pushed just before it, so the two lists must
        // grow together.
        level.defs.push_back({t, -1, -1, -1, -1});
    }
    for (int k = 0; k < 6; ++k) {
        // 0.5 * 24 - 1.5 puts props 10.5 out from the centre line, inside the edge at 12.
        const LevelDatLevelObject spot = at(0.05f + 0.15f * float(k), 0.5f * road.width - 1.5f);
        LevelDatObject prop;
        for (int i = 0; i < 3; ++i) prop.position[i] = spot.position[i];
        prop.def = k % 3;
        level.objects.push_back(prop);
    }
    LevelDatPath drive;
    drive.kind = 20;
    // The last point is at 95/96 of the lap; the start is not repeated.
    for (int k = 0; k < road.segments; ++k) {
        float c[3];
        LoopRoadCentre(road, float(k) / float(road.segments), c);
        drive.points.push_back({c[0], c[1], -c[2]});
    }
    level.paths.push_back(drive);
    return level;
}

bool WriteDemoTrack(const std::string& tracksDir, std::string* error) {
    if (!makeDir(tracksDir, error)) return false;
    const LoopRoad road = DemoLoopRoad();
    // The circumference of the flat circle, 1884.96 for radius 300; the hill is not counted.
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
        // Archives are numbered from zero in part order: comp00.viv, comp01.viv.
        snprintf(name, sizeof name, "/comp%02zu.viv", k);
        std::vector<VivMember> members = {{"mesh.sim", WriteMeshSim(parts[k], 32.0f)}};
        if (!WriteVivFile(folder + name, members, VivOptions{}, error)) return false;
    }
    const std::string levelFolder = folder + "/level00";
    if (!makeDir(levelFolder, error)) return false;
    if (!WriteBytesToFile(levelFolder + "/level.dat", WriteLevelDat(DemoLevel()))) {
        if (error) *error = "cannot write " + levelFolder + "/level.dat";
        return false;
    }
    return true;
}
