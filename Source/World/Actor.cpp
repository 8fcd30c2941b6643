/*
 * Ties an actor to shared character, model and texture entries, runs its animation channels and
 * works out where it is drawn. The scene and front-end loaders read a definition, place the actor,
 * bind its resources and only then start the animation, because PlayAnimation looks ids up in the
 * table that binding supplies. Update advances the channels, lets the event track fire into this
 * actor and then calls the update callback. A binding holds uses of the shared entries, which are
 * given back innermost first.
 */
#include "Source/World/Actor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Source/Core/Memory.h"
#include "nixa/print.h"

namespace {

void SetIdentity(MATRIX4* m) {
    for (int i = 0; i < 16; ++i) m->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void SetIdentity(MATRIX3* m) {
    for (int i = 0; i < 9; ++i) m->m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

void Normalise(VECTOR3* v) {
    const float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (length > 0.0f) v->x /= length, v->y /= length, v->z /= length;
}

}  // namespace

// 'A' wins whatever inPlaceAllowed says. Another letter, such as 'X', gives in-place for a scene
// actor but displacement for a front-end one, which passes false.
int32_t RootModeForOffsetType(char offsetType, bool inPlaceAllowed) {
    if (offsetType == 'A' || offsetType == 'a') return kRootAbsolute;
    if (offsetType == 'D' || offsetType == 'd' || !inPlaceAllowed) return kRootDisplacement;
    return kRootInPlace;
}

bool ReadActorPlacement(const uint8_t* bytes, ActorPlacementRecord* out) {
    if (!bytes || !out) return false;
    // The caller must supply at least sizeof *out bytes. Copying, rather than casting the pointer,
    // also works when the bytes are not aligned for the record.
    memcpy(out, bytes, sizeof *out);
    return true;
}

Actor::Actor() {
    RoadContact::Clear(&mRoad);
    SetIdentity(&mWorld);
    SetIdentity(&mOwnOrientation);
    snprintf(mName, sizeof mName, "actor");
}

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
    // Goes first because the members below are about to be overwritten, and they are the only note
    // of the uses held.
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
    // Each pointer is stored together with its AddRef, so an early return further down leaves a
    // partial binding that ReleaseResources can still undo.
    mpCharacter = character;
    character->AddRef();
    ModelTableEntry* model = character->FindOrLoadModel(characterName, modelName);
    if (!model) return false;
    mpModelRef = model;
    model->AddRef();
    TextureFile* texture = model->FindOrLoadTexture(characterName, modelName, textureName);
    if (!texture) return false;
    mpTexture = texture;
    texture->AddRef();
    // Set only once the texture is held too, so a partly bound actor has no model to draw.
    mpModel = model;
    model->SelectTexture(texture);
    if (withAnimations) mpAnimTable = &character->mAnimTable;
    return true;
}

void Actor::ReleaseResources() {
    mpModel = nullptr;
    mpAnimTable = nullptr;
    // The order matters: the texture is released through the model, the model through the
    // character and the character through the table, so a parent must outlive its child. Clearing
    // the pointers makes a second call do nothing.
    if (mpTexture && mpModelRef) mpModelRef->ReleaseTexture(mpTexture);
    mpTexture = nullptr;
    if (mpModelRef && mpCharacter) mpCharacter->ReleaseModel(mpModelRef);
    mpModelRef = nullptr;
    if (mpCharacter && mpTable) mpTable->ReleaseCharacter(mpCharacter);
    mpCharacter = nullptr;
    mpTable = nullptr;
}

void Actor::SyncModelTextures() {
    if (mpModelRef && mpTexture) mpModelRef->SelectTexture(mpTexture);
}

bool Actor::IsCameraRig() const { return mpCharacter && strncmp(mpCharacter->CharacterName(), "Cam", 3) == 0; }

// ---------------------------------------------------------------- animation

void Actor::PlayAnimation(int32_t id, float startFrame) {
    if (id == 0) {
        for (int32_t i = 0; i < kActorChannels; ++i) mChannels.SetChannel(i, nullptr, mRate, startFrame);
        mCurrentAnimation = 0;
        return;
    }
    if (!mpAnimTable) return;
    const AnimTableEntry* base = mpAnimTable->FindEntry(id);
    if (!base) return;
    const AnimTableEntry* second = mpAnimTable->FindEntry(id + kAnimSecondOffset);
    // Channel 1 repeats the base animation when the character has no second one.
    if (!second) second = base;
    const AnimTableEntry* events = mpAnimTable->FindEntry(id + kAnimEventOffset);
    mChannels.SetChannel(0, base->mpAnimation, mRate, startFrame);
    mChannels.SetChannel(1, second->mpAnimation, mRate, startFrame);
    mChannels.SetChannelBlend(2, events ? events->mpAnimation : nullptr, base->mpAnimation, mRate, startFrame);
    mCurrentAnimation = id;
}

float Actor::GetAnimationLength(int32_t id) const {
    if (id == 0 || !mpAnimTable) return 0.0f;
    // Prefers the second animation's length, as channel 1 does, and falls back to the base. Id 0,
    // an unknown id or an actor without a table gives 0.
    const AnimTableEntry* entry = mpAnimTable->FindEntry(id + kAnimSecondOffset);
    if (!entry) entry = mpAnimTable->FindEntry(id);
    return entry ? AnimationLength(entry->mpAnimation) : 0.0f;
}

bool Actor::AdvanceAnimation() {
    // An invisible actor's animation stands still and fires no events.
    if (!mVisible) return false;
    const bool ended = mChannels.Advance();
    if (mChannels.mElapsed == 0) return ended;
    // Runs before the event track is evaluated, so if the callback plays another animation,
    // channel 2 below already belongs to the new one.
    if (ended && mEndCallback) mEndCallback(this, ended);
    // The event track fires what lies between its previous and current frame.
    SetAnimEventReceiver(this);
    mChannels.Evaluate(2, const_cast<ZOLTAnim::EventHandler**>(GetEventRouting()), uint32_t(kEventRoutingSlots));
    return ended;
}

void Actor::DispatchAnimEvent(int32_t event, int32_t value) {
    // Values 2000..2999 name the character's sounds; the game plays none yet.
    if (value >= 2000 && value < 3000) return;
    if (mEventHandler) mEventHandler(event, value);
}

void Actor::SetRate(float rate) {
    // Kept for later PlayAnimation calls, which hand mRate to the channels; the loop changes those
    // already running.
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
    // The linked actor turns too, and before the zero test. Only a link to itself is caught, so
    // links must not form a longer ring.
    if (mpLinked && mpLinked != this) mpLinked->TurnBy(degrees);
    if (degrees == 0.0f) return;
    const float a = degrees * (3.14159265f / 180.0f);
    const float c = std::cos(a), s = std::sin(a);
    const VECTOR3 f = mFacing;
    // Positive degrees turn +z towards +x: facing (0, 0, 1) turned by 90 becomes (1, 0, 0).
    // Normalising stops repeated turns from changing the length.
    mFacing = VECTOR3{f.x * c + f.z * s, f.y, -f.x * s + f.z * c};
    Normalise(&mFacing);
}

VECTOR3 Actor::DrawnPosition() const {
    VECTOR3 p = mPosition;
    if (mRootMode == kRootInPlace) {
        // The root offset turned by the facing rows (fz, 0, fx), (0, 1, 0), (-fx, 0, fz).
        const VECTOR3& r = mRootOffset;
        // Facing (0, 0, 1) leaves the offset as it is; facing (1, 0, 0) turns an offset of (2, 0,
        // 0) into (0, 0, 2).
        p.x += r.x * mFacing.z - r.z * mFacing.x;
        p.y += r.y;
        p.z += r.x * mFacing.x + r.z * mFacing.z;
    }
    return p;
}

void Actor::GetPosition(VECTOR3* out) {
    if (!out) return;
    *out = DrawnPosition();
    // Callers get z with its sign flipped: a drawn z of 5 is reported as -5.
    out->z = -out->z;
}

void Actor::GetOrientation(MATRIX3* out) {
    if (out) SetIdentity(out);
}

void Actor::Update() {
    if (mpAnimTable) AdvanceAnimation();
    if (mChannels.mElapsed != 0 && mUpdateCallback) mUpdateCallback(this);
}

void Actor::Draw(void* view, void* viewport) {
    // Hiding or stopping this actor also keeps its linked actor from being drawn through it.
    if (!mVisible || mChannels.mStopped) return;
    if (mpLinked && mpLinked != this) mpLinked->Draw(view, viewport);
}

void Actor::UpdateTransform() {}

// ---------------------------------------------------------------- definitions

bool Actor::loadDefinition(const char* definition, ActorDefinition* def) {
    *def = ActorDefinition();
    // Starts the definition from the actor's present rate: 1/3 frame per tick becomes 20 fps.
    // LoadForScene divides by 60 to turn it back.
    def->fps = mRate * 60.0f;
    return ReadActorDefinition(definition, def);
}

bool Actor::bindDefinition(CharacterTable* table, const ActorDefinition& def) {
    char model[32], texture[32];
    // Model number 1 and texture number 2 ask for "Model1" and "Tex2.fsh". Passing null callbacks
    // drops those of an earlier binding.
    snprintf(model, sizeof model, "Model%d", int(def.modelNumber));
    snprintf(texture, sizeof texture, "Tex%d.fsh", int(def.textureNumber));
    return BindResources(table, def.actorName, model, texture, true, nullptr, nullptr);
}

bool Actor::LoadForScene(CharacterTable* table, const char* definition, int32_t animation, const VECTOR3& position,
                         const VECTOR3& facing, char offsetType) {
    ActorDefinition def;
    if (!loadDefinition(definition, &def)) return false;
    mActivationRadius = 10000.0f;
    SetActorNumber(kActorNumberScene);
    mPosition = position;
    mFacing = facing;
    // Must precede PlayAnimation, which starts the channels with mRate. Channels are not allocated
    // here, unlike in InitForFrontEnd.
    mRate = def.fps / 60.0f;
    bindDefinition(table, def);
    mRootMode = RootModeForOffsetType(offsetType, true);
    PlayAnimation(animation, 0.0f);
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
    mRootMode = RootModeForOffsetType(offsetType, false);
    PlayAnimation(animation, 0.0f);
    // PlayAnimation has already started the channels at the old rate, so the new one, 10 frames a
    // second at 60 ticks, is pushed into them as well.
    mRate = 1.0f / 6.0f;
    for (int32_t i = 0; i < mChannels.Count(); ++i) mChannels.SetChannelRate(i, mRate);
    TurnBy(90.0f);
    mChannels.Restart();
    mPosedByOwner = 1;
    mVisible = 1;
    return true;
}

bool Actor::LoadByKind(CharacterTable* table, const ActorPlacementRecord& record) {
    // The record's name field may fill all its bytes without a terminator, so the copy is one byte
    // longer and ends itself.
    char name[sizeof record.definition + 1];
    memcpy(name, record.definition, sizeof record.definition);
    name[sizeof record.definition] = '\0';
    ActorDefinition def;
    if (!loadDefinition(name, &def)) return false;
    mScale = def.scale;
    bindDefinition(table, def);
    return true;
}

// ---------------------------------------------------------------- the list

Actor* ActorList::ActorAt(int32_t id) const {
    if (id < 0 || id >= mCount) {
        PRINT_printf(PRINTCH_GENERAL, "Actors - no actor %d (%d in the list)\n", int(id), int(mCount));
        return nullptr;
    }
    // The cast holds only while the list contains nothing but actors.
    return static_cast<Actor*>(NodeAt(id));
}

Actor* ActorList::FindByName(const char* name) const {
    if (!name) return nullptr;
    // With duplicate names the one nearest the head is returned.
    for (ListNode* n = mpHead; n; n = n->mpNext)
        if (strcmp(n->GetName(), name) == 0) return static_cast<Actor*>(n);
    return nullptr;
}
