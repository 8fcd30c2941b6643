// A camera: its view plus up to six behaviours that rewrite the view once
// per update, and the array of a director's cameras.
#pragma once
#include <cstdint>

#include "Source/Core/Memory.h"
#include "Source/World/Render/CameraView.h"

class CameraBehavior;

// Behaviour slots, run in this order.
enum CameraBehaviorSlot {
    kBehaviorPosition = 0,
    kBehaviorLookAt = 1,
    kBehaviorFieldOfView = 2,
    kBehaviorClip = 3,
    kBehaviorUpVector = 4,
    kBehaviorTransformation = 5,
    kBehaviorSlots = 6,
};

class CameraController : public MemObject {
public:
    CameraController() = default;
    explicit CameraController(int cameraType);
    // Destroys the behaviours it owns.
    virtual ~CameraController();
    CameraController(const CameraController&) = delete;
    CameraController& operator=(const CameraController&) = delete;

    virtual void OnActivate() {}
    virtual void OnDeactivate() {}
    // Each behaviour's update on the view, slots 0 to 5.
    virtual void Update();
    // Each behaviour's reset on the view, slots 0 to 5.
    void ResetBehaviors();

    CameraView view;
    CameraBehavior* behaviors[kBehaviorSlots] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    int32_t type = -1;
};

// The matrix camera stops the simulation and the sound while it is shown.
class MatrixCameraController : public CameraController {
public:
    using CameraController::CameraController;
    void OnActivate() override;
    void OnDeactivate() override;
    void Update() override;
};

// A director's cameras; the active ones stand first. It does not own them.
class CameraControllerArray : public MemObject {
public:
    CameraControllerArray() = default;
    explicit CameraControllerArray(int capacity);
    virtual ~CameraControllerArray();
    CameraControllerArray(const CameraControllerArray&) = delete;
    CameraControllerArray& operator=(const CameraControllerArray&) = delete;

    // The director's slots.
    virtual void Update() = 0;
    virtual CameraView* GetCurrentView() = 0;
    virtual void BuildCameras() = 0;
    virtual void DestroyCameras() = 0;

    // Allocates the place for this many controllers (once).
    void Init(int capacity);
    // Appends; a full array (or a null controller) is refused with a report.
    bool Add(CameraController* controller);
    CameraController* FindController(int type) const;
    // Activates the camera of the type (reset behaviours) unless active;
    // false with a report when no camera of the type is here.
    bool Push(int type);
    // Deactivates the camera of the type when it is active.
    void Pop(int type);
    void DeactivateAll();
    // Takes the first camera of the type out of the array; null when none.
    CameraController* RemoveByType(int type);
    void Activate(CameraController* controller);
    void Deactivate(CameraController* controller);
    bool Remove(CameraController* controller);
    void UpdateActive();

    int GetCount() const { return mCount; }
    int GetCapacity() const { return mCapacity; }
    int GetActiveCount() const { return mActiveCount; }
    CameraController* GetController(int i) const { return (i >= 0 && i < mCount) ? mControllers[i] : nullptr; }
    bool IsActive(const CameraController* controller) const;

protected:
    int indexOf(const CameraController* controller) const;
    void swap(int a, int b);

    CameraController** mControllers = nullptr;
    int32_t mCount = 0;
    int32_t mCapacity = 0;
    int32_t mActiveCount = 0;
};
