// No CD-audio device and no mixer lines on this platform.
#include "platform/mmsystem.h"

#include <time.h>

uint32_t mciSendStringA(const char*, char* answer, uint32_t answerSize, HWND) {
    if (answer && answerSize > 0) answer[0] = 0;
    return MCIERR_DEVICE_NOT_INSTALLED;
}

uint32_t mixerGetNumDevs() { return 0; }

uint32_t timeGetTime() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint32_t(uint64_t(t.tv_sec) * 1000u + uint64_t(t.tv_nsec) / 1000000u);
}
