// Catching what the print system says, for tests (library qrz_test_print):
// the message hook (warnings) and print devices, each taken over for the
// life of a capture object and put back as it was at the end.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "nixa/print.h"

namespace testsupport {

// Lines of text caught from the print system. Any thread may add, and take()
// and clear() are safe beside it; the read-only view (size, [], iteration)
// is for when no other thread prints.
class CapturedLines {
public:
    void add(std::string line);
    std::vector<std::string> take();
    // Every line taken out, run together.
    std::string takeText();
    void clear();

    const std::vector<std::string>& lines() const { return mLines; }
    size_t size() const { return mLines.size(); }
    bool empty() const { return mLines.empty(); }
    const std::string& operator[](size_t i) const { return mLines[i]; }
    const std::string& front() const { return mLines.front(); }
    const std::string& back() const { return mLines.back(); }
    std::vector<std::string>::const_iterator begin() const { return mLines.begin(); }
    std::vector<std::string>::const_iterator end() const { return mLines.end(); }
    // True when one line holds every one of the words.
    bool contains(std::initializer_list<std::string_view> words) const;

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

// While alive, PRINT_messagehook writes each message here as text instead of
// ending the program; the hook there before comes back at the end. Captures
// nest: the innermost one catches.
class WarningCapture : public CapturedLines {
public:
    WarningCapture();
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

private:
    PrintHook mSavedHook;
    WarningCapture* mOuter;
};

// While alive, print device `device` is switched on and hands its text to
// the lines given (its own by default). With a channel named, that channel
// is switched on too and only its text is kept. The device's name, output
// and switch, and the channel's switch, come back at the end.
class DeviceCapture : public CapturedLines {
public:
    static constexpr int kAnyChannel = -1;
    explicit DeviceCapture(int device, int channel = kAnyChannel);
    DeviceCapture(int device, CapturedLines& into, int channel = kAnyChannel);
    ~DeviceCapture();
    DeviceCapture(const DeviceCapture&) = delete;
    DeviceCapture& operator=(const DeviceCapture&) = delete;

private:
    struct Saved;
    int mDevice;
    int mChannel;
    bool mChannelWasOn = false;
    std::unique_ptr<Saved> mSaved;
};

}  // namespace testsupport
