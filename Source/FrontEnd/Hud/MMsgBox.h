// The game's modal message box. A stub until the HUD and dialogs exist: it
// prints its text, keeps it for tests and answers at once, so an unattended
// run never waits on it.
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

    // Runs the box until it is closed; the answer of its first button (2).
    int DoModal();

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
