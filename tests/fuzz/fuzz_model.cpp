// Model records from damaged objects: the input is a list of (word, value)
// pairs written over a good object (two render methods, TARs, a model with
// parameters, parts, texture groups, children, a patch list, a draw list, a
// vertex-stream table and morph data). Whatever the words say, linking,
// drawing, morphing and every look-up stay inside the image (it sits in a
// block whose slack is poisoned) and end.
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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
#include "tools/formats/rendermethod.h"

namespace {

int Quiet(const char*, va_list) { return 0; }

struct Good {
    Bytes bytes;
    uint32_t dataOffset = 0;  // file offset of the data section
    uint32_t dataSize = 0;
    uint32_t firstWord = 0;  // damage starts behind the render method
};

uint32_t Bits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// Three 16-byte vertices (x, y, z, colour) a copy, two copies, then a change
// flag per copy: what a stream table uploads and its refresh reads.
std::vector<uint32_t> Copies() {
    std::vector<uint32_t> words;
    for (int copy = 0; copy < 2; ++copy)
        for (int v = 0; v < 3; ++v)
            for (uint32_t word : {Bits(float(v)), Bits(float(copy)), Bits(0.0f), 0xFF808080u}) words.push_back(word);
    words.push_back(0);
    words.push_back(0);
    return words;
}

// A method with a stream table fed by its third parameter and a block whose
// nested stream table refreshes from the method's own source. Its source
// data stands before it, out of the damage's reach like the method.
uint32_t AddStreamMethod(elfobj::ObjectWriter& w, uint32_t data, uint32_t* nestedSource) {
    const std::vector<uint32_t> copies = Copies();
    const uint32_t source = w.Append(data, copies.data(), copies.size() * 4, 4);
    *nestedSource = w.Append(data, copies.data(), copies.size() * 4, 4);
    rmwriter::RenderMethodSpec spec;
    spec.name = "streamed";
    spec.parameterNames = {"Draw", "State", "Copies", "Block"};
    spec.effect = rmwriter::FixedFunctionEffect(0x42);
    const std::string program = "technique 1\nblank\nstate\nstream_table 0 16 0x42 0 0 @d+" + std::to_string(source) +
                                " 3 2\nop 64 0x0004000C 1 16 0x42 0 0 @d+" + std::to_string(*nestedSource) +
                                " 3 2 0 0 0 0x00440001\nend\n";
    std::string error;
    if (!spec.pcode.Assemble(program, &error)) __builtin_trap();
    std::map<std::string, uint32_t> symbols = {{"d", w.SectionSymbol(data)}};
    return rmwriter::EmitRenderMethod(w, spec, symbols);
}

// Morph data: two targets, blocks of floats, bytes and 16-bit values on the
// two streams.
std::vector<uint32_t> MorphData() {
    std::vector<uint32_t> words = {0, 2, Bits(1.0f), Bits(0.5f)};
    auto block = [&](uint32_t stream, uint32_t count, uint32_t offset, uint32_t format,
                     const std::vector<uint32_t>& deltas) {
        for (uint32_t word : {stream, count, offset, format}) words.push_back(word);
        words.insert(words.end(), deltas.begin(), deltas.end());
    };
    words.push_back(2);  // target 0
    block(0, 3, 0, 3u << 30, {Bits(1), Bits(0), Bits(0), Bits(0), Bits(1), Bits(0), Bits(0), Bits(0), Bits(1)});
    block(1, 3, 12, 0u << 30 | 1u << 28, {0x10F0107Fu, 0x80018001u, 0x00000000u});
    words.push_back(1);  // target 1
    block(0, 2, 4, 2u << 30 | 2u << 28, {0x00010002u, 0xFFFF7FFFu});
    words[0] = uint32_t(words.size() * 4);
    return words;
}

Good Build() {
    using modelobj::Local;
    elfobj::ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t method = modeltest::AddPlainDrawMethod(w, data, "points");
    uint32_t nestedSource = 0;
    const uint32_t streamed = AddStreamMethod(w, data, &nestedSource);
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
    // The streamed call's copies, the stream table (copy 1 of the call's
    // copies and of the nested source, the model's variant) and the morph data.
    const std::vector<uint32_t> copyWords = Copies();
    const uint32_t copies = w.Append(data, copyWords.data(), copyWords.size() * 4, 4);
    const uint32_t streamState = modeltest::AddStateRecord(w, data, 4);
    const uint32_t streamRecord = modelobj::AddDrawRecord(w, data, 3, 0, 1, 0);
    const uint32_t streamPrim = modelobj::AddGeoPrim(
        w, data, Local(w, data, streamed),
        {{1, Local(w, data, streamRecord)}, {1, Local(w, data, streamState)}, {2, Local(w, data, copies)}, {0, {}}});
    const uint32_t streams = w.AppendU32(data, 2);
    for (uint32_t at : {copies, nestedSource}) {
        w.AppendPointer(data, w.SectionSymbol(data), at + 48);
        w.AppendU32(data, 48);
        w.AppendU32(data, 16);
        w.AppendPointer(data, w.SectionSymbol(data), at + 96 + 4);
    }
    const std::vector<uint32_t> morphWords = MorphData();
    const uint32_t morph = w.Append(data, morphWords.data(), morphWords.size() * 4, 4);
    modelobj::ModelSpec spec;
    spec.name = "fuzzed";
    spec.parameters = {{"State", {}}, {"Matrix", {}}};
    spec.parts = {"a", "b"};
    spec.runs = {{prim(1)}, {prim(2), prim(3)}, {prim(4), streamPrim}};
    spec.vertexStreams = Local(w, data, streams);
    spec.morphData = Local(w, data, morph);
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
    // Morphs, on whatever the check let draw.
    if (!m->IsDrawable()) return;
    for (uint32_t index : {0u, 1u, 2u, 0xFFFFFFFFu}) m->SetMorphWeight(index, m->GetMorphWeight(index) + 0.25f);
    m->MorphCommand("Morph");
    m->Draw(&world);
    m->MorphCommand("ClearMorph");
    m->MorphCommand("Morph");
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
