/*
 * Finds the chat list and chat line when the screen begins, then turns each finished, non-empty
 * edit of the line into a list row. OnBegin leaves a pointer null if its child is missing or of
 * another kind, and OnChildEvent needs both before it echoes anything.
 */
#include "Source/FrontEnd/Screens/LobbyScreen.h"

#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GListItem.h"
#include "gui/widgets/GEditText.h"
#include "gui/widgets/GListBox.h"

GResult LobbyScreen::OnBegin() {
    const GResult result = GInterface::OnBegin();
    GUI* list = FindChild("<CHAT_LIST>");
    mChatList = list && list->IsKindOf(GListBox::StaticClassName()) ? static_cast<GListBox*>(list) : nullptr;
    GUI* chat = FindChild("<CHAT>");
    mChat = chat && chat->IsKindOf(GEditText::StaticClassName()) ? static_cast<GEditText*>(chat) : nullptr;
    if (mChat) {
        mChat->SetText(GUIStr());
        mChat->SetFocus();
    }
    return result;
}

void LobbyScreen::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    GInterface::OnChildEvent(child, event, a, b);
    if (event != EEVENT_ENDEDIT || !mChat || child != mChat || !mChatList) return;
    const GUIStr text = mChat->GetText();
    if (!text.IsEmpty() && text.GetLength() > 0) {
        // Newest line on top.
        GUIStr line("Me: ");
        line += text;
        GListItemTable& table = mChatList->GetTable();
        // If no row can be inserted the line is dropped, and the field is emptied all the same.
        if (table.InsertRow(0) >= 0) table.SetItem(GListItem(line), 0, 0);
        mChat->SetText(GUIStr());
    }
    if (!mChat->HasFocus()) mChat->SetFocus();
}

GUI* GUI_CreateLobbyScreen(void* parentArgument) { return new (0, "LobbyScreen") LobbyScreen(parentArgument); }

