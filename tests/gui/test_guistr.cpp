// GUIStr in its three forms (narrow, UTF-16, text id), editing, comparison
// without regard to case, and formatting with its length estimate.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>

#include "TestHeap.h"

#include "gui/GStrProvider.h"
#include "gui/GUIStr.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"

namespace {

// No lock functions: the string tests run on one thread, and the toolkit starts without them.
const GUIHostCallbacks kGuistrHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

// Texts by id, narrow or wide, replaceable to simulate a language switch.
class Texts : public GStringProvider {
public:
    // An id belongs in one of the two maps, not both: GetText and GetLength look at the narrow map
    // first, while IsWide looks at the wide map alone.
    std::map<uint32_t, std::string> narrow;
    std::map<uint32_t, std::u16string> wide;
    std::map<std::string, uint32_t> keys;

    // The pointer leads into the map's own string and holds until that text is replaced or erased,
    // so a caller has to ask again on each access.
    const void* GetText(uint32_t id) override {
        if (auto it = narrow.find(id); it != narrow.end()) return it->second.c_str();
        if (auto it = wide.find(id); it != wide.end()) return it->second.c_str();
        return nullptr;
    }
    int IsWide(uint32_t id) override { return wide.count(id) ? 1 : 0; }
    // 0 means "no such key", so no real text may use the id 0.
    uint32_t FindId(const char* key) override {
        auto it = keys.find(key);
        return it == keys.end() ? 0 : it->second;
    }
    // Wide lengths count UTF-16 units, not characters: text 20 has 8 units, because its last
    // character is a surrogate pair.
    int GetLength(uint32_t id) override {
        if (auto it = narrow.find(id); it != narrow.end()) return int(it->second.size());
        if (auto it = wide.find(id); it != wide.end()) return int(it->second.size());
        return 0;
    }
    // The map is ordered by key, so finding a name by id walks through it; with two keys for one
    // id the alphabetically first wins.
    const char* GetKeyName(uint32_t id) override {
        for (auto& [name, value] : keys)
            if (value == id) return name.c_str();
        return nullptr;
    }
    void ForEach(void*, void*) override {}
};

class Str : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testheap::Ensure());
        // The order matters: GUI_Init forgets the provider, so mTexts is set after it, at the end
        // of the setup.
        ASSERT_EQ(GUI_Init(&kGuistrHost, 1 << 20, nullptr, GUI_VERSION), 0);
        mTexts.narrow[10] = "Start Race";
        mTexts.wide[20] = u"Caf\u00e9 \uAC00\U0001F600";
        mTexts.keys["kTxtStart"] = 10;
        mTexts.keys["kTxtGone"] = 30;  // a key whose text is missing
        GUI_SetStringProvider(&mTexts);
    }
    // A clean shutdown proves that no operation leaked a buffer.
    void TearDown() override { EXPECT_EQ(GUI_Shutdown(), 0) << "toolkit heap still holds blocks"; }

    // A member rather than a local, so the provider is still alive while the strings of a test are
    // destroyed and the toolkit stops.
    Texts mTexts;
};

// A null result becomes a visible word, so a failed comparison shows "no characters" apart from an
// empty text and std::string is not built from null.
std::string Narrow(const GUIStr& s) {
    const char* p = s.GetNarrow();
    return p ? std::string(p) : std::string("<null>");
}

std::u16string Wide(const GUIStr& s) {
    const char16_t* p = s.GetWide();
    return p ? std::u16string(p) : std::u16string(u"<null>");
}

// ---- forms and assignment ----

TEST_F(Str, EmptyFormHasNoBuffer) {
    GUIStr s;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetData(), nullptr);
    s.AssignA("x");
    EXPECT_FALSE(s.IsEmpty());
    // Empty text is stored as no buffer at all, so GetData is null again and not a pointer to a
    // lone terminator.
    s.AssignA("");
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetData(), nullptr);
    s.AssignW(u"");
    EXPECT_TRUE(s.IsEmpty());
    s.AssignA(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(GUI_EmptyStr().GetData(), nullptr);
}

TEST_F(Str, NarrowAndWideForms) {
    GUIStr n("abc");
    EXPECT_FALSE(n.IsWide());
    EXPECT_EQ(n.GetLength(), 3);
    EXPECT_EQ(Narrow(n), "abc");
    // The getters do not convert: asking for the other width gives null. MakeWide and MakeNarrow
    // are the way to change it.
    EXPECT_EQ(n.GetWide(), nullptr);
    GUIStr w(u"d\u00e9f");
    EXPECT_TRUE(w.IsWide());
    EXPECT_EQ(w.GetLength(), 3);
    EXPECT_EQ(w.GetNarrow(), nullptr);
    // Wide units come back unsigned, as 0xE9 here; the same letter in a narrow string reads as
    // -23.
    EXPECT_EQ(w.GetAt(1), 0xE9);
    EXPECT_EQ(w.GetTextKey(), nullptr);
    // A narrow string without a text id gives its own characters as the key, and a wide one gives
    // null.
    EXPECT_STREQ(n.GetTextKey(), "abc");
}

TEST_F(Str, TextIdResolvesOnEveryAccess) {
    GUIStr s(uint32_t(10));
    EXPECT_EQ(s.GetTextId(), 10u);
    EXPECT_EQ(s.GetLength(), 10);
    EXPECT_EQ(Narrow(s), "Start Race");
    EXPECT_STREQ(s.GetTextKey(), "kTxtStart");
    mTexts.narrow[10] = "Depart";  // language switch: the string follows
    EXPECT_EQ(Narrow(s), "Depart");
    // The stored length is stale; reads go by the characters there are.
    EXPECT_EQ(s.GetLength(), 10);
    // "Depart" has 6 characters, so index 8 lies inside the stored length of 10 but past the real
    // end. It must read as 0 and not touch what follows the text.
    EXPECT_EQ(s.GetAt(8), 0);
    GUIStr tail;
    // The count is cut to the characters that exist: from index 3 of "Depart" that leaves 3, not
    // 100 and not the 7 the stored length would suggest.
    s.Mid(3, 100, tail);
    EXPECT_EQ(Narrow(tail), "art");
    EXPECT_TRUE(s.EqualsText("Depart"));

    GUIStr w(uint32_t(20));
    EXPECT_TRUE(w.IsWide());
    EXPECT_EQ(Wide(w), u"Caf\u00e9 \uAC00\U0001F600");
}

TEST_F(Str, TextIdWithoutTextReadsEmpty) {
    GUIStr s(uint32_t(10));
    // The text disappears after the string took its id. The id stays, the characters do not, so
    // IsEmpty must go by the characters and not by the length field.
    mTexts.narrow.erase(10);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetLength(), 10) << "keeps its length field";
    EXPECT_EQ(s.GetAt(0), 0);
    EXPECT_TRUE(s.EqualsText(nullptr));
    GUI_SetStringProvider(nullptr);
    GUIStr t(uint32_t(20));
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.GetTextId(), 0u) << "no text: the id is not taken";
}

TEST_F(Str, SetTextIdKeyAndTry) {
    GUIStr s("keep");
    // TrySetTextId changes nothing unless the id has a text, whereas SetTextId(0) further down
    // empties the string.
    EXPECT_FALSE(s.TrySetTextId(99));
    EXPECT_EQ(Narrow(s), "keep");
    EXPECT_FALSE(s.TrySetTextId(0));
    EXPECT_TRUE(s.TrySetTextId(10));
    EXPECT_EQ(s.GetTextId(), 10u);

    EXPECT_TRUE(s.SetTextKey("kTxtStart"));
    EXPECT_EQ(s.GetTextId(), 10u);
    // The key is known, but id 30 has no text. The result is false and the key itself becomes the
    // content, the same as for words that are no key at all.
    EXPECT_FALSE(s.SetTextKey("kTxtGone"));
    EXPECT_EQ(s.GetTextId(), 0u);
    EXPECT_EQ(Narrow(s), "kTxtGone");
    EXPECT_FALSE(s.SetTextKey("plain words"));
    EXPECT_EQ(Narrow(s), "plain words");
    EXPECT_FALSE(s.SetTextKey(nullptr));
    EXPECT_TRUE(s.IsEmpty());
    s.SetTextId(0);
    EXPECT_TRUE(s.IsEmpty());
}

// Every setter reads its argument before the string's old characters go, so
// an argument that is (part of) the string itself gives the right result.
TEST_F(Str, SettersTakeTheirOwnCharacters) {
    // Results are held in UTF-16 so that one field serves both widths. The lambdas capture
    // nothing, which lets them convert to the plain function pointer. For "Insert, itself", "abc"
    // put into itself at 1 gives a + abc + bc, "aabcbc"; a setter that overwrote its buffer too
    // early would repeat the wrong characters.
    struct Case {
        const char* name;
        const char* start;  // narrow start, or null for the wide one below
        std::u16string expected;
        void (*run)(GUIStr&);
    } cases[] = {
        {"SetTextKey, a key", "kTxtStart", u"Start Race", [](GUIStr& s) { s.SetTextKey(s.GetNarrow()); }},
        {"SetTextKey, plain", "plain words", u"plain words", [](GUIStr& s) { s.SetTextKey(s.GetNarrow()); }},
        {"SetTextKey, a tail", "plain words", u"ain words", [](GUIStr& s) { s.SetTextKey(s.GetNarrow() + 2); }},
        {"AssignA, a tail", "abcdef", u"def", [](GUIStr& s) { s.AssignA(s.GetNarrow() + 3); }},
        {"AssignW, a tail", nullptr, u"\uAC01\uAC02", [](GUIStr& s) { s.AssignW(s.GetWide() + 1); }},
        {"Append, itself", "ab", u"abab", [](GUIStr& s) { s.Append(s); }},
        {"AppendA, a tail", "abc", u"abcbc", [](GUIStr& s) { s.AppendA(s.GetNarrow() + 1); }},
        {"AppendW, itself", nullptr, u"\uAC00\uAC01\uAC02\uAC00\uAC01\uAC02", [](GUIStr& s) { s.AppendW(s.GetWide()); }},
        {"Insert, itself", "abc", u"aabcbc", [](GUIStr& s) { s.Insert(1, s); }},
        {"Insert, itself wide", nullptr, u"\uAC00\uAC01\uAC02\uAC00\uAC01\uAC02", [](GUIStr& s) { s.Insert(3, s); }},
        {"FormatA, own format", "<%d>", u"<7>", [](GUIStr& s) { s.FormatA(s.GetNarrow(), 7); }},
        {"FormatA, own argument", "xy", u"[xy|y]", [](GUIStr& s) { s.FormatA("[%s|%s]", s.GetNarrow(), s.GetNarrow() + 1); }},
        {"FormatW, own format", nullptr, u"\uAC00\uAC01\uAC02", [](GUIStr& s) { s.FormatW(s.GetWide()); }},
        {"Format, itself", "(%s)", u"(in)", [](GUIStr& s) { s.Format(s, "in"); }},
        {"TrimLeftSet, own set", "aab", u"", [](GUIStr& s) { s.TrimLeftSet(s.GetNarrow()); }},
    };
    for (const Case& c : cases) {
        GUIStr s;
        if (c.start)
            s.AssignA(c.start);
        else
            s.AssignW(u"\uAC00\uAC01\uAC02");
        c.run(s);
        std::u16string got;
        // The mask undoes the sign extension of narrow characters: 0xE9 reads as -23, and -23 &
        // 0xFF is 0xE9 again. The IsEmpty test guards against a text id whose stored length
        // outlives its characters.
        for (int i = 0; i < s.GetLength() && !s.IsEmpty(); ++i) got += char16_t(s.GetAt(i) & (s.IsWide() ? 0xFFFF : 0xFF));
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(Str, AssignCopiesEveryForm) {
    GUIStr id(uint32_t(20)), copy;
    // Copying a text id string copies the id and not the characters, so the copy follows a later
    // change of language as well.
    copy = id;
    EXPECT_EQ(copy.GetTextId(), 20u);
    EXPECT_TRUE(copy.IsWide());
    GUIStr n("narrow");
    copy = n;
    EXPECT_EQ(copy.GetTextId(), 0u);
    // Plain characters are duplicated; two strings sharing one buffer would both free it.
    EXPECT_NE(copy.GetData(), n.GetData());
    EXPECT_EQ(Narrow(copy), "narrow");
    copy = GUIStr();
    EXPECT_TRUE(copy.IsEmpty());
    // Another name for n, which makes the next line a self-assignment. Freeing the old buffer
    // before copying would lose the text.
    GUIStr& self = n;
    n = self;
    EXPECT_EQ(Narrow(n), "narrow");
    // Assigning a pointer into the string's own characters.
    n.AssignA(n.GetNarrow() + 2);
    EXPECT_EQ(Narrow(n), "rrow");
    n.AssignA(n.GetNarrow());
    EXPECT_EQ(Narrow(n), "rrow");
}

TEST_F(Str, AssignKeepsTheWholeBlock) {
    // A wide buffer larger than its text, with bytes after the terminator.
    auto* buffer = static_cast<char16_t*>(GUI_New(16 * sizeof(char16_t)));
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 16; ++i) buffer[i] = char16_t(0x100 + i);
    // Ends the text after 2 units, 0x100 and 0x101, while 0x103 to 0x10F remain behind the
    // terminator.
    buffer[2] = 0;
    GUIStr s;
    // The string takes over the buffer and frees it in the end; the test must not delete it, and
    // the shutdown check would notice if nobody did.
    s.AttachWide(buffer, 2);
    EXPECT_EQ(s.GetLength(), 2);
    GUIStr copy(s);
    ASSERT_NE(copy.GetWide(), nullptr);
    // The copy has the full 16 units of 2 bytes, not the 3 units the text needs. Unit 15 still
    // holds 0x100 + 15 = 0x10F, so the bytes after the terminator were copied too.
    EXPECT_EQ(MEM_size(copy.GetWide()), 32);
    EXPECT_EQ(copy.GetWide()[15], char16_t(0x10F));
    EXPECT_EQ(Wide(copy), std::u16string(u"\u0100\u0101"));
}

TEST_F(Str, AttachWideNeverReachesPastTheBlock) {
    auto* buffer = static_cast<char16_t*>(GUI_New(4 * sizeof(char16_t)));
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 4; ++i) buffer[i] = u'x';
    GUIStr s;
    s.AttachWide(buffer, 100);
    // The block holds 4 units without a terminator, and the stated length is 100. The length is
    // cut to 3 so that the last unit can take the terminator.
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(Wide(s), u"xxx");
    // Attaching null releases the buffer held so far and leaves the string empty.
    s.AttachWide(nullptr, 3);
    EXPECT_TRUE(s.IsEmpty());
}

// ---- width conversion (UTF-16) ----

TEST_F(Str, WidthRoundTrip) {
    // Bytes above 0x7F stand for the code points of the same number, so 0xEF becomes U+00EF and
    // comes back as the same byte.
    const char latin[] = "na\xEFve \xC9t\xE9";
    GUIStr s(latin);
    ASSERT_TRUE(s.MakeWide());
    EXPECT_EQ(Wide(s), u"na\u00efve \u00c9t\u00e9");
    ASSERT_TRUE(s.MakeNarrow());
    EXPECT_EQ(Narrow(s), latin);

    const std::u16string korean = u"\uD55C\uAD6D \U0001F600";
    GUIStr k(korean.c_str());
    // One character above U+00FF is enough to refuse the whole conversion, and the string must
    // keep its buffer rather than lose or replace characters.
    EXPECT_FALSE(k.MakeNarrow()) << "no 8-bit form";
    EXPECT_EQ(Wide(k), korean) << "unchanged after the failed conversion";
    EXPECT_TRUE(k.MakeWide());
    GUIStr copy(k), joined(k);
    joined.Append(copy);
    EXPECT_EQ(Wide(joined), korean + korean);
    GUIStr back;
    // The Korean text is 5 units long, the last two a surrogate pair. The joined string has 10, so
    // units 5 to 9 are the second copy, with its pair whole.
    joined.Mid(int(korean.size()), int(korean.size()), back);
    EXPECT_EQ(Wide(back), korean);

    GUIStr id(uint32_t(20));
    // The refusal also leaves the text id in place; the string must not turn into a private copy
    // on the way.
    EXPECT_FALSE(id.MakeNarrow());
    EXPECT_EQ(id.GetTextId(), 20u);
    EXPECT_TRUE(GUIStr().MakeWide());
    EXPECT_TRUE(GUIStr().MakeNarrow());
}

TEST_F(Str, NumbersFromText) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"42", 42}, {"  -17xyz", -17}, {"+8", 8}, {"abc", 0}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
    // Leading spaces and one sign are accepted and reading stops at the first other character, so
    // "  -17xyz" gives -17. Values beyond the range of int stop at its limits and do not wrap.
    for (const Case& c : cases) EXPECT_EQ(GUIStr(c.text).ToInt(), c.value) << c.text;
    // U+00A0, the no-break space, is not skipped like an ordinary space, so no digit is reached
    // and the result is 0.
    EXPECT_EQ(GUIStr(u"\u00a0123").ToInt(), 0);
    EXPECT_EQ(GUIStr(u" 123").ToInt(), 123);
    EXPECT_EQ(GUIStr().ToInt(), 0);
    EXPECT_FLOAT_EQ(GUIStr(u"2.5").ToFloat(), 2.5f);
    EXPECT_FLOAT_EQ(GUIStr("-0.25").ToFloat(), -0.25f);
    EXPECT_EQ(GUIStr(u"\uAC002.5").ToFloat(), 0.0f);
    EXPECT_EQ(GUIStr().ToFloat(), 0.0f);
}

// ---- case ----

TEST_F(Str, CaseConversion) {
    GUIStr s("Hello \xE9World");
    s.MakeUpper();
    EXPECT_EQ(Narrow(s), "HELLO \xC9WORLD");
    s.MakeLower();
    EXPECT_EQ(Narrow(s), "hello \xE9world");
    // The capital of 0xFF is U+0178, which does not fit in 8 bits. The wide string below can hold
    // it and does change.
    GUIStr y("\xFF");  // its capital has no 8-bit form: left alone
    y.MakeUpper();
    EXPECT_EQ(Narrow(y), "\xFF");
    GUIStr w(u"\u0430\u00ff\u0101x");
    EXPECT_EQ(Wide(w.UpperCopy()), u"\u0410\u0178\u0100X");
    EXPECT_EQ(Wide(w), u"\u0430\u00ff\u0101x") << "the copy leaves the original";
    GUIStr id(uint32_t(10));
    // The provider's text is shared and read-only, so a change of case first copies it into a
    // buffer of the string's own. From then on the string no longer follows the provider.
    id.MakeUpper();
    EXPECT_EQ(id.GetTextId(), 0u) << "changed characters live in an own buffer";
    EXPECT_EQ(Narrow(id), "START RACE");
    EXPECT_EQ(Narrow(GUIStr("MiXeD").LowerCopy()), "mixed");
}

TEST_F(Str, CaseInsensitiveComparison) {
    EXPECT_TRUE(GUIStr("GText").EqualsNoCaseA("gTEXT"));
    EXPECT_FALSE(GUIStr("GText").EqualsNoCaseA("GTex"));
    // The widths may differ: the narrow byte 0xE9 is taken as U+00E9, whose capital is the U+00C9
    // on the left.
    EXPECT_TRUE(GUIStr(u"CAF\u00c9").EqualsNoCaseA("caf\xE9"));
    EXPECT_TRUE(GUIStr("caf\xC9").EqualsNoCaseW(u"CAF\u00e9"));
    EXPECT_TRUE(GUIStr(u"\u0414a").EqualsNoCase(GUIStr(u"\u0434A")));
    EXPECT_TRUE(GUIStr("abc").EqualsNoCase(GUIStr(u"ABC")));
    EXPECT_FALSE(GUIStr("abc").EqualsNoCase(GUIStr(u"ABCD")));
    EXPECT_TRUE(GUIStr(uint32_t(10)).EqualsNoCaseA("start race"));
    // Without characters: equal only to null.
    EXPECT_FALSE(GUIStr().EqualsNoCaseA(""));
    EXPECT_TRUE(GUIStr().EqualsNoCaseA(nullptr));
    EXPECT_FALSE(GUIStr("a").EqualsNoCaseA(nullptr));
    EXPECT_TRUE(GUIStr().EqualsNoCase(GUIStr()));
    EXPECT_FALSE(GUIStr().EqualsNoCase(GUIStr("a")));
}

TEST(CaseTable, PairsAndTheDottedIs) {
    struct Case {
        // The table sits on the places where the rule changes. Around 0x12E to 0x137 the capital
        // is the even code, but from 0x139 it is the odd one, because 0x138 has no partner.
        // Cyrillic 0x410 is 0x20 away from its small letter, while 0x400 is 0x50 away. 0xD7 and
        // 0xDF lie among Latin letters that do pair up and must stay as they are.
        char16_t upper, lower;
        bool pair;  // false: each character is its own case
    } cases[] = {
        {u'A', u'a', true},           {0xC9, 0xE9, true},       {0x178, 0xFF, true},     {0x12E, 0x12F, true},
        {0x132, 0x133, true},         {0x136, 0x137, true},     {0x139, 0x13A, true},    {0x391, 0x3B1, true},
        {0x410, 0x430, true},         {0x400, 0x450, true},     {0xFF21, 0xFF41, true},  {0x130, 0x130, false},
        {0x131, 0x131, false},        {0xD7, 0xD7, false},      {0xDF, 0xDF, false},     {0x138, 0x138, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GUI_WToLower(c.upper), c.lower) << std::hex << unsigned(c.upper);
        EXPECT_EQ(GUI_WToUpper(c.lower), c.upper) << std::hex << unsigned(c.lower);
        if (c.pair) {
            // Converting a letter that already has the wanted case must not move it; an offset
            // added without a range check would.
            EXPECT_EQ(GUI_WToLower(c.lower), c.lower) << std::hex << unsigned(c.lower);
            EXPECT_EQ(GUI_WToUpper(c.upper), c.upper) << std::hex << unsigned(c.upper);
        }
    }
    // Dotted capital I and dotless small i match neither each other nor i and I.
    const char16_t dotted[] = {0x130, 0}, dotless[] = {0x131, 0};
    EXPECT_FALSE(GUIStr(dotted).EqualsNoCaseW(dotless));
    EXPECT_FALSE(GUIStr(dotted).EqualsNoCaseA("i"));
    EXPECT_FALSE(GUIStr(dotless).EqualsNoCaseA("I"));
    // Dotless i is 0x131, above both cases of plain I (0x49 and 0x69), so the comparison gives 1
    // and not 0.
    EXPECT_EQ(GUI_WcsNCmpNoCaseA(dotless, "I", 1), 1);
}

TEST_F(Str, CaseInsensitivePrefix) {
    const GUIStr abcd("abcd"), abce("ABCE");
    EXPECT_TRUE(abcd.EqualsNoCaseN(abce, 3));
    // The first three characters agree without regard to case; the fourth, d against E, does not.
    EXPECT_FALSE(abcd.EqualsNoCaseN(abce, 4));
    EXPECT_TRUE(abcd.EqualsNoCaseN(abce, 0));
    // A count of 0 finds two strings with characters equal, but a negative count is refused and
    // does not mean "no limit".
    EXPECT_FALSE(abcd.EqualsNoCaseN(abce, -1));
    EXPECT_TRUE(GUIStr("ab").EqualsNoCaseN(GUIStr("AB"), 10)) << "both end together";
    EXPECT_FALSE(GUIStr("ab").EqualsNoCaseN(GUIStr("ABC"), 10));
    // A string without characters differs from one that has some, even when 0 characters are asked
    // for; two such strings are equal.
    EXPECT_FALSE(GUIStr().EqualsNoCaseN(abcd, 0));
    EXPECT_TRUE(GUIStr().EqualsNoCaseN(GUIStr(), 5));
}

TEST_F(Str, ExactComparison) {
    EXPECT_TRUE(GUIStr("abc") == GUIStr(u"abc"));
    // 0xE9 as a signed char is -23 and would not match 233, the value of the wide unit.
    EXPECT_TRUE(GUIStr("\xE9") == GUIStr(u"\u00e9")) << "narrow characters compare unsigned";
    EXPECT_FALSE(GUIStr("abc") == GUIStr("abd"));
    EXPECT_FALSE(GUIStr("abc") == GUIStr("ab"));
    EXPECT_TRUE(GUIStr("abc") != GUIStr("ABC"));
    EXPECT_TRUE(GUIStr() == GUIStr());
    EXPECT_FALSE(GUIStr() == GUIStr("a"));
    EXPECT_TRUE(GUIStr(uint32_t(10)) == GUIStr("Start Race"));
    EXPECT_TRUE(GUIStr(u"x\u00e9").EqualsText("x\xE9"));
    EXPECT_FALSE(GUIStr("abc").EqualsText("abcd"));
    // No characters and "" are different things here: the empty string matches null and nothing
    // else.
    EXPECT_FALSE(GUIStr().EqualsText(""));
    EXPECT_TRUE(GUIStr().EqualsText(nullptr));
    EXPECT_FALSE(GUIStr("abc").EqualsText(nullptr));
}

TEST(PlainCompare, OrderAndCase) {
    struct Case {
        const char* a;
        const char* b;
        // The comparisons promise exactly -1, 0 or 1 and not merely a sign, so the table compares
        // for equality.
        int result;
    } cases[] = {{"abc", "abc", 0}, {"abd", "abc", 1}, {"abc", "abd", -1}, {"ab", "abc", -1},
                 {"abc", "ab", 1},  {"\xE9", "e", 1},  {"", "", 0},        {"a", "", 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(GUI_StrCmp(c.a, c.b), c.result) << c.a << " / " << c.b;
        std::u16string ua, ub;
        // The step through unsigned char matters where char is signed: without it 0xE9 would widen
        // to 0xFFE9 instead of 0x00E9. Each row then runs through all four pairings of narrow and
        // wide and must give the same answer.
        for (char ch : std::string(c.a)) ua += char16_t(static_cast<unsigned char>(ch));
        for (char ch : std::string(c.b)) ub += char16_t(static_cast<unsigned char>(ch));
        EXPECT_EQ(GUI_WcsCmp(ua.c_str(), ub.c_str()), c.result) << c.a;
        EXPECT_EQ(GUI_StrWcsCmp(c.a, ub.c_str()), c.result) << c.a;
        EXPECT_EQ(GUI_WcsStrCmp(ua.c_str(), c.b), c.result) << c.a;
    }
    EXPECT_EQ(GUI_WcsCmp(u"\uAC00", u"\u00ff"), 1);
    EXPECT_EQ(GUI_WcsNCmpNoCaseA(u"ABCD", "abce", 3), 0);
    // D against e is decided after folding the case: d comes before e, hence -1, while F in the
    // next line comes after it.
    EXPECT_EQ(GUI_WcsNCmpNoCaseA(u"ABCD", "abce", 4), -1);
    EXPECT_EQ(GUI_WcsNCmpNoCaseA(u"ABCF", "abce", 4), 1);
    EXPECT_EQ(GUI_WcsNCmpNoCaseA(u"x", "y", 0), 0);
}

// ---- search and editing ----

TEST_F(Str, Search) {
    const GUIStr s("Hello World");
    EXPECT_EQ(s.Find(GUIStr("World")), 6);
    // Searching does not convert widths, unlike operator==, so the same word in the other width is
    // not found.
    EXPECT_EQ(s.Find(GUIStr(u"World")), -1) << "different widths";
    EXPECT_EQ(s.Find(GUIStr()), -1);
    EXPECT_EQ(s.FindA("lo"), 3);
    EXPECT_EQ(s.FindA("xyz"), -1);
    EXPECT_EQ(s.FindA(nullptr), -1);
    EXPECT_EQ(s.FindW(u"lo"), -1);
    EXPECT_EQ(GUIStr(u"Hello").FindW(u"llo"), 2);
    EXPECT_EQ(s.FindNoCaseA("WORLD"), 6);
    EXPECT_EQ(s.FindNoCaseA(nullptr), -1);
    // Unit 0 has the right letter of the wrong kind; the match starts at 1, where U+0430 and
    // U+0434 answer to U+0410 and U+0434.
    EXPECT_EQ(GUIStr(u"\u0414\u0430\u0434").FindNoCaseW(u"\u0410\u0434"), 1);
    EXPECT_EQ(s.FindChar('o'), 4);
    EXPECT_EQ(s.FindChar('z'), -1);
    EXPECT_EQ(s.ReverseFindChar('o'), 7);
    // Searching backwards for 0 finds the terminator, at the index equal to the length: 11 for
    // "Hello World". A string without characters has no terminator either and gives -1.
    EXPECT_EQ(s.ReverseFindChar(0), 11);
    EXPECT_EQ(GUIStr(u"a\uAC00b\uAC00").ReverseFindChar(0xAC00), 3);
    EXPECT_EQ(GUIStr().ReverseFindChar('a'), -1);
}

TEST_F(Str, Mid) {
    const GUIStr s("abcdef");
    struct Case {
        int start, count;
        const char* result;
    } cases[] = {{3, 10, "def"}, {6, 1, nullptr}, {0, 2, "ab"}, {-5, 3, "abc"}, {2, 0, nullptr}, {2, -1, nullptr}, {5, 1, "f"}};
    for (const Case& c : cases) {
        // Begins with old text, so a Mid that returned early without clearing its output would
        // show.
        GUIStr out("stale");
        s.Mid(c.start, c.count, out);
        if (c.result)
            EXPECT_EQ(Narrow(out), c.result) << c.start << "," << c.count;
        else
            EXPECT_TRUE(out.IsEmpty()) << c.start << "," << c.count;
    }
    GUIStr self("abcdef");
    // Source and output may be the same string, so the part must be copied before the old buffer
    // goes.
    self.Mid(1, 3, self);
    EXPECT_EQ(Narrow(self), "bcd");
}

TEST_F(Str, InsertRemoveAndReplace) {
    GUIStr s("held");
    s.Insert(2, GUIStr("xx"));
    EXPECT_EQ(Narrow(s), "hexxld");
    s.RemoveAt(2);
    s.RemoveAt(2);
    EXPECT_EQ(Narrow(s), "held");
    // Index 4 is the terminator of "held". Removing it, or a negative index, has no effect.
    s.RemoveAt(4);
    s.RemoveAt(-1);
    EXPECT_EQ(Narrow(s), "held");
    // An index equal to the length appends. Index 9 two lines on lies past the end and is ignored,
    // as is the character 0, which would cut the text short.
    s.InsertCharA(4, '!');
    s.InsertCharA(0, '>');
    s.InsertCharA(9, '?');
    s.InsertCharA(1, 0);
    EXPECT_EQ(Narrow(s), ">held!");
    s.SetAtA(1, 'H');
    // The text has 6 characters, so index 6 is the terminator and must not be overwritten. Writing
    // a 0 at index 0 is refused too, since it would leave a length that no longer fits the
    // characters.
    s.SetAtA(6, 'x');
    s.SetAtA(0, 0);
    EXPECT_EQ(Narrow(s), ">Held!");
    s.SetAtW(5, u'\u00a1');  // a wide character widens the string
    EXPECT_EQ(Wide(s), u">Held\u00a1");
    // The byte 0xBF must arrive as U+00BF; a sign-extended char would give 0xFFBF.
    s.InsertCharA(0, '\xBF');  // narrow character into a wide string
    EXPECT_EQ(Wide(s), u"\u00bf>Held\u00a1");
    s.InsertCharW(1, u'\uAC00');
    EXPECT_EQ(s.GetAt(1), 0xAC00);
    GUIStr one("a");
    // Removing the last character also gives up the buffer, so the string is back in its empty
    // form.
    one.RemoveAt(0);
    EXPECT_TRUE(one.IsEmpty());
    EXPECT_EQ(one.GetData(), nullptr);
    GUIStr grow;
    grow.InsertCharW(0, u'w');
    EXPECT_EQ(Wide(grow), u"w");
    GUIStr id(uint32_t(10));
    // The edit first gives the string its own copy, which drops the text id; the provider's text
    // stays untouched.
    id.SetAtA(0, 's');
    EXPECT_EQ(id.GetTextId(), 0u);
    EXPECT_EQ(Narrow(id), "start Race");
    GUIStr narrow("x\xE9");
    EXPECT_EQ(narrow.GetAt(1), -23) << "8-bit characters are sign-extended";
    EXPECT_EQ(narrow.GetAt(2), 0);
    EXPECT_EQ(narrow.GetAt(-1), 0);
}

TEST_F(Str, Trim) {
    GUIStr s("   pad me  ");
    s.TrimLeft();
    EXPECT_EQ(Narrow(s), "pad me  ");
    s.TrimRight();
    EXPECT_EQ(Narrow(s), "pad me");
    GUIStr set("--==x=-");
    // The argument is a set of characters and not a prefix: dashes and equals signs go in any
    // order until the x.
    set.TrimLeftSet("-=");
    EXPECT_EQ(Narrow(set), "x=-");
    set.TrimRightSet("-=");
    EXPECT_EQ(Narrow(set), "x");
    set.TrimRightSet(nullptr);
    EXPECT_EQ(Narrow(set), "x");
    GUIStr all("    ");
    all.TrimLeft();
    EXPECT_TRUE(all.IsEmpty());
    GUIStr chars("xxaxx");
    chars.TrimLeftChar('x');
    // A trim character of 0 removes nothing, although each narrow text ends with one.
    chars.TrimRightChar(0);
    EXPECT_EQ(Narrow(chars), "axx");
    chars.TrimRightChar('x');
    EXPECT_EQ(Narrow(chars), "a");
    // Wide characters are tested by their low byte; a low byte of 0 is in no set.
    GUIStr w(u"\u012d\u0100x\u0100");
    // U+012D has the low byte 0x2D, which is '-', so it is removed. U+0100 has the low byte 0,
    // which also ends the set as a C string, and a search that included that terminator would
    // wrongly strip it.
    w.TrimLeftSet("-");
    EXPECT_EQ(Wide(w), u"\u0100x\u0100") << "U+012D has the low byte of '-'";
    w.TrimRightSet("-");
    EXPECT_EQ(w.GetLength(), 3) << "U+0100 must not match the set's terminator";
}

TEST_F(Str, ConcatenationRules) {
    GUIStr ab("ab");
    // Appending wide text to narrow widens what is there; existing characters are kept and none
    // are squeezed into 8 bits.
    ab.Append(GUIStr(u"\uAC00\uAC01"));
    EXPECT_TRUE(ab.IsWide());
    EXPECT_EQ(ab.GetLength(), 4);
    EXPECT_EQ(Wide(ab), u"ab\uAC00\uAC01");
    ab.AppendA("cd");  // narrow into wide: widened
    EXPECT_EQ(Wide(ab), u"ab\uAC00\uAC01cd");
    GUIStr n("x");
    n.AppendW(u"y");
    EXPECT_EQ(Wide(n), u"xy");
    // Null, empty text and the character 0 add nothing, and the string keeps its content and
    // width.
    n.AppendW(nullptr);
    n.AppendW(u"");
    n.AppendA(nullptr);
    n.AppendCharA(0);
    n.AppendCharW(0);
    EXPECT_EQ(Wide(n), u"xy");
    n.AppendCharW(u'\u00e9');
    n.AppendCharA('!');
    EXPECT_EQ(Wide(n), u"xy\u00e9!");
    GUIStr id(uint32_t(10));
    id.AppendA("!");
    EXPECT_EQ(id.GetTextId(), 0u);
    EXPECT_EQ(Narrow(id), "Start Race!");
    GUIStr t("> ");
    // Adds the characters that text 10 has now, not a link to the id. Id 99 has no text, so the
    // next call adds nothing.
    t.AppendTextId(10);
    t.AppendTextId(99);
    EXPECT_EQ(Narrow(t), "> Start Race");
    GUIStr self("ab");
    self.Append(self);
    EXPECT_EQ(Narrow(self), "abab");
    EXPECT_EQ(Narrow(GUIStr("a") + "b"), "ab");
    EXPECT_EQ(Narrow("a" + GUIStr("b")), "ab");
    EXPECT_EQ(Wide(GUIStr("a") + GUIStr(u"b")), u"ab");
    GUIStr empty;
    empty.Append(GUIStr(u"w"));
    EXPECT_TRUE(empty.IsWide()) << "an empty string takes the width appended";
}

TEST_F(Str, ReverseAndCopies) {
    GUIStr s("abc");
    s.Reverse();
    EXPECT_EQ(Narrow(s), "cba");
    GUIStr w(u"x\uAC00");
    w.Reverse();
    EXPECT_EQ(Wide(w), u"\uAC00x");
    GUIStr e;
    e.Reverse();
    EXPECT_TRUE(e.IsEmpty());
}

TEST_F(Str, OutOfMemoryEmptiesConcatenation) {
    GUIStr s("abc");
    // Take all but a little of the heap so that no new buffer fits.
    void* hog = GUI_New(size_t(MEM_largestfree(GUI_GetHeapPool())) - 64);
    ASSERT_NE(hog, nullptr);
    // Checks the premise of the test: the result needs 104 bytes, 3 + 100 characters and a
    // terminator, and no free block of 100 or more may remain.
    ASSERT_LT(MEM_largestfree(GUI_GetHeapPool()), 100);
    std::string big(100, 'x');
    s.AppendA(big.c_str());
    // A failed append does not fall back to the old text: "abc" is gone too. Insert behaves
    // differently, as the next test shows.
    EXPECT_TRUE(s.IsEmpty());
    // Must go before TearDown, or the shutdown would find this block and report an error.
    GUI_Delete(hog);
}

TEST_F(Str, InsertWithoutMemoryLeavesTheStringAsItWas) {
    GUIStr s("abcdef"), id(uint32_t(10));
    // Built before the heap is filled, because it needs a buffer of its own.
    const GUIStr big(std::string(100, 'x').c_str());
    void* hog = GUI_New(size_t(MEM_largestfree(GUI_GetHeapPool())) - 64);
    ASSERT_NE(hog, nullptr);
    ASSERT_LT(MEM_largestfree(GUI_GetHeapPool()), 100);
    // The new buffer has to be obtained before the old one is touched. If it cannot be had, both
    // the characters and, further down, the text id stay.
    s.Insert(3, big);
    EXPECT_EQ(Narrow(s), "abcdef");
    s.Insert(3, s);  // fits no more than the other
    s.Insert(6, big);
    EXPECT_EQ(Narrow(s), "abcdef");
    id.Insert(0, big);
    EXPECT_EQ(id.GetTextId(), 10u) << "still the text id";
    GUI_Delete(hog);
    s.Insert(3, GUIStr("-"));
    EXPECT_EQ(Narrow(s), "abc-def");
    // Insert moves a position outside the text to the nearer end, whereas InsertCharA ignores one
    // past the end.
    s.Insert(-4, GUIStr("<"));
    s.Insert(99, GUIStr(">"));
    EXPECT_EQ(Narrow(s), "<abc-def>") << "before the start: first; past the end: last";
    GUIStr w(u"\uAC00");
    // Whichever side is narrow is widened, so the result is wide in both directions.
    w.Insert(0, GUIStr("n"));
    EXPECT_EQ(Wide(w), u"n\uAC00");
    GUIStr n("n");
    n.Insert(1, GUIStr(u"\uAC00"));
    EXPECT_EQ(Wide(n), u"n\uAC00");
    GUIStr empty;
    empty.Insert(0, GUIStr());
    EXPECT_TRUE(empty.IsEmpty());
}

// ---- formatting ----

int Estimate(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = GUI_FormatLength(format, args);
    va_end(args);
    return n;
}

int EstimateW(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = GUI_WideFormatLength(format, args);
    va_end(args);
    return n;
}

TEST(FormatEstimate, Rules) {
    EXPECT_EQ(Estimate("abc"), 3);
    EXPECT_EQ(Estimate("100%%"), 4);
    EXPECT_EQ(Estimate("%d", 5), 32);
    // A number counts as 32 unless width and precision together ask for more: 40 here, and 20 + 20
    // = 40 in the next line.
    EXPECT_EQ(Estimate("%40d", 5), 40);
    EXPECT_EQ(Estimate("%20.20d", 5), 40);
    // 32 for the number and 2 more for the "0x" that # puts in front.
    EXPECT_EQ(Estimate("%#x", 5), 34);
    EXPECT_EQ(Estimate("%I64d", 5LL), 32);
    EXPECT_EQ(Estimate("%p", nullptr), 32);
    EXPECT_EQ(Estimate("%c", 'a'), 2);
    EXPECT_EQ(Estimate("%s", "hello"), 5);
    // An empty text still counts as 1, which keeps the estimate apart from the 0 of a refused
    // format. A null text counts as the 6 characters of "(null)".
    EXPECT_EQ(Estimate("%s", ""), 1);
    EXPECT_EQ(Estimate("%s", static_cast<const char*>(nullptr)), 6);
    EXPECT_EQ(Estimate("%10s", "hi"), 10);
    EXPECT_EQ(Estimate("%.2s", "hello"), 2);
    EXPECT_EQ(Estimate("%S", u"wide!"), 5);
    EXPECT_EQ(Estimate("%e", 1.0), 128);
    EXPECT_EQ(Estimate("%5.2f", 3.14159), 10);
    // 50 for the padded number, 1 for the bar and 2 for "ab" make 53. If the * did not take its
    // argument, %s would read an int as a pointer.
    EXPECT_EQ(Estimate("%*d|%s", 50, 1, "ab"), 53) << "the width argument is consumed";
    // In a wide format %s means wide text and %S narrow; in a narrow format it is the reverse. An
    // explicit h asks for narrow text in either.
    EXPECT_EQ(EstimateW(u"%s", u"wide"), 4);
    EXPECT_EQ(EstimateW(u"%S", "narrow"), 6);
    EXPECT_EQ(EstimateW(u"%hs", "narrow"), 6);
}

TEST(FormatEstimate, RefusedFormats) {
    int written = 0;
    EXPECT_EQ(Estimate("%n", &written), 0);
    // One refused conversion refuses the whole format; the 3 characters before it do not count.
    EXPECT_EQ(Estimate("abc%n", &written), 0);
    EXPECT_EQ(Estimate("%E", 1.0), 0);
    EXPECT_EQ(Estimate("%I64s", "x"), 0);
    EXPECT_EQ(Estimate("%I32d", 1), 0);
    EXPECT_EQ(Estimate("%5%"), 0);
    EXPECT_EQ(Estimate("%"), 0);
    EXPECT_EQ(Estimate("%q", 1), 0);
    // Empty and null formats give 0 as well, so 0 says "nothing to format" and not which reason
    // applies.
    EXPECT_EQ(Estimate(""), 0);
    EXPECT_EQ(Estimate(nullptr), 0);
    EXPECT_EQ(Estimate("%999999999d", 1), 0) << "absurd widths are refused, never overflowed";
    // A width handed over as an argument goes through the same limit as one written in the format.
    EXPECT_EQ(Estimate("%*d", INT_MAX, 1), 0);
    EXPECT_EQ(written, 0);
}

TEST_F(Str, FormatNarrow) {
    struct Case {
        const char* expected;
        // Each case formats inside its own lambda, because the argument types differ from row to
        // row and cannot be kept in the table. A negative width given through * means left
        // alignment, so -4 with 7 yields "7   |". U+AC00 has no 8-bit form and comes out as '?'.
        int (*run)(GUIStr&);
    } cases[] = {
        {"x=  42|42  |00042|-7", [](GUIStr& s) { return s.FormatA("x=%4d|%-4d|%05d|%d", 42, 42, 42, -7); }},
        {"ff|0XFF|377|4294967295", [](GUIStr& s) { return s.FormatA("%x|%#X|%o|%u", 255, 255, 255, -1); }},
        {"-9000000000|123", [](GUIStr& s) { return s.FormatA("%I64d|%lld", -9000000000LL, 123LL); }},
        {"[  abc][abc  ][ab]", [](GUIStr& s) { return s.FormatA("[%5s][%-5s][%.2s]", "abc", "abc", "abc"); }},
        {"wide|wide|narrow", [](GUIStr& s) { return s.FormatA("%S|%ls|%hs", u"wide", u"wide", "narrow"); }},
        {"(null)", [](GUIStr& s) { return s.FormatA("%s", static_cast<const char*>(nullptr)); }},
        {"a\xE9?", [](GUIStr& s) { return s.FormatA("%c%C%C", 'a', u'\u00e9', u'\uAC00'); }},
        {" 3.14|2.500000e+00|0.5", [](GUIStr& s) { return s.FormatA("%5.2f|%e|%g", 3.14159, 2.5, 0.5); }},
        {"100%", [](GUIStr& s) { return s.FormatA("%d%%", 100); }},
        {"   7|", [](GUIStr& s) { return s.FormatA("%*d|", 4, 7); }},
        {"7   |", [](GUIStr& s) { return s.FormatA("%*d|", -4, 7); }},
        {"2.0", [](GUIStr& s) { return s.FormatA("%.*f", 1, 2.0); }},
        {"+5 5", [](GUIStr& s) { return s.FormatA("%+d% d", 5, 5); }},
    };
    for (const Case& c : cases) {
        GUIStr s("old");
        const int n = c.run(s);
        EXPECT_EQ(Narrow(s), c.expected);
        // The return value is the number of characters produced and must agree with the stored
        // length, which shows that the estimate was not kept as the length.
        EXPECT_EQ(n, int(strlen(c.expected)));
        EXPECT_EQ(s.GetLength(), n);
    }
}

// Through an argument list, as a caller of FormatVA hands it on.
int FormatThrough(GUIStr& s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = s.FormatVA(format, args);
    va_end(args);
    return n;
}

// The wide counterpart: the format and the %s arguments are UTF-16, and the result is a wide
// string.
int FormatThroughW(GUIStr& s, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = s.FormatVW(format, args);
    va_end(args);
    return n;
}

// "l" takes a 4-byte argument, as the game's callers pass an int.
TEST_F(Str, LongConversionsTakeFourBytes) {
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"%ld", "-1"}, {"%li", "-1"}, {"%lu", "4294967295"}, {"%lx", "ffffffff"}, {"%lX", "FFFFFFFF"},
        {"%lo", "37777777777"}, {"%5ld|", "   -1|"}, {"%-4lu|", "4294967295|"},
    };
    for (const Case& c : cases) {
        GUIStr s;
        // Each row passes the int -1. Taken as 4 bytes, it is 0xFFFFFFFF: 4294967295 unsigned and
        // 37777777777 in octal. Reading 8 bytes, where long is that wide, would give other digits.
        EXPECT_EQ(FormatThrough(s, c.format, -1), int(strlen(c.expected))) << c.format;
        EXPECT_EQ(Narrow(s), c.expected) << c.format;
    }
    // Each "l" argument takes one int slot: the ones after it line up.
    GUIStr s;
    // Mixes "l" conversions with plain ones and a string, so one argument read too wide would
    // shift those behind it; the limits of int at the end show that no bits are lost.
    FormatThrough(s, "%ld %lu %s %ld %d %lx %ld %ld", -2, 3, "x", -4, 5, 6, INT_MIN, INT_MAX);
    EXPECT_EQ(Narrow(s), "-2 3 x -4 5 6 -2147483648 2147483647");
    FormatThroughW(s, u"%ld|%lu", -1, -1);
    EXPECT_EQ(Wide(s), u"-1|4294967295");
    // Wide strings and characters keep their "l".
    FormatThrough(s, "%ls%lc", u"w", u'\u00e9');
    EXPECT_EQ(Narrow(s), "w\xE9");
}

TEST_F(Str, FormatWide) {
    GUIStr s;
    // 3 units for the first text, whose second character is a surrogate pair, 2 for the narrow
    // text, 2 for -3, 1 for each character and 4 bars: 13. The byte 0xE9 is widened to U+00E9.
    EXPECT_EQ(s.FormatW(u"%s|%S|%d|%c|%C", u"\uAC00\U0001F600", "n\xE9", -3, u'\uAC01', 'z'), 13);
    EXPECT_EQ(Wide(s), u"\uAC00\U0001F600|n\u00e9|-3|\uAC01|z");
    // 2.25 lies exactly halfway and is rounded to the even digit, 2.2. Padded to 5 and followed by
    // the percent sign, that makes 6 characters.
    EXPECT_EQ(s.FormatW(u"%5.1f%%", 2.25), 6);
    EXPECT_EQ(Wide(s), u"  2.2%");
    EXPECT_EQ(s.FormatW(u"%ls-%hs", u"l", "h"), 3);
    EXPECT_EQ(Wide(s), u"l-h");
}

TEST_F(Str, FormatWithToolkitStringFormats) {
    GUIStr s;
    EXPECT_EQ(s.Format(GUIStr("%d-%s"), 5, "x"), 3);
    EXPECT_EQ(Narrow(s), "5-x");
    // The result takes the width of the format, so a wide format gives a wide string.
    EXPECT_EQ(s.Format(GUIStr(u"%d\u00e9"), 12), 3);
    EXPECT_EQ(Wide(s), u"12\u00e9");
    // The format may be the string itself.
    GUIStr self("<%s>");
    // The format's characters live in the string being replaced, so the result must be finished
    // before the old buffer is released.
    EXPECT_EQ(self.Format(self, "in"), 4);
    EXPECT_EQ(Narrow(self), "<in>");
    // A format text from the provider.
    mTexts.narrow[40] = "Lap %d of %d";
    EXPECT_EQ(s.Format(GUIStr(uint32_t(40)), 2, 3), 10);
    EXPECT_EQ(Narrow(s), "Lap 2 of 3");
    // A format without characters leaves the string as it was.
    GUIStr keep("kept");
    // Here the format is a toolkit string without characters, and the old text survives. FormatA
    // with "" or null empties the string instead, as the next test shows.
    EXPECT_EQ(keep.Format(GUIStr()), 0);
    EXPECT_EQ(Narrow(keep), "kept");
}

TEST_F(Str, FormatFailuresEmptyTheString) {
    GUIStr s("old");
    // A refused format gives 0 and empties the string, so stale text cannot pass for a result.
    EXPECT_EQ(s.FormatA("%E", 1.0), 0);
    EXPECT_TRUE(s.IsEmpty());
    int target = 1234;
    s.AssignA("old");
    // The format is refused before any argument is used, so the pointer is not written through and
    // target keeps its value.
    EXPECT_EQ(s.FormatA("abc%n", &target), 0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(target, 1234) << "%n must never write";
    s.AssignW(u"old");
    EXPECT_EQ(s.FormatW(u"%n", &target), 0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(target, 1234);
    s.AssignA("old");
    EXPECT_EQ(s.FormatA(""), 0);
    EXPECT_TRUE(s.IsEmpty());
    s.AssignA("old");
    EXPECT_EQ(s.FormatA(nullptr), 0);
    EXPECT_TRUE(s.IsEmpty());
    s.AssignA("old");
    // The estimate for this is 1, so formatting does run; it produces no characters, and the
    // result is treated like a refusal.
    EXPECT_EQ(s.FormatA("%s", ""), 0) << "nothing produced counts as failure";
    EXPECT_TRUE(s.IsEmpty());
}

TEST_F(Str, FormatOutgrowingItsEstimate) {
    // The estimate gives 40 and 128; the results are longer and must arrive
    // whole, with nothing written past a buffer.
    GUIStr s;
    // The precision asks for 40 digits and the sign comes on top, so 41 characters meet an
    // estimate of 40.
    EXPECT_EQ(s.FormatA("%.40d", -1), 41);
    EXPECT_EQ(Narrow(s), "-" + std::string(39, '0') + "1");
    const int n = s.FormatA("%.127e", -1.0);
    // A sign, "1.", 127 decimals and "e+00" add up to 1 + 2 + 127 + 4 = 134, which is 6 more than
    // the estimate.
    EXPECT_EQ(n, 134);
    EXPECT_EQ(Narrow(s).substr(0, 4), "-1.0");
    EXPECT_EQ(s.FormatW(u"%.40d", -1), 41);
    EXPECT_EQ(s.GetLength(), 41);
}

TEST_F(Str, LongFormattedNumbers) {
    GUIStr s;
    // A width of 300 and the bar make 301: 299 blanks, the digit and the bar. No fixed limit for a
    // single number may cut this short.
    EXPECT_EQ(s.FormatA("%300d|", 5), 301);
    EXPECT_EQ(Narrow(s), std::string(299, ' ') + "5|");
    // "1." and 300 decimals make 302 characters.
    EXPECT_EQ(s.FormatA("%.300f", 1.0), 302);
}

}  // namespace
