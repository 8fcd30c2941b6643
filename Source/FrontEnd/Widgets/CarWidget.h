// A menu widget showing a car of the car table in a paint, lit by the
// widget's front-end lights, with a mirror image below it at the highest car
// details, and a camera the owning screen zooms (the car selection screen).
#pragma once
#include <cstdint>

#include "Source/FrontEnd/Widgets/ZOLTWidget.h"
#include "gui/GUIStr.h"

class Vehicle;
class WorldLightManager;

class CarWidget : public ZOLTWidget {
public:
    // A zoom takes this many draws per unit of camera depth.
    static constexpr float kZoomSteps = 15.0f;
    static constexpr float kZoomNear = 1.0f;
    static constexpr float kZoomFar = 23.0f;

    explicit CarWidget(GUI* parent);
    ~CarWidget() override;

    GUI_KIND(CarWidget, ZOLTWidget)
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnEnd() override;

    // Loads the car named by mCarName in the paint; the vehicle, or null
    // when the name is empty, not in the car table or the list is full.
    Vehicle* LoadCar(int paint);
    // Releases the vehicle and empties the car name.
    void ReleaseCar();
    // One draw's step of the camera zoom while mZoomActive is set.
    void StepZoom();
    // The sun, ambient colours and three lights for the car, and the car's
    // mirror flag; mirrored for the image below the car.
    void ApplyLights(bool mirrored);

    Vehicle* GetVehicle() const { return mpVehicle; }
    bool HasCar() const { return mpVehicle != nullptr; }

    // The mirror image's pose: the orientation with its second column
    // negated, reflected about the car's lowest point (bottom: the model's
    // lowest y, the negative half height for a model built round its
    // centre), so the image meets the car whatever the model's origin.
    static void MirrorPose(const MATRIX3& orientation, const VECTOR3& position, float bottom,
                           MATRIX3* mirroredOrientation, VECTOR3* mirroredPosition);
    // What ApplyLights gives the light manager, without a car.
    void ApplyLightsTo(WorldLightManager* lights, bool mirrored) const;

    // The car table name of the car shown; the owning screen sets it.
    GUIStr mCarName;

private:
    Vehicle* mpVehicle = nullptr;
};

GUI* QRZ_CreateCarWidget(void* parent);
