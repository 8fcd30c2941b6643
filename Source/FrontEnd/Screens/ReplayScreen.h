// The replay theatre's list: saved replays with view and delete buttons. The
// game keeps no replay files yet, so the list holds three placeholder entries
// and deleting asks, confirms and removes nothing.
#pragma once
#include "gui/GInterface.h"

class GButton;
class PC_PickList;

class ReplayScreen : public GInterface {
public:
    explicit ReplayScreen(void* ignored = nullptr) : GInterface(ignored) {}

    GUI_KIND(ReplayScreen, GInterface)
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    GResult OnBegin() override;

    GButton* mView = nullptr;          // "<VIEW>"
    GButton* mDelete = nullptr;        // "<DELETE>"
    PC_PickList* mReplays = nullptr;   // "<REPLAYS>"
};

GUI* GUI_CreateReplayScreen(void* parentArgument);
