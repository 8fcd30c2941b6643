// The network game's lobby: a chat list and a chat line. The network game is
// not part of this game, so the lobby only echoes the player's own lines.
#pragma once
#include "gui/GInterface.h"

class GEditText;
class GListBox;

class LobbyScreen : public GInterface {
public:
    explicit LobbyScreen(void* ignored = nullptr) : GInterface(ignored) {}

    GUI_KIND(LobbyScreen, GInterface)
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    GResult OnBegin() override;

    GListBox* mChatList = nullptr;  // "<CHAT_LIST>"
    GEditText* mChat = nullptr;     // "<CHAT>"
};

GUI* GUI_CreateLobbyScreen(void* parentArgument);
