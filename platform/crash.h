// The crash guard: a stand-in for a structured-exception guard around a call.
// Faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, and SIGABRT from abort())
// raised on the guarded thread are handled on an alternate stack and handed to
// a filter as an exception record with the machine's registers; a C++
// exception leaving the call is handed to it too, as the C++ exception code.
// Such a signal sent to the process from outside (kill) goes to the guarded
// thread whichever thread the system delivered it to.
#pragma once
#include <cstdint>

// Exception codes as the report names them.
enum : uint32_t {
    EXC_FATAL_APP_EXIT = 0x40000015u,  // abort()
    EXC_DATATYPE_MISALIGNMENT = 0x80000002u,
    EXC_BREAKPOINT = 0x80000003u,
    EXC_SINGLE_STEP = 0x80000004u,
    EXC_ACCESS_VIOLATION = 0xC0000005u,
    EXC_ILLEGAL_INSTRUCTION = 0xC000001Du,
    EXC_NONCONTINUABLE = 0xC0000025u,
    EXC_ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu,
    EXC_FLT_DENORMAL_OPERAND = 0xC000008Du,
    EXC_FLT_DIVIDE_BY_ZERO = 0xC000008Eu,
    EXC_FLT_INEXACT_RESULT = 0xC000008Fu,
    EXC_FLT_INVALID_OPERATION = 0xC0000090u,
    EXC_FLT_OVERFLOW = 0xC0000091u,
    EXC_FLT_STACK_CHECK = 0xC0000092u,
    EXC_FLT_UNDERFLOW = 0xC0000093u,
    EXC_INT_DIVIDE_BY_ZERO = 0xC0000094u,
    EXC_INT_OVERFLOW = 0xC0000095u,
    EXC_PRIV_INSTRUCTION = 0xC0000096u,
    EXC_CPP_EXCEPTION = 0xE06D7363u,
};

struct CrashInfo {
    uint32_t code;
    int signal;  // 0 for a C++ exception
    uint64_t rip, rsp, rbp, rax, rbx, rcx, rdx, rsi, rdi;
    void* context;  // the ucontext, so a filter may move the instruction pointer; null for a C++ exception
};

// Filter answers.
enum { CRASH_CONTINUE_SEARCH = 0, CRASH_EXECUTE_HANDLER = 1, CRASH_CONTINUE_EXECUTION = -1 };
using CrashFilter = int (*)(CrashInfo* info);

// Calls body(arg) under the guard. Returns true when it returned normally,
// false when a fault occurred and the filter chose to run the handler (the
// call is abandoned). CONTINUE_SEARCH lets the fault take its default action
// (a C++ exception goes on to the callers). Guards nest: the innermost one on
// the thread sees the fault first.
bool CRASH_guard(void (*body)(void*), void* arg, CrashFilter filter);

// Maps a signal and its si_code to an exception code.
uint32_t CRASH_codefor(int sig, int siCode);

// For the teardown after a crash report: from now on another fault anywhere in
// the process, a quit signal (SIGINT, SIGTERM), or a teardown that has not
// ended within `seconds`, ends the process at once with `code` (the report has
// been given; a second fault or a lock the crash left held must not turn it
// into another ending).
void CRASH_endonfault(int code, unsigned seconds);

// How a crashed run ends. Once set, a guard whose filter chooses the handler
// puts the process on that ending (CRASH_endonfault with these values) before
// its call is abandoned, so the handler's report and teardown cannot hang or
// fault it into another ending. A fault of a thread without a guard (its own:
// raised by the processor, or abort() on it) while a guard runs elsewhere is
// handed to the guarded thread's filter with that thread's registers, and the
// faulting thread stops for good.
void CRASH_setending(int code, unsigned seconds);
// Runs fn() on a thread kept for the steps after a crash, and waits at most
// `milliseconds` for it. A step that goes through a library the crashed thread
// was inside (the display connection, say) may wait for good on a lock or a
// reply that thread will never give: it must not hold up the crash box and the
// end. The thread is made by CRASH_setending, before any crash; a step still
// waiting from an earlier call, or no such thread, runs nothing. Returns
// whether fn returned in time.
bool CRASH_bounded(void (*fn)(), unsigned milliseconds);
// Writes the text to stderr without a lock or an allocation (safe in a
// signal handler and on a damaged heap).
void CRASH_write(const char* text);
