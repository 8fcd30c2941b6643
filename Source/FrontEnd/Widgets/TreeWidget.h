// The event tree: an actor widget showing the model "EventTree2" whose node
// textures become event and medal icons from a front-end art file, and
// whose camera can zoom along one of the model's joints.
#pragma once
#include <cstdint>

#include "Source/FrontEnd/Widgets/ActorWidget.h"
#include "gui/GUIStr.h"

namespace ZOLT {
class Model;
}

class TreeWidget : public ActorWidget {
public:
    explicit TreeWidget(GUI* parent);
    ~TreeWidget() override;

    GUI_KIND(TreeWidget, ActorWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnInitialUpdate() override {}

    // The node's texture becomes the icon of the event type, locked (flag 1)
    // or not; true when a texture was replaced.
    bool SetNodeEvent(int node, int eventType, int flag);
    // Medals 3 bronze, 4 silver, 5 gold; true when a texture was replaced.
    bool SetNodeMedal(int node, int medal);
    void ReverseAnimation();
    // Runs the widget modally until its zoom in (out) arrives; at once
    // without the zoom's joint, and never for ever.
    void RunZoomIn();
    void RunZoomOut();

    // One draw's joint zoom step on the bone record P of the shared pose
    // buffer (12 floats: scale x, y, z, spare, rotation x, y, z, w,
    // translation x, y, z, w).
    void ZoomToJoint(float* bone);

    // The node's texture name ("0002" .. , node 8 "0010"); the event code of
    // a type ("fre", "knk", ...).
    static void NodeTextureName(int node, char* out, size_t size);
    static const char* EventCode(int eventType);
    static const char* MedalName(int medal);  // null for other values
    // The pose index of the zoom's joint "Root.joint<n>"; -1 without it.
    int ZoomBoneIndex() const;

    float GetSpinAngle() const { return mSpinAngle; }
    void SetSpinAngle(float degrees) { mSpinAngle = degrees; }

    GUIStr m_NewTexFile;
    float mZoomStopPoint = 0.0f;
    int32_t mJointIndex = 0;

protected:
    void AfterPose() override;

protected:
    bool ReplaceNodeTexture(int node, const char* iconName);
    void RunZoom(uint8_t direction);

    ZOLT::Model* mpModel = nullptr;
    void* mpArtFile = nullptr;
    const void* mpLastIcon = nullptr;
    float mSpinAngle = 0.0f;
};

GUI* QRZ_CreateTreeWidget(void* parent);
