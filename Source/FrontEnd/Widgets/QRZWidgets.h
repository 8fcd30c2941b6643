// The front end's small widgets: the options screen's page view, the arrow
// button that lights up when its owner steps, the typewriter (a letter
// carousel turned with left and right, typed with Return: text entry
// without a keyboard layout), the single-challenge placeholder, a button
// that takes the focus look under the mouse, and an edit field with a
// thick caret. All are creatable by class name from layout files.
#pragma once
#include <cstdint>

#include "gui/widgets/GButton.h"
#include "gui/widgets/GEditText.h"
#include "gui/widgets/GText.h"

class GDisplayDriver;
class GPropertyStore;

class RolloverButton : public GButton {
public:
    explicit RolloverButton(GUI* parent) : GButton(parent) {}
    GUI_KIND(RolloverButton, GButton)
    void OnIdle(uint32_t elapsedTicks) override;
    int OnMouseMove(const GPoint& delta, uint32_t flags) override;
    uint32_t GetState() override;
    int Click() override;

    int32_t mRolledOver = 0;
};

// Game setting 28 picks the page; the view rebuilds it when that changes.
class QRZOptionsView : public GWidget {
public:
    explicit QRZOptionsView(GUI* parent) : GWidget(parent) {}
    GUI_KIND(QRZOptionsView, GWidget)
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;

    void ShowView();
    GUI* GetPage() const;

    // The pages, by the setting's value.
    struct Page {
        const char* instance;
        const char* className;
        uint32_t helpTextId;  // the options screen's help line
    };
    static constexpr int kPageCount = 8;
    static const Page kPages[kPageCount];
    static constexpr int kDeadZonePage = 6;

    int32_t mShownView = -1;
    uint32_t mPageId = 0;
    // The help line's text for the page shown (0 for none), for the options
    // screen to show.
    uint32_t mHelpTextId = 0;
};

// Single-challenge mode is not offered: the view only answers that.
class QRZSingleChallengeView : public GWidget {
public:
    explicit QRZSingleChallengeView(GUI* parent) : GWidget(parent) {}
    GUI_KIND(QRZSingleChallengeView, GWidget)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;
    void OnEnd() override;

    static bool IsAvailable() { return false; }
};

class QRZSpinButton : public GButton {
public:
    explicit QRZSpinButton(GUI* parent) : GButton(parent) {}
    GUI_KIND(QRZSpinButton, GButton)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void OnIdle(uint32_t elapsedTicks) override;
    uint32_t GetState() override;

    // The owner stepped: light up for m_HiLiteTime ticks.
    void StartHighlight() { mHiLiteLeft = m_HiLiteTime; }

    int32_t m_HiLiteTime = 0;
    int32_t mHiLiteLeft = 0;
};

// The carousel of letters.
class QRZTypeWriterText : public GText {
public:
    explicit QRZTypeWriterText(GUI* parent) : GText(parent) {}
    GUI_KIND(QRZTypeWriterText, GText)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void Draw(GDisplayDriver* driver) override;
    void OnIdle(uint32_t elapsedTicks) override;

    void MoveSelection(int delta);
    // Empty when the carousel has no letters.
    void GetSelectedChar(GUIStr& out) const;
    // Where letter i is drawn, relative to the centre, before the glide.
    int SlotOf(int index) const;

    int32_t m_Spacing = 20;
    int32_t mScrollOffset = 0;
    int32_t mSelected = 0;
};

// Registered under "GWidget": layouts and the message box see a typewriter,
// not an edit field, though it edits as one.
class QRZTypeWriter : public GEditText {
public:
    explicit QRZTypeWriter(GUI* parent) : GEditText(parent) {}
    // Answers for itself, GWidget and GUI only: not as an edit field.
    GUI_KIND(QRZTypeWriter, GWidget)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void Draw(GDisplayDriver* driver) override;
    GResult OnBegin() override;

    void TypeSelected();
    void NextLetter() { Turn(1); }
    void PrevLetter() { Turn(-1); }
    QRZTypeWriterText* GetCarousel() const;

    uint32_t mCarouselId = 0;
    uint32_t mLeftId = 0;
    uint32_t mRightId = 0;

private:
    void Turn(int delta);
};

class QRZEditText : public GEditText {
public:
    explicit QRZEditText(GUI* parent) : GEditText(parent) {}
    GUI_KIND(QRZEditText, GEditText)
    void DrawCaret(GDisplayDriver* driver, const GPoint& position) override;
};

GUI* QRZ_CreateRolloverButton(void* parent);
GUI* QRZ_CreateOptionsView(void* parent);
GUI* QRZ_CreateSingleChallengeView(void* parent);
GUI* QRZ_CreateSpinButton(void* parent);
GUI* QRZ_CreateTypeWriter(void* parent);
GUI* QRZ_CreateTypeWriterText(void* parent);
GUI* QRZ_CreateEditText(void* parent);
