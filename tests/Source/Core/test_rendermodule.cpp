// Render modules on the null back end: the graphics start links the shared
// module from the graphics folder, modules load from files and link from
// memory, models are found by whole or partial name, and nothing is done
// without a device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "Source/Core/PathSystem.h"
#include "Source/World/RenderCapsTestSeam.h"
#include "Source/World/RenderModule.h"
#include "Source/World/World.h"
#include "TestHeap.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Model.h"
#include "nixa/memory.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/TempDir.h"
#include "tools/writers/demomodel.h"
#include "tools/writers/demotrack.h"
#include "tools/writers/shape.h"

namespace {

// Every test runs with a temporary folder as the current directory, so the relative paths it loads
// from are resolved there. Graphics are not started by the fixture: each test calls StartGraphics
// itself, which leaves room for the case with no device.
class RenderModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        // The old directory must be saved before the chdir below, because TearDown returns to it.
        ASSERT_NE(getcwd(mSavedDir, sizeof mSavedDir), nullptr);
        ASSERT_EQ(chdir(mData.path().c_str()), 0);
        std::string error;
        ASSERT_TRUE(demomodel::WriteDemoModel(mData.path(), &error)) << error;
        // The back end has to be chosen before a test calls StartGraphics, otherwise the start
        // would run on the one left selected by earlier tests.
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
    }
    // Graphics go down while the null back end is still selected, and GL is put back after that. A
    // test may already have called ShutdownGraphics, so a second call has to be harmless. Leaving
    // the folder comes last but still before mData is destroyed, so the process does not stand in
    // a deleted directory.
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
    // "emo" lies inside "demo", so it is found by containment and missed by exact match. "demox"
    // contains "demo" but is not contained in it, which pins the direction: the wanted text must
    // be part of the symbol's name, not the other way round.
    const struct {
        const char* name;
        bool exact;
        bool found;
    } cases[] = {{"demo", true, true}, {"emo", false, true}, {"emo", true, false}, {"demox", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.exact ? " exact" : " contained"));
        ModelSymbol symbol;
        // A leftover name in the record shows that a failed search clears the fields; without it
        // the null checks below would pass even if FindModelSymbol wrote nothing.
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
    // The object bytes are copied from the vector into a block of the level class, and that block
    // is what gets linked. It is handed to DestroyRenderModule together with the loader, so the
    // test does not free it itself.
    void* image = MEM_alloc("test image", int32_t(bytes.size()), uint32_t(CLASS_LEVEL));
    ASSERT_NE(image, nullptr);
    std::memcpy(image, bytes.data(), bytes.size());
    ZOLT::DynamicLoader* loader = LinkRenderModule(image, uint32_t(bytes.size()), CLASS_LEVEL, nullptr);
    ASSERT_NE(loader, nullptr);
    ModelSymbol symbol;
    FindModelSymbol(&symbol, loader, "comp00", true);
    ASSERT_NE(symbol.model, nullptr);
    // FindPart tells an existing part from an absent one by a null result, so callers have to
    // check before using it.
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
    // A null loader is accepted and gives an empty symbol, so the result of a failed load can be
    // passed straight on.
    FindModelSymbol(&symbol, nullptr, "demo", true);
    EXPECT_EQ(symbol.model, nullptr);
    ASSERT_EQ(StartGraphics(), 0);
    image = &image;
    EXPECT_EQ(LoadRenderModule("MODELS\\missing.o", nullptr, &image, CLASS_LEVEL), nullptr);
    EXPECT_EQ(image, nullptr);
    // Both outputs start with values that cannot be mistaken for the failure result: 7 must become
    // 0, and the non-null pointer must become null.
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
    // The converted shapes belong to the caller, who gives them back to the game heap.
    MEM_free(converted);
}

// A model record with state inputs, laid out in the game's memory (below
// 4 GiB) as a linked object would hold it.
struct StateModel {
    // Inputs 0 and 1 are the two track states and 2 to 4 the alpha group. The last two are near
    // misses: beta1 ends in a digit without being alpha, and TrackStateX is a track name with one
    // letter too many.
    static constexpr int kInputs = 7;
    const char* const names[kInputs] = {"GifState::TrackState", "GifState::Pass2State", "State::alpha1",
                                        "State::alpha5",        "State::alpha6",        "State::beta1",
                                        "GifState::TrackStateX"};
    void* block = nullptr;
    ZOLT::Model* model = nullptr;
    ZOLT::GeoPrimState* states = nullptr;

    StateModel() {
        EnsureGameHeap();
        // One block holds everything in this order: the model, the parameters, the states, then a
        // 32-byte slot for each name. The longest name, "GifState::TrackStateX", takes 22 bytes
        // with its terminator; a longer one must still fit its slot.
        const size_t size = sizeof(ZOLT::Model) + kInputs * (sizeof(ZOLT::Model::Parameter) + sizeof(ZOLT::GeoPrimState) + 32);
        block = MEM_alloc("state model", int32_t(size), uint32_t(CLASS_LEVEL));
        // No Model constructor runs on this memory, so the fields not set below count on being
        // zero.
        std::memset(block, 0, size);
        uint8_t* at = static_cast<uint8_t*>(block);
        model = reinterpret_cast<ZOLT::Model*>(at);
        at += sizeof(ZOLT::Model);
        auto* params = reinterpret_cast<ZOLT::Model::Parameter*>(at);
        at += kInputs * sizeof(ZOLT::Model::Parameter);
        states = reinterpret_cast<ZOLT::GeoPrimState*>(at);
        at += kInputs * sizeof(ZOLT::GeoPrimState);
        for (int i = 0; i < kInputs; ++i) {
            // The states are constructed in place, since zeroed bytes are not a constructed
            // GeoPrimState.
            new (&states[i]) ZOLT::GeoPrimState();
            char* name = reinterpret_cast<char*>(at + 32 * i);
            std::strcpy(name, names[i]);
            params[i].mpName = name;
            params[i].mWords[0] = 1;
            // The address is kept in 32 bits, which is why the block must come from the low game
            // heap; a higher address would lose its upper half here.
            params[i].mWords[1] = uint32_t(reinterpret_cast<uintptr_t>(&states[i]));
        }
        model->mpParameters = params;
        model->mParameterCount = kInputs;
    }
    ~StateModel() { MEM_free(block); }
    int32_t Depth(int i) const {
        // With -1 as the start value, a getter that writes nothing shows up as a mismatch.
        int32_t v = -1;
        states[i].GetDepthTestMethod(&v);
        return v;
    }
    int32_t Reference(int i) const {
        int32_t v = -1;
        states[i].GetAlphaCompareValue(&v);
        return v;
    }
};

TEST(RenderModuleStates, TrackStatesGoToTheTrackAndSecondPassInputsOnly) {
    StateModel m;
    // Input 2 serves as the yardstick for the depth test: all the states are constructed alike, so
    // its value before the call is what the inputs left alone must still have.
    const int32_t untouched = m.Depth(2);
    // 77 differs from the 0 that the track setup writes, so both a missing write and an unwanted
    // one can be seen.
    for (int i = 0; i < StateModel::kInputs; ++i) m.states[i].SetAlphaCompareValue(77);
    SetupTrackModelStates(m.model);
    EXPECT_EQ(m.Depth(0), ZOLT::CMP_GEQUAL);
    EXPECT_EQ(m.Depth(1), ZOLT::CMP_LEQUAL);
    for (int i : {0, 1}) {
        int32_t shading = -1, method = -1;
        m.states[i].GetShading(&shading);
        m.states[i].GetAlphaTestMethod(&method);
        EXPECT_EQ(shading, ZOLT::S_GOURAUD) << i;
        EXPECT_EQ(method, ZOLT::CMP_GREATER) << i;
        EXPECT_EQ(m.Reference(i), 0) << i;
    }
    for (int i = 2; i < StateModel::kInputs; ++i) {
        EXPECT_EQ(m.Depth(i), untouched) << m.names[i];
        EXPECT_EQ(m.Reference(i), 77) << m.names[i];
    }
}

TEST(RenderModuleStates, AlphaGroupInputsGetTheirReferenceByDigit) {
    StateModel m;
    for (int i = 0; i < StateModel::kInputs; ++i) m.states[i].SetAlphaCompareValue(77);
    SetAlphaGroupReferences(m.model);
    // By name: alpha1 gets 128 and alpha5 gets 254. alpha6 keeps 77, so a digit alone does not
    // earn a reference, and beta1 keeps it as well although it shares the digit 1.
    const int32_t expected[StateModel::kInputs] = {77, 77, 128, 254, 77, 77, 77};
    for (int i = 0; i < StateModel::kInputs; ++i) EXPECT_EQ(m.Reference(i), expected[i]) << m.names[i];
    SetAlphaGroupReferences(nullptr);
}

}  // namespace
