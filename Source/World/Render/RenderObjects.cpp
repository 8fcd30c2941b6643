/*
 * Places models from a linked render module according to a placement table and draws those in
 * view; it also switches the stencil marking that shadows use. The list constructor checks the
 * table, looks up a model for each entry and copies its matrix and box, after which DrawAll and
 * QueueAll test the box and draw or queue the object. Look-ups, state setup and the view test go
 * through one shared table of function pointers. The objects point into the module, so its loader
 * and image must outlive the list.
 */
#include "Source/World/Render/RenderObjects.h"

#include <cstring>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "platform/littleendian.h"

namespace {

// Any entry may be null: without a finder objects get no model, and without the view test
// everything counts as in view.
RenderObjectNeighbours gNeighbours;

// Stencil operations and compare functions as the device numbers them.
constexpr uint32_t kStencilKeep = 1;
constexpr uint32_t kStencilReplace = 3;
constexpr uint32_t kCompareNotEqual = 6;

constexpr uint8_t kCutOutAlpha = 128;

float word(const uint8_t* entry, int index) { return le::F32(entry + index * 4); }

VECTOR3 vector(const uint8_t* entry, int firstWord) {
    return {word(entry, firstWord), word(entry, firstWord + 1), word(entry, firstWord + 2)};
}

}  // namespace

void SetStencilMarking(uint32_t value) {
    RenderContext* context = ZOLT::GetRenderContext();
    if (!context) return;
    context->SetStencilZFail(kStencilKeep);
    context->SetStencilPass(kStencilReplace);
    context->SetStencilFail(kStencilKeep);
    context->SetStencilFunc(kCompareNotEqual);
    context->SetStencilRef(value);
    // Comparing and writing touch only the bits of value. With value 4, a pixel holding 3 passes
    // (3 & 4 is 0) and becomes 7; the next draw finds 7 & 4 equal to 4 and skips it.
    context->SetStencilMask(value);
    context->SetStencilWriteMask(value);
    context->SetStencilEnable(true);
}

void ClearStencilMarking() {
    if (RenderContext* context = ZOLT::GetRenderContext()) context->SetStencilEnable(false);
}

// ---- Render objects ----------------------------------------------------------------------

void RenderObject::Draw() {
    if (mModel) mModel->Draw(&mMatrix);
}

float RenderObject::ViewDistance(ZOLT::Viewport* viewport) {
    if (!viewport) return 0.0f;
    const float* m = viewport->GetViewMatrix()->m;
    // Depth along the view axis, not straight-line distance. The camera looks down negative z,
    // hence the minus: with an unrotated view and m[14] at -10, an object at the origin gives 10.
    return -(mPosition.x * m[2] + mPosition.y * m[6] + mPosition.z * m[10] + m[14]);
}

RenderObjectNeighbours& GetRenderObjectNeighbours() { return gNeighbours; }

ZOLT::Model* FirstRenderModuleModel(const ZOLT::DynamicLoader* loader) {
    ModelSymbol symbol;
    FirstModelSymbol(&symbol, loader);
    return symbol.model;
}

ZOLT::Model* FindRenderModuleModel(const ZOLT::DynamicLoader* loader, const char* name) {
    ModelSymbol symbol;
    FindModelSymbol(&symbol, loader, name, false);
    return symbol.model;
}

RenderObjectList::RenderObjectList(const ModuleExtent& module, const void* table, size_t tableSize)
    : mModule(module) {
    const ZOLT::DynamicLoader* loader = module.loader;
    if (!table || tableSize < kHeaderBytes) {
        if (table) ZOLT::Report(0, "ERROR: render object table of %zu bytes is too short.\n", tableSize);
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(table);
    int32_t count;
    std::memcpy(&count, bytes + 12, 4);
    // The size check above keeps the subtraction from wrapping. A 256-byte table leaves 232 bytes,
    // room for two entries, so a count of 3 (348 bytes) is refused.
    if (count < 0 || uint64_t(count) * kEntryBytes > tableSize - kHeaderBytes) {
        ZOLT::Report(0, "ERROR: render object table: %d objects do not fit its %zu bytes.\n", count, tableSize);
        return;
    }
    if (count == 0) return;
    mObjects = new ("renderobject list", CLASS_LEVEL) RenderObject[size_t(count)];
    if (!mObjects) return;
    mCount = count;
    for (int i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + kHeaderBytes + size_t(i) * kEntryBytes;
        RenderObject& o = mObjects[i];
        // Names that do not fit are cut.
        std::memcpy(o.mName, entry, RenderObject::kNameCapacity);
        o.mName[RenderObject::kNameCapacity] = '\0';
        // A lone object takes the module's first model whatever its name says; otherwise a symbol
        // containing the name is enough, so a cut name can still match. An object without a model
        // stays in the list and draws nothing.
        if (count == 1) o.mModel = gNeighbours.firstModel ? gNeighbours.firstModel(loader) : nullptr;
        else o.mModel = gNeighbours.findModel ? gNeighbours.findModel(loader, o.mName) : nullptr;
        if (o.mModel && gNeighbours.setupTrackModelStates) gNeighbours.setupTrackModelStates(o.mModel, &mModule);
        std::memcpy(o.mMatrix.m, entry + 12, sizeof o.mMatrix.m);
        o.mPosition = vector(entry, 19);
        o.mBoxMin = vector(entry, 22);
        o.mBoxMax = vector(entry, 25);
        o.mFlags[0] = o.mFlags[1] = 0;
    }
}

// The models belong to the module and are not freed. Objects handed to the translucent queue must
// be drawn before this runs, since the queue was given their addresses.
void RenderObjectList::Release() {
    delete[] mObjects;
    mObjects = nullptr;
    mCount = 0;
}

bool RenderObjectList::inView(const RenderObject& o) const {
    if (!gNeighbours.isBoxInView) return true;
    const int answer = gNeighbours.isBoxInView(&o.mBoxMin, &o.mBoxMax);
    return answer == 1 || answer == 2;
}

void RenderObjectList::DrawAll() {
    for (int i = 0; i < mCount; ++i) {
        RenderObject& o = mObjects[i];
        if (!inView(o)) continue;
        if (o.IsTranslucent()) AddTranslucent(&o);
        else o.Draw();
    }
}

void RenderObjectList::QueueAll() {
    for (int i = 0; i < mCount; ++i)
        if (inView(mObjects[i])) AddTranslucent(&mObjects[i]);
}

void RenderObjectList::SetAlphaStates(bool cutOut) {
    for (int i = 0; i < mCount; ++i) {
        ZOLT::Model* model = mObjects[i].mModel;
        if (!model) continue;
        ZOLT::Model::Parameter *p = nullptr, *end = nullptr;
        model->FindParameterBegin("State", &p);
        model->FindParameterEnd("State", &end);
        for (; p != end; ++p) {
            // The range may hold other names between the first and the last state.
            if (!p->mpName || std::strncmp(p->mpName, "State", 5) != 0) continue;
            // The address comes from the module's data, so it is checked against the image and the
            // loader's objects before anything is written through it.
            auto* state = reinterpret_cast<ZOLT::GeoPrimState*>(uintptr_t(p->mWords[1]));
            if (!state || !ModuleHolds(&mModule, state, sizeof *state, "ZOLT::GeoPrimState")) continue;
            state->SetAlphaBlendMode(ZOLT::ABM_BLEND);
            state->SetTransparencyMethod(ZOLT::TM_ALPHA);
            state->SetAlphaTestEnable(1);
            state->SetAlphaTestMethod(ZOLT::CMP_GREATER);
            // The test is "greater", so the reference itself fails: 128 drops alpha 0 to 128,
            // while 0 drops only fully transparent pixels.
            state->SetAlphaCompareValue(cutOut ? kCutOutAlpha : 0);
        }
    }
}
