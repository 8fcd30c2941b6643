// GameRules: defaults, the setting table, ChangeSetting's consequences and
// the broadcasts they send to the front end.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/GameRulesTestSeam.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/Cars.h"
#include "tests/Source/CarTableFixture.h"
#include "Source/World/Render/LOD.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/TextureImage.h"
#include "Source/World/Track/TrackManager.h"
#include "cmn/zolt/Caps.h"
#include "gui/GToolkit.h"
#include "cmn/zolt/CapsTestSeam.h"
#include "nixa/cpu.h"
#include "nixa/math.h"
#include "tests/Source/TestHeap.h"

namespace {

// Every broadcast as a short line: E<control>:<list>, T<control>:<text>,
// F<control>:<flag>, V<control>:<value>.
class Recorder : public FrontEnd::BroadcastRecorder {
public:
    void GameEvent(int control, int count, const int32_t* list) override {
        std::string s = "E" + std::to_string(control) + ":";
        // The comma goes before every item but the first, so control 14 with 0, 1 and 7 gives
        // "E14:0,1,7", and an empty list for control 7 gives "E7:".
        for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(list[i]);
        lines.push_back(s);
    }
    void GameText(int control, const char* text) override {
        lines.push_back("T" + std::to_string(control) + ":" + text);
    }
    void GameFlag(int control, int flag) override {
        lines.push_back("F" + std::to_string(control) + ":" + std::to_string(flag));
    }
    void GameValue(int control, int value) override {
        lines.push_back("V" + std::to_string(control) + ":" + std::to_string(value));
    }
    std::vector<std::string> lines;
};

// Writes first to last, both included, in the same comma form as the recorder's lists: range(1, 4)
// is "1,2,3,4". It is empty when last is below first.
std::string range(int first, int last) {
    std::string s;
    for (int v = first; v <= last; ++v) s += (v > first ? "," : "") + std::to_string(v);
    return s;
}

// Kept outside the fixture because the source is a free function with no access to a test object.
// The function returns the current contents at each call, so a test can change a field and see the
// effect at its next query or Init.
HardwareFacts gFacts;
HardwareFacts fakeFacts() { return gFacts; }

class GameRulesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGameHeap(); }
    void SetUp() override {
        // The baseline machine has a 2 GHz clock and DXT3 textures, with every other fact at its
        // default. Tests that depend on the hardware change these fields and, for the detail
        // levels, run Init again.
        gFacts = HardwareFacts{};
        gFacts.cpuClock = 2000000000ull;
        gFacts.supportsDxt3 = true;
        SetHardwareFactsSource(fakeFacts);
        memset(&gOptions, 0, sizeof gOptions);
        SetLanguage(0);
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        carTable = InstallPlainCarTable(6);
        frontEnd = new ("FrontEnd", CLASS_UI) FrontEnd();
        frontEnd->mBroadcastRecorder = &recorder;
        tracks = new ("TrackManager", CLASS_TRACK) TrackManager();
        lod = new ("LOD", CLASS_LEVEL) LOD();
        gSystemManager->SetSlot(SLOT_FRONTEND, frontEnd);
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
        gSystemManager->SetSlot(SLOT_LOD, lod);
        // The rules come last, after the front end, track manager and level of detail are in their
        // slots, because setting changes reach out to those objects.
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        rules->Init();
        // Drops whatever Init broadcast, so each test compares only the lines it caused itself.
        recorder.lines.clear();
    }
    void TearDown() override {
        // The recorder is unhooked first, so nothing said during the teardown reaches it.
        frontEnd->mBroadcastRecorder = nullptr;
        // The objects put into the slots are not deleted one by one here; a test that empties a
        // slot has to refill it before this point.
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        SetHardwareFactsSource(nullptr);
        memset(&gOptions, 0, sizeof gOptions);
    }

    Recorder recorder;
    FrontEnd* frontEnd = nullptr;
    TrackManager* tracks = nullptr;
    LOD* lod = nullptr;
    GameRules* rules = nullptr;
    CarTable* carTable = nullptr;
};

// ---------------------------------------------------------------- defaults

TEST_F(GameRulesTest, InitGivesTheDefaultsOfEverySetting) {
    struct Case {
        int setting;
        int32_t value;
    };
    const Case cases[] = {
        {kSettingGameMode, 1}, {kSettingRaceType, 0}, {kSettingTrack, 0}, {kSettingTrackVariant, 0},
        {kSettingLaps, 2}, {kSettingRaceCount, 1}, {kSettingNight, 0}, {kSettingWeather, 0}, {kSettingCopsOn, 1},
        {kSettingTrafficLevel, 0}, {kSettingHumanPlayers, 1}, {kSettingAIRacers, 0}, {kSettingOpponentClass, 7},
        {kSettingDifficulty, 0}, {kSettingLanguage, 0}, {kSettingMusicType, 1}, {kSettingCamera1, 3},
        {kSettingCamera2, 0}, {kSettingCamera3, 4}, {kSettingPlayer1Human, 1}, {kSettingPlayer2Human, 0},
        {kSettingViewAngle, 1}, {kSettingHorizon, 1}, {kSettingSplitScreen, 1}, {kSettingPlayer2Vibration, 1},
        {kSettingPlayer1Vibration, 1}, {kSettingJumpCamera, 1}, {kSettingMatrixCamera, 1}, {kSettingAutoSave, 1},
        {kSettingMetricUnits, 0}, {kSettingHudMap, 1}, {kSettingHudMirror, 1}, {kSettingHudVisible, 1},
        {kSettingMenuMusicVolume, 100}, {kSettingRaceMusicVolume, 100}, {kSettingEngineVolume, 100},
        {kSettingVoiceVolume, 100}, {kSettingEffectsVolume, 100}, {kSettingFeedbackStick, 100},
        {kSettingFeedbackRoad, 100}, {kSettingFeedbackCollision, 100}, {kSettingFeedbackEngine, 100},
        {kSettingFeedbackGrip, 100}, {kSettingAIChase, 1},
    };
    // The case prints its setting number on failure, since one loop covers the whole table.
    for (const Case& c : cases) EXPECT_EQ(rules->GetSetting(c.setting), c.value) << "setting " << c.setting;
    EXPECT_EQ(rules->mReplayPlayback, 0);
    EXPECT_EQ(rules->mPlayerCarSlot[0], 0);
    EXPECT_EQ(rules->mPlayerCarSlot[1], 1);
    // The total is humans plus AI racers, here 1 + 0.
    EXPECT_EQ(rules->mTotalEntries, 1);
}

TEST_F(GameRulesTest, GridStartsWithTheHumanPlayerInEntryZero) {
    for (int i = 0; i < kGridEntries; ++i) {
        const RaceEntry* e = rules->GetRaceEntry(i);
        ASSERT_NE(e, nullptr);
        // Only entry 0 is human at the start; entry 1 turns human through the second player's
        // setting.
        EXPECT_EQ(e->mHuman, i == 0 ? 1 : 0) << i;
        EXPECT_EQ(e->mRemote, 0) << i;
        EXPECT_EQ(e->mNotCop, 1) << i;
        EXPECT_EQ(e->mStartPosition, -1) << i;
        EXPECT_EQ(e->mScale, 1.0f) << i;
    }
    // Both ends are checked: -1 and kGridEntries give null, so a caller with a computed index must
    // test the result.
    EXPECT_EQ(rules->GetRaceEntry(-1), nullptr);
    EXPECT_EQ(rules->GetRaceEntry(kGridEntries), nullptr);
}

TEST_F(GameRulesTest, AiCarsOptionsSetTheRacersAndTheChase) {
    gOptions.flags[OPT_aicars] = 1;
    strcpy(gOptions.values[OPT_aicars], "5");
    gOptions.flags[OPT_aicarsnochase] = 1;
    strcpy(gOptions.values[OPT_aicarsnochase], "1");
    // The fixture already ran Init with all options cleared, so it has to run again to pick these
    // up.
    rules->Init();
    EXPECT_EQ(rules->GetSetting(kSettingAIRacers), 5);
    // One human and the five racers from the option make six entries.
    EXPECT_EQ(rules->mTotalEntries, 6);
    // The option says "no chase" while the setting says "chase", so a 1 in the option becomes a 0
    // here.
    EXPECT_EQ(rules->GetSetting(kSettingAIChase), 0);
}

TEST_F(GameRulesTest, MetricUnitsForEveryLanguageButEnglish) {
    // Indexed by language number; only language 0 keeps the non-metric units.
    const int metric[kLanguageCount] = {0, 1, 1, 1, 1, 1, 1};
    for (int language = 0; language < kLanguageCount; ++language) {
        // The language must be set before Init, which copies it into the settings and derives the
        // units from it.
        SetLanguage(language);
        rules->Init();
        EXPECT_EQ(rules->GetSetting(kSettingLanguage), language);
        EXPECT_EQ(rules->GetSetting(kSettingMetricUnits), metric[language]) << language;
    }
}

TEST_F(GameRulesTest, DetailLevelsFollowTheHardware) {
    // The last three fields are the expected track, car and effects detail, named by their setting
    // numbers 32, 33 and 34.
    struct Case {
        uint64_t clock;
        bool dxt3, hwVertex;
        const char* adapter;
        int d32, d33, d34;
    };
    // Missing DXT3 or a 700 MHz clock gives the lowest set, 1, 0, 1, whatever else the machine
    // has. From 800 MHz the set is 2, 3, 3. The top set, 2, 4, 4, needs both 1.2 GHz and hardware
    // vertex processing: 1.3 GHz without the latter stays at 2, 3, 3. The 800 MHz and 1.2 GHz rows
    // pin the thresholds themselves. A description naming the Radeon 8500 lowers only the effects
    // detail, from 4 to 3, while the 9000 keeps 4.
    const Case cases[] = {
        {700000000ull, true, true, "", 1, 0, 1},
        {1300000000ull, false, true, "", 1, 0, 1},
        {1100000000ull, true, false, "", 2, 3, 3},
        {1100000000ull, true, true, "", 2, 3, 3},
        {1300000000ull, true, false, "", 2, 3, 3},
        {1300000000ull, true, true, "NV fast", 2, 4, 4},
        {1300000000ull, true, true, "ATI RADEON 8500", 2, 4, 3},
        {1300000000ull, true, true, "ATI RADEON 9000", 2, 4, 4},
        {800000000ull, true, false, "", 2, 3, 3},
        {1200000000ull, true, true, "", 2, 4, 4},
    };
    for (const Case& c : cases) {
        gFacts.cpuClock = c.clock;
        gFacts.supportsDxt3 = c.dxt3;
        gFacts.hardwareVertex = c.hwVertex;
        gFacts.adapterDescription = c.adapter;
        rules->Init();
        EXPECT_EQ(rules->GetSetting(kSettingTrackDetail), c.d32) << c.clock << " " << c.adapter;
        EXPECT_EQ(rules->GetSetting(kSettingCarDetail), c.d33) << c.clock << " " << c.adapter;
        EXPECT_EQ(rules->GetSetting(kSettingEffectsDetail), c.d34) << c.clock << " " << c.adapter;
    }
}

TEST_F(GameRulesTest, HardwareLimitsAndAdapterTests) {
    // With the baseline facts the three limits are 4, 3 and 3; index 3 has no limit of its own and
    // gives 0.
    EXPECT_EQ(GetHardwareDetailLimit(0), 4);
    EXPECT_EQ(GetHardwareDetailLimit(1), 3);
    EXPECT_EQ(GetHardwareDetailLimit(2), 3);
    EXPECT_EQ(GetHardwareDetailLimit(3), 0);
    // Each fact moves one limit: no render-target textures lowers the first from 4 to 3, no
    // additive blending lowers the second from 3 to 2, and a stencil buffer in the race mode
    // raises the third from 3 to 4.
    gFacts.noRenderTargetTextures = gFacts.noAdditiveBlend = gFacts.raceModeHasStencil = true;
    EXPECT_EQ(GetHardwareDetailLimit(0), 3);
    EXPECT_EQ(GetHardwareDetailLimit(1), 2);
    EXPECT_EQ(GetHardwareDetailLimit(2), 4);

    struct Case {
        uint32_t id;
        bool a, b, nvidia;
    };
    // The two ATI groups overlap: the first two ids are in both, the third only in group B. The id
    // ending in 0021 shows that the Nvidia test wants the exact value, as one more than a match
    // fails.
    const Case cases[] = {
        {0x10025144u, true, true, false}, {0x10025159u, true, true, false}, {0x10024C59u, false, true, false},
        {0x10DE0020u, false, false, true}, {0x10DE0021u, false, false, false}, {0u, false, false, false},
    };
    for (const Case& c : cases) {
        gFacts.adapterId = c.id;
        EXPECT_EQ(IsAtiDeviceGroupA(), c.a) << std::hex << c.id;
        EXPECT_EQ(IsAtiDeviceGroupB(), c.b) << std::hex << c.id;
        EXPECT_EQ(IsNvidiaDevice0020(), c.nvidia) << std::hex << c.id;
    }
}

// Poses as a machine through the graphics library's capability record and the
// processor's clock, the way the game reads them; puts both back afterwards.
class MachineFacts {
public:
    MachineFacts() {
        // The record must be zeroed before use, so that every capability a test does not set
        // counts as missing.
        memset(&mRecord, 0, sizeof mRecord);
        mRecord.valid = 1;
        // The library gets the address of this object's own record, not a copy, so later changes
        // to mRecord are seen without another call. The object must therefore stay alive until the
        // destructor makes the library forget it.
        ZOLT::SetCapsPointer(0, &mRecord);
    }
    ~MachineFacts() {
        ZOLT::ForgetDeviceCaps();
        // The texture image is shared by all tests, so the formats it took from the record are
        // taken away again.
        GetTextureImage().SetDeviceFormats(nullptr, 0);
        GetTextureImage().mState = 2;
        CPU_setmhzsource(nullptr);
        // The reset must follow the change of source, or a clock value measured earlier would stay
        // in use.
        CPU_reset();
    }
    void SetClockMHz(uint32_t mhz) {
        gMHz = mhz;
        // The lambda captures nothing, so it can only read a static; that is why gMHz is not an
        // ordinary member. The reset after it makes the new clock count on a second call too, as
        // when the test goes from 1300 to 1100.
        CPU_setmhzsource([] { return gMHz; });
        CPU_reset();
    }
    // Hardware vertex processing as the library decides it for a device.
    void SetHardwareVertex() {
        mRecord.caps.DevCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
        mRecord.caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
        // Has to run after the device flags and the shader version are filled in, because it draws
        // its conclusion from them.
        ZOLT::DecideHardwareFlags(&mRecord);
    }
    void AcceptDxt3() {
        // The format array runs parallel to the probe list: a slot holds the format itself when
        // the device accepts it and 0 when it does not. Only the DXT3 slot is filled here.
        for (int i = 0; i < ZOLT::kTextureFormatCount; ++i)
            if (ZOLT::kTextureProbeFormats[i] == D3DFMT_DXT3) mRecord.textureFormats[i] = D3DFMT_DXT3;
        Publish();
    }
    // The texture image takes the device's formats from the record, as the
    // graphics start-up has it do.
    void Publish() { GetTextureImage().FillFromDevice(&mRecord); }
    ZOLT::DeviceCapabilities mRecord;
    static uint32_t gMHz;
};
uint32_t MachineFacts::gMHz = 0;

TEST_F(GameRulesTest, DetailLevelsFollowTheMachineItself) {
    // Removes the fixture's invented facts, so the rules ask the graphics library and the
    // processor code instead.
    SetHardwareFactsSource(nullptr);
    MachineFacts machine;
    machine.SetClockMHz(1300);
    machine.AcceptDxt3();
    machine.SetHardwareVertex();
    machine.mRecord.hardwareId = 0x10025144u;
    snprintf(machine.mRecord.description, sizeof machine.mRecord.description, "ATI RADEON 8500");
    // The two quirks feed the first and second detail limits, which fall to 3 and 2 below. The
    // third limit stays at 3 because no race mode with a stencil buffer is set up.
    machine.mRecord.quirks = ZOLT::QUIRK_NO_RENDER_TARGET_TEXTURES | ZOLT::QUIRK_NO_SRCALPHA_ONE_BLEND;
    rules->Init();
    EXPECT_EQ(rules->GetSetting(kSettingTrackDetail), 2);
    EXPECT_EQ(rules->GetSetting(kSettingCarDetail), 4);
    EXPECT_EQ(rules->GetSetting(kSettingEffectsDetail), 3) << "an ATI 8500";
    EXPECT_TRUE(IsAtiDeviceGroupA());
    EXPECT_EQ(GetHardwareDetailLimit(0), 3) << "no render-target textures";
    EXPECT_EQ(GetHardwareDetailLimit(1), 2) << "no source-alpha/one blending";
    EXPECT_EQ(GetHardwareDetailLimit(2), 3) << "no race display mode with a stencil buffer";

    // Only the clock changes. Car detail falls from 4 to 3, while effects detail was already held
    // at 3 by the 8500.
    machine.SetClockMHz(1100);
    rules->Init();
    EXPECT_EQ(rules->GetSetting(kSettingCarDetail), 3) << "below 1.2 GHz";
    EXPECT_EQ(rules->GetSetting(kSettingEffectsDetail), 3);

    for (uint32_t& format : machine.mRecord.textureFormats) format = 0;
    // Emptying the record is not enough: the texture image has to take the formats again before
    // Init can notice that DXT3 is gone.
    machine.Publish();
    rules->Init();
    EXPECT_EQ(rules->GetSetting(kSettingTrackDetail), 1) << "no DXT3 textures";
    EXPECT_EQ(rules->GetSetting(kSettingCarDetail), 0);
}

TEST_F(GameRulesTest, ScreenResolutionAndColourDepthAreTheGraphicsPagesValues) {
    rules->SetSetting(kSettingScreenResolution, 5);
    rules->SetSetting(kSettingColourDepth, 32);
    // These two settings are stored in the graphics page's globals, not in the rules, so a write
    // on either side shows on the other.
    EXPECT_EQ(GraphicsScreen::gScreenModeIndex, 5);
    EXPECT_EQ(GraphicsScreen::gColourDepth, 32);
    GraphicsScreen::gScreenModeIndex = 7;
    EXPECT_EQ(rules->GetSetting(kSettingScreenResolution), 7);
    // The globals outlive this fixture, so they are put back to 0 for the tests that follow.
    GraphicsScreen::gScreenModeIndex = 0;
    GraphicsScreen::gColourDepth = 0;
    for (int n : {kSettingReflection, kSettingGamma, kSettingDriverStatsList}) {
        rules->SetSetting(n, 9);
        EXPECT_EQ(rules->GetSetting(n), 9) << n;
        rules->SetSetting(n, 0);
    }
}

// ---------------------------------------------------------------- the table

TEST_F(GameRulesTest, OptionSettingsLiveAtTheirBlockOffsets) {
    struct Case {
        int setting;
        // A byte offset from the start of the rules' option block.
        size_t offset;
    };
    const Case cases[] = {
        {kSettingLanguage, 0}, {kSettingCamera1, 4}, {kSettingCamera2, 8}, {kSettingCamera3, 12},
        {kSettingMenuMusicVolume, 16}, {kSettingRaceMusicVolume, 20}, {kSettingEffectsVolume, 24},
        {kSettingEngineVolume, 40}, {kSettingVoiceVolume, 44}, {kSettingMusicType, 48}, {kSettingMetricUnits, 52},
        {kSettingHudMap, 56}, {kSettingHudMirror, 60}, {kSettingHudVisible, 64}, {kSettingTrackDetail, 68},
        {kSettingCarDetail, 72}, {kSettingEffectsDetail, 76}, {kSettingViewAngle, 80}, {kSettingHorizon, 84},
        {kSettingSplitScreen, 88}, {kSettingPlayer1Vibration, 92}, {kSettingPlayer2Vibration, 96},
        {kSettingJumpCamera, 100}, {kSettingMatrixCamera, 104}, {kSettingAutoSave, 108}, {kSettingFeedbackStick, 120},
        {kSettingFeedbackRoad, 124}, {kSettingFeedbackCollision, 128}, {kSettingFeedbackEngine, 132},
        {kSettingFeedbackGrip, 136},
    };
    for (const Case& c : cases) {
        // A different marker for each setting, so a value that lands in a neighbour's place is
        // noticed: setting 32 writes 0x5A000020, setting 33 writes 0x5A000021.
        const int32_t marker = 0x5A000000 + c.setting;
        rules->SetSetting(c.setting, marker);
        int32_t stored;
        // Reads the raw bytes at the fixed offset. This pins the layout of the block, so
        // inserting, moving or resizing a field breaks the test even where SetSetting and
        // GetSetting still agree with each other.
        memcpy(&stored, reinterpret_cast<const uint8_t*>(&rules->mOptions) + c.offset, 4);
        EXPECT_EQ(stored, marker) << "setting " << c.setting;
        EXPECT_EQ(rules->GetSetting(c.setting), marker);
    }
}

TEST_F(GameRulesTest, GridSettingsReachEntriesZeroAndOne) {
    struct Case {
        int setting;
        int entry;
        // A pointer to member, so one loop can check different fields of different grid entries.
        int32_t RaceEntry::*field;
    };
    const Case cases[] = {
        {kSettingPlayer1Car, 0, &RaceEntry::mCarId}, {kSettingPlayer2Car, 1, &RaceEntry::mCarId},
        {kSettingPlayer1Transmission, 0, &RaceEntry::mFlagValue},
        {kSettingPlayer2Transmission, 1, &RaceEntry::mFlagValue}, {kSettingPlayer1Human, 0, &RaceEntry::mHuman},
        {kSettingPlayer2Human, 1, &RaceEntry::mHuman},
    };
    for (const Case& c : cases) {
        // Adding the setting number makes each value unique, so writing to the wrong player or the
        // wrong field would show.
        rules->SetSetting(c.setting, 40 + c.setting);
        EXPECT_EQ(rules->GetRaceEntry(c.entry)->*c.field, 40 + c.setting) << "setting " << c.setting;
    }
}

TEST_F(GameRulesTest, SettingsOutsideTheTableReadZeroAndAreNotWritten) {
    // A copy of the kind limits, to prove that a write with a bad number does not spill into them.
    int32_t limits[kKindLimitCount];
    memcpy(limits, rules->mKindLimits, sizeof limits);
    // 0 and 63 are refused just like numbers far outside. Writing is silently ignored by both
    // SetSetting and ChangeSetting, and reading gives 0.
    for (int n : {0, -1, 63, 1000}) {
        rules->SetSetting(n, 77);
        rules->ChangeSetting(n, 77);
        EXPECT_EQ(rules->GetSetting(n), 0) << n;
    }
    EXPECT_EQ(memcmp(limits, rules->mKindLimits, sizeof limits), 0);
    EXPECT_TRUE(recorder.lines.empty());
}

TEST_F(GameRulesTest, SetSettingHasNoConsequences) {
    // Through ChangeSetting the 250 laps would be cut to 100 and race type 4 would set a time
    // limit of 18000. SetSetting stores the bare value, which is why the other tests use it to
    // prepare a state.
    rules->SetSetting(kSettingLaps, 250);
    rules->SetSetting(kSettingRaceType, 4);
    // A reload would switch stencil shadows off: the race mode has no stencil.
    ASSERT_EQ(gRenderSettings.race.stencilBits, 0);
    // Checks the starting point first: shadows are on, so the same value at the end really means
    // that no reload took place.
    ASSERT_EQ(lod->mStencilShadows, 1);
    rules->SetSetting(kSettingEffectsDetail, 2);
    EXPECT_EQ(rules->GetSetting(kSettingLaps), 250);
    EXPECT_EQ(rules->mTimeLimit, 0);
    EXPECT_EQ(lod->mStencilShadows, 1) << "the detail levels were not read again";
    EXPECT_TRUE(recorder.lines.empty());
}

TEST_F(GameRulesTest, KindLimits) {
    for (int k = 0; k < kKindLimitCount; ++k) EXPECT_EQ(rules->GetKindLimit(k), 3) << k;
    // Outside the table the answer is 0, which is also a value a kind can hold, as kind 7 does
    // below. A caller cannot tell the two apart by the result.
    EXPECT_EQ(rules->GetKindLimit(10), 0);
    EXPECT_EQ(rules->GetKindLimit(-1), 0);
    // The two writes outside the table must change nothing; the final loop finds every kind but 7
    // still at 3.
    rules->SetKindLimit(10, 9);
    rules->SetKindLimit(-1, 9);
    rules->SetKindLimit(7, 0);
    for (int k = 0; k < kKindLimitCount; ++k) EXPECT_EQ(rules->GetKindLimit(k), k == 7 ? 0 : 3) << k;
}

TEST_F(GameRulesTest, ProfilesAndLastLap) {
    EXPECT_EQ(rules->GetDriverProfile(0), &rules->mProfiles[0]);
    EXPECT_EQ(rules->GetDriverProfile(1), &rules->mProfiles[1]);
    EXPECT_EQ(rules->GetDriverProfile(2), nullptr);
    EXPECT_EQ(rules->GetDriverProfile(-1), nullptr);
    PlayerProfile p;
    p.mMoney = 1234;
    rules->SetDriverProfile(1, p);
    // There are two profiles, so index 2 is ignored on writing and gives null on reading.
    rules->SetDriverProfile(2, p);
    EXPECT_EQ(rules->mProfiles[1].mMoney, 1234);
    EXPECT_NE(rules->mProfiles[0].mMoney, 1234);

    // The last lap index is the lap count less one, but never below 0: 0 and 1 laps both give 0,
    // and 100 gives 99.
    const int laps[][2] = {{0, 0}, {1, 0}, {2, 1}, {100, 99}};
    for (const auto& l : laps) {
        rules->SetSetting(kSettingLaps, l[0]);
        EXPECT_EQ(rules->GetLastLapIndex(), l[1]);
    }
}

TEST_F(GameRulesTest, CurrentEventProgressFollowsTheGameMode) {
    rules->mCurrentEvent = 5;
    struct Case {
        int mode;
        int event;
        EventProgress* expected;
    };
    PlayerProfile& p = rules->mProfiles[0];
    // Mode 2 looks in the pursuit tree and mode 4 in the championship tree. The other modes tried,
    // 3 and 1, use the quick race's progress, and so does a tree mode whose event index is outside
    // the tree, at kEventTreeSize or -1.
    const Case cases[] = {
        {2, 5, &p.mPursuitTree[5].mProgress},  {4, 5, &p.mChampionshipTree[5].mProgress},
        {3, 5, &p.mQuickRace},                 {1, 5, &p.mQuickRace},
        {2, kEventTreeSize, &p.mQuickRace},    {4, -1, &p.mQuickRace},
    };
    for (const Case& c : cases) {
        rules->SetSetting(kSettingGameMode, c.mode);
        rules->mCurrentEvent = c.event;
        EXPECT_EQ(rules->GetCurrentEventProgress(), c.expected) << c.mode << " " << c.event;
    }
    // Mode 3 counts as an event tree mode here although its progress above came from the quick
    // race, so this answer does not tell where GetCurrentEventProgress looks.
    rules->SetSetting(kSettingGameMode, 3);
    EXPECT_TRUE(rules->IsEventTreeMode());
    rules->SetSetting(kSettingGameMode, 5);
    EXPECT_FALSE(rules->IsEventTreeMode());
}

TEST_F(GameRulesTest, RaceSetupBlockCopiesGoalAndAwards) {
    EventGoal goal;
    // Row and column show in each number, [2][1] being 21, so swapped or shifted thresholds would
    // be caught.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 3; ++j) goal.mThresholds[i][j] = i * 10 + j;
    const int32_t awards[3] = {100, 200, 300};
    rules->SetRaceSetupBlock(goal, awards);
    EventGoal out{};
    int32_t outAwards[3] = {};
    rules->GetRaceSetupBlock(&out, outAwards);
    EXPECT_EQ(memcmp(&out, &goal, sizeof goal), 0);
    EXPECT_EQ(outAwards[2], 300);
}

// ---------------------------------------------------------------- ChangeSetting

TEST_F(GameRulesTest, LapsAreCappedAtOneHundred) {
    // Only the upper end is limited; 0 passes unchanged.
    const int cases[][2] = {{250, 100}, {101, 100}, {100, 100}, {5, 5}, {0, 0}};
    for (const auto& c : cases) {
        rules->ChangeSetting(kSettingLaps, c[0]);
        EXPECT_EQ(rules->GetSetting(kSettingLaps), c[1]) << c[0];
    }
    // SetSetting lets the 250 through, and reapplying then runs the consequences on the stored
    // value and cuts it to 100.
    rules->SetSetting(kSettingLaps, 250);
    rules->ReapplyAllSettings();
    EXPECT_EQ(rules->GetSetting(kSettingLaps), 100);
}

// One row holds the state stored beforehand, the single change made, and the expected lines in
// order. The last three fields are the stored values afterwards, which can differ from what was
// asked for.
struct BroadcastCase {
    const char* name;
    int mode, view, humans, racers, copsOn, opponentClass, raceType;
    int setting;
    int32_t value;
    std::vector<std::string> expected;
    int humansAfter, racersAfter, copsAfter;
};

TEST_F(GameRulesTest, ChangeSettingBroadcastsToTheMenus) {
    const std::string opp = "T15:<OPPONENT_CARS_SINGLE_RACE>";
    // Row names use setting numbers: 11 is cops, 13 human players, 14 AI racers and 60 the single
    // race view. A is the racer count and B the human count before the change, v the new value. In
    // mode 1, going back to one human with no racers also fills the grid: one racer for opponent
    // class 7, seven for class 8. Outside mode 1 a change of 11 or 13 is dropped, so the old value
    // stays.
    const BroadcastCase cases[] = {
        {"13=2 offers 0,1,7", 1, 0, 1, 1, 1, 7, 0, kSettingHumanPlayers, 2, {"E14:0,1,7"}, 2, 1, 1},
        {"13=1, no racers, car", 1, 0, 2, 0, 1, 7, 0, kSettingHumanPlayers, 1,
         {"E14:1,7", "T15:<CAR>", "F14:1", "F15:1", "F16:1", "F11:1"}, 1, 1, 1},
        {"13=1, no racers, opponents", 1, 0, 2, 0, 1, 8, 0, kSettingHumanPlayers, 1,
         {"E14:1,7", opp, "F14:1", "F15:1", "F16:1", "F11:1"}, 1, 7, 1},
        {"13=1 with racers", 1, 2, 2, 3, 1, 7, 0, kSettingHumanPlayers, 1, {"E14:1,7", "F16:1", "F11:1"}, 1, 3, 1},
        {"13 outside single race", 2, 0, 1, 1, 1, 7, 0, kSettingHumanPlayers, 2, {}, 1, 1, 1},
        {"13, mode 1 of 60, v = A + 1", 1, 1, 1, 2, 0, 7, 0, kSettingHumanPlayers, 3, {"F15:0", "F16:0"}, 3, 2, 0},
        {"13, mode 1 of 60, v = A", 1, 1, 1, 2, 1, 7, 0, kSettingHumanPlayers, 2,
         {"T15:<CAR>", "F15:1", "F16:1"}, 2, 2, 1},
        {"13, mode 1 of 60, A = B", 1, 1, 2, 2, 1, 7, 0, kSettingHumanPlayers, 1,
         {"F16:1", "F15:1", opp, "F15:1"}, 1, 2, 1},
        {"13, other 60", 1, 3, 1, 1, 1, 7, 0, kSettingHumanPlayers, 2, {}, 2, 1, 1},
        {"14=0 closes, cops off", 1, 0, 1, 3, 0, 7, 0, kSettingAIRacers, 0, {"F15:0", "F16:0"}, 1, 0, 0},
        {"14=0 closes, cops on", 1, 0, 1, 3, 1, 7, 0, kSettingAIRacers, 0, {"F15:0"}, 1, 0, 1},
        {"14=1 car", 1, 0, 1, 3, 1, 7, 0, kSettingAIRacers, 1, {"T15:<CAR>", "F15:1", "F16:1"}, 1, 1, 1},
        {"14=3 opponents", 1, 2, 1, 0, 1, 7, 0, kSettingAIRacers, 3, {opp, "F15:1", "F16:1"}, 1, 3, 1},
        {"14, mode 1 of 60, v = B - 1", 1, 1, 2, 3, 1, 7, 0, kSettingAIRacers, 1, {"F15:0"}, 2, 1, 1},
        {"14, mode 1 of 60, v = B", 1, 1, 2, 3, 1, 7, 0, kSettingAIRacers, 2,
         {"T15:<CAR>", "F15:1", "F16:1"}, 2, 2, 1},
        {"14, mode 1 of 60, A = B", 1, 1, 2, 2, 1, 7, 0, kSettingAIRacers, 5,
         {"F16:1", "F15:1", opp, "F15:1"}, 2, 5, 1},
        {"14 in a tree mode, knockout", 2, 0, 1, 1, 1, 7, 1, kSettingAIRacers, 3,
         {"T15:<OPP_CLASS>", "E16:0,1,2", "E7:3"}, 1, 3, 1},
        {"14 in a tree mode, lap race", 2, 0, 1, 1, 1, 7, 0, kSettingAIRacers, 4,
         {"T15:<OPP_CLASS>", "E16:0,1,2"}, 1, 4, 1},
        {"14=1 in a tree mode", 2, 0, 1, 3, 1, 7, 0, kSettingAIRacers, 1,
         {"T15:<CAR>", "E15:" + range(0, 23), "E16:0,1,2", "E14:1,7"}, 1, 1, 1},
        {"14=1 in a tree mode, knockout", 2, 0, 1, 3, 1, 7, 1, kSettingAIRacers, 1,
         {"T15:<CAR>", "E15:" + range(0, 23), "E16:0,1,2", "E7:1"}, 1, 1, 1},
        {"14=0 with two humans", 4, 0, 2, 3, 1, 7, 0, kSettingAIRacers, 0, {"E15:", "E16:"}, 2, 0, 1},
        {"11=0 with no racers", 1, 0, 1, 0, 1, 7, 0, kSettingCopsOn, 0, {"F16:0"}, 1, 0, 0},
        {"11=0 with racers", 1, 0, 1, 2, 1, 7, 0, kSettingCopsOn, 0, {"F16:1"}, 1, 2, 0},
        {"11=0, mode 1 of 60, A = B - 1", 1, 1, 2, 1, 1, 7, 0, kSettingCopsOn, 0, {"F16:0"}, 2, 1, 0},
        {"11=0, mode 1 of 60, A != B - 1", 1, 1, 2, 3, 1, 7, 0, kSettingCopsOn, 0, {"F16:1"}, 2, 3, 0},
        {"11 outside single race", 3, 0, 1, 2, 1, 7, 0, kSettingCopsOn, 0, {}, 1, 2, 1},
    };
    for (const BroadcastCase& c : cases) {
        // The whole state goes in through SetSetting, which sends nothing, so rows do not depend
        // on each other or on their order.
        rules->SetSetting(kSettingGameMode, c.mode);
        rules->SetSetting(kSettingSingleRaceView, c.view);
        rules->SetSetting(kSettingHumanPlayers, c.humans);
        rules->SetSetting(kSettingAIRacers, c.racers);
        rules->SetSetting(kSettingCopsOn, c.copsOn);
        rules->SetSetting(kSettingOpponentClass, c.opponentClass);
        rules->SetSetting(kSettingRaceType, c.raceType);
        // Only the one change that follows may add lines.
        recorder.lines.clear();
        rules->ChangeSetting(c.setting, c.value);
        // The order of the lines counts, as does a repeated one: with A equal to B, F15:1 is
        // expected twice.
        EXPECT_EQ(recorder.lines, c.expected) << c.name;
        EXPECT_EQ(rules->GetSetting(kSettingHumanPlayers), c.humansAfter) << c.name;
        EXPECT_EQ(rules->GetSetting(kSettingAIRacers), c.racersAfter) << c.name;
        EXPECT_EQ(rules->GetSetting(kSettingCopsOn), c.copsAfter) << c.name;
    }
}

TEST_F(GameRulesTest, TrackChoiceSelectsTheTrackAndOffersVariants) {
    struct Case {
        int track;
        const char* offered;
        int selected;
    };
    // Tracks 6 and 8 offer variants 0, 2 and 3, the others listed 0, 1 and 3. Numbers 12 and -1
    // are still stored and still get an offer, but no track is selected for them.
    const Case cases[] = {
        {3, "E10:0,1,3", 3}, {6, "E10:0,2,3", 6}, {8, "E10:0,2,3", 8}, {9, "E10:0,1,3", 9},
        {11, "E10:0,1,3", 11}, {12, "E10:0,1,3", -1}, {-1, "E10:0,1,3", -1},
    };
    for (const Case& c : cases) {
        // Put back to -1 in each round, so a selection left by the row before cannot pass for a
        // new one.
        tracks->mSelectedIndex = -1;
        recorder.lines.clear();
        rules->ChangeSetting(kSettingTrack, c.track);
        EXPECT_EQ(rules->GetSetting(kSettingTrack), c.track);
        EXPECT_EQ(recorder.lines, std::vector<std::string>{c.offered}) << c.track;
        EXPECT_EQ(tracks->mSelectedIndex, c.selected) << c.track;
    }
}

TEST_F(GameRulesTest, DetailSettingThirtyFourReloadsTheLevelOfDetail) {
    // A reload shows as stencil shadows switched off (no stencil in the race mode).
    ASSERT_EQ(gRenderSettings.race.stencilBits, 0);
    ASSERT_EQ(lod->mStencilShadows, 1);
    rules->ChangeSetting(kSettingEffectsDetail, 2);
    EXPECT_EQ(rules->GetSetting(kSettingEffectsDetail), 2);
    EXPECT_EQ(lod->mStencilShadows, 0);
    // Switched on again by hand, so a reload caused by the car detail would be visible as well.
    lod->mStencilShadows = 1;
    rules->ChangeSetting(kSettingCarDetail, 2);
    EXPECT_EQ(lod->mStencilShadows, 1) << "only the effects detail reloads";
}

TEST_F(GameRulesTest, RaceTypeRefillsTheChoices) {
    struct Case {
        int type;
        // Matters for type 1, which must have at least one racer: 0 is raised to 1, while 4 stays
        // 4.
        int racersBefore;
        std::vector<std::string> expected;
        int timed, timeLimit, racersAfter;
    };
    // The last two lines of most types; types 4 and 5 replace one or both of them with a single
    // choice.
    const std::string closing11 = "E11:0,1,2", closing12 = "E12:0,1,2,3";
    // For type 1 the lap list has one entry, equal to the racer count, and V7 and V14 send the
    // chosen values along. Type 4 empties the lap list, marks the race as timed and sets the limit
    // of 18000. Type 5 offers 1 to 100 laps. The unknown type 9 is stored and clears the timed
    // mark, but sends nothing.
    const Case cases[] = {
        {0, 3, {"E7:" + range(1, 8), "E8:1", "E14:" + range(0, 7), closing11, closing12}, 0, 0, 3},
        {1, 0, {"E7:1", "V7:1", "E8:1", "E14:" + range(1, 8), "V14:1", closing11, closing12}, 0, 0, 1},
        {1, 4, {"E7:4", "V7:4", "E8:1", "E14:" + range(1, 8), "V14:4", closing11, closing12}, 0, 0, 4},
        {2, 3, {"E7:" + range(1, 8), "E8:" + range(1, 7), "E14:8", closing11, closing12}, 0, 0, 3},
        {3, 3, {"E7:" + range(1, 8), "E8:1", "E14:0", closing11, closing12}, 0, 0, 3},
        {4, 3, {"E7:", "E8:1", "E14:" + range(0, 8), "E11:1", closing12}, 1, 18000, 3},
        {5, 3, {"E7:" + range(1, 100), "E8:1", "E14:0", "E11:0", "E12:0"}, 0, 0, 3},
        {9, 3, {}, 0, 0, 3},
    };
    for (const Case& c : cases) {
        // Mode 2 is used because in single race mode a race type sends no lines, as the next test
        // shows.
        rules->SetSetting(kSettingGameMode, 2);
        rules->SetSetting(kSettingAIRacers, c.racersBefore);
        rules->SetSetting(kSettingTimeLimit, 0);
        // Starts at the opposite of the expected result, so the check fails if the race type
        // leaves the mark alone.
        rules->mTimedRace = 1 - c.timed;
        recorder.lines.clear();
        rules->ChangeSetting(kSettingRaceType, c.type);
        EXPECT_EQ(rules->GetSetting(kSettingRaceType), c.type);
        EXPECT_EQ(recorder.lines, c.expected) << "type " << c.type;
        EXPECT_EQ(rules->mTimedRace, c.timed) << "type " << c.type;
        EXPECT_EQ(rules->GetSetting(kSettingTimeLimit), c.timeLimit) << "type " << c.type;
        EXPECT_EQ(rules->GetSetting(kSettingAIRacers), c.racersAfter) << "type " << c.type;
    }
}

TEST_F(GameRulesTest, RaceTypeLapsAndSingleRaceMode) {
    rules->SetSetting(kSettingGameMode, 1);
    // An impossible lap count, so the 2 that follows can only have come from the race type.
    rules->SetSetting(kSettingLaps, -1);
    rules->ApplyRaceType(0);
    EXPECT_EQ(rules->GetSetting(kSettingLaps), 2);
    rules->ApplyRaceType(5);
    // Type 5 uses the full 100 laps, the same number at which ChangeSetting caps them.
    EXPECT_EQ(rules->GetSetting(kSettingLaps), 100);
    EXPECT_TRUE(recorder.lines.empty());
}

// The random quick race draws from what player 0's profile has unlocked.
TEST_F(GameRulesTest, RandomQuickRaceUsesTheUnlockedTrackAndCar) {
    // Replaces the track list with twelve blank entries, so the loop mark set below is the only
    // thing that differs between them.
    for (int t = 0; t < 12; ++t) tracks->mTracks[t] = TrackListEntry{};
    tracks->mTrackCount = 12;
    carTable->FindEntry(4)->carClass = 5;
    // Three skins allow the colours 0, 1 and 2, which is the range checked below.
    carTable->FindEntry(4)->skinCount = 3;
    struct Case {
        bool loop;
        int laps;
    };
    // A loop track is raced for two laps, any other for one.
    for (const Case c : {Case{true, 2}, Case{false, 1}}) {
        PlayerProfile& p = rules->mProfiles[0];
        // Everything is locked first and then one car and one track variant are opened, so the
        // random choice has a single possible result.
        memset(p.mCarUnlocked, 0, sizeof p.mCarUnlocked);
        memset(p.mTrackUnlocked, 0, sizeof p.mTrackUnlocked);
        p.mCarUnlocked[4] = 1;
        // The unlock table has four variants per track: track 3, variant 2 is entry 3 * 4 + 2 =
        // 14.
        p.mTrackUnlocked[3 * 4 + 2] = 1;
        tracks->mTracks[3].loop = c.loop;
        // These values all differ from what a quick race sets, so each check below proves a real
        // change.
        rules->SetSetting(kSettingRaceType, 3);
        rules->SetSetting(kSettingHumanPlayers, 2);
        rules->SetSetting(kSettingCopsOn, 0);
        rules->SetSetting(kSettingDifficulty, 2);
        rules->GetRaceEntry(0)->mCop = 1;
        // Eight seeds, so the result does not hang on one lucky draw. Only colour and traffic
        // level may vary, and they are checked as ranges.
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            MATH_seedrandom(seed);
            // Switching to mode 0 is what triggers the whole random setup.
            rules->ChangeSetting(kSettingGameMode, 0);
            EXPECT_EQ(rules->GetSetting(kSettingGameMode), 0);
            EXPECT_EQ(rules->GetSetting(kSettingRaceType), 0);
            EXPECT_EQ(rules->GetSetting(kSettingHumanPlayers), 1);
            EXPECT_EQ(tracks->mSelectedIndex, 3);
            EXPECT_EQ(rules->GetSetting(kSettingTrack), 3);
            EXPECT_EQ(rules->GetSetting(kSettingTrackVariant), 2);
            EXPECT_EQ(rules->GetSetting(kSettingPlayer1Car), 4);
            EXPECT_GE(rules->GetRaceEntry(0)->mColour, 0);
            EXPECT_LT(rules->GetRaceEntry(0)->mColour, 3);
            EXPECT_EQ(rules->GetRaceEntry(0)->mHuman, 1);
            EXPECT_EQ(rules->GetRaceEntry(0)->mCop, 0);
            EXPECT_EQ(rules->GetSetting(kSettingAIRacers), 7);
            // The opponents take the class of the car that was drawn, which was set to 5 above.
            EXPECT_EQ(rules->GetSetting(kSettingOpponentClass), 5);
            EXPECT_EQ(rules->GetSetting(kSettingDifficulty), 0);
            EXPECT_EQ(rules->GetSetting(kSettingLaps), c.laps);
            EXPECT_GE(rules->GetSetting(kSettingTrafficLevel), 0);
            EXPECT_LE(rules->GetSetting(kSettingTrafficLevel), 3);
            EXPECT_EQ(rules->GetSetting(kSettingCopsOn), 1);
        }
    }
}

TEST_F(GameRulesTest, RandomQuickRaceKeepsTheCarWhenNoneIsUnlocked) {
    PlayerProfile& p = rules->mProfiles[0];
    memset(p.mCarUnlocked, 0, sizeof p.mCarUnlocked);
    memset(p.mTrackUnlocked, 0, sizeof p.mTrackUnlocked);
    carTable->FindEntry(2)->carClass = 6;
    rules->SetSetting(kSettingPlayer1Car, 2);
    // A colour the test can recognise: if it is still 9 afterwards, nothing was drawn for the car.
    rules->GetRaceEntry(0)->mColour = 9;
    rules->ChangeSetting(kSettingGameMode, 0);
    EXPECT_EQ(rules->GetSetting(kSettingPlayer1Car), 2);
    EXPECT_EQ(rules->GetRaceEntry(0)->mColour, 9);
    // The opponent class is still worked out, now from car 2, which the player already had.
    EXPECT_EQ(rules->GetSetting(kSettingOpponentClass), 6);
    // With no track unlocked none is selected, and the setup has to get through that without
    // failing.
    EXPECT_EQ(tracks->mSelectedIndex, -1);
}

TEST_F(GameRulesTest, ReapplyAllSettingsKeepsTheValues) {
    rules->SetSetting(kSettingGameMode, 2);
    rules->SetSetting(kSettingRaceType, 3);
    rules->SetSetting(kSettingTrack, 4);
    rules->SetSetting(kSettingLaps, 6);
    rules->SetSetting(kSettingAIRacers, 5);
    // Runs the consequences on the values already stored. None of these values is out of bounds,
    // so all must come through unchanged, even though one setting's consequences can touch
    // another.
    rules->ReapplyAllSettings();
    EXPECT_EQ(rules->GetSetting(kSettingGameMode), 2);
    EXPECT_EQ(rules->GetSetting(kSettingRaceType), 3);
    EXPECT_EQ(rules->GetSetting(kSettingTrack), 4);
    EXPECT_EQ(rules->GetSetting(kSettingLaps), 6);
    EXPECT_EQ(rules->GetSetting(kSettingAIRacers), 5);
    // SetSetting stored the 4 without selecting anything, so the selection can only come from the
    // reapply.
    EXPECT_EQ(tracks->mSelectedIndex, 4);
    EXPECT_FALSE(recorder.lines.empty());
}

TEST_F(GameRulesTest, NoFrontEndMeansNoBroadcastAndNoCrash) {
    // Empties only the slot; the front end itself lives on and is still held by the fixture.
    gSystemManager->SetSlot(SLOT_FRONTEND, nullptr);
    rules->SetSetting(kSettingGameMode, 2);
    rules->ChangeSetting(kSettingRaceType, 0);
    rules->ChangeSetting(kSettingAIRacers, 1);
    // Put back before the teardown, which destroys the objects by way of the slots.
    gSystemManager->SetSlot(SLOT_FRONTEND, frontEnd);
    EXPECT_TRUE(recorder.lines.empty());
    // The value is stored even with nobody there to hear the broadcast.
    EXPECT_EQ(rules->GetSetting(kSettingAIRacers), 1);
}

void StartToolkit() {
    EnsureGameHeap();
    // Static, so the table is still valid for the toolkit after this function has returned.
    static const GUIHostCallbacks host = {nullptr, nullptr, nullptr, nullptr, nullptr};
    GUI_Init(&host, 1 << 20, nullptr, GUI_VERSION);
}

}  // namespace

// A fatal error ends the process as a failure, on the desktop and in the game.
TEST(GameRulesDeathTest, FatalErrorEndsWithTheFailureCode) {
    // In this style the child process starts the test program afresh and runs only this test, so
    // it does not inherit a half-copied state from threads of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process, so a toolkit started there vanishes with it and
    // never touches the other tests. Both the exit code 1 and the message on the error output must
    // match.
    for (bool inGame : {false, true})
        EXPECT_EXIT(
            {
                // In the game the toolkit is running: the box's text is one of its strings.
                if (inGame) StartToolkit();
                GameRules::ShowFatalErrorAndExit("The data is damaged.", inGame);
            },
            ::testing::ExitedWithCode(1), "The data is damaged.")
            << inGame;
}
