// The process from its first instruction to its exit code: the entry point,
// game main, the assertion box and the crash report.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "platform/printfcheck.h"

struct CrashInfo;

// Exit codes. A failed start-up and a crash never report success.
enum ExitCode { kExitOk = 0, kExitStartupFailed = 1, kExitCrashed = 2, kExitAssertAbort = 3, kExitDataRefused = 4 };

extern bool GameLoopFinished;
extern bool BreakOnAssert;
extern const char* AssertionFile;
extern int AssertionLine;
extern char CrashReport[1024];

constexpr int kMaxArguments = 100;
// Splits a command line in place as the entry point does: entry 0 is the
// module path, entry 1 the start of the text, then each run after white space,
// at most 100 entries. Returns the count.
int SplitCommandLine(char* copy, const char* modulePath, char** argv);

// The game's console print device: alerts go to standard error and to the
// log file kGameLogName in the current folder (beside the memory report),
// opened at the first alert.
constexpr const char* kGameLogName = "qrz.log";
void GameConsoleWriter(int channel, const char* text);
// The next alert opens the log again (a test starts afresh).
void ForgetGameLog();

int WinMain(void* instance, void* previousInstance, const char* commandLine, int showMode);
int GameMain(int argc, char** argv);

bool HoldsInstanceMutex();
bool AcquireInstanceMutex();
void ReleaseInstanceMutex();

void ShowMouseCursor(bool show);
void RestoreMouseCursor();
void HideMouseCursor();
void ShowMouseCursorNow();
int CursorDisplayCounter();

bool VQAssertFailFormat(const char* format, va_list args) QRZ_PRINTF(1, 0);
int VQAssertFail(const char* file, int line, const char* text);
bool VQAssertFailInfo(const char* file, int line, const char* expression, const char* info);
void VQAssertBreak();
void GameAssertHook(const char* format, ...) QRZ_PRINTF(1, 2);

// The teardown after a failed start-up: SystemManager::Destroy under a guard
// that swallows a processor fault or a C++ exception in a subsystem's teardown
// (the rest of the teardown is then abandoned). False when it was abandoned.
bool DestroyAfterFailedStartup();

// The crash filter: fills CrashReport and chooses what happens to the fault.
int ReportException(CrashInfo* info);
// True when a debugger is attached.
bool ProbeDebugger();
// True when the graphics stack can be loaded.
bool GraphicsLibraryPresent();
