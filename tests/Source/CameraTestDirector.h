// A camera director whose cameras are plain controllers (no behaviours), one
// per type asked for, so tests can drive the stack and the queries without
// the camera builds.
#pragma once
#include <initializer_list>

#include "Source/View/Camera/CameraDirector.h"
#include "tests/Source/TestHeap.h"

// Made first, so a director that is a fixture's member finds the game heap.
struct GameHeapReady {
    GameHeapReady() { EnsureGameHeap(); }
};

class HandBuiltDirector : private GameHeapReady, public VQCameraDirector {
public:
    explicit HandBuiltDirector(int viewPlayer = 0,
                               std::initializer_list<int> types = {CAM_LOW, CAM_HIGH, CAM_BIRD, CAM_BUMPER, CAM_JUMP,
                                                                   CAM_PAUSE, CAM_MATRIX})
        : GameHeapReady(), VQCameraDirector(viewPlayer) {
        for (int type : types) AddCamera(type);
    }
    CameraController* AddCamera(int type) {
        CameraController* c = type == CAM_MATRIX ? new ("camera controller", CLASS_LEVEL) MatrixCameraController(type)
                                                 : new ("camera controller", CLASS_LEVEL) CameraController(type);
        c->view.owner = this;
        if (!Add(c)) {
            delete c;
            return nullptr;
        }
        return c;
    }
};

// ---- A camera at the start of the demo loop: just inside the outer edge of
// the road, 3 m above it, looking a little way along the loop and down.
#include <cmath>

#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Track/Track.h"
#include "cmn/zolt/Model.h"

inline float DemoLoopCameraRadius(Track* track) {
    float extent = 0.0f;
    for (int k = 0; k < track->CompartmentCount(); ++k)
        if (const ZOLT::Model* model = track->Record(k, 0).model)
            for (int i : {0, 2})
                for (int corner : {0, 1}) extent = std::fmax(extent, std::fabs(model->mBounds[corner][i]));
    return extent * 0.96f;
}

// The view at angle a (turns) round the loop; the lens of the old loop
// camera (60 degrees, 0.5 to 4000 m).
inline void PlaceOnDemoLoop(Track* track, float a, CameraView* view) {
    const float r = DemoLoopCameraRadius(track);
    const float t = a * 6.2831853f;
    VECTOR3 ground{r * std::cos(t), 100.0f, r * std::sin(t)};
    RoadContact contact;
    RoadContact::Clear(&contact);
    const float y = (RoadMesh::GroundHeight(&contact, &ground) ? ground.y : 0.0f) + 3.0f;
    view->eye = VECTOR3{r * std::cos(t), y, r * std::sin(t)};
    view->target = VECTOR3{r * std::cos(t + 0.15f), y - 1.5f, r * std::sin(t + 0.15f)};
    view->up = VECTOR3{0.0f, 1.0f, 0.0f};
    view->fieldOfView = view->baseFieldOfView = 60.0f;
    view->nearPlane = 0.5f;
    view->farPlane = 4000.0f;
}
