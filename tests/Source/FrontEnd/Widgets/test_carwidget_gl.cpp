// The car widget on the gl back end, headless: the demo car loaded from the
// car table into the vehicle manager's menu list and drawn inside a menu
// frame, over the menu's own background, turning with the widget's timer,
// with its mirror image below it at the menus' car detail.
#include "Source/FrontEnd/Widgets/CarWidget.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "tests/Source/FrontEnd/Widgets/ModelWidgetGlEnv.h"

namespace {

using namespace modelgl;
const GRect kCarRect = kWidgetRect;

class CarWidgetGl : public ModelWidgetGl {
protected:
    CarWidget* Page(const char* car, bool mirror) {
        auto* widget = ModelWidgetGl::Page<CarWidget>(GVector(0.0f, -1.0f, 6.0f));
        widget->mMirrorImage = mirror ? 1 : 0;
        widget->mCarName = car;
        Begin();
        return widget;
    }
};

TEST_F(CarWidgetGl, TheDemoCarIsDrawnInsideItsWidgetOverTheMenuAndTurns) {
    CarWidget* widget = Page("hsvcgts", false);
    ASSERT_TRUE(widget->HasCar());
    EXPECT_EQ(vehicles->GetVehicleCount(), 1);
    const std::vector<uint32_t> first = Frame("side");
    ASSERT_FALSE(first.empty());
    const int area = kCarRect.width * kCarRect.height;
    EXPECT_GT(Count(first, kCarRect, Red), area / 30) << "the red demo car fills part of its widget";
    // Outside the widget the menu is untouched: only its background shows.
    const GRect left(0, 0, kCarRect.x, 480), below(0, kCarRect.y + kCarRect.height, 640, 480 - kCarRect.y - kCarRect.height);
    EXPECT_EQ(Count(first, left, Background), Area(left));
    EXPECT_EQ(Count(first, below, Red), 0);
    // Inside the widget, round the car, the menu shows through.
    EXPECT_GT(Count(first, kCarRect, Background), area / 5);

    // Half a second of its own timer turns it by 45 degrees: another picture.
    for (int i = 0; i < 15; ++i) widget->OnTimer(widget->GetTimerId());
    const std::vector<uint32_t> turned = Frame("turned");
    EXPECT_GT(Count(turned, kCarRect, Red), area / 30);
    size_t differ = 0;
    for (size_t i = 0; i < first.size(); ++i) differ += first[i] != turned[i] ? 1 : 0;
    EXPECT_GT(differ, first.size() / 100);

    widget->ReleaseCar();
    EXPECT_FALSE(widget->HasCar());
    EXPECT_EQ(vehicles->GetVehicleCount(), 0);
    const std::vector<uint32_t> empty = Frame("empty");
    EXPECT_EQ(Count(empty, kCarRect, Red), 0);
    EXPECT_EQ(Count(empty, kCarRect, Background), Area(kCarRect));
}

TEST_F(CarWidgetGl, TheMirrorImageShowsBelowTheCarOnlyAtTheHighestCarDetails) {
    CarWidget* widget = Page("hsvcgts", true);
    ASSERT_TRUE(widget->HasCar());
    ASSERT_EQ(vehicles->mWidgetReflection, 1) << "the menus draw cars at a high detail";
    const std::vector<uint32_t> mirrored = Frame("mirror");
    vehicles->mWidgetReflection = 0;
    const std::vector<uint32_t> plain = Frame("nomirror");
    // The plain car's paint ends at a row; the mirror's paint lies below it,
    // about as much as the car's own, and above it the pictures agree.
    int bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = plain[size_t(y) * size_t(width) + size_t(x)];
            if (Red(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF))) bottom = y;
        }
    ASSERT_GT(bottom, 0);
    const GRect screenAbove(0, 0, width, bottom + 1), screenBelow(0, bottom + 1, width, height - bottom - 1);
    const GRect above = GUI_ScreenToViewRect(screenAbove), below = GUI_ScreenToViewRect(screenBelow);
    const int carPaint = Count(plain, above, Red);
    EXPECT_EQ(Count(plain, below, Red), 0);
    EXPECT_GT(Count(mirrored, below, Red), carPaint / 2) << "the mirror image shows below the car";
    EXPECT_LT(Count(mirrored, below, Red), carPaint * 3 / 2);
    EXPECT_NEAR(Count(mirrored, above, Red), carPaint, carPaint / 20);
    // The image meets the car at its wheels: its paint starts just below the
    // tyres, not a car's height further down.
    int mirrorTop = -1;
    for (int y = bottom + 1; y < height && mirrorTop < 0; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = mirrored[size_t(y) * size_t(width) + size_t(x)];
            if (Red(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF))) {
                mirrorTop = y;
                break;
            }
        }
    EXPECT_GT(mirrorTop, bottom);
    EXPECT_LT(mirrorTop - bottom, height / 20);
    EXPECT_EQ(widget->GetVehicle()->mMirrorDraw, 0) << "the car itself is drawn last, not mirrored";
    EXPECT_FLOAT_EQ(widget->GetVehicle()->mTint[3], 1.0f);
}

TEST_F(CarWidgetGl, ACarTheTableDoesNotKnowIsRefusedBeforeTheVehicleList) {
    CarWidget* widget = Page("nosuchcar", false);
    EXPECT_FALSE(widget->HasCar());
    EXPECT_EQ(vehicles->GetVehicleCount(), 0);
    widget->mCarName = "";
    EXPECT_EQ(widget->LoadCar(0), nullptr);
    EXPECT_EQ(vehicles->GetVehicleCount(), 0);
    widget->mCarName = "ts50";
    ASSERT_NE(widget->LoadCar(1), nullptr);
    EXPECT_EQ(widget->GetVehicle()->mSkin, 1);
    EXPECT_EQ(vehicles->GetVehicleCount(), 1);
    GUI_DestroyWidget(root);  // OnEnd gives the vehicle back
    root = nullptr;
    EXPECT_EQ(vehicles->GetVehicleCount(), 0);
}

TEST_F(CarWidgetGl, ZoomingOutMovesTheCameraAwayAndTheCarShrinks) {
    CarWidget* widget = Page("hsvcgts", false);
    ASSERT_TRUE(widget->HasCar());
    const std::vector<uint32_t> near = Frame("zoom_near");
    widget->mZoomActive = 1;
    widget->SetZoomTarget(widget->GetZoomTarget() + 22.0f);
    EXPECT_FLOAT_EQ(widget->GetZoomTarget(), CarWidget::kZoomFar);
    // 22 units at 4 a second: 5.5 seconds, drawn 10 times a second.
    for (int i = 0; i < 56; ++i) {
        ManualClock::Advance(12);
        Frame(nullptr);
    }
    const std::vector<uint32_t> far = Frame("zoom_far");
    EXPECT_FLOAT_EQ(widget->GetCameraCurrent().z, CarWidget::kZoomFar);
    EXPECT_LT(Count(far, kCarRect, Red) * 2, Count(near, kCarRect, Red));
    // Back to the camera it had when the car was loaded.
    widget->ResetCamera();
    widget->mZoomActive = 0;
    const std::vector<uint32_t> again = Frame("zoom_reset");
    EXPECT_NEAR(Count(again, kCarRect, Red), Count(near, kCarRect, Red), kCarRect.width);
}

}  // namespace
