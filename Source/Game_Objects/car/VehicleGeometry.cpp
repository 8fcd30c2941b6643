// Vehicle geometry and skeleton (see VehicleGeometry.h).
#include "Source/Game_Objects/car/VehicleGeometry.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Game_Objects/car/VehicleResources.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "nixa/print.h"

namespace {

// Readies a car's model for drawing in passes and gives other code access to its named bones.
// VehicleGeometry reads each part's settings from the car's ini file once, then switches the part
// nodes on or off for a pass and detail distance. VehicleSkeleton matches this table against the
// model's bones and hangs pool nodes on some of them; positions in the table are the bone indices
// its methods take. Build has to succeed before nodes or poses can be used. Poses live in the
// skeleton system's common buffers, not in the skeleton object.
const char* const kBoneNames[kVehicleBones] = {
    "Root.Root", "Root.WHEEL_FRONT", "Root.WHEEL_FRONT_LEFT", "Root.WHEEL_FRONT_RIGHT", "Root.WHEEL_REAR",
    "Root.WHEEL_REAR_LEFT", "Root.WHEEL_REAR_RIGHT", "Root.WHEEL_REAR_RIGHT_GROUND", "Root.WHEEL_REAR_LEFT_GROUND",
    "Root.WHEEL_FRONT_RIGHT_GROUND", "Root.WHEEL_FRONT_LEFT_GROUND", "Root.BRAKE_FRONT", "Root.BRAKE_FRONT_LEFT",
    "Root.BRAKE_FRONT_RIGHT", "Root.BRAKE_REAR", "Root.BRAKE_REAR_LEFT", "Root.BRAKE_REAR_RIGHT",
    "Root.BUMPER_FRONT", "Root.BUMPER_REAR", "Root.EXHAUST_1", "Root.EXHAUST_2", "Root.LIGHT_HEAD",
    "Root.LIGHT_HEAD_LEFT1", "Root.LIGHT_HEAD_RIGHT1", "Root.LIGHT_TAIL", "Root.LIGHT_TAIL_LEFT1",
    "Root.LIGHT_TAIL_LEFT2", "Root.LIGHT_TAIL_RIGHT1", "Root.LIGHT_TAIL_RIGHT2", "Root.DOOR_FRONT_LEFT",
    "Root.DOOR_FRONT_RIGHT", "Root.DOOR_REAR_LEFT",
    // The table repeats the front right door here; lookups find index 30 first.
    "Root.DOOR_FRONT_RIGHT", "Root.LIGHT_REVERSE1", "Root.LIGHT_REVERSE2", "Root.WINDOW_REAR_LEFT",
    "Root.WINDOW_REAR_RIGHT", "Root.ENGINE", "Root.DAMAGE02", "Root.TRUNK", "Root.PLAYER", "Root.LIGHT_COP_B",
    "Root.LIGHT_COP_W", "Root.LIGHT_COP_R", "Root.DAMAGE08"};

bool contains(const char* text, const char* part) { return text && std::strstr(text, part) != nullptr; }

// The model's name of part i; null when the record gives none.
const char* partName(const ZOLT::Model* model, int i) {
    // The negative test has to precede the cast, which would turn -1 into a huge unsigned number.
    if (!model || !model->mpPartNames || i < 0 || uint32_t(i) >= model->mPartCount) return nullptr;
    return model->mpPartNames.get()[i].get();
}

}  // namespace

// Build gives these bones a node straight away, where the model has them. VehicleDriver takes its
// seat from the first one.
const int kStandardNodeBones[kStandardBoneNodes] = {kBonePlayer, kBoneExhaust1, kBoneExhaust2, kBoneEngine,
                                                    kBoneWheelFrontLeftGround, kBoneWheelFrontRightGround,
                                                    kBoneWheelRearLeftGround, kBoneWheelRearRightGround};

// ---------------------------------------------------------------- geometry

int VehicleGeometry::ModelPartCount() const {
    if (!mpModel) return 0;
    // The list has room for 77 parts: a model with more draws only those.
    return mpModel->mPartCount > uint32_t(kMaxGeometryParts) ? kMaxGeometryParts : int(mpModel->mPartCount);
}

void VehicleGeometry::Load(ZOLT::Model* model, const char* carName) {
    char path[kPathLength];
    std::snprintf(path, sizeof path, "%s", CarFilePath(carName, "geomdata.ini"));
    LoadFromFile(model, path);
}

void VehicleGeometry::LoadFromFile(ZOLT::Model* model, const char* iniPath) {
    mpModel = model;
    // Back to defaults first, so nothing from an earlier car remains on parts the new one does not
    // fill.
    for (GeometryPart& p : mParts) p = GeometryPart{};
    IniHandle ini(iniPath, true);
    // This count comes from the ini and is used by EnableAllAddOns; the loops over drawn parts use
    // the model's own count.
    ini.GetInt("geomdata", "geomnum", &mPartCount);
    mLoaded = 1;
    if (!model) return;
    if (model->mPartCount > uint32_t(kMaxGeometryParts))
        PRINT_printf(PRINTCH_GENERAL, "VehicleGeometry: model %s has %u parts; only the first %d are used\n",
                     model->GetName() ? model->GetName() : "?", unsigned(model->mPartCount), kMaxGeometryParts);
    const int count = ModelPartCount();
    for (int i = 0; i < count; ++i) {
        GeometryPart& p = mParts[i];
        const char* name = partName(model, i);
        // A part without a name keeps its defaults and no node, and SetPassVisibility passes over
        // it.
        if (!name) continue;
        p.node = model->FindPart(name);
        ini.GetFloat(name, "lodoff", &p.lodOff);
        ini.GetFloat(name, "lodon", &p.lodOn);
        ini.GetInt(name, "damagezoneid", &p.damageZoneId);
        int32_t version = 0;
        ini.GetInt(name, "damageversion", &version);
        p.damageVersion = version != 0 ? 1 : 0;
        if (contains(name, "ALPHA_TRANS")) p.flags = kPassAlphaTrans;
        // Tested second, so a name holding both markers ends up in the additive pass.
        if (contains(name, "ALPHA_ADD")) p.flags = kPassAlphaAdd;
        if (contains(name, "GEOM_STEERINGWHEEL")) p.steeringWheel = 1;
        if (contains(name, "ADDON_")) {
            p.addOn = 1;
            // Added to the pass chosen above, so an add-on can also answer to its alpha pass. The
            // sum works as a bitwise OR only while flags does not hold this bit yet.
            p.flags += kPassAddOn;
        }
    }
}

void VehicleGeometry::EnableAllAddOns() {
    // The ini's count may be negative or larger than the array, hence both limits. Ordinary parts
    // are marked too, which changes nothing: IsPartVisible looks at the mark only on add-ons.
    const int n = mPartCount < 0 ? 0 : (mPartCount > kMaxGeometryParts ? kMaxGeometryParts : mPartCount);
    for (int i = 0; i < n; ++i) mParts[i].addOnEnabled = 1;
}

void VehicleGeometry::EnableAddOnParts() {
    for (GeometryPart& p : mParts)
        if (p.addOn) p.addOnEnabled = 1;
}

bool VehicleGeometry::IsPartVisible(int i, int pass, float detail, bool inFrontEnd) const {
    if (i < 0 || i >= kMaxGeometryParts) return false;
    const GeometryPart& p = mParts[i];
    if (p.addOn && !p.addOnEnabled) return false;
    const bool inPass = (pass & p.flags) != 0;
    // The steering wheel skips the distance test and shows in the front end only.
    if (p.steeringWheel && inPass) return inFrontEnd;
    // Open below and closed above, so neighbouring levels do not overlap: with 10..20 and 20..40,
    // a distance of 20 shows only the first.
    return detail > p.lodOff && detail <= p.lodOn && inPass;
}

void VehicleGeometry::SetPassVisibility(int pass, float detail, bool inFrontEnd) {
    const int count = ModelPartCount();
    // Overwrites what the previous pass set, so it has to run again before each pass is drawn.
    for (int i = 0; i < count; ++i)
        if (mParts[i].node) mParts[i].node->mOn = IsPartVisible(i, pass, detail, inFrontEnd) ? 1 : 0;
}

// ---------------------------------------------------------------- detail

float CarDetailDistance(const VECTOR3& eye, const VECTOR3& car) {
    // The eye's z has the opposite sign to the car's: an eye at z 5 and a car at z -5 are 0 apart
    // along that axis.
    const float dx = car.x - eye.x, dy = car.y - eye.y, dz = car.z - -eye.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---------------------------------------------------------------- skeleton

const char* VehicleBoneName(int index) { return index >= 0 && index < kVehicleBones ? kBoneNames[index] : nullptr; }

VehicleSkeleton::VehicleSkeleton() {
    // -1 marks a missing bone, as 0 is a valid index.
    for (int32_t& b : mBoneIndex) b = -1;
}

int VehicleSkeleton::FindBoneIndex(const char* name) {
    if (!name) return -1;
    char full[64];
    // Callers leave out the prefix: "ENGINE" is looked up as "Root.ENGINE", and the whole name has
    // to match.
    std::snprintf(full, sizeof full, "Root.%s", name);
    for (int i = 0; i < kVehicleBones; ++i)
        if (std::strcmp(full, kBoneNames[i]) == 0) return i;
    return -1;
}

bool VehicleSkeleton::Build(ZOLT::DynamicLoader* skeletonLoader) {
    // Gives back the nodes and model of an earlier Build, which would otherwise be lost when
    // mpModel is replaced.
    Release();
    mpModel = new ("Vehicle Skeleton", CLASS_CARS) SkeletonModel();
    if (!mpModel) return false;
    if (!mpModel->Attach(skeletonLoader)) {
        // After a failed attach the object is as empty as Release left it, with no bone marked
        // present.
        delete mpModel;
        mpModel = nullptr;
        return false;
    }
    for (int i = 0; i < kVehicleBones; ++i) {
        mBoneIndex[i] = mpModel->BoneIndexOf(mpModel->GetBone(kBoneNames[i]));
        mPresent[i] = mBoneIndex[i] >= 0 ? 1 : 0;
    }
    AttachStandardNodes();
    return true;
}

void VehicleSkeleton::detach(int index) {
    NodeSlot& slot = mNodes[index];
    if (!slot.node) return;
    if (mpModel) {
        // Unlink this node from the model's list.
        BoneNode* node = slot.node;
        // Walks the links rather than the nodes, so removing the first node needs no special case.
        // The node has to leave the list before it is freed, or the model would keep pointing at a
        // node the pool may hand out again.
        for (BoneNode** link = &mpModel->mpNodes; *link; link = &(*link)->mpNext)
            if (*link == node) {
                *link = node->mpNext;
                break;
            }
    }
    if (SkeletonSystem* system = GetSkeletonSystem()) system->FreeBoneNode(slot.node);
    slot = NodeSlot{};
}

void VehicleSkeleton::Release() {
    // Nodes go first: detach unlinks them from the model's list, which is gone once the model is
    // deleted.
    for (int i = 0; i < kVehicleBones; ++i) detach(i);
    delete mpModel;
    mpModel = nullptr;
    std::memset(mPresent, 0, sizeof mPresent);
    for (int32_t& b : mBoneIndex) b = -1;
}

bool VehicleSkeleton::AttachNode(int index) {
    // A bone holds one node at most; a second would overwrite the slot and leave the first with no
    // way to be freed.
    if (!HasBone(index) || mNodes[index].node || !mpModel) return false;
    SkeletonSystem* system = GetSkeletonSystem();
    BoneNode* node = system ? system->AllocBoneNode() : nullptr;
    if (!node) return false;
    mpModel->AttachBoneNode(mBoneIndex[index], node);
    mNodes[index].node = node;
    mNodes[index].boneIndex = mBoneIndex[index];
    return true;
}

bool VehicleSkeleton::AttachNodeByName(const char* name) { return AttachNode(FindBoneIndex(name)); }

void VehicleSkeleton::DetachNodeByName(const char* name) {
    const int index = FindBoneIndex(name);
    // detach does not check its index, so an unknown name has to be stopped here.
    if (index >= 0) detach(index);
}

void VehicleSkeleton::AttachStandardNodes() {
    for (int bone : kStandardNodeBones)
        if (HasBone(bone)) AttachNode(bone);
}

void VehicleSkeleton::SetRestPose() {
    float* pose = GetSkeletonBuffers().pose;
    // Writes into the common pose buffer, replacing whatever pose was there.
    if (mpModel && mpModel->mpSkeleton && pose) mpModel->mpSkeleton->GetDefaultPose(pose, nullptr);
}

float* VehicleSkeleton::GetBonePose(int index) const {
    float* pose = GetSkeletonBuffers().pose;
    if (!HasBone(index) || !pose) return nullptr;
    // The pose is laid out by the model's bone order, not this file's table, hence the lookup. The
    // pointer is good only until another pose is written to the buffer.
    return pose + size_t(mBoneIndex[index]) * ZOLTAnim::kPoseFloats;
}

void VehicleSkeleton::ComputeMatrices() {
    if (mpModel) mpModel->ComputeSkinningMatrices(GetSkeletonBuffers().pose);
}

const BoneNode* VehicleSkeleton::Node(int index) const {
    return index >= 0 && index < kVehicleBones ? mNodes[index].node : nullptr;
}

bool VehicleSkeleton::GetNodeTransform(int index, QUATERNION* rotation, VECTOR3* position) const {
    const BoneNode* node = Node(index);
    // Leaves both outputs untouched on failure; VehicleDriver::Place then falls back to the bone's
    // rest offset.
    if (!node) return false;
    VECTOR4 row3;
    if (rotation) node->mMatrix.GetQuaternion(rotation, &row3);
    if (position) {
        position->x = node->mMatrix.m[12];
        position->y = node->mMatrix.m[13];
        position->z = node->mMatrix.m[14];
    }
    return true;
}
