// Draw arrays: user bindings of a primitive's parameters, drawn through the
// array's own dynamic model.
#include "cmn/zolt/DrawArray.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicModel.h"

namespace ZOLT {

// Being noexcept, a null result makes the new expression skip the constructor and yield null
// instead of constructing on no memory.
void* DrawArray::operator new(size_t size) noexcept { return Alloc(size, "ZOLT::DrawArray new"); }
void DrawArray::operator delete(void* pointer, size_t size) noexcept { Free(pointer, size); }

// Without a model the object still exists but is inert: SetGeoPrim and Draw return false and
// SetModelMatrix does nothing.
DrawArray::DrawArray() : mpModel(new DynamicModel) {
    if (!mpModel) Report(0, "ERROR: DrawArray - no memory for its dynamic model.\n");
}

DrawArray::~DrawArray() {
    End();
    // The size is rebuilt from mParameterCount, so that count must always match the allocated
    // array.
    if (mpUserData) Free(mpUserData, sizeof(UserVar) * mParameterCount);
    delete mpModel;
}

bool DrawArray::SetGeoPrim(GeoPrim* primitive) {
    if (!primitive || !primitive->mpRenderMethod || !mpModel) return false;
    // Done before the old bindings are dropped, so a refusal by the model leaves the previous
    // primitive and its bindings in use.
    if (mpModel->AddGeoPrim(primitive) < 0) return false;
    if (mpUserData) Free(mpUserData, sizeof(UserVar) * mParameterCount);
    mpUserData = nullptr;
    // Stays 0 until the new array is filled; if its allocation fails, every parameter index is
    // refused and none reaches the null array.
    mParameterCount = 0;
    mpPrimitive = primitive;
    const uint32_t count = primitive->mpRenderMethod->GetParameterCount();
    if (count) {
        mpUserData = static_cast<UserVar*>(Alloc(sizeof(UserVar) * count, "mUserVarData"));
        if (!mpUserData) return false;
        for (uint32_t i = 0; i < count; ++i) mpUserData[i] = {nullptr, 0};
    }
    mParameterCount = count;
    return true;
}

bool DrawArray::SetPrimitiveType(uint32_t type) {
    int32_t offset;
    // The offset is how many more vertices than primitives a strip needs: 10 vertices make 9 lines
    // or 8 triangles. For type 5 the capacity less offset is 16384 - 2 = 16382. A refused type
    // leaves the earlier settings untouched.
    switch (type) {
        case 1:  // point list
        case 2:  // line list
        case 4:  // triangle list
            offset = 0;
            break;
        case 3:  // line strip
            offset = 1;
            break;
        case 5:  // triangle strip
            offset = 2;
            break;
        default:  // nothing, fans, unknown
            return false;
    }
    mPrimitiveType = type;
    mPrimitiveOffset = offset;
    mCapacity = kCapacity;
    mCapacityLessOffset = kCapacity - uint32_t(offset);
    return true;
}

// The index found in the name table also selects the entry in the user data and in the primitive's
// Params(). With duplicate names the first wins.
int32_t DrawArray::FindParameter(const char* name) const {
    if (!name || !mpPrimitive) return -1;
    const Addr32<const char>* names = mpPrimitive->mpRenderMethod->mpParameterNames;
    for (uint32_t i = 0; i < mParameterCount; ++i)
        if (strcmp(names[i], name) == 0) return int32_t(i);
    return -1;
}

const char* DrawArray::GetParameterName(int32_t index) const {
    if (!mpPrimitive || index < 0 || uint32_t(index) >= mParameterCount) return nullptr;
    return mpPrimitive->mpRenderMethod->mpParameterNames.get()[index];
}

bool DrawArray::SetCountParameter(const char* name) {
    const int32_t index = FindParameter(name);
    if (index < 0) return false;
    mCountParameter = index;
    return true;
}

bool DrawArray::SetParameter(const char* name, const void* data, int32_t size) {
    return SetParameterByIndex(FindParameter(name), data, size, -1);
}

bool DrawArray::SetParameterByIndex(int32_t index, const void* data, int32_t size, int32_t count) {
    // Only indexes of the method's parameters: the user data has no more.
    if (index < 0 || uint32_t(index) >= mParameterCount) return false;
    // Only the pointer is kept, so the caller's data must stay alive and in place for as long as
    // draws use it.
    mpUserData[index] = {data, size};
    GeoPrimParam& param = mpPrimitive->Params()[index];
    if (size == 0) {
        param.mpData = const_cast<void*>(data);
        param.mCount = 1;
    }
    // Comes after the size 0 case so that an explicit count replaces the 1 written there.
    if (count != -1) {
        mExplicitCounts = 1;
        param.mCount = uint32_t(count);
    }
    return true;
}

void DrawArray::Begin() {
    mEditing = 1;
    mChanged = 1;
}

void DrawArray::End() { mEditing = 0; }

void DrawArray::SetModelMatrix(const Matrix4* matrix) {
    if (mpModel) mpModel->SetMatrix(matrix);
}

// Parameters the caller never bound keep what the primitive holds: a null
// pointer there would reach the program.
void DrawArray::Bind() {
    // Counts above the capacity are clamped: a draw of 20000 elements goes out as 16384.
    const uint32_t b = std::min(mElementCount, mCapacity);
    GeoPrimParam* params = mpPrimitive->Params();
    for (uint32_t i = 0; i < mParameterCount; ++i) {
        if (!mpUserData[i].mpData) continue;
        params[i].mpData = const_cast<void*>(mpUserData[i].mpData);
        if (!mExplicitCounts) params[i].mCount = b;
    }
    if (mCountParameter >= 0) {
        // Runs after the loop, so the record replaces anything the user bound to this parameter.
        // The primitive receives the address of a member, which ties it to this object's lifetime.
        // The last word is 0 on the first draw after Begin and 1 on repeats.
        mDrawRecord = {b, b, 0, mChanged ? 0u : 1u};
        params[mCountParameter].mpData = &mDrawRecord;
        params[mCountParameter].mCount = 1;
    }
}

bool DrawArray::Draw(uint32_t count) {
    if (mEditing || !mpPrimitive || !mpModel) return false;
    mElementCount = count;
    Bind();
    mpModel->Draw();
    // Cleared only after Bind has put the flag into the record; a refused draw leaves it set for
    // the next one.
    mChanged = 0;
    return true;
}

}  // namespace ZOLT
