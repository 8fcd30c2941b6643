#include "Source/Core/Main/GameMain.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "Source/Core/Game/Controllers.h"
#include "Source/Core/Main/GameLoop.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/Text.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/StartupMessages.h"
#include "Source/Core/StartupSteps.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/World/Render/Graphics.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/disk.h"
#include "nixa/print.h"
#include "nixa/window.h"
#include "platform/window.h"
#include "platform/crash.h"
#include "platform/instance.h"
#include "platform/interrupt.h"
#include "platform/msgbox.h"
#include "platform/probe.h"
#include "platform/sdlstart.h"

bool GameLoopFinished = false;
bool BreakOnAssert = true;
const char* AssertionFile = "";
int AssertionLine = 0;
char CrashReport[1024];

namespace {
constexpr const char* kInstanceMutex = "qrz.exe_RUNNING_MUTEX";
constexpr const char* kCrashCaption = "Tarvex Brakhan 2 (exception error)";
// Seconds the report and teardown after a crash may take before the process
// ends regardless; a player at a screen gets longer to read the box.
constexpr unsigned kCrashSeconds = 30;
constexpr unsigned kCrashBoxSeconds = 300;
constexpr unsigned kReleaseInputMs = 1000;
int gInstanceHandle = -1;
bool gCursorShown = true;
int gCursorReported = 0;  // the display counter as the platform last answered
char gModuleFileName[260];

struct GameMainCall {
    int argc;
    char** argv;
    int result;
};

void callGameMain(void* p) {
    auto* call = static_cast<GameMainCall*>(p);
    call->result = GameMain(call->argc, call->argv);
}

int DiscardGraphicsPrint(const char*, va_list) { return 0; }

// One step of the platform's display counter; the window layer owns it.
int showCursorStep(bool show) {
    gCursorReported = ShowCursor(show);
    return gCursorReported;
}

void driveCursorTo(int target) {
    int c = showCursorStep(target >= 0);
    while (c < target) c = showCursorStep(true);
    while (c > target) c = showCursorStep(false);
}

const char* exceptionText(uint32_t code, char* buf, size_t n) {
    switch (code) {
    case EXC_DATATYPE_MISALIGNMENT: return " The thread attempted to read or write data that is misaligned on hardware that does not provide alignment.";
    case EXC_SINGLE_STEP: return " A trace trap or other single-instruction mechanism signaled that one instruction has been executed. ";
    case EXC_ACCESS_VIOLATION: return "The thread attempted to read from or write to a virtual address for which it does not have the appropriate access. ";
    case EXC_NONCONTINUABLE: return " The thread attempted to continue execution after a noncontinuable exception occurred. ";
    case EXC_ARRAY_BOUNDS_EXCEEDED: return " The thread attempted to access an array element that is out of bounds.";
    case EXC_FLT_DENORMAL_OPERAND: return " One of the operands in a floating-point operation is denormal.";
    case EXC_FLT_DIVIDE_BY_ZERO: return " The thread attempted to divide a floating-point value by a floating-point divisor of zero. ";
    case EXC_FLT_INEXACT_RESULT: return " The result of a floating-point operation cannot be represented exactly as a decimal fraction. ";
    case EXC_FLT_INVALID_OPERATION: return " This exception represents any floating-point exception not included in this list. ";
    case EXC_FLT_OVERFLOW: return " The exponent of a floating-point operation is greater than the magnitude allowed by the corresponding type. ";
    case EXC_FLT_STACK_CHECK: return " The stack overflowed or underflowed as the result of a floating-point operation. ";
    case EXC_FLT_UNDERFLOW: return " The exponent of a floating-point operation is less than the magnitude allowed by the corresponding type. ";
    case EXC_INT_DIVIDE_BY_ZERO: return " The thread attempted to divide an integer value by an integer divisor of zero. ";
    case EXC_INT_OVERFLOW: return " The result of an integer operation caused a carry out of the most significant bit of the result. ";
    case EXC_PRIV_INSTRUCTION: return " The thread attempted to execute an instruction whose operation is not allowed in the current machine mode. ";
    default: snprintf(buf, n, " unknown exception code 0x%X", code); return buf;
    }
}
}  // namespace

int SplitCommandLine(char* copy, const char* modulePath, char** argv) {
    for (int i = 0; i <= kMaxArguments; ++i) argv[i] = nullptr;
    argv[0] = const_cast<char*>(modulePath);
    argv[1] = copy;
    int count = 2;
    char* p = copy;
    for (;;) {
        while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
        if (!*p) break;
        *p++ = 0;
        if (count >= kMaxArguments) break;
        while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
        if (!*p) break;
        argv[count++] = p;
    }
    return count;
}

// Alerts (damaged or missing data, fatal errors, assertion texts) reach
// whoever started the game: standard error, and the log file, opened at the
// first alert so that a run with nothing to say writes none. The log is the
// file log device: switched on here, it takes this same line next, the
// devices being called in slot order.
namespace {
std::mutex& logLock() {
    static std::mutex* m = new std::mutex;  // never destroyed: alerts may come during exit
    return *m;
}
bool gLogTried = false;
}  // namespace

void GameConsoleWriter(int channel, const char* text) {
    if (channel != PRINTCH_ALERT || !text) return;
    fputs(text, stderr);
    fflush(stderr);
    std::lock_guard<std::mutex> hold(logLock());
    if (gLogTried) return;
    gLogTried = true;
    PRINTFILE_open(kGameLogName);
}

void ForgetGameLog() {
    std::lock_guard<std::mutex> hold(logLock());
    gLogTried = false;
}

bool HoldsInstanceMutex() { return gInstanceHandle >= 0; }

bool AcquireInstanceMutex() {
    if (HoldsInstanceMutex()) return true;
    int handle = -1;
    int r = INSTANCE_acquire(kInstanceMutex, &handle);
    if (r == 0) return false;
    if (r > 0) gInstanceHandle = handle;
    return true;
}

void ReleaseInstanceMutex() {
    INSTANCE_release(gInstanceHandle);
    gInstanceHandle = -1;
}

void ShowMouseCursor(bool show) {
    if (OptionSet(OPT_nographics)) return;
    gCursorShown = show;
    driveCursorTo(show ? 0 : -1);
}
void RestoreMouseCursor() {
    if (OptionSet(OPT_nographics)) return;
    driveCursorTo(gCursorShown ? 0 : -1);
}
void HideMouseCursor() {
    if (OptionSet(OPT_nographics)) return;
    driveCursorTo(-1);
}
void ShowMouseCursorNow() {
    if (OptionSet(OPT_nographics)) return;
    driveCursorTo(0);
}
int CursorDisplayCounter() { return gCursorReported; }

void VQAssertBreak() {
    if (BreakOnAssert) SYS_debugbreak();
}

namespace {
// The one assertion dialog behind every entry point.
bool showAssertBox(const char* file, int line, const char* expression, const char* message) {
    PRINT_alertmessage("Assertion Failed: %s(%d) : %s : %s\n", file, line, expression, message);
    // The box text is cut at 511 characters.
    char text[2048];
    snprintf(text, sizeof text, "Assert:\t%s\nFile:\t%s\nLine:\t%d\nInfo:\t%s\n%s", expression, file, line, message,
             BreakOnAssert ? "Abort?" : "(Press Retry to debug the application)");
    text[511] = 0;
    // Nobody to answer (no display): carry on, as Ignore or No would; only a
    // fatal error ends an unattended run.
    const uint32_t buttons = BreakOnAssert ? MB_YESNO : MB_ABORTRETRYIGNORE;
    int answer = MSGBOX_show(text, "VQAssert - Assertion Failed",
                             MB_SETFOREGROUND | MB_TASKMODAL | MB_ICONERROR | buttons,
                             BreakOnAssert ? IDNO : IDIGNORE);
    if (answer == IDABORT || answer == IDYES) exit(kExitAssertAbort);
    if (answer == IDRETRY || answer == IDNO) SYS_debugbreak();
    return false;
}
}  // namespace

bool VQAssertFailFormat(const char* format, va_list args) {
    char message[1024];
    if (format) vsnprintf(message, sizeof message, format, args);
    else message[0] = 0;
    // The expression is always empty at the game's assertion sites.
    return showAssertBox(AssertionFile, AssertionLine, "", message);
}

bool VQAssertFailInfo(const char* file, int line, const char* expression, const char* info) {
    return showAssertBox(file, line, expression, info);
}

int VQAssertFail(const char* file, int line, const char* text) {
    PRINT_alertmessage("Assertion Failed: %s(%d) : %s\n", file, line, text);
    char box[512];
    snprintf(box, sizeof box, "File:\t%s\nLine:\t%d\n\n%s\n(Press Retry to debug the application)", file, line, text);
    int answer = MSGBOX_show(box, "VQAssert - Assertion Failed",
                             MB_SETFOREGROUND | MB_TASKMODAL | MB_ICONERROR | MB_ABORTRETRYIGNORE, IDIGNORE);
    if (answer == IDABORT) exit(kExitAssertAbort);
    if (answer == IDRETRY) SYS_debugbreak();
    return 0;
}

QRZ_PRINTF(1, 2) static bool callAssertBox(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    bool r = VQAssertFailFormat(format, ap);
    va_end(ap);
    return r;
}

void GameAssertHook(const char* format, ...) {
    char text[512];
    if (format) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
    } else {
        text[0] = 0;
    }
    // Shown verbatim: percent signs in the message are not formatted again.
    callAssertBox("%s", text);
}

int ReportException(CrashInfo* info) {
    if (BreakOnAssert) return CRASH_CONTINUE_SEARCH;
    if (info->code == EXC_BREAKPOINT) return CRASH_CONTINUE_EXECUTION;  // already past the breakpoint
    char unknown[64];
    const char* description = exceptionText(info->code, unknown, sizeof unknown);
    snprintf(CrashReport, sizeof CrashReport,
             "(Hit Cntrl-C to copy this info to the clipboard)\n"
             "\n%s\n"
             "\n Version: %d"
             "\n RIP = 0x%016llX"
             "\n RSP = 0x%016llX  RBP = 0x%016llX"
             "\n RAX = 0x%016llX"
             "\n RBX = 0x%016llX"
             "\n RCX = 0x%016llX"
             "\n RDX = 0x%016llX"
             "\n RSI = 0x%016llX  RDI = 0x%016llX",
             description, 225, (unsigned long long)info->rip, (unsigned long long)info->rsp,
             (unsigned long long)info->rbp, (unsigned long long)info->rax, (unsigned long long)info->rbx,
             (unsigned long long)info->rcx, (unsigned long long)info->rdx, (unsigned long long)info->rsi,
             (unsigned long long)info->rdi);
    // Out at once, before anything that could wait on a lock or the heap the
    // crash left behind.
    CRASH_write("[");
    CRASH_write(kCrashCaption);
    CRASH_write("] ");
    CRASH_write(CrashReport);
    CRASH_write("\n");
    return CRASH_EXECUTE_HANDLER;
}

namespace {
void destroySubsystems(void*) { SystemManager::Destroy(); }
int swallowAnything(CrashInfo*) { return CRASH_EXECUTE_HANDLER; }
void releaseInput() {
    ReleaseCursorClip();
    RemoveKeyboardHook();
}
}  // namespace

bool DestroyAfterFailedStartup() { return CRASH_guard(destroySubsystems, nullptr, swallowAnything); }

bool ProbeDebugger() { return PROBE_debuggerattached(); }

bool GraphicsLibraryPresent() { return PROBE_graphicslibrary(); }

int GameMain(int argc, char** argv) {
    ParseCommandLine(&gOptions, argc, argv);
    if (!OptionSet(OPT_dedicated) && !HoldsInstanceMutex()) {
        int handle = -1;
        int r = INSTANCE_acquire(kInstanceMutex, &handle);
        if (r == 0) {
            MessageBoxA("Tarvex is already running.", "Tarvex Brakhan 2", MB_ICONWARNING);
            return kExitStartupFailed;
        }
        if (r > 0) gInstanceHandle = handle;
    }
    MemStartup();
    GetGraphicsNeighbours().restoreMouseCursor = RestoreMouseCursor;
    SetFrontEndCursorFunction(ShowMouseCursor);
    SetMainMenuInstanceLock(HoldsInstanceMutex, AcquireInstanceMutex);
    SystemManager::Create();
    if (InitErrorCode != 0) {
        DestroyAfterFailedStartup();
        MessageBoxW(StartupErrorText(InitErrorCode, LanguageIndex), StartupErrorCaption(LanguageIndex),
                    MB_ICONWARNING);
        return kExitStartupFailed;
    }
    srand(ReadTimeStampLow());
    // Nobody to answer the game (no display): the race's waits take their
    // default buttons, as the message boxes do.
    FrontEnd::sUnattendedRace = !MSGBOX_interactive();
    const int loopCode = GameLoop();
    GameLoopFinished = true;
    // From here the process only ends.
    SDLSTART_setprocessending(true);
    SystemManager::Destroy();
    PRINT_init();
    MemDumpCounts("memory");
    FreeControllerLists();
    FrontEnd::sUnattendedRace = false;
    return loopCode;
}

int WinMain(void*, void*, const char* commandLine, int) {
    // Before anything can start SDL: Ctrl+C and kill end the game through its
    // shutdown. The program installs the handlers before its constructors
    // already; a request taken there is kept, and the next signal still ends
    // the process the default way.
    if (!INTERRUPT_requested()) INTERRUPT_install();
    SetLanguage(DetectLanguageFromLocale());
    // No Windows version on this platform: the version flags stay clear.
    if (!GraphicsLibraryPresent()) {
        MessageBoxW(FindStartupMessage("kErrDX81Required")->text[LanguageIndex], StartupErrorCaption(LanguageIndex),
                    MB_ICONWARNING);
        return 1;
    }
    std::string copy = commandLine ? commandLine : "";
    FILEW32_executablepath(gModuleFileName, sizeof gModuleFileName);
    char* argv[kMaxArguments + 1];
    int argc = SplitCommandLine(&copy[0], gModuleFileName, argv);

    FILE* nullOut = freopen("/dev/null", "w", stdout);
    PrintHook savedHook = PRINT_messagehook;
    PRINT_messagehook = GameAssertHook;
    BreakOnAssert = ProbeDebugger();
    ZOLT::SetPrintHook(DiscardGraphicsPrint);
    PRINT_init();
    PRINT_setdevice(PRINTDEV_CONSOLE, "console", GameConsoleWriter);
    PRINT_setchannel(kStartupPrintChannel, kStartupPrintChannelName);
    SYS_setscreensaver(0);

    GameMainCall call{argc, argv, kExitOk};
    int result;
    // However the report and teardown after a crash go, the run ends with
    // the crash's code.
    CRASH_setending(kExitCrashed, kCrashSeconds);
    if (CRASH_guard(callGameMain, &call, ReportException)) {
        result = call.result;
    } else {
        // The crash may have caught the game inside the display connection:
        // letting the pointer go must not keep the box from the screen.
        CRASH_bounded(releaseInput, kReleaseInputMs);
        // The report is on stderr already; the box is for a player at a screen.
        if (!GameLoopFinished && MSGBOX_interactive()) {
            CRASH_endonfault(kExitCrashed, kCrashBoxSeconds);
            MessageBoxA(CrashReport, kCrashCaption, MB_OK);
        }
        result = kExitCrashed;
    }
    SYS_restorescreensaver();
    PRINT_messagehook = savedHook;
    if (nullOut) fflush(nullOut);
    return result;
}
