// The game's graphics started on the null back end in a scratch folder, with
// the vertices of user-pointer draws kept in the call log, for the tests of
// the drawing services built on the start-up.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/Game/PlatformSystemTestSeam.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/TempDir.h"

namespace nullgraphics {

// One user-pointer draw and its vertices (position and colour; texture
// coordinates for 24-byte vertices).
struct Drawn {
    uint32_t type, primitives, stride;
    std::vector<float> x, y, z;
    std::vector<uint32_t> colour;
    std::vector<float> u, v;
};

// The user-pointer draws since the log was cleared.
inline std::vector<Drawn> Draws() {
    std::vector<Drawn> out;
    for (const D3D8Call& call : D3D8_CallLog().Filter("DrawPrimitiveUP")) {
        Drawn d{call.args[0], call.args[1], call.args[2], {}, {}, {}, {}, {}, {}};
        for (size_t at = 0; d.stride >= 16 && at + d.stride <= call.data.size(); at += d.stride) {
            float f[3];
            uint32_t c;
            std::memcpy(f, &call.data[at], 12);
            std::memcpy(&c, &call.data[at + 12], 4);
            d.x.push_back(f[0]), d.y.push_back(f[1]), d.z.push_back(f[2]), d.colour.push_back(c);
            if (d.stride >= 24) {
                float t[2];
                std::memcpy(t, &call.data[at + 16], 8);
                d.u.push_back(t[0]), d.v.push_back(t[1]);
            }
        }
        out.push_back(d);
    }
    return out;
}

inline bool FullScreen() { return true; }

class Env : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        scratch.enter();
        SetRenderCapsFolder("");
        ResetRenderSettings();
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        ASSERT_EQ(StartGraphics(), 0);
        D3D8_NullConfig().keepDrawData = true;
        D3D8_CallLog().Clear();
    }
    void TearDown() override {
        ShutdownGraphics();
        gPlatformNeighbours = savedNeighbours;
        TaskSwitchPending = false;
        ResetRenderSettings();
        SetRenderCapsFolder(nullptr);
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
        EXPECT_TRUE(scratch.remove());
    }
    // From now on every window service call reports a task switch.
    void SwitchAway() {
        gPlatformNeighbours.IsFullscreen = FullScreen;
        TaskSwitchPending = true;
    }

    testsupport::TempDir scratch{"qrz_nullgraphics"};
    PlatformNeighbours savedNeighbours = gPlatformNeighbours;
};

}  // namespace nullgraphics
