// Render modules on the null back end: the graphics start links the shared
// module from the graphics folder, modules load from files and link from
// memory, models are found by whole or partial name, and nothing is done
// without a device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "Source/Core/PathSystem.h"
#include "Source/World/RenderCapsTestSeam.h"
#include "Source/World/RenderModule.h"
#include "Source/World/World.h"
#include "TestHeap.h"
#include "cmn/zolt/Model.h"
#include "nixa/memory.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/TempDir.h"
#include "tools/writers/demomodel.h"
#include "tools/writers/demotrack.h"
#include "tools/writers/shape.h"

namespace {

class RenderModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        ASSERT_NE(getcwd(mSavedDir, sizeof mSavedDir), nullptr);
        ASSERT_EQ(chdir(mData.path().c_str()), 0);
        std::string error;
        ASSERT_TRUE(demomodel::WriteDemoModel(mData.path(), &error)) << error;
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
    }
    void TearDown() override {
        ShutdownGraphics();
        ResetRenderSettings();
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
        EXPECT_EQ(chdir(mSavedDir), 0);
    }
    testsupport::TempDir mData{"qrz_rendermodule"};
    char mSavedDir[PATH_MAX] = {};
};

TEST_F(RenderModuleTest, TheGraphicsStartLinksTheSharedModuleAndShutdownLetsItGo) {
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_NE(GetRenderModule(), nullptr);
    void* address = nullptr;
    EXPECT_TRUE(GetRenderModule()->GetAddr("RenderMethod", demomodel::kMethodName, &address));
    EXPECT_NE(address, nullptr);
    ShutdownGraphics();
    EXPECT_EQ(GetRenderModule(), nullptr);
}

TEST_F(RenderModuleTest, ModelsAreFoundByTheirWholeNameOrAPartOfIt) {
    ASSERT_EQ(StartGraphics(), 0);
    void* image = nullptr;
    ZOLT::DynamicLoader* loader = LoadRenderModule("MODELS\\demo.o", nullptr, &image, CLASS_LEVEL);
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(image, nullptr);
    const struct {
        const char* name;
        bool exact;
        bool found;
    } cases[] = {{"demo", true, true}, {"emo", false, true}, {"emo", true, false}, {"demox", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.exact ? " exact" : " contained"));
        ModelSymbol symbol;
        symbol.name = "stale";
        FindModelSymbol(&symbol, loader, c.name, c.exact);
        if (c.found) {
            ASSERT_NE(symbol.model, nullptr);
            EXPECT_STREQ(symbol.name, "demo");
            EXPECT_STREQ(symbol.type, "Model");
            EXPECT_STREQ(symbol.model->GetName(), "demo");
        } else {
            EXPECT_EQ(symbol.name, nullptr);
            EXPECT_EQ(symbol.type, nullptr);
            EXPECT_EQ(symbol.model, nullptr);
        }
    }
    ModelSymbol first;
    FirstModelSymbol(&first, loader);
    EXPECT_STREQ(first.name, "demo");
    DestroyRenderModule(loader, image);
}

TEST_F(RenderModuleTest, LinkingFromMemoryAndTheTrackStatesOfACompartmentModel) {
    ASSERT_EQ(StartGraphics(), 0);
    const Bytes bytes = DemoCompartmentObjects().at(0);
    void* image = MEM_alloc("test image", int32_t(bytes.size()), uint32_t(CLASS_LEVEL));
    ASSERT_NE(image, nullptr);
    std::memcpy(image, bytes.data(), bytes.size());
    ZOLT::DynamicLoader* loader = LinkRenderModule(image, uint32_t(bytes.size()), CLASS_LEVEL, nullptr);
    ASSERT_NE(loader, nullptr);
    ModelSymbol symbol;
    FindModelSymbol(&symbol, loader, "comp00", true);
    ASSERT_NE(symbol.model, nullptr);
    EXPECT_NE(symbol.model->FindPart("opaque"), nullptr);
    EXPECT_EQ(symbol.model->FindPart("alpha1"), nullptr);
    SetupTrackModelStates(symbol.model);  // no state inputs: nothing to change, nothing read
    SetupTrackModelStates(nullptr);
    DestroyRenderModule(loader, image);
}

TEST_F(RenderModuleTest, WithoutADeviceOrFilesNothingIsLoaded) {
    // No graphics start: no device.
    void* image = &image;
    EXPECT_EQ(LoadRenderModule("MODELS\\demo.o", nullptr, &image, CLASS_LEVEL), nullptr);
    EXPECT_EQ(image, nullptr);
    ModelSymbol symbol;
    FindModelSymbol(&symbol, nullptr, "demo", true);
    EXPECT_EQ(symbol.model, nullptr);
    ASSERT_EQ(StartGraphics(), 0);
    image = &image;
    EXPECT_EQ(LoadRenderModule("MODELS\\missing.o", nullptr, &image, CLASS_LEVEL), nullptr);
    EXPECT_EQ(image, nullptr);
    int32_t count = 7;
    void* converted = &count;
    EXPECT_EQ(LoadConvertedShapeFile("missing.fsh", &count, &converted, CLASS_LEVEL), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(converted, nullptr);
    EXPECT_EQ(LoadFile("missing.bin", CLASS_LEVEL), nullptr);
}

TEST_F(RenderModuleTest, AShapeFileIsReadAndConvertedInOneStep) {
    ASSERT_EQ(StartGraphics(), 0);
    std::string error;
    ASSERT_TRUE(WriteDemoShapes(mData.path(), &error)) << error;
    int32_t count = 0;
    void* converted = nullptr;
    ASSERT_EQ(LoadConvertedShapeFile("ZOLT\\demo.fsh", &count, &converted, CLASS_LEVEL), 1);
    EXPECT_GE(count, 1);
    EXPECT_NE(converted, nullptr);
    MEM_free(converted);
}

}  // namespace
