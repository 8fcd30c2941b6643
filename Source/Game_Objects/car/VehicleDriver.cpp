// The driver at the wheel (see VehicleDriver.h).
#include "Source/Game_Objects/car/VehicleDriver.h"

#include <cmath>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/VehicleGeometry.h"
#include "Source/World/Characters/Actor.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "cmn/zolt/anim/Skeleton.h"

namespace {

// Ticks from one tick count to another; counts wrap.
int32_t TicksBetween(int32_t from, int32_t to) { return int32_t(uint32_t(to) - uint32_t(from)); }

CharacterSystem* characterSystem() { return GetSubsystem<CharacterSystem>(SLOT_CHARACTER); }

bool MirroredTrack() {
    const GameRules* rules = GetGameRules();
    const int32_t variant = rules ? rules->GetSetting(kSettingTrackVariant) : 0;
    return variant == 2 || variant == 3;
}

}  // namespace

void VehicleDriver::Place(bool copDriver, bool leftSideDrive, VehicleSkeleton* skeleton, QVVehicle* car) {
    if (!skeleton || !skeleton->HasBone(kBonePlayer)) return;
    mCopDriver = copDriver ? 1 : 0;
    mLeftSideDrive = leftSideDrive ? 1 : 0;
    mpSkeleton = skeleton;
    mpPhysicsCar = car;
    // The seat bone's place with the root at identity: car space.
    VECTOR3 seat{0.0f, 0.0f, 0.0f};
    if (!skeleton->GetNodeTransform(kBonePlayer, nullptr, &seat)) {
        // No node on the bone (the node pool ran dry): its rest offset.
        if (const float* pose = skeleton->GetBonePose(kBonePlayer))
            seat = VECTOR3{pose[ZOLTAnim::kPoseTranslation], pose[ZOLTAnim::kPoseTranslation + 1],
                           pose[ZOLTAnim::kPoseTranslation + 2]};
    }
    mMirrored = MirroredTrack() ? 1 : 0;
    if (mMirrored) seat.x = -seat.x;
    mSeat = seat;
    Create();
}

Actor* VehicleDriver::liveActor() {
    if (!mpActor) return nullptr;
    // An actor the character system deleted behind the car's back (its list
    // cleared) is forgotten rather than used.
    const CharacterSystem* characters = characterSystem();
    const ActorList* actors = characters ? characters->GetActorList() : nullptr;
    if (actors && actors->Contains(mpActor)) return mpActor;
    mpActor = nullptr;
    mCreated = 0;
    return nullptr;
}

bool VehicleDriver::Create() {
    // One actor per driver: another would stay behind in the list.
    if (liveActor()) return true;
    CharacterSystem* characters = characterSystem();
    Actor* actor = characters ? characters->CreateActor("VehicleDriver - InitActor") : nullptr;
    if (!actor) return false;
    actor->mChannels.Allocate(kActorChannels, "VehiclDriver animation Channel", CLASS_CHARACTER);
    actor->BindResources(characters->GetCharacterTable(), mCopDriver ? "CopDriver" : "Driver", "Model1", "Tex1.fsh",
                         true, nullptr, nullptr);
    // The car places, turns and poses its driver: no root motion, no ground.
    actor->mOwnOrientationFlag = 1;
    actor->mRootMode = kRootAbsolute;
    actor->mRate = kRate;
    actor->PlayAnimation(kDriverSteerAnimation, 0.0f);
    actor->mChannels.mAuto = 0;
    actor->TurnBy(0.0f);
    actor->mActivationRadius = kActivationRadius;
    actor->SetActorNumber(kActorNumberDriver);
    actor->mVisible = 1;
    actor->mChannels.Restart();
    mSteeringLength = actor->GetAnimationLength(kDriverSteerAnimation);
    mCurrentAnimation = actor->mCurrentAnimation;
    mpActor = actor;
    mCreated = 1;
    return true;
}

void VehicleDriver::Release() {
    if (mCreated && mpActor) {
        if (CharacterSystem* characters = characterSystem()) characters->DestroyActor(mpActor);
    }
    mCreated = 0;
    mpActor = nullptr;
}

DriverStep VehicleDriver::Decide(int32_t gear, float steering, int32_t hitKind, int32_t tick) {
    DriverStep step;
    if (gear != mLastGear) {
        mLastGear = gear;
        step.action = DriverStep::kPlay;
        step.animation = (mLeftSideDrive || mMirrored) ? kDriverGearLeftAnimation : kDriverGearRightAnimation;
        return step;
    }
    if (hitKind >= 1 && hitKind <= 3) {
        static constexpr int32_t kReaction[4] = {0, kDriverHitLeftAnimation, kDriverHitRightAnimation,
                                                  kDriverHitFrontAnimation};
        step.action = DriverStep::kPlay;
        step.animation = kReaction[hitKind];
        return step;
    }
    // A tick count that went back (the clock started again) steps at once
    // rather than waiting for the old count.
    const int32_t since = TicksBetween(mSteeringTick, tick);
    if (since > kSteeringStepTicks || since < 0) {
        mSteeringTick = tick;
        // An unusable steering value holds the wheel centred.
        const float input = std::isfinite(steering) ? std::fmax(-1.0f, std::fmin(steering, 1.0f)) : 0.0f;
        const float target = (input + 1.0f) * 0.5f;
        if (mSteeringFraction < target) mSteeringFraction = std::fmin(mSteeringFraction + kSteeringStep, target);
        else if (mSteeringFraction > target) mSteeringFraction = std::fmax(mSteeringFraction - kSteeringStep, target);
    }
    step.action = DriverStep::kPoseSteering;
    step.animation = kDriverSteerAnimation;
    step.frame = mSteeringLength * mSteeringFraction;
    return step;
}

bool VehicleDriver::OneShotOver(int32_t tick) const {
    return float(TicksBetween(mOneShotTick, tick)) * kRate > mOneShotLength;
}

void VehicleDriver::Animate(int32_t hitKind) {
    Actor* actor = liveActor();
    if (!mCreated || !actor || !actor->mpAnimTable) return;
    mCurrentAnimation = actor->mCurrentAnimation;
    if (IsDriverOneShot(mCurrentAnimation)) {
        // The character system's update advances the actor too and may be
        // the one that sees the end: the length in game time decides as well.
        const bool ended = actor->AdvanceAnimation();
        if (!ended && !OneShotOver(SimTick)) return;
    }
    const int32_t gear = mpPhysicsCar ? mpPhysicsCar->mGear : mLastGear;
    const float steering = mpPhysicsCar ? mpPhysicsCar->mSteerOutput : 0.0f;
    const DriverStep step = Decide(gear, steering, hitKind, SimTick);
    actor->mRate = kRate;
    actor->PlayAnimation(step.animation, step.frame);
    if (step.action == DriverStep::kPlay) {
        mOneShotTick = SimTick;
        mOneShotLength = actor->GetAnimationLength(step.animation);
    }
    mCurrentAnimation = actor->mCurrentAnimation;
}

void VehicleDriver::Draw(void* director, void* viewport, const MATRIX3& orientation, const VECTOR3& position) {
    Actor* actor = liveActor();
    if (!mActive || !mCreated || !actor) return;
    // The seat turned with the car (rows are the car's axes), then moved to it.
    const float* r = orientation.m;
    const VECTOR3& s = mSeat;
    actor->mPosition = VECTOR3{s.x * r[0] + s.y * r[3] + s.z * r[6] + position.x,
                               s.x * r[1] + s.y * r[4] + s.z * r[7] + position.y,
                               s.x * r[2] + s.y * r[5] + s.z * r[8] + position.z};
    actor->mOwnOrientation = orientation;
    actor->mChannels.Restart();
    actor->Draw(director, viewport);
}

void VehicleDriver::Restart() {
    if (!liveActor()) return;  // only a driver that exists
    mCurrentAnimation = -1;
    mLastGear = 1;
    mSteeringFraction = 0.5f;
    mActive = 1;
    mCreated = 1;
    mSteeringTick = 0;
    mOneShotTick = 0;
    mOneShotLength = 0.0f;
    mpActor->mRate = kRate;
    mpActor->PlayAnimation(kDriverSteerAnimation, 0.0f);
}
