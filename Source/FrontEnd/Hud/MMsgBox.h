// The game's modal message box. A stub until the HUD and dialogs exist: it
// prints its text, keeps it for tests and answers at once with the button that
// has the initial focus, as Return would, so an unattended run never waits on
// it.
#pragma once
#include <cstdint>

class GUIStr;

class MMsgBox {
public:
    MMsgBox(const GUIStr& text, uint32_t flags);
    MMsgBox(const GUIStr& text, const GUIStr& title, uint32_t flags);
    ~MMsgBox();
    MMsgBox(const MMsgBox&) = delete;
    MMsgBox& operator=(const MMsgBox&) = delete;

    // Runs the box until it is closed: the result of the focused button (the
    // first; the second with 0x4000, the third with 0x8000), 7 when the box has
    // no button that answers.
    int DoModal();
    // The result DoModal gives for a flags word.
    static int DefaultResult(uint32_t flags);

    // Stub: the boxes shown so far and the last one's texts (UTF-8).
    static int StubShownCount();
    static const char* StubLastText();
    static const char* StubLastTitle();
    static uint32_t StubLastFlags();

private:
    void keep(const GUIStr* text, const GUIStr* title);

    char mText[512];
    char mTitle[128];
    uint32_t mFlags;
};
