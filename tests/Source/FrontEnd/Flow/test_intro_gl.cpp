// The intro as the player meets it at the start, on the gl back end,
// headless: the demo's movie played to its end, then the start-up loading
// screen. The game's clock (the timer's ticks) is held from the movie's first
// picture until the loading screen begins: the loading art must come up
// without the game waiting on its clock, so it comes with the clock still
// where the movie left it. The movie runs on a clock of its own that moves a
// fixed step at each of its passes, so its length does not depend on the
// machine either.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Source/Audio/Movie/AvMovie.h"
#include "Source/Audio/Movie/MoviePlayer.h"
#include "nixa/timer.h"
#include "tests/support/WholeGameFlow.h"
#include "tools/demo/demomovie.h"

namespace {

using testsupport::ScriptStep;

// Milliseconds of the movie's clock per pass of its playback.
constexpr uint32_t kMovieStepMs = 40;
// A game that waits on its clock after the movie never shows the art while
// the clock is held: after this long (a machine ten times slower needs some
// seconds) the clock is let go, so that the run ends and says so.
constexpr auto kHeldAtMost = std::chrono::seconds(60);

struct IntroSeen {
    int passes = 0;
    int lastFrame = 0;
    bool held = false;
    uint32_t heldAt = 0;   // the timer's tick when it was held
    bool artBegun = false;
    uint32_t artAt = 0;    // the tick when the loading screen began
    bool letGoByWatch = false;
    std::mutex lock;
    std::condition_variable changed;
};
IntroSeen* gIntro = nullptr;
uint32_t gMovieNow = 0;

uint32_t MovieClock() { return gMovieNow; }

GResult NoteTheLoadingScreen(GUI* widget, int event, GParam, GParam) {
    if (event != GEVENT_BEGIN || !gIntro || gIntro->artBegun || testsupport::NarrowName(widget) != "LoadScreen")
        return 0;
    std::lock_guard<std::mutex> hold(gIntro->lock);
    gIntro->artBegun = true;
    gIntro->artAt = TIMER_gettick();
    if (gIntro->held && !gIntro->letGoByWatch) TIMER_release();
    gIntro->changed.notify_all();
    GUI_SetGlobalHook(GEVENT_BEGIN, nullptr);
    return 0;
}

void WatchTheMovie(int pass, int frameNumber) {
    gMovieNow += kMovieStepMs;
    gIntro->passes = pass + 1;
    gIntro->lastFrame = frameNumber;
    if (pass != 0) return;
    std::lock_guard<std::mutex> hold(gIntro->lock);
    TIMER_hold();
    gIntro->held = true;
    gIntro->heldAt = TIMER_gettick();
    // The toolkit is up by now (the subsystems started before the movie).
    GUI_SetGlobalHook(GEVENT_BEGIN, &NoteTheLoadingScreen);
}

bool WithTheDemoMovie(const std::string& folder, std::string* why) {
    std::error_code error;
    std::filesystem::create_directories(folder + "/MOVIES", error);
    return WriteDemoIntroMovie(folder, why);
}

// Keeps the frame (by the step) and goes on; the title then ends the run.
void LookAtTheLoadingScreen(GUI*) {}
void LeaveAtTheTitle(GUI*) { testsupport::PushCloseRequest(); }

// The share of a frame's pixels that are not black.
double LitShare(const std::vector<uint32_t>& frame) {
    if (frame.empty()) return 0.0;
    size_t lit = 0;
    for (uint32_t c : frame) lit += ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) > 48 ? 1 : 0;
    return double(lit) / double(frame.size());
}

TEST(Intro, TheLoadingArtFollowsTheMoviesEndWithoutAWait) {
    IntroSeen seen;
    gIntro = &seen;
    gMovieNow = 1000;
    AV::SetTimeSource(&MovieClock);
    SetMoviePassObserver(&WatchTheMovie);
    // Lets the clock go should the loading screen not come while it is held.
    std::thread watch([&seen] {
        std::unique_lock<std::mutex> hold(seen.lock);
        if (!seen.changed.wait_for(hold, kHeldAtMost, [&seen] { return seen.artBegun; }) && seen.held) {
            seen.letGoByWatch = true;
            TIMER_release();
        }
    });

    testsupport::Player player;
    player.movie = true;
    player.script = {
        {"LoadScreen", 1, "loading", ScriptStep::kCall, 0, &LookAtTheLoadingScreen},
        {"TitleScreen", 1, nullptr, ScriptStep::kCall, 0, &LeaveAtTheTitle},
    };
    player.giveUpAfterIdles = 2000;
    std::string why;
    const int exitCode = testsupport::RunScriptedGame(&player, &why, nullptr, &WithTheDemoMovie);
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        seen.artBegun = true;  // the watch ends either way
        seen.changed.notify_all();
    }
    watch.join();
    SetMoviePassObserver(nullptr);
    AV::SetTimeSource(nullptr);
    gIntro = nullptr;

    ASSERT_NE(exitCode, -1) << why;
    EXPECT_EQ(exitCode, 0);
    const int frames = int(DemoIntroMovieSpec().pictures.size());
    EXPECT_EQ(seen.lastFrame, frames) << "the movie was played to its last picture";
    EXPECT_FALSE(MovieEndedByPlayer());
    ASSERT_TRUE(seen.held) << "the movie was shown";
    EXPECT_FALSE(seen.letGoByWatch) << "the loading screen did not come while the game's clock stood still";
    EXPECT_EQ(seen.artAt, seen.heldAt) << "the game waited " << (seen.artAt - seen.heldAt)
                                       << " ticks of its clock between the movie and the loading screen";
    EXPECT_EQ(player.next, player.script.size()) << "the script was played to its end";
    ASSERT_EQ(player.frames.count("loading"), 1u);
    EXPECT_GT(LitShare(player.frames["loading"]), 0.5) << "the loading art is on the screen";
}

}  // namespace
