// The race screen: its idle handler runs the fixed-step simulation, its draw
// handler renders the world behind the GUI, Escape opens the pause menu.
#pragma once
#include "gui/GInterface.h"

class SimGUIInterface : public GInterface {
public:
    explicit SimGUIInterface(void* parent = nullptr) : GInterface(parent) {}

    GUI_KIND(SimGUIInterface, GInterface)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;
    void OnEnd() override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnKeyUp(uint32_t key, uint32_t flags) override;
};

// The in-race screens draw the world behind their widgets the same way.
void DrawWorldBehindGui(GDisplayDriver* driver);
