// GAudio and GAudioEffect: an effect child binds itself to its parent while
// begun and hears, through its PlayEffect, every event the parent's filter
// lets through.
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "gui/GInputDevice.h"
#include "gui/widgets/GAudio.h"

namespace {

// The sound object: records what it is asked to play.
class RecordingSound : public GAudioEffect {
public:
    // The parent is handed straight to the effect base, so a sound made here is a child of the
    // widget it is to listen to.
    explicit RecordingSound(GUI* parent) : GAudioEffect(parent) {}
    const char* GetClassName() const override { return "RecordingSound"; }
    // Each call is kept as a line in the journal's own form, such as "button BEVENT_PRESSED 3 4",
    // so tests compare plain text. A null widget is noted as "?".
    void PlayEffect(GUI* widget, int event, GParam a, GParam b) override {
        played.push_back(harness::Entry(widget ? widget->mName.GetNarrow() : "?", event, a, b));
    }
    std::vector<std::string> played;
};

class AudioWidgets : public WidgetTest {
protected:
    // The sound is made before the button begins and is not begun by hand, so beginning the button
    // has to reach the child and bind it.
    void SetUp() override {
        WidgetTest::SetUp();
        button = new Probe(root, "button", GS_TAB);
        button->mBounds = GRect(10, 10, 50, 20);
        sound = new RecordingSound(button);
        button->Begin();
    }
    Probe* button = nullptr;
    RecordingSound* sound = nullptr;
};

TEST_F(AudioWidgets, AnEffectIsNeitherDrawnNorFocusedAndKnowsItsClasses) {
    // GS_TAB is in the mask but not in the expected value, so the check also fails if the effect
    // becomes a tab stop.
    EXPECT_EQ(sound->mStyle & (GS_DISABLE | GS_HIDE | GS_TAB), uint32_t(GS_DISABLE | GS_HIDE));
    struct Case {
        const char* name;
        int answer;
    };
    for (const Case& c : {Case{"GAudioEffect", 1}, Case{"GAudio", 1}, Case{"GUI", 1}, Case{"GWidget", 0}})
        EXPECT_EQ(sound->IsKindOf(c.name), c.answer) << c.name;
    EXPECT_TRUE(sound->IsKindOfClass(&GAudio::StaticClassName));
    EXPECT_TRUE(sound->IsKindOfClass(&GAudioEffect::StaticClassName));
    EXPECT_FALSE(sound->IsKindOfClass(&GWidget::StaticClassName));
    EXPECT_EQ(GUI_CreateClass("GAudioEffect", root), nullptr) << "abstract: no factory";
}

TEST_F(AudioWidgets, EventsThePartnerLetsThroughReachTheSoundObject) {
    EXPECT_EQ(button->mAudioEffectId, sound->mId);
    // Whatever was played during set-up is dropped, so the list below holds just the events sent
    // here.
    sound->played.clear();
    button->SendEvent(GEVENT_KEYDOWN, GKEY_RETURN, 0);
    button->SendEvent(BEVENT_PRESSED, 3, 4);
    // The idle event is missing from the expected list: the parent's filter holds it back.
    button->SendEvent(GEVENT_IDLE, 1, 0);
    EXPECT_EQ(sound->played, (std::vector<std::string>{"button GEVENT_KEYDOWN 28 0", "button BEVENT_PRESSED 3 4"}));

    struct Case {
        const char* what;
        uint32_t style;
        int event;
    };
    for (const Case& c : {Case{"a silent widget", GS_SILENT, BEVENT_PRESSED},
                          Case{"a key event of a disabled widget", GS_DISABLE, GEVENT_KEYDOWN},
                          Case{"a mouse event of a hidden widget", GS_HIDE, GEVENT_MOUSEDOWN}}) {
        sound->played.clear();
        // The flag is added directly and the saved style put back, so one case's flag does not
        // silence the next.
        const uint32_t saved = button->mStyle;
        button->mStyle |= c.style;
        button->SendEvent(c.event, 0, 0);
        button->mStyle = saved;
        EXPECT_TRUE(sound->played.empty()) << c.what;
    }
    // The record itself may be missing: handled, nothing played.
    sound->played.clear();
    EXPECT_EQ(sound->SendEvent(WEVENT_AUDIOEFFECT, 0, 0), 1);
    EXPECT_TRUE(sound->played.empty());
}

TEST_F(AudioWidgets, ALaterEffectTakesOverAndEachEndUnbindsOnlyItself) {
    auto* second = new RecordingSound(button);
    second->Begin();
    EXPECT_EQ(button->mAudioEffectId, second->mId);
    // The first effect ends while the parent holds the second's id. It must clear the field only
    // if the id is its own, or the second would fall silent.
    sound->End();
    EXPECT_EQ(button->mAudioEffectId, second->mId) << "the first is no longer bound";
    sound->played.clear();
    button->SendEvent(BEVENT_PRESSED, 0, 0);
    EXPECT_TRUE(sound->played.empty());
    EXPECT_EQ(second->played.size(), 1u);
    second->End();
    EXPECT_EQ(button->mAudioEffectId, 0u);
    // With the id at 0 the press finds no effect, so the count stays at 1.
    button->SendEvent(BEVENT_PRESSED, 0, 0);
    EXPECT_EQ(second->played.size(), 1u);
}

}  // namespace
