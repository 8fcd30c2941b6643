// The dedicated-server console: when the game runs as a server without
// graphics, the operator's terminal shows lines queued by the server and
// queues the lines typed there as commands. Closing the input queues "/exit".
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "Source/Core/Subsystem.h"

class ConsoleStreams;

constexpr int kConsoleLineBytes = 256;
constexpr int kConsoleShownLines = 200;
constexpr uint32_t kConsoleTimerMs = 100;

struct ConsoleLine {
    char text[kConsoleLineBytes];
};

// First in, first out; every access under the lock, so a server thread could
// feed and drain it.
class ConsoleQueue : public MemObject {
public:
    void Push(const char* line);
    bool Pop(ConsoleLine* out);
    int Count();

private:
    std::mutex mLock;
    std::deque<ConsoleLine> mLines;
};

// The terminal in place of the dialog: its list box is what has been written
// out (the last 200 lines kept), its edit box the lines read in.
class ConsoleWindow : public MemObject {
public:
    ConsoleWindow(std::unique_ptr<ConsoleStreams> streams, ConsoleQueue* commands, ConsoleQueue* output);
    ~ConsoleWindow();
    // One pending event: a line typed, the end of input, or the timer when
    // 100 ms have passed since it last ran.
    void Pump(uint32_t nowMs);
    void OnTimer();
    void OnClose();
    void OnEnter(const char* text);
    int ShownCount() const { return int(mShown.size()); }
    const char* Shown(int index) const;

private:
    std::unique_ptr<ConsoleStreams> mStreams;
    ConsoleQueue* mCommands;
    ConsoleQueue* mOutput;
    std::deque<ConsoleLine> mShown;
    uint32_t mLastTimer = 0;
    bool mTimerStarted = false;
    bool mCloseSent = false;
};

class DedicatedConsole : public Subsystem {
public:
    ~DedicatedConsole() override;
    void Init() override;
    void DeInit() override;
    void LevelInit() override {}
    void LevelDeInit() override {}
    void LevelReset() override {}
};

// Present for the server, which this game leaves empty.
bool ConsoleReadCommand(char* buffer, int length);
bool ConsoleWriteLine(const char* text);
bool IsConsoleOpen();
// The toolkit task that runs one console event per frame.
void ConsolePumpTask(int32_t elapsedTicks);
