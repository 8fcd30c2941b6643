// Render methods: compiled drawing programs (p-code) with their effect, and
// the primitives (GeoPrim) that bind data to a method's parameters.
//
// A method's p-code holds one program per technique of its effect; each
// program starts with the technique header and ends with a draw instruction
// and a 0 word. Instruction words carry the opcode in the high 16 bits and the
// length in words in the low 16. P-code comes from files, so every program is
// checked once when the method is constructed: opcodes, lengths, parameter
// indices, stream numbers, texture slots and the data that stream
// instructions upload. A method that fails the check gets no programs and
// draws nothing; the interpreter then dispatches without further checks.
//
// Method records live inside loaded images (or are built into the program),
// so their fields are 32-bit words. Game thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/addr32.h"

namespace ZOLT {

class DynamicLoader;
class ETTObject;
class RenderMethod;

// One parameter binding: an element count and the data.
struct GeoPrimParam {
    uint32_t mCount;
    Addr32<void> mpData;
};
static_assert(sizeof(GeoPrimParam) == 8, "parameter entries are 8 bytes");

// Parameter 0's data: what every draw instruction draws.
struct DrawRecord {
    uint32_t mVertexCount;
    uint32_t mIndexCount;
    uint32_t mPrimitiveCount;
    uint32_t mStatic;  // non-zero: vertex and index data already uploaded
};
static_assert(sizeof(DrawRecord) == 16, "draw record is 4 words");

// A primitive: the render method, then one parameter entry per parameter
// of the method (GetParameterCount). Lives in loaded images and in the
// owners' own memory; 4 + 8 x parameters bytes.
struct GeoPrim {
    Addr32<RenderMethod> mpRenderMethod;

    GeoPrimParam* Params() { return reinterpret_cast<GeoPrimParam*>(reinterpret_cast<uint8_t*>(this) + 4); }
    const GeoPrimParam* Params() const {
        return reinterpret_cast<const GeoPrimParam*>(reinterpret_cast<const uint8_t*>(this) + 4);
    }
    static constexpr size_t SizeFor(uint32_t parameterCount) { return 4 + size_t(8) * parameterCount; }
};
static_assert(sizeof(GeoPrim) == 4, "a primitive starts with its method");

// One entry of a stream table: a copy's first vertex and its buffer.
struct StreamTableEntry {
    uint32_t mFirstVertex;
    uint32_t mBuffer;  // 32-bit address of a ZOLT::VertexBuffer
};
static_assert(sizeof(StreamTableEntry) == 8, "stream table entries are 8 bytes");

// Opcodes the library names.
namespace Pcode {
constexpr uint32_t kOpcodeCount = 78;
enum Opcode : uint32_t {
    NOP = 0,
    BLANK = 1,
    VS_CONSTANTS = 2,
    STREAM_FROM_TABLE = 4,
    DYNAMIC_STREAM = 5,
    INDEX_BUFFER = 7,
    DYNAMIC_INDICES = 8,
    TEXTURE_SLOT = 9,
    SET_STATE = 10,
    VS_MATRIX = 12,
    DRAW = 16,
    DRAW_INDEXED = 17,
    DRAW_INDEXED_2 = 18,
    BLEND_TO_SHADER = 19,
    BLEND_TO_SHADER_SSE = 20,
    BLEND_TO_SHADER_3DNOW = 21,
    BLEND_TO_PALETTE = 22,
    BLEND_TO_PALETTE_SSE = 23,
    BLEND_TO_PALETTE_3DNOW = 24,
    BLEND_TABLE = 28,
    VS_CONSTANTS_2 = 30,
    VS_CONSTANTS_3 = 31,
    TEXTURE_SLOT_2 = 32,
    COPY_STATE = 33,
    VS_MATRIX_2 = 35,
    BLEND_TO_SHADER_B = 37,
    BLEND_TO_SHADER_B_SSE = 38,
    BLEND_TO_SHADER_B_3DNOW = 39,
    BLEND_TO_PALETTE_B = 40,
    BLEND_TO_PALETTE_B_SSE = 41,
    BLEND_TO_PALETTE_B_3DNOW = 42,
    VS_CONSTANTS_4 = 46,
    DRAW_COUNTED = 47,
    DRAW_INDEXED_COUNTED = 48,
    DRAW_INDEXED_COUNTED_2 = 49,
    LIGHTING = 50,
    WORLD_TRANSFORM = 51,
    VIEW_TRANSFORM = 52,
    TEXTURE_TRANSFORM_0 = 53,
    TEXTURE_TRANSFORM_7 = 60,
    PROJECTION_TRANSFORM = 61,
    WORLD_VIEW_PROJECTION = 62,
    DRAW_BLOCK = 64,
    DRAW_INDEXED_BLOCK = 65,
    DRAW_COUNTED_BLOCK = 66,
    DRAW_INDEXED_COUNTED_BLOCK = 67,
    END_NESTED = 68,
    TECHNIQUE_HEADER = 69,
    PS_MATRIX = 70,
    PS_MATRIX_2 = 71,
    PS_CONSTANTS = 72,
    PS_CONSTANTS_2 = 73,
    SKIN_STREAM = 75,
    DYNAMIC_STREAM_BY_INDEX = 76,
    TEXTURE_FACTOR = 77,
};
constexpr uint32_t Word(uint32_t opcode, uint32_t length) { return opcode << 16 | (length & 0xFFFF); }
constexpr uint32_t OpcodeOf(uint32_t word) { return word >> 16; }
constexpr uint32_t LengthOf(uint32_t word) { return word & 0xFFFF; }
}  // namespace Pcode

class RenderMethod {
public:
    // A method built into the program: pushed on the built-in list and
    // constructed at the first RenderContext::Open. The p-code block ends
    // with its two closing words. The names are 32-bit addresses, as in
    // the records of files, ending with a 0 entry.
    RenderMethod(uint32_t* pcode, const uint32_t* effectDescription, ETTObject* effect,
                 const Addr32<const char>* parameterNames, uint32_t builtIn);
    // A copy with its own dynamic buffers; completed at once when the parent
    // is constructed, else at the next constructing RenderContext::Open.
    explicit RenderMethod(RenderMethod& parent);
    ~RenderMethod();
    RenderMethod(const RenderMethod&) = delete;
    RenderMethod& operator=(const RenderMethod&) = delete;

    // Runs the method on a primitive whose first word is this method. Draws
    // nothing when the method was refused or its slot has no program.
    void Execute(GeoPrim* primitive);

    // Uploads the vertex copies whose change flags are set (model "Morph").
    void UpdateDynamicStreams(GeoPrim* primitive);
    // The model's draw-list preparation: blanks uploads out of the programs.
    bool StripUploads(GeoPrim* primitive, int32_t index);
    // Turns a skinning opcode into the form for this processor.
    static void RewriteForProcessor(uint32_t* instruction);

    // Number of parameter names (the entries a primitive of this method has).
    uint32_t GetParameterCount() const;
    // Technique slots of the effect; 0 before construction.
    int32_t GetTechniqueCount() const;
    // Constructed with a usable program table.
    bool IsConstructed() const { return mpProgramTable.raw() != 0; }
    ETTObject* GetEffect() const { return mpEffect; }
    int32_t GetTechniqueParameter() const { return mTechniqueParameter; }
    void SetTechniqueParameter(int32_t index) { mTechniqueParameter = index; }
    // The program of a slot, null when none.
    const uint32_t* GetProgram(int32_t slot) const;

    // The record (44 bytes, this order).
    Addr32<uint32_t> mpPcode;
    Addr32<Addr32<uint32_t>> mpProgramTable;  // one program per slot; size word in front
    Addr32<const uint32_t> mpEffectDescription;
    Addr32<ETTObject> mpEffect;
    Addr32<RenderMethod> mpLink;
    Addr32<Addr32<const char>> mpParameterNames;  // ends with a null entry
    uint32_t mBuiltIn;
    uint32_t mCopy;
    Addr32<RenderMethod> mpParent;
    Addr32<uint32_t> mpStreamBlock;
    int32_t mTechniqueParameter;
};
static_assert(sizeof(RenderMethod) == 44, "a render-method record is 11 words");
static_assert(offsetof(RenderMethod, mTechniqueParameter) == 40, "render-method layout");

}  // namespace ZOLT

namespace ZOLTInternal {

// What the render-method handlers last sent for lighting and fog; the
// render context sends these again whenever it opens the device.
struct HandlerStateCache {
    uint32_t lighting = 0;
    uint32_t fogEnable = 0;
    uint32_t fogTableMode = 0;
    uint32_t fogVertexMode = 0;
    // Set while the p-code has made view and projection identity; drawing
    // that sets its own transforms clears it.
    uint32_t viewProjectionIdentity = 0;
};
HandlerStateCache& GetHandlerStateCache();

// Run by RenderContext::Open on a context's first open (built-in methods,
// then pending copies) and by RenderContext::Close.
void ConstructBuiltInRenderMethods();
void CompletePendingRenderMethodCopies();
void DestroyBuiltInRenderMethods();

}  // namespace ZOLTInternal
