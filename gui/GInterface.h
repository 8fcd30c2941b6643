// GInterface: the root class of screens. A parentless, modal widget that
// focuses its first tab stop when its run begins; creatable by name from
// "System\GInterface.gui".
#pragma once
#include "gui/GUI.h"

class GInterface : public GUI {
public:
    // The argument is ignored: an interface is always a root.
    explicit GInterface(void* ignored = nullptr);
    ~GInterface() override = default;

    GUI_KIND(GInterface, GUI)
    int BeginModal() override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnButtonDown(uint32_t button, uint32_t flags) override;
};

// The interface of section "name.className" of "System\GInterface.gui", read,
// with its children loaded and begun; null without a display driver or for
// an unregistered class.
GUI* GUI_CreateInterface(const char* name, const char* className);
