// Stencil marking on the gl back end, headless, drawn with the single-draw
// helpers in 2D: half-transparent quads that overlap while marking darken
// their overlap once; marking with another value lets marked pixels be drawn
// again; without marking overlaps blend twice.
#include <gtest/gtest.h>

#include "Source/World/Render/RenderObjects.h"
#include "Source/World/Render/SingleDraw.h"
#include "tests/Source/GlWorldEnv.h"

namespace {

constexpr uint32_t kHalfRed = 0x80FF0000u;
// Half red over black, and half red over that.
constexpr uint32_t kOnce = 0x800000u, kTwice = 0xBF0000u, kStencilBlack = 0;

class StencilMarkingGl : public glworld::Env {
protected:
    void SetUp() override {
        glworld::Env::SetUp();
        ASSERT_GE(mContext->GetStencilBits(), 1) << "a stencil buffer";
        SingleDraw_SetAlpha(true);
    }
    void TearDown() override {
        ClearStencilMarking();
        glworld::Env::TearDown();
    }
    static void Square(float x0, float y0, float x1, float y1) {
        const SingleDrawVertex a{x0, y0, 0, kHalfRed, 0, 0}, b{x1, y0, 0, kHalfRed, 0, 0},
            c{x1, y1, 0, kHalfRed, 0, 0}, d{x0, y1, 0, kHalfRed, 0, 0};
        EXPECT_FALSE(SingleDraw_Quad(a, b, c, d));
    }
};

TEST_F(StencilMarkingGl, OverlapsDarkenOnceWhileMarking) {
    const std::vector<uint32_t> pixels = Frame([] {
        SetStencilMarking(1);
        Square(8, 8, 40, 40);
        Square(24, 24, 56, 56);
    });
    ExpectColours(pixels, {{12, 12, kOnce}, {30, 30, kOnce}, {50, 50, kOnce}, {4, 4, kStencilBlack}, {60, 10, kStencilBlack}});
}

TEST_F(StencilMarkingGl, AnotherValueDrawsMarkedPixelsAgain) {
    const std::vector<uint32_t> pixels = Frame([] {
        SetStencilMarking(1);
        Square(8, 8, 40, 40);
        SetStencilMarking(2);
        Square(24, 24, 56, 56);
        Square(24, 24, 56, 56);  // marked with 2 now: not again
    });
    ExpectColours(pixels, {{12, 12, kOnce}, {30, 30, kTwice}, {50, 50, kOnce}, {4, 4, kStencilBlack}});
}

TEST_F(StencilMarkingGl, WithoutMarkingOverlapsBlendTwice) {
    const std::vector<uint32_t> pixels = Frame([] {
        SetStencilMarking(1);
        ClearStencilMarking();
        Square(8, 8, 40, 40);
        Square(24, 24, 56, 56);
    });
    ExpectColours(pixels, {{12, 12, kOnce}, {30, 30, kTwice}, {50, 50, kOnce}});
}

}  // namespace
