// Race times as minutes, seconds and hundredths; the parts are cut, not rounded.
#include <gtest/gtest.h>

#include <string>

#include "Source/FrontEnd/FrontEnd.h"
#include "gui/GUIStr.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

// The texts are toolkit strings: the toolkit runs.
class TimeFormat : public fetest::FrontEndEnv {};

struct FramesCase {
    int frames;
    const char* text;
};

// 59 frames are 98.33 hundredths, cut to 98. 3661 frames are one minute, one second and one frame,
// and that frame's 1.67 hundredths are cut to 01. From 360000 frames on, the minutes take a third
// digit.
const FramesCase kFramesCases[] = {
    {0, "00:00.00"},       {1, "00:00.01"},     {59, "00:00.98"},     {60, "00:01.00"},
    {3599, "00:59.98"},    {3600, "01:00.00"},  {3661, "01:01.01"},   {36000, "10:00.00"},
    {359999, "99:59.98"},  {360000, "100:00.00"},
};

struct SecondsCase {
    float seconds;
    const char* text;
};

// 59.999 must stay at 00:59.99; rounding would carry it into the next minute.
const SecondsCase kSecondsCases[] = {
    {0.0f, "00:00.00"},    {59.999f, "00:59.99"}, {60.0f, "01:00.00"}, {61.0167f, "01:01.01"},
    {0.5f, "00:00.50"},    {125.25f, "02:05.25"}, {9.999f, "00:09.99"},
};

TEST_F(TimeFormat, FramesOfASixtiethOfASecond) {
    for (const FramesCase& c : kFramesCases) {
        // The longest text here, "100:00.00", needs ten bytes with its terminator.
        char buffer[16];
        FrontEnd::FormatFrames(c.frames, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text) << c.frames << " frames";
        GUIStr text;
        // The toolkit string version must give the same text as the buffer version.
        FrontEnd::FormatRaceTime(c.frames, text);
        EXPECT_STREQ(text.GetNarrow(), c.text) << c.frames << " frames";
    }
}

TEST_F(TimeFormat, Seconds) {
    for (const SecondsCase& c : kSecondsCases) {
        char buffer[16];
        FrontEnd::FormatSeconds(c.seconds, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text) << c.seconds << " s";
        GUIStr text;
        FrontEnd::FormatSecondsText(c.seconds, text);
        EXPECT_STREQ(text.GetNarrow(), c.text) << c.seconds << " s";
    }
}

TEST_F(TimeFormat, PartsArePrintedAsGivenAndTheBufferIsNeverOverrun) {
    char buffer[16];
    FrontEnd::FormatTimeParts(3, 7, 5, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "03:07.05");
    // Filled with x so that the terminator has to come from the call.
    char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    // The whole text "12:34.56" needs nine bytes; six hold five characters and the terminator.
    FrontEnd::FormatTimeParts(12, 34, 56, small, sizeof small);
    EXPECT_STREQ(small, "12:34");
    FrontEnd::FormatTimeParts(1, 2, 3, nullptr, 8);  // nothing to write into
}

}  // namespace
