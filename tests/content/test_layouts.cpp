// The hand-written layouts of the demo's GUI archive: every widget gives
// every key it reads (an empty value keeps a default on purpose; a missing
// key is reported), every class and children file exists, every handler a
// layout attaches is registered, and the value lists and view space read.
#include <gtest/gtest.h>

#include <cstring>
#include <strings.h>
#include <set>
#include <string>
#include <vector>

#include "Source/Core/TextKeys.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "gui/GClassRegistry.h"
#include "gui/GPropertyStore.h"
#include "gui/GWidget.h"
#include "gui/INIFile.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

// A property store that notes every key a widget reads and its section lacks.
class AuditStore : public GPropertyStore {
public:
    explicit AuditStore(const GUIStr& file) : GPropertyStore(file) {}
    // Overrides the store's own lookup, so each key a widget asks for by this call is checked on
    // the way through. With no section selected, a key counts as lacking too. The base's answer
    // goes back unchanged, so the widget reads as it would from a plain store.
    const GUIStr& Get(const char* key) override {
        const INISection* section = GetCurrentSection();
        if (key && (!section || !section->FindKey(key))) missing.insert(key);
        return GPropertyStore::Get(key);
    }
    // A set, so a key read twice is reported once, and in sorted order: "GText.mLineSpacing" comes
    // before "GUI.mColor" whatever order the widget read them in.
    std::set<std::string> missing;
};

// Event, handler and class must all match in one entry of the hook list. The class test is
// IsKindOfClass, so a handler registered for a base class also serves the widgets derived from it.
bool HandlerRegistered(const char* eventName, const char* handler, const GUI* widget) {
    for (GHookEntry* e = GUI_GetHookEntryList(); e; e = e->mNext)
        if (std::strcmp(e->mEventName, eventName) == 0 && std::strcmp(e->mHandlerName, handler) == 0 &&
            widget->IsKindOfClass(e->mClass))
            return true;
    return false;
}

// The toolkit's own flag properties: a name their table lacks reads as 0.
struct FlagProperty {
    const char* key;
    // Ends with an entry whose mName is null; UnknownFlags relies on that to stop.
    const GFlagEntry* table;
};
const FlagProperty kFlagProperties[] = {
    {"GUI.mStyle", gGUIStyleFlags},
    {"GUI.mLayout", gGUILayoutFlags},
    {"GWidget.mWidgetStyle", gWidgetStyleFlags},
    {"GWidget.mTabKeys", gTabKeyFlags},
};

// The names of a flags value that its table does not know.
std::vector<std::string> UnknownFlags(const std::string& value, const GFlagEntry* table) {
    std::vector<std::string> unknown;
    size_t start = 0;
    // The bound is <= so that an empty value, or the piece after a last bar, still gets its pass.
    // "TABKEY_UP|TABKEY_ALL" is 20 long with its bar at 9: the first pass takes 0 to 9, the second
    // starts at 10, finds no bar and runs to 20, and start becomes 21, which ends the loop.
    while (start <= value.size()) {
        size_t bar = value.find('|', start);
        if (bar == std::string::npos) bar = value.size();
        std::string name;
        // Blanks are dropped wherever they stand, so "A | B" gives the names "A" and "B".
        for (size_t i = start; i < bar; ++i)
            if (value[i] != ' ' && value[i] != '\t') name += value[i];
        // An empty piece and the word NULL both mean no flag, so neither is looked up in the
        // table.
        bool known = name.empty() || name == "NULL";
        for (const GFlagEntry* e = table; !known && e->mName; ++e) known = name == e->mName;
        if (!known) unknown.push_back(name);
        start = bar + 1;
    }
    return unknown;
}

// Looks through the key table from 1, so entry 0 never matches, and passes over null entries,
// which can't be compared with a string.
bool IsTextKey(const std::string& text) {
    for (int i = 1; i < kTextKeyCount; ++i)
        if (TextKeyTable[i] && text == TextKeyTable[i]) return true;
    return false;
}

// What is wrong with one layout file, one line per fault.
std::vector<std::string> AuditLayoutFile(const std::string& file, GUI* parent) {
    std::vector<std::string> faults;
    // Each file has a store of its own, so the recursion into a children file leaves the section
    // selected here, and the keys noted here, as they were.
    AuditStore store{GUIStr(file.c_str())};
    const uint32_t sections = store.GetSectionCount();
    if (sections == 0) faults.push_back(file + ": no sections (missing from the archive?)");
    for (uint32_t i = 0; i < sections; ++i) {
        // GetNarrow may give null, which a std::string can't be built from; such a section gets an
        // empty name instead.
        const std::string section = store.GetSectionName(i).GetNarrow() ? store.GetSectionName(i).GetNarrow() : "";
        const std::string where = file + " [" + section + "]";
        GUIStr instance, className;
        if (!GUI_SplitName(section.c_str(), instance, className)) {
            faults.push_back(where + ": not instance.class");
            continue;
        }
        // Must come before ReadProperties and the key loop below: both work on the currently
        // selected section.
        store.SelectSection(section.c_str());
        GUI* widget = GUI_CreateClass(className.GetNarrow(), parent);
        if (!widget) {
            faults.push_back(where + ": class not registered");
            continue;
        }
        // The store serves every section of the file. Without this, the keys one widget lacked
        // would be reported again for the widgets after it.
        store.missing.clear();
        widget->ReadProperties(&store);
        for (const std::string& key : store.missing) faults.push_back(where + ": no " + key);
        // The pass above found keys the section lacks; this one looks at the keys it has, in the
        // store's order, for values that name something unknown.
        for (uint32_t k = 0; k < store.GetKeyCount(); ++k) {
            const char* key = store.GetKeyName(k).GetNarrow();
            const char* value = store.GetValue(k).GetNarrow();
            const std::string v = value ? value : "";
            // A key with a leading '*' attaches a handler: "*GEVENT_BEGIN=NoSuchHandler" asks for
            // NoSuchHandler under the event GEVENT_BEGIN, hence key + 1.
            if (key && key[0] == '*' && !HandlerRegistered(key + 1, v.c_str(), widget))
                faults.push_back(where + ": handler " + v + " for " + (key + 1) + " not registered for its class");
            for (const FlagProperty& flags : kFlagProperties)
                if (key && std::strcmp(key, flags.key) == 0)
                    for (const std::string& name : UnknownFlags(v, flags.table))
                        faults.push_back(where + ": unknown flag " + name + " in " + key);
            // Only a value that starts with "kTxt" is held to the key table. Any other value
            // passes, so a layout may carry literal text.
            if (key && (std::strcmp(key, "GUI.mText") == 0 || std::strcmp(key, "GUI.mToolTip") == 0) &&
                v.rfind("kTxt", 0) == 0 && !IsTextKey(v))
                faults.push_back(where + ": unknown text key " + v);
        }
        // The children are audited with this widget as their parent, so it has to live until the
        // recursive call returns. Their faults follow the widget's own.
        const char* children = widget->GetChildFileName();
        if (children && *children) {
            std::vector<std::string> inner = AuditLayoutFile(children, widget);
            faults.insert(faults.end(), inner.begin(), inner.end());
        }
        // The early continues above leave before a widget exists, so each one created in this loop
        // is destroyed here.
        GUI_DestroyWidget(widget);
    }
    return faults;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

class LayoutTest : public fetest::FrontEndEnv {
protected:
    // The graphics page among the layouts keeps its settings
    // ("rendercaps.ini"): in a folder of the test's own, never the current
    // one, which others share.
    void SetUp() override {
        // Set before the base set-up runs and cleared only after the base tear-down, so the whole
        // life of the front end falls within the test's own folder.
        SetRenderCapsFolder(mCapsFolder.c_str());
        fetest::FrontEndEnv::SetUp();
    }
    void TearDown() override {
        fetest::FrontEndEnv::TearDown();
        SetRenderCapsFolder(nullptr);
    }
    std::vector<std::string> Audit(const std::string& file) {
        // A bare root for the file's top widgets. It is handed to Keep, and the test does not
        // destroy it itself.
        GUI* parent = Keep(new Probe(nullptr, "parent"));
        return AuditLayoutFile(file, parent);
    }
    testsupport::TempDir mCaps{"qrz_layoutcaps"};
    // Built from mCaps, so it must stay declared after it: members are initialised in the order of
    // their declaration. As a member it also outlives TearDown, which keeps the pointer given to
    // SetRenderCapsFolder valid until the folder is cleared.
    const std::string mCapsFolder = mCaps.path() + "/";
};

TEST_F(LayoutTest, EveryWidgetOfTheLayoutsGivesEveryKeyItReads) {
    for (const char* file : {kInterfaceLayouts, kDialogLayouts}) {
        const std::vector<std::string> faults = Audit(file);
        EXPECT_TRUE(faults.empty()) << Joined(faults);
    }
}

TEST_F(LayoutTest, TheCheckReportsAKeyLeftToItsDefault) {
    // A layout of our own in place of the demo's archive.
    const std::string text =
        "[<OK>.GText]\nCHILDREN=\nGUI.mLayout=NULL\nGUI.mZOrder=0\nGUI.mTabOrder=0\nGUI.mStyle=NULL\n"
        "GUI.mBounds=[0, 0] 10, 10\nGUI.mFont=\nGUI.mPalette=\nGUI.mColor=[255, 255, 255, 255]\nGUI.mText=\n"
        "GUI.mToolTip=\nGWidget.mWidgetStyle=NULL\nGWidget.mTabKeys=TABKEY_UP|TABKEY_ALL\nGText.mTextStyle=NULL\n"
        "GText.mMargin=0\nGText.mLineSpacing=0\n\n"
        "[<SHORT>.GText]\nCHILDREN=\nGUI.mLayout=NULL\nGUI.mZOrder=0\nGUI.mTabOrder=0\nGUI.mStyle=NULL\n"
        "GUI.mBounds=[0, 0] 10, 10\nGUI.mFont=\nGUI.mPalette=\nGUI.mText=kTxtNoSuchText\n"
        "GUI.mToolTip=\nGWidget.mWidgetStyle=NULL\nGWidget.mTabKeys=NULL\nGText.mTextStyle=NULL\n"
        "GText.mMargin=0\n*GEVENT_BEGIN=NoSuchHandler\n\n"
        "[<WHAT>.NoSuchClass]\nCHILDREN=\n";
    Bytes archive;
    // An ASSERT, so a failed build leaves the test before the demo's archive has been replaced.
    ASSERT_TRUE(BuildViv({{"test.gui", Bytes(text.begin(), text.end())}}, VivOptions{}, &archive));
    GUI_SetArchive(archive.data(), archive.size());
    const std::vector<std::string> faults = Audit("test.gui");
    // The demo's archive goes back before the results are compared and before the local bytes go
    // out of scope, so a mismatch can't leave the toolkit on the test's archive.
    GUI_SetArchive(fetest::DemoGuiArchive().data(), fetest::DemoGuiArchive().size());
    // The order is part of the check: sections as they stand in the file, and within one first the
    // lacking keys, sorted, then the faults of the keys present in file order. So for <SHORT> the
    // text key of GUI.mText precedes the handler on its last line. TABKEY_UP is a known flag and
    // leaves no entry.
    const std::vector<std::string> expected = {
        "test.gui [<OK>.GText]: unknown flag TABKEY_ALL in GWidget.mTabKeys",
        "test.gui [<SHORT>.GText]: no GText.mLineSpacing",
        "test.gui [<SHORT>.GText]: no GUI.mColor",
        "test.gui [<SHORT>.GText]: unknown text key kTxtNoSuchText",
        "test.gui [<SHORT>.GText]: handler NoSuchHandler for GEVENT_BEGIN not registered for its class",
        "test.gui [<WHAT>.NoSuchClass]: class not registered",
    };
    EXPECT_EQ(faults, expected) << Joined(faults);
}

// Every class a section of a shipped layout names, in every layout file of
// the archive (those the screens open by name as well as the children files
// reached from them), is one the toolkit or the front end registers.
TEST_F(LayoutTest, EveryClassTheLayoutsNameIsRegistered) {
    std::vector<VivMember> members;
    std::string error;
    ASSERT_TRUE(guilayouts::ReadArchiveMembers(&members, &error)) << error;
    std::vector<std::string> unregistered;
    int files = 0, sections = 0;
    for (const VivMember& member : members) {
        const std::string& name = member.name;
        // The length is tested first because the suffix is found by stepping back four characters
        // from the end. Case is ignored, so ".GUI" counts as well.
        if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".gui") != 0) continue;
        ++files;
        GPropertyStore store{GUIStr(name.c_str())};
        for (uint32_t i = 0; i < store.GetSectionCount(); ++i) {
            const char* section = store.GetSectionName(i).GetNarrow();
            GUIStr instance, className;
            if (!section || !GUI_SplitName(section, instance, className)) continue;
            ++sections;
            // Asks only for the factory and creates no widget, so a file can be checked without
            // the parent it would have on screen.
            if (!GUI_FindClassFactory(className.GetNarrow()))
                unregistered.push_back(name + " [" + section + "]");
        }
    }
    // With no files or sections read, the list of unregistered classes would be empty and the test
    // would pass on nothing; these floors rule that out.
    EXPECT_GT(files, 20);
    EXPECT_GT(sections, 200);
    EXPECT_TRUE(unregistered.empty()) << Joined(unregistered);
}

TEST_F(LayoutTest, TheViewSpaceIsTheDesignScreen) {
    GPropertyStore store{GUIStr("SYSTEM\\GDC.INI")};
    ASSERT_NE(store.SelectSection("VIEWSPACE"), nullptr);
    GRect rect;
    // The default handed in is all zeros, so a rectangle that was not read can't be taken for the
    // expected 640 by 480.
    EXPECT_EQ(store.ReadRect("PC", rect, GRect(0, 0, 0, 0)), 4);
    EXPECT_EQ(rect, GRect(0, 0, 640, 480));
}

TEST_F(LayoutTest, EveryValueListHasChoicesWithNumbers) {
    GPropertyStore store{GUIStr("lists.ini")};
    ASSERT_GT(store.GetSectionCount(), 0u);
    for (uint32_t i = 0; i < store.GetSectionCount(); ++i) {
        const std::string section = store.GetSectionName(i).GetNarrow();
        store.SelectSection(section.c_str());
        EXPECT_GT(store.GetKeyCount(), 0u) << section;
        for (uint32_t k = 0; k < store.GetKeyCount(); ++k) {
            const std::string label = store.GetKeyName(k).GetNarrow();
            const char* value = store.GetValue(k).GetNarrow();
            char* end = nullptr;
            ASSERT_NE(value, nullptr) << section << " " << label;
            strtol(value, &end, 10);
            // strtol leaves end at the first character it did not use, so "12" passes and "12a"
            // stops at the 'a'. An empty value also ends on the terminator, which is why *value is
            // tested too.
            EXPECT_TRUE(*value && *end == 0) << section << " " << label << "=" << value;
            if (label.rfind("kTxt", 0) == 0) EXPECT_TRUE(IsTextKey(label)) << section << " " << label;
        }
    }
}

TEST_F(LayoutTest, EveryScreenTheFrontEndMakesIsInTheLayouts) {
    struct Screen {
        const char* file;
        const char* instance;
        const char* className;
    };
    const Screen screens[] = {
        {kInterfaceLayouts, "QuickRaceLoad", "QuickRaceLoadingScreen"},
        {kInterfaceLayouts, "RaceLoadingBackground", "GWidget"},
        {kInterfaceLayouts, "RaceLoadingBackgroundF", "GWidget"},
        {kInterfaceLayouts, "Main", "MainMenu"},
        {kInterfaceLayouts, "MainF", "MainMenu"},
        {kInterfaceLayouts, "Lobby", "LobbyScreen"},
        {kInterfaceLayouts, "Replays", "ReplayScreen"},
        {kInterfaceLayouts, "Options", "OptionsScreen"},
        {kInterfaceLayouts, "Audio", "AudioScreen"},
        {kInterfaceLayouts, "Graphics", "GraphicsScreen"},
        {kInterfaceLayouts, "HUD", "GWidget"},
        {kInterfaceLayouts, "GameOpts", "GWidget"},
        {kInterfaceLayouts, "Credits", "GWidget"},
        {kDialogLayouts, "LoadScreen", "TitleScreen"},
        {kDialogLayouts, "TitleScreen", "TitleScreen"},
        {kDialogLayouts, "FeatureList", "TitleScreen"},
    };
    for (const Screen& s : screens) {
        GUI* w = Keep(GUI_CreateWidget(s.file, s.instance, s.className, nullptr));
        // An ASSERT, since the lines below use the widget.
        ASSERT_NE(w, nullptr) << s.instance;
        EXPECT_TRUE(w->IsKindOf(s.className)) << s.instance;
        // A screen whose children file did not load would still be created with the right class;
        // the count catches that.
        EXPECT_GT(w->GetChildCount(), 0u) << s.instance << " has its children";
    }
}

// ---- the children whose events a screen acts on

// The children each class's OnChildEvent acts on. Their events reach it only
// when the layout gives them GS_NOTIFY (a named handler would reach another
// function instead): a child without it is a button that does nothing.
struct Notifier {
    const char* className;
    std::vector<const char*> tags;
    // With false, the tags are not required to appear, but a child that does appear is still
    // checked for GS_NOTIFY.
    bool inTheDemo = true;  // false: no shipped layout gives these children yet
};
const std::vector<Notifier>& ActedOnChildren() {
    static const std::vector<Notifier> table = {
        {"DriverProfileScreen", {"<NEW>", "<DELETE>", "<LOAD>", "<SAVE>", "<DPL>"}},
        {"ControllerScreen", {"<FFB>", "<DEADZONE>"}},
        {"GraphicsScreen", {"<SCREEN_RES>", "<COLOR_DEPTH>", "<BRITE>", "<CAR_DETAIL>", "<TRACK_DETAIL>", "<SPECIAL_FX>"}},
        {"CarSelectScreen", {"<TRANY>", "<CAR_COLOR>", "<CAR_IL>"}},
        {"TourneyStatus", {"Next", "Back"}},
        {"QRZRaceResults", {"CONTINUE"}},
        {"QRZReplayControls", {"<PAUSE_PLAY>", "<EJECT>", "<FASTER>", "<SLOWER>"}},
        {"QRImgList", {"<btl>", "<btr>"}, false},
        {"ImgWheel", {"<bup>", "<bdn>"}},
        {"ColorWheel", {"<bup>", "<bdn>", "<bprev>", "<bnext>"}, false},
        {"TypeSpinCtl", {"<bL>", "<bR>"}},
        {"GDialog", {"<OK>", "<CANCEL>"}, false},
    };
    return table;
}

// Walks a layout file as the audit does; for every child that a class of
// the table acts on, notes where it is and whether it notifies.
void WalkNotifiers(const std::string& file, GUI* parent, std::set<std::string>& seen,
                   std::vector<std::string>& silent) {
    // Sections that don't split or whose class can't be created are skipped without a word here;
    // AuditLayoutFile is what reports them.
    GPropertyStore store{GUIStr(file.c_str())};
    for (uint32_t i = 0; i < store.GetSectionCount(); ++i) {
        const std::string section = store.GetSectionName(i).GetNarrow() ? store.GetSectionName(i).GetNarrow() : "";
        GUIStr instance, className;
        if (!GUI_SplitName(section.c_str(), instance, className)) continue;
        store.SelectSection(section.c_str());
        GUI* widget = GUI_CreateClass(className.GetNarrow(), parent);
        if (!widget) continue;
        // Has to run before mStyle is tested below, as the style comes from the layout's
        // GUI.mStyle.
        widget->ReadProperties(&store);
        for (const Notifier& n : ActedOnChildren()) {
            // Tests the direct parent only, not widgets further up. IsKindOf lets a class derived
            // from a table class match its row, and one parent may match several rows.
            if (!parent->IsKindOf(n.className)) continue;
            for (const char* tag : n.tags) {
                if (!instance.EqualsText(tag)) continue;
                // Noted whether or not the child notifies, as class and tag with a space between,
                // such as "TourneyStatus Next"; the test that calls this builds the same string to
                // look it up.
                seen.insert(std::string(n.className) + " " + tag);
                if (!(widget->mStyle & GS_NOTIFY))
                    silent.push_back(file + " [" + section + "] under a " + n.className + ": no GS_NOTIFY");
            }
        }
        const char* children = widget->GetChildFileName();
        if (children && *children) WalkNotifiers(children, widget, seen, silent);
        GUI_DestroyWidget(widget);
    }
}

TEST_F(LayoutTest, EveryChildAScreenActsOnTellsItsScreen) {
    std::set<std::string> seen;
    std::vector<std::string> silent;
    for (const char* file : {kInterfaceLayouts, kDialogLayouts}) {
        GUI* top = Keep(new Probe(nullptr, "top"));
        WalkNotifiers(file, top, seen, silent);
    }
    EXPECT_TRUE(silent.empty()) << Joined(silent);
    // Each class of the table stands in the layouts with its children, so
    // that the check above looked at them.
    std::vector<std::string> unseen;
    // A tag that was never met could not have been found silent, so a renamed child would slip
    // past the check above. Here it fails as unseen, unless its row is marked as not in the demo.
    for (const Notifier& n : ActedOnChildren())
        for (const char* tag : n.tags)
            if (n.inTheDemo && !seen.count(std::string(n.className) + " " + tag)) unseen.push_back(std::string(n.className) + " " + tag);
    EXPECT_TRUE(unseen.empty()) << Joined(unseen);
}

}  // namespace
