// A car's model as named geometry parts drawn by detail percentage and pass
// ("geomdata.ini" in the car's folder), the car's detail percentage by
// distance, and the vehicle skeleton: the bones of "skeleton.o" that wheels,
// brakes, doors, driver and light glows hang on, with bone nodes on the few
// bones whose world matrices the game reads every frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cmn/zolt/Model.h"
#include "nixa/math.h"

class SkeletonModel;
class BoneNode;
namespace ZOLT {
class DynamicLoader;
}

constexpr int kMaxGeometryParts = 77;

// Pass bits of a part's flags.
enum : int32_t { kPassOpaque = 1, kPassAlphaTrans = 2, kPassAlphaAdd = 4, kPassAddOn = 8 };

struct GeometryPart {
    ZOLT::Model::PartSwitch* node = nullptr;  // the model's part of that name
    float lodOn = 100.0f;   // drawn while the detail is at most this
    float lodOff = 0.0f;    // and above this
    int32_t flags = kPassOpaque;
    int32_t damageZoneId = -1;
    uint8_t addOn = 0;
    uint8_t addOnEnabled = 0;
    uint8_t damageVersion = 0;
    uint8_t steeringWheel = 0;
};

class VehicleGeometry {
public:
    // Reads "geomdata.ini" in the car's folder for every part of the model.
    void Load(ZOLT::Model* model, const char* carName);
    // The same from an ini file's path (a missing file keeps the defaults).
    void LoadFromFile(ZOLT::Model* model, const char* iniPath);

    // The add-on enabled byte of the first part-count parts.
    void EnableAllAddOns();
    // Only on the add-on parts.
    void EnableAddOnParts();

    // Each part's switch for a draw pass at a detail percentage; the steering
    // wheel shows exactly in the front end.
    void SetPassVisibility(int pass, float detail, bool inFrontEnd);
    // Whether part i is drawn in that pass (the rule SetPassVisibility applies).
    bool IsPartVisible(int i, int pass, float detail, bool inFrontEnd) const;

    // Parts of the model this list covers (the model's own count, at most 77).
    int ModelPartCount() const;

    GeometryPart mParts[kMaxGeometryParts];
    int32_t mPartCount = 0;  // "geomnum" of the file
    int32_t mLoaded = 0;
    ZOLT::Model* mpModel = nullptr;
};

// What the car's detail percentage (CarRenderModel::ComputeDetail) depends on.
struct CarDetailInputs {
    bool inFrontEnd = false;
    float baseCeiling = 100.0f;  // the vehicle manager's base detail ceiling
    float ceiling = 100.0f;      // its current ceiling
    int carDetailLevel = 3;      // GameRules' car detail setting
    float distance = 0.0f;       // from the camera's eye to the car
    bool traffic = false;        // a traffic-driven car
};
// The distance for the rule: from the eye, whose z is taken negated, to the car.
float CarDetailDistance(const VECTOR3& eye, const VECTOR3& car);

constexpr int kVehicleBones = 45;
constexpr int kStandardBoneNodes = 8;
// Bone indexes the game names.
enum VehicleBone : int {
    kBoneRoot = 0,
    kBoneWheelFrontLeft = 2,
    kBoneWheelFrontRight = 3,
    kBoneWheelRearLeft = 5,
    kBoneWheelRearRight = 6,
    kBoneWheelRearRightGround = 7,
    kBoneWheelRearLeftGround = 8,
    kBoneWheelFrontRightGround = 9,
    kBoneWheelFrontLeftGround = 10,
    kBoneExhaust1 = 19,
    kBoneExhaust2 = 20,
    kBoneLightHead = 21,
    kBoneLightTail = 24,
    kBoneDoorFrontRight = 30,
    kBoneEngine = 37,
    kBoneTrunk = 39,
    kBonePlayer = 40,
};

// The full bone name ("Root.WHEEL_FRONT", ...) of a table index; null outside.
const char* VehicleBoneName(int index);
// The standard node bones in attach order.
extern const int kStandardNodeBones[kStandardBoneNodes];

class VehicleSkeleton {
public:
    VehicleSkeleton();
    ~VehicleSkeleton() { Release(); }
    VehicleSkeleton(const VehicleSkeleton&) = delete;
    VehicleSkeleton& operator=(const VehicleSkeleton&) = delete;

    // A skeleton model over the loader's "Skeleton", which bones of the table
    // it has, and nodes on the standard bones it has. False when the loader
    // holds no usable skeleton (nothing is then present).
    bool Build(ZOLT::DynamicLoader* skeletonLoader);
    // Frees every node and the skeleton model.
    void Release();

    void SetRestPose();
    // The bone's 12 floats in the shared pose buffer; null when absent.
    float* GetBonePose(int index) const;
    float* GetRootPose() const { return GetBonePose(kBoneRoot); }
    void ComputeMatrices();

    bool HasBone(int index) const { return index >= 0 && index < kVehicleBones && mPresent[index]; }
    // "Root." + name looked up in the table; -1 when none.
    static int FindBoneIndex(const char* name);
    // A node from the skeleton system on that bone; false when the bone is
    // absent, already has one, or the pool is empty.
    bool AttachNode(int index);
    bool AttachNodeByName(const char* name);
    void DetachNodeByName(const char* name);
    void AttachStandardNodes();
    // The node's world matrix as rotation and translation; false without a node.
    bool GetNodeTransform(int index, QUATERNION* rotation, VECTOR3* position) const;
    const BoneNode* Node(int index) const;
    SkeletonModel* Model() const { return mpModel; }

    uint8_t mPresent[kVehicleBones] = {};
    struct NodeSlot {
        BoneNode* node = nullptr;
        int32_t boneIndex = -1;  // the skeleton's own bone index
    };
    NodeSlot mNodes[kVehicleBones];

private:
    void detach(int index);

    int32_t mBoneIndex[kVehicleBones];  // the skeleton's index of each table bone, -1 absent
    SkeletonModel* mpModel = nullptr;
};
