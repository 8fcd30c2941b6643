/*
 * Drops trace output, and formats refusals of damaged data into a 512-byte buffer, cutting longer
 * text, before passing them on as plain text.
 */
#include "Source/Core/DebugPrint.h"

#include <cstdarg>
#include <cstdio>

#include "nixa/print.h"

int DebugPrintf(const char*, ...) { return 0; }

void ReportDataRefusal(const char* file, const char* format, ...) {
    if (!format) return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PRINT_datafault(file, "%s", text);
}

void ForgetDataRefusals() { PRINT_forgetdatafaults(); }
