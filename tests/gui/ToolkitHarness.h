// Shared set-up of the toolkit runtime tests: the toolkit started on a
// stepped clock with recursive host locks, warnings captured instead of
// fatal, and a probe widget that writes every event it handles to a journal.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptedInput.h"
#include "TestHeap.h"
#include "gui/GClassRegistry.h"
#include "gui/GManager.h"
#include "gui/GMemBlock.h"
#include "gui/GUI.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "tests/support/PrintCapture.h"

namespace harness {

inline void* MakeLock() { return new std::recursive_mutex; }
inline void EnterLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->lock(); }
inline void LeaveLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->unlock(); }
inline void DeleteLock(void* lock) { delete static_cast<std::recursive_mutex*>(lock); }
inline const GUIHostCallbacks kHost = {nullptr, MakeLock, EnterLock, LeaveLock, DeleteLock};

// Every event the probes handle, as "name EVENT a b", in order.
inline std::vector<std::string>& Journal() {
    static std::vector<std::string> journal;
    return journal;
}

inline std::string EventName(int event) {
    const char* name = GUI_GetEventName(event);
    return name ? name : std::to_string(event);
}

inline std::string Entry(const std::string& who, int event, GParam a = 0, GParam b = 0) {
    return who + " " + EventName(event) + " " + std::to_string(a) + " " + std::to_string(b);
}

// Journal lines whose event is one of those given, in order.
inline std::vector<std::string> JournalOf(std::initializer_list<int> events) {
    std::vector<std::string> out;
    for (const std::string& line : Journal()) {
        for (int event : events) {
            const std::string name = " " + EventName(event) + " ";
            if (line.find(name) != std::string::npos) out.push_back(line);
        }
    }
    return out;
}

}  // namespace harness

// A widget that journals each event reaching its handler and whose input
// handlers can be told what to answer (-1: the default of GUI).
class Probe : public GUI {
public:
    explicit Probe(GUI* parent, const char* name = "", uint32_t style = 0) : GUI(parent) {
        mName = name;
        mStyle = style;
    }
    GUI_KIND(Probe, GUI)

    std::string Who() const {
        const char* name = mName.GetNarrow();
        return name ? name : "?";
    }
    GResult HandleEvent(int event, GParam a, GParam b) override {
        if (event != GEVENT_IDLE || logIdle) harness::Journal().push_back(harness::Entry(Who(), event, a, b));
        if (onEvent) {
            const GResult r = onEvent(event, a, b);
            if (r != -1) return r;
        }
        return GUI::HandleEvent(event, a, b);
    }
    int OnKeyDown(uint32_t key, uint32_t flags) override {
        return keyResult >= 0 ? keyResult : GUI::OnKeyDown(key, flags);
    }
    int OnMouseDown(uint32_t button, uint32_t flags) override {
        return mouseResult >= 0 ? mouseResult : GUI::OnMouseDown(button, flags);
    }
    int OnMouseMove(const GPoint& delta, uint32_t flags) override {
        return mouseResult >= 0 ? mouseResult : GUI::OnMouseMove(delta, flags);
    }
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override {
        const char* name = child->mName.GetNarrow();
        harness::Journal().push_back(harness::Entry(Who() + "<-" + (name ? name : "?"), event, a, b));
    }
    void OnCommand(GUI* sender, uint32_t command) override {
        commands.push_back({sender ? sender->mId : 0, command});
    }
    void Draw(GDisplayDriver*) override { harness::Journal().push_back(Who() + " draw"); }

    int keyResult = -1;
    int mouseResult = -1;
    bool logIdle = false;
    // Consulted before GUI's handler; -1 lets it run.
    std::function<GResult(int, GParam, GParam)> onEvent;
    std::vector<std::pair<uint32_t, uint32_t>> commands;
};

namespace harness {
// Layouts of the tests may name the probe; every toolkit test registers it.
inline GClassEntry gProbeClass{Probe::StaticClassName(), &GUI_MakeKind<Probe>, GUI::StaticClassName()};
}  // namespace harness

// Toolkit started with a 4 MB heap on a stepped clock; roots destroyed and
// the heap proved empty at the end of each test.
class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testheap::Ensure());
        ManualClock::Install();
        harness::Journal().clear();
        ASSERT_EQ(GUI_Init(&harness::kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
        GUI_RegisterClass(&harness::gProbeClass);
    }
    void TearDown() override {
        for (GUI* w : mRoots) GUI_DestroyWidget(w);
        mRoots.clear();
        EXPECT_EQ(GUI_GetWidgetCount(), 0u);
        EXPECT_EQ(GUI_Shutdown(), GUI_OK) << "blocks left on the toolkit heap";
        ManualClock::Uninstall();
    }
    template <class T>
    T* Root(T* widget) {
        mRoots.push_back(widget);
        return widget;
    }
    // A root probe, begun or not.
    Probe* RootProbe(const char* name, uint32_t style = 0) { return Root(new Probe(nullptr, name, style)); }
    static void Dispatch() { GUI_DispatchMessages(); }

    // Warnings and alerts, captured instead of stopping or printing.
    testsupport::WarningCapture mWarnings;
    testsupport::DeviceCapture mAlerts{PRINTDEV_CONSOLE, mWarnings};
    std::vector<GUI*> mRoots;
};
