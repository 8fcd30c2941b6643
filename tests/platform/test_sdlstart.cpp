// SDL's start with a display named that cannot be opened (an X server not up
// yet) is an error: SDL alone would run off screen without a word, and the
// game would play in a window nobody sees. Off screen by name, or with no
// display named at all (an unattended run), SDL starts.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sdlstart.h"
#include "tests/support/SavedEnv.h"

namespace {

using testsupport::SavedEnv;

void Set(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

}  // namespace

TEST(SdlStart, ADisplayNamedButNotThereIsAnErrorNotAnInvisibleWindow) {
    ASSERT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO)) << "another test left SDL's video started";
    SavedEnv driver("SDL_VIDEODRIVER"), display("DISPLAY"), wayland("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const struct {
        const char* driver;
        const char* display;  // ":987": no such server
        bool starts;
    } cases[] = {{nullptr, ":987", false}, {"offscreen", ":987", true}, {nullptr, nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.driver ? c.driver : "no driver named") + ", " +
                     (c.display ? c.display : "no display named"));
        Set("SDL_VIDEODRIVER", c.driver);
        Set("DISPLAY", c.display);
        const int result = SDLSTART_init(SDL_INIT_VIDEO);
        EXPECT_EQ(c.starts, result == 0) << SDL_GetError();
        if (result == 0) {
            EXPECT_STREQ("offscreen", SDL_GetCurrentVideoDriver());
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        } else {
            EXPECT_NE(nullptr, strstr(SDL_GetError(), "cannot open the display \":987\""));
        }
        EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO));
    }
}
