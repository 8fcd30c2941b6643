// Class, event and message registries, name splitting, and the flag and
// enumeration texts of layout files (including texts too long to accept).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestHeap.h"

#include "gui/GClassRegistry.h"
#include "gui/GClassRegistryTestSeam.h"
#include "gui/GFlagText.h"
#include "gui/GListItem.h"
#include "gui/GMemBlock.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "tests/support/PrintCapture.h"

namespace {

int gFactoryCalls = 0;
void* gFactoryArgument = nullptr;
// Just the addresses of these matter: each factory returns a different one cast to GUI*, which
// tells a test which factory ran. They are not GUI objects, so the pointers must not be
// dereferenced.
int gMarkerA, gMarkerOld, gMarkerNew;

GUI* MakeA(void* argument) {
    ++gFactoryCalls;
    gFactoryArgument = argument;
    return reinterpret_cast<GUI*>(&gMarkerA);
}
GUI* MakeOld(void*) {
    ++gFactoryCalls;
    return reinterpret_cast<GUI*>(&gMarkerOld);
}
GUI* MakeNew(void*) {
    ++gFactoryCalls;
    return reinterpret_cast<GUI*>(&gMarkerNew);
}

// Registered by each test, as a program registers its list at start-up.
GClassEntry gClassA("TestPanel", MakeA, "GWidget");
GClassEntry gClassOld("TestTwice", MakeOld, nullptr);
GClassEntry gClassNew("TestTwice", MakeNew, "TestPanel");
GMessageEntry gMessage("TESTMESSAGE");

const GUIHostCallbacks kRegistryHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

class ClassRegistry : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, so no test runs without the heap or an initialised
    // toolkit. The classes are registered after GUI_Init, anew for every test, and gClassNew comes
    // last because the later of two equal names has to win.
    void SetUp() override {
        ASSERT_TRUE(testheap::Ensure());
        ASSERT_EQ(GUI_Init(&kRegistryHost, 1 << 20, nullptr, GUI_VERSION), 0);
        for (GClassEntry* c : {&gClassA, &gClassOld, &gClassNew}) GUI_RegisterClass(c);
        gFactoryCalls = 0;
    }
    void TearDown() override { EXPECT_EQ(GUI_Shutdown(), 0); }
};

std::string RegistryText(const GUIStr& s) { return s.GetNarrow() ? s.GetNarrow() : ""; }

TEST_F(ClassRegistry, EventsByNameAndNumber) {
    EXPECT_EQ(GUI_GetEventId("GEVENT_IDLE"), 21);
    EXPECT_EQ(GUI_GetEventId("GEVENT_SETCURSOR"), 1);
    EXPECT_EQ(GUI_GetEventId("MEVENT_UPDATEMENUITEM"), 92);
    EXPECT_EQ(GUI_GetEventId("gevent_idle"), 0);
    EXPECT_EQ(GUI_GetEventId("GEVENT_NOSUCH"), 0);
    EXPECT_EQ(GUI_GetEventId(""), 0);
    EXPECT_EQ(GUI_GetEventId(nullptr), 0);
    EXPECT_EQ(GUI_GetEventName(93), nullptr);
    EXPECT_EQ(GUI_GetEventName(0), nullptr);
    EXPECT_STREQ(GUI_GetEventName(GEVENT_COMMAND), "GEVENT_COMMAND");
    EXPECT_STREQ(GUI_GetEventName(WEVENT_ACCEPT), "WEVENT_ACCEPT");
    EXPECT_STREQ(GUI_GetEventName(SLEVENT_SLIDERCHANGED), "SLEVENT_SLIDERCHANGED");
    // Numbers start at 1 because 0 is the answer for an unknown name. Going from number to name
    // and back also shows that no two events share a name: one of the pair would come back with
    // the wrong number. The ASSERT ends the test before a null name is used.
    for (int n = 1; n <= GEVENT_COUNT; ++n) {
        const char* name = GUI_GetEventName(n);
        ASSERT_NE(name, nullptr) << n;
        EXPECT_EQ(GUI_GetEventId(name), n) << name;
    }
}

TEST_F(ClassRegistry, CreateClassByName) {
    int argument = 0;
    EXPECT_EQ(GUI_CreateClass("TestPanel", &argument), reinterpret_cast<GUI*>(&gMarkerA));
    EXPECT_EQ(gFactoryArgument, &argument);
    EXPECT_EQ(GUI_CreateClass("TestTwice", nullptr), reinterpret_cast<GUI*>(&gMarkerNew))
        << "the most recently registered record wins";
    // One call each for TestPanel and TestTwice: the older TestTwice factory must not run as well.
    EXPECT_EQ(gFactoryCalls, 2);
    EXPECT_EQ(GUI_CreateClass("NoSuchClass", nullptr), nullptr);
    EXPECT_EQ(GUI_CreateClass("testpanel", nullptr), nullptr);
    EXPECT_EQ(GUI_CreateClass(nullptr, nullptr), nullptr);
    EXPECT_EQ(gFactoryCalls, 2) << "no factory runs for an unknown name";
    EXPECT_EQ(gClassNew.mCrc, uint32_t(GCrc::FromString("TestTwice")));
    EXPECT_STREQ(gClassNew.mParentName, "TestPanel");
}

TEST_F(ClassRegistry, EnumClassesListsEveryRecordInListOrder) {
    GListItemTable list;
    list.AddItem(GListItem("stale"));
    GUI_EnumClasses(&list);
    std::vector<std::string> names;
    for (int r = 0; r < list.GetRowCount(); ++r) names.push_back(RegistryText(list.GetItemText(r, 0)));
    std::vector<std::string> expected;
    // The linked list itself gives the expected names, so the comparison covers order and
    // duplicates and holds however many other classes are registered.
    for (GClassEntry* e = GUI_GetClassList(); e; e = e->mNext) expected.push_back(e->mName);
    EXPECT_EQ(names, expected);
    auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_EQ(std::count(names.begin(), names.end(), "stale"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "TestTwice"), 2);
    EXPECT_LT(at("TestTwice"), at("TestPanel")) << "newest first";
}

TEST_F(ClassRegistry, Messages) {
    // The test makes no call to register gMessage, so defining it has to be enough. A message
    // number is the checksum of its name, and 0 stands for no message.
    const uint32_t id = GCrc::FromString("TESTMESSAGE");
    EXPECT_EQ(GUI_GetMessageId("TESTMESSAGE"), id);
    EXPECT_EQ(GUI_GetMessageId("NOTREGISTERED"), 0u);
    EXPECT_EQ(GUI_GetMessageId(nullptr), 0u);
    EXPECT_STREQ(GUI_GetMessageName(id), "TESTMESSAGE");
    EXPECT_EQ(GUI_GetMessageName(0), nullptr);
    EXPECT_EQ(GUI_GetMessageName(id + 1), nullptr);
}

TEST_F(ClassRegistry, SplitName) {
    struct Case {
        const char* text;
        int result;
        const char *first, *second;
    };
    const Case cases[] = {
        {"Main.GInterface", 1, "Main", "GInterface"},
        {"a.b.c", 1, "a", "b.c"},
        {".x", 1, "", "x"},
        {"x.", 1, "x", ""},
        {"abc", 0, "keep", "keep"},
        {nullptr, 0, "keep", "keep"},
    };
    // Both outputs start as "keep" to tell a part that was set to empty from one left alone: ".x"
    // splits and empties first, while "abc" has no dot, returns 0 and changes neither. The split
    // is at the first dot, so "a.b.c" gives "a" and "b.c".
    for (const Case& k : cases) {
        GUIStr first("keep"), second("keep");
        EXPECT_EQ(GUI_SplitName(k.text, first, second), k.result) << (k.text ? k.text : "null");
        EXPECT_EQ(RegistryText(first), k.first);
        EXPECT_EQ(RegistryText(second), k.second);
    }
    // The longest name accepted has GUI_SPLITNAME_MAX - 1 characters. With the dot at index 10,
    // ten characters go to first and GUI_SPLITNAME_MAX - 1 - 11, that is GUI_SPLITNAME_MAX - 12,
    // to second.
    std::string longest(GUI_SPLITNAME_MAX - 1, 'n');
    longest[10] = '.';
    GUIStr first, second;
    EXPECT_EQ(GUI_SplitName(longest.c_str(), first, second), 1);
    EXPECT_EQ(second.GetLength(), GUI_SPLITNAME_MAX - 12);
    std::string overlong(5000, 'n');
    overlong[10] = '.';
    GUIStr a("keep"), b("keep");
    testsupport::WarningCapture said;
    testsupport::DeviceCapture alerts(PRINTDEV_CONSOLE, said);
    EXPECT_TRUE(said.empty()) << "names that fit are not reported";
    EXPECT_EQ(GUI_SplitName(overlong.c_str(), a, b), 0) << "too long for the name buffer: refused";
    EXPECT_EQ(RegistryText(a), "keep");
    EXPECT_EQ(said.take().size(), 1u) << "and reported";
}

// The entry with the null name ends the table. GS_TABWINDOW is 0x20000 and 0x4 together, so it
// contains the bit of GS_TAB and both names come out for 0x20004.
const GFlagEntry kStyles[] = {
    {"GS_DISABLE", 0, 0x1},    {"GS_HIDE", 0, 0x2},       {"GS_TAB", 0, 0x4},
    {"GS_MODAL", 0, 0x80},     {"GS_NOTIFY", 0, 0x200},   {"GS_TABWINDOW", 0, 0x20004},
    {"GS_SILENT", 0, 0x40000}, {nullptr, 0, 0},
};

TEST_F(ClassRegistry, FlagsToText) {
    struct Case {
        uint32_t value;
        const char* text;
    };
    // An entry is named when all its bits are set, in table order, and bits without an entry are
    // dropped: 0x84 is 0x4 plus 0x80, giving GS_TAB and GS_MODAL, but not GS_TABWINDOW, which
    // lacks 0x20000.
    const Case cases[] = {
        {0, "NULL"},
        {0x40000000, "NULL"},
        {0x4, "GS_TAB"},
        {0x20004, "GS_TAB|GS_TABWINDOW"},
        {0x84, "GS_TAB|GS_MODAL"},
        {0x40203, "GS_DISABLE|GS_HIDE|GS_NOTIFY|GS_SILENT"},
        {0x20000, "NULL"},  // only part of a combined entry
    };
    for (const Case& k : cases) EXPECT_EQ(RegistryText(GUI_FlagsToText(kStyles, k.value)), k.text) << std::hex << k.value;
}

TEST_F(ClassRegistry, TextToFlags) {
    std::string blanks249(249, ' ');
    struct Case {
        std::string text;
        uint32_t value;
    };
    // Values of the pieces between bars are combined, and unknown pieces add nothing. The limit of
    // 255 characters counts for each piece by itself: 249 blanks and the six letters of GS_TAB
    // just fit, one more blank cuts off the B, and a GS_HIDE after the bar is still found.
    const Case cases[] = {
        {" GS_TAB | GS_MODAL ", 0x84},
        {"GS_TAB|gs_modal", 0x4},
        {"NULL", 0},
        {"", 0},
        {"GS_NOSUCH|GS_HIDE", 0x2},
        {"G S_HI DE", 0x2},  // blanks inside a piece are dropped
        {"||GS_HIDE||", 0x2},
        {"GS_TABWINDOW", 0x20004},
        {blanks249 + "GS_TAB", 0x4},       // 255 characters: all looked at
        {blanks249 + " GS_TAB", 0},        // the 256th is not
        {blanks249 + " GS_TAB|GS_HIDE", 0x2},
    };
    for (const Case& k : cases) EXPECT_EQ(GUI_TextToFlags(kStyles, k.text.c_str()), k.value) << "'" << k.text << "'";
    EXPECT_EQ(GUI_TextToFlags(kStyles, nullptr), 0u);
    EXPECT_EQ(GUI_TextToFlags(nullptr, "GS_TAB"), 0u);

    // Round trips for every combination of a few entries.
    for (uint32_t v : {0x1u, 0x3u, 0x80u, 0x283u, 0x20004u, 0x40087u})
        EXPECT_EQ(GUI_TextToFlags(kStyles, RegistryText(GUI_FlagsToText(kStyles, v)).c_str()), v) << std::hex << v;
}

TEST_F(ClassRegistry, OverlongFlagTextIsRefused) {
    testsupport::WarningCapture said;
    testsupport::DeviceCapture alerts(PRINTDEV_CONSOLE, said);
    // 7 is the length of "GS_TAB|" and 8 that of "|GS_HIDE", so the whole text has
    // GUI_FLAGTEXT_MAX - 1 characters. The blank piece in the middle adds nothing: 0x4 and 0x2
    // make 0x6.
    std::string fits = "GS_TAB|" + std::string(GUI_FLAGTEXT_MAX - 1 - 7 - 8, ' ') + "|GS_HIDE";
    ASSERT_EQ(fits.size(), size_t(GUI_FLAGTEXT_MAX - 1));
    EXPECT_EQ(GUI_TextToFlags(kStyles, fits.c_str()), 0x6u);
    EXPECT_TRUE(said.take().empty()) << "a text that fits is not reported";
    // One character more than fits: 7 plus GUI_FLAGTEXT_MAX - 7. The result is 0 although GS_TAB
    // stands first, so a refused text is not evaluated in part.
    std::string overlong = "GS_TAB|" + std::string(GUI_FLAGTEXT_MAX - 7, ' ');
    EXPECT_EQ(GUI_TextToFlags(kStyles, overlong.c_str()), 0u);
    EXPECT_EQ(said.take().size(), 1u) << "a refused text is reported";
    // Far beyond any buffer: read no further than the limit, copy nothing.
    std::string huge(1 << 20, 'A');
    huge.replace(0, 7, "GS_TAB|");
    EXPECT_EQ(GUI_TextToFlags(kStyles, huge.c_str()), 0u);
    EXPECT_EQ(said.take().size(), 1u);
}

TEST_F(ClassRegistry, EnumTexts) {
    EXPECT_STREQ(GUI_EnumToText(kStyles, 0x80), "GS_MODAL");
    EXPECT_STREQ(GUI_EnumToText(kStyles, 0x8), "NULL");
    EXPECT_STREQ(GUI_EnumToText(nullptr, 0x8), "NULL");
    struct Case {
        std::string text;
        uint32_t value;
    };
    // Unlike GUI_TextToFlags, the text is one name: blanks and tabs around it are dropped, blanks
    // inside it are kept and spoil the match, and a bar does not separate names.
    const Case cases[] = {
        {"GS_MODAL", 0x80},  {"  GS_MODAL \t", 0x80}, {"GS_MODAL|GS_TAB", 0},
        {"gs_modal", 0},     {"", 0},                  {"   ", 0},
        {"GS_MO DAL", 0},    {std::string(100000, 'G'), 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(GUI_TextToEnum(kStyles, k.text.c_str()), k.value) << "'" << k.text.substr(0, 40) << "'";
    EXPECT_EQ(GUI_TextToEnum(kStyles, nullptr), 0u);
}

}  // namespace
