// Smashable props: placement, taking and giving back a rigid body, and
// following it while it moves.
#include "Source/World/Level/BoomObject.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameCars.h"
#include "Source/Core/GameMath.h"
#include "Source/Core/GameSound.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/GOBManager.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Level/StaticRefs.h"
#include "nixa/math.h"
#include "Source/World/Level/LevelManager.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/print.h"

namespace {

// Rest thresholds for giving a body back.
constexpr float kRestHorizontalSpeed = 0.15f;
constexpr float kRestVerticalSpeed = 0.30625f;
// Compared with each axis by itself, not with the vector's length: a spin of 0.04 on all three
// axes still counts as rest.
constexpr float kRestSpin = 0.05f;

float distance(const VECTOR3& a, const VECTOR3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The type name within its field (it may fill the field without a NUL).
bool nameIs(const BoomTypePhysics* type, const char* name) {
    char buffer[sizeof type->name + 1];
    memcpy(buffer, type->name, sizeof type->name);
    buffer[sizeof type->name] = '\0';
    return strcasecmp(buffer, name) == 0;
}

// Set in the type's further reference: a first word that is not 0 keeps the
// prop off the ground snap.
// A kind 2 record's definition slot is never patched: it is not read.
bool keepsItsHeight(const GOBObjectRecord* record) {
    const GOBDefRecord* def = (record && record->kind != 2) ? record->def.get() : nullptr;
    const uint8_t* further = def ? def->ref[2].get() : nullptr;
    if (!further) return false;
    uint32_t first;
    // Copied bytewise because the reference is a plain byte pointer with no promise of alignment.
    memcpy(&first, further, sizeof first);
    return first != 0;
}

}  // namespace

namespace {
// Reachable outside this file only through the addresses BoomLight_ResolveSymbol gives out. The
// starting values are a full white ambient colour and a black directional one.
float gpBoomAmbientColor[4] = {1, 1, 1, 1};
float gpBoomLightDir[4] = {0, 0, 0, 1};
float gpBoomLightColor[4] = {0, 0, 0, 1};
}  // namespace

// Returns the address of four floats that last as long as the program, or null for an unknown or
// null name. The found flag is optional.
void* BoomLight_ResolveSymbol(const char* name, bool* found) {
    static const struct {
        const char* name;
        float* value;
    } kLights[] = {{"gpBoomAmbientColor", gpBoomAmbientColor},
                   {"gpBoomLightDir", gpBoomLightDir},
                   {"gpBoomLightColor", gpBoomLightColor}};
    if (found) *found = false;
    if (!name) return nullptr;
    for (const auto& l : kLights)
        if (strcmp(name, l.name) == 0) {
            if (found) *found = true;
            return l.value;
        }
    return nullptr;
}

// Its own inverse, so the same call goes from the drawing frame to the bodies' frame and back: (3,
// 1, 5) becomes (3, 1, -5) and then (3, 1, 5) again.
void Boom_MirrorPosition(const VECTOR3* in, VECTOR3* out) { *out = VECTOR3{in->x, in->y, -in->z}; }

// Mirrors z on both sides of the matrix. Elements with one z index change sign; m[8] has two, the
// signs cancel, and it stays. Working on a copy lets in and out be the same matrix.
void Boom_MirrorOrientation(const MATRIX3* in, MATRIX3* out) {
    MATRIX3 m = *in;
    m.m[2] = -m.m[2];  // row 0, column z
    m.m[5] = -m.m[5];  // row 1, column z
    m.m[6] = -m.m[6];  // row z, column 0
    m.m[7] = -m.m[7];  // row z, column 1
    *out = m;
}

// Points straight into the level data, without a copy. Props whose records share a definition
// share this type, so a write through it reaches all of them.
BoomTypePhysics* BoomObject::TypeOf(const GOBObjectRecord* record) {
    const GOBDefRecord* def = (record && record->kind != 2) ? record->def.get() : nullptr;
    return def ? reinterpret_cast<BoomTypePhysics*>(def->ref[0].get()) : nullptr;
}

bool BoomObject::ModelNameOf(const GOBObjectRecord* record, char (&out)[57]) {
    // Emptied first, so a false return still leaves a valid string. A reference with an empty name
    // returns true, which is why Init also tests the first character.
    out[0] = '\0';
    const GOBDefRecord* def = (record && record->kind != 2) ? record->def.get() : nullptr;
    const uint8_t* reference = def ? def->ref[1].get() : nullptr;
    if (!reference) return false;
    // The name may fill its field without a NUL.
    constexpr size_t kField = 56;
    const size_t length = strnlen(reinterpret_cast<const char*>(reference), kField);
    memcpy(out, reference, length);
    out[length] = '\0';
    return true;
}

// A pooled body must not keep an owner pointer to a prop that is gone.
BoomObject::~BoomObject() { ReleaseBody(); }

// The prop stores its pose in the drawing frame; these two hand it out mirrored, in the frame the
// rigid bodies use.
void BoomObject::GetPosition(VECTOR3* out) { Boom_MirrorPosition(&mPosition, out); }
void BoomObject::GetOrientation(MATRIX3* out) { Boom_MirrorOrientation(&mOrientation, out); }

bool BoomObject::snapToGround(VECTOR3* position) {
    const RoadFace* face = nullptr;
    VECTOR3 normal;
    mGroundFace = 0;
    if (!RoadMesh::SampleGroundFlipped(position, &face, &normal)) return false;
    // The stored position is the prop's middle, so half its height goes on top of the ground: with
    // a half extent of 0.75 it sits 0.75 above.
    position->y += mType ? mType->halfExtents[1] : 0.0f;
    return true;
}

void BoomObject::Init(const GOBObjectRecord* record) {
    // Kept for kind 2 as well, because AttachToParentOrGrid and Draw need the record. Such a prop
    // gets no type, model or sound here.
    mRecord = record;
    if (!record || record->kind == 2) return;
    mType = TypeOf(record);
    // The negated test also replaces a NaN mass. The floor is written into the shared type, so it
    // holds for other props of the same definition.
    if (mType && !(mType->mass >= Boom::kMinTypeMass)) mType->mass = Boom::kMinTypeMass;
    mModel = nullptr;
    char modelName[57];
    LevelManager* level = GetSubsystem<LevelManager>(SLOT_LEVELMANAGER);
    // An empty name would match the module's first model.
    if (level && ModelNameOf(record, modelName) && modelName[0]) level->FindLevelModel(modelName, &mModel);
    mNeedsGroundSnap = 0;
    VECTOR3 at = {record->position[0], record->position[1], record->position[2]};
    if (!keepsItsHeight(record)) {
        mGroundFace = 0;
        // Only kind 0 is put on the ground. If none is found, the flag makes Update try again.
        if (record->kind == 0 && !snapToGround(&at)) mNeedsGroundSnap = 1;
    }
    mPosition = at;
    const QUATERNION q = {record->rotation[0], record->rotation[1], record->rotation[2], record->rotation[3]};
    QuatToMatrix(&q, &mOrientation);
    LookupPropInfo(mType ? mType->name : nullptr);
    // Needs the lookup just above; -1 means the sound data names no material and the type keeps
    // its own.
    if (mType && mPropMaterial != -1) mType->material = mPropMaterial;
    GameSound* sound = GetGameSound();
    mSoundEmitter = sound ? sound->NewEmitterId() : 0;
}

void BoomObject::AttachToParentOrGrid(BoomObject* booms, int32_t count) {
    if (!mRecord) return;
    const uint16_t parent = mRecord->parent;
    if (parent == 0xFFFF) {
        // A kind 2 object without a parent goes into no cell and under no parent.
        if (mRecord->kind != 2) InsertInCell();
        return;
    }
    // The prop's own index, found from its place in the array; -1 if it lies outside, which no
    // parent number can equal.
    const int32_t self = (booms && this >= booms && this < booms + count) ? int32_t(this - booms) : -1;
    bool refused = !booms || parent >= count || parent == self;
    // A parent chain that comes back to this prop would make a ring that no
    // walk of the attached objects ends on. The walk takes at most count steps.
    for (int32_t at = parent, steps = 0; !refused && steps < count; ++steps) {
        const GOBObjectRecord* r = booms[at].mRecord;
        if (!r || r->parent == 0xFFFF || r->parent >= count) break;
        at = r->parent;
        // If prop 4 names 7, 7 names 9 and 9 names 4, the walk goes 7, 9, 4 and meets itself, so
        // prop 4 is refused.
        if (at == self) refused = true;
    }
    if (refused) {
        PRINT_printf(PRINTCH_GENERAL, "BoomObject: level object %d names parent %u, which cannot hold it; not placed\n",
                     self, unsigned(parent));
        return;
    }
    BoomObject* p = &booms[parent];
    if (!p->mFirstAttached) {
        p->mFirstAttached = this;
    } else {
        BoomObject* last = p->mFirstAttached;
        // Added at the tail, so the list keeps the order of attaching; the count bounds the walk.
        for (int32_t n = 0; last->mNextSibling && n < count; ++n) last = last->mNextSibling;
        last->mNextSibling = this;
    }
    mNextSibling = nullptr;
}

void BoomObject::LookupPropInfo(const char* typeName) {
    char buffer[sizeof(BoomTypePhysics::name) + 1] = {};
    if (typeName) memcpy(buffer, typeName, strnlen(typeName, sizeof(BoomTypePhysics::name)));
    // Cleared before the lookup, so without a sound system all three read as none.
    mPropMaterial = mEffectSoundRow = mTriggerSoundRow = -1;
    if (GameSound* sound = GetGameSound())
        sound->LookupPropSound(buffer, &mPropMaterial, &mEffectSoundRow, &mTriggerSoundRow);
}

// The result never exceeds kReleaseGap, which is also the answer when nothing is near or the prop
// has no type.
float BoomObject::DistanceToNearestCar() {
    float best = Boom::kReleaseGap;
    if (!mType) return best;
    VECTOR3 at;
    Boom_MirrorPosition(&mPosition, &at);
    for (int i = 0; i <= NEWTON_highestinuse(); ++i) {
        const NewtonBody* b = NEWTON_getbody(i);
        // Counts only active bodies with objectFlag 0, no holdoff and no anchor energy left.
        // ReleaseBody expects objectFlag 1 on a prop's body, so other props do not wake this one.
        if (!NEWTON_isinuse(b) || !b->active || b->objectFlag != 0 || b->holdoff != 0 || b->anchorEnergy != 0.0f ||
            b == mBody)
            continue;
        // The gap lies between bounding spheres, not centres: centres 6 apart with radii 1 and 2.5
        // leave 2.5. Overlap gives a negative gap.
        const float gap = distance(at, b->position) - (mType->radius + b->radius);
        if (gap < best) best = gap;
    }
    return best;
}

bool BoomObject::takeBody(bool force) {
    NewtonBody* body = NEWTON_allocbody();
    if (!body) return false;  // none free: the prop stays static and asks again later
    if (!body->InitFromObject(this, force)) return false;  // already back in the pool
    mBody = body;
    // A prop torn from its anchor once does not get the anchor back with a new body; ReleaseBody
    // records this and Reset clears it.
    if (mKnockedLoose) body->anchorEnergy = 0.0f;
    // Half of the half height: 1.2 gives an offset of 0.6.
    if (mType && nameIs(mType, "sign")) body->comOffset.y = 0.5f * body->halfExtents.y;
    return true;
}

void BoomObject::Update() {
    if (Kind() == 1 || !mRecord) return;
    if (mEffectSoundRow != -1)
        if (GameSound* sound = GetGameSound()) sound->PlayEventSound(mEffectSoundRow, mSoundEmitter, &mPosition);
    if (mNeedsGroundSnap) {
        if (snapToGround(&mPosition)) mNeedsGroundSnap = 0;
        // A prop still waiting for ground takes no body, which would start at the wrong height.
        // Even after a successful snap the car test waits for the next call.
        return;
    }
    // The distance comes last because it scans the bodies in use; props that already have a body
    // skip it.
    if (!mBody && mType && DistanceToNearestCar() <= Boom::kTakeBodyGap) takeBody(false);
}

void BoomObject::GetMatrix(ZOLT::Matrix4* out) const {
    out->SetFromMatrix3Vector3(&mOrientation, &mPosition);
}

bool BoomObject::modelShows() const {
    if (!mModel) return false;
    return !mBody || mBody->visible;
}

void BoomObject::Draw(void*, void* viewport) {
    if (!mRecord || !viewport) return;
    const auto* port = static_cast<const ZOLT::Viewport*>(viewport);
    const float radius = mType ? mType->radius : 0.0f;
    // Tests this prop's own sphere only, and the attached objects are drawn or skipped along with
    // it. Without a type the sphere shrinks to a point.
    if (!port->IsSphereVisible(&mPosition, radius)) return;
    ZOLT::Matrix4 m;
    GetMatrix(&m);
    if (modelShows()) mModel->Draw(&m);
    if (mFirstAttached) mFirstAttached->drawAttached(m, 0);
}

// This object and its later siblings under the parent's matrix, the last
// sibling first; each object's own attached objects after it. Parent chains
// are refused when they loop (AttachToParentOrGrid); the depth bound only
// keeps a damaged chain from running the stack out.
void BoomObject::drawAttached(const ZOLT::Matrix4& parent, int depth) const {
    constexpr int kMaxDepth = 256;
    // Sibling steps count towards the depth as well as levels down, since both recurse.
    if (depth > kMaxDepth) return;
    if (mNextSibling) mNextSibling->drawAttached(parent, depth + 1);
    ZOLT::Matrix4 m;
    GetMatrix(&m);
    // An attached object's pose is relative to its parent, so the parent's matrix is applied after
    // its own. The sibling call above gets the parent's matrix, not this one.
    m.PostMultiply(&parent);
    if (modelShows()) mModel->Draw(&m);
    if (mFirstAttached) mFirstAttached->drawAttached(m, depth + 1);
}

// With a body already held, force has no effect and the answer is true.
bool BoomObject::MakePhysical(bool force) { return mBody || takeBody(force); }

void BoomObject::copyFromBody() {
    if (!mBody) return;
    Boom_MirrorPosition(&mBody->position, &mPosition);
    Boom_MirrorOrientation(&mBody->orientation, &mOrientation);
}

void BoomObject::SyncFromBody() { copyFromBody(); }

void BoomObject::UpdateBody() {
    if (!mBody) return;
    copyFromBody();
    MakeMoving();
    // Stands when there is no player car to measure, so a prop that may be released then goes back
    // at once.
    float gap = Boom::kReleaseGap;
    if (GameCars* cars = GetGameCars()) {
        GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
        const int players = (rules && rules->IsTwoPlayer()) ? 2 : 1;
        for (int p = 0; p < players; ++p) {
            const NewtonBody* car = cars->GetPlayerCarBody(p);
            if (!car) continue;
            const float radius = mType ? mType->radius : 0.0f;
            // Both positions are in the bodies' frame, so nothing is mirrored here, unlike in
            // DistanceToNearestCar.
            const float d = distance(mBody->position, car->position) - (radius + car->radius);
            // The first car replaces the starting value even when it is farther away; the second
            // counts only if nearer. Gaps of 30 and 12 give 12.
            if (p == 0 || d < gap) gap = d;  // the nearer of the players' cars
        }
    }
    // Far from the players the body goes back even while it is still moving. Nearer, the test at
    // the end also asks for rest and no contacts.
    if (mMayRelease && gap >= Boom::kReleaseGap) {
        ReleaseBody();
        // ReleaseBody has cleared mBody, which the code below reads.
        return;
    }
    const NewtonBody* b = mBody;
    const bool resting = b->horizontalSpeed < kRestHorizontalSpeed && b->velocity.y <= kRestVerticalSpeed &&
                         std::fabs(b->angularVelocity.x) < kRestSpin && std::fabs(b->angularVelocity.y) < kRestSpin &&
                         std::fabs(b->angularVelocity.z) < kRestSpin;
    if (b->contactCounter == 0 && resting && mMayRelease && gap >= Boom::kRestReleaseGap) ReleaseBody();
}

void BoomObject::ReleaseBody() {
    if (!mBody) return;
    NewtonBody* body = mBody;
    if (!NEWTON_isinuse(body) || body->owner != this || body->objectFlag != 1) {
        mBody = nullptr;  // no longer ours: freeing it would take it from its new holder
        return;
    }
    if (body->anchorEnergy == 0.0f) mKnockedLoose = 1;
    // Must run while mBody is still set, and before the body returns to the pool, or the prop
    // would lose its final pose.
    copyFromBody();
    mBody = nullptr;
    NEWTON_freebody(body);
}

void BoomObject::Reset() {
    // Comes first because releasing copies the body's pose and may set mKnockedLoose; both are
    // overwritten below.
    ReleaseBody();
    if (!mRecord) return;
    mPosition = {mRecord->position[0], mRecord->position[1], mRecord->position[2]};
    const QUATERNION q = {mRecord->rotation[0], mRecord->rotation[1], mRecord->rotation[2], mRecord->rotation[3]};
    QuatToMatrix(&q, &mOrientation);
    mNeedsGroundSnap = 0;
    if (!keepsItsHeight(mRecord)) {
        mGroundFace = 0;
        if (mRecord->kind == 0 && !snapToGround(&mPosition)) mNeedsGroundSnap = 1;
    }
    mKnockedLoose = 0;
}

void InitBooms() {
    GOBManager* db = gGOBDatabase;
    const GOBDefs* defs = gGOBDefs;
    if (!db || !defs) return;
    // Loaded before the props are set up, since each Init looks up its sounds by type name.
    if (GameSound* sound = GetGameSound()) sound->LoadBoomObjectSounds();
    // Props and records are paired by index, so the shorter list sets the limit: 40 props and 38
    // records set up 38.
    const int count = db->mBoomCount < defs->ObjectCount() ? db->mBoomCount : defs->ObjectCount();
    for (int i = 0; i < count; ++i) db->mBooms[i].Init(defs->Object(i));
}

void ReleaseAllBoomBodies() {
    GOBManager* db = gGOBDatabase;
    if (!db) return;
    for (int i = 0; i < db->mBoomCount; ++i) db->mBooms[i].ReleaseBody();
}

void ResetBooms() {
    GOBManager* db = gGOBDatabase;
    if (!db) return;  // no level running
    // All props return to their placed poses before the static references are rebuilt and the
    // props attached again, so neither step sees a position a prop was knocked to.
    for (int i = 0; i < db->mBoomCount; ++i) db->mBooms[i].Reset();
    StaticRefs_Free();
    StaticRefs_Build();
    db->AttachBooms();
}
