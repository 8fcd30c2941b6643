/*
 * Routes what the print system says into CapturedLines objects. It calls plain functions, so the
 * hook and the device outputs find their target in globals under gRouteMutex, then add the line
 * under the target's own mutex. Each capture saves the state it replaces and its destructor puts
 * that back, so captures of one hook or device must end in the reverse order of their making.
 */
#include "tests/support/PrintCapture.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "nixa/print_testseam.h"

namespace testsupport {

namespace {

// Where the hook and each device's output deliver; guarded by gRouteMutex,
// which a capture holds while it installs or removes itself.
std::mutex gRouteMutex;
WarningCapture* gWarnings = nullptr;
struct DeviceRoute {
    CapturedLines* into = nullptr;
    int channel = DeviceCapture::kAnyChannel;
};
DeviceRoute gDeviceRoutes[PRINT_DEVICECOUNT];

// Measures first, on a copy, because vsnprintf uses up the va_list it is given. The extra byte is
// for the terminator and is cut off again: "abc" gives length 3, a buffer of 4 and a text of 3.
// Empty output and a failed format both give an empty string.
QRZ_PRINTF(1, 0) std::string Format(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (length <= 0) return std::string();
    std::string text(size_t(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(size_t(length));
    return text;
}

QRZ_PRINTF(1, 2) void CatchWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format ? Format(format, args) : std::string();
    va_end(args);
    std::lock_guard<std::mutex> lock(gRouteMutex);
    if (gWarnings) gWarnings->add(std::move(text));
}

// An output is told the channel but not the device, so each device gets its own instance with the
// number built in.
template <int Device>
void CatchDevice(int channel, const char* text) {
    std::lock_guard<std::mutex> lock(gRouteMutex);
    const DeviceRoute& route = gDeviceRoutes[Device];
    if (route.into && (route.channel == DeviceCapture::kAnyChannel || route.channel == channel))
        route.into->add(text ? text : "");
}

constexpr PrintOutput kOutputs[] = {CatchDevice<0>, CatchDevice<1>, CatchDevice<2>, CatchDevice<3>,
                                    CatchDevice<4>, CatchDevice<5>, CatchDevice<6>, CatchDevice<7>};
static_assert(sizeof kOutputs / sizeof kOutputs[0] == PRINT_DEVICECOUNT, "one output per device");

}  // namespace

// ------------------------------------------------------------------ lines

void CapturedLines::add(std::string line) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.push_back(std::move(line));
}

std::vector<std::string> CapturedLines::take() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> lines;
    lines.swap(mLines);
    return lines;
}

std::string CapturedLines::takeText() {
    std::string text;
    for (const std::string& line : take()) text += line;
    return text;
}

void CapturedLines::clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.clear();
}

// Takes no lock. An empty list of words matches the first line there is, but still gives false
// when nothing was caught.
bool CapturedLines::contains(std::initializer_list<std::string_view> words) const {
    for (const std::string& line : mLines) {
        bool all = true;
        for (std::string_view w : words) all = all && line.find(w) != std::string::npos;
        if (all) return true;
    }
    return false;
}

// ------------------------------------------------------------------ the message hook

WarningCapture::WarningCapture() {
    std::lock_guard<std::mutex> lock(gRouteMutex);
    mSavedHook = PRINT_messagehook;
    mOuter = gWarnings;
    gWarnings = this;
    PRINT_messagehook = CatchWarning;
}

WarningCapture::~WarningCapture() {
    std::lock_guard<std::mutex> lock(gRouteMutex);
    gWarnings = mOuter;
    PRINT_messagehook = mSavedHook;
}

// ------------------------------------------------------------------ devices

struct DeviceCapture::Saved {
    PRINTDEVICESTATE device;
    DeviceRoute route;
};

DeviceCapture::DeviceCapture(int device, int channel) : DeviceCapture(device, *this, channel) {}

// The caller's lines must outlive the capture, since the route keeps a bare pointer to them. A bad
// device number throws before anything global has changed.
DeviceCapture::DeviceCapture(int device, CapturedLines& into, int channel)
    : mDevice(device), mChannel(channel), mSaved(std::make_unique<Saved>()) {
    if (device < 0 || device >= PRINT_DEVICECOUNT) throw std::out_of_range("no such print device");
    PRINT_getdevicefortest(device, &mSaved->device);
    {
        std::lock_guard<std::mutex> lock(gRouteMutex);
        mSaved->route = gDeviceRoutes[device];
        gDeviceRoutes[device] = DeviceRoute{&into, channel};
    }
    // The route is in place by now, so the first text this output receives already has a target.
    PRINT_putdevicefortest(device, PRINTDEVICESTATE{"capture", kOutputs[device], true});
    if (channel != kAnyChannel) {
        mChannelWasOn = PRINT_ischannelenabled(channel);
        PRINT_enablechannel(channel, true);
    }
}

DeviceCapture::~DeviceCapture() {
    if (mChannel != kAnyChannel) PRINT_enablechannel(mChannel, mChannelWasOn);
    // The old output returns before the route does, so text arriving in between still reaches this
    // capture's lines.
    PRINT_putdevicefortest(mDevice, mSaved->device);
    {
        std::lock_guard<std::mutex> lock(gRouteMutex);
        gDeviceRoutes[mDevice] = mSaved->route;
    }
}

}  // namespace testsupport
