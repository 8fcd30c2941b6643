#include "Source/FrontEnd/Widgets/CarWidget.h"

#include <cstring>


CarWidget::CarWidget(GUI* parent) : ZOLTWidget(parent) {}

CarWidget::~CarWidget() = default;

int CarWidget::IsKindOfClass(GClassId classId) const {
    return classId == &CarWidget::ClassId ? 1 : ZOLTWidget::IsKindOfClass(classId);
}

int CarWidget::IsKindOf(const char* name) const {
    return name && std::strcmp(name, ClassId()) == 0 ? 1 : ZOLTWidget::IsKindOf(name);
}

void CarWidget::Draw(GDisplayDriver*) {}
GResult CarWidget::OnBegin() { return ZOLTWidget::OnBegin(); }
void CarWidget::OnEnd() { ZOLTWidget::OnEnd(); }
Vehicle* CarWidget::LoadCar(int) { return nullptr; }
void CarWidget::ReleaseCar() { mCarName = GUIStr(); }
void CarWidget::StepZoom() {}
void CarWidget::ApplyLights(bool) {}
void CarWidget::ApplyLightsTo(WorldLightManager*, bool) const {}
void CarWidget::MirrorPose(const MATRIX3& orientation, const VECTOR3& position, float halfHeight, MATRIX3* o,
                           VECTOR3* p) {
    *o = orientation;
    *p = position;
    (void)halfHeight;
}
