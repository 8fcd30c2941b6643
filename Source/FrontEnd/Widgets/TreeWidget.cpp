/*
 * Shows an actor model in a widget, swaps its node textures for icons and zooms towards one of its
 * joints. OnBegin loads the icon art file and picks up the model; until both are there, the calls
 * that set a node's icon return false. The zoom works on the shared pose buffer: AfterPose finds
 * the joint's record and ZoomToJoint moves and turns it by one step. The two Run calls pump GUI
 * updates in a modal loop until such a step sets mZoomDone, so mZoomActive (the direction) and
 * mZoomDone are the link between loop and drawing.
 */
#include "Source/FrontEnd/Widgets/TreeWidget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/FrontEnd/Driver/feTex.h"
#include "Source/World/Characters/Actor.h"
#include "Source/World/Characters/CharacterTable.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/Viewport.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape.h"

namespace {

constexpr float kDegreesToRadians = 0.017453293f;
// The folder of the menus' art files.
constexpr int kFrontEndGuiFolder = 10;
// A zoom that cannot arrive (no bone to follow) gives up after this many
// passes rather than holding the menus.
constexpr int kMaxZoomPasses = 2000;

// Holds v on the far side of limit, the side the step came from.
float HoldAt(float v, float limit, bool positive) { return positive ? std::min(v, limit) : std::max(v, limit); }

}  // namespace

TreeWidget::TreeWidget(GUI* parent) : ActorWidget(parent) { mActorName = GUIStr("EventTree2"); }

// The widget owns the art file's memory from OnBegin on, so it is released here.
TreeWidget::~TreeWidget() {
    if (mpArtFile) MEM_free(mpArtFile);
    mpArtFile = nullptr;
}

int TreeWidget::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadString("TreeWidget.m_NewTexFile", m_NewTexFile, GUIStr());
        store->ReadFloat("TreeWidget.mZoomStopPoint", mZoomStopPoint, 0.0f);
    }
    return ActorWidget::ReadProperties(store);
}

int TreeWidget::WriteProperties(GPropertyStore* store) {
    if (store) {
        // MakeNarrow changes the string it is called on, so it works on a copy and m_NewTexFile
        // stays as it was read.
        GUIStr file(m_NewTexFile);
        file.MakeNarrow();
        store->WriteString("TreeWidget.m_NewTexFile", file.GetNarrow() ? file.GetNarrow() : "", "");
        store->WriteFloat("TreeWidget.mZoomStopPoint", mZoomStopPoint, 2, 0.0f);
    }
    return ActorWidget::WriteProperties(store);
}

GResult TreeWidget::OnBegin() {
    const GResult result = ActorWidget::OnBegin();
    // A second OnBegin would otherwise leak the art file of the first.
    if (mpArtFile) MEM_free(mpArtFile);
    mpArtFile = nullptr;
    GUIStr file(m_NewTexFile);
    file.MakeNarrow();
    if (file.GetNarrow() && *file.GetNarrow()) {
        const char* folder = GetPath(kFrontEndGuiFolder);
        const std::string path = std::string(folder ? folder : "") + file.GetNarrow();
        int32_t size = 0;
        mpArtFile = feTex::FindArtFile(path.c_str(), CLASS_UI, &size);
        // Icons come from data: a file that is no shape file is not used.
        char why[160] = "";
        // The check fills why with its reason. A rejected file is freed and nulled, which makes
        // ReplaceNodeTexture return false from then on.
        if (mpArtFile && !SHAPE_checkfilereason(mpArtFile, size, why, int32_t(sizeof why))) {
            PRINT_datafault(feTex::ArtArchivePath(), "%s is no usable shape file (%s); the event tree has no icons",
                            path.c_str(), why);
            MEM_free(mpArtFile);
            mpArtFile = nullptr;
        }
    }
    // Read after the base class's OnBegin; null without an actor or its model, and then no icon
    // can be set.
    mpModel = (mpActor && mpActor->mpModel) ? mpActor->mpModel->mpModel : nullptr;
    return result;
}

void TreeWidget::Draw(GDisplayDriver* driver) {
    SceneState scene;
    // Paired with EndSceneDraw, which runs even when there is no actor or viewport and nothing is
    // drawn.
    BeginSceneDraw(driver, &scene, true);
    if (mpActor && scene.viewport) {
        scene.viewport->Begin();
        scene.viewport->Clear(2);
        DrawActor(true);
        scene.viewport->End();
    }
    EndSceneDraw(driver, scene);
}

// ---------------------------------------------------------------- node icons

void TreeWidget::NodeTextureName(int node, char* out, size_t size) {
    // The first eight names do not run in order: node 4 is "0008" and node 5 "0006". From node 8
    // on the number is node + 2, so node 12 gives "0014".
    static const char* const kFirst[8] = {"0002", "0003", "0004", "0005", "0008", "0006", "0009", "0007"};
    if (!out || size == 0) return;
    if (node >= 0 && node < 8)
        std::snprintf(out, size, "%s", kFirst[node]);
    else
        std::snprintf(out, size, "00%d", node + 2);
}

const char* TreeWidget::EventCode(int eventType) {
    // Types share icons: 0 and 5 both give "fre". A type outside 0 to 13 falls back to "ptp".
    static const char* const kCodes[14] = {"fre", "knk", "chm", "tim", "ptp", "fre", "cop",
                                           "ptp", "ptp", "cap", "cop", "ptp", "fox", "fox"};
    return eventType >= 0 && eventType < 14 ? kCodes[eventType] : "ptp";
}

const char* TreeWidget::MedalName(int medal) {
    switch (medal) {
        case 3: return "brnz";
        case 4: return "silv";
        case 5: return "gold";
        default: return nullptr;
    }
}

bool TreeWidget::ReplaceNodeTexture(int node, const char* iconName) {
    if (!mpArtFile || !iconName) return false;
    const SHAPEHEADER* icon = SHAPE_find(mpArtFile, iconName);
    // Remembered before the tests below, so a failed search leaves null here and not the icon of
    // an earlier call.
    mpLastIcon = icon;
    if (!icon || !mpModel) return false;
    char texture[16];
    NodeTextureName(node, texture, sizeof texture);
    mpModel->SetTextureShape(texture, icon);
    return true;
}

bool TreeWidget::SetNodeEvent(int node, int eventType, int flag) {
    char icon[8];
    // Four letters in all: type 1 gives "knkL" with flag 1 and "knkU" with any other flag.
    std::snprintf(icon, sizeof icon, "%s%s", EventCode(eventType), flag == 1 ? "L" : "U");
    return ReplaceNodeTexture(node, icon);
}

bool TreeWidget::SetNodeMedal(int node, int medal) {
    // A value outside 3 to 5 has no icon, and the node keeps the texture it has.
    const char* icon = MedalName(medal);
    return icon ? ReplaceNodeTexture(node, icon) : false;
}

void TreeWidget::ReverseAnimation() {
    if (mpActor) {
        const float end = EndFrame();
        // A frame that has run past the end is pulled back to the end's whole frame, so that the
        // reversed play starts inside the animation: with an end of 40.5, frame 43.2 becomes 40.
        if (end < mFrame) {
            mFrame = static_cast<float>(static_cast<int32_t>(end));
            mpActor->mChannels.SetChannelFrame(0, mFrame);
        }
    }
    mFrameStep = -mFrameStep;
}

// ---------------------------------------------------------------- joint zoom

int TreeWidget::ZoomBoneIndex() const {
    if (!mpActor || !mpActor->mpModel) return -1;
    char bone[24];
    // Joint names count from 1: mJointIndex 0 looks for "Root.joint1".
    std::snprintf(bone, sizeof bone, "Root.joint%d", mJointIndex + 1);
    const ModelTableEntry* model = mpActor->mpModel;
    const int index = model->BoneIndexOf(model->GetBone(bone));
    // An index at or past the bone count means the joint was not found.
    return index < model->BoneCount() ? index : -1;
}

void TreeWidget::AfterPose() {
    const AnimationChannel* channel = mpActor ? mpActor->mChannels.Channel(0) : nullptr;
    // The zoom waits until channel 0 has played to its end; before that the pose is left alone.
    if (!channel || channel->mFrame < channel->mLength) return;
    const int index = ZoomBoneIndex();
    float* pose = GetSkeletonBuffers().pose;
    if (index < 0 || !pose) return;
    // Bone records lie kPoseFloats floats apart in the shared buffer.
    ZoomToJoint(pose + size_t(index) * ZOLTAnim::kPoseFloats);
}

void TreeWidget::ZoomToJoint(float* bone) {
    float* P = bone;
    const float tx = P[ZOLTAnim::kPoseTranslation], ty = P[ZOLTAnim::kPoseTranslation + 1],
                tz = P[ZOLTAnim::kPoseTranslation + 2];
    // The offset is kept in mCameraTarget between draws; each call moves it one step further.
    VECTOR3& offset = mCameraTarget;
    // This slow turn runs on each call, so the joint also spins at rest. Once zoomed in, the angle
    // is set back to 180 on each call and the joint stands still.
    mSpinAngle += 4.0f;
    mZoomDone = 0;
    // No step count: the zoom arrives in one step instead of by a division by 0.
    const float s = mZoomStep > 0.0f ? 1.0f / mZoomStep : 1.0f;
    const float stop = mPosition.z - mZoomStopPoint;
    if (mZoomActive) {
        // The zoom adds one and a half turns over its whole length: with mZoomStep 20, s is 0.05
        // and each call adds 27 degrees to the 4 above.
        mSpinAngle += 540.0f * s;
        if (static_cast<int32_t>(mSpinAngle) % 540 == 0) mSpinAngle = 180.0f;
        // Each call covers the fraction s of the way and is held at the target: for tx 1.85 the
        // target is 2.0, reached in 20 steps of 0.1.
        offset.x = HoldAt(offset.x + s * (tx + 0.15f), tx + 0.15f, tx > 0.0f);
        offset.y = HoldAt(offset.y + s * ty, ty, ty > 0.0f);
        offset.z = std::min(offset.z + s * stop, stop);
        // Arrival is judged by depth alone, to within 0.1.
        if (offset.z >= stop - 0.1f) {
            mSpinAngle = 180.0f;
            mZoomDone = 1;
        }
    } else {
        if (offset.z > 0.0f) mSpinAngle += 540.0f * s;
        // The way back uses the same step sizes and stops at 0 instead of swinging past it.
        offset.x = tx > 0.0f ? std::max(offset.x - s * tx, 0.0f) : std::min(offset.x - s * tx, 0.0f);
        offset.y = ty > 0.0f ? std::max(offset.y - s * ty, 0.0f) : std::min(offset.y - s * ty, 0.0f);
        offset.z = std::max(offset.z - s * stop, 0.0f);
        if (offset.x <= 0.0f && offset.y <= 0.0f) {
            if (std::fabs(offset.z - tz) <= 0.01f) {
                offset.z = tz;
                mZoomDone = 1;
            } else if (offset.z <= 0.0f) {
                // Back at rest: a joint that does not sit at depth 0 would
                // otherwise keep the zoom from ever arriving.
                mZoomDone = 1;
            }
        }
    }

    // The bone's matrix from its record, moved by the offset and turned about y.
    QUATERNION q{P[ZOLTAnim::kPoseRotation], P[ZOLTAnim::kPoseRotation + 1], P[ZOLTAnim::kPoseRotation + 2],
                 P[ZOLTAnim::kPoseRotation + 3]};
    // x and y are taken off and depth is added, so a joint at tx 1.85 with the full offset of 2.0
    // ends at x -0.15.
    const VECTOR4 row3{tx - offset.x, ty - offset.y, tz + offset.z, 1.0f};
    ZOLT::Matrix4 b;
    b.SetFromQuaternion(&q, &row3);
    // Each row takes its scale factor from the front of the record, as the quaternion carries
    // rotation only.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) b.m[row * 4 + col] *= P[row];
    ZOLT::Matrix4 r;
    r.SetIdentity();
    if (mSpinAngle != 0.0f) {
        const float a = mSpinAngle * kDegreesToRadians;
        const float c = std::cos(a), sn = std::sin(a);
        r.m[0] = c, r.m[2] = -sn, r.m[8] = sn, r.m[10] = c;
    }
    ZOLT::Matrix4 turned;
    MATH_matmul4(&r, &b, &turned);
    VECTOR4 t{0, 0, 0, 0};
    // Split back into rotation and translation for the record; its scale fields are not rewritten.
    turned.GetQuaternion(&q, &t);
    P[ZOLTAnim::kPoseRotation] = q.x, P[ZOLTAnim::kPoseRotation + 1] = q.y;
    P[ZOLTAnim::kPoseRotation + 2] = q.z, P[ZOLTAnim::kPoseRotation + 3] = q.w;
    P[ZOLTAnim::kPoseTranslation] = t.x, P[ZOLTAnim::kPoseTranslation + 1] = t.y;
    P[ZOLTAnim::kPoseTranslation + 2] = t.z;
}

// ---------------------------------------------------------------- modal zoom

void TreeWidget::RunZoom(uint8_t direction) {
    GUI* focus = GUI_GetFocusWidget();
    // The callback captures nothing, so the direction reaches it through this static.
    static uint8_t sDirection = 0;
    sDirection = direction;
    RunModal([](GUI* widget) {
        if (!widget || !widget->IsKindOf(TreeWidget::StaticClassName())) {
            if (widget) widget->Exit(7);
            return;
        }
        auto* tree = static_cast<TreeWidget*>(widget);
        const uint8_t wanted = sDirection;
        tree->mZoomActive = wanted;
        // Cleared before the loop, or the arrival of an earlier zoom would end this one at once.
        // The loop also ends when mZoomActive is changed during an update.
        tree->mZoomDone = 0;
        // Without the joint nothing would ever arrive.
        if (tree->ZoomBoneIndex() >= 0)
            for (int pass = 0; pass < kMaxZoomPasses && !tree->mZoomDone && tree->mZoomActive == wanted; ++pass)
                GUI_Update(tree);
        tree->Exit(2);
    });
    // The focus held before the modal run is given back.
    if (focus) focus->SetFocus();
}

void TreeWidget::RunZoomIn() { RunZoom(1); }
void TreeWidget::RunZoomOut() { RunZoom(0); }
