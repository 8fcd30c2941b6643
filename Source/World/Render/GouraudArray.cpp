/*
 * Keeps an array of coloured vertices in main memory and draws it through a ZOLT draw array. The
 * constructor allocates the draw array, its primitive, state and parameter block, binds them, then
 * adds an index and a vertex variable. SetVertex changes only the memory copy and marks it; Commit
 * hands marked variables to the draw array, and Draw commits before drawing. Variables are
 * numbered from 1, with 0 meaning none, while vertices are numbered from 0.
 */
#include "Source/World/Render/GouraudArray.h"

#include <cstring>
#include <new>

#include "cmn/zolt/BuiltInRenderMethods.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawArray.h"
#include "cmn/zolt/RenderMethod.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/memory.h"

namespace {

constexpr uint32_t kLargeAlign = 0x400;
// A matrix is 16 floats of 4 bytes. The parameter block must hold at least four uint32_t, since
// the constructor writes mpParams[0] to [3].
constexpr int kMatrixBytes = 64;
constexpr int kFogBytes = 16;
constexpr int kParamsBytes = 16;

}  // namespace

// The count is held to 0..kCapacity, so a negative one makes an empty array and a large one is
// cut. MEM_alloc returns raw memory, hence the placement new.
GouraudArray::GouraudArray(int count, int memoryClass, int primitiveType)
    : mPrimitiveType(primitiveType),
      mCount(count < 0 ? 0 : (count > int(ZOLT::DrawArray::kCapacity) ? int(ZOLT::DrawArray::kCapacity) : count)),
      mMemoryClass(uint32_t(memoryClass) | kLargeAlign) {
    mMatrix.SetIdentity();
    if (void* p = MEM_alloc("GouraudArray::mModel", int32_t(sizeof(ZOLT::DrawArray)), mMemoryClass))
        mpModel = ::new (p) ZOLT::DrawArray();
    ZOLT::RenderMethod& method = ZOLT::BuiltInRenderMethods::ImmediateUntextured();
    // The primitive's size depends on how many parameters the render method takes, so it is
    // allocated by bytes and zeroed instead of being constructed as a fixed type.
    mPrimSize = uint32_t(ZOLT::GeoPrim::SizeFor(method.GetParameterCount()));
    if (void* p = MEM_alloc("GouraudArray::mPrim", int32_t(mPrimSize), mMemoryClass)) {
        std::memset(p, 0, mPrimSize);
        mpPrim = static_cast<ZOLT::GeoPrim*>(p);
        mpPrim->mpRenderMethod = &method;
        ZOLT::BuiltInRenderMethods::BindViewPortParameters(mpPrim);
    }
    if (void* p = MEM_alloc("GouraudArray::mPrimState", int32_t(sizeof(ZOLT::GeoPrimState)), mMemoryClass)) {
        mpState = new (p) ZOLT::GeoPrimState();
        mpState->SetPrimitiveType(mPrimitiveType);
    }
    if (void* p = MEM_alloc("GouraudArray::mParams", kParamsBytes, mMemoryClass)) {
        mpParams = static_cast<uint32_t*>(p);
        mpParams[0] = uint32_t(mCount);
        mpParams[1] = mpParams[2] = mpParams[3] = 0;
    }
    // Leaves before anything is bound, as the calls below use these blocks without testing them.
    if (!IsUsable()) {
        ZOLT::Report(0, "ERROR: GouraudArray - no memory for its draw array.\n");
        return;
    }

    mpModel->SetCount(uint32_t(mCount));
    mpModel->SetPrimitiveType(uint32_t(mPrimitiveType));
    mpModel->SetGeoPrim(mpPrim);
    mpModel->Begin();
    mpModel->SetParameter("WVP", &ZOLT::ViewPort::gpModelViewProjectionMatrix, kMatrixBytes);
    mpModel->SetParameter("ModelMatrix", &ZOLT::ViewPort::gpModelMatrix, kMatrixBytes);
    mpModel->SetParameter("ViewMatrix", &ZOLT::ViewPort::gpViewMatrix, kMatrixBytes);
    mpModel->SetParameter("ProjectionMatrix", &ZOLT::ViewPort::gpProjectionMatrix, kMatrixBytes);
    mpModel->SetParameter("FogParams", ZOLT::RenderMethodConstants::gFogParameters, kFogBytes);
    mpModel->SetParameter("Parameters", mpParams, kParamsBytes);
    mpModel->SetCountParameter("Parameters");
    // A state from the start: the method's program never sees an unbound one.
    mpModel->SetParameter("State", mpState, int32_t(sizeof(ZOLT::GeoPrimState)));
    mpModel->End();
    mpModel->SetModelMatrix(&mMatrix);

    // The indices simply count up (0, 1, 2, 3 for four vertices), so vertices are drawn in stored
    // order. Reading mVariables[0] relies on this being the first AddVariable call.
    if (AddVariable("Indices", 2, mCount)) {
        uint16_t* indices = static_cast<uint16_t*>(mVariables[0].data);
        for (int i = 0; i < mCount; ++i) indices[i] = uint16_t(i);
    }
    // The number is stored, not assumed to be 2, because the vertices become variable 1 if the
    // indices could not be added.
    if (AddVariable("InterleavedVertices", kVertexSize, mCount)) mVertexArray = mVariableCount;
}

// The draw array is destroyed first, since it was given pointers to the blocks freed after it.
GouraudArray::~GouraudArray() {
    if (mpModel) {
        mpModel->~DrawArray();
        MEM_free(mpModel);
    }
    if (mpPrim) MEM_free(mpPrim);
    if (mpState) MEM_free(mpState);
    if (mpParams) MEM_free(mpParams);
    for (int i = 0; i < mVariableCount; ++i)
        if (mVariables[i].data) MEM_free(mVariables[i].data);
}

void GouraudArray::SetState(const ZOLT::GeoPrimState& state) {
    if (!IsUsable()) return;
    *mpState = state;
    // The copy above brings the caller's primitive type with it, so the array's own is put back.
    mpState->SetPrimitiveType(mPrimitiveType);
    mpModel->Begin();
    mpModel->SetParameter("State", mpState, int32_t(sizeof(ZOLT::GeoPrimState)));
    mpModel->End();
}

void GouraudArray::SetMatrix(const ZOLT::Matrix4& matrix) {
    mMatrix.Copy(&matrix);
    if (mpModel) mpModel->SetModelMatrix(&mMatrix);
}

// Null for an index outside the array or when there is no vertex variable; SetVertex then does
// nothing and GetVertex returns zeros.
GouraudArray::VertexRecord* GouraudArray::vertex(int index) const {
    if (mVertexArray == 0 || index < 0 || index >= mVariables[mVertexArray - 1].count) return nullptr;
    return static_cast<VertexRecord*>(mVariables[mVertexArray - 1].data) + index;
}

void GouraudArray::SetVertex(int index, const VECTOR3& position, uint32_t colour) {
    VertexRecord* v = vertex(index);
    if (!v) return;
    *v = {position.x, position.y, position.z, colour};
    // One flag covers the whole array, so changing a single vertex makes the next Commit pass all
    // of them.
    mVariables[mVertexArray - 1].changed = true;
}

void GouraudArray::GetVertex(int index, VECTOR3* position, uint32_t* colour) const {
    const VertexRecord* v = vertex(index);
    if (position) *position = v ? VECTOR3{v->x, v->y, v->z} : VECTOR3{0.0f, 0.0f, 0.0f};
    if (colour) *colour = v ? v->colour : 0u;
}

// Begin is called at the first changed variable only, so with no changes the draw array is not
// touched.
void GouraudArray::Commit() {
    if (!IsUsable()) return;
    bool editing = false;
    for (int i = 0; i < mVariableCount; ++i) {
        Variable& v = mVariables[i];
        if (!v.changed) continue;
        if (!editing) mpModel->Begin();
        editing = true;
        mpModel->SetParameterByIndex(mpModel->FindParameter(v.name), v.data, v.elementSize, v.count);
        v.changed = false;
    }
    if (editing) mpModel->End();
}

void GouraudArray::Draw() {
    if (!IsUsable()) return;
    Commit();
    mpModel->Draw(uint32_t(mCount));
}

// Returns the new variable's number, or 0 on failure. New data is zeroed and marked changed, so
// the first Commit passes it on even if nothing was written.
int GouraudArray::AddVariable(const char* name, int elementSize, int count) {
    if (mVariableCount >= kMaxVariables || !name || elementSize <= 0 || count < 0) return 0;
    // Multiplied in 64 bits so the limit test sees the true size: 16 * 200,000,000 = 3,200,000,000
    // exceeds INT32_MAX and is refused.
    const int64_t bytes = int64_t(elementSize) * count;
    if (bytes > INT32_MAX) return 0;
    // An empty variable still gets one byte, so a null pointer can only mean a failed allocation.
    void* data = MEM_alloc("GouraudArray:mVars", int32_t(bytes > 0 ? bytes : 1), mMemoryClass);
    if (!data) return 0;
    std::memset(data, 0, size_t(bytes > 0 ? bytes : 1));
    Variable& v = mVariables[mVariableCount];
    std::strncpy(v.name, name, kNameCapacity);
    // strncpy writes no terminator when the name fills the space.
    v.name[kNameCapacity] = '\0';
    v.data = data;
    v.elementSize = elementSize;
    v.count = count;
    v.changed = true;
    return ++mVariableCount;
}

// AddVariable accepts a name twice; the search then finds the earlier one.
int GouraudArray::FindVariable(const char* name) const {
    if (!name) return 0;
    for (int i = 0; i < mVariableCount; ++i)
        if (std::strcmp(mVariables[i].name, name) == 0) return i + 1;
    return 0;
}

const void* GouraudArray::GetVariableData(int index) const {
    return (index >= 1 && index <= mVariableCount) ? mVariables[index - 1].data : nullptr;
}

bool GouraudArray::IsVariableChanged(int index) const {
    return index >= 1 && index <= mVariableCount && mVariables[index - 1].changed;
}
