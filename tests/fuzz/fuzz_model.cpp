// Model records from damaged objects: the input is a list of (word, value)
// pairs written over a good object (a render method, TARs, a model with
// parameters, parts, texture groups, children, a patch list and a draw list).
// Whatever the words say, linking, drawing and every look-up stay inside the
// image (it sits in a block whose slack is poisoned) and end.
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/SymbolPool.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/cmn/zolt/ModelObjects.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"
#include "tools/formats/model.h"

namespace {

int Quiet(const char*, va_list) { return 0; }

struct Good {
    Bytes bytes;
    uint32_t dataOffset = 0;  // file offset of the data section
    uint32_t dataSize = 0;
    uint32_t firstWord = 0;  // damage starts behind the render method
};

Good Build() {
    using modelobj::Local;
    elfobj::ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t method = modeltest::AddPlainDrawMethod(w, data, "points");
    const uint32_t afterMethod = w.SectionSize(data);
    const uint32_t state = modeltest::AddStateRecord(w, data, 1);
    auto prim = [&](uint32_t count) {
        const uint32_t record = modelobj::AddDrawRecord(w, data, 0, 0, count, 0);
        return modelobj::AddGeoPrim(w, data, Local(w, data, method),
                                    {{1, Local(w, data, record)}, {1, Local(w, data, state)}});
    };
    const uint32_t tar = w.AddTARRecord("t0", data, "none", 1, 1, 1);
    w.AddTARRecord("t1", data, "none", 1, 1, 1);
    const uint32_t target = w.AddImport("patch_target");
    modelobj::ModelSpec kid;
    kid.name = "kid";
    kid.runs = {{prim(5)}};
    const uint32_t kidAt = modelobj::AddModel(w, data, kid).record;
    kid.name = "kid2";
    const uint32_t kid2At = modelobj::AddModel(w, data, kid).record;
    modelobj::ModelSpec spec;
    spec.name = "fuzzed";
    spec.parameters = {{"State", {}}, {"Matrix", {}}};
    spec.parts = {"a", "b"};
    spec.runs = {{prim(1)}, {prim(2), prim(3)}, {prim(4)}};
    spec.textureGroups = {{"skin", {Local(w, data, tar)}}};
    spec.variant = 1;
    spec.children[ZOLT::Model::kWithParentMatrix] = {Local(w, data, kidAt)};
    spec.children[ZOLT::Model::kWithParentTimesOwn] = {Local(w, data, kid2At)};
    spec.patches = {{{target, 0}, 7}};
    modelobj::AddModel(w, data, spec);
    elfobj::Layout layout;
    Good good;
    good.bytes = w.Build(&layout);
    good.dataOffset = layout.sectionOffsets[data];
    good.dataSize = w.SectionSize(data);
    good.firstWord = (afterMethod + 3) / 4;
    return good;
}

ZOLT::Device* gDevice = nullptr;
HWND gWindow = 0x77;

void Teardown() {
    if (!gDevice) return;
    gDevice->Shutdown();
    delete gDevice;
    gDevice = nullptr;
}

bool Setup() {
    testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
    ZOLT::SetPrintHook(Quiet);
    D3D8_SetBackend(D3D8Backend::Null);
    gDevice = new ZOLT::Device();
    if (!gDevice->Init()) __builtin_trap();
    RenderContext* context = gDevice->CreateRenderContext();
    context->SetDisplayMode(RenderContext::MODE_WINDOWED_CALLER);
    context->SetWindowHandle(&gWindow);
    context->SetResolution(64.0f, 64.0f);
    if (context->Open() != 1) __builtin_trap();
    ZOLT::AddGlobalSymbol("patch_target", testsupport::LowAlloc(4, "patch target"));
    // The context goes before the statics it uses (the null device's call log,
    // the built-in render methods it prepared) are destroyed at exit.
    std::atexit(Teardown);
    return true;
}

void Exercise(ZOLT::Model* m) {
    ZOLT::Matrix4 world;
    world.SetIdentity();
    m->Draw(&world);
    m->FindPart("a");
    m->FindPart("b");
    ZOLT::Model::Parameter* at = nullptr;
    m->FindParameterBegin("State", &at);
    m->FindParameterEnd("M", &at);
    m->FindTextureGroup("skin");
    m->ApplyShapeFile(nullptr);
    m->FindChild("kid");
    if (ZOLT::Model* kid = m->RemoveChild("kid2")) m->AddChild(ZOLT::Model::kWithOwnMatrix, kid);
    m->Draw(&world);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static const bool ready = Setup();
    static const Good good = Build();
    (void)ready;
    if (size > 4096) return 0;
    void* image = testsupport::LowCopy(good.bytes.data(), good.bytes.size());
    auto* bytes = static_cast<uint8_t*>(image);
    // Each 6 bytes: a 16-bit word index into the models' part of the data
    // section, a 32-bit value. (The render method's own record is its
    // constructor's to check.)
    const uint32_t words = good.dataSize / 4 - good.firstWord;
    for (size_t i = 0; i + 6 <= size; i += 6) {
        uint16_t index;
        uint32_t value;
        memcpy(&index, input + i, 2);
        memcpy(&value, input + i + 2, 4);
        memcpy(bytes + good.dataOffset + (good.firstWord + index % words) * 4, &value, 4);
    }
    {
        ZOLT::DynamicLoader loader(image, uint32_t(good.bytes.size()), nullptr);
        int32_t index = 0;
        void* object = nullptr;
        while (loader.FindNextObjectOfType("Model", &index, &object)) Exercise(static_cast<ZOLT::Model*>(object));
    }
    testsupport::LowFree(image);
    D3D8_CallLog().Clear();  // the null device keeps every call otherwise
    return 0;
}
