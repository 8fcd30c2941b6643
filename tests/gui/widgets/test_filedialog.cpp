// GFileDialog: a folder listed into its list box and sorted, folders gone
// into, a file chosen by scripted keys in a modal run, and the process's
// current folder left alone throughout.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/GStringCache.h"
#include "gui/widgets/GFileDialog.h"
#include "gui/widgets/GListBox.h"
#include "nixa/disk.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the dialog against a real temporary folder tree that SetUp builds anew for each test. SetUp
// writes the layout files and the folder to be listed, then records the process's current folder,
// and TearDown compares it, so a dialog that changed folder in order to list one would fail its
// test. Open makes a dialog from those layouts, and Rows reads its list box back as text for
// comparison. One test sends keys through a modal run; others select a row and hand WEVENT_ACCEPT
// to OnChildEvent, which takes the dialog's accept path without a run.
class FileDialogs : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // Has to come before a dialog is created, since Open names its layout as plain "files.gui"
        // and relies on this path to find it.
        GUI_SetDataPath((dir.path() + "/").c_str());
        dir.write("files.gui", "[open.GFileDialog]\r\nGUI.mBounds=[0, 0] 300, 200\r\nCHILDREN=files_parts.gui\r\n"
                               "[plain.GDialog]\r\n");
        // The name <FILELIST> must stay as it is: Rows and Choose look the list box up by it.
        dir.write("files_parts.gui",
                  "[<FILELIST>.GListBox]\r\nGUI.mBounds=[10, 10] 280, 150\r\nGListBox.mRowHeight=15\r\n"
                  "GUI.mStyle=GS_TAB\r\n[<OK>.GButton]\r\nGUI.mBounds=[10, 170] 60, 20\r\n");
        // The folder the dialog shows: files and a folder with one file.
        ASSERT_EQ(::mkdir((dir.path() + "/tracks").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((dir.path() + "/tracks/night").c_str(), 0755), 0);
        // The names are picked so that the orders differ: a byte-wise sort would put "C.trk"
        // before "a.zip", and "readme" has no extension at all.
        dir.write("tracks/b.trk", "");
        dir.write("tracks/a.zip", "");
        dir.write("tracks/C.trk", "");
        dir.write("tracks/readme", "");
        dir.write("tracks/night/moon.trk", "");
        ASSERT_NE(::getcwd(mCurrent, sizeof mCurrent), nullptr);
    }
    void TearDown() override {
        char now[PATH_MAX];
        EXPECT_NE(::getcwd(now, sizeof now), nullptr);
        EXPECT_STREQ(now, mCurrent) << "the current folder never changes";
        GUI_SetDataPath(nullptr);
        WidgetTest::TearDown();
    }
    // The default mask sets all eight low attribute bits, the folder bit among them. A failed
    // creation comes back as null without being rooted, so callers check the result before using
    // it.
    GFileDialog* Open(int sortMode, uint32_t mask = 0xFF) {
        GFileDialog* d = GFileDialog::Create(GUIStr("files.gui"), GUIStr("open"), GUIStr("GFileDialog"), nullptr,
                                             GUIStr((dir.path() + "/tracks").c_str()), GUIStr(), GUIStr(), mask,
                                             sortMode);
        if (d) Root(d);
        return d;
    }
    // Reads column 0 from the top row down, so the result also shows the sort order. It needs a
    // dialog whose layout has the list box, because the lookup is not checked.
    static std::vector<std::string> Rows(GFileDialog* d) {
        std::vector<std::string> out;
        auto* list = static_cast<GListBox*>(d->FindChild("<FILELIST>"));
        for (int r = 0; r < list->GetRowCount(); ++r) out.push_back(list->GetTable().GetItemText(r, 0).GetNarrow());
        return out;
    }
    // As a member it exists before SetUp runs and outlives TearDown, so the folder is there for
    // the whole test.
    testsupport::TempDir dir{"qrz_filedialog"};
    char mCurrent[PATH_MAX] = {};
};

TEST_F(FileDialogs, TheListingIsSortedByNameOrByExtensionWithFoldersFirst) {
    struct Case {
        int sortMode;
        std::vector<std::string> rows;
    };
    // By name, case is ignored, so "C.trk" follows "b.trk". With the extension flag, "readme"
    // leads the files because it has none, then come the two .trk names in name order, then .zip.
    for (const Case& c : {Case{FILESORT_NAME, {"..", "night", "a.zip", "b.trk", "C.trk", "readme"}},
                          Case{FILESORT_NAME | FILESORT_EXTENSION, {"..", "night", "readme", "b.trk", "C.trk", "a.zip"}}}) {
        GFileDialog* d = Open(c.sortMode);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Rows(d), c.rows) << c.sortMode;
    }
    // Clearing the folder bit drops both "night" and "..", which leaves four of the six rows.
    GFileDialog* filesOnly = Open(FILESORT_NAME, 0xFF & ~FILEATTR_DIRECTORY);
    EXPECT_EQ(Rows(filesOnly), (std::vector<std::string>{"a.zip", "b.trk", "C.trk", "readme"}))
        << "no \"..\" without the folder bit";
}

TEST_F(FileDialogs, ExtensionOrderKeepsNamesWithoutAnExtensionInOrder) {
    // Names without a "." sort by their whole name among themselves.
    GListItem zeta("zeta"), alpha("alpha"), none("");
    // A negative result puts the first item ahead of the second, a positive one behind it.
    EXPECT_LT(GFileDialog::CompareByExtension(&alpha, &zeta, 0), 0);
    EXPECT_GT(GFileDialog::CompareByExtension(&zeta, &alpha, 0), 0);
    EXPECT_GT(GFileDialog::CompareByExtension(&none, &alpha, 0), 0) << "an empty name last";
    EXPECT_LT(GFileDialog::CompareByName(&none, &alpha, 0), 0) << "an empty name first by name";
    GListItem folder("zz");
    // The attribute bits travel in mValue. "zz" would sort after "alpha" by name, so only the
    // folder bit can bring it to the front.
    folder.mValue = int(FILEATTR_DIRECTORY);
    EXPECT_LT(GFileDialog::CompareByName(&folder, &alpha, 0), 0);
    EXPECT_LT(GFileDialog::CompareByExtension(&folder, &alpha, 0), 0);
}

TEST_F(FileDialogs, KeysGoIntoAFolderAndChooseAFile) {
    GFileDialog* d = Open(FILESORT_NAME);
    ASSERT_NE(d, nullptr);
    const std::string tracks = dir.path() + "/tracks";
    auto* keys = new ScriptedKeyboard;
    GUI_AddInputDevice(keys);
    // Row 1 is the folder "night"; in it row 1 is "moon.trk" after "..".
    keys->Wait(2).Tap(GKEY_DOWN).Wait().Tap(GKEY_DOWN).Wait().Tap(GKEY_RETURN).Wait(2)
        .Tap(GKEY_DOWN).Wait().Tap(GKEY_DOWN).Wait().Tap(GKEY_RETURN).Wait(2);
    // The first Return opens "night" and the run goes on; the second falls on a file and ends it.
    const int code = d->RunModal();
    EXPECT_EQ(code, 2);
    // Shows that the run lasted through the whole script and did not end at the first Return.
    EXPECT_TRUE(keys->Done());
    EXPECT_STREQ(d->GetDirectory().GetNarrow(), (tracks + "/night").c_str());
    EXPECT_STREQ(d->GetFileName().GetNarrow(), "moon.trk");
    EXPECT_EQ(Rows(d), (std::vector<std::string>{"..", "moon.trk"}));

    // ".." goes back up to the folder itself, not a path through it.
    auto* list = static_cast<GListBox*>(d->FindChild("<FILELIST>"));
    list->GetTable().SelectItem(0, 1);
    d->OnChildEvent(list, WEVENT_ACCEPT, 0, 0);
    EXPECT_STREQ(d->GetDirectory().GetNarrow(), tracks.c_str());
    // The six are "..", "night" and the four files.
    EXPECT_EQ(Rows(d).size(), 6u);
}

// Chooses the row of that text in the file list, as a press of Return on it would.
void Choose(GFileDialog* d, const char* text) {
    auto* list = static_cast<GListBox*>(d->FindChild("<FILELIST>"));
    for (int r = 0; r < list->GetRowCount(); ++r)
        if (std::string(list->GetTable().GetItemText(r, 0).GetNarrow()) == text) {
            // Accepting a folder refills the list being walked, so the loop must return straight
            // after the first match.
            list->GetTable().SelectItem(r, 1);
            d->OnChildEvent(list, WEVENT_ACCEPT, 0, 0);
            return;
        }
    ADD_FAILURE() << "no row " << text;
}

TEST_F(FileDialogs, AFolderWhoseNameHoldsABackslashOpensItself) {
    // "a\b" is one folder; "a/b" another that a joined "\" would reach.
    const std::string tracks = dir.path() + "/tracks";
    ASSERT_EQ(::mkdir((tracks + "/a\\b").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tracks + "/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tracks + "/a/b").c_str(), 0755), 0);
    // Each folder holds a differently named file, so the rows tell which of the two was opened.
    dir.write("tracks/a\\b/inside.trk", "");
    dir.write("tracks/a/b/elsewhere.trk", "");
    GFileDialog* d = Open(FILESORT_NAME);
    ASSERT_NE(d, nullptr);
    Choose(d, "a\\b");
    EXPECT_EQ(std::string(d->GetDirectory().GetNarrow()), tracks + "/a\\b");
    EXPECT_EQ(Rows(d), (std::vector<std::string>{"..", "inside.trk"}));
    Choose(d, "..");
    EXPECT_EQ(std::string(d->GetDirectory().GetNarrow()), tracks);
}

TEST_F(FileDialogs, AFolderThatCannotBeReadSaysSoAndLeadsBackUp) {
    const std::string tracks = dir.path() + "/tracks";
    // spoil makes the folder unreadable and returns false where it cannot, as chmod does not stop
    // a superuser; that case is then skipped.
    struct Case {
        const char* name;
        bool (*spoil)(const std::string& folder);
    } cases[] = {
        // Gone between the listing and the choice.
        {"gone", [](const std::string& folder) { return ::rmdir(folder.c_str()) == 0; }},
        // Without the right to read it (a superuser reads it anyway).
        {"locked", [](const std::string& folder) { return ::geteuid() != 0 && ::chmod(folder.c_str(), 0) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = tracks + "/" + c.name;
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        // The dialog opens before spoil runs, so the folder is already listed and can be chosen.
        GFileDialog* d = Open(FILESORT_NAME);
        ASSERT_NE(d, nullptr);
        if (!c.spoil(folder)) continue;
        Choose(d, c.name);
        // The dialog still moves into the folder it could not list, which is what lets ".." lead
        // back to "tracks".
        EXPECT_EQ(std::string(d->GetDirectory().GetNarrow()), folder);
        const std::vector<std::string> rows = Rows(d);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0], "..");
        EXPECT_FALSE(rows[1].empty()) << "the reason is shown";
        auto* list = static_cast<GListBox*>(d->FindChild("<FILELIST>"));
        EXPECT_TRUE(list->GetTable().IsItemDisabled(1)) << "the reason cannot be chosen";
        // The disabled row is selected and accepted on purpose: the file name has to stay empty
        // even then.
        list->GetTable().SelectItem(1, 1);
        d->OnChildEvent(list, WEVENT_ACCEPT, 0, 0);
        EXPECT_EQ(d->GetFileName().GetLength(), 0) << "nor accepted as a file";
        Choose(d, "..");
        EXPECT_EQ(std::string(d->GetDirectory().GetNarrow()), tracks);
        ::chmod(folder.c_str(), 0755);
        ::rmdir(folder.c_str());
    }
}

TEST_F(FileDialogs, TheStartingFolderIsNormalised) {
    // Three spellings of one folder: a step down and up again, a "." with doubled slashes, and the
    // wrong case. The last must come back in the spelling found on disk, "tracks".
    for (const std::string& start : {dir.path() + "/tracks/night/..", dir.path() + "/./tracks//", dir.path() + "/TRACKS"}) {
        GFileDialog* d = GFileDialog::Create(GUIStr("files.gui"), GUIStr("open"), GUIStr("GFileDialog"), nullptr,
                                             GUIStr(start.c_str()), GUIStr(), GUIStr(), 0xFF, FILESORT_NAME);
        ASSERT_NE(d, nullptr) << start;
        Root(d);
        EXPECT_EQ(std::string(d->GetDirectory().GetNarrow()), dir.path() + "/tracks") << start;
        EXPECT_EQ(Rows(d).size(), 6u) << start;
        // ".." goes up from there, not down into it.
        Choose(d, "..");
        EXPECT_EQ(std::string(d->GetDirectory().GetNarrow()), dir.path()) << start;
    }
}

TEST_F(FileDialogs, CreationRefusesOtherClassesAndAMissingListShowsNothing) {
    const uint32_t widgets = GUI_GetWidgetCount();
    EXPECT_EQ(GFileDialog::Create(GUIStr("files.gui"), GUIStr("plain"), GUIStr("GDialog"), nullptr, GUIStr("/"),
                                  GUIStr(), GUIStr(), 0xFF, 0),
              nullptr);
    // The widget count is compared only after a dispatch, and must be back at its earlier value,
    // so a refused dialog leaves no widget behind.
    Dispatch();
    EXPECT_EQ(GUI_GetWidgetCount(), widgets);

    // Built directly and not from a layout, so it has no list box child; Refresh must cope with
    // that and leave mFileListId at 0.
    auto* bare = Root(new GFileDialog(nullptr));
    bare->Begin();
    bare->mDirectory = GUIStr((dir.path() + "/tracks").c_str());
    bare->Refresh();
    EXPECT_EQ(bare->mFileListId, 0u);
    bare->SendEvent(WEVENT_ACCEPT, 0, 0);
    EXPECT_EQ(bare->mExitCode, 2) << "still accepts";

    // A relative folder is taken from the current one.
    GFileDialog* relative = GFileDialog::Create(GUIStr("files.gui"), GUIStr("open"), GUIStr("GFileDialog"), nullptr,
                                                GUIStr("sub"), GUIStr(), GUIStr(), 0xFF, 0);
    ASSERT_NE(relative, nullptr);
    Root(relative);
    // Only the joined path is checked here, not what the list shows for it.
    EXPECT_STREQ(relative->GetDirectory().GetNarrow(), (std::string(mCurrent) + "/sub").c_str());
    EXPECT_TRUE(relative->IsKindOf("GDialog"));
}

}  // namespace
