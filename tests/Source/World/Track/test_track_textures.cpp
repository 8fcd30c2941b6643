// The track's textures from "persist.viv" loaded as the render settings ask:
// mip levels with mip-mapping on, half size at the lowest world detail.
#include <gtest/gtest.h>

#include <string>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/TextureImage.h"
#include "Source/World/Track/Track.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/shape.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tests/support/DemoTrackWorld.h"
#include "tools/demo/demotrack.h"

namespace {

// Writes the demo track into a scratch folder, loads it once for every pairing of mip-mapping and
// lowest or higher world detail, and compares the two loaded shapes with a table. SetUp starts the
// graphics environment, then the track files, the file allocator and the track world; TearDown
// undoes them in reverse. The settings must be written before LevelInit, because the load acts on
// them.
class TrackTextures : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        std::string error;
        ASSERT_TRUE(WriteDemoTrack(scratch.path() + "/TRACKS", &error)) << error;
        FILESYS_setallocator(MEM_alloc, MEM_free);
        // Cached ini files are dropped here and again in TearDown, so this track is not read from
        // an earlier test's copies and leaves none behind.
        ReleaseAllCachedIniFiles();
        track = testsupport::InstallDemoTrackWorld();
    }
    void TearDown() override {
        testsupport::RemoveDemoTrackWorld(nullptr);
        ReleaseAllCachedIniFiles();
        FILESYS_setallocator(nullptr, nullptr);
        nullgraphics::Env::TearDown();
    }
    Track* track = nullptr;
};

// The demo's "lightglows.fsh" is one 32 x 32 image (levels down to 8 pixels
// when mip-mapped) and its "track.fsh" one 8 x 8 image (too small for
// levels).
TEST_F(TrackTextures, MipLevelsAndHalfSizeFollowTheRenderSettings) {
    struct Case {
        const char* name;
        int mipMap, worldDetail;
        // Sides are those of the largest level. At full detail 32 halves to 16 and 8, which makes
        // 2 mips; at the lowest detail the image starts at 16, so 8 is the one level left.
        int glowSide, glowMips, trackSide;
    };
    const Case cases[] = {
        {"mip-mapped", 1, 2, 32, 2, 8},
        {"without mip maps", 0, 2, 32, 0, 8},
        {"lowest world detail", 1, 0, 16, 1, 4},
        {"lowest detail without mip maps", 0, 0, 16, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gRenderSettings.mipMap = c.mipMap;
        GetSubsystem<GameRules>(SLOT_GAMERULES)->SetSetting(kSettingTrackDetail, c.worldDetail);
        track->LevelInit();
        ASSERT_FALSE(track->mCheckFailed) << track->mCheckMessage;
        const TrackResources& res = track->mResources;
        ASSERT_NE(res.glowShape, nullptr);
        ASSERT_NE(res.trackShape, nullptr);
        const SHAPEHEADER* glow = SHAPE_getbyindex(res.glowShape, 0);
        const SHAPEHEADER* ground = SHAPE_getbyindex(res.trackShape, 0);
        ASSERT_TRUE(glow && ground);
        EXPECT_EQ(SHAPE_width(glow), c.glowSide);
        EXPECT_EQ(SHAPE_height(glow), c.glowSide);
        EXPECT_EQ(SHAPE_mips(glow), c.glowMips);
        EXPECT_EQ(SHAPE_width(ground), c.trackSide);
        EXPECT_EQ(SHAPE_height(ground), c.trackSide);
        EXPECT_EQ(SHAPE_mips(ground), 0);
        EXPECT_EQ(GetTextureImage().Options().mipMaps, 0) << "the options are in force only while the track loads";
        // The level is ended and its archives closed before the next case, so that the next
        // LevelInit loads the textures again under the new settings.
        track->LevelDeInit();
        CloseAllBigArchives();
    }
}

}  // namespace
