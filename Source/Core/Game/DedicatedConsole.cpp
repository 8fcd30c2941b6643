/*
 * Passes text between the server and the operator's terminal through two locked queues, one for
 * typed commands and one for output lines. Init builds the queues and the window and registers a
 * toolkit task; that task and ConsoleWriteLine both pump the window, which handles at most one
 * event per call. Until Init has run with both server options set, the pointers stay null and the
 * read and write functions return false.
 */
#include "Source/Core/Game/DedicatedConsole.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "Source/Core/Game/DedicatedConsoleTestSeam.h"
#include "Source/Core/Options.h"
#include "gui/GToolkit.h"
#include "platform/terminal.h"

namespace {
ConsoleQueue* gCommands = nullptr;
ConsoleQueue* gOutput = nullptr;
ConsoleWindow* gWindow = nullptr;
std::unique_ptr<ConsoleStreams> gNextStreams;
uint32_t (*gClock)() = nullptr;

uint32_t ConsoleNowMs() {
    if (gClock) return gClock();
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Zeroing the line first means that a text cut at 255 characters still ends in a zero; a null text
// becomes an empty line.
void CopyLine(ConsoleLine* line, const char* text) {
    memset(line->text, 0, sizeof line->text);
    if (text) strncpy(line->text, text, sizeof line->text - 1);
}
}  // namespace

void ConsoleQueue::Push(const char* line) {
    ConsoleLine copy;
    CopyLine(&copy, line);
    std::lock_guard<std::mutex> hold(mLock);
    mLines.push_back(copy);
}

bool ConsoleQueue::Pop(ConsoleLine* out) {
    std::lock_guard<std::mutex> hold(mLock);
    if (mLines.empty()) return false;
    *out = mLines.front();
    mLines.pop_front();
    return true;
}

int ConsoleQueue::Count() {
    std::lock_guard<std::mutex> hold(mLock);
    return int(mLines.size());
}

ConsoleWindow::ConsoleWindow(std::unique_ptr<ConsoleStreams> streams, ConsoleQueue* commands, ConsoleQueue* output)
    : mStreams(std::move(streams)), mCommands(commands), mOutput(output) {}

ConsoleWindow::~ConsoleWindow() = default;

void ConsoleWindow::Pump(uint32_t nowMs) {
    // The first pump just starts the timer, so no output appears until 100 ms later.
    if (!mTimerStarted) {
        mTimerStarted = true;
        mLastTimer = nowMs;
    }
    char typed[kConsoleLineBytes];
    if (mStreams && mStreams->ReadLine(typed, sizeof typed)) {
        OnEnter(typed);
        return;
    }
    if (mStreams && mStreams->InputClosed() && !mCloseSent) {
        // The end of input is the close button; it comes once.
        mCloseSent = true;
        OnClose();
        return;
    }
    // Unsigned subtraction survives the wrap of the millisecond clock: from 0xFFFFFFF0 to 0x54 it
    // still gives 100.
    if (nowMs - mLastTimer >= kConsoleTimerMs) {
        mLastTimer = nowMs;
        OnTimer();
    }
}

void ConsoleWindow::OnTimer() {
    ConsoleLine line;
    // One line leaves per timer run, so a burst of output drains at ten lines a second at most.
    if (!mOutput || !mOutput->Pop(&line)) return;
    if (int(mShown.size()) >= kConsoleShownLines) mShown.pop_front();
    mShown.push_back(line);
    if (mStreams) mStreams->WriteLine(line.text);
}

void ConsoleWindow::OnClose() {
    if (mCommands) mCommands->Push("/exit");
}

void ConsoleWindow::OnEnter(const char* text) {
    if (text && text[0] && mCommands) mCommands->Push(text);
}

const char* ConsoleWindow::Shown(int index) const {
    return index >= 0 && index < int(mShown.size()) ? mShown[size_t(index)].text : nullptr;
}

DedicatedConsole::~DedicatedConsole() { DeInit(); }

void DedicatedConsole::Init() {
    if (!OptionSet(OPT_server) || !OptionSet(OPT_nographics)) return;
    if (!gCommands) gCommands = new ("ConsoleQueue", CLASS_LEVEL) ConsoleQueue();
    if (!gOutput) gOutput = new ("ConsoleQueue", CLASS_LEVEL) ConsoleQueue();
    GUI_AddTask(ConsolePumpTask);
    if (!gWindow) {
        // The move empties gNextStreams, so a later Init opens the real terminal again.
        std::unique_ptr<ConsoleStreams> streams = gNextStreams ? std::move(gNextStreams) : OpenTerminalConsole();
        gWindow = new ("ConsoleObj", CLASS_LEVEL) ConsoleWindow(std::move(streams), gCommands, gOutput);
    }
}

void DedicatedConsole::DeInit() {
    // The task goes first so that no pump meets a half-destroyed console, and the window goes
    // before the queues because it holds raw pointers to them.
    if (gWindow || gCommands || gOutput) GUI_RemoveTask(ConsolePumpTask);
    delete gWindow;
    gWindow = nullptr;
    delete gCommands;
    gCommands = nullptr;
    delete gOutput;
    gOutput = nullptr;
}

void ConsolePumpTask(int32_t) {
    if (gWindow) gWindow->Pump(ConsoleNowMs());
}

bool ConsoleReadCommand(char* buffer, int length) {
    ConsoleLine line;
    // Pop comes last in the test, so a bad buffer does not cost a queued command.
    if (!gCommands || !buffer || length <= 0 || !gCommands->Pop(&line)) return false;
    // At most length characters, the closing zero among them.
    snprintf(buffer, size_t(length), "%s", line.text);
    return true;
}

bool ConsoleWriteLine(const char* text) {
    // Text of 255 characters or more is refused, not cut.
    if (!gOutput || !text || strnlen(text, 255) > 254) return false;
    gOutput->Push(text);
    // This pump may handle a typed line instead, so true means queued, not yet shown.
    if (gWindow) gWindow->Pump(ConsoleNowMs());
    return true;
}

bool IsConsoleOpen() { return gWindow != nullptr; }

void SetNextConsoleStreams(std::unique_ptr<ConsoleStreams> streams) { gNextStreams = std::move(streams); }
void SetConsoleClock(uint32_t (*nowMs)()) { gClock = nowMs; }
ConsoleWindow* GetConsoleWindow() { return gWindow; }
ConsoleQueue* GetConsoleCommandQueue() { return gCommands; }
ConsoleQueue* GetConsoleOutputQueue() { return gOutput; }
