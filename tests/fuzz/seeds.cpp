// Writes starting inputs for the fuzz targets whose formats have writers of
// our own, so the seeds are made by the build instead of kept as binaries:
//   seedwriter OUTDIR   ->   OUTDIR/fuzz_meshsim/*, OUTDIR/fuzz_leveldat/*,
//                            OUTDIR/fuzz_carini/*, OUTDIR/fuzz_vehicleini/*,
//                            OUTDIR/fuzz_enginetables/*, OUTDIR/fuzz_particlempb/*,
//                            OUTDIR/fuzz_skeletonmodule/*, OUTDIR/fuzz_animtable/*,
//                            OUTDIR/fuzz_lightglowdat/*, OUTDIR/fuzz_actordef/*,
//                            OUTDIR/fuzz_carparticlempb/*, OUTDIR/fuzz_arrestseq/*,
//                            OUTDIR/fuzz_compartment/*, OUTDIR/fuzz_tar/*,
//                            OUTDIR/fuzz_reverb/*, OUTDIR/fuzz_aipaths/*,
//                            OUTDIR/fuzz_audiobank/*, OUTDIR/fuzz_musicini/*,
//                            OUTDIR/fuzz_airacersini/*, OUTDIR/fuzz_racetuneini/*,
//                            OUTDIR/fuzz_madstream/*, OUTDIR/fuzz_profilesav/*,
//                            OUTDIR/fuzz_speechevents/*, OUTDIR/fuzz_speechbank/*,
//                            OUTDIR/fuzz_speechdir/*, OUTDIR/fuzz_speechini/*,
//                            OUTDIR/fuzz_tracksini/*
// Each seed must pass its loader's checks (a refused seed would only start
// the fuzzer at the refusal): one that does not fails the build.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Source/Audio/Audio.h"
#include "Source/Audio/Velto/Velto.h"
#include "Source/Audio/Velto/VeltoTestSeam.h"
#include "tools/demo/demoai.h"
#include "tools/demo/demoaipaths.h"
#include "tools/demo/democarini.h"
#include "tools/demo/demoengine.h"
#include "tools/demo/demofigure.h"
#include "tools/demo/demolamps.h"
#include "tools/demo/demoparticles.h"
#include "tools/demo/demospeech.h"
#include "tools/formats/veltobank.h"
#include "Source/Audio/Phrase/Phrase.h"
#include "tools/formats/speech.h"
#include "Source/Core/IniLayer.h"
#include "Source/Game_Objects/car/CarParticleTestSeam.h"
#include "Source/Game_Objects/car/CarPhysicsParams.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "Source/Game_Objects/car/EngineSound.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Level/RoadMesh.h"
#include "gui/GToolkit.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "nixa/system.h"
#include "platform/dsound/dsoundext.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/LowHeap.h"
#include "Source/AI/Protos.h"
#include "Source/AI/Tuning.h"
#include "tools/formats/aiini.h"
#include "tools/formats/anim.h"
#include "tools/demo/arrestscene.h"
#include "tools/demo/carfx.h"
#include "tools/formats/initext.h"
#include "tools/demo/democar.h"
#include "tools/demo/demoactor.h"
#include "tools/demo/demotrack.h"
#include "tools/formats/enginesound.h"
#include "tools/demo/gamesounds.h"
#include "tools/formats/leveldat.h"
#include "tools/formats/meshsim.h"
#include "tools/formats/particlempb.h"
#include "tools/formats/sound.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Track/TrackLightGlow.h"
#include "Source/World/Track/TrackManager.h"
#include "tools/formats/lightglowdat.h"
#include "tools/formats/aipaths.h"
#include "Source/AI/Road/AIPaths.h"
#include "tools/formats/shape.h"
#include "tools/formats/mad.h"
#include "tools/formats/profile.h"
#include "Source/Core/Game/PlayerProfile.h"
#include "Source/Audio/MadCodec.h"
#include "nixa/bigdir.h"
#include "nixa/shape.h"
#include "tools/formats/viv.h"

namespace {

// Chooses the loader that accepted() tries the bytes on; put() derives it from the folder name.
enum class Kind { Mesh, Level };

// Whether the loader takes the bytes (checked on a copy below 4 GiB, where
// the level set-up patches its pointers).
bool accepted(Kind kind, const Bytes& bytes) {
    // The level set-up changes the copy, so the bytes that put() writes afterwards are still the
    // ones the writer built.
    void* copy = testsupport::LowCopy(bytes.data(), bytes.size());
    bool ok;
    if (kind == Kind::Mesh) {
        ok = RoadMesh::CheckImage(copy, bytes.size());
    } else {
        // The definitions and tables are only there to be filled; they are dropped with the copy,
        // and just the verdict is kept.
        GOBDefs defs;
        LevelTables tables;
        ok = LevelDat_SetUp(copy, bytes.size(), -1, -1, &defs, &tables);
    }
    testsupport::LowFree(copy);
    return ok;
}

bool put(const std::string& dir, const std::string& name, const Bytes& bytes) {
    // Only the mesh and level seeds come through here: a folder name without "meshsim" means the
    // level loader.
    const Kind kind = dir.find("meshsim") != std::string::npos ? Kind::Mesh : Kind::Level;
    // The check comes before the folder is made, so a refused seed leaves nothing on disk.
    if (!accepted(kind, bytes)) {
        fprintf(stderr, "seedwriter: the loader refuses seed %s/%s\n", dir.c_str(), name.c_str());
        return false;
    }
    std::error_code ignored;
    // An error here needs no message of its own: without the folder the write below fails and
    // reports it.
    std::filesystem::create_directories(dir, ignored);
    if (WriteBytesToFile(dir + "/" + name, bytes)) return true;
    fprintf(stderr, "seedwriter: cannot write %s/%s\n", dir.c_str(), name.c_str());
    return false;
}

// A flat face at height y. The corners go round the rectangle: (x0, z0), (x1, z0), (x1, z1), (x0,
// z1), so neighbours in the array are neighbours on the face.
MeshSimFace quad(float x0, float z0, float x1, float z1, float y, int layer) {
    MeshSimFace f;
    const float c[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    for (int i = 0; i < 4; ++i) {
        f.corner[i][0] = c[i][0];
        f.corner[i][1] = y;
        f.corner[i][2] = c[i][1];
    }
    f.layer = uint8_t(layer);
    return f;
}

// In each "put(...) && ok" the call stands first, so it runs even after an earlier failure and one
// run names every refused mesh seed. The other writers below that use this form rely on the same
// order.
bool meshSeeds(const std::string& dir) {
    bool ok = true;
    // Compartments of the loop road, cut four and nine ways.
    for (int parts : {4, 9}) {
        LoopRoad road;
        road.compartments = parts;
        // 36 segments divide evenly both ways: nine to a compartment when cut in four, four when
        // cut in nine.
        road.segments = 36;
        const auto meshes = MakeLoopRoad(road);
        ok = put(dir, "loop" + std::to_string(parts) + "_first", WriteMeshSim(meshes.front(), 25)) && ok;
        ok = put(dir, "loop" + std::to_string(parts) + "_last", WriteMeshSim(meshes.back(), 40)) && ok;
    }
    // An overpass on layers 1 and 2 over a layer-0 road, a triangle and walls.
    MeshSimFace low = quad(0, 0, 20, 10, 0, 0), high = quad(5, -5, 15, 15, 6, 1), top = quad(5, -5, 15, 15, 12, 2);
    low.edge[0] = 255;
    low.edge[2] = 1;
    MeshSimFace tri = quad(20, 0, 30, 10, 0, 0);
    // A triangle is a face whose fourth corner repeats the third: here both lie at x 30, z 10.
    for (int i = 0; i < 3; ++i) tri.corner[3][i] = tri.corner[2][i];
    ok = put(dir, "layers", WriteMeshSimGrid({low, high, top, tri}, 0, 0, 10, 10, 4, 3)) && ok;
    ok = put(dir, "empty", WriteMeshSimGrid({}, 0, 0, 10, 10, 0, 0)) && ok;
    return ok;
}

bool levelSeeds(const std::string& dir) {
    // The demo level as it is and a level with nothing in it are the two extremes; the third seed
    // below fills in what the demo leaves out.
    bool ok = put(dir, "demo", WriteLevelDat(DemoLevel()));
    ok = put(dir, "empty", WriteLevelDat(LevelDat{})) && ok;
    // Every record kind of both parts.
    LevelDat full = DemoLevel();
    for (int row = 0; row < 5; ++row)
        for (int k = 0; k < 2; ++k) full.rows[row].push_back(LevelDatRecord(kLevelDatRowSize[row], {{0, float(k)}}));
    // Definitions of every reference pattern after the demo's own.
    const int32_t firstDef = int32_t(full.defs.size());
    for (const auto& def : std::vector<std::array<int32_t, 5>>{{0, 1, -1, 0, 1}, {1, 0, 1, -1, -1}, {-1, -1, -1, -1, 0}})
        full.defs.push_back(def);
    // Kinds run 0, 1, 2, 0 and each object after the first names the number before it as its
    // parent, the first having 0xFFFF for none. The definitions come out as firstDef, firstDef +
    // 1, -1 and firstDef again, so objects with and without a definition both occur.
    for (int k = 0; k < 4; ++k) {
        LevelDatObject o;
        o.position[0] = float(10 * k);
        o.kind = int16_t(k % 3);
        o.parent = k ? uint16_t(k - 1) : uint16_t(0xFFFF);
        o.def = k % 3 == 2 ? -1 : firstDef + k % 3;
        full.objects.push_back(o);
    }
    LevelDatPath side;
    side.kind = 3;
    side.points = {{0, 0, 0}, {5, 0, -5}, {10, 1, -5}};
    full.paths.push_back(side);
    for (int t = 0; t < 10; ++t) full.tables[t].push_back(LevelDatRecord(kLevelDatTableSize[t], {{4, 2.0f}}));
    for (auto& table : full.levelObjects)
        if (!table.empty()) {
            // Only the first record of each table that has one is changed, so plain records stay
            // beside it where a table holds more.
            table.front().tree = 1;
            table.front().event = 3;
        }
    ok = put(dir, "every_kind", WriteLevelDat(full)) && ok;
    return ok;
}

// The demo cars' physics files in every variant, each checked by loading it
// from the folder it is written to.
bool carSeeds(const std::string& dir) {
    // Runs once however often the function is called, and in this order: heap, threads, then the
    // toolkit with 4 MiB. The host callbacks are static so that the pointer given to the toolkit
    // stays good after the lambda returns.
    static bool toolkit = [] {
        EnsureGameHeap();
        THREAD_init();
        static const GUIHostCallbacks host = {nullptr, nullptr, nullptr, nullptr, nullptr};
        return GUI_Init(&host, 4 << 20, nullptr, GUI_VERSION) == 0;
    }();
    if (!toolkit) return false;
    bool ok = true;
    for (const std::string& car : DemoCarNames())
        for (int type : {0, 1, 2, 3}) {
            const std::string folder = dir + "/" + car;
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
            const std::string file = CarIniFileName(type);
            std::string error;
            // A file that cannot be written is reported and skipped; the other types and cars are
            // still tried, but the result is already a failure.
            if (!WriteIniText(folder + "/" + file, DemoCarPhysicsIni(car, type), &error)) {
                fprintf(stderr, "seedwriter: %s\n", error.c_str());
                ok = false;
                continue;
            }
            CarPhysicsParams params;
            CarIdentity identity;
            // The loader is given the parent folder and the car's name apart, which is why the
            // file has to sit in a folder named after the car while it is checked.
            const bool loads = params.LoadFrom((dir + "/").c_str(), &identity, car.c_str(), type, false);
            ReleaseAllCachedIniFiles();
            // The fuzzer reads every file of its folder: keep the seed flat.
            std::filesystem::rename(folder + "/" + file, dir + "/" + car + "_" + file, ignored);
            // This removes only an empty folder, so it has to follow the rename. With three cars
            // and four types the folder is made and removed once per file, and the seeds end up
            // side by side as car_file.
            std::filesystem::remove(folder, ignored);
            // Tested after the move, so a refused file stays in the seed folder to be looked at
            // while the failed result stops the build.
            if (!loads) {
                fprintf(stderr, "seedwriter: the loader refuses seed %s/%s_%s\n", dir.c_str(), car.c_str(),
                        file.c_str());
                ok = false;
            }
        }
    return ok;
}

// One seed per demo car: its list entry, "vehicle.ini" and "bounds.ini" in
// one text, as the target writes the same bytes to all three files.
bool lookSeeds(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    bool ok = true;
    for (const std::string& car : DemoCarNames()) {
        IniText ini;
        // The car's own section is copied under the name "car0" whatever its number in the demo's
        // list, so each seed is a list whose first entry is that car.
        for (const IniTextSection& s : DemoCarsIni())
            for (const auto& kv : s.keys)
                if (kv.first == "name" && kv.second == car) ini.push_back({"car0", s.keys});
        for (const IniTextSection& s : DemoVehicleIni(car)) ini.push_back(s);
        for (const IniTextSection& s : DemoBoundsIni(car)) ini.push_back(s);
        // The seed itself goes straight to its final place. The check needs the layout the car
        // table reads, a list with a folder per car, so the same text is also laid out in a work
        // folder that is deleted afterwards.
        const std::string work = dir + "/" + car + "_work";
        std::filesystem::create_directories(work + "/" + car, ignored);
        std::string error;
        if (!WriteIniText(dir + "/" + car + "_looks.ini", ini, &error) ||
            !WriteIniText(work + "/Cars.ini", ini, &error)) {
            fprintf(stderr, "seedwriter: %s\n", error.c_str());
            ok = false;
            continue;
        }
        // The seed's car is read under its own folder: it must fill its entry.
        WriteIniText(work + "/" + car + "/vehicle.ini", ini, &error);
        WriteIniText(work + "/" + car + "/bounds.ini", ini, &error);
        auto table = std::make_unique<CarTable>();
        // Loading without an error is not enough: the car must be found by its name and have at
        // least one skin, which shows that its section was read. The name is looked up before its
        // number is used, so a missing car never reaches GetSkinCount.
        const bool loads = table->LoadFrom((work + "/").c_str()) && table->FindCarByName(car.c_str()) >= 0 &&
                           table->GetSkinCount(table->FindCarByName(car.c_str())) > 0;
        ReleaseAllCachedIniFiles();
        std::filesystem::remove_all(work, ignored);
        if (!loads) {
            fprintf(stderr, "seedwriter: the car table refuses seed %s/%s_looks.ini\n", dir.c_str(), car.c_str());
            ok = false;
        }
    }
    return ok;
}

// The demo cars' skeleton modules as the archive holds them.
bool skeletonSeeds(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    bool ok = true;
    // One file per car, named after the car without an extension. A failed write is reported by
    // name and the others are still written.
    for (const std::string& car : DemoCarNames())
        if (!WriteBytesToFile(dir + "/" + car, democar::BuildSkeleton(car))) {
            fprintf(stderr, "seedwriter: cannot write %s/%s\n", dir.c_str(), car.c_str());
            ok = false;
        }
    return ok;
}

// The demo cars' damage banks and the demo figure's bank.
bool animTableSeeds(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    bool ok = WriteBytesToFile(dir + "/figure", animwriter::BuildDemoBank());
    // The prefix keeps the damage banks apart from the figure's bank, since both kinds share one
    // folder.
    for (const std::string& car : DemoCarNames())
        ok = WriteBytesToFile(dir + "/damage_" + car, democar::BuildDamageBank(car)) && ok;
    if (!ok) fprintf(stderr, "seedwriter: cannot write the animation table seeds in %s\n", dir.c_str());
    return ok;
}

// The demo characters' actor definitions.
bool actorDefSeeds(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    bool ok = true;
    for (const demoactor::Character& c : demoactor::DemoCharacters()) {
        const std::string text = demoactor::ActorDefinitionText(c);
        // The bytes are the text alone, without a closing zero, just as a file on disk would hold
        // it.
        ok = WriteBytesToFile(dir + "/" + c.name, Bytes(text.begin(), text.end())) && ok;
    }
    if (!ok) fprintf(stderr, "seedwriter: cannot write the actor definition seeds in %s\n", dir.c_str());
    return ok;
}

// The demo's track list.
bool tracksSeeds(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const std::string text = DemoTracksIni();
    // The list is written to its final place first and read back from there, so the file that is
    // checked is the very file the fuzzer starts from.
    const std::string path = dir + "/demo.ini";
    if (!WriteBytesToFile(path, Bytes(text.begin(), text.end()))) {
        fprintf(stderr, "seedwriter: cannot write the track list seed in %s\n", dir.c_str());
        return false;
    }
    TrackManager tracks;
    tracks.ReadList(path.c_str());
    ReleaseAllCachedIniFiles();
    // The count tells whether the entry was taken: the reader's list has 10 entries without it and
    // 11 with it, the same two counts fuzz_tracksini allows.
    if (tracks.GetTrackCount() != 11) {
        fprintf(stderr, "seedwriter: the track list reader refuses seed %s\n", path.c_str());
        return false;
    }
    return true;
}

// The demo's three scene files.
bool arrestSeqSeeds(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    bool ok = true;
    for (int n = 1; n <= 3; ++n) {
        const std::string text = arrestscene::SceneFileText(n);
        ok = WriteBytesToFile(dir + "/ArrestSeq" + std::to_string(n), Bytes(text.begin(), text.end())) && ok;
    }
    if (!ok) fprintf(stderr, "seedwriter: cannot write the scene file seeds in %s\n", dir.c_str());
    return ok;
}

}  // namespace

// The demo's engine tables and a small one, each passing the table checks.
bool engineSeeds(const std::string& dir) {
    // The small table has curves of three, no and one values, so an empty curve between filled
    // ones is among the starting inputs.
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {{"coast", DemoCoastTable()},
                 {"load", DemoLoadTable()},
                 {"short_curve", BuildEngineTable({{3, {10, 20, 30}}, {-1, {}}, {0, {100}}})}};
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    bool ok = true;
    for (const auto& s : seeds) {
        // The checks get a writable pointer, so they work on a copy and the file written below
        // holds the bytes as they were built. The prepared table lives no longer than that copy.
        Bytes copy = s.bytes;
        EngineAudio::EngineTable t;
        char why[160];
        if (!EngineAudio::PrepareEngineTable(copy.data(), int32_t(copy.size()), &t, why, sizeof why)) {
            fprintf(stderr, "seedwriter: the engine table checks refuse seed %s: %s\n", s.name, why);
            ok = false;
        } else if (!WriteBytesToFile(dir + "/" + s.name, s.bytes)) {
            fprintf(stderr, "seedwriter: cannot write %s/%s\n", dir.c_str(), s.name);
            ok = false;
        }
    }
    return ok;
}

// The demo level's particles and a file of references and phases; each must
// make emitters.
bool particleSeeds(const std::string& dir) {
    // The managers below are made with the game's own form of new, so the heap has to be there
    // first.
    EnsureGameHeap();
    MpbFile linked = DemoParticleMpb();
    // Emitter 0 refers to two others, and emitter 1 lists the effects 0, 1 and 2 twice over, which
    // gives the seed repeated references. The demo file must keep at least two emitters and three
    // effects for these numbers to be valid.
    linked.emitters[0].references = {1, 2};
    linked.emitters[1].effects = {0, 1, 2, 0, 1, 2};
    linked.effects[0].phaseMode = 1;
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {{"demo", BuildParticleMpb(DemoParticleMpb())}, {"linked", BuildParticleMpb(linked)}};
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    bool ok = true;
    for (const auto& s : seeds) {
        // A new manager for each seed keeps the emitter count from including those of the seed
        // before it.
        ParticleManager* manager = new ("seed particles", CLASS_LEVEL) ParticleManager(nullptr, CLASS_LEVEL);
        // Both the parser's result and the emitter count must be above 0. A null manager ends the
        // test at once, and deleting it afterwards does nothing.
        const bool made = manager && manager->Parse(s.bytes.data(), s.bytes.size()) > 0 && manager->EmitterCount() > 0;
        delete manager;
        if (!made) {
            fprintf(stderr, "seedwriter: the particle loader refuses seed %s\n", s.name);
            ok = false;
        } else if (!WriteBytesToFile(dir + "/" + s.name, s.bytes)) {
            fprintf(stderr, "seedwriter: cannot write %s/%s\n", dir.c_str(), s.name);
            ok = false;
        }
    }
    return ok;
}

// The demo's car particle defaults, and the same with every emitter pointing
// at one shared effect; each must give the smoke its defaults.
bool carParticleSeeds(const std::string& dir) {
    MpbFile shared = DemoCarFxMpb();
    // Each emitter's own list is replaced, not extended, so effect 0 is the only one still in use.
    for (MpbEmitter& e : shared.emitters) e.effects = {0};
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {{"demo", BuildParticleMpb(DemoCarFxMpb())}, {"shared", BuildParticleMpb(shared)}};
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    bool ok = true;
    for (const auto& s : seeds) {
        CarParticle::CarEffectEmitter smoke;
        // The reader is asked for one emitter by name, so a seed also fails if it parses but has
        // no "emitter_smoke".
        if (!CarParticleTestSeam::ReadDefaults(s.bytes.data(), s.bytes.size(), "emitter_smoke", &smoke)) {
            fprintf(stderr, "seedwriter: the car particle defaults reader refuses seed %s\n", s.name);
            ok = false;
        } else if (!WriteBytesToFile(dir + "/" + s.name, s.bytes)) {
            fprintf(stderr, "seedwriter: cannot write %s/%s\n", dir.c_str(), s.name);
            ok = false;
        }
    }
    return ok;
}

// The demo track's lamps of its first compartment, and a file whose lights
// share one glow; the fuzz target's shape has two images.
bool lightGlowSeeds(const std::string& dir) {
    LightGlowDat shared = DemoLightGlowDat(DemoLamps(DemoLoopRoad(), 0, kDemoCompartments));
    // Glow 1 is given the second image and every light is pointed at it, so glow 0 stays in the
    // file unused. The demo must keep at least two glows for this.
    shared.glows[1].image = 1;
    for (LightGlowDatLight& light : shared.lights) light.glow = 1;
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {{"demo", BuildLightGlowDat(DemoLightGlowDat(DemoLamps(DemoLoopRoad(), 0, kDemoCompartments)))},
                 {"shared", BuildLightGlowDat(shared)}};
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    bool ok = true;
    for (const auto& s : seeds) {
        char why[128] = "";
        // The 2 is the number of images the lights may choose from, so image 1 set above is the
        // highest that passes. It has to match the shape the fuzz target uses.
        if (!TrackLightGlow::Check(s.bytes.data(), s.bytes.size(), 2, why, sizeof why)) {
            fprintf(stderr, "seedwriter: the light glow loader refuses seed %s: %s\n", s.name, why);
            ok = false;
        } else if (!WriteBytesToFile(dir + "/" + s.name, s.bytes)) {
            fprintf(stderr, "seedwriter: cannot write %s/%s\n", dir.c_str(), s.name);
            ok = false;
        }
    }
    return ok;
}

// The demo level's road networks, and a small file with a fork and a
// junction made of close ends.
bool aiPathsSeeds(const std::string& dir) {
    EnsureGameHeap();
    AiPathsFile small;
    small.layers[0].list = {{0, 0, 0}};
    // Path "a" ends at (50, 0, 0). Path "c" starts at exactly that point and "b" at (50.5, 0,
    // 0.5), about 0.7 away, so the ends meet once exactly and once only nearly.
    small.layers[0].paths = {{"a", 0, 1, 0, 1, {{0, 0, 0, 5, -5, 0, 20}, {50, 0, 0, 5, -5, 1, 25}}},
                             {"b", 1, 2, 0, 3, {{50.5f, 0, 0.5f, 4, -4, 0, 20}, {90, 2, 30, 4, -4, 0, 15}}},
                             {"c", 1, 3, 0, 1, {{50, 0, 0, 6, -6, 0, 20}, {80, 0, -10, 6, -6, 0, 20}, {99, 0, 0, 6, -6, 0, 20}}}};
    // The second layer gets a copy of path "a" alone, so both layers have something to load but
    // differ in size.
    small.layers[1].paths = {small.layers[0].paths[0]};
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {{"demo", BuildAiPaths(DemoAiPaths())}, {"small", BuildAiPaths(small)}};
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    bool ok = true;
    // One pair of layers serves both seeds, so the second file is loaded over what the first left;
    // they are cleared once at the end.
    auto layers = std::make_unique<AI::RoadLayers>();
    for (const auto& s : seeds) {
        char why[200] = "";
        if (AI::LoadPathsImage(s.bytes.data(), s.bytes.size(), layers->Get(0), layers->Get(1), why, sizeof why) !=
            AI::PathsLoad::Loaded) {
            fprintf(stderr, "seedwriter: the road network loader refuses seed %s: %s\n", s.name, why);
            ok = false;
        } else if (!WriteBytesToFile(dir + "/" + s.name, s.bytes)) {
            fprintf(stderr, "seedwriter: cannot write %s/%s\n", dir.c_str(), s.name);
            ok = false;
        }
    }
    layers->Clear();
    return ok;
}

// The demo track's first two compartment archives, as mkdemo writes them.
bool compartmentSeeds(const std::string& dir) {
    const auto parts = MakeLoopRoad(DemoLoopRoad());
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    bool ok = true;
    // The number picks the compartment and also names the seed, giving "demo0" and "demo1".
    for (size_t k : {size_t(0), size_t(1)}) {
        Bytes viv;
        const std::string name = "demo" + std::to_string(k);
        // The archive must be built and also fit the buffer a compartment is loaded into; one byte
        // more than kCompartmentBufferSize refuses it.
        if (!BuildViv(DemoCompartmentMembers(parts, k), VivOptions{}, &viv) ||
            viv.size() > size_t(kCompartmentBufferSize)) {
            fprintf(stderr, "seedwriter: compartment seed %s does not fit a compartment buffer\n", name.c_str());
            ok = false;
        } else if (!WriteBytesToFile(dir + "/" + name, viv)) {
            fprintf(stderr, "seedwriter: cannot write %s/%s\n", dir.c_str(), name.c_str());
            ok = false;
        }
    }
    return ok;
}

// Shape files made into textures: a 16 x 16 sheet of one-byte indexes with
// its levels and no palette, a mip-mapped 32-bit image with an info block
// (shared textures), an 8-bit image with its palette, a DXT1 image and a
// packed one.
bool tarSeeds(const std::string& dir) {
    // Sizes are given in half bytes per pixel because DXT1 needs half a byte: an 8 x 8 DXT1 image
    // gets 8 * 8 * 1 / 2 = 32 bytes, and the same image in 32 bits gets 8 * 8 * 8 / 2 = 256.
    auto file = [](int type, int side, int mips, int bytesPerPixelTimes2, std::vector<ShapeBlock> attachments) {
        Bytes pixels;
        // The full-size image is level 0, so mips counts the smaller ones after it. A side of 16
        // with 4 of them gives 16, 8, 4, 2 and 1, or 341 bytes at one byte per pixel.
        for (int level = 0; level <= mips; ++level) {
            const int s = side >> level;
            for (int i = 0; i < s * s * bytesPerPixelTimes2 / 2; ++i) pixels.push_back(uint8_t(i * 7 + level));
        }
        ShapeFileContents contents;
        ShapeEntry entry;
        entry.name = "seed";
        // The image has to head the chain; the info block or palette follows it.
        entry.chain.push_back(MakeShapeImage(type, side, side, mips, pixels));
        for (ShapeBlock& b : attachments) entry.chain.push_back(std::move(b));
        contents.shapes.push_back(std::move(entry));
        Bytes out;
        BuildShapeFile(contents, &out, nullptr);
        return out;
    };
    std::vector<ShapeBlock> info;
    info.push_back(MakeShapeInfo(64));
    std::vector<ShapeBlock> palette;
    // Three colours, while the 4 x 4 image made with them has indexes up to 15 * 7 = 105, so most
    // of its pixels point past the colours listed here.
    palette.push_back(MakeShapePalette32({0xFF000000u, 0x80FFFFFFu, 0xFF336699u}));
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {{"alpha_index_16", file(0x64, 16, 4, 2, {})},
                 {"argb_mips_info", file(0x7D, 8, 3, 8, std::move(info))},
                 {"indexed_palette", file(0x7B, 4, 0, 2, std::move(palette))},
                 {"dxt1", file(0x60, 8, 0, 1, {})},
                 {"packed", [] {
                      // All 256 bytes are the same, which gives the packer one long run to
                      // shorten.
                      ShapeBlock packed = MakeShapeImage(0x7D, 8, 8, 0, Bytes(8 * 8 * 4, 0x42));
                      PackShapeImage(&packed);
                      ShapeFileContents contents;
                      contents.shapes.push_back({"pack", {std::move(packed)}});
                      Bytes out;
                      BuildShapeFile(contents, &out, nullptr);
                      return out;
                  }()}};
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    bool ok = true;
    for (const auto& s : seeds) {
        // The check is on the finished file, so a mistake in any step of building it shows here
        // and the file is not written.
        if (!SHAPE_checkfile(s.bytes.data(), int32_t(s.bytes.size()))) {
            fprintf(stderr, "seedwriter: the shape check refuses seed %s\n", s.name);
            ok = false;
        } else if (!WriteBytesToFile(dir + "/" + s.name, s.bytes)) {
            fprintf(stderr, "seedwriter: cannot write %s/%s\n", dir.c_str(), s.name);
            ok = false;
        }
    }
    return ok;
}

// Reverb descriptions: delay networks of one and three stages, and a graph
// with every node type in its mono and stereo wirings. Each is installed on
// the sound engine (null output) to check it is taken.
bool reverbSeeds(const std::string& dir) {
    struct Seed {
        const char* name;
        Bytes bytes;
        int kind;
    };
    // The three arrays are the stages. The first network has four lines in its first stage and
    // leaves the others empty; the second has one, two and one line, among them one with a
    // negative value.
    const std::vector<ReverbLine> one[3] = {{{100, 64, 0}, {70, 64, 95}, {49, 76, 0}, {34, 76, 95}}, {}, {}};
    const std::vector<ReverbLine> three[3] = {{{40, 50, 10}}, {{23, 60, 40}, {31, 60, 40}}, {{29, -60, 90}}};
    ReverbWiring mono, stereo;
    mono.node(0, 0);
    mono.node(6, 1, 300);
    // The first two numbers of a link are positions in the order the nodes were added, so a node
    // put in the middle would shift every link after it.
    mono.links.push_back({0, 1, 1, 1});
    stereo.node(0, 0);                     // 0 input
    stereo.node(9, 0);                     // 1 splitter
    stereo.node(1, 0, 0, 4000, 240);       // 2 one-pole lowpass
    stereo.node(2, 0, 5000);               // 3 FIR lowpass
    stereo.node(3, 0, 200);                // 4 FIR highpass
    stereo.node(4, 0, 0, 300, 3000);       // 5 FIR band-pass
    stereo.node(5, 0, 800, 200, 200);      // 6 resonator
    stereo.node(7, 1, 100, 37, 0);         // 7 all-pass delay on tap 1
    stereo.node(8, 2);                     // 8 mixer on tap 2
    // Node 1 splits the signal: one branch runs through 2, 3 and 7, the other through 4, 5 and 6,
    // and both end in node 8.
    stereo.links = {{0, 1, 1, 1}, {1, 2, 1, 1}, {2, 3, 1, 1}, {3, 7, 1, 1}, {1, 4, 2, 1},
                    {4, 5, 1, 1}, {5, 6, 1, 1}, {6, 8, 1, 1}, {7, 8, 2, 2}};
    const Seed seeds[] = {{"network1", BuildReverbNetwork(one, 250), 2},
                          {"network3", BuildReverbNetwork(three, 120), 2},
                          {"graph", BuildReverbGraph({mono, stereo}), 1}};
    // The null output and the manual mixer are chosen before the engine opens, so the check needs
    // no sound device. Both are put back after it closes.
    dsound::UseNull();
    SNDTEST_manualmixer(1);
    // The engine works inside these 2 MiB, so the vector has to live until SND_close.
    std::vector<uint8_t> workspace(2 << 20);
    if (SND_open(workspace.data(), int32_t(workspace.size())) != 0) {
        fprintf(stderr, "seedwriter: the sound engine does not open\n");
        return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    bool ok = true;
    for (const Seed& s : seeds) {
        // The engine gets the address of the seed's bytes as a number. They belong to the seeds
        // array, which outlives the loop.
        SND_seteffect(0x10, 127, 1, reinterpret_cast<intptr_t>(s.bytes.data()), int32_t(s.bytes.size()));
        // The kind in use shows whether the description was taken: 2 for a delay network, 1 for a
        // graph.
        if (SNDTEST_reverbkind() != s.kind) {
            fprintf(stderr, "seedwriter: the reverb refuses seed %s\n", s.name);
            ok = false;
        } else if (!WriteBytesToFile(dir + "/" + s.name, s.bytes)) {
            fprintf(stderr, "seedwriter: cannot write %s/%s\n", dir.c_str(), s.name);
            ok = false;
        }
        // The effect is taken off after each seed. Both networks report kind 2, so if the first
        // stayed installed, a refusal of the second would go unnoticed.
        SND_seteffect(0x10, 0, 0, -1, -1);
    }
    SND_close();
    SNDTEST_manualmixer(0);
    dsound::UseSDL();
    return ok;
}

// The demo's sound banks, each passing the audio's bank check, and the
// demo's "music.ini" (also read as a "playlist.ini").
bool audioSeeds(const std::string& banks, const std::string& inis) {
    std::error_code ignored;
    std::filesystem::create_directories(banks, ignored);
    std::filesystem::create_directories(inis, ignored);
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {{"gen.bnk", BuildDemoEffectsBank(6, 220.0, 3)},
                 {"opponent.bnk", BuildDemoOpponentBank(180.0)},
                 {"horn.bnk", BuildDemoHornBank(400.0)}};
    bool ok = true;
    for (const auto& s : seeds) {
        char why[128] = "";
        // The reason is written into why, which starts empty for each bank so that a message never
        // shows the text of the bank before.
        if (!Audio_CheckBank(s.bytes.data(), int32_t(s.bytes.size()), why, sizeof why)) {
            fprintf(stderr, "seedwriter: %s refused: %s\n", s.name, why);
            ok = false;
        } else if (!WriteBytesToFile(banks + "/" + s.name, s.bytes)) {
            ok = false;
        }
    }
    const std::string music = DemoMusicIni(2, 1);
    // The second playlist's name steps out of its folder with "..", so the fuzzer starts with a
    // path that tries to leave.
    const std::string playlist = "[playlists]\r\nnumber = 2\r\n[playlist0]\r\nname = list\r\n[playlist1]\r\nname = ..\\up\r\n";
    // The two lists are written only if every bank passed, since && stops at the first false.
    ok = ok && WriteBytesToFile(inis + "/music.ini", Bytes(music.begin(), music.end())) &&
         WriteBytesToFile(inis + "/playlist.ini", Bytes(playlist.begin(), playlist.end()));
    return ok;
}

// The demo's "AIRacers.ini", and its "racetune.ini" behind each choice
// byte (difficulty 0..2, with and without cop mode); each must load whole.
bool aiSeeds(const std::string& protoDir, const std::string& tuneDir) {
    std::error_code ignored;
    std::filesystem::create_directories(protoDir, ignored);
    std::filesystem::create_directories(tuneDir, ignored);
    const std::string protoText = BuildIniText(aiini::DemoAIRacersIni());
    const std::string protoPath = protoDir + "/demo.ini";
    if (!WriteBytesToFile(protoPath, Bytes(protoText.begin(), protoText.end()))) return false;
    AI::ProtoTable table;
    const int sections = AI::LoadProtosFrom(protoPath.c_str(), &table);
    // The number of sections read must equal the number of prototypes the demo defines, and the
    // table must hold as many, so a section that was skipped or dropped fails the seed.
    const bool protosLoad = sections == int(aiini::DemoProtos().size()) && table.count == sections;
    // The prototypes are destroyed here, before the verdict is used, so that both ways on from
    // this point leave none behind.
    table.DestroyAll();
    if (!protosLoad) {
        fprintf(stderr, "seedwriter: the prototype reader refuses seed %s\n", protoPath.c_str());
        return false;
    }
    const std::string tuneText = BuildIniText(aiini::DemoRaceTuneIni());
    for (int choice = 0; choice < 6; ++choice) {
        // Six choices cover three difficulties with and without cop mode. Choice 4 is difficulty 1
        // with cop mode, so its first byte is 1 | 4 = 5.
        const int difficulty = choice % 3;
        const bool copMode = choice >= 3;
        Bytes bytes(1, uint8_t(difficulty | (copMode ? 4 : 0)));
        bytes.insert(bytes.end(), tuneText.begin(), tuneText.end());
        const std::string path = tuneDir + "/demo" + std::to_string(choice);
        // The seed starts with the choice byte, which is not part of the ini text, so the reader
        // is tried on a second file with the text alone. That file is removed once it has passed.
        const std::string plain = path + ".ini";
        AI::Tuning tuning{};
        if (!WriteBytesToFile(path, bytes) || !WriteBytesToFile(plain, Bytes(tuneText.begin(), tuneText.end())) ||
            AI::LoadTuningFrom(plain.c_str(), &tuning, difficulty, copMode) != AI::kTuningValues) {
            fprintf(stderr, "seedwriter: the tuning reader refuses seed %s\n", path.c_str());
            return false;
        }
        std::filesystem::remove(plain, ignored);
    }
    ReleaseAllCachedIniFiles();
    return true;
}

// A short movie of key, predicted and unreferenced frames; the decoder must
// take every chunk.
bool madSeeds(const std::string& dir) {
    std::filesystem::create_directories(dir);
    EnsureGameHeap();
    // One encoder makes all five frames, and predicted frames build on earlier ones, so the frames
    // must be made in this order.
    MadEncoder enc(32, 32, MadTimingWord(15), 4, 4);
    Bytes movie;
    for (int i = 0; i < 5; ++i) {
        MadPicture p = MadPicture::Blank(32, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) p.SetRgb(x, y, (x * 8 + i * 3) & 255, y * 8, (x + y) * 4);
        // Frame 0 is the key frame, 1, 2 and 4 are predicted, and 3 is predicted but not kept as a
        // reference for the next. Red moves on by 3 with each frame, so there is always a
        // difference to encode; at x 31 in frame 4 it is 260 and wraps to 4.
        const Bytes chunk = i == 0 ? enc.Key(p) : enc.Predicted(p, i != 3);
        movie.insert(movie.end(), chunk.begin(), chunk.end());
    }
    // Hands the movie to the decoder chunk by chunk straight from the vector, without copying, so
    // releasing a chunk has nothing to do and movie must outlive the codec.
    struct Source : MadChunkSource {
        const Bytes* b;
        size_t at = 0;
        bool NextChunk(MadChunk* c) override {
            // Fewer than 8 bytes left cannot hold a chunk's header, so that is the end of the
            // movie.
            if (at + 8 > b->size()) return false;
            // The size is three bytes, low byte first, at offset 4. It counts the header as well,
            // because adding it to the chunk's start gives the start of the next one.
            const uint32_t size = uint32_t((*b)[at + 4]) | uint32_t((*b)[at + 5]) << 8 | uint32_t((*b)[at + 6]) << 16;
            *c = {b->data() + at, size, nullptr};
            at += size;
            return true;
        }
        void ReleaseChunk(const MadChunk&) override {}
    } source;
    source.b = &movie;
    MadChunk first;
    // Starts at 1 so that a movie without even a first chunk counts as refused; the decoder's own
    // number replaces it otherwise.
    int frames = 0, refused = 1;
    if (source.NextChunk(&first)) {
        MAD_CODEC_INTERNAL codec;
        codec.Init(&source, first);
        while (FRAME* f = codec.GetFrame(frames)) {
            ++frames;
            // Each frame is given back before the next is asked for, so the decoder never has to
            // keep more than one out at a time.
            codec.ReleaseFrame(f);
        }
        refused = codec.RefusedChunks();
    }
    if (frames != 5 || refused != 0 || !WriteBytesToFile(dir + "/movie", movie)) {
        fprintf(stderr, "seedwriter: the MAD decoder refuses its seed\n");
        return false;
    }
    return true;
}

bool veltoSeeds(const std::string& dir) {
    std::filesystem::create_directories(dir);
    VeltoBankDesc other = SampleVeltoBank();
    // The second bank differs from the sample in its number and in a node of zero beats, a length
    // the engine has to take without dividing by it or waiting on it.
    other.bankNumber = 2;
    other.nodes[1].beats = 0;
    for (const auto& [name, desc] : {std::make_pair("sample.bnk", SampleVeltoBank()), std::make_pair("other.bnk", other)}) {
        const Bytes bytes = WriteVeltoBank(desc);
        const bool taken = VELTO_addbank(bytes.data(), int32_t(bytes.size())) >= 0;
        // The engine has to forget the bank before its bytes are destroyed at the end of the
        // round. The verdict is taken first.
        VELTOTEST_reset();
        if (!taken || !WriteBytesToFile(dir + "/" + name, bytes)) {
            fprintf(stderr, "seedwriter: the music engine refuses seed %s\n", name);
            return false;
        }
    }
    return true;
}

// Whole profile files of every version the game reads, checked as it checks them.
bool profileSavSeeds(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    for (int32_t version = 222; version <= 224; ++version) {
        profilefile::ProfileSpec spec;
        spec.version = version;
        const Bytes bytes = profilefile::Write(spec);
        static DriverProfile record;
        // The copy below takes sizeof record bytes, so a file of another length is refused before
        // it could be read past its end.
        if (bytes.size() != sizeof record) return false;
        // The cast to void* tells the compiler that overwriting the whole object byte by byte is
        // meant.
        memcpy(static_cast<void*>(&record), bytes.data(), sizeof record);
        const std::string name = "profile-" + std::to_string(version) + ".sav";
        if (!record.IsValid() || !WriteBytesToFile(dir + "/" + name, bytes)) {
            fprintf(stderr, "seedwriter: profile seed %s refused or not written\n", name.c_str());
            return false;
        }
    }
    return true;
}

bool speechSeeds(const std::string& eventsDir, const std::string& bankDir) {
    std::filesystem::create_directories(eventsDir);
    std::filesystem::create_directories(bankDir);
    // Room for one bank, which is all this function registers. The engine uses the memory until
    // the shutdown below, so it must not be freed earlier.
    std::vector<uint8_t> table(size_t(SPEECH_banktablesize(1)));
    SPEECH_init(nullptr, 0, 4800);
    SPEECH_setbanktable(1, table.data());
    const Bytes events = BuildSpeechEvents(DemoSpeechEvents());
    bool ok = SPEECH_registerevents(events.data(), int32_t(events.size()), 0) == 1 &&
              WriteBytesToFile(eventsDir + "/demo.evt", events);
    SpeechBankDesc bank;
    bank.key = 2;
    bank.paramCount = 2;
    bank.history = 3;
    bank.partitions = 2;
    bank.groups = {{0, 5}, {1, 9}};
    for (int s = 0; s < 6; ++s) {
        SpeechSegmentDesc seg;
        // The first parameter differs for each segment while the second repeats as 0, 1, 2, 0, 1,
        // 2, so a request can match one segment or several.
        seg.params = {uint8_t(s), uint8_t(s % 3)};
        // Lengths grow from 200 to 650 bytes in steps of 90, so no two segments have the same
        // size.
        seg.data = Bytes(size_t(200 + 90 * s), 0);
        if (s == 5) seg.alias = 1;
        bank.segments.push_back(seg);
    }
    // One row per variant and one entry per segment: the first variant has all six, the second
    // lacks segments 1 and 3.
    bank.variantHas = {{true, true, true, true, true, true}, {true, false, true, false, true, true}};
    bank.variants = {std::vector<Bytes>(6, Bytes(100, 1))};
    SpeechBankFiles files;
    ok = ok && BuildSpeechBank(bank, &files);
    // Registration gets a writable pointer, so it works on a copy, and the file receives the
    // untouched header.
    Bytes header = files.header;
    ok = ok && SPEECH_registerbank(header.data(), int32_t(header.size())) >= 0 &&
         WriteBytesToFile(bankDir + "/bank.hdr", files.header);
    SPEECH_shutdown();
    if (!ok) fprintf(stderr, "seedwriter: the phrase engine refuses its seeds\n");
    return ok;
}

// The radio loader's seeds from the demo's speech files: its header archive
// joined with the click's recording (one archive serves as both), and its
// bank and location lists joined in one text.
bool speechLoaderSeeds(const std::string& dirDir, const std::string& iniDir) {
    std::filesystem::create_directories(dirDir);
    std::filesystem::create_directories(iniDir);
    char scratch[] = "/tmp/qrz_seeds_speech_XXXXXX";
    // mkdtemp puts the name it made into scratch in place of the X's, so the paths below must be
    // built after it.
    if (!mkdtemp(scratch)) return false;
    std::string error;
    bool ok = WriteDemoSpeech(scratch, &error, false);
    const std::string folder = std::string(scratch) + "/AUDIO/SPEECH/english/";
    auto read = [&](const char* name) {
        std::ifstream in(folder + name, std::ios::binary);
        // A file that cannot be opened gives an empty result instead of an error, so the checks on
        // the contents below have to catch it.
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::vector<VivMember> members;
    for (const char* archive : {"speechdr.viv", "radio.viv"}) {
        const Bytes bytes = read(archive);
        const auto* dir = reinterpret_cast<const BIGDIR*>(bytes.data());
        // The directory is checked before it is walked, and once ok is false the loop below
        // neither counts nor looks up entries.
        ok = ok && BIGFILE_check(dir, bytes.size(), bytes.size(), nullptr, 0) == BIGFILE_SOUND;
        for (uint32_t i = 0; ok && i < BIGFILE_count(dir, bytes.size()); ++i) {
            uint32_t offset = 0, size = 0;
            const char* name = BIGFILE_find(dir, bytes.size(), nullptr, i, &offset, &size);
            // Every header is taken from the first archive, but only the click from the second, so
            // the joined archive stays small.
            if (!name || (std::string(archive) == "radio.viv" && std::string(name) != "click.dat")) continue;
            members.push_back({name, Bytes(bytes.begin() + offset, bytes.begin() + offset + size)});
        }
    }
    Bytes joined;
    ok = ok && BuildViv(members, VivOptions{}, &joined) && WriteBytesToFile(dirDir + "/demo.viv", joined);
    Bytes lists = read("spchbnks.ini");
    const Bytes locations = read("location.ini");
    // The line break keeps the last line of the bank list from running into the first section of
    // the locations if the list does not end with one.
    lists.push_back('\n');
    lists.insert(lists.end(), locations.begin(), locations.end());
    ok = ok && locations.size() > 0 && WriteBytesToFile(iniDir + "/demo.ini", lists);
    std::error_code ec;
    // The demo files were needed only as sources, so the scratch folder goes whether the seeds
    // were made or not.
    std::filesystem::remove_all(scratch, ec);
    if (!ok) fprintf(stderr, "seedwriter: the radio loader's seeds cannot be made: %s\n", error.c_str());
    return ok;
}

// Returns 2 for a wrong call, 1 if any seed failed and 0 if all were written.
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: seedwriter OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    // The chain stops at the first writer that fails. The order matters too: carSeeds starts the
    // heap, the threads and the toolkit, and lookSeeds after it does not start them itself.
    const bool ok = meshSeeds(out + "/fuzz_meshsim") && levelSeeds(out + "/fuzz_leveldat") &&
                    carSeeds(out + "/fuzz_carini") && lookSeeds(out + "/fuzz_vehicleini") &&
                    engineSeeds(out + "/fuzz_enginetables") && skeletonSeeds(out + "/fuzz_skeletonmodule") &&
                    particleSeeds(out + "/fuzz_particlempb") && animTableSeeds(out + "/fuzz_animtable") &&
                    lightGlowSeeds(out + "/fuzz_lightglowdat") && actorDefSeeds(out + "/fuzz_actordef") &&
                    carParticleSeeds(out + "/fuzz_carparticlempb") && arrestSeqSeeds(out + "/fuzz_arrestseq") &&
                    compartmentSeeds(out + "/fuzz_compartment") && tarSeeds(out + "/fuzz_tar") &&
                    reverbSeeds(out + "/fuzz_reverb") && audioSeeds(out + "/fuzz_audiobank", out + "/fuzz_musicini") &&
                    aiSeeds(out + "/fuzz_airacersini", out + "/fuzz_racetuneini") &&
                    tracksSeeds(out + "/fuzz_tracksini");
    // The writers from here on run even if the chain above failed, so one run can report faults in
    // several formats.
    const bool roads = aiPathsSeeds(out + "/fuzz_aipaths");
    const bool movies = madSeeds(out + "/fuzz_madstream");
    const bool music = veltoSeeds(out + "/fuzz_veltobank");
    const bool profiles = profileSavSeeds(out + "/fuzz_profilesav");
    // The loader's seeds are tried only after the engine has taken the plain event and bank files.
    const bool speech = speechSeeds(out + "/fuzz_speechevents", out + "/fuzz_speechbank") &&
                        speechLoaderSeeds(out + "/fuzz_speechdir", out + "/fuzz_speechini");
    return ok && roads && movies && music && profiles && speech ? 0 : 1;
}
