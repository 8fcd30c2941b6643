// Placeholder until the camera builds and behaviours land: every camera is a
// plain controller without behaviours, so the director, the camera system
// and the frame can be used; nothing here is kept once the builds exist.
#include <initializer_list>
#include "Source/World/CameraDirector.h"
int GetViewLayout() { return 0; }
void VQCameraDirector::BuildCameras() {
    for (int t : {1, 2, 0, 3, 8, 9, 4, 6}) {
        CameraController* c = t == 9 ? new ("camera controller", CLASS_LEVEL) MatrixCameraController(t)
                                     : new ("camera controller", CLASS_LEVEL) CameraController(t);
        c->view.owner = this;
        Add(c);
    }
}
void VQCameraDirector::BuildFrontEndCamera() {
    CameraController* c = new ("camera controller", CLASS_LEVEL) CameraController(10);
    c->view.owner = this;
    Add(c);
    PushCamera(10);
}
void VQCameraDirector::TargetLowCamera(QVVehicle*) {}
void VQCameraDirector::TargetHighCamera(QVVehicle*) {}
void VQCameraDirector::TargetBirdCamera(QVVehicle*) {}
void VQCameraDirector::TargetBumperCamera(QVVehicle*) {}
void VQCameraDirector::TargetPauseCamera(QVVehicle*) {}
void VQCameraDirector::TargetMatrixCamera(QVVehicle*) {}
void VQCameraDirector::TargetJumpCamera(QVVehicle*) {}
void VQCameraDirector::ShakeChaseCamera(const VECTOR3*, float) {}
void VQCameraDirector::ArmMatrixCamera(int, int) {}
void VQCameraDirector::AttachActorCamera(Actor*) {}
void VQCameraDirector::ApplyViewLayout() {}
