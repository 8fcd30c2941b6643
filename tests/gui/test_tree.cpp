// The widget tree: the three child orderings, moving and destroying,
// lookups, properties written and read back, children files (with their
// refusals) and creation by class and by file.
#include <cstdlib>
#include <fstream>

#include "RecordingDriver.h"
#include "ToolkitHarness.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/PoolStr.h"
#include "tests/support/TempDir.h"

namespace {

using harness::Journal;


// Lists the children's names in one ordering by asking GetChildAt for index 0, 1, 2 and so on
// until it answers null. The loop therefore needs no count, and a parent without children gives an
// empty list. Because it goes through the index lookup, it checks the order that callers of
// GetChildAt see.
std::vector<std::string> Names(const GUI* parent, int kind) {
    std::vector<std::string> out;
    for (int i = 0; GUI* w = parent->GetChildAt(i, kind); ++i) out.push_back(w->mName.GetNarrow());
    return out;
}

class Tree : public ToolkitTest {};

TEST_F(Tree, OrderingsByIdZAndTab) {
    Probe* root = RootProbe("root");
    Probe* a = new Probe(root, "a");
    Probe* b = new Probe(root, "b");
    Probe* c = new Probe(root, "c");
    // The keys are chosen so that creation order (a, b, c), z order (b, c, a) and tab order (a, c,
    // b) all differ, and a list sorted by the wrong key shows up. The reversed tab order happens
    // to equal the z order here.
    a->SetZOrder(2);
    b->SetZOrder(0);
    c->SetZOrder(1);
    a->SetTabOrder(1);
    b->SetTabOrder(3);
    c->SetTabOrder(2);
    EXPECT_EQ(Names(root, GUILIST_CHILDREN), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Names(root, GUILIST_Z), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(Names(root, GUILIST_TAB), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(Names(root, GUILIST_TABREVERSE), (std::vector<std::string>{"b", "c", "a"}));
    // An index outside 0 to 2 gives null at both ends; the loop in Names relies on this to stop.
    EXPECT_EQ(root->GetChildAt(-1), nullptr);
    EXPECT_EQ(root->GetChildAt(3), nullptr);
    // The lowest z key is in front: b has 0 and a, with 2, is at the back.
    EXPECT_EQ(root->GetFrontChild(), b);
    EXPECT_EQ(root->GetBackChild(), a);
    // The first argument decides what happens at the end of the list. In the z order b, c, a the
    // last is a, so 0 gives null and 1 wraps round to b. Going backwards from b with 1 wraps to a.
    EXPECT_EQ(b->GetNextSibling(0, GUILIST_Z), c);
    EXPECT_EQ(a->GetNextSibling(0, GUILIST_Z), nullptr);
    EXPECT_EQ(a->GetNextSibling(1, GUILIST_Z), b);
    EXPECT_EQ(b->GetPrevSibling(1, GUILIST_Z), a);
    EXPECT_EQ(a->GetNextSibling(0, GUILIST_TABREVERSE), nullptr);
    EXPECT_EQ(b->GetNextSibling(0, GUILIST_TABREVERSE), c);
    // A widget without a parent has no list to wrap in, so even 1 gives null. The sibling count
    // leaves out the widget itself: three children give 2 for a, and a root gives 0.
    EXPECT_EQ(root->GetNextSibling(1, GUILIST_Z), nullptr);
    EXPECT_EQ(a->GetSiblingCount(), 2u);
    EXPECT_EQ(root->GetSiblingCount(), 0u);
}

TEST_F(Tree, EqualZOrdersPutTheLaterInFrontAndBringToTopAndSendToBack) {
    Probe* root = RootProbe("root");
    Probe* first = new Probe(root, "first");
    Probe* second = new Probe(root, "second");
    // Neither child was given a z order, so their keys are equal and the one added later wins the
    // front.
    EXPECT_EQ(root->GetFrontChild(), second);
    // Both keys are 0, so this must move the widget ahead of its equals. The key stays 0 instead
    // of dropping below the others.
    first->BringToTop();
    EXPECT_EQ(root->GetFrontChild(), first);
    EXPECT_EQ(first->mZOrder, 0);
    // With several equal keys the widget still becomes the head.
    Probe* third = new Probe(root, "third");
    Probe* fourth = new Probe(root, "fourth");
    (void)third;
    second->BringToTop();
    EXPECT_EQ(root->GetFrontChild(), second);
    const std::vector<std::string> before = Names(root, GUILIST_Z);
    // Repeating the call on the widget in front must leave the whole list as it was, not just its
    // head.
    second->BringToTop();
    EXPECT_EQ(Names(root, GUILIST_Z), before) << "already in front";
    // The others all have key 0, so reaching the back takes a key one higher, 0 + 1 = 1. The
    // second call finds the widget already last and must not raise the key to 2.
    fourth->SendToBack();
    EXPECT_EQ(root->GetBackChild(), fourth);
    EXPECT_EQ(fourth->mZOrder, 1);
    fourth->SendToBack();
    EXPECT_EQ(fourth->mZOrder, 1) << "already at the back";
}

TEST_F(Tree, MovingAChildAndRefusals) {
    Probe* one = RootProbe("one");
    Probe* two = RootProbe("two");
    Probe* child = new Probe(one, "child");
    Probe* grandchild = new Probe(child, "grandchild");
    // Adding a child that already has a parent moves it. It has to leave the old parent's z and
    // tab lists as well as its child list, or the old parent would still reach a widget it no
    // longer has.
    EXPECT_EQ(two->AddChild(child), 0);
    EXPECT_EQ(child->GetParent(), two);
    EXPECT_EQ(one->GetChildCount(), 0u);
    EXPECT_TRUE(Names(one, GUILIST_Z).empty() && Names(one, GUILIST_TAB).empty());
    EXPECT_EQ(Names(two, GUILIST_TAB), (std::vector<std::string>{"child"}));
    // Refusals come back as codes: 4 for a widget added to itself or below its own descendant, 2
    // for null. Here two is the parent of child, which is the parent of grandchild, so accepting
    // it would close a ring and upward walks would never end. The refused call leaves two without
    // a parent.
    EXPECT_EQ(two->AddChild(two), 4);
    EXPECT_EQ(two->AddChild(nullptr), 2);
    EXPECT_EQ(grandchild->AddChild(two), 4) << "an ancestor cannot become a child";
    EXPECT_EQ(two->GetParent(), nullptr);
    // Detached, not destroyed.
    EXPECT_EQ(child->SetParent(nullptr), 0);
    EXPECT_EQ(two->GetChildCount(), 0u);
    // The child has no parent now, so it is handed to the fixture as a root of its own. Its
    // subtree came along: the grandchild's root is now child, not two.
    Root(child);
    EXPECT_EQ(grandchild->GetRoot(), child);
}

TEST_F(Tree, Lookups) {
    Probe* root = RootProbe("root");
    Probe* panel = new Probe(root, "panel");
    Probe* ok = new Probe(panel, "ok");
    Probe* cancel = new Probe(panel, "cancel");
    EXPECT_EQ(panel->FindChild("ok"), ok);
    EXPECT_EQ(panel->FindChild("OK"), nullptr) << "case counts";
    EXPECT_EQ(panel->FindChild(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(panel->FindChild(u"cancel"), cancel);
    EXPECT_EQ(panel->FindChildId("cancel"), cancel->mId);
    EXPECT_EQ(ok->FindSibling("cancel"), cancel);
    EXPECT_EQ(ok->FindSibling("ok"), nullptr) << "never itself";
    EXPECT_EQ(ok->FindSiblingById(cancel->mId), cancel);
    EXPECT_EQ(ok->FindSiblingById(ok->mId), nullptr);
    // FindPath takes pairs of a step code and a name, ended by 0. Code 1 goes down to a child, 2
    // across to a sibling and 3 up to the parent, which must bear the given name. The second call
    // goes from ok to cancel, then to panel, then to root.
    EXPECT_EQ(root->FindPath(1, "panel", 1, "ok", 0), ok);
    EXPECT_EQ(ok->FindPath(2, "cancel", 3, "panel", 3, "root", 0), root);
    // A path fails as a whole when one step does: a parent with another name, an unknown step code
    // or a null name each give null, not the last widget reached.
    EXPECT_EQ(ok->FindPath(3, "wrong", 0), nullptr);
    EXPECT_EQ(ok->FindPath(4, "x", 0), nullptr);
    EXPECT_EQ(ok->FindPath(1, nullptr, 0), nullptr);
    EXPECT_EQ(ok->FindAncestor("Probe", "root", 0), root);
    // The last argument chooses the class test. With 0 an ancestor derived from the named class
    // counts, so the nearest one, panel, is found. With 1 the class name itself must match, and
    // both ancestors are of class Probe.
    EXPECT_EQ(ok->FindAncestor("GUI", "", 0), panel) << "a base class matches";
    EXPECT_EQ(ok->FindAncestor("GUI", "", 1), nullptr) << "exact class name";
    EXPECT_EQ(ok->FindAncestor("", "", 0), nullptr);
    EXPECT_EQ(ok->FindAncestor(nullptr, "ok", 0), nullptr) << "starts with the parent";
    EXPECT_TRUE(ok->IsDescendantOf(root));
    EXPECT_FALSE(root->IsDescendantOf(ok));
    EXPECT_TRUE(root->ContainsId(ok->mId));
    EXPECT_FALSE(ok->ContainsId(root->mId));
    EXPECT_EQ(root->IsAncestorOfId(cancel->mId), cancel);
    EXPECT_TRUE(ok->HasAncestorId(root->mId));
    // A widget does not count as its own ancestor, in line with FindAncestor starting at the
    // parent.
    EXPECT_FALSE(ok->HasAncestorId(ok->mId));
    // Neither ok nor panel sets a user pointer, so the query climbs to root. The font query climbs
    // the same way and stops at panel; asked at root it gives 0, because it does not look
    // downwards.
    root->mUserPtr = &root;
    EXPECT_EQ(ok->GetUserPointer(), &root);
    panel->mFont = 9;
    EXPECT_EQ(ok->GetFont(), 9u);
    EXPECT_EQ(root->GetFont(), 0u);
}

TEST_F(Tree, FindChildByIdIsTheSameBelowAndAboveFourChildren) {
    Probe* root = RootProbe("root");
    std::vector<Probe*> kids;
    for (int i = 0; i < 6; ++i) {
        // The children share one name on purpose, so a lookup that went by name would return the
        // wrong one. After each addition the children made so far are looked up again, 1 + 2 + ...
        // + 6 = 21 hits in total, which covers the counts on both sides of four. An id past the
        // newest child's and the id 0 must give null.
        kids.push_back(new Probe(root, "k"));
        for (Probe* k : kids) EXPECT_EQ(root->FindChildById(k->mId), k) << "with " << kids.size();
        EXPECT_EQ(root->FindChildById(kids.back()->mId + 4), nullptr);
        EXPECT_EQ(root->FindChildById(0), nullptr);
    }
}

TEST_F(Tree, ForEachChildInTheComparatorsOrder) {
    Probe* root = RootProbe("root");
    // Each child is named after its z order, and they are made in the order 3, 1, 2, so the
    // collected string shows the order of the visits directly.
    for (int z : {3, 1, 2}) (new Probe(root, std::to_string(z).c_str()))->SetZOrder(z);
    std::string seen;
    // The lambda captures nothing and gets its string through the user pointer. It appends before
    // it decides, so the child that answers 0 and ends the walk is still in the string.
    auto collect = [](GUI* child, GParam, void* user) {
        *static_cast<std::string*>(user) += child->mName.GetNarrow();
        return child->mName.EqualsText("1") ? 0 : 1;
    };
    // Descending order reaches "1" last, so its zero answer cuts nothing off and the string is
    // "321". Ascending order meets it first and ends after one visit.
    root->ForEachChild(collect, 0, &seen, &GUI::CompareZDescending);
    EXPECT_EQ(seen, "321");
    seen.clear();
    root->ForEachChild(collect, 0, &seen, &GUI::CompareZAscending);
    EXPECT_EQ(seen, "1") << "stops at a zero answer";
    seen.clear();
    // Without a comparator the walk follows creation order, 3 then 1, and stops before reaching 2.
    root->ForEachChild(collect, 0, &seen);
    EXPECT_EQ(seen, "31");
    // A null entry sorts first in both directions: ascending puts null before root, and descending
    // puts root after null.
    EXPECT_LT(GUI::CompareTabAscending(nullptr, root), 0);
    EXPECT_GT(GUI::CompareTabDescending(root, nullptr), 0);
}

TEST_F(Tree, TextStylesAndTabStops) {
    Probe* root = RootProbe("root");
    // With GS_INHERITTEXT the label answers with its parent's text, yet SetText still stores its
    // own. Clearing the style brings "own" back, so the stored text was hidden and not
    // overwritten.
    Probe* label = new Probe(root, "label", GS_INHERITTEXT);
    root->SetText(GUIStr("parent text"));
    label->SetText(GUIStr("own"));
    EXPECT_TRUE(label->GetText().EqualsText("parent text"));
    label->mStyle = 0;
    EXPECT_TRUE(label->GetText().EqualsText("own"));
    label->SetTabStop(1);
    EXPECT_TRUE(label->IsTabStop());
    // A disabled widget is no tab stop, although its GS_TAB bit stays set, as the next check
    // shows.
    label->mStyle |= GS_DISABLE;
    EXPECT_FALSE(label->IsTabStop());
    // The second argument of TestStyle picks the rule: 0 asks for all the given bits, 1 for at
    // least one. GS_TAB is set and GS_HIDE is not, so the same mask fails with 0 and passes with
    // 1.
    EXPECT_TRUE(label->TestStyle(GS_TAB | GS_DISABLE, 0));
    EXPECT_FALSE(label->TestStyle(GS_TAB | GS_HIDE, 0));
    EXPECT_TRUE(label->TestStyle(GS_TAB | GS_HIDE, 1));
    // SetCursor answers with the cursor it replaces: 0 at first, then the 4 just set.
    EXPECT_EQ(label->SetCursor(4), 0u);
    EXPECT_EQ(label->SetCursor(5), 4u);
}

TEST_F(Tree, PooledNamesAreSharedAndCounted) {
    PoolStr* a = GUI_PoolString("layout.gui");
    PoolStr* b = GUI_PoolString("layout.gui");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->mRefCount, 2);
    PoolStr* other = GUI_PoolString("Layout.gui");
    EXPECT_NE(other, a) << "case counts";
    // Each GUI_PoolString needs its own release. Dropping the other spelling and one of the two
    // references to "layout.gui" leaves one entry in the pool, and the second release removes it.
    GUI_ReleasePoolString(other);
    GUI_ReleasePoolString(a);
    EXPECT_EQ(GUI_GetPoolStringCount(), 1u);
    GUI_ReleasePoolString(b);
    EXPECT_EQ(GUI_GetPoolStringCount(), 0u);
    EXPECT_EQ(GUI_PoolString(nullptr), nullptr);
}

// ---------------------------------------------------------------- files

class TreeFiles : public ToolkitTest {
protected:
    void SetUp() override {
        // The toolkit has to be up before the driver is made, since the driver is allocated from
        // its heap. With the data path set, a bare name such as "screen.gui" refers to the same
        // directory that Write and Read use.
        ToolkitTest::SetUp();
        GUI_SetDataPath((mScratch.path() + "/").c_str());
        driver = new RecordingDriver;
        driver->MakeCurrent();
    }
    void TearDown() override {
        // The driver must go before the base class shuts the toolkit down, because that takes away
        // the heap the driver lives on. The scratch directory is removed last, when the toolkit
        // has stopped using it.
        delete driver;  // it lives on the toolkit heap
        ToolkitTest::TearDown();
        GUI_SetDataPath(nullptr);
        EXPECT_TRUE(mScratch.remove());
    }
    void Write(const std::string& name, const std::string& text) { mScratch.write(name, text); }
    std::string Read(const std::string& name) { return mScratch.read(name); }
    RecordingDriver* driver = nullptr;
    testsupport::TempDir mScratch{"qrz_tree"};
};

TEST_F(TreeFiles, PropertiesWrittenAndReadBackAreTheSame) {
    const GHandle font = driver->AddFont("Small", 6, 10);
    Probe* w = RootProbe("w");
    w->SetChildFileName("kids.gui");
    w->mLayout = LAYOUT_HCENTER | LAYOUT_LAST;
    w->mZOrder = -3;
    w->mTabOrder = 7;
    w->mStyle = GS_TABWINDOW | GS_NOTIFY;
    w->mBounds = GRect(-5, 6, 70, 80);
    w->mFont = font;
    w->mColor = 0x80FF0010u;
    w->mText = "Hello";
    w->mToolTip = "Tip";
    {
        // The braces end the store's life before the file is read back, so the text checked below
        // is what is on disk once the store is gone.
        GPropertyStore store(GUIStr("props.gui"));
        store.SelectSection("w.Probe");
        ASSERT_EQ(w->WriteProperties(&store), 0);
    }
    const std::string text = Read("props.gui");
    // Styles are stored by name. GS_TAB appears although only GS_TABWINDOW and GS_NOTIFY were set,
    // because its bit is part of GS_TABWINDOW; reading the three names back gives the same mask.
    EXPECT_NE(text.find("GUI.mStyle=GS_TAB|GS_TABWINDOW|GS_NOTIFY"), std::string::npos) << text;
    EXPECT_NE(text.find("GUI.mBounds=[-5, 6] 70, 80"), std::string::npos) << text;
    EXPECT_NE(text.find("CHILDREN=kids.gui"), std::string::npos) << text;
    // The font is stored by its name, not by its handle. Reading it back turns "Small" into the
    // handle again, which needs the driver that knows the font.
    EXPECT_NE(text.find("GUI.mFont=Small"), std::string::npos) << text;
    EXPECT_EQ(text.find("GUI.mPalette"), std::string::npos) << "defaults are not stored";

    Probe* r = RootProbe("r");
    {
        GPropertyStore store(GUIStr("props.gui"));
        ASSERT_NE(store.SelectSection("w.Probe"), nullptr);
        ASSERT_EQ(r->ReadProperties(&store), 0);
    }
    EXPECT_STREQ(r->GetChildFileName(), "kids.gui");
    EXPECT_EQ(r->mLayout, w->mLayout);
    EXPECT_EQ(r->mZOrder, -3);
    EXPECT_EQ(r->mTabOrder, 7);
    EXPECT_EQ(r->mStyle, w->mStyle);
    EXPECT_EQ(r->mBounds, w->mBounds);
    EXPECT_EQ(r->mFont, font);
    EXPECT_EQ(r->mColor, 0x80FF0010u);
    EXPECT_TRUE(r->mText.EqualsText("Hello"));
    EXPECT_TRUE(r->mToolTip.EqualsText("Tip"));

    // An empty section gives the defaults back.
    {
        GPropertyStore store(GUIStr("props.gui"));
        // r still holds the values read above, so this shows that ReadProperties resets what a
        // section does not mention instead of leaving old values behind.
        store.SelectSection("nothing.Probe");
        r->ReadProperties(&store);
    }
    EXPECT_STREQ(r->GetChildFileName(), "");
    EXPECT_EQ(r->mStyle, 0u);
    EXPECT_EQ(r->mColor, 0xFFFFFFFFu);
    EXPECT_EQ(r->mBounds, GRect());
}

TEST_F(TreeFiles, ChildrenFilesLoadInFileOrderSkippingWhatCannotBeMade) {
    Write("screen.gui",
          "[first.Probe]\r\nGUI.mZOrder=1\r\n"
          "[nodot]\r\n"
          "[ghost.NoSuchClass]\r\n"
          "[box.Probe]\r\nCHILDREN=box.gui\r\n"
          "[last.Probe]\r\n");
    Write("box.gui", "[inner.Probe]\r\nGUI.mText=inside\r\n");
    Probe* root = RootProbe("");
    root->SetChildFileName("screen.gui");
    // The two refusals have codes of their own: 7 when the parent has no name, 8 when no children
    // file was set. Neither makes a child.
    EXPECT_EQ(root->LoadChildren(1), 7) << "no instance name";
    EXPECT_EQ(root->GetChildCount(), 0u);
    root->mName = "root";
    Probe none(nullptr, "none");
    EXPECT_EQ(none.LoadChildren(1), 8);
    // Empties the list of warnings, so that the count of one below belongs to the next load alone.
    mWarnings.take();
    EXPECT_EQ(root->LoadChildren(1), 0);
    // Two of the five sections are left out and the load still answers 0. "nodot" is passed over
    // without a warning, having no class part; the unregistered class is the one that is reported.
    EXPECT_EQ(Names(root, GUILIST_CHILDREN), (std::vector<std::string>{"first", "box", "last"}));
    // The section of a class nobody registered is refused and said, with its
    // file, its section and the class.
    const std::vector<std::string> said = mWarnings.take();
    ASSERT_EQ(said.size(), 1u);
    for (const char* part : {"\"screen.gui\"", "\"ghost.NoSuchClass\"", "class \"NoSuchClass\" is not registered"})
        EXPECT_NE(said[0].find(part), std::string::npos) << said[0];
    GUI* inner = root->FindPath(1, "box", 1, "inner", 0);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->mText.EqualsText("inside"));
    EXPECT_FALSE(root->IsBegun() || inner->IsBegun()) << "loading does not begin";
    // The children file of box was loaded in the same call, so no load is left pending on it.
    EXPECT_EQ(root->FindChild("box")->mState & GUISTATE_CHILDRENPENDING, 0u);

    // SetChildFile loads and begins the direct children.
    Probe* other = RootProbe("other");
    EXPECT_EQ(other->SetChildFile(nullptr), 4);
    EXPECT_EQ(other->SetChildFile("box.gui"), 0);
    ASSERT_EQ(other->GetChildCount(), 1u);
    EXPECT_TRUE(other->GetChildAt(0)->IsBegun());
}

TEST_F(TreeFiles, AChildrenFileThatNamesItselfIsNotLoadedWithoutEnd) {
    Write("loop.gui", "[again.Probe]\r\nCHILDREN=loop.gui\r\n[sibling.Probe]\r\n");
    Write("a.gui", "[toB.Probe]\r\nCHILDREN=b.gui\r\n");
    Write("b.gui", "[toA.Probe]\r\nCHILDREN=a.gui\r\n");
    Probe* root = RootProbe("root");
    root->SetChildFileName("loop.gui");
    // "again" names the file being loaded, so its children are refused with a warning while the
    // load goes on: "sibling" is still made and the result is 0.
    EXPECT_EQ(root->LoadChildren(1), 0);
    EXPECT_EQ(root->GetChildCount(), 2u);
    EXPECT_EQ(root->FindChild("again")->GetChildCount(), 0u);
    EXPECT_FALSE(mWarnings.empty());

    mWarnings.clear();
    Probe* other = RootProbe("other");
    // Here the ring spans two files: a.gui makes toB, whose b.gui makes toA, which names a.gui
    // again. Comparing a file with its direct parent's would miss this; the files further up count
    // too.
    other->SetChildFileName("a.gui");
    EXPECT_EQ(other->LoadChildren(1), 0);
    GUI* toA = other->FindPath(1, "toB", 1, "toA", 0);
    ASSERT_NE(toA, nullptr);
    EXPECT_EQ(toA->GetChildCount(), 0u);
    EXPECT_FALSE(mWarnings.empty());
}

TEST_F(TreeFiles, DamagedLayoutFilesLoadWhatTheyCan) {
    // Damage inside a section must not cost the widget. The bounds lack their closing bracket, and
    // the style list has empty parts and an unknown name, yet "ok" is made and keeps GS_TAB.
    std::string junk = "[ok.Probe]\r\nGUI.mBounds=[1, 2\r\nGUI.mStyle=GS_TAB|||NOPE|\r\n";
    junk += "[" + std::string(400, 'n') + ".Probe]\r\n";           // section name too long to split
    junk += "[." + std::string(10, 'x') + "]\r\n[Probe.]\r\n[.]\r\n";  // empty halves
    junk += "[bad.Probe]\r\nCHILDREN=" + std::string(600, 'c') + "\r\n*GEVENT_KEYDOWN\r\n#=\r\n";
    // Appends each byte value once, zero included, so the reader also meets control characters and
    // a zero in the middle of the file.
    for (int i = 0; i < 256; ++i) junk += char(i);
    Write("junk.gui", junk);
    Probe* root = RootProbe("root");
    root->SetChildFileName("junk.gui");
    EXPECT_EQ(root->LoadChildren(1), 0);
    GUI* ok = root->FindChild("ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->mStyle, GS_TAB);
    GUI* bad = root->FindChild("bad");
    ASSERT_NE(bad, nullptr);
    EXPECT_STREQ(bad->GetChildFileName(), "") << "an overlong children file name is refused";
    root->Begin();
    // The driver is passed to DrawTree directly and need not be the current one. Empty rectangle
    // stacks afterwards mean that each push during drawing was matched by a pop.
    RecordingDriver local;
    root->DrawTree(&local, GUIDRAW_LAYOUT);
    EXPECT_TRUE(local.AreRectStacksEmpty());
}

TEST_F(TreeFiles, OverlongChildrenFileNamesAreRefused) {
    Probe* w = RootProbe("w");
    w->SetChildFileName("ok.gui");
    const std::string longName(300, 'x');
    w->SetChildFileName(longName.c_str());
    EXPECT_STREQ(w->GetChildFileName(), "") << "the old name is released, the long one not taken";
    EXPECT_EQ(mWarnings.size(), 1u);
}

TEST_F(TreeFiles, WidgetsHoldTheirChildrenFileInTheCache) {
    Write("kids.gui", "[k.Probe]\r\n");
    Probe* w = RootProbe("w");
    w->SetChildFileName("kids.gui");
    EXPECT_NE(w->mState & GUISTATE_CACHEREF, 0u);
    // The cache ignores case in file names, unlike the string pool, where case counts.
    GINIDataCache* entry = GINIDataCache::Find(GUIStr("KIDS.GUI"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mRefCount, 1);
    Probe* v = RootProbe("v");
    v->SetChildFileName("kids.gui");
    EXPECT_EQ(entry->mRefCount, 2);
    v->SetChildFileName("kids.gui");
    EXPECT_EQ(entry->mRefCount, 2) << "the same name changes nothing";
    GUI_DestroyWidget(v);
    // v was the last root made, so the last entry of mRoots is its pointer. It has to come off the
    // list once the widget is destroyed by hand.
    mRoots.pop_back();
    EXPECT_EQ(entry->mRefCount, 1);
    // This gives up the last reference and the entry leaves the cache, so the entry pointer must
    // not be used from here on. The check looks the name up again instead.
    w->SetChildFileName(nullptr);
    EXPECT_EQ(GINIDataCache::Find(GUIStr("kids.gui")), nullptr);
    EXPECT_EQ(w->mState & GUISTATE_CACHEREF, 0u);
}

TEST_F(TreeFiles, WriteChildrenWritesOneSectionPerNamedChild) {
    Probe* root = RootProbe("root");
    root->SetChildFileName("out.gui");
    Probe* a = new Probe(root, "a");
    a->mBounds = GRect(1, 2, 3, 4);
    new Probe(root, "");  // no name: not written
    Probe* b = new Probe(root, "b");
    b->SetChildFileName("b.gui");
    (new Probe(b, "deep"))->mZOrder = 2;
    // The call goes on into children that have a children file of their own: b's section in
    // out.gui holds just the name b.gui, and "deep" goes into that second file.
    EXPECT_EQ(root->WriteChildren(1), 0);
    const std::string out = Read("out.gui");
    EXPECT_NE(out.find("[a.Probe]"), std::string::npos) << out;
    EXPECT_NE(out.find("GUI.mBounds=[1, 2] 3, 4"), std::string::npos) << out;
    EXPECT_NE(out.find("[b.Probe]"), std::string::npos) << out;
    EXPECT_NE(out.find("CHILDREN=b.gui"), std::string::npos) << out;
    EXPECT_NE(Read("b.gui").find("[deep.Probe]"), std::string::npos);

    // Read back: the same tree.
    Probe* copy = RootProbe("copy");
    copy->SetChildFileName("out.gui");
    ASSERT_EQ(copy->LoadChildren(1), 0);
    EXPECT_EQ(Names(copy, GUILIST_CHILDREN), (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(copy->FindPath(1, "b", 1, "deep", 0), nullptr);
}

TEST_F(TreeFiles, CreateWidgetByFileAndByClass) {
    Write("screen.gui", "[title.Probe]\r\nGUI.mText=Title\r\nCHILDREN=box.gui\r\n");
    Write("box.gui", "[inner.Probe]\r\n");
    // GUI_CreateFromFile does the smallest job: it makes one widget from one section and reads its
    // properties. The result has no parent here, so the test hands it to the fixture.
    GUI* title = GUI_CreateFromFile("screen.gui", "title.Probe", nullptr);
    ASSERT_NE(title, nullptr);
    Root(title);
    EXPECT_TRUE(title->mText.EqualsText("Title"));
    EXPECT_EQ(title->GetChildCount(), 0u) << "children not loaded";
    EXPECT_FALSE(title->IsBegun());
    EXPECT_EQ(GUI_CreateFromFile("screen.gui", "nodot", nullptr), nullptr);
    // Drops earlier warnings so that the next call's single one can be counted.
    mWarnings.take();
    EXPECT_EQ(GUI_CreateFromFile("screen.gui", "ghost.NoSuchClass", nullptr), nullptr);
    const std::vector<std::string> said = mWarnings.take();
    ASSERT_EQ(said.size(), 1u) << "an unregistered class is said";
    EXPECT_NE(said[0].find("\"NoSuchClass\""), std::string::npos) << said[0];
    EXPECT_EQ(GUI_CreateFromFile(nullptr, "a.Probe", nullptr), nullptr);

    // GUI_CreateWidget takes the instance and class names apart and goes further than the call
    // above: it also loads box.gui, attaches the widget to its parent and begins both it and its
    // child.
    GUI* full = GUI_CreateWidget(GUIStr("screen.gui"), GUIStr("title"), GUIStr("Probe"), title);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetParent(), title);
    EXPECT_EQ(full->GetChildCount(), 1u);
    EXPECT_TRUE(full->IsBegun() && full->GetChildAt(0)->IsBegun());

    GUI* plain = GUI_CreateWidget(GUIStr(""), GUIStr("plain"), GUIStr("Probe"), nullptr);
    ASSERT_NE(plain, nullptr);
    Root(plain);
    EXPECT_TRUE(plain->mName.EqualsText("plain"));
    EXPECT_TRUE(plain->IsBegun());
    EXPECT_EQ(GUI_CreateWidget(GUIStr(""), GUIStr("x"), GUIStr("NoSuchClass"), nullptr), nullptr);

    // Even a registered class cannot be created while no driver is current. The driver is made
    // current again afterwards, so that TearDown finds the state SetUp left.
    driver->ReleaseCurrent();
    EXPECT_EQ(GUI_CreateWidget(GUIStr(""), GUIStr("x"), GUIStr("Probe"), nullptr), nullptr) << "no driver";
    driver->MakeCurrent();
}

}  // namespace
