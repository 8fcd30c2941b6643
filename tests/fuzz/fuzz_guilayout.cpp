// A whole ".gui" layout from arbitrary bytes, as the front end uses one: the
// bytes are the member "f.gui" of the GUI archive (and "g.gui", a base it
// may name); every "instance.class"
// section is made into its widget with its children (the toolkit's and the
// game's classes registered), the tree is laid out and drawn on a recording
// display driver, and destroyed. Whatever the layout says, nothing reads
// outside it, every widget goes and every cached block is given back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "gui/GClassRegistry.h"
#include "gui/GPropertyStore.h"
#include "gui/GStringCache.h"
#include "gui/GToolkit.h"
#include "gui/GUI.h"
#include "nixa/print.h"
#include "tests/Source/TestHeap.h"
#include "tests/gui/RecordingDriver.h"

namespace {

void Quiet(const char*, ...) {}
void QuietDevice(int, const char*) {}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

RecordingDriver* gDriver = nullptr;

void Setup() {
    PRINT_messagehook = &Quiet;
    PRINT_setdevice(6, "fuzz", QuietDevice);
    PRINT_enabledevice(6, true);
    EnsureGameHeap();
    RegisterFrontEndClasses();
    RegisterFrontEndHandlers();
    static const GUIHostCallbacks host = {nullptr, nullptr, nullptr, nullptr, nullptr};
    if (GUI_Init(&host, 16 << 20, nullptr, GUI_VERSION) != 0) abort();
    GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 640, 480));
    // Nothing on disk: a file the archive lacks is simply empty.
    GUI_SetDataPath("/nonexistent/qrz_fuzz/");
    gDriver = new RecordingDriver;
    gDriver->MakeCurrent();
}

void PutBE(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
}

// The bytes as the members "f.gui" and "g.gui", so a base the layout names
// may be found, chain on and come round.
std::string Wrap(const uint8_t* data, size_t size) {
    const char* const names[] = {"f.gui", "g.gui"};
    uint32_t directory = 16;
    for (const char* name : names) directory += 8 + uint32_t(strlen(name)) + 1;
    std::string image = "BIGF";
    PutBE(image, directory + 2 * uint32_t(size));
    PutBE(image, 2);
    PutBE(image, directory);
    for (uint32_t i = 0; i < 2; ++i) {
        PutBE(image, directory + i * uint32_t(size));
        PutBE(image, uint32_t(size));
        image += names[i];
        image.push_back('\0');
    }
    for (int i = 0; i < 2; ++i) image.append(reinterpret_cast<const char*>(data), size);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    const std::string image = Wrap(data, size);
    // A block of exactly the image's size, so reading past it is caught.
    char* held = static_cast<char*>(malloc(image.size()));
    memcpy(held, image.data(), image.size());
    GUI_SetArchive(held, image.size());
    const uint32_t widgetsBefore = GUI_GetWidgetCount();
    {
        std::vector<std::string> sections;
        {
            GPropertyStore store(GUIStr("f.gui"));
            for (uint32_t s = 0; s < store.GetSectionCount() && s < 32; ++s) {
                const GUIStr name(store.GetSectionName(s));
                if (name.GetNarrow()) sections.push_back(name.GetNarrow());
            }
        }
        std::vector<GUI*> made;
        for (const std::string& section : sections) {
            GUIStr instance, className;
            if (!GUI_SplitName(section.c_str(), instance, className)) continue;
            if (GUI* widget = GUI_CreateWidget(GUIStr("f.gui"), instance, className, nullptr)) made.push_back(widget);
        }
        for (GUI* widget : made)
            if (GUI_IsWidget(widget->GetId())) widget->DrawTree(gDriver, 0);
        for (GUI* widget : made)
            if (GUI_IsWidget(widget->GetId())) GUI_DestroyWidget(widget);
        GUI_DispatchMessages();
    }
    Check(GUI_GetWidgetCount() == widgetsBefore);
    Check(GUI_GetCacheCount() == 0);
    GUI_SetArchive(nullptr, 0);
    free(held);
    PRINT_forgetdatafaults();
    return 0;
}
