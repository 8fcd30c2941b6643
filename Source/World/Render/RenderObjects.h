// Stencil marking (each pixel drawn once while it is on: overlapping shadows
// darken a pixel only once) and lists of placed models from a linked render
// module, drawn when in view, the translucent ones through the translucent
// queue.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/Core/Memory.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/Translucent.h"
#include "cmn/zolt/Matrix4.h"
#include "nixa/math.h"

namespace ZOLT {
class DynamicLoader;
class Model;
}  // namespace ZOLT

// Draws a pixel only where its stencil value is not yet v, and sets it to v.
void SetStencilMarking(uint32_t value);
void ClearStencilMarking();

class RenderObject : public TranslucentObject, public MemObject {
public:
    static constexpr int kNameCapacity = 11;

    void Draw() override;
    float ViewDistance(ZOLT::Viewport* viewport) override;
    const VECTOR3* GetPosition() const { return &mPosition; }
    bool IsTranslucent() const { return mName[0] == 'A'; }

    uint8_t mFlags[2] = {0, 0};
    VECTOR3 mPosition = {0.0f, 0.0f, 0.0f};
    VECTOR3 mBoxMin = {0.0f, 0.0f, 0.0f};
    VECTOR3 mBoxMax = {0.0f, 0.0f, 0.0f};
    ZOLT::Matrix4 mMatrix;
    ZOLT::Model* mModel = nullptr;
    char mName[kNameCapacity + 1] = "";
};

// The render modules' look-ups the list uses by default.
ZOLT::Model* FirstRenderModuleModel(const ZOLT::DynamicLoader* loader);
ZOLT::Model* FindRenderModuleModel(const ZOLT::DynamicLoader* loader, const char* name);

// The shadow manager's view box test (ShadowManager.h).
int IsBoxInView(const VECTOR3* min, const VECTOR3* max);

// What the list uses of the render modules and the shadows (tests put their
// own in).
struct RenderObjectNeighbours {
    // The module's first model.
    ZOLT::Model* (*firstModel)(const ZOLT::DynamicLoader* loader) = FirstRenderModuleModel;
    // The first model whose symbol name contains the name.
    ZOLT::Model* (*findModel)(const ZOLT::DynamicLoader* loader, const char* name) = FindRenderModuleModel;
    // Sets up a track model's render states (those the module holds).
    void (*setupTrackModelStates)(ZOLT::Model* model, const ModuleExtent* extent) = SetupTrackModelStates;
    // 0 outside the current view, 1 or 2 in it.
    int (*isBoxInView)(const VECTOR3* min, const VECTOR3* max) = IsBoxInView;
};
RenderObjectNeighbours& GetRenderObjectNeighbours();

class RenderObjectList {
public:
    // The placement table: the object count in its fourth word, then from
    // byte 24 one 116-byte entry per object (name, world matrix from word 4,
    // position in words 19-21, box corners in words 22-24 and 25-27).
    static constexpr size_t kHeaderBytes = 24;
    static constexpr size_t kEntryBytes = 116;

    // Builds the objects of the module (its loader and image); a table whose
    // count does not fit its size gives an empty list (reported). The models'
    // state inputs are written only where the module holds them.
    RenderObjectList(const ModuleExtent& module, const void* table, size_t tableSize);
    ~RenderObjectList() { Release(); }
    RenderObjectList(const RenderObjectList&) = delete;
    RenderObjectList& operator=(const RenderObjectList&) = delete;

    void Release();
    // Draws the opaque objects in view and queues the translucent ones.
    void DrawAll();
    // Queues every object in view.
    void QueueAll();
    // Every "State" input of every model that the module holds: alpha
    // blended, alpha tested against 0 (128 when cutOut).
    void SetAlphaStates(bool cutOut);

    int GetCount() const { return mCount; }
    RenderObject* GetObject(int index) const { return (index >= 0 && index < mCount) ? &mObjects[index] : nullptr; }

private:
    bool inView(const RenderObject& object) const;

    RenderObject* mObjects = nullptr;
    int32_t mCount = 0;
    ModuleExtent mModule;
};
