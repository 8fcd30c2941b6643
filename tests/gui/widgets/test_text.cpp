// The text widgets: line iteration and word wrap, drawing, shrink-to-fit,
// character positions, and the light one-line text.
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "gui/GClassRegistry.h"
#include "gui/widgets/GText.h"

namespace {

// One line as the widget reports it. Height is left out, so the tables check only text, position
// and width.
struct Line {
    std::string text;
    int x;
    int y;
    int width;
    bool operator==(const Line& o) const { return text == o.text && x == o.x && y == o.y && width == o.width; }
};

// Lets a failed comparison print the lines themselves, which the tables need to show where two
// vectors differ.
std::ostream& operator<<(std::ostream& out, const Line& l) {
    return out << "{\"" << l.text << "\" " << l.x << "," << l.y << " w" << l.width << "}";
}

// Every named style, for the combination walk.
constexpr uint32_t kStyleNames[] = {TS_MULTILINE, TS_RIGHT,      TS_CENTER,  TS_CLIP,    TS_WORDWRAP,
                                    TS_OUTLINE,   TS_BACKGROUND, TS_VCENTER, TS_PASSWORD};
// Nine names give 1 << 9 = 512 masks. Some masks yield the same style, because TS_WORDWRAP already
// contains the TS_MULTILINE bit.
constexpr int kStyleNameCount = int(sizeof kStyleNames / sizeof kStyleNames[0]);

// Fixture for widgets with a fixed font of 8 by 16 pixels. Every expected width here is 8 times a
// character count and every line step is 16 plus the spacing, so another font size would
// invalidate the tables.
class Texts : public WidgetTest {
protected:
    void SetUp() override {
        // The base must run first: the font is added to the driver it provides, and Make hangs its
        // widgets under its root.
        WidgetTest::SetUp();
        font = driver->AddFont("fixed", 8, 16);
    }
    // Builds a text under the root with its fields set before Begin. The widget stays in the tree
    // and is drawn by each later Frame, so loops that make one per case destroy it before the
    // next.
    GText* Make(uint32_t style, GRect bounds, const char* text) {
        auto* t = new (0, "test") GText(root);
        t->mName = "text";
        t->mFont = font;
        t->mTextStyle = style;
        t->mBounds = bounds;
        t->SetText(GUIStr(text));
        t->Begin();
        return t;
    }
    // Every line of the iteration, with the widget's font selected.
    std::vector<Line> Lines(GText* t) {
        std::vector<Line> out;
        // Line widths are measured with the font selected in the driver, so the widget's font has
        // to be in place for the whole walk. The previous one is put back afterwards, and the next
        // caller sees no change.
        const GHandle previous = driver->SelectFont(t->GetFont());
        GUIStr line;
        GRect r;
        GTextLine record;
        // An empty result means that not even a first line was reported. That differs from one
        // line with empty text, which the tests below expect when wrapping is impossible. The
        // record carries the place in the text from one call to the next.
        if (t->GetFirstLine(line, r, record)) {
            out.push_back({RecordingDriver::Narrow(line), r.x, r.y, r.width});
            while (t->GetNextLine(line, r, record)) out.push_back({RecordingDriver::Narrow(line), r.x, r.y, r.width});
        }
        driver->SelectFont(previous);
        return out;
    }
    // The pointers lead into the driver's own list of calls, so use them before another Frame or
    // Clear changes that list.
    std::vector<const RecordingDriver::DrawCall*> Texts_() {
        std::vector<const RecordingDriver::DrawCall*> out;
        for (const auto& c : driver->calls)
            if (c.op == "DrawText") out.push_back(&c);
        return out;
    }
    GHandle font = 0;
};

// Each case builds a fresh widget, walks its lines and compares the whole list, so a surplus line
// fails as surely as a wrong one.
TEST_F(Texts, LineIterationTable) {
    struct Case {
        const char* what;
        uint32_t style;
        int margin;
        int spacing;
        GRect bounds;
        const char* text;
        // Expected lines as text, x, y and width. A newline stays in the text but adds no width:
        // "ab\n" is 16 wide, while the trailing space of "aa " counts and makes it 24.
        std::vector<Line> lines;
    };
    // In a field 100 wide, "abc" is 24 wide: right gives 100 - 24 = 76, centre 50 - 12 = 38, and
    // right with margin 5 gives 100 - 5 - 24 = 71. Wrapping counts a word with its space: "ab cd "
    // needs 48 of 40 pixels, so "cd" moves down although "ab cd" alone would fit. With the largest
    // margin the area's width is held at INT32_MIN, so the right edge is INT32_MAX + INT32_MIN =
    // -1 and x is -25.
    const Case cases[] = {
        {"one line", 0, 0, 0, GRect(0, 0, 100, 20), "ab\ncd", {{"ab\ncd", 0, 0, 16}}},
        {"lines end with their newline, none after the last", TS_MULTILINE, 0, 0, GRect(0, 0, 100, 20), "ab\ncde\n",
         {{"ab\n", 0, 0, 16}, {"cde\n", 0, 16, 24}}},
        {"blank lines are newlines", TS_MULTILINE, 0, 0, GRect(0, 0, 100, 20), "a\n\nb",
         {{"a\n", 0, 0, 8}, {"\n", 0, 16, 0}, {"b", 0, 32, 8}}},
        {"right", TS_RIGHT, 0, 0, GRect(0, 0, 100, 20), "abc", {{"abc", 76, 0, 24}}},
        {"centre", TS_CENTER, 0, 0, GRect(0, 0, 100, 20), "abc", {{"abc", 38, 0, 24}}},
        {"right wins over centre", TS_RIGHT | TS_CENTER, 0, 0, GRect(0, 0, 100, 20), "abc", {{"abc", 76, 0, 24}}},
        {"margin on both sides", TS_RIGHT, 5, 0, GRect(0, 0, 100, 20), "abc", {{"abc", 71, 0, 24}}},
        {"line spacing adds to the font height", TS_MULTILINE, 5, 4, GRect(0, 0, 100, 20), "a\nb",
         {{"a\n", 5, 0, 8}, {"b", 5, 20, 8}}},
        {"vertical centre of one line", TS_VCENTER, 0, 0, GRect(0, 0, 100, 40), "ab", {{"ab", 0, 12, 16}}},
        {"vertical centre ignored with lines", TS_VCENTER | TS_MULTILINE, 0, 0, GRect(0, 0, 100, 40), "ab",
         {{"ab", 0, 0, 16}}},
        {"wrap by words", TS_WORDWRAP, 0, 0, GRect(0, 0, 40, 20), "aa bb cc",
         {{"aa ", 0, 0, 24}, {"bb cc", 0, 16, 40}}},
        {"a word that fits only without its space moves on", TS_WORDWRAP, 0, 0, GRect(0, 0, 40, 20), "ab cd ef",
         {{"ab ", 0, 0, 24}, {"cd ef", 0, 16, 40}}},
        {"a word wider than the width stays whole", TS_WORDWRAP, 0, 0, GRect(0, 0, 16, 20), "abcdef gh",
         {{"abcdef ", 0, 0, 56}, {"gh", 0, 16, 16}}},
        {"tabs do not separate words", TS_WORDWRAP, 0, 0, GRect(0, 0, 40, 20), "ab\tcd ef",
         {{"ab\tcd ", 0, 0, 48}, {"ef", 0, 16, 16}}},
        {"a newline ends the wrapped line", TS_WORDWRAP, 0, 0, GRect(0, 0, 200, 20), "ab cd\nef gh",
         {{"ab cd\n", 0, 0, 40}, {"ef gh", 0, 16, 40}}},
        {"wrapped lines are aligned", TS_WORDWRAP | TS_CENTER, 0, 0, GRect(0, 0, 40, 20), "aa bbb",
         {{"aa ", 8, 0, 24}, {"bbb", 8, 16, 24}}},
        {"a password is one line of masks", TS_PASSWORD | TS_MULTILINE, 0, 0, GRect(0, 0, 100, 20), "ab\ncd",
         {{"*****", 0, 0, 40}}},
        {"a wrapped password too", TS_PASSWORD | TS_WORDWRAP, 0, 0, GRect(0, 0, 16, 20), "ab cd",
         {{"*****", 0, 0, 40}}},
        // A layout's margin may be anything: the text area is worked out wide
        // and held in the int range.
        {"the largest margin", TS_RIGHT, INT32_MAX, 0, GRect(0, 0, 100, 20), "abc",
         {{"abc", INT32_MAX + INT32_MIN - 24, 0, 24}}},
        {"the smallest margin", TS_CENTER, INT32_MIN, 0, GRect(0, 0, 100, 20), "abc",
         {{"abc", INT32_MIN + INT32_MAX / 2 - 12, 0, 24}}},
    };
    for (const Case& c : cases) {
        GText* t = Make(c.style, c.bounds, c.text);
        // Margin and spacing are set after Begin, so the walk has to use the current fields and
        // not values kept from the start.
        t->mMargin = c.margin;
        t->mLineSpacing = c.spacing;
        EXPECT_EQ(Lines(t), c.lines) << c.what;
        GUI_DestroyWidget(t);
    }
}

TEST_F(Texts, NoTextNoLinesAndAnEmptyMaskShowsTheText) {
    GText* t = Make(TS_MULTILINE, GRect(0, 0, 100, 20), "");
    EXPECT_TRUE(Lines(t).empty()) << "a text never given characters has no line";
    t->mTextStyle = TS_PASSWORD;
    // A mask character of 0 means no masking: the password style then shows "abc" itself.
    t->mMaskChar = 0;
    t->SetText(GUIStr("abc"));
    EXPECT_EQ(Lines(t), (std::vector<Line>{{"abc", 0, 0, 24}}));
    // From here there is no current driver to measure with, and both calls must answer 0. It is
    // made current again at the end, so the rest of the fixture finds it as before.
    driver->ReleaseCurrent();
    GUIStr line;
    GRect r;
    GTextLine record;
    EXPECT_EQ(t->GetNextLine(line, r, record), 0) << "no driver, no line";
    EXPECT_EQ(t->GetFontHeight(), 0);
    driver->MakeCurrent();
}

// The shared buffer holds 35,839 narrow characters and a terminator: one
// more and a wrapped text is not wrapped at all. Every style combination is
// drawn with both lengths; word wrap decides alone whether lines appear.
TEST_F(Texts, WrapBufferLimitUnderEveryStyleCombination) {
    // Each word is 8 characters with its space, so ten words are 80 characters or 640 pixels,
    // exactly the width of the field below. Every full line is therefore the same text.
    std::string words;
    while (words.size() < GUI_TEXTBUFFER_SIZE) words += "abcdefg ";
    const std::string fits = words.substr(0, GUI_TEXTBUFFER_SIZE - 1);
    const std::string tooLong = words.substr(0, GUI_TEXTBUFFER_SIZE);
    const GUIStr fitsText(fits.c_str());
    const GUIStr longText(tooLong.c_str());
    // The styles that send the text through the line walk. The three left out, clip, outline and
    // background, draw the text in a single call when no other style is set.
    constexpr uint32_t kMeasured = TS_MULTILINE | TS_RIGHT | TS_CENTER | TS_WORDWRAP | TS_VCENTER | TS_PASSWORD;

    GText* t = Make(0, GRect(0, 0, 640, 96), "");
    for (int mask = 0; mask < (1 << kStyleNameCount); ++mask) {
        uint32_t style = 0;
        for (int i = 0; i < kStyleNameCount; ++i)
            if (mask & (1 << i)) style |= kStyleNames[i];
        for (const bool tooMany : {false, true}) {
            const std::string& source = tooMany ? tooLong : fits;
            t->mTextStyle = style;
            t->SetText(tooMany ? longText : fitsText);
            // Drops the warnings left from earlier combinations, so those looked at below come
            // from this text alone.
            mWarnings.take();
            Frame();
            std::vector<std::string> drawn;
            // Empty draws are skipped, since a text that cannot be wrapped may still yield one
            // empty line.
            for (const auto* c : Texts_())
                if (!c->text.empty()) drawn.push_back(c->text);
            // The whole TS_WORDWRAP value must be compared, because TS_MULTILINE alone already
            // shares a bit with it. A password is one line of masks and never wraps.
            const bool wraps = (style & TS_WORDWRAP) == TS_WORDWRAP && !(style & TS_PASSWORD);
            SCOPED_TRACE("style " + std::to_string(style) + (tooMany ? " 35,840" : " 35,839"));
            if (!(style & kMeasured)) {
                ASSERT_EQ(drawn, std::vector<std::string>{source}) << "drawn whole, unmeasured";
            } else if (style & TS_PASSWORD) {
                ASSERT_EQ(drawn, std::vector<std::string>{std::string(source.size(), '*')});
            } else if (!wraps) {
                ASSERT_EQ(drawn, std::vector<std::string>{source});
            } else if (tooMany) {
                ASSERT_TRUE(drawn.empty()) << "the text is cut where it no longer fits";
                ASSERT_TRUE(mWarnings.contains({"too many to wrap"})) << "and said once";
                Frame();
                ASSERT_TRUE(mWarnings.take().size() <= 1u) << "not said again";
            } else {
                // Ten words to a line; lines stop where the clip ends.
                const int clipHeight = (style & TS_CLIP) ? 96 : 480;
                // The text has 448 lines, far more than fit, so the clip decides the count: 96 /
                // 16 = 6 lines with TS_CLIP, otherwise 480 / 16 = 30.
                ASSERT_EQ(int(drawn.size()), clipHeight / 16);
                for (const std::string& line : drawn) ASSERT_EQ(line, words.substr(0, 80));
            }
            // Whatever path the drawing took, the shared buffer must be free again, or the next
            // wrapped text could not use it.
            ASSERT_EQ(GUI_IsTextBufferBusy(), 0);
        }
    }
}

// Wide characters take two bytes of the buffer: 17,919 and a terminator fill it.
TEST_F(Texts, WideTextsWrapUpToHalfAsManyCharacters) {
    // The first letter of each word does not fit in a narrow character, which keeps the string
    // wide; the check below makes sure of it.
    std::u16string words;
    while (words.size() < GUI_TEXTBUFFER_SIZE / 2) words += u"\u0416bcdefg ";
    GText* t = Make(TS_WORDWRAP, GRect(0, 0, 640, 96), "");
    for (const bool tooMany : {false, true}) {
        const std::u16string text = words.substr(0, GUI_TEXTBUFFER_SIZE / 2 - (tooMany ? 0 : 1));
        t->SetText(GUIStr(text.c_str()));
        ASSERT_TRUE(t->GetText().IsWide());
        const std::vector<Line> lines = Lines(t);
        if (tooMany) {
            EXPECT_EQ(lines, (std::vector<Line>{{"", 0, 0, 0}}));
        } else {
            // Division rounded up: (17,919 + 79) / 80 = 224 lines, the last one a character short.
            ASSERT_EQ(lines.size(), (text.size() + 79) / 80);
            EXPECT_EQ(lines.front().width, 640);
        }
    }
}

TEST_F(Texts, WithoutTheSharedBufferNothingWraps) {
    GText* t = Make(TS_WORDWRAP, GRect(0, 0, 40, 20), "aa bb cc");
    ASSERT_EQ(GUI_FreeTextBuffer(), GUI_OK);
    // A failure here must not end the test, because the buffer still has to be set up again for
    // the tests that follow.
    EXPECT_EQ(Lines(t), (std::vector<Line>{{"", 0, 0, 0}})) << "only the empty caret line";
    ASSERT_EQ(GUI_InitTextBuffer(), GUI_OK);
    EXPECT_EQ(Lines(t).size(), 2u);
}

TEST_F(Texts, DrawingOrderAlignmentAndClipping) {
    GText* t = Make(TS_BACKGROUND | TS_OUTLINE | TS_VCENTER | TS_CENTER, GRect(10, 20, 100, 40), "ab");
    t->mColor = 0xFF112233u;
    Frame();
    std::vector<std::string> ops;
    // The mode is added for rectangles only and tells the filled background (1) from the outline
    // (0). The order matters: a background drawn later would cover the text.
    for (const auto& c : driver->calls) ops.push_back(c.op + (c.op == "DrawRect" ? std::to_string(c.mode) : ""));
    EXPECT_EQ(ops, (std::vector<std::string>{"DrawRect1", "DrawText", "DrawRect0"}));
    const auto* text = driver->FindText("ab");
    ASSERT_NE(text, nullptr);
    // Centred on both axes: half the field less half the text, 50 - 8 across and 20 - 8 = 12 down.
    EXPECT_EQ(text->rect.x, 10 + 50 - 8);
    EXPECT_EQ(text->rect.y, 20 + 12);
    EXPECT_EQ(text->colors[0], 0xFF112233u);
    EXPECT_EQ(text->font, font);
    EXPECT_EQ(driver->calls[0].rect, GRect(10, 20, 100, 40));
    EXPECT_EQ(driver->calls[0].colors[0], driver->PaletteColor(0, CLRS_BACKGROUND));
    EXPECT_EQ(driver->calls[2].colors[0], driver->PaletteColor(0, CLRS_EDGE));

    // Only clip, outline or background: the whole text at the top left of
    // the text rectangle, newlines included, never measured.
    for (uint32_t style : {uint32_t(TS_CLIP), uint32_t(TS_OUTLINE), uint32_t(TS_BACKGROUND)}) {
        t->mTextStyle = style;
        t->mMargin = 3;
        t->SetText(GUIStr("a\nb"));
        driver->Clear();
        Frame();
        const auto* whole = driver->FindText("a\nb");
        ASSERT_NE(whole, nullptr) << style;
        // The margin moves the text across only: x is 10 + 3, y stays at 20.
        EXPECT_EQ(whole->rect.GetTopLeft(), GPoint(13, 20)) << style;
        EXPECT_EQ(driver->JournalCount("MeasureText"), 0) << style;
    }

    // Lines are drawn while they overlap the clip; the walk stops below it.
    t->mTextStyle = TS_MULTILINE | TS_CLIP;
    t->mMargin = 0;
    t->mBounds = GRect(0, 0, 100, 40);
    // Line tops fall at -20, -4, 12, 28 and 44. The first ends at -4, above the clip, and is
    // measured but not drawn; the fifth starts below 40 and stops the walk. That makes five
    // measurements and three draws.
    t->mScroll = GPoint(0, -20);
    t->SetText(GUIStr("1\n2\n3\n4\n5\n6\n7\n8"));
    driver->Clear();
    Frame();
    std::vector<std::string> lines;
    for (const auto* c : Texts_()) lines.push_back(c->text + "@" + std::to_string(c->rect.y));
    EXPECT_EQ(lines, (std::vector<std::string>{"2\n@-4", "3\n@12", "4\n@28"}));
    EXPECT_EQ(driver->JournalCount("MeasureText"), 5) << "the fifth line ends the walk";
    EXPECT_EQ(driver->GetClipDepth(), 0);
}

TEST_F(Texts, AMarginAtEitherEndOfTheIntRangeDrawsItsTextAtTheEdgeOfTheRange) {
    // The field sits at (10, 20); its text starts at the margin, held in range.
    struct Case {
        int margin;
        // Where the whole text must start: 10 + INT32_MAX is held at INT32_MAX, while INT32_MIN +
        // 10 is in range and stands.
        int x;
    } cases[] = {{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN + 10}};
    for (const Case& c : cases) {
        for (uint32_t style : {0u, uint32_t(TS_CLIP), uint32_t(TS_RIGHT), uint32_t(TS_CENTER | TS_VCENTER),
                               uint32_t(TS_MULTILINE | TS_RIGHT), uint32_t(TS_WORDWRAP)}) {
            GText* t = Make(style, GRect(10, 20, 100, 40), "ab cd");
            t->mMargin = c.margin;
            t->mLineSpacing = c.margin;
            driver->Clear();
            Frame();
            // Measured lines may lie anywhere (or nowhere); the whole text
            // is drawn at the margin.
            if (style == 0 || style == TS_CLIP) {
                ASSERT_EQ(Texts_().size(), 1u) << style;
                EXPECT_EQ(Texts_()[0]->rect.x, c.x) << style;
            }
            // The results are not checked. These calls take the extreme margin and line spacing
            // through the position, hit and layout arithmetic as well.
            t->GetCharScreenPos(2);
            t->GetCharIndexAtPoint(GPoint(50, 30));
            t->Layout(LAYOUT_SHRINKTOFIT);
            GUI_DestroyWidget(t);
        }
    }
}

TEST_F(Texts, TextIsNeverAFormat) {
    // The centred style takes the measured path and GSimpleText draws by its own, so both must
    // hand the percent signs to the driver unchanged.
    GText* t = Make(TS_CENTER, GRect(0, 0, 200, 20), "%s%n%d%%");
    GSimpleText* s = new (0, "test") GSimpleText(root);
    s->mBounds = GRect(0, 30, 200, 20);
    s->SetText(GUIStr("%x%s"));
    s->Begin();
    Frame();
    EXPECT_NE(driver->FindText("%s%n%d%%"), nullptr);
    EXPECT_NE(driver->FindText("%x%s"), nullptr);
    (void)t;
}

TEST_F(Texts, ShrinkToFitTable) {
    struct Case {
        const char* what;
        uint32_t style;
        int margin;
        GRect bounds;
        const char* text;
        GRect expected;
    };
    // Width is the widest line plus both margins, 4 * 8 + 2 * 3 = 38. Centred lines keep the
    // middle at 150, so x is 150 - 16 = 134; right-aligned ones keep the edge at 200, so x is 200
    // - 34 = 166. Widths past the int range are held at its ends.
    const Case cases[] = {
        {"one line: measured width, margins and the font height", 0, 3, GRect(10, 10, 200, 50), "abcd",
         GRect(10, 10, 38, 16)},
        {"lines keep the left edge", TS_MULTILINE, 0, GRect(100, 10, 100, 5), "ab\nabcd", GRect(100, 10, 32, 32)},
        {"centred lines keep the centre", TS_MULTILINE | TS_CENTER, 0, GRect(100, 10, 100, 5), "ab\nabcd",
         GRect(134, 10, 32, 32)},
        {"right lines keep the right edge", TS_MULTILINE | TS_RIGHT, 1, GRect(100, 10, 100, 5), "ab\nabcd",
         GRect(166, 10, 34, 32)},
        {"wrapped lines change only the height", TS_WORDWRAP | TS_CENTER, 0, GRect(100, 10, 40, 5), "aa bb cc",
         GRect(100, 10, 40, 32)},
        {"no text keeps the size", 0, 0, GRect(5, 5, 20, 20), "", GRect(5, 5, 20, 20)},
        {"the largest margin", 0, INT32_MAX, GRect(10, 10, 200, 50), "abcd", GRect(10, 10, INT32_MAX, 16)},
        {"the smallest margin around centred lines", TS_MULTILINE | TS_CENTER, INT32_MIN, GRect(100, 10, 100, 5),
         "ab\nabcd", GRect(100 + 50 - INT32_MIN / 2, 10, INT32_MIN, 32)},
    };
    for (const Case& c : cases) {
        GText* t = Make(c.style, c.bounds, c.text);
        t->mMargin = c.margin;
        t->Layout(LAYOUT_SHRINKTOFIT);
        EXPECT_EQ(t->mBounds, c.expected) << c.what;
        EXPECT_EQ(driver->SelectedFont(), 0u) << "the font is restored";
        t->Layout(0);
        EXPECT_EQ(t->mBounds, c.expected) << "only when asked: " << c.what;
        GUI_DestroyWidget(t);
    }
    GSimpleText* s = new (0, "test") GSimpleText(root);
    s->mFont = font;
    s->SetText(GUIStr("abc"));
    s->mBounds = GRect(1, 2, 100, 100);
    s->Layout(LAYOUT_SHRINKTOFIT);
    EXPECT_EQ(s->mBounds, GRect(1, 2, 24, 16));
    GUI_DestroyWidget(s);
}

TEST_F(Texts, CharacterPositionsAndIndexes) {
    // Screen positions of the caret before each index, and back.
    GText* t = Make(TS_MULTILINE, GRect(20, 30, 100, 64), "ab\ncd");
    t->mMargin = 2;
    EXPECT_EQ(t->GetCharScreenPos(0), GPoint(22, 30));
    EXPECT_EQ(t->GetCharScreenPos(2), GPoint(38, 30));
    EXPECT_EQ(t->GetCharScreenPos(3), GPoint(22, 46)) << "after a newline: the next line's start";
    EXPECT_EQ(t->GetCharScreenPos(5), GPoint(38, 46));
    EXPECT_EQ(t->GetCharScreenPos(99), GPoint(38, 46)) << "clamped to the end";
    struct Hit {
        GPoint p;
        int index;
    };
    // A point picks the character it lies in, without rounding to the nearer edge: x = 35 is 13
    // pixels into "cd", so 13 / 8 = 1 gives index 3 + 1 = 4. Points right of a line give its end
    // before the newline, and points below the text give the last index.
    const Hit hits[] = {
        {GPoint(0, 31), 0},   {GPoint(31, 31), 1}, {GPoint(300, 31), 2}, {GPoint(23, 47), 3},
        {GPoint(35, 47), 4},  {GPoint(300, 47), 5}, {GPoint(300, 400), 5}, {GPoint(39, 31), 2},
        {GPoint(30, 31), 1},  {GPoint(30, 47), 4},
    };
    for (const Hit& h : hits) EXPECT_EQ(t->GetCharIndexAtPoint(h.p), h.index) << h.p.x << "," << h.p.y;
    t->mScroll = GPoint(-8, 0);
    EXPECT_EQ(t->GetCharScreenPos(1), GPoint(22, 30)) << "the scroll offset moves the text";
    EXPECT_EQ(t->GetCharIndexAtPoint(GPoint(23, 31)), 1);

    // Without a line: the text rectangle's top, centre first.
    t->SetText(GUIStr());
    t->mScroll = GPoint();
    t->mTextStyle = TS_RIGHT | TS_CENTER;
    // Half of the text area, (100 - 2 * 2) / 2 = 48, past the margin. Centre wins over right here,
    // the reverse of the order used for actual lines.
    EXPECT_EQ(t->GetCharScreenPos(0), GPoint(20 + 2 + 48, 30));
    EXPECT_EQ(t->GetCharIndexAtPoint(GPoint(25, 35)), -1);
    driver->ReleaseCurrent();
    EXPECT_EQ(t->GetCharIndexAtPoint(GPoint(25, 35)), -1);
    driver->MakeCurrent();
}

TEST_F(Texts, ClassesPropertiesAndDefaults) {
    GText fresh(nullptr);
    EXPECT_EQ(fresh.mStyle & (GS_DISABLE | GS_HIDE | GS_TAB), uint32_t(GS_DISABLE));
    EXPECT_EQ(fresh.mColor, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.mMaskChar, '*');
    // Both classes must be creatable by name and start disabled, but only GText descends from
    // GWidget, so code that needs a GWidget cannot take a GSimpleText.
    for (const char* name : {"GText", "GSimpleText"}) {
        GUI* made = GUI_CreateClass(name, root);
        ASSERT_NE(made, nullptr) << name;
        EXPECT_TRUE(made->IsKindOf(name));
        EXPECT_EQ(made->IsKindOf("GWidget"), std::string(name) == "GText" ? 1 : 0);
        EXPECT_EQ(made->mStyle & GS_DISABLE, uint32_t(GS_DISABLE));
        GUI_DestroyWidget(made);
    }
    EXPECT_EQ(GUI_TextToFlags(gTextStyleFlags, "TS_WORDWRAP|TS_VCENTER"), uint32_t(TS_WORDWRAP | TS_VCENTER));
    // Word wrap includes the multiline bit, so writing it out names both flags.
    EXPECT_EQ(GUI_FlagsToText(gTextStyleFlags, TS_WORDWRAP), GUIStr("TS_MULTILINE|TS_WORDWRAP"));
}

}  // namespace
