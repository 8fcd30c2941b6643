// Every p-code handler against the calls the null back end records: one
// table row per opcode group, each a small program linked from an object and
// run on a standard primitive; then the handlers whose effect is data
// (matrices, palette, skinning, fog, identity transforms) one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/StateCache.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Viewport.h"
#include "tests/cmn/zolt/RenderMethodSupport.h"

namespace {

using rmtest::Bits;
using rmtest::CallsNamed;
using rmtest::kFvf;
using ZOLT::GeoPrimParam;
using ZOLT::RenderMethod;

// Parameters of the standard primitive.
enum : int {
    // The enumerators are positions in the primitive's parameter array, and the programs below
    // also spell them as plain digits: "world 4" names P_MATRIX, "lighting 6 1" names P_LIGHTS and
    // "texture_factor 7" names P_COLOUR. Inserting or reordering an entry means changing those
    // strings and kNames as well.
    P_DRAW,
    P_STATE,
    P_VERTICES,
    P_INDICES,
    P_MATRIX,
    P_CONSTANTS,
    P_LIGHTS,
    P_COLOUR,
    P_BLEND_TABLE,
    P_MATRICES,
    P_TEXTURES,
    P_COUNT
};
// One name for each enumerator before P_COUNT, in the same order, since LinkMethod gets them as a
// bare list with no index beside them.
const std::vector<std::string> kNames = {"draw",   "state",  "vertices",   "indices",  "matrix",  "constants",
                                         "lights", "colour", "blendtable", "matrices", "textures"};

// A program: instruction k (after the header) reads parameter k - 1; gaps are blanks.
std::string Program(const std::map<int, std::string>& at, const std::string& draw, int mode = 1) {
    // The blanks keep later instructions in step with their parameters. With P_STATE alone the
    // text is technique, blank, state, draw, end, so state is instruction 2 and reads parameter 1.
    std::string text = "technique " + std::to_string(mode) + "\n";
    // The map is sorted, so its last key is the highest parameter in use. An empty map gives 0 and
    // therefore still one blank, in the place of P_DRAW.
    const int last = at.empty() ? 0 : at.rbegin()->first;
    for (int parameter = 0; parameter <= last; ++parameter) {
        auto found = at.find(parameter);
        text += (found != at.end() ? found->second : std::string("blank")) + "\n";
    }
    // The draw text may hold several instructions split by newlines, such as "lighting 6 1\ndraw".
    // Those in front of the draw name their parameter by an operand, so their position does not
    // have to fit.
    return text + draw + "\nend\n";
}

// Compares both lists in order and in full: a missing or an extra call fails just like a wrong
// one. An expected text ending in '*' matches by prefix, which leaves out arguments such as object
// serials that differ between runs.
bool Matches(const std::vector<std::string>& calls, const std::vector<std::string>& expected) {
    if (calls.size() != expected.size()) return false;
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::string& e = expected[i];
        if (!e.empty() && e.back() == '*') {
            // The star itself is left out of the comparison. A call shorter than the prefix
            // compares unequal, so it needs no length check of its own.
            if (calls[i].compare(0, e.size() - 1, e, 0, e.size() - 1) != 0) return false;
        } else if (calls[i] != e) {
            return false;
        }
    }
    return true;
}

// Builds a 4x4 matrix, row by row, for row vectors: the move stands in the last row, elements 12
// to 14.
std::vector<float> Translation(float x, float y, float z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// Fixture that adds one texture attribute to the null device. The attribute is built in memory
// from LowAlloc with placement new, so it has to be ended by an explicit destructor call followed
// by LowFree, not by delete.
class HandlerTest : public rmtest::NullDevice {
protected:
    void SetUp() override {
        NullDevice::SetUp();
        SetUpTexture();
    }
    // Kept apart from SetUp because tests that close the device and open it again with other caps
    // must rebuild the texture too. It overwrites the pointer without freeing, so the old texture
    // has to be gone before the call.
    void SetUpTexture() {
        mTexture = new (testsupport::LowAlloc(sizeof(ZOLT::TAR))) ZOLT::TAR(ZOLT::GetFallbackShape());
    }
    void TearDown() override {
        // The pointer is null when a test has already destroyed the texture itself. Setting it to
        // null here also lets a test call TearDown midway without the final TearDown destroying
        // the texture a second time.
        if (mTexture) {
            mTexture->~TAR();
            testsupport::LowFree(mTexture);
            mTexture = nullptr;
        }
        NullDevice::TearDown();
    }

    // Fills every parameter a program here can read. The three arguments reach the draw parameter
    // alone: the vertex and index data stay at six entries, so a test that asks for more vertices
    // has to replace P_VERTICES as well.
    std::vector<GeoPrimParam> StandardParams(uint32_t vertices = 6, uint32_t indices = 6, uint32_t primitives = 1) {
        std::vector<GeoPrimParam> p(P_COUNT);
        p[P_DRAW] = DrawParam(vertices, indices, primitives);
        ZOLT::GeoPrimState state;
        state.SetTextureEnable(1);
        p[P_STATE].mCount = 1;
        p[P_STATE].mpData = Low(&state, 1);
        std::vector<uint32_t> verts;
        // Four words a vertex: x, y, z and a colour with the vertex number in its low bits. That
        // makes 16 bytes, the stride the dynamic_stream instructions give.
        for (uint32_t v = 0; v < 6; ++v)
            for (uint32_t w : {Bits(float(v)), Bits(0.0f), Bits(0.0f), 0xFF000000u | v}) verts.push_back(w);
        p[P_VERTICES] = Param(verts, 6);
        p[P_INDICES] = Param(std::vector<uint16_t>{0, 1, 2, 3, 4, 5}, 6);
        p[P_MATRIX] = Param(Translation(1, 2, 3), 1);
        p[P_CONSTANTS] = Param(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}, 2);
        // The directions are stored by component, not by light. Reading down the columns gives
        // light 0 = (0, -1, 0), light 1 = (1, 0, 0), light 2 = (0, 0, 1) and a zero light 3.
        std::vector<float> lights = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0,  // x, y, z rows of lights 0-3
                                     1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1,   // colours of lights 0-2
                                     0.2f, 0.4f, 0.6f, 1.0f};             // ambient
        p[P_LIGHTS] = Param(lights, 1);
        // The TextureFactor77 row expects this colour as 2147450687, or 0x7FFF7F3F: alpha 127, red
        // 255, green 127, blue 63. So 0.5 x 255 = 127.5 and 0.25 x 255 = 63.75 are cut off, not
        // rounded.
        p[P_COLOUR] = Param(std::vector<float>{1.0f, 0.5f, 0.25f, 0.5f}, 1);
        // Two entries: matrices 0 and 1 half each; then matrix 1 alone.
        auto weight = [](float w, uint32_t index) { return (Bits(w) & ~0xFFu) | index; };
        // The matrix index replaces the low byte of the float's bits: 0.5 for matrix 1 becomes
        // 0x3F000001, a hair above 0.5. An entry has four such words, and the unused ones are zero
        // weights.
        p[P_BLEND_TABLE] = Param(std::vector<uint32_t>{weight(0.5f, 0), weight(0.5f, 1), 0, 0,  //
                                                       weight(1.0f, 1), 0, 0, 0},
                                 2);
        // Identity and a move by (2, 4, 6). Blended half and half by the first table entry they
        // give a move by (1, 2, 3), which the blending test checks.
        std::vector<float> matrices = Translation(0, 0, 0);
        for (float f : Translation(2, 4, 6)) matrices.push_back(f);
        p[P_MATRICES] = Param(matrices, 2);
        p[P_TEXTURES].mCount = 1;
        // The parameter points at the fixture's own texture, so the texture must still exist when
        // a primitive made from these parameters is executed.
        p[P_TEXTURES].mpData = mTexture;
        return p;
    }

    // Links a program with the standard names and two data blocks that it can refer to as @verts
    // and @index16. The first is 24 zero words, six vertices of 16 bytes; the second packs the
    // indices 0 to 5 two to a word, the lower one in the low half.
    RenderMethod* Build(const std::string& program, const rmwriter::EffectSpec& effect) {
        RenderMethod* m = LinkMethod(program, kNames, effect, -1, {{"verts", std::vector<uint32_t>(24, 0)},
                                                                   {"index16", {0x00010000u, 0x00030002u, 0x00050004u}}});
        EXPECT_TRUE(m && m->IsConstructed()) << program << ::testing::PrintToString(reports.lines());
        // A method that did not construct has already been reported by the check above together
        // with its program, so callers just have to skip or stop on null.
        return m && m->IsConstructed() ? m : nullptr;
    }

    ZOLT::TAR* mTexture = nullptr;
};

// Ties texture stage 0 to p-code slot 3. The texture rows fill slot 3 and look for SetTexture(0,
// ...); the row that leaves the slot unset expects no such call.
rmwriter::EffectSpec TexturedEffect() {
    rmwriter::EffectSpec effect = rmwriter::FixedFunctionEffect(kFvf);
    effect.techniques[0].passes[0].assignments.push_back(rmwriter::TextureAssignment(0, 3));
    return effect;
}

// The same pass twice, so one draw instruction yields two draw calls. The draw block rows use it
// to tell what runs for each pass from what runs once for the whole block.
rmwriter::EffectSpec TwoPassEffect() {
    rmwriter::EffectSpec effect = rmwriter::FixedFunctionEffect(kFvf);
    effect.techniques[0].passes.push_back(effect.techniques[0].passes[0]);
    return effect;
}

// One row of the handler table: the program to build, the calls to pick out of the log and what
// these must be. The last two members have defaults, so a row names an effect or a mode just where
// it needs another.
struct HandlerCase {
    // More than a label: the test compares rows called "Nop" with a baseline, and gives rows whose
    // name starts with "Header" the opposite vertex processing mode. Renaming such a row changes
    // how it is tested.
    const char* name;
    std::map<int, std::string> at;
    std::string draw;
    // Beginnings of call texts. A longer one narrows the choice to one argument:
    // "SetRenderState(137," picks a single render state out of all those the draw sends.
    std::vector<std::string> filter;
    // The chosen calls in the order they were logged, in the form Matches takes. An empty list
    // demands that no such call was made.
    std::vector<std::string> expected;
    rmwriter::EffectSpec effect = rmwriter::FixedFunctionEffect(kFvf);
    // The number after "technique" in the program. The header rows expect software vertex
    // processing for 0 and hardware processing for 1.
    int mode = 1;
};

// Builds the rows afresh on each call. Where a handler has several opcodes, the others are written
// as "op N", so that each number gets a row of its own.
std::vector<HandlerCase> Cases() {
    const std::string state = "state";
    const std::string stream = "dynamic_stream 0 16 0x42";
    // Sizes and counts follow from the standard primitive. A new dynamic buffer has room for four
    // times the data: 6 vertices x 16 bytes x 4 = 384, 6 indices x 2 bytes x 4 = 48. Plain draws
    // take the primitive count 1 from the draw parameter, counted ones 6 / 3 = 2. Shader constant
    // rows give floats, so 8 floats are 2 registers, while the blend_to_shader rows give registers
    // directly.
    std::vector<HandlerCase> cases = {
        {"Draw16", {{P_STATE, state}, {P_VERTICES, stream}}, "draw", {"DrawPrimitive"}, {"DrawPrimitive(4,0,1)"}},
        {"DrawCounted47", {{P_STATE, state}, {P_VERTICES, stream}}, "draw_counted", {"DrawPrimitive"},
         {"DrawPrimitive(4,0,2)"}},
        {"DrawIndexed17",
         {{P_STATE, state}, {P_VERTICES, stream}, {P_INDICES, "dynamic_indices"}},
         "draw_indexed",
         {"DrawIndexedPrimitive", "CreateIndexBuffer"},
         {"CreateIndexBuffer(48,520,101,0)", "DrawIndexedPrimitive(4,0,6,0,1)"}},
        {"DrawIndexed18", {{P_STATE, state}, {P_VERTICES, stream}, {P_INDICES, "dynamic_indices"}}, "op 18",
         {"DrawIndexedPrimitive"}, {"DrawIndexedPrimitive(4,0,6,0,1)"}},
        {"DrawIndexedCounted48", {{P_STATE, state}, {P_VERTICES, stream}, {P_INDICES, "dynamic_indices"}},
         "draw_indexed_counted", {"DrawIndexedPrimitive"}, {"DrawIndexedPrimitive(4,0,6,0,2)"}},
        {"DrawIndexedCounted49", {{P_STATE, state}, {P_VERTICES, stream}, {P_INDICES, "dynamic_indices"}}, "op 49",
         {"DrawIndexedPrimitive"}, {"DrawIndexedPrimitive(4,0,6,0,2)"}},
        {"StaticIndexBuffer7",
         {{P_STATE, state}, {P_VERTICES, stream}, {P_INDICES, "index_buffer 2 0 0xFFFFFFFF @index16 6"}},
         "draw_indexed",
         {"DrawIndexedPrimitive", "SetIndices"},
         {"SetIndices(*", "DrawIndexedPrimitive(4,0,6,0,1)"}},
        {"DynamicStream5", {{P_STATE, state}, {P_VERTICES, "dynamic_stream 3 16 0x42"}}, "draw",
         {"CreateVertexBuffer", "SetStreamSource"}, {"CreateVertexBuffer(384,520,66,0)", "SetStreamSource(3,*"}},
        {"DynamicStreamByIndex76",
         {{P_STATE, state}, {P_VERTICES, "dynamic_stream_by_index 2 16 0x42 0xFFFFFFFF 0 0 0 0 0 2"}},
         "draw",
         {"CreateVertexBuffer", "SetStreamSource"},
         {"CreateVertexBuffer(384,520,66,0)", "SetStreamSource(2,*"}},
        {"StreamFromTable4", {{P_STATE, state}, {P_VERTICES, "stream_table 1 16 0x42 0 0 @verts 6 -1"}}, "draw",
         {"CreateVertexBuffer", "SetStreamSource"}, {"SetStreamSource(1,*"}},
        {"SetState10", {{P_STATE, state}, {P_VERTICES, stream}}, "draw", {"DrawPrimitive"}, {"DrawPrimitive(4,0,1)"}},
        {"CopyState33", {{P_STATE, "copy_state"}, {P_VERTICES, stream}}, "draw", {"DrawPrimitive"},
         {"DrawPrimitive(4,0,1)"}},
        {"VertexShaderConstants2", {{P_CONSTANTS, "vs_constants 4 8"}}, "draw", {"SetVertexShaderConstant"},
         {"SetVertexShaderConstant(4,2)"}},
        {"VertexShaderConstants30", {{P_CONSTANTS, "op 30 5 8"}}, "draw", {"SetVertexShaderConstant"},
         {"SetVertexShaderConstant(5,2)"}},
        {"VertexShaderConstants31", {{P_CONSTANTS, "op 31 6 4"}}, "draw", {"SetVertexShaderConstant"},
         {"SetVertexShaderConstant(6,1)"}},
        {"VertexShaderConstants46", {{P_CONSTANTS, "op 46 7 8"}}, "draw", {"SetVertexShaderConstant"},
         {"SetVertexShaderConstant(7,2)"}},
        {"VertexShaderMatrix12", {{P_MATRIX, "vs_matrix 8"}}, "draw", {"SetVertexShaderConstant"},
         {"SetVertexShaderConstant(8,4)"}},
        {"VertexShaderMatrix35", {{P_MATRIX, "op 35 12"}}, "draw", {"SetVertexShaderConstant"},
         {"SetVertexShaderConstant(12,4)"}},
        {"PixelShaderMatrix70", {{P_MATRIX, "ps_matrix 0"}}, "draw", {"SetPixelShaderConstant"},
         {"SetPixelShaderConstant(0,4)"}},
        {"PixelShaderMatrix71", {{P_MATRIX, "op 71 4"}}, "draw", {"SetPixelShaderConstant"},
         {"SetPixelShaderConstant(4,4)"}},
        {"PixelShaderConstants72", {{P_CONSTANTS, "ps_constants 1 8"}}, "draw", {"SetPixelShaderConstant"},
         {"SetPixelShaderConstant(1,2)"}},
        {"PixelShaderConstants73", {{P_CONSTANTS, "op 73 2 4"}}, "draw", {"SetPixelShaderConstant"},
         {"SetPixelShaderConstant(2,1)"}},
        {"BlendToShader19", {{P_BLEND_TABLE, "blend_table 0 1 1"}, {P_MATRICES, "blend_to_shader 10 8"}}, "draw",
         {"SetVertexShaderConstant"}, {"SetVertexShaderConstant(10,8)"}},
        {"BlendToShader37", {{P_BLEND_TABLE, "blend_table 0 1 1"}, {P_MATRICES, "op 37 20 4"}}, "draw",
         {"SetVertexShaderConstant"}, {"SetVertexShaderConstant(20,4)"}},
        {"BlendToPalette22", {{P_BLEND_TABLE, "blend_table 0 1 1"}, {P_MATRICES, "blend_to_palette 0 8"}}, "draw",
         {"SetVertexShaderConstant"}, {}},
        {"Lighting50On", {{P_STATE, state}}, "lighting 6 1\ndraw", {"SetRenderState(137,", "SetLight"},
         {"SetRenderState(137,1)", "SetLight(0,3)", "SetLight(1,3)", "SetLight(2,3)"}},
        {"World51", {}, "world 4\ndraw", {"SetTransform"}, {"SetTransform(256)"}},
        {"View52", {}, "view 4\ndraw", {"SetTransform"}, {"SetTransform(2)"}},
        {"Projection61", {}, "projection 4\ndraw", {"SetTransform"}, {"SetTransform(3)"}},
        {"TextureFactor77", {}, "texture_factor 7\ndraw", {"SetRenderState(60,"}, {"SetRenderState(60,2147450687)"}},
        {"TextureSlot9", {{P_STATE, state}, {P_TEXTURES, "texture_slot 3 48"}}, "draw", {"SetTexture(0"}, {"SetTexture(0,*"},
         TexturedEffect()},
        {"TextureSlot32", {{P_STATE, state}, {P_TEXTURES, "op 32 3 48"}}, "draw", {"SetTexture(0"}, {"SetTexture(0,*"},
         TexturedEffect()},
        {"TextureSlotUnsetBindsNothing", {{P_STATE, state}}, "draw", {"SetTexture(0"}, {}, TexturedEffect()},
        {"DrawBlock64", {}, "op 64 0x000A0001 0x004C000C 0 16 0x42 0xFFFFFFFF 0 0xFFFFFFFE 0 0 0 2 0xFFFFFFFF 0x00440001",
         {"DrawPrimitive", "CreateVertexBuffer"}, {"CreateVertexBuffer(384,520,66,0)", "DrawPrimitive(4,0,1)",
         "DrawPrimitive(4,0,1)"}, TwoPassEffect()},
        {"DrawBlockRunsNestedOnce", {{P_MATRIX, "blank"}}, "op 64 0x00020003 0 4 0x00440001",
         {"SetVertexShaderConstant", "DrawPrimitive"},
         {"SetVertexShaderConstant(0,1)", "DrawPrimitive(4,0,1)", "DrawPrimitive(4,0,1)"}, TwoPassEffect()},
        {"DrawIndexedBlock65", {{P_STATE, state}, {P_VERTICES, stream}, {P_INDICES, "dynamic_indices"}},
         "op 65 0x00010001 0x00440001", {"DrawIndexedPrimitive"}, {"DrawIndexedPrimitive(4,0,6,0,1)"}},
        {"DrawCountedBlock66", {{P_STATE, state}, {P_VERTICES, stream}}, "op 66 0x00010001 0x00440001",
         {"DrawPrimitive"}, {"DrawPrimitive(4,0,2)"}},
        {"DrawIndexedCountedBlock67", {{P_STATE, state}, {P_VERTICES, stream}, {P_INDICES, "dynamic_indices"}},
         "op 67 0x00440001", {"DrawIndexedPrimitive"}, {"DrawIndexedPrimitive(4,0,6,0,2)"}},
        {"HeaderSoftwareProcessingForShaders", {}, "draw", {"SetRenderState(153,"}, {"SetRenderState(153,1)"},
         rmwriter::FixedFunctionEffect(kFvf), 0},
        {"HeaderHardwareForFixedFunction", {}, "draw", {"SetRenderState(153,"}, {"SetRenderState(153,0)"}},
        {"HeaderLeavesFogAloneWhenOff", {}, "draw", {"SetRenderState(28,", "SetRenderState(35,", "SetRenderState(36,",
         "SetRenderState(37,", "SetRenderState(140,"}, {}},
    };
    // Opcodes without an effect send nothing.
    for (uint32_t op : {0u, 1u, 3u, 6u, 11u, 13u, 14u, 15u, 25u, 26u, 27u, 29u, 34u, 36u, 43u, 44u, 45u, 63u, 68u, 74u})
        cases.push_back({"Nop", {{P_STATE, state}, {P_VERTICES, stream}, {P_MATRIX, "op " + std::to_string(op) + " 1 2"}},
                         "draw", {""}, {}});
    // In the block rows, opcodes 64 to 67, the operands are instructions themselves: opcode in the
    // high half of the first word, length in words in the low half. 0x00020003 0 4 is opcode 2
    // with three words and expects SetVertexShaderConstant(0,1). The blank at P_MATRIX in that row
    // moves the block on to the place that reads parameter 5, the constants. Each block ends with
    // 0x00440001, opcode 68.
    return cases;
}

// Names of the logged calls, with the draws in full (object serials differ between methods).
std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    // Only draws keep their arguments, as these hold no serials; of the other calls the name alone
    // can be compared between two methods.
    for (const D3D8Call& call : D3D8_CallLog().Calls())
        names.push_back(call.Is("DrawPrimitive") ? call.Text() : std::string(call.name));
    return names;
}

// Runs each row on a new method with the caches reset, so that a row neither gains nor loses calls
// through the one before it. Nop rows are measured differently, by comparing their whole second
// run with that of the baseline program.
TEST_F(HandlerTest, EveryHandlerSendsWhatItsOpcodeSays) {
    // The calls a program without any handler under test sends: what "Nop" rows must match.
    std::vector<std::string> baseline;
    {
        RenderMethod* m = Build(Program({{P_STATE, "state"}, {P_VERTICES, "dynamic_stream 0 16 0x42"}}, "draw"),
                                rmwriter::FixedFunctionEffect(kFvf));
        ASSERT_NE(m, nullptr);
        ZOLT::GeoPrim* prim = Primitive(m, StandardParams());
        // The first run creates the stream buffer and fills the state caches. It is cleared from
        // the log, so the baseline holds just what a repeated draw sends.
        m->Execute(prim);
        D3D8_CallLog().Clear();
        m->Execute(prim);
        baseline = CallNames();
    }
    for (const HandlerCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The objects of the previous row go first; nothing made for one row is used by the next.
        ReleaseObjects();
        RenderMethod* m = Build(Program(c.at, c.draw, c.mode), c.effect);
        // Build has already recorded the failure, so the remaining rows can still run.
        if (!m) continue;
        ZOLT::GeoPrim* prim = Primitive(m, StandardParams());
        if (std::string(c.name) == "Nop") {
            m->Execute(prim);  // the stream buffer exists from here on, as in the baseline
            D3D8_CallLog().Clear();
            m->Execute(prim);
            EXPECT_EQ(CallNames(), baseline) << Program(c.at, c.draw);
            continue;
        }
        // These caches hold back calls that would set what is already set. Without the resets, a
        // row could miss an expected call because an earlier row had left the same state behind.
        ZOLTInternal::ResetHandlerCaches();
        ZOLT::DeviceStateCache::Reset();
        ZOLT::DeviceStateCache::ClearStreams();
        ZOLTInternal::GetHandlerStateCache() = {};
        ZOLT::TAR::ResetStateCache();
        // Header rows start from the other processing so that the header must send it.
        const bool header = std::string(c.name).rfind("Header", 0) == 0;
        // Mode 1 wants hardware processing and mode 0 software. Ordinary rows start from the mode
        // they want; header rows start from the opposite one, which makes the change to render
        // state 153 show up in the log.
        mContext->SetSoftwareVertexProcessing(header ? c.mode == 1 : c.mode == 0);
        // Cleared after the setup, so that calls made by the resets and the mode switch are not
        // counted as the program's own.
        D3D8_CallLog().Clear();
        m->Execute(prim);
        const std::vector<std::string> calls = CallsNamed(c.filter);
        EXPECT_TRUE(Matches(calls, c.expected)) << ::testing::PrintToString(calls) << "\n" << Program(c.at, c.draw);
    }
}


// ---- Handlers whose effect is data --------------------------------------------------------------
TEST_F(HandlerTest, DynamicStreamsGrowFourfoldAndStaticDrawsDoNotRefill) {
    // One method serves all the steps, since the buffer and its capacity have to carry over from
    // one step to the next.
    RenderMethod* m = Build(Program({{P_STATE, "state"}, {P_VERTICES, "dynamic_stream 0 16 0x42"}}, "draw_counted"),
                            rmwriter::FixedFunctionEffect(kFvf));
    ASSERT_NE(m, nullptr);
    struct Step {
        uint32_t vertices;
        uint32_t isStatic;
        std::vector<std::string> creates;
        size_t locks;
    };
    // Each step depends on the capacity left by those before it. 10 vertices make room for 40, so
    // 35 and 40 still fit; 41 makes a new buffer for 41 x 4 = 164 vertices, or 2624 bytes, which
    // 164 then fills exactly.
    const Step steps[] = {
        {10, 0, {"CreateVertexBuffer(640,520,66,0)"}, 1},  // room for 40
        {35, 0, {}, 1},
        {40, 0, {}, 1},
        {41, 0, {"CreateVertexBuffer(2624,520,66,0)"}, 1},  // room for 164
        {164, 0, {}, 1},
        {20, 1, {}, 0},  // static: bound, not refilled
    };
    for (const Step& step : steps) {
        std::vector<GeoPrimParam> params = StandardParams(step.vertices);
        // The primitive count is left at 0 because draw_counted works it out from the vertices: 35
        // / 3 gives 11 triangles and 41 / 3 gives 13, with the remainder dropped.
        params[P_DRAW] = DrawParam(step.vertices, 0, 0, step.isStatic);
        params[P_VERTICES] = Param(std::vector<uint32_t>(size_t(step.vertices) * 4, 0), step.vertices);
        ZOLT::GeoPrim* prim = Primitive(m, params);
        D3D8_CallLog().Clear();
        m->Execute(prim);
        EXPECT_EQ(CallsNamed({"CreateVertexBuffer"}), step.creates) << step.vertices;
        EXPECT_EQ(D3D8_CallLog().Count("VertexBuffer::Lock"), step.locks) << step.vertices;
        EXPECT_EQ(CallsNamed({"DrawPrimitive"}),
                  (std::vector<std::string>{"DrawPrimitive(4,0," + std::to_string(step.vertices / 3) + ")"}));
    }
}

// Checks the matrix that arrives at the device, where the table rows check just that a call was
// made. The operand 4 picks P_MATRIX by number, although the instruction does not stand in that
// parameter's place.
TEST_F(HandlerTest, TransformsTakeTheNamedParametersMatrix) {
    const std::vector<float> expected = Translation(1, 2, 3);
    struct Case {
        std::string instruction;
        D3DTRANSFORMSTATETYPE state;
    };
    std::vector<Case> cases = {{"world 4", D3DTS_WORLD}, {"view 4", D3DTS_VIEW}, {"projection 4", D3DTS_PROJECTION}};
    // Opcodes 53 to 60 serve texture stages 0 to 7 in order, so the stage is simply added to both
    // the opcode and the transform state.
    for (uint32_t stage = 0; stage < 8; ++stage)
        cases.push_back({"op " + std::to_string(53 + stage) + " 4", D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage)});
    for (const Case& c : cases) {
        ReleaseObjects();
        RenderMethod* m = Build(Program({}, c.instruction + "\ndraw"), rmwriter::FixedFunctionEffect(kFvf));
        ASSERT_NE(m, nullptr);
        D3DMATRIX identity = {};
        for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
        // Starts the transform from identity, so the expected move can be there afterwards only if
        // the program set it.
        ASSERT_EQ(ZOLT::GetD3DDevice()->SetTransform(c.state, &identity), D3D_OK);
        m->Execute(Primitive(m, StandardParams()));
        D3DMATRIX got = {};
        ASSERT_EQ(ZOLT::GetD3DDevice()->GetTransform(c.state, &got), D3D_OK);
        EXPECT_EQ(std::vector<float>(&got.m[0][0], &got.m[0][0] + 16), expected) << c.instruction;
    }
}

// View and projection are set to identity by the first run, and a flag in the handler state cache
// remembers it; further runs send the world matrix alone. Any other transform handler has to clear
// the flag, or the next run would draw with that handler's view or projection.
TEST_F(HandlerTest, WorldViewProjectionSetsIdentityOnceUntilAnotherTransformRuns) {
    RenderMethod* wvp = Build(Program({}, "world_view_projection 4\ndraw"), rmwriter::FixedFunctionEffect(kFvf));
    // The flag is global and may be left over from earlier work, so it is cleared to make the
    // first run send all three transforms.
    ZOLTInternal::GetHandlerStateCache().viewProjectionIdentity = 0;
    ZOLT::GeoPrim* prim = Primitive(wvp, StandardParams());
    const std::vector<std::string> all = {"SetTransform(256)", "SetTransform(3)", "SetTransform(2)"};
    const std::vector<std::string> worldOnly = {"SetTransform(256)"};
    D3D8_CallLog().Clear();
    wvp->Execute(prim);
    EXPECT_EQ(CallsNamed({"SetTransform"}), all);
    EXPECT_EQ(ZOLTInternal::GetHandlerStateCache().viewProjectionIdentity, 1u);
    D3D8_CallLog().Clear();
    wvp->Execute(prim);
    EXPECT_EQ(CallsNamed({"SetTransform"}), worldOnly);
    D3DMATRIX view = {};
    ASSERT_EQ(ZOLT::GetD3DDevice()->GetTransform(D3DTS_VIEW, &view), D3D_OK);
    EXPECT_EQ(view.m[3][3], 1.0f);
    EXPECT_EQ(view.m[3][0], 0.0f);
    // The world transform counts too: it clears the flag although it touches neither view nor
    // projection. Each round ends with wvp setting the flag again, so every transform in the list
    // starts from a set flag.
    for (const char* other : {"world 4", "view 4", "projection 4"}) {
        RenderMethod* m = Build(Program({}, std::string(other) + "\ndraw"), rmwriter::FixedFunctionEffect(kFvf));
        m->Execute(Primitive(m, StandardParams()));
        EXPECT_EQ(ZOLTInternal::GetHandlerStateCache().viewProjectionIdentity, 0u) << other;
        D3D8_CallLog().Clear();
        wvp->Execute(prim);
        EXPECT_EQ(CallsNamed({"SetTransform"}), all) << other;
    }
}

TEST_F(HandlerTest, LightingSetsDirectionalLightsOrTheAmbientColour) {
    RenderMethod* on = Build(Program({}, "lighting 6 1\ndraw"), rmwriter::FixedFunctionEffect(kFvf));
    ZOLT::GeoPrim* prim = Primitive(on, StandardParams());
    on->Execute(prim);
    IDirect3DDevice8* d = ZOLT::GetD3DDevice();
    // The negated light directions of the standard primitive: light 0 is stored as (0, -1, 0) and
    // arrives as (0, 1, 0). The minus signs on the zeros are not tested, because -0.0f equals
    // 0.0f.
    const float expectedDirections[3][3] = {{-0.0f, 1.0f, -0.0f}, {-1.0f, -0.0f, -0.0f}, {-0.0f, -0.0f, -1.0f}};
    for (DWORD i = 0; i < 3; ++i) {
        D3DLIGHT8 light = {};
        ASSERT_EQ(d->GetLight(i, &light), D3D_OK);
        EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
        EXPECT_EQ(light.Direction.x, expectedDirections[i][0]) << i;
        EXPECT_EQ(light.Direction.y, expectedDirections[i][1]) << i;
        EXPECT_EQ(light.Direction.z, expectedDirections[i][2]) << i;
        EXPECT_EQ(i == 0 ? light.Diffuse.r : i == 1 ? light.Diffuse.g : light.Diffuse.b, 1.0f);
        EXPECT_EQ(light.Ambient.g, 0.4f);
    }
    // Off: lighting goes off and no light block is read (there is none).
    RenderMethod* off = Build(Program({}, "lighting 6 0\ndraw"), rmwriter::FixedFunctionEffect(kFvf));
    std::vector<GeoPrimParam> params = StandardParams();
    params[P_LIGHTS] = NoParam();
    // Lighting is switched on again and the log cleared, so that the "off" program has a state to
    // change and its SetRenderState(137,0) is really sent.
    on->Execute(prim);
    D3D8_CallLog().Clear();
    off->Execute(Primitive(off, params));
    EXPECT_EQ(CallsNamed({"SetLight", "SetRenderState(137,", "SetRenderState(139,"}),
              (std::vector<std::string>{"SetRenderState(137,0)"}));

    // A device without lights gets the ambient colour, rounded to nearest.
    TearDown();
    // The caps are changed while no device is open, so that OpenDevice starts with them. The
    // texture is rebuilt as well, because TearDown destroyed it and the standard parameters point
    // at it.
    D3D8_NullConfig().caps.MaxActiveLights = 0;
    OpenDevice();
    SetUpTexture();
    RenderMethod* ambient = Build(Program({}, "lighting 6 1\ndraw"), rmwriter::FixedFunctionEffect(kFvf));
    D3D8_CallLog().Clear();
    ambient->Execute(Primitive(ambient, StandardParams()));
    // 0.2, 0.4, 0.6, 1.0 x 255: 51, 102, 153, 255.
    EXPECT_EQ(CallsNamed({"SetLight", "SetRenderState(139,"}), (std::vector<std::string>{"SetRenderState(139,4281558681)"}));
}

// Takes both forms of the blend through to their results: first the palette itself, then vertices
// read back from the buffer that the skinning handler filled.
TEST_F(HandlerTest, BlendingBuildsThePaletteAndSkinningTransformsByIt) {
    // Shader form: palette as blended.
    RenderMethod* shader = Build(Program({{P_BLEND_TABLE, "blend_table 0 1 1"}, {P_MATRICES, "blend_to_shader 0 8"}}, "draw"),
                                 rmwriter::FixedFunctionEffect(kFvf));
    shader->Execute(Primitive(shader, StandardParams()));
    const std::vector<float> half = Translation(1, 2, 3);  // 0.5 x identity + 0.5 x translation(2, 4, 6)
    const std::vector<float> second = Translation(2, 4, 6);
    // The weights carry their matrix index in their low bits, so the sums are near, not exact.
    auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i] - b[i]) > 1e-5f) return false;
        return a.size() == b.size();
    };
    // Copies an entry out of the global palette, which the next method that blends will overwrite.
    auto palette = [](int e) { return std::vector<float>(ZOLTInternal::gPalette[e].m, ZOLTInternal::gPalette[e].m + 16); };
    auto transposed = [](std::vector<float> m) {
        std::vector<float> t(16);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) t[c * 4 + r] = m[r * 4 + c];
        return t;
    };
    EXPECT_TRUE(near(palette(0), half)) << ::testing::PrintToString(palette(0));
    EXPECT_TRUE(near(palette(1), second)) << ::testing::PrintToString(palette(1));

    // Palette form, then skinning of three vertices bound to matrices 0, 1, 0,
    // with the matrices in the skinning layout (transposed, as skeletons
    // write them): each vertex moves by its blended translation.
    std::vector<uint32_t> source;
    // Unit positions make the results easy to follow: whatever is added to them is the move of the
    // matrix that the vertex is bound to.
    const float positions[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (uint32_t v = 0; v < 3; ++v) {
        for (float f : positions[v]) source.push_back(Bits(f));
        source.push_back(v == 1 ? 1u : 0u);  // the blend word's low bits: the matrix
    }
    ReleaseObjects();
    RenderMethod* skin = LinkMethod(
        Program({{P_STATE, "state"}, {P_BLEND_TABLE, "blend_table 0 1 1"}, {P_MATRICES, "blend_to_palette 0 8"},
                 {P_TEXTURES, "skin_stream 0 16 0 0 0 @skin 3 -1"}},
                "draw"),
        kNames, rmwriter::FixedFunctionEffect(0x2), -1, {{"skin", source}});
    ASSERT_TRUE(skin && skin->IsConstructed()) << ::testing::PrintToString(reports.lines());
    D3D8_CallLog().Clear();
    std::vector<GeoPrimParam> params = StandardParams();
    // The palette form transposes what it blends. Given transposed matrices, it must therefore
    // leave the same palette as the shader form did with plain ones, which is why half and second
    // serve for both.
    std::vector<float> skinning = transposed(Translation(0, 0, 0));
    for (float f : transposed(Translation(2, 4, 6))) skinning.push_back(f);
    params[P_MATRICES] = Param(skinning, 2);
    skin->Execute(Primitive(skin, params));
    EXPECT_TRUE(near(palette(0), half));
    EXPECT_TRUE(near(palette(1), second));
    ASSERT_EQ(CallsNamed({"SetStreamSource"}).size(), 1u);
    // Read the skinned vertices back from the bound buffer.
    const uint32_t* instruction = skin->GetProgram(0);
    while (ZOLT::Pcode::OpcodeOf(*instruction) != 75) instruction += ZOLT::Pcode::LengthOf(*instruction);
    // The program text has 0 in this word; after the run it holds the 32-bit address of the vertex
    // buffer that the handler made.
    auto* buffer = FromAddr32<ZOLT::SkinnedVertexBuffer>(instruction[4]);
    ASSERT_NE(buffer, nullptr);
    uint8_t* data = nullptr;
    // The skinned vertices start at baseVertex, not necessarily at the front of the buffer. The
    // lock therefore begins at base x 16 bytes and covers 3 x 16 = 48.
    const uint32_t base = ZOLTInternal::gPcode.baseVertex;
    ASSERT_EQ(buffer->Lock(base * 16, 48, &data, 0), D3D_OK);
    // Vertex 0 is (1, 0, 0) + (1, 2, 3) = (2, 2, 3), vertex 1 is (0, 1, 0) + (2, 4, 6) = (2, 5,
    // 6), and vertex 2 uses matrix 0 again: (0, 0, 1) + (1, 2, 3) = (1, 2, 4).
    const float expected[3][3] = {{2, 2, 3}, {2, 5, 6}, {1, 2, 4}};
    for (int v = 0; v < 3; ++v) {
        float out[3];
        std::memcpy(out, data + v * 16, 12);
        EXPECT_NEAR(out[0], expected[v][0], 1e-5f) << v;
        EXPECT_NEAR(out[1], expected[v][1], 1e-5f) << v;
        EXPECT_NEAR(out[2], expected[v][2], 1e-5f) << v;
    }
    buffer->Unlock();
}

// Turned, scaled and moved palettes on vertices with normals: every position
// and normal is the sum x P0 + y P1 + z P2 (+ P3) taken in that order, to the
// bit, and the blend word and the colour after the normal stay as the
// source has them.
TEST_F(HandlerTest, SkinningWithNormalsSumsInOrderToTheBitAndKeepsTheRestOfTheVertex) {
    // Skinning layout: rows are the matrix's columns, the last one its move.
    const std::vector<float> first = {0.81f, 0.587f, 0.013f, 0.0f, -0.577f, 0.8123f, 0.07f, 0.0f,
                                      0.031f, -0.09f, 1.517f, 0.0f, 10.25f, -3.5f, 7.125f, 1.0f};
    const std::vector<float> second = {0.3f, -0.7f, 0.1f, 0.0f, 0.9f, 0.2f, -0.4f, 0.0f,
                                       -0.2f, 0.6f, 1.1f, 0.0f, -1.75f, 2.5f, 0.33f, 1.0f};
    // Seven vertices, each a position followed by a normal. Most values have no exact binary form,
    // so a different order of adding can show in the last bit.
    const float points[7][6] = {{1.1f, 2.2f, 3.3f, 0.267f, 0.534f, 0.801f},  {-4.7f, 0.01f, 9.9f, 0.6f, 0.79f, 0.13f},
                                {123.4f, -56.7f, 8.9f, 0.91f, 0.3f, -0.29f}, {0.7f, 0.3f, 0.1f, 0.33f, 0.9f, 0.27f},
                                {1e-3f, 7.77f, -2.5f, 0.5f, 0.5f, 0.7f},     {3.1f, -3.3f, 3.7f, -0.9f, 0.43f, 0.1f},
                                {0.1f, 0.2f, 0.3f, 0.3f, 0.2f, 0.1f}};
    std::vector<uint32_t> source;
    for (uint32_t v = 0; v < 7; ++v) {
        for (int i = 0; i < 3; ++i) source.push_back(Bits(points[v][i]));
        // The upper bits are filled so that two things show: that the matrix is chosen by the low
        // bits alone, and that the whole word reaches the output unchanged.
        source.push_back(0xABCD0000u | (v % 2));  // the blend word: matrix v % 2
        for (int i = 3; i < 6; ++i) source.push_back(Bits(points[v][i]));
        source.push_back(0xFF102030u + v);  // the colour
    }
    RenderMethod* skin = LinkMethod(
        Program({{P_STATE, "state"}, {P_BLEND_TABLE, "blend_table 0 0 2"}, {P_MATRICES, "blend_to_palette 0 8"},
                 {P_TEXTURES, "skin_stream 0 32 86 0 0 @skin 7 -1"}},
                "draw"),
        kNames, rmwriter::FixedFunctionEffect(0x56), -1, {{"skin", source}});
    ASSERT_TRUE(skin && skin->IsConstructed()) << ::testing::PrintToString(reports.lines());
    std::vector<GeoPrimParam> params = StandardParams();
    // For matrix 1 the packed weight is 0x3F800001, one step above 1.0. The expected sums below
    // nevertheless use the second matrix as it stands, not scaled by that weight.
    auto weight = [](uint32_t index) { return (Bits(1.0f) & ~0xFFu) | index; };
    params[P_BLEND_TABLE] = Param(std::vector<uint32_t>{weight(0), 0, 0, 0, weight(1), 0, 0, 0}, 2);
    // The blend transposes what it is given back into the skinning layout.
    std::vector<float> given;
    for (const std::vector<float>* m : {&first, &second})
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) given.push_back((*m)[r * 4 + c]);
    params[P_MATRICES] = Param(given, 2);
    skin->Execute(Primitive(skin, params));

    const uint32_t* instruction = skin->GetProgram(0);
    while (ZOLT::Pcode::OpcodeOf(*instruction) != 75) instruction += ZOLT::Pcode::LengthOf(*instruction);
    auto* buffer = FromAddr32<ZOLT::SkinnedVertexBuffer>(instruction[4]);
    ASSERT_NE(buffer, nullptr);
    uint8_t* data = nullptr;
    ASSERT_EQ(buffer->Lock(ZOLTInternal::gPcode.baseVertex * 32, 7 * 32, &data, 0), D3D_OK);
    for (int v = 0; v < 7; ++v) {
        const float* P = v % 2 ? second.data() : first.data();
        uint32_t out[8];
        std::memcpy(out, data + v * 32, sizeof out);
        for (int j = 0; j < 3; ++j) {
            const float* p = points[v];
            // C++ adds from left to right, so this is ((x P0 + y P1) + z P2) + P3. Float addition
            // is not associative; regrouping the terms here or in the handler can change the last
            // bit and fail the test.
            EXPECT_EQ(out[j], Bits(p[0] * P[j] + p[1] * P[4 + j] + p[2] * P[8 + j] + P[12 + j])) << v << " x" << j;
            // The normal goes through the same three rows but without the move in row 3, since a
            // direction has no position.
            EXPECT_EQ(out[4 + j], Bits(p[3] * P[j] + p[4] * P[4 + j] + p[5] * P[8 + j])) << v << " n" << j;
        }
        EXPECT_EQ(out[3], source[v * 8 + 3]) << v;
        EXPECT_EQ(out[7], source[v * 8 + 7]) << v;
    }
    buffer->Unlock();
}

// Fixture for the fog settings that the program header sends. The projection matrix is a global
// which these tests change, so it is saved before the device opens and put back after it closes.
class FogTest : public HandlerTest {
protected:
    void SetUp() override {
        mSavedProjection = ZOLT::ViewPort::gpProjectionMatrix;
        HandlerTest::SetUp();
    }
    void TearDown() override {
        HandlerTest::TearDown();
        ZOLT::ViewPort::gpProjectionMatrix = mSavedProjection;
    }
    ZOLT::Matrix4 mSavedProjection;
    // Sets all the fog inputs of the context together, so no test depends on one left by another.
    // The density of 0.5 comes back in the fourth fog constant.
    void Fog(bool on, float start, float end, uint32_t vertexMode) {
        mContext->SetFogEnable(on);
        mContext->SetFogStart(start);
        mContext->SetFogEnd(end);
        mContext->SetFogVertexMode(vertexMode);
        mContext->SetFogTableMode(0);
        mContext->SetFogDensity(0.5f);
    }
    // Fog start and end are floats that Direct3D passes as the bits of a DWORD, so they are copied
    // back bit by bit; a numeric conversion would give a meaningless value.
    float RenderStateFloat(D3DRENDERSTATETYPE state) {
        DWORD bits = 0;
        EXPECT_EQ(ZOLT::GetD3DDevice()->GetRenderState(state, &bits), D3D_OK);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // A right-handed perspective: near 1, far 1000.
    static void Perspective() {
        float* p = ZOLT::ViewPort::gpProjectionMatrix.m;
        const float n = 1.0f, f = 1000.0f;
        for (int i = 0; i < 16; ++i) p[i] = 0.0f;
        p[0] = 1.0f;
        p[5] = 1.0f;
        p[10] = f / (n - f);
        p[11] = -1.0f;
        p[14] = n * f / (n - f);
    }
    // Depth after the divide for a point at the given distance along negative z. With the matrix
    // above, 10 gives (10.01001 - 1.001001) / 10 = 0.9009 and 100 gives about 0.9910.
    static float Projected(float distance) {
        const float* p = ZOLT::ViewPort::gpProjectionMatrix.m;
        return (-distance * p[10] + p[14]) / (-distance * p[11] + p[15]);
    }
};

TEST_F(FogTest, PostProjectionFogProjectsStartAndEndEachOnTheirOwn) {
    Perspective();
    Fog(true, 10.0f, 100.0f, 3);
    RenderMethod* m = Build(Program({}, "draw"), rmwriter::FixedFunctionEffect(kFvf));
    ZOLT::GeoPrim* prim = Primitive(m, StandardParams());
    D3D8_CallLog().Clear();
    m->Execute(prim);
    const float start = RenderStateFloat(D3DRS_FOGSTART), end = RenderStateFloat(D3DRS_FOGEND);
    EXPECT_FLOAT_EQ(start, Projected(10.0f));
    EXPECT_FLOAT_EQ(end, Projected(100.0f));
    EXPECT_LT(start, end);  // a usable range, not one depth
    EXPECT_GT(start, 0.0f);
    EXPECT_LT(end, 1.0f);
    EXPECT_EQ(CallsNamed({"SetRenderState(28,", "SetRenderState(140,"}),
              (std::vector<std::string>{"SetRenderState(28,1)", "SetRenderState(140,3)"}));
    // Unchanged projection and settings: nothing is sent again.
    D3D8_CallLog().Clear();
    // The second run has to find both the projection and the fog settings unchanged and send none
    // of these states again.
    m->Execute(prim);
    EXPECT_EQ(CallsNamed({"SetRenderState(36,", "SetRenderState(37,", "SetRenderState(28,"}), std::vector<std::string>{});
    // A new far plane recomputes the range.
    ZOLT::ViewPort::gpProjectionMatrix.m[10] = 500.0f / (1.0f - 500.0f);
    ZOLT::ViewPort::gpProjectionMatrix.m[14] = 500.0f / (1.0f - 500.0f);
    m->Execute(prim);
    EXPECT_FLOAT_EQ(RenderStateFloat(D3DRS_FOGEND), Projected(100.0f));
    EXPECT_NE(RenderStateFloat(D3DRS_FOGEND), end);
}

TEST_F(FogTest, WBasedFogTakesNegatedEyeDistances) {
    TearDown();
    // This cap selects the other kind of fog range and has to be in place before the device opens,
    // hence the early TearDown. The expected values then need no projection at all.
    D3D8_NullConfig().caps.RasterCaps |= D3DPRASTERCAPS_WFOG;
    OpenDevice();
    SetUpTexture();
    RenderMethod* m = Build(Program({}, "draw"), rmwriter::FixedFunctionEffect(kFvf));
    // The first range after the open is sent whatever it is (-1 included).
    for (const auto& [start, end] : {std::pair{1.0f, 3.0f}, std::pair{10.0f, 100.0f}, std::pair{1.0f, 1.0f}}) {
        // The last pair has start equal to end. Here both are just negated, so an empty range is
        // passed on like any other.
        Fog(true, start, end, 3);
        m->Execute(Primitive(m, StandardParams()));
        EXPECT_EQ(RenderStateFloat(D3DRS_FOGSTART), -start) << start << ".." << end;
        EXPECT_EQ(RenderStateFloat(D3DRS_FOGEND), -end) << start << ".." << end;
    }
}

TEST_F(FogTest, ShaderTechniquesFillTheFogConstantsAndFogOffTouchesNothing) {
    float* constants = ZOLT::RenderMethodConstants::gFogParameters;
    // The fog constants are global, so they are kept here and put back at the end of the test.
    const float saved[4] = {constants[0], constants[1], constants[2], constants[3]};
    struct Case {
        uint32_t vertexMode;
        float fourth;
    };
    for (const Case c : {Case{1, 0.5f * 1.442695f}, Case{2, 0.5f * 1.2011224f}}) {
        ReleaseObjects();
        Fog(true, 10.0f, 100.0f, c.vertexMode);
        // Marker values: the third constant must still be 7 after the draw, while -1 in the fourth
        // must have been replaced.
        constants[2] = 7.0f;
        constants[3] = -1.0f;
        RenderMethod* m = Build(Program({}, "draw", 0), rmwriter::FixedFunctionEffect(kFvf));
        // A cached mode that differs from the expected 0, so that the call for render state 140
        // cannot be held back as unchanged.
        ZOLTInternal::GetHandlerStateCache().fogVertexMode = 5;
        D3D8_CallLog().Clear();
        m->Execute(Primitive(m, StandardParams()));
        // The first two constants make a linear ramp, distance x c0 + c1, with c0 = -1 / (end -
        // start) and c1 = end / (end - start). For 10 to 100 it gives 1 at the start and 0 at the
        // end.
        EXPECT_FLOAT_EQ(constants[0], -1.0f / 90.0f);
        EXPECT_FLOAT_EQ(constants[1], 100.0f / 90.0f);
        EXPECT_EQ(constants[2], 7.0f);  // not written here
        EXPECT_FLOAT_EQ(constants[3], c.fourth);
        EXPECT_EQ(CallsNamed({"SetRenderState(140,"}), (std::vector<std::string>{"SetRenderState(140,0)"}));
    }
    // Fog off: modes and constants untouched.
    ReleaseObjects();
    Fog(false, 20.0f, 40.0f, 1);
    // Another marker. With fog on, the range 20 to 40 would put -1/20 here, so finding 3 again
    // shows that the constants were left alone.
    constants[0] = 3.0f;
    RenderMethod* m = Build(Program({}, "draw", 0), rmwriter::FixedFunctionEffect(kFvf));
    D3D8_CallLog().Clear();
    m->Execute(Primitive(m, StandardParams()));
    EXPECT_EQ(constants[0], 3.0f);
    EXPECT_EQ(CallsNamed({"SetRenderState(140,", "SetRenderState(35,", "SetRenderState(36,", "SetRenderState(37,"}),
              std::vector<std::string>{});
    for (int i = 0; i < 4; ++i) constants[i] = saved[i];
}

}  // namespace

namespace {

// The texture slots outlive the draw that filled them; an attribute that
// goes away must leave none behind, or the next effect check applies it.
TEST_F(HandlerTest, ATextureAttributeGoingAwayEmptiesTheSlotsHoldingIt) {
    ZOLT::TAR* other = new (testsupport::LowAlloc(sizeof(ZOLT::TAR))) ZOLT::TAR(ZOLT::GetFallbackShape());
    ZOLTInternal::ClearTextureSlots();
    // The texture goes into two slots with another one between them, so clearing just the first
    // match, or all the slots, would fail the checks below.
    ZOLTInternal::gPcode.textures[3] = mTexture;
    ZOLTInternal::gPcode.textures[7] = mTexture;
    ZOLTInternal::gPcode.textures[5] = other;
    mTexture->~TAR();
    testsupport::LowFree(mTexture);
    // Keeps TearDown from destroying the texture again. The checks that follow look at the slot
    // pointers alone and do not touch the freed object.
    mTexture = nullptr;
    EXPECT_EQ(ZOLTInternal::gPcode.textures[3], nullptr);
    EXPECT_EQ(ZOLTInternal::gPcode.textures[7], nullptr);
    EXPECT_EQ(ZOLTInternal::gPcode.textures[5], other) << "others stay";
    other->~TAR();
    testsupport::LowFree(other);
    EXPECT_EQ(ZOLTInternal::gPcode.textures[5], nullptr);
}

}  // namespace
