// Driver profiles in a scratch save folder: names checked where paths are
// made, save, load, list and delete, the last-profile note, the automatic
// save after a race and its questions, the create prompt and the load dialog.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Source/Core/Game/PlayerProfile.h"
#include "Source/Core/Options.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/Text/GameStringProvider.h"
#include "gui/GStrProvider.h"
#include "nixa/filesys.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "gui/widgets/GButton.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tools/formats/profile.h"

namespace {

constexpr uint32_t kKeyBackspace = 14;

// A text table of these texts by key, every other text empty.
bool InstallTexts(const std::map<std::string, std::string>& texts) {
    // Indexed by text number. Number 0 is refused below as "not found", so slot 0 stays empty.
    std::vector<std::string> byNumber(static_cast<size_t>(kTextKeyCount));
    for (const auto& t : texts) {
        const int number = LookupTextKey(t.first.c_str(), nullptr);
        if (number <= 0) return false;
        byNumber[size_t(number)] = t.second;
    }
    // The block starts with the table of 4-byte offsets, counted from the start of the block, and
    // the texts follow, each ended by a zero byte. The offset is taken from b.size() before the
    // text is appended, so it points at the text's first character. Keys without a text still get
    // an offset, to a lone zero byte.
    std::vector<uint8_t> b(kTextOffsetTableSize, 0);
    for (int i = 1; i < kTextKeyCount; ++i) {
        const uint32_t off = uint32_t(b.size());
        memcpy(b.data() + size_t(i) * 4, &off, 4);
        b.insert(b.end(), byNumber[size_t(i)].begin(), byNumber[size_t(i)].end());
        b.push_back(0);
    }
    // The table is installed from a block of the game's own allocator, not from the vector, whose
    // memory goes when this function returns. TearDown drops the table again with FreeTextTable.
    auto* block = static_cast<uint8_t*>(FILESYS_alloc("texts", int32_t(b.size()), 0));
    memcpy(block, b.data(), b.size());
    return InstallTextTable(block, uint32_t(b.size()), false, "texts");
}

// Gives each test an empty save folder of its own and points the profile code at it, then puts
// back the global state a test may have changed: the folder, the rename hook, the string provider
// and the text table.
class DriverProfiles : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        folder = saves.path() + "/";
        // The pointer handed over is that of the member string, which lives as long as the test; a
        // temporary's would dangle.
        mPrevious = SetProfileFolderOverride(folder.c_str());
        // Many tests provoke refusals on purpose; what is written to stderr meanwhile is collected
        // here and dropped in TearDown.
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        // Cleared here as well as in the tests, since a failed assertion can leave a test with the
        // hook still set, and every later save would then fail.
        SetProfileRenameHook(nullptr);
        SetProfileFolderOverride(mPrevious);
        // mTexts is a member of this fixture, so the toolkit must stop pointing to it before the
        // fixture is destroyed.
        if (mOwnTexts) GUI_SetStringProvider(mOuterTexts);
        FreeTextTable();
        FrontEndWidgetTest::TearDown();
    }
    PlayerProfile& P1() { return *rules->GetDriverProfile(0); }
    // Sets both name fields, as the profile code does on create and load; a name too long for a
    // field is cut.
    void Name(const char* name) {
        snprintf(P1().mName, sizeof P1().mName, "%s", name);
        snprintf(P1().mSecondName, sizeof P1().mSecondName, "%s", name);
    }
    bool Exists(const std::string& file) const {
        struct stat st;
        return stat((saves / file).c_str(), &st) == 0;
    }
    // Gives -1 for a missing file, so that it can't be mistaken for an empty one.
    long Size(const std::string& file) const {
        struct stat st;
        return stat((saves / file).c_str(), &st) == 0 ? long(st.st_size) : -1;
    }
    void WriteProfile(const std::string& file, const profilefile::ProfileSpec& spec) {
        const Bytes b = profilefile::Write(spec);
        ASSERT_TRUE(saves.write(file, std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
    }
    // Stands in for the rename that ends a save: it reports failure and touches no file, which
    // leaves the folder as a save stopped just before that step would.
    static bool FailRename(const char*, const char*) { return false; }
    // The game's texts from a table of these, as the game shows them.
    bool UseTexts(const std::map<std::string, std::string>& texts) {
        // The outer provider is remembered on the first call only; a second call would otherwise
        // record mTexts itself and TearDown would restore the wrong one.
        if (!mOwnTexts) mOuterTexts = GUI_GetStringProvider();
        mOwnTexts = true;
        GUI_SetStringProvider(&mTexts);
        return InstallTexts(texts);
    }
    GameStringProvider mTexts;
    GStringProvider* mOuterTexts = nullptr;
    bool mOwnTexts = false;

    testsupport::TempDir saves{"qrz_saves"};
    std::string folder;
    const char* mPrevious = nullptr;
};

// The limit of 25 characters is for the name without its ending, and the ending counts in either
// case. Names that are dots, hold a separator, a drive colon, a wildcard or a control character
// are refused.
TEST_F(DriverProfiles, NamesBecomeFileNamesOnlyWhenTheyStayInsideTheSaveFolder) {
    struct Case {
        const char* file;
        bool ok;
    } const cases[] = {
        {"Ann.sav", true},
        {"Ann Lee-2.SAV", true},
        {"abcdefghijklmnopqrstuvwxy.sav", true},    // 25 characters
        {"abcdefghijklmnopqrstuvwxyz.sav", false},  // 26
        {".sav", false},
        {"..sav", false},  // the name "."
        {"...sav", false},  // the name ".."
        {"../up.sav", false},
        {"a/b.sav", false},
        {"a\\b.sav", false},
        {"c:x.sav", false},
        {"*.sav", false},
        {"a?.sav", false},
        {"[a].sav", false},
        {"tab\there.sav", false},
        {"Ann.txt", false},
        {"Ann", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // The buffer starts out as "x" to show that a refused name empties it and does not leave
        // the old contents to be used as a path.
        char path[600] = "x";
        EXPECT_EQ(MakeProfilePath(c.file, path, sizeof path), c.ok) << c.file;
        EXPECT_EQ(std::string(path), c.ok ? folder + c.file : std::string()) << c.file;
    }
    // "Ann.sav" with its end zero is exactly 8 bytes and would fit alone; it is the folder in
    // front that makes it too long.
    char tiny[8];
    EXPECT_FALSE(MakeProfilePath("Ann.sav", tiny, sizeof tiny)) << "a path that does not fit";
    EXPECT_FALSE(MakeProfilePath(nullptr, tiny, sizeof tiny));
    EXPECT_TRUE(ProfileNameOfFile("Ann.sav").EqualsText("Ann"));
}

TEST_F(DriverProfiles, NameFieldsTakeAtMost25CharactersOfNarrowText) {
    static DriverProfile p;
    p.SetName(GUIStr("abcdefghijklmnopqrstuvwxy"));
    // 30 characters, of which the first 25, a to y, are kept.
    p.SetSecondName(GUIStr("abcdefghijklmnopqrstuvwxyz0123"));
    EXPECT_STREQ(p.mProfile.mName, "abcdefghijklmnopqrstuvwxy");
    EXPECT_STREQ(p.mProfile.mSecondName, "abcdefghijklmnopqrstuvwxy") << "cut to 25";
    // Index 25 is the end zero after a full name, so a field needs room for 26 bytes.
    EXPECT_EQ(p.mProfile.mName[25], 0);
    EXPECT_EQ(p.mProfile.mSecondName[25], 0);
    // One character that has no narrow form empties the whole field: neither "wide" nor the
    // earlier name remains. Wide text that does fit, as "plain" below, is taken.
    p.SetName(GUIStr(u"\u4e00wide"));
    EXPECT_STREQ(p.mProfile.mName, "") << "text that cannot be made narrow empties the field";
    p.SetSecondName(GUIStr(u"plain"));
    EXPECT_STREQ(p.mProfile.mSecondName, "plain");
}

TEST_F(DriverProfiles, SaveLoadAndTheLastProfileNote) {
    Name("Ann");
    P1().mMoney = 4321;
    ASSERT_TRUE(SaveProfileFile("Ann.sav"));
    EXPECT_EQ(Size("Ann.sav"), long(kProfileFileSize));
    EXPECT_TRUE(ReadLastProfileName().EqualsText("Ann"));
    // rfind with position 0 looks only at the start, so this asks whether the file begins with
    // these lines and allows more after them.
    EXPECT_EQ(saves.read("lastprof.ini").rfind("[lastprof]\r\nprof=Ann\r\n", 0), 0u);

    // The player in memory is changed first, so that the values checked below can only have come
    // from the file.
    P1().mMoney = 1;
    Name("Other");
    ASSERT_TRUE(LoadProfileFile("Ann.sav"));
    EXPECT_EQ(P1().mMoney, 4321);
    EXPECT_STREQ(P1().mName, "Ann");

    P1().mMoney = 99;
    ASSERT_TRUE(SaveProfileFile("Ann.sav")) << "saving under an existing name overwrites it";
    P1().mMoney = 0;
    ASSERT_TRUE(LoadProfileFile("Ann.sav"));
    EXPECT_EQ(P1().mMoney, 99);

    EXPECT_FALSE(LoadProfileFile("Nobody.sav"));
    EXPECT_FALSE(SaveProfileFile("../Ann.sav"));
    EXPECT_FALSE(Exists("../Ann.sav"));
}

TEST_F(DriverProfiles, BadFilesAreRefusedAndLeaveThePlayerAsHeWas) {
    profilefile::ProfileSpec spec;
    spec.name = "Bad";
    spec.money = 777;
    WriteProfile("Bad.sav", spec);
    std::string bytes = saves.read("Bad.sav");
    // One bit is flipped and the length stays right, so only the checksum can give this file away.
    // Short.sav is the other kind of damage, a single byte missing.
    bytes[1800] ^= 0x40;  // the money, under the old checksum
    ASSERT_TRUE(saves.write("Bad.sav", bytes));
    WriteProfile("Short.sav", spec);
    ASSERT_TRUE(saves.write("Short.sav", saves.read("Short.sav").substr(0, kProfileFileSize - 1)));

    Name("Kept");
    P1().mMoney = 5;
    // Money and name are both checked, because a load has to judge the whole file before it
    // changes anything of the player.
    for (const char* file : {"Bad.sav", "Short.sav"}) {
        EXPECT_FALSE(LoadProfileFile(file)) << file;
        EXPECT_EQ(P1().mMoney, 5) << file;
        EXPECT_STREQ(P1().mName, "Kept") << file;
    }
    EXPECT_FALSE(Exists("lastprof.ini")) << "a refused load is not noted";
}

TEST_F(DriverProfiles, ASaveKilledBeforeItsRenameKeepsTheOldProfile) {
    Name("Ann");
    P1().mMoney = 10;
    ASSERT_TRUE(SaveProfileFile("Ann.sav"));
    const std::string old = saves.read("Ann.sav");
    P1().mMoney = 20;
    // A save reaches the profile's own name only through the rename. With that step failing, the
    // old file must be left byte for byte and still load with the 10, not the 20.
    SetProfileRenameHook(&DriverProfiles::FailRename);
    EXPECT_FALSE(SaveProfileFile("Ann.sav"));
    SetProfileRenameHook(nullptr);
    EXPECT_EQ(saves.read("Ann.sav"), old);
    ASSERT_TRUE(LoadProfileFile("Ann.sav"));
    EXPECT_EQ(P1().mMoney, 10);
}

// Every file a profile could be is listed, damaged and read-only ones too,
// so that the player sees them; other files and folders are not.
TEST_F(DriverProfiles, EveryProfileFileIsListedDamagedAndReadOnlyOnesToo) {
    profilefile::ProfileSpec spec;
    WriteProfile("Ann.sav", spec);
    WriteProfile("Bob.SAV", spec);
    WriteProfile("Ro.sav", spec);
    // Write permission is taken away here and given back at the end of the test.
    ASSERT_EQ(chmod((saves / "Ro.sav").c_str(), 0444), 0);
    const std::string whole = saves.read("Ann.sav");
    ASSERT_TRUE(saves.write("Short.sav", whole.substr(0, kProfileFileSize - 1)));
    ASSERT_TRUE(saves.write("Long.sav", whole + "x"));
    ASSERT_TRUE(saves.write("Ann.txt", whole));
    ASSERT_TRUE(saves.makeDir("Dir.sav"));
    ASSERT_TRUE(saves.write("Tab\tName.sav", whole)) << "a name no profile operation takes";

    // Without a list the files are only counted. Of the eight entries made above, five count: Ann,
    // Bob, Ro, Short and Long. The .txt file, the folder and the name with a tab are left out.
    EXPECT_EQ(ListProfileFiles("*.sav", nullptr), 5);
    Screen();
    auto* list = Root(static_cast<GToggleButton*>(GUI_CreateGToggleButton(nullptr)));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ListProfileFiles("*.sav", list), 5);
    std::vector<std::string> names;
    for (int row = 0; row < list->GetRowCount(); ++row)
        names.push_back(list->GetItemText(row, 0).GetNarrow() ? list->GetItemText(row, 0).GetNarrow() : "");
    // Sorted here so that the check does not depend on the order of the rows.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob", "Long", "Ro", "Short"}));
    EXPECT_EQ(list->GetFirstSelected(), 0);
    EXPECT_EQ(ListProfileFiles("../*.sav", nullptr), 0) << "patterns stay in the save folder";
    chmod((saves / "Ro.sav").c_str(), 0644);
}

// What is under a name decides what may be written there: a damaged file is
// kept from the automatic save, a read-only one from every save and delete.
TEST_F(DriverProfiles, DamagedAndReadOnlyProfilesAreNeverWrittenOverUnasked) {
    // No keys are queued in this test, so the message boxes have to end by themselves.
    UnattendedMode unattended(1);
    Screen();
    ASSERT_TRUE(UseTexts({{"kTxtUnabSavProf", "not saved %s"}, {"kTxtProfCorrupt", "damaged %s."},
                          {"kTxtDrivProfNotSav", "read-only %s."}, {"kTxtProfSaved", "saved %s"}}));
    profilefile::ProfileSpec spec;
    spec.money = 5;
    WriteProfile("Ro.sav", spec);
    ASSERT_EQ(chmod((saves / "Ro.sav").c_str(), 0444), 0);
    ASSERT_TRUE(saves.write("Bad.sav", std::string(900, 'x')));
    WriteProfile("Ann.sav", spec);
    const struct {
        const char* file;
        bool exists, readOnly, valid;
    } states[] = {
        {"Ann.sav", true, false, true}, {"Bad.sav", true, false, false},
        {"Ro.sav", true, true, true},   {"None.sav", false, false, false},
    };
    // The three answers are independent: a read-only file can be valid, a damaged one writable,
    // and a missing file answers no to all.
    for (const auto& c : states) {
        const ProfileFileInfo info = InspectProfileFile(c.file);
        EXPECT_EQ(info.exists, c.exists) << c.file;
        EXPECT_EQ(info.readOnly, c.readOnly) << c.file;
        EXPECT_EQ(info.valid, c.valid) << c.file;
    }
    const std::string ro = saves.read("Ro.sav"), bad = saves.read("Bad.sav");
    // Differs from the 5 in the files, so an unwanted write would change their bytes.
    P1().mMoney = 99;
    EXPECT_FALSE(SaveProfileFile("Ro.sav"));
    EXPECT_EQ(DeleteProfileFiles("Ro.sav"), 0);
    rules->SetSetting(kSettingAutoSave, 1);
    // The report is two texts joined by a space: the reason, then the notice that nothing was
    // saved, each with the name put in for its %s.
    const struct {
        const char* name;
        const char* report;
    } autosaves[] = {{"Ro", "read-only Ro. not saved Ro"}, {"Bad", "damaged Bad. not saved Bad"}};
    for (const auto& a : autosaves) {
        Name(a.name);
        EXPECT_FALSE(AutoSaveDriverProfile()) << a.name;
        EXPECT_STREQ(MMsgBox::LastText(), a.report);
    }
    EXPECT_EQ(saves.read("Ro.sav"), ro);
    EXPECT_EQ(saves.read("Bad.sav"), bad);
    chmod((saves / "Ro.sav").c_str(), 0644);
}

TEST_F(DriverProfiles, DeletingRemovesExactlyThatProfile) {
    profilefile::ProfileSpec spec;
    for (const char* file : {"Ann.sav", "Ann2.sav", "Bob.sav"}) WriteProfile(file, spec);
    // Each of these patterns would match Ann.sav if it were expanded. The answer is the number of
    // files deleted, so 0 means the name was refused or nothing was there.
    EXPECT_EQ(DeleteProfileFiles("*.sav"), 0) << "never by pattern";
    EXPECT_EQ(DeleteProfileFiles("A?n.sav"), 0);
    EXPECT_EQ(DeleteProfileFiles("../Ann.sav"), 0);
    EXPECT_EQ(DeleteProfileFiles("Ann.sav"), 1);
    EXPECT_FALSE(Exists("Ann.sav"));
    EXPECT_TRUE(Exists("Ann2.sav"));
    EXPECT_TRUE(Exists("Bob.sav"));
    EXPECT_EQ(DeleteProfileFiles("Ann.sav"), 0) << "already gone";
}

TEST_F(DriverProfiles, TheAutomaticSaveAsksOnlyWhenTheOptionIsOff) {
    UnattendedMode attended(0);
    Screen();
    TickingKeys* keys = AddKeys();
    Name("Ann");
    P1().mMoney = 66;

    rules->SetSetting(kSettingAutoSave, 1);
    // The count of boxes runs on through the whole program, so only its growth from here tells how
    // many this save showed.
    int shown = MMsgBox::ShownCount();
    // The keys have to be queued before the call, because AutoSaveDriverProfile runs its boxes
    // itself and returns only when they are closed.
    keys->Wait(3).Tap(GKEY_RETURN).Wait(3);  // the saved notice
    EXPECT_TRUE(AutoSaveDriverProfile());
    EXPECT_EQ(MMsgBox::ShownCount(), shown + 1) << "no question, one notice";
    EXPECT_EQ(Size("Ann.sav"), long(kProfileFileSize));
    // Gone by other hands, so Ann is still the profile played (deleted in
    // the game, the profile would be a new player's).
    ASSERT_EQ(std::remove((folder + "Ann.sav").c_str()), 0);

    rules->SetSetting(kSettingAutoSave, 0);
    shown = MMsgBox::ShownCount();
    keys->Wait(3).Tap(GKEY_ESCAPE).Wait(3);  // "No"
    EXPECT_TRUE(AutoSaveDriverProfile()) << "declining is no failure";
    // Just the question: after "No" there is neither a save nor a notice. The flags below are
    // therefore the question's own.
    EXPECT_EQ(MMsgBox::ShownCount(), shown + 1);
    EXPECT_EQ(MMsgBox::LastFlags(), uint32_t(MSGBOX_YESNO));
    EXPECT_FALSE(Exists("Ann.sav"));

    // Two boxes come up one after the other, so two presses of Return are needed, with waits
    // between them so that each box gets its own.
    keys->Wait(3).Tap(GKEY_RETURN).Wait(3).Tap(GKEY_RETURN).Wait(3);  // "Yes", then the notice
    EXPECT_TRUE(AutoSaveDriverProfile());
    EXPECT_TRUE(Exists("Ann.sav"));
}

TEST_F(DriverProfiles, AnAutomaticSaveThatFailsIsReportedAndAnswersFalse) {
    UnattendedMode unattended(1);
    Screen();
    rules->SetSetting(kSettingAutoSave, 1);
    // The slash makes the file name "a/b.sav", which MakeProfilePath refuses, so this save fails
    // before any file is written. The second half of the test takes a good name and fails at the
    // rename instead.
    Name("a/b");  // a name that cannot name a file
    EXPECT_FALSE(AutoSaveDriverProfile());
    EXPECT_EQ(MMsgBox::LastFlags(), uint32_t(MSGBOX_OK | MSGBOX_SOUND));

    Name("Ann");
    SetProfileRenameHook(&DriverProfiles::FailRename);
    EXPECT_FALSE(AutoSaveDriverProfile());
    EXPECT_FALSE(Exists("Ann.sav"));
}

TEST_F(DriverProfiles, TheCreatePromptRefusesUnusableNamesAndAsksAgain) {
    UnattendedMode attended(0);
    Screen();
    TickingKeys* keys = AddKeys();
    // 30 presses are more than the 25 characters a name can have, so the field ends up empty
    // whatever it held.
    auto clear = [&] {
        for (int i = 0; i < 30; ++i) keys->Tap(kKeyBackspace).Wait();
    };
    auto type = [&](const char* text) {
        for (const char* p = text; *p; ++p) keys->Char(*p).Wait();
    };
    // The whole script is queued before CreateDriverProfile runs: an unusable name, Return to the
    // refusal, then "Zed" and Return to the saved notice. The field is cleared twice, since the
    // test does not rely on what it holds when the prompt asks again.
    keys->Wait(3);
    clear();
    type("*");  // the field's filter drops it: an empty name
    keys->Tap(GKEY_RETURN).Wait(3);
    keys->Tap(GKEY_RETURN).Wait(3);  // "not valid"
    clear();
    type("Zed");
    keys->Tap(GKEY_RETURN).Wait(3);
    keys->Tap(GKEY_RETURN).Wait(3);  // "saved"

    Name("Old");
    GUIStr out;
    const int shown = MMsgBox::ShownCount();
    EXPECT_TRUE(CreateDriverProfile(roots.front(), out));
    // One box for the refused name and one for the save. A prompt that accepted the first name, or
    // asked once too often, would give another count.
    EXPECT_EQ(MMsgBox::ShownCount(), shown + 2);
    EXPECT_TRUE(out.EqualsText("Zed"));
    EXPECT_STREQ(P1().mName, "Zed");
    EXPECT_STREQ(P1().mSecondName, "Zed");
    EXPECT_EQ(Size("Zed.sav"), long(kProfileFileSize));
    EXPECT_TRUE(ReadLastProfileName().EqualsText("Zed"));
    // The refused text must not have become a file of that literal name.
    EXPECT_FALSE(Exists("*.sav"));

    keys->Wait(3).Tap(GKEY_ESCAPE).Wait(3);
    EXPECT_FALSE(CreateDriverProfile(roots.front(), out)) << "cancelled";
}

TEST_F(DriverProfiles, AnUnattendedPromptGivesUpOnARefusedName) {
    UnattendedMode unattended(1);
    Screen();
    ASSERT_TRUE(UseTexts({{"kTxtDefaultPlayerName", ""}, {"kTxtNameNotValid", "Not valid"}}));
    // Filled beforehand to show that a prompt given up leaves the caller's string alone.
    GUIStr out("kept");
    // Nobody would ever change the empty default name: the prompt must not
    // ask again for ever.
    EXPECT_FALSE(CreateDriverProfile(roots.front(), out));
    EXPECT_TRUE(out.EqualsText("kept"));
    EXPECT_STREQ(MMsgBox::LastText(), "Not valid");
}

TEST_F(DriverProfiles, TextsOfTheTablesAreNeverFormats) {
    UnattendedMode unattended(1);
    Screen();
    // Used as printf formats, these texts would read arguments nobody passed, and %n would write
    // to memory. The name has to be put in by plain replacement: the first %s becomes "Ann", and
    // every other percent sign is shown as it stands. The second text has no %s, so it comes out
    // unchanged and without the name.
    ASSERT_TRUE(UseTexts({{"kTxtProfSaved", "%d%n %s saved %s %x"}, {"kTxtUnabSavProf", "%n%n%n"}}));
    rules->SetSetting(kSettingAutoSave, 1);
    Name("Ann");
    EXPECT_TRUE(AutoSaveDriverProfile());
    EXPECT_STREQ(MMsgBox::LastText(), "%d%n Ann saved %s %x") << "only the first %s takes the name";
    Name("a/b");
    EXPECT_FALSE(AutoSaveDriverProfile());
    EXPECT_STREQ(MMsgBox::LastText(), "%n%n%n");
}

TEST_F(DriverProfiles, TheLoadDialogPicksTheLastProfileAndLoadsIt) {
    UnattendedMode unattended(1);
    Screen();
    profilefile::ProfileSpec a, b;
    a.name = "Ann";
    a.money = 111;
    b.name = "Bob";
    b.money = 222;
    WriteProfile("Ann.sav", a);
    WriteProfile("Bob.sav", b);
    // Ann comes first by name, so loading Bob shows that the note decides the choice; the
    // different sums, 111 and 222, tell which file was read.
    ASSERT_TRUE(WriteLastProfileName(GUIStr("Bob")));
    Name("Other");
    EXPECT_TRUE(LoadDriverProfileDialog(roots.front()));
    EXPECT_EQ(P1().mMoney, 222);
    EXPECT_STREQ(P1().mName, "Bob");
    EXPECT_STREQ(P1().mSecondName, "Bob");
}

// The money option tops a poorer loaded profile up by its number, and the
// bank never wraps.
TEST_F(DriverProfiles, TheMoneyOptionTopsAPoorLoadedProfileUpWithoutWrapping) {
    UnattendedMode unattended(1);
    Screen();
    // The options are global, so the whole set is copied here and put back at the end for the
    // tests that follow.
    const CommandLineOptions saved = gOptions;
    // A bank below the option's number has that number added: 111 + 500 = 611. One at or above it
    // stays, as 999 does, and an option that is no number changes nothing. 3000000000 is beyond 32
    // bits signed, and 100 + 2147483647 would overflow; both end at INT32_MAX.
    const struct {
        int32_t bank;
        const char* option;
        int32_t loaded;
    } cases[] = {
        {111, "500", 611},          {999, "500", 999},          {111, "x", 111},
        {111, "3000000000", INT32_MAX}, {100, "2147483647", INT32_MAX}, {2147483000, "2147483647", INT32_MAX},
    };
    for (const auto& c : cases) {
        profilefile::ProfileSpec spec;
        spec.name = "Ann";
        spec.money = c.bank;
        WriteProfile("Ann.sav", spec);
        ASSERT_TRUE(WriteLastProfileName(GUIStr("Ann")));
        // The option needs both its flag and its text, the way a command line would set them.
        gOptions.flags[OPT_money] = 1;
        snprintf(gOptions.values[OPT_money], sizeof gOptions.values[0], "%s", c.option);
        Name("Other");
        EXPECT_TRUE(LoadDriverProfileDialog(roots.front())) << c.option;
        EXPECT_EQ(P1().mMoney, c.loaded) << c.bank << " with -money " << c.option;
    }
    gOptions = saved;
}

TEST_F(DriverProfiles, TheLoadDialogWithoutProfilesOffersToCreateOne) {
    UnattendedMode unattended(1);
    Screen();
    // One byte short of a profile, so the folder is not empty and yet holds nothing that can be
    // loaded.
    ASSERT_TRUE(saves.write("Short.sav", std::string(size_t(kProfileFileSize) - 1, '\0')));
    const int shown = MMsgBox::ShownCount();
    LoadDriverProfileDialog(roots.front());
    // At least one box, the offer; what follows it is left open, as is the dialog's answer. The
    // damaged file has to survive either way.
    EXPECT_GE(MMsgBox::ShownCount(), shown + 1);
    EXPECT_TRUE(Exists("Short.sav")) << "nothing is deleted";
}

}  // namespace
