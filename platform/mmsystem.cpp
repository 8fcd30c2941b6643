// No CD-audio device and no mixer lines on this platform.
#include "platform/mmsystem.h"

uint32_t mciSendStringA(const char*, char* answer, uint32_t answerSize, HWND) {
    if (answer && answerSize > 0) answer[0] = 0;
    return MCIERR_DEVICE_NOT_INSTALLED;
}

uint32_t mixerGetNumDevs() { return 0; }
