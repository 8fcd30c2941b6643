// The character system (System Manager slot 11): every animated character of
// a race or of the menus, the character table they share, and the arrest
// scene — officers around the busted car, filmed by an animated camera rig,
// while the cars' drivers are taken away.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/Core/Subsystem.h"
#include "nixa/math.h"

class Actor;
class ActorList;
class CharacterTable;

using ArrestSceneCallback = void (*)(void* data);

// Animation library pool the system starts with.
constexpr uint32_t kCharacterAnimPoolBytes = 100000;
// Level actors are woken no further out than this.
constexpr float kMinActivationRadius = 50.0f;
// Scene files "ActorDef\ArrestSeq1.ini" .. "ArrestSeq3.ini".
constexpr int32_t kArrestSceneFiles = 3;
// Sections and actors one scene file may ask for; more is refused.
constexpr int32_t kMaxSceneActors = 32;
constexpr int32_t kMaxSceneSequences = 32;
// A scene file's names and offset type: 31 characters and the terminator.
constexpr size_t kSceneNameLength = 32;
// The character of a scene's busted car: it wears the paint of the car the
// busted player drove.
constexpr const char* kBustedCarCharacter = "BustedCar";

class CharacterSystem : public Subsystem {
public:
    CharacterSystem();
    // Frees the sequence rows, the actor list and the character table.
    ~CharacterSystem() override;
    CharacterSystem(const CharacterSystem&) = delete;
    CharacterSystem& operator=(const CharacterSystem&) = delete;

    void Init() override;
    void DeInit() override;
    void LevelInit() override;
    void LevelDeInit() override;
    void LevelReset() override;
    void FrontEndInit() override;
    void FrontEndDeInit() override;

    // A new actor at the end of the list (which takes one use of it); null
    // when there is no list or no memory.
    Actor* CreateActor(const char* tag);
    // Unlinks the actor and deletes it once nobody else uses it. An actor
    // that is not in the list is left alone.
    void DestroyActor(Actor* actor);
    // The first actor whose character is named so, without regard to case.
    Actor* FindActorByName(const char* name) const;
    Actor* FindActorByNumber(int32_t number) const;
    // The index-th actor of the list; null outside it.
    Actor* GetActor(int32_t index) const;
    int32_t GetActorCount() const;

    // Every actor's update, in list order.
    void UpdateActors();
    // Every actor's draw except the cars' drivers (the car draws them).
    void DrawActors(void* director, void* viewport);
    // Removes and deletes every actor.
    void ClearActors();

    bool IsArrestSceneActive() const { return mSceneActive != 0; }

    // Makes `count` level actors from the level's actor placements (none
    // past the table), then resets the event routing.
    void InitActors(int32_t count);
    // A zeroed row per sequence, a byte per actor now in the list; the
    // current sequence becomes 0. A count outside 0..kMaxSceneSequences is
    // refused with a report.
    bool AllocateSequences(int32_t count);
    void FreeSequences();
    // True when the actor at that list position takes part in the current
    // sequence.
    bool PlaysInCurrentSequence(int32_t index) const;
    // Reads one of the scene files ("ActorDef\ArrestSeq<n>.ini", n picked by
    // the game's random numbers) into new actors and sequence rows.
    void LoadArrestActors();
    // The scene at record `location` of the arrest-scene locations: the
    // drivers go, the scene's actors come and play, the camera rig films.
    // `onEnd` runs once, when the scene ends.
    void StartArrestScene(int32_t location, ArrestSceneCallback onEnd, void* data);
    // Ends a running scene (the player skipped it, or an actor's animation
    // ran out): the scene's actors go, the drivers come back, the callback
    // runs. Nothing happens when no scene runs.
    void StopArrestScene();
    // Deletes every actor and the table, frees the sequences, starts again
    // with an empty table and gives the cars their drivers again.
    void ResetActors();

    // The world matrix (sixteen floats in rows) of the camera rig drawn last;
    // null until a rig was drawn since Init.
    const float* GetCameraMatrix() const { return mHasCameraMatrix ? mCameraMatrix.m : nullptr; }
    void SetCameraMatrix(const MATRIX4& m) {
        mCameraMatrix = m;
        mHasCameraMatrix = true;
    }

    CharacterTable* GetCharacterTable() const { return mpCharacterTable; }
    ActorList* GetActorList() const { return mpActors; }

    MATRIX4 mCameraMatrix{};
    bool mHasCameraMatrix = false;
    int32_t mCurrentSequence = 0;
    int32_t mSequenceCount = 0;
    uint8_t** mppSequenceActors = nullptr;  // a row per sequence, a byte per actor
    int32_t mSequenceWidth = 0;             // bytes in each row
    ActorList* mpActors = nullptr;
    ArrestSceneCallback mSceneEndCallback;
    void* mpCallbackData = nullptr;
    uint8_t mSceneActive = 0;
    CharacterTable* mpCharacterTable = nullptr;
    uint32_t mListGeneration = 0;  // moves on whenever actors leave the list

    // Scene file picked by the last LoadArrestActors (1..3), 0 before.
    int32_t mLastSceneFile = 0;

private:
    void deleteActorsAndTable();
    void newCharacterTable();
    bool sceneCanEnd() const;
    void endScene();

    uint8_t mUpdating = 0;     // inside UpdateActors
    uint8_t mStopPending = 0;  // a stop asked for by an actor's own update
};
