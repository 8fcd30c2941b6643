// The car table ("Cars.ini", each car's "vehicle.ini" and "bounds.ini") and
// the vehicle manager (detail switches, the list of rendered cars).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/GraphicsTestSeam.h"
#include "tests/Source/TestHeap.h"
#include "nixa/math.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/demo/democarini.h"
#include "tools/formats/initext.h"

namespace {

using testsupport::DeviceCapture;

// Sections are tried in order and the first one of that name holding the key wins. A missing key
// records a failure but does not stop the test: the caller gets 0 and goes on comparing. Text that
// is no number also gives 0, from strtof, without a failure.
float number(const IniText& ini, const std::string& section, const std::string& key) {
    for (const IniTextSection& s : ini)
        if (s.name == section)
            for (const auto& kv : s.keys)
                if (kv.first == key) return std::strtof(kv.second.c_str(), nullptr);
    ADD_FAILURE() << "no " << section << "/" << key;
    return 0.0f;
}

// Takes out the first section of that name and does nothing when there is none, so a misspelt name
// leaves the file text as it was.
void removeSection(IniText* ini, const std::string& name) {
    for (auto it = ini->begin(); it != ini->end(); ++it)
        if (it->name == name) {
            ini->erase(it);
            // Leaving at once is needed: the erase has made the iterator invalid, and the loop
            // would step it on.
            return;
        }
}

// Gives each test its own car table, temporary folder and system manager. The table stands alone
// here instead of inside a vehicle manager, so a test writes files under CARS, loads them with
// reload() and looks straight at the entries.
class CarTableTest : public ::testing::Test {
protected:
    // Runs once, before the first SetUp, because SetUp already allocates with the game's named
    // form of new.
    static void SetUpTestSuite() { EnsureGameHeap(); }
    void SetUp() override {
        // The skins name their paint in the AI's paint table, which the car
        // table reaches through the drivers' slot, as in the game.
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        ai = new ("AI::System", CLASS_LEVEL) AI::System();
        gSystemManager->SetSlot(SLOT_AI, ai);
        table = std::make_unique<CarTable>();
        ReleaseAllCachedIniFiles();
    }
    // The order matters: the systems are destroyed while gSystemManager still points at their
    // manager, and only then is the manager itself deleted and the pointer cleared. The table is a
    // fixture member, so it goes after this, when there is no manager any more.
    void TearDown() override {
        ReleaseAllCachedIniFiles();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
    }
    // Not deleted by the tests; once it is in its slot it is left to the manager's DestroyAll().
    AI::System* ai = nullptr;

    // Ends in a slash, the form in which the tests hand LoadFrom() its folder.
    std::string cars() const { return dir / "CARS/"; }
    // The demo list and cars, then the given changes to car 0's files.
    void writeDemo() {
        std::string error;
        // An ASSERT leaves only the function it stands in, so after a failed write the calling
        // test still goes on, with the failure recorded. ASSERT also needs a function that returns
        // void.
        ASSERT_TRUE(WriteDemoCars(dir / "CARS", &error)) << error;
    }
    // Replaces the whole file, so the text passed in must hold all the sections the test wants,
    // not just the changed one. The folder is that of "hsvcgts", which the demo list puts at entry
    // 0.
    void writeCar0(const char* file, const IniText& ini) {
        dir.write("CARS/hsvcgts/" + std::string(file), BuildIniText(ini));
    }
    // Loads again from what is on disk now.
    bool reload() {
        // Tests rewrite the same paths between loads. Without this release a load could be
        // answered from the text cached by the one before.
        ReleaseAllCachedIniFiles();
        return table->LoadFrom(cars().c_str());
    }

    // Declared before the table, so it is destroyed after it: the folder outlives the table that
    // was read from it.
    testsupport::TempDir dir;
    std::unique_ptr<CarTable> table;
};

// ---------------------------------------------------------------- Cars.ini

TEST_F(CarTableTest, DemoCarsFillTheirEntries) {
    writeDemo();
    // A fault in a data file is printed once and then remembered. Forgetting first makes the
    // silence checked below mean that this load had nothing to report, not that it had been
    // reported earlier.
    PRINT_forgetdatafaults();
    DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    DeviceCapture alert(PRINTDEV_DEBUGGER, PRINTCH_ALERT);
    ASSERT_TRUE(reload());
    EXPECT_TRUE(out.empty()) << out.takeText();
    EXPECT_TRUE(alert.empty()) << alert.takeText();
    EXPECT_EQ(table->count, 3);
    // In the order of the demo list, which is also the order of the entries, so the loop index
    // serves as entry index, car id and offset into the text numbers.
    const char* names[] = {"hsvcgts", "ts50", "troadstr"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const CarTableEntry& e = table->entries[i];
        EXPECT_STREQ(table->GetName(i), names[i]);
        // The third is the traffic car: flagged, locked and never raced.
        EXPECT_EQ(table->IsTrafficCar(i), i == 2);
        EXPECT_EQ(table->IsCarIdLocked(i), i == 2);
        EXPECT_EQ(table->IsAIUsable(i), i != 2);
        EXPECT_EQ(table->GetCarId(i), i);
        EXPECT_EQ(table->FindCarByName(names[i]), i);
        EXPECT_STREQ(table->GetCarName(i), names[i]);
        EXPECT_EQ(table->GetClass(i), 1);
        // The demo list names its texts by number (see the writer).
        EXPECT_EQ(e.makerNameId, 100 + i);
        EXPECT_EQ(table->GetMakerNameIdByName(names[i]), 100 + i);
        EXPECT_EQ(table->GetDisplayNameId(i), 110 + i);
        EXPECT_EQ(table->GetDisplayNameIdByName(names[i]), 110 + i);
        // Each kind of text has its own block of ten numbers, with the car as offset: kind 3 of
        // car 2 is 120 + 30 + 2 = 152. Kind 4 is past the last one and gives 0.
        for (int kind = 0; kind < 4; ++kind) EXPECT_EQ(table->GetStatTextId(i, kind), 120 + 10 * kind + i) << kind;
        EXPECT_EQ(table->GetStatTextId(i, 4), 0);

        // vehicle.ini: two regular skins, the special and the cop skin.
        EXPECT_EQ(table->GetSkinCount(i), 2);
        const int teamColour[] = {2, 1, 8};  // "red", "blue", "green"
        EXPECT_EQ(e.skins[0].colorId, teamColour[i]);
        EXPECT_EQ(e.skins[0].paintNameId, 160);
        EXPECT_EQ(e.skins[1].colorId, 5);  // "silver"
        EXPECT_EQ(e.skins[1].paintNameId, 161);
        // Packed with alpha in the top byte, then red, green and blue: 0xFFBEBEC3 is alpha 255,
        // red 190, green 190, blue 195. Each car has its own shade of the same named paint.
        const uint32_t silver[] = {0xFFBEBEC3u, 0xFFC8CAD0u, 0xFFB2B4BAu};
        EXPECT_EQ(e.skins[1].paintColor, silver[i]);
        EXPECT_EQ(e.skins[1].paintCost, 150);
        // The file's 0..255 value is stored as a fraction, here 128 / 255, or about 0.502.
        EXPECT_FLOAT_EQ(e.skins[0].sunIntensity, 128.0f / 255.0f);
        // The first record after the two that were read: -1 marks a record without a colour.
        EXPECT_EQ(e.skins[2].colorId, -1);
        EXPECT_EQ(e.specialSkinPresent, 1);
        EXPECT_EQ(e.specialSkin.colorId, 0);  // "black"
        EXPECT_EQ(e.copSkinPresent, 1);
        EXPECT_EQ(e.copSkin.colorId, -1);
        // Numbers 16 and 15 stand for the special and the cop skin, although both would also fit
        // as indices into the regular records. So 16 gives the special skin's black (0) and 15 the
        // cop skin's -1.
        EXPECT_EQ(e.GetSkinColorId(16), 0);
        EXPECT_EQ(e.GetSkinColorId(15), -1);
        EXPECT_FLOAT_EQ(table->GetBounceTrunk(i), 35.0f);
        EXPECT_FLOAT_EQ(table->GetBounceHood(i), 40.0f);
        EXPECT_FLOAT_EQ(table->GetWheelAnimSpeed(i), 2.5f);

        // bounds.ini: both boxes as written.
        const IniText bounds = DemoBoundsIni(names[i]);
        // The order of the six floats in both boxes: the minimum corner at 0..2 and the maximum
        // corner at 3..5.
        const char* keys[] = {"min_x", "min_y", "min_z", "max_x", "max_y", "max_z"};
        for (int k = 0; k < 6; ++k) {
            EXPECT_FLOAT_EQ(e.normalBounds[k], number(bounds, "boundsnormal", keys[k])) << keys[k];
            EXPECT_FLOAT_EQ(e.addOnBounds[k], number(bounds, "boundsaddon", keys[k])) << keys[k];
        }
    }
    // Names are compared without regard to case, and an empty or null name finds no car instead of
    // matching an unfilled entry.
    EXPECT_EQ(table->FindCarByName("TS50"), 1);
    EXPECT_EQ(table->FindCarByName("sedan"), -1);
    EXPECT_EQ(table->FindCarByName(""), -1);
    EXPECT_EQ(table->FindCarByName(nullptr), -1);
}

TEST_F(CarTableTest, CarsIniListCases) {
    const std::string demo = BuildIniText(DemoCarsIni());
    const std::string longName(200, 'h');
    // A car's entry is fixed by its name, not by the number of its section: with "TS50" in [car1]
    // and "hsvcgts" in [car2], entry 0 is still hsvcgts and entry 1 still ts50. The entry keeps
    // the spelling of the file, hence the expected "TS50". The cars' own folders are not written
    // in this test, so only the list decides the outcome.
    const struct {
        const char* what;
        std::string text;
        const char* first;  // null: entry not filled
        const char* second;
    } rows[] = {
        {"the demo list", demo, "hsvcgts", "ts50"},
        {"other names skipped, the scan goes on", "[car0]\nname=sedan\n[car1]\nname=TS50\n[car2]\nname=hsvcgts\n",
         "hsvcgts", "TS50"},
        {"the scan ends at a section without a name", "[car0]\nname=ts50\n[car1]\nclass=1\n[car2]\nname=hsvcgts\n",
         nullptr, "ts50"},
        {"long names are skipped",
         "[car0]\nname=" + longName + "\n[car1]\nname=hsvcgtshsvcgtshsvcgts\n[car2]\nname=ts50\n", nullptr, "ts50"},
        {"no car0", "[car1]\nname=ts50\n", nullptr, nullptr},
        {"empty file", "", nullptr, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        dir.write("CARS/Cars.ini", r.text);
        PRINT_forgetdatafaults();
        DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        // An empty list, or one that names no accepted car, still counts as loaded. Only a file
        // that is not there makes the load return false, as the tests further down check.
        EXPECT_TRUE(reload());
        EXPECT_EQ(table->count, 3);  // every accepted car, found or not
        const char* expected[] = {r.first, r.second};
        for (int i = 0; i < 2; ++i) {
            if (expected[i]) {
                EXPECT_STREQ(expected[i], table->GetName(i)) << i;
                EXPECT_EQ(table->GetCarId(i), i);
            } else {
                // An entry that was not filled has an empty name, not a null one, and the id -1.
                // Null is kept for an index outside the table.
                EXPECT_STREQ("", table->GetName(i)) << i;
                EXPECT_EQ(table->GetCarId(i), -1);
                // "be loaded" is the part shared by the two reports, "cannot be loaded" for one
                // car and "no car can be loaded" for the whole list. Other files are reported here
                // as well, so the test looks for the text and does not count messages.
                EXPECT_TRUE(out.contains({"Cars.ini", "be loaded"})) << out.size();
            }
        }
    }
    // Leaves no remembered fault behind that could silence a report a later test waits for.
    PRINT_forgetdatafaults();
}

// The demo's car list spoilt: the file is named once with what the table
// holds instead, and the cars it still names load as before.
TEST_F(CarTableTest, EachDamagedCarListIsNamedOnceWithWhatTheTableHolds) {
    writeDemo();
    const std::string good = BuildIniText(DemoCarsIni());
    const std::string path = dir / "CARS/Cars.ini";
    // One damaged list and what must come of it. Each string in "said" has to appear in the single
    // alert, and trafficOf2 is the traffic flag of entry 2 after loading, which is 1 in the
    // undamaged demo.
    struct Case {
        std::string what, text;  // text of the list; "what" "missing": no file
        std::vector<const char*> said;
        const char* first;  // name of entry 0 after loading, "" when not listed
        int trafficOf2;
    };
    std::vector<Case> cases;
    // With any of these damages no car is listed, so entry 0 has no name and entry 2 no traffic
    // flag. The loop below tells the missing file from the others by its label, the text
    // "missing".
    for (testsupport::Damage damage : testsupport::kEveryDamage)
        cases.push_back({testsupport::DamageName(damage), testsupport::Damaged(good, damage, true),
                         {damage == testsupport::Damage::kMissing ? "missing" : "[car0]", "no car can be loaded"},
                         "", 0});
    // Renaming ts50 to a name the table does not accept leaves the other two cars listed: entry 0
    // keeps its name and entry 2 its traffic flag of 1.
    IniText noTs50 = DemoCarsIni();
    SetIniKey(&noTs50, "car1", "name", "sedan");
    cases.push_back({"a car left out", BuildIniText(noTs50), {"does not list the car \"ts50\"", "cannot be loaded"},
                     "hsvcgts", 1});
    // Only the flag is lost: a value that does not read becomes 0, so the third car is loaded but
    // no longer counts as traffic.
    IniText badTraffic = DemoCarsIni();
    SetIniKey(&badTraffic, "car2", "traffic", "yes");
    cases.push_back({"traffic not a number", BuildIniText(badTraffic), {"[car2] traffic", "traffic 0"}, "hsvcgts", 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.what == "missing") ASSERT_TRUE(testsupport::RemoveTree(path));
        else ASSERT_TRUE(dir.write("CARS/Cars.ini", c.text));
        // Done for each case, since all of them damage the same file and a fault remembered from
        // the case before could hide this one.
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        // Two loads in a row, while one alert is expected below: that is the proof that a fault is
        // named once and not at each load.
        for (int load = 0; load < 2; ++load) EXPECT_EQ(c.what != "missing", reload());
        // Must be an ASSERT, because the next lines index the first message.
        ASSERT_EQ(1u, alert.size()) << alert.takeText();
        EXPECT_NE(std::string::npos, alert[0].find("Cars.ini")) << alert[0];
        for (const char* word : c.said) EXPECT_NE(std::string::npos, alert[0].find(word)) << alert[0];
        // front() is reached only when the check fails, since the streamed text is not evaluated
        // otherwise. So it is not called on an empty capture.
        EXPECT_TRUE(general.empty()) << general.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        EXPECT_EQ(table->count, 3);
        EXPECT_STREQ(c.first, table->GetName(0));
        if (*c.first) EXPECT_EQ(2, table->GetSkinCount(0)) << "a listed car's looks are read";
        EXPECT_EQ(c.trafficOf2, table->entries[2].traffic);
    }
    PRINT_forgetdatafaults();
}

// Only two cars are listed here, so entry 2 shows the values of an entry that was not filled.
TEST_F(CarTableTest, KeysOfTheCarList) {
    // A class of any value gives class 1; an absent text key gives no text
    // (not the text of the key read before it).
    dir.write("CARS/Cars.ini",
              "[car0]\nname=hsvcgts\nmfrname=kEnum7\nstat0to60ID=kEnum9\nclass=5\n"
              "[car1]\nname=ts50\ndisplayname=kEnum12\nstatHPID=nonsense\n");
    reload();
    // The 5 in the file is read past: a listed car gets class 1, while entry 2, which is not
    // listed, stays at 7.
    EXPECT_EQ(table->GetClassOfCar(0), 1);
    EXPECT_EQ(table->GetClassOfCar(1), 1);
    EXPECT_EQ(table->GetClassOfCar(2), 7);
    // The number after "kEnum" is the text id, so "kEnum7" gives 7. An absent key and a text such
    // as "nonsense" both give -1.
    EXPECT_EQ(table->entries[0].makerNameId, 7);
    EXPECT_EQ(table->GetDisplayNameId(0), -1);
    // stat0to60ID is kind 0 and statHPID is kind 3. Kind 1 is absent from car 0's section, and its
    // -1 shows that the 9 read just before is not carried over.
    EXPECT_EQ(table->GetStatTextId(0, 0), 9);
    EXPECT_EQ(table->GetStatTextId(0, 1), -1);
    EXPECT_EQ(table->entries[1].makerNameId, -1);
    EXPECT_EQ(table->GetDisplayNameId(1), 12);
    EXPECT_EQ(table->GetStatTextId(1, 3), -1);
    // The position counts from 0 among the cars of the class: 0 and 1 find the two listed cars,
    // and 2 finds nothing because entry 2 has class 7. No car has class 5, although the file asks
    // for it.
    EXPECT_EQ(table->GetNthCarOfClass(1, 0), 0);
    EXPECT_EQ(table->GetNthCarOfClass(1, 1), 1);
    EXPECT_EQ(table->GetNthCarOfClass(1, 2), -1);
    EXPECT_EQ(table->GetNthCarOfClass(5, 0), -1);
}

TEST_F(CarTableTest, AMissingCarListIsAClearError) {
    // The cars' folders are written and stay in place, so the skin counts of 0 below show that
    // they were not read, not that they were absent.
    writeDemo();
    ASSERT_EQ(std::remove((dir / "CARS/Cars.ini").c_str()), 0);
    PRINT_forgetdatafaults();
    DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    EXPECT_FALSE(reload());
    EXPECT_TRUE(out.contains({"Cars.ini", "missing", "no car can be loaded"})) << out.takeText();
    PRINT_forgetdatafaults();
    // The count is that of the accepted cars, so it stays 3 even when nothing could be loaded.
    // Code that walks the table has to expect entries without a name.
    EXPECT_EQ(table->count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(table->GetName(i), "");
        EXPECT_EQ(table->GetCarId(i), -1);
        // The looks of an unnamed car are not looked for.
        EXPECT_EQ(table->entries[i].skinCount, 0);
    }
    EXPECT_EQ(table->FindCarByName("hsvcgts"), -1);
    EXPECT_EQ(table->GetCarName(-1), nullptr);
    EXPECT_EQ(table->GetDisplayNameId(-1), -1);
}

TEST_F(CarTableTest, EntriesOutsideTheTableAreReported) {
    writeDemo();
    reload();
    // 3 is the first index past the three entries in use. The larger ones reach further out, and
    // -1 lies before the table.
    for (int index : {-1, 3, 63, 64, 1000}) {
        SCOPED_TRACE(index);
        // A fresh capture for each index, so a report left from the one before cannot pass for
        // this one's.
        DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
        EXPECT_EQ(table->GetName(index), nullptr);
        EXPECT_TRUE(out.contains({"entry", std::to_string(index), "outside"})) << out.takeText();
        EXPECT_EQ(table->GetCarId(index), -1);
        EXPECT_EQ(table->GetStatTextId(index, 0), 0);
        EXPECT_EQ(table->GetClass(index), 0);
        EXPECT_EQ(table->GetSkinCount(index), 0);
        EXPECT_FALSE(table->IsTrafficCar(index));
        EXPECT_FALSE(table->GetSpareFlag(index));
        // Nothing is returned to check; the call is here to show that a write with a bad index is
        // survived. The getter just above gives false for the same index.
        table->SetSpareFlag(index, true);
        // The odd start value shows that the out parameter is written even when the answer is
        // false: it comes back as 0, not as -5.
        int copied = -5;
        EXPECT_FALSE(table->CheckSkinNumber(index, 0, &copied));
        EXPECT_EQ(copied, 0);
    }
    // A count set past the table is held to it.
    table->count = 500;
    EXPECT_EQ(table->GetName(64), nullptr);
    EXPECT_EQ(table->GetNthCarOfClass(7, 62), -1);
}

// ---------------------------------------------------------------- vehicle.ini

TEST_F(CarTableTest, VehicleIniCases) {
    const IniText demo = DemoVehicleIni("hsvcgts");
    const std::string longText(300, 'r');
    // Each row edits a new copy of car 0's demo file, loads it and checks entry 0. A null report
    // is a strict demand: not one alert may be printed, so these rows also settle which omissions
    // count as normal.
    const struct {
        const char* what;
        std::function<void(IniText*)> change;  // null: no vehicle.ini
        std::function<void(const CarTableEntry&)> check;
        const char* report;  // text the reader must print, or null for silence
    } rows[] = {
        {"no vehicle.ini", nullptr,
         [](const CarTableEntry& e) {
             // These are the values a car has when its file is gone: no skins of any sort, yet
             // usable numbers for the effects.
             EXPECT_EQ(e.skinCount, 0);
             EXPECT_FLOAT_EQ(e.wheelAnimSpeed, 2.5f);
             EXPECT_FLOAT_EQ(e.fresnelScaler, 3.0f);
             EXPECT_FLOAT_EQ(e.splatShadowScale, 0.75f);
             EXPECT_FLOAT_EQ(e.specularHotspotExponent, 40.0f);
             EXPECT_EQ(e.specialSkinPresent, 0);
             EXPECT_EQ(e.specialSkin.colorId, -1);
             EXPECT_EQ(e.copSkinPresent, 0);
             for (const SkinRecord& s : e.skins) EXPECT_EQ(s.colorId, -1);
         },
         "missing"},
        {"missing sections keep the reader's defaults",
         [](IniText* ini) {
             for (const char* s : {"damage", "effects", "driver", "verticalfudge"}) removeSection(ini, s);
         },
         [](const CarTableEntry& e) {
             // The demo file gives 35 and 40 for these two, so the zeros show that the defaults
             // were used. A left-out section is not reported.
             EXPECT_FLOAT_EQ(e.bounceTrunk, 0.0f);
             EXPECT_FLOAT_EQ(e.bounceHood, 0.0f);
             EXPECT_FLOAT_EQ(e.wheelAnimSpeed, 2.5f);
             EXPECT_EQ(e.leftSideDrive, 0);
             EXPECT_EQ(e.skinCount, 2);
         },
         nullptr},
        {"a first skin without specular red: no skins, whatever follows",
         [](IniText* ini) { RemoveIniKey(ini, "skin00", "specular_red"); },
         [](const CarTableEntry& e) {
             // The key specular_red is what marks a skin section as present. Without it in
             // [skin00] the reading ends before it begins, and skin01 is not looked at although it
             // is whole. Its -1 also shows that the record filled by the previous row's load was
             // cleared.
             EXPECT_EQ(e.skinCount, 0);
             EXPECT_EQ(e.skins[1].colorId, -1);
         },
         "has no [skin00]"},
        {"the list ends at the first gap",
         [](IniText* ini) {
             // Skin02 is given its mark while skin01 loses its own. The count of 1 shows that the
             // reader stops at the gap and does not skip over it.
             RemoveIniKey(ini, "skin01", "specular_red");
             SetIniKey(ini, "skin02", "specular_red", "10");
         },
         [](const CarTableEntry& e) { EXPECT_EQ(e.skinCount, 1); }, nullptr},
        {"twenty skins at most",
         [](IniText* ini) {
             // Writes skin00 to skin23, four more than there are records. Each red value equals
             // the skin's number, so a 19 in the last record proves that the first twenty were
             // kept, in order. The surplus is dropped without a report.
             for (int k = 0; k < 24; ++k) {
                 char name[16];
                 snprintf(name, sizeof name, "skin%02d", k);
                 SetIniKey(ini, name, "specular_red", std::to_string(k));
             }
         },
         [](const CarTableEntry& e) {
             EXPECT_EQ(e.skinCount, 20);
             EXPECT_EQ(e.skins[19].specular[0], 19);
         },
         nullptr},
        {"a paint section without a paint name",
         [](IniText* ini) { RemoveIniKey(ini, "paintcolor1", "paintname"); },
         [](const CarTableEntry& e) {
             // The paint name decides for the whole section. Its colour and cost are still in the
             // file, silver and 150 in the demo, but without the name they are ignored and the
             // default text, colour and cost are used together.
             EXPECT_EQ(e.skins[1].paintNameId, 805);
             EXPECT_EQ(e.skins[1].paintColor, 0xFFA000A0u);
             EXPECT_EQ(e.skins[1].paintCost, 100);
         },
         nullptr},
        {"no paint section at all, and a cost of 0",
         [](IniText* ini) {
             removeSection(ini, "paintcolor1");
             SetIniKey(ini, "paintcolor0", "paintcost", "0");
         },
         [](const CarTableEntry& e) {
             EXPECT_EQ(e.skins[1].paintNameId, 805);
             // A cost of 0 is treated like an absent one and becomes 100, so a file cannot make a
             // paint free.
             EXPECT_EQ(e.skins[0].paintCost, 100);
         },
         nullptr},
        {"paint channels outside 0..255 are held to it",
         [](IniText* ini) {
             // 300 is held to 255 (FF) and -4 to 0, while 7 stays. The absent alpha counts as 0
             // and not as opaque, so the packed result is 00 FF 00 07.
             SetIniKey(ini, "paintcolor0", "paintr", "300");
             SetIniKey(ini, "paintcolor0", "paintg", "-4");
             SetIniKey(ini, "paintcolor0", "paintb", "7");
             RemoveIniKey(ini, "paintcolor0", "painta");
         },
         [](const CarTableEntry& e) { EXPECT_EQ(e.skins[0].paintColor, 0x00FF0007u); }, "outside 0..255"},
        {"sun intensity 255, absent, and too large",
         [](IniText* ini) {
             // 255 is the full value and gives 1.0, an absent key gives 0.0, and 1000 is first
             // held to 255 and so gives 1.0 too. Only the last is worth a report.
             SetIniKey(ini, "skin00", "specular_sun_intensity", "255");
             RemoveIniKey(ini, "skin01", "specular_sun_intensity");
             SetIniKey(ini, "skinqr", "specular_sun_intensity", "1000");
         },
         [](const CarTableEntry& e) {
             EXPECT_FLOAT_EQ(e.skins[0].sunIntensity, 1.0f);
             EXPECT_FLOAT_EQ(e.skins[1].sunIntensity, 0.0f);
             EXPECT_FLOAT_EQ(e.specialSkin.sunIntensity, 1.0f);
         },
         "outside 0..255"},
        {"numbers that do not read keep the defaults",
         [](IniText* ini) {
             SetIniKey(ini, "effects", "wheelAnimSpeed", "fast");
             SetIniKey(ini, "skin00", "specular_green", "green");
             SetIniKey(ini, "skin00", "specular_paint_exponent", "x");
         },
         [](const CarTableEntry& e) {
             EXPECT_FLOAT_EQ(e.wheelAnimSpeed, 2.5f);
             // Each value falls back on its own. The skin's specular_red is untouched, so the skin
             // still counts.
             EXPECT_EQ(e.skins[0].specular[1], 200);
             EXPECT_FLOAT_EQ(e.skins[0].paintExponent, 6.0f);
             EXPECT_EQ(e.skinCount, 2);
         },
         "[effects] wheelAnimSpeed is not a number; 2.5 is used"},
        {"numbers that are not finite keep the defaults",
         [](IniText* ini) {
             // The standard conversion accepts "nan" and "inf" as numbers, so it is not enough
             // that the text reads: the result must be finite as well. Otherwise such a value
             // would get into the car's data.
             SetIniKey(ini, "effects", "fresnel_scaler", "nan");
             SetIniKey(ini, "damage", "bouncetrunk", "inf");
             SetIniKey(ini, "skin01", "specular_glass_exponent", "-inf");
         },
         [](const CarTableEntry& e) {
             EXPECT_FLOAT_EQ(e.fresnelScaler, 3.0f);
             EXPECT_FLOAT_EQ(e.bounceTrunk, 0.0f);
             EXPECT_FLOAT_EQ(e.skins[1].glassExponent, 60.0f);
         },
         "is not a number"},
        {"switches: any non-zero int sets them",
         [](IniText* ini) {
             SetIniKey(ini, "driver", "leftsidedrive", "7");
             SetIniKey(ini, "skin01", "addons_enable", "-1");
             SetIniKey(ini, "damage", "disabled", "3");
         },
         [](const CarTableEntry& e) {
             // The two switches are reduced to 0 or 1, so 7 and -1 both become 1. The damage value
             // is not: it keeps the 3 from the file, so it must be tested for non-zero and not
             // compared with 1.
             EXPECT_EQ(e.leftSideDrive, 1);
             EXPECT_EQ(e.skins[1].addOnsEnabled, 1);
             EXPECT_EQ(e.skins[0].addOnsEnabled, 0);
             EXPECT_EQ(e.damageDisabled, 3);
         },
         nullptr},
        {"colour names: known, unknown and long",
         [longText](IniText* ini) {
             SetIniKey(ini, "skin00", "color_id", "light blue");
             SetIniKey(ini, "skin01", "color_id", longText);
             SetIniKey(ini, "skinqr", "color_id", "mauve");
             SetIniKey(ini, "paintcolor0", "paintname", longText);
         },
         [](const CarTableEntry& e) {
             // A colour that is not in the paint table gives -1, however long the text. The same
             // goes for a paint name that is present but does not read, which differs from an
             // absent one: that gives the default text 805.
             EXPECT_EQ(e.skins[0].colorId, 11);
             EXPECT_EQ(e.skins[1].colorId, -1);
             EXPECT_EQ(e.specialSkin.colorId, -1);
             EXPECT_EQ(e.skins[0].paintNameId, -1);
         },
         "[skin01] color_id"},
        {"no special skin",
         [](IniText* ini) { RemoveIniKey(ini, "skinqr", "specular_red"); },
         [](const CarTableEntry& e) {
             EXPECT_EQ(e.specialSkinPresent, 0);
             EXPECT_EQ(e.specialSkin.colorId, -1);
         },
         nullptr},
        {"the cop skin reads no colour",
         [](IniText* ini) {
             SetIniKey(ini, "skincop", "color_id", "blue");
             SetIniKey(ini, "skincop", "specular_blue", "17");
         },
         [](const CarTableEntry& e) {
             // The blue colour is passed over while the specular value 17 from the same section is
             // taken. The paint colour is the default one, as for a regular skin without a paint
             // section.
             EXPECT_EQ(e.copSkinPresent, 1);
             EXPECT_EQ(e.copSkin.colorId, -1);
             EXPECT_EQ(e.copSkin.specular[2], 17);
             EXPECT_EQ(e.copSkin.paintColor, 0xFFA000A0u);
         },
         nullptr},
    };
    writeDemo();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.change) {
            // A copy for each row, so the edits of one row do not reach the next. It also puts the
            // file back after the row that removed it.
            IniText ini = demo;
            r.change(&ini);
            writeCar0("vehicle.ini", ini);
        } else {
            ASSERT_EQ(std::remove((dir / "CARS/hsvcgts/vehicle.ini").c_str()), 0);
        }
        PRINT_forgetdatafaults();
        DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        EXPECT_TRUE(reload());
        r.check(table->entries[0]);
        if (r.report) EXPECT_TRUE(out.contains({r.report})) << out.takeText();
        else EXPECT_TRUE(out.empty()) << out.takeText();
        // The other car is not touched by car 0's file.
        EXPECT_EQ(table->entries[1].skinCount, 2);
    }
    PRINT_forgetdatafaults();
}

// A skin value of car 0's vehicle.ini spoilt (or the file gone): said once,
// naming the file, the key and the value used, and car 0 loads all the same.
TEST_F(CarTableTest, EachDamagedSkinValueIsNamedOnceWithTheValueUsed) {
    using Check = std::function<void(const CarTableEntry&)>;
    // Each row spoils one value only, so exactly one alert can be expected. "Black" with a capital
    // is among the unknown colours: paint names are matched by case, unlike the names of the cars.
    const struct {
        const char *section, *key, *value;  // section null: no vehicle.ini
        std::vector<const char*> said;
        Check check;
    } rows[] = {
        {nullptr, nullptr, nullptr, {"missing", "\"hsvcgts\"", "default skin values"},
         [](const CarTableEntry& e) { EXPECT_EQ(0, e.skinCount); }},
        {"skin00", "color_id", "mauve", {"[skin00] color_id", "mauve", "no paint colour", "(-1)"},
         [](const CarTableEntry& e) { EXPECT_EQ(-1, e.skins[0].colorId); }},
        {"skinqr", "color_id", "Black", {"[skinqr] color_id", "\"Black\"", "no paint colour"},
         [](const CarTableEntry& e) { EXPECT_EQ(-1, e.specialSkin.colorId); }},
        {"skin01", "addons_enable", "yes", {"[skin01] addons_enable", "not a number", "0 is used"},
         [](const CarTableEntry& e) { EXPECT_EQ(0, e.skins[1].addOnsEnabled); }},
        {"skin00", "specular_red", "bright", {"[skin00] specular_red", "not a number", "200 is used"},
         [](const CarTableEntry& e) {
             // It is the presence of specular_red that makes a skin, not whether its value reads.
             // An unreadable red gives the default 200 and the skin stays in the list, whereas a
             // removed key would have ended it.
             EXPECT_EQ(200, e.skins[0].specular[0]);
             EXPECT_EQ(2, e.skinCount) << "the skin is there all the same";
         }},
        {"skin01", "specular_green", "green", {"[skin01] specular_green", "200 is used"},
         [](const CarTableEntry& e) { EXPECT_EQ(200, e.skins[1].specular[1]); }},
        {"skinqr", "specular_blue", "x", {"[skinqr] specular_blue", "220 is used"},
         [](const CarTableEntry& e) { EXPECT_EQ(220, e.specialSkin.specular[2]); }},
        {"skincop", "specular_red", "-", {"[skincop] specular_red", "200 is used"},
         [](const CarTableEntry& e) { EXPECT_EQ(200, e.copSkin.specular[0]); }},
        {"paintcolor1", "paintcost", "cheap", {"[paintcolor1] paintcost", "100 is used"},
         [](const CarTableEntry& e) { EXPECT_EQ(100, e.skins[1].paintCost); }},
        {"damage", "disabled", "no", {"[damage] disabled", "0 is used"},
         [](const CarTableEntry& e) { EXPECT_EQ(0, e.damageDisabled); }},
        {"driver", "leftsidedrive", "left", {"[driver] leftsidedrive", "0 is used"},
         [](const CarTableEntry& e) { EXPECT_EQ(0, e.leftSideDrive); }},
    };
    writeDemo();
    const std::string path = dir / "CARS/hsvcgts/vehicle.ini";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.section ? std::string(r.section) + " " + r.key : "missing");
        if (r.section) {
            // Starts from the demo file again, so the value spoilt by the row before is whole in
            // this one.
            IniText ini = DemoVehicleIni("hsvcgts");
            SetIniKey(&ini, r.section, r.key, r.value);
            writeCar0("vehicle.ini", ini);
        } else {
            ASSERT_TRUE(testsupport::RemoveTree(path));
        }
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        // Loaded twice, with one alert expected, to show that the second load does not repeat it.
        for (int load = 0; load < 2; ++load) EXPECT_TRUE(reload());
        ASSERT_EQ(1u, alert.size()) << alert.takeText();
        EXPECT_NE(std::string::npos, alert[0].find("hsvcgts/vehicle.ini")) << alert[0];
        for (const char* word : r.said) EXPECT_NE(std::string::npos, alert[0].find(word)) << alert[0];
        EXPECT_TRUE(general.empty()) << general.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        r.check(table->entries[0]);
        EXPECT_EQ(2, table->entries[1].skinCount);
    }
    PRINT_forgetdatafaults();
}

// ---------------------------------------------------------------- bounds.ini

TEST_F(CarTableTest, BoundsIniCases) {
    const IniText demo = DemoBoundsIni("hsvcgts");
    // Taken from the text the demo writer produces, so the test does not have to follow when the
    // demo's boxes change.
    const float minX = number(demo, "boundsnormal", "min_x");
    const float maxY = number(demo, "boundsaddon", "max_y");
    // One number is watched in each box. Damage to one box must give 0 there and leave the other
    // box as written. An absent file, section or key is silent; only a value that is there but
    // cannot be used is reported.
    const struct {
        const char* what;
        std::function<void(IniText*)> change;  // null: no bounds.ini
        float normalMinX, addOnMaxY;
        bool reported;
    } rows[] = {
        {"as written", [](IniText*) {}, minX, maxY, false},
        {"no bounds.ini", nullptr, 0.0f, 0.0f, false},
        {"no add-on box", [](IniText* ini) { removeSection(ini, "boundsaddon"); }, minX, 0.0f, false},
        {"a key absent", [](IniText* ini) { RemoveIniKey(ini, "boundsnormal", "min_x"); }, 0.0f, maxY, false},
        {"a number that does not read", [](IniText* ini) { SetIniKey(ini, "boundsnormal", "min_x", "wide"); }, 0.0f,
         maxY, true},
        {"a number that is not finite", [](IniText* ini) { SetIniKey(ini, "boundsaddon", "max_y", "nan"); }, minX,
         0.0f, true},
    };
    writeDemo();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.change) {
            IniText ini = demo;
            r.change(&ini);
            writeCar0("bounds.ini", ini);
        } else {
            ASSERT_EQ(std::remove((dir / "CARS/hsvcgts/bounds.ini").c_str()), 0);
        }
        PRINT_forgetdatafaults();
        DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        reload();
        EXPECT_FLOAT_EQ(table->entries[0].normalBounds[0], r.normalMinX);
        // Index 4 is max_y, the fifth of min x, y, z and max x, y, z.
        EXPECT_FLOAT_EQ(table->entries[0].addOnBounds[4], r.addOnMaxY);
        EXPECT_EQ(out.contains({"bounds.ini", "not a number"}), r.reported) << out.takeText();
        EXPECT_LE(out.size(), 1u) << "the file is named once";
    }
    PRINT_forgetdatafaults();
}

// ---------------------------------------------------------------- skins

TEST_F(CarTableTest, PickSkinCases) {
    // Needs neither files nor the table: the choice depends only on the skin count and the colours
    // set here.
    CarTableEntry e;
    e.skinCount = 4;
    const int colours[] = {2, 5, 2, 8};
    for (int k = 0; k < 4; ++k) e.skins[k].colorId = colours[k];
    e.specialSkin.colorId = 0;
    // A fixed seed makes the draws below the same on each run.
    MATH_seedrandom(11);
    const struct {
        int colour;
        std::set<int> allowed;
    } rows[] = {
        {5, {1}},           // one match
        {2, {0, 2}},        // two matches: one of them at random
        {0, {16}},          // only the special skin has it
        {9, {0, 1, 2, 3}},  // none: any regular skin
    };
    for (const auto& r : rows) {
        std::set<int> seen;
        // Collects the results of 64 draws and compares the whole set, so a skin that should turn
        // up but does not fails the test, just like one that should not. With four skins drawn
        // evenly, the chance of missing one is only about 4 in 100 million.
        for (int draw = 0; draw < 64; ++draw) seen.insert(e.PickSkin(r.colour));
        EXPECT_EQ(seen, r.allowed) << "colour " << r.colour;
    }
    // A car with no regular skin does not divide by its skin count.
    e.skinCount = 0;
    DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    // With no match the choice is made among the regular skins, and with none of them it falls
    // back to 0 and says so. The special skin is still found by its colour, since it is not part
    // of the count.
    EXPECT_EQ(e.PickSkin(9), 0);
    EXPECT_EQ(e.PickSkin(0), 16);
    EXPECT_TRUE(out.contains({"no skins"})) << out.takeText();
    // A negative count is treated as none, even for a colour that the records still hold.
    e.skinCount = -3;
    EXPECT_EQ(e.PickSkin(2), 0);
    e.skinCount = 99;  // held to the 20 records
    for (int draw = 0; draw < 64; ++draw) EXPECT_LT(e.PickSkin(9), kCarRegularSkins);
}

TEST_F(CarTableTest, SkinRecordsByNumberAndCar) {
    writeDemo();
    reload();
    // Addresses are compared from here on, not contents: two skins can hold equal values, and only
    // the address shows which record was picked.
    const CarTableEntry& e = table->entries[1];
    EXPECT_EQ(&table->GetSkinRecord(1, 16), &e.specialSkin);
    EXPECT_EQ(&table->GetSkinRecord(1, 15), &e.copSkin);
    EXPECT_EQ(&table->GetSkinRecord(1, 1), &e.skins[1]);
    // The number is not checked against the car's two skins: any regular record can be asked for,
    // even an unfilled one. CheckSkinNumber() below is the stricter test.
    EXPECT_EQ(&table->GetSkinRecord(1, 19), &e.skins[19]);
    // A car not in the table: entry 0's skin 0.
    EXPECT_EQ(&table->GetSkinRecord(9, 16), &table->entries[0].skins[0]);
    EXPECT_EQ(&table->GetSkinRecord(-1, 0), &table->entries[0].skins[0]);
    // A skin number that is no skin: skin 0, reported.
    for (int skin : {-1, 20, 21, 1000}) {
        DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
        EXPECT_EQ(&table->GetSkinRecord(1, skin), &e.skins[0]) << skin;
        EXPECT_EQ(e.GetSkinColorId(skin), e.skins[0].colorId);
        EXPECT_TRUE(out.contains({"no skin", std::to_string(skin)})) << out.takeText();
    }
    table->entries[1].skins[1].addOnsEnabled = 1;
    EXPECT_TRUE(table->AreAddOnsEnabled(1, 1));
    EXPECT_FALSE(table->AreAddOnsEnabled(1, 0));
    EXPECT_FALSE(table->AreAddOnsEnabled(7, 1));
    int copied = -1;
    EXPECT_TRUE(table->CheckSkinNumber(1, 1, &copied));
    EXPECT_EQ(copied, 1);
    // Car 1 has two skins, so 2 is the first number refused, although GetSkinRecord() would hand
    // out a record for it.
    EXPECT_FALSE(table->CheckSkinNumber(1, 2, &copied));
    EXPECT_FALSE(table->CheckSkinNumber(1, -1, &copied));
}

// ---------------------------------------------------------------- flags

TEST_F(CarTableTest, TrafficLockedPoliceAndSpareFlags) {
    writeDemo();
    reload();
    // The demo's third car is its traffic car.
    EXPECT_EQ(table->CountTrafficCars(), 1);
    EXPECT_EQ(table->GetNthTrafficCarId(0), 2);
    EXPECT_EQ(table->GetNthTrafficCarId(1), -1);
    for (int id : {0, 1}) {
        EXPECT_FALSE(table->IsCarIdLocked(id));
        EXPECT_TRUE(table->IsAIUsable(id));
        EXPECT_TRUE(table->IsPoliceCar(id));  // the demo cars have cop skins
    }
    // The flags are changed in the entries themselves: the queries below read them at each call,
    // so no reload is needed. Car 1 becomes traffic, and car 0 becomes locked and loses its cop
    // skin.
    table->entries[1].traffic = 1;
    table->entries[0].lockedByDefault = 1;
    table->entries[0].copSkinPresent = 0;
    EXPECT_EQ(table->CountTrafficCars(), 2);
    // Counted in entry order, so car 1 now comes before car 2, which was the first until here.
    EXPECT_EQ(table->GetNthTrafficCarId(0), 1);
    EXPECT_EQ(table->GetNthTrafficCarId(1), 2);
    EXPECT_EQ(table->GetNthTrafficCarId(2), -1);
    EXPECT_TRUE(table->IsTrafficCar(1));
    EXPECT_TRUE(table->IsTrafficCarId(1));
    EXPECT_FALSE(table->IsTrafficCarId(0));
    EXPECT_FALSE(table->IsTrafficCarId(5));
    EXPECT_TRUE(table->IsCarIdLocked(0));
    // Car 1 is locked by being traffic alone, with no lock of its own. Car 0 is locked by its own
    // flag and yet can be driven by the AI, so the lock does not decide that; being traffic does.
    EXPECT_TRUE(table->IsCarIdLocked(1));
    EXPECT_TRUE(table->IsAIUsable(0));
    EXPECT_FALSE(table->IsAIUsable(1));
    EXPECT_FALSE(table->IsPoliceCar(0));
    EXPECT_FALSE(table->IsCarIdLocked(5));
    // An id that is not in the table is neither locked nor usable, so "not locked" alone does not
    // mean that a car exists.
    EXPECT_FALSE(table->IsAIUsable(5));

    table->SetSpareFlag(0, true);
    table->SetSpareFlagOfCar(1, true);
    EXPECT_TRUE(table->GetSpareFlag(0));
    EXPECT_TRUE(table->GetSpareFlagOfCar(1));
    // Clears by name, again without regard to case, the flag that was set by car id: all three
    // setters reach the same field.
    table->SetSpareFlagByName("TS50", false);
    EXPECT_FALSE(table->GetSpareFlag(1));
    EXPECT_EQ(table->GetEntryIndexByName("Hsvcgts"), 0);
    EXPECT_EQ(table->GetEntryIndexByName("none"), -1);
    EXPECT_EQ(table->GetEntryIndexById(1), 1);
    // The two lookups fail differently: an unknown name gives -1, but an unknown id gives entry 0,
    // which cannot be told from a real hit.
    EXPECT_EQ(table->GetEntryIndexById(40), 0);
    EXPECT_FLOAT_EQ(table->GetVerticalFudge(1), 0.0f);
    // An unknown car gives 0, not the 2.5 that a car without a vehicle.ini would have.
    EXPECT_FLOAT_EQ(table->GetWheelAnimSpeed(40), 0.0f);
}

// ---------------------------------------------------------------- manager

class VehicleManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGameHeap(); }
    // The manager is put in its slot because GetCarTable() and the graphics code find it there.
    // The game rules go in first; they hold the detail setting and the player profile that the
    // tests use.
    void SetUp() override {
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        vehicles = new ("VehicleManager", CLASS_LEVEL) VehicleManager();
        gSystemManager->SetSlot(SLOT_VEHICLEMANAGER, vehicles);
    }
    void TearDown() override {
        // Puts the graphics hooks back before the systems they ask are destroyed, so that one
        // test's hooks do not reach the next.
        ResetGraphicsNeighbours();
        ReleaseAllCachedIniFiles();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
    }
    GameRules* rules = nullptr;
    VehicleManager* vehicles = nullptr;
};

TEST_F(VehicleManagerTest, ConstructionDefaults) {
    const VehicleManager& v = *vehicles;
    // There is no list until LevelInit() or FrontEndInit() makes one, so the count of 0 goes with
    // a null pointer here.
    EXPECT_EQ(v.GetVehicleList(), nullptr);
    EXPECT_EQ(v.GetVehicleCount(), 0);
    EXPECT_EQ(v.mEnvMapMode, 2);
    EXPECT_EQ(v.mDamageDetail, 1);
    EXPECT_EQ(v.mDriverDetail, 1);
    EXPECT_EQ(v.mSpareSwitch, 1);
    EXPECT_EQ(v.mWidgetReflection, 1);
    EXPECT_TRUE(v.IsInFrontEnd());
    EXPECT_EQ(v.mDrawOwnCar, 1);
    EXPECT_FLOAT_EQ(v.mDetailCeiling, 100.0f);
    EXPECT_FLOAT_EQ(v.mBaseDetailCeiling, 100.0f);
    // The global lookup gives the table inside the manager, not one of its own, so loading through
    // either fills the same entries.
    EXPECT_EQ(GetCarTable(), &vehicles->mCarTable);
}

TEST_F(VehicleManagerTest, DetailLevels) {
    const struct {
        int level;
        bool frontEnd;
        int env, damage, driver, shader, spare, widget;
        float ceiling;
    } rows[] = {
        {0, false, 0, 0, 0, 2, 0, 0, 65.0f},  {1, false, 1, 0, 0, 1, 1, 0, 65.0f},
        {2, false, 1, 0, 1, 0, 1, 0, 100.0f}, {3, false, 1, 1, 1, 0, 1, 1, 100.0f},
        {4, false, 2, 1, 1, 0, 1, 1, 100.0f}, {0, true, 1, 1, 1, 0, 1, 1, 100.0f},  // the menus use level 3
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.level);
        // Set before LevelInit(), which applies the detail level: in the menus the setting is
        // passed over, so the last row asks for 0 and gets the values of level 3.
        vehicles->mFrontEnd = r.frontEnd;
        rules->SetSetting(kSettingCarDetail, r.level);
        vehicles->LevelInit();
        const VehicleManager& v = *vehicles;
        EXPECT_EQ(v.mEnvMapMode, r.env);
        EXPECT_EQ(v.mDamageDetail, r.damage);
        EXPECT_EQ(v.mDriverDetail, r.driver);
        EXPECT_EQ(v.mShaderVariant, r.shader);
        EXPECT_EQ(v.mSpareSwitch, r.spare);
        EXPECT_EQ(v.mWidgetReflection, r.widget);
        EXPECT_FLOAT_EQ(v.mBaseDetailCeiling, r.ceiling);
        // Takes the list down again, so each row starts its level without one.
        vehicles->LevelDeInit();
    }
    // Levels outside 0..4 change nothing.
    vehicles->mFrontEnd = 0;
    rules->SetSetting(kSettingCarDetail, 0);
    vehicles->ApplyDetailLevel();
    for (int level : {5, -1, 1000}) {
        rules->SetSetting(kSettingCarDetail, level);
        vehicles->ApplyDetailLevel();
        EXPECT_EQ(vehicles->mShaderVariant, 2) << level;
        EXPECT_FLOAT_EQ(vehicles->mBaseDetailCeiling, 65.0f) << level;
    }
}

TEST_F(VehicleManagerTest, TheVehicleListHoldsSixteen) {
    DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    // Without a list the call is refused with null and a report; it does not make a list by
    // itself.
    EXPECT_EQ(vehicles->AddVehicle(0, 0), nullptr);  // no list outside a race and the menus
    EXPECT_TRUE(out.contains({"no list"})) << out.takeText();
    vehicles->LevelInit();
    ASSERT_NE(vehicles->GetVehicleList(), nullptr);
    Vehicle* added[16];
    for (int i = 0; i < 16; ++i) {
        // Car ids alternate between 0 and 1 and skins run through 0, 1, 2, so neighbours differ
        // and a mix-up of places would be seen.
        added[i] = vehicles->AddVehicle(i % 2, i % 3);
        ASSERT_NE(added[i], nullptr) << i;
        // The vehicles lie side by side in one array and are handed out in order, which is why the
        // pointers kept here stay good while others are added.
        EXPECT_EQ(added[i], vehicles->GetVehicleList() + i);
        EXPECT_EQ(added[i]->mCarId, i % 2);
        EXPECT_EQ(added[i]->mSkin, i % 3);
    }
    // Empties the capture, so the report looked for next can only come from the call that follows.
    out.clear();
    EXPECT_EQ(vehicles->AddVehicle(1, 0), nullptr);
    EXPECT_TRUE(out.contains({"no room"})) << out.takeText();
    EXPECT_EQ(vehicles->GetVehicleCount(), 16);

    vehicles->UpdateAll();
    vehicles->LevelReset();
    vehicles->CreateAllDrivers();
    for (Vehicle* v : added) {
        EXPECT_EQ(v->mUpdates, 1);
        EXPECT_EQ(v->mResets, 1);
        EXPECT_FALSE(v->HasDriver()) << "no car files: no skeleton to seat a driver in";
    }
    vehicles->RemoveAllDrivers();
    EXPECT_FALSE(added[3]->HasDriver());
    // Cars 1, 3, 5 and so on share this id; the first in the list is returned.
    EXPECT_EQ(vehicles->FindVehicleByCar(1), added[1]);
    EXPECT_EQ(vehicles->FindVehicleByCar(7), nullptr);

    // The last one added goes first; one removed out of turn leaves the
    // ones after it in place and in use.
    vehicles->RemoveVehicle(added[15]);
    EXPECT_EQ(vehicles->GetVehicleCount(), 15);
    // The count is the end of the used part of the list, not the number of cars in use. A gap in
    // the middle leaves it at 15, so a loop over the list has to check mInUse.
    vehicles->RemoveVehicle(added[3]);
    EXPECT_EQ(vehicles->GetVehicleCount(), 15);
    EXPECT_TRUE(added[14]->mInUse);
    vehicles->UpdateAll();
    // The update went past the gap: the car behind it was updated again, and the removed one still
    // has its single update from before.
    EXPECT_EQ(added[14]->mUpdates, 2);
    EXPECT_EQ(added[3]->mUpdates, 1);
    out.clear();
    // None of the three may lower the count. A second removal that did would cut off the car at
    // the end, which is still in use.
    vehicles->RemoveVehicle(added[3]);   // twice
    vehicles->RemoveVehicle(added[15]);  // past the count
    vehicles->RemoveVehicle(nullptr);
    EXPECT_EQ(vehicles->GetVehicleCount(), 15);
    EXPECT_TRUE(out.contains({"not in use"})) << out.takeText();
    // Taken from the end, each removal lowers the count by one. When index 4 goes, the free place
    // at 3 has become the last one and is dropped too, so the count falls from 4 to 3.
    for (int i = 14; i >= 4; --i) vehicles->RemoveVehicle(added[i]);
    EXPECT_EQ(vehicles->GetVehicleCount(), 3);  // the gap at 3 closes with them

    // Rebuilding empties the list but leaves one in place, so cars can be added at once.
    // LevelDeInit() takes the list itself away.
    vehicles->RebuildVehicleList();
    EXPECT_EQ(vehicles->GetVehicleCount(), 0);
    ASSERT_NE(vehicles->GetVehicleList(), nullptr);
    vehicles->LevelDeInit();
    EXPECT_EQ(vehicles->GetVehicleList(), nullptr);
    EXPECT_EQ(vehicles->GetVehicleCount(), 0);
}

TEST_F(VehicleManagerTest, FrontEndKeepsAListThatExists) {
    vehicles->FrontEndInit();
    Vehicle* list = vehicles->GetVehicleList();
    ASSERT_NE(list, nullptr);
    Vehicle* car = vehicles->AddVehicle(1, 16);
    // A second start of the menus must not replace the list, or the pointers to the cars already
    // in it would be left hanging.
    vehicles->FrontEndInit();
    EXPECT_EQ(vehicles->GetVehicleList(), list);
    EXPECT_EQ(vehicles->GetVehicleCount(), 1);
    EXPECT_TRUE(car->mInUse);
    vehicles->FrontEndDeInit();
    EXPECT_EQ(vehicles->GetVehicleList(), nullptr);
    vehicles->FrontEndDeInit();  // without a list: still safe
    EXPECT_EQ(vehicles->GetVehicleCount(), 0);
}

TEST_F(VehicleManagerTest, LoadingUnlocksTheListedRaceCarsInTheFirstProfile) {
    testsupport::TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteDemoCars(dir / "CARS", &error)) << error;
    PlayerProfile* profile = rules->GetDriverProfile(0);
    // Cleared first, so that the ones found below can only come from the load.
    memset(profile->mCarUnlocked, 0, sizeof profile->mCarUnlocked);
    // Loading reaches past the table into the game rules: listed cars are unlocked in the first
    // profile, except for traffic cars.
    ASSERT_TRUE(GetCarTable()->LoadFrom((dir / "CARS/").c_str()));
    EXPECT_EQ(profile->mCarUnlocked[0], 1);
    EXPECT_EQ(profile->mCarUnlocked[1], 1);
    EXPECT_EQ(profile->mCarUnlocked[2], 0) << "the traffic car stays locked";
}

TEST_F(VehicleManagerTest, PostInitReadsTheCarsFolderOfThePaths) {
    testsupport::TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteDemoCars(dir / "CARS", &error)) << error;
    auto* paths = new ("PathSystem", CLASS_LEVEL) PathSystem();
    gSystemManager->SetSlot(SLOT_PATH, paths);
    // Place 8 is the path PostInit() takes the cars from. The slash at the end belongs to it.
    const int n = snprintf(paths->mPaths[8], kPathLength, "%s/CARS/", dir.path().c_str());
    // snprintf returns the length it needed, not the length written, so this check shows that the
    // path was not cut short.
    ASSERT_LT(n, kPathLength);
    vehicles->PostInit();
    EXPECT_EQ(GetCarTable()->FindCarByName("ts50"), 1);
    EXPECT_EQ(GetCarTable()->GetSkinCount(0), 2);

    // Without the file: a clear report, and no car to find.
    ASSERT_EQ(std::remove((dir / "CARS/Cars.ini").c_str()), 0);
    // Without this the second PostInit() could be served the list cached by the first, and the
    // removal would go unseen.
    ReleaseAllCachedIniFiles();
    PRINT_forgetdatafaults();
    DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    vehicles->PostInit();
    EXPECT_TRUE(out.contains({"Cars.ini", "missing"})) << out.takeText();
    PRINT_forgetdatafaults();
    // The car found after the first load is gone again: a failed load clears the entries and does
    // not leave the old ones standing.
    EXPECT_EQ(GetCarTable()->FindCarByName("ts50"), -1);
}

TEST_F(VehicleManagerTest, GraphicsReadsTheFrontEndMark) {
    // The reset also installs the default hook, the one that asks the vehicle manager, so it is
    // there without any setup by the test.
    ResetGraphicsNeighbours();
    GraphicsNeighbours& n = GetGraphicsNeighbours();
    ASSERT_NE(n.inFrontEnd, nullptr);
    vehicles->mFrontEnd = 1;
    EXPECT_TRUE(n.inFrontEnd());
    vehicles->mFrontEnd = 0;
    EXPECT_FALSE(n.inFrontEnd());
    // Only empties the slot; the manager itself lives on through the test's own pointer.
    gSystemManager->SetSlot(SLOT_VEHICLEMANAGER, nullptr);
    EXPECT_TRUE(n.inFrontEnd());  // no manager: the menus
    EXPECT_EQ(GetCarTable(), nullptr);
    // Put back so that TearDown() finds the manager in its slot and destroys it with the others.
    gSystemManager->SetSlot(SLOT_VEHICLEMANAGER, vehicles);
}

}  // namespace
