// Stencil marking and render-object lists on the null back end: the stencil
// states marking sets and clears; lists built from placement tables (model
// look-up, copied fields, cut names, tables that do not fit), drawn or queued
// by visibility and name, and their models' states set up for alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderObjects.h"
#include "Source/World/Render/Translucent.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/model.h"

namespace {

// ---- Stencil marking ------------------------------------------------------------------

class StencilMarkingTest : public nullgraphics::Env {};

TEST_F(StencilMarkingTest, MarkingDrawsWhereTheValueIsNotYetSetAndSetsIt) {
    RenderContext* context = GetGraphicsContext();
    ASSERT_NE(context, nullptr);
    // One low and one high bit, to show that the value itself is used as reference and mask. The
    // log writes numbers in decimal, so 0x80 is looked for as 128.
    for (uint32_t value : {1u, 0x80u}) {
        SCOPED_TRACE(value);
        // Cleared for each value, so a call found in the log must come from this round and not
        // from the one before.
        D3D8_CallLog().Clear();
        SetStencilMarking(value);
        // In Direct3D 8 terms, function 6 is "not equal", operation 3 replaces and 1 keeps. With
        // value 1, a pixel holding 0x80 is masked to 0, differs from 1, passes and becomes 0x81. A
        // second draw there finds the bit set, fails and keeps it. The write mask leaves the other
        // bits alone.
        EXPECT_EQ(context->GetStencilZFail(), 1u);
        EXPECT_EQ(context->GetStencilPass(), 3u);
        EXPECT_EQ(context->GetStencilFail(), 1u);
        EXPECT_EQ(context->GetStencilFunc(), 6u);
        EXPECT_EQ(context->GetStencilRef(), value);
        EXPECT_EQ(context->GetStencilMask(), value);
        EXPECT_EQ(context->GetStencilWriteMask(), value);
        EXPECT_TRUE(context->GetStencilEnable());
        // The getters above show what the context remembers; the log shows what actually reached
        // the device. Only presence is checked, so the order in which the states are sent is free.
        const std::vector<std::string> sent = D3D8_CallLog().Texts("SetRenderState");
        const std::string ref = "SetRenderState(57," + std::to_string(value) + ")";
        for (const std::string& s : {std::string("SetRenderState(52,1)"), ref, std::string("SetRenderState(56,6)"),
                                     std::string("SetRenderState(55,3)")})
            EXPECT_NE(std::find(sent.begin(), sent.end(), s), sent.end()) << s;
    }
    ClearStencilMarking();
    EXPECT_FALSE(context->GetStencilEnable());
    // Looks at the last state sent, so nothing may switch the stencil test back on after it was
    // disabled.
    EXPECT_EQ(D3D8_CallLog().Texts("SetRenderState").back(), "SetRenderState(52,0)");
}

// ---- Render-object lists ------------------------------------------------------------------

// The module's models as the render-module look-ups would find them.
ZOLT::Model* firstModel(const ZOLT::DynamicLoader* loader) {
    int32_t index = 0;
    void* address = nullptr;
    return loader && loader->FindNextObjectOfType("Model", &index, &address) ? static_cast<ZOLT::Model*>(address)
                                                                               : nullptr;
}
// Returns the first model whose symbol name contains the given name, so "bush" finds "Abush". The
// loop has no step of its own: FindNextSymbolOfType moves the index on. A null loader or no match
// gives null.
ZOLT::Model* findModel(const ZOLT::DynamicLoader* loader, const char* name) {
    ZOLT::DynamicSymbol symbol{};
    for (int32_t index = 0; loader && loader->FindNextSymbolOfType("Model", &index, &symbol);)
        if (std::strstr(symbol.mpName, name)) return static_cast<ZOLT::Model*>(symbol.mpAddress);
    return nullptr;
}
std::vector<ZOLT::Model*> gPrepared;
std::vector<const void*> gPreparedImages;  // the module each set-up was given
void prepare(ZOLT::Model* model, const ModuleExtent* module) {
    gPrepared.push_back(model);
    gPreparedImages.push_back(module ? module->image : nullptr);
}
// A box's minimum x answers.
int boxInView(const VECTOR3* min, const VECTOR3*) { return int(min->x); }

struct Placement {
    std::string name;
    float matrix[16];
    VECTOR3 position, boxMin, boxMax;
};

// Lays out the raw bytes a list is built from: the count at byte 12 of the header, then per entry
// the name at 0, the matrix at 12, the position at 76 and the box corners at 88 and 100. The count
// is passed separately from the placements, so that tests can write one that doesn't match.
std::vector<uint8_t> Table(const std::vector<Placement>& placements, int32_t count) {
    std::vector<uint8_t> t(RenderObjectList::kHeaderBytes + placements.size() * RenderObjectList::kEntryBytes, 0);
    std::memcpy(&t[12], &count, 4);
    for (size_t i = 0; i < placements.size(); ++i) {
        uint8_t* e = &t[RenderObjectList::kHeaderBytes + i * RenderObjectList::kEntryBytes];
        const Placement& p = placements[i];
        // At most twelve bytes are copied. Shorter names are padded by the zeros already there,
        // but one of exactly twelve characters leaves no terminator in the table.
        std::memcpy(e, p.name.data(), std::min<size_t>(p.name.size(), 12));
        std::memcpy(e + 12, p.matrix, 64);
        std::memcpy(e + 76, &p.position, 12);
        std::memcpy(e + 88, &p.boxMin, 12);
        std::memcpy(e + 100, &p.boxMax, 12);
    }
    return t;
}

// Hides the visibility answer in the box: boxInView returns the minimum x, which is set to inView.
// Place("Trees", 1, 2) sits at (1, 0, -10), with a box from (2, -1, -11) to (4, 1, -9). The box
// therefore doesn't surround the position, which no test relies on.
Placement Place(const std::string& name, float x, int inView) {
    Placement p{name, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, -10, 1}, {x, 0, -10}, {}, {}};
    p.boxMin = {float(inView), -1, -11};
    p.boxMax = {float(inView) + 2, 1, -9};
    return p;
}

// Builds a three-model object file in memory, links it, and replaces the look-up, set-up and
// visibility functions the lists call, so that tests control what is found and what is in view.
class RenderObjectTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        gPrepared.clear();
        gPreparedImages.clear();
        RenderObjectNeighbours& n = GetRenderObjectNeighbours();
        n.firstModel = firstModel;
        n.findModel = findModel;
        n.setupTrackModelStates = prepare;
        n.isBoxInView = boxInView;
        // Three models; "Trees" has states its list sets up for alpha: two
        // the module holds, and one it does not (nor the matrix input).
        for (ZOLT::GeoPrimState*& s : outside) {
            // Allocated low because the model's parameters hold only 32 bits of an address.
            s = static_cast<ZOLT::GeoPrimState*>(testsupport::LowAlloc(sizeof(ZOLT::GeoPrimState), "state"));
            new (s) ZOLT::GeoPrimState();
        }
        elfobj::ObjectWriter w;
        const uint32_t data = w.Data();
        const ZOLT::GeoPrimState fresh;
        const uint32_t held[2] = {w.Append(data, &fresh, sizeof fresh, 4), w.Append(data, &fresh, sizeof fresh, 4)};
        for (const char* name : {"Road01", "Abush", "Trees"}) {
            modelobj::ModelSpec spec;
            spec.name = name;
            if (std::string(name) == "Trees") {
                // Five inputs, of which only 0 and 2 should be changed. "Matrix" points to a real
                // state record but isn't named as a state, State2 has no address at all, and
                // State3 points to a record outside the module.
                spec.parameters = {{"State0", {0, 0, 0}},
                                   {"Matrix", {0, Low32(outside[0]), 0}},
                                   {"State1", {0, 0, 0}},
                                   {"State2", {0, 0, 0}},
                                   {"State3", {0, Low32(outside[1]), 0}}};
                // These two addresses aren't known until the object is linked, so they are given
                // as references to the records appended to the data section.
                spec.parameterValues = {{0, modelobj::Local(w, data, held[0])}, {2, modelobj::Local(w, data, held[1])}};
            }
            modelobj::AddModel(w, data, spec);
        }
        const Bytes bytes = w.Build();
        // The loader works on this copy, which must outlive it; the vector of bytes is gone when
        // SetUp returns.
        image = testsupport::LowCopy(bytes.data(), bytes.size());
        loader = new ZOLT::DynamicLoader(image, uint32_t(bytes.size()), nullptr);
        ASSERT_TRUE(loader->IsGood());
        module = ModuleExtent{loader, image, uint32_t(bytes.size())};
        // Fixes the order the tests index by: 0 is Road01, 1 is Abush, 2 is Trees.
        for (const char* name : {"Road01", "Abush", "Trees"}) models.push_back(findModel(loader, name));
        for (ZOLT::Model* m : models) ASSERT_NE(m, nullptr);
        // Read from the linked model, so these are the final addresses of the two state records
        // inside the image.
        for (int i : {0, 2}) states.push_back(reinterpret_cast<ZOLT::GeoPrimState*>(
                                 uintptr_t(models[2]->ParametersBegin()[i].mWords[1])));
    }
    // The order matters: the queue is emptied while the list's objects still exist, then the list
    // goes, then the loader, and the image it linked last.
    void TearDown() override {
        GetTranslucentQueue().Flush();
        delete list;
        delete loader;
        testsupport::LowFree(image);
        for (ZOLT::GeoPrimState* s : outside) testsupport::LowFree(s);
        // The neighbours are shared by the whole process, so the defaults are put back for tests
        // that run later.
        GetRenderObjectNeighbours() = RenderObjectNeighbours{};
        nullgraphics::Env::TearDown();
    }
    static uint32_t Low32(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
    // Frees the previous list, so object pointers taken from it are invalid after the next call.
    // Tests pass a temporary table, which is gone once the statement ends, so the list has to hold
    // its own copies.
    RenderObjectList* Build(const std::vector<uint8_t>& table) {
        delete list;
        list = new RenderObjectList(module, table.data(), table.size());
        return list;
    }
    // Adds up all the buckets, so tests needn't know which one an object's distance puts it in.
    static int Queued() {
        int n = 0;
        for (int b = 0; b < TranslucentQueue::kBuckets; ++b) n += GetTranslucentQueue().Count(b);
        return n;
    }

    ZOLT::GeoPrimState* outside[2] = {};  // held by no module
    std::vector<ZOLT::GeoPrimState*> states;  // the two the module holds
    void* image = nullptr;
    ZOLT::DynamicLoader* loader = nullptr;
    ModuleExtent module;
    std::vector<ZOLT::Model*> models;
    RenderObjectList* list = nullptr;
};

TEST_F(RenderObjectTest, AnEmptyTableGivesAnEmptyListThatDrawsNothing) {
    int calls = 0;
    // The replacement function can't capture a local, so it reaches the counter through a static
    // pointer. It answers "in view", so only the empty list can keep the count at 0.
    static int* counter;
    counter = &calls;
    GetRenderObjectNeighbours().isBoxInView = [](const VECTOR3*, const VECTOR3*) { return ++*counter, 2; };
    Build(Table({}, 0));
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetObject(0), nullptr);
    list->DrawAll();
    list->QueueAll();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Queued(), 0);
}

TEST_F(RenderObjectTest, TablesWhoseCountDoesNotFitAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> table;
    };
    std::vector<uint8_t> shortHeader(20, 0);
    // The count claims two entries where the bytes hold one; reading the second would run past the
    // end of the table.
    std::vector<uint8_t> twoForOne = Table({Place("Road01", 0, 2)}, 2);
    std::vector<uint8_t> negative = Table({Place("Road01", 0, 2)}, -1);
    // A count this large overflows 32 bits when multiplied by the entry size, so the fit can't be
    // checked with a 32-bit product.
    std::vector<uint8_t> huge = Table({Place("Road01", 0, 2)}, 0x7FFFFFFF);
    const Case cases[] = {
        {"short header", shortHeader}, {"two for one", twoForOne}, {"negative", negative}, {"huge", huge}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.table);
        EXPECT_EQ(list->GetCount(), 0);
    }
    Build(Table({Place("Road01", 0, 2), Place("Trees", 1, 2)}, 1));
    EXPECT_EQ(list->GetCount(), 1) << "a table may hold more than its count";
}

TEST_F(RenderObjectTest, ASingleEntryTakesTheFirstModelWhateverItsName) {
    // No model contains "Nothing", so getting models[0] shows that a table with one entry skips
    // the search by name. The name is kept all the same.
    Build(Table({Place("Nothing", 3, 2)}, 1));
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetObject(0)->mModel, models[0]);
    EXPECT_STREQ(list->GetObject(0)->mName, "Nothing");
}

TEST_F(RenderObjectTest, EntriesFindTheirModelsAndKeepTheirPlacement) {
    Placement a = Place("bush", 4, 2), b = Place("Tree", 5, 1), c = Place("Missing", 6, 2),
              d = Place("Road01Road01", 7, 2);
    // Differs from what Place computes, so a maximum corner derived from the minimum or the
    // position would be noticed.
    b.boxMax = {9, 8, 7};
    Build(Table({a, b, c, d}, 4));
    ASSERT_EQ(list->GetCount(), 4);
    EXPECT_EQ(list->GetObject(0)->mModel, models[1]) << "\"bush\" is part of \"Abush\"";
    EXPECT_EQ(list->GetObject(1)->mModel, models[2]);
    EXPECT_EQ(list->GetObject(2)->mModel, nullptr);
    // Twelve characters with no room for the terminator: cut to eleven.
    EXPECT_STREQ(list->GetObject(3)->mName, "Road01Road0");
    // The cut name "Road01Road0" is longer than "Road01" and so isn't contained in it; the object
    // stays in the list without a model.
    EXPECT_EQ(list->GetObject(3)->mModel, nullptr);
    // Two of the four entries have a model, and the set-up runs once for each, in table order.
    EXPECT_EQ(gPrepared, (std::vector<ZOLT::Model*>{models[1], models[2]})) << "found models only";
    EXPECT_EQ(gPreparedImages, (std::vector<const void*>{image, image})) << "with the list's module";
    const RenderObject* o = list->GetObject(1);
    EXPECT_EQ(std::memcmp(o->mMatrix.m, b.matrix, 64), 0);
    EXPECT_EQ(o->GetPosition()->x, 5.0f);
    EXPECT_EQ(o->GetPosition()->z, -10.0f);
    EXPECT_EQ(o->mBoxMin.x, 1.0f);
    EXPECT_EQ(o->mBoxMax.x, 9.0f);
    EXPECT_EQ(o->mBoxMax.z, 7.0f);
    EXPECT_EQ(o->mFlags[0] + o->mFlags[1], 0);
    // Releasing empties the list but leaves it usable: the count is 0 and GetObject answers null.
    list->Release();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetObject(0), nullptr);
}

TEST_F(RenderObjectTest, ByDefaultTheRenderModuleLookUpsFindTheModels) {
    RenderObjectNeighbours& n = GetRenderObjectNeighbours();
    // A freshly made record carries the real look-ups. Only three functions are put back; the
    // test's own visibility check stays in place.
    const RenderObjectNeighbours defaults;
    n.firstModel = defaults.firstModel;
    n.findModel = defaults.findModel;
    n.setupTrackModelStates = defaults.setupTrackModelStates;
    Build(Table({Place("Only", 3, 2)}, 1));
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetObject(0)->mModel, models[0]) << "the module's first model";
    Build(Table({Place("bush", 4, 2), Place("Trees", 5, 2), Place("Missing", 6, 2)}, 3));
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetObject(0)->mModel, models[1]) << "a name within the symbol's";
    EXPECT_EQ(list->GetObject(1)->mModel, models[2]);
    EXPECT_EQ(list->GetObject(2)->mModel, nullptr);
    EXPECT_TRUE(gPrepared.empty()) << "the test's own set-up is not called";
}

TEST_F(RenderObjectTest, VisibleObjectsAreDrawnOrQueuedByName) {
    // In view (1 or 2) or not (0); names beginning with "A" are translucent.
    Build(Table({Place("Road01", 11, 2), Place("Abush", 12, 1), Place("Trees", 13, 0), Place("Abush", 14, 0)}, 4));
    ASSERT_EQ(list->GetCount(), 4);
    // Identity has 0 at element 12, where the x translation lies, so the 11 seen after drawing
    // must come from the Road01 object.
    ZOLT::ViewPort::gpModelMatrix.SetIdentity();
    list->DrawAll();
    EXPECT_EQ(ZOLT::ViewPort::gpModelMatrix.m[12], 11.0f) << "the opaque object in view was drawn, alone";
    EXPECT_EQ(Queued(), 1);
    GetTranslucentQueue().Flush();
    EXPECT_EQ(ZOLT::ViewPort::gpModelMatrix.m[12], 12.0f) << "the queue drew the translucent one";

    // The queue was flushed just before, so these two are Road01 and the Abush at 12. The objects
    // at 13 and 14 are out of view and are left out.
    list->QueueAll();
    EXPECT_EQ(Queued(), 2) << "every object in view, opaque or not";
}

// The distance is the view-space z with its sign turned, so it is positive for objects ahead of
// the camera.
TEST_F(RenderObjectTest, TheViewDistanceIsInFrontOfTheCamera) {
    Build(Table({Place("Road01", 3, 2)}, 1));
    ZOLT::Viewport* viewport = GetWorldViewport();
    ASSERT_NE(viewport, nullptr);
    ZOLT::Matrix4 view;
    view.SetTranslation(0.0f, 0.0f, -5.0f);
    viewport->SetViewMatrix(&view);
    EXPECT_EQ(list->GetObject(0)->ViewDistance(viewport), 15.0f);  // z -10 moved to -15
}

TEST_F(RenderObjectTest, AlphaStatesBlendAndTestEveryStateInputTheModuleHolds) {
    // Road01 has no inputs, so the call must also pass over a model with nothing to set.
    Build(Table({Place("Trees", 0, 2), Place("Road01", 0, 2)}, 2));
    // The second round runs on the states left by the first, so the reference has to change from 0
    // to 128 and not merely be set once.
    for (bool cutOut : {false, true}) {
        SCOPED_TRACE(cutOut);
        list->SetAlphaStates(cutOut);
        for (ZOLT::GeoPrimState* s : states) {
            EXPECT_EQ(s->mAlphaBlendMode, ZOLT::ABM_BLEND);
            EXPECT_EQ(s->mTransparencyMethod, ZOLT::TM_ALPHA);
            EXPECT_EQ(s->mAlphaTestEnable, 1);
            EXPECT_EQ(s->mAlphaTestMethod, ZOLT::CMP_GREATER);
            EXPECT_EQ(s->mAlphaCompareValue, cutOut ? 128 : 0);
        }
        const ZOLT::GeoPrimState fresh;
        // Compares the whole record byte for byte with a new one, so a write to any of its fields
        // would be caught.
        EXPECT_EQ(std::memcmp(outside[0], &fresh, sizeof fresh), 0) << "not a state input: untouched";
        EXPECT_EQ(std::memcmp(outside[1], &fresh, sizeof fresh), 0) << "outside the module: untouched";
    }
}

}  // namespace
