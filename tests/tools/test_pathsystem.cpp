/*
 * Runs the path system and the big archive functions against real files in a scratch folder. SetUp
 * points the documents folder there, clears the options and the startup error, and puts a new
 * PathSystem in the system manager's slot. The folder tests set a language or options first and
 * then call Init, whose outcome they read from mPaths, InitErrorCode, the disk and the message box
 * hook. The archive tests write small archives with writeArchive and read them back through a
 * shared table of nine open records. That table, the options and the language are global, so
 * TearDown resets them for the next test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/Main/GameMain.h"
#include "Source/Core/Text.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "platform/msgbox.h"
#include "tests/Source/TestHeap.h"
#include "tools/formats/viv.h"
#include "tests/support/TempDir.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/SavedEnv.h"

namespace {
// Holds the text of the last message box. The hook answers IDOK at once, so a refusal can be
// checked without a dialog waiting for somebody.
std::string gBox;
int recordBox(const char* text, const char*, uint32_t) {
    gBox = text;
    return IDOK;
}

class PathSystemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGameHeap(); }
    void SetUp() override {
        dir = scratch.path();
        // The last argument overwrites a value that is already set. The documents member is
        // constructed before SetUp runs, so it meets the variable as it was before this change.
        setenv("XDG_DOCUMENTS_DIR", (dir + "/docs").c_str(), 1);
        gOptions = CommandLineOptions{};
        InitErrorCode = 0;
        MSGBOX_sethook(recordBox);
        // The manager has to exist before the path system can be put in its slot. From then on the
        // test does not delete paths itself; TearDown leaves that to DestroyAll.
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        paths = new ("Path System", CLASS_LEVEL) PathSystem();
        gSystemManager->SetSlot(SLOT_PATH, paths);
    }
    void TearDown() override {
        // Archives are closed first, while the systems and the scratch folder still exist. A
        // record left open would upset the counts in a later test.
        CloseAllBigArchives();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        MSGBOX_sethook(nullptr);
        SetLanguage(0);
        gOptions = CommandLineOptions{};
        InitErrorCode = 0;
        ASSERT_TRUE(scratch.remove());
    }
    bool isDir(const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // string, so a failure here is only recorded and the path is returned all the same.
    std::string writeArchive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<VivMember> members;
        for (auto& f : files) members.push_back({f.first, Bytes(f.second.begin(), f.second.end())});
        Bytes bytes;
        std::string error;
        EXPECT_TRUE(BuildViv(members, VivOptions{}, &bytes, &error)) << error;
        std::string path = dir + "/" + name;
        EXPECT_TRUE(WriteBytesToFile(path, bytes));
        return path;
    }
    testsupport::SavedEnv documents{"XDG_DOCUMENTS_DIR"};
    testsupport::TempDir scratch{"qrz_paths"};
    std::string dir;
    PathSystem* paths = nullptr;
};
}  // namespace

TEST_F(PathSystemTest, FoldersAndSaveFolderPerLanguage) {
    struct Case { int language; const char* title; };
    // Languages 0 and 6 share a title and 1 has a shorter one. Init runs again on the same object
    // for each, so the save folder must be rebuilt and not kept from the call before.
    const Case cases[] = {{0, "Tarvex Brakhan 2 (DEMO)"}, {1, "Brakhan 2 (DEMO)"}, {6, "Tarvex Brakhan 2 (DEMO)"}};
    for (const Case& c : cases) {
        SetLanguage(c.language);
        paths->Init();
        EXPECT_EQ(InitErrorCode, 0);
        std::string save = paths->mPaths[12];
        // The stored path keeps the documents folder as the environment gave it and adds its own
        // parts with backslashes. On disk the same folder is reached with forward slashes, which
        // is why the next check spells it differently.
        EXPECT_EQ(save, dir + "/docs\\QX Games\\" + c.title + "\\") << c.language;
        EXPECT_TRUE(isDir(dir + "/docs/QX Games/" + c.title)) << c.language;
    }
    EXPECT_STREQ(paths->mPaths[2], ".\\TRACKS\\");
    EXPECT_STREQ(paths->mPaths[0], ".\\");
    EXPECT_STREQ(paths->mPaths[16], "");
    std::string controllers = paths->mPaths[15];
    // "Controllers" has 11 letters and the backslash makes 12, so this compares the end of the
    // path. The next line compares its start, which is the module folder and not the documents
    // folder.
    EXPECT_EQ(controllers.substr(controllers.size() - 12), "Controllers\\");
    EXPECT_EQ(controllers.substr(0, strlen(GetModuleFolder())), GetModuleFolder());
}

// A save killed between its temporary file and the rename leaves
// "<file>.tmp" beside the whole old file: the next start removes it, in the
// save folder and in the savedata folder, and nothing else. Dedicated
// servers share the folder, so one leaves the others' files alone.
TEST_F(PathSystemTest, TemporaryFilesAKilledSaveLeftAreRemovedAtStart) {
    gOptions.flags[OPT_savedata] = 1;
    strcpy(gOptions.values[OPT_savedata], "Server1");
    const std::string save = dir + "/docs/QX Games/Tarvex Brakhan 2 (DEMO)/";
    // The savedata value is joined straight to the title with no separator, so "Server1" makes a
    // sibling of the save folder and not a folder inside it.
    const std::string other = dir + "/docs/QX Games/Tarvex Brakhan 2 (DEMO)Server1/";
    for (bool dedicated : {true, false}) {
        SCOPED_TRACE(dedicated ? "dedicated" : "single");
        gOptions.flags[OPT_dedicated] = dedicated ? 1 : 0;
        // The text doubles as the expected fate: "half" files go in the single run and "kept"
        // files stay. "notes.tmpl" only contains the ending, and "folder.tmp" is a folder that has
        // it, so neither may be removed.
        const std::map<std::string, std::string> files = {
            {save + "rendercaps.ini", "kept"},      {save + "rendercaps.ini.tmp", "half"},
            {save + "Driver.sav.tmp", "half"},      {save + "notes.tmpl", "kept"},
            {save + "folder.tmp/inside.ini", "kept"}, {other + "Driver.sav", "kept"},
            {other + "Driver.sav.tmp", "half"},
        };
        // create_directories returns false when the folder is already there, as it is in the
        // second round, so an existing folder counts as success too.
        for (const std::string& folder : {save, other, save + "folder.tmp/"})
            ASSERT_TRUE(std::filesystem::create_directories(folder) || isDir(folder)) << folder;
        for (const auto& [path, text] : files) ASSERT_TRUE(testsupport::WriteFile(path, text)) << path;
        paths->Init();
        ASSERT_EQ(InitErrorCode, 0);
        for (const auto& [path, text] : files)
            EXPECT_EQ(testsupport::FileExists(path), dedicated || text == "kept") << path;
    }
}

TEST_F(PathSystemTest, SaveFolderThatCannotBeMadeIsStartupError8) {
    // Nothing can be created beneath a plain file, whatever rights the user has, so this fails
    // even where a read-only folder would not stop the test.
    std::string blocker = dir + "/file";
    ASSERT_TRUE(testsupport::WriteFile(blocker, ""));
    setenv("XDG_DOCUMENTS_DIR", blocker.c_str(), 1);  // a file, not a folder
    paths->Init();
    EXPECT_EQ(InitErrorCode, 8);
}

TEST_F(PathSystemTest, UnsafeSavedataValuesAreRefused) {
    // The value becomes part of a folder name, so one with a slash or backslash in it, or "..",
    // has to be turned down.
    const char* bad[] = {"../../etc", "a/b", "a\\b", ".."};
    for (const char* v : bad) {
        // A refusal switches the option off, so it is set again for each value. The box text is
        // cleared as well, or the message for an earlier value could satisfy the check.
        gOptions.flags[OPT_savedata] = 1;
        snprintf(gOptions.values[OPT_savedata], 24, "%s", v);
        gBox.clear();
        paths->Init();
        EXPECT_NE(gBox.find("savedata"), std::string::npos) << v;
        EXPECT_EQ(OptionSet(OPT_savedata), false) << v;
        EXPECT_STREQ(GetSaveFolder(), paths->mPaths[12]) << v;
    }
    gOptions.flags[OPT_savedata] = 1;
    strcpy(gOptions.values[OPT_savedata], "Server1");
    paths->Init();
    std::string expect = std::string(paths->mPaths[12]);
    // Takes off the closing backslash before adding the value, so "...(DEMO)\" becomes
    // "...(DEMO)Server1\".
    expect = expect.substr(0, expect.size() - 1) + "Server1\\";
    EXPECT_EQ(std::string(GetSaveFolder()), expect);
}

TEST_F(PathSystemTest, MembersLoadFromArchivesByLastPartOrWithFolders) {
    std::string a = writeArchive("Pack.viv", {{"cars.ini", "CARS"}, {"gui\\title.gui", "TITLE"}, {"empty", ""}});
    int32_t size = 0;
    // With false as the fourth argument the folders are cut from the requested name, and case does
    // not matter: "data\CARS.INI" is looked up as "cars.ini". The block belongs to the caller, who
    // frees it with MEM_free.
    char* m = static_cast<char*>(LoadFileFromBigArchive(a.c_str(), "data\\CARS.INI", CLASS_LEVEL, false, &size));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m, size_t(size)), "CARS");
    MEM_free(m);
    // With folders kept, only a leading backslash goes.
    m = static_cast<char*>(LoadFileFromBigArchive(a.c_str(), "\\GUI\\Title.gui", CLASS_LEVEL, true, &size));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m, size_t(size)), "TITLE");
    MEM_free(m);
    // Cutting the folders leaves "title.gui", but the member is stored as "gui\title.gui", so it
    // is not found. The empty member below also gives null, just like a missing one.
    EXPECT_EQ(LoadFileFromBigArchive(a.c_str(), "gui\\title.gui", CLASS_LEVEL, false), nullptr);
    EXPECT_EQ(LoadFileFromBigArchive(a.c_str(), "empty", CLASS_LEVEL, false), nullptr);
    EXPECT_EQ(LoadFileFromBigArchive(a.c_str(), "missing", CLASS_LEVEL, false), nullptr);
    // FindFileInBigArchive compares the whole stored name, ignoring case, so the last part alone
    // gives -1.
    EXPECT_GT(FindFileInBigArchive(a.c_str(), "GUI\\TITLE.GUI", CLASS_LEVEL), 0);
    EXPECT_EQ(FindFileInBigArchive(a.c_str(), "title.gui", CLASS_LEVEL), -1);

    const char* names[] = {"x\\cars.ini", "missing"};
    void* blocks[2];
    // The result is 0 although one of the two members is missing. Only the null in its block tells
    // which one was not loaded.
    EXPECT_EQ(LoadFilesFromBigArchive(a.c_str(), names, 2, blocks, CLASS_LEVEL), 0);
    ASSERT_NE(blocks[0], nullptr);
    EXPECT_EQ(blocks[1], nullptr);
    MEM_free(blocks[0]);
}

TEST_F(PathSystemTest, TenthArchiveReplacesTheFirstAndCaseMakesANewRecord) {
    std::vector<std::string> archives;
    for (int i = 0; i < 10; ++i) archives.push_back(writeArchive("a" + std::to_string(i) + ".viv", {{"f", "x"}}));
    BigArchiveRecord* first = OpenBigArchive(archives[0].c_str(), CLASS_LEVEL);
    ASSERT_NE(first, nullptr);
    // Archives 1 to 8 join archive 0, which fills all nine records. Opening archive 0 again then
    // returns its record and takes no new one.
    for (int i = 1; i < 9; ++i) ASSERT_NE(OpenBigArchive(archives[i].c_str(), CLASS_LEVEL), nullptr);
    EXPECT_EQ(OpenBigArchive(archives[0].c_str(), CLASS_LEVEL), first);  // still open, used last
    EXPECT_EQ(BigArchivesOpen(), 9);
    BigArchiveRecord* tenth = OpenBigArchive(archives[9].c_str(), CLASS_LEVEL);
    EXPECT_EQ(tenth, first);  // round robin: the first record goes, even though used last
    EXPECT_EQ(BigArchivesOpen(), 9);
    EXPECT_EQ(CloseAllBigArchives(), 9);
    EXPECT_EQ(BigArchivesOpen(), 0);

    std::string upper = dir + "/A0.VIV";
    // Only "A0.VIV" is on disk after the rename. Both spellings open that one file, but records
    // are matched by the exact path text, so each gets its own.
    ASSERT_EQ(rename(archives[0].c_str(), upper.c_str()), 0);
    BigArchiveRecord* r1 = OpenBigArchive(upper.c_str(), CLASS_LEVEL);
    std::string lower = dir + "/a0.viv";  // found case-insensitively, but a different path text
    BigArchiveRecord* r2 = OpenBigArchive(lower.c_str(), CLASS_LEVEL);
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    EXPECT_NE(r1, r2);
}

TEST_F(PathSystemTest, LargeDirectoryIsReadPastTheFirstBlock) {
    std::vector<std::pair<std::string, std::string>> files;
    // The names alone come to 9190 characters. The test asks for the last member added, and each
    // member holds its own number, so picking a wrong entry would show in the text.
    for (int i = 0; i < 300; ++i) files.push_back({"member_with_a_long_name_" + std::to_string(i) + ".dat", std::to_string(i)});
    std::string a = writeArchive("big.viv", files);
    int32_t size = 0;
    char* m = static_cast<char*>(LoadFileFromBigArchive(a.c_str(), "MEMBER_WITH_A_LONG_NAME_299.DAT", CLASS_LEVEL, false, &size));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m, size_t(size)), "299");
    MEM_free(m);
}

TEST_F(PathSystemTest, NotAnArchiveOpensNothing) {
    std::string p = dir + "/plain.txt";
    ASSERT_TRUE(testsupport::WriteFile(p, "just text, no archive header here"));
    EXPECT_EQ(OpenBigArchive(p.c_str(), CLASS_LEVEL), nullptr);
    EXPECT_EQ(OpenBigArchive((dir + "/nothere.viv").c_str(), CLASS_LEVEL), nullptr);
}

// Damaged archives are said once on the alert print channel, never through
// the message hook, however many look-ups and re-openings follow; a damaged
// directory is read up to what it really holds. An archive with no members
// and a file that is no archive are said too.
TEST_F(PathSystemTest, DamagedArchivesAreReportedOnceAndReadAsFarAsTheyGo) {
    // What has been reported is remembered beyond a single test, so it is cleared here for the
    // count of messages to start from nothing, and again at the end for the tests that follow.
    ForgetDataRefusals();
    const std::string counted = writeArchive("counted.viv", {{"a.bnk", "aaaa"}, {"b.bnk", "bb"}});
    std::string bytes = testsupport::ReadFile(counted);
    // Checks that this byte really holds the member count before it is changed, so a different
    // header layout stops the test here.
    ASSERT_EQ(bytes[11], 2);
    bytes[11] = 5;  // the header's count: 5 members in a directory of 2
    ASSERT_TRUE(testsupport::WriteFile(counted, bytes));
    const std::string empty = writeArchive("empty.viv", {});
    const std::string plain = dir + "/plain.viv";
    ASSERT_TRUE(testsupport::WriteFile(plain, "just text, no archive header here"));

    testsupport::WarningCapture warnings;
    testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    // Copies the member's text before freeing the block, and gives "(none)" for a null result so
    // that every case can be compared as a string.
    auto load = [](const std::string& archive, const char* member) {
        int32_t size = 0;
        char* m = static_cast<char*>(LoadFileFromBigArchive(archive.c_str(), member, CLASS_LEVEL, false, &size));
        std::string text = m ? std::string(m, size_t(size)) : "(none)";
        if (m) MEM_free(m);
        return text;
    };
    // Closing everything at the end of a round makes the next one open the archives afresh. Three
    // archives over three rounds would give nine messages if each opening reported again; three
    // are expected.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(load(counted, "a.bnk"), "aaaa");
        EXPECT_EQ(load(counted, "B.BNK"), "bb");
        EXPECT_EQ(load(counted, "c.bnk"), "(none)");
        EXPECT_EQ(load(empty, "a.bnk"), "(none)");
        EXPECT_EQ(load(plain, "a.bnk"), "(none)");
        CloseAllBigArchives();
    }
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(printed.size(), 3u);
    EXPECT_TRUE(printed.contains({"counted.viv", "archive count 5 is more than the 2 entries"}));
    EXPECT_TRUE(printed.contains({"empty.viv", "holds no members"}));
    EXPECT_TRUE(printed.contains({"plain.viv", "no archive"}));
    ForgetDataRefusals();
}
