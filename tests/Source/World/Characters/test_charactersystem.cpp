// The character system: actors created into its list, found by character
// name or number, destroyed once nobody holds them; the cars' drivers updated
// but left to their cars to draw. The arrest scene: started at a level spot
// with the drivers taken away, played, ended by its animation, by a skip or
// by a level reset with the drivers back and the callback run once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/World/Characters/AnimTable.h"
#include "Source/World/Characters/Actor.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "cmn/zolt/anim/Bank.h"
#include "cmn/zolt/anim/FnAnim.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "tests/Source/CameraTestDirector.h"
#include "tests/Source/CarDataEnv.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "Source/World/Level/LevelData.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Level/LevelManager.h"
#include "tools/demo/arrestscene.h"
#include "tools/formats/initext.h"
#include "tools/demo/demoactor.h"
#include "tools/formats/leveldat.h"

namespace {

// Makes the parent folders first, because an ofstream does not create them and would fail to open
// without a word. Binary mode keeps the line ends as given. The stream is a temporary, closed at
// the end of the statement, so the file is complete before a caller has it read.
void WriteCharacterText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a character system over the demo characters, written below the current folder. Each test
// begins with the system initialised, a level started and an empty actor list. A test may end and
// delete the system itself, but must then set the pointer to null, since TearDown takes a non-null
// pointer as a system still to be shut down.
class CharacterSystemTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        ShutdownAnimEvents();
        // SimTick is a global that outlives the test, so its value is kept here and put back in
        // TearDown. The fixed start gives each test the same clock.
        savedTick = SimTick;
        SimTick = 500;
        // The demo characters as mkdemo writes them; the actors' folder is the
        // current one here (no Path System).
        for (const demoactor::Character& c : demoactor::DemoCharacters()) {
            WriteCharacterText("ActorDef/" + c.name + ".adf", demoactor::ActorDefinitionText(c));
            // Creating the Model0 folder also creates the character's own folder above it, which
            // the bank written next needs.
            std::filesystem::create_directories(c.name + "/Model0");
            ASSERT_TRUE(WriteBytesToFile(c.name + "/animbank.o", demoactor::BuildCharacterBank()));
            ASSERT_TRUE(WriteBytesToFile(c.name + "/Model0/Tex0.fsh", demoactor::BuildCharacterTexture(c)));
        }
        // The order matters: Init brings up the animation library and LevelInit makes the
        // character table, and Loaded needs both before it can bind an actor to a character.
        system = new ("CharacterSystem", CLASS_LEVEL) CharacterSystem();
        ASSERT_NE(system, nullptr);
        system->Init();
        ASSERT_TRUE(ZOLTAnim::IsInitialised());
        system->LevelInit();
        ASSERT_NE(system->GetCharacterTable(), nullptr);
    }
    void TearDown() override {
        if (system) {
            // Undone in the reverse order of SetUp: the level's end, then the system's, then the
            // object itself.
            system->LevelDeInit();
            system->DeInit();
            delete system;
        }
        SimTick = savedTick;
        // The event registry lives in the animation library's allocator, so it has to go before
        // the library is shut down. Both calls also run when the test has already ended the system
        // itself.
        ShutdownAnimEvents();
        ZOLTAnim::Shutdown();
        nullgraphics::Env::TearDown();
    }
    // An actor of the list bound to a demo character.
    Actor* Loaded(const char* definition) {
        // The function returns a value, so gtest's ASSERT macros, which return nothing, cannot be
        // used in it. EXPECT records a failure and the null check leaves by hand. An actor whose
        // load failed is still returned, with the failure noted.
        Actor* actor = system->CreateActor("test actor");
        EXPECT_NE(actor, nullptr);
        if (!actor) return nullptr;
        EXPECT_TRUE(actor->mChannels.Allocate(kActorChannels, "test channels", CLASS_CHARACTER));
        EXPECT_TRUE(actor->LoadForScene(system->GetCharacterTable(), definition, demoactor::kIdleAnimation,
                                        VECTOR3{0, 0, 0}, VECTOR3{0, 0, 1}, 'x'));
        return actor;
    }

    CharacterSystem* system = nullptr;
    int savedTick = 0;
};

// Follows an actor's uses through the list: CreateActor leaves one use, held by the list, and
// DestroyActor gives that one back. Lookups outside the list, by index 3 or -1 or by an unused
// number, give null.
TEST_F(CharacterSystemTest, ActorsJoinTheListInCreationOrderAndLeaveItWhenDestroyed) {
    EXPECT_EQ(system->GetActorCount(), 0);
    Actor* a = system->CreateActor("a");
    Actor* b = system->CreateActor("b");
    Actor* c = system->CreateActor("c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(system->GetActorCount(), 3);
    EXPECT_EQ(a->mRefs, 1) << "the list holds one use";
    EXPECT_EQ(system->GetActor(0), a);
    EXPECT_EQ(system->GetActor(1), b);
    EXPECT_EQ(system->GetActor(2), c);
    EXPECT_EQ(system->GetActor(3), nullptr);
    EXPECT_EQ(system->GetActor(-1), nullptr);
    a->SetActorNumber(7);
    c->SetActorNumber(kActorNumberDriver);
    EXPECT_EQ(system->FindActorByNumber(7), a);
    EXPECT_EQ(system->FindActorByNumber(kActorNumberDriver), c);
    EXPECT_EQ(system->FindActorByNumber(8), nullptr);

    // An index is a place in the list and not a lasting handle: with b gone, c moves from index 2
    // to index 1.
    system->DestroyActor(b);
    EXPECT_EQ(system->GetActorCount(), 2);
    EXPECT_EQ(system->GetActor(1), c);
    // Someone else still holding an actor keeps it alive past its destruction.
    a->AddRef();
    // The actor has two uses here, the list's and the test's. Destroying it unlinks it and drops
    // the list's use, so one is left and the memory stays valid. The last holder then both
    // releases and deletes it, as the two lines below do.
    system->DestroyActor(a);
    EXPECT_EQ(system->GetActorCount(), 1);
    EXPECT_EQ(a->mRefs, 1);
    EXPECT_EQ(system->FindActorByNumber(7), nullptr);
    a->Release();
    delete a;
    system->ClearActors();
    EXPECT_EQ(system->GetActorCount(), 0);
    system->DestroyActor(nullptr);  // nothing to do, no crash
}

TEST_F(CharacterSystemTest, AnActorOfNoListOrAnotherListIsNotUnlinked) {
    Actor* mine = system->CreateActor("mine");
    Actor* other = system->CreateActor("other");
    ASSERT_TRUE(mine && other);
    ActorList elsewhere;
    // The stranger is the head of the other list and has a neighbour behind it, so an unlink made
    // without checking the owner would show in that list's head, count or next pointer.
    Actor* stranger = new ("stranger", CLASS_CHARACTER) Actor();
    Actor* neighbour = new ("neighbour", CLASS_CHARACTER) Actor();
    elsewhere.Add(stranger);
    elsewhere.Add(neighbour);
    system->DestroyActor(stranger);
    EXPECT_EQ(system->GetActorCount(), 2);
    EXPECT_EQ(elsewhere.mCount, 2);
    EXPECT_EQ(elsewhere.mpHead, stranger);
    EXPECT_EQ(stranger->mpNext, neighbour);
    // This actor is on the stack and in no list. Freeing it would corrupt the heap, so coming
    // through the call also shows that DestroyActor leaves actors alone that are not in its list.
    Actor loose;
    system->DestroyActor(&loose);
    EXPECT_EQ(system->GetActorCount(), 2);
    EXPECT_EQ(system->GetActor(0), mine);
    EXPECT_EQ(system->GetActor(1), other);
}

TEST_F(CharacterSystemTest, ActorsAreFoundByTheirCharactersNameWithoutRegardToCase) {
    // An actor without a character stands first in the list, so each search has to step past it
    // without reading a character name from it.
    Actor* unbound = system->CreateActor("unbound");
    Actor* driver = Loaded("Driver");
    Actor* cop = Loaded("CopDriver");
    Actor* secondCop = Loaded("CopDriver");
    ASSERT_TRUE(unbound && driver && cop && secondCop);
    struct Case {
        const char* name;
        Actor* want;
    };
    // The whole name has to match: "CopDrive" is one letter short and "Driver2" one too long. With
    // two actors of the same character the earlier one in the list is found. An empty or null name
    // finds nobody.
    const Case cases[] = {{"Driver", driver},   {"driver", driver}, {"DRIVER", driver}, {"copdriver", cop},
                          {"CopDrive", nullptr}, {"Driver2", nullptr}, {"", nullptr},    {nullptr, nullptr},
                          {"actor9999", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(system->FindActorByName(c.name), c.want);
    }
    // With the first of the two gone, the same name leads to the second, so the search goes by the
    // list as it stands now.
    system->DestroyActor(cop);
    EXPECT_EQ(system->FindActorByName("COPDRIVER"), secondCop);
}

TEST_F(CharacterSystemTest, ANewTableTakesTheActorsBoundToTheOldOneAlong) {
    Actor* cop = Loaded("CopDriver");
    ASSERT_NE(cop, nullptr);
    ASSERT_NE(cop->mpCharacter, nullptr);
    // Actors point into the character table, so replacing the table has to take them out too, or
    // they would keep pointers to freed entries. The first pass starts with a bound actor, the
    // second with an empty list.
    for (int i = 0; i < 2; ++i) {
        system->LevelInit();  // again, without the level's end between
        EXPECT_EQ(system->GetActorCount(), 0);
        EXPECT_NE(system->GetCharacterTable(), nullptr);
        EXPECT_EQ(system->GetCharacterTable()->mCount, 0);
    }
    system->FrontEndInit();
    EXPECT_EQ(system->GetActorCount(), 0);
    cop = Loaded("CopDriver");
    system->FrontEndDeInit();
    EXPECT_EQ(system->GetActorCount(), 0);
    EXPECT_EQ(system->GetCharacterTable(), nullptr);
    // The front end's end left no table, so a level is started again for TearDown to end.
    system->LevelInit();
}

TEST_F(CharacterSystemTest, DeletingTheSystemDeletesItsActorsTheirTableAndTheSequences) {
    // The fixture's own system goes first, so that the free memory measured next is the figure
    // without a character system.
    system->LevelDeInit();
    system->DeInit();
    delete system;
    system = nullptr;
    const int32_t before = MEM_totalfree(CLASS_CHARACTER);
    // The system is deleted once without DeInit and once after it, and LevelDeInit is left out
    // both times: the destructor has to free whatever is still held, and must not free a second
    // time what DeInit has already released.
    for (bool deInit : {false, true}) {
        SCOPED_TRACE(deInit);
        system = new ("CharacterSystem", CLASS_LEVEL) CharacterSystem();
        system->Init();
        system->LevelInit();
        ASSERT_NE(Loaded("CopDriver"), nullptr);
        ASSERT_NE(Loaded("Driver"), nullptr);
        ASSERT_TRUE(system->AllocateSequences(3));
        // Shows that the actors, table and sequences do take memory of this class. Without this
        // check the equal figures after the delete would prove nothing.
        EXPECT_LT(MEM_totalfree(CLASS_CHARACTER), before);
        if (deInit) system->DeInit();
        delete system;
        system = nullptr;
        EXPECT_EQ(MEM_totalfree(CLASS_CHARACTER), before) << "nothing left behind";
    }
}

TEST_F(CharacterSystemTest, TheEventRegistryGoesWithTheAnimationLibrary) {
    // Made in the library's allocator: left behind, a later owner of another
    // heap would free it through the wrong one.
    int32_t number = -1;
    // An event is registered and the routing built before the shutdown, because the null check
    // after DeInit would pass without meaning if no routing had ever existed.
    ASSERT_TRUE(GetAnimEventRegistry()->Register("event.EVT_TEST", &number));
    ResetEventRouting();
    ASSERT_NE(GetEventRouting()[0], nullptr);
    system->LevelDeInit();
    system->DeInit();
    EXPECT_EQ(GetEventRouting()[0], nullptr) << "registry and routing gone with the library";
    delete system;
    system = nullptr;
}

TEST_F(CharacterSystemTest, WithoutAListNothingIsCreatedOrFound) {
    // Init is never called on this system, so it has no actor list. Each call below must find that
    // out for itself: creation reports it and returns null, lookups return null or zero, and
    // updating, drawing and clearing do nothing.
    CharacterSystem bare;
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    EXPECT_EQ(bare.CreateActor("early"), nullptr);
    EXPECT_NE(out.takeText().find("no actor list"), std::string::npos);
    EXPECT_EQ(bare.FindActorByName("camera"), nullptr);
    EXPECT_EQ(bare.GetActorCount(), 0);
    EXPECT_EQ(bare.GetActor(0), nullptr);
    EXPECT_FALSE(bare.IsArrestSceneActive());
    EXPECT_EQ(bare.GetCameraMatrix(), nullptr);
    bare.UpdateActors();
    bare.DrawActors(nullptr, nullptr);
    bare.ClearActors();
}

// ---------------------------------------------------------------- arrest scenes

// The level's arrest spots (z as stored): straight ahead, and turned a
// quarter about the vertical.
constexpr float kHalfRoot = 0.70710678f;
// Rotations are quaternions in x, y, z, w order. A turn holds the sine and cosine of half its
// angle, so a quarter turn about y has sin 45 = cos 45 = 0.7071 in y and w, and no turn is 0, 0,
// 0, 1.
const LevelDatLevelObject kSpots[] = {
    {{10.0f, 1.0f, 20.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, -1, -1},
    {{-5.0f, 0.0f, 40.0f}, {0.0f, kHalfRoot, 0.0f, kHalfRoot}, -1, -1},
};
// Their facings in the game's sense.
const VECTOR3 kSpotFacing[] = {{0.0f, 0.0f, -1.0f}, {-1.0f, 0.0f, 0.0f}};

// Sets up a race of two cars with drivers, a level with two arrest spots, and the demo's actor and
// scene files in the test's folder. Characters come before vehicles, since adding a car puts its
// driver's figure into the character list. Tests start a scene with Start, move time with Run, and
// judge the outcome by the two driver counts, the scene actor count and the calls counted in
// gEnds.
class ArrestSceneTest : public CarDataEnv {
protected:
    void SetUp() override {
        CarDataEnv::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the set-up would go on with objects that were never made.
        if (HasFatalFailure()) return;
        ShutdownAnimEvents();
        savedTick = SimTick;
        SimTick = 1000;
        gEnds = 0;
        gEndData = nullptr;
        std::snprintf(paths->mPaths[kActorsPathIndex], kPathLength, "%s/ACTORS/", dir.path().c_str());
        std::string error;
        ASSERT_TRUE(demoactor::WriteDemoActors(dir.path(), &error)) << error;
        ASSERT_TRUE(arrestscene::WriteArrestScenes(dir.path(), &error)) << error;

        level = new ("LevelManager", CLASS_LEVEL) LevelManager();
        gSystemManager->SetSlot(SLOT_LEVELMANAGER, level);
        LevelDat l;
        // Table 2 of the level objects is the one the level counts as LT_ARREST, which the count
        // of 2 checked below confirms. An index in kSpots is therefore also the spot number given
        // to Start.
        for (const LevelDatLevelObject& spot : kSpots) l.levelObjects[2].push_back(spot);
        const Bytes bytes = WriteLevelDat(l);
        // The vector with the bytes ends with this function, while the tests go on reading and
        // even changing the level's records, so the image is copied into a block of its own before
        // it is handed over.
        void* image = MEM_alloc("level.dat", int32_t(bytes.size()), uint32_t(CLASS_LEVEL));
        ASSERT_NE(image, nullptr);
        memcpy(image, bytes.data(), bytes.size());
        ASSERT_TRUE(level->SetUpImage(image, bytes.size(), -1, -1));
        ASSERT_EQ(level->GetCount(LT_ARREST), 2);

        characters = new ("Character System", CLASS_LEVEL) CharacterSystem();
        gSystemManager->SetSlot(SLOT_CHARACTER, characters);
        characters->Init();
        characters->LevelInit();
        rules->SetSetting(kSettingCarDetail, 4);  // drivers drawn
        vehicles->PostInit();
        vehicles->mFrontEnd = 0;  // a race
        vehicles->LevelInit();
        for (int i = 0; i < 2; ++i) {
            cars[i] = vehicles->AddVehicle(0, i);
            ASSERT_NE(cars[i], nullptr);
        }
        ASSERT_EQ(Drivers(), 2) << "each race car starts with its driver";
        ASSERT_EQ(DriverActors(), 2);
    }
    void TearDown() override {
        // The cars end before the characters because their drivers are actors in the character
        // list. The null checks are for a SetUp that stopped halfway.
        if (vehicles) vehicles->LevelDeInit();
        if (characters) {
            characters->LevelDeInit();
            characters->DeInit();
        }
        SimTick = savedTick;
        ShutdownAnimEvents();
        CarDataEnv::TearDown();
    }

    // Cars with their driver.
    int Drivers() {
        int n = 0;
        // An entry is null when SetUp stopped early or a level's end took the cars away, and then
        // counts as a car without a driver.
        for (Vehicle* car : cars) n += (car && car->HasDriver()) ? 1 : 0;
        return n;
    }
    // Drivers in the character list: each car's seated figure.
    int DriverActors() const {
        // Counts the figures by actor number, independently of what the cars say in Drivers. The
        // tests compare both, since a car could lose its driver while the figure stayed in the
        // list, or the other way round.
        int n = 0;
        for (int32_t i = 0; i < characters->GetActorCount(); ++i)
            n += characters->GetActor(i)->mActorNumber == kActorNumberDriver ? 1 : 0;
        return n;
    }
    int SceneActors() const {
        int n = 0;
        for (int32_t i = 0; i < characters->GetActorCount(); ++i)
            n += characters->GetActor(i)->mActorNumber == kActorNumberScene ? 1 : 0;
        return n;
    }
    // The same scene text in all three scene files, whichever one is picked.
    void WriteScenes(const std::string& text) {
        for (int n = 1; n <= 3; ++n) WriteCharacterText(dir / ("ACTORS/ActorDef/ArrestSeq" + std::to_string(n) + ".ini"), text);
        // Scene files read before stay in the ini cache. Unless they are released, the next Start
        // would be given the old text instead of the one just written.
        ReleaseAllCachedIniFiles();
    }
    // The counter's own address is the callback's data, which lets a test check that the pointer
    // comes back unchanged.
    void Start(int32_t spot) { characters->StartArrestScene(spot, OnEnd, &gEnds); }
    // Ticks of game time with the actors updated on every second one.
    void Run(int ticks) {
        // Updates fall on odd ticks, so any two ticks in a row hold exactly one update; tests that
        // need a single update call Run(2). The demo scenes' length is reckoned in ticks of a
        // sixtieth of a second, so playback has to follow the clock and not the number of updates.
        for (int i = 0; i < ticks; ++i) {
            ++SimTick;
            if (SimTick % 2) characters->UpdateActors();
        }
    }
    // Counts the calls instead of setting a flag, so that an end reported twice shows up as 2.
    static void OnEnd(void* data) {
        ++gEnds;
        gEndData = data;
    }

    LevelManager* level = nullptr;
    CharacterSystem* characters = nullptr;
    Vehicle* cars[2] = {nullptr, nullptr};
    int savedTick = 0;
    // Static because the callback is a plain function with no fixture object at hand. Static
    // members keep their values from test to test, which is why SetUp resets them.
    static int gEnds;
    static void* gEndData;
};
int ArrestSceneTest::gEnds = 0;
void* ArrestSceneTest::gEndData = nullptr;

// Ticks the demo scenes last: their animation length at the scene rate.
constexpr int kSceneTicks = int(arrestscene::kSceneFrames * 60 / arrestscene::kSceneFps);

TEST_F(ArrestSceneTest, AStartedScenePlacesItsActorsAtTheSpotFacingItsWayWithoutTheDrivers) {
    for (int32_t spot : {0, 1}) {
        SCOPED_TRACE(spot);
        // The scene file is picked at random from three. A fixed seed makes the pick the same on
        // each run, and the two spots use different seeds, 7 and 8.
        SeedGameRandom(uint32_t(7 + spot));
        gEnds = 0;
        Start(spot);
        ASSERT_TRUE(characters->IsArrestSceneActive());
        EXPECT_EQ(gEnds, 0);
        EXPECT_EQ(Drivers(), 0) << "the drivers leave the cars for the scene";
        EXPECT_EQ(DriverActors(), 0);
        EXPECT_GE(characters->mLastSceneFile, 1);
        EXPECT_LE(characters->mLastSceneFile, 3);
        ASSERT_GE(SceneActors(), 3) << "two or three officers and the rig";
        Actor* rig = characters->FindActorByName("camera");
        ASSERT_NE(rig, nullptr);
        EXPECT_TRUE(rig->IsCameraRig());
        // Actors keep the level's stored sense of z, as the record holds it.
        const VECTOR3 at{kSpots[spot].position[0], kSpots[spot].position[1], kSpots[spot].position[2]};
        int playing = 0;
        for (int32_t i = 0; i < characters->GetActorCount(); ++i) {
            SCOPED_TRACE(i);
            Actor* actor = characters->GetActor(i);
            ASSERT_NE(actor->mpAnimTable, nullptr) << "every scene actor found its character";
            EXPECT_EQ(actor->mChannels.mAuto, 0) << "its end ends the scene";
            // An actor outside the sequence being played is in the list with its character loaded,
            // but it is neither moved to the spot nor restarted, so the placement checks do not
            // apply to it.
            if (!characters->PlaysInCurrentSequence(i)) continue;
            ++playing;
            EXPECT_FLOAT_EQ(actor->mPosition.x, at.x);
            EXPECT_FLOAT_EQ(actor->mPosition.y, at.y);
            EXPECT_FLOAT_EQ(actor->mPosition.z, at.z);
            // The spot without a turn faces 0, 0, -1, and a quarter turn about y carries that to
            // -1, 0, 0. The turn is computed from 0.7071 rounded to a float, so the result is
            // compared with a tolerance.
            EXPECT_NEAR(actor->mFacing.x, kSpotFacing[spot].x, 1e-5f);
            EXPECT_NEAR(actor->mFacing.y, kSpotFacing[spot].y, 1e-5f);
            EXPECT_NEAR(actor->mFacing.z, kSpotFacing[spot].z, 1e-5f);
            EXPECT_EQ(actor->mChannels.mStopped, 0) << "restarted";
            EXPECT_EQ(actor->mVisible, 1);
        }
        EXPECT_GE(playing, 3);
        EXPECT_LT(ZOLTAnim::GetMemoryUsed(), kCharacterAnimPoolBytes / 4) << "room for a field of cars";
        // Stopped within the pass: a scene left running would be ended by the next Start, and that
        // call would be counted after gEnds had been set back to 0.
        characters->StopArrestScene();
        EXPECT_EQ(gEnds, 1);
    }
}

TEST_F(ArrestSceneTest, TheSceneEndsByItselfWhenItsAnimationRunsOutAndTheDriversComeBack) {
    SeedGameRandom(3);
    Start(0);
    ASSERT_TRUE(characters->IsArrestSceneActive());
    // Stops 20 ticks short of the scene's length. The 40 ticks run further down end 20 past it, so
    // the margin on each side covers the updates on every second tick and the rounding of the
    // length.
    Run(kSceneTicks - 20);
    EXPECT_TRUE(characters->IsArrestSceneActive()) << "still playing";
    EXPECT_EQ(gEnds, 0);
    EXPECT_EQ(Drivers(), 0);
    Run(40);
    EXPECT_FALSE(characters->IsArrestSceneActive());
    EXPECT_EQ(gEnds, 1);
    EXPECT_EQ(gEndData, &gEnds) << "the callback gets its data";
    EXPECT_EQ(Drivers(), 2);
    EXPECT_EQ(DriverActors(), 2) << "the drivers are seated again";
    EXPECT_EQ(SceneActors(), 0);
    EXPECT_EQ(characters->FindActorByName("camera"), nullptr);
    EXPECT_NE(characters->GetCharacterTable(), nullptr);
    EXPECT_EQ(characters->mSequenceCount, 0);
    // Runs on for two more scene lengths, to show that later updates neither start the scene again
    // nor repeat the callback.
    Run(2 * kSceneTicks);
    EXPECT_EQ(gEnds, 1) << "once";
}

TEST_F(ArrestSceneTest, ASkippedOrResetSceneEndsOnceWithTheDriversBack) {
    // The ways to end a scene early. In kSkipTwice and kResetThenSkip the second call meets a
    // scene that is already over and has to do nothing, or the callback would run twice.
    enum How { kSkip, kSkipTwice, kReset, kResetThenSkip, kLevelEnd };
    for (How how : {kSkip, kSkipTwice, kReset, kResetThenSkip, kLevelEnd}) {
        SCOPED_TRACE(int(how));
        gEnds = 0;
        SeedGameRandom(uint32_t(how));
        Start(1);
        Run(30);
        ASSERT_TRUE(characters->IsArrestSceneActive());
        switch (how) {
            case kSkip: characters->StopArrestScene(); break;
            case kSkipTwice:
                characters->StopArrestScene();
                characters->StopArrestScene();
                break;
            case kReset: characters->LevelReset(); break;
            case kResetThenSkip:
                characters->LevelReset();
                characters->StopArrestScene();
                break;
            case kLevelEnd:
                // In slot order from the top: the cars go first.
                vehicles->LevelDeInit();
                // The level's end has taken the cars, so these pointers must not be followed any
                // more. Null makes Drivers pass over them until new cars are added.
                cars[0] = cars[1] = nullptr;
                characters->LevelDeInit();
                EXPECT_EQ(characters->GetActorCount(), 0) << "the level's end takes every actor";
                EXPECT_EQ(characters->GetCharacterTable(), nullptr);
                // Checked before the next level starts, so the callback must come from the level's
                // end itself.
                EXPECT_EQ(gEnds, 1);
                // The next level: the cars get their drivers as they start.
                characters->LevelInit();
                vehicles->LevelInit();
                for (int i = 0; i < 2; ++i) cars[i] = vehicles->AddVehicle(0, i);
                break;
        }
        EXPECT_FALSE(characters->IsArrestSceneActive());
        EXPECT_EQ(gEnds, 1);
        EXPECT_EQ(SceneActors(), 0);
        EXPECT_EQ(Drivers(), 2);
        // In the first pass SimTick is 1000 + 30 = 1030 when the scene is skipped, so the game's
        // time must read 1030 / 60, about 17.17 seconds.
        EXPECT_FLOAT_EQ(SimulationTime, float(SimTick) / 60.0f) << "the game's time taken up again";
        Run(2 * kSceneTicks);
        EXPECT_EQ(gEnds, 1);
    }
}

TEST_F(ArrestSceneTest, WithoutSequencesEveryActorPlaysAndWithTwoTheSecondOnePlays) {
    // The file's own position of 1, 2, 3 is well away from spot 0 at 10, 1, 20. An actor's x of 1
    // or 10 therefore tells whether the scene moved it.
    const std::string header = "[header]\nnumActors = 3\nX = 1\nY = 2\nZ = 3\noffsetType = I\n";
    const std::string actors =
        "[actor1]\nactorName = Cop\nanimation = 1\n[actor2]\nactorName = Cop\nanimation = 2\n"
        "[actor3]\nactorName = Camera\nanimation = 1\n";
    struct Case {
        const char* what;
        std::string sequences;
        std::vector<bool> plays;
    };
    // Actor ids count from 0 while the sections count from 1. In "two", the second sequence names
    // ids 1 and 2, that is [actor2] and [actor3], so the first actor stays out. In "one", ids 2
    // and 0 leave out the middle actor.
    const Case cases[] = {
        {"none", "numSequences = 0\n", {true, true, true}},
        {"two", "numSequences = 2\n[sequence1]\nnumActors = 2\nactorId1 = 0\nactorId2 = 1\n"
                "[sequence2]\nnumActors = 2\nactorId1 = 1\nactorId2 = 2\n",
         {false, true, true}},
        {"one", "numSequences = 1\n[sequence1]\nnumActors = 2\nactorId1 = 2\nactorId2 = 0\n", {true, false, true}},
    };
    // Each sequence text is cut after its first line: that line joins the header and the rest
    // follows the actor sections. For "none" the cut falls at the end of the string, where substr
    // gives an empty string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sequence count sits in the header.
        WriteScenes(header + c.sequences.substr(0, c.sequences.find('\n') + 1) + actors +
                    c.sequences.substr(c.sequences.find('\n') + 1));
        gEnds = 0;
        Start(0);
        ASSERT_EQ(characters->GetActorCount(), 3);
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const Actor* actor = characters->GetActor(i);
            EXPECT_EQ(characters->PlaysInCurrentSequence(i), c.plays[size_t(i)]);
            if (c.plays[size_t(i)]) {
                EXPECT_FLOAT_EQ(actor->mPosition.x, kSpots[0].position[0]);
                EXPECT_EQ(actor->mChannels.mStopped, 0);
            } else {
                // Left where the file put it, its channels never started.
                EXPECT_FLOAT_EQ(actor->mPosition.x, 1.0f);
                EXPECT_FLOAT_EQ(actor->mPosition.z, 3.0f);
                EXPECT_EQ(actor->mChannels.mStopped, 1);
            }
        }
        characters->StopArrestScene();
        EXPECT_EQ(gEnds, 1);
    }
}

TEST_F(ArrestSceneTest, ActorIdsOutsideTheSceneAndOversizedCountsAreRefusedWithAReport) {
    // With two actors the valid ids are 0 and 1. Of the five listed, 2, -1 and the largest int are
    // refused, the last guarding against an index check that overflows. The ids 1 and 0 after them
    // are still taken, so one bad entry does not end the list.
    WriteScenes("[header]\nnumActors = 2\nnumSequences = 1\n[actor1]\nactorName = Cop\nanimation = 1\n"
                "[actor2]\nactorName = Camera\nanimation = 1\n"
                "[sequence1]\nnumActors = 5\nactorId1 = 2\nactorId2 = -1\nactorId3 = 2147483647\nactorId4 = 1\n"
                "actorId5 = 0\n");
    // A data fault is reported once per file and then remembered. The memory is cleared so that
    // this test hears faults which an earlier case may already have caused.
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    Start(0);
    const std::string text = out.takeText();
    // The file is named once, at its first fault.
    EXPECT_NE(text.find("[sequence1] actorId1: no actor 2 (2 in the scene)"), std::string::npos) << text;
    EXPECT_TRUE(characters->PlaysInCurrentSequence(0));
    EXPECT_TRUE(characters->PlaysInCurrentSequence(1));
    EXPECT_FALSE(characters->PlaysInCurrentSequence(2));
    characters->StopArrestScene();

    struct Case {
        const char* text;
        const char* report;
    };
    const Case cases[] = {
        {"[header]\nnumActors = 100000\n", "numActors 100000 is outside"},
        {"[header]\nnumActors = -4\n", "numActors -4 is outside"},
        {"[header]\nnumActors = 1\nnumSequences = 2000000000\n[actor1]\nactorName = Cop\n",
         "numSequences 2000000000 is outside"},
        {"[header]\nnumActors = 1\nnumSequences = 1\n[actor1]\nactorName = Cop\n[sequence1]\nnumActors = -3\n",
         "[sequence1] numActors -3 is outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteScenes(c.text);
        PRINT_forgetdatafaults();
        gEnds = 0;
        Start(0);
        const std::string report = out.takeText();
        EXPECT_NE(report.find(c.report), std::string::npos) << report;
        EXPECT_LE(characters->GetActorCount(), kMaxSceneActors);
        // One update, after which a scene with nobody to play may already have ended by itself.
        // The stop that follows then does nothing, so gEnds is 1 on either path.
        Run(2);
        characters->StopArrestScene();
        EXPECT_EQ(gEnds, 1);
        EXPECT_EQ(Drivers(), 2);
    }
    PRINT_forgetdatafaults();
}

// The demo's scene file spoilt: the file is named once with what the scene
// does instead, the figures it still names play, and the arrest goes on.
TEST_F(ArrestSceneTest, EachDamagedSceneFileIsNamedOnceWithWhatTheSceneDoesInstead) {
    const std::string good = arrestscene::SceneFileText(2);
    const int demoActors = 6;  // three officers, the two cars and the camera rig
    struct Case {
        std::string what, text;  // what "missing": no scene files
        std::vector<std::string> said;
        int figures;
    };
    std::vector<Case> cases;
    // Each kind of damage to the whole file leaves no figures at all. The report names a missing
    // file as such, and for the other kinds points to the header.
    for (testsupport::Damage damage : testsupport::kEveryDamage)
        cases.push_back({testsupport::DamageName(damage), testsupport::Damaged(good, damage, true),
                         {damage == testsupport::Damage::kMissing ? "missing" : "[header]", "without its figures"}, 0});
    // Each row spoils one key and leaves the rest of the scene usable. An unknown actor name costs
    // that one figure, 6 - 1 = 5. A bad id in a sequence costs none, since sequences decide who
    // plays and not who is in the list.
    const struct {
        const char *section, *key, *value;
        std::vector<std::string> said;
        int figures;
    } values[] = {
        {"header", "numActors", "many", {"[header] numActors", "0 is used"}, 0},
        {"header", "numActors", "99", {"[header] numActors 99 is outside", "actors are placed"}, demoActors},
        {"header", "X", "east", {"[header] X", "0 is used"}, demoActors},
        {"header", "numSequences", "-2", {"[header] numSequences -2", "every actor plays"}, demoActors},
        {"actor1", "actorName", "Nobody", {"[actor1] actorName \"Nobody\"", "no figure"}, demoActors - 1},
        {"actor2", "animation", "walk", {"[actor2] animation", "0 is used"}, demoActors},
        {"sequence1", "actorId1", "9", {"[sequence1] actorId1: no actor 9", "left out"}, demoActors},
    };
    for (const auto& v : values) {
        // Parsing the good text, setting one key and writing it out again keeps everything else
        // intact, so the report can come from that key alone.
        IniText ini = ParseIniText(good);
        SetIniKey(&ini, v.section, v.key, v.value);
        cases.push_back({std::string(v.section) + " " + v.key + " = " + v.value, BuildIniText(ini), v.said, v.figures});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.what == "missing") {
            for (int n = 1; n <= 3; ++n)
                std::filesystem::remove(dir / ("ACTORS/ActorDef/ArrestSeq" + std::to_string(n) + ".ini"));
            ReleaseAllCachedIniFiles();
        } else {
            WriteScenes(c.text);
        }
        PRINT_forgetdatafaults();
        // Three captures are open at once: the fault must appear as a single alert, while the
        // debugger's general channel and the warnings stay empty.
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        gEnds = 0;
        Start(0);
        EXPECT_EQ(SceneActors(), std::min(c.figures, int(kMaxSceneActors)));
        characters->StopArrestScene();
        EXPECT_EQ(gEnds, 1) << "the arrest goes on";
        // An ASSERT, because the checks after it read alert[0], which does not exist when nothing
        // was reported.
        ASSERT_EQ(alert.size(), 1u) << alert.takeText();
        EXPECT_NE(alert[0].find("ArrestSeq"), std::string::npos) << alert[0];
        for (const std::string& word : c.said) EXPECT_NE(alert[0].find(word), std::string::npos) << alert[0];
        EXPECT_TRUE(general.empty()) << general.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
    PRINT_forgetdatafaults();
}

TEST_F(ArrestSceneTest, ASceneThatCannotEndByItsAnimationsEndsByItself) {
    struct Case {
        const char* what;
        const char* text;  // null: no scene files at all
    };
    // In none of these does an animation play whose end could finish the scene: no actors, no
    // file, names without a definition, or a sequence that lists nobody.
    const Case cases[] = {
        {"no actors", "[header]\nnumActors = 0\n"},
        {"no file", nullptr},
        {"no definitions", "[header]\nnumActors = 2\n[actor1]\nactorName = Nobody\n[actor2]\nactorName = Ghost\n"},
        {"nobody in the sequence", "[header]\nnumActors = 1\nnumSequences = 1\n[actor1]\nactorName = Cop\n"
                                   "animation = 1\n[sequence1]\nnumActors = 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.text) {
            WriteScenes(c.text);
        } else {
            for (int n = 1; n <= 3; ++n)
                std::filesystem::remove(dir / ("ACTORS/ActorDef/ArrestSeq" + std::to_string(n) + ".ini"));
            ReleaseAllCachedIniFiles();
        }
        gEnds = 0;
        Start(0);
        EXPECT_TRUE(characters->IsArrestSceneActive()) << "started as asked";
        EXPECT_EQ(Drivers(), 0);
        // A single update is enough to end the scene. Start itself does not end it, so the caller
        // first sees an active scene with the drivers gone, and then the callback.
        Run(2);
        EXPECT_FALSE(characters->IsArrestSceneActive());
        EXPECT_EQ(gEnds, 1);
        EXPECT_EQ(Drivers(), 2);
    }
}

// The spots are the level file's: one missing or spoilt is said once as a
// fault of level.dat, and every arrest goes on without its scene.
TEST_F(ArrestSceneTest, ASceneWithoutAUsableSpotIsPassedOverWithAReport) {
    // The file holds spots 0 and 1, so 2 is the first number past the end. The last two rows use
    // valid numbers but put a NaN into the record, once in the position and once in the rotation.
    const struct {
        int32_t spot;
        float* spoilt;  // set to NaN for the case, then put back
    } rows[] = {
        {2, nullptr},
        {-1, nullptr},
        {1000000, nullptr},
        {1, &level->GetLevelObject(LT_ARREST, 1)->position[0]},
        {0, &level->GetLevelObject(LT_ARREST, 0)->rotation[3]},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.spot);
        const float kept = r.spoilt ? *r.spoilt : 0.0f;
        if (r.spoilt) *r.spoilt = std::nanf("");
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        // Two arrests at the same bad spot: the callback has to run for each, already within Start
        // because no scene becomes active, while the fault is reported for the first one alone.
        for (int arrest = 0; arrest < 2; ++arrest) {
            gEnds = 0;
            Start(r.spot);
            EXPECT_FALSE(characters->IsArrestSceneActive());
            EXPECT_EQ(gEnds, 1) << "the arrest goes on";
            EXPECT_EQ(Drivers(), 2) << "nobody left the cars";
        }
        // The pointer leads into the live level image, so the value goes back before the ASSERT
        // below can leave the test and before the next row uses the same level.
        if (r.spoilt) *r.spoilt = kept;
        ASSERT_EQ(alert.size(), 1u) << alert.takeText();
        EXPECT_TRUE(alert.contains({"level.dat", "arrest scene location " + std::to_string(r.spot), "(2 in the file)",
                                    "without their scene"}))
            << alert[0];
        EXPECT_TRUE(general.empty()) << general.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
    PRINT_forgetdatafaults();
}

TEST_F(ArrestSceneTest, AStartDuringARunningSceneEndsThatOneFirst) {
    Start(0);
    ASSERT_TRUE(characters->IsArrestSceneActive());
    // gEnds is not reset between the two starts: 1 is the end of the first scene, and the stop at
    // the end brings it to 2 with the second.
    Start(1);
    EXPECT_EQ(gEnds, 1) << "the first scene's caller heard of its end";
    EXPECT_TRUE(characters->IsArrestSceneActive());
    EXPECT_EQ(Drivers(), 0);
    characters->StopArrestScene();
    EXPECT_EQ(gEnds, 2);
}

TEST_F(ArrestSceneTest, LongNamesInASceneFileAreCutToTheirFieldsWithAReport) {
    // Cut to 31 characters, this 63-character name becomes "Cop" and 28 times x, and the
    // 41-character type becomes "A" and 30 times b. The report has to quote exactly what is used.
    const std::string longName = "Cop" + std::string(60, 'x');
    const std::string longType = "A" + std::string(40, 'b');
    const struct {
        std::string text, said;
    } cases[] = {
        {"[header]\nnumActors = 1\noffsetType = " + longType + "\n[actor1]\nactorName = Cop\nanimation = 1\n",
         "[header] offsetType is longer than 31 characters; \"" + longType.substr(0, 31) + "\" is used"},
        {"[header]\nnumActors = 1\n[actor1]\nactorName = " + longName + "\nanimation = 1\n",
         "[actor1] actorName is longer than 31 characters; \"" + longName.substr(0, 31) + "\" is used"},
    };
    for (const auto& c : cases) {
        WriteScenes(c.text);
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        gEnds = 0;
        Start(0);
        const std::string text = out.takeText();
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        // The actor is in the list in both cases, even in the second, where the name from the file
        // was cut.
        ASSERT_EQ(characters->GetActorCount(), 1);
        characters->StopArrestScene();
        EXPECT_EQ(gEnds, 1);
    }
    PRINT_forgetdatafaults();
}

TEST_F(ArrestSceneTest, TheRigFilmsTheSpotAndADriverNumberedActorIsUpdatedButNotDrawn) {
    SeedGameRandom(5);
    Start(0);
    Actor* rig = characters->FindActorByName("CAMERA");
    ASSERT_NE(rig, nullptr);
    // Cleared so that a matrix seen later must come from a draw made in this test. While the flag
    // is false, GetCameraMatrix returns null.
    characters->mHasCameraMatrix = false;
    // Gives the rig a driver's number. UpdateActors still has to advance its animation, but
    // DrawActors has to pass it over, and with no draw of the rig no camera matrix is set.
    rig->SetActorNumber(kActorNumberDriver);
    const float before = rig->mChannels.Channel(0)->mFrame;
    Run(60);
    EXPECT_GT(rig->mChannels.Channel(0)->mFrame, before) << "updated";
    characters->DrawActors(nullptr, nullptr);
    EXPECT_EQ(characters->GetCameraMatrix(), nullptr) << "not drawn";

    rig->SetActorNumber(kActorNumberScene);
    characters->DrawActors(nullptr, nullptr);
    const float* m = characters->GetCameraMatrix();
    ASSERT_NE(m, nullptr);
    // The eye stands off the spot on the rig's orbit and looks at it (the
    // matrix in the game's sense of z, the record in the stored one).
    const float dx = kSpots[0].position[0] - m[12], dz = -kSpots[0].position[2] - m[14];
    // Elements 12 to 14 of the matrix are the eye's position. The record's z of 20 is -20 in the
    // matrix's sense, hence the minus sign in dz. The height is left out, so this is the distance
    // along the ground.
    const float distance = std::sqrt(dx * dx + dz * dz);
    EXPECT_GT(distance, 5.0f);
    EXPECT_LT(distance, 15.0f);
    EXPECT_GT(m[13], kSpots[0].position[1]) << "above the ground";
    // Elements 2 and 10 are the x and z parts of the viewing direction. Their dot product with the
    // unit vector towards the spot is the cosine of the angle between them, so 0.9 allows about 26
    // degrees, the camera's downward tilt included.
    const float look = (m[2] * dx + m[10] * dz) / distance;
    EXPECT_GT(look, 0.9f) << "towards the spot";
    characters->StopArrestScene();
}

TEST_F(ArrestSceneTest, TheFirstPlayersDirectorShowsTheSceneThroughTheActorCameraInTheLetterBox) {
    FrontEnd* frontEnd = new ("FrontEnd", CLASS_LEVEL) FrontEnd();
    gSystemManager->SetSlot(SLOT_FRONTEND, frontEnd);
    HandBuiltDirector first(0, {CAM_LOW, CAM_ACTOR}), second(1, {CAM_LOW, CAM_ACTOR});
    first.PushCamera(CAM_LOW);
    second.PushCamera(CAM_LOW);
    // The global pointers are kept and put back at the end because the two directors live on this
    // function's stack. The scene is stopped before that, while the directors it was shown through
    // are still in place.
    VQCameraDirector* saved[2] = {gCameraDirectors[0], gCameraDirectors[1]};
    gCameraDirectors[0] = &first;
    gCameraDirectors[1] = &second;
    Start(0);
    EXPECT_EQ(first.GetCameraType(), CAM_ACTOR);
    EXPECT_EQ(second.GetCameraType(), CAM_LOW) << "only the first player's view";
    EXPECT_EQ(frontEnd->mLetterBoxCount, 1);
    characters->StopArrestScene();
    gCameraDirectors[0] = saved[0];
    gCameraDirectors[1] = saved[1];
    EXPECT_EQ(gEnds, 1);
}

// Level actors from the level's placements: counts bounded by the table,
// radii raised to the least, headings turned, names bounded by their field.
TEST_F(ArrestSceneTest, LevelActorsComeFromTheirPlacementsWithinTheTable) {
    auto record = [](int32_t number, int32_t kind, float radius, const std::string& definition, VECTOR3 at,
                     float heading) {
        ActorPlacementRecord r{};
        r.actorNumber = number;
        r.kind = kind;
        r.pathIndex = -1;
        r.activationRadius = radius;
        // The copy stops at the size of the field and adds no terminator. A short name is ended by
        // the zeros the record starts with, while one that fills the field has no end of its own,
        // which the reader must cope with.
        memcpy(r.definition, definition.data(), std::min(definition.size(), sizeof r.definition));
        r.position[0] = at.x, r.position[1] = at.y, r.position[2] = at.z;
        r.heading = heading;
        Bytes b(sizeof r);
        memcpy(b.data(), &r, sizeof r);
        return b;
    };
    LevelDat l;
    // Table 4 is the one the level counts as LT_E. The radius of 20 lies below the least allowed
    // and must come out as kMinActivationRadius, while the 300 of the second record is kept.
    l.tables[4].push_back(record(12, kActorStillInPlace, 20.0f, "Cop", VECTOR3{1, 2, 3}, 90.0f));
    // No terminator in the name, and a heading that is no number.
    l.tables[4].push_back(record(13, kActorStill, 300.0f, std::string(80, 'x'), VECTOR3{4, 5, 6}, NAN));
    const Bytes bytes = WriteLevelDat(l);
    void* image = MEM_alloc("level.dat", int32_t(bytes.size()), uint32_t(CLASS_LEVEL));
    ASSERT_NE(image, nullptr);
    memcpy(image, bytes.data(), bytes.size());
    ASSERT_TRUE(level->SetUpImage(image, bytes.size(), -1, -1));
    ASSERT_EQ(level->GetCount(LT_E), 2);

    // The two seated drivers are still in the list from SetUp. Clearing them makes the counts and
    // indexes below those of the placed actors alone.
    characters->ClearActors();
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    // Five are asked for but the table holds two records, so the smaller number decides and the
    // shortfall is reported.
    characters->InitActors(5);
    const std::string text = out.takeText();
    EXPECT_NE(text.find("5 level actors asked for, 2 placed"), std::string::npos) << text;
    ASSERT_EQ(characters->GetActorCount(), 2);
    const Actor* cop = characters->GetActor(0);
    EXPECT_EQ(cop->mActorNumber, 12);
    EXPECT_FLOAT_EQ(cop->mActivationRadius, kMinActivationRadius);
    EXPECT_FLOAT_EQ(cop->mPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(cop->mPosition.z, 3.0f);
    // The heading is in degrees and 0 faces along z. At 90 the sine gives x = 1 and the cosine z =
    // 0.
    EXPECT_NEAR(cop->mFacing.x, 1.0f, 1e-5f) << "turned a quarter";
    EXPECT_NEAR(cop->mFacing.z, 0.0f, 1e-5f);
    EXPECT_EQ(characters->FindActorByName("cop"), cop);
    const Actor* stranger = characters->GetActor(1);
    EXPECT_EQ(stranger->mActorNumber, 13);
    EXPECT_FLOAT_EQ(stranger->mActivationRadius, 300.0f);
    // A heading of NaN counts as no turn, so the facing stays along z instead of spreading NaN
    // through the actor's vectors.
    EXPECT_FLOAT_EQ(stranger->mFacing.z, 1.0f) << "not turned";
    // An actor whose definition is not found stays in the list with its number, radius and
    // channels but without a character, so code that walks the list has to allow for a null
    // mpCharacter.
    EXPECT_EQ(stranger->mpCharacter, nullptr) << "no such definition";
    EXPECT_EQ(stranger->mChannels.Count(), kActorChannels);

    characters->ClearActors();
    // A negative count places nobody.
    characters->InitActors(-3);
    EXPECT_EQ(characters->GetActorCount(), 0);
}

TEST_F(ArrestSceneTest, ASceneWithoutAListToHoldItsActorsStillEnds) {
    CharacterSystem bare;  // never started: no actor list
    // This system is not the one in the slot and has no list, so no scene actor can be created.
    // The start still counts as active and holds back the callback, and the first UpdateActors
    // ends it, so a caller waiting for the callback is not left hanging.
    bare.StartArrestScene(0, OnEnd, nullptr);
    EXPECT_TRUE(bare.IsArrestSceneActive());
    EXPECT_EQ(bare.GetActorCount(), 0);
    EXPECT_EQ(gEnds, 0);
    bare.UpdateActors();
    EXPECT_FALSE(bare.IsArrestSceneActive());
    EXPECT_EQ(gEnds, 1);
    EXPECT_EQ(Drivers(), 2);
}

}  // namespace
