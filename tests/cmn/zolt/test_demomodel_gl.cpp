// The demo model as mkdemo writes it, linked after the demo's "zoltrm.o" and
// drawn headless on the gl back end through a view port: lit by its light,
// then partly and wholly fogged (linear table fog and linear vertex fog over
// eye distance), compared with small reference images (one character per
// 8 x 8 cell). The camera looks down -z at the box's front face.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Model.h"
#include "platform/d3d8/d3d8.h"
#include "tests/cmn/zolt/GlModelFixture.h"
#include "tests/cmn/zolt/ModelFixture.h"
#include "tools/demo/demomodel.h"

namespace {

using modeltest::LowImage;
using ZOLT::Model;

constexpr uint32_t kFog = 0x0000FF;

// The reference colours: the texels lit by the light (level 0.5, face on),
// mixed with the fog colour by the fog factor f (1: no fog).
uint32_t Mix(uint32_t texel, float f) {
    uint32_t rgb = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float lit = float((texel >> shift) & 0xFF) * demomodel::kLightLevel;
        const float fog = float((kFog >> shift) & 0xFF);
        rgb |= uint32_t(f * lit + (1 - f) * fog + 0.5f) << shift;
    }
    return rgb;
}
modeltest::Palette PaletteAt(float f) {
    return {{'f', kFog},
            {'r', Mix(demomodel::kTexelLeft, f)},
            {'w', Mix(demomodel::kTexelRight, f)},
            {'.', modeltest::GlModelFixture::kClear & 0xFFFFFF}};
}

// The device reports eye-distance (W) fog, so table and vertex fog both
// run on eye distance: the linear fog factor of the face (distance 2)
// between the fog's start and end.
float FaceFactor(float start, float end) {
    const float f = (end - 2.0f) / (end - start);
    return f < 0 ? 0 : f > 1 ? 1 : f;
}

std::string Hex(const uint32_t* pixels) {
    std::string all;
    char word[12];
    for (int i = 0; i < 64; ++i) {
        snprintf(word, sizeof word, "%06X%c", pixels[i], i % 8 == 7 ? '\n' : ' ');
        all += word;
    }
    return all;
}

class DemoModelGl : public modeltest::GlModelFixture {};

TEST_F(DemoModelGl, DrawsLitAndFoggedThroughTheViewPort) {
    const Bytes methodsBytes = demomodel::BuildRenderMethods(), modelBytes = demomodel::BuildModel();
    ASSERT_FALSE(methodsBytes.empty() || modelBytes.empty());
    LowImage methodsImage(methodsBytes), modelImage(modelBytes);
    ZOLT::DynamicLoader methods(methodsImage.data(), methodsImage.size(), nullptr);
    ASSERT_TRUE(methods.IsGood()) << modeltest::Joined(reports);
    ZOLT::DynamicLoader model(modelImage.data(), modelImage.size(), nullptr);
    ASSERT_TRUE(model.IsGood()) << modeltest::Joined(reports);
    void* address = nullptr;
    ASSERT_TRUE(model.GetAddr("Model", demomodel::kModelName, &address));
    Model* demo = static_cast<Model*>(address);
    ASSERT_TRUE(demo->IsDrawable()) << modeltest::Joined(reports);

    // The box's centre 3 ahead: its front face (2 ahead) fills the middle
    // half of the screen, red on the left, white on the right; the sides and
    // the roof face away.
    ZOLT::Matrix4 world;
    world.SetTranslation(0, 0, -3);
    const std::vector<std::string> face = {"........", "........", "..rrww..", "..rrww..",
                                           "..rrww..", "..rrww..", "........", "........"};
    const std::vector<std::string> fogged = {"........", "........", "..ffff..", "..ffff..",
                                             "..ffff..", "..ffff..", "........", "........"};
    mContext->SetFogColour(0xFF000000 | kFog);
    struct Case {
        bool fog;
        float start, end;
        const std::vector<std::string>& picture;
    };
    const Case cases[] = {
        {false, 1, 3, face},        // lit only
        {true, 1, 3, face},         // partly fogged
        {true, 1.5f, 2.5f, face},   // more fogged
        {true, 0.5f, 1.5f, fogged}, // past the fog's end: the fog colour
        {true, 4, 8, face},         // before the fog starts
    };
    // Each fog mode the library can choose fogs the same range alike.
    struct Mode {
        const char* name;
        uint32_t table, vertex;
    };
    const Mode modes[] = {{"table", D3DFOG_LINEAR, D3DFOG_NONE}, {"vertex", D3DFOG_NONE, D3DFOG_LINEAR}};
    for (const Mode& mode : modes) {
        ASSERT_TRUE(mContext->SetFogTableMode(mode.table));
        ASSERT_TRUE(mContext->SetFogVertexMode(mode.vertex));
        for (const Case& k : cases) {
            mContext->SetFogEnable(k.fog);
            mContext->SetFogStart(k.start);
            mContext->SetFogEnd(k.end);
            EXPECT_EQ(Frame([&] { demo->Draw(&world); }, PaletteAt(k.fog ? FaceFactor(k.start, k.end) : 1.0f)),
                      k.picture)
                << mode.name << " fog " << k.fog << " " << k.start << ".." << k.end << "\n" << Hex(mLastPixels);
        }
    }
    mContext->SetFogEnable(false);
    mContext->SetFogTableMode(D3DFOG_NONE);
    mContext->SetFogVertexMode(D3DFOG_NONE);
}

}  // namespace
