// Shared set-up of the standard-widget tests: the toolkit harness on a
// 640 x 480 view with a recording display driver current, a begun root probe
// that hears its children (GS_NOTIFY on them), helpers to run idle passes and
// frames, and a scroll bar whose parts are probes of 16 pixels.
#pragma once
#include <string>
#include <vector>

#include "../RecordingDriver.h"
#include "../ToolkitHarness.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDeviceTestSeam.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GScrollBar.h"

class WidgetTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 640, 480));
        driver = new RecordingDriver;
        driver->MakeCurrent();
        root = RootProbe("root");
        root->mBounds = GRect(0, 0, 640, 480);
        root->Begin();
    }
    void TearDown() override {
        // Widgets first: they hand their shapes back to the driver.
        for (GUI* w : mRoots) GUI_DestroyWidget(w);
        mRoots.clear();
        EXPECT_EQ(driver->LiveShapes(), 0) << "every shape reference dropped";
        EXPECT_EQ(driver->LiveAnims(), 0) << "every animation reference dropped";
        driver->ReleaseCurrent();
        delete driver;
        GUI_SetMousePos(GPoint(0, 0));
        ToolkitTest::TearDown();
    }
    // One idle step for every widget: the clock moves past the idle period.
    static void Idle(uint32_t ticks = 1) {
        ManualClock::Advance(ticks);
        GUI_DispatchMessages();
    }
    // Lays out and draws the root's tree; returns the calls of that frame.
    const std::vector<RecordingDriver::DrawCall>& Frame() {
        driver->calls.clear();
        driver->RenderTree(root);
        return driver->calls;
    }
    // Events the root heard from its children, "root<-name EVENT a b".
    static std::vector<std::string> Heard(std::initializer_list<int> events) { return harness::JournalOf(events); }
    static void Forget() { harness::Journal().clear(); }

    // The style a bar's own parts carry.
    static constexpr uint32_t kPartStyle = GS_OVERLAP | GS_NOSCROLL | GS_NOFOCUS;

    // A scroll bar under the owner with parts of its own (probes, not the
    // grey look), not begun.
    static GScrollBar* AddProbeBar(GUI* owner, uint32_t scrollStyle, bool corner = false) {
        auto* bar = new GScrollBar(owner);
        bar->mScrollStyle = scrollStyle;
        for (const char* tag : {"<MINUS>", "<PGUP>", "<TAB>", "<PGDN>", "<PLUS>", "<CORNER>"}) {
            if (!corner && std::string(tag) == "<CORNER>") continue;
            (new Probe(bar, tag, kPartStyle))->mBounds = GRect(0, 0, 16, 16);
        }
        return bar;
    }

    RecordingDriver* driver = nullptr;
    Probe* root = nullptr;
};
