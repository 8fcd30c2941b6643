#include "Source/FrontEnd/Widgets/TreeWidget.h"

#include <cstdio>
#include <cstring>


TreeWidget::TreeWidget(GUI* parent) : ActorWidget(parent) { mActorName = GUIStr("EventTree2"); }

TreeWidget::~TreeWidget() = default;

int TreeWidget::IsKindOfClass(GClassId classId) const {
    return classId == &TreeWidget::ClassId ? 1 : ActorWidget::IsKindOfClass(classId);
}

int TreeWidget::IsKindOf(const char* name) const {
    return name && std::strcmp(name, ClassId()) == 0 ? 1 : ActorWidget::IsKindOf(name);
}

int TreeWidget::ReadProperties(GPropertyStore* store) { return ActorWidget::ReadProperties(store); }
int TreeWidget::WriteProperties(GPropertyStore* store) { return ActorWidget::WriteProperties(store); }
void TreeWidget::Draw(GDisplayDriver* driver) { ActorWidget::Draw(driver); }
GResult TreeWidget::OnBegin() { return ActorWidget::OnBegin(); }
bool TreeWidget::SetNodeEvent(int, int, int) { return false; }
bool TreeWidget::SetNodeMedal(int, int) { return false; }
void TreeWidget::ReverseAnimation() { mFrameStep = -mFrameStep; }
void TreeWidget::RunZoomIn() {}
void TreeWidget::RunZoomOut() {}
void TreeWidget::ZoomJointStep(float*) {}
void TreeWidget::NodeTextureName(int node, char* out, size_t size) { std::snprintf(out, size, "00%02d", node + 2); }
const char* TreeWidget::EventCode(int) { return "ptp"; }
const char* TreeWidget::MedalName(int) { return nullptr; }
void TreeWidget::AfterPose() {}
bool TreeWidget::ReplaceNodeTexture(int, const char*) { return false; }
void TreeWidget::RunZoom(uint8_t) {}
