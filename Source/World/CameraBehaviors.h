// Camera behaviours: small objects that each rewrite one aspect of a
// camera's view on every update of the camera.
#pragma once
#include "Source/Core/Memory.h"

class CameraView;

class CameraBehavior : public MemObject {
public:
    CameraBehavior() = default;
    virtual ~CameraBehavior() = default;
    CameraBehavior(const CameraBehavior&) = delete;
    CameraBehavior& operator=(const CameraBehavior&) = delete;
    virtual void Update(CameraView* view) = 0;
    // When the camera is shown again.
    virtual void Reset(CameraView*) {}
};
