// The driver profile panel: creating (refused names, an existing name, a
// save that fails), saving, loading and deleting profiles in a scratch save
// folder with scripted answers, and the eight statistics pages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Game/PlayerProfile.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/Profiles/DriverProfiles.h"
#include "Source/FrontEnd/Screens/DriverProfileScreen.h"
#include "Source/World/Track/TrackManager.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GListBox.h"
#include "gui/widgets/GText.h"
#include "nixa/print.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/Source/FrontEnd/PlayerHands.h"
#include "tests/Source/FrontEnd/Screens/ScreenTexts.h"
#include "tests/support/PrintCapture.h"

namespace {

// A key the lookup refuses gives a negative result, which fails the test without stopping it, so
// the caller still gets a number back.
uint32_t Id(const char* key) {
    int n = 0;
    EXPECT_GE(LookupTextKey(key, &n), 0) << key;
    return uint32_t(n);
}

// A null narrow pointer becomes an empty string, because building a std::string from null is
// undefined.
std::string Str(const GUIStr& s) { return s.GetNarrow() ? s.GetNarrow() : ""; }

// What the panel asked, and the answers the test gives in order.
struct ProfileAsked {
    // The text and the choices are kept as std::string copies, so a record can still be read after
    // the prompt it came from is gone.
    ProfilePrompt::Kind kind;
    std::string text;
    uint32_t flags;
    std::vector<std::string> choices;
};
std::vector<ProfileAsked> gProfileAsked;
struct ProfileAnswer {
    // The value ScriptedPrompt returns to the panel. In these tests 2 accepts (the first button,
    // Yes) and 3 refuses (No, or cancel). A negative code in front of a box means "take the
    // default" and is never returned for that box.
    int code;
    std::string name;  // kName: the typed name; kChooser: the name to pick
};
// One entry is used up per prompt, in order, so a script must count the notices between two
// questions, or end before them and let the defaults answer.
std::deque<ProfileAnswer> gAnswers;

// Stands in for the boxes. It records the prompt, takes the next answer, fills in the typed name
// or the chosen row, and returns the button's code, so panel methods run to their end without a
// modal loop.
int ScriptedPrompt(ProfilePrompt& prompt) {
    ProfileAsked asked{prompt.kind, Str(prompt.text), prompt.flags, {}};
    if (prompt.choices)
        for (int r = 0; r < prompt.choices->GetRowCount(); ++r) asked.choices.push_back(Str(prompt.choices->GetItemText(r, 0)));
    // Recorded before an answer is looked for, so prompts answered by default also count in the
    // tests' checks on size and order.
    gProfileAsked.push_back(asked);
    // Boxes nobody scripted take their default: the first button.
    if (gAnswers.empty() || (prompt.kind == ProfilePrompt::kBox && gAnswers.front().code < 0)) {
        // The placeholder is used up by its box; left in the queue, it would be handed to the next
        // prompt and shift all later answers by one.
        if (!gAnswers.empty()) gAnswers.pop_front();
        // A name prompt with no answer left is cancelled, which ends a panel that asks again after
        // a refused name. Boxes and choosers get 2 instead.
        return prompt.kind == ProfilePrompt::kName ? 3 : 2;
    }
    const ProfileAnswer a = gAnswers.front();
    gAnswers.pop_front();
    // The name is handed over on acceptance alone; a cancelled prompt leaves the panel's string
    // untouched.
    if (prompt.kind == ProfilePrompt::kName && a.code == 2) *prompt.name = a.name.c_str();
    // The row is selected whatever the code is, so an answer such as {3, "Ann"} moves the
    // selection and then cancels. A name that is not in the list leaves the selection as it was.
    if (prompt.kind == ProfilePrompt::kChooser)
        for (int r = 0; r < prompt.choices->GetRowCount(); ++r)
            if (Str(prompt.choices->GetItemText(r, 0)) == a.name) prompt.choices->SelectItem(r, 1);
    return a.code;
}

// Reports failure and touches neither path, so a save that depends on the rename cannot complete
// and the tests can look at what is left on disk and in memory.
bool FailingRename(const char*, const char*) { return false; }

// Joins the widget environment to a scratch save folder, short texts and the scripted prompt. The
// folder, the hooks and the page setting outlive a test, so what SetUp changes TearDown puts back.
class ProfileScreenTest : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone; without this check
        // the lines below would go on to use rules and scratch that may not be there.
        if (HasFatalFailure()) return;
        texts = std::make_unique<ScreenTexts>();
        folder = scratch.path() + "/";
        // folder is a member, so the characters passed here stay valid until TearDown puts the
        // previous folder back.
        previousFolder = SetProfileFolderOverride(folder.c_str());
        previousHook = SetProfilePromptHook(&ScriptedPrompt);
        // Both lists are globals shared by the tests in this process, so leftovers of an earlier
        // test must go before the panel can ask anything.
        gProfileAsked.clear();
        gAnswers.clear();
        const struct {
            const char* key;
            const char* text;
        } formats[] = {
            {"kTxtProfCreat", "created %s"},      {"kTxtProfSaved", "saved %s"},
            {"kTxtUnabSavProf", "not saved %s"},  {"kTxtNameNotValid", "bad name %s"},
            {"kTxtInvalidCharacters", "bad characters %s"}, {"kTxtDrivProfExist", "exists %s"},
            {"kTxtSurDeleteProfile", "delete %s?"}, {"kTxtProfDel", "deleted %s"},
            {"kTxtProfLoad", "loaded %s"},        {"kTxtNone", "None"},
            {"kTxtDefaultPlayerName", "Player"},  {"kTxtProfCorrupt", "damaged %s."},
            {"kTxtDrivProfNotSav", "read-only %s."}, {"kTxtOverwriteProf", "overwrite %s?"},
            {"kTxtUnabDelProf", "not deleted %s."}, {"kTxtUnableToLoadProfile", "cannot load"},
        };
        // The short formats make a box's text easy to compare: "created %s" with Ann reads
        // "created Ann". A key that is not listed shows as "#" and its number, which some tests
        // expect on purpose.
        for (const auto& f : formats) texts->texts[Id(f.key)] = f.text;
        // With a name set, Open() finds a current profile and asks nothing; a blank name would
        // bring up the new-profile prompt.
        std::snprintf(Player1().mName, sizeof Player1().mName, "Driver");
        // The page shown is kept for the whole run: each test starts on the first.
        rules->SetSetting(kSettingDriverStatsList, 0);
        // A fresh start: no profile deleted by a test before.
        ResetProfileTie();
    }
    // Widgets go first, while the texts, hooks and folder they were made with are still in place.
    // The base comes last, since the steps before it still use rules.
    void TearDown() override {
        for (GUI* w : roots) GUI_DestroyWidget(w);
        // Emptied so that no destroyed widget is still listed when the base TearDown runs.
        roots.clear();
        rules->SetSetting(kSettingDriverStatsList, 0);
        SetProfilePromptHook(previousHook);
        SetProfileFolderOverride(previousFolder);
        // The tests that install FailingRename do not take it out again; this line does it for
        // them, even after an assertion has ended the test early.
        SetProfileRenameHook(nullptr);
        ResetProfileTie();
        texts.reset();
        FrontEndWidgetTest::TearDown();
    }
    // The live profile of player 0 and not a copy: what a test writes here is what the panel
    // saves, and what a load changes shows up here.
    PlayerProfile& Player1() { return *rules->GetDriverProfile(0); }
    // The profile screen as the menus make it, with its first update done.
    DriverProfileScreen* Open() {
        // Root() lists the screen for TearDown to destroy, so tests never delete the panel they
        // get.
        GUI* screen = Root(GUI_CreateInterface("DriverProfile", "GInterface"));
        EXPECT_NE(screen, nullptr);
        GUI* panel = screen ? screen->FindChild("<PANEL>") : nullptr;
        EXPECT_TRUE(panel && panel->IsKindOf("DriverProfileScreen"));
        // Lets the first update run before the panel is handed out. A test that opens with a blank
        // name must therefore fill gAnswers before it calls Open().
        GUI_DispatchMessages();
        return panel ? static_cast<DriverProfileScreen*>(panel) : nullptr;
    }
    std::vector<std::string> Rows(DriverProfileScreen* panel) {
        std::vector<std::string> rows;
        for (int r = 0; r < panel->mStats->GetTable().GetRowCount(); ++r)
            rows.push_back(Str(panel->mStats->GetTable().GetItemText(r, 0)));
        return rows;
    }
    bool FileThere(const std::string& name) { return access((folder + name).c_str(), F_OK) == 0; }
    // A profile file of that name written through the game's own save.
    void WriteProfile(const char* name, int32_t money) {
        // Starts from the live player's profile, so the file holds a full record in which just the
        // names and the money differ.
        DriverProfile record;
        record.CopyFromGame(0);
        record.SetName(name);
        record.SetSecondName(name);
        record.mProfile.mMoney = money;
        // Computed after the last change to the record, so that the stored sum matches what is
        // saved.
        record.mChecksum = record.ComputeChecksum();
        ASSERT_TRUE(record.Save((folder + name + ".sav").c_str()));
    }
    std::string CurrentName(DriverProfileScreen* panel) { return Str(panel->mCurrent->GetText()); }

    std::unique_ptr<ScreenTexts> texts;
    std::string folder;
    const char* previousFolder = nullptr;
    ProfilePromptHook previousHook = nullptr;
};

TEST_F(ProfileScreenTest, APanelWithoutACurrentNameAsksForANewProfileFirst) {
    Player1().mName[0] = 0;
    // One answer for three prompts: the name is scripted, and the "created" and "saved" notices
    // that follow take the default button.
    gAnswers = {{2, "Ann"}};
    DriverProfileScreen* panel = Open();
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(gProfileAsked.empty());
    EXPECT_EQ(gProfileAsked[0].kind, ProfilePrompt::kName);
    EXPECT_EQ(CurrentName(panel), "Ann");
    EXPECT_STREQ(Player1().mName, "Ann");
    EXPECT_STREQ(Player1().mSecondName, "Ann");
    EXPECT_TRUE(FileThere("Ann.sav"));
    ASSERT_EQ(gProfileAsked.size(), 3u);
    EXPECT_EQ(gProfileAsked[1].text, "created Ann");
    EXPECT_EQ(gProfileAsked[2].text, "saved Ann");
    EXPECT_EQ(Str(ReadLastProfileName()), "Ann");
}

TEST_F(ProfileScreenTest, RefusedNamesGoBackToThePromptAndCancellingChangesNothing) {
    DriverProfileScreen* panel = Open();
    ASSERT_NE(panel, nullptr);
    Player1().mMoney = 1234;
    Player1().mBindings[3] = 77;
    // Four refused names, each followed by a -1 for its refusal box, then a 3 that cancels the
    // fifth name prompt: nine answers for nine prompts. ".." has its own entry because it is
    // refused as bad characters, while "*" and the empty name are refused as bad names.
    gAnswers = {{2, "*"}, {-1, ""}, {2, "a/b"}, {-1, ""}, {2, ".."}, {-1, ""}, {2, ""}, {-1, ""}, {3, ""}};
    panel->NewProfile();
    std::vector<std::string> boxes;
    for (const ProfileAsked& a : gProfileAsked)
        if (a.kind == ProfilePrompt::kBox) boxes.push_back(a.text);
    EXPECT_EQ(boxes, (std::vector<std::string>{"bad name *", "bad characters a/b", "bad characters ..", "bad name "}));
    EXPECT_EQ(gProfileAsked.back().kind, ProfilePrompt::kName) << "each refusal asks again";
    EXPECT_STREQ(Player1().mName, "Driver");
    EXPECT_EQ(Player1().mMoney, 1234);
    EXPECT_EQ(CurrentName(panel), "Driver");
}

TEST_F(ProfileScreenTest, AnExistingNameIsReplacedOnlyWhenTheAnswerIsYes) {
    WriteProfile("Ann", 500);
    DriverProfileScreen* panel = Open();
    ASSERT_NE(panel, nullptr);
    Player1().mBindings[0] = 0x1234;
    Player1().mMoney = 999;
    gAnswers = {{2, "Ann"}, {3, ""}, {3, ""}};  // No, then cancel the prompt
    panel->NewProfile();
    // Prompt 0 was the name, 1 the question about the existing file, and 2 the name prompt again:
    // No leads back to typing and does not leave.
    EXPECT_EQ(gProfileAsked[1].text, "exists Ann");
    EXPECT_EQ(gProfileAsked[2].kind, ProfilePrompt::kName);
    DriverProfile kept;
    ASSERT_TRUE(kept.Load((folder + "Ann.sav").c_str()));
    EXPECT_EQ(kept.mProfile.mMoney, 500);

    gProfileAsked.clear();
    gAnswers = {{2, "Ann"}, {2, ""}};
    panel->NewProfile();
    DriverProfile replaced;
    ASSERT_TRUE(replaced.Load((folder + "Ann.sav").c_str()));
    // The file's 500 must be gone, while the binding set on the live player above has to reach the
    // file. Both are read back from disk, not from memory.
    EXPECT_NE(replaced.mProfile.mMoney, 500) << "a new profile's money";
    EXPECT_EQ(replaced.mProfile.mBindings[0], 0x1234u) << "the new profile keeps the controls";
    EXPECT_EQ(CurrentName(panel), "Ann");
}

TEST_F(ProfileScreenTest, ANewProfileThatCannotBeWrittenIsUndone) {
    DriverProfileScreen* panel = Open();
    ASSERT_NE(panel, nullptr);
    Player1().mMoney = 4321;
    SetProfileRenameHook(&FailingRename);
    gAnswers = {{2, "Bob"}};
    panel->NewProfile();
    EXPECT_EQ(gProfileAsked.back().text, "not saved Bob");
    EXPECT_STREQ(Player1().mName, "Driver") << "the profile from before comes back";
    EXPECT_EQ(Player1().mMoney, 4321);
    // The live profile is back, yet the panel shows no current name. That is why the SaveProfile()
    // below ends in a single notice and writes nothing.
    EXPECT_EQ(CurrentName(panel), "");
    EXPECT_FALSE(FileThere("Bob.sav"));

    gProfileAsked.clear();
    panel->SaveProfile();
    ASSERT_EQ(gProfileAsked.size(), 1u);
    // This key has no short format in SetUp, so the text is "#" and the key's number.
    EXPECT_EQ(gProfileAsked[0].text, "#" + std::to_string(Id("kTxtNoProfSel"))) << "no current profile: nothing to save";
}

TEST_F(ProfileScreenTest, SaveWritesTheCurrentProfileUnderItsName) {
    DriverProfileScreen* panel = Open();
    ASSERT_NE(panel, nullptr);
    // Changed after the panel was opened, so the 777 in the file shows that saving takes the live
    // profile at that moment.
    Player1().mMoney = 777;
    panel->SaveProfile();
    ASSERT_FALSE(gProfileAsked.empty());
    EXPECT_EQ(gProfileAsked.back().text, "saved Driver");
    DriverProfile saved;
    ASSERT_TRUE(saved.Load((folder + "Driver.sav").c_str()));
    EXPECT_EQ(saved.mProfile.mMoney, 777);
}

TEST_F(ProfileScreenTest, LoadUsesTheOnlyFileOrTheChosenOne) {
    WriteProfile("Ann", 100);
    DriverProfileScreen* panel = Open();
    ASSERT_NE(panel, nullptr);
    panel->LoadProfile();
    for (const ProfileAsked& a : gProfileAsked) EXPECT_NE(a.kind, ProfilePrompt::kChooser) << "one file: no chooser";
    // "Driver" has no file of its own, so Ann.sav is the one file in the folder and is loaded
    // without a question.
    EXPECT_EQ(Player1().mMoney, 100);
    EXPECT_STREQ(Player1().mName, "Ann");
    EXPECT_EQ(CurrentName(panel), "Ann");
    EXPECT_EQ(gProfileAsked.back().text, "loaded Ann");

    WriteProfile("Cid", 300);
    // A file of another size is offered too: choosing it says it is damaged.
    ASSERT_TRUE(scratch.write("Odd.sav", std::string(44707, 'x')));
    gProfileAsked.clear();
    gAnswers = {{2, "Cid"}};
    panel->LoadProfile();
    ASSERT_FALSE(gProfileAsked.empty());
    EXPECT_EQ(gProfileAsked[0].kind, ProfilePrompt::kChooser);
    std::vector<std::string> offered = gProfileAsked[0].choices;
    // Sorted first because the order in which a folder lists its files is not fixed.
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<std::string>{"Ann", "Cid", "Odd"}));
    EXPECT_EQ(Player1().mMoney, 300);
    EXPECT_EQ(CurrentName(panel), "Cid");

    gProfileAsked.clear();
    // The script selects Ann's row and then cancels; money staying at 300, not Ann's 100, shows
    // that the code decides and not the selection.
    gAnswers = {{3, "Ann"}};
    panel->LoadProfile();
    EXPECT_EQ(Player1().mMoney, 300) << "a cancelled chooser loads nothing";
}

TEST_F(ProfileScreenTest, ABadFileOffersANewProfileAndNoFileSaysSo) {
    DriverProfileScreen* panel = Open();
    ASSERT_NE(panel, nullptr);
    // Used up by the "no profiles found" notice, the one prompt of this call.
    gAnswers = {{3, ""}};
    panel->LoadProfile();
    ASSERT_EQ(gProfileAsked.size(), 1u);
    EXPECT_EQ(gProfileAsked[0].text, "#" + std::to_string(Id("kTxtNoDrivProfFound")));
    EXPECT_EQ(gProfileAsked[0].flags, 0x42u);

    // One byte longer than the odd file in the load test. The length alone does not get it
    // accepted: it is still reported as damaged.
    std::string bytes(44708, '\0');
    ASSERT_TRUE(scratch.write("Bad.sav", bytes));
    Player1().mMoney = 55;
    gProfileAsked.clear();
    // 3 declines the offer of a new profile. The default 2 would accept it and bring up a name
    // prompt, and the count of one below would fail.
    gAnswers = {{3, ""}};
    panel->LoadProfile();
    ASSERT_EQ(gProfileAsked.size(), 1u);
    EXPECT_EQ(gProfileAsked[0].text, "damaged Bad. cannot load") << "the box names the damaged profile";
    EXPECT_EQ(Player1().mMoney, 55);
    EXPECT_EQ(CurrentName(panel), "Driver");
}

TEST_F(ProfileScreenTest, DeleteAsksWithTheFocusOnNoAndRemovesOnlyThatProfile) {
    WriteProfile("Ann", 1);
    DriverProfileScreen* panel = Open();
    ASSERT_NE(panel, nullptr);
    // With a single file there is no chooser, so this first answer goes straight to the delete
    // question as No.
    gAnswers = {{3, ""}};
    panel->DeleteProfile();
    ASSERT_EQ(gProfileAsked.size(), 1u);
    EXPECT_EQ(gProfileAsked[0].text, "delete Ann?");
    EXPECT_EQ(gProfileAsked[0].flags, 0x4042u);
    EXPECT_TRUE(FileThere("Ann.sav"));

    // "Annie" starts with "Ann", so a delete that matched the beginning of a name would take both
    // files. With two files the chooser comes first, hence two answers: the pick, then Yes.
    WriteProfile("Annie", 2);
    gProfileAsked.clear();
    gAnswers = {{2, "Ann"}, {2, ""}};
    panel->DeleteProfile();
    EXPECT_FALSE(FileThere("Ann.sav"));
    EXPECT_TRUE(FileThere("Annie.sav"));
    EXPECT_EQ(gProfileAsked.back().text, "deleted Ann");

    // Removed behind the panel's back: the next DeleteProfile() has to look at the folder again to
    // notice that it is empty.
    ASSERT_TRUE(::remove((folder + "Annie.sav").c_str()) == 0);
    gProfileAsked.clear();
    panel->DeleteProfile();
    ASSERT_EQ(gProfileAsked.size(), 1u);
    EXPECT_EQ(gProfileAsked[0].text, "#" + std::to_string(Id("kTxtNoProfilesFound")));
}

// ---- the shipped panel by the player's hands

// The panel as a player meets it: the screen runs as the menus run it, and
// the keyboard, the mouse and the pad press its buttons and answer its boxes.
class ProfileScreenByHand : public ProfileScreenTest {
protected:
    void SetUp() override {
        ProfileScreenTest::SetUp();
        if (HasFatalFailure()) return;
        // The base SetUp installed the scripted prompt; taking it out lets the real boxes open for
        // the hands to answer. The base TearDown restores the hook from before.
        SetProfilePromptHook(nullptr);
        attended = std::make_unique<UnattendedMode>(0);
        hands = Hands::Install();
    }
    void TearDown() override {
        attended.reset();
        ProfileScreenTest::TearDown();
    }
    // Runs the screen until it is left; its exit code.
    int Run() {
        // Blocks in RunModal() until the screen is left, so a test queues all its steps on hands
        // before calling this. The steps run from inside the loop, and whatever they capture by
        // reference must live until Run() returns.
        GUI* screen = Root(GUI_CreateInterface("DriverProfile", "GInterface"));
        EXPECT_NE(screen, nullptr);
        if (!screen) return -1;
        fe->mCurrentInterface = screen;
        // Set before the loop starts, because queued steps read panel when they run; while they
        // are being queued it is still null.
        panel = static_cast<DriverProfileScreen*>(screen->FindChild("<PANEL>"));
        const int code = screen->RunModal();
        // Cleared because TearDown destroys the screen, and the front end must not keep pointing
        // at it.
        fe->mCurrentInterface = nullptr;
        EXPECT_FALSE(hands->ranOut) << "the script ended with a screen or box still running";
        // The streamed message is evaluated only on failure, so front() is never called on an
        // empty list.
        EXPECT_TRUE(hands->missed.empty()) << "not there to click: " << hands->missed.front();
        return code;
    }
    // Gives -1 when the file does not load, an amount no test here writes, so a failed read cannot
    // pass for a saved value.
    int32_t MoneyIn(const char* name) {
        DriverProfile record;
        return record.Load((folder + name + ".sav").c_str()) ? record.mProfile.mMoney : -1;
    }
    // The name the open chooser shows.
    std::string Offered() {
        // Reads the row shown by the box that is modal right now. Without a chooser it returns a
        // marker text, so a script that has lost its place shows up in the failure message; with
        // no row selected it returns an empty string.
        GUI* box = GUI_GetModalWidget();
        GUI* list = box ? box->FindChild("<PROFILES>") : nullptr;
        if (!list || !list->IsKindOf("GToggleButton")) return "(no chooser)";
        auto* toggle = static_cast<GToggleButton*>(list);
        const int row = toggle->GetFirstSelected();
        return row >= 0 ? Str(toggle->GetItemText(row, 0)) : "";
    }

    std::unique_ptr<UnattendedMode> attended;
    Hands* hands = nullptr;
    DriverProfileScreen* panel = nullptr;
};

TEST_F(ProfileScreenByHand, NewSaveLoadDeleteAndThePagesWorkByKeysMouseAndPad) {
    WriteProfile("Bob", 300);
    const uint32_t enter = GKEY_RETURN;
    std::vector<std::string> seen;
    // New: the name typed over the default, then the created and saved notices.
    hands->Wait(2).Click("<NEW>").Wait(3);
    // Clears the name the prompt starts with. Twelve presses are more than a six-letter name such
    // as "Player" needs.
    for (int i = 0; i < 12; ++i) hands->Key(14).Wait();
    // Return accepts the name, then closes the "created" notice, then the "saved" one. A missing
    // press would leave a box open that takes the clicks meant for the panel.
    hands->Type("Ann").Key(enter).Wait(3).Key(enter).Wait(3).Key(enter).Wait(3);
    hands->Do([&] { seen.push_back(CurrentName(panel)); });
    // Save writes what the player has now.
    hands->Do([&] { Player1().mMoney = 4242; });
    int32_t saved = -1;
    hands->Click("<SAVE>").Wait(3).Key(enter).Wait(3).Do([&] { saved = MoneyIn("Ann"); });
    // Load by keys: Right shows the other profile, Return takes it.
    std::string first, second;
    // Which profile comes first is not fixed, so the test notes both names as offered and later
    // compares against them, not against a set order.
    hands->Click("<LOAD>").Wait(3).Do([&] { first = Offered(); });
    hands->Key(GKEY_RIGHT).Wait(2).Do([&] { second = Offered(); });
    hands->Key(enter).Wait(3).Key(enter).Wait(3);
    hands->Do([&] { seen.push_back(CurrentName(panel)); });
    // Delete: the mouse cancels the chooser once; then the pad steps to the
    // other profile and accepts, and the mouse says Yes.
    std::string deleted;
    hands->Click("<DELETE>").Wait(3).Click("<B1>").Wait(3);
    // Checked while the script is still running, between the cancelled and the accepted delete;
    // after Run() the two could not be told apart.
    hands->Do([&] { seen.push_back(FileThere("Ann.sav") && FileThere("Bob.sav") ? "both kept" : "lost one"); });
    hands->Click("<DELETE>").Wait(3).Button(1).Wait(2).Do([&] { deleted = Offered(); });
    // The pad accepts the chooser, the mouse presses Yes, and Return closes the "deleted" notice.
    hands->Button(7).Wait(3).Click("<B0>").Wait(3).Key(enter).Wait(3);
    // The page chooser turns to the next page.
    hands->Click("<DPL>").Wait(2).Do([&] { seen.push_back(Rows(panel).front()); });
    hands->Click("<BACK>").Wait(2);

    EXPECT_EQ(Run(), kFlowPreviousScreen);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "Ann") << "New made the profile";
    EXPECT_EQ(saved, 4242) << "Save wrote it";
    EXPECT_NE(first, second) << "Right changed the offered profile";
    EXPECT_EQ(seen[1], second) << "Return loaded the offered one";
    // Bob was written with 300 and Ann was last saved with 4242, so the money tells which of the
    // two was loaded.
    EXPECT_EQ(Player1().mMoney, second == "Bob" ? 300 : 4242);
    EXPECT_EQ(seen[2], "both kept") << "the chooser's second button cancels";
    ASSERT_TRUE(deleted == "Ann" || deleted == "Bob") << deleted;
    EXPECT_FALSE(FileThere(deleted + ".sav"));
    EXPECT_TRUE(FileThere((deleted == "Ann" ? "Bob" : "Ann") + std::string(".sav")));
    EXPECT_EQ(seen[3], "None") << "the cars' page of a new profile";
}

// A damaged file and a read-only one are listed; choosing one says which it
// is, and neither is written over unasked.
TEST_F(ProfileScreenByHand, DamagedAndReadOnlyProfilesAreListedAndNamedWhenChosen) {
    WriteProfile("Ro", 10);
    ASSERT_EQ(::chmod((folder + "Ro.sav").c_str(), 0444), 0);
    ASSERT_TRUE(scratch.write("Bad.sav", std::string(1000, 'x')));
    // A copy of the bytes from before the run, compared at the end to show that loading and the
    // refused replacement left the file alone.
    const std::string bad = scratch.read("Bad.sav");
    const uint32_t enter = GKEY_RETURN;
    std::vector<std::string> offered, boxes;
    // Notes the text of the last box shown, or an empty string when there has been none, so that
    // boxes still gets an entry and the indexes below keep their meaning.
    auto note = [&] { boxes.push_back(MMsgBox::LastText() ? MMsgBox::LastText() : ""); };
    // The chooser's order is known only once it is open, so the step decides at run time whether
    // Right is needed. name is captured by value because the step runs long after this call has
    // returned and its parameter is gone.
    auto chooseByName = [&](const char* name) {
        // Right until the chooser shows the name (two profiles: at most once).
        hands->Do([&, name] {
            offered.push_back(Offered());
            if (Offered() != name) hands->KeyNext(GKEY_RIGHT);
        });
        hands->Wait(2).Key(enter).Wait(3);
    };
    // Load the damaged one: it is named, and No keeps everything.
    hands->Wait(2).Click("<LOAD>").Wait(3);
    chooseByName("Bad");
    hands->Do(note).Click("<B1>").Wait(3);
    // Load the read-only one: loaded, and the notice says it cannot be saved.
    hands->Click("<LOAD>").Wait(3);
    chooseByName("Ro");
    hands->Do(note).Key(enter).Wait(3);
    // Delete the read-only one: refused and said.
    hands->Click("<DELETE>").Wait(3);
    chooseByName("Ro");
    hands->Do(note).Key(enter).Wait(3);
    // A new profile under the damaged one's name asks first; No goes back
    // to the prompt, which is cancelled.
    hands->Click("<NEW>").Wait(3);
    for (int i = 0; i < 12; ++i) hands->Key(14).Wait();
    // Return on "Bad" brings up the question, No goes back to the name prompt, and Escape leaves
    // it. The note is taken while the question is still the last box.
    hands->Type("Bad").Key(enter).Wait(3).Do(note).Click("<B1>").Wait(3).Key(GKEY_ESCAPE).Wait(3);
    hands->Click("<BACK>").Wait(2);

    EXPECT_EQ(Run(), kFlowPreviousScreen);
    // One note each for loading Bad, loading Ro, deleting Ro and creating Bad, in that order.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], "damaged Bad. cannot load");
    // One box carries two messages joined by a space: the result of the load and the read-only
    // notice.
    EXPECT_EQ(boxes[1], "loaded Ro read-only Ro.");
    EXPECT_EQ(boxes[2], "not deleted Ro. read-only Ro.");
    EXPECT_EQ(boxes[3], "damaged Bad. exists Bad");
    EXPECT_EQ(scratch.read("Bad.sav"), bad) << "the damaged file is as it was";
    EXPECT_TRUE(FileThere("Ro.sav"));
    EXPECT_EQ(Player1().mMoney, 10) << "the read-only profile was loaded";
    for (const std::string& o : offered) EXPECT_TRUE(o == "Bad" || o == "Ro") << o;
    ::chmod((folder + "Ro.sav").c_str(), 0644);
}

// Replacing a profile writes the new one over the old in one step: a write
// that fails keeps the old profile.
// A dialogs file without the chooser's box: Load and Delete choose nothing,
// say no false "no profiles", keep the profiles, and the file is named.
TEST_F(ProfileScreenByHand, WithoutTheChooserBoxTheDialogsFileIsNamedAndNothingChanges) {
    // Two files are needed: with a single one the panel loads or deletes it without a chooser, and
    // the lacking box would never be noticed.
    WriteProfile("Ann", 100);
    WriteProfile("Bob", 200);
    UseDialogsWithout("LoadProfile");
    PRINT_forgetdatafaults();
    // Has to exist before Run(), as the message is printed while the script clicks Load and
    // Delete.
    testsupport::DeviceCapture said{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    Player1().mMoney = 55;
    // The counter may already hold boxes from earlier tests, so the steps note differences from
    // this value; {0, 0} means that neither click opened a box.
    const int shown = MMsgBox::ShownCount();
    std::vector<int> boxes;
    hands->Wait(2).Click("<LOAD>").Wait(3).Do([&] { boxes.push_back(MMsgBox::ShownCount() - shown); });
    hands->Click("<DELETE>").Wait(3).Do([&] { boxes.push_back(MMsgBox::ShownCount() - shown); });
    hands->Click("<BACK>").Wait(2);
    EXPECT_EQ(Run(), kFlowPreviousScreen);
    PRINT_forgetdatafaults();
    EXPECT_EQ(boxes, (std::vector<int>{0, 0})) << "last box: " << (MMsgBox::LastText() ? MMsgBox::LastText() : "");
    EXPECT_EQ(Player1().mMoney, 55);
    EXPECT_TRUE(FileThere("Ann.sav") && FileThere("Bob.sav"));
    EXPECT_TRUE(said.contains({"GDialogs.gui", "LoadProfile", "cannot be chosen"}))
        << testing::PrintToString(said.take());
}

TEST_F(ProfileScreenTest, ReplacingAProfileThatCannotBeWrittenKeepsTheOldOne) {
    WriteProfile("Ann", 500);
    DriverProfileScreen* panel = Open();
    ASSERT_NE(panel, nullptr);
    // Installed after WriteProfile(), whose own save has to succeed.
    SetProfileRenameHook(&FailingRename);
    gAnswers = {{2, "Ann"}, {2, ""}};  // the name, then Yes: replace it
    panel->NewProfile();
    EXPECT_EQ(gProfileAsked[1].text, "exists Ann");
    EXPECT_EQ(gProfileAsked.back().text, "not saved Ann");
    DriverProfile kept;
    ASSERT_TRUE(kept.Load((folder + "Ann.sav").c_str())) << "the old profile is still there";
    EXPECT_EQ(kept.mProfile.mMoney, 500);
}

// ---- statistics

class ProfilePages : public ProfileScreenTest {
protected:
    void SetUp() override {
        ProfileScreenTest::SetUp();
        // These formats add to those of the base SetUp. Each carries its figures as plain numbers,
        // so an expected row such as "single 2/5" shows wins first and races second.
        const struct {
            const char* key;
            const char* text;
        } formats[] = {
            {"kTxtSingleRacesWonDisplayString", "single %d/%d"}, {"kTxtTournamentsWon", "tournaments %d/%d"},
            {"kTxtLapKnockoutsWonDisplayString", "knockouts %d/%d"}, {"kTxtRewardsUnlocked", "rewards %d"},
            {"kTxtBrakhansWonDisplayString", "pursuits won %d"}, {"kTxtChampionshipsWonDisplayString", "champs won %d"},
            {"kTxtGetawayNum", "getaways %d"}, {"kTxtTicketsReceivedDisplayString", "tickets in %d"},
            {"kTxtTicketsWrittenDisplayString", "tickets out %d"}, {"kTxtTopSpeedCol", "top %d"},
            {"kTxtAverageSpeed", "average %d"}, {"kTxtMPH", "mph"}, {"kTxtKPH", "km/h"}, {"kTxtColon", ":"},
            {"kTxtQRRaces", "pursuit races %d"}, {"kTxtChampionshipRaces", "championship races %d"},
            {"kTxtGoldMedNum", "gold %d"}, {"kTxtSilvMedNum", "silver %d"}, {"kTxtBronzeMedNum", "bronze %d"},
            {"kTxtBeginnerNum", "beginner %d/%d"}, {"kTxtIntermedNum", "intermediate %d/%d"},
            {"kTxtAdvancedNum", "advanced %d/%d"},
        };
        for (const auto& f : formats) texts->texts[Id(f.key)] = f.text;
        texts->texts[5001] = "Loop";
        texts->texts[5002] = "Hill";
        tracks = std::make_unique<TrackManager>();
        // Two tracks, so the speed stored at index 5 in the test below lies beyond the count.
        tracks->mTrackCount = 2;
        tracks->mTracks[0].displayName = 5001;
        tracks->mTracks[1].displayName = 5002;
    }
    void TearDown() override {
        tracks.reset();
        ProfileScreenTest::TearDown();
    }
    // Calls BuildPage() directly, without a panel, so an empty page comes back empty. The third
    // argument is null, and the car rows then have nothing in front of the colon.
    std::vector<std::string> Page(int page, const PlayerProfile& profile) {
        GListItemTable rows;
        DriverProfileScreen::BuildPage(page, profile, nullptr, tracks.get(), rows);
        std::vector<std::string> out;
        for (int r = 0; r < rows.GetRowCount(); ++r) out.push_back(Str(rows.GetItemText(r, 0)));
        return out;
    }
    std::unique_ptr<TrackManager> tracks;
};

TEST_F(ProfilePages, EachPageListsItsFigures) {
    auto profile = std::make_unique<PlayerProfile>();
    ProfileStats& s = profile->mStats;
    // The index does not follow the order of the rows: type 0 shows as single races, 1 as
    // knockouts and 2 as tournaments, which is why the page reads 2/5, 0/4, 1/3.
    s.mWinsByType[0] = 2, s.mRacesByType[0] = 5;
    s.mWinsByType[1] = 1, s.mRacesByType[1] = 3;
    s.mWinsByType[2] = 0, s.mRacesByType[2] = 4;
    profile->mUnlockCount = 6;
    // Two AWARD2 and one AWARD0 give "gold 2", "silver 0", "bronze 1" and "pursuits won 2". The
    // single AWARD1 of the championships is a silver and leaves "champs won 0", so gold alone
    // counts as won.
    profile->mPursuitTree[0].mStatus = EVENT_AWARD2;
    profile->mPursuitTree[1].mStatus = EVENT_AWARD2;
    profile->mPursuitTree[2].mStatus = EVENT_AWARD0;
    profile->mChampionshipTree[5].mStatus = EVENT_AWARD1;
    s.mEscapes = 7, s.mTimesBusted = 8, s.mBustsMade = 9;
    s.mTopSpeed = 50.0f;             // 111.8 mph
    s.mTotalDistance = 1000.0f;
    // Time is counted in sixtieths of a second: 6059 / 60 is 100 whole seconds, the 59 left over
    // being dropped. 1000 m in 100 s is 10 m/s, shown as 22 mph or 36 km/h.
    s.mTotalTime = 100 * 60 + 59;    // 100 whole seconds: 10 m/s
    // 40 m/s is 89.5 mph and is shown as 89: speeds are cut, not rounded. Car 0 has no top speed
    // and gets no row, which leaves a single row on page 1.
    s.mCarTopSpeed[1] = 40.0f;
    s.mCarAverageSpeed[0] = 20.0f;
    s.mTrackTopSpeed[1] = 30.0f;
    s.mTrackTopSpeed[5] = 30.0f;     // no such track: no row
    s.mPursuitRaces = 11, s.mChampionshipRaces = 12;
    // Difficulty 1 stays at zero and still gets its "intermediate 0/0" row, unlike cars and tracks
    // without a speed.
    s.mWinsByDifficulty[0] = 1, s.mRacesByDifficulty[0] = 2;
    s.mWinsByDifficulty[2] = 3, s.mRacesByDifficulty[2] = 4;
    rules->ChangeSetting(kSettingMetricUnits, 0);
    const struct {
        int page;
        std::vector<std::string> rows;
    } pages[] = {
        {0, {"single 2/5", "tournaments 0/4", "knockouts 1/3", "rewards 6", "pursuits won 2", "champs won 0",
             "getaways 7", "tickets in 8", "tickets out 9", "top 111 mph", "average 22 mph"}},
        {1, {":  89 mph"}},
        {2, {":  44 mph"}},
        {3, {"Hill:  67mph"}},
        {4, {}},
        {5, {"pursuit races 11", "gold 2", "silver 0", "bronze 1"}},
        {6, {"championship races 12", "gold 0", "silver 1", "bronze 0"}},
        {7, {"beginner 1/2", "intermediate 0/0", "advanced 3/4"}},
        {8, {}},
        {-1, {}},
    };
    // Pages 8 and -1 lie outside the eight pages and must give no rows.
    for (const auto& p : pages) EXPECT_EQ(Page(p.page, *profile), p.rows) << "page " << p.page;

    rules->ChangeSetting(kSettingMetricUnits, 1);
    EXPECT_EQ(Page(0, *profile).back(), "average 36 km/h");
    EXPECT_EQ(Page(3, *profile), (std::vector<std::string>{"Hill:  108km/h"}));
    // 59 sixtieths make 0 whole seconds, so the average has to come out as 0 and not as a division
    // by zero.
    s.mTotalTime = 59;
    EXPECT_EQ(Page(0, *profile).back(), "average 0 km/h") << "under a second of driving";
}

TEST_F(ProfilePages, ThePageChooserPicksThePageAndAnEmptyPageSaysNone) {
    DriverProfileScreen* panel = Open();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->mPages, nullptr);
    ASSERT_NE(panel->mStats, nullptr);
    ASSERT_EQ(panel->mPages->GetRowCount(), 8) << "the layout's list of pages";
    EXPECT_EQ(Rows(panel).size(), 11u) << "the overview first";
    // These are the speed pages of cars and tracks, empty for a player who has not driven.
    // BuildPage() gives them no rows, so the "None" seen here is added by the panel.
    for (int page = 1; page <= 4; ++page) {
        int row = -1;
        for (int r = 0; r < panel->mPages->GetRowCount(); ++r)
            if (panel->mPages->GetItemValue(r, 0) == page) row = r;
        ASSERT_GE(row, 0);
        panel->mPages->SelectItem(row, 1);
        // Sends the selection event by hand, which makes the panel rebuild its table before the
        // next line reads it.
        panel->OnChildEvent(panel->mPages, CEVENT_ITEMSELECTED, 0, 0);
        EXPECT_EQ(Rows(panel), (std::vector<std::string>{"None"})) << page;
    }
}

}  // namespace
