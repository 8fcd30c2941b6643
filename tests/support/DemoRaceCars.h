// The demo track's race view with cars, for tests and benchmarks that draw
// it: the demo cars' data beside the track's, the car subsystems (world
// lights, shadows, vehicles, cars) in the System Manager that
// InstallDemoTrackWorld made, and cars placed on the road ahead of the
// camera of view 0, each a physics-car shell with a body and a rendered car.
// The caller writes the data, starts the graphics, installs the track world,
// loads the track and its stand-in, and tears down with Release.
#pragma once
#include <cmath>
#include <cstring>
#include <string>

#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Render/ShadowManager.h"
#include "nixa/math.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Render/WorldLights.h"
#include "tools/demo/democarini.h"
#include "tools/formats/initext.h"
#include "tools/demo/democar.h"
#include "tools/demo/demotrack.h"

namespace testsupport {

// Cars.ini, each car's files and the shared car shapes under dir/CARS, and
// the static environment map the cars reflect in the demo track's folder
// (the track must have been written), as tools/mkdemo writes them.
inline bool WriteDemoRaceCarData(const std::string& dir, std::string* error) {
    return WriteDemoCars(dir + "/CARS", error) && democar::WriteDemoCarData(dir + "/CARS", error) &&
           democar::WriteStaticEnvMap(dir + "/TRACKS/" + kDemoTrackName, error);
}

class DemoRaceCars {
public:
    static constexpr int kMaxCars = 8;

    // The subsystems, set up for a race (the cars folder "CARS\"). The
    // track's level must have been started.
    void Install() {
        std::strcpy(GetSubsystem<PathSystem>(SLOT_PATH)->mPaths[8], "CARS\\");
        lights = new ("WorldLightManager", CLASS_LEVEL) WorldLightManager();
        gSystemManager->SetSlot(SLOT_WORLDLIGHT, lights);
        shadows = new ("ShadowManager", CLASS_LEVEL) ShadowManager();
        gSystemManager->SetSlot(SLOT_SHADOWS, shadows);
        vehicles = new ("VehicleManager", CLASS_CARS) VehicleManager();
        gSystemManager->SetSlot(SLOT_VEHICLEMANAGER, vehicles);
        cars = new ("CarManager", CLASS_CARS) CarManager();
        gSystemManager->SetSlot(SLOT_CARMANAGER, cars);
        lights->LevelInit();
        shadows->Init();
        shadows->LevelInit();
        vehicles->PostInit();
        vehicles->mFrontEnd = 0;
        vehicles->LevelInit();
    }

    // A car of the table in the slot, on the road `ahead` metres in front of
    // the current camera of view 0's director and `right` metres to its right, facing along the
    // view (towards the camera when `towards`); false when there is no road there or no room.
    bool Place(int slot, int carId, float ahead, float right, bool towards = false) {
        if (slot < 0 || slot >= kMaxCars) return false;
        const VQCameraDirector* director = gCameraDirectors[0];
        CameraView* camera = director ? const_cast<VQCameraDirector*>(director)->GetCurrentView() : nullptr;
        if (!camera) return false;
        VECTOR3 r, u, f;  // simulation frame
        camera->GetBasis(&r, &u, &f);
        VECTOR3 point{camera->eye.x + f.x * ahead + r.x * right, camera->eye.y + 50.0f,
                      camera->eye.z + f.z * ahead + r.z * right};
        NewtonBody& body = bodies[slot];
        body = NewtonBody{};
        RoadContact::Clear(&body.roadContact);
        if (!RoadMesh::GroundHeight(&body.roadContact, &point)) return false;
        body.position = point;
        const float fx = f.x, fz = f.z;
        const float length = std::sqrt(fx * fx + fz * fz);
        if (!(length > 0.0f)) return false;
        const float turn = towards ? -1.0f : 1.0f;
        const float zx = turn * fx / length, zz = turn * fz / length;
        // Rows: right, up, forward (the car's z along the view).
        body.orientation = MATRIX3{{zz, 0, -zx, 0, 1, 0, zx, 0, zz}};
        QVVehicle& car = shells[slot];
        car.mBody = &body;
        car.mSlot = slot;
        car.mVehicle = vehicles->AddVehicle(carId, 0);
        cars->mCars[slot] = &car;
        if (!car.mVehicle) return false;
        // The body's centre is the middle of the car's box: lift it so the
        // wheels stand on the road, as a settled car's do.
        body.position.y += QVVehicle::BodyHalfExtents(car.mVehicle).y;
        return true;
    }

    // The cars out of the car manager (they are this object's), then the
    // subsystems' level ends. The System Manager destroys them.
    void Release() {
        if (cars)
            for (QVVehicle*& car : cars->mCars) car = nullptr;
        for (QVVehicle& car : shells) car.mVehicle = nullptr;
        if (vehicles) vehicles->LevelDeInit();
        if (shadows) shadows->LevelDeInit();
    }

    WorldLightManager* lights = nullptr;
    ShadowManager* shadows = nullptr;
    VehicleManager* vehicles = nullptr;
    CarManager* cars = nullptr;
    NewtonBody bodies[kMaxCars] = {};
    QVVehicle shells[kMaxCars];
};

}  // namespace testsupport
