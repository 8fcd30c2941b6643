// The multimedia library's CD-audio command strings and mixer lines. This
// platform has no CD-audio device and no mixer lines: every command fails
// as Windows answers when no CD drive is installed, and no mixer device is
// listed.
#pragma once
#include <cstdint>

#include "platform/window.h"

constexpr uint32_t MCIERR_DEVICE_NOT_INSTALLED = 263;

// Sends a command string; 0 on success with the answer in `answer`. Here
// always MCIERR_DEVICE_NOT_INSTALLED with an empty answer.
uint32_t mciSendStringA(const char* command, char* answer, uint32_t answerSize, HWND callback);
// The number of mixer devices: none here.
uint32_t mixerGetNumDevs();
// The millisecond clock: milliseconds of the monotonic clock, wrapping at 2^32.
uint32_t timeGetTime();
