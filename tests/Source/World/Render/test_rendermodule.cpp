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
#include <vector>

#include "Source/Core/PathSystem.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Level/LevelManager.h"
#include "tests/Source/TestHeap.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/TAR.h"
#include "nixa/memory.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demomodel.h"
#include "tools/demo/demoshapes.h"
#include "tools/demo/demotrack.h"
#include "tools/formats/shape.h"

namespace {

// Runs each test inside a temporary directory that holds a freshly written demo model, on the null
// back end. Relative paths such as "MODELS\\demo.o" therefore resolve against this data. The
// graphics are not started here: each test calls StartGraphics itself, because one test needs the
// state before any start.
class RenderModuleTest : public ::testing::Test {
protected:
    // A fatal assertion here skips the test body, but TearDown still runs, so TearDown has to cope
    // with a setup that stopped half way. The working directory is saved before chdir because
    // TearDown needs it to go back.
    void SetUp() override {
        EnsureGameHeap();
        ASSERT_NE(getcwd(mSavedDir, sizeof mSavedDir), nullptr);
        ASSERT_EQ(chdir(mData.path().c_str()), 0);
        std::string error;
        ASSERT_TRUE(demomodel::WriteDemoModel(mData.path(), &error)) << error;
        // The back end is chosen before a test can call StartGraphics, so no test in this fixture
        // opens a real device.
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
    }
    // Runs for tests that have already shut the graphics down too, so ShutdownGraphics must accept
    // a second call. It comes first, while the null back end the graphics were started on is still
    // selected.
    void TearDown() override {
        ShutdownGraphics();
        ResetRenderSettings();
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
        // The fixture's members are destroyed after TearDown, so the process has left the
        // temporary directory before mData goes away.
        EXPECT_EQ(chdir(mSavedDir), 0);
    }
    testsupport::TempDir mData{"qrz_rendermodule"};
    char mSavedDir[PATH_MAX] = {};
};

TEST_F(RenderModuleTest, TheGraphicsStartLinksTheSharedModuleAndShutdownLetsItGo) {
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_NE(GetRenderModule(), nullptr);
    // Starts as null so that the later check shows the look-up wrote an address, not just that it
    // returned true.
    void* address = nullptr;
    EXPECT_TRUE(GetRenderModule()->GetAddr("RenderMethod", demomodel::kMethodName, &address));
    EXPECT_NE(address, nullptr);
    ShutdownGraphics();
    EXPECT_EQ(GetRenderModule(), nullptr);
}

TEST_F(RenderModuleTest, ModelsAreFoundByTheirWholeNameOrAPartOfIt) {
    ASSERT_EQ(StartGraphics(), 0);
    void* image = nullptr;
    // The loader and the image come back as a pair, and both are handed to DestroyRenderModule at
    // the end.
    ZOLT::DynamicLoader* loader = LoadRenderModule("MODELS\\demo.o", nullptr, &image, CLASS_LEVEL);
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(image, nullptr);
    // A contained match looks for the given name inside the symbol's name, not the other way
    // round. "emo" lies within "demo" and is found, while "demox" is longer than "demo" and is
    // not. With exact set, "emo" fails as well.
    const struct {
        const char* name;
        bool exact;
        bool found;
    } cases[] = {{"demo", true, true}, {"emo", false, true}, {"emo", true, false}, {"demox", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.exact ? " exact" : " contained"));
        ModelSymbol symbol;
        // A stale value in the record shows that a failed look-up clears it, so a caller can't
        // mistake an old name for a result.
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
    // The same record is filled without any name to match; the module's first model is "demo".
    ModelSymbol first;
    FirstModelSymbol(&first, loader);
    EXPECT_STREQ(first.name, "demo");
    DestroyRenderModule(loader, image);
}

TEST_F(RenderModuleTest, LinkingFromMemoryAndTheTrackStatesOfACompartmentModel) {
    ASSERT_EQ(StartGraphics(), 0);
    const Bytes bytes = DemoCompartmentObjects().at(0);
    // The object is linked from a block on the game heap, so the bytes are copied out of the
    // vector first. The test never frees the block itself; it goes to DestroyRenderModule together
    // with the loader.
    void* image = MEM_alloc("test image", int32_t(bytes.size()), uint32_t(CLASS_LEVEL));
    ASSERT_NE(image, nullptr);
    std::memcpy(image, bytes.data(), bytes.size());
    ZOLT::DynamicLoader* loader = LinkRenderModule(image, uint32_t(bytes.size()), CLASS_LEVEL, nullptr);
    ASSERT_NE(loader, nullptr);
    ModelSymbol symbol;
    FindModelSymbol(&symbol, loader, "comp00", true);
    ASSERT_NE(symbol.model, nullptr);
    // FindPart answers null for a part the model lacks, so callers can use it to test for optional
    // parts.
    EXPECT_NE(symbol.model->FindPart("opaque"), nullptr);
    EXPECT_EQ(symbol.model->FindPart("alpha1"), nullptr);
    SetupTrackModelStates(symbol.model);  // no state inputs: nothing to change, nothing read
    SetupTrackModelStates(nullptr);
    DestroyRenderModule(loader, image);
}

TEST_F(RenderModuleTest, WithoutADeviceOrFilesNothingIsLoaded) {
    // No graphics start: no device.
    void* image = &image;
    // The image pointer goes in holding a non-null junk value, so null afterwards proves that the
    // failed load cleared it.
    EXPECT_EQ(LoadRenderModule("MODELS\\demo.o", nullptr, &image, CLASS_LEVEL), nullptr);
    EXPECT_EQ(image, nullptr);
    ModelSymbol symbol;
    // A null loader is accepted and gives an empty symbol, so the result of a failed load can be
    // passed straight on.
    FindModelSymbol(&symbol, nullptr, "demo", true);
    EXPECT_EQ(symbol.model, nullptr);
    // From here a device exists, so the missing files are the only reason left for the loads to
    // fail.
    ASSERT_EQ(StartGraphics(), 0);
    image = &image;
    EXPECT_EQ(LoadRenderModule("MODELS\\missing.o", nullptr, &image, CLASS_LEVEL), nullptr);
    EXPECT_EQ(image, nullptr);
    // Both outputs start with junk: a failed conversion must return 0 and also reset the count and
    // the pointer, or a caller would walk seven shapes that don't exist.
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
    // On success the call returns 1 and fills both outputs. The converted block then belongs to
    // the caller, who releases it with MEM_free.
    ASSERT_EQ(LoadConvertedShapeFile("ZOLT\\demo.fsh", &count, &converted, CLASS_LEVEL), 1);
    EXPECT_GE(count, 1);
    EXPECT_NE(converted, nullptr);
    MEM_free(converted);
}

// A model record with state inputs, laid out in the game's memory (below
// 4 GiB) as a linked object would hold it.
struct StateModel {
    static constexpr int kInputs = 7;
    // The order matters, since the tests refer to inputs by index. 0 and 1 are the track and
    // second-pass states, 2 to 4 are alpha groups with different digits, and 5 and 6 are near
    // misses: another group name, and a track name with one letter too many.
    const char* const names[kInputs] = {"GifState::TrackState", "GifState::Pass2State", "State::alpha1",
                                        "State::alpha5",        "State::alpha6",        "State::beta1",
                                        "GifState::TrackStateX"};
    // Only this pointer owns memory. The model and states pointers lead into the same block and
    // end with it.
    void* block = nullptr;
    ZOLT::Model* model = nullptr;
    ZOLT::GeoPrimState* states = nullptr;

    // Cuts one block into four runs: the model, its parameters, the states, and a 32-byte slot for
    // each name. Keeping everything in one block lets a test describe it with a single module
    // extent.
    StateModel() {
        EnsureGameHeap();
        // The longest name, "GifState::TrackStateX", needs 22 bytes with its terminator and so
        // fits its 32-byte slot. A longer name added to the list must stay within that size.
        const size_t size = sizeof(ZOLT::Model) + kInputs * (sizeof(ZOLT::Model::Parameter) + sizeof(ZOLT::GeoPrimState) + 32);
        block = MEM_alloc("state model", int32_t(size), uint32_t(CLASS_LEVEL));
        std::memset(block, 0, size);
        uint8_t* at = static_cast<uint8_t*>(block);
        model = reinterpret_cast<ZOLT::Model*>(at);
        at += sizeof(ZOLT::Model);
        auto* params = reinterpret_cast<ZOLT::Model::Parameter*>(at);
        at += kInputs * sizeof(ZOLT::Model::Parameter);
        states = reinterpret_cast<ZOLT::GeoPrimState*>(at);
        at += kInputs * sizeof(ZOLT::GeoPrimState);
        for (int i = 0; i < kInputs; ++i) {
            // Placement new comes after the memset, so that each state holds its constructor's
            // defaults and not plain zeros.
            new (&states[i]) ZOLT::GeoPrimState();
            char* name = reinterpret_cast<char*>(at + 32 * i);
            std::strcpy(name, names[i]);
            params[i].mpName = name;
            // Word 0 is the input's count and word 1 the address of its value. The address is cut
            // to 32 bits, which works only because the block lies low in memory.
            params[i].mWords[0] = 1;
            params[i].mWords[1] = uint32_t(reinterpret_cast<uintptr_t>(&states[i]));
        }
        model->mpParameters = params;
        model->mParameterCount = kInputs;
    }
    ~StateModel() { MEM_free(block); }
    // Starts from -1, so a getter that wrote nothing would show up as a mismatch.
    int32_t Depth(int i) const {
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
    for (int i = 0; i < StateModel::kInputs; ++i) {
        // Both values differ from what the set-up writes (0 and CMP_LEQUAL), so a changed input
        // can be told from one left alone.
        m.states[i].SetAlphaCompareValue(77);
        m.states[i].SetDepthTestMethod(ZOLT::CMP_ALWAYS);
    }
    // Read back through the getter instead of assuming CMP_ALWAYS, so the later comparison is with
    // what the state really reports.
    const int32_t untouched = m.Depth(2);
    SetupTrackModelStates(m.model);
    // Nearer or equal passes in both: the device's depth grows away from the eye.
    EXPECT_EQ(m.Depth(0), ZOLT::CMP_LEQUAL);
    EXPECT_EQ(m.Depth(1), ZOLT::CMP_LEQUAL);
    for (int i : {0, 1}) {
        int32_t shading = -1, method = -1;
        m.states[i].GetShading(&shading);
        m.states[i].GetAlphaTestMethod(&method);
        EXPECT_EQ(shading, ZOLT::S_GOURAUD) << i;
        EXPECT_EQ(method, ZOLT::CMP_GREATER) << i;
        EXPECT_EQ(m.Reference(i), 0) << i;
    }
    // Input 6 is the telling one: its name begins with a full track-state name, so a prefix
    // comparison would wrongly change it.
    for (int i = 2; i < StateModel::kInputs; ++i) {
        EXPECT_EQ(m.Depth(i), untouched) << m.names[i];
        EXPECT_EQ(m.Reference(i), 77) << m.names[i];
    }
}

TEST(RenderModuleStates, AlphaGroupInputsGetTheirReferenceByDigit) {
    StateModel m;
    for (int i = 0; i < StateModel::kInputs; ++i) m.states[i].SetAlphaCompareValue(77);
    SetAlphaGroupReferences(m.model);
    // The digit after "alpha" selects the reference: alpha1 gets 128 and alpha5 gets 254. alpha6
    // keeps its 77, as do beta1 and the three GifState inputs.
    const int32_t expected[StateModel::kInputs] = {77, 77, 128, 254, 77, 77, 77};
    for (int i = 0; i < StateModel::kInputs; ++i) EXPECT_EQ(m.Reference(i), expected[i]) << m.names[i];
    SetAlphaGroupReferences(nullptr);
}

TEST(RenderModuleStates, OnlyStatesTheModuleHoldsAreWritten) {
    // The model's block as the module's image, a block elsewhere, or an
    // image that ends inside the first state record.
    StateModel m;
    static uint8_t elsewhere[64];
    const uintptr_t states = reinterpret_cast<uintptr_t>(m.states);
    // Distance from the start of the block to state 0, that is, the model plus its seven
    // parameters.
    const uint32_t upToFirstState = uint32_t(states - reinterpret_cast<uintptr_t>(m.block));
    // The "held" extent ends right after the last state, so the names behind it lie outside and
    // this does not stop the writes. "cut short" ends four bytes into state 0: a record that is
    // only partly inside counts as not held.
    const struct {
        const char* name;
        ModuleExtent module;
        bool written;
    } cases[] = {{"held", {nullptr, m.block, upToFirstState + uint32_t(sizeof(ZOLT::GeoPrimState) * StateModel::kInputs)}, true},
                 {"elsewhere", {nullptr, elsewhere, sizeof elsewhere}, false},
                 {"cut short", {nullptr, m.block, upToFirstState + 4}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < StateModel::kInputs; ++i) {
            // The states are rebuilt for each case, since the "held" case writes to them and would
            // otherwise spoil the ones after it.
            new (&m.states[i]) ZOLT::GeoPrimState();
            m.states[i].SetAlphaCompareValue(77);
            m.states[i].SetDepthTestMethod(ZOLT::CMP_ALWAYS);
        }
        const int32_t untouched = m.Depth(0);
        // The two calls change different inputs: the first gives input 0 its depth test and
        // reference 0, the second gives input 2 the reference 128. The checks below therefore
        // cover both functions' range tests.
        SetupTrackModelStates(m.model, &c.module);
        SetAlphaGroupReferences(m.model, &c.module);
        EXPECT_EQ(m.Depth(0), c.written ? ZOLT::CMP_LEQUAL : untouched);
        EXPECT_EQ(m.Reference(0), c.written ? 0 : 77);
        EXPECT_EQ(m.Reference(2), c.written ? 128 : 77);
    }
}

TEST_F(RenderModuleTest, TexturesComeFromAShapeFileByNameOrInDirectoryOrder) {
    ASSERT_EQ(StartGraphics(), 0);
    std::string error;
    ASSERT_TRUE(WriteDemoShapes(mData.path(), &error)) << error;
    const struct {
        const char* path;
        const char* shape;
        bool found;
    } cases[] = {{"ZOLT\\demo.fsh", "road", true},
                 {"ZOLT\\demo.fsh", "kerbXYZ", true},  // the first four characters name it
                 {"ZOLT\\demo.fsh", "nope", false},
                 {"ZOLT\\missing.fsh", "road", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.shape);
        LoadedShapeFile loaded;
        // A junk count shows that a failed load resets the record, even where the file exists and
        // only the shape is missing.
        loaded.imageCount = 99;
        ZOLT::TAR* texture = LoadTextureFromShapeFile(c.path, c.shape, &loaded);
        EXPECT_EQ(c.found, texture != nullptr);
        EXPECT_EQ(c.found, loaded.file != nullptr);
        if (c.found) {
            EXPECT_NE(nullptr, texture->GetTexture());
            EXPECT_GE(loaded.imageCount, 7);
        } else {
            EXPECT_EQ(0, loaded.imageCount);
        }
        // The texture is freed before the file it came from. In the cases that find nothing, both
        // calls run on an empty result and must do nothing.
        FreeTexture(texture);
        FreeLoadedShapeFile(&loaded);
        EXPECT_EQ(nullptr, loaded.file);
    }
    // Without a record to keep the file in, the texture could not be freed safely.
    EXPECT_EQ(nullptr, LoadTextureFromShapeFile("ZOLT\\demo.fsh", "road", nullptr));

    LoadedShapeFile loaded;
    // Loaded only to get the file into the record; the lists below work on loaded.file directly.
    ZOLT::TAR* first = LoadTextureFromShapeFile("ZOLT\\demo.fsh", "road", &loaded);
    ASSERT_NE(nullptr, first);
    FreeTexture(first);
    const int32_t images = loaded.imageCount;
    // Two entries more than the file has images, to show that the surplus comes back as null.
    const int32_t count = images + 2;
    // Filled with a non-null junk pointer, so each null found later must have been written by
    // LoadTextureList.
    std::vector<ZOLT::TAR*> list(size_t(count), reinterpret_cast<ZOLT::TAR*>(&loaded));
    LoadTextureList(loaded.file, count, nullptr, list.data());
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(i < images, list[size_t(i)] != nullptr) << "in order " << i;
    FreeTextureList(list.data(), count);
    for (ZOLT::TAR* t : list) EXPECT_EQ(nullptr, t);
    // A name that isn't in the file and a null name both give a null entry without ending the
    // list: "road" in the last place is still loaded.
    const char* names[] = {"skid", "none", nullptr, "road"};
    LoadTextureList(loaded.file, 4, names, list.data());
    const bool want[] = {true, false, false, true};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(want[i], list[size_t(i)] != nullptr) << "by name " << i;
    FreeTextureList(list.data(), 4);
    // With no file, the entries asked for are null, so the list can still be read or freed
    // afterwards.
    LoadTextureList(nullptr, 2, nullptr, list.data());
    EXPECT_EQ(nullptr, list[0]);
    EXPECT_EQ(nullptr, list[1]);
    FreeTextureList(nullptr, 3);
    FreeTexture(nullptr);
    FreeLoadedShapeFile(&loaded);
}

// The hook is a plain function with no state of its own, so it records into this global. The test
// clears it before use.
std::vector<void*> gHookFreed;
// With a hook installed, freeing is the hook's job, so it has to pass the block on to MEM_free
// after noting it.
void RecordingFreeHook(void* block) {
    gHookFreed.push_back(block);
    MEM_free(block);
}

TEST(MovieHooks, BlocksGoThroughTheFreeHookAndAStopIsAskedOnce) {
    EnsureGameHeap();
    gHookFreed.clear();
    void* a = MEM_alloc("movie block", 32, uint32_t(CLASS_LEVEL));
    ASSERT_NE(nullptr, a);
    SetMovieFreeHook(RecordingFreeHook);
    CallFreeHook(a);
    // A null block never reaches the hook: the record still holds just the one real block.
    CallFreeHook(nullptr);
    EXPECT_EQ(std::vector<void*>{a}, gHookFreed);
    SetMovieFreeHook(nullptr);
    void* b = MEM_alloc("movie block", 32, uint32_t(CLASS_LEVEL));
    CallFreeHook(b);  // the game's own free without a hook
    // Still one entry, so after the hook is removed the second block no longer passes through it.
    EXPECT_EQ(1u, gHookFreed.size());

    EXPECT_FALSE(TakeMovieStopRequest());
    // Two requests before the stop is taken count as one: the first take returns true and the
    // second false.
    RequestMovieStop();
    RequestMovieStop();
    EXPECT_TRUE(TakeMovieStopRequest());
    EXPECT_FALSE(TakeMovieStopRequest()) << "taken once";
}

// A model with mirror-index and state inputs in the game's memory.
struct MirrorModel {
    // The count goes into the parameter's word 0, and isState decides whether word 1 points to a
    // state record or to a plain index slot.
    struct Input {
        const char* name;
        uint32_t count;
        bool isState;
    };
    static constexpr int kInputs = 6;
    // Inputs 0 and 1 share a name and differ only in count, 2 has the right prefix but another
    // name, 3 and 4 are GifState inputs, and 5 is a state under a different prefix.
    const Input inputs[kInputs] = {{"ComputationIndex::MirrorIdx", 1, false}, {"ComputationIndex::MirrorIdx", 0, false},
                                   {"ComputationIndex::Other", 1, false},     {"GifState::A", 1, true},
                                   {"GifState::B", 1, true},                  {"State::C", 1, true}};
    void* block = nullptr;
    ZOLT::Model* model = nullptr;
    uint32_t* slots = nullptr;
    ZOLT::GeoPrimState* states = nullptr;

    // Uses the same single-block layout as StateModel, with a run of index slots between the
    // states and the names. Unlike StateModel it doesn't set up the heap, so the test must call
    // EnsureGameHeap first.
    MirrorModel() {
        const size_t size = sizeof(ZOLT::Model) +
                            kInputs * (sizeof(ZOLT::Model::Parameter) + sizeof(uint32_t) + sizeof(ZOLT::GeoPrimState) + 32);
        block = MEM_alloc("mirror model", int32_t(size), uint32_t(CLASS_LEVEL));
        // Zeroing also clears the index slots, so a slot that reads 0 after a call was not set to
        // 1.
        std::memset(block, 0, size);
        uint8_t* at = static_cast<uint8_t*>(block);
        model = reinterpret_cast<ZOLT::Model*>(at);
        at += sizeof(ZOLT::Model);
        auto* params = reinterpret_cast<ZOLT::Model::Parameter*>(at);
        at += kInputs * sizeof(ZOLT::Model::Parameter);
        states = reinterpret_cast<ZOLT::GeoPrimState*>(at);
        at += kInputs * sizeof(ZOLT::GeoPrimState);
        slots = reinterpret_cast<uint32_t*>(at);
        at += kInputs * sizeof(uint32_t);
        for (int i = 0; i < kInputs; ++i) {
            new (&states[i]) ZOLT::GeoPrimState();
            char* name = reinterpret_cast<char*>(at + 32 * i);
            std::strcpy(name, inputs[i].name);
            params[i].mpName = name;
            params[i].mWords[0] = inputs[i].count;
            // Slots and states are both indexed by the input's own number, so slots[0] belongs to
            // input 0 and states[3] to input 3. The unused partners are simply never referenced by
            // the model.
            void* value = inputs[i].isState ? static_cast<void*>(&states[i]) : static_cast<void*>(&slots[i]);
            params[i].mWords[1] = uint32_t(reinterpret_cast<uintptr_t>(value));
        }
        model->mpParameters = params;
        model->mParameterCount = kInputs;
    }
    ~MirrorModel() { MEM_free(block); }
};

TEST(LevelModelStates, MirrorIndexAndBlendStatesByTheMirrorSetting) {
    EnsureGameHeap();
    for (int setting = 0; setting <= 3; ++setting) {
        SCOPED_TRACE(setting);
        // A new model for each setting, so that an index written under setting 2 can't carry over
        // into setting 3.
        MirrorModel m;
        for (int i = 0; i < MirrorModel::kInputs; ++i) m.states[i].SetDepthTestMethod(ZOLT::CMP_ALWAYS);
        PrepareLevelModel(m.model, setting);
        // Settings 2 and 3 turn the mirror index on, 0 and 1 leave it at 0. The blend states
        // checked below are the same for all four settings.
        const bool mirrored = setting == 2 || setting == 3;
        EXPECT_EQ(mirrored ? 1u : 0u, m.slots[0]) << "a counted mirror index";
        EXPECT_EQ(0u, m.slots[1]) << "count 0: left alone";
        EXPECT_EQ(0u, m.slots[2]) << "another computation index";
        for (int i : {3, 4}) {
            int32_t blend = -1, transparency = -1, depth = -1, reference = -1, method = -1;
            uint8_t test = 0;
            m.states[i].GetAlphaBlendMode(&blend);
            m.states[i].GetTransparencyMethod(&transparency);
            m.states[i].GetDepthTestMethod(&depth);
            m.states[i].GetAlphaCompareValue(&reference);
            m.states[i].GetAlphaTestMethod(&method);
            m.states[i].GetAlphaTestEnable(&test);
            EXPECT_EQ(1, blend) << i;
            EXPECT_EQ(1, transparency) << i;
            EXPECT_EQ(ZOLT::CMP_LEQUAL, depth) << i << ": nearer or equal passes";
            EXPECT_EQ(0, reference) << i;
            EXPECT_EQ(5, method) << i;
            EXPECT_EQ(1, test) << i;
        }
        int32_t depth = -1;
        // Input 5 is named "State::C"; without the GifState prefix it keeps the depth test it was
        // given.
        m.states[5].GetDepthTestMethod(&depth);
        EXPECT_EQ(ZOLT::CMP_ALWAYS, depth) << "not a GifState input";
    }
    MirrorModel m;
    // Called directly, this takes no setting: the counted mirror index becomes 1 at once.
    ApplyMirrorIndex(m.model);
    EXPECT_EQ(1u, m.slots[0]);
    ApplyMirrorIndex(nullptr);
    PrepareLevelModel(nullptr, 2);
}

}  // namespace
