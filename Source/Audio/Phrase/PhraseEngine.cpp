// The phrase engine's entry points (thin for now: nothing is queued or played).
#include "Source/Audio/Phrase/Phrase.h"

namespace {
SPEECHHOSTOPS gHostOps{};
}

SPEECHQUEUEFN SPEECH_request = nullptr;

int32_t SPEECH_init(SPEECHSTREAMFN, int32_t, int32_t) {
    gHostOps = SPEECHHOSTOPS{};
    SPEECH_request = SPEECH_queuev;
    return 1;
}
void SPEECH_shutdown() { SPEECH_request = nullptr; }
SPEECHHOSTOPS* SPEECH_hostops() { return &gHostOps; }
int32_t SPEECH_banktablesize(int32_t n) { return n > 0 && n <= 4096 ? n * int32_t(sizeof(SPEECHBANKENTRY)) : 0; }
void SPEECH_setbanktable(int32_t, void*) {}
int32_t SPEECH_registerbank(void*, int32_t) { return -1; }
void* SPEECH_getbank(int32_t) { return nullptr; }
void SPEECH_releasebank(int32_t) {}
int32_t SPEECH_registerevents(const void*, int32_t, int32_t) { return 0; }
int32_t SPEECH_unregisterevents(const void*, int32_t) { return 0; }
int32_t SPEECH_eventid(int32_t bank, int32_t group, int32_t number) {
    return int32_t(uint32_t(bank & 0xFF) << 24 | uint32_t(group & 0xFF) << 16 | uint32_t(number & 0xFFFF));
}
int32_t SPEECH_queuev(int32_t, int32_t, const int32_t*) { return 0; }
int32_t SPEECH_queue(const SPEECHREQUEST*) { return 0; }
int32_t SPEECH_commit(int32_t) { return 0; }
int32_t SPEECH_service(int32_t) { return 0; }
int32_t SPEECH_update() { return SPEECH_service(0); }
void SPEECH_cancel(int32_t) {}
void SPEECH_reset() {}
int32_t SPEECH_queued(int32_t) { return 0; }
void SPEECH_setmode(int32_t, int32_t) {}
void SPEECH_sethooks(SPEECHCONDITIONFN, SPEECHNOTIFYFN) {}
void SPEECH_setalternatehook(SPEECHALTERNATEFN) {}
void SPEECH_setpermissionhook(SPEECHPERMITFN) {}
int32_t SPEECH_setvoice(int32_t) { return 0; }
void SPEECH_settimeoffset(int32_t) {}
int32_t SPEECH_bytesper100ms(int32_t rate, int32_t bits, int32_t form) {
    if (form == 1) return rate * bits / 80;
    if (form == 2) return (rate * bits / 8 * 2) / 7;
    return rate * bits / 8;
}
