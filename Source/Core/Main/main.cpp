// The process entry: hands the command line to the game's entry point and
// takes the platform services down when it returns.
#include <string>

#include "Source/Core/Main/GameMain.h"
#include "nixa/system.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    int code = WinMain(nullptr, nullptr, commandLine.c_str(), 1);
    // Stops the timer thread and releases the heaps before the process ends.
    SYS_runexitcallbacks();
    return code;
}
