// A menu widget showing an animated character of the character system (the
// track selection's track preview, for example), turned by the widget's
// orientation and played from the widget's timer.
#pragma once
#include <cstdint>

#include "Source/FrontEnd/Widgets/ZOLTWidget.h"
#include "gui/GUIStr.h"

class Actor;

class ActorWidget : public ZOLTWidget {
public:
    // The animation a widget plays before it reads a layout.
    static constexpr int32_t kDefaultAnimation = 10101;
    // The animation rate set on every draw.
    static constexpr float kDrawRate = 0.333333f;

    explicit ActorWidget(GUI* parent);
    ~ActorWidget() override;

    GUI_KIND(ActorWidget, ZOLTWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnTimer(uint32_t timerId) override;

    // Names the actor definition and builds the actor. The caller releases
    // the previous actor first.
    void SetActorName(const char* name);
    // The track selection's name for the same step (a preview is an actor
    // definition of its own).
    void SetAnimation(const char* name) { SetActorName(name); }
    // Builds the actor when a name is set; an existing actor is kept.
    void CreateActor();
    // Destroys the actor through the character system.
    void ReleaseActor();

    Actor* GetActor() const { return mpActor; }
    const GUIStr& GetActorName() const { return mActorName; }
    float GetFrame() const { return mFrame; }
    float GetFrameStep() const { return mFrameStep; }
    void SetFrame(float frame) { mFrame = frame; }

    int32_t mAnimation = kDefaultAnimation;
    uint8_t mbLoopAnim = 0;
    GUIStr mOffsetType;

protected:
    // The end frame of the actor's channel 0; 0 without an actor.
    float EndFrame() const;
    // Draw's step 5 of the protocol; depthWrites false for the plain actor
    // widget (the tree keeps them on).
    void DrawActor(bool treeDraw);
    // The tree's joint zoom, run between the pose evaluation and the loop wrap.
    virtual void AfterPose() {}

    Actor* mpActor = nullptr;
    GUIStr mActorName;
    float mFrame = 0.0f;
    float mFrameStep = 0.0f;
};

GUI* QRZ_CreateActorWidget(void* parent);
