/*
 * Owns the game's actors and the character table they load from, and plays arrest scenes with
 * them. Level and front end setup make a fresh table; teardown clears the actors before the table
 * and resets the animation pool last. An arrest scene replaces the actors with those of a randomly
 * chosen ini file, places the ones its current sequence names, and runs until StopArrestScene ends
 * it. The end rebuilds the table and the drivers and then calls the starter back. UpdateActors
 * shares flags and a list generation with these methods, so that a scene does not end in the
 * middle of its walk.
 */
#include "Source/World/Characters/CharacterSystem.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Source/Core/GameCars.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/GameView.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/IniValueFault.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Characters/Actor.h"
#include "Source/World/Characters/AnimTable.h"
#include "Source/World/Characters/CharacterTable.h"
#include "Source/World/Level/LevelData.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"
#include "cmn/zolt/anim/FnAnim.h"
#include "nixa/print.h"

namespace {

// Stands in wherever no callback is set, so endScene can call the stored pointer without testing
// it.
void NoSceneEnd(void*) {}

void SetIdentity(MATRIX4* m) {
    // The diagonal of a 4x4 matrix lies at elements 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i) m->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Character names are kept cut to their field, so a longer name is compared
// in its cut form too.
bool SameCharacterName(const char* a, const char* b) {
    // Compares at most one character less than the field holds, leaving out the terminator's
    // place. Names that differ only after that point count as the same.
    for (size_t i = 0; i + 1 < kCharacterNameLength; ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

}  // namespace

CharacterSystem::CharacterSystem() : mSceneEndCallback(NoSceneEnd) { SetIdentity(&mCameraMatrix); }

CharacterSystem::~CharacterSystem() {
    FreeSequences();
    // The list's own use keeps its actors alive through its destructor.
    ClearActors();
    delete mpActors;
    mpActors = nullptr;
    delete mpCharacterTable;
    mpCharacterTable = nullptr;
}

// ---------------------------------------------------------------- slots

void CharacterSystem::Init() {
    // A missing pool is reported but does not stop the setup; the actor list is still made.
    if (!ZOLTAnim::Init(kCharacterAnimPoolBytes))
        PRINT_printf(PRINTCH_GENERAL, "CharacterSystem - no animation pool\n");
    if (!mpActors) mpActors = new ("CharacterSystem - actorlist", CLASS_CHARACTER) ActorList();
    SetIdentity(&mCameraMatrix);
    mHasCameraMatrix = false;
}

void CharacterSystem::DeInit() {
    ClearActors();
    delete mpActors;
    mpActors = nullptr;
    // The event registry lives in the animation library's allocator: it goes
    // with the library, not at the process's end after that heap is gone.
    ShutdownAnimEvents();
    ZOLTAnim::Shutdown();
}

void CharacterSystem::LevelInit() {
    // The actors find their sounds in the track's tables as they are made.
    if (GameSound* audio = GetGameSound()) audio->LoadTrackAudio();
    // The table has to exist before actors load from it. With a count of 0 no level actor is
    // placed, but the call still resets the event routing.
    newCharacterTable();
    InitActors(0);
}

void CharacterSystem::LevelDeInit() {
    // Ending a running scene builds a new table and asks for the drivers again, so it comes before
    // the teardown, which then removes those too. The pool is reset last, once the actors are
    // gone.
    StopArrestScene();
    deleteActorsAndTable();
    FreeSequences();
    ZOLTAnim::ResetMemoryPool();
}

void CharacterSystem::LevelReset() { StopArrestScene(); }

void CharacterSystem::FrontEndInit() { newCharacterTable(); }

void CharacterSystem::FrontEndDeInit() {
    deleteActorsAndTable();
    ZOLTAnim::ResetMemoryPool();
}

// ---------------------------------------------------------------- actors

Actor* CharacterSystem::CreateActor(const char* tag) {
    if (!mpActors) {
        PRINT_printf(PRINTCH_GENERAL, "CharacterSystem - no actor list for \"%s\"\n", tag ? tag : "");
        return nullptr;
    }
    Actor* actor = new (tag ? tag : "CharacterSystem - actor", CLASS_CHARACTER) Actor();
    if (!actor) return nullptr;
    mpActors->Add(actor);
    // This use is given back by DestroyActor or ClearActors. The caller gets a plain pointer
    // without a use of its own and has to add one to keep the actor past its removal from the
    // list.
    actor->AddRef();
    return actor;
}

void CharacterSystem::DestroyActor(Actor* actor) {
    if (!actor || !mpActors || mpActors->mCount == 0) return;
    // Unlinking a node of another list would corrupt both.
    if (!mpActors->Contains(actor)) return;
    // Tells a walk in UpdateActors that its saved next node may be gone.
    ++mListGeneration;
    mpActors->Remove(actor);
    actor->Release();
    // An actor that something else still uses leaves the list here but is not deleted.
    if (actor->mRefs <= 0) delete actor;
}

Actor* CharacterSystem::FindActorByName(const char* name) const {
    // The first match in list order wins, and letter case is ignored. Actors whose character did
    // not load are passed over.
    if (!mpActors || !name) return nullptr;
    for (ListNode* n = mpActors->mpHead; n; n = n->mpNext) {
        Actor* actor = static_cast<Actor*>(n);
        if (actor->mpCharacter && SameCharacterName(actor->mpCharacter->CharacterName(), name)) return actor;
    }
    return nullptr;
}

Actor* CharacterSystem::FindActorByNumber(int32_t number) const {
    if (!mpActors) return nullptr;
    for (ListNode* n = mpActors->mpHead; n; n = n->mpNext)
        if (static_cast<Actor*>(n)->mActorNumber == number) return static_cast<Actor*>(n);
    return nullptr;
}

Actor* CharacterSystem::GetActor(int32_t index) const {
    return mpActors ? static_cast<Actor*>(mpActors->NodeAt(index)) : nullptr;
}

int32_t CharacterSystem::GetActorCount() const { return mpActors ? mpActors->mCount : 0; }

void CharacterSystem::UpdateActors() {
    // An actor's update may end the scene, which deletes that very actor:
    // the end waits until the walk is over. Should an update still take an
    // actor out of the list, the walk stops rather than follow a deleted node.
    mUpdating = 1;
    const uint32_t generation = mListGeneration;
    for (ListNode* n = mpActors ? mpActors->mpHead : nullptr; n;) {
        ListNode* next = n->mpNext;
        static_cast<Actor*>(n)->Update();
        // Compared before stepping on, since the saved next node may be the one that was deleted.
        // Actors not yet reached miss this update.
        if (mListGeneration != generation) break;
        n = next;
    }
    // Cleared before the stop below; with it still set, StopArrestScene would merely note the
    // request again.
    mUpdating = 0;
    // A scene whose actors cannot end it (none loaded, none playing) ends
    // here rather than hold the race forever.
    if (mStopPending || (mSceneActive && !sceneCanEnd())) {
        mStopPending = 0;
        StopArrestScene();
    }
}

void CharacterSystem::DrawActors(void* director, void* viewport) {
    if (!mpActors) return;
    for (ListNode* n = mpActors->mpHead; n; n = n->mpNext) {
        Actor* actor = static_cast<Actor*>(n);
        if (actor->mActorNumber != kActorNumberDriver) actor->Draw(director, viewport);
    }
}

void CharacterSystem::ClearActors() {
    ++mListGeneration;
    if (!mpActors) return;
    // Takes the head until the list is empty, so no pointer into a removed node is kept. Unlinking
    // comes before the delete because Remove still needs the node.
    while (ListNode* n = mpActors->mpHead) {
        mpActors->Remove(n);
        n->Release();
        if (n->mRefs <= 0) delete n;
    }
}

// ---------------------------------------------------------------- helpers

void CharacterSystem::deleteActorsAndTable() {
    // The actors go first, as they hold entries of the table deleted next.
    ClearActors();
    delete mpCharacterTable;
    mpCharacterTable = nullptr;
}

void CharacterSystem::newCharacterTable() {
    // Actors hold entries of the old table: they cannot outlive it.
    if (mpCharacterTable) ClearActors();
    delete mpCharacterTable;
    mpCharacterTable = new ("CharacterSystem - charTable", CLASS_CHARACTER) CharacterTable();
}

// ---------------------------------------------------------------- level actors

void CharacterSystem::InitActors(int32_t count) {
    // The track's animation sounds would be read here; the game plays none yet.
    LevelManager* level = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    // Without a level manager this is 0, which brings a positive count down to 0, so the loop
    // below does not run and level is not used while null. With 5 asked for and 3 placed, 3 are
    // made.
    const int32_t placed = level ? level->GetCount(LT_E) : 0;
    if (count > placed) {
        PRINT_printf(PRINTCH_GENERAL, "CharacterSystem - %d level actors asked for, %d placed\n", int(count),
                     int(placed));
        count = placed;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = level->GetActorPlacement(i);
        if (!record) break;
        Actor* actor = CreateActor("CharacterSystem - InitActor");
        if (!actor) break;
        actor->AllocateChannels("InitActors - animation channels");
        ActorPlacementRecord placement;
        if (!ReadActorPlacement(record, &placement)) break;
        actor->TurnBy(std::isfinite(placement.heading) ? placement.heading : 0.0f);
        // A radius that is not finite becomes 0 and is then raised to the minimum on the next
        // line, as is one that is too small.
        const float radius = std::isfinite(placement.activationRadius) ? placement.activationRadius : 0.0f;
        actor->SetActivationRadius(radius > kMinActivationRadius ? radius : kMinActivationRadius);
        actor->SetActorNumber(placement.actorNumber);
        actor->SetPosition(VECTOR3{placement.position[0], placement.position[1], placement.position[2]});
        actor->LoadByKind(mpCharacterTable, placement);
        RoadContact::Clear(&actor->mRoad);
    }
    // Loading animation banks can number new event names in the registry. The slots are pointed at
    // the sink after the actors are in, so that those names are covered as well.
    ResetEventRouting();
}

// ---------------------------------------------------------------- sequences

bool CharacterSystem::AllocateSequences(int32_t count) {
    // The old rows go even when the new count is then refused, so a refusal leaves no sequences at
    // all.
    FreeSequences();
    if (count < 0 || count > kMaxSceneSequences) {
        PRINT_printf(PRINTCH_GENERAL, "CharacterSystem - %d sequences refused (at most %d)\n", int(count),
                     int(kMaxSceneSequences));
        return false;
    }
    // The rows are as wide as the actor list is now, so the scene's actors have to be created
    // first. An actor added later lies outside the rows and does not play.
    const int32_t width = GetActorCount();
    if (count > 0) {
        mppSequenceActors = new ("Character Sequence", CLASS_CHARACTER) uint8_t*[size_t(count)];
        if (!mppSequenceActors) return false;
        for (int32_t i = 0; i < count; ++i) {
            // At least one byte, so an empty scene still has rows to point at.
            mppSequenceActors[i] = new ("Character Sequence Actors", CLASS_CHARACTER) uint8_t[size_t(width) + 1];
            // A row that could not be allocated stays null and does not fail the call; code that
            // uses a row has to test it.
            if (mppSequenceActors[i]) memset(mppSequenceActors[i], 0, size_t(width) + 1);
        }
    }
    mSequenceCount = count;
    mSequenceWidth = width;
    mCurrentSequence = 0;
    return true;
}

void CharacterSystem::FreeSequences() {
    if (mppSequenceActors) {
        for (int32_t i = 0; i < mSequenceCount; ++i) GameFree(mppSequenceActors[i]);
        GameFree(mppSequenceActors);
    }
    mppSequenceActors = nullptr;
    mSequenceCount = 0;
    mSequenceWidth = 0;
    mCurrentSequence = 0;
}

// The index is the actor's position in the list, as for GetActor, not its actor number. With no
// rows, or an index outside them, the answer is false.
bool CharacterSystem::PlaysInCurrentSequence(int32_t index) const {
    if (!mppSequenceActors || mCurrentSequence < 0 || mCurrentSequence >= mSequenceCount) return false;
    const uint8_t* row = mppSequenceActors[mCurrentSequence];
    return row && index >= 0 && index < mSequenceWidth && row[index] != 0;
}

// ---------------------------------------------------------------- arrest scenes

namespace {

// A string key cut to its field, with a report when it did not fit.
void ReadCutString(const IniHandle& ini, const char* section, const char* key, char* out, size_t size) {
    char text[256];
    // A missing key leaves the output as it was, so callers fill in their default first.
    if (!ini.GetString(section, key, text, sizeof text)) return;
    // With a size of 16, at most 15 characters are looked at, and a 16th that is not the
    // terminator means the text is cut. The size must not exceed the 256 of the local buffer,
    // since the character at size - 1 is read.
    const size_t length = strnlen(text, size - 1);
    if (text[length] != 0)
        SayIniValueFault(ini, "[%s] %s is longer than %d characters; \"%.*s\" is used", section, key, int(size - 1),
                         int(length), text);
    memcpy(out, text, length);
    out[length] = 0;
}

// A number of the scene file; one that does not read (or is not finite) keeps the value given.
void ReadSceneFloat(const IniHandle& ini, const char* section, const char* key, float* value) {
    const float kept = *value;
    if (ReadIniFloat(ini, section, key, value) == IniNumber::kDamaged)
        SayIniValueFault(ini, "[%s] %s is not a number; %g is used", section, key, double(kept));
}
void ReadSceneInt(const IniHandle& ini, const char* section, const char* key, int32_t* value) {
    if (ReadIniInt(ini, section, key, value) == IniNumber::kDamaged)
        SayIniValueFault(ini, "[%s] %s is not a number; %d is used", section, key, int(*value));
}

constexpr char kNoFigures[] = "the arrest plays without its figures";

}  // namespace

// Fills the list from one scene file: the header, then a section for each actor, then the
// sequences. It expects the empty list and new table that StartArrestScene prepares, because the
// sequence ids are list positions counted from the first actor made here.
void CharacterSystem::LoadArrestActors() {
    // The remainder runs from 0 to one less than the number of files and the file names count from
    // 1. With 4 files, a random 10 leaves 2 and picks ArrestSeq3.ini.
    mLastSceneFile = int32_t(GameRandom() % uint32_t(kArrestSceneFiles)) + 1;
    char path[2 * kPathLength];
    snprintf(path, sizeof path, "%sActorDef\\ArrestSeq%d.ini", GetPath(kActorsPathIndex), int(mLastSceneFile));
    IniHandle ini(path, false);
    const char* header = "header";
    int32_t numActors = 0, numSequences = 0;
    // These hold for keys the file leaves out: the origin, facing along positive z.
    VECTOR3 position{0.0f, 0.0f, 0.0f}, facing{0.0f, 0.0f, 1.0f};
    char offsetType[kSceneNameLength] = "";
    CheckIniSection(ini, path, header, kNoFigures, {"numActors"});
    ReadSceneInt(ini, header, "numActors", &numActors);
    ReadSceneFloat(ini, header, "X", &position.x);
    ReadSceneFloat(ini, header, "Y", &position.y);
    ReadSceneFloat(ini, header, "Z", &position.z);
    ReadSceneFloat(ini, header, "DX", &facing.x);
    ReadSceneFloat(ini, header, "DY", &facing.y);
    ReadSceneFloat(ini, header, "DZ", &facing.z);
    ReadCutString(ini, header, "offsetType", offsetType, sizeof offsetType);
    ReadSceneInt(ini, header, "numSequences", &numSequences);
    if (numActors < 0 || numActors > kMaxSceneActors) {
        // The count is brought to the nearer bound, so -2 places nobody and one above the limit
        // places as many as the limit allows.
        const int32_t held = numActors < 0 ? 0 : kMaxSceneActors;
        SayIniValueFault(ini, "[%s] numActors %d is outside 0..%d; %d actors are placed", header, int(numActors),
                         int(kMaxSceneActors), int(held));
        numActors = held;
    }

    // The sections count from actor1, but the ids in the sequences count from 0: actor1 is id 0
    // there.
    for (int32_t i = 1; i <= numActors; ++i) {
        Actor* actor = CreateActor("CharacterSystem - LoadArrestActors");
        if (!actor) break;
        actor->AllocateChannels("LoadArrest Characters animation channel");
        char section[32];
        snprintf(section, sizeof section, "actor%d", int(i));
        int32_t animation = 0;
        char actorName[kSceneNameLength] = "";
        ReadSceneInt(ini, section, "animation", &animation);
        ReadCutString(ini, section, "actorName", actorName, sizeof actorName);
        // An actor that fails to load stays in the list without a figure, so the ids of those
        // after it do not shift. Of the offset type just the first character is passed on, which
        // is the terminator when the key is missing.
        if (!actor->LoadForScene(mpCharacterTable, actorName, animation, position, facing, offsetType[0]))
            SayIniValueFault(ini, "[%s] actorName \"%s\" names no actor definition; that actor has no figure",
                             section, actorName);
        actor->SetAutoFlag(false);  // its animation's end ends the scene
        actor->SetVisible(true);
    }

    if (numSequences < 0 || numSequences > kMaxSceneSequences) {
        SayIniValueFault(ini, "[%s] numSequences %d is outside 0..%d; every actor plays", header, int(numSequences),
                         int(kMaxSceneSequences));
        numSequences = 0;
    }
    if (numSequences == 0) {
        // A file without sequences gets a single row with its flags set, so the whole cast plays.
        // The width is the actor count, which leaves the spare last byte at 0.
        if (AllocateSequences(1) && mppSequenceActors[0]) memset(mppSequenceActors[0], 1, size_t(mSequenceWidth));
    } else if (AllocateSequences(numSequences)) {
        for (int32_t j = 1; j <= numSequences; ++j) {
            char section[32];
            snprintf(section, sizeof section, "sequence%d", int(j));
            int32_t count = 0;
            ReadSceneInt(ini, section, "numActors", &count);
            // Set on each pass, even one whose count is refused, so after the loop the last
            // sequence in the file is the current one. With 3 sequences that is index 2.
            mCurrentSequence = j - 1;
            if (count < 0 || count > kMaxSceneActors) {
                SayIniValueFault(ini, "[%s] numActors %d is outside 0..%d; nobody plays in it", section, int(count),
                                 int(kMaxSceneActors));
                continue;
            }
            uint8_t* row = mppSequenceActors[j - 1];
            for (int32_t k = 1; k <= count; ++k) {
                char key[32];
                snprintf(key, sizeof key, "actorId%d", int(k));
                int32_t id = 0;
                ReadSceneInt(ini, section, key, &id);
                // The width is the number of actors actually made. With 3 of them, ids 0 to 2 are
                // accepted; naming an id twice sets the same flag again.
                if (id < 0 || id >= mSequenceWidth) {
                    SayIniValueFault(ini, "[%s] %s: no actor %d (%d in the scene); it is left out", section, key,
                                     int(id), int(mSequenceWidth));
                    continue;
                }
                if (row) row[id] = 1;
            }
        }
    }
    ResetEventRouting();
}

void CharacterSystem::StartArrestScene(int32_t location, ArrestSceneCallback onEnd, void* data) {
    if (!onEnd) onEnd = NoSceneEnd;
    // A scene already running ends first, so its caller hears of it.
    if (mSceneActive) StopArrestScene();
    LevelManager* level = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    const LevelObjectRecord* record = level ? level->GetLevelObject(LT_ARREST, location) : nullptr;
    bool usable = record != nullptr;
    // The test of usable comes first in both loops, so a null record is not read and the first bad
    // number ends the checks.
    for (int i = 0; usable && i < 3; ++i) usable = std::isfinite(record->position[i]);
    for (int i = 0; usable && i < 4; ++i) usable = std::isfinite(record->rotation[i]);
    if (!usable) {
        // No place to play it: the arrest goes on without its scene. The
        // places are the level file's, so a level without them is damaged.
        PRINT_datafault(GetLevelFilePath("level.dat"),
                        "has no usable arrest scene location %d (%d in the file); arrests go on without their scene",
                        int(location), int(level ? level->GetCount(LT_ARREST) : 0));
        // The callback runs before this method returns, and no scene becomes active. Callers have
        // to be ready for the end to arrive during the start.
        onEnd(data);
        return;
    }

    // The identity rotation (0, 0, 0, 1) gives a facing of (0, 0, -1) below. A quarter turn about
    // y, with y and w both about 0.707, gives (-1, 0, 0).
    const float qx = record->rotation[0], qy = record->rotation[1], qz = record->rotation[2],
                qw = record->rotation[3];
    // (0, 0, 1) through the quaternion's matrix is its third row; the level
    // keeps z the other way round.
    VECTOR3 facing{-2.0f * (qx * qz + qw * qy), 2.0f * (qy * qz - qw * qx), -(1.0f - 2.0f * (qx * qx + qy * qy))};
    // The formula yields a unit vector only for a unit quaternion. A stored (0, 2, 0, 0) would
    // give z = 7, which the division brings back to 1. A length near zero cannot be divided by, so
    // a fixed facing is used then.
    const float length = std::sqrt(facing.x * facing.x + facing.y * facing.y + facing.z * facing.z);
    if (std::isfinite(length) && length > 1e-6f)
        facing = VECTOR3{facing.x / length, facing.y / length, facing.z / length};
    else
        facing = VECTOR3{0.0f, 0.0f, 1.0f};
    // The same flip of z as for the facing, so that place and direction agree.
    const VECTOR3 position{record->position[0], record->position[1], -record->position[2]};

    // The cars give up their drivers before the actors and the table are deleted. ResetActors has
    // them made again when the scene ends.
    if (GameVehicles* vehicles = GetGameVehicles()) vehicles->RemoveAllDrivers();
    deleteActorsAndTable();
    newCharacterTable();
    LoadArrestActors();
    // The scene plays only for the one human player of a game: the car the
    // officers stand around is that player's, in its paint.
    const void* paint = nullptr;
    // Without cars or a paint the pointer stays null and the loop is skipped, leaving the car
    // figure as it loaded.
    if (GameCars* cars = GetGameCars()) paint = cars->GetPlayerCarPaint(0);
    for (int32_t i = 0; paint && i < GetActorCount(); ++i) {
        Actor* actor = GetActor(i);
        if (actor->mpCharacter && SameCharacterName(actor->mpCharacter->CharacterName(), kBustedCarCharacter))
            actor->WearPaint(paint);
    }
    // Stored after any earlier scene has ended, because endScene puts the empty callback back and
    // would wipe this one.
    mSceneEndCallback = onEnd;
    mpCallbackData = data;

    for (int32_t i = 0; i < GetActorCount(); ++i) {
        // Actors outside the current sequence are neither placed nor restarted here.
        if (!PlaysInCurrentSequence(i)) continue;
        Actor* actor = GetActor(i);
        actor->SetPosition(position);
        actor->SetFacing(facing);
        actor->RestartChannels();
        // Comes after the position and facing are set, so that the transform is built from the new
        // place.
        actor->UpdateTransform();
    }
    if (PlayerView* director = GetPlayerView(0)) director->StartArrestCamera();
    mSceneActive = 1;
    // Ticks are turned into seconds at 60 to the second: tick 90 gives 1.5. endScene does the
    // same, so the time matches the tick count on both sides of the scene.
    SimulationTime = float(SimTick) / 60.0f;
}

// Looks for one actor that can still bring the scene to its end: its auto flag cleared, its
// channels running, and a base animation to play out. UpdateActors ends an active scene once there
// is none.
bool CharacterSystem::sceneCanEnd() const {
    if (!mpActors) return false;
    for (ListNode* n = mpActors->mpHead; n; n = n->mpNext) {
        const Actor* actor = static_cast<const Actor*>(n);
        const AnimationChannel* base = actor->mChannels.Channel(0);
        if (!actor->mChannels.mAuto && !actor->mChannels.mStopped && actor->mpAnimTable && base && base->mpAnimation)
            return true;
    }
    return false;
}

void CharacterSystem::StopArrestScene() {
    // Ending deletes the actors, and the walk in UpdateActors may be inside one of them. The
    // request is noted, and UpdateActors calls this again after its walk.
    if (mUpdating) {
        mStopPending = 1;
        return;
    }
    for (ListNode* n = mpActors ? mpActors->mpHead : nullptr; n; n = n->mpNext) {
        Actor* actor = static_cast<Actor*>(n);
        // Applies to actors marked by a cleared auto flag, and happens even when no scene is
        // active.
        if (!actor->mChannels.mAuto) actor->StopChannels();
    }
    // The end runs whether or not an actor carried the marker: a scene
    // without actors would otherwise never end.
    if (mSceneActive) endScene();
}

void CharacterSystem::endScene() {
    // Runs before the callback, so the callback finds the new table and the drivers already asked
    // for.
    ResetActors();
    // Copied to locals because the members are cleared before the call. That also lets the
    // callback start another scene without its new values being overwritten on return.
    const ArrestSceneCallback callback = mSceneEndCallback;
    void* data = mpCallbackData;
    // Cleared before the call, so a stop from inside the callback finds no
    // scene and the callback runs once.
    mSceneEndCallback = NoSceneEnd;
    mpCallbackData = nullptr;
    mSceneActive = 0;
    SimulationTime = float(SimTick) / 60.0f;
    callback(data);
}

void CharacterSystem::ResetActors() {
    // The sequence rows refer to list positions, so they go along with the actors. The drivers are
    // asked for last, when the new table is in place and the event routing has been reset.
    deleteActorsAndTable();
    FreeSequences();
    newCharacterTable();
    InitActors(0);
    if (GameVehicles* vehicles = GetGameVehicles()) vehicles->CreateAllDrivers();
}
