// Effects: the techniques, passes and device states a render method draws
// with, built from a binary effect description. Every technique is tried on
// the device once, at construction; each technique slot then takes the first
// technique the device accepts (later ones are fallbacks). Descriptions come
// from files: a description that runs past its bounds or holds an unknown
// assignment is refused as a whole and the effect has no techniques.
// Game thread only.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ZOLT {

class GeoPrimState;
class TAR;
class VertexShader;
class PixelShader;

// Assignment kinds of a description.
enum : int32_t {
    ETT_TEXTURE = 3,        // stage, texture slot of the p-code context
    ETT_STAGE_BLOCK = 4,    // 548-byte texture-stage block inline
    ETT_STATE = 5,          // byte offset into GeoPrimState, value
    ETT_VERTEX_SHADER = 6,  // n, n function tokens
    ETT_PIXEL_SHADER = 7,   // n, n function tokens
    ETT_FIXED_FUNCTION = 8, // n, n words: FVF first
};

struct ETTStateAssignment {
    const void* mpPointer = nullptr;  // kind 4: the stage block
    uint32_t mOffset = 0;             // kind 5
    uint32_t mStage = 0;              // kind 3
    int32_t mKind = 0;
    uint32_t mValue = 0;  // kind 3: texture slot; kind 5: value
    VertexShader* mpVertexShader = nullptr;  // kinds 6, 8
    PixelShader* mpPixelShader = nullptr;    // kind 7
    bool mPixelShaderUnusable = false;       // kind 7: version beyond the device
};

struct ETTPass {
    uint32_t mAssignmentCount = 0;
    ETTStateAssignment* mpAssignments = nullptr;
};

struct ETTTechnique {
    uint32_t mAssignmentCount = 0;
    ETTStateAssignment* mpAssignments = nullptr;
    uint32_t mPassCount = 0;
    ETTPass* mpPasses = nullptr;
    int32_t mSlot = 0;
};

class ETTObject {
public:
    // Builds, validates and selects. `words` bounds the description (from
    // the loader's section room, or the size of a built-in description).
    ETTObject(const uint32_t* description, size_t words);
    ~ETTObject();
    ETTObject(const ETTObject&) = delete;
    ETTObject& operator=(const ETTObject&) = delete;

    // "ZOLT::ETTObject new" through the library's hooks.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer, size_t size);

    int32_t GetNumTechniques() const { return mSlotCount; }
    // The technique index selected for a slot; -1 when the slot has none.
    int32_t GetTechnique(int32_t slot) const;
    int32_t GetTechniqueCount() const { return mTechniqueCount; }
    bool IsTechniqueValid(int32_t technique) const;
    const ETTTechnique* GetSelectedTechnique(int32_t slot) const;
    // False when the description was refused.
    bool IsGood() const { return mGood; }

    // The current slot's technique: pass count out, technique-level states
    // (a technique-level stage block is not applied). Returns false (and 0
    // passes) when the slot has no technique.
    bool Begin(uint32_t* passCount, GeoPrimState* state);
    void Pass(uint32_t pass, GeoPrimState* state);
    void End() {}

    int32_t mCurrentSlot = 0;  // written by RenderMethod::Execute

    // True for an effect this library made and has not destroyed: a method
    // record from a file may hold any word where the effect pointer goes.
    static bool IsLive(const void* effect);
    // Methods sharing an effect (through a link or as copies) each hold it;
    // the last one to let go destroys it, whatever order they go in.
    void AddUser() { ++mUsers; }
    static void ReleaseUser(ETTObject* effect);

private:
    bool Parse(const uint32_t* description, size_t words);
    bool ParseAssignments(const uint32_t*& at, const uint32_t* end, uint32_t count, ETTStateAssignment* out);
    bool ValidateTechnique(const ETTTechnique& technique) const;
    bool ValidatePass(const ETTTechnique& technique, const ETTPass& pass) const;
    void Select();
    static void Destroy(ETTStateAssignment* assignments, uint32_t count);

    const uint32_t* mpVertexShaderDecl = nullptr;
    uint32_t mDeclarationLength = 0;
    uint32_t mTechniqueCount = 0;
    uint8_t* mpTechniqueValid = nullptr;
    ETTTechnique* mpTechniques = nullptr;
    const ETTTechnique** mppSelectedTechnique = nullptr;
    int32_t* mpSelectedTechniqueIndex = nullptr;
    int32_t mSlotCount = 0;
    bool mGood = false;
    ETTObject* mpNextLive = nullptr;
    int32_t mUsers = 0;
};

// Applies one assignment to the device (the texture slots are the p-code
// context's).
void ApplyAssignment(const ETTStateAssignment& assignment, GeoPrimState* state);

}  // namespace ZOLT

namespace ZOLTInternal {
// The capability copy validations use; refreshed on the first effect of a
// run (tests forget it to validate against another device).
void ForgetEffectCaps();
}  // namespace ZOLTInternal
