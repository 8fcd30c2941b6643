/*
 * Exercises start-up and failure handling: splitting the command line, picking start-up error
 * texts, the assert box, exception reports and the cursor counter. Much of this runs on
 * process-wide state such as BreakOnAssert, CrashReport and the message box hook, so a test sets
 * what it depends on before the call. A recording hook stands in for the real box, which lets a
 * test choose the answer and read what was shown. Deliberate faults run under CRASH_guard with
 * ReportException as the filter, and the fatal assert runs in a child process.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "Source/Core/Main/GameMain.h"
#include "Source/Core/StartupMessages.h"
#include "platform/crash.h"
#include "platform/msgbox.h"

// The program name takes slot 0, so w0 to w98 fill slots 1 to 99 and the other 21 words are
// dropped. The array has one slot more than the cap because a null pointer follows the last
// argument.
TEST(CommandLine, SplitsAtWhiteSpaceUpToOneHundredEntries) {
    std::string line;
    for (int i = 0; i < 120; ++i) line += "w" + std::to_string(i) + " ";
    char* argv[kMaxArguments + 1];
    int argc = SplitCommandLine(&line[0], "/game/qrz", argv);
    EXPECT_EQ(argc, 100);
    EXPECT_STREQ(argv[0], "/game/qrz");
    EXPECT_STREQ(argv[1], "w0");
    EXPECT_STREQ(argv[99], "w98");
    EXPECT_EQ(argv[100], nullptr);
}

// White space at the very start closes an empty word, so the switches begin at index 2, not 1. The
// tab and space between them count as one separator, and trailing blanks add nothing.
TEST(CommandLine, LeadingSpaceAndEmptyLineGiveAnEmptyFirstArgument) {
    std::string a = "  -nomovie\t -nofrontend  ";
    char* argv[kMaxArguments + 1];
    int argc = SplitCommandLine(&a[0], "m", argv);
    ASSERT_EQ(argc, 4);
    EXPECT_STREQ(argv[1], "");
    EXPECT_STREQ(argv[2], "-nomovie");
    EXPECT_STREQ(argv[3], "-nofrontend");

    std::string e;
    argc = SplitCommandLine(&e[0], "m", argv);
    ASSERT_EQ(argc, 2);
    EXPECT_STREQ(argv[1], "");
}

TEST(StartupMessages, CodesPickTheirRows) {
    const std::u16string corrupt = FindStartupMessage("kErrCorruptFiles")->text[0];
    EXPECT_EQ(std::u16string(StartupErrorText(1, 3)), u"Unknown problem initializing graphics.");
    EXPECT_EQ(std::u16string(StartupErrorText(1, 6)), u"Unknown problem initializing graphics.");
    EXPECT_EQ(std::u16string(StartupErrorText(2, 0)), FindStartupMessage("kErrNotSetGraphUnknown")->text[0]);
    EXPECT_EQ(std::u16string(StartupErrorText(5, 0)), FindStartupMessage("kErr300MBRequired")->text[0]);
    EXPECT_EQ(std::u16string(StartupErrorText(6, 0)), corrupt);
    EXPECT_EQ(std::u16string(StartupErrorText(7, 0)), corrupt);
    EXPECT_EQ(std::u16string(StartupErrorText(9, 0)), corrupt);
    // Just the opening quotation mark is checked here, not the wording of the row.
    EXPECT_EQ(std::u16string(StartupErrorText(8, 2)).substr(0, 1), u"\"");
    EXPECT_EQ(std::u16string(StartupErrorCaption(6)), u"Tarvex Brakhan 2 오류");
    EXPECT_EQ(FindStartupMessage("kErrDX81Required")->number, 151640);
    // Stored as the two characters backslash and n.
    EXPECT_NE(std::u16string(FindStartupMessage("kErrNotEnoughFreeSpace")->text[0]).find(u"\\n"), std::u16string::npos);
}

namespace {
std::string gBoxText, gBoxCaption;
uint32_t gBoxStyle;
int gBoxAnswer = IDIGNORE;
// Copies both strings, so they can be read after the hook has returned, and answers with
// gBoxAnswer in the user's place.
int recordBox(const char* text, const char* caption, uint32_t style) {
    gBoxText = text;
    gBoxCaption = caption;
    gBoxStyle = style;
    return gBoxAnswer;
}
}  // namespace

TEST(AssertBox, HookShowsTheMessageVerbatimAndIgnoreContinues) {
    MSGBOX_sethook(recordBox);
    BreakOnAssert = false;
    AssertionFile = "track.cpp";
    AssertionLine = 42;
    gBoxAnswer = IDIGNORE;
    // The message has percent signs of its own. It goes in as the argument of "%s" and must not be
    // taken as a format again.
    GameAssertHook("%s", "100% broken %d");
    EXPECT_EQ(gBoxCaption, "VQAssert - Assertion Failed");
    EXPECT_EQ(gBoxText, "Assert:\t\nFile:\ttrack.cpp\nLine:\t42\nInfo:\t100% broken %d\n(Press Retry to debug the application)");
    // The low four bits of the style hold the button set; icon and other flags lie above them.
    EXPECT_EQ(gBoxStyle & 0xF, uint32_t(MB_ABORTRETRYIGNORE));
    MSGBOX_sethook(nullptr);
}

TEST(AssertBox, AbortEndsTheProcessWithAFailureCode) {
    EXPECT_EXIT(
        {
            MSGBOX_sethook([](const char*, const char*, uint32_t style) { return MSGBOX_defaultanswer(style); });
            BreakOnAssert = false;
            GameAssertHook("%s", "fatal");
        },
        ::testing::ExitedWithCode(kExitAssertAbort), "");
}

namespace {
// Address 16 lies in the lowest page, which is normally unmapped; volatile keeps the store from
// being optimised away.
void crashNow(void*) {
    volatile int* p = reinterpret_cast<volatile int*>(uintptr_t(16));
    *p = 1;
}
void divideNow(void*) { raise(SIGFPE); }
}  // namespace

TEST(CrashReport, AccessViolationIsReportedAndTheGuardReturns) {
    BreakOnAssert = false;
    // Emptied first, so text from an earlier report cannot satisfy the checks below.
    memset(CrashReport, 0, sizeof CrashReport);
    EXPECT_FALSE(CRASH_guard(crashNow, nullptr, ReportException));
    std::string report = CrashReport;
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(report.rfind("(Hit Cntrl-C to copy this info to the clipboard)\n\nThe thread attempted to read from", 0), 0u);
    EXPECT_NE(report.find("\n Version: 225"), std::string::npos);
    EXPECT_NE(report.find("\n RIP = 0x"), std::string::npos);
    EXPECT_NE(report.find("  RDI = 0x"), std::string::npos);
}

TEST(CrashReport, UnknownCodesAreNamedByNumber) {
    CrashInfo info{};
    info.code = 0xE0001234u;
    BreakOnAssert = false;
    EXPECT_EQ(ReportException(&info), CRASH_EXECUTE_HANDLER);
    EXPECT_NE(std::string(CrashReport).find(" unknown exception code 0xE0001234"), std::string::npos);
    info.code = EXC_BREAKPOINT;
    EXPECT_EQ(ReportException(&info), CRASH_CONTINUE_EXECUTION);
    BreakOnAssert = true;
    EXPECT_EQ(ReportException(&info), CRASH_CONTINUE_SEARCH);
    BreakOnAssert = false;
    EXPECT_FALSE(CRASH_guard(divideNow, nullptr, ReportException));
}

// A second hide must leave the counter at -1 instead of stepping to -2, or one later show would
// not bring the cursor back.
TEST(Cursor, DrivesTheDisplayCounterToExactlyZeroOrMinusOne) {
    HideMouseCursor();
    EXPECT_EQ(CursorDisplayCounter(), -1);
    HideMouseCursor();
    EXPECT_EQ(CursorDisplayCounter(), -1);
    ShowMouseCursor(true);
    EXPECT_EQ(CursorDisplayCounter(), 0);
    HideMouseCursor();
    RestoreMouseCursor();  // the remembered value is "shown"
    EXPECT_EQ(CursorDisplayCounter(), 0);
}
