// Input-method stand-in over SDL's text-editing events, with the Windows
// numbers the input-method messages and calls use. The window layer turns
// SDL's composition (SDL_TEXTEDITING) and commit (SDL_TEXTINPUT) events into
// the composition messages of the window whose context is open:
//   composition begins    WM_IME_STARTCOMPOSITION
//   composition changes   WM_IME_COMPOSITION (the character before the
//                         cursor, GCS_COMPSTR | CS_INSERTCHAR | CS_NOMOVECARET)
//   text committed        WM_IME_COMPOSITION (its first character,
//                         GCS_RESULTSTR), WM_IME_ENDCOMPOSITION, and the rest
//                         of the text as WM_CHAR
//   composition emptied   WM_IME_ENDCOMPOSITION (cancelled)
// A window without a context, or with a closed one, gets committed text as
// WM_CHAR only. Composition strings are UTF-16 here for every layout.
// Contexts, windows and these calls belong to the game thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/window.h"

typedef uint32_t HIMC;       // 0 = none
typedef uint32_t HKL;        // language id in the low word
typedef uint16_t LANGID;
typedef uint32_t LCID;

enum : uint32_t {
    WM_INPUTLANGCHANGEREQUEST = 0x0050,
    WM_INPUTLANGCHANGE = 0x0051,
    WM_IME_STARTCOMPOSITION = 0x010D,
    WM_IME_ENDCOMPOSITION = 0x010E,
    WM_IME_COMPOSITION = 0x010F,
    WM_IME_SETCONTEXT = 0x0281,
    WM_IME_NOTIFY = 0x0282,
    WM_IME_COMPOSITIONFULL = 0x0284,
    WM_IME_SELECT = 0x0285,
    WM_IME_CHAR = 0x0286,
};

// WM_IME_COMPOSITION lParam bits.
enum : uint32_t {
    GCS_COMPSTR = 0x0008,
    GCS_RESULTSTR = 0x0800,
    CS_INSERTCHAR = 0x2000,
    CS_NOMOVECARET = 0x4000,
};

// WM_IME_NOTIFY wParam.
enum : uint32_t {
    IMN_CLOSESTATUSWINDOW = 1,
    IMN_OPENSTATUSWINDOW = 2,
    IMN_SETCONVERSIONMODE = 6,
    IMN_SETOPENSTATUS = 8,
};

enum : uint32_t { IGP_PROPERTY = 4 };
enum : uint32_t { IME_PROP_AT_CARET = 0x10000, IME_PROP_UNICODE = 0x80000 };
enum : uint32_t { NI_COMPOSITIONSTR = 0x15 };
enum : uint32_t { CPS_CANCEL = 4 };
enum : uint32_t { IME_CMODE_ALPHANUMERIC = 0, IME_CMODE_NATIVE = 1 };
enum : uint32_t { IME_KHOTKEY_ENGLISH = 0x52 };
enum : uint32_t { IME_CAND_READ = 1 };
enum : uint32_t { LOCALE_IDEFAULTANSICODEPAGE = 0x1004 };
enum : LANGID { LANG_ENGLISH_US = 0x0409, LANG_KOREAN = 0x0412 };

// The Windows candidate-list layout: the header, one offset per candidate
// (from the list's start), then the candidates' zero-ended strings.
struct CANDIDATELIST {
    uint32_t dwSize;
    uint32_t dwStyle;
    uint32_t dwCount;
    uint32_t dwSelection;
    uint32_t dwPageStart;
    uint32_t dwPageSize;
    uint32_t dwOffset[1];
};
static_assert(sizeof(CANDIDATELIST) == 28, "candidate list header");

// ---- Contexts ----------------------------------------------------------------------
HIMC ImmCreateContext();
bool ImmDestroyContext(HIMC context);
// Associates the context (0 = none) with the window; returns the one it had.
HIMC ImmAssociateContext(HWND window, HIMC context);
HIMC ImmGetContext(HWND window);  // the window's context, 0 when none
bool ImmReleaseContext(HWND window, HIMC context);
bool ImmGetOpenStatus(HIMC context);
bool ImmSetOpenStatus(HIMC context, bool open);  // sends WM_IME_NOTIFY IMN_SETOPENSTATUS
bool ImmGetConversionStatus(HIMC context, uint32_t* conversion, uint32_t* sentence);
// NI_COMPOSITIONSTR with CPS_CANCEL drops the composition in progress (the
// system's input method is reset) and ends it with WM_IME_ENDCOMPOSITION.
bool ImmNotifyIME(HIMC context, uint32_t action, uint32_t index, uint32_t value);
// IME_KHOTKEY_ENGLISH puts the window's context to English input: closed.
bool ImmSimulateHotKey(HWND window, uint32_t hotKey);
// SDL tells only the string being composed: the list holds it as its one
// candidate while a composition is in progress. Answers the bytes the list
// needs (size 0 asks for it), 0 when there is none or the buffer is short.
uint32_t ImmGetCandidateListW(HIMC context, uint32_t index, CANDIDATELIST* list, uint32_t size);
uint32_t ImmGetCandidateListA(HIMC context, uint32_t index, CANDIDATELIST* list, uint32_t size);
uint32_t ImmGetProperty(HKL layout, uint32_t index);

// ---- Keyboard layout and code pages ------------------------------------------------
// The input language of the locale (LC_ALL, LC_CTYPE, LANG): Korean for "ko",
// US English otherwise. threadId is not used.
HKL GetKeyboardLayout(uint32_t threadId);
// LOCALE_IDEFAULTANSICODEPAGE only: "949" for Korean, "1252" otherwise.
// Answers the characters written with the ending zero, 0 on failure.
int GetLocaleInfoA(LCID locale, uint32_t type, char* out, int size);
// Code page 1252 and the single-byte half of 949. Answers the 16-bit
// characters written (or needed when outSize is 0), 0 when a byte sequence
// cannot be converted.
int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* in, int inSize, char16_t* out, int outSize);

// ---- Window layer's side ----------------------------------------------------------------
// Whether the window's context is open (composition messages are made).
bool IMM_windowcomposes(HWND window);
// The composition string now shown for the window (UTF-16), kept for the
// candidate list; empty ends it.
void IMM_setcomposition(HWND window, const char16_t* text, size_t length);
// Forgets every context (tests).
void IMM_reset();
