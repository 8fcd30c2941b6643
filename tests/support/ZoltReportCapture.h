// The graphics library's reports (ZOLT::Print, ZOLT::Report), caught for a
// test: while a capture is alive the library's print hook adds each report
// to it as a line; the library prints to standard output again at the end.
// For test programs that link the library and qrz_test_print.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

#include "cmn/zolt/Device.h"
#include "tests/support/PrintCapture.h"

namespace testsupport {

class ZoltReportCapture : public CapturedLines {
public:
    ZoltReportCapture() {
        Active() = this;
        ZOLT::SetPrintHook(&Catch);
    }
    ~ZoltReportCapture() {
        ZOLT::SetPrintHook(nullptr);
        Active() = nullptr;
    }
    ZoltReportCapture(const ZoltReportCapture&) = delete;
    ZoltReportCapture& operator=(const ZoltReportCapture&) = delete;

private:
    static ZoltReportCapture*& Active() {
        static ZoltReportCapture* active = nullptr;
        return active;
    }
    QRZ_PRINTF(1, 0) static int Catch(const char* format, va_list args) {
        char text[512];
        const int length = std::vsnprintf(text, sizeof text, format, args);
        if (Active()) Active()->add(text);
        return length;
    }
};

}  // namespace testsupport
