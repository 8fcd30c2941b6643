// Actors: animated characters (scene officers, car drivers, camera rigs,
// front-end figures). An actor binds a character's skinned model and one of
// its textures from a character table, plays the character's animations on
// three channels (base, second animation, event track) and routes the event
// track's events to itself. The actor list owns the actors of a scene.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/World/Characters/ActorDefinition.h"
#include "Source/World/Characters/AnimTable.h"
#include "Source/World/Characters/AnimationChannels.h"
#include "Source/World/Characters/CharacterTable.h"
#include "Source/World/Level/KeyedCurve.h"
#include "Source/World/Characters/NodeList.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Level/StaticRefs.h"
#include "cmn/zolt/Matrix4.h"
#include "nixa/math.h"

namespace ZOLT {
class Viewport;
}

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

// A level actor's placement (table E of the level file), as stored: 124
// bytes, z in the level's stored sense. The definition name may lack its
// terminator in a bad file; readers bound it.
struct ActorPlacementRecord {
    int32_t actorNumber;
    uint8_t unread0[8];
    int32_t kind;
    int32_t pathIndex;  // a level path, for kinds 1000 and 1009
    float activationRadius;
    uint8_t unread1[4];
    char definition[80];
    float position[3];
    float heading;  // degrees
};
static_assert(sizeof(ActorPlacementRecord) == 124, "placement record layout");
// Copies a stored record (124 bytes) out of a level table; false without one.
bool ReadActorPlacement(const uint8_t* bytes, ActorPlacementRecord* out);

// Level actor kinds (the placement record's kind code).
enum ActorKind : int32_t {
    kActorStill = 10,
    kActorStillInPlace = 11,
    kActorHold = 20,
    kActorHoldInPlace = 21,
    kActorPathWalker = 1000,
    kActorFlee1004 = 1004,
    kActorInPlace1006 = 1006,
    kActorFlee1007 = 1007,
    kActorFlee1008 = 1008,
    kActorPathRunner = 1009,
    kActorFlee1010 = 1010,
    kActorFlee1011 = 1011,
};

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
    // The drawn position with z negated.
    void GetPosition(VECTOR3* out) override;
    // view: the camera director (a PlayerView), viewport: its
    // ZOLT::Viewport. Draws the linked actor first, then the posed model;
    // a camera rig is posed but never drawn.
    void Draw(void* view, void* viewport) override;
    // Per odd tick: nothing while the first player's car is beyond the
    // activation radius; advances the animation, ends the arrest scene when
    // a scene actor's animation ends, runs the update callback, plays the
    // actor's sound.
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
    // A car's paint over the actor's own texture (ModelTableEntry::WearPaint).
    void WearPaint(const void* shapeFile);

    // Id 0 clears all channels. An id without a base entry changes nothing.
    void PlayAnimation(int32_t id, float startFrame);
    float GetAnimationLength(int32_t id) const;
    // True when an animation ended in this advance.
    bool AdvanceAnimation();
    void TurnBy(float degrees);
    // The drawn position: with the in-place mode the root offset turned by
    // the facing is added.
    VECTOR3 DrawnPosition() const;

    // The world matrix from the first skinning matrix, the facing and the
    // drawn position; a camera rig hands it to the character system.
    void UpdateTransform();

    // Setters the owners use.
    void SetPosition(const VECTOR3& position) { mPosition = position; }
    void SetFacing(const VECTOR3& facing) { mFacing = facing; }
    // The orientation used while the own-orientation flag is set.
    void SetOwnOrientation(const MATRIX3& orientation) { mOwnOrientation = orientation; }
    void SetOwnOrientationFlag(bool on) { mOwnOrientationFlag = on ? 1 : 0; }
    void SetPosedByOwner(bool on) { mPosedByOwner = on ? 1 : 0; }
    void SetVisible(bool on) { mVisible = on ? 1 : 0; }
    void SetActivationRadius(float radius) { mActivationRadius = radius; }
    void SetRootMode(int32_t mode) { mRootMode = mode; }
    void SetScale(float scale) { mScale = scale; }
    // Frames per tick; the playing channels take it at once.
    void SetRate(float rate);
    // Cleared: the channels carry the scene-end marker.
    void SetAutoFlag(bool on) { mChannels.mAuto = on ? 1 : 0; }
    bool AllocateChannels(const char* tag);
    void RestartChannels() { mChannels.Restart(); }
    void StopChannels() { mChannels.Stop(); }
    // Channels stopped, each at its last frame (the hold-last-frame end).
    void HoldLastFrame();
    int32_t CurrentAnimation() const { return mCurrentAnimation; }
    void ClearRoadContact() { RoadContact::Clear(&mRoad); }

    // Kept for completeness; the game does not call these.
    // Whether the drawn position lies within the activation radius of the
    // first player's car (true without a car).
    bool IsNearFirstPlayer() const;
    // Near, or else a sphere of radius 1 at the actor may be visible in the viewport.
    bool IsNearOrMaybeVisible(const ZOLT::Viewport* viewport) const;
    // Channel 1's root translation at its current frame, at its previous
    // frame, and the step between them.
    VECTOR3 RootAtCurrentFrame() const;
    VECTOR3 RootAtPreviousFrame() const;
    VECTOR3 RootStep() const;
    // At the first player's car body (z turned to the level's sense).
    void PlaceAtFirstPlayerCar();
    // Between the two standing animations 10401 and 10409.
    void SwitchStandingAnimation();

    // Definition loaders. Each returns false, the actor unchanged, when the
    // definition file does not exist.
    bool LoadForScene(CharacterTable* table, const char* definition, int32_t animation, const VECTOR3& position,
                      const VECTOR3& facing, char offsetType);
    bool InitForFrontEnd(CharacterTable* table, const char* definition, int32_t animation, const VECTOR3& position,
                         const VECTOR3& facing, char offsetType);

    // A level actor from its placement record and its definition, set up
    // by the record's kind code (pedestrians walk, flee or follow a path).
    bool LoadByKind(CharacterTable* table, const ActorPlacementRecord& record);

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
    RoadContact mRoad;
    PathFollower mPath;
    AnimTable* mpAnimTable = nullptr;
    CharacterTable* mpTable = nullptr;
    CharacterTableEntry* mpCharacter = nullptr;
    ModelTableEntry* mpModelRef = nullptr;
    TextureFile* mpTexture = nullptr;
    ActorEndCallback mEndCallback = nullptr;
    ActorUpdateCallback mUpdateCallback = nullptr;
    ActorEventHandler mEventHandler = nullptr;
    char mName[kActorNameLength];
    // Level actors: the kind code and the animations of its danger test
    // (near: fleeing, far: calm again; fromAny: calm from any other one).
    int32_t mKind = 0;
    int32_t mFleeNear = 0;
    int32_t mFleeFar = 0;
    uint8_t mFleeFromAny = 0;

private:
    // Root translation of channel 1 at a frame (0 without an animation).
    VECTOR3 sampleRoot(float frame) const;
    // Root motion of the mode from channel 1's previous and current frame.
    void takeRootMotion(bool advancing);
    // The drawing matrix: own orientation, or scale x facing x position with
    // the ground snap.
    void composeWorld(ZOLT::Matrix4* out);
    bool loadDefinition(const char* definition, ActorDefinition* def);
    bool bindDefinition(CharacterTable* table, const ActorDefinition& def);
};

// Level actor callbacks, installed by LoadByKind by the kind code.
// Channels stopped at their last frame.
void ActorHoldLastFrame(Actor* actor, bool ended);
// Walks by the root motion and flees the first player's car.
void ActorFleeUpdate(Actor* actor);
// Follows the level path; leaves it to flee (walker) or keeps its animation (runner).
void ActorPathWalkerUpdate(Actor* actor);
void ActorPathRunnerUpdate(Actor* actor);

// The actors of a scene, by list position (their id).
class ActorList : public NodeList {
public:
    // Ids run from 0 to the count less one; others are refused with a report.
    Actor* ActorAt(int32_t id) const;
    Actor* FindByName(const char* name) const;
};
