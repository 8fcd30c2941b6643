// For tests only: the sound engine's internals that tests check directly
// (offline rendering, the mixer pass run by hand, the raw decoders and
// filters, voice and stream states).
#pragma once
#include <cstddef>
#include <cstdint>

#include "nixa/sound.h"

class IDirectSoundBuffer;

// Configuration and workspace.
void SNDTEST_forgetconfig();  // the next SND_getconfig probes again (engine closed only)
int32_t SNDTEST_servicestarted();
void* SNDTEST_wsalloc(uint32_t size);
void SNDTEST_wsfree(void* p);
void SNDTEST_wsinit(void* memory, uint32_t size);
void SNDTEST_wsdetach();
uint8_t SNDTEST_pangain(int azimuthStep, int bus);
int32_t SNDTEST_voicecount();

// Voices.
uint32_t SNDTEST_centstofactor(int32_t cents);
int32_t SNDTEST_classmatch(uint16_t configured, uint16_t wanted, int channels);
int32_t SNDTEST_outvolume(int32_t handle);
int32_t SNDTEST_voicestate(int32_t voice);
int32_t SNDTEST_ratefactor(int32_t handle);
void SNDTEST_tick();

// Decoders: decodes `samples` samples of one channel in pulls of `pull`;
// the count produced, or -(count + 1) when the data ended first, -2 without
// a decoder for the codec.
int32_t SNDTEST_decode(int codec, int variant, const uint8_t* data, size_t size, int32_t count, int32_t loopstart,
                       int32_t loopend, float* out, int32_t samples, int32_t pull);
void SNDTEST_speechcoefficients(const float* k, float* a);

// Mixer.
void SNDTEST_fir(int kind, float c1, float c2, float taps[5]);
float SNDTEST_firstep(const float taps[5], float history[8], float x);
int16_t SNDTEST_topcm(float v);
float SNDTEST_sin(double x);
float SNDTEST_cos(double x);
int32_t SNDTEST_resamplerstep(int32_t voice);
int32_t SNDTEST_haslowpass(int32_t voice);
int32_t SNDTEST_hashighpass(int32_t voice);
// Resamples `in` by `step` (16.16) into outCount samples; returns the step used.
int32_t SNDTEST_resample(uint32_t step, int quality, const float* in, int32_t inCount, float* out, int32_t outCount,
                         int32_t pull);

// Output: with the manual mixer on, SND_open starts no mixer thread and the
// test runs the passes.
struct SNDOUTPUTINFO {
    uint32_t length, write, lead, maxlead;
    int32_t rings, speakerbuffers;
    uint32_t passes;
    IDirectSoundBuffer* ring;
    int32_t threadrunning;
};
void SNDTEST_manualmixer(int32_t on);
void SNDTEST_mixpass();
void SNDTEST_setmixhooks(void (*pre)(), void (*post)());
// Mixes `frames` frames straight into out (interleaved output channels).
void SNDTEST_render(int16_t* out, uint32_t frames);
SNDOUTPUTINFO SNDTEST_outputinfo();

// Streams.
int32_t SNDTEST_streamstate(int32_t stream);
int32_t SNDTEST_streamvoice(int32_t stream);
void SNDTEST_pump();

// Reverb.
int32_t SNDTEST_reverbidle();  // slices since the last send (3000 and up: idle)
int32_t SNDTEST_reverblinelength(int line);  // -1 without such a delay line
int32_t SNDTEST_reverbkind();  // 0 none, 1 node graph, 2 delay network

// Hardware voices and capture.
int32_t SNDTEST_preloadedcount();
IDirectSoundBuffer* SNDTEST_hwbuffer(int32_t voice);  // a hardware voice's own buffer
int32_t SNDTEST_capturering();  // ring frames of the open capture, 0 when closed
