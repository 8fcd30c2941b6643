// GAudio and GAudioEffect: binding to the parent and routing its events.
#include "gui/widgets/GAudio.h"

#include <cstring>

GAudio::GAudio(GUI* parent) : GUI(parent) {
    // Never drawn, focused or clicked.
    mStyle |= GS_DISABLE | GS_HIDE;
    mStyle &= ~GS_TAB;
}

GAudio::~GAudio() = default;

GAudioEffect::GAudioEffect(GUI* parent) : GAudio(parent) {}

GAudioEffect::~GAudioEffect() = default;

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
