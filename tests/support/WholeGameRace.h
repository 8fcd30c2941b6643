// The whole game headless on the demo data, as game main starts a race
// without the menus: the demo tree as tools/mkdemo writes it, every
// subsystem made and started, the race the rules describe loaded and reset,
// then run tick by tick through the simulation tick. For the tests and
// benchmarks of whole races.
#pragma once
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "Source/Core/Game/Controllers.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "Source/Core/TextKeys.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Track/Track.h"
#include "Source/World/Track/TrackManager.h"
#include "cmn/zolt/TAR.h"
#include "nixa/asyncfile.h"
#include "nixa/filesys.h"
#include "nixa/input.h"
#include "nixa/math.h"
#include "nixa/timer.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tools/demo/demoai.h"
#include "tools/demo/democarini.h"
#include "tools/demo/democontrollers.h"
#include "tools/demo/demoengine.h"
#include "tools/demo/demofigure.h"
#include "tools/demo/demolod.h"
#include "tools/demo/demoparticles.h"
#include "tools/demo/demoshapes.h"
#include "tools/demo/demosounds.h"
#include "tools/demo/demotexts.h"
#include "tools/formats/bytes.h"
#include "tests/support/PrivateSaves.h"
#include "tests/support/TempDir.h"
#include "tools/formats/aiini.h"
#include "tools/formats/anim.h"
#include "tools/demo/arrestscene.h"
#include "tools/demo/democameras.h"
#include "tools/demo/carfx.h"
#include "tools/formats/initext.h"
#include "tools/formats/controllers.h"
#include "tools/demo/demoactor.h"
#include "tools/demo/democar.h"
#include "tools/demo/demomodel.h"
#include "tools/demo/demotrack.h"
#include "tools/formats/enginesound.h"
#include "tools/demo/gamesounds.h"
#include "tools/demo/guilayouts.h"
#include "tools/formats/lodini.h"
#include "tools/formats/particlempb.h"
#include "tools/formats/shape.h"
#include "tools/formats/sound.h"
#include "tools/formats/texttable.h"

namespace testsupport {

namespace detail {

// The demo data tree written afresh (see WriteDemoTree).
inline bool WriteDemoTreeFresh(const TempDir& dir, std::string* error) {
    const std::string out = dir.path();
    for (const char* folder : {"TEXT", "ACTORS/DEMO", "AUDIO/SFX", "AUDIO/MUSIC", "ZOLT", "TRACKS", "CARS", "AI"})
        if (!dir.makeDir(folder)) {
            *error = std::string("cannot make ") + folder;
            return false;
        }
    const std::vector<std::string> texts = MakeEnglishDemoTexts(TextKeyTable, kTextKeyCount);
    for (int language = 0; language < 7; ++language)
        for (bool wide : {true, false})
            if (!WriteTextTableFile(out + "/TEXT", language, texts, wide, error)) return false;
    if (!WriteBytesToFile(out + "/ACTORS/DEMO/skeleton.o", animwriter::BuildDemoSkeleton()) ||
        !WriteBytesToFile(out + "/ACTORS/DEMO/animbank.o", animwriter::BuildDemoBank())) {
        *error = "cannot write the figure";
        return false;
    }
    return WriteDemoShapes(out, error) && demomodel::WriteDemoModel(out, error) &&
           demoactor::WriteDemoActors(out, error) && arrestscene::WriteArrestScenes(out, error) && WriteDemoLodIni(out + "/ZOLT", error) &&
           WriteDemoSounds(out, error) && WriteDemoEngineSounds(out, DemoCarNames(), error) &&
           WriteDemoTrack(out + "/TRACKS", error) &&
           WriteDemoGameSounds(out, int(DemoCarNames().size()), out + "/TRACKS/" + kDemoTrackName, error) &&
           democar::WriteStaticEnvMap(out + "/TRACKS/" + kDemoTrackName, error) &&
           WriteDemoParticles(out + "/TRACKS/" + kDemoTrackName + "/level00", error) &&
           WriteDemoCars(out + "/CARS", error) && democar::WriteDemoCarData(out + "/CARS", error) &&
           WriteDemoCarFx(out, error) && WriteDemoCamerasIni(out + "/CARS", error) &&
           WriteDemoControllerFiles(out, error) && aiini::WriteDemoAIFiles(out + "/AI", error) &&
           guilayouts::WriteDemoGuiArchive(out, error);
}

// A tree of data a writer makes, written once in a program into a scratch
// folder of its own (removed when the program ends) and copied from there:
// writing the demo costs seconds, a copy a few milliseconds, and each test
// still gets files of its own that no other test has written to.
struct MadeTree {
    std::unique_ptr<TempDir> dir;
    std::string error;  // why the writer failed, once it has
};
inline bool CopyMadeTree(MadeTree& made, const char* prefix,
                         const std::function<bool(const TempDir&, std::string*)>& write, const TempDir& to,
                         std::string* error) {
    if (!made.dir && made.error.empty()) {
        auto dir = std::make_unique<TempDir>(prefix);
        if (write(*dir, &made.error))
            made.dir = std::move(dir);
        else if (made.error.empty())
            made.error = "the demo data could not be written";
    }
    if (!made.dir) {
        *error = made.error;
        return false;
    }
    // Over what the folder holds already: a later run there finds what an
    // earlier one left (saves, settings) beside data as it was written.
    std::error_code ec;
    std::filesystem::copy(made.dir->path(), to.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          ec);
    if (ec) *error = "cannot copy the demo data to " + to.path() + ": " + ec.message();
    return !ec;
}

}  // namespace detail

// The demo data tree as tools/mkdemo makes it, with the controller files
// inside it (the caller points the controllers' path there). The whole-race
// suites share one per program (DemoTreeSuite.h); a race run on a copy of it
// written elsewhere has been seen to drive differently (the three-lap race
// did not finish).
inline bool WriteDemoTree(const TempDir& dir, std::string* error) { return detail::WriteDemoTreeFresh(dir, error); }

class WholeGameRace {
public:
    using Chooser = std::function<void(GameRules*)>;

    ~WholeGameRace() { Stop(); }

    struct Setup {
        D3D8Backend backend = D3D8Backend::Null;
        bool sound = false;        // the sound device open
        bool screenshots = false;  // a back buffer that can be read
        Chooser choose;            // the player's settings before the race is made
        Chooser gridMade;          // after the race has made its grid, before the level starts
        // How the race streams its compartments once the level is in; null:
        // each archive is read the moment it is asked for. Kept until Stop.
        CompartmentFiles* compartments = nullptr;
    };

    // Makes the subsystems over the demo tree in dataDir (the current folder
    // until Stop), lets the set-up choose the race and starts it to its level
    // reset. False, with the reason, when a step fails (Stop still tears
    // down what was made).
    bool Start(const std::string& dataDir, const Setup& setup, std::string* why) {
        // The race's saves (the profile, the texture settings) go to a
        // scratch folder of its own until Stop: never the player's, and
        // never another race's, though the races share their data.
        dropSaves();
        mSaves = std::make_unique<TempDir>("qrz_racesaves");
        mSavesHere = std::make_unique<PrivateSaves>(*mSaves / "Documents");
        if (!getcwd(mSavedDir, sizeof mSavedDir) || chdir(dataDir.c_str()) != 0) return fail(why, "cannot enter the data");
        mEntered = true;
        ReleaseAllCachedIniFiles();
        D3D8_SetBackend(setup.backend);
        if (setup.backend == D3D8Backend::Null) D3D8_ResetNullConfig();
        SetRenderCapsFolder("");
        gOptions = CommandLineOptions{};
        gOptions.flags[OPT_nofrontend] = gOptions.flags[OPT_nomovie] = 1;
        gOptions.flags[OPT_nosnd] = setup.sound ? 0 : 1;
        gOptions.flags[OPT_screenshots] = setup.screenshots ? 1 : 0;
        InitErrorCode = 0;
        // The grid's car and paint picks draw from the platform's sequence:
        // the same start whatever ran before in the process.
        MATH_seedrandom(1);
        mMade = true;
        SystemManager::Create();
        if (InitErrorCode != 0) return fail(why, "the subsystems did not start");
        // As the game loop starts a race without the menus.
        if (PathSystem* paths = GetSubsystem<PathSystem>(SLOT_PATH))
            std::snprintf(paths->mPaths[Controllers::kControllersPath], kPathLength, "%s/Controllers/", dataDir.c_str());
        FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND);
        gSystemManager->FrontEndInitAll();
        // The load screen's late loading, without its six seconds on show.
        gOptions.flags[OPT_nofrustration] = 1;
        if (fe) fe->ShowLoadScreen();
        gOptions.flags[OPT_nofrustration] = 0;
        gSystemManager->FrontEndDeInitAll();
        ClearRaceGlobals();
        TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
        if (tracks && std::memcmp(tracks->mSelectedName, "Invalid", 8) == 0) tracks->SelectTrack(0);
        if (setup.choose) setup.choose(GetGameRules());
        mRaces = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
        if (mRaces) mRaces->CreateRace();
        if (setup.gridMade) setup.gridMade(GetGameRules());
        gSystemManager->LevelInitAll();
        mLevel = true;
        if (Track* track = GetSubsystem<Track>(SLOT_TRACK)) track->SetFiles(setup.compartments ? setup.compartments : &mCompartments);
        if (mRaces) mRaces->StartRace();
        ReleaseAllCachedIniFiles();
        // The race's own start: the level reset, then its frames.
        GameLevelReset();
        return true;
    }
    bool Start(const std::string& dataDir, const Chooser& choose, std::string* why) {
        Setup setup;
        setup.choose = choose;
        return Start(dataDir, setup, why);
    }

    // Simulation ticks as the game's catch-up runs them, without drawing.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            SimulationTime = float(SimTick) / 60.0f;
            SimulationTick(SimTick);
            ++SimTick;
            if (RaceStarted) ++RaceTicks;
        }
    }

    RaceManager* Races() const { return mRaces; }

    // Starts the race over as the game restarts it, with the seed given for
    // its random draws where the game takes the clock's: a race that repeats
    // run after run. The level reset runs as a replay's does, which keeps
    // the seed it is given.
    void RestartWithSeed(uint32_t seed) {
        GameRules* rules = GetGameRules();
        if (!rules) return;
        rules->mRaceSeed = seed;
        const int32_t playback = rules->mReplayPlayback;
        rules->mReplayPlayback = 1;
        GameLevelReset();
        rules->mReplayPlayback = playback;
        if (Race* race = mRaces ? mRaces->GetRace() : nullptr) race->RestartRacers();
    }

    void Stop() {
        if (mLevel) {
            ReleaseAllCachedIniFiles();
            if (mRaces) mRaces->EndRace();
            gSystemManager->LevelDeInitAll();
            if (mRaces) mRaces->AfterLevelDeInit();
            CloseAllBigArchives();
            mLevel = false;
        }
        if (mMade) {
            SystemManager::Destroy();
            StopGameClock();
            TIMER_shutdown();
            ASYNCFILE_shutdown();
            // The graphics start-up starts the input layer and nothing in
            // the race stops it: later tests expect it stopped.
            if (INPUT_isinit()) INPUT_shutdown();
            mMade = false;
        }
        if (!mEntered) {
            dropSaves();
            return;
        }
        // What the game leaves for the process's end: the text table it
        // read through the game heap, and that heap as the file system's.
        FreeTextTable();
        FILESYS_setallocator(nullptr, nullptr);
        FreeControllerLists();
        ResetRenderSettings();
        SetRenderCapsFolder(nullptr);
        ReleaseAllCachedIniFiles();
        gOptions = CommandLineOptions{};
        GameLevelReset();
        InitErrorCode = 0;
        mRaces = nullptr;
        mEntered = false;
        if (chdir(mSavedDir) != 0) std::perror("chdir");
        dropSaves();
    }

private:
    void dropSaves() {
        mSavesHere.reset();
        mSaves.reset();
    }
    static bool fail(std::string* why, const char* text) {
        if (why) *why = text;
        return false;
    }
    // Compartments stream in at once: which road is loaded on a given tick
    // would otherwise depend on the file worker's timing, and so on how busy
    // the machine is.
    class ImmediateCompartments : public CompartmentFiles {
    public:
        int32_t Load(const char* path, void* buffer, int32_t capacity) override {
            return GameCompartmentFiles().Load(path, buffer, capacity);
        }
        uint32_t Start(const char* path, void* buffer, int32_t capacity) override {
            const int32_t bytes = Load(path, buffer, capacity);
            if (bytes < 0) return 0;
            mDone[++mLast] = bytes;
            return mLast;
        }
        int32_t IsDone(uint32_t handle) override { return mDone.count(handle) ? 1 : -1; }
        int32_t Finish(uint32_t handle) override {
            const auto it = mDone.find(handle);
            if (it == mDone.end()) return -1;
            const int32_t bytes = it->second;
            mDone.erase(it);
            return bytes;
        }

    private:
        std::map<uint32_t, int32_t> mDone;
        uint32_t mLast = 0;
    } mCompartments;
    char mSavedDir[PATH_MAX] = {};
    std::unique_ptr<TempDir> mSaves;
    std::unique_ptr<PrivateSaves> mSavesHere;
    bool mEntered = false, mMade = false, mLevel = false;
    RaceManager* mRaces = nullptr;
};

}  // namespace testsupport
