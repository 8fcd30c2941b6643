// Models: drawable objects of relocatable files (type "Model"). The record is
// file data, relocated in place by the loader, so its layout is fixed: a
// parameter table, a model matrix, bounds, a bounding sphere, switchable
// parts, texture groups, three child lists and a draw list of render-method
// calls. The type constructor checks the record against the image once and
// prepares its draw list; a record it refuses becomes an empty model that
// never draws, so the per-frame code can trust what it walks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cmn/zolt/Matrix4.h"
#include "platform/addr32.h"

namespace ZOLT {

class DynamicLoader;
class TAR;

class Model {
public:
    // 16 bytes; the first word names the entry.
    struct Parameter {
        Addr32<const char> mpName;
        uint32_t mWords[3];
    };
    // The 16-bit word at +2 is non-zero when the part is on.
    struct PartSwitch {
        uint16_t mReserved;
        uint16_t mOn;
    };
    // What FindTextureGroup reports (variant -1 and count 0 when absent).
    struct TextureGroup {
        int32_t mVariant;
        int32_t mCount;
        Addr32<TAR>* mpArrays;
    };
    // Instances drawn by DrawInstances (the caller's own table): per
    // instance an enable word and a variant index, a world matrix, and one
    // element of every stream, copied into the stream's destination first.
    struct Instance {
        uint16_t mEnabled;
        int16_t mVariant;
    };
    struct InstanceStream {
        void* mpDestination;
        const void* mpSource;
        uint32_t mElementSize;
    };
    struct InstanceTable {
        uint32_t mStreamCount;
        const Instance* mpInstances;
        const Matrix4* mpMatrices;
        const InstanceStream* mpStreams;
    };
    enum ChildList : int32_t { kWithParentMatrix = 0, kWithOwnMatrix = 1, kWithParentTimesOwn = 2 };

    // Draw-list header words: a call's low 16 bits (other headers are part
    // switches); the mark compiled lists may carry in bit 28 is ignored.
    static constexpr uint32_t kCallHeader = 0xFFFF;
    static constexpr uint32_t kPreparedBit = 0x10000000;

    // 0 when nothing was drawn (not drawable, or culled with its children).
    int32_t Draw(const Matrix4* world);

    // Each enabled instance of [first, first + count) with its own world
    // matrix and variant: no culling, no children, no patch list.
    void DrawInstances(const InstanceTable& table, uint32_t first, uint32_t count);

    // The part's switch entry (entry i + 1 for the i-th name), or null.
    PartSwitch* FindPart(const char* name);
    // The range of parameters whose names begin with the text; both give
    // ParametersEnd() when no entry has the prefix.
    void FindParameterBegin(const char* text, Parameter** position);
    void FindParameterEnd(const char* text, Parameter** position);
    Parameter* ParametersBegin() const { return mpParameters; }
    Parameter* ParametersEnd() const { return mpParameters.get() + ParameterCount(); }
    uint32_t ParameterCount() const { return mpParameters ? (mParameterCount & 0x0FFFFFFFu) : 0; }

    void SetMatrix(const Matrix4* matrix) { mMatrix.Copy(matrix); }
    Matrix4* GetMatrix() { return &mMatrix; }
    const char* GetName() const { return mpName; }
    uint32_t GetPartCount() const { return mPartCount; }
    int32_t GetVariant() const { return mVariant; }
    bool IsDrawable() const { return mDrawable != 0; }

    // Texture groups: re-point every TAR of a group at another shape.
    TextureGroup FindTextureGroup(const char* name) const;
    void SetTextureGroupShape(const TextureGroup& group, const void* shape);
    void SetTextureShape(const char* groupName, const void* shape);
    // For every group, the shape of the group's name in the (checked) shape
    // file; groups the file lacks are left alone. A null file gives every TAR
    // the fallback shape.
    void ApplyShapeFile(const void* shapeFile);

    // Children. AddChild refuses a model already linked somewhere; finding
    // and removing search the first, the third, then the second list.
    bool AddChild(ChildList list, Model* child);
    Model* FindChild(const char* name) const;
    Model* RemoveChild(const char* name);

    // Morphs. The vertex-stream table (mpVertexStreams) is a count followed
    // by VertexStream entries: a stream's working copy, the bytes of one copy
    // (the variant stride: the untouched copy lies that far before the
    // working one), the distance between elements (0: packed) and the copy's
    // change flag, whose bit 0 asks the render methods to upload it (null:
    // none).
    //
    // Morph data (mpMorphData), 32-bit words: the size in bytes of the whole
    // data (no walk goes past it), the target count, one float weight per
    // target, then per target a block count and that many delta blocks. A
    // block is a MorphBlock header followed by its deltas (count elements of
    // packed components), padded to 4 bytes. Format bits 31-30: components
    // per element (0 meaning 4); bits 29-28: component size, 1 for signed
    // byte deltas to unsigned bytes, 2 for signed 16-bit deltas to signed
    // 16-bit values (both rounded and clamped), 0 for floats; 3 is invalid
    // and ends the walk, as its block has no known length.
    struct VertexStream {
        Addr32<uint8_t> mpData;
        uint32_t mCopyBytes;
        uint32_t mElementStride;
        Addr32<uint32_t> mpChanged;
    };
    struct MorphBlock {
        uint32_t mStream;
        uint32_t mCount;
        uint32_t mOffset;
        uint32_t mFormat;
    };

    // "Morph" adds every target's weighted deltas to the vertex streams,
    // "ClearMorph" restores each stream from its untouched copy. "PreMorph"
    // is announced first and the command itself last; announcing "Morph"
    // has every call of the draw list upload its changed streams. Blocks
    // naming no stream or overrunning one are skipped with a report.
    void MorphCommand(const char* command);
    // A target's weight; an index not below the target count is ignored
    // (reads give 0).
    void SetMorphWeight(uint32_t index, float weight);
    float GetMorphWeight(uint32_t index) const;
    void SetMorphData(void* data) { mpMorphData = static_cast<uint32_t*>(data); }

    // ---- The record (offsets checked below) ----
    Addr32<Parameter> mpParameters;
    uint32_t mParameterCount;  // low 28 bits
    uint32_t mReserved8;
    Matrix4 mMatrix;
    float mBounds[2][4];
    uint32_t mReserved108[8];
    float mSphereCentre[3];
    float mSphereRadius;
    uint32_t mPartCount;
    Addr32<Addr32<const char>> mpPartNames;
    Addr32<Model> mpChildren[3];
    Addr32<Model> mpNext;
    Addr32<const char> mpName;
    Addr32<uint32_t> mpVertexStreams;
    Addr32<uint32_t> mpTextureGroups;
    int32_t mVariant;
    Addr32<PartSwitch> mpPartSwitches;
    int32_t mDrawable;
    Addr32<uint32_t> mpDrawList;
    Addr32<uint32_t> mpPatchList;
    Addr32<uint32_t> mpMorphData;

private:
    void DrawList() const;
    void Announce(const char* command);
    void ApplyMorph();
    void ClearMorph();
    VertexStream* Stream(uint32_t index) const;
    int32_t DrawAt(const Matrix4* world, int32_t depth);
};
static_assert(sizeof(Model) == 216, "a model record is 216 bytes");
static_assert(sizeof(Model::VertexStream) == 16 && sizeof(Model::MorphBlock) == 16, "morph records");
static_assert(offsetof(Model, mMatrix) == 12, "model matrix at 12");
static_assert(offsetof(Model, mBounds) == 76, "bounds vectors at 76");
static_assert(offsetof(Model, mSphereCentre) == 140, "sphere at 140");
static_assert(offsetof(Model, mPartCount) == 156, "part count at 156");
static_assert(offsetof(Model, mpChildren) == 164, "child lists at 164");
static_assert(offsetof(Model, mpVertexStreams) == 184, "vertex streams at 184");
static_assert(offsetof(Model, mpTextureGroups) == 188, "texture groups at 188");
static_assert(offsetof(Model, mpPartSwitches) == 196, "part switches at 196");
static_assert(offsetof(Model, mpDrawList) == 204, "draw list at 204");
static_assert(offsetof(Model, mpMorphData) == 212, "morph data at 212");

// The shape of a 4-character name in a checked shape file: an entry's long
// name when it has 1 to 4 characters, else its directory name without
// trailing blanks. Null when none.
const void* FindShape(const void* shapeFile, const char* name);

// Children nest at most this deep; a deeper (or circular) nesting is cut off.
constexpr int32_t kMaxModelDepth = 16;

}  // namespace ZOLT
