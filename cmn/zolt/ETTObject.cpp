// Effects: parse a description, validate every technique on the device, pick
// one technique per slot, and apply techniques and passes at draw time.
#include "cmn/zolt/ETTObject.h"

#include <cstring>
#include <new>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/PcodeContext.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Shaders.h"
#include "cmn/zolt/StateCache.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/TextureStageCache.h"
#include "platform/d3d8/d3d8.h"

namespace ZOLTInternal {
namespace {
// Set only once a device record was found, so a call made before that is retried by the next one.
bool gCapsCopied = false;
D3DCAPS8 gCaps = {};
uint32_t gHardwareId = 0;

// Copies the capabilities on the first call that finds a device record. Until then the result is
// all zeros, under which every texture assignment fails its stage test. The call also fills
// gHardwareId, so code that reads it must call this first.
const D3DCAPS8& EffectCaps() {
    if (!gCapsCopied) {
        if (const ZOLT::DeviceCapabilities* record = ZOLT::GetDeviceCaps()) {
            gCaps = record->caps;
            gHardwareId = record->hardwareId;
            gCapsCopied = true;
        }
    }
    return gCaps;
}
}  // namespace

// References returned earlier by EffectCaps point at gCaps, so they read zeros after this until
// the next call copies a record.
void ForgetEffectCaps() {
    gCapsCopied = false;
    gCaps = {};
    gHardwareId = 0;
}
}  // namespace ZOLTInternal

namespace ZOLT {

namespace {

// Null means a count of zero or no memory, so callers that allow empty arrays test the count too.
// Elements are value-initialised, which lets the destructor walk arrays that a failed parse left
// half filled.
template <typename T>
T* AllocArray(uint32_t count, const char* tag) {
    if (count == 0) return nullptr;
    void* memory = Alloc(sizeof(T) * count, tag);
    if (!memory) return nullptr;
    T* items = static_cast<T*>(memory);
    for (uint32_t i = 0; i < count; ++i) new (&items[i]) T();
    return items;
}

// Runs no destructors, so whatever the elements own must be released first, as Destroy does with
// shaders. The count must be the one allocated, because Free takes the byte size.
template <typename T>
void FreeArray(T* items, uint32_t count) {
    if (items) Free(items, sizeof(T) * count);
}

// The library's assertion: reported; the caller decides what the value counts as.
void AssertFailed(const char* what) { Report(0, "ettobject.cpp: assertion \"0\" failed (%s)\n", what); }

bool ValidAssignment(const ETTStateAssignment& a, const D3DCAPS8& caps) {
    switch (a.mKind) {
    case ETT_TEXTURE: return a.mStage < caps.MaxTextureBlendStages;
    case ETT_STAGE_BLOCK: {
        const auto* block = static_cast<const TextureStageStates*>(a.mpPointer);
        if (block->mLastStage >= caps.MaxTextureBlendStages) return false;
        // Only stage 0's colour operation is tested. Operations count from 1 and capability bits
        // from 0, so operation 4 tests mask 0x8; the range check keeps the shift valid.
        const uint32_t op = block->mStates[TextureStageStates::COLOROP][0];
        if (op < 1 || op > 26) {
            AssertFailed("texture operation");
            return false;
        }
        return (caps.TextureOpCaps & (1u << (op - 1))) != 0;
    }
    case ETT_STATE: {
        const uint32_t v = a.mValue;
        // The cases are byte offsets into GeoPrimState, so moving its fields means changing them
        // here. An offset that is not listed passes unchecked.
        switch (a.mOffset) {
        case 16:
        case 32:
            if (v < 1 || v > 8) {
                AssertFailed("compare function");
                return false;
            }
            return ((a.mOffset == 16 ? caps.ZCmpCaps : caps.AlphaCmpCaps) & (1u << (v - 1))) != 0;
        case 48: return (caps.PrimitiveMiscCaps & 0x800) != 0;
        case 52:
        case 56:
            if (v < 1 || v > 13) {
                AssertFailed("blend factor");
                return false;
            }
            return ((a.mOffset == 52 ? caps.SrcBlendCaps : caps.DestBlendCaps) & (1u << (v - 1))) != 0;
        default: return true;
        }
    }
    case ETT_VERTEX_SHADER:
    // ParseAssignments leaves the shader null when its tokens or declaration are missing. That
    // costs this technique only, not the whole description.
    case ETT_FIXED_FUNCTION: return a.mpVertexShader != nullptr;
    // An entry without tokens has a null shader but is not marked unusable, so it passes; applying
    // it clears the pixel shader.
    case ETT_PIXEL_SHADER: return !a.mPixelShaderUnusable;
    default: AssertFailed("assignment kind"); return true;
    }
}

}  // namespace

void ApplyAssignment(const ETTStateAssignment& a, GeoPrimState* state) {
    switch (a.mKind) {
    case ETT_TEXTURE:
        // The slot is read at each application, so the stage gets whatever texture it holds at
        // that moment. An empty slot leaves the stage as it was.
        if (TAR* tar = ZOLTInternal::gPcode.textures[a.mValue]) {
            tar->SetStage(a.mStage);
            tar->Apply();
        }
        break;
    case ETT_STAGE_BLOCK: TextureStageStates::Apply(static_cast<const TextureStageStates*>(a.mpPointer)); break;
    case ETT_STATE:
        // Changes only the caller's block; the value takes effect when the caller applies that
        // block. With no block the assignment is skipped.
        if (state) std::memcpy(reinterpret_cast<uint8_t*>(state) + a.mOffset, &a.mValue, 4);
        break;
    case ETT_VERTEX_SHADER:
    case ETT_FIXED_FUNCTION:
        // A null vertex shader keeps the current one, whereas a null pixel shader below clears it.
        if (a.mpVertexShader) DeviceStateCache::SetVertexShader(a.mpVertexShader);
        break;
    case ETT_PIXEL_SHADER:
        if (a.mpPixelShader)
            DeviceStateCache::SetPixelShader(a.mpPixelShader);
        else
            DeviceStateCache::ClearPixelShader();
        break;
    default: break;
    }
}

// Because this is noexcept, a null return makes the new expression yield null without running the
// constructor.
void* ETTObject::operator new(size_t size) noexcept { return Alloc(size, "ZOLT::ETTObject new"); }
void ETTObject::operator delete(void* pointer, size_t size) { Free(pointer, size); }

namespace {
ETTObject* gLiveEffects = nullptr;
}  // namespace

// Compares addresses along the live list and never reads through the argument, so a word that is
// no pointer at all can be asked about.
bool ETTObject::IsLive(const void* effect) {
    if (!effect) return false;
    for (const ETTObject* e = gLiveEffects; e; e = e->mpNextLive)
        if (e == effect) return true;
    return false;
}

// The count starts at 0 and grows through AddUser. With two users the first release leaves 1 and
// the second destroys the effect; an effect that never had a user goes at its first release.
void ETTObject::ReleaseUser(ETTObject* effect) {
    if (!effect || --effect->mUsers > 0) return;
    delete effect;
}

ETTObject::ETTObject(const uint32_t* description, size_t words) {
    // Linked before parsing, so even an effect with a refused description is on the list and the
    // destructor can unlink it the same way.
    mpNextLive = gLiveEffects;
    gLiveEffects = this;
    const D3DCAPS8& caps = ZOLTInternal::EffectCaps();
    RenderContext* context = GetRenderContext();
    static const uint32_t kSoftwareChips[] = {0x10DE0171u, 0x10024C57u, 0x10025157u, 0x53339102u};
    // Vertex shader 1.1 is reported as 0xFFFE0101, which masks to 0x0100 and stays in hardware. A
    // zero major version, or a listed hardware id, has the techniques tried with software vertex
    // processing.
    bool software = (caps.VertexShaderVersion & 0xFF00) == 0;
    for (uint32_t id : kSoftwareChips) software = software || ZOLTInternal::gHardwareId == id;
    if (context) context->SetSoftwareVertexProcessing(software);

    mGood = Parse(description, words);
    if (!mGood) {
        Report(1, "ETTObject: effect description refused\n");
        // Techniques ahead of the bad word may already be marked valid. Clearing every flag makes
        // Select leave all slots at -1 and null.
        for (uint32_t t = 0; t < mTechniqueCount && mpTechniqueValid; ++t) mpTechniqueValid[t] = 0;
    }
    if (context) context->SetSoftwareVertexProcessing(false);
    Select();
    mCurrentSlot = 0;
}

ETTObject::~ETTObject() {
    // Walks the links rather than the nodes, so removing the head needs no special case.
    for (ETTObject** at = &gLiveEffects; *at; at = &(*at)->mpNextLive) {
        if (*at != this) continue;
        *at = mpNextLive;
        break;
    }
    // Entries the parse never reached hold zero counts and null pointers, so this loop also
    // handles a partly built effect.
    for (uint32_t t = 0; t < mTechniqueCount && mpTechniques; ++t) {
        ETTTechnique& technique = mpTechniques[t];
        Destroy(technique.mpAssignments, technique.mAssignmentCount);
        for (uint32_t p = 0; p < technique.mPassCount; ++p)
            Destroy(technique.mpPasses[p].mpAssignments, technique.mpPasses[p].mAssignmentCount);
        FreeArray(technique.mpPasses, technique.mPassCount);
    }
    FreeArray(mpTechniques, mTechniqueCount);
    FreeArray(mpTechniqueValid, mTechniqueCount);
    FreeArray(mppSelectedTechnique, static_cast<uint32_t>(mSlotCount));
    FreeArray(mpSelectedTechniqueIndex, static_cast<uint32_t>(mSlotCount));
}

// Each assignment owns its shaders. The stage block behind mpPointer lies inside the description
// and is not freed here.
void ETTObject::Destroy(ETTStateAssignment* assignments, uint32_t count) {
    for (uint32_t i = 0; i < count && assignments; ++i) {
        ETTStateAssignment& a = assignments[i];
        if (a.mpVertexShader) {
            a.mpVertexShader->Unlink();
            delete a.mpVertexShader;
            a.mpVertexShader = nullptr;
        }
        if (a.mpPixelShader) {
            a.mpPixelShader->Unlink();
            delete a.mpPixelShader;
            a.mpPixelShader = nullptr;
        }
    }
    FreeArray(assignments, count);
}

// On success the cursor rests on the word after the last assignment, where Parse goes on reading.
// On failure it stops midway and Parse gives up.
bool ETTObject::ParseAssignments(const uint32_t*& at, const uint32_t* end, uint32_t count, ETTStateAssignment* out) {
    const D3DCAPS8& caps = ZOLTInternal::EffectCaps();
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < 1) return false;
        ETTStateAssignment& a = out[i];
        a.mKind = static_cast<int32_t>(*at++);
        const size_t left = static_cast<size_t>(end - at);
        switch (a.mKind) {
        case ETT_TEXTURE:
            if (left < 2) return false;
            a.mStage = at[0];
            a.mValue = at[1];
            // Stage and slot index device caches and the p-code's slots.
            if (a.mStage >= TextureStageStates::kStageCount || a.mValue >= ZOLTInternal::kTextureSlots) return false;
            at += 2;
            break;
        case ETT_STAGE_BLOCK:
            if (left < TextureStageStates::kFileBytes / 4) return false;
            // Points into the description instead of copying, so the description must stay in
            // memory for as long as the effect is used.
            a.mpPointer = at;
            at += TextureStageStates::kFileBytes / 4;
            break;
        case ETT_STATE:
            if (left < 2) return false;
            a.mOffset = at[0];
            a.mValue = at[1];
            // The value is written into a state block at this offset.
            if (a.mOffset % 4 != 0 || a.mOffset + 4 > sizeof(GeoPrimState)) return false;
            at += 2;
            break;
        case ETT_VERTEX_SHADER:
        case ETT_PIXEL_SHADER:
        case ETT_FIXED_FUNCTION: {
            if (left < 1) return false;
            const int32_t n = static_cast<int32_t>(*at++);
            // The room was measured before n was read, hence the minus one: with 5 words left, n
            // may be 4 but not 5. Zero or a negative n carries no tokens.
            if (n > 0 && static_cast<size_t>(n) > left - 1) return false;
            const uint32_t* tokens = at;
            if (n > 0) at += n;
            if (a.mKind == ETT_FIXED_FUNCTION) {
                if (n > 0) a.mpVertexShader = new VertexShader(tokens[0]);
            } else if (a.mKind == ETT_VERTEX_SHADER) {
                // 0x0000FFFF is Direct3D's shader end token. Without it, or without a declaration,
                // no shader is made and validation drops the technique.
                if (n > 0 && mpVertexShaderDecl && tokens[n - 1] == 0x0000FFFFu)
                    a.mpVertexShader = new VertexShader(mpVertexShaderDecl, tokens);
            } else if (n > 0) {
                const uint32_t version = tokens[0];
                // Only the low half holds the version: pixel shader 1.4 gives 0x0104, which is
                // above a 1.3 device's 0x0103 and so is marked unusable.
                if (tokens[n - 1] != 0x0000FFFFu || (version & 0xFFFF) > (caps.PixelShaderVersion & 0xFFFF))
                    a.mPixelShaderUnusable = true;
                else
                    a.mpPixelShader = new PixelShader(tokens);
            }
            break;
        }
        default: AssertFailed("assignment kind"); return false;
        }
    }
    return true;
}

bool ETTObject::Parse(const uint32_t* description, size_t words) {
    // The shortest header is slot count, a word that is not read, declaration length and technique
    // count.
    if (!description || words < 4) return false;
    const uint32_t* at = description;
    const uint32_t* const end = description + words;
    const uint32_t slots = at[0];
    const uint32_t declarationLength = at[2];
    at += 3;
    // The minus one reserves the technique count: of 10 words, 7 are left here, so the declaration
    // may take 6.
    if (slots == 0 || slots > 256 || declarationLength > static_cast<size_t>(end - at) - 1) return false;
    if (declarationLength > 0) {
        // The declaration ends with its end token.
        if (at[declarationLength - 1] != 0xFFFFFFFFu) return false;
        mpVertexShaderDecl = at;
    }
    mDeclarationLength = declarationLength;
    at += declarationLength;
    const uint32_t techniques = *at++;
    // Every technique takes at least one word, so a count above the words left cannot be met. This
    // also bounds the allocations below.
    if (techniques == 0 || techniques > static_cast<size_t>(end - at)) return false;

    mSlotCount = static_cast<int32_t>(slots);
    mppSelectedTechnique = AllocArray<const ETTTechnique*>(slots, "ETTObject::mppSelectedTechnique");
    mpSelectedTechniqueIndex = AllocArray<int32_t>(slots, "ETT Selected Techinque Indices");
    mpTechniqueValid = AllocArray<uint8_t>(techniques, "ETTObject::mpTechniqueValid");
    mpTechniques = AllocArray<ETTTechnique>(techniques, "ETTObject::mpTechniques");
    if (!mppSelectedTechnique || !mpSelectedTechniqueIndex || !mpTechniqueValid || !mpTechniques) {
        mTechniqueCount = mpTechniques ? techniques : 0;
        return false;
    }
    // Slots without a valid technique have no index (never left unset).
    for (uint32_t s = 0; s < slots; ++s) mpSelectedTechniqueIndex[s] = -1;
    mTechniqueCount = techniques;

    for (uint32_t t = 0; t < techniques; ++t) {
        ETTTechnique& technique = mpTechniques[t];
        if (end - at < 4) return false;
        technique.mSlot = static_cast<int32_t>(at[1]);
        // Added in 64 bits because 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and slip past the
        // bounds test.
        const uint64_t count = uint64_t(at[2]) + at[3];
        at += 4;
        if (count > static_cast<uint64_t>(end - at)) return false;
        technique.mAssignmentCount = static_cast<uint32_t>(count);
        technique.mpAssignments = AllocArray<ETTStateAssignment>(technique.mAssignmentCount,
                                                                 "ETTTechnique::mpStateAssignments");
        if (count && !technique.mpAssignments) return false;
        if (!ParseAssignments(at, end, technique.mAssignmentCount, technique.mpAssignments)) return false;
        if (end - at < 1) return false;
        const uint32_t passes = *at++;
        if (passes > static_cast<size_t>(end - at)) return false;
        technique.mpPasses = AllocArray<ETTPass>(passes, "ZOLT::ETTPass new");
        if (passes && !technique.mpPasses) return false;
        technique.mPassCount = passes;
        for (uint32_t p = 0; p < passes; ++p) {
            ETTPass& pass = technique.mpPasses[p];
            if (end - at < 4) return false;
            // A pass has three assignments beyond its two counts, so counts of 2 and 1 mean 6. The
            // array is therefore never empty, and null below can only mean no memory.
            const uint64_t passCount = uint64_t(at[1]) + at[2] + 3;
            at += 4;
            if (passCount > static_cast<uint64_t>(end - at)) return false;
            pass.mAssignmentCount = static_cast<uint32_t>(passCount);
            pass.mpAssignments = AllocArray<ETTStateAssignment>(pass.mAssignmentCount, "ETTPass::mpStateAssignments");
            if (!pass.mpAssignments) return false;
            if (!ParseAssignments(at, end, pass.mAssignmentCount, pass.mpAssignments)) return false;
        }
        // Validation sends the passes' states, stages and shaders through the caches, so the
        // resets that follow run after each technique, accepted or not.
        mpTechniqueValid[t] = ValidateTechnique(technique) ? 1 : 0;
        GeoPrimState::ResetStateCache();
        TextureStageStates::Reset();
        DeviceStateCache::ClearPixelShader();
        DeviceStateCache::Reset();
    }
    return true;
}

// Technique-level assignments are checked against the capabilities only; the device trial in
// ValidatePass applies just the pass's own.
bool ETTObject::ValidateTechnique(const ETTTechnique& technique) const {
    const D3DCAPS8& caps = ZOLTInternal::EffectCaps();
    for (uint32_t i = 0; i < technique.mAssignmentCount; ++i)
        if (!ValidAssignment(technique.mpAssignments[i], caps)) return false;
    for (uint32_t p = 0; p < technique.mPassCount; ++p)
        if (!ValidatePass(technique, technique.mpPasses[p])) return false;
    return true;
}

bool ETTObject::ValidatePass(const ETTTechnique&, const ETTPass& pass) const {
    const D3DCAPS8& caps = ZOLTInternal::EffectCaps();
    for (uint32_t i = 0; i < pass.mAssignmentCount; ++i)
        if (!ValidAssignment(pass.mpAssignments[i], caps)) return false;
    // Reached only after every capability check has passed. Without a device nothing can be tried,
    // so the pass counts as refused.
    IDirect3DDevice8* device = GetD3DDevice();
    if (!device) return false;
    GeoPrimState state;
    for (uint32_t i = 0; i < pass.mAssignmentCount; ++i) {
        // The p-code's texture slots hold what the last draw bound, possibly
        // a texture of a module freed since; the placeholder below fills
        // every stage instead.
        if (pass.mpAssignments[i].mKind == ETT_TEXTURE) continue;
        ApplyAssignment(pass.mpAssignments[i], &state);
    }
    state.Apply();
    // Every usable stage holds a texture while the device judges the pass.
    uint32_t stages = caps.MaxSimultaneousTextures < 8 ? caps.MaxSimultaneousTextures : 8;
    void* memory = Alloc(sizeof(TAR), "ZOLT::TAR new");
    TAR* placeholder = memory ? new (memory) TAR(GetFallbackShape()) : nullptr;
    for (uint32_t s = 0; s < stages && placeholder; ++s) {
        placeholder->SetStage(s);
        placeholder->Apply();
    }
    DWORD passes = 0;
    const HRESULT result = device->ValidateDevice(&passes);
    // Unbound before the placeholder is destroyed, so no stage is left holding its texture.
    for (uint32_t s = 0; s < stages; ++s) TextureStageCache::UnbindStage(s);
    if (placeholder) {
        placeholder->~TAR();
        Free(placeholder, sizeof(TAR));
    }
    // ValidateDevice reports how many rendering passes the hardware would need; a result of 2 is
    // refused because the effect draws each pass once.
    return result == D3D_OK && passes == 1;
}

// Expects techniques grouped by ascending slot. With slots 0, 0, 1 and only the first technique
// invalid, slot 0 takes index 1 and slot 1 takes index 2. The search for a valid technique does
// not stop at the end of a group, so if both slot 0 entries fail, slot 0 also takes index 2.
void ETTObject::Select() {
    if (!mpSelectedTechniqueIndex || !mppSelectedTechnique) return;
    const int32_t techniques = static_cast<int32_t>(mTechniqueCount);
    int32_t i = 0;
    for (int32_t slot = 0; slot < mSlotCount; ++slot) {
        for (int32_t j = i; j < techniques; ++j) {
            if (!mpTechniqueValid[j]) continue;
            mpSelectedTechniqueIndex[slot] = j;
            mppSelectedTechnique[slot] = &mpTechniques[j];
            break;
        }
        while (i < techniques && mpTechniques[i].mSlot != slot + 1) ++i;
    }
}

int32_t ETTObject::GetTechnique(int32_t slot) const {
    if (slot < 0 || slot >= mSlotCount || !mpSelectedTechniqueIndex) return -1;
    return mpSelectedTechniqueIndex[slot];
}

// Takes an index into the description's techniques, not a slot.
bool ETTObject::IsTechniqueValid(int32_t technique) const {
    return technique >= 0 && static_cast<uint32_t>(technique) < mTechniqueCount && mpTechniqueValid &&
           mpTechniqueValid[technique] != 0;
}

const ETTTechnique* ETTObject::GetSelectedTechnique(int32_t slot) const {
    if (slot < 0 || slot >= mSlotCount || !mppSelectedTechnique) return nullptr;
    return mppSelectedTechnique[slot];
}

// The caller sets mCurrentSlot within the slot count first. State values land in the caller's
// block, which the caller still has to apply.
bool ETTObject::Begin(uint32_t* passCount, GeoPrimState* state) {
    const ETTTechnique* technique = mppSelectedTechnique[mCurrentSlot];
    if (!technique) {
        *passCount = 0;
        return false;
    }
    *passCount = technique->mPassCount;
    for (uint32_t i = 0; i < technique->mAssignmentCount; ++i) {
        const ETTStateAssignment& a = technique->mpAssignments[i];
        if (a.mKind != ETT_STAGE_BLOCK) ApplyAssignment(a, state);
    }
    return true;
}

void ETTObject::Pass(uint32_t pass, GeoPrimState* state) {
    const ETTTechnique* technique = mppSelectedTechnique[mCurrentSlot];
    if (!technique || pass >= technique->mPassCount) return;
    const ETTPass& p = technique->mpPasses[pass];
    // Applied in description order, so of two assignments to the same state the later one wins.
    // Stage blocks do take effect here, unlike in Begin.
    for (uint32_t i = 0; i < p.mAssignmentCount; ++i) ApplyAssignment(p.mpAssignments[i], state);
}

}  // namespace ZOLT
