#include "platform/crash.h"

#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ucontext.h>

namespace {
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
thread_local sigjmp_buf* tJump = nullptr;
thread_local CrashFilter tFilter = nullptr;
struct sigaction gOld[sizeof(kSignals) / sizeof(kSignals[0])];
alignas(16) char gAltStack[64 * 1024];

void restoreDefault(int sig) {
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void onSignal(int sig, siginfo_t* si, void* uc) {
    if (!tJump || !tFilter) { restoreDefault(sig); return; }  // not ours: fault again, default action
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
    if (answer == CRASH_CONTINUE_SEARCH) restoreDefault(sig);
    // CONTINUE_EXECUTION: return and resume (the filter may have moved the instruction pointer).
}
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
    sigjmp_buf* prevJump = tJump;
    CrashFilter prevFilter = tFilter;
    struct sigaction sa{};
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) sigaction(kSignals[i], &sa, &gOld[i]);

    bool completed;
    if (sigsetjmp(jump, 1) == 0) {
        tJump = &jump;
        tFilter = filter;
        body(arg);
        completed = true;
    } else {
        completed = false;
    }
    tJump = prevJump;
    tFilter = prevFilter;
    if (!prevJump)
        for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) sigaction(kSignals[i], &gOld[i], nullptr);
    return completed;
}
