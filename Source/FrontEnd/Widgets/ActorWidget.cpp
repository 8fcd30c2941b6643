/*
 * Shows one actor of the character system in a menu viewport. OnBegin or SetActorName builds the
 * actor, the widget's timer advances mFrame, and Draw hands that frame to the actor, evaluates its
 * pose and draws it between the viewport's Begin and End. mFrame is shared state: the timer holds
 * it within the animation's length, and DrawActor writes it back when a loop wraps. The actor is
 * created and destroyed through the character system, not with new and delete.
 */
#include "Source/FrontEnd/Widgets/ActorWidget.h"

#include <algorithm>
#include <cstring>

#include "Source/Core/SystemManager.h"
#include "Source/World/Characters/Actor.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "Source/World/Characters/CharacterTable.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "gui/GPropertyStore.h"

namespace {

CharacterSystem* Characters() { return GetSubsystem<CharacterSystem>(SLOT_CHARACTER); }

// A narrow copy of a toolkit string for the character system's names.
GUIStr Narrow(const GUIStr& text) {
    GUIStr copy(text);
    copy.MakeNarrow();
    return copy;
}

}  // namespace

ActorWidget::ActorWidget(GUI* parent) : ZOLTWidget(parent) {}

ActorWidget::~ActorWidget() { ReleaseActor(); }

int ActorWidget::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadInt("ActorWidget.mAnimation", mAnimation, 0);
        int32_t loop = 0;
        store->ReadInt("ActorWidget.mbLoopAnim", loop, 0);
        // Any non-zero layout value is stored as 1, the same form WriteProperties puts out.
        mbLoopAnim = loop != 0 ? 1 : 0;
        store->ReadText("ActorWidget.mOffsetType", mOffsetType, GUIStr());
    }
    return ZOLTWidget::ReadProperties(store);
}

int ActorWidget::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteInt("ActorWidget.mAnimation", mAnimation, 0);
        store->WriteInt("ActorWidget.mbLoopAnim", mbLoopAnim ? 1 : 0, 0);
        store->WriteText("ActorWidget.mOffsetType", mOffsetType, GUIStr());
    }
    return ZOLTWidget::WriteProperties(store);
}

GResult ActorWidget::OnBegin() {
    const GResult result = ZOLTWidget::OnBegin();
    mFrameStep = 1.0f;
    // Covers a name given before the widget began; without a name this does nothing.
    CreateActor();
    return result;
}

void ActorWidget::OnTimer(uint32_t timerId) {
    ZOLTWidget::OnTimer(timerId);
    if (timerId != GetTimerId()) return;
    mFrame += mFrameStep;
    // Without an actor there is no end frame to hold to, so the count runs on freely. With an
    // actor but no channel 0, EndFrame is 0 and the frame stays at 0.
    if (mpActor) mFrame = std::clamp(mFrame, 0.0f, EndFrame());
}

void ActorWidget::SetActorName(const char* name) {
    mActorName = GUIStr(name ? name : "");
    CreateActor();
}

// Builds the new actor completely before the old one is given back. When a step fails, the
// function returns early and mpActor still points to the former actor.
void ActorWidget::CreateActor() {
    if (mActorName.GetLength() == 0) return;
    CharacterSystem* characters = Characters();
    if (!characters) return;
    Actor* actor = characters->CreateActor("fe Actor");
    if (!actor) return;
    const VECTOR3 ahead{1.0f, 0.0f, 0.0f};
    VECTOR3 facing{0.0f, 0.0f, 0.0f};
    // The facing is the model's x axis turned by the widget's orientation; with an identity
    // orientation it stays (1, 0, 0).
    MATH_transformpoints(1, &ahead, &mOrientation, &facing);
    const GUIStr name = Narrow(mActorName);
    const VECTOR3 position{mPosition.x, mPosition.y, mPosition.z};
    if (!actor->InitForFrontEnd(characters->GetCharacterTable(), name.GetNarrow() ? name.GetNarrow() : "",
                                mAnimation, position, facing, 'D')) {
        // A definition that is not there leaves nothing to show.
        characters->DestroyActor(actor);
        return;
    }
    actor->SyncModelTextures();
    // The widget turns the actor itself; its root never walks it anywhere.
    if (mPitch != 0.0f) actor->SetRootMode(kRootAbsolute);
    // From here the new actor is usable, so the former one can go.
    if (mpActor && mpActor != actor) characters->DestroyActor(mpActor);
    mpActor = actor;
}

void ActorWidget::ReleaseActor() {
    // When the character system is already gone, only the pointer is dropped.
    if (mpActor)
        if (CharacterSystem* characters = Characters()) characters->DestroyActor(mpActor);
    mpActor = nullptr;
}

float ActorWidget::EndFrame() const {
    const AnimationChannel* channel = mpActor ? mpActor->mChannels.Channel(0) : nullptr;
    return channel ? channel->mLength : 0.0f;
}

void ActorWidget::Draw(GDisplayDriver* driver) {
    SceneState scene;
    BeginSceneDraw(driver, &scene, true);
    if (mpActor && scene.viewport) {
        scene.viewport->Begin();
        scene.viewport->Clear(2);
        DrawActor(false);
        scene.viewport->End();
    }
    EndSceneDraw(driver, scene);
}

// Reads mpActor without a check, so a caller must test it first, as Draw does. The order matters:
// the default pose fills the buffer, channels 0 and 1 are evaluated into it, AfterPose may change
// the result, and only then is the actor drawn.
void ActorWidget::DrawActor(bool treeDraw) {
    Actor* actor = mpActor;
    actor->SetOwnOrientation(mOrientation);
    actor->SetOwnOrientationFlag(true);
    // The accumulated turn is applied only to an unpitched widget; a pitched one shows
    // mOrientation alone.
    if (mRotates && mPitch == 0.0f) actor->TurnBy(GetAccumulatedTurn());

    ModelTableEntry* model = actor->mpModel;
    float* pose = GetSkeletonBuffers().pose;
    const bool ready = model && model->mpSkeleton && pose;
    // Counted in floats, not bones: the bone count times kPoseFloats. It stays 0 when the model,
    // its skeleton or the pose buffer is absent.
    const uint32_t count = ready ? uint32_t(model->BoneCount()) * uint32_t(ZOLTAnim::kPoseFloats) : 0;
    if (ready) model->mpSkeleton->GetDefaultPose(pose, nullptr);
    const AnimationChannel* channel = actor->mChannels.Channel(0);
    // A channel already past its end is left alone here, so that the loop wrap below can still see
    // the overrun.
    if (channel && channel->mFrame <= channel->mLength) {
        actor->PlayAnimation(mAnimation, mFrame);
        actor->SetRate(kDrawRate);
    }
    if (ready && actor->mpAnimTable) {
        actor->mChannels.Evaluate(0, pose, count);
        actor->mChannels.Evaluate(1, pose, count);
    }
    AfterPose();
    channel = actor->mChannels.Channel(0);
    // The overrun is carried into the next round: with a length of 30, frame 31.5 becomes 1.5, or
    // 1 for a tree draw, which drops the fraction. mFrame and channels 0 to 2 get the same value,
    // so that the next timer step and the channels go on from one place.
    if (mbLoopAnim && channel && channel->mFrame > channel->mLength) {
        float wrapped = channel->mFrame - channel->mLength;
        if (treeDraw) wrapped = static_cast<float>(static_cast<int32_t>(wrapped));
        mFrame = wrapped;
        for (int i = 0; i < 3; ++i) actor->mChannels.SetChannelFrame(i, wrapped);
    }

    RenderContext* context = GetGraphicsContext();
    const bool depthOff = !treeDraw && context;
    if (depthOff) context->SetZWriteEnable(false);
    actor->Draw(GetDirector(), GetWorldViewport());
    // Depth writing is a setting of the shared graphics context, so it is turned on again for
    // whatever draws next.
    if (depthOff) context->SetZWriteEnable(true);
}
