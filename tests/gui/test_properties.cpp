// The property store: the exact text of every value type, write-then-read
// identity through a real file, default suppression, the readers' tolerance
// of spacing and bad text, and the store's section and save rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gui/GColor.h"
#include "gui/GPropertyStore.h"
#include "gui/GResource.h"
#include "gui/GStringCache.h"
#include "gui/GVariant.h"
#include "gui/INIFile.h"
#include "gui/GToolkit.h"
#include "nixa/math.h"
#include "nixa/memory.h"
#include "nixa/print.h"

#include "RecordingDriver.h"
#include "TestHeap.h"
#include "ToolkitFolderTest.h"
#include "tests/support/PrintCapture.h"

namespace {

// BOTH overlaps ONE and TWO, which fixes how combined values appear: 0x7 contains the bits of all
// four names and is written as "ONE|TWO|BOTH|FOUR", in table order. The table is passed without a
// count, so the entry with the null name must stay last.
const GFlagEntry kTable[] = {
    {"ONE", 0, 0x1}, {"TWO", 0, 0x2}, {"BOTH", 0, 0x3}, {"FOUR", 0, 0x4}, {nullptr, 0, 0},
};

// A provider with one text: id 7, key "kTxtHello", text "Hello".
class OneTextProvider : public GStringProvider {
public:
    // The text goes out as an untyped pointer, so this must agree with IsWide (0, narrow
    // characters) and GetLength (5 for "Hello").
    const void* GetText(uint32_t id) override { return id == 7 ? "Hello" : nullptr; }
    int IsWide(uint32_t) override { return 0; }
    // 0 means that no text has this key, which is why a real text may not use id 0.
    uint32_t FindId(const char* key) override { return key && strcmp(key, "kTxtHello") == 0 ? 7 : 0; }
    int GetLength(uint32_t id) override { return id == 7 ? 5 : 0; }
    const char* GetKeyName(uint32_t id) override { return id == 7 ? "kTxtHello" : nullptr; }
    void ForEach(void*, void*) override {}
};

// Fixture for all store tests. Stores are locals of the test bodies, so they are gone when
// TearDown runs, and the cache count there must then be zero.
class Properties : public ToolkitFolderTest {
protected:
    Properties() : ToolkitFolderTest("qrz_props") {}
    void TearDown() override {
        // A test's provider lives on that test's stack, so its registration must not last into the
        // next test.
        GUI_SetStringProvider(nullptr);
        EXPECT_EQ(GUI_GetCacheCount(), 0u) << "a store kept its cache reference";
        ToolkitFolderTest::TearDown();
    }

    std::string FileText(const std::string& name) { return scratch.read(name); }
    // The value line of a key in the saved file, "" when the key is absent.
    std::string SavedValue(const std::string& name, const std::string& key) {
        // The search covers the whole file and ignores sections, so the first match wins. Use it
        // only with keys that occur once in the file.
        const std::string text = FileText(name);
        const std::string probe = "\n" + key + "=";
        // The added newline lets a key on the very first line match, while the newline in the
        // probe stops "Int" from matching inside "mInt". It also shifts positions by one, hence
        // the -1 below: in "K=1", the probe "\nK=" is found at 0 and has 3 characters, so the
        // value starts at index 2.
        size_t at = ("\n" + text).find(probe);
        // A missing key gives "<absent>", so it can be told apart from a key that is present with
        // an empty value.
        if (at == std::string::npos) return "<absent>";
        at += probe.size() - 1;
        // When no line end follows, the end is npos and substr simply takes the rest of the text.
        const size_t end = text.find("\r\n", at);
        return text.substr(at, end - at);
    }

    testsupport::WarningCapture warnings;
};

// ---------------------------------------------------------------- identity

// Each case writes one value with a store, saves it to disk, checks the exact
// text of the line, and reads it back through a fresh store (a fresh parse).
struct IdentityCase {
    // Must be the same key that the two functions use, since the check of the saved line looks it
    // up by this field.
    const char* key;
    std::function<int(GPropertyStore&)> write;
    // The characters expected between "=" and the line end, spacing included.
    const char* text;
    // Makes its own expectations, because what a reader returns differs by type: 1 for single
    // values, the number of scanned numbers for bracketed ones.
    std::function<void(GPropertyStore&)> readBack;
};

// Runs in three steps: write all cases and flush, compare the raw lines on disk, then parse the
// file again and read. Checking the text as well as the round trip catches a writer and a reader
// that change together and would still agree with each other.
TEST_F(Properties, EveryTypeWritesItsExactTextAndReadsBackTheSameValue) {
    const std::vector<IdentityCase> cases = {
        {"A.mStr", [](GPropertyStore& s) { return s.WriteString("A.mStr", "hello world", nullptr); }, "hello world",
         [](GPropertyStore& s) {
             GUIStr out;
             // The result is one more than the 11 characters of "hello world", unlike
             // GetWithDefault, which gives 4 for "junk".
             EXPECT_EQ(s.ReadString("A.mStr", out, GUIStr("x")), 12);
             EXPECT_EQ(Str(out), "hello world");
         }},
        {"A.mText", [](GPropertyStore& s) { return s.WriteText("A.mText", GUIStr("Press start"), GUIStr()); },
         "Press start",
         [](GPropertyStore& s) {
             GUIStr out;
             EXPECT_EQ(s.ReadText("A.mText", out, GUIStr()), 1);
             EXPECT_EQ(Str(out), "Press start");
             // Id 0 means the string holds plain characters and not a provider's text.
             EXPECT_EQ(out.GetTextId(), 0u);
         }},
        {"A.mInt", [](GPropertyStore& s) { return s.WriteInt("A.mInt", -123456, 0); }, "-123456",
         [](GPropertyStore& s) {
             int32_t v = 0;
             // The default of 5 differs from the stored value, so a reader that fell back to it
             // would be noticed. The cases below choose their defaults the same way.
             EXPECT_EQ(s.ReadInt("A.mInt", v, 5), 1);
             EXPECT_EQ(v, -123456);
         }},
        {"A.mUInt", [](GPropertyStore& s) { return s.WriteUInt("A.mUInt", 4000000000u, 0); }, "4000000000",
         [](GPropertyStore& s) {
             uint32_t v = 0;
             EXPECT_EQ(s.ReadUInt("A.mUInt", v, 5), 1);
             // 4000000000 is above INT32_MAX (2147483647), so it survives only if it is written
             // and parsed as unsigned.
             EXPECT_EQ(v, 4000000000u);
         }},
        {"A.mLong", [](GPropertyStore& s) { return s.WriteLong("A.mLong", INT32_MIN, 0); }, "-2147483648",
         [](GPropertyStore& s) {
             int32_t v = 0;
             EXPECT_EQ(s.ReadLong("A.mLong", v, 5), 1);
             // The lowest 32-bit value has no positive counterpart, so it breaks any parser that
             // reads the digits into an int32_t before applying the sign.
             EXPECT_EQ(v, INT32_MIN);
         }},
        {"A.mULong", [](GPropertyStore& s) { return s.WriteULong("A.mULong", 0xFFFFFFFFu, 0); }, "4294967295",
         [](GPropertyStore& s) {
             uint32_t v = 0;
             EXPECT_EQ(s.ReadULong("A.mULong", v, 5), 1);
             EXPECT_EQ(v, 0xFFFFFFFFu);
         }},
        {"A.mHex", [](GPropertyStore& s) { return s.WriteHex("A.mHex", 0xDEADBEEFu, 0); }, "deadbeef",
         [](GPropertyStore& s) {
             uint32_t v = 0;
             EXPECT_EQ(s.ReadHex("A.mHex", v, 5), 1);
             // The text has lower-case digits and no "0x" prefix.
             EXPECT_EQ(v, 0xDEADBEEFu);
         }},
        {"A.mFloat", [](GPropertyStore& s) { return s.WriteFloat("A.mFloat", 2.5f, 2, 0.0f); }, "2.50",
         [](GPropertyStore& s) {
             float v = 0;
             EXPECT_EQ(s.ReadFloat("A.mFloat", v, 9.0f), 1);
             // Exact comparison works because 2.5 is exact in binary and fits in the two decimals
             // written. A value such as 0.123 would come back as 0.12.
             EXPECT_EQ(v, 2.5f);
         }},
        {"A.mFloat0", [](GPropertyStore& s) { return s.WriteFloat("A.mFloat0", -7.0f, 0, 0.0f); }, "-7",
         [](GPropertyStore& s) {
             float v = 0;
             EXPECT_EQ(s.ReadFloat("A.mFloat0", v, 9.0f), 1);
             EXPECT_EQ(v, -7.0f);
         }},
        {"GUI.mColor",
         [](GPropertyStore& s) { return s.WriteColor("GUI.mColor", GColor(0x80FF0000u), GColor(0xFFFFFFFFu)); },
         "[128, 255, 0, 0]",
         [](GPropertyStore& s) {
             // Every byte starts non-zero, so a component that the reader skipped would show. The
             // text runs from the highest byte down: 0x80FF0000 gives 128, 255, 0, 0.
             GColor c(0x11223344u);
             EXPECT_EQ(s.ReadColor("GUI.mColor", c, GColor(0xFFFFFFFFu)), 4);
             EXPECT_EQ(uint32_t(c), 0x80FF0000u);
         }},
        {"A.mPos", [](GPropertyStore& s) { return s.WritePos("A.mPos", GPoint(-5, 7), GPoint()); }, "[-5, 7]",
         [](GPropertyStore& s) {
             GPoint p;
             EXPECT_EQ(s.ReadPos("A.mPos", p, GPoint()), 2);
             EXPECT_EQ(p, GPoint(-5, 7));
         }},
        {"GUI.mBounds", [](GPropertyStore& s) { return s.WriteRect("GUI.mBounds", GRect(10, 20, 300, 40), GRect()); },
         "[10, 20] 300, 40",
         [](GPropertyStore& s) {
             GRect r;
             // Four numbers are scanned: the first two stand inside the brackets, the last two
             // after them.
             EXPECT_EQ(s.ReadRect("GUI.mBounds", r, GRect()), 4);
             EXPECT_EQ(r, GRect(10, 20, 300, 40));
         }},
        {"A.mSize", [](GPropertyStore& s) { return s.WriteSize("A.mSize", GSize(640, 480), GSize()); }, "[640, 480]",
         [](GPropertyStore& s) {
             GSize z;
             EXPECT_EQ(s.ReadSize("A.mSize", z, GSize()), 2);
             EXPECT_EQ(z, GSize(640, 480));
         }},
        {"A.mVector",
         [](GPropertyStore& s) { return s.WriteVector("A.mVector", GVector(1.5f, -2.25f, 0.125f), 3, GVector()); },
         "[1.500, -2.250, 0.125]",
         [](GPropertyStore& s) {
             GVector v;
             EXPECT_EQ(s.ReadVector("A.mVector", v, GVector()), 3);
             // All three components are exact binary fractions with at most three decimals, so the
             // precision of 3 loses nothing.
             EXPECT_EQ(v.x, 1.5f);
             EXPECT_EQ(v.y, -2.25f);
             EXPECT_EQ(v.z, 0.125f);
         }},
        {"A.mFlags", [](GPropertyStore& s) { return s.WriteFlags("A.mFlags", 0x7, kTable, 0); },
         "ONE|TWO|BOTH|FOUR",
         [](GPropertyStore& s) {
             uint32_t v = 0;
             EXPECT_EQ(s.ReadFlags("A.mFlags", v, kTable, 0x10), 1);
             // Names that overlap have to be combined with OR: 1|2|3|4 is 7, while adding them
             // would give 10.
             EXPECT_EQ(v, 0x7u);
         }},
        {"A.mFlagsNone", [](GPropertyStore& s) { return s.WriteFlags("A.mFlagsNone", 0, kTable, 0x4); }, "NULL",
         [](GPropertyStore& s) {
             // "NULL" is a stored value meaning no flags, not a missing key. The reader must
             // return 1 and 0 here, not the default 0x4.
             uint32_t v = 9;
             EXPECT_EQ(s.ReadFlags("A.mFlagsNone", v, kTable, 0x4), 1);
             EXPECT_EQ(v, 0u);
         }},
        {"A.mEnum", [](GPropertyStore& s) { return s.WriteEnum("A.mEnum", 0x2, kTable, 0); }, "TWO",
         [](GPropertyStore& s) {
             uint32_t v = 0;
             EXPECT_EQ(s.ReadEnum("A.mEnum", v, kTable, 0x4), 1);
             EXPECT_EQ(v, 0x2u);
         }},
        {"A.mEnumUnknown", [](GPropertyStore& s) { return s.WriteEnum("A.mEnumUnknown", 0x40, kTable, 0); }, "NULL",
         [](GPropertyStore& s) {
             uint32_t v = 9;
             EXPECT_EQ(s.ReadEnum("A.mEnumUnknown", v, kTable, 0x4), 1);
             // A value without a table entry does not survive: 0x40 is written as "NULL" and comes
             // back as 0, though the read still counts as found and ignores the default.
             EXPECT_EQ(v, 0u);
         }},
    };

    {
        // The inner scope matters: destroying the store drops its cached parse, so the store
        // further down has to read the file from disk.
        GPropertyStore store(GUIStr("id.gui"));
        store.SelectSection("w.GWidget");
        for (const IdentityCase& c : cases) EXPECT_EQ(c.write(store), 1) << c.key;
        EXPECT_EQ(store.Flush(), 1);
    }
    // Stores on one file share the parsed copy while it is cached. If one were left, the read-back
    // would only test memory, so the test stops here.
    ASSERT_EQ(GUI_GetCacheCount(), 0u);
    for (const IdentityCase& c : cases) EXPECT_EQ(SavedValue("id.gui", c.key), c.text) << c.key;

    // The name differs in case from the one written, yet must open the same file.
    GPropertyStore store(GUIStr("ID.GUI"));
    // Non-null because the section now exists in the file; selecting one that does not exist yet
    // returns null.
    ASSERT_NE(store.SelectSection("w.GWidget"), nullptr);
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.key);
        c.readBack(store);
    }
}

TEST_F(Properties, QuaternionsTravelAsTheirAnglesInTurns) {
    GQuat q;
    {
        QUATERNION platform;
        MATH_eulertoquat(0.25f, 0.0f, 0.0f, &platform);
        q = GQuat(platform.x, platform.y, platform.z, platform.w);
    }
    {
        GPropertyStore store(GUIStr("quat.gui"));
        store.SelectSection("q.GWidget");
        // There is no Flush here; the store's destructor saves the file at the end of this block.
        EXPECT_EQ(store.WriteQuat("Q.mRot", q, 4, GQuat()), 1);
    }
    // The expected text is built from the quaternion's own angles, so the test fixes the format
    // and the choice of angles, not the conversion itself.
    const GVector angles = q.GetEulerAngles();
    char expected[128];
    snprintf(expected, sizeof expected, "[%0.4f, %0.4f, %0.4f]", double(angles.x), double(angles.y),
             double(angles.z));
    EXPECT_EQ(SavedValue("quat.gui", "Q.mRot"), expected);

    GPropertyStore store(GUIStr("quat.gui"));
    store.SelectSection("q.GWidget");
    GQuat back;
    // Returns 1 for the whole value, although three numbers are stored.
    EXPECT_EQ(store.ReadQuat("Q.mRot", back, GQuat()), 1);
    // Only a near match is possible: the angles were rounded to four decimals, an error of up to
    // 0.00005 each, and then converted back.
    EXPECT_NEAR(back.x, q.x, 1e-3);
    EXPECT_NEAR(back.y, q.y, 1e-3);
    EXPECT_NEAR(back.z, q.z, 1e-3);
    EXPECT_NEAR(back.w, q.w, 1e-3);
    // Equal to its default: nothing stored.
    EXPECT_EQ(store.WriteQuat("Q.mRot", q, 4, q), 1);
    EXPECT_TRUE(store.Get("Q.mRot").IsEmpty());
}

TEST_F(Properties, VariantsOfEveryTypeTravelByTheirTypeCode) {
    struct Case {
        const char* key;
        GVariant value;
        const char* text;
    };
    // The size must match the highest index filled below. Each entry is first given its key and
    // text, then its value through the setter that also fixes the variant's type.
    std::vector<Case> cases(12);
    const float f2[2] = {1.5f, -0.25f};
    const float f3[3] = {1.0f, 2.0f, 3.5f};
    const float f4[4] = {0.5f, 0.25f, 0.125f, -1.0f};
    cases[0] = {"V.i8", {}, "-100"};
    cases[0].value.SetInt8(-100);
    cases[1] = {"V.u8", {}, "200"};
    cases[1].value.SetUInt8(200);
    cases[2] = {"V.i16", {}, "-30000"};
    cases[2].value.SetInt16(-30000);
    cases[3] = {"V.u16", {}, "60000"};
    cases[3].value.SetUInt16(60000);
    cases[4] = {"V.int", {}, "-7"};
    cases[4].value.SetInt(-7);
    cases[5] = {"V.uint", {}, "3000000000"};
    cases[5].value.SetUInt(3000000000u);
    cases[6] = {"V.long", {}, "123456789"};
    cases[6].value.SetLong(123456789);
    cases[7] = {"V.ulong", {}, "4294967295"};
    cases[7].value.SetULong(0xFFFFFFFFu);
    // The spacing of two and four floats differs from that of three. It is part of the exact text,
    // so keep the odd blanks.
    cases[8] = {"V.f2", {}, "[ 1.5000 , -0.2500]"};
    cases[8].value.SetFloat2(f2);
    cases[9] = {"V.f3", {}, "[1.0000, 2.0000, 3.5000]"};
    cases[9].value.SetFloat3(f3);
    cases[10] = {"V.f4", {}, "[ 0.5000 , 0.2500, 0.1250, -1.0000]"};
    cases[10].value.SetFloat4(f4);
    cases[11] = {"V.str", {}, "some text"};
    cases[11].value.SetString("some text");
    {
        GPropertyStore store(GUIStr("var.gui"));
        store.SelectSection("v.GWidget");
        // The null variant has another type than the values, so each is compared with zero. None
        // of them is zero, so all are stored.
        for (const Case& c : cases) EXPECT_EQ(store.WriteVariant(c.key, c.value, GUI_NullVariant()), 1) << c.key;
    }
    for (const Case& c : cases) EXPECT_EQ(SavedValue("var.gui", c.key), c.text) << c.key;

    GPropertyStore store(GUIStr("var.gui"));
    store.SelectSection("v.GWidget");
    for (const Case& c : cases) {
        GVariant out;
        // The text carries no type, so the caller has to name it.
        EXPECT_EQ(store.ReadVariant(c.key, c.value.GetType(), out, GUI_NullVariant()), 1) << c.key;
        EXPECT_TRUE(out == c.value) << c.key;
    }
    // Codes outside 2..13 neither write nor read.
    GVariant block;
    block.SetBlock("ab", 2, 0);
    EXPECT_EQ(store.WriteVariant("V.block", block, GUI_NullVariant()), 0);
    GVariant out, def;
    def.SetInt(42);
    // V.int exists in the file, but the requested type decides: the read is refused and the output
    // receives the default, 42.
    EXPECT_EQ(store.ReadVariant("V.int", GVT_BLOCK, out, def), 0);
    EXPECT_EQ(out.GetInt(), 42);
}

TEST_F(Properties, VariantDefaultsCompareByTypeElseWithZero) {
    GPropertyStore store(GUIStr("vdef.gui"));
    store.SelectSection("v.GWidget");
    GVariant five, fiveDef, zero, otherType;
    five.SetInt(5);
    fiveDef.SetInt(5);
    zero.SetInt(0);
    // The same number as five but unsigned, so it shows that the type is compared before the
    // value.
    otherType.SetUInt(5);
    ASSERT_EQ(store.WriteVariant("V.a", five, GUI_NullVariant()), 1);
    EXPECT_EQ(Str(store.Get("V.a")), "5");
    ASSERT_EQ(store.WriteVariant("V.a", five, fiveDef), 1);  // same type, same value: removed
    EXPECT_TRUE(store.Get("V.a").IsEmpty());
    ASSERT_EQ(store.WriteVariant("V.b", five, otherType), 1);  // other type: compared with 0
    EXPECT_EQ(Str(store.Get("V.b")), "5");
    ASSERT_EQ(store.WriteVariant("V.b", zero, otherType), 1);
    // Zero is dropped even though the default given was 5, because a default of another type plays
    // no part in the comparison.
    EXPECT_TRUE(store.Get("V.b").IsEmpty());
}

TEST_F(Properties, NamedResourcesTravelByName) {
    RecordingDriver driver;
    // The driver supplies the font, shape and animation loaded by name below, so it is set up
    // before any of them.
    driver.MakeCurrent();
    driver.AddFont("Arial12");
    driver.DefineShape("knob", 16, 16);
    driver.DefineAnim("spin", {"sp00", "sp01"}, 8, 8);
    {
        // Store and resource objects share this scope, so their references are released before the
        // file is checked and the live counts are taken.
        GPropertyStore store(GUIStr("res.gui"));
        store.SelectSection("r.GWidget");
        GFont font;
        font.Load(GUIStr("Arial12"));
        GShape shape;
        ASSERT_EQ(shape.Load(GUIStr("knob")), 0);
        GAnim anim;
        ASSERT_EQ(anim.Load(GUIStr("spin"), 0), 0);
        EXPECT_EQ(store.WriteFont("R.mFont", font), 1);
        EXPECT_EQ(store.WriteShape("R.mShape", shape), 1);
        EXPECT_EQ(store.WriteAnim("R.mAnim", anim), 1);
        // Objects without a name count as defaults: nothing stored.
        EXPECT_EQ(store.WriteFont("R.mNoFont", GFont()), 1);
        EXPECT_EQ(store.WriteShape("R.mNoShape", GShape()), 1);
        EXPECT_EQ(store.Write3DEntity("R.mEntity", G3DEntity()), 1);
    }
    EXPECT_EQ(SavedValue("res.gui", "R.mFont"), "Arial12");
    EXPECT_EQ(SavedValue("res.gui", "R.mShape"), "knob");
    EXPECT_EQ(SavedValue("res.gui", "R.mAnim"), "spin");
    EXPECT_EQ(SavedValue("res.gui", "R.mNoFont"), "<absent>");
    EXPECT_EQ(SavedValue("res.gui", "R.mNoShape"), "<absent>");
    EXPECT_EQ(SavedValue("res.gui", "R.mEntity"), "<absent>");
    {
        GPropertyStore store(GUIStr("res.gui"));
        store.SelectSection("r.GWidget");
        // Starts with a handle already set, so the read has to replace it.
        GFont font(99);
        GShape shape;
        GAnim anim;
        EXPECT_EQ(store.ReadFont("R.mFont", font), 1);
        EXPECT_EQ(RecordingDriver::Narrow(font.GetName()), "Arial12");
        EXPECT_EQ(store.ReadShape("R.mShape", shape), 1);
        EXPECT_EQ(shape.GetWidth(), 16);
        EXPECT_EQ(store.ReadAnim("R.mAnim", anim), 1);
        EXPECT_EQ(anim.GetFrame(), 0);
        // Absent keys empty the objects and drop their references.
        EXPECT_EQ(store.ReadFont("R.mNoFont", font), 0);
        // A read of an absent key returns 0 but still changes its target: the font loaded just
        // before is emptied.
        EXPECT_EQ(font.GetHandle(), 0u);
        EXPECT_EQ(store.ReadShape("R.mNoShape", shape), 0);
        EXPECT_EQ(shape.GetHandle(), 0u);
        EXPECT_EQ(store.ReadAnim("R.mNoAnim", anim), 0);
        EXPECT_EQ(anim.GetHandle(), 0u);
        G3DEntity entity;
        EXPECT_EQ(store.Read3DEntity("R.mEntity", entity), 0);
    }
    // The scopes above have destroyed every shape and animation object, so any count left here is
    // a reference that was not given back.
    EXPECT_EQ(driver.LiveShapes(), 0);
    EXPECT_EQ(driver.LiveAnims(), 0);
    driver.ReleaseCurrent();
}

TEST_F(Properties, TextIdsAreWrittenAsTheirKeyAndReadBackAsIds) {
    // Declared before the stores, so it outlives them: looking up a key or an id goes through this
    // object.
    OneTextProvider provider;
    GUI_SetStringProvider(&provider);
    {
        GPropertyStore store(GUIStr("text.gui"));
        store.SelectSection("t.GWidget");
        // The id is stored under the provider's key name, not as "7" or "Hello", so the file does
        // not depend on the number or the current text.
        EXPECT_EQ(store.WriteText("T.mId", GUIStr(uint32_t(7)), GUIStr()), 1);
        const char16_t wide[] = u"Wide";
        EXPECT_EQ(store.WriteText("T.mWide", GUIStr(wide), GUIStr()), 1);
        // A wide value that cannot be narrowed writes nothing.
        const char16_t korean[] = {0xAC00, 0};
        EXPECT_EQ(store.WriteText("T.mKorean", GUIStr(korean), GUIStr()), 0);
        // Equal characters count as the default, narrow or wide.
        EXPECT_EQ(store.WriteText("T.mSame", GUIStr(wide), GUIStr("Wide")), 1);
    }
    EXPECT_EQ(SavedValue("text.gui", "T.mId"), "kTxtHello");
    EXPECT_EQ(SavedValue("text.gui", "T.mWide"), "Wide");
    EXPECT_EQ(SavedValue("text.gui", "T.mKorean"), "<absent>");
    EXPECT_EQ(SavedValue("text.gui", "T.mSame"), "<absent>");

    GPropertyStore store(GUIStr("text.gui"));
    store.SelectSection("t.GWidget");
    GUIStr out;
    EXPECT_EQ(store.ReadText("T.mId", out, GUIStr()), 1);
    // The stored key is turned back into its id by FindId, and the characters then come from the
    // provider.
    EXPECT_EQ(out.GetTextId(), 7u);
    EXPECT_EQ(Str(out), "Hello");
    EXPECT_EQ(store.ReadText("T.mWide", out, GUIStr()), 1);
    // "Wide" is no key of the provider, so FindId gives 0 and the value stays plain text.
    EXPECT_EQ(out.GetTextId(), 0u);
    EXPECT_EQ(Str(out), "Wide");
}

// ---------------------------------------------------------------- defaults

TEST_F(Properties, AValueEqualToItsDefaultRemovesTheKey) {
    GPropertyStore store(GUIStr("def.gui"));
    store.SelectSection("d.GWidget");
    ASSERT_EQ(store.WriteInt("D.mInt", 5, 0), 1);
    ASSERT_EQ(store.WriteFlags("D.mFlags", 0x4, kTable, 0), 1);
    ASSERT_EQ(store.WriteString("D.mStr", "abc", nullptr), 1);
    EXPECT_EQ(store.GetKeyCount(), 3u);

    // The result is 1 although the key disappears: it reports that the write succeeded, not that
    // something was stored.
    EXPECT_EQ(store.WriteInt("D.mInt", 7, 7), 1);
    EXPECT_EQ(store.WriteFlags("D.mFlags", 0x4, kTable, 0x4), 1);
    EXPECT_EQ(store.WriteString("D.mStr", "abc", "abc"), 1);
    EXPECT_EQ(store.GetKeyCount(), 0u);

    int32_t v = 0;
    // 0 tells the caller that the key was absent, and the output is set to the default all the
    // same. This is how a suppressed value comes back, provided reader and writer pass the same
    // default.
    EXPECT_EQ(store.ReadInt("D.mInt", v, 7), 0);
    EXPECT_EQ(v, 7);
    // A null string never equals a string: writing null over "x" stores an
    // empty value, which reads as absent.
    EXPECT_EQ(store.WriteString("D.mStr", nullptr, "x"), 1);
    EXPECT_EQ(store.GetKeyCount(), 1u);
    EXPECT_EQ(store.WriteString("D.mStr", nullptr, nullptr), 1);
    EXPECT_EQ(store.GetKeyCount(), 0u);
    // These keys never existed; a default value still counts as a successful write and adds no
    // key.
    EXPECT_EQ(store.WriteFloat("D.mF", 0.5f, 2, 0.5f), 1);
    EXPECT_EQ(store.WriteColor("D.mC", GColor(1), GColor(1)), 1);
    EXPECT_EQ(store.WriteRect("D.mR", GRect(1, 2, 3, 4), GRect(1, 2, 3, 4)), 1);
    EXPECT_EQ(store.WriteVector("D.mV", GVector(1, 2, 3), 2, GVector(1, 2, 3)), 1);
    EXPECT_EQ(store.GetKeyCount(), 0u);
}

// ---------------------------------------------------------------- readers

TEST_F(Properties, BracketedReadersAcceptAnySpacing) {
    WriteFile("space.gui",
              "[s]\r\n"
              "R1=[10,20]300,40\r\n"
              "R2=[ 10 , 20 ] 300 , 40\r\n"
              "R3=[10 ,20]   300 ,40\r\n"
              "C1=[128,255,0,0]\r\n"
              "C2=[ 128 , 255 , 0 , 0 ]\r\n"
              "P1=[3,4]\r\n"
              "V1=[1.5,2,3]\r\n");
    GPropertyStore store(GUIStr("space.gui"));
    store.SelectSection("s");
    // All three spellings must give the same rectangle as the writer's own "[10, 20] 300, 40".
    for (const char* key : {"R1", "R2", "R3"}) {
        GRect r;
        EXPECT_EQ(store.ReadRect(key, r, GRect()), 4) << key;
        EXPECT_EQ(r, GRect(10, 20, 300, 40)) << key;
    }
    for (const char* key : {"C1", "C2"}) {
        GColor c;
        EXPECT_EQ(store.ReadColor(key, c, GColor()), 4) << key;
        EXPECT_EQ(uint32_t(c), 0x80FF0000u) << key;
    }
    GPoint p;
    EXPECT_EQ(store.ReadPos("P1", p, GPoint()), 2);
    EXPECT_EQ(p, GPoint(3, 4));
    GVector v;
    EXPECT_EQ(store.ReadVector("V1", v, GVector()), 3);
    EXPECT_EQ(v.z, 3.0f);
}

TEST_F(Properties, UnparsableTextFallsBackAsEachReaderSays) {
    WriteFile("bad.gui",
              "[s]\r\n"
              "Int=abc\r\n"
              "Hex=zz\r\n"
              "Rect=[1, 2]\r\n"
              "Color=[256, 511, -1\r\n"
              "Junk=junk\r\n"
              "Empty=\r\n");
    GPropertyStore store(GUIStr("bad.gui"));
    store.SelectSection("s");
    int32_t i = 9;
    // Returns 1 because the key has text, even though no digit could be read; the default of 5 is
    // not used.
    EXPECT_EQ(store.ReadInt("Int", i, 5), 1);
    EXPECT_EQ(i, 0);  // atoi rules
    uint32_t h = 9;
    // Unlike ReadInt, a failed hex scan counts as not found and yields the default.
    EXPECT_EQ(store.ReadHex("Hex", h, 0x55), 0);
    EXPECT_EQ(h, 0x55u);
    GRect r(7, 7, 7, 7);
    // The result is the number of fields scanned. Callers that need a full rectangle must check
    // for 4, since a partial one is not replaced by the default.
    EXPECT_EQ(store.ReadRect("Rect", r, GRect()), 2);
    EXPECT_EQ(r, GRect(1, 2, 7, 7));  // unscanned fields keep their values
    GColor c(0x000000AAu);
    EXPECT_EQ(store.ReadColor("Color", c, GColor()), 3);
    // 256 is 0x100 and becomes 00, 511 is 0x1FF and becomes FF, -1 becomes FF; the missing fourth
    // number leaves AA in place.
    EXPECT_EQ(uint32_t(c), 0x00FFFFAAu);  // each number cut to 8 bits; blue kept
    GPoint p(1, 1);
    // 0 has two meanings for the bracketed readers: here the key exists but nothing could be
    // scanned, so the point keeps its old value, whereas an absent key sets the default.
    EXPECT_EQ(store.ReadPos("Junk", p, GPoint()), 0);
    EXPECT_EQ(p, GPoint(1, 1));
    // An empty value is an absent key for every reader.
    int32_t e = 9;
    EXPECT_EQ(store.ReadInt("Empty", e, 3), 0);
    EXPECT_EQ(e, 3);
    GUIStr out;
    EXPECT_EQ(store.GetWithDefault("Empty", GUIStr("dflt"), out), 0);
    EXPECT_EQ(Str(out), "dflt");
    EXPECT_EQ(store.GetWithDefault("Junk", GUIStr("dflt"), out), 4);
    EXPECT_EQ(Str(out), "junk");
}

TEST_F(Properties, ReadCharsFollowsStrncpy) {
    WriteFile("chars.gui", "[s]\r\nName=abcdef\r\n");
    GPropertyStore store(GUIStr("chars.gui"));
    store.SelectSection("s");
    char buf[8];
    // The filler shows which bytes the call wrote and whether it added a terminator.
    memset(buf, 'x', sizeof buf);
    // The size equals the characters copied, so "abcd" fills it and the byte after it stays 'x'.
    // Callers must terminate the buffer themselves when the result equals the size.
    EXPECT_EQ(store.ReadChars("Name", buf, 4, "zz"), 4);
    EXPECT_EQ(std::string(buf, 5), "abcdx");  // filled: no terminator
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(store.ReadChars("Name", buf, 8, "zz"), 6);
    EXPECT_STREQ(buf, "abcdef");
    memset(buf, 'x', sizeof buf);
    // The default is copied, but the result is 0 and not its length.
    EXPECT_EQ(store.ReadChars("None", buf, 8, "zz"), 0);
    EXPECT_STREQ(buf, "zz");
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(store.ReadChars("None", buf, 8, nullptr), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(store.ReadChars("Name", nullptr, 8, "zz"), 0);
}

// ---------------------------------------------------------------- store rules

TEST_F(Properties, SetCreatesTheSectionAndOnlyFlushOrDestructionSave) {
    {
        GPropertyStore store(GUIStr("save.gui"));
        // Null because the file has no such section yet. The name is still remembered, and the
        // first write creates the section under it.
        EXPECT_EQ(store.SelectSection("panel.GWidget"), nullptr);
        EXPECT_EQ(store.WriteInt("A", 1, 0), 1);
        EXPECT_NE(store.GetCurrentSection(), nullptr);
        EXPECT_EQ(store.IsDirty(), 1);
        EXPECT_EQ(store.GetFile()->mDirty, 1);
        EXPECT_EQ(FileText("save.gui"), "");  // Set only marks
        EXPECT_EQ(store.Flush(), 1);
        EXPECT_EQ(store.IsDirty(), 0);
        EXPECT_EQ(store.GetFile()->mDirty, 0);
        EXPECT_EQ(store.Flush(), 0);  // nothing to save
        // Left without a Flush on purpose, so that B can reach the file only through the
        // destructor.
        EXPECT_EQ(store.WriteInt("B", 2, 0), 1);
    }
    // Keys keep the order in which they were written, and a section ends with two empty lines.
    EXPECT_EQ(FileText("save.gui"), "[panel.GWidget]\r\nA=1\r\nB=2\r\n\r\n\r\n");
}

TEST_F(Properties, StructuralOperationsSaveAtOnce) {
    WriteFile("struct.gui", "[a]\r\nK1=1\r\nK2=2\r\n\r\n[b]\r\nK=3\r\n");
    GPropertyStore store(GUIStr("struct.gui"));
    EXPECT_EQ(store.GetSectionCount(), 2u);
    EXPECT_EQ(Str(store.GetSectionName(1)), "b");
    // An index past the end gives an empty name.
    EXPECT_TRUE(store.GetSectionName(5).IsEmpty());
    ASSERT_NE(store.SelectSection("a"), nullptr);
    EXPECT_EQ(Str(store.GetKeyName(1)), "K2");
    EXPECT_EQ(Str(store.GetValue(1)), "2");
    EXPECT_EQ(store.DeleteKey("K1"), 1);
    // Saved without a Flush. The whole file is written anew, so the single empty line between the
    // sections becomes two.
    EXPECT_EQ(FileText("struct.gui"), "[a]\r\nK2=2\r\n\r\n\r\n[b]\r\nK=3\r\n\r\n\r\n");
    EXPECT_EQ(store.RenameSection("b"), 0);  // taken
    EXPECT_EQ(store.RenameSection("c"), 1);
    // The selection follows the section to its new name.
    EXPECT_EQ(Str(store.GetCurrentSectionName()), "c");
    EXPECT_EQ(store.HasSection("a"), 0);
    EXPECT_EQ(store.HasSection("c"), 1);
    // Takes no name: it removes the selected section, and afterwards none is selected.
    EXPECT_EQ(store.DeleteSection(), 1);
    EXPECT_EQ(store.GetCurrentSection(), nullptr);
    EXPECT_EQ(FileText("struct.gui"), "[b]\r\nK=3\r\n\r\n\r\n");
    EXPECT_EQ(store.ClearAll(), 1);
    EXPECT_EQ(store.GetSectionCount(), 0u);
    // ClearAll has already saved, so nothing is left for the destructor to write.
    EXPECT_EQ(store.IsDirty(), 0);
}

TEST_F(Properties, StoresOnOneFileShareItsParsedCopy) {
    GPropertyStore a(GUIStr("Shared.gui"));
    GPropertyStore b(GUIStr("SHARED.GUI"));
    EXPECT_EQ(a.GetFile(), b.GetFile());
    a.SelectSection("s");
    a.WriteInt("K", 12, 0);
    b.SelectSection("s");
    int32_t v = 0;
    // a has not flushed, so the value can reach b only through the shared copy in memory.
    EXPECT_EQ(b.ReadInt("K", v, 0), 1);
    EXPECT_EQ(v, 12);
    // A section removed through one store is forgotten by the other.
    EXPECT_EQ(a.DeleteSection(), 1);
    // b had selected the section that a has just removed, so it must not use what it found earlier
    // and gives the default instead.
    EXPECT_EQ(b.ReadInt("K", v, 3), 0);
    EXPECT_EQ(b.GetKeyCount(), 0u);
    EXPECT_EQ(b.WriteInt("K", 4, 0), 1);  // makes the section again
    EXPECT_EQ(a.HasSection("s"), 1);
}

TEST_F(Properties, ReadOnlyFilesAndMissingFilesRefuseWrites) {
    WriteFile("ro.gui", "[s]\r\nK=1\r\n");
    // The mode is changed before the store is opened, so the store finds the file read-only from
    // the start.
    ASSERT_EQ(chmod((dir + "/ro.gui").c_str(), 0444), 0);
    GPropertyStore store(GUIStr("ro.gui"));
    store.SelectSection("s");
    EXPECT_EQ(store.IsReadOnly(), 1);
    EXPECT_EQ(store.WriteInt("K", 2, 0), 0);
    EXPECT_EQ(store.DeleteKey("K"), 0);
    EXPECT_EQ(store.DeleteSection(), 0);
    EXPECT_EQ(store.ClearAll(), 0);
    EXPECT_EQ(store.RenameSection("t"), 0);
    int32_t v = 0;
    // Reading still works, and the old value shows that the refused write and deletes left the
    // copy in memory alone too.
    EXPECT_EQ(store.ReadInt("K", v, 0), 1);
    EXPECT_EQ(v, 1);

    // A store without a file name has no file at all.
    GPropertyStore none{GUIStr()};
    EXPECT_EQ(none.GetFile(), nullptr);
    // Having no file counts as read-only, so writes are refused and reads give their default.
    EXPECT_EQ(none.IsReadOnly(), 1);
    none.SelectSection("s");
    EXPECT_EQ(none.WriteInt("K", 2, 0), 0);
    EXPECT_EQ(none.ReadInt("K", v, 8), 0);
    EXPECT_EQ(v, 8);
    EXPECT_EQ(none.GetSectionCount(), 0u);
    EXPECT_EQ(none.Flush(), 0);
}

}  // namespace
