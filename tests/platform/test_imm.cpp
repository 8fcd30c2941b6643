// The input-method stand-in headless: SDL's text-editing and text-input
// events come out of the pump as the composition messages of a window whose
// context is open, the message hook sees what the pump takes, and the
// candidate list, open status and code pages answer as their callers expect.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/imm.h"
#include "platform/window.h"

namespace {

// Hands each message to DefWindowProcA. The tests read the queue through Take and dispatch
// nothing, so the window needs no handling of its own.
LRESULT plainProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

// Holds just the parts of a message that the tests compare. The order matters, because expected
// rows are written as braced lists of message, wparam and lparam.
struct Seen {
    uint32_t message;
    WPARAM wparam;
    LPARAM lparam;
};

// Filled by recordHook and emptied in TearDown, so that the counts in one test don't include
// messages from an earlier one.
std::vector<Seen> gHooked;

LRESULT recordHook(int code, WPARAM wparam, LPARAM lparam);
// Zero means no hook is installed. TearDown unhooks whatever is left here, so a test that unhooks
// by itself has to set this back to 0.
HHOOK gHook = 0;

// For a WH_GETMESSAGE hook, lparam is the address of the MSG being taken. Its fields are copied,
// because the struct belongs to the caller of the pump and may be filled again with the next
// message.
LRESULT recordHook(int code, WPARAM wparam, LPARAM lparam) {
    const MSG* m = reinterpret_cast<const MSG*>(lparam);
    gHooked.push_back({m->message, m->wParam, m->lParam});
    return CallNextHookEx(gHook, code, wparam, lparam);
}

// Gives each test a fresh window and an empty message queue. Tests push SDL events with Edit and
// Commit, then collect the resulting messages with Take; a test that needs composition messages
// calls OpenContext first.
class ImmTest : public ::testing::Test {
protected:
    void SetUp() override {
        IMM_reset();
        WNDCLASSA cls{0, plainProc, "imm test"};
        RegisterClassA(&cls);
        mWindow = CreateWindowExA(0, "imm test", "imm", WS_CAPTION, 0, 0, 320, 200);
        ASSERT_NE(mWindow, 0u);
        // Throws away whatever creating the window has queued, so the first Take in a test returns
        // only what that test caused.
        Take();
    }
    void TearDown() override {
        // The hook goes before the queue is drained below; otherwise recordHook would add those
        // messages to gHooked after it was cleared.
        if (gHook) UnhookWindowsHookEx(gHook);
        gHook = 0;
        gHooked.clear();
        DestroyWindow(mWindow);
        Take();
        UnregisterClassA("imm test");
        IMM_reset();
    }

    // Associates a new context with the window and opens it, since a context is closed when made.
    // The final Take drops any messages this causes, such as a change notice, so they don't mix
    // with those under test.
    HIMC OpenContext() {
        HIMC c = ImmCreateContext();
        ImmAssociateContext(mWindow, c);
        ImmSetOpenStatus(c, true);
        Take();
        return c;
    }

    // Empties the queue and returns the messages in the order they were taken. Zero for the window
    // and for both range ends means no filter, and PeekMessageA returns false on an empty queue
    // instead of waiting, so the loop ends.
    static std::vector<Seen> Take() {
        std::vector<Seen> out;
        MSG m;
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) out.push_back({m.message, m.wParam, m.lParam});
        return out;
    }

    // Queues an editing event as an input method would send it while text is still being composed.
    // The cursor counts characters, not bytes: "한" takes three bytes in UTF-8 but gives a start of
    // 1. Nothing becomes a window message until the pump runs, usually through Take.
    void Edit(const char* text, int start = -1) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTEDITING;
        e.edit.windowID = mWindow;
        // Cuts text that is too long for the event's fixed array and still ends it with a null.
        SDL_strlcpy(e.edit.text, text, sizeof e.edit.text);
        // SDL's cursor: after the last character unless told.
        e.edit.start = start >= 0 ? start : int(SDL_utf8strlen(text));
        e.edit.length = 0;
        // SDL_PushEvent returns 1 when the event is queued, 0 when a filter drops it and a
        // negative number on error. A failed ASSERT leaves only this helper; the calling test goes
        // on.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // Queues finished text, which either ends a composition or arrives as plain typing when there
    // is none.
    void Commit(const char* text) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = mWindow;
        SDL_strlcpy(e.text.text, text, sizeof e.text.text);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    HWND mWindow = 0;
};

// The lparam expected while a composition is in progress. The finished character carries
// GCS_RESULTSTR alone, which is how the rows below tell the two apart.
constexpr LPARAM kOpen = GCS_COMPSTR | CS_INSERTCHAR | CS_NOMOVECARET;

// Each row: what SDL says, then the messages that must come out.
struct EditCase {
    const char* name;
    std::vector<std::pair<bool, const char*>> events;  // false: editing, true: committed
    std::vector<Seen> expected;
};

// The rows share one window and one context, so each must end with no composition left open.
// Otherwise the next row would lack its WM_IME_STARTCOMPOSITION. In the longer commit, "글 " gives
// 0xAE00 as the result, then the end message, and only then the space as WM_CHAR.
TEST_F(ImmTest, EditingEventsBecomeCompositionMessages) {
    const std::vector<EditCase> cases = {
        {"three strokes and a commit",
         {{false, "ㅎ"}, {false, "하"}, {false, "한"}, {true, "한"}},
         {{WM_IME_STARTCOMPOSITION, 0, 0},
          {WM_IME_COMPOSITION, 0x314E, kOpen},
          {WM_IME_COMPOSITION, 0xD558, kOpen},
          {WM_IME_COMPOSITION, 0xD55C, kOpen},
          {WM_IME_COMPOSITION, 0xD55C, GCS_RESULTSTR},
          {WM_IME_ENDCOMPOSITION, 0, 0}}},
        {"emptied composition is cancelled",
         {{false, "ㄱ"}, {false, ""}},
         {{WM_IME_STARTCOMPOSITION, 0, 0}, {WM_IME_COMPOSITION, 0x3131, kOpen}, {WM_IME_ENDCOMPOSITION, 0, 0}}},
        {"a longer commit finishes with typed characters",
         {{false, "글"}, {true, "글 "}},
         {{WM_IME_STARTCOMPOSITION, 0, 0},
          {WM_IME_COMPOSITION, 0xAE00, kOpen},
          {WM_IME_COMPOSITION, 0xAE00, GCS_RESULTSTR},
          {WM_IME_ENDCOMPOSITION, 0, 0},
          {WM_CHAR, ' ', 1}}},
        {"text without a composition is typed", {{true, "a"}}, {{WM_CHAR, 'a', 1}}},
        {"an empty edit without a composition says nothing", {{false, ""}}, {}},
    };
    OpenContext();
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All events of a row are queued before the single Take, so the pump has to keep their
        // order by itself.
        for (const auto& [committed, text] : c.events) committed ? Commit(text) : Edit(text);
        const std::vector<Seen> got = Take();
        // Stops here on a different count, because the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].message, c.expected[i].message);
            EXPECT_EQ(got[i].wparam, c.expected[i].wparam);
            // The low 16 bits of a WM_CHAR lparam are the repeat count. The bits above describe
            // the key, so they are left out of the comparison.
            if (got[i].message == WM_CHAR)
                EXPECT_EQ(got[i].lparam & 0xFFFF, c.expected[i].lparam);
            else
                EXPECT_EQ(got[i].lparam, c.expected[i].lparam);
        }
    }
}

// The pass without a context must come first, since the association made in the second pass stays
// with the window. In both passes the edit yields nothing and the commit yields one WM_CHAR with
// the whole UTF-16 unit 0xD55C, not three UTF-8 bytes.
TEST_F(ImmTest, ClosedOrMissingContextGetsCommittedTextOnly) {
    for (bool withContext : {false, true}) {
        SCOPED_TRACE(withContext);
        if (withContext) ImmAssociateContext(mWindow, ImmCreateContext());  // closed when made
        Edit("한");
        Commit("한");
        const std::vector<Seen> got = Take();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, WM_CHAR);
        EXPECT_EQ(got[0].wparam, 0xD55Cu);
    }
}

// Both ways of ending a composition drop its text: no GCS_RESULTSTR message appears, only the end
// message.
TEST_F(ImmTest, CancelAndClosingEndTheComposition) {
    const HIMC c = OpenContext();
    Edit("하");
    Take();
    EXPECT_TRUE(ImmNotifyIME(c, NI_COMPOSITIONSTR, CPS_CANCEL, 0));
    std::vector<Seen> got = Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_IME_ENDCOMPOSITION);
    // Nothing composed: nothing to end.
    EXPECT_TRUE(ImmNotifyIME(c, NI_COMPOSITIONSTR, CPS_CANCEL, 0));
    EXPECT_TRUE(Take().empty());

    // Composes again, because the cancel left nothing open. Closing must end the composition
    // before it announces the new status, so the order of the two messages is checked.
    Edit("하");
    Take();
    EXPECT_TRUE(ImmSetOpenStatus(c, false));
    got = Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, WM_IME_ENDCOMPOSITION);
    EXPECT_EQ(got[1].message, WM_IME_NOTIFY);
    EXPECT_EQ(got[1].wparam, WPARAM(IMN_SETOPENSTATUS));
    EXPECT_FALSE(ImmGetOpenStatus(c));
}

TEST_F(ImmTest, OpenStatusConversionModeAndEnglishHotKey) {
    const HIMC c = OpenContext();
    // Starting at 99 shows that the call really writes both values, as neither expected result is
    // 99.
    uint32_t conversion = 99, sentence = 99;
    ASSERT_TRUE(ImmGetConversionStatus(c, &conversion, &sentence));
    EXPECT_EQ(conversion, uint32_t(IME_CMODE_NATIVE));
    EXPECT_EQ(sentence, 0u);
    // The English hot key closes the context and turns its conversion mode from native to
    // alphanumeric.
    EXPECT_TRUE(ImmSimulateHotKey(mWindow, IME_KHOTKEY_ENGLISH));
    EXPECT_FALSE(ImmGetOpenStatus(c));
    ASSERT_TRUE(ImmGetConversionStatus(c, &conversion, &sentence));
    EXPECT_EQ(conversion, uint32_t(IME_CMODE_ALPHANUMERIC));
    // Dissociated: the window has no context, the context stays.
    EXPECT_EQ(ImmAssociateContext(mWindow, 0), c);
    EXPECT_EQ(ImmGetContext(mWindow), 0u);
    EXPECT_FALSE(ImmSimulateHotKey(mWindow, IME_KHOTKEY_ENGLISH));
    // The hot key left the context closed. Opening it again means that the false status after
    // ImmDestroyContext comes from the destruction and not from the earlier closing. It also shows
    // that the handle works with no window attached.
    EXPECT_TRUE(ImmSetOpenStatus(c, true));
    EXPECT_TRUE(ImmDestroyContext(c));
    EXPECT_FALSE(ImmGetOpenStatus(c));
    EXPECT_FALSE(ImmDestroyContext(c));
}

// Follows the usual two-step call: a null buffer asks for the size, then a buffer of that size
// gets the list. The list exists only while something is composed.
TEST_F(ImmTest, CandidateListHoldsTheCompositionInTheWindowsLayout) {
    const HIMC c = OpenContext();
    EXPECT_EQ(ImmGetCandidateListW(c, 0, nullptr, 0), 0u) << "nothing composed";
    Edit("한");
    Take();
    const uint32_t need = ImmGetCandidateListW(c, 0, nullptr, 0);
    // The header is seven 32-bit fields, the single offset included, which makes 28 bytes. The
    // text adds 4: one UTF-16 unit for the character and one for the ending null.
    ASSERT_EQ(need, 28u + 4u);
    // Built of 32-bit words so that the list's fields are aligned. For 32 bytes this gives 9
    // words, one more than needed.
    std::vector<uint32_t> buffer(need / 4 + 1);
    auto* list = reinterpret_cast<CANDIDATELIST*>(buffer.data());
    EXPECT_EQ(ImmGetCandidateListW(c, 0, list, need - 1), 0u) << "short buffer";
    ASSERT_EQ(ImmGetCandidateListW(c, 0, list, need), need);
    EXPECT_EQ(list->dwSize, need);
    EXPECT_EQ(list->dwCount, 1u);
    EXPECT_EQ(list->dwSelection, 0u);
    // Must hold before the text is read, because the pointer below uses the same 28 bytes.
    ASSERT_EQ(list->dwOffset[0], 28u);
    const char16_t* first = reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(list) + 28);
    EXPECT_EQ(first[0], u'한');
    EXPECT_EQ(first[1], 0);
    EXPECT_EQ(ImmGetCandidateListA(c, 0, nullptr, 0), 0u) << "not in 8 bits";
    EXPECT_EQ(ImmGetCandidateListW(c, 1, nullptr, 0), 0u) << "one list only";
    // Commits a different character from the composed one; the list must vanish all the same.
    Commit("韓");
    Take();
    EXPECT_EQ(ImmGetCandidateListW(c, 0, nullptr, 0), 0u) << "gone with the composition";
}

TEST_F(ImmTest, GetMessageHookSeesEveryTakenMessageInOrder) {
    gHook = SetWindowsHookExA(WH_GETMESSAGE, recordHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(gHook, 0u);
    // A thread id other than the current one is refused with 0. The result isn't stored, so gHook
    // keeps the handle of the hook that was installed.
    EXPECT_EQ(SetWindowsHookExA(WH_GETMESSAGE, recordHook, nullptr, GetCurrentThreadId() + 1), 0u);
    PostMessageA(mWindow, WM_USER, 1, 2);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(gHooked.empty()) << "a look is not a take";
    Take();
    ASSERT_EQ(gHooked.size(), 1u);
    EXPECT_EQ(gHooked[0].message, WM_USER);
    EXPECT_TRUE(UnhookWindowsHookEx(gHook));
    EXPECT_FALSE(UnhookWindowsHookEx(gHook));
    // The handle is already spent, so TearDown must not pass it to UnhookWindowsHookEx again.
    gHook = 0;
    // This message is taken with no hook in place, so the count stays at 1.
    PostMessageA(mWindow, WM_USER, 1, 2);
    Take();
    EXPECT_EQ(gHooked.size(), 1u);
}

TEST(ImmCodePages, ConversionTable) {
    struct Row {
        uint32_t page;
        std::string bytes;
        std::u16string expected;  // empty: refused
    };
    // Byte 0x80 in page 1252 is the euro sign, while 0x81 has no character there and is refused.
    // Page 949 takes the ASCII pair but refuses the two-byte character.
    const Row rows[] = {
        {1252, "A\xE9", u"A\u00E9"},
        {1252, "\x80", u"\u20AC"},
        {1252, "\x81", u""},
        {949, "Az", u"Az"},
        {949, "\xC7\xD1", u""},
        {65001, "\xED\x95\x9C", u""},  // only the game's own pages
        {437, "A", u""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bytes);
        char16_t out[8] = {};
        const int n = MultiByteToWideChar(r.page, 0, r.bytes.data(), int(r.bytes.size()), out, 8);
        // The return value is the number of UTF-16 units written. A refusal returns 0, which makes
        // an empty string and so matches an empty expected value.
        EXPECT_EQ(std::u16string(out, size_t(n)), r.expected);
    }
    char page[8];
    // The returned length includes the ending null: "949" gives 4 and "1252" gives 5.
    EXPECT_EQ(GetLocaleInfoA(LANG_KOREAN, LOCALE_IDEFAULTANSICODEPAGE, page, 8), 4);
    EXPECT_STREQ(page, "949");
    EXPECT_EQ(GetLocaleInfoA(LANG_ENGLISH_US, LOCALE_IDEFAULTANSICODEPAGE, page, 8), 5);
    EXPECT_STREQ(page, "1252");
    EXPECT_EQ(ImmGetProperty(GetKeyboardLayout(0), IGP_PROPERTY) & IME_PROP_UNICODE, uint32_t(IME_PROP_UNICODE));
}

}  // namespace
