// Dynamic models: a model matrix and a growing list of primitives assembled at
// run time, each optionally fed by a draw array of caller-owned data. Every
// draw array owns one, through which it draws.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cmn/zolt/Matrix4.h"

namespace ZOLT {

class DrawArray;
struct GeoPrim;

class DynamicModel {
public:
    DynamicModel();
    ~DynamicModel();
    DynamicModel(const DynamicModel&) = delete;
    DynamicModel& operator=(const DynamicModel&) = delete;
    // Through the library's allocator; null when it has no memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer, size_t size) noexcept;

    // Grows both lists to n entries (never shrinks). False without memory.
    bool Reserve(uint32_t n);
    // Its index, -1 without memory.
    int32_t AddGeoPrim(GeoPrim* primitive);
    void SetMatrix(const Matrix4* matrix) { mMatrix.Copy(matrix); }
    const Matrix4* GetMatrix() const { return &mMatrix; }

    // Publishes the matrices and variant 0, then draws every entry.
    void Draw();
    void DrawPrims();

    // The draw-array family: each makes the entry's draw array when it has
    // none and forwards, answering whether the forwarded call took effect.
    // An entry index out of range is refused.
    bool SetPrimitiveType(uint32_t entry, uint32_t type);
    int32_t FindParameter(uint32_t entry, const char* name);
    bool SetStaticParameter(uint32_t entry, const char* name, const void* data);
    bool SetStaticParameterByIndex(uint32_t entry, int32_t index, const void* data);
    bool SetParameter(uint32_t entry, const char* name, const void* data);
    bool SetParameterByIndex(uint32_t entry, int32_t index, const void* data);
    bool SetCountParameter(uint32_t entry, const char* name);
    bool Begin(uint32_t entry);
    bool End(uint32_t entry);
    bool SetCount(uint32_t entry, uint32_t count);

    uint32_t GetCount() const { return mCount; }
    uint32_t GetCapacity() const { return mCapacity; }
    GeoPrim* GetGeoPrim(uint32_t entry) const { return entry < mCount ? mpGeoPrims[entry] : nullptr; }
    DrawArray* GetDrawArray(uint32_t entry) const { return entry < mCount ? mpDrawArrays[entry] : nullptr; }

private:
    DrawArray* ArrayFor(uint32_t entry);

    Matrix4 mMatrix;
    uint32_t mCapacity = 0;
    uint32_t mCount = 0;
    GeoPrim** mpGeoPrims = nullptr;
    DrawArray** mpDrawArrays = nullptr;
};

}  // namespace ZOLT
