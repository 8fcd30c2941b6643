// Script text from layouts: parsed and run for a few steps against a small
// widget tree, with other scripts to name. Whatever the text, the run stays
// inside its steps (no hang), touches only live widgets and gives every
// block back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gui/GScript.h"
#include "gui/GStringCache.h"
#include "gui/GToolkit.h"
#include "gui/GWidget.h"
#include "nixa/memory.h"
#include "nixa/print.h"

namespace {

void Quiet(const char*, ...) {}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void Setup() {
    PRINT_messagehook = &Quiet;
    if (MEM_init(64 << 20) <= 0) abort();
    static const GUIHostCallbacks host = {nullptr, nullptr, nullptr, nullptr, nullptr};
    if (GUI_Init(&host, 16 << 20, nullptr, GUI_VERSION) != 0) abort();
    GUI_SetDataPath("/nonexistent/qrz_fuzz/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const uint32_t before = GUI_GetWidgetCount();
    GUI* root = GUI_CreateGWidget(nullptr);
    Check(root != nullptr);
    GUI* panel = GUI_CreateGWidget(root);
    GUI* other = GUI_CreateGWidget(root);
    panel->mName = "panel";
    other->mName = "other";
    auto* helper = new GScript(other);
    helper->mUID = "b";
    helper->Parse("SetText( x ); Wait( 1 ); Goto( 0 )");
    auto* script = new GScript(panel);
    script->mUID = "a";
    (new GScript(panel))->mUID = "a";
    script->Parse(text.c_str());
    helper->Start(0);
    script->Start(0);
    static const int32_t kSteps[] = {0, 1, 30, 120, 7, 1000, 60, 3};
    for (int32_t elapsed : kSteps) {
        script->Run(elapsed);
        helper->Run(elapsed);
        Check(script->mBusy == 0);
    }
    GUI_DestroyWidget(root);
    Check(GUI_GetWidgetCount() == before);
    Check(GScript_GetLiveCount() == 0);
    GUI_ShutdownScript();
    GUI_InitScript();
    return 0;
}
