// Ctrl+C and kill: a quit request for the game instead of the end of the
// process; the message pump asks every window to close; SDL leaves the two
// signals to the game, whichever part of the program starts it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <functional>

#include "platform/dinput/dinputext.h"
#include "platform/interrupt.h"
#include "platform/sdlstart.h"
#include "platform/window.h"

namespace {
// Saves SIGINT and SIGTERM and the request, and puts them back.
class QuitSignals : public ::testing::Test {
protected:
    void SetUp() override {
        sigaction(SIGINT, nullptr, &mInt);
        sigaction(SIGTERM, nullptr, &mTerm);
        INTERRUPT_clear();
    }
    void TearDown() override {
        sigaction(SIGINT, &mInt, nullptr);
        sigaction(SIGTERM, &mTerm, nullptr);
        INTERRUPT_clear();
        MSG m;
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {}
    }
    struct sigaction mInt{}, mTerm{};
};

bool isDefault(int sig) {
    struct sigaction sa{};
    sigaction(sig, nullptr, &sa);
    return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_DFL;
}
}  // namespace

TEST_F(QuitSignals, ASignalBecomesOneQuitRequestAndTheSecondOneEndsTheProcess) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        INTERRUPT_clear();
        INTERRUPT_install();
        EXPECT_FALSE(INTERRUPT_requested());
        testing::internal::CaptureStderr();
        raise(sig);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("quit requested"), std::string::npos);
        EXPECT_TRUE(INTERRUPT_requested());
        EXPECT_EQ(INTERRUPT_signal(), sig);
        // The next one takes the default way out.
        EXPECT_TRUE(isDefault(SIGINT));
        EXPECT_TRUE(isDefault(SIGTERM));
    }
    EXPECT_EXIT(
        {
            INTERRUPT_install();
            raise(SIGINT);
            raise(SIGINT);
            _exit(0);
        },
        testing::KilledBySignal(SIGINT), "quit requested");
}

TEST_F(QuitSignals, ThePumpAsksForTheQuitOnce) {
    INTERRUPT_install();
    raise(SIGTERM);
    MSG m{};
    // No window: the quit message itself.
    ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, uint32_t(WM_QUIT));
    EXPECT_FALSE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_TRUE(INTERRUPT_requested());
}

// Each part of the program that starts SDL, in a fresh child with SDL down
// and both signals at their defaults: SDL must not take them over.
TEST(SdlStart, LeavesCtrlCAndKillToTheGame) {
    struct Starter {
        const char* what;
        std::function<void()> start;
    };
    const Starter starters[] = {
        {"SDLSTART_init", [] { SDLSTART_init(SDL_INIT_VIDEO); }},
        {"screen metrics", [] { GetSystemMetrics(SM_CXSCREEN); }},
        {"input", [] { dinput::UseSDL(); }},
    };
    for (const Starter& s : starters) {
        SCOPED_TRACE(s.what);
        EXPECT_EXIT(
            {
                SDL_Quit();
                signal(SIGINT, SIG_DFL);
                signal(SIGTERM, SIG_DFL);
                s.start();
                _exit(isDefault(SIGINT) && isDefault(SIGTERM) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}
