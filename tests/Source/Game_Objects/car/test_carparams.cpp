// Car physics files: the key rules of the car ini reader, and the tables a
// car derives from its parameters (chassis, gears, torque, tyres).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "Source/Core/IniLayer.h"
#include "Source/Game_Objects/car/CarDerived.h"
#include "Source/Game_Objects/car/CarPhysicsParams.h"
#include "Source/World/Bodies/Newton.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/demo/democarini.h"
#include "tools/formats/initext.h"

namespace {

// Angles in the derived tables are counted in turns, so an expected atan2 result in radians is
// divided by this. For example atan2(2.5, 5.0) = 0.4636 rad becomes about 0.0738 of a turn.
constexpr float kTurn = 6.28318530718f;

// Gives each test a game heap, an empty temporary folder and an ini cache that is emptied again at
// the end, so parsed files do not carry over into the next test.
class CarIni : public ::testing::Test {
protected:
    void SetUp() override { EnsureGameHeap(); }
    void TearDown() override { ReleaseAllCachedIniFiles(); }

    // Writes the car's file as CARS/<car>/car.ini and loads it.
    bool load(const IniText& ini, CarPhysicsParams* p, CarIdentity* car, bool automatic = false,
              const std::string& name = "hsvcgts") {
        // The same path is rewritten with different text from one call to the next. Without
        // dropping the cache first, the loader could answer from the file parsed earlier.
        ReleaseAllCachedIniFiles();
        // LoadFrom gets the folder that holds all cars, with a trailing slash, and the car's name
        // apart from it. Type 0 selects car.ini, so the file written here has to carry exactly
        // that name.
        const std::string folder = dir / "CARS";
        dir.write("CARS/" + name + "/car.ini", BuildIniText(ini));
        return p->LoadFrom((folder + "/").c_str(), car, name.c_str(), 0, automatic);
    }
    // Holds the written car files for the length of one test. Repeated loads of one car overwrite
    // the same car.ini in it.
    testsupport::TempDir dir;
};

// Loads each demo car for the four file types and both gearboxes, 3 x 4 x 2 = 24 loads, and
// expects no message from any of them. The checks are ranges, not exact values, so the demo
// numbers may be tuned without touching this test.
TEST_F(CarIni, DemoCarsLoadInEveryVariant) {
    std::string error;
    // Fatal, because every load below reads the files written here. The error text from the writer
    // explains a failure better than the 24 load failures that would follow.
    ASSERT_TRUE(WriteDemoCars(dir / "CARS", &error)) << error;
    ASSERT_EQ(DemoCarNames().size(), 3u);
    for (const std::string& name : DemoCarNames())
        for (int type : {0, 1, 2, 3})
            for (bool automatic : {false, true}) {
                SCOPED_TRACE(name + " type " + std::to_string(type));
                ReleaseAllCachedIniFiles();
                // A data fault is reported once and then remembered. Without forgetting it here, a
                // fault shared by two variants would show up in the first one only and the later
                // ones would look quiet.
                PRINT_forgetdatafaults();
                // Ordinary output is watched on the console and alerts on the debugger device.
                // Both captures live for one load only, so a message is tied to the variant named
                // in the trace.
                testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
                testsupport::DeviceCapture alert(PRINTDEV_DEBUGGER, PRINTCH_ALERT);
                CarPhysicsParams p;
                CarIdentity car;
                EXPECT_TRUE(p.LoadFrom((dir.path() + "/CARS/").c_str(), &car, name.c_str(), type, automatic));
                EXPECT_TRUE(out.empty()) << out.takeText();
                EXPECT_TRUE(alert.empty()) << alert.takeText();
                EXPECT_EQ(name, car.name);
                EXPECT_FLOAT_EQ(car.damageScale, 2.0f);
                EXPECT_EQ(p.automatic, automatic ? 1 : 0);
                EXPECT_GT(p.redLine, p.minRpm);
                EXPECT_EQ(p.warningLine, p.redLine - 500);
                EXPECT_GT(p.frontTyre.Radius(), 0.3f);
                EXPECT_EQ(p.hasHornBank, 1);
                // The derived tables of a road car: forward gears shift up
                // between 5 and 90 m/s, in rising order.
                CarDerived d;
                // Takes the parameters by pointer because it writes back into them: the shift
                // speeds checked below are in p, not in d.
                DeriveCar(&p, CarBodyExtents{0.9f, 0.7f, 2.3f}, &d);
                float last = 0.0f;
                // Gears 0 and 1 are reverse and neutral, and the top gear, gearCount - 1, has
                // nothing to shift up to. With gearCount 7 the loop covers gears 2 to 5.
                for (int g = 2; g <= p.gearCount - 2; ++g) {
                    EXPECT_GT(p.upShiftSpeed[g], last) << "gear " << g;
                    EXPECT_LT(p.upShiftSpeed[g], 90.0f) << "gear " << g;
                    last = p.upShiftSpeed[g];
                }
                // Testing the lowest forward gear is enough for the lower bound, since the loop
                // has shown that the others lie above it.
                EXPECT_GT(p.upShiftSpeed[2], 5.0f);
            }
}

// Changes a handful of keys in a demo file and follows them into the parameters: unit changes,
// sums over several sections, and the places where an automatic car gets other numbers than a
// manual one.
TEST_F(CarIni, ValuesAsTheFileGivesThem) {
    IniText ini = DemoCarPhysicsIni("hsvcgts", 0);
    SetIniKey(&ini, "basic", "Mass", "1500");
    // Chosen to make the conversion visible: 64 in the file has to arrive as 0.5.
    SetIniKey(&ini, "basic", "TurninRamp", "64");
    // One key feeds two fields; both the front and the rear damper are expected to be 0.7.
    SetIniKey(&ini, "basic", "Damper", "0.7");
    SetIniKey(&ini, "transmission", "GearShiftDelay", "20");
    SetIniKey(&ini, "transmission", "GearEfficiency_2", "0.9");
    SetIniKey(&ini, "brake_front", "BrakeDiameter", "350");
    // Longer than what is kept of an engine sound name, so the test can see the cut to three
    // characters.
    SetIniKey(&ini, "engineblock", "dbAudio_1", "ABCDEFG");
    // Removed to reach the default efficiency of 1. The automatic's factor is applied to that
    // default too, which gives 0.97.
    RemoveIniKey(&ini, "transmission", "GearEfficiency_7");
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic" : "manual");
        CarPhysicsParams p;
        CarIdentity car;
        ASSERT_TRUE(load(ini, &p, &car, automatic));
        // Brakes and tyres add to the mass in the file: 1500 + 2 x 8 + 2 x 12 = 1540.
        EXPECT_FLOAT_EQ(p.mass, 1540.0f);  // two brakes at 8, two tyres at 12
        EXPECT_FLOAT_EQ(p.unsprungMass, 190.0f);
        EXPECT_FLOAT_EQ(p.turnInRamp, 0.5f);
        EXPECT_FLOAT_EQ(p.damperFront, 0.7f);
        EXPECT_FLOAT_EQ(p.damperRear, 0.7f);
        // The file's delay of 20 counts for the automatic only; a manual car ends up with 32
        // whatever this key says.
        EXPECT_EQ(p.shiftDelay, automatic ? 20 : 32);
        // An automatic loses three percent in every gear tested here: 0.9 x 0.97 = 0.873 against
        // 0.9 for the manual.
        EXPECT_FLOAT_EQ(p.gearEfficiency[2], automatic ? 0.9f * 0.97f : 0.9f);
        EXPECT_FLOAT_EQ(p.gearEfficiency[7], automatic ? 0.97f : 1.0f);  // absent: 1
        // Brake diameters are millimetres in the file and metres in memory.
        EXPECT_FLOAT_EQ(p.frontBrake.diameter, 0.35f);
        EXPECT_STREQ(p.engineSound, "ABC");
        EXPECT_FLOAT_EQ(p.finalDriveScale, 1.0f);
        EXPECT_EQ(p.frontTyre.sectionWidth, 245);
        EXPECT_EQ(p.rearTyre.sectionWidth, 275);
        EXPECT_EQ(p.rearTyre.gripClass, 4);
        // Entry 0 of a tyre curve stands for no slip and is 0. The 25 values of the type's table
        // follow at 1 to 25, so every index here is one higher than in the table.
        EXPECT_FLOAT_EQ(p.rearTyre.lateralForceCurve[0], 0.0f);
        EXPECT_FLOAT_EQ(p.rearTyre.lateralForceCurve[1], 2180.0f);
        EXPECT_FLOAT_EQ(p.rearTyre.aligningMomentCurve[25], 4.9f);
        // Peak of the force curve (7800 x 0.00025 = 1.95) beats the file's 1.6.
        EXPECT_FLOAT_EQ(p.rearTyre.peakFriction, 1.95f);
        // 245 and 275 mm tyres: (245 - 215) and (275 - 215) x 0.00004 on the drag.
        EXPECT_NEAR(p.aeroDrag, 0.32f + 0.0012f + 0.0024f, 1e-6);
    }
}

// One row: a change to the demo file, whether the load still succeeds,
// the words the report must name (none: no report at all), and a check.
struct KeyCase {
    const char* what;
    std::function<void(IniText*)> change;
    // Also decides which wording the report must have: a failed load says that values are not
    // read, a successful one names the fallback.
    bool loads;
    // Each of these words must occur in the one alert of the row. An empty list demands silence,
    // not just the absence of certain words.
    std::vector<std::string> report;
    // Runs after the row has been loaded twice into the same objects. A null function means that
    // the load result and the report are all the row tests.
    std::function<void(const CarPhysicsParams&, const CarIdentity&)> check;
};

// Insists that the key was there, so a misspelt key cannot turn a row into a test of the unchanged
// file. The assertion leaves only the lambda; the row itself still goes on to load.
auto remove(const char* section, const char* key) {
    return [=](IniText* ini) { ASSERT_TRUE(RemoveIniKey(ini, section, key)) << section << "/" << key; };
}
// Returns the edit instead of doing it, because the file it applies to is built later, freshly for
// each row. The pointers are captured as they are, which suits the string literals passed in.
auto set(const char* section, const char* key, const char* value) {
    return [=](IniText* ini) { SetIniKey(ini, section, key, value); };
}

// Each row makes one change to a fresh copy of the demo file and states the outcome: a required
// key ends the load, a reported key falls back with a message, an optional key falls back
// silently, and out-of-bounds numbers are clamped or refused.
TEST_F(CarIni, RequiredReportedAndOptionalKeys) {
    const KeyCase cases[] = {
        // Required keys fail their section; later sections keep constructed values.
        {"no Mass", remove("basic", "Mass"), false, {"basic", "Mass", "missing"},
         [](const CarPhysicsParams& p, const CarIdentity&) {
             // The parameters start out zeroed, so a 0 here means that nothing was stored, not
             // that the file said 0.
             EXPECT_EQ(p.mass, 0.0f);
             EXPECT_EQ(p.wheelBase, 0.0f);  // later required keys of the section are not read
             EXPECT_FLOAT_EQ(p.frontAntiRoll, 0.6f);  // reported keys still are
             // The red line belongs to the engine section, which comes after the failed basic
             // section and is therefore not read at all.
             EXPECT_EQ(p.redLine, 0);
         }},
        {"no TravelRear", remove("basic", "TravelRear"), false, {"TravelRear"},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_EQ(p.minRpm, 0); }},
        {"no driveWheels_2", remove("basic", "driveWheels_2"), false, {"driveWheels_2"}, nullptr},
        {"no RedLine", remove("engineblock", "RedLine"), false, {"engineblock", "RedLine"},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_EQ(p.gearCount, 0); }},
        {"no engine sound", remove("engineblock", "dbAudio_1"), false, {"dbAudio_1"}, nullptr},
        {"no NumberOfGears", remove("transmission", "NumberOfGears"), false, {"NumberOfGears"}, nullptr},
        {"no FinalGearRatio", remove("rearend", "FinalGearRatio"), false, {"FinalGearRatio"},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_FLOAT_EQ(p.mass, 1790.0f); }},
        {"front brake without attach", remove("brake_front", "attach"), false, {"brake_front", "attach"},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_FLOAT_EQ(p.mass, 1798.0f); }},
        {"no ABS", remove("brake_rear", "ABS"), false, {"ABS"}, nullptr},
        {"no AspectRatio", remove("tire_rear", "AspectRatio"), false, {"tire_rear", "AspectRatio"}, nullptr},
        {"no TypeCode", remove("tire_front", "TypeCode"), false, {"TypeCode"},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_EQ(p.frontTyre.lateralForceCurve[1], 0.0f); }},
        // Reported keys: a message, the default, and the load goes on.
        {"no FrontAntiRoll", remove("basic", "FrontAntiRoll"), true, {"FrontAntiRoll"},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_EQ(p.frontAntiRoll, 0.0f); }},
        {"no RearSlideFactor", remove("basic", "RearSlideFactor"), true, {"RearSlideFactor"},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_FLOAT_EQ(p.rearSlideFactor, 0.85f); }},
        {"no torqueCurve_20", remove("engineblock", "torqueCurve_20"), true, {"torqueCurve_20"}, nullptr},
        {"no GearRatios_3", remove("transmission", "GearRatios_3"), true, {"GearRatios_3"},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_EQ(p.gearRatio[3], 0.0f); }},
        {"no FrontFinalGearRatio", remove("rearend", "FrontFinalGearRatio"), true, {"FrontFinalGearRatio"}, nullptr},
        {"no PeakFriction", remove("tire_front", "PeakFriction"), true, {"PeakFriction"},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_FLOAT_EQ(p.frontTyre.peakFriction, 1.95f); }},
        {"no TractionCoefft", remove("tire_rear", "TractionCoefft"), true, {"TractionCoefft"},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_FLOAT_EQ(p.rearTyre.tractionCoefficient, 0.4f); }},
        {"no horn", remove("horn", "dbAudio"), true, {"horn", "dbAudio"},
         [](const CarPhysicsParams& p, const CarIdentity& c) {
             // The flag and the name have to agree: without a horn bank the flag is 0 and the name
             // is an empty string.
             EXPECT_EQ(p.hasHornBank, 0);
             EXPECT_STREQ(c.hornBank, "");
         }},
        // Optional keys: silent defaults.
        {"no AISpeedFactor", remove("basic", "AISpeedFactor"), true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_EQ(p.computerSpeedFactor, 1.0f); }},
        {"no UnderBodyDragCoefficient", remove("basic", "UnderBodyDragCoefficient"), true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_FLOAT_EQ(p.underbodyDrag, 1.1f); }},
        {"no BaseDampingVelocity", remove("basic", "BaseDampingVelocity"), true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_FLOAT_EQ(p.baseDampingVelocity, 8.9406f); }},
        {"no WarningLine, red line 7000", [](IniText* ini) {
             // With the key gone the warning line follows the red line: 7000 x 7/8 = 6125. A
             // different red line than the demo's is set so that a fixed default could not pass.
             RemoveIniKey(ini, "engineblock", "WarningLine");
             SetIniKey(ini, "engineblock", "RedLine", "7000");
         }, true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_EQ(p.warningLine, 6125); }},
        // Clamps.
        {"WarningLine above the red line", set("engineblock", "WarningLine", "9000"), true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_EQ(p.warningLine, 6500); }},
        {"AISpeedFactor 3", set("basic", "AISpeedFactor", "3"), true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_EQ(p.computerSpeedFactor, 1.0f); }},
        {"YawInertiaFactor 0.1", set("basic", "YawInertiaFactor", "0.1"), true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_FLOAT_EQ(p.yawInertiaFactor, 0.3f); }},
        {"GearShiftPointCoefficient 2", set("transmission", "GearShiftPointCoefficient", "2.0"), true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_FLOAT_EQ(p.shiftPointCoefficient, 1.2f); }},
        {"RearSlideFactor -1", set("basic", "RearSlideFactor", "-1"), true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_EQ(p.rearSlideFactor, 0.0f); }},
        // Bad values: unreadable numbers count as missing.
        {"Mass not a number", set("basic", "Mass", "heavy"), false, {"Mass", "unreadable"}, nullptr},
        {"Mass nan", set("basic", "Mass", "nan"), false, {"Mass", "unreadable"}, nullptr},
        {"BodyShape past 32 bits", set("basic", "BodyShape", "99999999999"), false, {"BodyShape", "unreadable"},
         nullptr},
        {"FrontAntiRoll not a number", set("basic", "FrontAntiRoll", "stiff"), true, {"FrontAntiRoll"},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_EQ(p.frontAntiRoll, 0.0f); }},
        // The tables have 8 gear rows and 13 tyre types.
        {"nine gears", set("transmission", "NumberOfGears", "9"), false, {"NumberOfGears", "out of range"},
         [](const CarPhysicsParams& p, const CarIdentity&) {
             // The count is refused before it is stored, so code that loops up to gearCount never
             // sees 9 while the tables have 8 rows. The final ratio stays 0 because its section
             // comes later.
             EXPECT_EQ(p.gearCount, 0);
             EXPECT_EQ(p.finalRatio, 0.0f);
         }},
        {"minus one gear", set("transmission", "NumberOfGears", "-1"), false, {"NumberOfGears"}, nullptr},
        {"eight gears", set("transmission", "NumberOfGears", "8"), true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_EQ(p.gearCount, 8); }},
        {"TypeCode 13", set("tire_rear", "TypeCode", "13"), false, {"TypeCode", "out of range"},
         [](const CarPhysicsParams& p, const CarIdentity&) {
             // Type codes index a table of 13 rows, so 12 is the last valid one. A refused code
             // leaves the grip class and the curves as constructed.
             EXPECT_EQ(p.rearTyre.gripClass, 0);
             EXPECT_EQ(p.rearTyre.lateralForceCurve[1], 0.0f);
         }},
        {"TypeCode -1", set("tire_front", "TypeCode", "-1"), false, {"TypeCode"}, nullptr},
        {"TypeCode 12", set("tire_front", "TypeCode", "12"), true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) {
             // Last row of the tyre table. Its third force value, 8425, lands at curve entry 3
             // because entry 0 is the added zero, and it gives the peak friction 8425 x 0.00025 =
             // 2.10625.
             EXPECT_EQ(p.frontTyre.gripClass, 3);
             EXPECT_FLOAT_EQ(p.frontTyre.lateralForceCurve[3], 8425.0f);
             EXPECT_FLOAT_EQ(p.frontTyre.peakFriction, 8425.0f * 0.00025f);
         }},
        // Where the records go.
        {"rear tyre attached at the front", set("tire_rear", "attach", "10"), true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) {
             // The attach value, not the section's name, picks the record. The rear section is
             // read after the front one and replaces its 245 with 275, while the rear record keeps
             // its constructed values.
             EXPECT_EQ(p.frontTyre.sectionWidth, 275);
             EXPECT_EQ(p.rearTyre.sectionWidth, 0);
             EXPECT_FLOAT_EQ(p.rearTyre.forceScale, 1.0f);
         }},
        {"265 mm tyres", [](IniText* ini) {
             // Two tyres of 265 mm add 2 x (265 - 215) x 0.00004 = 0.004 to the base drag of 0.32.
             SetIniKey(ini, "tire_front", "SectionWidth", "265");
             SetIniKey(ini, "tire_rear", "SectionWidth", "265");
         }, true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_NEAR(p.aeroDrag, 0.324f, 1e-6); }},
        {"400 mm tyres", [](IniText* ini) {
             // By the plain formula these would add 2 x 185 x 0.00004 = 0.0148 and reach 0.3348.
             // The expected 0.33 shows that the addition is limited.
             SetIniKey(ini, "tire_front", "SectionWidth", "400");
             SetIniKey(ini, "tire_rear", "SectionWidth", "400");
         }, true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_NEAR(p.aeroDrag, 0.33f, 1e-6); }},
        // Names.
        {"engine sound NULL", set("engineblock", "dbAudio_1", "NULL"), true, {},
         [](const CarPhysicsParams& p, const CarIdentity&) { EXPECT_STREQ(p.engineSound, ""); }},
        {"horn NULLX is a name", set("horn", "dbAudio", "NULLX"), true, {},
         [](const CarPhysicsParams& p, const CarIdentity& c) {
             // Only the exact word NULL stands for no sound. A comparison of just the first four
             // characters would lose this horn.
             EXPECT_EQ(p.hasHornBank, 1);
             EXPECT_STREQ(c.hornBank, "NULLX");
         }},
        {"horn name cut to its field", set("horn", "dbAudio", "0123456789012345678901234567890123456789"), true,
         {},
         [](const CarPhysicsParams&, const CarIdentity& c) {
             // The 40 characters given are cut to 31, which leaves room for the terminator in a
             // 32-character field.
             EXPECT_STREQ(c.hornBank, "0123456789012345678901234567890");
         }},
    };
    for (const KeyCase& k : cases) {
        SCOPED_TRACE(k.what);
        // Built anew for each row, so the change of one row does not leak into the next.
        IniText ini = DemoCarPhysicsIni("hsvcgts", 0);
        k.change(&ini);
        // Several rows break the same key of the same file. Without this, the later ones would
        // find their fault already reported and get no alert.
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        // Both loads of a row go into this one object. Sums such as the mass must therefore start
        // over: 1790 + 8 for the single fitted brake has to be 1798 after the second load too, not
        // more.
        CarPhysicsParams p;
        CarIdentity car;
        // Every race loads its cars again: a fault is said once.
        for (int race = 0; race < 2; ++race) EXPECT_EQ(k.loads, load(ini, &p, &car));
        // The streamed message is evaluated only when the check fails, that is, when there is a
        // first entry to show.
        EXPECT_TRUE(general.empty()) << general.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        if (k.report.empty()) {
            EXPECT_TRUE(alert.empty()) << alert.takeText();
        } else {
            // Exactly one alert for two loads proves that the repeat stays quiet. The check is
            // fatal because alert[0] is read right after it; a failure ends the whole test,
            // including the rows still to come.
            ASSERT_EQ(1u, alert.size()) << alert.takeText();
            EXPECT_NE(std::string::npos, alert[0].find("hsvcgts/car.ini")) << alert[0];
            for (const std::string& w : k.report) EXPECT_NE(std::string::npos, alert[0].find(w)) << alert[0];
            // What the car does instead: a required value stops the reading,
            // another takes its fallback; a missing horn leaves the car without.
            const char* instead = !k.loads ? "are not read" : k.what == std::string("no horn") ? "no horn" : "is used";
            EXPECT_NE(std::string::npos, alert[0].find(instead)) << alert[0];
        }
        if (k.check) k.check(p, car);
    }
    // Drops the faults remembered from the last row, so that they cannot silence a report expected
    // by a later test.
    PRINT_forgetdatafaults();
}

TEST_F(CarIni, FileChoiceMissingFileAndLongNames) {
    const struct {
        int type;
        const char* file;
    } files[] = {{0, "car.ini"}, {1, "car_qr.ini"}, {2, "carracer.ini"}, {3, "car_cop.ini"}, {7, "car.ini"},
                 {-1, "car.ini"}};
    // Types outside 0 to 3, such as 7 and -1, get the standard car.ini and no error.
    for (const auto& f : files) EXPECT_STREQ(f.file, CarIniFileName(f.type)) << f.type;

    PRINT_forgetdatafaults();
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    testsupport::DeviceCapture alert(PRINTDEV_DEBUGGER, PRINTCH_ALERT);
    CarPhysicsParams p;
    CarIdentity car;
    // No such car exists in the folder, so the load fails as a whole, with one alert about the
    // file and not one for every required key.
    EXPECT_FALSE(p.LoadFrom((dir.path() + "/").c_str(), &car, "nocar", 0, false));
    ASSERT_EQ(1u, alert.size()) << alert.takeText();
    EXPECT_TRUE(alert.contains({"nocar", "car.ini: missing", "\"nocar\" has none of its handling values"}))
        << alert[0];
    PRINT_forgetdatafaults();
    EXPECT_EQ(p.mass, 0.0f);

    // The car's name is cut to its 32-character field.
    const std::string longName(40, 'n');
    CarPhysicsParams q;
    CarIdentity named;
    // The file is written under the full 40-character name, so a successful load shows that the
    // path is built from the name passed in. Only the copy kept in the identity is cut, to 31
    // characters and a terminator.
    EXPECT_TRUE(load(DemoCarPhysicsIni("ts50", 0), &q, &named, false, longName));
    EXPECT_EQ(std::string(31, 'n'), named.name);
}

// Zeros after the last real entry are replaced by a falling tail. The tail starts with the ratio
// of the last two entries, and that ratio is squared at every further step, so the torque dies
// away ever faster.
TEST_F(CarIni, TorqueCurveContinuesPastItsLastEntry) {
    IniText ini = DemoCarPhysicsIni("hsvcgts", 0);
    const char* curve[] = {"100", "200", "300", "250"};
    for (int i = 0; i < 25; ++i)
        SetIniKey(&ini, "engineblock", "torqueCurve_" + std::to_string(i), i < 4 ? curve[i] : "0");
    CarPhysicsParams p;
    CarIdentity car;
    ASSERT_TRUE(load(ini, &p, &car));
    // The ratio is 250 / 300 = 5/6. Then 250 x 5/6 = 208.333, times (5/6)^2 = 144.676, times
    // (5/6)^4 = 69.770, and so on up to (5/6)^16 for the last number.
    const float expected[] = {100, 200, 300, 250, 208.333f, 144.676f, 69.7703f, 16.2256f, 0.877539f};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(p.torque[i], expected[i], expected[i] * 1e-3f) << i;
    EXPECT_GE(p.torque[24], 0.0f);
    // The next factor is (5/6)^32, about 0.0029, which takes 0.8775 down to roughly 0.0026.
    EXPECT_LT(p.torque[9], 0.01f);

    // A rising curve keeps the starting ratio 0.8 for its continuation.
    IniText rising = DemoCarPhysicsIni("hsvcgts", 0);
    for (int i = 0; i < 25; ++i)
        SetIniKey(&rising, "engineblock", "torqueCurve_" + std::to_string(i), i < 2 ? (i ? "200" : "100") : "0");
    CarPhysicsParams r;
    ASSERT_TRUE(load(rising, &r, &car));
    // 200 / 100 would make the tail grow, so 0.8 is used: 200 x 0.8 = 160. The next step
    // multiplies by 0.8 squared, 0.64.
    EXPECT_FLOAT_EQ(r.torque[2], 160.0f);
    EXPECT_FLOAT_EQ(r.torque[3], 160.0f * 0.64f);
}

// ---- Derived tables.

TEST(CarTorque, LookUpsAcrossTheRange) {
    CarPhysicsParams p;
    // Entries are 500 rpm apart and rise by 10, so the expected value can be worked out by hand:
    // 250 rpm lies halfway between 100 and 110 and gives 105.
    for (int i = 0; i < kTorqueEntries; ++i) p.torque[i] = float(100 + 10 * i);
    p.redLine = 7000;
    const struct {
        int rpm;
        float torque;
    } rows[] = {
        {0, 100},      {250, 105},  {7000, 240},
        {7250, 245},   // 7000 / 500 = 14 is not past 14: between the 7000 and 7500 entries
        // Past the red line: the line from the entry aimed at 0 at the red line.
        {7600, 250.0f + 100.0f * (-250.0f / (7000.0f - 7500.0f))},
        {-50, 100},    // kept within 0..12000
        {20000, 340},
    };
    for (const auto& r : rows) EXPECT_NEAR(p.TorqueAt(r.rpm), r.torque, 1e-3f) << r.rpm;

    // Past the red line the value is floored at 0.
    p.redLine = 1000;
    // 9000 rpm falls exactly on entry 18 (9000 / 500), so the raw result would be the -50 stored
    // here.
    p.torque[18] = -50.0f;
    EXPECT_EQ(p.TorqueAt(9000), 0.0f);
    p.torque[18] = 280.0f;
    // A red line far below 0 from a file: still a number, no overflow.
    p.redLine = std::numeric_limits<int32_t>::min();
    EXPECT_TRUE(std::isfinite(p.TorqueAt(500)));

    // A red line at the top of the table: the last entry has nothing after it.
    p.redLine = 12000;
    p.torque[24] = 50.0f;
    // A trap for reading one entry too far: any use of the value behind entry 24, even multiplied
    // by 0, would turn the result into infinity or NaN and fail the next check.
    p.flywheelInertiaFactor = std::numeric_limits<float>::infinity();  // the field after the table
    EXPECT_EQ(p.TorqueAt(12000), 50.0f);
    // Halfway between the last two entries: 330 + 250 x (50 - 330) x 0.002 = 190.
    EXPECT_NEAR(p.TorqueAt(11750), p.torque[23] + 250.0f * (50.0f - p.torque[23]) * 0.002f, 1e-3f);
}

// Compares both tyre look-ups with values worked out from the first tyre type. Each row varies one
// input against the load of 4000: slip, load, width or slip scale.
TEST(CarTyres, LateralForceAndAligningMoment) {
    TyreParams t;
    for (int i = 0; i < 25; ++i) {
        // Shifted by one so that entry 0 keeps its constructed zero. Slip between 0 and one step
        // then runs up from nothing to the first table value.
        t.lateralForceCurve[i + 1] = kTyreTypes[0].lateralForce[i];
        t.aligningMomentCurve[i + 1] = kTyreTypes[0].aligningMoment[i];
    }
    // The load is taken as x = load / 4000, and the force is scaled by x (1.24533 - 0.242574 x) +
    // 0.00726. At x = 1 this is 1.010016; at x = 2 it is about 1.5276, so double load gives less
    // than double force.
    const float q1 = 1.0f * (1.24533f - 0.242574f) + 0.00726f;  // load 4000
    const struct {
        const char* what;
        float steps, load, width, scale;
        // The force opposes the slip, hence its minus sign for positive slip, while the moment
        // takes the sign of slip times curve value. At 3.5 steps the curve gives 1846 + 0.5 x 404
        // = 2048, so the force is about -2068.5.
        float force, moment;
    } rows[] = {
        {"3.5 steps", 3.5f, 4000, 1.0f, 1.0f, -(1846 + 0.5f * (2250 - 1846)) * q1, 40.8f + 0.5f * (48.4f - 40.8f)},
        {"negative slip", -3.5f, 4000, 1.0f, 1.0f, (1846 + 0.5f * (2250 - 1846)) * q1,
         -(40.8f + 0.5f * (48.4f - 40.8f))},
        {"past 25 steps", 40.0f, 4000, 1.0f, 1.0f, -3236 * q1, -12.8f},
        {"no slip", 0.0f, 4000, 1.0f, 1.0f, 0.0f, 0.0f},
        {"double load", 2.0f, 8000, 1.0f, 1.0f, -1326 * (2 * (1.24533f - 2 * 0.242574f) + 0.00726f),
         27.9f * (2 * 2.83f - 2)},
        {"wide tyre", 1.0f, 4000, 1.2f, 1.0f, -697 * q1 * 1.2f, 13.7f * 1.2f},
        {"slip scale 2", 1.5f, 4000, 1.0f, 2.0f, -1846 * q1, 40.8f},
        {"light load", 1.0f, 2000, 1.0f, 1.0f, -697 * (0.5f * (1.24533f - 0.5f * 0.242574f) + 0.00726f),
         13.7f * 0.5f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Multiplies the slip before the look-up: 1.5 steps with scale 2 read entry 3 and its
        // 1846.
        t.slipAngleScale = r.scale;
        TyreSample s;
        // One curve step is 1/180 in the unit of the slip angle, so the rows can be written in
        // steps.
        s.slipAngle = r.steps / 180.0f;
        s.load = r.load;
        s.widthGrip = r.width;
        // The tolerance grows with the expected value, and the small constant keeps it usable for
        // the row without slip, where the expected value is 0.
        EXPECT_NEAR(t.LateralForce(s), r.force, std::fabs(r.force) * 1e-4f + 1e-3f);
        EXPECT_NEAR(t.AligningMoment(s), r.moment, std::fabs(r.moment) * 1e-4f + 1e-4f);
    }
    // A slip that is not a number reads the curve's start, never outside it.
    TyreSample bad;
    bad.slipAngle = std::numeric_limits<float>::quiet_NaN();
    bad.load = 4000;
    EXPECT_EQ(t.LateralForce(bad), 0.0f);
}

TEST(CarTyres, TableRowsAndRadius) {
    // The grip class does not follow from the type's position: types 5 to 9 repeat the classes of
    // 0 to 4, and the last three have 3, 2 and 3.
    const int grip[kTyreTypeCount] = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 3, 2, 3};
    for (int i = 0; i < kTyreTypeCount; ++i) EXPECT_EQ(kTyreTypes[i].gripClass, grip[i]) << i;
    // Single values from late rows and both ends of a row, to notice a table entry that was
    // dropped or moved.
    EXPECT_EQ(kTyreTypes[12].lateralForce[2], 8425.0f);
    EXPECT_EQ(kTyreTypes[10].aligningMoment[24], 0.0f);
    EXPECT_FLOAT_EQ(kTyreTypes[4].aligningMoment[0], 65.1f);

    TyreParams t;
    t.sectionWidth = 245;
    t.aspectRatio = 40;
    t.rimDiameter = 19;
    // Two side walls of 245 x 0.40 = 98 mm and a 19 inch rim of 482.6 mm make a diameter of 678.6
    // mm, so the radius is 0.3393 m.
    EXPECT_NEAR(t.Radius(), (0.4f * 0.245f * 2 + 19 * 0.0254f) / 2, 1e-6);
}

// A car with simple numbers for the derived tables.
CarPhysicsParams simpleCar() {
    // The derived-table tests count on these numbers in their expected values; a change here has
    // to be carried through to them.
    CarPhysicsParams p;
    p.mass = 1000;
    p.wheelBase = 2.5f;
    p.frontTrack = 1.5f;
    p.rearTrack = 1.6f;
    p.height = 1.25f;
    p.cogHeight = 0.5f;
    p.frontWeightShare = 0.6f;
    p.turningCircle = 5.0f;
    p.travelFront = 0.1f;
    p.travelRear = 0.2f;
    p.yawInertiaFactor = 1.0f;
    p.redLine = 6000;
    p.minRpm = 0;
    // With flat torque the pull of a gear depends on its ratio alone until the red line ends it.
    for (float& t : p.torque) t = 400.0f;
    p.gearCount = 4;  // reverse, neutral, two forward gears
    const float ratios[] = {-3.0f, 0.0f, 2.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        p.gearRatio[i] = ratios[i];
        p.gearEfficiency[i] = 1.0f;
    }
    p.finalRatio = 3.0f;
    p.frontFinalRatio = 2.0f;
    p.shiftPointCoefficient = 1.0f;
    // Both axles get 200/50 R15 tyres: (2 x 0.1 + 0.381) / 2 = 0.2905 m. Equal radii mean no rake
    // unless a test changes one of them.
    for (TyreParams* t : {&p.frontTyre, &p.rearTyre}) {
        t->sectionWidth = 200;
        t->aspectRatio = 50;
        t->rimDiameter = 15;
    }
    // Wheels 2 and 3 are the rear pair, so this is a rear-driven car.
    p.drivenWheels[2] = p.drivenWheels[3] = 1;
    return p;
}

TEST(CarDerivedTables, ChassisAndInertias) {
    // Half sizes: the body is 1.8 wide, 1.4 high and 4.4 long.
    const CarBodyExtents body{0.9f, 0.7f, 2.2f};
    const struct {
        int shape;
        // Body shape sets the factor a for the pitch inertia and b for the roll inertia. Yaw has
        // no factor by shape; it uses the car's yawInertiaFactor.
        float a, b;
    } shapes[] = {{0, 0.83f, 0.84f}, {1, 0.6f, 0.7f}, {3, 0.6f, 0.7f}, {4, 0.65f, 0.85f},
                  {5, 0.65f, 0.85f}, {6, 0.65f, 0.8f}, {7, 0.6f, 0.7f},  {12, 0.83f, 0.84f}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.shape);
        CarPhysicsParams p = simpleCar();
        p.bodyShape = s.shape;
        p.yawInertiaFactor = 0.5f;
        CarDerived d;
        DeriveChassis(&p, body, &d);
        // L = 4.4, H = 1.4, W = 1.8.
        EXPECT_NEAR(d.pitchInertia, s.a * 1000 * (19.36f + 1.96f) * 0.25f, 0.01f);
        // Same number for every shape: 0.5 x 1000 x 22.6 x 0.2 = 2260.
        EXPECT_NEAR(d.yawInertia, 0.5f * 1000 * (19.36f + 3.24f) * 0.2f, 0.01f);
        EXPECT_NEAR(d.rollInertia, s.b * 1000 * (1.96f + 3.24f) / 3.0f, 0.01f);
        EXPECT_NEAR(d.inverseYaw * d.yawInertia, 1.0f, 1e-6);
    }
    CarPhysicsParams p = simpleCar();
    CarDerived d;
    DeriveChassis(&p, body, &d);
    EXPECT_FLOAT_EQ(d.frontAxleZ, 1.25f);
    EXPECT_FLOAT_EQ(d.rearAxleZ, -1.25f);
    // The front carries 0.6 of the weight, so the centre of gravity is nearer the front axle: 2.5
    // x (1 - 0.6) = 1.0 from it and 1.5 from the rear.
    EXPECT_FLOAT_EQ(d.cogToFront, 1.0f);
    EXPECT_FLOAT_EQ(d.cogToRear, 1.5f);
    // The front axle is 1.25 from the middle of the wheelbase and 1.0 from the centre of gravity,
    // which leaves 0.25.
    EXPECT_FLOAT_EQ(d.bodyCentreZ, 0.25f);
    // Height of the centre of gravity less half the body height, 0.5 - 0.7.
    EXPECT_FLOAT_EQ(d.bodyCentreY, -0.2f);
    EXPECT_FLOAT_EQ(d.frontalArea, 1.25f * 1.5f * 0.8f);
    EXPECT_NEAR(d.maxSteer, std::atan2(2.5f, 5.0f) / kTurn, 1e-6);
    EXPECT_NEAR(d.rearPitchLimit, std::atan2(0.2f, 2.5f) / kTurn, 1e-6);
    EXPECT_NEAR(d.frontPitchLimit, std::atan2(0.1f, 2.5f) / kTurn, 1e-6);
    EXPECT_NEAR(d.rollLimit, std::atan2(0.2f, 1.8f) / kTurn, 1e-6);

    // Gears: rear tyre 200/50 R15, radius 0.2905, circumference C.
    const float C = 3.14159265f * 0.2905f * 2.0f;
    // At 6000 rpm the engine turns 100 times a second and the wheel 100 / 6 times in gear 2, whose
    // overall ratio is 2 x 3. That is about 30.4 m/s, or 197 rpm per m/s; gear 3 has half the
    // ratio and so half the rpm.
    const float rps2 = 6000.0f / (C * 100.0f / 6.0f), rps3 = 6000.0f / (C * 100.0f / 3.0f);
    EXPECT_NEAR(d.rpmPerSpeed[2], rps2, rps2 * 1e-5f);
    EXPECT_NEAR(d.rpmPerSpeed[3], rps3, rps3 * 1e-5f);
    EXPECT_NEAR(d.rpmPerSpeed[0], -rps2 * 1.5f, rps2 * 1e-5f);
    EXPECT_EQ(d.rpmPerSpeed[1], 0.0f);
    EXPECT_EQ(d.rpmPerSpeed[4], 0.0f);
    // Neutral has 0 rpm per speed and cannot be inverted, so it gets a fixed 0.01.
    EXPECT_FLOAT_EQ(d.speedPerRpm[1], 0.01f);
    EXPECT_NEAR(d.speedPerRpm[2], 1.0f / rps2, 1e-6);
    EXPECT_NEAR(d.inverseTopSpeed[2], rps2 / 6000.0f, 1e-6);
    EXPECT_FLOAT_EQ(d.driveRatio[2], 6.0f);
    EXPECT_FLOAT_EQ(d.driveRatio[0], -9.0f);
}

// Deriving the chassis also corrects the parameters themselves: efficiencies are brought into 0 to
// 1 in the caller's object, for gears below gearCount only.
TEST(CarDerivedTables, EfficienciesAreClampedForTheGearsInUse) {
    CarPhysicsParams p = simpleCar();
    p.gearEfficiency[2] = 1.5f;
    p.gearEfficiency[3] = -0.5f;
    p.gearEfficiency[5] = 3.0f;  // past the gear count: untouched
    CarDerived d;
    DeriveChassis(&p, CarBodyExtents{0.9f, 0.7f, 2.2f}, &d);
    EXPECT_EQ(p.gearEfficiency[2], 1.0f);
    EXPECT_EQ(p.gearEfficiency[3], 0.0f);
    EXPECT_EQ(p.gearEfficiency[5], 3.0f);
}

TEST(CarDerivedTables, ShiftPoints) {
    const CarBodyExtents body{0.9f, 0.7f, 2.2f};
    // Flat torque and no resistance (no mass, no drag): gear 3 pulls less
    // than gear 2 until gear 2 runs out of revs at the red line, between
    // v - 1 and v, where the crossing is v - ratio3 / ratio2.
    {
        CarPhysicsParams p = simpleCar();
        // Takes away the rolling resistance, which is proportional to mass, so only the pull of
        // the two gears decides.
        p.mass = 0;
        p.shiftPointCoefficient = 0.9f;
        CarDerived d;
        DeriveCar(&p, body, &d);
        int v = 0;
        while (float(v) * d.rpmPerSpeed[2] <= 6000.0f) ++v;
        // The first whole speed past the red line is v = 31. Gear 2 pulls twice as much as gear 3
        // at 30 and nothing at 31, so the two lines cross halfway, at 30.5; the coefficient 0.9
        // makes that 27.45.
        EXPECT_NEAR(p.upShiftSpeed[2], (float(v) - 0.5f) * 0.9f, 1e-3f);
        // These bounds let a plain speed comparison work for every gear: a car is always above
        // -10000 in reverse and neutral, and never reaches 12000 in the top gear or the unused
        // rows.
        EXPECT_EQ(p.upShiftSpeed[0], -10000.0f);
        EXPECT_EQ(p.upShiftSpeed[1], -10000.0f);
        for (int g = 3; g < 8; ++g) EXPECT_EQ(p.upShiftSpeed[g], 12000.0f) << g;
        // Neutral and the top gear have no shift to compute, and -1 says so. The table then holds
        // its own bounds for them, not this -1.
        EXPECT_EQ(ComputeShiftPoint(p, d, 1), -1.0f);
        EXPECT_EQ(ComputeShiftPoint(p, d, 3), -1.0f);
    }
    // Gear 3 never pulls (ratio 0): no crossing; gear 2 shifts at 7/10 of
    // the red line.
    {
        CarPhysicsParams p = simpleCar();
        p.gearRatio[3] = 0.0f;
        CarDerived d;
        DeriveCar(&p, body, &d);
        // 0.7 x 6000 = 4200 rpm, which is about 21.3 m/s in gear 2.
        EXPECT_NEAR(p.upShiftSpeed[2], 4200.0f / d.rpmPerSpeed[2], 1e-3f);
    }
    // A five-gear car: gears 2..5 computed, rising; 6 and 7 never shift.
    {
        CarPhysicsParams p = simpleCar();
        p.gearCount = 7;
        const float ratios[] = {-3.0f, 0.0f, 3.2f, 2.1f, 1.5f, 1.1f, 0.85f};
        for (int i = 0; i < 7; ++i) {
            p.gearRatio[i] = ratios[i];
            // The simple car fills its first four gears only, so the added ones need an efficiency
            // as well.
            p.gearEfficiency[i] = 1.0f;
        }
        p.aeroDrag = 0.3f;
        CarDerived d;
        DeriveCar(&p, body, &d);
        for (int g = 2; g <= 5; ++g) {
            EXPECT_GT(p.upShiftSpeed[g], 0.0f) << g;
            // Speeds are tried in whole steps, so a crossing may lie up to one step past the speed
            // at which the gear reaches the red line.
            EXPECT_LT(p.upShiftSpeed[g], 6000.0f / d.rpmPerSpeed[g] + 1.0f) << g;
            if (g > 2) EXPECT_GT(p.upShiftSpeed[g], p.upShiftSpeed[g - 1]) << g;
        }
        EXPECT_EQ(p.upShiftSpeed[6], 12000.0f);
        EXPECT_EQ(p.upShiftSpeed[7], 12000.0f);
    }
}

TEST(CarDerivedTables, ResistanceAndForceCurve) {
    CarPhysicsParams p = simpleCar();
    p.aeroDrag = 0.3f;
    CarDerived d;
    DeriveCar(&p, CarBodyExtents{0.9f, 0.7f, 2.2f}, &d);
    // At rest the resistance is 0, with no rolling part left over that could push a standing car.
    EXPECT_EQ(CarResistance(p, d, 0), 0.0f);
    // Air: 10 squared x 0.3 x the frontal area 1.5 x 0.5905 = 26.6. Rolling: 0.011274 x 1.1 x 9.81
    // x 1000 = 121.7. Together about 148.2.
    EXPECT_NEAR(CarResistance(p, d, 10), 100 * 0.3f * 1.5f * 0.5905f + (0.011f + 0.000274f) * 1.1f * 9.81f * 1000,
                1e-2f);
    float curve[kGearForceSpeeds];
    BuildGearForceCurve(p, d, 2, curve);
    // Torque times gear ratio times final ratio over the tyre radius: 400 x 2 x 3 / 0.2905, about
    // 8262.
    EXPECT_NEAR(curve[5], 400.0f * 2.0f * 3.0f / 0.2905f, 0.05f);
    EXPECT_EQ(curve[134], 0.0f);  // past the red line
    BuildGearForceCurve(p, d, 0, curve);  // reverse: negative rpm counts as 0
    EXPECT_NEAR(curve[3], 400.0f * -3.0f * 3.0f / 0.2905f, 0.05f);
}

TEST(CarDerivedTables, WheelsAndDrivetrain) {
    const CarBodyExtents body{0.9f, 0.7f, 2.2f};
    const struct {
        const char* what;
        // Front pair first, then the rear pair. The file's split is kept only when all four are
        // set; the front pair alone gives 1 and the other rows give 0.
        uint8_t driven[4];
        float fileRatio;
        float ratio;
        uint8_t result[4];
    } rows[] = {
        {"none: the rear wheels", {0, 0, 0, 0}, 0.3f, 0.0f, {0, 0, 1, 1}},
        {"rear", {0, 0, 1, 1}, 0.3f, 0.0f, {0, 0, 1, 1}},
        {"front", {1, 1, 0, 0}, 0.3f, 1.0f, {1, 1, 0, 0}},
        {"all four: the file's split", {1, 1, 1, 1}, 0.4f, 0.4f, {1, 1, 1, 1}},
        {"front and one rear", {1, 1, 1, 0}, 0.4f, 0.0f, {1, 1, 1, 0}},
        {"one front", {1, 0, 1, 1}, 0.4f, 0.0f, {1, 0, 1, 1}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CarPhysicsParams p = simpleCar();
        for (int i = 0; i < 4; ++i) p.drivenWheels[i] = r.driven[i];
        p.frontDriveRatio = r.fileRatio;
        CarDerived d;
        DeriveCar(&p, body, &d);
        EXPECT_FLOAT_EQ(p.frontDriveRatio, r.ratio);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(d.wheels[i].driven, r.result[i]) << i;
            // Each axle's share is halved between its wheels. With a split of 0.4 the front wheels
            // get 0.2 each and the rear ones 0.3 each, 1 in total.
            EXPECT_FLOAT_EQ(d.wheels[i].torqueShare, i < 2 ? r.ratio / 2 : 0.5f - r.ratio / 2) << i;
        }
    }

    CarPhysicsParams p = simpleCar();
    p.flywheelInertiaFactor = 2.0f;
    p.frontTyre.sectionWidth = 100;  // narrow: width grip clamped to 0.9
    CarDerived d;
    DeriveCar(&p, body, &d);
    EXPECT_NEAR(d.engineInertiaTerm, 1.0f / (2.0f * 0.18076809f), 1e-5);
    EXPECT_FLOAT_EQ(d.finalDriveInertia, 3.0f * 0.1518f);
    EXPECT_FLOAT_EQ(d.gearInertia[2], 2.0f * 0.013971239f);
    // Gear inertias keep the sign of the ratio, so reverse is negative, while neutral and rows
    // past the gear count are 0.
    EXPECT_FLOAT_EQ(d.gearInertia[0], -3.0f * 0.013971239f);
    EXPECT_EQ(d.gearInertia[1], 0.0f);
    EXPECT_EQ(d.gearInertia[4], 0.0f);
    const float rR = 0.2905f, rF = (0.5f * 0.1f * 2 + 15 * 0.0254f) / 2;
    EXPECT_NEAR(d.rearTyreRadius, rR, 1e-6);
    EXPECT_NEAR(d.frontTyreRadius, rF, 1e-6);
    EXPECT_NEAR(d.wheels[2].inertia, 15 * rR * rR, 1e-5);
    EXPECT_NEAR(d.wheels[2].spinInertia, 15 * rR * rR + 0.04f / 12, 1e-5);
    EXPECT_NEAR(d.wheels[2].widthGrip, std::sqrt(0.2f / 0.215f), 1e-5);
    // The square root rule would give sqrt(0.1 / 0.215) = 0.68 for the 100 mm tyre; 0.9 is the
    // lower limit.
    EXPECT_FLOAT_EQ(d.wheels[0].widthGrip, 0.9f);
    // A quarter of the mass for each wheel, without gravity. The front weight share of 0.6 does
    // not enter; with it this would be 300.
    EXPECT_FLOAT_EQ(d.wheels[1].staticLoad, 250.0f);
    EXPECT_EQ(d.wheels[0].steers, 1);
    EXPECT_EQ(d.wheels[3].steers, 0);
    // Smaller front tyres: the front wheels sit lower relative to the body.
    EXPECT_NEAR(d.wheels[0].position[1], -(0.7f + (rF - rR)), 1e-6);
    EXPECT_NEAR(d.wheels[2].position[1], -0.7f, 1e-6);
    // Wheels sit half a track from the middle. Wheel 0 is on the negative x side and wheel 2 on
    // the positive, so the side cannot be told from an index being even.
    EXPECT_FLOAT_EQ(d.wheels[0].position[0], -0.75f);
    EXPECT_FLOAT_EQ(d.wheels[2].position[0], 0.8f);
    EXPECT_FLOAT_EQ(d.wheels[3].position[2], -1.25f);
    // The front radius is 0.05 smaller, so the angle is negative, about -0.0032 of a turn.
    EXPECT_NEAR(d.rakeAngle, std::atan2(rF - rR, 2.5f) / kTurn, 1e-6);

    // Equal tyres: no rake, no height shift.
    CarPhysicsParams same = simpleCar();
    CarDerived e;
    DeriveCar(&same, body, &e);
    EXPECT_EQ(e.rakeAngle, 0.0f);
    EXPECT_FLOAT_EQ(e.wheels[0].position[1], -0.7f);
}

// A car body box as the physics car makes one: 1.8 x 1.4 x 4.4 m.
NewtonBody carBody() {
    NewtonBody b;
    b.poolIndex = 0;
    // A check that does not stop the test, because fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(b.Setup(1000.0f, 0.9f, 0.7f, 2.2f, kShapeBox, kBodyMaterialCar));
    return b;
}

TEST(CarBody, ShapeScalesTestPointsAndFaceFactors) {
    // Stays unshaped as the reference that each shaped body is compared with.
    const NewtonBody box = carBody();
    const struct {
        int shape;
        // Selected points only, not the full set a shape changes. A point missing from a list is
        // left unchecked, except for shapes 0 and 3, where all points must equal the plain box.
        std::vector<std::tuple<int, int, float>> scaled;  // point, axis, factor
        float first, second;
    } rows[] = {
        {0, {}, 0.9f, 0.95f},
        {3, {}, 0.8f, 0.8f},
        {1, {{7, 1, 0.3f}, {14, 1, 0.5f}, {0, 2, 0.9f}, {18, 2, 0.9f}}, 0.8f, 0.95f},
        {2, {{6, 2, 0.8f}, {9, 2, 0.95f}, {5, 2, 0.8f}, {17, 1, 0.4f}}, 0.8f, 0.8f},
        {4, {{5, 2, 0.8f}, {4, 1, 0.3f}, {14, 1, 0.4f}}, 0.8f, 0.8f},
        {5, {{7, 1, 0.3f}, {4, 1, 0.4f}}, 0.8f, 0.8f},
        {6, {{15, 0, 0.8f}, {5, 2, 0.72f}, {21, 2, 0.9f}, {25, 2, 0.9f}}, 0.9f, 0.8f},
        {7, {{4, 1, 0.3f}, {14, 1, 0.3f}}, 0.9f, 0.95f},
        {12, {{7, 1, 0.3f}, {4, 1, 0.4f}}, 0.8f, 0.8f},  // as shape 5
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.shape);
        CarPhysicsParams p = simpleCar();
        p.bodyShape = r.shape;
        p.aeroDrag = 0.33f;
        CarDerived d;
        DeriveCar(&p, CarBodyExtents{0.9f, 0.7f, 2.2f}, &d);
        // Made anew for each row, since shaping alters the test points in place and the factors of
        // two shapes would otherwise multiply.
        NewtonBody b = carBody();
        ApplyBodyShape(&b, p, d);
        const auto axis = [](const VECTOR3& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); };
        for (int i = 0; i < kBodyTestPoints; ++i)
            for (int a = 0; a < 3; ++a) {
                float factor = 1.0f;
                for (const auto& s : r.scaled)
                    if (std::get<0>(s) == i && std::get<1>(s) == a) factor = std::get<2>(s);
                // A factor of 1 can mean either that the row expects no change or that the point
                // is not listed. Only shapes 0 and 3 promise the former, so the others skip such
                // points.
                if (factor != 1.0f || r.shape == 0 || r.shape == 3)
                    EXPECT_FLOAT_EQ(axis(b.testPoints[i], a), axis(box.testPoints[i], a) * factor)
                        << "point " << i << " axis " << a;
            }
        EXPECT_FLOAT_EQ(b.areaFactors.x, r.first);
        EXPECT_FLOAT_EQ(b.areaFactors.y, 1.0f);
        EXPECT_FLOAT_EQ(b.areaFactors.z, r.second);
        EXPECT_FLOAT_EQ(b.dragCoefficient, 0.33f);
        EXPECT_FLOAT_EQ(b.comOffset.z, 0.25f);
        // The height of the centre of gravity is reduced by 1 / 1.1 before half the body height is
        // taken off: 0.4545 - 0.7 = -0.2455, a little lower than the -0.2 in the chassis table.
        EXPECT_FLOAT_EQ(b.comOffset.y, 0.5f * 0.9090909f - 0.7f);
    }
}

TEST(CarBody, TestPointsFitTheWheels) {
    CarPhysicsParams p = simpleCar();
    // Different radii front and rear, so that a mix-up of the two shows in the results.
    p.frontTyre.sectionWidth = 100;  // front radius 0.2405, rear 0.2905
    CarDerived d;
    DeriveCar(&p, CarBodyExtents{0.9f, 0.7f, 2.2f}, &d);
    const NewtonBody box = carBody();
    NewtonBody b = carBody();
    FitBodyToWheels(&b, p, d);
    const float rF = d.frontTyreRadius, rR = d.rearTyreRadius;
    // The front points rise by 0.05, the difference in radius, and move to the front edge of the
    // wheel: 1.25 + 0.2405 = 1.4905.
    for (int i : {0, 1}) {
        EXPECT_FLOAT_EQ(b.testPoints[i].y, box.testPoints[i].y - (rF - rR)) << i;
        EXPECT_FLOAT_EQ(b.testPoints[i].z, 1.25f + rF) << i;
    }
    for (int i : {2, 3}) {
        EXPECT_FLOAT_EQ(b.testPoints[i].y, box.testPoints[i].y) << i;
        // The rear edge of the rear wheel, -1.25 - 0.2905 = -1.5405. The height stays, because the
        // rear tyre is the reference for the radius difference.
        EXPECT_FLOAT_EQ(b.testPoints[i].z, -1.25f - rR) << i;
    }
    // These are raised by the mean of the two radii, (0.2405 + 0.2905) / 2 = 0.2655.
    for (int i : {13, 19, 20}) EXPECT_FLOAT_EQ(b.testPoints[i].y, box.testPoints[i].y + (rF + rR) / 2) << i;
    // Tied to the rear axle alone: raised by the full rear radius and set level with the rear edge
    // of the wheels.
    EXPECT_FLOAT_EQ(b.testPoints[21].y, box.testPoints[21].y + rR);
    EXPECT_FLOAT_EQ(b.testPoints[21].z, -1.25f - rR);
    EXPECT_FLOAT_EQ(b.testPoints[5].x, box.testPoints[5].x);  // others untouched
}

}  // namespace
