// Draw arrays: caller-owned arrays (vertices, indices, matrices, states) bound
// by parameter name to a primitive of a render method, drawn through the
// array's own dynamic model. The world draws sky, track pieces and the map
// with them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cmn/zolt/RenderMethod.h"

namespace ZOLT {

class DynamicModel;
class Matrix4;

class DrawArray {
public:
    static constexpr uint32_t kCapacity = 0x4000;

    DrawArray();
    ~DrawArray();
    DrawArray(const DrawArray&) = delete;
    DrawArray& operator=(const DrawArray&) = delete;
    // Through the library's allocator; null when it has no memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer, size_t size) noexcept;

    // Binds the primitive (its method must be set): one user binding per
    // parameter name. False without memory or without a method.
    bool SetGeoPrim(GeoPrim* primitive);
    // Lists and strips; 0 (nothing), fans and values above 6 are refused.
    bool SetPrimitiveType(uint32_t type);
    // Case-sensitive; -1 when the method has no such parameter.
    int32_t FindParameter(const char* name) const;
    const char* GetParameterName(int32_t index) const;
    bool SetCountParameter(const char* name);
    // Size 0 binds the data into the primitive now; any other size binds it
    // at every draw. A count other than -1 is written into the primitive
    // now and from then on draws leave every count alone.
    bool SetParameter(const char* name, const void* data, int32_t size);
    bool SetParameterByIndex(int32_t index, const void* data, int32_t size, int32_t count);
    void Begin();
    void End();
    // Refused while editing.
    bool Draw(uint32_t count);
    void SetCount(uint32_t count) { mStoredCount = count; }
    uint32_t GetStoredCount() const { return mStoredCount; }
    void SetModelMatrix(const Matrix4* matrix);

    uint32_t GetPrimitiveType() const { return mPrimitiveType; }
    int32_t GetPrimitiveOffset() const { return mPrimitiveOffset; }
    uint32_t GetCapacityLessOffset() const { return mCapacityLessOffset; }
    uint32_t GetLimit() const { return mLimit; }
    uint32_t GetParameterCount() const { return mParameterCount; }
    GeoPrim* GetGeoPrim() const { return mpPrimitive; }
    DynamicModel* GetModel() const { return mpModel; }
    const DrawRecord& GetDrawRecord() const { return mDrawRecord; }
    bool IsEditing() const { return mEditing != 0; }

private:
    struct UserVar {
        const void* mpData;
        int32_t mSize;
    };
    void Bind();

    uint32_t mPrimitiveType = 1;
    DynamicModel* mpModel = nullptr;
    GeoPrim* mpPrimitive = nullptr;
    UserVar* mpUserData = nullptr;  // "mUserVarData"
    uint32_t mParameterCount = 0;
    uint8_t mEditing = 0;
    uint32_t mElementCount = 0;
    uint32_t mCapacity = kCapacity;
    uint32_t mCapacityLessOffset = kCapacity;
    uint32_t mLimit = kCapacity;
    int32_t mCountParameter = -1;
    int32_t mPrimitiveOffset = 0;
    uint8_t mChanged = 1;
    uint8_t mExplicitCounts = 0;
    uint32_t mStoredCount = 0;
    DrawRecord mDrawRecord = {};
};

}  // namespace ZOLT
