// The demo's hand-written ini files (content/demo, content/exe): packed
// without their comments and with CR LF line ends, and read back by the
// fixtures' helpers as exactly what the packed file holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TempDir.h"
#include "tools/demo/demoai.h"
#include "tools/demo/democarini.h"
#include "tools/demo/democontrollers.h"
#include "tools/demo/demolod.h"
#include "tools/formats/aiini.h"
#include "tools/demo/democameras.h"
#include "tools/formats/initext.h"
#include "tools/formats/controllers.h"
#include "tools/demo/democontent.h"
#include "tools/formats/lodini.h"

namespace {

// Binary mode keeps each CR LF as it is on disk. A file that can't be opened reads as an empty
// string, so callers have to test for that themselves.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DemoContent : public ::testing::Test {
protected:
    // Packs once for the whole suite into one temporary folder, demo files under demo and exe
    // files under exe. The tests only read from it, so their order doesn't matter.
    static void SetUpTestSuite() {
        packed = new testsupport::TempDir("qrz_democontent");
        std::string error;
        ASSERT_TRUE(democontent::PackDemoFiles(packed->path() + "/demo", &error)) << error;
        ASSERT_TRUE(democontent::PackExeFiles(packed->path() + "/exe", &error)) << error;
    }
    static void TearDownTestSuite() {
        delete packed;
        packed = nullptr;
    }
    static std::string Packed(const std::string& rel) { return ReadFile(packed->path() + "/" + rel); }
    static testsupport::TempDir* packed;
};
testsupport::TempDir* DemoContent::packed = nullptr;

TEST_F(DemoContent, EveryFileIsPackedWithoutCommentsAndWithCrLfLineEnds) {
    namespace fs = std::filesystem;
    // Counted so that the check after the loop fails if the walk finds next to nothing; without it
    // an empty folder would pass.
    int files = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(packed->path())) {
        if (!e.is_regular_file()) continue;
        ++files;
        const std::string text = ReadFile(e.path());
        // Has to stop the test here: with an empty text, size() - 2 in the next check would wrap
        // round.
        ASSERT_FALSE(text.empty()) << e.path();
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << e.path();
        // Each pass takes one line, from its first byte to its line feed. With "a\r\n;b\r\n" the
        // first pass has at 0 and end 2, and the second starts at 3, where the semicolon is
        // caught. A blank line passes, its carriage return being at the line's own start.
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            ASSERT_NE(end, std::string::npos) << e.path();
            EXPECT_TRUE(end > at && text[end - 1] == '\r') << e.path() << " line at " << at;
            EXPECT_NE(text[at], ';') << e.path() << " keeps a comment at " << at;
            at = end + 1;
        }
    }
    EXPECT_GT(files, 20);
}

TEST_F(DemoContent, TheFixturesReadBackWhatThePackedFilesHold) {
    struct Case {
        std::string file;
        std::string text;
    };
    // Each case pairs a packed file's path with the text the fixtures' helper builds. The two are
    // compared byte for byte, so a change of value, key order or spacing on one side has to be
    // made on the other too.
    std::vector<Case> cases = {
        {"demo/CARS/Cars.ini", BuildIniText(DemoCarsIni())},
        {"demo/CARS/Cameras.ini", BuildIniText(DemoCamerasIni())},
        {"demo/AI/AIRacers.ini", BuildIniText(aiini::BuildAIRacersIni(aiini::DemoProtos()))},
        {"demo/AI/racetune.ini", BuildIniText(aiini::DemoRaceTuneIni())},
        {"demo/AI/AIChaseDefs.ini", BuildIniText(aiini::DemoAIChaseDefsIni())},
        {"demo/ZOLT/LOD.ini", MakeLodIni(DemoLodSections())},
        {"exe/Controllers/definitions.ini", BuildDefinitionsIni(DemoControllerDefinitions())},
        {"exe/Controllers/defaults.ini", BuildDefaultsIni(DemoControllerMaps())},
    };
    ASSERT_EQ(DemoCarNames().size(), 3u);
    // The order matters: the index is passed to DemoCarPhysicsIni as the type, so car_qr.ini is
    // compared with type 1 and car_cop.ini with type 3.
    const char* const variants[] = {"car.ini", "car_qr.ini", "carracer.ini", "car_cop.ini"};
    for (const std::string& car : DemoCarNames()) {
        for (int type = 0; type < 4; ++type)
            cases.push_back({"demo/CARS/" + car + "/" + variants[type], BuildIniText(DemoCarPhysicsIni(car, type))});
        cases.push_back({"demo/CARS/" + car + "/vehicle.ini", BuildIniText(DemoVehicleIni(car))});
        cases.push_back({"demo/CARS/" + car + "/bounds.ini", BuildIniText(DemoBoundsIni(car))});
    }
    for (const Case& c : cases) {
        // A missing file reads as empty and would equal an empty built text, so the size is
        // checked first.
        EXPECT_GT(c.text.size(), 20u) << c.file;
        EXPECT_EQ(Packed(c.file), c.text) << c.file;
    }
    // The tuning keys the AI reads are each in every section.
    for (const std::string& section : aiini::RaceTuneSections())
        for (const aiini::TuneKey& key : aiini::RaceTuneKeys())
            EXPECT_NE(aiini::DemoTuneValue(section, key.name), "") << section << " " << key.name;
}

TEST_F(DemoContent, ParsingSkipsCommentsAndLinesOutsideSections) {
    // One input holds every case: a key before the first section, a comment, padding round a key
    // and its value, a line with no equals sign, and both CR LF and bare LF ends.
    const IniText ini = ParseIniText("stray = 1\r\n; note\n[a]\r\n  k = v w \r\nnoequals\n\n[b]\nx=1\n");
    ASSERT_EQ(ini.size(), 2u);
    EXPECT_EQ(ini[0].name, "a");
    ASSERT_EQ(ini[0].keys.size(), 1u);
    // The outer spaces and the carriage return are trimmed, while the space inside the value
    // stays.
    EXPECT_EQ(ini[0].keys[0], std::make_pair(std::string("k"), std::string("v w")));
    EXPECT_EQ(ini[1].name, "b");
    ASSERT_EQ(ini[1].keys.size(), 1u);
    EXPECT_EQ(ini[1].keys[0].second, "1");
}

}  // namespace
