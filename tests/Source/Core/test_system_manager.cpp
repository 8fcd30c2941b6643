/*
 * Checks that SystemManager passes lifecycle calls to its slots in the right order, that start-up
 * stops at the first error, and that the real subsystems can be created and destroyed. In the
 * fixture tests every slot but 21 holds a Recorder, which appends the call and its slot number to
 * the shared gLog; expected() builds the list to compare with. The log has to be cleared before
 * each measured step, because replacing or destroying a Recorder writes to it too. The last two
 * tests use the global gSystemManager and gOptions instead, and have to leave both reset for
 * whatever runs next in the process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Main/GameMain.h"
#include "Source/Core/Main/SubsystemsTestSeam.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Game/Simulation.h"
#include "gui/GToolkit.h"
#include "nixa/asyncfile.h"
#include "nixa/timer.h"
#include "nixa/memory.h"
#include "tests/Source/Core/TestHeap.h"

namespace {
std::vector<std::string> gLog;

class Recorder : public Subsystem {
public:
    // A failAtInit of 0 means that Init succeeds; any other value is the error code Init reports.
    Recorder(int slot, int failAtInit = 0) : mSlot(slot), mFail(failAtInit) {}
    ~Recorder() override { log("dtor"); }
    void Init() override {
        // The call is logged before the error is set, so a failing slot still appears in the log.
        log("Init");
        if (mFail) SetInitError(mFail);
    }
    void DeInit() override { log("DeInit"); }
    void LevelInit() override { log("LevelInit"); }
    void LevelDeInit() override { log("LevelDeInit"); }
    void LevelReset() override { log("LevelReset"); }
    void FrontEndInit() override { log("FrontEndInit"); }
    void FrontEndDeInit() override { log("FrontEndDeInit"); }
    void PostInit() override { log("PostInit"); }

private:
    void log(const char* op) { gLog.push_back(std::string(op) + " " + std::to_string(mSlot)); }
    int mSlot;
    int mFail;
};

// Builds the entries for all slots but the skipped one, upwards or downwards. In reverse, i = 0
// gives SLOT_COUNT - 1 and the last i gives slot 0. The default skip is 21, the slot the fixture
// leaves empty, so a fan-out must pass over a null slot without a call.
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
        InitErrorCode = 0;
        // This form of new takes a name and a memory class, so the game heap must be up first;
        // SetUpTestSuite sees to that.
        mgr = new ("System Manager", CLASS_LEVEL) SystemManager();
        for (int i = 0; i < SLOT_COUNT; ++i)
            if (i != 21) mgr->SetSlot(i, new ("test", CLASS_LEVEL) Recorder(i));
    }
    void TearDown() override {
        // The subsystems go before the manager that holds them. One test has already called
        // DestroyAll by now, so it must cope with slots that are empty.
        mgr->DestroyAll();
        delete mgr;
        InitErrorCode = 0;
    }
    SystemManager* mgr = nullptr;
};
}  // namespace

TEST_F(SystemManagerTest, FanOutsRunInSlotOrderAndTheirReverse) {
    struct Case {
        void (SystemManager::*run)();
        const char* op;
        bool reverse;
    };
    const Case cases[] = {
        {&SystemManager::PostInitAll, "PostInit", false},   {&SystemManager::LevelInitAll, "LevelInit", false},
        {&SystemManager::LevelResetAll, "LevelReset", false}, {&SystemManager::FrontEndInitAll, "FrontEndInit", false},
        {&SystemManager::FrontEndDeInitAll, "FrontEndDeInit", false},
        {&SystemManager::LevelDeInitAll, "LevelDeInit", true}, {&SystemManager::DeInitAll, "DeInit", true},
    };
    for (const Case& c : cases) {
        gLog.clear();
        (mgr->*c.run)();
        EXPECT_EQ(gLog, expected(c.op, c.reverse)) << c.op;
    }
    gLog.clear();
    // InitSlots returns a bool and does not fit the member pointer type of the table, so it is
    // checked apart from the rest.
    EXPECT_TRUE(mgr->InitSlots());
    EXPECT_EQ(gLog, expected("Init", false));
    gLog.clear();
    mgr->DestroyAll();
    EXPECT_EQ(gLog, expected("dtor", true));
}

TEST_F(SystemManagerTest, InitStopsAfterTheFirstSlotThatSetsAnError) {
    // The old Recorder is deleted by hand before its slot is filled again. Its destructor logs
    // "dtor 1", one reason for clearing the log before InitSlots.
    delete mgr->Get(1);
    mgr->SetSlot(1, new ("test", CLASS_LEVEL) Recorder(1, 6));
    delete mgr->Get(5);
    mgr->SetSlot(5, new ("test", CLASS_LEVEL) Recorder(5, 8));
    gLog.clear();
    EXPECT_FALSE(mgr->InitSlots());
    // Slot 1 reports 6 and ends the loop, so slot 5 with its error 8 is not reached and cannot
    // replace the code.
    EXPECT_EQ(gLog, (std::vector<std::string>{"Init 0", "Init 1"}));
    EXPECT_EQ(InitErrorCode, 6);
    // Only the first error is kept.
    SetInitError(8);
    EXPECT_EQ(InitErrorCode, 6);
    // Every DeInit still runs, also on slots whose Init never ran.
    gLog.clear();
    mgr->DeInitAll();
    // One less than SLOT_COUNT, because slot 21 is empty.
    EXPECT_EQ(gLog.size(), size_t(SLOT_COUNT - 1));
}

TEST(SystemManagerCreate, RealSlotsAreFilledAndASecondCreateReturnsTheSame) {
    EnsureGameHeap();
    gOptions = CommandLineOptions{};
    // A server run without graphics runs PostInit at once and needs no device.
    gOptions.flags[OPT_server] = gOptions.flags[OPT_nographics] = 1;
    InitErrorCode = 0;
    SystemManager* m = SystemManager::Create();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(InitErrorCode, 0);
    // The comparison works both ways: slot 21 must be empty and every other slot must be filled.
    for (int i = 0; i < SLOT_COUNT; ++i) EXPECT_EQ(m->Get(i) == nullptr, i == 21) << "slot " << i;
    EXPECT_TRUE(GUI_IsInitialised());
    EXPECT_EQ(SystemManager::Create(), m);
    SystemManager::Destroy();
    EXPECT_EQ(gSystemManager, nullptr);
    EXPECT_FALSE(GUI_IsInitialised());
    EXPECT_EQ(GuiLiveLockCount(), 0);
    // Every subsystem went back to its class: the level class is whole again.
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
    // The value goes in front of the closing backslash, not after it: "(DEMO)\" with the value "2"
    // becomes "(DEMO)2\". The result is a sibling folder, not one inside the first.
    EXPECT_STREQ(GetSaveFolder(), "docs\\QX Games\\Tarvex Brakhan 2 (DEMO)2\\");
    // DestroyAll also destroys the PathSystem in its slot, so paths must not be used or deleted
    // after this.
    gSystemManager->DestroyAll();
    delete gSystemManager;
    gSystemManager = nullptr;
    gOptions = CommandLineOptions{};
}
