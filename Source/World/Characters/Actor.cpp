/*
 * Runs animated characters: each binds a character, model and texture, plays an animation on three
 * channels, turns its root track into movement and draws the posed figure. Update advances the
 * channels and then lets the kind's callback apply the root step to the position, while Draw
 * builds the pose in buffers shared between actors. Positions are stored with z opposite to the
 * simulation frame, so z is negated wherever a value crosses to or from bodies, road or paths.
 * Resources must be bound and the root mode set before PlayAnimation, which needs the animation
 * table and takes the first root sample at once.
 */
#include "Source/World/Characters/Actor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Source/Core/GameCars.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/Memory.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/GOBManager.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "nixa/math.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/Viewport.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "nixa/print.h"

namespace {

void SetIdentity(MATRIX4* m) {
    for (int i = 0; i < 16; ++i) m->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void SetIdentity(MATRIX3* m) {
    for (int i = 0; i < 9; ++i) m->m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

// A zero vector is left as it is, so callers such as WalkPath can still test for it afterwards.
void Normalise(VECTOR3* v) {
    const float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (length > 0.0f) v->x /= length, v->y /= length, v->z /= length;
}

constexpr float kDegreesPerRadian = 57.29577951f;
// Every pose float the animation buffer's pose half holds.
constexpr uint32_t kPoseHalfFloats = uint32_t(kAnimationHalfBytes / sizeof(float));
// Index of the first of the three root translation floats; x, y and z follow each other in the
// pose.
constexpr int kRootX = ZOLTAnim::kPoseTranslation;

// The floats of a model's pose; the whole half without a skeleton.
uint32_t PoseFloatsOf(const ModelTableEntry* model) {
    if (model && model->mpSkeleton) return uint32_t(model->BoneCount()) * uint32_t(ZOLTAnim::kPoseFloats);
    return kPoseHalfFloats;
}

// A vector through the facing rows (fz, 0, fx), (0, 1, 0), (-fx, 0, fz).
VECTOR3 TurnByFacing(const VECTOR3& v, const VECTOR3& f) {
    // Facing (0, 0, 1) leaves v unchanged. DrawnPosition and composeWorld use the same rows, and
    // all three must agree or the figure and its root travel would turn differently.
    return VECTOR3{v.x * f.z - v.z * f.x, v.y, v.x * f.x + v.z * f.z};
}

// The first player's car body, when the car has one in use.
const NewtonBody* FirstPlayerBody() {
    GameCars* cars = GetGameCars();
    const NewtonBody* body = cars ? cars->GetPlayerCarBody(0) : nullptr;
    // A body that has gone back to the pool counts as no car. Callers then treat every actor as
    // near, see no danger, or leave the position alone.
    return (body && NEWTON_isinuse(body)) ? body : nullptr;
}

// The ground under a stored-sense point: true with the height in *y.
bool GroundUnder(RoadContact* road, const VECTOR3& stored, float* y) {
    VECTOR3 q{stored.x, stored.y, -stored.z};
    // On failure *y is untouched, so callers can keep their own height.
    if (!RoadMesh::GroundHeight(road, &q)) return false;
    *y = q.y;
    return true;
}

}  // namespace

// Upper and lower case mean the same. 'A' wins whatever the flag says; a letter other than A or D
// gives in-place motion, or displacement where in-place is not allowed.
int32_t RootModeForOffsetType(char offsetType, bool inPlaceAllowed) {
    if (offsetType == 'A' || offsetType == 'a') return kRootAbsolute;
    if (offsetType == 'D' || offsetType == 'd' || !inPlaceAllowed) return kRootDisplacement;
    return kRootInPlace;
}

// The record is copied out, so the bytes need no particular alignment, but a whole
// ActorPlacementRecord must be readable there.
bool ReadActorPlacement(const uint8_t* bytes, ActorPlacementRecord* out) {
    if (!bytes || !out) return false;
    memcpy(out, bytes, sizeof *out);
    return true;
}

Actor::Actor() {
    RoadContact::Clear(&mRoad);
    SetIdentity(&mWorld);
    SetIdentity(&mOwnOrientation);
    snprintf(mName, sizeof mName, "actor");
}

// AdvanceAnimation registers the actor as event receiver and leaves it registered, so the last
// actor advanced has to withdraw itself here.
Actor::~Actor() {
    // Events must not reach an actor that is gone.
    if (GetAnimEventReceiver() == this) SetAnimEventReceiver(nullptr);
    ReleaseResources();
    mChannels.Free();
}

void Actor::SetActorNumber(int32_t number) {
    mActorNumber = number;
    snprintf(mName, sizeof mName, "actor%d", int(number));
}

// ---------------------------------------------------------------- resources

bool Actor::BindResources(CharacterTable* table, const char* characterName, const char* modelName,
                          const char* textureName, bool withAnimations, ActorEndCallback endCallback,
                          ActorUpdateCallback updateCallback) {
    // Earlier references are dropped first, so an actor can be bound again. The callbacks are
    // stored even when a later step fails.
    ReleaseResources();
    mEndCallback = endCallback;
    mUpdateCallback = updateCallback;
    if (!table) return false;
    if (!characterName) characterName = "";
    if (!modelName) modelName = "";
    if (!textureName) textureName = "";
    CharacterTableEntry* character = table->FindOrLoadCharacter(characterName);
    if (!character) return false;
    mpTable = table;
    mpCharacter = character;
    // Each reference is recorded and counted as soon as its resource is found. A failure further
    // down returns with the earlier ones still held, and ReleaseResources gives back just those.
    character->AddRef();
    ModelTableEntry* model = character->FindOrLoadModel(characterName, modelName);
    if (!model) return false;
    mpModelRef = model;
    model->AddRef();
    TextureFile* texture = model->FindOrLoadTexture(characterName, modelName, textureName);
    if (!texture) return false;
    mpTexture = texture;
    texture->AddRef();
    // Set only once the texture is there too, so Draw, which tests mpModel, skips a half-bound
    // actor.
    mpModel = model;
    model->SelectTexture(texture);
    // Points into the character entry, so it is usable only while the character reference is held.
    if (withAnimations) mpAnimTable = &character->mAnimTable;
    return true;
}

// Releases in the reverse order of binding, because each resource is given back through the one
// that holds it: texture through model, model through character, character through table. The
// pointers are cleared on the way, so a second call does nothing.
void Actor::ReleaseResources() {
    mpModel = nullptr;
    mpAnimTable = nullptr;
    if (mpTexture && mpModelRef) mpModelRef->ReleaseTexture(mpTexture);
    mpTexture = nullptr;
    if (mpModelRef && mpCharacter) mpCharacter->ReleaseModel(mpModelRef);
    mpModelRef = nullptr;
    if (mpCharacter && mpTable) mpTable->ReleaseCharacter(mpCharacter);
    mpCharacter = nullptr;
    mpTable = nullptr;
}

// The selected texture is state of the model, not of the actor. This selects the actor's own again
// after another user of the same model has chosen a different one.
void Actor::SyncModelTextures() {
    if (mpModelRef && mpTexture) mpModelRef->SelectTexture(mpTexture);
}

void Actor::WearPaint(const void* shapeFile) {
    if (mpModelRef) mpModelRef->WearPaint(shapeFile);
}

// Only the first three letters count, and case matters. An actor without a bound character is not
// a rig.
bool Actor::IsCameraRig() const { return mpCharacter && strncmp(mpCharacter->CharacterName(), "Cam", 3) == 0; }

// ---------------------------------------------------------------- animation

void Actor::PlayAnimation(int32_t id, float startFrame) {
    // Id 0 empties all the channels. An unknown id, by contrast, returns below with the running
    // animation and mCurrentAnimation unchanged.
    if (id == 0) {
        for (int32_t i = 0; i < kActorChannels; ++i) mChannels.SetChannel(i, nullptr, mRate, startFrame);
        mCurrentAnimation = 0;
        return;
    }
    if (!mpAnimTable) return;
    const AnimTableEntry* base = mpAnimTable->FindEntry(id);
    if (!base) return;
    const AnimTableEntry* second = mpAnimTable->FindEntry(id + kAnimSecondOffset);
    // Channel 1 is the one the root motion is read from, so it falls back to the base animation
    // instead of staying empty.
    if (!second) second = base;
    const AnimTableEntry* events = mpAnimTable->FindEntry(id + kAnimEventOffset);
    mChannels.SetChannel(0, base->mpAnimation, mRate, startFrame);
    mChannels.SetChannel(1, second->mpAnimation, mRate, startFrame);
    // The event track is optional: without one the channel gets a null animation.
    mChannels.SetChannelBlend(2, events ? events->mpAnimation : nullptr, base->mpAnimation, mRate, startFrame);
    mCurrentAnimation = id;
    // Primes the root offset for the new animation, so nothing left from the old one is used
    // before the first advance. In absolute mode this already moves the actor.
    if (!mOwnOrientationFlag) takeRootMotion(false);
}

VECTOR3 Actor::sampleRoot(float frame) const {
    // A scratch pose: the shared pose buffer belongs to whoever draws next.
    static float scratch[kPoseHalfFloats];
    // The buffer is static, so every call overwrites it; the root is returned by value, which lets
    // RootStep and takeRootMotion hold two samples at once.
    const uint32_t count = PoseFloatsOf(mpModelRef);
    if (mpModelRef && mpModelRef->mpSkeleton)
        mpModelRef->mpSkeleton->GetDefaultPose(scratch, nullptr);
    else
        std::fill(scratch, scratch + count, 0.0f);
    // EvaluateAt is not const, hence the cast. It writes over the default pose, so a root float
    // the track does not set keeps its default.
    const_cast<AnimationChannels&>(mChannels).EvaluateAt(1, scratch, count, frame);
    return VECTOR3{scratch[kRootX], scratch[kRootX + 1], scratch[kRootX + 2]};
}

// Turns the root track of channel 1 into movement according to mRootMode. With advancing false it
// only primes the values, without the handling of wraps and stops.
void Actor::takeRootMotion(bool advancing) {
    const AnimationChannel* c = mChannels.Channel(1);
    if (!c || !c->mpAnimation) return;
    float now = c->mFrame, before = c->mPreviousFrame;
    if (advancing && now < before) {
        // Wrapped: the step before the wrap stands in for this one, so the
        // jump from the last frame back to the first never moves the actor.
        now = before;
        // With rate 0.5, one elapsed tick, previous frame 29.8 and current frame 0.3, the step is
        // taken from 29.3 to 29.8. The max keeps a short animation from reaching below frame 0.
        before = std::max(0.0f, now - float(mChannels.mElapsed) * c->mRate);
    }
    const VECTOR3 root = sampleRoot(now);
    switch (mRootMode) {
        case kRootDisplacement: {
            if (advancing && mChannels.mStopped) {
                // Stopped in this advance (held at its last frame): no more steps.
                mRootOffset = VECTOR3{0.0f, 0.0f, 0.0f};
                mHeightOffset = 0.0f;
                break;
            }
            const VECTOR3 from = sampleRoot(before);
            // Only x and z are a step. The height is kept as the root's full y, because it is
            // added to a freshly found ground height each time and does not build up.
            mRootOffset = VECTOR3{(root.x - from.x) * mScale, 0.0f, (root.z - from.z) * mScale};
            mHeightOffset = root.y * mScale;
            break;
        }
        case kRootAbsolute:
            // The track itself gives the position, unscaled, and replaces whatever placement the
            // actor had.
            mPosition = root;
            break;
        case kRootInPlace:
            // Scaled when primed as when advanced: a scaled actor does not jump at its first step.
            mRootOffset = VECTOR3{root.x * mScale, root.y * mScale, root.z * mScale};
            mHeightOffset = root.y * mScale;
            break;
        default:
            break;
    }
}

// Looks for the second track first, since that is what PlayAnimation puts on channel 1, then for
// the base. Id 0, a missing table and an unknown id give 0.
float Actor::GetAnimationLength(int32_t id) const {
    if (id == 0 || !mpAnimTable) return 0.0f;
    const AnimTableEntry* entry = mpAnimTable->FindEntry(id + kAnimSecondOffset);
    if (!entry) entry = mpAnimTable->FindEntry(id);
    return entry ? AnimationLength(entry->mpAnimation) : 0.0f;
}

// Returns whether the animation ended in this advance. A hidden actor does not advance at all, so
// it resumes where it was.
bool Actor::AdvanceAnimation() {
    if (!mVisible) return false;
    const bool ended = mChannels.Advance();
    // Clears the step here as well, because the return below may skip takeRootMotion and a
    // callback could otherwise go on walking with the old step.
    if (mChannels.mStopped && mRootMode == kRootDisplacement) {
        mRootOffset = VECTOR3{0.0f, 0.0f, 0.0f};
        mHeightOffset = 0.0f;
    }
    // With no ticks elapsed, no root step, event or end callback is due. Update tests the same
    // count before its callback, which keeps one step from being applied twice.
    if (mChannels.mElapsed == 0) return ended;
    // Called before the root is taken: when ActorHoldLastFrame moves the channels to their last
    // frame, the root is sampled at that frame.
    if (ended && mEndCallback) mEndCallback(this, ended);
    if (!mOwnOrientationFlag) takeRootMotion(true);
    // The event track fires what lies between its previous and current frame.
    SetAnimEventReceiver(this);
    mChannels.Evaluate(2, const_cast<ZOLTAnim::EventHandler**>(GetEventRouting()), uint32_t(kEventRoutingSlots));
    return ended;
}

void Actor::DispatchAnimEvent(int32_t event, int32_t value) {
    // Values 2000..2999 name the character's sounds.
    if (value >= 2000 && value < 3000) {
        // Sound values end here even without a sound system and never reach mEventHandler; 1999
        // and 3000 do.
        if (GameSound* sound = GetGameSound()) sound->PlayAnimEventSound(this, value);
        return;
    }
    if (mEventHandler) mEventHandler(event, value);
}

// Both parts are needed: mRate is what the next PlayAnimation hands to its channels, while the
// loop changes those already playing.
void Actor::SetRate(float rate) {
    mRate = rate;
    for (int32_t i = 0; i < mChannels.Count(); ++i) mChannels.SetChannelRate(i, rate);
}

bool Actor::AllocateChannels(const char* tag) { return mChannels.Allocate(kActorChannels, tag, CLASS_CHARACTER); }

void Actor::HoldLastFrame() {
    mChannels.mStopped = 1;
    for (int32_t i = 0; i < mChannels.Count(); ++i) {
        AnimationChannel* c = mChannels.Channel(i);
        if (c) c->mFrame = c->mLength;
    }
}

// ---------------------------------------------------------------- placing

void Actor::TurnBy(float degrees) {
    // The linked actor turns by the same angle, each level handing it on. The test against this
    // stops an actor linked to itself from recursing forever.
    if (mpLinked && mpLinked != this) mpLinked->TurnBy(degrees);
    if (degrees == 0.0f) return;
    const float a = degrees * (3.14159265f / 180.0f);
    const float c = std::cos(a), s = std::sin(a);
    const VECTOR3 f = mFacing;
    // Turns about the vertical axis: 90 degrees takes (0, 0, 1) to (1, 0, 0). Normalising
    // afterwards keeps rounding errors from building up over many small turns.
    mFacing = VECTOR3{f.x * c + f.z * s, f.y, -f.x * s + f.z * c};
    Normalise(&mFacing);
}

VECTOR3 Actor::DrawnPosition() const {
    VECTOR3 p = mPosition;
    // In this mode mPosition stays at the anchor and the root's travel is added only on reading.
    // Writing the result back to mPosition would count the offset again.
    if (mRootMode == kRootInPlace) {
        // The root offset turned by the facing rows (fz, 0, fx), (0, 1, 0), (-fx, 0, fz).
        const VECTOR3& r = mRootOffset;
        p.x += r.x * mFacing.z - r.z * mFacing.x;
        p.y += r.y;
        p.z += r.x * mFacing.x + r.z * mFacing.z;
    }
    return p;
}

void Actor::GetPosition(VECTOR3* out) {
    if (!out) return;
    *out = DrawnPosition();
    out->z = -out->z;
}

void Actor::GetOrientation(MATRIX3* out) {
    if (out) SetIdentity(out);
}

void Actor::Update() {
    // An actor outside its radius is frozen completely: no animation, no callback, no sound.
    if (!IsNearFirstPlayer()) return;
    // Reaching the end closes the arrest scene only when mAuto is zero; otherwise the actor goes
    // on with its callback and sound.
    if (mpAnimTable && AdvanceAnimation() && !mChannels.mAuto) {
        // Ending the scene deletes its actors, this one too: nothing of it
        // may be touched after the call.
        if (CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER)) {
            characters->StopArrestScene();
            return;
        }
    }
    // Runs after the advance, so the callback sees the root offset of this step.
    if (mChannels.mElapsed != 0 && mUpdateCallback) mUpdateCallback(this);
    if (mSoundEntry != -1) {
        VECTOR3 where;
        GetPosition(&where);
        const VECTOR3 velocity{mRootOffset.x, mRootOffset.y, -mRootOffset.z};
        if (GameSound* sound = GetGameSound()) sound->PlayAnimSound(mSoundEntry, mSoundEmitter, &where, &velocity);
    }
}

void Actor::composeWorld(ZOLT::Matrix4* out) {
    VECTOR3 p = DrawnPosition();
    // An actor with its own orientation is placed exactly as given: no scale, facing or ground
    // lookup is applied.
    if (mOwnOrientationFlag) {
        out->SetFromMatrix3Vector3(&mOwnOrientation, &p);
        return;
    }
    float ground = 0.0f;
    // Off the road the height stays that of the drawn position. An actor posed by its owner is
    // never dropped to the ground.
    if (!mPosedByOwner && GroundUnder(&mRoad, p, &ground)) p.y = ground + mHeightOffset;
    const VECTOR3& f = mFacing;
    ZOLT::Matrix4 facing;
    facing.SetIdentity();
    facing.m[0] = f.z, facing.m[2] = f.x;
    facing.m[8] = -f.x, facing.m[10] = f.z;
    out->SetScale(mScale, mScale, mScale, 1.0f);
    // The order matters: scaling and turning happen about the actor's origin, and the translation
    // comes last so that it is neither scaled nor turned.
    out->PostMultiply(&facing);
    out->PostTranslate(p.x, p.y, p.z);
}

void Actor::Draw(void* view, void* viewport) {
    if (!mVisible || mChannels.mStopped) return;
    // The linked actor has to be drawn before this one fills the pose buffer, because its own Draw
    // writes to the same buffer.
    if (mpLinked && mpLinked != this) mpLinked->Draw(view, viewport);
    if (!mpModel) return;
    float* pose = GetSkeletonBuffers().pose;
    if (!pose || !mpModel->mpSkeleton) return;
    // When the owner supplies the pose, it must already be in the shared buffer at the time of the
    // call.
    if (!mPosedByOwner) {
        const uint32_t count = PoseFloatsOf(mpModel);
        mpModel->mpSkeleton->GetDefaultPose(pose, nullptr);
        if (mpAnimTable) {
            mChannels.Evaluate(0, pose, count);
            mChannels.Evaluate(1, pose, count);
        }
    }
    // The root's travel is the actor's position, not part of the figure.
    pose[kRootX] = pose[kRootX + 1] = pose[kRootX + 2] = 0.0f;
    ZOLT::Matrix4 world;
    composeWorld(&world);
    // Needed before the draw and also before UpdateTransform, which reads the first of these
    // matrices.
    mpModel->ComputeSkinningMatrices(pose);
    // A camera rig is posed for its matrix but never seen.
    if (!IsCameraRig() && mpModel->mpModel) mpModel->mpModel->Draw(&world);
    // Rigs come through here too; this is where their matrix goes on to the character system.
    UpdateTransform();
}

void Actor::UpdateTransform() {
    VECTOR3 p = DrawnPosition();
    if (!mOwnOrientationFlag) {
        p.z = -p.z;
        VECTOR3 q = p;
        // The point is already in the simulation frame here, so the road is asked directly instead
        // of through GroundUnder, which would flip z again.
        if (!mPosedByOwner && RoadMesh::GroundHeight(&mRoad, &q)) p.y = q.y + mHeightOffset;
    }
    ZOLT::Matrix4 w;
    w.SetIdentity();
    // The buffer holds whichever actor was skinned last, so the result is this actor's only
    // directly after its own ComputeSkinningMatrices.
    if (const ZOLT::Matrix4* skin = GetSkeletonBuffers().matrices) {
        // The first skinning matrix in the level's z sense.
        static const float kSign[16] = {1, 1, -1, 1, 1, 1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1};
        // The sign is negative where exactly one of row and column is the z one. Element 10 is
        // flipped twice and so keeps its sign.
        for (int i = 0; i < 16; ++i) w.m[i] = skin->m[i] * kSign[i];
    }
    // Facing (1, 0, 0) gives atan2(1, 0), which is 90 degrees, and so a rotation of -90 about y.
    w.PreRotate(-std::atan2(mFacing.x, mFacing.z) * kDegreesPerRadian, 0.0f, 1.0f, 0.0f);
    w.PostScale(1.0f, 1.0f, -1.0f, 1.0f);
    // The position is written last and replaces the translation, so the rotation and the mirroring
    // above cannot shift it.
    w.m[12] = p.x, w.m[13] = p.y, w.m[14] = p.z;
    mWorld = w;
    if (IsCameraRig())
        if (CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER))
            characters->SetCameraMatrix(mWorld);
}

bool Actor::IsNearFirstPlayer() const {
    const NewtonBody* body = FirstPlayerBody();
    // Without a player car there is nothing to measure against, and actors keep running.
    if (!body) return true;
    const VECTOR3 p = DrawnPosition();
    // The plus sign makes up for the opposite z senses: a stored z of 5 and a body z of -5 are the
    // same place and give 0.
    const float dx = p.x - body->position.x, dy = p.y - body->position.y, dz = p.z + body->position.z;
    return dx * dx + dy * dy + dz * dz < mActivationRadius * mActivationRadius;
}

bool Actor::IsNearOrMaybeVisible(const ZOLT::Viewport* viewport) const {
    if (IsNearFirstPlayer()) return true;
    // Beyond the radius, a sphere of radius 1 around the stored position decides; with no viewport
    // the answer is false.
    return viewport && viewport->IsSphereVisible(&mPosition, 1.0f);
}

VECTOR3 Actor::RootAtCurrentFrame() const {
    const AnimationChannel* c = mChannels.Channel(1);
    return (c && c->mpAnimation) ? sampleRoot(c->mFrame) : VECTOR3{0.0f, 0.0f, 0.0f};
}

VECTOR3 Actor::RootAtPreviousFrame() const {
    const AnimationChannel* c = mChannels.Channel(1);
    return (c && c->mpAnimation) ? sampleRoot(c->mPreviousFrame) : VECTOR3{0.0f, 0.0f, 0.0f};
}

// The difference is in the animation's own units, neither scaled by mScale nor turned by the
// facing.
VECTOR3 Actor::RootStep() const {
    const VECTOR3 a = RootAtPreviousFrame(), b = RootAtCurrentFrame();
    return VECTOR3{b.x - a.x, b.y - a.y, b.z - a.z};
}

void Actor::PlaceAtFirstPlayerCar() {
    if (const NewtonBody* body = FirstPlayerBody())
        mPosition = VECTOR3{body->position.x, body->position.y, -body->position.z};
}

// Toggles between the two animations; from any other animation it goes to 10401.
void Actor::SwitchStandingAnimation() { PlayAnimation(mCurrentAnimation == 10401 ? 10409 : 10401, 0.0f); }

// ---------------------------------------------------------------- definitions

bool Actor::loadDefinition(const char* definition, ActorDefinition* def) {
    *def = ActorDefinition();
    // Preset from the current rate before reading: 0.5 frames per tick becomes 30 fps, and
    // LoadForScene divides by 60 to get back to a rate.
    def->fps = mRate * 60.0f;
    return ReadActorDefinition(definition, def);
}

// Numbers become resource names: model 2 and texture 3 give "Model2" and "Tex3.fsh". No callbacks
// are bound here, so LoadByKind, which needs them, does its own binding.
bool Actor::bindDefinition(CharacterTable* table, const ActorDefinition& def) {
    char model[32], texture[32];
    snprintf(model, sizeof model, "Model%d", int(def.modelNumber));
    snprintf(texture, sizeof texture, "Tex%d.fsh", int(def.textureNumber));
    return BindResources(table, def.actorName, model, texture, true, nullptr, nullptr);
}

bool Actor::LoadForScene(CharacterTable* table, const char* definition, int32_t animation, const VECTOR3& position,
                         const VECTOR3& facing, char offsetType) {
    ActorDefinition def;
    if (!loadDefinition(definition, &def)) return false;
    // A radius this large keeps scene actors updating even far from the player's car.
    mActivationRadius = 10000.0f;
    SetActorNumber(kActorNumberScene);
    mPosition = position;
    mFacing = facing;
    // Set before PlayAnimation, which hands mRate to the channels. Unlike InitForFrontEnd, this
    // function does not allocate the channels.
    mRate = def.fps / 60.0f;
    bindDefinition(table, def);
    mRootMode = RootModeForOffsetType(offsetType, true);
    PlayAnimation(animation, 0.0f);
    ClearRoadContact();
    return true;
}

bool Actor::InitForFrontEnd(CharacterTable* table, const char* definition, int32_t animation, const VECTOR3& position,
                            const VECTOR3& facing, char offsetType) {
    ActorDefinition def;
    if (!loadDefinition(definition, &def)) return false;
    mChannels.Allocate(kActorChannels, "fe anim channel", CLASS_CHARACTER);
    mActivationRadius = 50.0f;
    SetActorNumber(0);
    mPosition = position;
    mFacing = facing;
    mSpareScale = 1.0f;
    bindDefinition(table, def);
    // In-place motion is not allowed here, so every offset letter other than A gives displacement.
    mRootMode = RootModeForOffsetType(offsetType, false);
    PlayAnimation(animation, 0.0f);
    mRate = 1.0f / 6.0f;
    // PlayAnimation has already passed the old rate to the channels, so the new one, 10 frames per
    // second at 60 ticks, must be pushed to them as well.
    for (int32_t i = 0; i < mChannels.Count(); ++i) mChannels.SetChannelRate(i, mRate);
    TurnBy(90.0f);
    mChannels.Restart();
    ClearRoadContact();
    // From here on Draw no longer evaluates the channels and takes the pose as it finds it in the
    // shared buffer.
    mPosedByOwner = 1;
    mVisible = 1;
    return true;
}

namespace {

// Where a path is joined: not at all, at the point nearest the actor's own position, or at the
// point nearest the position in the level record.
enum class PathStart { kNone, kFromActor, kFromRecord };

// What LoadByKind sets up for one kind code. The flee animations are 0 in rows whose update does
// not read them; the path runner is one, as it never changes its animation.
struct KindRow {
    int32_t kind;
    ActorUpdateCallback update;
    ActorEndCallback end;
    int32_t mode;
    int32_t first;  // 0: the definition's default animation
    bool restart;
    PathStart path;
    int32_t fleeNear, fleeFar;
};

// Kind codes the level file uses; any other code flees as the plain biped.
const KindRow kKindRows[] = {
    {kActorStill, nullptr, nullptr, kRootAbsolute, 0, true, PathStart::kNone, 0, 0},
    {kActorStillInPlace, nullptr, nullptr, kRootInPlace, 0, true, PathStart::kNone, 0, 0},
    {kActorHold, nullptr, ActorHoldLastFrame, kRootAbsolute, 0, false, PathStart::kNone, 0, 0},
    {kActorHoldInPlace, nullptr, ActorHoldLastFrame, kRootInPlace, 0, false, PathStart::kNone, 0, 0},
    {kActorPathWalker, ActorPathWalkerUpdate, nullptr, kRootDisplacement, 10101, true, PathStart::kFromActor, 10102,
     10101},
    {kActorFlee1004, ActorFleeUpdate, nullptr, kRootDisplacement, 10101, true, PathStart::kNone, 10102, 10101},
    {kActorInPlace1006, nullptr, nullptr, kRootInPlace, 10402, true, PathStart::kNone, 0, 0},
    {kActorFlee1007, ActorFleeUpdate, nullptr, kRootDisplacement, 10401, true, PathStart::kNone, 10404, 10401},
    {kActorFlee1008, ActorFleeUpdate, nullptr, kRootDisplacement, 20408, true, PathStart::kNone, 10404, 20408},
    {kActorPathRunner, ActorPathRunnerUpdate, nullptr, kRootDisplacement, 10404, true, PathStart::kFromRecord, 0, 0},
    {kActorFlee1010, ActorFleeUpdate, nullptr, kRootDisplacement, 10103, true, PathStart::kNone, 10102, 10103},
    {kActorFlee1011, ActorFleeUpdate, nullptr, kRootDisplacement, 10105, true, PathStart::kNone, 10102, 10103},
};
// LoadByKind recognises an unknown kind by this object's address, so it has to stay separate from
// the table.
const KindRow kOtherKind = {0, ActorFleeUpdate, nullptr, kRootDisplacement, 10101, true, PathStart::kNone,
                            10102, 10101};

// Null for a missing database or an index out of range; the actor then gets no path and walks
// freely. The pointer leads into the level's data and is not owned.
const KeyedCurve* LevelPath(int32_t index) {
    const GOBManager* gob = gGOBDatabase;
    if (!gob || !gob->mPaths || index < 0 || index >= gob->mPathCount) return nullptr;
    return &gob->mPaths[index];
}

}  // namespace

bool Actor::LoadByKind(CharacterTable* table, const ActorPlacementRecord& record) {
    // The name field may lack its terminator in a damaged level file.
    char name[sizeof record.definition + 1];
    memcpy(name, record.definition, sizeof record.definition);
    name[sizeof record.definition] = '\0';
    ActorDefinition def;
    if (!loadDefinition(name, &def)) return false;
    mScale = def.scale;
    GameSound* sound = GetGameSound();
    mSoundEntry = sound ? sound->FindAnimSound(def.soundID) : -1;
    // The entry differs from -1 only when the sound system was found, so the pointer is valid in
    // the second branch.
    mSoundEmitter = mSoundEntry == -1 ? 0 : sound->NewEmitterId();

    const KindRow* row = &kOtherKind;
    for (const KindRow& r : kKindRows)
        if (r.kind == record.kind) row = &r;
    mKind = record.kind;
    mFleeNear = row->fleeNear;
    mFleeFar = row->fleeFar;
    // The first flee set calms down from any animation, the others only from fleeing.
    mFleeFromAny = (record.kind == kActorFlee1004 || row == &kOtherKind) ? 1 : 0;
    if (row == &kOtherKind) {
        // An unknown kind gets this fixed figure whatever the definition names; scale and sound
        // still come from the definition.
        BindResources(table, "BipedA", "Model1", "Tex1.fsh", true, row->end, row->update);
    } else {
        char model[32], texture[32];
        snprintf(model, sizeof model, "Model%d", int(def.modelNumber));
        snprintf(texture, sizeof texture, "Tex%d.fsh", int(def.textureNumber));
        BindResources(table, def.actorName, model, texture, true, row->end, row->update);
    }
    mRootMode = row->mode;
    if (row->path != PathStart::kNone) {
        if (const KeyedCurve* path = LevelPath(record.pathIndex)) {
            // With kFromActor the caller must have set mPosition before loading, since the nearest
            // path point is searched from there.
            const VECTOR3 from = row->path == PathStart::kFromActor
                                     ? VECTOR3{mPosition.x, mPosition.y, -mPosition.z}
                                     : VECTOR3{record.position[0], record.position[1], -record.position[2]};
            mPath.Init(path);
            mPath.StartNearest(&from);
        }
    }
    // Comes after the binding and the root mode, because it reads the animation table and samples
    // the root by that mode.
    PlayAnimation(row->first ? row->first : def.defaultAnimation, 0.0f);
    if (row->restart) mChannels.Restart();
    return true;
}

// ---------------------------------------------------------------- pedestrians

void ActorHoldLastFrame(Actor* actor, bool) {
    if (!actor) return;
    actor->HoldLastFrame();
}

namespace {

// Steps the actor by its root motion where the road has ground; turns it
// away otherwise.
void FreeWalk(Actor* actor) {
    const VECTOR3 drawn = actor->DrawnPosition();
    const VECTOR3 step = TurnByFacing(actor->mRootOffset, actor->mFacing);
    const VECTOR3 candidate{drawn.x + step.x, drawn.y + step.y, drawn.z + step.z};
    float ground = 0.0f;
    // With ground the whole step is taken; without it the actor stays put and turns 5 degrees, so
    // successive updates try new directions, 72 of them to a full circle.
    if (GroundUnder(&actor->mRoad, candidate, &ground))
        actor->mPosition = VECTOR3{candidate.x, ground + actor->mHeightOffset, candidate.z};
    else
        actor->TurnBy(5.0f);
}

// kNone also covers the band between the two distances. Callers change nothing there, which keeps
// an actor from flickering between fleeing and calm.
enum class Danger { kNone, kNear, kFar };

// How close the first player's car is, and where to run from it.
Danger TestDanger(const Actor* actor, VECTOR3* fleeDirection) {
    const NewtonBody* body = FirstPlayerBody();
    if (!body) return Danger::kNone;
    // The body in the stored sense, as the actor's own position.
    const VECTOR3 car{body->position.x, body->position.y, -body->position.z};
    const VECTOR3 velocity{body->velocity.x, 0.0f, -body->velocity.z};
    const VECTOR3 p = actor->DrawnPosition();
    const float dx = p.x - car.x, dy = p.y - car.y, dz = p.z - car.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    // Grows with the car's speed, but not below that for speed 10: 3.75 at 10 or slower, 15 at 40.
    // Danger is far only beyond twice that, 7.5 and 30.
    const float threshold = 15.0f * std::max(speed, 10.0f) / 40.0f;
    if (speed < 1.0f) {
        *fleeDirection = VECTOR3{-actor->mFacing.x, -actor->mFacing.y, -actor->mFacing.z};
    } else {
        // Across the car's path, away from the car.
        VECTOR3 across{-velocity.z, 0.0f, velocity.x};
        Normalise(&across);
        // (-dx, -dz) points from the actor to the car. A positive product means the sideways
        // direction leads towards the car, so the opposite one is taken.
        if (across.x * -dx + across.z * -dz > 0.0f) across = VECTOR3{-across.x, 0.0f, -across.z};
        *fleeDirection = across;
    }
    if (d < threshold) return Danger::kNear;
    if (d > 2.0f * threshold) return Danger::kFar;
    return Danger::kNone;
}

// Path walking by the root motion: along the path, facing its way.
void WalkPath(Actor* actor) {
    // Only the forward part of the root step counts as distance along the path; sideways root
    // motion is ignored.
    const float distance = actor->mRootOffset.z;
    if (distance > 0.0001f) {
        const VECTOR3 at{actor->mPosition.x, actor->mPosition.y, -actor->mPosition.z};
        VECTOR3 position = at, direction{0.0f, 0.0f, 1.0f};
        actor->mPath.Advance(&at, distance, &position, &direction);
        actor->mPosition = VECTOR3{position.x, position.y, -position.z};
        VECTOR3 facing{direction.x, 0.0f, -direction.z};
        Normalise(&facing);
        // A path direction without a horizontal part would give a zero facing, so the old one is
        // kept.
        if (facing.x != 0.0f || facing.z != 0.0f) actor->mFacing = facing;
    }
    // The step is used up, so it cannot move the actor a second time.
    actor->mRootOffset.z = 0.0f;
    float ground = 0.0f;
    if (GroundUnder(&actor->mRoad, actor->mPosition, &ground)) actor->mPosition.y = ground + actor->mHeightOffset;
}

// Shared by both path kinds. The walker switches animations when it flees and calms down; the
// runner keeps its own and only leaves and rejoins the path.
void PathUpdate(Actor* actor, bool walker) {
    if (!actor) return;
    if (actor->mPath.mFollowing)
        WalkPath(actor);
    else
        FreeWalk(actor);
    VECTOR3 flee;
    const Danger danger = TestDanger(actor, &flee);
    if (danger == Danger::kNear) {
        // Leaving the path makes the next update go through FreeWalk, in the flee direction set
        // below.
        actor->mPath.mFollowing = 0;
        actor->mPath.mOnPath = 0;
        actor->mFacing = flee;
        if (walker && actor->mCurrentAnimation != 10102) actor->PlayAnimation(10102, 0.0f);
    } else if (danger == Danger::kFar) {
        // Rejoins only once: the walker's animation, or the runner's following flag, shows whether
        // it is already back. Otherwise the path would be restarted on every update while the car
        // is far.
        const bool rejoin = walker ? actor->mCurrentAnimation != 10101 : !actor->mPath.mFollowing;
        if (!rejoin) return;
        if (walker) actor->PlayAnimation(10101, 0.0f);
        if (actor->mPath.mCurve) {
            // The actor has strayed while fleeing, so it joins the path at the point nearest to
            // where it is now, not where it left.
            const VECTOR3 at{actor->mPosition.x, actor->mPosition.y, -actor->mPosition.z};
            actor->mPath.StartNearest(&at);
        }
    }
}

}  // namespace

void ActorFleeUpdate(Actor* actor) {
    if (!actor) return;
    FreeWalk(actor);
    VECTOR3 flee;
    const Danger danger = TestDanger(actor, &flee);
    if (danger == Danger::kNear) {
        actor->mFacing = flee;
        if (actor->mCurrentAnimation != actor->mFleeNear) actor->PlayAnimation(actor->mFleeNear, 0.0f);
    } else if (danger == Danger::kFar) {
        // With mFleeFromAny set, any animation other than the calm one is replaced; without it
        // only the flee animation is, so another one that is playing is left alone.
        const bool calm = actor->mFleeFromAny ? actor->mCurrentAnimation != actor->mFleeFar
                                              : actor->mCurrentAnimation == actor->mFleeNear;
        if (calm) actor->PlayAnimation(actor->mFleeFar, 0.0f);
    }
}

void ActorPathWalkerUpdate(Actor* actor) { PathUpdate(actor, true); }
void ActorPathRunnerUpdate(Actor* actor) { PathUpdate(actor, false); }

// ---------------------------------------------------------------- the list

Actor* ActorList::ActorAt(int32_t id) const {
    // The id is a position in the list, from 0 to mCount - 1, not the number given by
    // SetActorNumber.
    if (id < 0 || id >= mCount) {
        PRINT_printf(PRINTCH_GENERAL, "Actors - no actor %d (%d in the list)\n", int(id), int(mCount));
        return nullptr;
    }
    return static_cast<Actor*>(NodeAt(id));
}

// Compares exactly, case included, and returns the first match from the head, so with duplicate
// names the later ones are not found.
Actor* ActorList::FindByName(const char* name) const {
    if (!name) return nullptr;
    for (ListNode* n = mpHead; n; n = n->mpNext)
        if (strcmp(n->GetName(), name) == 0) return static_cast<Actor*>(n);
    return nullptr;
}
