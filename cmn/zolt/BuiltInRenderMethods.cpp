// The built-in render methods: p-code, effect descriptions and names as data
// of the library. The shader techniques stand in front of the fixed-function
// ones; a device without pixel shaders runs the fixed-function technique.
#include "cmn/zolt/BuiltInRenderMethods.h"

#include <cstring>
#include <initializer_list>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/StateCache.h"
#include "cmn/zolt/Viewport.h"
#include "platform/d3d8/d3d8.h"

namespace {

using namespace ZOLT::Pcode;
using ZOLT::RenderMethod;
using ZOLT::TextureStageStates;

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMinus2 = 0xFFFFFFFEu;
constexpr uint32_t kFvfColour = 0x42;      // position, diffuse
constexpr uint32_t kFvfTextured = 0x142;   // position, diffuse, one texture coordinate pair

// Fixed-capacity word lists: the data lives in the program's own image,
// below 4 GiB, as the records' 32-bit addresses need.
template <size_t N>
struct Words {
    uint32_t w[N];
    size_t n = 0;
    void Put(std::initializer_list<uint32_t> list) {
        for (uint32_t v : list) Put(v);
    }
    void Put(uint32_t v) {
        if (n < N) w[n++] = v;
    }
    template <size_t M>
    void Put(const Words<M>& other) {
        for (size_t i = 0; i < other.n; ++i) Put(other.w[i]);
    }
};

// ---- Shader tokens ---------------------------------------------------------------
enum RegisterType : uint32_t { TEMP = 0, INPUT = 1, CONST = 2, TEXTURE = 3, RASTOUT = 4, ATTROUT = 5, TEXCRDOUT = 6 };
constexpr uint32_t kSwizzleXYZW = 0xE4;
constexpr uint32_t kSwizzleW = 0xFF;
constexpr uint32_t kNegate = 1;
constexpr uint32_t Dst(uint32_t type, uint32_t reg, uint32_t mask) { return 0x80000000u | type << 28 | mask << 16 | reg; }
constexpr uint32_t Src(uint32_t type, uint32_t reg, uint32_t swizzle = kSwizzleXYZW, uint32_t modifier = 0) {
    return 0x80000000u | type << 28 | modifier << 24 | swizzle << 16 | reg;
}
enum ShaderOp : uint32_t { MOV = 1, MUL = 5, DP4 = 9, EXP = 14, TEX = 66 };
constexpr uint32_t kShaderEnd = 0x0000FFFFu;

using Shader = Words<48>;

// The comment every stream begins with: 9 words of banner text.
void Banner(Shader& s) {
    static const char kText[36] = "QRZ shader assembler 1.0";
    s.Put(0x0009FFFEu);
    for (int i = 0; i < 9; ++i) {
        uint32_t word;
        std::memcpy(&word, kText + 4 * i, 4);
        s.Put(word);
    }
}

// Position = v0 x c0..c3, diffuse = v1, texture coordinates = v2; with fog,
// fog = 2^-(c16.w x w), which the fog constants make e^-(density x w).
Shader VertexFunction(bool textured, bool fog) {
    Shader s;
    s.Put(0xFFFE0101u);
    Banner(s);
    if (textured) s.Put({MOV, Dst(TEXCRDOUT, 0, 0xF), Src(INPUT, 2)});
    s.Put({MOV, Dst(ATTROUT, 0, 0xF), Src(INPUT, 1)});
    for (uint32_t row = 0; row < 4; ++row) s.Put({DP4, Dst(TEMP, 0, 1u << row), Src(INPUT, 0), Src(CONST, row)});
    s.Put({MOV, Dst(RASTOUT, 0, 0xF), Src(TEMP, 0)});
    if (fog) {
        s.Put({MUL, Dst(TEMP, 1, 0x8), Src(CONST, 16, kSwizzleW), Src(TEMP, 0, kSwizzleW)});
        s.Put({EXP, Dst(RASTOUT, 1, 0x1), Src(TEMP, 1, kSwizzleW, kNegate)});
    }
    s.Put(kShaderEnd);
    return s;
}

// Diffuse, or diffuse x the stage-0 texture.
Shader PixelFunction(bool textured) {
    Shader s;
    s.Put(0xFFFF0101u);
    Banner(s);
    if (textured) {
        s.Put({TEX, Dst(TEXTURE, 0, 0xF)});
        s.Put({MUL, Dst(TEMP, 0, 0xF), Src(INPUT, 0), Src(TEXTURE, 0)});
    } else {
        s.Put({MOV, Dst(TEMP, 0, 0xF), Src(INPUT, 0)});
    }
    s.Put(kShaderEnd);
    return s;
}

// ---- Effect descriptions ---------------------------------------------------------
using Effect = Words<2048>;

enum class Stage0 { Defaults, Diffuse, TextureTimesDiffuse, Texture };

void StageBlock(Effect& e, Stage0 stage0) {
    TextureStageStates block;
    auto set = [&](uint32_t op, uint32_t arg1, uint32_t arg2) {
        block.mStates[TextureStageStates::COLOROP][0] = op;
        block.mStates[TextureStageStates::COLORARG1][0] = arg1;
        block.mStates[TextureStageStates::COLORARG2][0] = arg2;
        block.mStates[TextureStageStates::ALPHAOP][0] = op;
        block.mStates[TextureStageStates::ALPHAARG1][0] = arg1;
        block.mStates[TextureStageStates::ALPHAARG2][0] = arg2;
    };
    switch (stage0) {
    case Stage0::Defaults: break;
    case Stage0::Diffuse: set(D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE); break;
    case Stage0::TextureTimesDiffuse: set(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE); break;
    case Stage0::Texture: set(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE); break;
    }
    uint32_t words[TextureStageStates::kFileBytes / 4];
    std::memcpy(words, &block, sizeof words);
    e.Put(4);  // stage block
    for (uint32_t w : words) e.Put(w);
}

void Declaration(Effect& e, bool textured) {
    // Stream 0: register 0 three floats, 1 colour, 2 two floats; end.
    const uint32_t count = textured ? 5 : 4;
    e.Put({1, 0, count, 0x20000000u, 0x40020000u, 0x40040001u});
    if (textured) e.Put(0x40010002u);
    e.Put(kNone);
}

// One technique of slot 0 with one pass.
void Technique(Effect& e, bool textured, bool shader, bool fog, Stage0 stage0) {
    e.Put({1, 0, textured ? 1u : 0u, 0});
    if (textured) e.Put({3, 0, 0});  // texture slot 0 on stage 0
    e.Put(1);                       // passes
    e.Put({0, 0, 0, 548});          // the three assignments below
    if (shader) {
        const Shader vs = VertexFunction(textured, fog);
        const Shader ps = PixelFunction(textured);
        e.Put({6, static_cast<uint32_t>(vs.n)});
        e.Put(vs);
        e.Put({7, static_cast<uint32_t>(ps.n)});
        e.Put(ps);
    } else {
        e.Put({8, 1, textured ? kFvfTextured : kFvfColour});
        e.Put({7, 0});  // no pixel shader
    }
    StageBlock(e, stage0);
}

// ---- P-code ------------------------------------------------------------------------
using Code = Words<512>;

void Header(Code& c, uint32_t mode) { c.Put({Word(TECHNIQUE_HEADER, 3), mode, kNone}); }
void Blank(Code& c) { c.Put(Word(BLANK, 1)); }
void Matrix(Code& c, uint32_t reg, bool blank) { c.Put({Word(blank ? BLANK : VS_MATRIX_2, 2), reg}); }
void Stream(Code& c, uint32_t stride, uint32_t fvf, bool blank) {
    c.Put({Word(blank ? BLANK : DYNAMIC_STREAM, 12), 0, stride, fvf, kNone, kNone, kMinus2, 0, 0, 0, kNone, kNone});
}
void Indices(Code& c) { c.Put({Word(DYNAMIC_INDICES, 6), 2, kNone, kNone, kMinus2, 0}); }

// The fixed-function draw: the vertices by parameter, the transforms, then
// lighting off after the block's end (never run).
void FixedFunctionBlock(Code& c, uint32_t stride, uint32_t fvf, uint32_t verticesParameter,
                        std::initializer_list<uint32_t> transforms) {
    const uint32_t length = 1 + 11 + static_cast<uint32_t>(transforms.size()) + 1 + 3;
    c.Put(Word(DRAW_INDEXED_COUNTED_BLOCK, length));
    c.Put({Word(DYNAMIC_STREAM_BY_INDEX, 11), 0, stride, fvf, kNone, kNone, kMinus2, 0, 0, 0, verticesParameter});
    for (uint32_t t : transforms) c.Put(t);
    c.Put(Word(END_NESTED, 1));
    c.Put({Word(LIGHTING, 3), kMinus2, 0});
}

// Fog-less textured: "Parameters", "MyMatrix", "State", "Texture", "InterleavedVertices", "Indices".
Code TexturedPcode() {
    Code c;
    Header(c, 0);
    Blank(c);
    Matrix(c, 0, false);
    c.Put(Word(COPY_STATE, 1));
    c.Put({Word(TEXTURE_SLOT_2, 3), 0, 0});
    Stream(c, 24, kFvfTextured, false);
    Indices(c);
    c.Put({Word(DRAW_INDEXED_COUNTED, 2), 3});
    c.Put(0);
    for (int t = 1; t <= 2; ++t) {
        Header(c, 1);
        Blank(c);
        Blank(c);  // the matrix goes to the world transform below
        c.Put(Word(COPY_STATE, 1));
        c.Put({Word(TEXTURE_SLOT_2, 3), 0, 0});
        Blank(c);  // the stream is bound inside the block
        Indices(c);
        FixedFunctionBlock(c, 24, kFvfTextured, 4, {Word(WORLD_VIEW_PROJECTION, 2), 1});
        c.Put(0);
    }
    c.Put(0);
    return c;
}

// Fog-less untextured: "Parameters", "WVP", "ModelMatrix", "ViewMatrix",
// "ProjectionMatrix", "State", "InterleavedVertices", "Indices".
Code UntexturedPcode() {
    Code c;
    for (int t = 0; t <= 1; ++t) {
        const bool ff = t == 1;
        Header(c, ff ? 1 : 0);
        Blank(c);
        for (uint32_t reg : {0u, 4u, 8u, 12u}) Matrix(c, reg, ff);
        c.Put(Word(COPY_STATE, 1));
        if (ff) {
            Blank(c);
            Indices(c);
            FixedFunctionBlock(c, 16, kFvfColour, 6,
                               {Word(WORLD_TRANSFORM, 2), 2, Word(VIEW_TRANSFORM, 2), 3, Word(PROJECTION_TRANSFORM, 2), 4});
        } else {
            Stream(c, 16, kFvfColour, false);
            Indices(c);
            c.Put({Word(DRAW_INDEXED_COUNTED, 2), 2});
        }
        c.Put(0);
    }
    c.Put(0);
    return c;
}

// With fog: technique 0 uploads the matrices and fog constants to the vertex
// shader; techniques 1 to 4 blank those uploads and set fixed-function
// transforms (fog then comes from the render context).
Code ImmediatePcode(bool textured) {
    const uint32_t stride = textured ? 24 : 16;
    const uint32_t fvf = textured ? kFvfTextured : kFvfColour;
    Code c;
    for (int t = 0; t <= 4; ++t) {
        const bool ff = t > 0;
        Header(c, ff ? 1 : 0);
        Blank(c);
        for (uint32_t reg : {0u, 4u, 8u, 12u}) Matrix(c, reg, ff);
        c.Put({Word(ff ? BLANK : VS_CONSTANTS, 3), 16, 4});
        c.Put(Word(COPY_STATE, 1));
        if (textured) c.Put({Word(TEXTURE_SLOT_2, 3), 0, 0});
        Stream(c, stride, fvf, ff);
        Indices(c);
        if (ff)
            FixedFunctionBlock(c, stride, fvf, textured ? 8 : 7,
                               {Word(WORLD_TRANSFORM, 2), 2, Word(VIEW_TRANSFORM, 2), 3, Word(PROJECTION_TRANSFORM, 2), 4});
        else
            c.Put({Word(DRAW_INDEXED_COUNTED, 2), textured ? 3u : 2u});
        c.Put(0);
    }
    c.Put(0);
    return c;
}

Effect MakeEffect(bool textured, bool fog, std::initializer_list<Stage0> fixedFunction) {
    Effect e;
    Declaration(e, textured);
    e.Put(static_cast<uint32_t>(1 + fixedFunction.size()));
    Technique(e, textured, true, fog, Stage0::Defaults);
    for (Stage0 s : fixedFunction) Technique(e, textured, false, fog, s);
    return e;
}

// Parameter names as the records hold them: 32-bit addresses, null-ended.
template <size_t N>
struct Names {
    Addr32<const char> names[N + 1];
    explicit Names(std::initializer_list<const char*> list) {
        size_t i = 0;
        for (const char* n : list) names[i++] = n;
        for (; i <= N; ++i) names[i] = nullptr;
    }
};

// Data first, then the methods that point at it (one file: this order holds).
Code gTexturedCode = TexturedPcode();
Code gUntexturedCode = UntexturedPcode();
Code gImmediateUntexturedCode = ImmediatePcode(false);
Code gImmediateTexturedCode = ImmediatePcode(true);
const Effect gTexturedEffect = MakeEffect(true, false, {Stage0::TextureTimesDiffuse, Stage0::Texture});
const Effect gUntexturedEffect = MakeEffect(false, false, {Stage0::Diffuse});
const Effect gImmediateUntexturedEffect =
    MakeEffect(false, true, {Stage0::Diffuse, Stage0::Diffuse, Stage0::Diffuse, Stage0::Diffuse});
const Effect gImmediateTexturedEffect = MakeEffect(
    true, true,
    {Stage0::TextureTimesDiffuse, Stage0::TextureTimesDiffuse, Stage0::TextureTimesDiffuse, Stage0::TextureTimesDiffuse});
const Names<6> gTexturedNames{{"Parameters", "MyMatrix", "State", "Texture", "InterleavedVertices", "Indices"}};
const Names<8> gUntexturedNames{{"Parameters", "WVP", "ModelMatrix", "ViewMatrix", "ProjectionMatrix", "State",
                                 "InterleavedVertices", "Indices"}};
const Names<9> gImmediateUntexturedNames{{"Parameters", "WVP", "ModelMatrix", "ViewMatrix", "ProjectionMatrix",
                                          "FogParams", "State", "InterleavedVertices", "Indices"}};
const Names<10> gImmediateTexturedNames{{"Parameters", "MyMatrix", "ModelMatrix", "ViewMatrix", "ProjectionMatrix",
                                         "FogParams", "State", "Texture", "InterleavedVertices", "Indices"}};

RenderMethod gTextured(gTexturedCode.w, gTexturedEffect.w, nullptr, gTexturedNames.names, 1);
RenderMethod gUntextured(gUntexturedCode.w, gUntexturedEffect.w, nullptr, gUntexturedNames.names, 1);
RenderMethod gImmediateUntextured(gImmediateUntexturedCode.w, gImmediateUntexturedEffect.w, nullptr,
                                  gImmediateUntexturedNames.names, 1);
RenderMethod gImmediateTextured(gImmediateTexturedCode.w, gImmediateTexturedEffect.w, nullptr,
                                gImmediateTexturedNames.names, 1);

}  // namespace

namespace ZOLT {
namespace BuiltInRenderMethods {

RenderMethod& Textured() { return gTextured; }
RenderMethod& Untextured() { return gUntextured; }
RenderMethod& ImmediateUntextured() { return gImmediateUntextured; }
RenderMethod& ImmediateTextured() { return gImmediateTextured; }

void BindViewPortParameters(GeoPrim* primitive) {
    if (!primitive) return;
    GeoPrimParam* p = primitive->Params();
    void* const data[5] = {&ViewPort::gpModelViewProjectionMatrix, &ViewPort::gpModelMatrix, &ViewPort::gpViewMatrix,
                           &ViewPort::gpProjectionMatrix, RenderMethodConstants::gFogParameters};
    for (int i = 0; i < 5; ++i) {
        p[1 + i].mCount = 1;
        p[1 + i].mpData = data[i];
    }
}

}  // namespace BuiltInRenderMethods
}  // namespace ZOLT

namespace ZOLTInternal {
void LinkBuiltInRenderMethods() {}
}  // namespace ZOLTInternal
