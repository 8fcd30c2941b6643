// The track list read from "Tracks.ini" and the current track.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Source/Core/IniLayer.h"
#include "Source/World/Track/TrackManager.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/formats/initext.h"
#include "tools/demo/demotrack.h"

namespace {

// Writes small "Tracks.ini" texts into a temporary folder, reads them with a TrackManager, and
// checks the entries, the current selection and what is reported about bad values. The write
// helper replaces the file and drops the cached ini files, so the next ReadList sees the new text.
// Track entries count from index 10, so a list without a usable [track10] has a count of 10 and a
// default entry stands in for the selected one. Faults are remembered outside the manager, so the
// tests that count or look for reports clear that memory first.
class TracksIni : public ::testing::Test {
protected:
    void SetUp() override { EnsureGameHeap(); }
    void TearDown() override { ReleaseAllCachedIniFiles(); }
    std::string write(const std::string& text) {
        const std::string path = dir.path() + "/Tracks.ini";
        // Binary mode keeps the line endings as given, so a text can use either \r\n or \n on any
        // platform.
        FILE* f = fopen(path.c_str(), "wb");
        fputs(text.c_str(), f);
        fclose(f);
        ReleaseAllCachedIniFiles();
        return path;
    }
    testsupport::TempDir dir;
    TrackManager tracks;
};

TEST_F(TracksIni, EdgeCases) {
    std::string many;
    // Thirteen sections are written, but the count must come out as 11: the ones below 10 are left
    // out and so are 11 and 12. Section 10 has loop = 2, which shows that a value other than 1
    // also counts as a loop.
    for (int n = 0; n <= 12; ++n) {
        char s[96];
        snprintf(s, sizeof s, "[track%d]\r\nname = T%d\r\nid = %d\r\nloop = %d\r\n", n, n, n, n == 10 ? 2 : 0);
        many += s;
    }
    // The count is one past the last entry read, so 11 means that track 10 was taken and 10 means
    // that nothing was. The rows with 10 expect the default entry: named "Invalid", id 0, looping
    // and of length 0. A name holds eleven characters, so "TwelveCharsX" loses its last one.
    struct Row {
        const char* what;
        std::string text;
        int count;
        const char* name;  // selected name after selecting 10
        int id;
        bool loop;
        float length;
    } rows[] = {
        {"sections 0 to 12: only 10", many, 11, "T10", 10, true, 0},
        {"eleven characters fit", "[track10]\nname=ElevenChars\nlength=1234.5\n", 11, "ElevenChars", 0, false, 1234.5f},
        {"longer names are cut", "[track10]\nname=TwelveCharsX\n", 11, "TwelveChars", 0, false, 0},
        {"loop 0", "[track10]\nname=A\nloop=0\nid=4\n", 11, "A", 4, false, 0},
        {"no track10", "[track9]\nname=Nine\n", 10, "Invalid", 0, true, 0},
        {"track10 without a name", "[track10]\nid=3\n", 10, "Invalid", 0, true, 0},
        {"empty file", "", 10, "Invalid", 0, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new manager for every row, so that nothing read for the row before can pass for this
        // row's result.
        TrackManager t;
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        t.ReadList(write(r.text).c_str());
        EXPECT_EQ(r.count, t.GetTrackCount());
        for (int n = 0; n < 10; ++n) EXPECT_EQ('\0', t.GetTrack(n)->name[0]) << "entries below 10 stay empty";
        t.SelectTrack(10);
        // The index is taken even when the entry is missing; the name and the current entry are
        // what fall back.
        EXPECT_EQ(10, t.mSelectedIndex);
        EXPECT_STREQ(r.name, t.mSelectedName);
        const TrackListEntry* e = t.GetCurrentTrack();
        ASSERT_NE(nullptr, e) << "never null";
        EXPECT_EQ(r.id, e->id);
        EXPECT_EQ(r.loop, e->loop);
        EXPECT_FLOAT_EQ(r.length, e->length);
        if (r.count == 10) EXPECT_TRUE(out.contains({"track10"})) << "said clearly";
        // Variants of track 10 are enabled exactly when the track itself was read.
        for (int v = 0; v < 4; ++v) EXPECT_EQ(r.count == 11, t.IsVariantEnabled(10, v));
    }
    PRINT_forgetdatafaults();
}

// A value of the demo's list spoilt, or the file missing: the file is named
// once, with what the game uses instead, and the entry holds that value.
TEST_F(TracksIni, EachDamagedValueOfTheDemoListIsNamedOnceWithTheValueUsed) {
    using Check = std::function<void(const TrackManager&)>;
    const IniText demo = ParseIniText(DemoTracksIni());
    // Every row spoils one thing and lists words that must all appear in the single report. The
    // sixteen letters of the long name are cut to the eleven from A to K. A length that is
    // negative or not a number becomes 0, and a loop value that is not a number reads as no loop.
    const struct {
        const char *key, *value;  // key null: the file is removed; key "": no [track10]
        std::vector<const char*> said;
        Check check;
    } cases[] = {
        {nullptr, nullptr, {"missing", "no track"}, [](const TrackManager& t) { EXPECT_EQ(10, t.GetTrackCount()); }},
        {"", nullptr, {"[track10]", "no track"}, [](const TrackManager& t) { EXPECT_EQ(10, t.GetTrackCount()); }},
        {"name", "ABCDEFGHIJKLMNOP", {"[track10] name", "ABCDEFGHIJKLMNOP", "\"ABCDEFGHIJK\" is used"},
         [](const TrackManager& t) { EXPECT_STREQ("ABCDEFGHIJK", t.GetTrack(10)->name); }},
        {"id", "two", {"[track10] id", "id 0"}, [](const TrackManager& t) { EXPECT_EQ(0, t.GetTrack(10)->id); }},
        {"loop", "yes", {"[track10] loop", "point to point"},
         [](const TrackManager& t) { EXPECT_FALSE(t.GetTrack(10)->loop); }},
        {"length", "-2.5", {"[track10] length", "0 is shown"},
         [](const TrackManager& t) { EXPECT_EQ(0.0f, t.GetTrack(10)->length); }},
        {"length", "nan", {"[track10] length", "0 is shown"},
         [](const TrackManager& t) { EXPECT_EQ(0.0f, t.GetTrack(10)->length); }},
    };
    const std::string path = dir.path() + "/Tracks.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key ? c.key : "(no file)") + " " + (c.value ? c.value : ""));
        if (!c.key) {
            // The cached files must be dropped as well, or a copy read earlier could hide that the
            // file is gone.
            std::remove(path.c_str());
            ReleaseAllCachedIniFiles();
        } else if (!*c.key) {
            IniText damaged = demo;
            ASSERT_FALSE(damaged.empty());
            // Renaming the first section leaves its values in the file but no [track10]. The
            // assertion above guards the index, since an empty list has no first element.
            damaged[0].name = "track1";
            write(BuildIniText(damaged));
        } else {
            IniText damaged = demo;
            SetIniKey(&damaged, "track10", c.key, c.value);
            write(BuildIniText(damaged));
        }
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        // The second read uses another manager and still must not report again, so the record of
        // what was said cannot live in the manager. The values are checked after the first read.
        for (int read = 0; read < 2; ++read) {
            TrackManager t;
            t.ReadList(path.c_str());
            if (read == 0) c.check(t);
        }
        ASSERT_EQ(1u, alert.size()) << alert.takeText();
        // The report must name the file as well as the value, so that whoever reads it knows where
        // to look.
        EXPECT_NE(std::string::npos, alert[0].find("Tracks.ini")) << alert[0];
        for (const char* word : c.said) EXPECT_NE(std::string::npos, alert[0].find(word)) << alert[0];
        EXPECT_TRUE(general.empty()) << general.front();
    }
    // The demo's own list says nothing and reads whole.
    write(DemoTracksIni());
    // Forgotten once more, so that silence below means the list is good and not that its faults
    // were already reported.
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    TrackManager t;
    t.ReadList(path.c_str());
    EXPECT_TRUE(alert.empty()) << alert.front();
    EXPECT_STREQ(kDemoTrackName, t.GetTrack(10)->name);
    EXPECT_TRUE(t.GetTrack(10)->loop);
    EXPECT_GT(t.GetTrack(10)->length, 0.0f);
    PRINT_forgetdatafaults();
}

TEST_F(TracksIni, MissingFileAndMissingEntries) {
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    // A path with no file behind it still leaves a usable manager: selecting track 10 gives the
    // default entry.
    tracks.ReadList((dir.path() + "/none.ini").c_str());
    EXPECT_EQ(10, tracks.GetTrackCount());
    tracks.SelectTrack(10);
    EXPECT_STREQ("Invalid", tracks.mSelectedName);
    // The same manager reads a second list, and the track found there takes the place of the
    // default.
    tracks.ReadList(write("[track10]\nname=Demo\nid=2\n").c_str());
    tracks.SelectTrack(10);
    EXPECT_STREQ("Demo", tracks.mSelectedName);
    tracks.SelectTrack(31);
    EXPECT_STREQ("Demo", tracks.mSelectedName) << "a missing entry keeps the name";
    EXPECT_TRUE(out.contains({"31"}));
    EXPECT_EQ(0, tracks.GetCurrentTrack()->id) << "the default entry stands in";
    // Selecting a valid track again brings its id of 2 back, so the failed selection did not
    // damage the list.
    tracks.SelectTrack(10);
    EXPECT_EQ(2, tracks.GetCurrentTrack()->id);
    // After DeInit the count is 0, not the 10 of a list that was read but held no track.
    tracks.DeInit();
    EXPECT_EQ(0, tracks.GetTrackCount());
}

}  // namespace
