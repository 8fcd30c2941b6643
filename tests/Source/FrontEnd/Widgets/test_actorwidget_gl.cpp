// The actor widget on the gl back end, headless: a demo character built by
// the character system for the menus and drawn inside its widget over the
// page; a second name replaces the actor instead of leaving the first one
// behind in the character system's list.
#include "Source/FrontEnd/Widgets/ActorWidget.h"
#include "Source/World/Characters/Actor.h"
#include "tests/Source/FrontEnd/Widgets/ModelWidgetGlEnv.h"

namespace {

using namespace modelgl;

class ActorWidgetGl : public ModelWidgetGl {
protected:
    static bool Figure(int r, int g, int b) { return !Background(r, g, b); }
};

TEST_F(ActorWidgetGl, TheDemoCharacterIsDrawnInsideItsWidgetAndANewNameReplacesIt) {
    const std::string name = demoactor::DemoCharacters()[0].name;
    auto* widget = Page<ActorWidget>(GVector(0.0f, -1.0f, 4.0f));
    widget->mAnimation = demoactor::kIdleAnimation;
    widget->SetActorName(name.c_str());
    ASSERT_NE(widget->GetActor(), nullptr);
    EXPECT_EQ(characters->GetActorCount(), 1);
    Begin();  // builds the actor again: the first one goes
    ASSERT_NE(widget->GetActor(), nullptr);
    EXPECT_EQ(characters->GetActorCount(), 1);

    const std::vector<uint32_t> first = Frame("actor");
    const GRect outside(0, 0, kWidgetRect.x, 480);
    EXPECT_EQ(Count(first, outside, Background), Area(outside));
    // A standing figure, slimmer than its 2 m box: a twentieth of the widget
    // would take a box.
    EXPECT_GT(Count(first, kWidgetRect, Figure), Area(kWidgetRect) / 40) << "the character shows in its widget";
    EXPECT_GT(Count(first, kWidgetRect, Background), Area(kWidgetRect) / 2);

    // Its frame clock runs from the widget's timer and stops at the end.
    for (int i = 0; i < 1000; ++i) widget->OnTimer(widget->GetTimerId());
    const AnimationChannel* channel = widget->GetActor()->mChannels.Channel(0);
    ASSERT_NE(channel, nullptr);
    EXPECT_FLOAT_EQ(widget->GetFrame(), channel->mLength);

    widget->ReleaseActor();
    EXPECT_EQ(widget->GetActor(), nullptr);
    EXPECT_EQ(characters->GetActorCount(), 0);
    const std::vector<uint32_t> empty = Frame("noactor");
    EXPECT_EQ(Count(empty, kWidgetRect, Background), Area(kWidgetRect));
    widget->SetActorName("NoSuchCharacter");
    EXPECT_EQ(widget->GetActor(), nullptr) << "a definition that is not there makes nothing";
    EXPECT_EQ(characters->GetActorCount(), 0);
}

}  // namespace
