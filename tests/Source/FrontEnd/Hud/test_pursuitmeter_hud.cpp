// The pursuit meter inside a HUD view: refreshed from the view's car on the
// HUD's update, hidden outside a pursuit and in the race types without a
// meter, the "Reset" notice when a reset was refused, and the meter taking
// the rear-view mirror's place while the mirror is hidden.
#include <string>

#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/AI/Pursuit/PursuitMember.h"
#include "Source/FrontEnd/Hud/FlashText.h"
#include "Source/FrontEnd/Hud/HudMap.h"
#include "Source/FrontEnd/Hud/PursuitMeter.h"
#include "tests/Source/FrontEnd/Hud/HudTestEnv.h"
#include "tests/support/FakeCarEntity.h"

namespace {

// The player's driver, in a pursuit the test holds.
class ChasedDriver : public testsupport::FakeCarEntity {
public:
    // Returning this converts to the pursuit member base, so the fake car entity must have that
    // class among its bases. The override is what lets code that holds only the entity reach its
    // pursuit.
    AI::PursuitMember* AsPursuitMember() override { return this; }
};

// A test links the pursuit itself, by pointing the driver's mPursuit at the member below. The
// driver holds a plain pointer and the pursuit dies with the fixture object, so a test that links
// it has to unlink it before it ends.
class PursuitMeterInView : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the lines below would go on to use vehicles and entities that may not be there.
        if (HasFatalFailure()) return;
        // The player's driver becomes one that can be chased.
        auto chased = std::make_unique<ChasedDriver>();
        chased->mType = kRacerKindPlayer;
        chased->mCar = &vehicles[0];
        // The car gets its raw pointer before the move, because chased is null afterwards. Moving
        // the unique_ptr does not move the driver, so the address stays right once slot 0 owns it.
        vehicles[0].mController = chased.get();
        entities[0] = std::move(chased);
        // Values the refresh test reads back: level 2 lights stars 0 and 1, and 80 remaining out
        // of a duration of 100 gives a bar fraction of 0.8.
        pursuit.mLevel = 2;
        pursuit.mDuration = 100;
        pursuit.mRemaining = 80;
        pursuit.mWarningPoint = 30;
        pursuit.mLastUpdateFrame = 0;
    }
    // The cast is valid only because SetUp put a ChasedDriver into slot 0; a test that replaces
    // that entity must not call this.
    ChasedDriver* driverOfCar() { return static_cast<ChasedDriver*>(entities[0].get()); }
    WCuffometer* MakeMeter() {
        auto* meter = InView<WCuffometer>("WCuffometer", "<CUFF>");
        meter->mBounds = GRect(400, 300, 120, 40);
        for (int i = 0; i < WCuffometer::kStars; ++i) {
            const std::string name = "<star" + std::to_string(i) + ">";
            GUI_CreateClass("GStaticImage", meter)->SetName(GUIStr(name.c_str()));
        }
        GUI_CreateClass("ProgressBar", meter)->SetName(GUIStr("<bar>"));
        GUI_CreateClass("ProgressBar", meter)->SetName(GUIStr("<bar2>"));
        GUI* reset = GUI_CreateClass("FlashText", meter);
        reset->SetName(GUIStr("Reset"));
        // Hidden to begin with, so that finding it shown later proves that the refused reset
        // brought it up.
        reset->Show(0);
        // The stars, bars and notice were added after InView handed over the meter. Ending and
        // beginning it again runs its start with those children in place.
        meter->End();
        meter->Begin();
        return meter;
    }
    // Reads the widget's own hide flag and not its parents'. A null widget counts as not shown, so
    // a true result also proves that the widget exists, while a false one does not tell hidden
    // from absent.
    static bool Shown(const GUI* w) { return w && !(w->mStyle & GS_HIDE); }
    AI::Pursuit pursuit;
};

TEST_F(PursuitMeterInView, RefreshesFromTheViewsCarOnTheHudUpdate) {
    WCuffometer* meter = MakeMeter();
    meter->SendEvent(HUDEVENT_UPDATE);
    EXPECT_FALSE(Shown(meter)) << "no pursuit";

    driverOfCar()->mPursuit = &pursuit;
    meter->SendEvent(HUDEVENT_UPDATE);
    EXPECT_TRUE(Shown(meter));
    for (int i = 0; i < WCuffometer::kStars; ++i) EXPECT_EQ(Shown(meter->GetStar(i)), i < 2) << i;
    EXPECT_FLOAT_EQ(meter->GetBar(meter->mPair.second)->mFraction, 0.8f);

    // The pursuit is still linked and was shown a moment ago, so only the race type can hide the
    // meter here.
    for (int raceType : {4, 10}) {
        rules->SetSetting(kSettingRaceType, raceType);
        meter->SendEvent(HUDEVENT_UPDATE);
        EXPECT_FALSE(Shown(meter)) << raceType;
    }
    // Back to a type that shows the meter, as the notice is checked on the next update.
    rules->SetSetting(kSettingRaceType, 0);

    // A refused reset: the notice flashes once and the marker is taken.
    GUI* reset = meter->FindChild("Reset");
    ASSERT_NE(reset, nullptr);
    // The update consumes this flag: it shows the notice and clears the flag, so one refusal does
    // not flash again on the following update.
    car().mResetRefused = true;
    meter->SendEvent(HUDEVENT_UPDATE);
    EXPECT_TRUE(Shown(reset));
    EXPECT_FALSE(car().mResetRefused);

    // Outside a view there is no car: hidden.
    auto* loose = static_cast<WCuffometer*>(GUI_CreateClass("WCuffometer", Screen()));
    loose->Begin();
    // Shown on purpose before the update, so that the hidden state checked below can only come
    // from the update.
    loose->Show(1);
    loose->SendEvent(HUDEVENT_UPDATE);
    EXPECT_FALSE(Shown(loose));
    // Unlinks the fixture's pursuit, so the driver is not left pointing at it when the fixture is
    // taken down.
    driverOfCar()->mPursuit = nullptr;
}

TEST_F(PursuitMeterInView, TakesTheMirrorsPlaceWhileTheMirrorIsHidden) {
    WCuffometer* meter = MakeMeter();
    GUI* mirror = GUI_CreateClass("HudRearView", view);
    ASSERT_NE(mirror, nullptr);
    mirror->mBounds = GRect(220, 8, 200, 60);
    mirror->Begin();
    mirror->Show(0);
    // Only the height on the screen is borrowed: y goes from 300 to the mirror's 8, while x stays
    // at the meter's own 400 and does not become 220.
    meter->LayoutChildren(driver);
    EXPECT_EQ(meter->mBounds.x, 400);
    EXPECT_EQ(meter->mBounds.y, 8) << "up at the mirror's top";
    mirror->Show(1);
    // The meter's y is 8 at this point, so the 300 expected below has to come from a position the
    // meter saved before it moved.
    meter->LayoutChildren(driver);
    EXPECT_EQ(meter->mBounds.x, 400);
    EXPECT_EQ(meter->mBounds.y, 300) << "back where it was laid out";
    GUI_DestroyWidget(mirror);
    // A value that is neither the mirror's 8 nor the saved 300, so either kind of move would show.
    meter->mBounds.y = 123;
    meter->LayoutChildren(driver);
    EXPECT_EQ(meter->mBounds.y, 123) << "without a mirror the layout stands";
}

}  // namespace

namespace {

TEST_F(PursuitMeterInView, TheDemoHudsHoldTheMapAndAMeterPerPlayer) {
    // Defined before any layout is created, so that a widget looking the shape up while it loads
    // can find it.
    driver->DefineShape("[hud:HUDPURS]MARK", 16, 16);
    struct Case {
        const char* hud;
        int views;
    } const cases[] = {{"<HUD>", 1}, {"<HUD2PH>", 2}, {"<HUD2PV>", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hud);
        GUI* hud = GUI_CreateWidget(GUIStr(kInterfaceLayouts), GUIStr(c.hud), GUIStr("GWidget"), Screen());
        ASSERT_NE(hud, nullptr);
        for (int v = 0; v < c.views; ++v) {
            GUI* pursuitView = hud->FindChild(v == 0 ? "<PURSUIT>" : "<PURSUIT2>");
            ASSERT_NE(pursuitView, nullptr);
            ASSERT_TRUE(pursuitView->IsKindOf("HudView"));
            EXPECT_EQ(static_cast<HudView*>(pursuitView)->mbIsPlayer2, v);
            // The corner lies one past the last pixel, so a point is taken off: a view that fills
            // the screen is tested at (639, 479), which is inside, and not at (640, 480).
            EXPECT_TRUE(GRect(0, 0, 640, 480).Contains(pursuitView->mBounds.GetBottomRight() - GPoint(1, 1)));

            // The map (in player 1's view only: it follows player 1's car).
            GUI* mapWidget = pursuitView->FindChild("<MAP>");
            if (v == 0) {
                ASSERT_NE(mapWidget, nullptr);
                ASSERT_TRUE(mapWidget->IsKindOf("HudMap"));
                auto* map = static_cast<HudMap*>(mapWidget);
                EXPECT_EQ(map->mHMStyle, HMS_TRACKING);
                EXPECT_EQ(map->mZoom, 3.0f);
                // No flat fill: the map lies on its face and under its frame.
                EXPECT_EQ(uint32_t(map->mBackground) >> 24, 0u);
                for (const char* art : {"<PANEL>", "<FRAME>"}) {
                    GUI* picture = map->FindChild(art);
                    ASSERT_NE(picture, nullptr) << art;
                    EXPECT_EQ(bool(picture->mStyle & GS_BACKGROUND), std::string(art) == "<PANEL>") << art;
                    // Masking and comparing with the whole constant demands every bit of it, where
                    // a plain non-zero test would accept a part.
                    EXPECT_EQ(picture->mLayout & LAYOUT_SIZETOPARENT, uint32_t(LAYOUT_SIZETOPARENT)) << art;
                }
                EXPECT_NE(map->mCarShape.GetHandle(), 0u);
                EXPECT_NE(map->FindChild("<TEXT>"), nullptr);
                // A child's bounds are relative to its view, so the right edge is compared with
                // the view's width alone, without the view's own x.
                EXPECT_LE(map->mBounds.x + map->mBounds.width, pursuitView->mBounds.width);
            } else {
                EXPECT_EQ(mapWidget, nullptr);
            }

            GUI* meterWidget = pursuitView->FindChild("<CUFF>");
            ASSERT_NE(meterWidget, nullptr);
            ASSERT_TRUE(meterWidget->IsKindOf("WCuffometer"));
            EXPECT_LE(meterWidget->mBounds.x + meterWidget->mBounds.width, pursuitView->mBounds.width);
            EXPECT_LE(meterWidget->mBounds.y + meterWidget->mBounds.height, pursuitView->mBounds.height);
            auto* meter = static_cast<WCuffometer*>(meterWidget);
            // Begin comes before the star and bar checks because these go through the meter's own
            // lookups, and not through FindChild on the tree.
            hud->Begin();
            for (int i = 0; i < WCuffometer::kStars; ++i) EXPECT_NE(meter->GetStar(i), nullptr) << i;
            EXPECT_NE(meter->GetBar(meter->mPair.first), nullptr);
            EXPECT_NE(meter->GetBar(meter->mPair.second), nullptr);
            GUI* reset = meter->FindChild("Reset");
            ASSERT_NE(reset, nullptr);
            EXPECT_TRUE(reset->IsKindOf("FlashText"));
        }
        GUI_DestroyWidget(hud);
    }
}

}  // namespace
