// The edit field: keys, filters, caret and selection by keys and mouse, the
// clipboard, pad editing, the edit events and drawing. Input arrives as the
// toolkit's own input events.
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GInputDeviceTestSeam.h"
#include "gui/GManager.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GEditText.h"
#include "tests/support/TempDir.h"

namespace {

// Drives edit fields with sent input events and compares the text, caret, selection, posted events
// and recorded drawing calls with what is expected. The fixture hangs its fields under one root
// and gives them a font of 8 by 16 pixels, so a position on the screen can be worked out by hand.
// A state is one string with marks in it: one helper puts it into a field, a second reads it back,
// so a table row can hold the text before and after an input. Posted events are read from the
// root's log, which has to be drained before the step under test or events from the set-up are
// counted too. A field is given the focus before its state is set, because gaining the focus
// itself moves the caret and may select the text.
constexpr uint32_t kCtrl = GMOD_LCONTROL;
constexpr uint32_t kShift = GMOD_LSHIFT;

class EditFields : public WidgetTest {
protected:
    // The base set-up comes first, as the font is added to the driver the fixture inherits. The
    // pixel numbers in the mouse, bounds, scroll and drawing tests rest on this 8 by 16 size.
    void SetUp() override {
        WidgetTest::SetUp();
        font = driver->AddFont("fixed", 8, 16);
    }
    // The style, font and bounds are in place before Begin runs. The default bounds put the field
    // at (100, 100), 200 wide and 40 high, and the click positions in the mouse tests are worked
    // out from that corner. The name has to stay "edit", since Posted picks its log lines by it.
    GEditText* Make(uint32_t textStyle = 0, uint32_t editStyle = 0, GRect bounds = GRect(100, 100, 200, 40)) {
        auto* e = new (0, "test") GEditText(root);
        e->mName = "edit";
        e->mStyle |= GS_NOTIFY | GS_TAB;
        e->mFont = font;
        e->mTextStyle = textStyle;
        e->mEditStyle = editStyle;
        e->mBounds = bounds;
        e->Begin();
        return e;
    }
    // "ab^cd|": text "abcd", anchor 2, caret 4 ('^' only when it differs).
    static void Set(GEditText* e, const std::string& state) {
        // A mark's index is the number of text characters before it: in "ab^cd|" the '^' comes
        // when two have been copied and the '|' when four have. Neither mark can be part of the
        // text, and a state has to hold a '|', or the caret is set to -1.
        std::string text;
        int caret = -1;
        int anchor = -1;
        for (char c : state) {
            if (c == '|')
                caret = int(text.size());
            else if (c == '^')
                anchor = int(text.size());
            else
                text += c;
        }
        // Text first, then caret and anchor written straight into the fields, so whatever SetText
        // does to them is replaced. Without a '^' the anchor equals the caret, which means no
        // selection.
        e->SetText(GUIStr(text.c_str()));
        e->mCaret = caret;
        e->mAnchor = anchor < 0 ? caret : anchor;
    }
    // The inverse of Set, so a state set and read back unchanged gives the same string. A caret in
    // front of its anchor shows as "a|bc^", which keeps the direction of the selection visible to
    // a test.
    static std::string Show(GEditText* e) {
        const std::string text = RecordingDriver::Narrow(e->GetText());
        const int caret = e->GetCaretPos();
        const int anchor = e->GetAnchorPos();
        std::string out;
        // The loop runs one step past the last character so that a mark at the end of the text is
        // written too: for "abc" the indices are 0 to 3.
        for (int i = 0; i <= int(text.size()); ++i) {
            if (i == anchor && anchor != caret) out += '^';
            if (i == caret) out += '|';
            if (i < int(text.size())) out += text[size_t(i)];
        }
        return out;
    }
    static void Type(GUI* w, const std::string& text, uint32_t flags = 0) {
        // The cast to uint8_t keeps a character above 127 from being sign-extended: 0xE9 is sent
        // as 233, not as a huge unsigned number.
        for (char c : text) w->SendEvent(GEVENT_CHAR, uint8_t(c), flags);
    }
    // Only the press is sent, with no key-up. The flags carry the modifier bits, and a low count
    // of 1 or 2 in them stands for a key that is being held.
    static void Key(GUI* w, uint32_t key, uint32_t flags = 0) { w->SendEvent(GEVENT_KEYDOWN, key, flags); }
    // Events the root heard from the field after the queue ran, by name and a.
    std::vector<std::string> Posted(std::initializer_list<int> events) {
        // Twice: events posted while the queue runs come in the next pass.
        Dispatch();
        Dispatch();
        std::vector<std::string> out;
        for (const std::string& line : Heard(events)) {
            // The ten characters compared are the whole of "root<-edit", so lines heard from other
            // widgets, such as "other", are dropped.
            if (line.compare(0, 10, "root<-edit") != 0) continue;
            // A log line reads as sender, event name, a, and what follows. The name starts after
            // the first space and a after the second, and the cut ends at the space behind a. When
            // there is no such space the count is huge and substr takes the rest of the line.
            const size_t name = line.find(' ') + 1;
            const size_t a = line.find(' ', name) + 1;
            std::string entry = line.substr(name, line.find(' ', a) - name);
            // An a of -1 is logged as the unsigned 4294967295. It is turned back so that the
            // tables can say "-1".
            if (entry.find("4294967295") != std::string::npos) entry = entry.substr(0, entry.find(' ')) + " -1";
            out.push_back(entry);
        }
        // The log is emptied so that the next call reports only later events. Tests call
        // Posted({}) and ignore the result just to run the queue and drop what the set-up caused.
        Forget();
        return out;
    }
    // The events carry a button and flags but no position, so the pointer has to be placed first.
    // They go straight to the widget, whatever lies under the pointer, and p is in screen
    // coordinates.
    void ClickAt(GUI* w, GPoint p, uint32_t flags = 0) {
        GUI_SetMousePos(p);
        w->SendEvent(GEVENT_MOUSEDOWN, 0, flags);
        w->SendEvent(GEVENT_MOUSEUP, 0, flags);
    }
    GHandle font = 0;
};

TEST_F(EditFields, ConstructionClassAndProperties) {
    GEditText fresh(nullptr);
    EXPECT_EQ(fresh.mStyle & GS_DISABLE, 0u) << "a field takes input";
    EXPECT_EQ(fresh.mMargin, 5);
    EXPECT_STREQ(fresh.mValidChars, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ");
    GUI* made = GUI_CreateClass("GEditText", root);
    ASSERT_NE(made, nullptr);
    for (const char* name : {"GEditText", "GText", "GWidget", "GUI"}) EXPECT_TRUE(made->IsKindOf(name)) << name;
    // Asks by the class's name variable instead of a literal, so both ways of asking about a base
    // class are covered.
    EXPECT_TRUE(made->IsKindOfClass(&GText::StaticClassName));
    GUI_DestroyWidget(made);
    EXPECT_EQ(GUI_TextToFlags(gEditFilterFlags, "FILTER_FORFILENAME|FILTER_ENSUREINFONT"),
              uint32_t(FILTER_FORFILENAME | FILTER_ENSUREINFONT));
    EXPECT_EQ(GUI_TextToFlags(gEditStyleFlags, "ETS_MULTISELECT|ETS_LIMITTOBOUNDS"),
              uint32_t(ETS_MULTISELECT | ETS_LIMITTOBOUNDS));
}

// Properties come before the text widget's; defaults are not written, and a
// layout's margin (or its default 0) replaces the field's own 5.
TEST_F(EditFields, PropertiesRoundTripAndALayoutField) {
    // The data path is global to the toolkit. It is pointed at the temporary directory here and
    // set back to null as the last step, so later tests don't look for files in this one's
    // directory.
    testsupport::TempDir dir("qrz_edits");
    GUI_SetDataPath((dir.path() + "/").c_str());
    dir.write("e.gui",
              "[plain.GEditText]\r\n"
              "[name.GEditText]\r\nGEditText.mMaxChars=12\r\nGEditText.mFilter=FILTER_FORFILENAME\r\n"
              "GEditText.mEditStyle=ETS_MULTISELECT|ETS_FORCEUPPER\r\nGText.mTextStyle=TS_CLIP|TS_VCENTER\r\n"
              "GText.mMargin=3\r\nGText.mLineSpacing=2\r\nGUI.mStyle=GS_TAB\r\n");
    GEditText plain(nullptr), name(nullptr);
    {
        GPropertyStore store(GUIStr("e.gui"));
        store.SelectSection("plain.GEditText");
        plain.ReadProperties(&store);
        store.SelectSection("name.GEditText");
        name.ReadProperties(&store);
    }
    EXPECT_EQ(plain.mMargin, 0);
    EXPECT_EQ(name.mMaxChars, 12u);
    EXPECT_EQ(name.mFilter, uint32_t(FILTER_FORFILENAME));
    EXPECT_EQ(name.mEditStyle, uint32_t(ETS_MULTISELECT | ETS_FORCEUPPER));
    EXPECT_EQ(name.mTextStyle, uint32_t(TS_CLIP | TS_VCENTER));
    EXPECT_EQ(name.mMargin, 3);
    EXPECT_EQ(name.mLineSpacing, 2);
    {
        // Writing goes to a second file, so what is read back comes from WriteProperties and not
        // from the layout above. The plain field holds defaults, so its six keys have to be
        // missing.
        GPropertyStore store(GUIStr("out.gui"));
        store.SelectSection("plain.GEditText");
        plain.WriteProperties(&store);
        for (const char* key : {"GEditText.mMaxChars", "GEditText.mFilter", "GEditText.mEditStyle",
                                "GText.mTextStyle", "GText.mMargin", "GText.mLineSpacing"})
            EXPECT_TRUE(store.Get(key).IsEmpty()) << key;
        store.SelectSection("name.GEditText");
        name.WriteProperties(&store);
        EXPECT_STREQ(store.Get("GEditText.mMaxChars").GetNarrow(), "12");
        EXPECT_STREQ(store.Get("GEditText.mFilter").GetNarrow(), "FILTER_FORFILENAME");
        // The layout named these two flags the other way round. The written text is built from the
        // bits in a fixed order, so the order in a layout is not kept.
        EXPECT_STREQ(store.Get("GEditText.mEditStyle").GetNarrow(), "ETS_FORCEUPPER|ETS_MULTISELECT");
        EXPECT_STREQ(store.Get("GText.mTextStyle").GetNarrow(), "TS_CLIP|TS_VCENTER");
        EXPECT_STREQ(store.Get("GText.mMargin").GetNarrow(), "3");
    }

    // A field made from the layout takes typing as the game's screens will.
    GUI* made = GUI_CreateWidget(GUIStr("e.gui"), GUIStr("name"), GUIStr("GEditText"), root);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->IsKindOf("GEditText"));
    auto* field = static_cast<GEditText*>(made);
    field->mFont = font;
    field->mBounds = GRect(0, 0, 200, 20);
    field->SetFocus();
    Type(field, " my.car/one");
    // Of " my.car/one" the filter refuses the leading space, the dot and the slash, and the forced
    // capitals turn the other eight letters into MYCARONE. That is below the layout's limit of 12,
    // so the length plays no part.
    EXPECT_EQ(RecordingDriver::Narrow(field->GetText()), "MYCARONE") << "file-name filter, capitals";
    GUI_DestroyWidget(made);
    GUI_SetDataPath(nullptr);
}

TEST_F(EditFields, FilterTable) {
    struct Case {
        uint32_t filter;
        uint32_t editStyle;
        uint32_t textStyle;
        const char* state;
        int ch;
        bool accepted;
    };
    // A filter bit names what is refused: FILTER_ALPHA stops 'q' and lets '1' through. Position
    // counts for leading spaces, where "|ab" refuses one and "a|b" takes it. A line feed needs
    // both ETS_WANTRETURN and TS_MULTILINE, so it is tried with neither, with one of them and with
    // both.
    const Case cases[] = {
        {FILTER_FORFILENAME, 0, 0, "ab|", '.', false},
        {FILTER_FORFILENAME, 0, 0, "ab|", '\\', false},
        {FILTER_FORFILENAME, 0, 0, "ab|", '*', false},
        {FILTER_FORFILENAME, 0, 0, "ab|", ':', false},
        {FILTER_FORFILENAME, 0, 0, "ab|", '"', false},
        {FILTER_FORFILENAME, 0, 0, "|ab", ' ', false},
        {FILTER_FORFILENAME, 0, 0, "a|b", ' ', true},
        {FILTER_FORFILENAME, 0, 0, "ab|", 'z', true},
        {FILTER_FORFILENAME, 0, 0, "ab|", '-', true},
        {FILTER_FORFILEEXT, 0, 0, "ab|", '\\', false},
        {FILTER_FORFILEEXT, 0, 0, "ab|", '.', true},
        {FILTER_FORFILEPATH, 0, 0, "ab|", '\\', true},
        {FILTER_FORFILEPATH, 0, 0, "ab|", '/', false},
        {FILTER_FORFILEPATH, 0, 0, "ab|", '?', false},
        {FILTER_FORNUMBER, 0, 0, "12|", '-', true},
        {FILTER_FORNUMBER, 0, 0, "12|", '7', true},
        {FILTER_FORNUMBER, 0, 0, "12|", 'a', false},
        {FILTER_FORNUMBER, 0, 0, "12|", '.', false},
        {FILTER_ALPHA, 0, 0, "|", 'q', false},
        {FILTER_ALPHA, 0, 0, "|", '1', true},
        {FILTER_NUMERIC, 0, 0, "|", '1', false},
        {FILTER_PUNCT, 0, 0, "|", '!', false},
        {FILTER_PUNCT, 0, 0, "|", 'a', true},
        {FILTER_WHITESPACE, 0, 0, "a|", ' ', false},
        {FILTER_LEADINGWHITESPACE, 0, 0, "|a", ' ', false},
        {FILTER_LEADINGWHITESPACE, 0, 0, "a|", ' ', true},
        {FILTER_HTMLTOKENS, 0, 0, "|", '<', false},
        {FILTER_HTMLTOKENS, 0, 0, "|", '&', false},
        {FILTER_HTMLTOKENS, 0, 0, "|", 'a', true},
        {FILTER_ENSUREINFONT, 0, 0, "|", 'a', true},
        {0, 0, 0, "|", 9, false},
        {0, 0, 0, "|", 10, false},
        {0, ETS_WANTRETURN, 0, "|", 10, false},
        {0, 0, TS_MULTILINE, "|", 10, false},
        {0, ETS_WANTRETURN, TS_MULTILINE, "|", 10, true},
        {0, 0, 0, "|", 0xE9, true},
        {0, 0, 0, "|", '~', true},
    };
    for (const Case& c : cases) {
        GEditText* e = Make(c.textStyle, c.editStyle);
        e->mFilter = c.filter;
        e->SetFocus();
        // The state is set after the focus is gained, as the focus would otherwise move the caret
        // the row asks for.
        Set(e, c.state);
        const std::string before = Show(e);
        e->SendEvent(GEVENT_CHAR, uint32_t(c.ch), 0);
        // Acceptance is read from the field itself: a refused character has to leave text, caret
        // and anchor as they were, so any difference counts as accepted.
        EXPECT_EQ(Show(e) != before, c.accepted) << std::hex << c.filter << " " << c.state << " char " << c.ch;
        GUI_DestroyWidget(e);
    }
    // Without a driver nothing is known to be in the font.
    GEditText* e = Make();
    e->mFilter = FILTER_ENSUREINFONT;
    driver->ReleaseCurrent();
    // The filter event is sent directly, and an answer of 1 means refused. The same 'a' passes
    // this filter in the table, where a driver is current.
    EXPECT_EQ(e->SendEvent(EEVENT_FILTERCHAR, 'a', 0), 1);
    // The driver has to be made current again, as the release outlasts this field.
    driver->MakeCurrent();
}

TEST_F(EditFields, KeyTable) {
    struct Case {
        uint32_t textStyle;
        uint32_t editStyle;
        const char* before;
        uint32_t key;
        uint32_t flags;
        const char* after;
        const char* posted;  // EEVENT_CHARCHANGED's a, "" for none
    };
    const uint32_t M = TS_MULTILINE;
    const uint32_t S = ETS_MULTISELECT;
    // The posted a is the caret's index after a change of the text: Backspace on "ab|c" gives 1,
    // Return after "ab" gives 3. A caret move gives -1. Left at the start of the text still posts,
    // while Up on the first line and Down on the last do not. Left with a selection drops it and
    // steps from the caret, so "a^bc|" becomes "ab|c". Shift extends only with ETS_MULTISELECT,
    // and Ctrl+A on a held key does nothing.
    const Case cases[] = {
        {0, 0, "abc|", GKEY_LEFT, 0, "ab|c", "-1"},
        {0, 0, "|abc", GKEY_LEFT, 0, "|abc", "-1"},
        {0, 0, "a|bc", GKEY_RIGHT, 0, "ab|c", "-1"},
        {0, 0, "abc|", GKEY_LEFT, GMOD_LALT, "abc|", ""},
        {0, S, "abc|", GKEY_LEFT, kShift, "ab|c^", "-1"},
        {0, 0, "abc|", GKEY_LEFT, kShift, "ab|c", "-1"},
        {0, S, "a^bc|", GKEY_LEFT, 0, "ab|c", "-1"},
        {0, 0, "ab|c", GEditText::kKeyHome, 0, "|abc", "-1"},
        {0, 0, "a|bc", GEditText::kKeyEnd, 0, "abc|", "-1"},
        {M, 0, "ab\ncd|", GEditText::kKeyHome, 0, "ab\n|cd", "-1"},
        {M, 0, "ab\ncd|", GEditText::kKeyHome, kCtrl, "|ab\ncd", "-1"},
        {M, 0, "|ab\ncd", GEditText::kKeyEnd, 0, "ab|\ncd", "-1"},
        {M, 0, "|ab\ncd", GEditText::kKeyEnd, kCtrl, "ab\ncd|", "-1"},
        {M, S, "a|b\ncd", GEditText::kKeyEnd, kShift, "a^b|\ncd", "-1"},
        {M, 0, "ab\ncd|", GKEY_UP, 0, "ab|\ncd", "-1"},
        {M, 0, "ab\nc|d", GKEY_UP, 0, "a|b\ncd", "-1"},
        {M, 0, "a|b\ncd", GKEY_UP, 0, "a|b\ncd", ""},
        {M, 0, "a|b\ncd", GKEY_DOWN, 0, "ab\nc|d", "-1"},
        {M, 0, "ab\nc|d", GKEY_DOWN, 0, "ab\nc|d", ""},
        {M, 0, "a|b\ncd\nef", GKEY_PAGEDOWN, 0, "ab\ncd\ne|f", "-1"},
        {M, 0, "ab\ncd\ne|f", GKEY_PAGEUP, 0, "a|b\ncd\nef", "-1"},
        {0, 0, "ab|c", GEditText::kKeyBackspace, 0, "a|c", "1"},
        {0, 0, "|abc", GEditText::kKeyBackspace, 0, "|abc", ""},
        {0, S, "a^bc|d", GEditText::kKeyBackspace, 0, "a|d", "1"},
        {0, ETS_READONLY, "ab|c", GEditText::kKeyBackspace, 0, "ab|c", ""},
        {0, 0, "a|bc", GEditText::kKeyDelete, 0, "a|c", "1"},
        {0, 0, "abc|", GEditText::kKeyDelete, 0, "abc|", ""},
        {0, S, "a|bc^d", GEditText::kKeyDelete, 0, "a|d", "1"},
        {M, ETS_WANTRETURN, "ab|", GKEY_RETURN, 0, "ab\n|", "3"},
        {M, ETS_WANTRETURN, "ab|", GKEY_RETURN, kCtrl, "ab|", ""},
        {0, S, "a|bc", GEditText::kKeyA, kCtrl, "^abc|", "-1"},
        {0, S, "a|bc", GEditText::kKeyA, kCtrl | 1, "a|bc", ""},
        {0, 0, "a|bc", GEditText::kKeyA, kCtrl, "a|bc", ""},
    };
    for (const Case& c : cases) {
        GEditText* e = Make(c.textStyle, c.editStyle);
        e->SetFocus();
        Set(e, c.before);
        // Drains what Make, the focus and Set have caused, so the list below holds only what this
        // one key posted.
        Posted({});
        Key(e, c.key, c.flags);
        std::string trace = std::string(c.before) + " key " + std::to_string(c.key) + " flags " + std::to_string(c.flags);
        EXPECT_EQ(Show(e), c.after) << trace;
        const std::vector<std::string> posted = Posted({EEVENT_CHARCHANGED});
        // The whole list is compared, so a key that posts its event twice fails as surely as one
        // that posts nothing.
        EXPECT_EQ(posted, *c.posted ? std::vector<std::string>{std::string("EEVENT_CHARCHANGED ") + c.posted}
                                    : std::vector<std::string>{})
            << trace;
        GUI_DestroyWidget(e);
    }
}

TEST_F(EditFields, LimitsCaseAndFocusSelection) {
    GEditText* e = Make();
    e->mMaxChars = 8;
    e->SetFocus();
    Posted({});
    Type(e, "abcdefghi");
    EXPECT_EQ(Show(e), "abcdefgh|");
    EXPECT_EQ(Posted({EEVENT_CHARCHANGED}).size(), 8u) << "the refused ninth posts nothing";
    Set(e, "abcdef|");
    // Lowering the limit by this event cuts the text and brings the caret along: "abcdef" becomes
    // "abcd" and the caret goes from 6 to 4. Writing mMaxChars directly, as
    // ARefusedInsertionKeepsTheSelection does, leaves a longer text alone.
    e->SendEvent(EEVENT_SETMAXCHAR, 4, 0);
    EXPECT_EQ(Show(e), "abcd|");
    EXPECT_EQ(e->mMaxChars, 4u);

    struct CaseRow {
        uint32_t style;
        const char* typed;
    } rows[] = {{ETS_FORCEUPPER, "AB-"}, {ETS_FORCELOWER, "ab-"}, {ETS_FORCEUPPER | ETS_FORCELOWER, "ab-"}};
    // With both case styles set, lower case wins. The '-' shows that a character without case
    // passes unchanged.
    for (const CaseRow& r : rows) {
        GEditText* f = Make(0, r.style);
        f->SetFocus();
        Type(f, "aB-");
        EXPECT_EQ(RecordingDriver::Narrow(f->GetText()), r.typed) << r.style;
        GUI_DestroyWidget(f);
    }

    // A single-line field selects its whole text when it gains the focus;
    // typing replaces it. Without the selection style the caret goes last.
    GEditText* sel = Make(0, ETS_MULTISELECT);
    // The text has to be there before the focus, because the selection is made at the moment the
    // focus is gained.
    sel->SetText(GUIStr("old"));
    sel->SetFocus();
    EXPECT_EQ(Show(sel), "^old|");
    Type(sel, "n");
    EXPECT_EQ(Show(sel), "n|");
    GEditText* plain = Make();
    plain->SetText(GUIStr("old"));
    plain->SetFocus();
    EXPECT_EQ(Show(plain), "old|");
    GEditText* lines = Make(TS_MULTILINE, ETS_MULTISELECT);
    lines->SetText(GUIStr("ab\ncd"));
    lines->SetFocus();
    EXPECT_EQ(Show(lines), "|ab\ncd") << "a multi-line field starts at its first line";
}

// A character refused after the filter (length or bounds) leaves the
// selection it would have replaced.
TEST_F(EditFields, ARefusedInsertionKeepsTheSelection) {
    // The field is 16 high, exactly one line of the font. Replacing "bc" by a line feed would
    // leave two lines, 32 high, so Return is refused and the selection must not have been deleted
    // by then.
    GEditText* e = Make(TS_MULTILINE, ETS_MULTISELECT | ETS_WANTRETURN | ETS_LIMITTOBOUNDS, GRect(0, 0, 200, 16));
    e->SetFocus();
    Set(e, "a^bc|d");
    Key(e, GKEY_RETURN);
    EXPECT_EQ(Show(e), "a^bc|d") << "a second line does not fit";

    GEditText* f = Make(0, ETS_MULTISELECT);
    f->SetFocus();
    // The text has eight characters. Typing over the selected two would leave seven, still above
    // the limit of 5, so the character is refused although the text would get shorter.
    Set(f, "abcdef^gh|");
    f->mMaxChars = 5;  // as a layout may give it, below the text's length
    Type(f, "x");
    EXPECT_EQ(Show(f), "abcdef^gh|");

    // A width of 50 less the margin of 5 on both sides leaves 40, which is five characters of 8.
    // Of "def" the 'd' and 'e' go in and the 'f' is refused.
    GEditText* g = Make(0, ETS_MULTISELECT | ETS_LIMITTOBOUNDS, GRect(0, 0, 50, 20));
    g->SetFocus();
    Set(g, "abc|");
    Type(g, "def");
    EXPECT_EQ(Show(g), "abcde|") << "40 wide fits the text rectangle, 48 does not";
    // Four characters stay four, 32 wide, when the 'x' takes the place of the 'b'. The fit is
    // judged on the text after the replacement.
    Set(g, "a^b|cd");
    Type(g, "x");
    EXPECT_EQ(Show(g), "ax|cd") << "a replacement of the same width fits";
}

TEST_F(EditFields, ClipboardCutCopyPaste) {
    // The clipboard is switched on for the whole toolkit. The last part of the test switches it
    // off and so also leaves it off.
    GUI_EnableClipboard(1);
    GEditText* e = Make(0, ETS_MULTISELECT);
    e->SetFocus();
    Set(e, "ab^cd|ef");
    Key(e, GEditText::kKeyC, kCtrl);
    GUIStr clip;
    ASSERT_TRUE(GUI_GetClipboardText(clip));
    EXPECT_EQ(RecordingDriver::Narrow(clip), "cd");
    EXPECT_EQ(Show(e), "ab^cd|ef") << "copy leaves the text";

    // The caret is in front of the anchor here, so the copy below also shows that a selection made
    // backwards gives its text in reading order.
    Set(e, "a|bc^");
    e->SetReadOnly(1);
    Key(e, GEditText::kKeyX, kCtrl);
    EXPECT_EQ(Show(e), "a|bc^") << "no cut when read-only";
    Key(e, GEditText::kKeyC, kCtrl);
    GUI_GetClipboardText(clip);
    EXPECT_EQ(RecordingDriver::Narrow(clip), "bc") << "copy works read-only";
    Key(e, GEditText::kKeyV, kCtrl);
    EXPECT_EQ(Show(e), "a|bc^") << "no paste when read-only";
    e->SetReadOnly(0);

    Key(e, GEditText::kKeyX, kCtrl);
    EXPECT_EQ(Show(e), "a|");
    GUI_SetClipboardText(GUIStr("xyz"));
    Set(e, "a^b|c");
    Posted({});
    Key(e, GEditText::kKeyV, kCtrl);
    EXPECT_EQ(Show(e), "axyz|c");
    // One paste posts one event however many characters it brings, and its a is the caret after
    // the last of them: one character kept and three pasted give 4.
    EXPECT_EQ(Posted({EEVENT_CHARCHANGED}), std::vector<std::string>{"EEVENT_CHARCHANGED 4"});

    // Pasting stops at the first character the field refuses.
    e->mFilter = FILTER_NUMERIC;
    GUI_SetClipboardText(GUIStr("pq7rs"));
    // The '7' ends the paste. The "rs" behind it would pass the filter, yet it isn't inserted, so
    // a paste does not skip over refused characters.
    Set(e, "|");
    Key(e, GEditText::kKeyV, kCtrl);
    EXPECT_EQ(Show(e), "pq|");

    // Without a selection there is nothing to cut or copy; a clipboard the
    // host left off takes nothing, so nothing is cut.
    GUI_SetClipboardText(GUIStr("keep"));
    Set(e, "ab|");
    Key(e, GEditText::kKeyX, kCtrl);
    GUI_GetClipboardText(clip);
    EXPECT_EQ(RecordingDriver::Narrow(clip), "keep");
    // The selection must survive the cut, since its text would otherwise be lost: it is deleted
    // only once the clipboard has taken it.
    GUI_EnableClipboard(0);
    Set(e, "^ab|");
    Key(e, GEditText::kKeyX, kCtrl);
    EXPECT_EQ(Show(e), "^ab|");
}

TEST_F(EditFields, AcceptCancelAndTheEditEvents) {
    GEditText* e = Make();
    e->SetText(GUIStr("start"));
    // The owner's validation: "bad" is answered 7.
    e->AddHook(EEVENT_FILTERSTRING, [](GUI*, int, GParam a, GParam) -> GResult {
        // The event's a carries the address of the text as narrow characters. An answer other than
        // 0 marks the text as invalid, which is what brings EEVENT_INVALIDSTRING below.
        const char* text = reinterpret_cast<const char*>(a);
        return text && std::string(text) == "bad" ? 7 : 0;
    });
    // The text at this moment, "start", is what a cancel goes back to, so SetText has to come
    // before the focus.
    e->SetFocus();
    Type(e, "ed");
    EXPECT_EQ(Show(e), "started|");
    Key(e, GKEY_ESCAPE);
    Dispatch();
    EXPECT_EQ(Show(e), "start|") << "cancel restores the text of the focus gain";

    Forget();
    Set(e, "bad|");
    Key(e, GKEY_RETURN);
    // The flags 1 and 2 mark repeats of a held key. Neither may end the edit or accept again.
    Key(e, GKEY_RETURN, 1);
    Key(e, GKEY_RETURN, 2);
    const std::vector<std::string> events = Posted({WEVENT_ACCEPT, EEVENT_ENDEDIT, EEVENT_INVALIDSTRING});
    // The order is checked as well: the edit ends, the accept follows, and the invalid text is
    // reported last. An owner hears the accept before it hears that the text was bad.
    EXPECT_EQ(events, (std::vector<std::string>{"EEVENT_ENDEDIT 0", "WEVENT_ACCEPT 0", "EEVENT_INVALIDSTRING 0"}))
        << "one accept for a held Return; the filter's answer marks the text invalid";
    EXPECT_TRUE(e->HasFocus()) << "accept keeps the focus";

    // Focus loss ends the edit too, unless read-only.
    Probe* other = new Probe(root, "other", GS_TAB);
    other->Begin();
    Forget();
    other->SetFocus();
    // The text is still "bad", so losing the focus has it checked and reported a second time, now
    // without an accept.
    EXPECT_EQ(Posted({EEVENT_ENDEDIT, EEVENT_INVALIDSTRING}),
              (std::vector<std::string>{"EEVENT_ENDEDIT 0", "EEVENT_INVALIDSTRING 0"}));
    e->SetReadOnly(1);
    e->SetFocus();
    other->SetFocus();
    EXPECT_TRUE(Posted({EEVENT_ENDEDIT}).empty());
}

TEST_F(EditFields, PadEditing) {
    GEditText* e = Make();
    e->SetFocus();
    e->SetValidChars("xyz");
    // Button 3 adds a character, 4 deletes one, 5 and 6 step the character before the caret
    // forwards and backwards through the valid ones, 7 accepts and 8 cancels.
    auto pad = [&](uint32_t button, uint32_t flags = 0) { e->SendEvent(GEVENT_BUTTONDOWN, button, flags); };
    pad(3);
    EXPECT_EQ(Show(e), "x|");
    pad(5);
    EXPECT_EQ(Show(e), "y|");
    pad(6);
    // From 'y' the first step back gives 'x', the second wraps round to 'z'.
    pad(6);
    EXPECT_EQ(Show(e), "z|") << "back past the first wraps to the last";
    pad(3);
    // A new character starts as a copy of the one before the caret. In the empty field above there
    // was none, so it started as the first valid character, 'x'.
    EXPECT_EQ(Show(e), "zz|");
    pad(4);
    EXPECT_EQ(Show(e), "z|");
    Forget();
    pad(7);
    // A held button 7 must not accept twice, just as with a held Return.
    pad(7, 1);
    pad(8);
    EXPECT_EQ(Posted({WEVENT_ACCEPT, WEVENT_CANCEL}), (std::vector<std::string>{"WEVENT_ACCEPT 0", "WEVENT_CANCEL 0"}));
}

TEST_F(EditFields, MouseCaretSelectionAndWords) {
    // Field at (100, 100), margin 5: character i starts at x = 105 + 8 i.
    GEditText* e = Make(0, ETS_MULTISELECT);
    e->SetText(GUIStr("one two, three"));
    ClickAt(e, GPoint(130, 105));
    EXPECT_TRUE(e->HasFocus());
    EXPECT_EQ(Show(e), "^one two, three|") << "the first click only focuses";
    ClickAt(e, GPoint(130, 105));
    // The click is 25 pixels into the text, and 25 / 8 gives character 3. The same position was
    // clicked before, so only the focus makes the two results differ.
    EXPECT_EQ(Show(e), "one| two, three") << "the next one places the caret";
    EXPECT_EQ(GUI_GetCaptureWidget(), nullptr) << "released with the button";

    // A drag selects.
    GUI_SetMousePos(GPoint(113, 105));
    // The press is at (113 - 105) / 8 = 1 and sets the anchor. The move to (145 - 105) / 8 = 5
    // carries the caret along while the field holds the mouse capture.
    e->SendEvent(GEVENT_MOUSEDOWN, 0, 0);
    EXPECT_EQ(GUI_GetCaptureWidget(), e);
    GUI_SetMousePos(GPoint(145, 105));
    e->SendEvent(GEVENT_MOUSEMOVE, 0, 0);
    e->SendEvent(GEVENT_MOUSEUP, 0, 0);
    EXPECT_EQ(Show(e), "o^ne t|wo, three");
    // Shift extends from the anchor.
    ClickAt(e, GPoint(161, 105), kShift);
    // 161 is 56 pixels in, character 7. The anchor stays at 1 from the drag, so the selection
    // grows instead of starting again.
    EXPECT_EQ(Show(e), "o^ne two|, three");

    // Double clicks: on the caret a word and its spaces; inside that
    // selection the whole text.
    ClickAt(e, GPoint(137, 105));
    EXPECT_EQ(Show(e), "one |two, three");
    ClickAt(e, GPoint(137, 105), GINPUT_DOUBLECLICK);
    // The double click falls on the caret at 4 and selects 4 to 7, with no space taken because a
    // comma follows. The next one, at character 5, is inside that range and therefore selects the
    // whole text.
    EXPECT_EQ(Show(e), "one ^two|, three");
    ClickAt(e, GPoint(145, 105), GINPUT_DOUBLECLICK);
    EXPECT_EQ(Show(e), "^one two, three|");

    struct Word {
        int index;
        const char* selected;
    };
    // Spaces belong to what stands before them: index 3, the space after "one", gives "one " and
    // index 8 gives ", ". Punctuation forms a word of its own. Index 14 is the end of the text and
    // picks the last word.
    const Word words[] = {{1, "^one |two, three"},   {7, "one two^, |three"}, {8, "one two^, |three"},
                          {9, "one two, ^three|"},   {14, "one two, ^three|"}, {3, "^one |two, three"}};
    for (const Word& w : words) {
        Set(e, "|one two, three");
        e->SelectWord(w.index);
        EXPECT_EQ(Show(e), w.selected) << w.index;
    }

    // Without a driver a click cannot be mapped: the caret stays.
    Set(e, "one|");
    driver->ReleaseCurrent();
    // With a driver this position would map to character 0, so a caret still at 3 shows that the
    // click was not mapped at all.
    ClickAt(e, GPoint(105, 105));
    driver->MakeCurrent();
    EXPECT_EQ(Show(e), "one|");
}

TEST_F(EditFields, AClickInALongLineMeasuresAFewPrefixesNotEveryOne) {
    // 8 pixels a character from x = 105: a click finds its character by a
    // handful of measurements however long the line.
    GEditText* e = Make();
    const std::string text(2000, 'x');
    e->SetText(GUIStr(text.c_str()));
    // This click is spent on the focus, so the ones in the loop place the caret.
    ClickAt(e, GPoint(105, 105));
    ASSERT_TRUE(e->HasFocus());
    for (int index : {0, 1, 12, 13, 22}) {
        // Offsets 0, 3 and 7 within a character all give that character: the position is rounded
        // down, not to the nearest gap. Character 22 ends at x = 289, still inside the field's
        // right edge at 300.
        for (int into : {0, 3, 7}) {
            // Clears the driver's record so that the count below belongs to one click.
            driver->Clear();
            ClickAt(e, GPoint(105 + 8 * index + into, 105));
            EXPECT_EQ(e->GetCaretPos(), index) << index << " + " << into;
            // Halving 2000 characters takes about 11 steps, so 40 leaves ample room, while
            // measuring each prefix of the line would take 2000.
            EXPECT_LE(driver->JournalCount("MeasureText"), 40) << index << " + " << into;
        }
    }
}

TEST_F(EditFields, AMarginAtEitherEndOfTheIntRangeStillEdits) {
    // At these values sums such as twice the margin, or the margin with its sign turned, don't fit
    // an int, and signed overflow is undefined in C++. The same value goes into the line spacing,
    // so the vertical sums meet it too.
    for (int margin : {INT32_MAX, INT32_MIN}) {
        for (uint32_t style : {uint32_t(TS_CLIP), uint32_t(TS_CLIP | TS_MULTILINE | TS_RIGHT)}) {
            GEditText* e = Make(style);
            e->mMargin = margin;
            e->mLineSpacing = margin;
            ClickAt(e, GPoint(150, 110));
            ASSERT_TRUE(e->HasFocus());
            // Whatever fits such a field, the caret stays inside its text.
            Type(e, "ab c");
            ClickAt(e, GPoint(150, 110));
            Key(e, GEditText::kKeyEnd);
            // Drawing is part of the run, so its layout sums see the extreme values as well as
            // those of the clicks and keys.
            Frame();
            EXPECT_GE(e->GetCaretPos(), 0) << margin << " " << style;
            EXPECT_LE(e->GetCaretPos(), e->GetText().GetLength()) << margin << " " << style;
            GUI_DestroyWidget(e);
        }
    }
}

TEST_F(EditFields, CaretSelectionAndColoursAreDrawn) {
    GEditText* e = Make(0, ETS_MULTISELECT, GRect(100, 100, 200, 20));
    e->mColor = 0xFF0000FFu;
    e->SetText(GUIStr("abcd"));
    Frame();
    EXPECT_EQ(driver->Count("DrawLine"), 0) << "no caret without the focus";
    e->SetFocus();
    Set(e, "a^bc|d");
    Frame();
    // The loop below checks only the calls it finds and would pass with none, so the counts here
    // and after it make sure there is exactly one caret and one highlight.
    ASSERT_EQ(driver->Count("DrawLine"), 1);
    for (const auto& c : driver->calls) {
        if (c.op == "DrawLine") {
            // The caret is at index 3, 24 pixels into the text, and as high as the font's 16. The
            // margin moves it sideways only: it starts at the field's top, y = 100.
            EXPECT_EQ(c.points[0], GPoint(105 + 24, 100));
            EXPECT_EQ(c.points[1], GPoint(105 + 24, 116));
            EXPECT_EQ(c.colors[0], driver->PaletteColor(0, CLRS_CARET));
        }
        if (c.op == "DrawRect") {
            // The selection runs from 1 to 3, so it starts at 105 + 8 = 113 and is two characters,
            // 16 pixels, wide.
            EXPECT_EQ(c.rect, GRect(113, 100, 16, 16)) << "the highlight spans the selection";
            EXPECT_EQ(c.colors[0], driver->PaletteColor(0, CLRS_HILITE));
        }
    }
    EXPECT_EQ(driver->Count("DrawRect"), 1);
    EXPECT_EQ(driver->FindText("abcd")->colors[0], 0xFF0000FFu);

    driver->caretHidden = 1;
    e->mEditStyle |= ETS_PALETTE;
    Frame();
    EXPECT_EQ(driver->Count("DrawLine"), 0) << "the hidden phase of the blink";
    // With ETS_PALETTE the focused field's text takes the palette's focus colour, and the field's
    // own mColor no longer counts.
    EXPECT_EQ(driver->FindText("abcd")->colors[0], driver->PaletteColor(0, CLRS_FOCUS));
    e->mEditStyle |= ETS_HIDCARET;
    // The blink is put back to its visible phase, so a missing caret can only come from
    // ETS_HIDCARET. The selection is still set, and its highlight has to go as well.
    driver->caretHidden = 0;
    Frame();
    EXPECT_EQ(driver->Count("DrawLine") + driver->Count("DrawRect"), 0);

    // Moving the caret while focused restarts the blink.
    const int resets = driver->caretResets;
    Key(e, GKEY_LEFT);
    EXPECT_EQ(driver->caretResets, resets + 1);
}

TEST_F(EditFields, AutoScrollKeepsTheCaretInView) {
    GEditText* e = Make(TS_CLIP, 0, GRect(100, 100, 50, 20));
    e->SetText(GUIStr("abcdefghij"));
    e->SetFocus();
    Frame();
    // Text rectangle 5 .. 45; the caret after ten characters is at 85.
    EXPECT_EQ(e->mScroll, GPoint(-40, 0));
    Key(e, GEditText::kKeyHome);
    Frame();
    EXPECT_EQ(e->mScroll, GPoint(0, 0));
    e->mEditStyle |= ETS_NOAUTOSCROLL;
    // At this scroll the caret, at index 0, would stand at 5 - 7 = -2, left of the text rectangle.
    // Auto-scroll would pull it back, so an unchanged -7 shows that the style stops it.
    e->mScroll = GPoint(-7, 0);
    Frame();
    EXPECT_EQ(e->mScroll, GPoint(-7, 0));
    e->mEditStyle &= ~ETS_NOAUTOSCROLL;
    // The -7 is still there, and it is the next frame that resets it, because TS_CLIP is gone.
    e->mTextStyle = 0;
    Frame();
    EXPECT_EQ(e->mScroll, GPoint(0, 0)) << "without clipping nothing scrolls";
}

TEST_F(EditFields, TheTextCursorOverTheField) {
    GEditText* e = Make(0, 0, GRect(100, 100, 200, 20));
    Frame();
    GUI_SetMousePos(GPoint(110, 110));
    EXPECT_EQ(e->OnSetCursor(driver), 1);
    EXPECT_EQ(driver->GetCursor(), GEditText::kTextCursor);
    e->mEditStyle = ETS_HIDCARET;
    // Clears the cursor left by the first half. Otherwise the text cursor would still be set, and
    // the check couldn't tell whether the field had set it again.
    driver->SetCursor(0);
    e->OnSetCursor(driver);
    EXPECT_EQ(driver->GetCursor(), 0u);
}

// A modal dialog holding a field: typed characters (narrow and wide), a
// Backspace and Return arrive through a keyboard device in one modal run,
// and the text reads back.
TEST_F(EditFields, TypingInAModalRun) {
    auto* d = Root(new GDialog(nullptr));
    d->mName = "dialog";
    d->mBounds = GRect(0, 0, 300, 100);
    d->mDialogStyle = DS_KEYOK | DS_KEYCANCEL;
    auto* e = new GEditText(d);
    e->mName = "edit";
    e->mStyle |= GS_TAB;
    e->mFont = font;
    e->mBounds = GRect(10, 10, 200, 20);
    e->mFilter = FILTER_FORFILENAME;
    d->Begin();
    auto* keys = new ScriptedKeyboard;
    GUI_AddInputDevice(keys);
    // The wide character gets past the file-name filter and is then taken out by the Backspace, so
    // "car" is left for the 's' to complete.
    keys->Char('c').Wait().Char('.').Wait().Char('a').Wait().Char('r').Wait().WideChar(0x416).Wait();
    keys->Tap(GEditText::kKeyBackspace).Wait().Char('s').Wait().Tap(GKEY_RETURN).Wait(4);
    // The focus is given in the callback, once the run has opened the dialog. Return reaches the
    // field first and is passed on to the dialog, which ends the run as accepted.
    EXPECT_EQ(d->RunModal([](GUI* w) { w->FindChild("edit")->SetFocus(); }), GDIALOG_ACCEPTED);
    EXPECT_EQ(RecordingDriver::Narrow(e->GetText()), "cars") << "the filter refused the dot";
    // The wide character is gone by now, and the text keeps its wide form although the four
    // letters left would fit a narrow one.
    EXPECT_TRUE(e->GetText().IsWide()) << "a wide character made the text wide";
}

}  // namespace
