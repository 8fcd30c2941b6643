// Print channels and devices, warnings and fatal errors.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "platform/printfcheck.h"

enum {
    PRINTCH_ALL = 0, PRINTCH_NIXA, PRINTCH_ALERT, PRINTCH_GENERAL, PRINTCH_MEMORY, PRINTCH_CONNECTION,
    PRINTCH_GRAPHICS, PRINTCH_FILE, PRINTCH_INPUT, PRINTCH_SYSTEM, PRINTCH_3D, PRINTCH_FONT,
    PRINTCH_CODEC, PRINTCH_MATH,
};
enum { PRINTDEV_CONSOLE = 1, PRINTDEV_DEBUGGER = 2, PRINTDEV_FILE = 3 };

using PrintOutput = void (*)(int channel, const char* text);
// The message hook: called like printf with ("%s", text).
using PrintHook = void (*)(const char* format, ...);
extern PrintHook PRINT_messagehook QRZ_PRINTF(1, 2);

void PRINT_init();
bool PRINT_deinit();
void PRINT_vprintf(int channel, const char* format, va_list args) QRZ_PRINTF(2, 0);
void PRINT_printf(int channel, const char* format, ...) QRZ_PRINTF(2, 3);
void PRINT_alert(const char* format, ...) QRZ_PRINTF(1, 2);
void PRINT_alertmessage(const char* format, ...) QRZ_PRINTF(1, 2);
void PRINT_enabledevice(int device, bool on);
void PRINT_setdevice(int device, const char* name, PrintOutput out);
bool PRINT_isdeviceenabled(int device);
int PRINT_todevice(int device, int channel, const char* text);
void PRINT_enablechannel(int channel, bool on);
void PRINT_setchannel(int channel, const char* name);
bool PRINT_ischannelenabled(int channel);
void PRINT_parsedevices(const char* list);
void PRINT_parsechannels(const char* list);

bool PRINTFILE_open(const char* fileName);
void PRINTFILE_print(int channel, const char* text);
void PRINTFILE_close();

void PRINT_warning(const char* format, ...) QRZ_PRINTF(1, 2);
[[noreturn]] void PRINT_fatal(const char* format, ...) QRZ_PRINTF(1, 2);
int ASSERT_failed(const char* file, int line, const char* expression);
void SYS_debugbreak();

// Damaged, missing or unreadable data: said once per file and run, on the
// alert channel (the one a normal run keeps on), as "<file>: <what is wrong>;
// <what the game does instead>". The file is put in front unless the text
// begins with it, either way written as this system writes paths
// (FILEW32_shownpath). A file already reported says nothing more; names
// match whatever their letter case and separators.
void PRINT_datafault(const char* file, const char* format, ...) QRZ_PRINTF(2, 3);
// Whether the file was reported as above.
bool PRINT_datafaultsaid(const char* file);
// Forgets the files reported so far (a test starts afresh).
void PRINT_forgetdatafaults();

// The debugger device's output (stderr on this platform); replaceable for tests.
extern void (*PRINT_debuggeroutput)(const char* text);
