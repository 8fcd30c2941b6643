// The network lobby that echoes the player's chat and the replay theatre
// whose three placeholder replays are viewed or (after asking) not deleted,
// from the demo's layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Screens/LobbyScreen.h"
#include "Source/FrontEnd/Screens/ReplayScreen.h"
#include "Source/FrontEnd/Widgets/ValueControls.h"
#include "gui/GInputDevice.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GEditText.h"
#include "gui/widgets/GListBox.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

// An unconvertible or empty string comes back as "", which keeps std::string from being built from
// a null pointer.
std::string Narrow(GUIStr s) { return s.MakeNarrow() && s.GetNarrow() ? s.GetNarrow() : ""; }

// Holds the one screen a test opens through Open, and ends and destroys it in TearDown. A test
// that makes its own widgets leaves screen null and destroys them itself.
class MainRoadScreens : public fetest::FrontEndEnv {
protected:
    void TearDown() override {
        if (screen) {
            screen->EndModal();
            GUI_DestroyWidget(screen);
        }
        // The screen goes first, while the base fixture's front end still stands.
        FrontEndEnv::TearDown();
    }
    // T and className must name the same class: a mismatch is recorded by the IsKindOf check, but
    // the pointer is cast to T all the same. Returns null only when no screen could be made.
    template <class T>
    T* Open(const char* instance, const char* className) {
        fe->PushScreen(GUIStr(instance), GUIStr(className));
        screen = GUI_CreateInterface(instance, className);
        EXPECT_NE(screen, nullptr);
        if (!screen) return nullptr;
        EXPECT_TRUE(screen->IsKindOf(className));
        EXPECT_NE(screen->BeginModal(), 0);
        return static_cast<T*>(screen);
    }
    static void Press(uint32_t key) {
        // Without a focused widget the key is dropped. Posting only queues the event, so the
        // messages are dispatched before returning and callers can check the result at once.
        if (GUI* focus = GUI_GetFocusWidget()) focus->PostEvent(GEVENT_KEYDOWN, key, 0);
        GUI_DispatchMessages();
    }

    GUI* screen = nullptr;
};

TEST_F(MainRoadScreens, ScreensAreKindsOfInterface) {
    for (const char* name : {"LobbyScreen", "ReplayScreen"}) {
        GUI* w = GUI_CreateClass(name, nullptr);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_STREQ(w->GetClassName(), name);
        for (const char* kind : {name, "GInterface", "GUI"}) EXPECT_TRUE(w->IsKindOf(kind)) << kind;
        // An IsKindOf that said yes to every name would pass the loop above, so each screen must
        // also deny being the other one.
        EXPECT_FALSE(w->IsKindOf(std::strcmp(name, "LobbyScreen") == 0 ? "ReplayScreen" : "LobbyScreen"));
        GUI_DestroyWidget(w);
    }
}

TEST_F(MainRoadScreens, TheLobbyEchoesTypedLinesNewestFirstAndIgnoresEmptyOnes) {
    auto* lobby = Open<LobbyScreen>("Lobby", "LobbyScreen");
    ASSERT_NE(lobby, nullptr);
    ASSERT_NE(lobby->mChat, nullptr);
    ASSERT_NE(lobby->mChatList, nullptr);
    EXPECT_TRUE(lobby->mChat->HasFocus());
    EXPECT_EQ(lobby->mChat->GetText().GetLength(), 0);

    // The rows are the whole list after that line, not what it adds. The list is kept from case to
    // case, so the order of the cases matters: "second" lands above "hello", and the second empty
    // line leaves one row.
    struct Line {
        const char* typed;
        std::vector<std::string> rows;
    } const lines[] = {
        {"", {}},
        {"hello", {"Me: hello"}},
        {"", {"Me: hello"}},
        {"second", {"Me: second", "Me: hello"}},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.typed);
        lobby->mChat->SetText(GUIStr(l.typed));
        Press(GKEY_RETURN);
        std::vector<std::string> rows;
        for (int r = 0; r < lobby->mChatList->GetRowCount(); ++r)
            rows.push_back(Narrow(lobby->mChatList->GetTable().GetItemText(r, 0)));
        EXPECT_EQ(rows, l.rows);
        EXPECT_EQ(lobby->mChat->GetText().GetLength(), 0) << "the line is emptied";
        EXPECT_TRUE(lobby->mChat->HasFocus()) << "and keeps the focus";
    }
}

TEST_F(MainRoadScreens, TheReplayTheatreListsThreePlaceholders) {
    auto* replays = Open<ReplayScreen>("Replays", "ReplayScreen");
    ASSERT_NE(replays, nullptr);
    ASSERT_NE(replays->mView, nullptr);
    ASSERT_NE(replays->mDelete, nullptr);
    ASSERT_NE(replays->mReplays, nullptr);
    ASSERT_NE(replays->mReplays->FindChild("<LIST>"), nullptr) << replays->mReplays->GetChildCount();
    ASSERT_EQ(replays->mReplays->GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // Texts count from 1 and values from 0: row 0 reads "Test replay 1" and holds the value 0.
        EXPECT_EQ(Narrow(replays->mReplays->GetItem(i)->mText), "Test replay " + std::to_string(i + 1));
        EXPECT_EQ(replays->mReplays->GetItem(i)->mValue, i);
    }
}

TEST_F(MainRoadScreens, ConfirmingADeletionSaysSoAndDeletesNothing) {
    auto* replays = Open<ReplayScreen>("Replays", "ReplayScreen");
    ASSERT_NE(replays, nullptr);
    ASSERT_NE(replays->mDelete, nullptr);
    testing::internal::CaptureStderr();
    // The count runs on across tests, so only the difference made by this press is compared.
    const int shown = MMsgBox::ShownCount();
    replays->mDelete->SendEvent(BEVENT_PRESSED, 0, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(MMsgBox::ShownCount(), shown + 2) << "the question, answered yes, then the notice";
    // Two boxes came up, and the last text is that of the later one, the notice.
    EXPECT_STREQ(MMsgBox::LastText(), "Replay deleted.");
    EXPECT_EQ(replays->mReplays->GetCount(), 3);
    EXPECT_EQ(replays->mExitCode, 0) << "the theatre stays";
}

TEST_F(MainRoadScreens, ViewingAReplayLeavesTheMenusWithAccept) {
    auto* replays = Open<ReplayScreen>("Replays", "ReplayScreen");
    ASSERT_NE(replays, nullptr);
    ASSERT_NE(replays->mView, nullptr);
    replays->mView->SendEvent(BEVENT_PRESSED, 0, 0);
    EXPECT_EQ(replays->mExitCode, kFlowAccept);
    // Open pushed this screen, so an empty stack shows that accepting took it off.
    EXPECT_TRUE(fe->IsScreenStackEmpty());
}

}  // namespace
