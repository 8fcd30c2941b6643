// The process entry: hands the command line to the game's entry point and
// takes the platform services down when it returns.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Source/Core/Main/GameMain.h"
#include "nixa/system.h"
#include "platform/crash.h"
#include "platform/interrupt.h"

namespace {
// Ctrl+C and kill are quit requests from the program's first instruction on,
// before the libraries' constructors and the game's own: a request that comes
// before main is kept and honoured at the start-up's first step, through the
// normal shutdown. The dynamic loader's own work comes before this; the
// launcher `qrz` holds the signals back across it, and they are let through
// here once the handlers are in.
void takeQuitRequestsFromTheStart(int, char**, char**) { INTERRUPT_installatstart(); }
}  // namespace

// Run before every constructor, the libraries' too.
__attribute__((section(".preinit_array"), used)) void (*gQuitRequestsFromTheStart)(int, char**, char**) =
    takeQuitRequestsFromTheStart;

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    int code = WinMain(nullptr, nullptr, commandLine.c_str(), 1);
    // After a crash report the state is not to be trusted: should the teardown
    // fault again or hang on a lock the crash left held, the process still ends
    // with the crash's code.
    if (code == kExitCrashed) CRASH_endonfault(kExitCrashed, 30);
    // Stops the timer thread and releases the heaps before the process ends.
    // Nothing at static destruction may touch the heaps after this.
    SYS_runexitcallbacks();
    if (code == kExitCrashed) {
        // Static objects may be caught half-way by the crash (the graphics
        // library's built-in methods still hold device memory from the freed
        // heaps): a crashed run ends without destroying them.
        std::fflush(nullptr);
        std::quick_exit(code);
    }
    return code;
}
