// GAudio and GAudioEffect: binding to the parent and routing its events.
#include "gui/widgets/GAudio.h"

#include <cstring>

GAudio::GAudio(GUI* parent) : GUI(parent) {
    // Never drawn, focused or clicked.
    mStyle |= GS_DISABLE | GS_HIDE;
    mStyle &= ~GS_TAB;
}

GAudio::~GAudio() = default;

int GAudio::IsKindOfClass(GClassId classId) const {
    return classId == &GAudio::StaticClassName ? 1 : GUI::IsKindOfClass(classId);
}

int GAudio::IsKindOf(const char* name) const {
    return name && std::strcmp(name, StaticClassName()) == 0 ? 1 : GUI::IsKindOf(name);
}

GAudioEffect::GAudioEffect(GUI* parent) : GAudio(parent) {}

GAudioEffect::~GAudioEffect() = default;

int GAudioEffect::IsKindOfClass(GClassId classId) const {
    return classId == &GAudioEffect::StaticClassName ? 1 : GAudio::IsKindOfClass(classId);
}

int GAudioEffect::IsKindOf(const char* name) const {
    return name && std::strcmp(name, StaticClassName()) == 0 ? 1 : GAudio::IsKindOf(name);
}

GResult GAudioEffect::HandleEvent(int event, GParam a, GParam b) {
    if (event != WEVENT_AUDIOEFFECT) return GAudio::HandleEvent(event, a, b);
    if (const auto* info = reinterpret_cast<const GAudioEffectInfo*>(a))
        PlayEffect(info->widget, info->event, info->a, info->b);
    return 1;
}

GResult GAudioEffect::OnBegin() {
    if (mParent) mParent->mAudioEffectId = mId;
    return GAudio::OnBegin();
}

void GAudioEffect::OnEnd() {
    // A later effect may have taken the parent over: only our own binding goes.
    if (mParent && mParent->mAudioEffectId == mId) mParent->mAudioEffectId = 0;
    GAudio::OnEnd();
}
