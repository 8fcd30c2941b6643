// The graphics settings: "rendercaps.ini" keys and defaults, and the choice of
// the front-end and race display modes over fake mode lists and depth-buffer
// answers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Source/Core/IniLayer.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "cmn/zolt/Caps.h"
#include "gui/GToolkit.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

const GUIHostCallbacks kRendercapsHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

// Depth formats the fake device accepts: (depth bits, stencil bits).
std::set<std::pair<int, int>> gDepthFormats;
int gDepthAsks = 0;
bool gLastWindowed = false;
// Stands in for the device's depth-buffer check. It ignores its first argument, answers by looking
// the pair up in gDepthFormats, and keeps the windowed flag of the latest call for
// DepthAndStencilChoice to inspect.
bool fakeDepthTest(int, int depthBits, int stencilBits, bool windowed) {
    ++gDepthAsks;
    gLastWindowed = windowed;
    return gDepthFormats.count({depthBits, stencilBits}) != 0;
}

struct Mode {
    int width, height, depth;
};

// Gives each test a scratch folder, reset settings and a fake graphics record. The settings live
// in the global gRenderSettings, so both SetUp and TearDown reset them to keep one test's choices
// out of the next.
class RenderCapsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        ASSERT_EQ(GUI_Init(&kRendercapsHost, 4 << 20, nullptr, GUI_VERSION), 0);
        FILESYS_setallocator(MEM_alloc, MEM_free);
        scratch.enter();
        SetRenderCapsFolder("");
        ResetRenderSettings();
        std::memset(&caps, 0, sizeof caps);
        // ChooseDepthStencil picks a stencil only when this bit is set: DepthAndStencilChoice gets
        // 24/8 with 0x40 and plain 16-bit depth with 0x3F.
        caps.caps.StencilCaps = 0x40;
        SetRenderCapsRecord(&caps);
        SetDepthStencilTest(fakeDepthTest);
        // With these formats and the stencil bit above, the choice comes out as 24 depth bits and
        // 8 stencil bits, which is why most rows of ModeChoiceTable end in "z24 s8".
        gDepthFormats = {{16, 0}, {24, 0}, {24, 8}};
        gDepthAsks = 0;
    }
    void TearDown() override {
        // The record points into this fixture, so it must be withdrawn before the fixture object
        // is destroyed.
        SetRenderCapsRecord(nullptr);
        SetDepthStencilTest(nullptr);
        SetRenderCapsFolder(nullptr);
        ResetRenderSettings();
        ReleaseAllCachedIniFiles();
        EXPECT_EQ(GUI_Shutdown(), 0);
        FILESYS_setallocator(nullptr, nullptr);
        EXPECT_TRUE(scratch.remove());
    }

    // Entries are filled from index 0 in list order, so a position in the list is also the index
    // that FindMode and the saved blocks refer to. Clearing the array first leaves the entries
    // past the list with inUse 0. The list must fit in caps.modes, and a depth other than 16 or 24
    // becomes a 32-bit format.
    void setModes(const std::vector<Mode>& modes) {
        std::memset(caps.modes, 0, sizeof caps.modes);
        int i = 0;
        for (const Mode& m : modes) {
            ZOLT::DisplayModeEntry& e = caps.modes[i++];
            e.inUse = 1;
            e.width = uint32_t(m.width);
            e.height = uint32_t(m.height);
            e.format = m.depth == 16 ? D3DFMT_R5G6B5 : m.depth == 24 ? D3DFMT_R8G8B8 : D3DFMT_X8R8G8B8;
        }
        caps.modeCount = uint32_t(modes.size());
    }

    // Leaves out the block's index, so tests that care about the index compare it separately. A
    // 800x600 block with 32-bit colour, 24 depth bits and 8 stencil bits reads "800x600x32 z24
    // s8".
    static std::string describe(const DisplayModeBlock& b) {
        return std::to_string(b.width) + "x" + std::to_string(b.height) + "x" + std::to_string(b.colourDepth) +
               " z" + std::to_string(b.depthBits) + " s" + std::to_string(b.stencilBits);
    }

    // SetUp registers this record by pointer, so a test can edit it in place, through setModes or
    // directly, without registering it again.
    ZOLT::DeviceCapabilities caps;
    testsupport::TempDir scratch{"qrz_rendercaps"};
};

// The order matters because saved blocks name modes by position: index 2 is 800x600x16, index 3 is
// 800x600x32 and index 4 is 1024x768x16.
const std::vector<Mode> kDesktopModes = {{640, 480, 16},  {640, 480, 32}, {800, 600, 16},
                                         {800, 600, 32},  {1024, 768, 16}, {1024, 768, 32}};

TEST_F(RenderCapsTest, FirstRunDefaultsAndTheFileRoundTrip) {
    gRenderSettings.limitResolution = 7;  // not touched by a missing file
    // Set to the opposite of the expected result, so the check for 1 below proves that Load writes
    // the field even when there is no file.
    gRenderSettings.fullScreen = 0;
    RenderCapabilities::Load();
    EXPECT_EQ(gRenderSettings.fullScreen, 1);
    EXPECT_EQ(gRenderSettings.race.index, INT_MAX);
    EXPECT_EQ(gRenderSettings.frontEnd.index, INT_MAX);
    EXPECT_EQ(gRenderSettings.gammaScale, -1.0f);
    EXPECT_EQ(gRenderSettings.limitResolution, 7);
    EXPECT_EQ(gRenderSettings.mipMap, 1);

    gRenderSettings = RenderSettings{};
    // Needed for the 0 in fullScreen to reach the file, since Save writes 1 whenever windowed play
    // is not allowed.
    gRenderSettings.windowedAllowed = 1;
    gRenderSettings.fullScreen = 0;
    gRenderSettings.gammaScale = 0.75f;
    gRenderSettings.mipMap = 0;
    gRenderSettings.limitResolution = 0;
    // The fields of a block run index, colour depth, depth bits, stencil bits, width, height. This
    // one is entry 3, 640x480 in 16 bits, with a 24-bit depth buffer and 8 stencil bits.
    gRenderSettings.race = {3, 16, 24, 8, 640, 480};
    gRenderSettings.frontEnd = {4, 32, 16, 0, 800, 600};
    RenderCapabilities::Save();
    // Without dropping the cached copy, the Load further down could be answered from memory and
    // would not prove that the file holds the values.
    ReleaseAllCachedIniFiles();
    const std::string text = testsupport::ReadFile("rendercaps.ini");
    EXPECT_NE(text.find("0.750000"), std::string::npos) << "gamma with six decimals:\n" << text;
    // Keys in the order written.
    const char* order[] = {"Fullscreen", "GammaScale", "MipMap", "LimitResolution", "ScreenModeIndex", "GraphicsFE"};
    size_t at = 0;
    for (const char* key : order) {
        const size_t found = text.find(key, at);
        EXPECT_NE(found, std::string::npos) << key << " after byte " << at << " in\n" << text;
        // Each search starts where the previous key was found, which is what enforces the order. A
        // key that is not found leaves the position alone, so the keys after it are still checked.
        at = found == std::string::npos ? at : found;
    }

    const RenderSettings saved = gRenderSettings;
    ResetRenderSettings();
    RenderCapabilities::Load();
    EXPECT_EQ(gRenderSettings.fullScreen, 0);
    EXPECT_FLOAT_EQ(gRenderSettings.gammaScale, 0.75f);
    EXPECT_EQ(gRenderSettings.mipMap, 0);
    EXPECT_EQ(gRenderSettings.limitResolution, 0);
    EXPECT_EQ(describe(gRenderSettings.race), describe(saved.race));
    EXPECT_EQ(gRenderSettings.race.index, 3);
    EXPECT_EQ(describe(gRenderSettings.frontEnd), describe(saved.frontEnd));
    EXPECT_EQ(gRenderSettings.frontEnd.index, 4);
    EXPECT_EQ(gRenderSettings.windowedAllowed, 0) << "not a file setting";
}

// Full screen is forced only when windowed play is not allowed: 0 and 0 give 1, while 1 and 0 give
// 0. IsFullscreen and the saved key must follow the same rule.
TEST_F(RenderCapsTest, SavingWritesFullScreenWhenWindowedPlayIsNotAllowed) {
    struct Case {
        int windowedAllowed, fullScreen, written;
    } cases[] = {{0, 0, 1}, {0, 1, 1}, {1, 0, 0}, {1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowedAllowed) + " " + std::to_string(c.fullScreen));
        gRenderSettings.windowedAllowed = c.windowedAllowed;
        gRenderSettings.fullScreen = c.fullScreen;
        EXPECT_EQ(RenderCapabilities::IsFullscreen(), c.written != 0);
        RenderCapabilities::Save();
        ReleaseAllCachedIniFiles();
        IniHandle ini("rendercaps.ini", false);
        // A value that Save never writes here, so a read that left it untouched would fail the
        // comparison.
        int32_t value = -5;
        EXPECT_TRUE(ini.GetInt("Graphics", "Fullscreen", &value));
        EXPECT_EQ(value, c.written);
    }
}

TEST_F(RenderCapsTest, AbsentKeysLeaveTheirFields) {
    // The [Graphics] section fills the race block and [GraphicsFE] the front-end block: Width ends
    // up in race.width and ZDepth in frontEnd.depthBits.
    testsupport::WriteFile("rendercaps.ini", "[Graphics]\r\nMipMap=0\r\nWidth=640\r\n[GraphicsFE]\r\nZDepth=16\r\n");
    gRenderSettings.race.height = 480;
    // Differs from the case with no file at all, where Load sets the gamma to -1.
    gRenderSettings.gammaScale = 0.5f;
    RenderCapabilities::Load();
    EXPECT_EQ(gRenderSettings.mipMap, 0);
    EXPECT_FALSE(RenderCapabilities::UseMipMaps());
    EXPECT_EQ(gRenderSettings.race.width, 640);
    EXPECT_EQ(gRenderSettings.race.height, 480);
    EXPECT_EQ(gRenderSettings.gammaScale, 0.5f) << "a file without the key keeps the value";
    EXPECT_EQ(gRenderSettings.frontEnd.depthBits, 16);
    EXPECT_EQ(gRenderSettings.fullScreen, 1);
    EXPECT_EQ(gRenderSettings.race.index, INT_MAX);
}

TEST_F(RenderCapsTest, FindModeAndSmallestMode) {
    setModes({{1024, 768, 32}, {640, 480, 16}, {800, 600, 32}, {640, 400, 16}, {640, 480, 32}, {320, 240, 32}});
    // Moves 320x240x32 from index 5 to index 6 while modeCount stays 6. The lookup must therefore
    // go by inUse and step over the gap; taking modeCount as the end of the array would miss the
    // moved entry.
    caps.modes[6] = caps.modes[5];
    caps.modes[5].inUse = 0;  // an absent entry is never found
    // A depth of -1 accepts any depth, so 640x480 finds entry 1 before entry 4. A width of -1 asks
    // for the smallest mode of that depth and ignores the height: -1x480 in 16 bits gives entry 3,
    // which is 640x400, not the 640x480 of entry 1. Other sizes must match exactly, so 512x384
    // finds nothing.
    struct Case {
        int width, height, depth, index;
    } cases[] = {
        {800, 600, 32, 2}, {800, 600, 16, -1}, {640, 480, -1, 1}, {640, 480, 32, 4},
        {320, 240, 32, 6}, {-1, 480, 16, 3},   {-1, -1, 32, 6},   {-1, -1, -1, 6},
        {-1, -1, 24, -1},  {512, 384, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth));
        EXPECT_EQ(RenderCapabilities::FindMode(&caps, c.width, c.height, c.depth), c.index);
    }
    // Neither record nor entries: nothing is found and nothing is read.
    EXPECT_EQ(RenderCapabilities::FindMode(nullptr, 800, 600, 32), -1);
    EXPECT_EQ(RenderCapabilities::FindSmallestMode(nullptr, -1), -1);
    setModes({});
    EXPECT_EQ(RenderCapabilities::FindSmallestMode(&caps, -1), -1);
}

// Runs the whole choice: saved blocks are kept if they still match their entry, otherwise modes
// are chosen anew, and the depth buffer is picked afresh. In "saved modes still valid" the sizes
// survive, but the saved 16 depth bits and no stencil become 24 and 8.
TEST_F(RenderCapsTest, ModeChoiceTable) {
    struct Case {
        const char* name;
        std::vector<Mode> modes;
        bool lowEnd;
        // In the row whose saved entry no longer matches, index 3 is 800x600x32 but the block says
        // 16 bits, so the front end moves to 800x600x16. The race block names entry 1, which is
        // 640x480x32, and also ends at 800x600x16 although 1024x768x16 is in the list.
        DisplayModeBlock savedFrontEnd, savedRace;
        bool ok;
        const char* frontEnd;
        const char* race;
        // Drops to 0 when the choice had to go through the fallback. With only 16-bit modes that
        // happens on a normal machine, which wants 32 bits first, but not on a low-end one, which
        // asks for 16 bits from the start.
        int windowedAllowed;  // after, starting from 1
    } cases[] = {
        {"first run", kDesktopModes, false, {}, {}, true, "800x600x32 z24 s8", "800x600x32 z24 s8", 1},
        {"first run, low end", kDesktopModes, true, {}, {}, true, "800x600x16 z24 s8", "640x480x16 z24 s8", 1},
        {"saved modes still valid", kDesktopModes, false, {2, 16, 16, 0, 800, 600}, {4, 16, 16, 0, 1024, 768},
         true, "800x600x16 z24 s8", "1024x768x16 z24 s8", 1},
        {"front end other than 800x600 is chosen again", kDesktopModes, false, {5, 32, 24, 8, 1024, 768}, {},
         true, "800x600x32 z24 s8", "800x600x32 z24 s8", 1},
        {"saved entry no longer matches: same depth", kDesktopModes, false, {3, 16, 24, 8, 800, 600},
         {1, 16, 24, 8, 1024, 768}, true, "800x600x16 z24 s8", "800x600x16 z24 s8", 1},
        {"no 800x600: the next size down", {{640, 400, 32}, {640, 480, 32}, {1024, 768, 32}}, false, {}, {}, true,
         "640x480x32 z24 s8", "640x480x32 z24 s8", 1},
        {"only 16 bits at 800x600", {{800, 600, 16}, {1024, 768, 16}}, false, {}, {}, true, "800x600x16 z24 s8",
         "800x600x16 z24 s8", 0},
        {"low end race falls to the smallest", {{1024, 768, 16}, {800, 600, 16}}, true, {}, {}, true,
         "800x600x16 z24 s8", "800x600x16 z24 s8", 1},
        {"nothing at all", {}, false, {}, {}, false, "0x0x32 z-1 s0", "0x0x0 z0 s0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRenderSettings();
        setModes(c.modes);
        gRenderSettings.windowedAllowed = 1;
        gRenderSettings.fullScreen = 1;
        gRenderSettings.frontEnd = c.savedFrontEnd;
        gRenderSettings.race = c.savedRace;
        EXPECT_EQ(RenderCapabilities::ChooseModes(c.lowEnd), c.ok);
        EXPECT_EQ(describe(gRenderSettings.frontEnd), c.frontEnd);
        // After a failure the race block is not compared, so the race text in the last row has no
        // effect.
        if (c.ok) {
            EXPECT_EQ(describe(gRenderSettings.race), c.race);
            // A front end other than 800x600 is a last resort, chosen again next time.
            EXPECT_EQ(RenderCapabilities::IsModeValid(&caps, true), gRenderSettings.frontEnd.width == 800);
            EXPECT_TRUE(RenderCapabilities::IsModeValid(&caps, false));
            EXPECT_EQ(RenderCapabilities::GetWidth(false), gRenderSettings.race.width);
            EXPECT_EQ(RenderCapabilities::GetHeight(true), gRenderSettings.frontEnd.height);
        }
        EXPECT_EQ(gRenderSettings.windowedAllowed, c.windowedAllowed);
    }
}

// The front end accepts only 800x600, 16 bits before 32. The race tries 512x400, then 512x480,
// then the smallest mode, all in 16 bits, so 320x200x32 loses to 800x600x16.
TEST_F(RenderCapsTest, FallbackModes) {
    struct Case {
        const char* name;
        std::vector<Mode> modes;
        bool frontEnd;
        bool ok;
        const char* block;
    } cases[] = {
        {"front end prefers 16 bits", {{800, 600, 32}, {800, 600, 16}}, true, true, "800x600x16 z-1 s0"},
        {"front end takes 32 bits", {{800, 600, 32}}, true, true, "800x600x32 z-1 s0"},
        {"front end needs 800x600", {{640, 480, 16}}, true, false, "0x0x0 z-1 s0"},
        {"race order: 512x400 first", {{640, 480, 16}, {512, 480, 16}, {512, 400, 16}}, false, true,
         "512x400x16 z-1 s0"},
        {"race then 512x480", {{640, 480, 16}, {640, 400, 16}, {512, 480, 16}}, false, true, "512x480x16 z-1 s0"},
        {"race: smallest 16-bit", {{1024, 768, 16}, {800, 600, 16}, {320, 200, 32}}, false, true,
         "800x600x16 z-1 s0"},
        {"race: no 16-bit mode", {{640, 480, 32}}, false, false, "0x0x0 z-1 s0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRenderSettings();
        setModes(c.modes);
        gRenderSettings.windowedAllowed = 1;
        // Starts as 8 so that the "s0" in each row proves the fallback clears the stencil. It also
        // sets the depth bits to -1, and ChooseModes later replaces that with a real depth when it
        // succeeds.
        RenderCapabilities::Block(c.frontEnd).stencilBits = 8;
        EXPECT_EQ(RenderCapabilities::ChooseFallbackMode(&caps, c.frontEnd), c.ok);
        EXPECT_EQ(describe(RenderCapabilities::Block(c.frontEnd)), c.block);
        EXPECT_EQ(gRenderSettings.windowedAllowed, 0) << "a fallback forbids windowed play";
        if (!c.ok) EXPECT_EQ(RenderCapabilities::Block(c.frontEnd).index, -1);
    }
}

// With the stencil bit present, 24/8 is tried before 24/4. Without a usable stencil the plain
// depths follow in the order 16, 24, 32, so a device offering 24 and 32 gets 24.
TEST_F(RenderCapsTest, DepthAndStencilChoice) {
    struct Case {
        const char* name;
        uint32_t stencilCaps;
        std::set<std::pair<int, int>> formats;
        bool ok;
        int depth, stencil;
    } cases[] = {
        {"24 with 8 stencil", 0x40, {{16, 0}, {24, 8}, {24, 4}}, true, 24, 8},
        {"24 with 4 stencil", 0x40, {{16, 0}, {24, 4}}, true, 24, 4},
        {"no stencil format: plain depth", 0x40, {{24, 0}, {32, 0}}, true, 24, 0},
        {"no wrapping increment: no stencil", 0x3F, {{16, 0}, {24, 8}}, true, 16, 0},
        {"32 bits last", 0, {{32, 0}}, true, 32, 0},
        {"no depth buffer", 0x40, {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caps.caps.StencilCaps = c.stencilCaps;
        gDepthFormats = c.formats;
        // Neither 99 is a possible result, so the checks show that both fields are written even on
        // failure, when they become 0.
        gRenderSettings.race.depthBits = 99;
        gRenderSettings.race.stencilBits = 99;
        EXPECT_EQ(RenderCapabilities::ChooseDepthStencil(&caps, false), c.ok);
        EXPECT_EQ(gRenderSettings.race.depthBits, c.depth);
        EXPECT_EQ(gRenderSettings.race.stencilBits, c.stencil);
        EXPECT_EQ(RenderCapabilities::HasStencil(false), c.stencil != 0);
    }
    // The formats are asked for a window only when windowed play is chosen.
    const int combos[][3] = {{0, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 1, 0}};
    // Each row holds windowedAllowed, fullScreen and the expected windowed flag. The last case
    // above left gDepthFormats empty, so these calls find no format, but the fake still records
    // how it was asked.
    for (const auto& w : combos) {
        gRenderSettings.windowedAllowed = w[0];
        gRenderSettings.fullScreen = w[1];
        RenderCapabilities::ChooseDepthStencil(&caps, true);
        EXPECT_EQ(gLastWindowed, w[2] != 0);
    }
}

// Usable modes are not enough: kDesktopModes would satisfy both choices, yet ChooseModes fails
// once no depth format is accepted.
TEST_F(RenderCapsTest, WithoutAnyDepthBufferNoModesAreChosen) {
    setModes(kDesktopModes);
    gDepthFormats.clear();
    EXPECT_FALSE(RenderCapabilities::ChooseModes(false));
    SetRenderCapsRecord(nullptr);  // no graphics record at all
    EXPECT_FALSE(RenderCapabilities::ChooseModes(false));
}

// The second row counts as the same mode although one block says 800x600 in 32 bits and the other
// 640x480 in 16, because both name entry 3 with equal depth and stencil bits.
TEST_F(RenderCapsTest, SameModeComparesIndexDepthAndStencil) {
    struct Case {
        DisplayModeBlock frontEnd, race;
        bool same;
    } cases[] = {
        {{3, 32, 24, 8, 800, 600}, {3, 32, 24, 8, 800, 600}, true},
        {{3, 32, 24, 8, 800, 600}, {3, 16, 24, 8, 640, 480}, true},  // depth and size not compared
        {{3, 32, 24, 8, 800, 600}, {3, 32, 24, 0, 800, 600}, false},
        {{3, 32, 24, 8, 800, 600}, {3, 32, 16, 8, 800, 600}, false},
        {{3, 32, 24, 8, 800, 600}, {4, 32, 24, 8, 800, 600}, false},
    };
    for (const Case& c : cases) {
        gRenderSettings.frontEnd = c.frontEnd;
        gRenderSettings.race = c.race;
        EXPECT_EQ(RenderCapabilities::SameModeForRaceAndFrontEnd(), c.same);
    }
}

}  // namespace
