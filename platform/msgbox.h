// Message boxes. With a display the box is a real SDL box with the buttons the
// caller asks for; without one (headless runs, CI) the text goes to stderr and
// the box answers at once with its default button (or the answer its caller
// names for that case), so an unattended run never blocks. While a hook is
// installed the hook answers.
//
// A quit request (Ctrl+C, kill: platform/interrupt.h) closes an open box with
// its cancel answer (MSGBOX_cancelanswer) and its text goes to stderr; a box
// asked for after the request is not shown at all.
#pragma once
#include <cstdint>

// Style bits and answers keep the numbers the game's code uses.
enum : uint32_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_TASKMODAL = 0x2000,
    MB_SETFOREGROUND = 0x10000,
};
enum : int {
    IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
};

// Narrow (UTF-8) and wide (UTF-16) forms. Returns the button pressed.
int MessageBoxA(const char* text, const char* caption, uint32_t style);
int MessageBoxW(const char16_t* text, const char16_t* caption, uint32_t style);

// As MessageBoxA, naming the answer when nobody can answer the box: a caller
// whose default button would end the game names the one that carries on.
int MSGBOX_show(const char* text, const char* caption, uint32_t style, int unattendedAnswer);

// The box's default button: the first of its set unless MB_DEFBUTTON2 or
// MB_DEFBUTTON3 names another. An unattended MessageBoxA answers with it.
int MSGBOX_defaultanswer(uint32_t style);

// Tests install a hook to see boxes and choose answers; null restores the default.
using MsgBoxHook = int (*)(const char* text, const char* caption, uint32_t style);
MsgBoxHook MSGBOX_sethook(MsgBoxHook hook);

// True when boxes can be shown on a screen (a display exists, no hook is set).
bool MSGBOX_interactive();

// The answer of a box closed by a quit request: Cancel when the box has that
// button, else the answer it gives when nobody can answer it.
int MSGBOX_cancelanswer(uint32_t style, int unattendedAnswer);

// Boxes are shown by a process of their own (the program itself, started
// again), so that waiting for the answer can end on a quit request. Tests
// name another program (argv, null-terminated; null for the default): it gets
// the request on its standard input and answers with the button's number as
// text on its standard output. While one is named boxes are shown without a
// display too. MSGBOX_lasthelper is the process number of the last one.
void MSGBOX_sethelper(const char* const* argv);
int MSGBOX_lasthelper();

// UTF-16 to UTF-8 (for boxes and stderr).
void MSGBOX_utf16to8(const char16_t* in, char* out, int outSize);
