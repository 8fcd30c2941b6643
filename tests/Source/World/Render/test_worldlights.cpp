// The world light manager: reset values, what "lighting.ini" gives (and a
// missing file, missing keys and bad values), the mirrored track, the sun
// object, the light table's bounds and the sun-facing factor of a view.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Level/LevelData.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"
#include "Source/World/Track/TrackManager.h"
#include "Source/World/Render/WorldLights.h"
#include "tests/Source/TestHeap.h"
#include "cmn/zolt/Matrix4.h"
#include "nixa/asyncfile.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demotrack.h"

namespace {

// Gives each test a new manager and a private directory. Cached ini files are dropped before and
// after, so no test sees text that another one read.
class WorldLightFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The heap has to exist before the tagged new below can take memory from it.
        EnsureGameHeap();
        ReleaseAllCachedIniFiles();
        lights = new ("WorldLightManager", CLASS_LEVEL) WorldLightManager();
    }
    void TearDown() override {
        delete lights;
        ReleaseAllCachedIniFiles();
    }
    // Reads the text as the level's lighting file.
    void Read(const std::string& text, const float* sunObject = nullptr, bool mirrored = false) {
        // A failed write returns from Read alone, not from the test that called it, so the checks
        // after it would still run.
        ASSERT_TRUE(dir.write("lighting.ini", text));
        // Every call rewrites the same path, so a copy cached by an earlier Read would hide the
        // new text.
        ReleaseAllCachedIniFiles();
        lights->ReadLighting((dir / "lighting.ini").c_str(), sunObject, mirrored);
    }
    static void ExpectVector(const VECTOR3& v, float x, float y, float z, const char* what) {
        EXPECT_NEAR(v.x, x, 1e-6f) << what;
        EXPECT_NEAR(v.y, y, 1e-6f) << what;
        EXPECT_NEAR(v.z, z, 1e-6f) << what;
    }
    static void Expect3(const float* v, float x, float y, float z, const char* what) {
        ExpectVector(VECTOR3{v[0], v[1], v[2]}, x, y, z, what);
    }

    testsupport::TempDir dir{"qrz_worldlights"};
    WorldLightManager* lights = nullptr;
};

// The numbers are picked for easy results. Colours are multiples of 51, which divided by 255 give
// steps of 0.2. The sun (30, 40, 0) has length 50 and the car light (3, 0, 4) has length 5, so
// both normalise to 0.6 and 0.8.
const char kFullFile[] =
    "[ambientsky]\r\nred = 51\r\ngreen = 102\r\nblue = 255\r\n"
    "[ambientground]\r\nred = 255\r\ngreen = 0\r\nblue = 153\r\n"
    "[sun]\r\nred = 204\r\ngreen = 153\r\nblue = 102\r\n"
    "position_x = 30\r\nposition_y = 40\r\nposition_z = 0\r\n"
    "carposition_x = 3\r\ncarposition_y = 0\r\ncarposition_z = 4\r\n"
    "[shadowcolour]\r\nred = 0\r\ngreen = 51\r\nblue = 102\r\nalpha = 153\r\n";

// Samples the reset state instead of comparing every component. Light 0 differs from the others:
// it points along +x, while the rest have a zero direction. All of them are black at intensity 1.
void ExpectResetValues(WorldLightManager& m) {
    EXPECT_EQ(m.mAmbientSky[0], 1.0f);
    EXPECT_EQ(m.mAmbientSky[2], 1.0f);
    EXPECT_EQ(m.mAmbientGround[1], 0.0f);
    EXPECT_EQ(m.mSunPosition.x, 0.0f);
    EXPECT_EQ(m.mShadowColour[3], 0.5f);
    EXPECT_EQ(m.mCarLightPosition.y, 9999.0f);
    for (int i = 0; i < WorldLightManager::kLightCount; ++i) {
        EXPECT_EQ(m.mLights[i].intensity, 1.0f) << i;
        EXPECT_EQ(m.mLights[i].colour[0], 0.0f) << i;
        EXPECT_EQ(m.mLights[i].direction[0], i == 0 ? 1.0f : 0.0f) << i;
    }
}

TEST_F(WorldLightFile, InitAndEverySwitchOfTheFrontEndResetTheValues) {
    EXPECT_EQ(lights->mLoaded, 0);
    ExpectResetValues(*lights);
    // Held as member pointers so that one loop puts all three resets through the same steps.
    void (WorldLightManager::*const resets[])() = {&WorldLightManager::Init, &WorldLightManager::FrontEndInit,
                                                  &WorldLightManager::FrontEndDeInit};
    for (auto reset : resets) {
        // Loads other values first, or a reset that did nothing would pass. The 0.2 checked next
        // is 51 / 255 and proves that the file really replaced the white.
        Read(kFullFile);
        EXPECT_EQ(lights->mAmbientSky[0], 0.2f);
        (lights->*reset)();
        ExpectResetValues(*lights);
    }
    // The level's values stay after the level ends.
    Read(kFullFile);
    // Unlike the front end switches, these two must leave both the values and mLoaded alone.
    lights->LevelDeInit();
    lights->LevelReset();
    EXPECT_EQ(lights->mAmbientSky[0], 0.2f);
    EXPECT_EQ(lights->mLoaded, 1);
}

// The sun is kept in two forms: mSunPosition holds the file's numbers unscaled, while light 0 gets
// the unit direction, (30, 40, 0) / 50. The car light position is stored normalised straight away.
TEST_F(WorldLightFile, AFullFileSetsColoursPositionsShadowAndTheSunAsLightZero) {
    Read(kFullFile);
    EXPECT_EQ(lights->mLoaded, 1);
    Expect3(lights->mAmbientSky, 0.2f, 0.4f, 1.0f, "ambient sky / 255");
    Expect3(lights->mAmbientGround, 1.0f, 0.0f, 0.6f, "ambient ground");
    ExpectVector(lights->mSunPosition, 30.0f, 40.0f, 0.0f, "sun position as given");
    ExpectVector(lights->mCarLightPosition, 0.6f, 0.0f, 0.8f, "car light normalised");
    EXPECT_NEAR(lights->mShadowColour[1], 0.2f, 1e-6f);
    EXPECT_NEAR(lights->mShadowColour[2], 0.4f, 1e-6f);
    EXPECT_NEAR(lights->mShadowColour[3], 0.6f, 1e-6f);
    const WorldLight* sun = lights->GetLight(0);
    ASSERT_NE(sun, nullptr);
    Expect3(sun->colour, 0.8f, 0.6f, 0.4f, "sun colour");
    Expect3(sun->direction, 0.6f, 0.8f, 0.0f, "towards the sun");
    EXPECT_EQ(sun->intensity, 1.0f);
    // The file feeds light 0 alone; the other two slots keep their reset black, zero direction and
    // full intensity.
    for (int i : {1, 2}) {
        EXPECT_EQ(lights->GetLight(i)->colour[0], 0.0f) << i;
        EXPECT_EQ(lights->GetLight(i)->direction[0], 0.0f) << i;
        EXPECT_EQ(lights->GetLight(i)->intensity, 1.0f) << i;
    }
}

// Reading replaces the reset values even when a key is absent, and the fallback differs by key: 0
// for a colour, 255 for the shadow alpha, and (0, 9999, 0) for the car light. So an empty file
// gives a black sky, not the white of a reset.
TEST_F(WorldLightFile, MissingFileOrKeysGiveBlackColoursOpaqueShadowAndResetPositions) {
    // The second text has the sections but hardly any keys, which shows that the fallback works
    // key by key and not just for a missing section.
    for (const char* text : {"", "[sun]\r\n[shadowcolour]\r\nred = 10\r\n"}) {
        SCOPED_TRACE(text);
        Read(text);
        EXPECT_EQ(lights->mLoaded, 1);
        Expect3(lights->mAmbientSky, 0.0f, 0.0f, 0.0f, "read as 0, not the reset white");
        EXPECT_EQ(lights->mShadowColour[3], 1.0f) << "alpha defaults to 255";
        ExpectVector(lights->mSunPosition, 0.0f, 0.0f, 0.0f, "sun at the origin");
        ExpectVector(lights->mCarLightPosition, 0.0f, 1.0f, 0.0f, "(0, 9999, 0) normalised");
        // A zero vector has no length to divide by; the result must be zero and not NaN, which
        // would spread into the lighting.
        Expect3(lights->GetLight(0)->direction, 0.0f, 0.0f, 0.0f, "a zero sun normalises to zero");
    }
    // No file: the same values, and the file is named once however many
    // level starts read it.
    const std::string absent = dir / "absent.ini";
    // Faults already reported are remembered across calls, so the memory is emptied first.
    // Otherwise an earlier report of the same fault could keep this one silent.
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    // Two reads stand for two level starts; the single alert expected below shows that the second
    // stays quiet.
    for (int start = 0; start < 2; ++start) lights->ReadLighting(absent.c_str(), nullptr, false);
    EXPECT_EQ(lights->mShadowColour[3], 1.0f);
    Expect3(lights->mAmbientSky, 0.0f, 0.0f, 0.0f, "no file");
    ASSERT_EQ(alert.size(), 1u) << alert.takeText();
    EXPECT_TRUE(alert.contains({absent, "missing; the level is lit without ambient light"})) << alert[0];
    // Leaves no remembered faults behind for the tests that follow.
    PRINT_forgetdatafaults();
}

// Just x changes sign: the sun goes from 30 to -30 and the car light from 0.6 to -0.6. Light 0
// must follow, as its direction is derived from the mirrored sun position.
TEST_F(WorldLightFile, AMirroredTrackNegatesTheXOfCarLightAndSunBeforeNormalising) {
    Read(kFullFile, nullptr, true);
    ExpectVector(lights->mSunPosition, -30.0f, 40.0f, 0.0f, "sun");
    ExpectVector(lights->mCarLightPosition, -0.6f, 0.0f, 0.8f, "car light");
    Expect3(lights->GetLight(0)->direction, -0.6f, 0.8f, 0.0f, "light 0");
}

// The object (0, 5, 12) wins over the file's (30, 40, 0) and is stored as (0, 5, -12). Its length
// is 13, which gives the fractions expected for light 0. With x at 0, mirroring changes nothing,
// so both passes expect the same vector; a sun object with its own x is checked in the demo level
// test.
TEST_F(WorldLightFile, ASunObjectReplacesTheFilesSunPositionWithItsZNegated) {
    const float object[3] = {0.0f, 5.0f, 12.0f};
    for (bool mirrored : {false, true}) {
        Read(kFullFile, object, mirrored);
        ExpectVector(lights->mSunPosition, 0.0f, 5.0f, -12.0f, mirrored ? "mirrored" : "plain");
        Expect3(lights->GetLight(0)->direction, 0.0f, 5.0f / 13.0f, -12.0f / 13.0f, "light 0");
    }
}

// Two rules meet here. A number outside 0..255 is held to the nearer end, so 300 gives 1.0 and -5
// gives 0.0. Text, NaN, infinity and 1e39, which is too large for a float, fall back to the key's
// default.
TEST_F(WorldLightFile, BadValuesAreHeldToTheirRangeOrIgnored) {
    // The columns hold the values after conversion: colours divided by 255 and the car light
    // normalised. In the last row carposition_y = 0 matters: with its default of 9999 the x of 2
    // would almost vanish, but without it (2, 0, 0) normalises to exactly 1.
    struct Case {
        const char* text;
        float skyRed, shadowAlpha, sunX, carX;
    } const cases[] = {
        {"[ambientsky]\r\nred = 300\r\n", 1.0f, 1.0f, 0.0f, 0.0f},
        {"[ambientsky]\r\nred = -5\r\n[shadowcolour]\r\nalpha = 1000\r\n", 0.0f, 1.0f, 0.0f, 0.0f},
        {"[shadowcolour]\r\nalpha = -1\r\n", 0.0f, 0.0f, 0.0f, 0.0f},
        {"[ambientsky]\r\nred = lots\r\n[sun]\r\nposition_x = nan\r\ncarposition_x = inf\r\n", 0.0f, 1.0f, 0.0f,
         0.0f},
        {"[sun]\r\nposition_x = 1e39\r\ncarposition_x = 2\r\ncarposition_y = 0\r\n", 0.0f, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Read(c.text);
        EXPECT_EQ(lights->mAmbientSky[0], c.skyRed);
        EXPECT_EQ(lights->mShadowColour[3], c.shadowAlpha);
        EXPECT_EQ(lights->mSunPosition.x, c.sunX);
        EXPECT_EQ(lights->mCarLightPosition.x, c.carX);
        // A NaN or infinity in one component would spoil the others through the length, so y is
        // checked although the bad value was given for x.
        EXPECT_TRUE(std::isfinite(lights->mCarLightPosition.y));
        EXPECT_TRUE(std::isfinite(lights->GetLight(0)->direction[0]));
    }
}

// A bad value of the level's lighting file is said once on the alert
// channel, naming the file, the key and the value used.
TEST_F(WorldLightFile, EachDamagedValueIsNamedOnceWithTheValueUsed) {
    // The message must name the value that really takes effect: the range end for a number out of
    // range, the default for anything unreadable. That is why a bad alpha says 255, a bad
    // carposition_y says 9999 and the other unreadable keys say 0.
    const struct {
        const char* text;
        const char* said;
    } rows[] = {
        {"[ambientsky]\r\nred = 300\r\n", "[ambientsky] red = 300 is outside 0..255; 255 is used"},
        {"[shadowcolour]\r\nalpha = -1\r\n", "[shadowcolour] alpha = -1 is outside 0..255; 0 is used"},
        {"[ambientground]\r\ngreen = lots\r\n", "[ambientground] green is not a number; 0 is used"},
        {"[shadowcolour]\r\nalpha = opaque\r\n", "[shadowcolour] alpha is not a number; 255 is used"},
        {"[sun]\r\nposition_x = nan\r\n", "[sun] position_x is not a finite number; 0 is used"},
        {"[sun]\r\ncarposition_y = 1e39\r\n", "[sun] carposition_y is not a finite number; 9999 is used"},
        {"[sun]\r\ncarposition_z = far\r\n", "[sun] carposition_z is not a finite number; 0 is used"},
    };
    const std::string path = dir / "lighting.ini";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        // Every row uses the same path, so the remembered faults are cleared for each one to start
        // as a first report.
        PRINT_forgetdatafaults();
        // The captures start before Read, so they see its output. The warnings and the general
        // channel must stay empty, which shows that the fault is not reported a second time
        // elsewhere.
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        Read(r.text);
        lights->ReadLighting(path.c_str(), nullptr, false);  // every level start reads it
        ASSERT_EQ(alert.size(), 1u) << alert.takeText();
        EXPECT_TRUE(alert.contains({path, r.said})) << alert[0];
        EXPECT_TRUE(general.empty()) << general.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        EXPECT_TRUE(std::isfinite(lights->GetLight(0)->direction[0]));
    }
    // Clears what the last row left remembered.
    PRINT_forgetdatafaults();
}

// The valid indices are 0 to 2. Outside them GetLight returns null and the setters return false,
// so a caller with a computed index has to check the result before using it.
TEST_F(WorldLightFile, LightsOutsideTheTableAreRefusedAndInsideStoredWhole) {
    const float colour[3] = {0.1f, 0.2f, 0.3f}, direction[3] = {0.0f, -1.0f, 0.0f};
    // Takes one index below the table, the first one past its end and one far beyond.
    for (int i : {-1, 3, 100}) {
        EXPECT_EQ(lights->GetLight(i), nullptr) << i;
        EXPECT_FALSE(lights->SetLight(i, colour, 0.5f, direction)) << i;
        EXPECT_FALSE(lights->SetLightColour(i, colour)) << i;
    }
    ASSERT_TRUE(lights->SetLight(2, colour, 0.5f, direction));
    Expect3(lights->GetLight(2)->colour, 0.1f, 0.2f, 0.3f, "colour");
    Expect3(lights->GetLight(2)->direction, 0.0f, -1.0f, 0.0f, "direction");
    EXPECT_EQ(lights->GetLight(2)->intensity, 0.5f);
    const float red[3] = {1.0f, 0.0f, 0.0f};
    // Sets the colour and nothing else; the intensity must still be the 1.0 from construction.
    ASSERT_TRUE(lights->SetLightColour(1, red));
    Expect3(lights->GetLight(1)->colour, 1.0f, 0.0f, 0.0f, "colour only");
    EXPECT_EQ(lights->GetLight(1)->intensity, 1.0f);
    // Writable through the pointer, as the car renderer uses it.
    lights->GetLight(0)->intensity = 0.25f;
    // GetLight has to return the table's own entry: with a copy, the write above would be lost and
    // this would still read 1.0.
    EXPECT_EQ(lights->mLights[0].intensity, 0.25f);
}

// Channels are divided by 255, so 51 gives 0.2 and 102 gives 0.4. The overload without alpha fills
// three floats, and a three-element array is enough for it.
TEST_F(WorldLightFile, ColoursToFloatsAndTheSunFacingFactor) {
    float four[4], three[3];
    WorldLightManager::ColorToFloats(255, 0, 51, 102, four);
    EXPECT_EQ(four[0], 1.0f);
    EXPECT_EQ(four[1], 0.0f);
    EXPECT_NEAR(four[2], 0.2f, 1e-6f);
    EXPECT_NEAR(four[3], 0.4f, 1e-6f);
    WorldLightManager::ColorToFloats(0, 255, 153, three);
    Expect3(three, 0.0f, 1.0f, 0.6f, "three");

    // The x of 0 leaves z as the sun's whole horizontal direction. The height of 100 must not
    // count: with it in the length, the first case would give about 0.72 instead of 1.
    lights->mSunPosition = {0.0f, 100.0f, 50.0f};
    struct Case {
        // The expected factor is (d + 1) / 2, where d is the dot product of (m02, m22) and the
        // sun's horizontal direction (0, 1). So d = 1 gives 1, d = -1 gives 0, and both a sideways
        // view and an all-zero pair give 0.5.
        float m02, m22, facing;
    } const cases[] = {{0.0f, 1.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 0.5f}};
    for (const Case& c : cases) {
        ZOLT::Matrix4 view;
        // The identity supplies the other elements; the two written next are the ones the cases
        // vary.
        view.SetIdentity();
        view.m[2] = c.m02;
        view.m[10] = c.m22;
        EXPECT_NEAR(lights->SunFacing(view), c.facing, 1e-3f) << c.m02 << " " << c.m22;
    }
}

// The demo level: its own lighting file and its sun object, read through the
// level manager at LevelInit.
class WorldLightLevel : public ::testing::Test {
protected:
    // Builds the managers in the global system manager's slots, where they can find each other.
    // The demo track has to be written before the change into its directory, and the allocator,
    // file reader and system manager are in place before any level is loaded.
    void SetUp() override {
        EnsureGameHeap();
        std::string error;
        ASSERT_TRUE(WriteDemoTrack(data.path() + "/TRACKS", &error)) << error;
        // Saved before chdir, since TearDown needs the old directory to go back to.
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
        ASSERT_EQ(chdir((data.path() + "/TRACKS").c_str()), 0);
        // Whole files land in the game heap, as in the game.
        FILESYS_setallocator(MEM_alloc, MEM_free);
        ASYNCFILE_init(16, uint32_t(CLASS_LEVEL));
        ReleaseAllCachedIniFiles();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        TrackManager* tracks = new ("TrackManager", CLASS_TRACK) TrackManager();
        // LevelInit has no name passed to it, so the track is selected here in advance.
        std::strcpy(tracks->mSelectedName, kDemoTrackName);
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        levels = new ("LevelManager", CLASS_LEVEL) LevelManager();
        gSystemManager->SetSlot(SLOT_LEVELMANAGER, levels);
        lights = new ("WorldLightManager", CLASS_LEVEL) WorldLightManager();
        gSystemManager->SetSlot(SLOT_WORLDLIGHT, lights);
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT stops SetUp early, so the manager may not have been
        // created yet.
        if (gSystemManager) {
            // The managers go while the file reader and the game heap allocator are still in
            // place; those are shut down and reset further below. The fixture never deletes its
            // own manager pointers.
            gSystemManager->DestroyAll();
            delete gSystemManager;
            gSystemManager = nullptr;
        }
        ReleaseAllCachedIniFiles();
        ASYNCFILE_shutdown();
        FILESYS_setallocator(nullptr, nullptr);
        // An empty string means that SetUp stopped before getcwd. The working directory belongs to
        // the whole process, so without this step later tests would run from the demo folder.
        if (saved[0]) EXPECT_EQ(chdir(saved), 0);
    }

    testsupport::TempDir data{"qrz_worldlights_demo"};
    char saved[PATH_MAX] = {};
    // These three point to objects that also sit in the system manager's slots and must not be
    // used after DestroyAll.
    GameRules* rules = nullptr;
    LevelManager* levels = nullptr;
    WorldLightManager* lights = nullptr;
};

TEST_F(WorldLightLevel, LevelInitReadsTheDemoLevelsFileAndSunObject) {
    // Has to come before the light manager's LevelInit, which takes the sun object from the loaded
    // level.
    levels->LevelInit();
    const LevelObjectRecord* sun = levels->GetLevelObject(LT_SUN, 0);
    ASSERT_NE(sun, nullptr) << "the demo level has a sun object";
    // Variant 2 is the mirrored track and 0 the plain one. The light manager takes the variant
    // from the game rules, so the setting is changed before each LevelInit.
    for (int variant : {0, 2}) {
        rules->SetSetting(kSettingTrackVariant, variant);
        lights->LevelInit();
        // Mirroring flips the x of a sun object too, while z is negated in both variants.
        const float sx = variant == 2 ? -sun->position[0] : sun->position[0];
        EXPECT_EQ(lights->mLoaded, 1);
        EXPECT_EQ(lights->mSunPosition.x, sx) << variant;
        EXPECT_EQ(lights->mSunPosition.y, sun->position[1]);
        EXPECT_EQ(lights->mSunPosition.z, -sun->position[2]);
        // Also proves that the file was found: a missing one gives black for both, and 0 is not
        // greater than 0.
        EXPECT_GT(lights->mAmbientSky[2], lights->mAmbientGround[2]) << "a sky brighter than the ground";
        EXPECT_GT(lights->mShadowColour[3], 0.0f);
        // A missing alpha key would give exactly 1, so a value below 1 must have come from the
        // file.
        EXPECT_LT(lights->mShadowColour[3], 1.0f) << "the file's own shadow alpha";
        const VECTOR3& car = lights->mCarLightPosition;
        // The squared length is compared with 1, which saves a square root and shows that the
        // vector was normalised.
        EXPECT_NEAR(car.x * car.x + car.y * car.y + car.z * car.z, 1.0f, 1e-5f);
        EXPECT_GT(car.y, 0.0f) << "light falls on the cars from above";
        EXPECT_EQ(car.x < 0.0f, variant == 2) << "mirrored with the track";
    }
    // Going back to the front end must drop the level's colours and restore the white sky.
    lights->FrontEndInit();
    EXPECT_EQ(lights->mAmbientSky[0], 1.0f);
}

}  // namespace
