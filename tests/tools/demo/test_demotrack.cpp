// The demo track as mkdemo writes it: the track list names it, and every
// compartment archive holds a mesh.sim that sets up and tiles the loop, and
// lamps the light glow loader accepts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Track/TrackLightGlow.h"
#include "Source/World/Level/LevelData.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"
#include "Source/World/Track/TrackManager.h"
#include "nixa/bigdir.h"
#include "nixa/memory.h"
#include "nixa/shape.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Files.h"
#include "tests/support/LowHeap.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demotrack.h"

namespace {

TEST(DemoTrack, ListAndCompartmentsSetUp) {
    EnsureGameHeap();
    testsupport::TempDir a, b;
    std::string error;
    ASSERT_TRUE(WriteDemoTrack(a.path() + "/TRACKS", &error)) << error;
    ASSERT_TRUE(WriteDemoTrack(b.path() + "/TRACKS", &error)) << error;

    TrackManager tracks;
    tracks.ReadList((a.path() + "/TRACKS/Tracks.ini").c_str());
    ReleaseAllCachedIniFiles();
    EXPECT_EQ(11, tracks.GetTrackCount());
    tracks.SelectTrack(10);
    EXPECT_STREQ(kDemoTrackName, tracks.mSelectedName);
    EXPECT_TRUE(tracks.GetCurrentTrack()->loop);
    EXPECT_EQ(testsupport::ReadFile(a.path() + "/TRACKS/Tracks.ini"),
              testsupport::ReadFile(b.path() + "/TRACKS/Tracks.ini"));

    std::vector<void*> images;
    std::vector<RoadMesh> meshes(kDemoCompartments);
    for (int k = 0; k < kDemoCompartments; ++k) {
        char name[32];
        snprintf(name, sizeof name, "/TRACKS/Demo/comp%02d.viv", k);
        const std::vector<uint8_t> archive = testsupport::ReadBytes(a.path() + name);
        EXPECT_EQ(archive, testsupport::ReadBytes(b.path() + name)) << "same bytes every run";
        ASSERT_FALSE(archive.empty());
        uint32_t offset = 0, size = 0;
        ASSERT_NE(nullptr, BIGFILE_find(reinterpret_cast<const BIGDIR*>(archive.data()), archive.size(), "mesh.sim",
                                        0, &offset, &size));
        ASSERT_LE(size_t(offset) + size, archive.size());
        images.push_back(testsupport::LowCopy(archive.data() + offset, size));
        ASSERT_NE(nullptr, RoadMesh::SetUpFromImage(&meshes[size_t(k)], images.back(), size)) << k;
        // Lamps: a set the loader accepts against the one image of "lightglows.fsh".
        ASSERT_NE(nullptr, BIGFILE_find(reinterpret_cast<const BIGDIR*>(archive.data()), archive.size(),
                                        "lightglow.dat", 0, &offset, &size));
        ASSERT_LE(size_t(offset) + size, archive.size());
        char why[128] = "";
        EXPECT_TRUE(TrackLightGlow::Check(archive.data() + offset, size, 1, why, sizeof why)) << k << ": " << why;
    }
    const LoopRoad road = DemoLoopRoad();
    for (int s = 0; s < road.segments; ++s) {
        float c[3];
        LoopRoadCentre(road, (s + 0.5f) / road.segments, c);
        const VECTOR3 p = {c[0], c[1], c[2]};
        int holders = 0;
        for (const RoadMesh& m : meshes) holders += RoadMesh::ContainsPoint(&m, &p) ? 1 : 0;
        EXPECT_EQ(1, holders) << s;
    }
    for (void* p : images) testsupport::LowFree(p);

    // The level: every table the demo fills, z back in the simulation frame.
    const std::vector<uint8_t> dat = testsupport::ReadBytes(a.path() + "/TRACKS/Demo/level00/level.dat");
    EXPECT_EQ(dat, testsupport::ReadBytes(b.path() + "/TRACKS/Demo/level00/level.dat"));
    void* image = MEM_alloc("level.dat", int32_t(dat.size()), uint32_t(CLASS_LEVEL));
    ASSERT_NE(nullptr, image);
    memcpy(image, dat.data(), dat.size());
    LevelManager level;
    ASSERT_TRUE(level.SetUpImage(image, dat.size(), -1, -1));
    EXPECT_EQ(8, level.GetCount(LT_GRID));
    EXPECT_EQ(6, level.GetCount(LT_POLICE));  // the speed-trap spots
    EXPECT_EQ(kDemoCompartments, level.GetCount(LT_ARREST));  // one arrest spot on each compartment's road
    EXPECT_EQ(3, level.GetCount(LT_ROADBLOCK));
    EXPECT_EQ(1, level.GetCount(LT_SUN));
    EXPECT_EQ(1, level.GetCount(LT_STARTLINE));
    EXPECT_EQ(1, level.GetStaticObjectCount());
    ASSERT_NE(nullptr, gGOBDefs);
    // Props with their types' physics records: six by the road, then the
    // police's, in the order the helicopter's loading expects.
    ASSERT_EQ(16, gGOBDefs->ObjectCount());
    for (int i = 0; i < gGOBDefs->ObjectCount(); ++i) {
        const BoomTypePhysics* type = BoomObject::TypeOf(gGOBDefs->Object(i));
        ASSERT_NE(nullptr, type) << i;
        EXPECT_GE(type->mass, 25.0f);
        EXPECT_GE(type->anchorEnergy, 1.0f);
        EXPECT_TRUE(type->shape >= 0 && type->shape <= 5);
        EXPECT_GT(type->radius, type->halfExtents[1]);
        if (i < 6) {
            EXPECT_TRUE(!strcmp(type->name, "sign") || !strcmp(type->name, "meter") || !strcmp(type->name, "steeldrum"));
        } else {
            EXPECT_STREQ(kDemoPoliceProps[i - 6].type, type->name);
            EXPECT_EQ(1, gGOBDefs->Object(i)->kind);  // left alone by the level
        }
    }
    const char* const police[] = {"helicopter", "blades_main", "blades_tail", "Tbarrel1", "Tbarrel2",
                                  "Tbarrel3",   "Tbarrel4",    "Tbarrel5",    "spikestrip1", "spikestrip2"};
    for (int k = 0; k < 10; ++k) EXPECT_STREQ(police[k], kDemoPoliceProps[k].type);
    ASSERT_EQ(1, gGOBDefs->PathCount());
    EXPECT_EQ(20, gGOBDefs->Path(0)->kind);
    EXPECT_EQ(road.segments, gGOBDefs->Path(0)->pointCount);
    // Grid slots stand on the road of compartment 0.
    RoadMesh first;
    {
        const std::vector<uint8_t> archive = testsupport::ReadBytes(a.path() + "/TRACKS/Demo/comp00.viv");
        uint32_t offset = 0, size = 0;
        ASSERT_NE(nullptr, BIGFILE_find(reinterpret_cast<const BIGDIR*>(archive.data()), archive.size(), "mesh.sim",
                                        0, &offset, &size));
        void* mesh = testsupport::LowCopy(archive.data() + offset, size);
        ASSERT_NE(nullptr, RoadMesh::SetUpFromImage(&first, mesh, size));
        for (int i = 0; i < level.GetCount(LT_GRID); ++i) {
            const LevelObjectRecord* o = level.GetLevelObject(LT_GRID, i);
            const VECTOR3 p = {o->position[0], o->position[1], o->position[2]};
            EXPECT_TRUE(RoadMesh::ContainsPoint(&first, &p)) << "grid slot " << i;
        }
        // The first prop stands on that road too (its z mirrored into the road's frame).
        const GOBObjectRecord* prop = gGOBDefs->Object(0);
        const VECTOR3 q = {prop->position[0], prop->position[1], -prop->position[2]};
        EXPECT_TRUE(RoadMesh::ContainsPoint(&first, &q));
        testsupport::LowFree(mesh);
    }
    level.LevelDeInit();
}

TEST(DemoTrack, ObjectsPersistArchiveAndLevelIniFilesAreTheSameEveryRunAndHoldTheTrack) {
    EnsureGameHeap();
    testsupport::TempDir a, b;
    std::string error;
    ASSERT_TRUE(WriteDemoTrack(a.path() + "/TRACKS", &error)) << error;
    ASSERT_TRUE(WriteDemoTrack(b.path() + "/TRACKS", &error)) << error;
    std::vector<std::string> files = {"/TRACKS/Demo/persist.viv", "/TRACKS/Demo/level00/drvpath.ini",
                                      "/TRACKS/Demo/level00/lighting.ini", "/TRACKS/Demo/level00/level.dat",
                                      "/TRACKS/Demo/level00/level.fsh", "/TRACKS/Demo/level00/levelG.o"};
    for (int k = 0; k < kDemoCompartments; ++k) {
        char name[32];
        snprintf(name, sizeof name, "/TRACKS/Demo/comp%02d.o", k);
        files.push_back(name);
    }
    for (const std::string& f : files) {
        const std::vector<uint8_t> bytes = testsupport::ReadBytes(a.path() + f);
        EXPECT_FALSE(bytes.empty()) << f;
        EXPECT_EQ(bytes, testsupport::ReadBytes(b.path() + f)) << "same bytes every run: " << f;
    }
    const std::vector<uint8_t> persist = testsupport::ReadBytes(a.path() + "/TRACKS/Demo/persist.viv");
    for (const char* member : {"track.fsh", "trackg.o", "sky.fsh", "skyg.o", "lightglows.fsh", "sun.fsh"})
        EXPECT_NE(BIGFILE_databyname(persist.data(), persist.size(), member), nullptr) << member;
    // The objects on disk are those the compartment check's table was made from.
    const std::vector<Bytes> objects = DemoCompartmentObjects();
    ASSERT_EQ(objects.size(), size_t(kDemoCompartments));
    EXPECT_EQ(testsupport::ReadBytes(a.path() + "/TRACKS/Demo/comp03.o"), objects[3]);
    EXPECT_EQ(testsupport::ReadBytes(a.path() + "/TRACKS/Demo/level00/levelG.o"), BuildDemoLevelModels());
    const std::vector<uint8_t> shapes = testsupport::ReadBytes(a.path() + "/TRACKS/Demo/level00/level.fsh");
    EXPECT_TRUE(SHAPE_checkfile(shapes.data(), int32_t(shapes.size())));
    for (const DemoPropModel& p : kDemoPropModels) EXPECT_NE(nullptr, SHAPE_find(shapes.data(), p.shape)) << p.shape;
    for (const DemoPropModel& p : kDemoPoliceProps) EXPECT_NE(nullptr, SHAPE_find(shapes.data(), p.shape)) << p.shape;

    IniHandle drvpath((a.path() + "/TRACKS/Demo/level00/drvpath.ini").c_str(), false);
    int32_t nodes = 0, start = -1, id = -1;
    EXPECT_TRUE(drvpath.GetInt("path", "nodenum", &nodes));
    EXPECT_EQ(nodes, kDemoCompartments);
    EXPECT_TRUE(drvpath.GetInt("Tree-1Event-1", "startNode", &start));
    EXPECT_EQ(start, 0);
    EXPECT_TRUE(drvpath.GetInt("node5", "compartmentId", &id));
    EXPECT_EQ(id, 5);
    IniHandle lighting((a.path() + "/TRACKS/Demo/level00/lighting.ini").c_str(), false);
    float density = 0;
    int32_t ramp = 0;
    EXPECT_TRUE(lighting.GetFloat("effects3", "sunFogDensity", &density));
    EXPECT_FLOAT_EQ(density, 0.08f);
    EXPECT_TRUE(lighting.GetInt("effects0", "ngcFogRampFramespan", &ramp));
    EXPECT_EQ(ramp, 90);
    ReleaseAllCachedIniFiles();
}

}  // namespace
