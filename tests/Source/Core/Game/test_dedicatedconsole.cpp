// The dedicated-server console on the terminal: opened only for a server run
// without graphics, typed lines queued as commands, queued lines shown (the
// last 200 kept), the end of input queuing "/exit".
#include "Source/Core/Game/DedicatedConsole.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Source/Core/Game/DedicatedConsoleTestSeam.h"
#include "Source/Core/Options.h"
#include "tests/Source/TestHeap.h"

namespace {

// Plays the terminal from memory. The three pointers lead to the fixture's own members, because
// the stream object itself is moved away in Open and the test still has to feed input and read
// output afterwards.
struct FakeStreams : ConsoleStreams {
    std::deque<std::string>* input;
    std::vector<std::string>* output;
    bool* closed;
    bool ReadLine(char* buffer, size_t size) override {
        // Returning false only means nothing is waiting now; the end of the input is reported
        // separately by InputClosed.
        if (input->empty()) return false;
        snprintf(buffer, size, "%s", input->front().c_str());
        input->pop_front();
        return true;
    }
    void WriteLine(const char* text) override { output->push_back(text); }
    // Closed counts only once the queue is empty, so lines typed before the close are still read
    // ahead of the end of input.
    bool InputClosed() const override { return *closed && input->empty(); }
};

uint32_t gNow = 0;
uint32_t FakeNow() { return gNow; }

class DedicatedConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        mSaved = gOptions;
        gNow = 1000;
        SetConsoleClock(FakeNow);
    }
    void TearDown() override {
        mConsole.DeInit();
        // Clears the waiting streams, since their pointers lead into this fixture and must not be
        // used after it is gone.
        SetNextConsoleStreams(nullptr);
        SetConsoleClock(nullptr);
        gOptions = mSaved;
    }
    // Sets both options and hands over the streams before Init, because Init decides from the
    // options whether to open.
    void Open(bool server, bool nographics) {
        gOptions.flags[OPT_server] = server;
        gOptions.flags[OPT_nographics] = nographics;
        auto streams = std::make_unique<FakeStreams>();
        streams->input = &mIn;
        streams->output = &mOut;
        streams->closed = &mClosed;
        SetNextConsoleStreams(std::move(streams));
        mConsole.Init();
    }
    std::vector<std::string> Commands() {
        std::vector<std::string> got;
        char line[kConsoleLineBytes];
        while (ConsoleReadCommand(line, sizeof line)) got.push_back(line);
        return got;
    }
    // Each round moves the clock a whole timer period before pumping, so the timer is due at every
    // pump and one round handles one line.
    void Tick(int times) {
        for (int i = 0; i < times; ++i) {
            gNow += kConsoleTimerMs;
            ConsolePumpTask(6);
        }
    }
    CommandLineOptions mSaved;
    DedicatedConsole mConsole;
    std::deque<std::string> mIn;
    std::vector<std::string> mOut;
    bool mClosed = false;
};

TEST_F(DedicatedConsoleTest, OpensOnlyForAServerWithoutGraphics) {
    struct Case {
        bool server, nographics, open;
    };
    for (const Case& c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false},
                          Case{true, true, true}}) {
        Open(c.server, c.nographics);
        EXPECT_EQ(IsConsoleOpen(), c.open);
        EXPECT_EQ(GetConsoleCommandQueue() != nullptr, c.open);
        // The return value tells whether the line was taken, so it must be false while the console
        // is closed.
        EXPECT_EQ(ConsoleWriteLine("x"), c.open);
        mConsole.DeInit();
        EXPECT_FALSE(IsConsoleOpen());
        EXPECT_EQ(GetConsoleOutputQueue(), nullptr);
        mConsole.DeInit();  // twice: nothing left to do
    }
}

TEST_F(DedicatedConsoleTest, TypedLinesBecomeCommands) {
    Open(true, true);
    // The empty line in the middle uses up a tick but gives no command: three ticks, two commands.
    mIn = {"/kick 3", "", "say hello"};
    Tick(3);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"/kick 3", "say hello"}));
    // Four bytes hold three characters and the terminator, so "abcdefgh" reads as "abc". The rest
    // is dropped with its line, as the next read finds nothing.
    char small[4];
    mIn = {"abcdefgh"};
    Tick(1);
    ASSERT_TRUE(ConsoleReadCommand(small, sizeof small));
    EXPECT_STREQ(small, "abc");
    EXPECT_FALSE(ConsoleReadCommand(small, sizeof small));
    EXPECT_FALSE(ConsoleReadCommand(nullptr, 10));
}

TEST_F(DedicatedConsoleTest, EndOfInputQueuesExitOnce) {
    Open(true, true);
    mClosed = true;
    // Five ticks all see the closed input, yet only the first may queue the command.
    Tick(5);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"/exit"}));
    // The window itself: each close queues "/exit" and it stays open.
    GetConsoleWindow()->OnClose();
    GetConsoleWindow()->OnClose();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"/exit", "/exit"}));
    EXPECT_TRUE(IsConsoleOpen());
}

TEST_F(DedicatedConsoleTest, OneLineShownPerTimerPeriod) {
    Open(true, true);
    ASSERT_TRUE(ConsoleWriteLine("first"));
    ASSERT_TRUE(ConsoleWriteLine("second"));
    // Writing pumps once, but the timer has not run yet.
    EXPECT_TRUE(mOut.empty());
    // One millisecond short of the period nothing is shown; the next one completes it and shows
    // exactly one line.
    gNow += kConsoleTimerMs - 1;
    ConsolePumpTask(1);
    EXPECT_TRUE(mOut.empty());
    gNow += 1;
    ConsolePumpTask(1);
    EXPECT_EQ(mOut, (std::vector<std::string>{"first"}));
    Tick(3);
    EXPECT_EQ(mOut, (std::vector<std::string>{"first", "second"}));
}

TEST_F(DedicatedConsoleTest, WriteLineLimits) {
    Open(true, true);
    struct Case {
        std::string text;
        bool accepted;
    };
    // The longest accepted line has 254 characters; 255 is refused outright, not cut.
    const Case cases[] = {{"", true}, {std::string(254, 'a'), true}, {std::string(255, 'b'), false},
                          {std::string(1000, 'c'), false}};
    for (const Case& c : cases) EXPECT_EQ(ConsoleWriteLine(c.text.c_str()), c.accepted) << c.text.size();
    EXPECT_FALSE(ConsoleWriteLine(nullptr));
    // The empty line and the 254-character line wait in the queue; the refused ones and the null
    // left no trace.
    EXPECT_EQ(GetConsoleOutputQueue()->Count(), 2);
}

TEST_F(DedicatedConsoleTest, TheListKeepsTheLast200Lines) {
    Open(true, true);
    ConsoleWindow* window = GetConsoleWindow();
    // Pushes straight into the queue and calls OnTimer by hand, so neither the clock nor the pump
    // plays a part and each call moves one line.
    for (int i = 1; i <= 201; ++i) GetConsoleOutputQueue()->Push(("line " + std::to_string(i)).c_str());
    for (int i = 1; i <= 200; ++i) window->OnTimer();
    EXPECT_EQ(window->ShownCount(), 200);
    EXPECT_STREQ(window->Shown(0), "line 1");
    window->OnTimer();  // the 201st
    EXPECT_EQ(window->ShownCount(), 200);
    EXPECT_STREQ(window->Shown(0), "line 2");
    EXPECT_STREQ(window->Shown(199), "line 201");
    EXPECT_EQ(window->Shown(200), nullptr);
    window->OnTimer();  // nothing queued: nothing changes
    EXPECT_EQ(window->ShownCount(), 200);
}

}  // namespace
