#include "Source/Core/DebugPrint.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>

#include "nixa/print.h"

int DebugPrintf(const char*, ...) { return 0; }

namespace {
std::mutex gRefusalLock;
std::unordered_set<std::string>& said() {
    static auto* texts = new std::unordered_set<std::string>;  // reports may come during exit
    return *texts;
}
}  // namespace

void ReportDataRefusal(const char* file, const char* format, ...) {
    if (!format) return;
    {
        std::lock_guard<std::mutex> hold(gRefusalLock);
        if (!said().insert(file ? file : "").second) return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PRINT_printf(PRINTCH_GENERAL, "%s", text);
}

void ForgetDataRefusals() {
    std::lock_guard<std::mutex> hold(gRefusalLock);
    said().clear();
}
