/*
 * Carries SIGINT and SIGTERM from the signal handler to ordinary code through two lock-free
 * atomics. The signal number stays readable until INTERRUPT_clear, while the pump flag is used up
 * by the first INTERRUPT_takeforpump that sees it. The handler also puts both default actions
 * back, so INTERRUPT_install must run again before another request can be noted.
 */
#include "platform/interrupt.h"

#include <unistd.h>
#include <atomic>
#include <csignal>

namespace {
std::atomic<int> gSignal{0};
std::atomic<bool> gForPump{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "set from a signal handler");

void defaultAction(int sig) {
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void onQuitSignal(int sig) {
    // One request per installation: a second Ctrl+C or kill while the game is
    // still shutting down ends it the default way.
    defaultAction(SIGINT);
    defaultAction(SIGTERM);
    // Stored before the pump flag, so whoever takes the flag also finds the signal number.
    gSignal.store(sig);
    gForPump.store(true);
    static const char kNote[] = "qrz: quit requested, shutting down\n";
    // write may be called from a signal handler; stdio may not.
    ssize_t written = write(STDERR_FILENO, kNote, sizeof kNote - 1);
    (void)written;
}
}  // namespace

void INTERRUPT_install() {
    struct sigaction sa{};
    sa.sa_handler = onQuitSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void INTERRUPT_installatstart() {
    // Handlers first: a pending signal is delivered as soon as it is unblocked.
    INTERRUPT_install();
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &quit, nullptr);
}

bool INTERRUPT_requested() { return gSignal.load() != 0; }
int INTERRUPT_signal() { return gSignal.load(); }
bool INTERRUPT_takeforpump() { return gForPump.exchange(false); }

void INTERRUPT_clear() {
    gSignal.store(0);
    gForPump.store(false);
}
