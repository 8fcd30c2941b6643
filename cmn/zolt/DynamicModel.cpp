// Dynamic models: primitive lists drawn with one model matrix.
#include "cmn/zolt/DynamicModel.h"

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawArray.h"
#include "cmn/zolt/PcodeContext.h"
#include "cmn/zolt/RenderMethod.h"
#include "cmn/zolt/Viewport.h"

namespace ZOLT {

// Being noexcept, a null from Alloc makes the new expression yield null without running the
// constructor, so callers must test the result.
void* DynamicModel::operator new(size_t size) noexcept { return Alloc(size, "ZOLT::DynamicModel new"); }
void DynamicModel::operator delete(void* pointer, size_t size) noexcept { Free(pointer, size); }

DynamicModel::DynamicModel() { mMatrix.SetIdentity(); }

DynamicModel::~DynamicModel() {
    // Both lists are freed by mCapacity, the size they were allocated with, not by mCount. The
    // DrawArrays belong to the model, since ArrayFor makes them, and are deleted; the GeoPrims are
    // only pointed to and stay with their owner.
    if (mpGeoPrims) Free(mpGeoPrims, sizeof(GeoPrim*) * mCapacity);
    if (mpDrawArrays) {
        for (uint32_t i = 0; i < mCount; ++i) delete mpDrawArrays[i];
        Free(mpDrawArrays, sizeof(DrawArray*) * mCapacity);
    }
}

// Grows both lists together, so one index serves both. The old lists are let go only once both new
// ones exist; a failed allocation therefore leaves the model as it was. It never shrinks and
// doesn't change mCount.
bool DynamicModel::Reserve(uint32_t n) {
    if (mCapacity >= n) return true;
    auto** prims = static_cast<GeoPrim**>(Alloc(sizeof(GeoPrim*) * n, "Dynamic Model Geoprim list"));
    auto** arrays = static_cast<DrawArray**>(Alloc(sizeof(DrawArray*) * n, "Dynamic Model DrawArray list"));
    if (!prims || !arrays) {
        if (prims) Free(prims, sizeof(GeoPrim*) * n);
        if (arrays) Free(arrays, sizeof(DrawArray*) * n);
        Report(0, "ERROR: DynamicModel - no memory for %u entries.\n", unsigned(n));
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        prims[i] = i < mCount ? mpGeoPrims[i] : nullptr;
        arrays[i] = i < mCount ? mpDrawArrays[i] : nullptr;
    }
    if (mpGeoPrims) Free(mpGeoPrims, sizeof(GeoPrim*) * mCapacity);
    if (mpDrawArrays) Free(mpDrawArrays, sizeof(DrawArray*) * mCapacity);
    mpGeoPrims = prims;
    mpDrawArrays = arrays;
    mCapacity = n;
    return true;
}

int32_t DynamicModel::AddGeoPrim(GeoPrim* primitive) {
    // Capacity goes 0, 16, 32 and so on: the 17th entry finds mCount == mCapacity == 16 and
    // reserves 32. After Reserve(5), the sixth entry raises it to 16.
    if (mCount == mCapacity && !Reserve(mCapacity < 16 ? 16 : mCapacity * 2)) return -1;
    mpGeoPrims[mCount] = primitive;
    mpDrawArrays[mCount] = nullptr;
    // The index returned is the entry number the other methods take; entries are never removed, so
    // it stays valid.
    return int32_t(mCount++);
}

// The global matrices and the variant index are set before DrawPrims, which sets none of them
// itself; calling DrawPrims directly uses whatever they hold.
void DynamicModel::Draw() {
    ViewPort::gpModelMatrix.Copy(&mMatrix);
    mMatrix.Multiply(&ViewPort::gpViewMatrix, &ViewPort::gpModelViewMatrix);
    mMatrix.Multiply(&ViewPort::gpViewProjectionMatrix, &ViewPort::gpModelViewProjectionMatrix);
    ZOLTInternal::SetVariantIndex(0);
    DrawPrims();
}

void DynamicModel::DrawPrims() {
    for (uint32_t i = 0; i < mCount; ++i) {
        // A DrawArray takes the place of its entry's GeoPrim, so an entry is drawn one way or the
        // other, and one with neither is skipped.
        if (DrawArray* array = mpDrawArrays[i]) {
            array->SetModelMatrix(&mMatrix);
            array->Draw(array->GetStoredCount());
        } else if (GeoPrim* primitive = mpGeoPrims[i]) {
            primitive->mpRenderMethod->Execute(primitive);
        }
    }
}

// Makes the entry's DrawArray on first use. Even a mere FindParameter thus switches that entry to
// the DrawArray path in DrawPrims for good.
DrawArray* DynamicModel::ArrayFor(uint32_t entry) {
    if (entry >= mCount) return nullptr;
    if (!mpDrawArrays[entry]) {
        DrawArray* array = new DrawArray;
        if (!array) return nullptr;
        // The array is stored only after it accepts the primitive; on failure the slot stays null,
        // so the entry still draws directly and a later call tries again.
        if (!array->SetGeoPrim(mpGeoPrims[entry])) {
            delete array;
            return nullptr;
        }
        mpDrawArrays[entry] = array;
    }
    return mpDrawArrays[entry];
}

bool DynamicModel::SetPrimitiveType(uint32_t entry, uint32_t type) {
    DrawArray* a = ArrayFor(entry);
    return a && a->SetPrimitiveType(type);
}
int32_t DynamicModel::FindParameter(uint32_t entry, const char* name) {
    DrawArray* a = ArrayFor(entry);
    return a ? a->FindParameter(name) : -1;
}
// Differs from SetParameter only in the last argument, 0 here and -1 there; the ByIndex pair
// differs likewise in its third.
bool DynamicModel::SetStaticParameter(uint32_t entry, const char* name, const void* data) {
    DrawArray* a = ArrayFor(entry);
    return a && a->SetParameter(name, data, 0);
}
bool DynamicModel::SetStaticParameterByIndex(uint32_t entry, int32_t index, const void* data) {
    DrawArray* a = ArrayFor(entry);
    return a && a->SetParameterByIndex(index, data, 0, -1);
}
bool DynamicModel::SetParameter(uint32_t entry, const char* name, const void* data) {
    DrawArray* a = ArrayFor(entry);
    return a && a->SetParameter(name, data, -1);
}
bool DynamicModel::SetParameterByIndex(uint32_t entry, int32_t index, const void* data) {
    DrawArray* a = ArrayFor(entry);
    return a && a->SetParameterByIndex(index, data, -1, -1);
}
bool DynamicModel::SetCountParameter(uint32_t entry, const char* name) {
    DrawArray* a = ArrayFor(entry);
    return a && a->SetCountParameter(name);
}
// True means only that the entry has a DrawArray, as in End and SetCount.
bool DynamicModel::Begin(uint32_t entry) {
    DrawArray* a = ArrayFor(entry);
    if (a) a->Begin();
    return a != nullptr;
}
bool DynamicModel::End(uint32_t entry) {
    DrawArray* a = ArrayFor(entry);
    if (a) a->End();
    return a != nullptr;
}
bool DynamicModel::SetCount(uint32_t entry, uint32_t count) {
    DrawArray* a = ArrayFor(entry);
    if (a) a->SetCount(count);
    return a != nullptr;
}

}  // namespace ZOLT
