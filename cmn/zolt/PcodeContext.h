// The interpreter's execution context, shared by RenderMethod::Execute and
// the instruction handlers: one set for the library (game thread only, no
// nested Execute).
#pragma once
#include <cstdint>

#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/RenderMethod.h"

namespace ZOLT {
class TAR;
class ETTObject;
}  // namespace ZOLT

namespace ZOLTInternal {

constexpr uint32_t kTextureSlots = 8;
constexpr uint32_t kPaletteSize = 64;  // blended matrices

struct PcodeContext {
    uint32_t* ip = nullptr;                  // the instruction being run
    ZOLT::GeoPrimParam* param = nullptr;     // current parameter entry
    ZOLT::GeoPrimParam* paramBase = nullptr; // the primitive's first entry
    ZOLT::DrawRecord draw = {};
    ZOLT::ETTObject* effect = nullptr;
    ZOLT::GeoPrimState* state = nullptr;
    ZOLT::TAR* textures[kTextureSlots] = {};
    int32_t variant = 0;
    uint32_t baseVertex = 0;
    int32_t processingMode = 1;
    // Blend table (opcode 28).
    const float* blendTable = nullptr;
    uint32_t blendCount = 0;
    uint32_t blend3 = 0, blend2 = 0, blend1 = 0;
};
extern PcodeContext gPcode;

// Palette of blended matrices and the scratch matrix.
alignas(16) extern ZOLT::Matrix4 gPalette[kPaletteSize];
alignas(16) extern ZOLT::Matrix4 gScratchMatrix;
// The library's own state block (opcode 33), and the state a program
// without a state instruction draws with.
extern ZOLT::GeoPrimState gCopiedState;
extern ZOLT::GeoPrimState gDefaultState;

using PcodeHandler = void (*)();
extern const PcodeHandler* const gPcodeHandlers;  // kOpcodeCount entries

// Skinning: the 16-byte-aligned copy of a skinned stream's source positions
// (and normals) the skinning reads, for every copy.
void FillDuplicateCoordinates(const uint32_t* instruction, uint8_t* records);
// Uploads the changed static copies of one program's stream instructions.
void UpdateProgramStreams(uint32_t* program, ZOLT::GeoPrimParam* params, uint32_t parameterCount);

// Published by the model being drawn.
void SetVariantIndex(int32_t variant);
int32_t GetVariantIndex();

// Clears the texture slots (every Execute and RenderContext::Open).
void ClearTextureSlots();
// Empties the slots holding this attribute (it is going away); the slots
// outlive the draw that filled them.
void ForgetTextureSlots(const ZOLT::TAR* tar);

// Forgets what the handlers last sent (fog, lighting, software processing);
// run when the device is opened or reset.
void ResetHandlerCaches();

}  // namespace ZOLTInternal
