/*
 * Lets an edit field take text composed by the Windows input method editor. A message hook picks
 * language, composition and character messages out of the game window's queue and posts them to
 * the focused field, which turns them into inserted or replaced characters. The hook, the target
 * id and the live count are shared by the fields: the first constructor sets up, the last
 * destructor takes down. An unfinished character already stands in the text, just before the
 * caret, and mComposedChar tells whether it is there. For the candidate list, FetchCandidates must
 * fill the buffer before GetCandidates decodes it.
 */
#include "Source/FrontEnd/Ime/GIME.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GToolkit.h"
#include "nixa/window.h"

int GIME::sLiveCount = 0;
HHOOK GIME::sHook = 0;
// Id of the field with the focus, or 0, which makes the hook post nothing.
uint32_t GIME::sMessageTarget = 0;

namespace {

// 0 means the message is not passed on, so no event listed here may have that value.
int ToolkitMessageFor(uint32_t message) {
    switch (message) {
    case WM_IME_CHAR: return IMEEVENT_IMECHAR;
    case WM_INPUTLANGCHANGEREQUEST: return IMEEVENT_LANGCHANGEREQUEST;
    case WM_INPUTLANGCHANGE: return IMEEVENT_LANGCHANGE;
    case WM_IME_SELECT: return IMEEVENT_SELECT;
    case WM_IME_SETCONTEXT: return IMEEVENT_SETCONTEXT;
    case WM_IME_STARTCOMPOSITION: return IMEEVENT_STARTCOMPOSITION;
    case WM_IME_COMPOSITION: return IMEEVENT_COMPOSITION;
    case WM_IME_ENDCOMPOSITION: return IMEEVENT_ENDCOMPOSITION;
    case WM_IME_COMPOSITIONFULL: return IMEEVENT_COMPOSITIONFULL;
    case WM_IME_NOTIFY: return IMEEVENT_NOTIFY;
    case WM_CHAR: return IMEEVENT_CHAR;
    default: return 0;
    }
}

// Sees every message the game thread takes from its queue.
LRESULT ImeMessageHook(int code, WPARAM wparam, LPARAM lparam) {
    const MSG* m = reinterpret_cast<const MSG*>(lparam);
    const uint32_t target = GIME::GetMessageTarget();
    // Messages posted to the thread itself have no window. Without the test of m->hwnd they would
    // match a game window that is null.
    if (code == HC_ACTION && m && target && m->hwnd && m->hwnd == GIME_GameWindow()) {
        const int event = ToolkitMessageFor(m->message);
        // A "?" the system made up for a character it could not convert
        // comes without a key's scan code.
        const bool madeUp = m->message == WM_CHAR && m->wParam == '?' && m->lParam < 0x8000;
        if (event && !madeUp) GUI_PostMessage(target, event, GParam(m->wParam), GParam(m->lParam));
    }
    // Reached on every path, including codes other than HC_ACTION, so that other hooks on the
    // thread still get the message.
    return CallNextHookEx(GIME::GetHook(), code, wparam, lparam);
}

}  // namespace

HWND GIME_GameWindow() { return getmainwindow(); }

// ---------------------------------------------------------------- GIME

GIME::GIME(GUI* parent) : GEditText(parent) {
    SetValidChars(nullptr);
    // Every field knows the input language; only the first makes the context.
    ReadLayout(GetKeyboardLayout(0));
    if (sLiveCount == 0) {
        // Hooks the calling thread only, so the first field has to be created on the thread that
        // takes the game window's messages.
        if (!sHook) sHook = SetWindowsHookExA(WH_GETMESSAGE, &ImeMessageHook, nullptr, GetCurrentThreadId());
        mContext = ImmCreateContext();
        if (const HWND window = GIME_GameWindow()) ImmAssociateContext(window, mContext);
        // Starts closed; OnFocusSet opens it when a field takes the focus.
        ImmSetOpenStatus(mContext, false);
    }
    ++sLiveCount;
}

GIME::~GIME() {
    // Done even when other fields live on, or the hook would go on posting to the id of a
    // destroyed field.
    if (sMessageTarget == mId) sMessageTarget = 0;
    // With three fields the first two destructors stop here and only the third takes down what is
    // shared.
    if (--sLiveCount > 0) return;
    sLiveCount = 0;
    const HWND window = GIME_GameWindow();
    if (window) ImmAssociateContext(window, 0);
    StopComposing();
    mDisabled = true;
    if (window) {
        const HIMC still = ImmGetContext(window);
        if (still && ImmGetOpenStatus(still)) ImmSetOpenStatus(still, false);
    }
    // Nothing uses the context once the last field is gone.
    if (mContext) ImmDestroyContext(mContext);
    mContext = 0;
    sMessageTarget = 0;
    if (sHook) UnhookWindowsHookEx(sHook);
    sHook = 0;
}

// The low word of a layout handle is its language id: 0x04120412 gives 0x0412. The code page
// arrives as text such as "949" and is parsed to a number. If the query fails it is 0, which
// MultiByteToWideChar takes as the system's default ANSI page.
void GIME::ReadLayout(HKL layout) {
    mLanguage = LANGID(layout & 0xFFFF);
    char page[16] = {};
    mCodePage = GetLocaleInfoA(mLanguage, LOCALE_IDEFAULTANSICODEPAGE, page, int(sizeof page))
                    ? uint32_t(std::strtoul(page, nullptr, 10))
                    : 0;
    mProperties = ImmGetProperty(layout, IGP_PROPERTY);
    // Both the system and the input method must work in Unicode; otherwise HandleEvent converts
    // composition characters through mCodePage.
    mUnicodeComposition = mSystemUnicode && (mProperties & IME_PROP_UNICODE) != 0;
}

void GIME::StopComposing() {
    mComposing = false;
    mComposedChar = 0;
}

// The hook posts its events, so the focus may have moved by the time one arrives. Composition and
// character events get 0 only while this field is enabled and has the focus, and 1 otherwise.
int GIME::FilterEvent(int event, GParam a, GParam b) {
    switch (event) {
    case IMEEVENT_STARTCOMPOSITION:
    case IMEEVENT_COMPOSITION:
    case IMEEVENT_ENDCOMPOSITION:
    case IMEEVENT_CHAR:
        return IsEnabled() && HasFocus() ? 0 : 1;
    default: return GEditText::FilterEvent(event, a, b);
    }
}

GResult GIME::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
    // Returns before the base class sees it. Typed text comes in as IMEEVENT_CHAR from the
    // window's messages, and taking both would enter each character twice.
    case GEVENT_CHAR: return 1;  // the game's keyboard device: not ours
    case IMEEVENT_LANGCHANGEREQUEST:
    // The hook hands lParam on unchanged as b, and for both messages that is the handle of the new
    // layout.
    case IMEEVENT_LANGCHANGE: ReadLayout(HKL(b)); break;
    case IMEEVENT_STARTCOMPOSITION: OnStartComposition(); break;
    case IMEEVENT_COMPOSITION:
        if (mUnicodeComposition) {
            OnComposition(uint32_t(a), uint32_t(b));
        } else {
            const char bytes[2] = {char(a & 0xFF), char((a >> 8) & 0xFF)};
            char16_t c = 0;
            // A second byte of 0 means a single-byte character, so only one byte is converted. A
            // failed conversion leaves 0, which OnComposition ignores.
            if (MultiByteToWideChar(mCodePage, 0, bytes, bytes[1] ? 2 : 1, &c, 1) != 1) c = 0;
            OnComposition(c, uint32_t(b));
        }
        break;
    case IMEEVENT_ENDCOMPOSITION: OnEndComposition(); break;
    case IMEEVENT_NOTIFY:
        if (a == IMN_CLOSESTATUSWINDOW || a == IMN_OPENSTATUSWINDOW) {
            StopComposing();
        } else if (a == IMN_SETCONVERSIONMODE) {
            uint32_t conversion = 0, sentence = 0;
            ImmGetConversionStatus(ImmGetContext(GIME_GameWindow()), &conversion, &sentence);
        } else if (a == IMN_SETOPENSTATUS) {
            // The notice comes for opening as well as closing; only a closed input method drops
            // the composition state.
            if (!IsIMEOpen()) StopComposing();
        }
        break;
    case IMEEVENT_CHAR: OnChar(uint32_t(a), uint32_t(b) & 0xFF); break;
    default: break;
    }
    return GEditText::HandleEvent(event, a, b);
}

// The context belongs to the game window, whichever field made it: every
// field opens it on taking the focus, or a second field reached from a
// button could never compose.
void GIME::OnFocusSet(GUI* oldFocus) {
    sMessageTarget = mId;
    OpenIME();
    GEditText::OnFocusSet(oldFocus);
}

void GIME::OnFocusLost(GUI* newFocus) {
    // Moving from one such field to another keeps the target and the open status. That way it does
    // not matter whether the new field's OnFocusSet runs before or after this.
    if (!newFocus || !newFocus->IsKindOf(StaticClassName())) {
        sMessageTarget = 0;
        CloseIME();
    }
    GEditText::OnFocusLost(newFocus);
}

int GIME::OnChar(uint32_t ch, uint32_t flags) {
    // During a composition the text comes through OnComposition; taking plain characters as well
    // would put extra ones beside the unfinished form.
    if (mComposing) return 0;
    // A character of the message stream is 16-bit: never cut to its low byte.
    if (ch > 0xFF) flags |= GINPUT_WIDECHAR;
    return GEditText::OnChar(ch, flags);
}

void GIME::OnStartComposition() {
    mComposing = true;
    mComposedChar = 0;
}

void GIME::OnEndComposition() {
    // A composition that ends without its final character was cancelled:
    // the form still shown is not the player's text.
    if (mComposing && mComposedChar) {
        if (Backspace()) PostEvent(EEVENT_CHARCHANGED, GParam(mCaret), 0);
    }
    StopComposing();
}

// Keeps one character in the text for the whole composition. An interim A is inserted, an interim
// B replaces it and a final C replaces B, leaving just C. After that mComposedChar is 0, so the
// next form is inserted after C instead of overwriting it.
void GIME::OnComposition(uint32_t ch, uint32_t flags) {
    if (!mComposing || ch == 0) return;
    const int wide = ch > 0xFF ? 1 : 0;
    // CS_NOMOVECARET marks a form that may still change; without it the character is final.
    if (!(flags & CS_NOMOVECARET)) {
        // Final. With no form shown there is nothing to replace: the
        // character before the caret is the player's own.
        if (mComposedChar)
            ReplaceCharBeforeCaret(ch, wide);
        else
            InsertChar(ch, wide);
        mComposedChar = 0;
    } else {
        if (mComposedChar)
            ReplaceCharBeforeCaret(ch, wide);
        else
            InsertChar(ch, wide);
        mComposedChar = ch;
    }
    PostEvent(EEVENT_CHARCHANGED, GParam(mCaret), 0);
    // The field's text is the player's: it is never written to a log.
}

void GIME::OnCharChanged(int caret) {
    GEditText::OnCharChanged(caret);
    // Only a caret of -1 with an open input method cancels the composition; ordinary edits, which
    // post the real caret, stop here.
    if (caret != -1 || !mContext || !IsIMEOpen()) return;
    ImmNotifyIME(ImmGetContext(GIME_GameWindow()), NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    int event = 0;
    GParam a = 0, b = 0;
    // The work is in the condition: queued character events are taken until none is left, so none
    // of them reaches the field after the cancel.
    while (PeekMessage(&event, &a, &b, GEVENT_CHAR, GEVENT_CHAR, 1)) {
    }
    // The next composition then inserts its first form instead of replacing a character.
    mComposedChar = 0;
}

void GIME::DrawCaret(GDisplayDriver* driver, const GPoint& position) {
    if (!driver) return;
    const int height = (uint32_t(mZOrder) & 0x10000) ? driver->GetFontHeight() : GetTextRect().height;
    if (height == 0) return;
    const GPoint at = position + driver->GetWidgetRect().GetTopLeft();
    // Marks the unfinished character, which stands to the left of the caret. With the caret at x
    // 100 and a character 12 wide the box runs from 88 to 100. If there is no character or no
    // metrics its width stays 0.
    if (mComposing && mComposedChar) {
        const GHandle previous = driver->SelectPalette(GetPalette());
        GRect box(at.x, at.y, 0, height);
        GCharMetrics metrics{};
        const int before = mCaret > 0 ? int(uint16_t(GetText().GetAt(mCaret - 1))) : 0;
        if (before && driver->GetCharMetrics(before, &metrics)) {
            box.x -= metrics.mWidth;
            box.width = metrics.mWidth;
        }
        const GColor hilite = driver->GetColor(CLRS_HILITE);
        driver->DrawRect(box, &hilite, 1);
        driver->SelectPalette(previous);
    }
    if (driver->IsCaretHidden() == 0) {
        driver->DrawLine(at, GPoint(at.x, at.y + height), mColor, mColor);
        // A second line one pixel to the right makes the caret two pixels wide.
        driver->DrawLine(GPoint(at.x + 1, at.y), GPoint(at.x + 1, at.y + height), mColor, mColor);
    }
}

void GIME::Disable() {
    if (const HWND window = GIME_GameWindow()) {
        const HIMC previous = ImmAssociateContext(window, 0);
        // A second Disable in a row gets 0 back because the window is already detached. Keeping
        // the earlier value then leaves Enable a context to restore.
        if (previous) mSavedContext = previous;
    }
    StopComposing();
    mDisabled = true;
}

void GIME::Enable() {
    if (const HWND window = GIME_GameWindow()) ImmAssociateContext(window, mSavedContext);
    mSavedContext = 0;
    // The layout may have changed in the meantime, so language and code page are read afresh.
    ReadLayout(GetKeyboardLayout(0));
    mDisabled = false;
    StopComposing();
}

void GIME::OpenIME() {
    // While the window has no context, as after Disable, there is nothing to open and the call
    // does nothing.
    if (const HIMC context = ImmGetContext(GIME_GameWindow())) ImmSetOpenStatus(context, true);
}

void GIME::CloseIME() {
    if (const HIMC context = ImmGetContext(GIME_GameWindow())) ImmSetOpenStatus(context, false);
}

bool GIME::IsIMEOpen() const {
    const HIMC context = ImmGetContext(GIME_GameWindow());
    return context && ImmGetOpenStatus(context);
}

void GIME::SwitchToEnglish() { ImmSimulateHotKey(GIME_GameWindow(), IME_KHOTKEY_ENGLISH); }

// ---------------------------------------------------------------- GIMECandidateList

uint32_t GIMECandidateList::FetchCandidates() {
    const HIMC context = ImmGetContext(mWindow);
    if (!context) return 0;
    // GetCandidates reads the strings by the same mUnicode flag, so it must not change between the
    // two calls.
    auto fetch = mUnicode ? &ImmGetCandidateListW : &ImmGetCandidateListA;
    const uint32_t need = fetch(context, uint32_t(mIndex), nullptr, 0);
    if (need == 0) return 0;
    if (need > mBufferSize) {
        // The size is rounded up to whole 4-byte elements: 30 bytes need 8 elements, which hold
        // 32. The buffer grows but never shrinks.
        mBuffer.assign((need + 3) / 4, 0);
        mBufferSize = uint32_t(mBuffer.size() * 4);
    }
    return fetch(context, uint32_t(mIndex), reinterpret_cast<CANDIDATELIST*>(mBuffer.data()), mBufferSize);
}

std::vector<std::u16string> GIMECandidateList::GetCandidates() const {
    std::vector<std::u16string> out;
    if (mBufferSize < sizeof(CANDIDATELIST)) return out;
    const char* base = reinterpret_cast<const char*>(mBuffer.data());
    const auto* list = reinterpret_cast<const CANDIDATELIST*>(base);
    // The smaller of the list's stated size and the buffer's is the limit for all reads of strings
    // below.
    const uint32_t size = list->dwSize < mBufferSize ? list->dwSize : mBufferSize;
    const uint32_t header = uint32_t(offsetof(CANDIDATELIST, dwOffset));
    // The list came from outside: every offset and string is checked.
    if (list->dwCount > (size - header) / 4) return out;
    for (uint32_t i = 0; i < list->dwCount; ++i) {
        const uint32_t at = list->dwOffset[i];
        // A string cannot begin inside the header or the offset table. With 3 candidates the table
        // ends at 24 + 12, so offsets start at 36. One bad offset discards the whole list, not
        // just its entry.
        if (at < header + 4 * list->dwCount || at >= size) return {};
        std::u16string s;
        if (mUnicode) {
            // Both bytes of a unit must lie below size, so a string without a terminator ends
            // there. They are copied out because the offset need not be aligned for a 16-bit read.
            for (uint32_t p = at; p + 1 < size; p += 2) {
                char16_t c;
                std::memcpy(&c, base + p, 2);
                if (!c) break;
                s.push_back(c);
            }
        } else {
            for (uint32_t p = at; p < size && base[p]; ++p) s.push_back(char16_t(uint8_t(base[p])));
        }
        out.push_back(s);
    }
    return out;
}

// ---------------------------------------------------------------- registration

GUI* GUI_CreateGIME(void* p) { return new (0, "GIME") GIME(static_cast<GUI*>(p)); }
GUI* GUI_CreateGIMECandidateList(void* p) {
    return new (0, "GIMECandidateList") GIMECandidateList(static_cast<GUI*>(p));
}

