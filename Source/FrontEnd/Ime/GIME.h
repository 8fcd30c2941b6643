// Korean text entry through the input method. GIME is an edit field fed by
// the game window's message stream instead of the game's keyboard device: a
// message hook re-posts the input-method messages and typed characters to the
// GIME that last took the focus; the syllable being composed shows in place
// before the caret, highlighted, and is replaced as the composition changes.
// GIMECandidateList fetches the input method's candidate list; GIMEDebugScreen
// is a test screen that switches the input method on and off.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/GInterface.h"
#include "gui/widgets/GEditText.h"
#include "gui/widgets/GListBox.h"
#include "platform/imm.h"

// Toolkit messages the hook posts, one per window message it passes on.
enum : int {
    IMEEVENT_IMECHAR = 201,
    IMEEVENT_LANGCHANGEREQUEST = 202,
    IMEEVENT_LANGCHANGE = 203,
    IMEEVENT_SELECT = 204,
    IMEEVENT_SETCONTEXT = 205,
    IMEEVENT_STARTCOMPOSITION = 206,
    IMEEVENT_COMPOSITION = 207,
    IMEEVENT_ENDCOMPOSITION = 208,
    IMEEVENT_COMPOSITIONFULL = 209,
    IMEEVENT_NOTIFY = 210,
    IMEEVENT_CHAR = 211,
};

class GIME : public GEditText {
public:
    explicit GIME(GUI* parent);
    ~GIME() override;

    GUI_KIND(GIME, GEditText)
    int FilterEvent(int event, GParam a, GParam b) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    void OnFocusLost(GUI* newFocus) override;
    void OnFocusSet(GUI* oldFocus) override;
    int OnChar(uint32_t ch, uint32_t flags) override;
    void OnCharChanged(int caret) override;
    void DrawCaret(GDisplayDriver* driver, const GPoint& position) override;

    virtual void OnComposition(uint32_t ch, uint32_t flags);
    virtual void OnStartComposition();
    virtual void OnEndComposition();

    void Disable();
    void Enable();
    bool IsDisabled() const { return mDisabled; }
    void OpenIME();
    void CloseIME();
    bool IsIMEOpen() const;
    void SwitchToEnglish();

    bool IsComposing() const { return mComposing; }
    uint32_t GetComposedChar() const { return mComposedChar; }
    bool OwnsContext() const { return mContext != 0; }
    bool HasUnicodeComposition() const { return mUnicodeComposition; }
    uint32_t GetCodePage() const { return mCodePage; }
    LANGID GetLanguage() const { return mLanguage; }

    // Shared by every field.
    static int GetLiveCount() { return sLiveCount; }
    static uint32_t GetMessageTarget() { return sMessageTarget; }
    static HHOOK GetHook() { return sHook; }

    HIMC mContext = 0;       // made by the first field; the others have none
    HIMC mSavedContext = 0;  // associated when the field was disabled
    LANGID mLanguage = 0;
    uint32_t mCodePage = 0;
    uint32_t mProperties = 0;
    uint32_t mComposedChar = 0;
    bool mComposing = false;
    bool mSystemUnicode = true;  // every system this runs on takes 16-bit input
    bool mUnicodeComposition = false;
    bool mDisabled = false;
    uint32_t mCandidateList = 0;  // widget id of the GIMECandidateList

private:
    void ReadLayout(HKL layout);
    void StopComposing();

    static int sLiveCount;
    static HHOOK sHook;
    static uint32_t sMessageTarget;
};

class GIMECandidateList : public GListBox {
public:
    explicit GIMECandidateList(GUI* parent) : GListBox(parent) {}

    GUI_KIND(GIMECandidateList, GListBox)

    // Asks the window's context for the list with mIndex and keeps it in
    // the buffer, which only grows; the rows are not changed. The bytes
    // fetched, 0 when there is no list.
    uint32_t FetchCandidates();
    // The fetched list's candidates (empty when none was fetched).
    std::vector<std::u16string> GetCandidates() const;

    int32_t mIndex = 0;
    HWND mWindow = 0;
    uint32_t mCodePage = 0;
    bool mUnicode = false;
    std::vector<uint32_t> mBuffer;  // the list in the Windows layout, 4-byte aligned
    uint32_t mBufferSize = 0;       // bytes
};

class GIMEDebugScreen : public GInterface {
public:
    explicit GIMEDebugScreen(void* ignored = nullptr) : GInterface(ignored) {}

    GUI_KIND(GIMEDebugScreen, GInterface)
    GResult OnBegin() override;
    void Draw(GDisplayDriver* driver) override;

    GIME* mIME = nullptr;
};

// The game window the input method works on (the main window).
HWND GIME_GameWindow();

GUI* GUI_CreateGIME(void* parent);
GUI* GUI_CreateGIMECandidateList(void* parent);
GUI* GUI_CreateGIMEDebugScreen(void* parent);
extern const int kImeClassAnchor;
