#include "Source/FrontEnd/Widgets/ActorWidget.h"

#include <cstring>

#include "gui/GPropertyStore.h"

ActorWidget::ActorWidget(GUI* parent) : ZOLTWidget(parent) {}

ActorWidget::~ActorWidget() { ReleaseActor(); }

int ActorWidget::IsKindOfClass(GClassId classId) const {
    return classId == &ActorWidget::ClassId ? 1 : ZOLTWidget::IsKindOfClass(classId);
}

int ActorWidget::IsKindOf(const char* name) const {
    return name && std::strcmp(name, ClassId()) == 0 ? 1 : ZOLTWidget::IsKindOf(name);
}

int ActorWidget::ReadProperties(GPropertyStore* store) { return ZOLTWidget::ReadProperties(store); }
int ActorWidget::WriteProperties(GPropertyStore* store) { return ZOLTWidget::WriteProperties(store); }
void ActorWidget::Draw(GDisplayDriver*) {}
GResult ActorWidget::OnBegin() { return ZOLTWidget::OnBegin(); }
void ActorWidget::OnTimer(uint32_t timerId) { ZOLTWidget::OnTimer(timerId); }
void ActorWidget::SetActorName(const char* name) { mActorName = GUIStr(name ? name : ""); }
void ActorWidget::CreateActor() {}
void ActorWidget::ReleaseActor() { mpActor = nullptr; }
float ActorWidget::EndFrame() const { return 0.0f; }
void ActorWidget::DrawActor(bool) {}
