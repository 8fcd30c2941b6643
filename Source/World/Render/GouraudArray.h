// A fixed number of coloured points drawn with one call through the library's
// draw arrays and its built-in Gouraud method (fogged, view port matrices):
// the start line and the HUD's map draw with it. Variable arrays are handed
// to the draw array only when they changed, so an unchanged array is not sent
// to the device again.
#pragma once
#include <cstdint>

#include "Source/Core/Memory.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "nixa/math.h"

namespace ZOLT {
class DrawArray;
struct GeoPrim;
}  // namespace ZOLT

class GouraudArray : public MemObject {
public:
    static constexpr int kMaxVariables = 10;
    static constexpr int kNameCapacity = 256;
    // The interleaved vertex: position and ARGB colour.
    static constexpr int kVertexSize = 16;

    // count points (0 up to the draw array's capacity), memory class of the
    // owner, primitive type (ZOLT::PT_...).
    GouraudArray(int count, int memoryClass, int primitiveType);
    virtual ~GouraudArray();
    GouraudArray(const GouraudArray&) = delete;
    GouraudArray& operator=(const GouraudArray&) = delete;

    // Copies the state, keeping this array's primitive type.
    void SetState(const ZOLT::GeoPrimState& state);
    void SetMatrix(const ZOLT::Matrix4& matrix);
    // Nothing without a vertex array or outside 0..count-1.
    void SetVertex(int index, const VECTOR3& position, uint32_t colour);
    // Zeros without a vertex array or outside 0..count-1.
    void GetVertex(int index, VECTOR3* position, uint32_t* colour) const;
    // Hands the changed variable arrays to the draw array.
    void Commit();
    void Draw();
    // The new number of arrays; 0 when all are taken (or out of memory).
    int AddVariable(const char* name, int elementSize, int count);
    // 1-based; 0 when there is none of that name.
    int FindVariable(const char* name) const;

    int GetCount() const { return mCount; }
    int GetPrimitiveType() const { return mPrimitiveType; }
    int GetVariableCount() const { return mVariableCount; }
    const void* GetVariableData(int index) const;  // 1-based
    bool IsVariableChanged(int index) const;       // 1-based
    const ZOLT::GeoPrimState* GetState() const { return mpState; }
    ZOLT::DrawArray* GetDrawArray() const { return mpModel; }
    ZOLT::GeoPrim* GetGeoPrim() const { return mpPrim; }
    // False when the array could not be made (no memory); it then draws nothing.
    bool IsUsable() const { return mpModel && mpPrim && mpState && mpParams; }

private:
    struct Variable {
        char name[kNameCapacity + 1];
        void* data;
        int32_t elementSize;
        int32_t count;
        bool changed;
    };
    struct VertexRecord {
        float x, y, z;
        uint32_t colour;
    };
    static_assert(sizeof(VertexRecord) == kVertexSize, "interleaved vertices are 16 bytes");
    VertexRecord* vertex(int index) const;

    ZOLT::DrawArray* mpModel = nullptr;
    ZOLT::GeoPrim* mpPrim = nullptr;
    uint32_t mPrimSize = 0;
    ZOLT::GeoPrimState* mpState = nullptr;
    int32_t mPrimitiveType;
    int32_t mCount;
    uint32_t mMemoryClass;
    uint32_t* mpParams = nullptr;  // the element count and three zeros
    ZOLT::Matrix4 mMatrix;
    Variable mVariables[kMaxVariables] = {};
    int32_t mVariableCount = 0;
    int32_t mVertexArray = 0;  // 1-based; 0 = none
};
