// The demo track as mkdemo writes it: the track list names it, and every
// compartment archive holds a mesh.sim that sets up and tiles the loop, and
// lamps the light glow loader accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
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
#include "tools/demo/demopropshapes.h"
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

// The police props' shapes: each triangle faces the way its normal points
// and is wound clockwise seen from there (the side the device draws), and
// the barrels and strips stay inside their bodies' boxes, so that they stand
// on the road where their bodies do.
TEST(DemoTrack, ThePoliceModelsFaceOutwardsAndTheDroppedOnesFitTheirBodies) {
    for (const DemoPropModel& p : kDemoPoliceProps) {
        SCOPED_TRACE(p.model);
        const std::vector<demoprops::Vertex> v = demoprops::PoliceModel(p.model);
        ASSERT_FALSE(v.empty());
        ASSERT_EQ(v.size() % 3, 0u);
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f}, mid[3];
        for (const demoprops::Vertex& q : v) {
            const float at[3] = {q.x, q.y, q.z};
            for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], at[i]), hi[i] = std::max(hi[i], at[i]);
        }
        for (int i = 0; i < 3; ++i) mid[i] = (lo[i] + hi[i]) / 2;
        float volume = 0.0f;
        for (size_t t = 0; t < v.size(); t += 3) {
            const demoprops::Vertex &a = v[t], &b = v[t + 1], &c = v[t + 2];
            const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const float area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            ASSERT_GT(area, 1e-7f) << "triangle " << t / 3 << " has no area";
            for (int k = 0; k < 3; ++k) {
                const demoprops::Vertex& q = v[t + k];
                EXPECT_NEAR(q.nx * q.nx + q.ny * q.ny + q.nz * q.nz, 1.0f, 1e-4f);
                // Clockwise from the normal's side: the edges' cross product points away.
                EXPECT_LT((n[0] * q.nx + n[1] * q.ny + n[2] * q.nz) / area, -0.99f) << "triangle " << t / 3;
            }
            // The volume the faces close off, each triangle's share signed
            // by the way it faces: outward faces add to it.
            volume -= ((a.x - mid[0]) * n[0] + (a.y - mid[1]) * n[1] + (a.z - mid[2]) * n[2]) / 6.0f;
        }
        EXPECT_GT(volume, 0.0f) << "faces turned inwards";
        if (std::string(p.type).rfind("Tbarrel", 0) == 0 || std::string(p.type).rfind("spikestrip", 0) == 0) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_GE(lo[i], -p.half[i] - 1e-5f) << "axis " << i;
                EXPECT_LE(hi[i], p.half[i] + 1e-5f) << "axis " << i;
            }
            EXPECT_NEAR(lo[1], -p.half[1], 0.01f) << "stands on its body's floor";
            EXPECT_GT(hi[0] - lo[0], 1.8f * p.half[0]) << "as long as its body";
        }
    }
    EXPECT_TRUE(demoprops::PoliceModel("prop_sign").empty());
}

// The game turns the rotor props about pivots in the helicopter's body frame
// (the model's frame has z the other way round), each blade model carried
// with the body: the main rotor about the upright through (0, 1.328, 0), the
// tail rotor about the x axis through (-0.15348, 0.2416, 5.60369). Each
// rotor's hub must sit on its pivot, or it would swing round it; the body
// must reach both: its mast up under the main hub, its tail out to the tail
// rotor; and the blades must sweep clear of the body.
TEST(DemoTrack, TheHelicoptersBodyReachesBothRotorPivotsAndTheBladesClearIt) {
    const float main[3] = {0.0f, 1.328f, -0.0f}, tail[3] = {-0.15348f, 0.24160f, -5.60369f};
    const std::vector<demoprops::Vertex> body = demoprops::PoliceModel("police_heli");
    const std::vector<demoprops::Vertex> rotor = demoprops::PoliceModel("heli_rotor");
    const std::vector<demoprops::Vertex> tailRotor = demoprops::PoliceModel("heli_tail");
    ASSERT_FALSE(body.empty());
    ASSERT_FALSE(rotor.empty());
    ASSERT_FALSE(tailRotor.empty());
    auto bounds = [](const std::vector<demoprops::Vertex>& v, float (&lo)[3], float (&hi)[3]) {
        for (int i = 0; i < 3; ++i) lo[i] = 1e9f, hi[i] = -1e9f;
        for (const demoprops::Vertex& q : v) {
            const float at[3] = {q.x, q.y, q.z};
            for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], at[i]), hi[i] = std::max(hi[i], at[i]);
        }
    };
    float lo[3], hi[3];
    // The main rotor: centred on the upright through its pivot, its hub
    // round the pivot's height, blades reaching well out.
    bounds(rotor, lo, hi);
    EXPECT_NEAR((lo[0] + hi[0]) / 2, main[0], 0.01f);
    EXPECT_NEAR((lo[2] + hi[2]) / 2, main[2], 0.01f);
    EXPECT_LE(lo[1], main[1]);
    EXPECT_GE(hi[1], main[1]);
    EXPECT_LT(hi[1] - lo[1], 0.3f) << "a flat disc";
    EXPECT_GT(hi[0] - lo[0], 8.0f) << "blades as long as the body";
    const float bladeBottom = lo[1], bladeReach = (hi[0] - lo[0]) / 2;
    // The tail rotor: centred on the x axis through its pivot, its blades
    // turning in the pivot's plane.
    bounds(tailRotor, lo, hi);
    EXPECT_NEAR((lo[1] + hi[1]) / 2, tail[1], 0.01f);
    EXPECT_NEAR((lo[2] + hi[2]) / 2, tail[2], 0.01f);
    EXPECT_LE(lo[0], tail[0]);
    EXPECT_GE(hi[0], tail[0]);
    EXPECT_GT(hi[1] - lo[1], 1.0f);
    float tailReach = 0.0f, bladeX[2] = {1e9f, -1e9f};
    for (const demoprops::Vertex& q : tailRotor) {
        const float r = std::hypot(q.y - tail[1], q.z - tail[2]);
        tailReach = std::max(tailReach, r);
        if (r > 0.15f) bladeX[0] = std::min(bladeX[0], q.x), bladeX[1] = std::max(bladeX[1], q.x);
    }
    // The body: the highest point near the main rotor's upright is just
    // under its pivot (the mast meets the hub), the roof round it lower
    // still; and it reaches out to the tail pivot.
    bounds(body, lo, hi);
    float mast = -1e9f, roof = -1e9f, nearTail = 1e9f;
    for (const demoprops::Vertex& q : body) {
        const float r = std::hypot(q.x - main[0], q.z - main[2]);
        if (r < 0.3f) mast = std::max(mast, q.y);
        if (r < 1.0f) roof = std::max(roof, q.y);
        nearTail = std::min(nearTail, std::sqrt((q.x - tail[0]) * (q.x - tail[0]) + (q.y - tail[1]) * (q.y - tail[1]) +
                                                (q.z - tail[2]) * (q.z - tail[2])));
        // Nothing of the body where the blades sweep.
        if (r > 0.3f && r < bladeReach) EXPECT_LT(q.y, bladeBottom) << q.x << "," << q.y << "," << q.z;
        if (std::hypot(q.y - tail[1], q.z - tail[2]) < tailReach && q.x > bladeX[0] && q.x < bladeX[1] &&
            std::hypot(q.y - tail[1], q.z - tail[2]) > 0.15f)
            ADD_FAILURE() << "the tail rotor cuts the body at " << q.x << "," << q.y << "," << q.z;
    }
    EXPECT_LE(mast, main[1]);
    EXPECT_GT(mast, main[1] - 0.1f) << "the mast reaches up to the hub";
    EXPECT_LE(roof, main[1]) << "the cabin's top is under the rotor";
    EXPECT_GT(roof, main[1] - 0.4f) << "and just under it";
    EXPECT_LT(nearTail, 0.15f) << "the tail reaches the tail rotor's pivot";
    EXPECT_LT(lo[2], tail[2]) << "the tail goes past the tail pivot";
    EXPECT_GT(hi[2], 2.0f) << "the nose at the other end, +z";
    EXPECT_LT(lo[1], -0.9f) << "skids under the cabin";
}

}  // namespace
