#include "platform/crash.h"

#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ucontext.h>

namespace {
// SIGABRT: the C library's own checks (a damaged heap) end the program through abort().
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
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
// The end of a crashed run as CRASH_setending gave it (-1: none).
volatile sig_atomic_t gCrashCode = -1;
volatile sig_atomic_t gCrashSeconds = 0;
std::atomic<bool> gEnding{false};
// A fault of a thread without a guard, handed to the guarded thread.
CrashInfo gForwarded{};
std::atomic<bool> gForwardPending{false};

// The thread for the bounded steps after a crash: one step at a time, handed
// over and answered through semaphores (no lock, no allocation).
std::atomic<bool> gStepThreadUp{false};
std::atomic<bool> gStepBusy{false};
void (*volatile gStep)() = nullptr;
sem_t gStepGo, gStepDone;

void* runSteps(void*) {
    for (;;) {
        while (sem_wait(&gStepGo) != 0) {}
        gStep();
        gStepBusy.store(false);
        sem_post(&gStepDone);
    }
    return nullptr;
}

void startStepThread() {
    if (gStepThreadUp.load()) return;
    if (sem_init(&gStepGo, 0, 0) != 0 || sem_init(&gStepDone, 0, 0) != 0) return;
    // Every signal a process is sent goes to the game's own threads; only a
    // fault of its own reaches this one.
    sigset_t all, saved;
    sigfillset(&all);
    for (int sig : kSignals) sigdelset(&all, sig);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attr, runSteps, nullptr) == 0) {
        pthread_detach(thread);
        gStepThreadUp.store(true);
    }
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void restoreDefault(int sig) {
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// si_code of a signal that some process sent (kill, sigqueue, tgkill) rather
// than one the processor raised.
bool sentByProcess(const siginfo_t* si) { return si && si->si_code <= 0; }

// The thread's own fault: one the processor raised, or abort() called on it.
bool ownFault(int sig, const siginfo_t* si) {
    if (!sentByProcess(si)) return true;
    return sig == SIGABRT && si && si->si_code == SI_TKILL && si->si_pid == getpid();
}

void fillInfo(CrashInfo* info, int sig, const siginfo_t* si, void* uc) {
    *info = CrashInfo{};
    info->code = CRASH_codefor(sig, si ? si->si_code : 0);
    info->signal = sig;
    info->context = uc;
#if defined(__x86_64__)
    if (!uc) return;
    auto* ctx = static_cast<ucontext_t*>(uc);
    const greg_t* g = ctx->uc_mcontext.gregs;
    info->rip = uint64_t(g[REG_RIP]); info->rsp = uint64_t(g[REG_RSP]); info->rbp = uint64_t(g[REG_RBP]);
    info->rax = uint64_t(g[REG_RAX]); info->rbx = uint64_t(g[REG_RBX]); info->rcx = uint64_t(g[REG_RCX]);
    info->rdx = uint64_t(g[REG_RDX]); info->rsi = uint64_t(g[REG_RSI]); info->rdi = uint64_t(g[REG_RDI]);
#endif
}

void endNow(int sig);

// From here on the process is on its way out with `code`: a further fault, a
// quit signal or the deadline end it at once.
struct sigaction endAction() {
    struct sigaction sa{};
    sa.sa_handler = endNow;
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    return sa;
}

// Only the deadline: the process ends with `code` when `seconds` have passed.
void armDeadline(int code, unsigned seconds) {
    gEndCode = code;
    const struct sigaction sa = endAction();
    sigaction(SIGALRM, &sa, nullptr);
    alarm(seconds);
}

void armEnding(int code, unsigned seconds) {
    gEndCode = code;
    gEnding.store(true);
    const struct sigaction sa = endAction();
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
    for (int sig : {SIGINT, SIGTERM}) sigaction(sig, &sa, nullptr);
    armDeadline(code, seconds);
}

void onSignal(int sig, siginfo_t* si, void* uc) {
    if (!tJump || !tFilter) {
        const bool elsewhere = gGuarded.load() && !pthread_equal(pthread_self(), gGuardThread);
        if (elsewhere && gCrashCode >= 0 && ownFault(sig, si)) {
            // This thread crashed (a sound or loading thread, say): the guarded
            // thread gives the report and ends the run; this one stops here,
            // whatever locks it holds. Should nobody take the fault over, the
            // deadline still ends the process.
            fillInfo(&gForwarded, sig, si, uc);
            gForwarded.context = nullptr;  // not the guarded thread's to resume
            gForwardPending.store(true);
            armDeadline(gCrashCode, unsigned(gCrashSeconds));
            pthread_kill(gGuardThread, sig);
            for (;;) pause();
        }
        // Sent from outside to a thread without a guard: the guarded thread takes it.
        if (sentByProcess(si) && elsewhere) {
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
    if (sentByProcess(si) && si->si_pid == getpid() && gForwardPending.exchange(false)) {
        info = gForwarded;  // another thread's fault, its registers
    } else {
        fillInfo(&info, sig, si, uc);
    }
    int answer = tFilter(&info);
    if (answer == CRASH_EXECUTE_HANDLER) {
        // The report comes next, on a process whose locks and heap may be in
        // any state: from here it cannot outlive the deadline, a second fault
        // or a request to quit.
        if (gCrashCode >= 0) armEnding(gCrashCode, unsigned(gCrashSeconds));
        siglongjmp(*tJump, 1);
    }
    if (answer == CRASH_CONTINUE_SEARCH) {
        restoreDefault(sig);
        if (sentByProcess(si)) raise(sig);
    }
    // CONTINUE_EXECUTION: return and resume (the filter may have moved the instruction pointer).
}

void endNow(int sig) {
    if (sig == SIGALRM)
        CRASH_write("qrz: the teardown after the crash did not end in time; ending now\n");
    else if (sig == SIGINT || sig == SIGTERM)
        CRASH_write("qrz: quit requested after the crash; ending now\n");
    else
        CRASH_write("qrz: the teardown after the crash faulted; ending now\n");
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
        // After a crash the ending's own handlers stay.
        if (gEnding.load()) return;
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
    case SIGABRT: return EXC_FATAL_APP_EXIT;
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

void CRASH_endonfault(int code, unsigned seconds) { armEnding(code, seconds); }

void CRASH_setending(int code, unsigned seconds) {
    startStepThread();
    gCrashSeconds = sig_atomic_t(seconds);
    gCrashCode = code;
}

bool CRASH_bounded(void (*fn)(), unsigned milliseconds) {
    if (!fn || !gStepThreadUp.load() || gStepBusy.exchange(true)) return false;
    // An answer left over from a step that came back late.
    while (sem_trywait(&gStepDone) == 0) {}
    gStep = fn;
    sem_post(&gStepGo);
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += time_t(milliseconds / 1000);
    until.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(&gStepDone, CLOCK_MONOTONIC, &until) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void CRASH_write(const char* text) {
    if (!text) return;
    size_t length = 0;
    while (text[length]) ++length;
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}
