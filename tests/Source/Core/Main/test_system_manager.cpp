#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Source/Core/Main/GameMain.h"
#include "Source/Core/Main/SubsystemsTestSeam.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Memory.h"
#include "Source/Core/MemoryTestSeam.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "gui/GToolkit.h"
#include "nixa/asyncfile.h"
#include "nixa/timer.h"
#include "nixa/memory.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrivateSaves.h"
#include "tests/support/TempDir.h"

namespace {
std::vector<std::string> gLog;

// What the loading bar and the game's random numbers stood at when a slot's
// LevelInit or LevelReset ran.
std::vector<int> gStepsSeen;
std::vector<uint32_t> gRandomSeen;

class Recorder : public Subsystem {
public:
    Recorder(int slot, int failAtInit = 0) : mSlot(slot), mFail(failAtInit) {}
    ~Recorder() override { log("dtor"); }
    void Init() override {
        log("Init");
        if (mFail) SetInitError(mFail);
    }
    void DeInit() override { log("DeInit"); }
    void LevelInit() override {
        log("LevelInit");
        gStepsSeen[size_t(mSlot)] = LoadProgress::GetTally().stepsTaken;
    }
    void LevelDeInit() override { log("LevelDeInit"); }
    void LevelReset() override {
        log("LevelReset");
        gRandomSeen.push_back(GameRandom());
    }
    void FrontEndInit() override { log("FrontEndInit"); }
    void FrontEndDeInit() override { log("FrontEndDeInit"); }
    void PostInit() override { log("PostInit"); }

private:
    void log(const char* op) { gLog.push_back(std::string(op) + " " + std::to_string(mSlot)); }
    int mSlot;
    int mFail;
};

std::vector<std::string> expected(const char* op, bool reverse, int skip = 21) {
    std::vector<std::string> v;
    for (int i = 0; i < SLOT_COUNT; ++i) {
        int s = reverse ? SLOT_COUNT - 1 - i : i;
        if (s != skip) v.push_back(std::string(op) + " " + std::to_string(s));
    }
    return v;
}

class SystemManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureGameHeap();
    }
    void SetUp() override {
        gLog.clear();
        gStepsSeen.assign(SLOT_COUNT, -1);
        gRandomSeen.clear();
        InitErrorCode = 0;
        mgr = new ("System Manager", CLASS_LEVEL) SystemManager();
        for (int i = 0; i < SLOT_COUNT; ++i)
            if (i != 21) mgr->SetSlot(i, new ("test", CLASS_LEVEL) Recorder(i));
    }
    void TearDown() override {
        mgr->DestroyAll();
        delete mgr;
        InitErrorCode = 0;
    }
    SystemManager* mgr = nullptr;
};
}  // namespace

TEST_F(SystemManagerTest, FanOutsRunInSlotOrderAndTheirReverse) {
    // Plain functions rather than member pointers: g++'s sanitizer checks a
    // member-pointer call against a register it never set on this path.
    struct Case {
        void (*run)(SystemManager*);
        const char* op;
        bool reverse;
    };
    const Case cases[] = {
        {[](SystemManager* m) { m->PostInitAll(); }, "PostInit", false},
        {[](SystemManager* m) { m->LevelInitAll(); }, "LevelInit", false},
        {[](SystemManager* m) { m->LevelResetAll(); }, "LevelReset", false},
        {[](SystemManager* m) { m->FrontEndInitAll(); }, "FrontEndInit", false},
        {[](SystemManager* m) { m->FrontEndDeInitAll(); }, "FrontEndDeInit", false},
        {[](SystemManager* m) { m->LevelDeInitAll(); }, "LevelDeInit", true},
        {[](SystemManager* m) { m->DeInitAll(); }, "DeInit", true},
    };
    for (const Case& c : cases) {
        gLog.clear();
        c.run(mgr);
        EXPECT_EQ(gLog, expected(c.op, c.reverse)) << c.op;
    }
    gLog.clear();
    EXPECT_TRUE(mgr->InitSlots());
    EXPECT_EQ(gLog, expected("Init", false));
    gLog.clear();
    mgr->DestroyAll();
    EXPECT_EQ(gLog, expected("dtor", true));
}

// The loading bar: one scope of four steps around the LevelInit fan-out,
// a step after slots 9, 16, 18 and 19 whether those slots are filled or not.
TEST_F(SystemManagerTest, LevelInitStepsTheLoadingBarAfterFourSlots) {
    for (int empty : {19, 9}) {
        delete mgr->Get(empty);
        mgr->SetSlot(empty, nullptr);
    }
    LoadProgress::GetTally() = {};
    mgr->LevelInitAll();
    EXPECT_EQ(LoadProgress::GetTally().lastScopeSteps, 4);
    EXPECT_EQ(LoadProgress::GetTally().stepsTaken, 4);
    EXPECT_EQ(LoadProgress::OpenScopes(), 0) << "the scope is closed after the loop";
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        const int before = slot <= 9 ? 0 : slot <= 16 ? 1 : slot <= 18 ? 2 : slot <= 19 ? 3 : 4;
        const bool filled = slot != 9 && slot != 19 && slot != 21;
        EXPECT_EQ(gStepsSeen[size_t(slot)], filled ? before : -1) << "slot " << slot;
    }
    LoadProgress::GetTally() = {};
}

// LevelResetAll seeds the game's random numbers before any slot resets: a
// replay with the seed of the race it repeats, a race with a fresh seed
// taken from the processor's time-stamp counter.
TEST_F(SystemManagerTest, LevelResetSeedsTheGameRandomBeforeTheSlotsReset) {
    delete mgr->Get(SLOT_GAMERULES);
    GameRules* rules = new ("GameRules", CLASS_LEVEL) GameRules();
    mgr->SetSlot(SLOT_GAMERULES, rules);
    auto firstDraw = [](uint32_t seed) {
        SeedGameRandom(seed);
        return GameRandom();
    };

    rules->mReplayPlayback = 1;
    rules->mRaceSeed = 0x13572468u;
    const uint32_t replayDraw = firstDraw(0x13572468u);
    firstDraw(99);
    mgr->LevelResetAll();
    EXPECT_EQ(rules->mRaceSeed, 0x13572468u);
    ASSERT_FALSE(gRandomSeen.empty());
    EXPECT_EQ(gRandomSeen[0], replayDraw) << "slot 0 draws from the race's seed";

    rules->mReplayPlayback = 0;
    uint32_t seeds[2];
    for (uint32_t& seed : seeds) {
        gRandomSeen.clear();
        const uint32_t before = ReadTimeStampLow();
        mgr->LevelResetAll();
        const uint32_t after = ReadTimeStampLow();
        seed = rules->mRaceSeed;
        EXPECT_LE(seed - before, after - before) << "the counter's low word, read during the reset";
        ASSERT_FALSE(gRandomSeen.empty());
        EXPECT_EQ(gRandomSeen[0], firstDraw(seed));
    }
    EXPECT_NE(seeds[0], seeds[1]);
}

TEST_F(SystemManagerTest, InitStopsAfterTheFirstSlotThatSetsAnError) {
    delete mgr->Get(1);
    mgr->SetSlot(1, new ("test", CLASS_LEVEL) Recorder(1, 6));
    delete mgr->Get(5);
    mgr->SetSlot(5, new ("test", CLASS_LEVEL) Recorder(5, 8));
    gLog.clear();
    EXPECT_FALSE(mgr->InitSlots());
    EXPECT_EQ(gLog, (std::vector<std::string>{"Init 0", "Init 1"}));
    EXPECT_EQ(InitErrorCode, 6);
    // Only the first error is kept.
    SetInitError(8);
    EXPECT_EQ(InitErrorCode, 6);
    // Every DeInit still runs, also on slots whose Init never ran.
    gLog.clear();
    mgr->DeInitAll();
    EXPECT_EQ(gLog.size(), size_t(SLOT_COUNT - 1));
}

namespace {

// The tag and memory class of each slot's object.
struct SlotOrigin {
    const char* tag;
    const int32_t* memoryClass;
};
const SlotOrigin kSlotOrigins[SLOT_COUNT] = {
    {"CRC System", &CLASS_LEVEL},   {"Path System", &CLASS_LEVEL},     {"DedicatedConsole", &CLASS_UI},
    {"Platform System", &CLASS_LEVEL}, {"FontsManager", &CLASS_UI},    {"LevelManager", &CLASS_LEVEL},
    {"AudioLoader", &CLASS_AUDIO},  {"EnviroReflection", &CLASS_CARS}, {"Track", &CLASS_TRACK},
    {"TrackManager", &CLASS_TRACK}, {"Skeleton System", &CLASS_LEVEL}, {"Character System", &CLASS_LEVEL},
    {"VehicleManager", &CLASS_LEVEL}, {"WorldLightManager", &CLASS_LEVEL}, {"CEventManager", &CLASS_LEVEL},
    {"ParticleSystem", &CLASS_LEVEL}, {"CarManager", &CLASS_CARS},     {"GameRules", &CLASS_LEVEL},
    {"AI::System", &CLASS_LEVEL},   {"Audio", &CLASS_AUDIO},           {"Speech", &CLASS_AUDIO},
    {nullptr, nullptr},             {"RaceManager", &CLASS_LEVEL},     {"FrontEnd", &CLASS_UI},
    {"Input System", &CLASS_LEVEL}, {"Network game", &CLASS_LEVEL},    {"Server", &CLASS_LEVEL},
    {"Client", &CLASS_LEVEL},       {"SkidSystem", &CLASS_LEVEL},      {"CameraSystem", &CLASS_LEVEL},
    {"Shadow Manager", &CLASS_LEVEL}, {"FogSystem", &CLASS_LEVEL},     {"Replay", &CLASS_REPLAY},
    {"StartLine", &CLASS_LEVEL},    {"LOD", &CLASS_LEVEL},
};

// The tagged allocations whose tag names a slot, in the order they were made.
struct Made {
    const void* block;
    std::string tag;
    int32_t memoryClass;
};
std::mutex gMadeLock;
std::vector<Made> gMade;
void noteSlotAllocation(const void* block, const char* tag, int32_t memoryClass) {
    if (!tag) return;
    for (const SlotOrigin& o : kSlotOrigins)
        if (o.tag && !strcmp(o.tag, tag)) {
            std::lock_guard<std::mutex> hold(gMadeLock);
            gMade.push_back({block, tag, memoryClass});
        }
}
// The latest allocation at a live block is the one living there.
const Made* findMade(const void* block) {
    for (auto m = gMade.rbegin(); m != gMade.rend(); ++m)
        if (m->block == block) return &*m;
    return nullptr;
}

}  // namespace

TEST(SystemManagerCreate, RealSlotsAreFilledAndASecondCreateReturnsTheSame) {
    EnsureGameHeap();
    // The path system makes its save folder: one of the test's own.
    testsupport::TempDir documents{"qrz_systemsaves"};
    const testsupport::PrivateSaves saves(documents.path());
    gOptions = CommandLineOptions{};
    // A server run without graphics runs PostInit at once and needs no device.
    gOptions.flags[OPT_server] = gOptions.flags[OPT_nographics] = 1;
    InitErrorCode = 0;
    gMade.clear();
    TaggedAllocObserver previous = SetTaggedAllocObserver(noteSlotAllocation);
    // The front end lends the UI class the track's pool once it starts.
    const int32_t uiClass = CLASS_UI;
    SystemManager* m = SystemManager::Create();
    SetTaggedAllocObserver(previous);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(InitErrorCode, 0);
    for (int i = 0; i < SLOT_COUNT; ++i) {
        Subsystem* s = m->Get(i);
        EXPECT_EQ(s == nullptr, i == 21) << "slot " << i;
        if (!s) continue;
        // The object was made with the slot's tag in the slot's class.
        const Made* made = findMade(dynamic_cast<const void*>(s));
        ASSERT_NE(made, nullptr) << "slot " << i << " not made by a tagged allocation";
        EXPECT_EQ(made->tag, kSlotOrigins[i].tag) << "slot " << i;
        const int32_t madeIn = kSlotOrigins[i].memoryClass == &CLASS_UI ? uiClass : *kSlotOrigins[i].memoryClass;
        EXPECT_EQ(made->memoryClass, madeIn) << "slot " << i;
    }
    // Creation order; the first allocation under each slot's tag is the
    // object itself (a subsystem may make more under its own tag later).
    std::vector<std::string> order;
    for (const Made& m : gMade)
        if (std::find(order.begin(), order.end(), m.tag) == order.end()) order.push_back(m.tag);
    const std::vector<std::string> expectedOrder = {
        "DedicatedConsole", "FontsManager",   "VehicleManager", "TrackManager",   "CEventManager",
        "LevelManager",     "Track",          "WorldLightManager", "EnviroReflection", "AI::System",
        "GameRules",        "CarManager",     "Audio",          "Speech",         "AudioLoader",
        "ParticleSystem",   "RaceManager",    "Skeleton System", "CRC System",    "Input System",
        "Shadow Manager",   "Platform System", "Path System",   "Network game",   "Server",
        "Client",           "SkidSystem",     "CameraSystem",   "Character System", "FogSystem",
        "FrontEnd",         "Replay",         "StartLine",      "LOD",
    };
    EXPECT_EQ(order, expectedOrder);
    EXPECT_TRUE(GUI_IsInitialised());
    EXPECT_EQ(SystemManager::Create(), m);
    SystemManager::Destroy();
    EXPECT_EQ(gSystemManager, nullptr);
    EXPECT_FALSE(GUI_IsInitialised());
    EXPECT_EQ(GuiLiveLockCount(), 0);
    // The heap's pools are consistent after every subsystem was freed.
    EXPECT_TRUE(MEM_checkall());
    StopGameClock();
    TIMER_shutdown();
    ASYNCFILE_shutdown();  // the exit callback's work; a second start-up refuses otherwise
    gOptions = CommandLineOptions{};
}

TEST(SaveFolder, SavedataValueIsGluedOntoTheFolderName) {
    gOptions = CommandLineOptions{};
    EnsureGameHeap();
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    PathSystem* paths = new ("Path System", CLASS_LEVEL) PathSystem();
    gSystemManager->SetSlot(SLOT_PATH, paths);
    strcpy(paths->mPaths[12], "docs\\QX Games\\Tarvex Brakhan 2 (DEMO)\\");
    EXPECT_STREQ(GetSaveFolder(), "docs\\QX Games\\Tarvex Brakhan 2 (DEMO)\\");
    gOptions.flags[OPT_savedata] = 1;
    strcpy(gOptions.values[OPT_savedata], "2");
    EXPECT_STREQ(GetSaveFolder(), "docs\\QX Games\\Tarvex Brakhan 2 (DEMO)2\\");
    gSystemManager->DestroyAll();
    delete gSystemManager;
    gSystemManager = nullptr;
    gOptions = CommandLineOptions{};
}
