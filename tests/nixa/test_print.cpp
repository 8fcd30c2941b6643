/*
 * Exercises the print module through its public calls and compares what comes out with exact
 * strings and slot sets. Writers, debugger output, message hook and box hook are replaced by
 * functions that append to global vectors, so a test acts first and then reads those vectors. The
 * fixture resets the module and empties the print, debugger and warning records before each of its
 * tests, because module state outlives a single test. Cases that end the process run in a child
 * through gtest death tests and are judged by exit code and stderr.
 */
#include "nixa/print.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nixa/system.h"
#include "platform/msgbox.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

struct Printed {
    int device;
    int channel;
    std::string text;
};
std::vector<Printed> gPrinted;
std::vector<std::string> gDebugger;
std::vector<std::string> gWarnings;

// A writer is handed only a channel and a text, so the slot number is baked in as a template
// argument. Each instantiation is a separate plain function, which lets a record tell which slot
// it was installed in.
template <int Device>
void capture(int channel, const char* text) {
    gPrinted.push_back({Device, channel, text});
}
void captureDebugger(const char* text) { gDebugger.push_back(text); }
// Keeps the raw format and the finished text, joined by "|". A test can then tell a hook called
// with "%s" and a ready text from one called with the caller's own format.
QRZ_PRINTF(1, 2) void captureWarning(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Cuts at 1023 characters plus the terminator, which leaves room for the longest warning
    // expected here, 511 characters.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gWarnings.push_back(std::string(format) + "|" + text);
}
void printToStderr(int, const char* text) { fputs(text, stderr); }

// Probes each of the 64 channel slots, so a comparison with the result also catches a channel that
// is on but should not be.
std::set<int> channelsOn() {
    std::set<int> on;
    for (int c = 0; c < 64; ++c)
        if (PRINT_ischannelenabled(c)) on.insert(c);
    return on;
}
std::set<int> devicesOn() {
    std::set<int> on;
    for (int d = 0; d < 8; ++d)
        if (PRINT_isdeviceenabled(d)) on.insert(d);
    return on;
}
// Both ends are included: range(0, 13) holds 14 numbers.
std::set<int> range(int from, int to) {
    std::set<int> s;
    for (int i = from; i <= to; ++i) s.insert(i);
    return s;
}

class Print : public ::testing::Test {
protected:
    // The variables go first because the module applies their lists when its tables change, so a
    // leftover list would alter the defaults. The capturing message hook goes in last, once the
    // records are empty.
    void SetUp() override {
        unsetenv("PRINT_CHANNEL");
        unsetenv("PRINT_DEVICE");
        PRINT_deinit();
        // Slot 0 has no device until a test names one.
        PRINT_setdevice(0, "", nullptr);
        PRINT_setdevice(PRINTDEV_CONSOLE, "console", capture<1>);
        PRINT_debuggeroutput = captureDebugger;
        // Leave the debugger line buffer empty for the next test.
        PRINT_todevice(PRINTDEV_DEBUGGER, 0, "\n");
        // Clearing has to follow the line break sent above, since that flush itself lands in
        // gDebugger.
        gPrinted.clear();
        gDebugger.clear();
        gWarnings.clear();
        PRINT_messagehook = captureWarning;
    }
    void TearDown() override {
        unsetenv("PRINT_CHANNEL");
        unsetenv("PRINT_DEVICE");
        // With the fatal hook back in place, a warning raised outside the fixture ends the process
        // instead of being recorded.
        PRINT_messagehook = PRINT_fatal;
        // Slot 0 is free at start and PRINT_init leaves it as it is: a test
        // that fills it empties it again.
        PRINT_setdevice(0, "", nullptr);
        PRINT_deinit();
    }
    // Null removes the variable, which differs from setting it to an empty text. The environment
    // must be in place before the module goes down and comes up again, so that the new lists are
    // the ones applied.
    static void restart(const char* channelEnv, const char* deviceEnv) {
        if (channelEnv) setenv("PRINT_CHANNEL", channelEnv, 1);
        else unsetenv("PRINT_CHANNEL");
        if (deviceEnv) setenv("PRINT_DEVICE", deviceEnv, 1);
        else unsetenv("PRINT_DEVICE");
        PRINT_deinit();
        PRINT_init();
    }
};

TEST_F(Print, StartsWithOnlyAlertAndConsole) {
    EXPECT_EQ(channelsOn(), std::set<int>{PRINTCH_ALERT});
    EXPECT_EQ(devicesOn(), std::set<int>{PRINTDEV_CONSOLE});
}

// Null for a variable means it is unset. The two sets are the complete expected state, not just
// the changes.
struct EnvCase {
    const char* channelEnv;
    const char* deviceEnv;
    std::set<int> channels;
    std::set<int> devices;
};

// Lists edit the defaults rather than replace them: "debug,-con" starts with the console on, adds
// the debugger and removes the console, leaving the debugger alone. Case is ignored, a leading "-"
// or "!" switches off, and both the short "fi" and the longer "filesystem" find the file channel.
// Unknown names change nothing.
TEST_F(Print, EnvironmentSwitchesChannelsAndDevicesByName) {
    const std::set<int> alert{PRINTCH_ALERT}, console{PRINTDEV_CONSOLE};
    const EnvCase cases[] = {
        {"all", nullptr, range(0, 63), console},
        {"-alert", nullptr, {}, console},
        {nullptr, "debug,-con", alert, {PRINTDEV_DEBUGGER}},
        {"xyz", "xyz", alert, console},
        {"fi", nullptr, {PRINTCH_ALERT, PRINTCH_FILE}, console},
        {"filesystem", nullptr, {PRINTCH_ALERT, PRINTCH_FILE}, console},
        {"nixa", nullptr, range(0, 13), console},
        // "a" shares one letter with "all" and "alert": the lower slot wins.
        {"a", nullptr, range(0, 63), console},
        {"MEMORY;!alert", nullptr, {PRINTCH_MEMORY}, console},
        {"all -math,-3d", nullptr, [] { auto s = range(0, 63); s.erase(PRINTCH_MATH); s.erase(PRINTCH_3D); return s; }(), console},
        {"-", "-", alert, console},
        {nullptr, "fi", alert, {PRINTDEV_CONSOLE, PRINTDEV_FILE}},
        // Semicolons separate channels only: this is one device token, "debug...".
        {nullptr, "debug;file", alert, {PRINTDEV_CONSOLE, PRINTDEV_DEBUGGER}},
        {nullptr, "-CONSOLE debugger", alert, {PRINTDEV_DEBUGGER}},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(std::string(c.channelEnv ? c.channelEnv : "-") + " / " + (c.deviceEnv ? c.deviceEnv : "-"));
        // Restarting for each row keeps switches set by one list from leaking into the next.
        restart(c.channelEnv, c.deviceEnv);
        EXPECT_EQ(channelsOn(), c.channels);
        EXPECT_EQ(devicesOn(), c.devices);
    }
}

// The list outranks the code: enabling alert here is undone at once, because "-alert" is applied
// again after the change.
TEST_F(Print, EnvironmentIsAppliedAgainWheneverTablesChange) {
    restart("-alert tyres", "-debugger");
    EXPECT_FALSE(PRINT_ischannelenabled(PRINTCH_ALERT));
    PRINT_enablechannel(PRINTCH_ALERT, true);
    EXPECT_FALSE(PRINT_ischannelenabled(PRINTCH_ALERT));
    PRINT_enabledevice(PRINTDEV_DEBUGGER, true);
    EXPECT_FALSE(PRINT_isdeviceenabled(PRINTDEV_DEBUGGER));

    // Application channel: named later, picked up by the list at once.
    EXPECT_FALSE(PRINT_ischannelenabled(20));
    PRINT_setchannel(20, "tyres");
    EXPECT_TRUE(PRINT_ischannelenabled(20));
    // The library switch (1) leaves application channels alone.
    PRINT_enablechannel(PRINTCH_NIXA, false);
    EXPECT_TRUE(PRINT_ischannelenabled(20));
    PRINT_enablechannel(PRINTCH_ALL, false);
    EXPECT_TRUE(PRINT_ischannelenabled(20));   // the list switches it back on
    // No restart follows, so this also shows that the variable is read afresh on each change. With
    // the list gone, switching all channels off finally sticks, for channel 20 too.
    unsetenv("PRINT_CHANNEL");
    PRINT_enablechannel(PRINTCH_ALL, false);
    EXPECT_EQ(channelsOn(), std::set<int>{});
}

TEST_F(Print, DevicesNeedAnOutputToBeSwitchedFromCodeButNotFromAList) {
    PRINT_setdevice(5, "memory", nullptr);
    PRINT_enabledevice(5, true);
    EXPECT_FALSE(PRINT_isdeviceenabled(5));
    PRINT_parsedevices("mem");
    EXPECT_TRUE(PRINT_isdeviceenabled(5));
    // Without a writer the direct call delivers nothing and returns 0; with one it returns 1, as
    // the slot 6 check in a later test shows.
    EXPECT_EQ(PRINT_todevice(5, PRINTCH_ALERT, "x"), 0);
    PRINT_printf(PRINTCH_ALERT, "still fine");
    // Device 5 is on but has no writer, so the print passes over it and only the console records
    // the text.
    ASSERT_EQ(gPrinted.size(), 1u);
    EXPECT_EQ(gPrinted[0].device, 1);
}

TEST_F(Print, DeinitResetsEverySwitchAndTheApplicationSlots) {
    PRINT_enablechannel(PRINTCH_ALL, true);
    PRINT_setchannel(30, "tyres");
    PRINT_setdevice(4, "memory", capture<4>);
    PRINT_enabledevice(4, true);
    PRINT_enabledevice(PRINTDEV_DEBUGGER, true);
    EXPECT_TRUE(PRINT_deinit());
    // A second call in a row returns false.
    EXPECT_FALSE(PRINT_deinit());

    // No PRINT_init comes before this print: it works straight after the shutdown, with the
    // default switches.
    PRINT_printf(PRINTCH_ALERT, "after");
    EXPECT_EQ(channelsOn(), std::set<int>{PRINTCH_ALERT});
    EXPECT_EQ(devicesOn(), std::set<int>{PRINTDEV_CONSOLE});
    // Slot 4 was cleared: it cannot be switched on any more, and channel 30 lost its name.
    PRINT_enabledevice(4, true);
    EXPECT_FALSE(PRINT_isdeviceenabled(4));
    PRINT_parsechannels("tyres");
    EXPECT_FALSE(PRINT_ischannelenabled(30));
    // The console slot keeps the writer the game installed.
    ASSERT_EQ(gPrinted.size(), 1u);
    EXPECT_EQ(gPrinted[0].text, "after");
}

// Slot 4 is switched on before slot 0, yet the output arrives as 0, 1, 4, so slot number decides
// and not the order of enabling. Slot 6 has a writer but stays off and must receive nothing.
TEST_F(Print, PrintsReachEverySwitchedOnDeviceInSlotOrder) {
    PRINT_setdevice(4, "memory", capture<4>);
    PRINT_setdevice(0, "first", capture<0>);
    PRINT_setdevice(6, "unused", capture<6>);
    PRINT_enabledevice(4, true);
    PRINT_enabledevice(0, true);

    PRINT_printf(PRINTCH_GRAPHICS, "off %d", 1);
    EXPECT_TRUE(gPrinted.empty());

    PRINT_enablechannel(PRINTCH_GRAPHICS, true);
    PRINT_printf(PRINTCH_GRAPHICS, "on %d", 2);
    ASSERT_EQ(gPrinted.size(), 3u);
    const int order[] = {0, 1, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gPrinted[i].device, order[i]);
        EXPECT_EQ(gPrinted[i].channel, PRINTCH_GRAPHICS);
        EXPECT_EQ(gPrinted[i].text, "on 2");
    }

    gPrinted.clear();
    // With only the console left on, each accepted print adds exactly one record, which makes the
    // count below meaningful.
    PRINT_enabledevice(0, false);
    PRINT_enabledevice(4, false);
    PRINT_alert("a%s", "lert");
    PRINT_alertmessage("%s", "100%d");   // printed as it stands, not formatted again
    // Valid channels are 0 to 63. One past the end and one below the start are both dropped
    // silently, so the count stays at two.
    PRINT_printf(64, "out of range");
    PRINT_printf(-1, "out of range");
    ASSERT_EQ(gPrinted.size(), 2u);
    EXPECT_EQ(gPrinted[0].text, "alert");
    EXPECT_EQ(gPrinted[0].channel, PRINTCH_ALERT);
    EXPECT_EQ(gPrinted[1].text, "100%d");

    // An off device is still reachable directly.
    EXPECT_EQ(PRINT_todevice(6, 9, "direct"), 1);
    EXPECT_EQ(gPrinted.back().device, 6);
    EXPECT_EQ(gPrinted.back().channel, 9);
}

// The limits are buffer sizes less one for the terminator: 8192 gives 8191 characters for a plain
// print, and 512 gives 511 for an alert message.
TEST_F(Print, LongTextsAreCutToTheirBuffers) {
    const std::string big(10000, 'x');
    PRINT_printf(PRINTCH_ALERT, "%s", big.c_str());
    PRINT_alertmessage("%s", big.c_str());
    ASSERT_EQ(gPrinted.size(), 2u);
    EXPECT_EQ(gPrinted[0].text.size(), 8191u);
    EXPECT_EQ(gPrinted[1].text.size(), 511u);
}

// Text is held until a line break arrives. "ab" waits, "c\nd" completes "abc\n" and leaves "d",
// and the last call completes "de\n" before sending "f\n" and "g\n" on their own.
TEST_F(Print, DebuggerDeviceSendsCompleteLines) {
    PRINT_todevice(PRINTDEV_DEBUGGER, 0, "ab");
    EXPECT_TRUE(gDebugger.empty());
    PRINT_todevice(PRINTDEV_DEBUGGER, 0, "c\nd");
    PRINT_todevice(PRINTDEV_DEBUGGER, 0, "e\nf\ng\n");
    EXPECT_EQ(gDebugger, (std::vector<std::string>{"abc\n", "de\n", "f\n", "g\n"}));

    // A line longer than the buffer goes out in pieces that join up again.
    gDebugger.clear();
    std::string line;
    // With the line break this makes 3001 characters, and at most 1023 fit in a piece, so three
    // pieces are needed. The running alphabet makes a lost or repeated character at a joint show
    // up in the comparison.
    for (int i = 0; i < 3000; ++i) line += char('a' + i % 26);
    line += '\n';
    PRINT_todevice(PRINTDEV_DEBUGGER, 0, line.c_str());
    ASSERT_EQ(gDebugger.size(), 3u);
    std::string joined;
    for (const std::string& piece : gDebugger) {
        EXPECT_LE(piece.size(), 1023u);
        joined += piece;
    }
    EXPECT_EQ(joined, line);
}

class PrintFile : public Print {
protected:
    void SetUp() override {
        Print::SetUp();
        path = scratch / "log.txt";
    }
    // The log is closed before the base class takes the module down, and before the scratch
    // directory member is destroyed.
    void TearDown() override {
        PRINTFILE_close();
        Print::TearDown();
    }
    std::string contents() const { return testsupport::ReadFile(path); }
    testsupport::TempDir scratch{"qrz_printfile"};
    std::string path;
};

TEST_F(PrintFile, LogsWhileOpenAndSwitchesItselfOff) {
    {
        // The inner block ends the stream's life, so the old text is on disk before the log opens
        // the same path and has to replace it.
        std::ofstream old(path);
        old << "old text that must go";
    }
    ASSERT_TRUE(PRINTFILE_open(path.c_str()));
    EXPECT_TRUE(PRINT_isdeviceenabled(PRINTDEV_FILE));
    PRINT_printf(PRINTCH_ALERT, "line %d\r\n", 1);
    // The memory channel is off by default, so an open log file does not receive this line.
    PRINT_printf(PRINTCH_MEMORY, "not this\n");
    PRINT_alert("line 2\r\n");
    // Read while the log is still open, so each print must already have reached the file without
    // waiting for the close.
    EXPECT_EQ(contents(), "line 1\r\nline 2\r\n");
    PRINTFILE_close();
    EXPECT_FALSE(PRINT_isdeviceenabled(PRINTDEV_FILE));
    PRINT_alert("after close\n");
    EXPECT_EQ(contents(), "line 1\r\nline 2\r\n");
    EXPECT_TRUE(gDebugger.empty());

    // A direct call bypasses the device switch and reaches the file writer with no file open. The
    // failure is reported on the debugger output.
    PRINT_todevice(PRINTDEV_FILE, 0, "nowhere");
    EXPECT_EQ(gDebugger, std::vector<std::string>{"PRINTFILE_print: write failed.\n"});
}

TEST_F(PrintFile, OpenFailureIsReportedToTheDebugger) {
    // The "missing" directory is never created, so the open fails. The device must then stay off.
    const std::string bad = scratch / "missing/log.txt";
    EXPECT_FALSE(PRINTFILE_open(bad.c_str()));
    EXPECT_FALSE(PRINT_isdeviceenabled(PRINTDEV_FILE));
    EXPECT_EQ(gDebugger, std::vector<std::string>{"Failed to open " + bad + " for writing.\n"});
}

// The module formats the warning itself and hands the hook "%s" with the result, so percent signs
// in the text are not formatted a second time. A null format arrives as an empty text, and 600
// characters are cut to 511. Nothing goes to the console on this path.
TEST_F(Print, WarningsGoToTheHookAsText) {
    PRINT_warning("SYNCTASK_add - LIST %s\n", "FULL");
    PRINT_warning(nullptr);
    PRINT_warning("%s", std::string(600, 'w').c_str());
    ASSERT_EQ(gWarnings.size(), 3u);
    EXPECT_EQ(gWarnings[0], "%s|SYNCTASK_add - LIST FULL\n");
    EXPECT_EQ(gWarnings[1], "%s|");
    EXPECT_EQ(gWarnings[2], "%s|" + std::string(511, 'w'));
    EXPECT_TRUE(gPrinted.empty());
}

// Damaged data is said once per file on the alert channel, which a normal
// run keeps on, and never reaches the message hook (no assertion box). The
// file is named in front of the text unless the text begins with it, as
// this system writes paths.
TEST_F(Print, DataFaultsAreSaidOncePerFileOnTheAlertChannel) {
    // The list of files already reported is not reset by the fixture, so it is emptied here and
    // again at the end.
    PRINT_forgetdatafaults();
    // Row order matters: the second and fourth rows repeat the file before them in other case or
    // slashes and must stay silent. Line ends on the text are stripped and a single one added, so
    // "cut short\r\n\n" ends in one "\n". Backslashes become slashes and "." path parts vanish.
    const struct {
        const char* file;
        const char* text;
        const char* printed;  // null: nothing, the file was said already
    } cases[] = {
        {"AUDIO\\SFX\\Gen.bnk", "empty; no race sound effects", "AUDIO/SFX/Gen.bnk: empty; no race sound effects\n"},
        {"audio/sfx/GEN.BNK", "damaged; no race sound effects", nullptr},
        {"AI/AIRacers.ini", "AI/AIRacers.ini has no prototypes\n", "AI/AIRacers.ini has no prototypes\n"},
        {"AI\\aiRacers.INI", "missing", nullptr},
        {"volumes.ini", "cut short\r\n\n", "volumes.ini: cut short\n"},
        {"", "no file name", ": no file name\n"},
        // Paths are shown as this system writes them, also where the text
        // begins with the file.
        {"/home/ann/Documents\\QX Games\\T2 (DEMO)\\.\\Ann.sav", "damaged; a new profile",
         "/home/ann/Documents/QX Games/T2 (DEMO)/Ann.sav: damaged; a new profile\n"},
        {".\\FRONTEND\\gui\\GUI.viv", ".\\FRONTEND\\gui\\GUI.viv is no archive",
         "FRONTEND/gui/GUI.viv is no archive\n"},
    };
    for (const auto& c : cases) {
        gPrinted.clear();
        PRINT_datafault(c.file, "%s", c.text);
        if (!c.printed) {
            EXPECT_TRUE(gPrinted.empty()) << c.file;
            continue;
        }
        ASSERT_EQ(gPrinted.size(), 1u) << c.file;
        EXPECT_EQ(gPrinted[0].channel, PRINTCH_ALERT);
        EXPECT_EQ(gPrinted[0].text, c.printed);
    }
    EXPECT_TRUE(gWarnings.empty());
    // Forgotten, a file is said again.
    PRINT_forgetdatafaults();
    gPrinted.clear();
    PRINT_datafault("audio/sfx/gen.bnk", "missing");
    ASSERT_EQ(gPrinted.size(), 1u);
    EXPECT_EQ(gPrinted[0].text, "audio/sfx/gen.bnk: missing\n");
    PRINT_forgetdatafaults();
}

// Writes to stderr because that is the stream a death test matches its pattern against.
void exitCallback() { fputs("exit callback ran\n", stderr); }

// The threadsafe style runs the statement in a freshly started process, so each block does its own
// module setup and its changes never reach the other tests. The pattern also fixes the order: the
// error text comes first, then the exit callback, with any output allowed between.
TEST(PrintDeathTest, FatalPrintsRunsExitCallbacksAndFails) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            PRINT_deinit();
            PRINT_setdevice(PRINTDEV_CONSOLE, "console", printToStderr);
            SYS_atexit(exitCallback);
            PRINT_fatal("disk %d gone\n", 7);
        },
        ::testing::ExitedWithCode(1), "ERROR: disk 7 gone\n(.|\n)*exit callback ran");
    // Warnings are fatal until the game installs its own hook.
    EXPECT_EXIT(
        {
            PRINT_deinit();
            PRINT_setdevice(PRINTDEV_CONSOLE, "console", printToStderr);
            PRINT_messagehook = PRINT_fatal;
            PRINT_warning("TIMER_init - %s\n", "BROKEN");
        },
        ::testing::ExitedWithCode(1), "ERROR: TIMER_init - BROKEN");
}

struct PrintBox {
    std::string text, caption;
    uint32_t style;
};
std::vector<PrintBox> gBoxes;
int gAnswer = IDIGNORE;
// Stands in for the message box and answers at once with gAnswer, so no window waits for a user.
int boxHook(const char* text, const char* caption, uint32_t style) {
    gBoxes.push_back({text, caption, style});
    return gAnswer;
}

TEST_F(Print, AssertionBoxAnswers) {
    MSGBOX_sethook(boxHook);
    gBoxes.clear();
    // Retry must yield 1 and Ignore 0. Abort ends the process and is therefore tested in a child
    // process further down.
    const std::pair<int, int> answers[] = {{IDRETRY, 1}, {IDIGNORE, 0}};
    for (auto [answer, result] : answers) {
        gAnswer = answer;
        EXPECT_EQ(ASSERT_failed("car.cpp", 42, "speed >= 0"), result);
    }
    // Removed before the ASSERT checks, because a failed one leaves the test early and the hook
    // would stay installed.
    MSGBOX_sethook(nullptr);
    ASSERT_EQ(gBoxes.size(), 2u);
    EXPECT_EQ(gBoxes[0].caption, "NIXA Library");
    EXPECT_EQ(gBoxes[0].text,
              "Assertion Failed!\n\nFile:\tcar.cpp\nLine:\t42\n\n\nspeed >= 0 is FALSE\n\n\n(Press Retry to debug the application)");
    EXPECT_EQ(gBoxes[0].style, uint32_t(MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND));
    // Each of the two failures is also printed to the console, besides raising its box.
    ASSERT_EQ(gPrinted.size(), 2u);
    EXPECT_EQ(gPrinted[0].text, "car.cpp(42) : Assertion Failed: speed >= 0\n");
}

// The printed line reads "Assertion Failed:" with a colon, so the pattern with an exclamation mark
// can only match the box text, which must reach stderr as well.
TEST(PrintDeathTest, AssertionAbortEndsTheProcessAsAFailure) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Unattended, the box answers Abort at once.
    EXPECT_EXIT(
        {
            MSGBOX_sethook(nullptr);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            ASSERT_failed("car.cpp", 1, "false");
        },
        ::testing::ExitedWithCode(1), "Assertion Failed!");
}

// Atomic because a signal handler changes it while the test reads it.
std::atomic<int> gTraps{0};
void countTrap(int) { gTraps++; }

// Counts SIGTRAP instead of letting it end the process, which is its default effect. The earlier
// handler is saved so it can be put back afterwards.
TEST(PrintDebugBreak, DoesNothingWhileSwitchedOff) {
    struct sigaction counting = {}, old = {};
    counting.sa_handler = countTrap;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(SIGTRAP, &counting, &old), 0);
    gTraps = 0;
    SYS_debugbreak();
    EXPECT_EQ(gTraps.load(), 0) << "the switch is off: no break";
    // A control step: the handler has run by the time raise returns, so the count of 1 proves that
    // the zero above was not due to a handler that fails to count.
    raise(SIGTRAP);
    EXPECT_EQ(gTraps.load(), 1) << "a break would have been counted";
    sigaction(SIGTRAP, &old, nullptr);
}

}  // namespace
