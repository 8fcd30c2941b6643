// Every p-code handler against the calls the null back end records: one
// table row per opcode group, each a small program linked from an object and
// run on a standard primitive; then the handlers whose effect is data
// (matrices, palette, skinning, fog, identity transforms) one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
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
const std::vector<std::string> kNames = {"draw",   "state",  "vertices",   "indices",  "matrix",  "constants",
                                         "lights", "colour", "blendtable", "matrices", "textures"};

// A program: instruction k (after the header) reads parameter k - 1; gaps are blanks.
std::string Program(const std::map<int, std::string>& at, const std::string& draw, int mode = 1) {
    std::string text = "technique " + std::to_string(mode) + "\n";
    const int last = at.empty() ? 0 : at.rbegin()->first;
    for (int parameter = 0; parameter <= last; ++parameter) {
        auto found = at.find(parameter);
        text += (found != at.end() ? found->second : std::string("blank")) + "\n";
    }
    return text + draw + "\nend\n";
}

bool Matches(const std::vector<std::string>& calls, const std::vector<std::string>& expected) {
    if (calls.size() != expected.size()) return false;
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::string& e = expected[i];
        if (!e.empty() && e.back() == '*') {
            if (calls[i].compare(0, e.size() - 1, e, 0, e.size() - 1) != 0) return false;
        } else if (calls[i] != e) {
            return false;
        }
    }
    return true;
}

std::vector<float> Translation(float x, float y, float z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

class HandlerTest : public rmtest::NullDevice {
protected:
    void SetUp() override {
        NullDevice::SetUp();
        mTexture = new (testsupport::LowAlloc(sizeof(ZOLT::TAR))) ZOLT::TAR(ZOLT::GetFallbackShape());
    }
    void TearDown() override {
        if (mTexture) {
            mTexture->~TAR();
            testsupport::LowFree(mTexture);
            mTexture = nullptr;
        }
        NullDevice::TearDown();
    }

    std::vector<GeoPrimParam> StandardParams(uint32_t vertices = 6, uint32_t indices = 6, uint32_t primitives = 1) {
        std::vector<GeoPrimParam> p(P_COUNT);
        p[P_DRAW] = DrawParam(vertices, indices, primitives);
        ZOLT::GeoPrimState state;
        state.SetTextureEnable(1);
        p[P_STATE].mCount = 1;
        p[P_STATE].mpData = Low(&state, 1);
        std::vector<uint32_t> verts;
        for (uint32_t v = 0; v < 6; ++v)
            for (uint32_t w : {Bits(float(v)), Bits(0.0f), Bits(0.0f), 0xFF000000u | v}) verts.push_back(w);
        p[P_VERTICES] = Param(verts, 6);
        p[P_INDICES] = Param(std::vector<uint16_t>{0, 1, 2, 3, 4, 5}, 6);
        p[P_MATRIX] = Param(Translation(1, 2, 3), 1);
        p[P_CONSTANTS] = Param(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}, 2);
        std::vector<float> lights = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0,  // x, y, z rows of lights 0-3
                                     1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1,   // colours of lights 0-2
                                     0.2f, 0.4f, 0.6f, 1.0f};             // ambient
        p[P_LIGHTS] = Param(lights, 1);
        p[P_COLOUR] = Param(std::vector<float>{1.0f, 0.5f, 0.25f, 0.5f}, 1);
        // Two entries: matrices 0 and 1 half each; then matrix 1 alone.
        auto weight = [](float w, uint32_t index) { return (Bits(w) & ~0xFFu) | index; };
        p[P_BLEND_TABLE] = Param(std::vector<uint32_t>{weight(0.5f, 0), weight(0.5f, 1), 0, 0,  //
                                                       weight(1.0f, 1), 0, 0, 0},
                                 2);
        std::vector<float> matrices = Translation(0, 0, 0);
        for (float f : Translation(2, 4, 6)) matrices.push_back(f);
        p[P_MATRICES] = Param(matrices, 2);
        p[P_TEXTURES].mCount = 1;
        p[P_TEXTURES].mpData = mTexture;
        return p;
    }

    RenderMethod* Build(const std::string& program, const rmwriter::EffectSpec& effect) {
        RenderMethod* m = LinkMethod(program, kNames, effect, -1, {{"verts", std::vector<uint32_t>(24, 0)},
                                                                   {"index16", {0x00010000u, 0x00030002u, 0x00050004u}}});
        EXPECT_TRUE(m && m->IsConstructed()) << program << ::testing::PrintToString(reports.lines());
        return m && m->IsConstructed() ? m : nullptr;
    }

    ZOLT::TAR* mTexture = nullptr;
};

rmwriter::EffectSpec TexturedEffect() {
    rmwriter::EffectSpec effect = rmwriter::FixedFunctionEffect(kFvf);
    effect.techniques[0].passes[0].assignments.push_back(rmwriter::TextureAssignment(0, 3));
    return effect;
}

rmwriter::EffectSpec TwoPassEffect() {
    rmwriter::EffectSpec effect = rmwriter::FixedFunctionEffect(kFvf);
    effect.techniques[0].passes.push_back(effect.techniques[0].passes[0]);
    return effect;
}

struct HandlerCase {
    const char* name;
    std::map<int, std::string> at;
    std::string draw;
    std::vector<std::string> filter;
    std::vector<std::string> expected;
    rmwriter::EffectSpec effect = rmwriter::FixedFunctionEffect(kFvf);
    int mode = 1;
};

std::vector<HandlerCase> Cases() {
    const std::string state = "state";
    const std::string stream = "dynamic_stream 0 16 0x42";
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
    return cases;
}

// Names of the logged calls, with the draws in full (object serials differ between methods).
std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const D3D8Call& call : D3D8_CallLog().Calls())
        names.push_back(call.Is("DrawPrimitive") ? call.Text() : std::string(call.name));
    return names;
}

TEST_F(HandlerTest, EveryHandlerSendsWhatItsOpcodeSays) {
    // The calls a program without any handler under test sends: what "Nop" rows must match.
    std::vector<std::string> baseline;
    {
        RenderMethod* m = Build(Program({{P_STATE, "state"}, {P_VERTICES, "dynamic_stream 0 16 0x42"}}, "draw"),
                                rmwriter::FixedFunctionEffect(kFvf));
        ASSERT_NE(m, nullptr);
        ZOLT::GeoPrim* prim = Primitive(m, StandardParams());
        m->Execute(prim);
        D3D8_CallLog().Clear();
        m->Execute(prim);
        baseline = CallNames();
    }
    for (const HandlerCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ReleaseObjects();
        RenderMethod* m = Build(Program(c.at, c.draw, c.mode), c.effect);
        if (!m) continue;
        ZOLT::GeoPrim* prim = Primitive(m, StandardParams());
        if (std::string(c.name) == "Nop") {
            m->Execute(prim);  // the stream buffer exists from here on, as in the baseline
            D3D8_CallLog().Clear();
            m->Execute(prim);
            EXPECT_EQ(CallNames(), baseline) << Program(c.at, c.draw);
            continue;
        }
        ZOLTInternal::ResetHandlerCaches();
        ZOLT::DeviceStateCache::Reset();
        ZOLT::DeviceStateCache::ClearStreams();
        ZOLTInternal::GetHandlerStateCache() = {};
        ZOLT::TAR::ResetStateCache();
        // Header rows start from the other processing so that the header must send it.
        const bool header = std::string(c.name).rfind("Header", 0) == 0;
        mContext->SetSoftwareVertexProcessing(header ? c.mode == 1 : c.mode == 0);
        D3D8_CallLog().Clear();
        m->Execute(prim);
        std::vector<std::string> calls;
        for (const std::string& text : D3D8_CallLog().Texts())
            for (const std::string& filter : c.filter) {
                // A bare name matches that call only; a name with "(" matches a prefix.
                const std::string prefix = filter.find('(') == std::string::npos ? filter + "(" : filter;
                if (text.compare(0, prefix.size(), prefix) == 0) {
                    calls.push_back(text);
                    break;
                }
            }
        EXPECT_TRUE(Matches(calls, c.expected)) << ::testing::PrintToString(calls) << "\n" << Program(c.at, c.draw);
    }
}

}  // namespace
