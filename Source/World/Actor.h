// Actors: animated characters (scene officers, car drivers, camera rigs,
// front-end figures). An actor binds a character's skinned model and one of
// its textures from a character table, plays the character's animations on
// three channels (base, second animation, event track) and routes the event
// track's events to itself. The actor list owns the actors of a scene.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/World/ActorDefinition.h"
#include "Source/World/AnimTable.h"
#include "Source/World/AnimationChannels.h"
#include "Source/World/CharacterTable.h"
#include "Source/World/NodeList.h"
#include "Source/World/StaticRefs.h"
#include "nixa/math.h"

// A car's driver: the character system leaves it to the car to draw.
constexpr int32_t kActorNumberDriver = 6666;
constexpr int32_t kActorNumberScene = 9999;
constexpr size_t kActorNameLength = 48;
// Channels every creator gives an actor.
constexpr int32_t kActorChannels = 3;

// Root motion: how an animation's root bone moves the actor.
enum ActorRootMode : int32_t {
    kRootDisplacement = 1,  // "D": walked by the root's change per advance
    kRootAbsolute = 2,      // "A": placed at the root
    kRootInPlace = 4,       // other letters: the root offset shows when drawn
};
int32_t RootModeForOffsetType(char offsetType, bool inPlaceAllowed);

class Actor;
using ActorEndCallback = void (*)(Actor* actor, bool ended);
using ActorUpdateCallback = void (*)(Actor* actor);
using ActorEventHandler = void (*)(int32_t event, int32_t value);

class Actor : public WorldObject, public ListNode, public AnimEventReceiver {
public:
    using ListNode::operator new;
    using ListNode::operator delete;

    Actor();
    // Lets go of texture, model and character (each deleted by the last user).
    ~Actor() override;

    // WorldObject
    void GetPosition(VECTOR3* out) override;
    void Draw(void* view, void* viewport) override;
    void Update() override;
    const void* GetTypeDef() override { return nullptr; }
    void GetOrientation(MATRIX3* out) override;
    // ListNode
    const char* GetName() const override { return mName; }
    // AnimEventReceiver: 2000..2999 are sounds, the rest go to the handler.
    void DispatchAnimEvent(int32_t event, int32_t value) override;

    void SetActorNumber(int32_t number);

    // Finds or loads character, model and texture in the table and takes one
    // use of each; the model shows the texture. With animations the
    // character's animation table becomes the actor's. Any earlier binding
    // is let go first. False when the table or an entry could not be had.
    bool BindResources(CharacterTable* table, const char* characterName, const char* modelName,
                       const char* textureName, bool withAnimations, ActorEndCallback endCallback,
                       ActorUpdateCallback updateCallback);
    void ReleaseResources();
    // The actor's texture into its shared model again, when it shows another.
    void SyncModelTextures();

    // Id 0 clears all channels. An id without a base entry changes nothing.
    void PlayAnimation(int32_t id, float startFrame);
    float GetAnimationLength(int32_t id) const;
    // True when an animation ended in this advance.
    bool AdvanceAnimation();
    void TurnBy(float degrees);
    // The drawn position: with the in-place mode the root offset turned by
    // the facing is added.
    VECTOR3 DrawnPosition() const;

    // Definition loaders. Each returns false, the actor unchanged, when the
    // definition file does not exist.
    bool LoadForScene(CharacterTable* table, const char* definition, int32_t animation, const VECTOR3& position,
                      const VECTOR3& facing, char offsetType);
    bool InitForFrontEnd(CharacterTable* table, const char* definition, int32_t animation, const VECTOR3& position,
                         const VECTOR3& facing, char offsetType);

    bool IsCameraRig() const;

    AnimationChannels mChannels;
    float mSpareScale = 0.0f;
    uint8_t mVisible = 0;
    ModelTableEntry* mpModel = nullptr;  // the drawn model
    int32_t mCurrentAnimation = 0;
    int32_t mSoundEntry = -1;
    int32_t mSoundEmitter = 0;
    VECTOR3 mRootOffset{0.0f, 0.0f, 0.0f};
    float mHeightOffset = 0.0f;
    float mScale = 1.0f;
    VECTOR3 mPosition{0.0f, 0.0f, 0.0f};
    VECTOR3 mFacing{0.0f, 0.0f, 1.0f};
    int32_t mActorNumber = 0;
    float mActivationRadius = 0.0f;
    Actor* mpLinked = nullptr;
    int32_t mRootMode = 0;
    MATRIX4 mWorld;
    MATRIX3 mOwnOrientation;
    uint8_t mOwnOrientationFlag = 0;
    uint8_t mPosedByOwner = 0;
    float mRate = 1.0f / 3.0f;  // frames per tick
    AnimTable* mpAnimTable = nullptr;
    CharacterTable* mpTable = nullptr;
    CharacterTableEntry* mpCharacter = nullptr;
    ModelTableEntry* mpModelRef = nullptr;
    TextureFile* mpTexture = nullptr;
    ActorEndCallback mEndCallback = nullptr;
    ActorUpdateCallback mUpdateCallback = nullptr;
    ActorEventHandler mEventHandler = nullptr;
    char mName[kActorNameLength];

private:
    bool loadDefinition(const char* definition, ActorDefinition* def);
    bool bindDefinition(CharacterTable* table, const ActorDefinition& def);
};

// The actors of a scene, by list position (their id).
class ActorList : public NodeList {
public:
    // Ids run from 0 to the count less one; others are refused with a report.
    Actor* ActorAt(int32_t id) const;
    Actor* FindByName(const char* name) const;
};
