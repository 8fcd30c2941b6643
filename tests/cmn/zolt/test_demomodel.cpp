// The demo's render methods and model as mkdemo writes them: the same bytes on
// every run, the model links after "zoltrm.o" (and is refused without it), and
// each of its parts draws through the lit, textured method on the null back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Model.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/cmn/zolt/ModelFixture.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demomodel.h"

namespace {

using modeltest::LowImage;
using ZOLT::Model;

// The fixture adds only the reading back of an mkdemo run; the null back end and the reports the
// tests print on failure come from its base class.
class DemoModel : public modeltest::NullZolt {
protected:
    // The two files of one mkdemo run.
    static std::vector<Bytes> Written(const testsupport::TempDir& dir) {
        // The order is fixed: render methods at index 0, model at index 1. The link test below
        // relies on it when it picks files[0] and files[1].
        return {testsupport::ReadBytes(dir.path() + "/" + demomodel::kRenderMethodsPath),
                testsupport::ReadBytes(dir.path() + "/" + demomodel::kModelPath)};
    }
};

TEST_F(DemoModel, WrittenFilesAreTheSameOnEveryRun) {
    // Two directories keep the runs apart, so the second cannot overwrite what the first wrote
    // before both are read.
    testsupport::TempDir a, b;
    std::string error;
    ASSERT_TRUE(demomodel::WriteDemoModel(a.path(), &error)) << error;
    ASSERT_TRUE(demomodel::WriteDemoModel(b.path(), &error)) << error;
    const std::vector<Bytes> first = Written(a), second = Written(b);
    for (size_t i = 0; i < first.size(); ++i) {
        // Two empty results would compare equal, so each file must first prove to have content.
        EXPECT_FALSE(first[i].empty()) << i;
        EXPECT_EQ(first[i], second[i]) << i;
    }
}

TEST_F(DemoModel, LinksAfterTheRenderMethodsAndDrawsEachPart) {
    testsupport::TempDir dir;
    std::string error;
    ASSERT_TRUE(demomodel::WriteDemoModel(dir.path(), &error)) << error;
    const std::vector<Bytes> files = Written(dir);
    // The loaders below work from these images' data pointers. Declared first, the images are
    // destroyed last and outlive both loaders.
    LowImage methodsImage(files[0]), modelImage(files[1]);
    // The render methods must be loaded, and still be alive, when the model is: its reference to
    // lit_textured is resolved against them.
    ZOLT::DynamicLoader methods(methodsImage.data(), methodsImage.size(), nullptr);
    ASSERT_TRUE(methods.IsGood()) << modeltest::Joined(reports);
    ZOLT::DynamicLoader model(modelImage.data(), modelImage.size(), nullptr);
    ASSERT_TRUE(model.IsGood()) << modeltest::Joined(reports);
    void* address = nullptr;
    ASSERT_TRUE(model.GetAddr("Model", demomodel::kModelName, &address));
    Model* demo = static_cast<Model*>(address);
    ASSERT_TRUE(demo->IsDrawable()) << modeltest::Joined(reports);
    Model::PartSwitch* body = demo->FindPart("body");
    Model::PartSwitch* roof = demo->FindPart("roof");
    // The loop writes through both pointers, so a part that is not found has to end the test here.
    ASSERT_TRUE(body && roof);

    // Four sides of two triangles, then the roof's two; lit, with the
    // model's world matrix.
    struct Case {
        bool body, roof;
        // One entry for each expected DrawPrimitive call, in call order: {8, 2} means the body's
        // draw comes before the roof's.
        std::vector<uint32_t> triangles;
    };
    for (const Case& k : {Case{true, true, {8, 2}}, Case{false, true, {2}}, Case{true, false, {8}}}) {
        body->mOn = k.body;
        roof->mOn = k.roof;
        // Without this, the draws of the previous case would be counted again.
        D3D8_CallLog().Clear();
        ZOLT::Matrix4 world;
        world.SetTranslation(0, 0, -5);
        EXPECT_EQ(demo->Draw(&world), 1);
        std::vector<uint32_t> triangles;
        for (const D3D8Call& call : D3D8_CallLog().Filter("DrawPrimitive")) {
            EXPECT_EQ(call.args[0], uint32_t(D3DPT_TRIANGLELIST));
            // DrawPrimitive takes type, start vertex and primitive count, so args[2] is the number
            // of triangles: 4 sides of 2 give 8 for the body.
            triangles.push_back(call.args[2]);
        }
        EXPECT_EQ(triangles, k.triangles) << k.body << k.roof;
        const std::vector<std::string> texts = D3D8_CallLog().Texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "SetRenderState(137,1)"), texts.end()) << "lighting on";
        EXPECT_NE(std::find(texts.begin(), texts.end(), "SetTransform(256)"), texts.end()) << "world matrix";
    }
    body->mOn = roof->mOn = 1;
}

TEST_F(DemoModel, IsRefusedWithoutTheRenderMethods) {
    const Bytes object = demomodel::BuildModel();
    // An empty object would be refused too, and for the wrong reason.
    ASSERT_FALSE(object.empty());
    LowImage image(object);
    ZOLT::DynamicLoader model(image.data(), image.size(), nullptr);
    EXPECT_FALSE(model.IsGood());
    // The report has to name the unresolved symbol; a refusal for some other cause fails the test.
    EXPECT_NE(modeltest::Joined(reports).find("symbol lit_textured"), std::string::npos)
        << modeltest::Joined(reports);
}

}  // namespace
