/*
 * Checks how the program starts up and how it fails: splitting the command line, choosing start-up
 * error texts, showing assertion boxes, reporting crashes, setting the cursor counter, tearing
 * down after a failed start, and logging damaged data. Much of this runs on process-wide state
 * such as BreakOnAssert, the message box hook, gSystemManager and the print device, so tests set
 * what they depend on first and several put it back afterwards. Code expected to end the process
 * runs inside EXPECT_EXIT, in a child process whose changes to globals don't reach the other
 * tests.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Source/Core/Main/GameMain.h"
#include "Source/Core/StartupMessages.h"
#include "Source/Core/SystemManager.h"
#include "gui/GUIStr.h"
#include "nixa/print.h"
#include "platform/crash.h"
#include "platform/msgbox.h"
#include "nixa/print_testseam.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

// The limit of 100 includes the program path in entry 0, so 120 words leave room for 99 of them,
// w0 to w98. The null pointer comes after the last entry, which is why the array is one element
// longer than the limit.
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

// White space at the start ends an empty first word, so the four entries are "m", "", "-nomovie"
// and "-nofrontend". The tab and space between the options count as one separator, and the
// trailing blanks add no entry. An empty line still yields the one empty argument.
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
    // Wrapping the texts in std::u16string makes the checks below compare characters rather than
    // pointers.
    const std::u16string corrupt = FindStartupMessage("kErrCorruptFiles")->text[0];
    EXPECT_EQ(std::u16string(StartupErrorText(1, 3)), u"Unknown problem initializing graphics.");
    EXPECT_EQ(std::u16string(StartupErrorText(1, 6)), u"Unknown problem initializing graphics.");
    EXPECT_EQ(std::u16string(StartupErrorText(2, 0)), FindStartupMessage("kErrNotSetGraphUnknown")->text[0]);
    EXPECT_EQ(std::u16string(StartupErrorText(5, 0)), FindStartupMessage("kErr300MBRequired")->text[0]);
    // Codes 6, 7 and 9 share the corrupt-files text, while 8 has a text of its own that opens with
    // a quotation mark.
    EXPECT_EQ(std::u16string(StartupErrorText(6, 0)), corrupt);
    EXPECT_EQ(std::u16string(StartupErrorText(7, 0)), corrupt);
    EXPECT_EQ(std::u16string(StartupErrorText(9, 0)), corrupt);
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
// Stands in for the message box: it copies both strings, so they can be checked after the call,
// and answers with whatever gBoxAnswer holds.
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
    // The message itself contains "%d" and must come out unchanged, which shows that text already
    // formatted is not used as a format string again.
    GameAssertHook("%s", "100% broken %d");
    EXPECT_EQ(gBoxCaption, "VQAssert - Assertion Failed");
    EXPECT_EQ(gBoxText, "Assert:\t\nFile:\ttrack.cpp\nLine:\t42\nInfo:\t100% broken %d\n(Press Retry to debug the application)");
    // The low four bits of a message box style select the set of buttons; icon and other flags lie
    // above them, so they are masked off.
    EXPECT_EQ(gBoxStyle & 0xF, uint32_t(MB_ABORTRETRYIGNORE));
    // The hook is global, so it is removed before another test can reach recordBox.
    MSGBOX_sethook(nullptr);
}

TEST(AssertBox, AbortEndsTheProcessWithAFailureCode) {
    // The hook gives each box its default answer, and for the assertion box that has to end the
    // child with kExitAssertAbort. The empty pattern accepts whatever the child prints.
    EXPECT_EXIT(
        {
            MSGBOX_sethook([](const char*, const char*, uint32_t style) { return MSGBOX_defaultanswer(style); });
            BreakOnAssert = false;
            GameAssertHook("%s", "fatal");
        },
        ::testing::ExitedWithCode(kExitAssertAbort), "");
}

namespace {
void crashNow(void*) {
    // Address 16 lies in the unmapped lowest page, so the store faults; volatile keeps the
    // compiler from dropping it.
    volatile int* p = reinterpret_cast<volatile int*>(uintptr_t(16));
    *p = 1;
}
// Raising the signal directly gives the same result on processors where an integer division by
// zero does not trap.
void divideNow(void*) { raise(SIGFPE); }
}  // namespace

TEST(CrashReport, AccessViolationIsReportedAndTheGuardReturns) {
    BreakOnAssert = false;
    // Clearing the buffer first means that any text found below was written by this crash.
    memset(CrashReport, 0, sizeof CrashReport);
    EXPECT_FALSE(CRASH_guard(crashNow, nullptr, ReportException));
    std::string report = CrashReport;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(report.rfind("(Hit Cntrl-C to copy this info to the clipboard)\n\nThe thread attempted to read from", 0), 0u);
    EXPECT_NE(report.find("\n Version: 225"), std::string::npos);
    EXPECT_NE(report.find("\n RIP = 0x"), std::string::npos);
    EXPECT_NE(report.find("  RDI = 0x"), std::string::npos);
}

TEST(CrashReport, UnknownCodesAreNamedByNumber) {
    // ReportException is called directly with a hand-filled record, so no real fault is needed to
    // try a code.
    CrashInfo info{};
    info.code = 0xE0001234u;
    BreakOnAssert = false;
    EXPECT_EQ(ReportException(&info), CRASH_EXECUTE_HANDLER);
    EXPECT_NE(std::string(CrashReport).find(" unknown exception code 0xE0001234"), std::string::npos);
    // A breakpoint is stepped over while BreakOnAssert is false, and passed on to the next
    // handler, such as a debugger, when it is true.
    info.code = EXC_BREAKPOINT;
    EXPECT_EQ(ReportException(&info), CRASH_CONTINUE_EXECUTION);
    BreakOnAssert = true;
    EXPECT_EQ(ReportException(&info), CRASH_CONTINUE_SEARCH);
    BreakOnAssert = false;
    EXPECT_FALSE(CRASH_guard(divideNow, nullptr, ReportException));
}

TEST(Cursor, DrivesTheDisplayCounterToExactlyZeroOrMinusOne) {
    HideMouseCursor();
    EXPECT_EQ(CursorDisplayCounter(), -1);
    // A second hide must leave the counter at -1; a plain decrement would reach -2, and one later
    // show would then not bring the cursor back.
    HideMouseCursor();
    EXPECT_EQ(CursorDisplayCounter(), -1);
    ShowMouseCursor(true);
    EXPECT_EQ(CursorDisplayCounter(), 0);
    HideMouseCursor();
    RestoreMouseCursor();  // the remembered value is "shown"
    EXPECT_EQ(CursorDisplayCounter(), 0);
}

// ---- the teardown after a failed start-up ----------------------------------------

namespace {
enum class Teardown { Clean, NullWrite, Divide, Throw };

// A subsystem whose DeInit goes wrong the way it is told to, once.
class FaultyTeardown : public EmptySubsystem {
public:
    explicit FaultyTeardown(Teardown how) : mHow(how) {}
    void DeInit() override {
        // The fault is taken out of mHow before it happens, so a second DeInit on the same object
        // runs to its end.
        Teardown how = mHow;
        mHow = Teardown::Clean;
        switch (how) {
        case Teardown::NullWrite: *reinterpret_cast<volatile int*>(uintptr_t(24)) = 1; break;
        case Teardown::Divide: raise(SIGFPE); break;
        case Teardown::Throw: throw std::runtime_error("DeInit");
        case Teardown::Clean: break;
        }
        // Reached only when nothing went wrong, so the counter, shared by all instances, counts
        // completed DeInits.
        ++gDeInits;
    }
    static int gDeInits;

private:
    Teardown mHow;
};
int FaultyTeardown::gDeInits = 0;
}  // namespace

TEST(FailedStartup, TheTeardownGuardSwallowsFaultsAndExceptions) {
    EnsureGameHeap();
    struct Case {
        const char* what;
        Teardown how;
        bool completes;
    };
    const Case cases[] = {
        {"clean", Teardown::Clean, true},
        {"null write", Teardown::NullWrite, false},
        {"divide", Teardown::Divide, false},
        {"C++ exception", Teardown::Throw, false},
    };
    BreakOnAssert = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round installs its own manager, so the previous round must have left none behind.
        ASSERT_EQ(gSystemManager, nullptr);
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        // Slot 34 is torn down first, slot 0 last.
        gSystemManager->SetSlot(0, new ("test", CLASS_LEVEL) FaultyTeardown(Teardown::Clean));
        // The faulty subsystem sits in the slot torn down first, so a fault there keeps slot 0
        // from being reached and the count stays 0. A clean run counts both, giving 2.
        gSystemManager->SetSlot(SLOT_LOD, new ("test", CLASS_LEVEL) FaultyTeardown(c.how));
        FaultyTeardown::gDeInits = 0;
        EXPECT_EQ(DestroyAfterFailedStartup(), c.completes);
        if (c.completes) {
            EXPECT_EQ(FaultyTeardown::gDeInits, 2);
            EXPECT_EQ(gSystemManager, nullptr);
        } else {
            // The rest of the teardown is abandoned; the process goes on.
            EXPECT_EQ(FaultyTeardown::gDeInits, 0);
            ASSERT_NE(gSystemManager, nullptr);
            // The second attempt completes and clears gSystemManager, which the check at the top
            // of the next round relies on.
            SystemManager::Destroy();  // the fault was once only
        }
    }
}

// ---- unattended runs --------------------------------------------------------------

namespace {
// A child without a display and without a box hook: nobody answers a box.
void unattended() {
    // The final 1 replaces a value already in the environment; being called in the child, this
    // leaves the test process's own setting alone.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    MSGBOX_sethook(nullptr);
}
}  // namespace

TEST(UnattendedRun, AnAssertionBoxCarriesOn) {
    for (bool breakOnAssert : {false, true}) {
        SCOPED_TRACE(breakOnAssert);
        // "carried on" is printed only after all three assertion calls have returned, so that text
        // together with exit code 0 shows that none of them stopped the run. The (.|\n)* parts let
        // the match span the lines in between.
        EXPECT_EXIT(
            {
                unattended();
                BreakOnAssert = breakOnAssert;
                AssertionFile = "Controllers.cpp";
                AssertionLine = 7;
                GameAssertHook("%s", "Load - unable to load Controllers\\definitions.ini\n");
                VQAssertFail("Track.cpp", 3, "Undefined Object Shape");
                VQAssertFailInfo("Car.cpp", 9, "wheels == 4", "three wheels");
                fprintf(stderr, "carried on\n");
                exit(0);
            },
            testing::ExitedWithCode(0), "VQAssert - Assertion Failed(.|\n)*definitions.ini(.|\n)*carried on");
    }
}

TEST(UnattendedRun, AWarningCarriesOnAndAFatalErrorEndsTheRun) {
    // The fatal error runs the exit callbacks, which wait for threads a fork
    // leaves behind (the file system's device threads, when a test before
    // started them).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unattended();
            BreakOnAssert = false;
            PRINT_messagehook = GameAssertHook;
            PRINT_warning("%s - unable to load %s\n", "IniLayer", "Controllers\\definitions.ini");
            fprintf(stderr, "carried on\n");
            exit(0);
        },
        testing::ExitedWithCode(0), "unable to load Controllers(.|\n)*carried on");
    // No exit call follows PRINT_fatal: if it returned, the block would run to its end and
    // EXPECT_EXIT would fail.
    EXPECT_EXIT(
        {
            unattended();
            PRINT_messagehook = GameAssertHook;
            PRINT_fatal("%s\n", "out of memory");
        },
        testing::ExitedWithCode(1), "");
}


namespace {

// Alerts reach whoever started the game: damaged data said on the alert
// channel goes to standard error and into the game's log, which the first
// alert opens (a run with nothing to say writes none); other channels do not.
TEST(GameConsole, AlertsGoToStandardErrorAndToTheLogTheFirstOneOpens) {
    testsupport::TempDir dir("qrz_gamelog");
    // The log is created in the current directory, so the test moves into a temporary one.
    dir.enter();
    PRINTDEVICESTATE saved{};
    ASSERT_TRUE(PRINT_getdevicefortest(PRINTDEV_CONSOLE, &saved));
    // Forgetting the log and the faults already reported keeps earlier tests from affecting this
    // one; the same two calls at the end protect later tests.
    ForgetGameLog();
    PRINT_forgetdatafaults();
    PRINT_putdevicefortest(PRINTDEV_CONSOLE, PRINTDEVICESTATE{"console", GameConsoleWriter, true});
    const bool generalWasOn = PRINT_ischannelenabled(PRINTCH_GENERAL);
    // With the general channel switched on, the trace line's absence below is due to the writer
    // and not to a disabled channel.
    PRINT_enablechannel(PRINTCH_GENERAL, true);
    testing::internal::CaptureStderr();
    PRINT_printf(PRINTCH_GENERAL, "a trace line\n");
    // Results are only stored at this point and checked at the end, so a failed check cannot skip
    // restoring the device and channel.
    const bool logBeforeAlert = testsupport::FileExists(dir / kGameLogName);
    PRINT_datafault("AUDIO\\SFX\\Gen.bnk", "empty; no race sound effects");
    // Names the same file as the line before, in other case and with other slashes, so it counts
    // as a repeat and its different message is not printed.
    PRINT_datafault("audio/sfx/gen.bnk", "damaged sound bank; no race sound effects");
    PRINT_datafault("AI\\AIRacers.ini", "missing; there are no AI prototypes");
    const std::string err = testing::internal::GetCapturedStderr();
    PRINTFILE_close();
    PRINT_enablechannel(PRINTCH_GENERAL, generalWasOn);
    PRINT_putdevicefortest(PRINTDEV_CONSOLE, saved);
    ForgetGameLog();
    PRINT_forgetdatafaults();
    const std::string log = testsupport::ReadFile(dir / kGameLogName);
    ASSERT_TRUE(dir.leave());

    EXPECT_FALSE(logBeforeAlert);
    // Two lines remain from three reports: backslashes become slashes, and the file name keeps the
    // case of its first report.
    const std::string said =
        "AUDIO/SFX/Gen.bnk: empty; no race sound effects\n"
        "AI/AIRacers.ini: missing; there are no AI prototypes\n";
    EXPECT_EQ(err, said);
    EXPECT_EQ(log, said);
}

}  // namespace
