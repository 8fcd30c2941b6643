// Starting the GL device's SDL video leaves Ctrl+C and kill to the game.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"

namespace {
bool isDefault(int sig) {
    struct sigaction sa{};
    sigaction(sig, nullptr, &sa);
    return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_DFL;
}
}  // namespace

TEST(D3D8Signals, TheGlBackEndLeavesCtrlCAndKillToTheGame) {
    // In a fresh child with SDL down and both signals at their defaults. A
    // fresh process, not a fork: a fork keeps the GL driver's state but not
    // its threads, which shutting SDL down would wait for.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SDL_Quit();
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            D3D8_SetBackend(D3D8Backend::GL);
            IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
            if (!d3d) _exit(2);
            const bool untouched = isDefault(SIGINT) && isDefault(SIGTERM);
            d3d->Release();
            _exit(untouched ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
