// The pursuit meter and its bars, and the track caption: what the bars
// reveal, the meter's numbers (fraction, blink, stars) from a pursuit, the
// blink pair's toggle on the bar's timer, the "Reset" notice, and the
// caption's texts, audio conditions and fixed stay.
#include <cmath>
#include <limits>
#include <string>

#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/Audio/Audio.h"
#include "Source/Audio/AudioModule.h"
#include "Source/FrontEnd/Hud/FlashText.h"
#include "Source/FrontEnd/Hud/PursuitMeter.h"
#include "gui/GClassRegistry.h"
#include "gui/widgets/GText.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

using audio::gAudio;

namespace {

// Creates a widget by its registered class name and checks the class before the unchecked cast. An
// unregistered class fails the test and returns null. The name matters as much as the class,
// because the meter and the caption find their parts by name.
template <class T>
T* Make(const char* className, GUI* parent, const char* name, GRect bounds = GRect(0, 0, 100, 20)) {
    GUI* w = GUI_CreateClass(className, parent);
    EXPECT_NE(w, nullptr) << className << " is registered";
    if (!w) return nullptr;
    EXPECT_TRUE(w->IsKindOf(className));
    w->SetName(GUIStr(name));
    w->mBounds = bounds;
    return static_cast<T*>(w);
}

// Looks at the widget's own hide flag only, so a shown child of a hidden meter still counts as
// shown. Null counts as hidden.
bool MeterShown(const GUI* w) { return w && !(w->mStyle & GS_HIDE); }

// Fixture that builds a complete meter by hand. The parts have to be in place before the test
// calls Begin, which looks them up and links the two bars.
class PursuitMeterTest : public FrontEndWidgetTest {
protected:
    // A meter with five stars, both bars and the "Reset" notice.
    WCuffometer* MakeMeter(GUI* parent) {
        auto* meter = Make<WCuffometer>("WCuffometer", parent, "<CUFF>", GRect(10, 100, 120, 40));
        for (int i = 0; i < WCuffometer::kStars; ++i) {
            const std::string name = "<star" + std::to_string(i) + ">";
            stars[i] = Make<GStaticImage>("GStaticImage", meter, name.c_str(), GRect(i * 20, 0, 16, 16));
        }
        // Both bars have the same bounds, so swapping them looks like one bar blinking in place.
        bar = Make<ProgressBar>("ProgressBar", meter, "<bar>", GRect(0, 20, 100, 10));
        bar2 = Make<ProgressBar>("ProgressBar", meter, "<bar2>", GRect(0, 20, 100, 10));
        reset = new (0, "FlashText") FlashText(meter);
        reset->SetName(GUIStr("Reset"));
        reset->Show(0);
        return meter;
    }
    GStaticImage* stars[WCuffometer::kStars] = {};
    ProgressBar* bar = nullptr;
    ProgressBar* bar2 = nullptr;
    FlashText* reset = nullptr;
};

// The bar is drawn at full size through a clip rectangle whose width is the fraction of the bar's
// width. The image is cut off, not scaled.
TEST_F(PursuitMeterTest, ProgressBarRevealsItsImageFromTheLeftEdgeUpToTheFraction) {
    driver->DefineShape("bar0", 100, 10);
    GUI* screen = Screen();
    auto* pb = Make<ProgressBar>("ProgressBar", screen, "<bar>", GRect(20, 30, 100, 10));
    ASSERT_NE(pb, nullptr);
    ASSERT_EQ(pb->mShape.Load(GUIStr("bar0")), GUI_OK);
    EXPECT_EQ(pb->mFraction, 1.0f);
    pb->Begin();
    // The clip width is cut to whole pixels: 0.333 x 100 gives 33, and 0.004 x 100 gives 0, so
    // nothing is drawn. Negative fractions and NaN count as 0, and 2.0 counts as 1.
    struct Case {
        float fraction;
        int clipWidth;  // 0: nothing drawn
    } const cases[] = {
        {0.5f, 50}, {0.0f, 0}, {1.0f, 100}, {0.333f, 33}, {0.004f, 0}, {-0.5f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {2.0f, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        pb->mFraction = c.fraction;
        driver->calls.clear();
        driver->RenderTree(screen);
        int drawn = 0;
        for (const auto& call : driver->calls) {
            // Calls are matched by the image's name, so whatever else the screen draws does not
            // count.
            if (call.text != "bar0") continue;
            ++drawn;
            EXPECT_EQ(call.clip.x, 20);
            EXPECT_EQ(call.clip.y, 30);
            EXPECT_EQ(call.clip.width, c.clipWidth);
            EXPECT_EQ(call.rect.width, 100) << "the image itself is not squeezed";
        }
        EXPECT_EQ(drawn, c.clipWidth ? 1 : 0);
        // Checked for the undrawn cases too: a clip left on the stack would cut everything drawn
        // after the bar.
        EXPECT_EQ(driver->GetClipDepth(), 0);
    }
}

TEST_F(PursuitMeterTest, MeterNumbersFromAPursuit) {
    // A meter without a maximum is empty, never a non-finite fraction.
    struct FractionCase {
        int32_t value, maximum;
        float fraction;
    } const fractions[] = {{50, 100, 0.5f}, {0, 100, 0.0f}, {100, 100, 1.0f}, {0, 0, 0.0f}, {30, 0, 0.0f},
                           {-30, 0, 0.0f}};
    for (const FractionCase& c : fractions) {
        SCOPED_TRACE(testing::Message() << c.value << "/" << c.maximum);
        const float f = WCuffometer::Fraction(c.value, c.maximum);
        EXPECT_TRUE(std::isfinite(f));
        EXPECT_FLOAT_EQ(f, c.fraction);
    }
    // Blinking needs a value below the threshold and an update at most 120 frames old. From 1000
    // to 1120 still blinks, 1121 does not, however low the value is.
    struct BlinkCase {
        int32_t value, threshold, lastUpdate;
        int now;
        bool blinks;
    } const blinks[] = {
        {40, 40, 1000, 1000, false},  // at the threshold: no blink
        {39, 40, 1000, 1000, true},   {39, 40, 1000, 1120, true},  {39, 40, 1000, 1121, false},
        {0, 40, -1, 50, true},        {41, 40, 1000, 1000, false},
    };
    for (const BlinkCase& c : blinks) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.threshold << " " << c.lastUpdate << " " << c.now);
        EXPECT_EQ(WCuffometer::Blinks(c.value, c.threshold, c.lastUpdate, c.now), c.blinks);
    }
    // Race type 6 turns the level into all or nothing: levels 1 and 2 light all five stars, level
    // 0 none. In race type 0 the level is the number of stars.
    struct StarCase {
        int level, raceType, stars;
    } const starCases[] = {{3, 0, 3}, {0, 0, 0}, {5, 0, 5}, {2, 6, 5}, {1, 6, 5}, {0, 6, 0}};
    for (const StarCase& c : starCases) EXPECT_EQ(WCuffometer::StarsShown(c.level, c.raceType), c.stars);
}

TEST_F(PursuitMeterTest, MeterShowsStarsAndTheBarOrItsBlinkingTwin) {
    GUI* screen = Screen();
    WCuffometer* meter = MakeMeter(screen);
    ASSERT_NE(meter, nullptr);
    meter->Begin();
    for (GStaticImage* s : stars) EXPECT_FALSE(MeterShown(s)) << "stars start hidden";
    // The pair holds widget ids: second is the normal bar, first its twin. The bar in turn holds
    // the meter's id, which is how its timer reaches the pair.
    EXPECT_EQ(meter->mPair.second, bar->mId);
    EXPECT_EQ(meter->mPair.first, bar2->mId);
    EXPECT_EQ(bar->mBlinkOwnerId, meter->mId);

    // 150 of 200 left gives 0.75. The update is only 10 frames old at frame 510, but 150 is above
    // the warning point of 60, so the plain bar shows.
    AI::Pursuit pursuit;
    pursuit.mLevel = 3;
    pursuit.mDuration = 200;
    pursuit.mRemaining = 150;
    pursuit.mWarningPoint = 60;
    pursuit.mLastUpdateFrame = 500;
    meter->ShowPursuit(&pursuit, 0, 510);
    EXPECT_TRUE(MeterShown(meter));
    for (int i = 0; i < WCuffometer::kStars; ++i) EXPECT_EQ(MeterShown(stars[i]), i < 3) << i;
    EXPECT_TRUE(MeterShown(bar));
    EXPECT_TRUE(bar->IsEnabled());
    EXPECT_FALSE(MeterShown(bar2));
    // The bar that is not in use is disabled as well as hidden.
    EXPECT_FALSE(bar2->IsEnabled());
    EXPECT_FLOAT_EQ(bar->mFraction, 0.75f);
    // The twin gets the fraction even while hidden, so it has the right length when the blinking
    // starts.
    EXPECT_FLOAT_EQ(bar2->mFraction, 0.75f);
    EXPECT_EQ(meter->mPair.state, 0);

    // Low and fresh: the twin shows and blinks on the bar's timer.
    pursuit.mRemaining = 30;
    // 30 is below 60 and the update is 600 - 500 = 100 frames old, so both conditions for blinking
    // hold. Race type 6 also turns level 3 into five stars.
    meter->ShowPursuit(&pursuit, 6, 600);
    for (GStaticImage* s : stars) EXPECT_TRUE(MeterShown(s)) << "any level shows every star in cop versus perp";
    EXPECT_TRUE(MeterShown(bar2));
    EXPECT_FALSE(MeterShown(bar));
    EXPECT_EQ(meter->mPair.state, 1);
    EXPECT_EQ(meter->mPair.current, bar2->mId);
    // The twin is already visible when blinking starts, so the first tick hides it.
    const bool toggles[] = {false, true, false, true};
    for (bool shown : toggles) {
        bar->OnTimer(bar->mTimerId);
        EXPECT_EQ(MeterShown(bar2), shown);
    }
    // The last toggle left the twin visible. A tick with a foreign id would hide it if the bar did
    // not compare ids.
    bar->OnTimer(bar->mTimerId + 1000);
    EXPECT_TRUE(MeterShown(bar2)) << "another timer does not toggle";

    // Stale: no blinking, and the timer leaves the bar alone.
    meter->ShowPursuit(&pursuit, 0, 621);
    EXPECT_TRUE(MeterShown(bar));
    EXPECT_FALSE(MeterShown(bar2));
    bar->OnTimer(bar->mTimerId);
    EXPECT_TRUE(MeterShown(bar));

    // A meter maximum of 0 shows an empty bar.
    pursuit.mDuration = 0;
    meter->ShowPursuit(&pursuit, 0, 621);
    EXPECT_EQ(bar->mFraction, 0.0f);

    // No pursuit, or a race type without a meter: hidden, blinking off.
    pursuit.mDuration = 200;
    for (int raceType : {4, 10}) {
        // This call shows the meter and starts the blinking again, so that the next one has
        // something to switch off for each race type.
        meter->ShowPursuit(&pursuit, 0, 600);
        meter->ShowPursuit(&pursuit, raceType, 600);
        EXPECT_FALSE(MeterShown(meter)) << raceType;
        EXPECT_EQ(meter->mPair.blinking, 0);
    }
    meter->ShowPursuit(nullptr, 0, 600);
    EXPECT_FALSE(MeterShown(meter));
}

// A layout may leave out any part of the meter. This one has no bars, no notice and no usable
// star.
TEST_F(PursuitMeterTest, MissingChildrenAreSkipped) {
    GUI* screen = Screen();
    auto* meter = Make<WCuffometer>("WCuffometer", screen, "<CUFF>");
    // A star that is no image is not a star.
    Make<GText>("GText", meter, "<star0>");
    meter->Begin();
    AI::Pursuit pursuit;
    pursuit.mLevel = 5;
    pursuit.mDuration = 10;
    pursuit.mRemaining = 1;
    pursuit.mWarningPoint = 5;
    // Level 5 asks for every star, and 1 left is below the warning point of 5, so the meter is
    // asked to show parts it does not have.
    meter->ShowPursuit(&pursuit, 0, 0);
    EXPECT_TRUE(MeterShown(meter));
    EXPECT_EQ(meter->GetStar(0), nullptr);
    // Neither bar exists, so the toggle has to cope with a pair that leads to no widget.
    meter->mPair.Toggle();
}

// Fixture for the track caption. The sound state is global and shared with other tests, so it is
// saved, set to open and not paused, and put back afterwards.
class CaptionTest : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so it has to be checked
        // here before the environment is used.
        if (HasFatalFailure()) return;
        audio = new ("Audio", CLASS_AUDIO) Audio();
        gSystemManager->SetSlot(SLOT_AUDIO, audio);
        mWasOpen = gAudio.soundOpen;
        mWasPaused = gAudio.paused;
        gAudio.soundOpen = true;
        gAudio.paused = false;
    }
    void TearDown() override {
        gAudio.soundOpen = mWasOpen;
        gAudio.paused = mWasPaused;
        // A track change left pending would be announced by the next caption that polls the flag.
        gAudio.music.nowChanged = false;
        FrontEndWidgetTest::TearDown();
    }
    // The four texts must exist before Begin, which hides them, and ShowCaption needs them to show
    // anything.
    ChyronCtl* MakeCaption(GUI* parent) {
        auto* caption = Make<ChyronCtl>("ChyronCtl", parent, "<CHYRON>", GRect(0, 400, 640, 80));
        for (const char* name : {"<TITLE>", "<ARTIST>", "<BRAND>", "<ALBUM>"}) Make<GText>("GText", caption, name);
        return caption;
    }
    // A missing child or a null text reads as empty, since a std::string must not be built from a
    // null pointer.
    static std::string Text(const GUI* parent, const char* name) {
        const GUI* w = parent->FindChild(name);
        return w && w->GetText().GetNarrow() ? w->GetText().GetNarrow() : "";
    }
    Audio* audio = nullptr;
    bool mWasOpen = false;
    bool mWasPaused = false;
};

TEST_F(CaptionTest, ANewTrackIsAnnouncedForFourSecondsWhateverTheLayoutSays) {
    GUI* screen = Screen();
    ChyronCtl* caption = MakeCaption(screen);
    caption->m_DisplayTime = 1;
    caption->Begin();
    EXPECT_FALSE(MeterShown(caption));
    EXPECT_FALSE(MeterShown(caption->FindChild("<TITLE>")));

    std::snprintf(gAudio.music.nowName, sizeof gAudio.music.nowName, "%s", "Night Drive");
    std::snprintf(gAudio.music.nowArtist, sizeof gAudio.music.nowArtist, "%s", "The Sirens");
    gAudio.music.nowChanged = true;
    // The caption learns of a new track by polling the flag on its own timer. Setting the flag
    // alone shows nothing.
    caption->SendEvent(GEVENT_TIMER, caption->mTimerId, 0);
    EXPECT_FALSE(gAudio.music.nowChanged) << "the flag is taken";
    EXPECT_TRUE(MeterShown(caption));
    // The title is put in quotation marks, the artist is left as it is.
    EXPECT_EQ(Text(caption, "<TITLE>"), "\"Night Drive\"");
    EXPECT_EQ(Text(caption, "<ARTIST>"), "The Sirens");
    // The layout's 1 is overwritten when the caption is shown, so changing it in a layout has no
    // effect on the stay.
    EXPECT_EQ(caption->m_DisplayTime, 4);
    for (const char* name : {"<TITLE>", "<ARTIST>", "<BRAND>", "<ALBUM>"})
        EXPECT_TRUE(MeterShown(caption->FindChild(name))) << name;

    const uint32_t stay = uint32_t(GUI_SecondsToTicks(4.0f));
    ASSERT_GT(stay, 2u);
    // The three idle calls bring the elapsed time to stay - 1, stay and stay + 1. Only the last is
    // past the limit and hides the caption with its texts.
    caption->OnIdle(stay - 1);
    EXPECT_TRUE(MeterShown(caption)) << "still there after the layout's one second";
    caption->OnIdle(1);
    EXPECT_TRUE(MeterShown(caption)) << "exactly four seconds is not past";
    caption->OnIdle(1);
    EXPECT_FALSE(MeterShown(caption));
    for (const char* name : {"<TITLE>", "<ARTIST>", "<BRAND>", "<ALBUM>"})
        EXPECT_FALSE(MeterShown(caption->FindChild(name))) << name;
}

// The flag is cleared even when nothing can be shown. Otherwise a track that began during a pause
// would be announced late, after the sound resumed.
TEST_F(CaptionTest, ACaptionIsConsumedUnshownWithoutRunningAudio) {
    GUI* screen = Screen();
    ChyronCtl* caption = MakeCaption(screen);
    caption->Begin();
    struct Case {
        bool open, paused, shown;
    } const cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.open << c.paused);
        // Hidden before each case, so a caption left over from the case before cannot pass for a
        // new one.
        caption->Show(0);
        gAudio.soundOpen = c.open;
        gAudio.paused = c.paused;
        gAudio.music.nowChanged = true;
        caption->SendEvent(GEVENT_TIMER, caption->mTimerId, 0);
        EXPECT_FALSE(gAudio.music.nowChanged);
        EXPECT_EQ(MeterShown(caption), c.shown);
    }
    // Another timer's event announces nothing.
    caption->Show(0);
    gAudio.soundOpen = true;
    gAudio.paused = false;
    gAudio.music.nowChanged = true;
    // Sound is open and a track is pending, so the timer id is the only thing that keeps the
    // caption hidden. The flag stays set for the right timer.
    caption->SendEvent(GEVENT_TIMER, caption->mTimerId + 4, 0);
    EXPECT_TRUE(gAudio.music.nowChanged);
    EXPECT_FALSE(MeterShown(caption));
}

TEST_F(CaptionTest, WithoutPartsTheCaptionStaysHidden) {
    GUI* screen = Screen();
    auto* caption = Make<ChyronCtl>("ChyronCtl", screen, "<CHYRON>");
    caption->Begin();
    caption->ShowCaption(GUIStr("a"), GUIStr("b"), GUIStr("c"), GUIStr("d"));
    EXPECT_FALSE(MeterShown(caption));
    // The idle pass must also cope with a caption that was never shown and has no texts.
    caption->OnIdle(1000);
}

}  // namespace

namespace {

TEST_F(CaptionTest, TheFrontEndAddsTheCaptionFromTheLayouts) {
    GUI* screen = Screen();
    fe->AddChyron(screen);
    GUI* w = screen->FindChild("<CHYRON>");
    ASSERT_NE(w, nullptr);
    // The class is checked with ASSERT, which ends the test before the unchecked cast below can go
    // wrong.
    ASSERT_TRUE(w->IsKindOf("ChyronCtl"));
    auto* caption = static_cast<ChyronCtl*>(w);
    caption->Begin();
    EXPECT_FALSE(MeterShown(caption));
    // The order is title, artist, album, brand. Album and brand are easy to swap, which is why
    // both are checked below.
    caption->ShowCaption(GUIStr("Song"), GUIStr("Band"), GUIStr("Record"), GUIStr("Brand"));
    EXPECT_TRUE(MeterShown(caption));
    EXPECT_EQ(Text(caption, "<TITLE>"), "\"Song\"");
    EXPECT_EQ(Text(caption, "<ALBUM>"), "Record");
    EXPECT_EQ(Text(caption, "<BRAND>"), "Brand");
    // A second call for the same screen must find the caption already there and add nothing.
    fe->AddChyron(screen);
    int captions = 0;
    for (uint32_t i = 0; i < screen->GetChildCount(); ++i)
        captions += screen->GetChildAt(int(i))->IsKindOf("ChyronCtl") ? 1 : 0;
    EXPECT_EQ(captions, 1) << "one caption a screen";
}

}  // namespace
