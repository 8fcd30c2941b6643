// A model linked from an object made by the model emitter, with one textured
// part, drawn headless on the gl back end through its render method and a
// view port; the read-back picture is compared with small reference images
// (one character per 8 x 8 cell, sampled at the cell's centre).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/shape.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/cmn/zolt/GlModelFixture.h"
#include "tests/cmn/zolt/ModelFixture.h"
#include "tests/support/GlTestEnv.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/model.h"
#include "tools/formats/shape.h"

namespace {

using modeltest::LowImage;
using ZOLT::Model;

const modeltest::Palette kPalette = {{'R', 0xFF0000}, {'G', 0x00FF00}, {'B', 0x0000FF}, {'W', 0xFFFFFF},
                                     {'Y', 0xFFFF00}, {'.', 0x202020}};

class GlModel : public modeltest::GlModelFixture {
protected:
    // One frame: the model at the world matrix.
    std::vector<std::string> Frame(Model* model, const ZOLT::Matrix4& world) {
        return GlModelFixture::Frame([&] { model->Draw(&world); }, kPalette);
    }
};

TEST_F(GlModel, ATexturedPartDrawsThroughItsRenderMethodAndViewPort) {
    const Bytes object = modeltest::TexturedSquareObject();
    ASSERT_FALSE(object.empty());
    LowImage image(object);
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    ASSERT_TRUE(loader.IsGood());
    void* address = nullptr;
    ASSERT_TRUE(loader.GetAddr("Model", "square", &address));
    Model* square = static_cast<Model*>(address);
    ASSERT_TRUE(square->IsDrawable()) << modeltest::Joined(reports);

    ZOLT::Matrix4 world;
    world.SetTranslation(0, 0, -2);  // fills the middle half of the screen
    const std::vector<std::string> drawn = {"........", "........", "..RRGG..", "..RRGG..",
                                            "..BBWW..", "..BBWW..", "........", "........"};
    const std::vector<std::string> empty(8, "........");
    EXPECT_EQ(Frame(square, world), drawn);

    // Its part switched off: nothing.
    Model::PartSwitch* face = square->FindPart("face");
    ASSERT_NE(face, nullptr);
    face->mOn = 0;
    EXPECT_EQ(Frame(square, world), empty);
    face->mOn = 1;

    // Behind the camera: culled by the sphere before anything is sent.
    ZOLT::Matrix4 behind;
    behind.SetTranslation(0, 0, 5);
    EXPECT_EQ(Frame(square, behind), empty);

    // A new shape for the texture group, then the model's own again.
    ShapeFileContents contents;
    ShapeEntry yellow;
    yellow.name = "quad";
    Bytes pixels;
    for (int i = 0; i < 4; ++i) PutU32LE(pixels, 0xFFFFFF00);
    yellow.chain.push_back(MakeShapeImage(0x7D, 2, 2, 0, pixels));
    contents.shapes = {yellow};
    Bytes fileBytes;
    std::string error;
    ASSERT_TRUE(BuildShapeFile(contents, &fileBytes, &error)) << error;
    LowImage file(fileBytes);
    ASSERT_TRUE(SHAPE_checkfile(file.data(), int32_t(file.size())));
    square->ApplyShapeFile(file.data());
    EXPECT_EQ(Frame(square, world), (std::vector<std::string>{"........", "........", "..YYYY..", "..YYYY..",
                                                              "..YYYY..", "..YYYY..", "........", "........"}));
    ASSERT_TRUE(loader.GetAddr("SHAPE", "shape_quad", &address));
    square->SetTextureShape("quad", address);
    EXPECT_EQ(Frame(square, world), drawn);
}

}  // namespace
