// Damaged or missing AI data is said out loud: "AIRacers.ini",
// "AIChaseDefs.ini", "racetune.ini" and "aipaths.dat", each missing, empty, cut short or full
// of garbage, are named on exactly one line of the alert channel (which a
// normal run keeps on) with what the game does instead, never through an
// assertion box.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Source/AI/Appearance.h"
#include "Source/AI/Protos.h"
#include "Source/AI/Pursuit/ChaseDefs.h"
#include "Source/AI/Road/AIPaths.h"
#include "Source/AI/Tuning.h"
#include "Source/Core/IniLayer.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demoai.h"
#include "tools/demo/demoaipaths.h"
#include "tools/formats/aiini.h"
#include "tools/formats/aipaths.h"

namespace {

using testsupport::Damage;
using testsupport::Damaged;

// Each test works in a fresh directory holding the whole set of demo files, so it can spoil one
// and still have good neighbours. The ini cache and the memory of faults already said outlive a
// test, which is why set-up and tear-down both reset state rather than trusting the test before.
class AIDataFaults : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        std::string error;
        ASSERT_TRUE(aiini::WriteDemoAIFiles(dir.path(), &error)) << error;
        ASSERT_TRUE(WriteDemoAiPaths(dir.path(), &error)) << error;
        // A fault that has been said stays quiet until this call. Without it, a file named in an
        // earlier test could print nothing here and the count of one line would fail.
        PRINT_forgetdatafaults();
    }
    void TearDown() override {
        ReleaseAllCachedIniFiles();
        PRINT_forgetdatafaults();
    }
    // gtest builds a new fixture for each test, so the directory exists before SetUp writes into
    // it and no spoilt file reaches the next test.
    testsupport::TempDir dir{"qrz_aidata"};
};

// Loads each file whole first and expects silence, then runs through the damages, loading twice
// per damage and expecting a single line from the pair.
TEST_F(AIDataFaults, EachDamagedFileIsNamedOnceWithWhatTheGameDoesInstead) {
    using Load = void (*)(const std::string& path);
    // The four readers differ in target type and arguments, so each is wrapped behind one
    // signature. The lambdas capture nothing, which lets them turn into the plain function pointer
    // Load, and each builds its own target so that no load sees the result of another.
    const struct {
        const char* file;
        Load load;
    } loaders[] = {
        {"AIRacers.ini",
         [](const std::string& path) {
             AI::ProtoTable table;
             AI::LoadProtosFrom(path.c_str(), &table);
             // The prototypes are destroyed by hand before the table leaves scope, so that loading
             // twice in a row does not leave two sets behind.
             table.DestroyAll();
         }},
        {"AIChaseDefs.ini",
         [](const std::string& path) {
             AI::ChaseDefs defs;
             defs.LoadFrom(path.c_str(), 1);
         }},
        {"racetune.ini",
         [](const std::string& path) {
             // The braces zero the tuning, so the reader never starts from indeterminate values
             // when the file gives it nothing.
             AI::Tuning tuning{};
             AI::LoadTuningFrom(path.c_str(), &tuning, 1, false);
         }},
        {"aipaths.dat",
         [](const std::string& path) {
             auto layers = std::make_unique<AI::RoadLayers>();
             layers->Load(path.c_str());
         }},
    };
    for (const auto& loader : loaders) {
        const std::string file = loader.file;
        const std::string path = dir / file;
        // Every damage is applied to this one good copy, not to what the last round left on disk,
        // so damages do not pile up.
        const std::string good = dir.read(file);
        ASSERT_FALSE(good.empty()) << file;
        // Compares the last four characters: "AIRacers.ini" has 12, so the comparison starts at 8.
        // The subtraction needs a name of at least four characters, which holds for the four in
        // the table.
        const bool ini = file.compare(file.size() - 4, 4, ".ini") == 0;
        {
            // The control load. The block ends this capture before the damaged rounds open theirs.
            // The message after << is evaluated only when the expectation fails, so front() is not
            // called on an empty capture.
            testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
            loader.load(path);
            EXPECT_TRUE(printed.empty()) << file << ": " << printed.front();
        }
        for (Damage damage : testsupport::kEveryDamage) {
            SCOPED_TRACE(file + " " + testsupport::DamageName(damage));
            // A missing file has no contents to write, so it is removed instead. The next round's
            // write, or the restore after the loop, puts it back.
            if (damage == Damage::kMissing) ASSERT_TRUE(testsupport::RemoveTree(path));
            else ASSERT_TRUE(dir.write(file, Damaged(good, damage, ini)));
            // Both resets belong between the write and the load. A cached ini file would answer
            // with the text of the round before, and a remembered fault would keep the new damage
            // silent.
            ReleaseAllCachedIniFiles();
            PRINT_forgetdatafaults();
            // Catches warnings for the whole round, so that a reader which raises one instead of
            // printing to the alert channel fails the test below.
            testsupport::WarningCapture warnings;
            testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
            // Read at every level start: said once.
            loader.load(path);
            loader.load(path);
            // This asserts rather than expects because the checks below index printed[0], which
            // needs a line to be there.
            ASSERT_EQ(printed.size(), 1u) << printed.takeText();
            EXPECT_NE(printed[0].find(file), std::string::npos) << printed[0];
            EXPECT_NE(printed[0].find("; "), std::string::npos) << "says what the game does instead: " << printed[0];
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        }
        ASSERT_TRUE(dir.write(file, good));
    }
}

// The AI's ini files cut at or before a section, cut in the middle of a line
// or with values emptied, or a racer section without its type ahead of the
// others: named once, with what the game does instead.
TEST_F(AIDataFaults, EachCutOrEmptiedAIFileIsNamedOnce) {
    using Load = void (*)(const std::string& path);
    // Named here, not written into the table, because the whole files are read through the same
    // two functions again at the end of the test.
    const Load racers = [](const std::string& path) {
        AI::ProtoTable table;
        AI::LoadProtosFrom(path.c_str(), &table);
        table.DestroyAll();
    };
    const Load chase = [](const std::string& path) {
        AI::ChaseDefs defs;
        defs.LoadFrom(path.c_str(), 1);
    };
    // The spoiler is a std::function because some of them carry a captured damage, which a plain
    // function pointer cannot hold. The loader captures nothing and stays a pointer.
    struct Case {
        const char* file;
        Load load;
        std::string what;
        std::function<std::string(const std::string&)> spoil;
    };
    std::vector<Case> cases;
    // Crosses the two files with each record damage, so n damages give 2n cases. The damage is
    // captured by value because the spoiler runs long after this loop variable has gone.
    for (const auto& [file, load] : {std::pair{"AIRacers.ini", racers}, std::pair{"AIChaseDefs.ini", chase}})
        for (Damage damage : testsupport::kIniRecordDamage)
            cases.push_back({file, load, testsupport::DamageName(damage),
                             [damage](const std::string& good) { return Damaged(good, damage, true); }});
    // Every section of the police file counts.
    cases.push_back({"AIChaseDefs.ini", chase, "cut before its last section", [](const std::string& good) {
                         return Damaged(good, Damage::kCutBeforeLastSection, true);
                     }});
    // The racers' reading ends at the first section without a type.
    cases.push_back({"AIRacers.ini", racers, "a section without its type", [](const std::string& good) {
                         std::string text = good;
                         // Looks for the first "type" after the header of entity9, so the types of
                         // earlier sections stay. The erase takes in the newline: with the word at
                         // 100 and the newline at 115 it removes 115 + 1 - 100 = 16 characters.
                         const size_t at = text.find("type", text.find("[entity9]"));
                         text.erase(at, text.find('\n', at) + 1 - at);
                         return text;
                     }});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.what);
        const std::string path = dir / c.file;
        const std::string good = dir.read(c.file);
        ASSERT_FALSE(good.empty());
        const std::string spoilt = c.spoil(good);
        // A spoiler that changed nothing would have the test waiting for a fault in a whole file,
        // so that is caught here and not read as a silent loader.
        ASSERT_NE(spoilt, good);
        ASSERT_TRUE(dir.write(c.file, spoilt));
        ReleaseAllCachedIniFiles();
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        c.load(path);
        c.load(path);  // read again at the next level start: said once
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        const std::vector<std::string> lines = printed.take();
        // The lines are taken out and the good file put back before the checks, because the
        // continue below leaves the round early and the next case reads its good text from this
        // same file.
        ASSERT_TRUE(dir.write(c.file, good));
        EXPECT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        // Gives up on this case alone; lines[0] below needs a line to exist, and the remaining
        // cases should still run.
        if (lines.size() != 1) continue;
        EXPECT_NE(lines[0].find(c.file), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("; "), std::string::npos) << "says what the game does instead: " << lines[0];
    }
    // The whole files say nothing.
    ReleaseAllCachedIniFiles();
    // Clears what the last case left behind, so silence below means the files are whole and not
    // that their faults were already said.
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    racers(dir / "AIRacers.ini");
    chase(dir / "AIChaseDefs.ini");
    EXPECT_TRUE(printed.empty()) << printed.front();
}

// A value of the demo's racer file spoilt: the file is named once with the
// section, the key and what the game uses instead, and the prototypes carry
// that value. The rest of the file reads as before.
TEST_F(AIDataFaults, EachDamagedRacerValueIsNamedOnceWithTheValueUsed) {
    using Check = std::function<void(const AI::ProtoTable&)>;
    // Searches by id, not by position, because a skipped section shifts the positions: without
    // entity4, the prototype with id 5 sits one place lower.
    auto byId = [](const AI::ProtoTable& t, int id) -> AI::Proto* {
        for (int i = 0; i < t.count; ++i)
            if (t.Get(i)->GetId() == id) return t.Get(i);
        return nullptr;
    };
    // Gives null both for an id that is absent and for a prototype that is not a racer. The checks
    // assert on it before they dereference it.
    auto racer = [byId](const AI::ProtoTable& t, int id) -> const AI::RacerAttributes* {
        AI::Proto* p = byId(t, id);
        AI::AIRacerProto* r = p ? p->AsRacerProto() : nullptr;
        return r ? &r->mAttributes : nullptr;
    };
    auto traffic = [byId](const AI::ProtoTable& t) -> const AI::TrafficCarProto* {
        AI::Proto* p = byId(t, 5);
        return p ? p->AsTrafficProto() : nullptr;
    };
    // Each row spoils one key, gives a fragment the printed line must hold, and checks the value
    // the prototype ends up with. Numbers out of range are not treated alike: skill 12 comes down
    // to 10 and -3 up to 0, while a traffic speed of 900 falls back to 55 mph, about 24.6 m/s.
    const struct {
        const char *section, *key, *value, *said;
        Check check;
    } cases[] = {
        {"entity1", "skill", "fast", "skill 0 is used",
         [&](const AI::ProtoTable& t) { ASSERT_TRUE(racer(t, 1)); EXPECT_EQ(0, racer(t, 1)->skill); }},
        {"entity3", "skill", "12", "skill 10 is used",
         [&](const AI::ProtoTable& t) { ASSERT_TRUE(racer(t, 3)); EXPECT_EQ(10, racer(t, 3)->skill); }},
        {"entity1", "skill", "-3", "skill 0 is used",
         [&](const AI::ProtoTable& t) { ASSERT_TRUE(racer(t, 1)); EXPECT_EQ(0, racer(t, 1)->skill); }},
        {"entity2", "style", "wild", "style 0",
         [&](const AI::ProtoTable& t) { ASSERT_TRUE(racer(t, 2)); EXPECT_EQ(0, racer(t, 2)->style); }},
        {"entity3", "attitude", "furious", "attitude 0",
         [&](const AI::ProtoTable& t) { ASSERT_TRUE(racer(t, 3)); EXPECT_EQ(0, racer(t, 3)->attitude); }},
        {"entity1", "color", "plaid", "any colour",
         [&](const AI::ProtoTable& t) { ASSERT_TRUE(racer(t, 1)); EXPECT_EQ(-1, racer(t, 1)->colour); }},
        {"entity2", "car", "tank", "no model",
         [&](const AI::ProtoTable& t) {
             AI::Proto* p = byId(t, 2);
             ASSERT_TRUE(p && p->AsRacerProto());
             EXPECT_EQ(-1, p->AsRacerProto()->mDescription.model);
         }},
        {"entity2", "skin", "skin99", "skin00 stands in",
         [&](const AI::ProtoTable& t) {
             AI::Proto* p = byId(t, 2);
             ASSERT_TRUE(p && p->AsRacerProto());
             EXPECT_EQ(0, p->AsRacerProto()->mDescription.skin);
         }},
        {"entity1", "HonkAngry", "BA7", "no horn",
         [&](const AI::ProtoTable& t) {
             AI::Proto* p = byId(t, 1);
             ASSERT_TRUE(p && p->AsRacerProto());
             // One bad character drops the whole horn: "BA7" leaves an empty string, not "BA".
             EXPECT_STREQ("", p->AsRacerProto()->mDescription.horns[AI::kHornAngry]);
         }},
        {"entity5", "speed", "900", "55 mph is used",
         [&](const AI::ProtoTable& t) {
             ASSERT_TRUE(traffic(t));
             EXPECT_FLOAT_EQ(55.0f * AI::kMetresPerSecondPerMph, traffic(t)->mTraffic.speed);
         }},
        {"entity5", "delay", "soon", "no delay",
         [&](const AI::ProtoTable& t) { ASSERT_TRUE(traffic(t)); EXPECT_EQ(0.0f, traffic(t)->mTraffic.delay); }},
        {"entity6", "maxspeed", "-40", "300 mph is used",
         [&](const AI::ProtoTable& t) {
             AI::Proto* p = byId(t, 6);
             ASSERT_TRUE(p && p->AsHelicopterProto());
             EXPECT_NEAR(300.0f * AI::kMetresPerSecondPerMph, p->AsHelicopterProto()->mMaxSpeed, 0.01f);
         }},
        {"entity4", "type", "Blimp", "skipped",
         [&](const AI::ProtoTable& t) {
             // An unknown type loses just its own section and entity5 after it is still read,
             // unlike a section with no type at all, which ends the reading.
             EXPECT_EQ(nullptr, byId(t, 4));
             EXPECT_NE(nullptr, byId(t, 5)) << "reading goes on";
         }},
    };
    const IniText demo = aiini::DemoAIRacersIni();
    const std::string path = dir / "AIRacers.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key + " = " + c.value);
        // A copy for each case, so that one spoilt key is the sole difference from the demo's
        // file.
        IniText damaged = demo;
        SetIniKey(&damaged, c.section, c.key, c.value);
        ASSERT_TRUE(dir.write("AIRacers.ini", BuildIniText(damaged)));
        ReleaseAllCachedIniFiles();
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture alert{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        // Also listens on the general channel, so the same fault printed there a second time would
        // be noticed.
        testsupport::DeviceCapture general{PRINTDEV_DEBUGGER, PRINTCH_GENERAL};
        for (int load = 0; load < 2; ++load) {  // read at every level start
            AI::ProtoTable table;
            // The result equals the number of sections even in the case where one is skipped, so
            // it is not the number of prototypes kept in the table.
            EXPECT_EQ(int(demo.size()), AI::LoadProtosFrom(path.c_str(), &table));
            // An ASSERT that fails inside the check returns from that lambda alone, so DestroyAll
            // below still runs. The second load is there for the count of printed lines.
            if (load == 0) c.check(table);
            table.DestroyAll();
        }
        ASSERT_EQ(1u, alert.size()) << alert.takeText();
        EXPECT_TRUE(alert.contains({"AIRacers.ini", c.section, c.key, c.value, c.said})) << alert[0];
        EXPECT_TRUE(general.empty()) << general.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
}

}  // namespace
