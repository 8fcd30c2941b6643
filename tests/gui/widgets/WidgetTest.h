// Shared set-up of the widget tests: the toolkit on a stepped clock with a
// 640 x 480 view and a recording display driver, and a scroll bar whose
// parts are probes of 16 pixels.
#pragma once
#include <string>

#include "../RecordingDriver.h"
#include "../ToolkitHarness.h"
#include "gui/widgets/GScrollBar.h"

class WidgetTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 640, 480));
        driver = new RecordingDriver;
        driver->MakeCurrent();
    }
    void TearDown() override {
        delete driver;
        ToolkitTest::TearDown();
    }

    // The style a bar's own parts carry.
    static constexpr uint32_t kPartStyle = GS_OVERLAP | GS_NOSCROLL | GS_NOFOCUS;

    // A scroll bar under the owner with parts of its own (no grey parts:
    // those are buttons and image boxes), not begun.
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
};
