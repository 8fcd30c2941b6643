#include "platform/crash.h"

#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ucontext.h>

namespace {
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
thread_local sigjmp_buf* tJump = nullptr;
thread_local CrashFilter tFilter = nullptr;
// The actions in place before the outermost guard; restored when it ends.
struct sigaction gOld[kSignalCount];
alignas(16) char gAltStack[64 * 1024];
// The thread of the outermost guard, for signals sent to the process.
std::atomic<bool> gGuarded{false};
pthread_t gGuardThread;
volatile sig_atomic_t gEndCode = 0;

void restoreDefault(int sig) {
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// si_code of a signal that some process sent (kill, sigqueue, tgkill) rather
// than one the processor raised.
bool sentByProcess(const siginfo_t* si) { return si && si->si_code <= 0; }

void onSignal(int sig, siginfo_t* si, void* uc) {
    if (!tJump || !tFilter) {
        // Sent from outside to a thread without a guard: the guarded thread takes it.
        if (sentByProcess(si) && gGuarded.load() && !pthread_equal(pthread_self(), gGuardThread)) {
            pthread_kill(gGuardThread, sig);
            return;
        }
        restoreDefault(sig);
        // A processor fault comes again on return and takes the default action;
        // a sent signal would not.
        if (sentByProcess(si)) raise(sig);
        return;
    }
    CrashInfo info{};
    info.code = CRASH_codefor(sig, si ? si->si_code : 0);
    info.signal = sig;
    info.context = uc;
#if defined(__x86_64__)
    auto* ctx = static_cast<ucontext_t*>(uc);
    const greg_t* g = ctx->uc_mcontext.gregs;
    info.rip = uint64_t(g[REG_RIP]); info.rsp = uint64_t(g[REG_RSP]); info.rbp = uint64_t(g[REG_RBP]);
    info.rax = uint64_t(g[REG_RAX]); info.rbx = uint64_t(g[REG_RBX]); info.rcx = uint64_t(g[REG_RCX]);
    info.rdx = uint64_t(g[REG_RDX]); info.rsi = uint64_t(g[REG_RSI]); info.rdi = uint64_t(g[REG_RDI]);
#endif
    int answer = tFilter(&info);
    if (answer == CRASH_EXECUTE_HANDLER) siglongjmp(*tJump, 1);
    if (answer == CRASH_CONTINUE_SEARCH) {
        restoreDefault(sig);
        if (sentByProcess(si)) raise(sig);
    }
    // CONTINUE_EXECUTION: return and resume (the filter may have moved the instruction pointer).
}

void endNow(int sig) {
    static const char kFault[] = "qrz: the teardown after the crash faulted; ending now\n";
    static const char kLate[] = "qrz: the teardown after the crash did not end in time; ending now\n";
    const char* note = sig == SIGALRM ? kLate : kFault;
    size_t length = sig == SIGALRM ? sizeof kLate - 1 : sizeof kFault - 1;
    ssize_t written = write(STDERR_FILENO, note, length);
    (void)written;
    _exit(gEndCode);
}

// Puts the thread's guard back however the body is left.
struct GuardScope {
    sigjmp_buf* prevJump;
    CrashFilter prevFilter;
    bool outermost;
    ~GuardScope() {
        tJump = prevJump;
        tFilter = prevFilter;
        if (!outermost) return;
        gGuarded.store(false);
        for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &gOld[i], nullptr);
    }
};
}  // namespace

uint32_t CRASH_codefor(int sig, int siCode) {
    switch (sig) {
    case SIGSEGV: return EXC_ACCESS_VIOLATION;
    case SIGBUS: return siCode == BUS_ADRALN ? EXC_DATATYPE_MISALIGNMENT : EXC_ACCESS_VIOLATION;
    case SIGILL: return (siCode == ILL_PRVOPC || siCode == ILL_PRVREG) ? EXC_PRIV_INSTRUCTION : EXC_ILLEGAL_INSTRUCTION;
    case SIGTRAP: return siCode == TRAP_TRACE ? EXC_SINGLE_STEP : EXC_BREAKPOINT;
    case SIGFPE:
        switch (siCode) {
        case FPE_INTDIV: return EXC_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXC_INT_OVERFLOW;
        case FPE_FLTDIV: return EXC_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXC_FLT_OVERFLOW;
        case FPE_FLTUND: return EXC_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXC_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXC_ARRAY_BOUNDS_EXCEEDED;
        default: return EXC_FLT_INVALID_OPERATION;
        }
    default: return 0;
    }
}

bool CRASH_guard(void (*body)(void*), void* arg, CrashFilter filter) {
    stack_t ss{};
    ss.ss_sp = gAltStack;
    ss.ss_size = sizeof(gAltStack);
    sigaltstack(&ss, nullptr);

    sigjmp_buf jump;
    // Only the outermost guard on the thread saves what was there before; an
    // inner one would save the outer guard's own handler.
    GuardScope scope{tJump, tFilter, tJump == nullptr};
    if (scope.outermost) {
        struct sigaction sa{};
        sa.sa_sigaction = onSignal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &gOld[i]);
        gGuardThread = pthread_self();
        gGuarded.store(true);
    }

    if (sigsetjmp(jump, 1) != 0) return false;
    tJump = &jump;
    tFilter = filter;
    try {
        body(arg);
    } catch (...) {
        // The body's frames are gone already; only the handler or the callers remain.
        tJump = scope.prevJump;
        tFilter = scope.prevFilter;
        CrashInfo info{};
        info.code = EXC_CPP_EXCEPTION;
        if (filter(&info) == CRASH_CONTINUE_SEARCH) throw;
        return false;
    }
    return true;
}

void CRASH_endonfault(int code, unsigned seconds) {
    gEndCode = code;
    struct sigaction sa{};
    sa.sa_handler = endNow;
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
    sigaction(SIGALRM, &sa, nullptr);
    alarm(seconds);
}
