// The software mixer: every software voice's channels pull float samples
// through their processing chains (decoder, time-stretch, resampler,
// filters, caller nodes) into one float bus per output channel, which become
// 16-bit samples in the output's memory. Gain changes ramp over 16 samples
// and a voice that ends fades its last sample out over 16 samples.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "nixa/soundint.h"

namespace snd {

namespace {

// A chain is sorted by ascending key, and the mixer pulls at the lowest one. Audio therefore runs
// decoder, time-stretch, resampler, highpass, lowpass, and a caller node's own key decides where
// it lands between them.
constexpr uint16_t kKeyDecoder = 240, kKeyStretch = 200, kKeyResampler = 160, kKeyHighpass = 80, kKeyLowpass = 40;

// The mixer's side of one voice, that is, of one channel of a sound. The chain owns its nodes; the
// named node pointers below only point into it and must be cleared whenever their node goes.
struct MixVoice {
    uint8_t state;  // 0 idle, 1 chain built, 2 playing
    // Set by setGains and cleared by renderSlice once it has ramped cur to target.
    uint8_t changed;
    float cur[4], target[4];
    float revcur, revtarget;
    // The last sample taken from the chain before gain; endChannel fades out from it.
    float last;
    // The node nearest the output. Following `up` from here leads to the source.
    SNDNODE* head;
    int32_t (*position)(SNDNODE*);
    SNDNODE* decoder;
    SNDNODE* stretch;
    SNDNODE* resampler;
    SNDNODE* lowpass;
    SNDNODE* highpass;
    uint16_t samplerate;
};

struct Mixer {
    uint32_t rate = 0;
    int voices = 0;
    int buses = 0;
    bool interleaved = false;
    int quality = 25;
    MixVoice* mv = nullptr;
    // The addresses wsAlloc returned. These are what must be freed; the aligned pointers beside
    // them may lie further in.
    void* scratchMem[2] = {};
    float* scratch[2] = {};
    void* busMem[4] = {};
    float* bus[4] = {};
    // The value each bus was left at by channels that ended, already multiplied by their gains.
    // Several ends add up here until spread fades the sum.
    float pending[4] = {};
    void* sendMem = nullptr;
    float* send = nullptr;
    float sendPending = 0;
    int16_t* interleave = nullptr;
    float limitGain = 1.0f;  // the output limiter's gain (1: untouched)
    void (*scaleAdd)(float* dst, const float* src, float g, int n) = nullptr;
};
Mixer gMix;

// Asks for `align` extra bytes and rounds the address up, so the shifted block still fits. `align`
// must be a power of two: with 64, a raw address of 0x1004 becomes 0x1040. Free *raw, not the
// result.
void* alignedAlloc(uint32_t bytes, uint32_t align, void** raw) {
    *raw = wsAlloc(bytes + align);
    if (!*raw) return nullptr;
    const uintptr_t p = (reinterpret_cast<uintptr_t>(*raw) + align - 1) & ~uintptr_t(align - 1);
    return reinterpret_cast<void*>(p);
}

void scaleAddPlain(float* dst, const float* src, float g, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        dst[i] += g * src[i];
        dst[i + 1] += g * src[i + 1];
        dst[i + 2] += g * src[i + 2];
        dst[i + 3] += g * src[i + 3];
    }
    for (; i < n; ++i) dst[i] += g * src[i];
}

// Does the same as scaleAddPlain, 16 samples per turn. Loads and stores are the unaligned kind, so
// the pointers need no alignment; the last n % 16 samples go through the scalar loop.
void scaleAddSse(float* dst, const float* src, float g, int n) {
    const __m128 gv = _mm_set1_ps(g);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128 a0 = _mm_loadu_ps(dst + i), a1 = _mm_loadu_ps(dst + i + 4), a2 = _mm_loadu_ps(dst + i + 8),
               a3 = _mm_loadu_ps(dst + i + 12);
        a0 = _mm_add_ps(a0, _mm_mul_ps(gv, _mm_loadu_ps(src + i)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(gv, _mm_loadu_ps(src + i + 4)));
        a2 = _mm_add_ps(a2, _mm_mul_ps(gv, _mm_loadu_ps(src + i + 8)));
        a3 = _mm_add_ps(a3, _mm_mul_ps(gv, _mm_loadu_ps(src + i + 12)));
        _mm_storeu_ps(dst + i, a0);
        _mm_storeu_ps(dst + i + 4, a1);
        _mm_storeu_ps(dst + i + 8, a2);
        _mm_storeu_ps(dst + i + 12, a3);
    }
    for (; i < n; ++i) dst[i] += g * src[i];
}

// Spreads a pending declick value over the first 16 samples.
void spread(float* bus, float& pending, int n) {
    if (pending == 0.0f) return;
    const int m = std::min(n, 16);
    // The weights run from 16/17 down to 1/17, so the sample after the sixteenth continues the
    // slope to zero.
    for (int k = 0; k < m; ++k) bus[k] += pending * float(16 - k) / 17.0f;
    pending = 0.0f;
}

// Clamps first, because the low 16 bits taken at the end would wrap: 32768 would come out as
// -32768.
int16_t toPcm(float v) {
    v = std::min(std::max(v, -32768.0f), 32767.0f);
    // 12582912 is 1.5 * 2^23. Near it a float's steps are exactly 1, so the addition rounds v to a
    // whole number held in the low mantissa bits. For -1 the sum has the bits 0x4B3FFFFF, whose
    // low half 0xFFFF is -1 as int16_t.
    float magic = v + 12582912.0f;
    int32_t bits;
    memcpy(&bits, &magic, 4);
    return int16_t(bits & 0xFFFF);
}

void clearVoice(MixVoice& m) {
    chainFree(&m.head);
    // chainFree has released these nodes, so the pointers would dangle.
    m.decoder = m.stretch = m.resampler = m.lowpass = m.highpass = nullptr;
    m.position = nullptr;
    m.state = 0;
}

// Ends a channel at once: its last sample fades out of the buses.
void endChannel(int voice) {
    MixVoice& m = gMix.mv[voice];
    if (m.state == 0) return;
    // A chain that was built but not started has put nothing on the buses, so it needs no fade.
    // The owner is not told here: callers follow up with voiceFinished.
    if (m.state == 2) {
        for (int b = 0; b < gMix.buses; ++b) gMix.pending[b] += m.last * m.cur[b];
        if (reverbActive()) gMix.sendPending += m.last * m.revcur;
    }
    clearVoice(m);
}

// ---- Nodes ---------------------------------------------------------------------------

void releaseNode(SNDNODE* n) { wsFree(n); }

// Like the other nodes here, this keeps its SNDNODE first, because the process functions cast the
// node pointer straight to the full type.
struct ResamplerNode {
    SNDNODE h;
    // Input samples per output sample in 16.16 fixed point: 65536 is one for one, 32768 plays at
    // half speed.
    uint32_t step;
    // How far the read position lies between two input samples, carried from one call to the next.
    uint32_t frac;
    // The last four input samples, so that interpolation runs on smoothly across calls.
    float hist[4];
};

int32_t resamplerProcess(SNDNODE* node, int32_t n, float* dst, float* scratch, int32_t key) {
    ResamplerNode* r = reinterpret_cast<ResamplerNode*>(node);
    SNDNODE* up = node->up;
    if (!up) return 0;
    // At one for one the source writes straight into dst. The history is still kept up, so a later
    // change of step has the right samples to start from.
    if (r->step == 65536) {
        const int32_t got = up->process(up, n, dst, nullptr, key);
        if (got > 0) {
            // The history is taken from the end of the n-sample block, whatever `got` says, so a
            // source that delivers less should fill the rest of dst, as stretchProcess does.
            // Blocks under four samples shift the old history along instead.
            if (n >= 4) {
                memcpy(r->hist, dst + n - 4, sizeof r->hist);
            } else {
                memmove(r->hist, r->hist + n, sizeof(float) * size_t(4 - n));
                memcpy(r->hist + 4 - n, dst, sizeof(float) * size_t(n));
            }
        }
        return got;
    }
    // The whole part is the input to fetch, the fraction is kept for the next call. With n = 256,
    // step 0x18000 (1.5) and frac 0x8000 this is 384.5: 384 samples are fetched and frac stays
    // 0x8000.
    const uint64_t span = uint64_t(n) * r->step + r->frac;
    const int32_t consumed = int32_t(span >> 16);
    // Needs consumed + 4 floats. The step is capped at 4, so a full slice takes at most 256 * 4 +
    // 4 = 1028 of the 2048 in a scratch buffer. The source gets no scratch, since this one is in
    // use.
    float* buf = scratch ? scratch : mixScratch(1);
    memcpy(buf, r->hist, sizeof r->hist);
    // When slowing down, a short block may need no new input and is made from the history alone.
    if (consumed > 0) {
        const int32_t got = up->process(up, consumed, buf + 4, nullptr, key);
        // Neither history nor position has changed yet, so after a stall the next call resumes at
        // the same point.
        if (got <= 0) return got;
    }
    const bool cubic = gMix.quality >= 50;
    uint64_t pos = r->frac;
    for (int32_t i = 0; i < n; ++i, pos += r->step) {
        // pos stays below span, so ip is at most `consumed` and ip + 3 is the last sample in buf.
        const uint32_t ip = uint32_t(pos >> 16);
        const float t = float(pos & 0xFFFF) / 65536.0f;
        const float pm = buf[ip], p0 = buf[ip + 1], p1 = buf[ip + 2], p2 = buf[ip + 3];
        // Catmull-Rom through four points; halfway between samples the weights are -1/16, 9/16,
        // 9/16 and -1/16. Lower quality settings draw a straight line from p0 to p1.
        if (cubic)
            dst[i] = p0 + t * (p1 - pm) * 0.5f + t * t * (pm - 2.5f * p0 + 2.0f * p1 - 0.5f * p2) +
                     t * t * t * (3.0f * (p0 - p1) + p2 - pm) * 0.5f;
        else
            dst[i] = p0 + (p1 - p0) * t;
    }
    // Position `consumed` becomes index 0 of the next call. If fewer than four samples came in,
    // part of the old history is carried over again.
    memcpy(r->hist, buf + consumed, sizeof r->hist);
    r->frac = uint32_t(span & 0xFFFF);
    return n;
}

// A one-pole filter: each output moves the fraction c of the way from the previous output y to the
// new input.
struct LowpassNode {
    SNDNODE h;
    float c;
    float y;
};

int32_t lowpassProcess(SNDNODE* node, int32_t n, float* dst, float* scratch, int32_t key) {
    LowpassNode* l = reinterpret_cast<LowpassNode*>(node);
    if (!node->up) return 0;
    const int32_t got = node->up->process(node->up, n, dst, scratch, key);
    // On a stall or the end there is nothing in dst to filter, and the filter's memory stays as it
    // was.
    if (got <= 0) return got;
    float y = l->y;
    const float c = l->c;
    for (int32_t i = 0; i < n; ++i) {
        y = (1.0f - c) * y + c * dst[i];
        dst[i] = y;
    }
    l->y = y;
    return got;
}

// A symmetric 9-tap filter; history holds the eight inputs before the current one, newest first.
struct FirNode {
    SNDNODE h;
    float taps[5];
    float history[8];
};

int32_t firNodeProcess(SNDNODE* node, int32_t n, float* dst, float* scratch, int32_t key) {
    FirNode* f = reinterpret_cast<FirNode*>(node);
    if (!node->up) return 0;
    const int32_t got = node->up->process(node->up, n, dst, scratch, key);
    if (got <= 0) return got;
    for (int32_t i = 0; i < n; ++i) dst[i] = firProcess(f->taps, f->history, dst[i]);
    return got;
}

// Time-stretch: window by window, skipping or repeating splice lengths and
// cross-fading each jump, so that the audio lasts 1/factor as long.
struct StretchNode {
    SNDNODE h;
    // Six header bytes, then one splice offset byte per window. The node keeps the pointer, so the
    // data must outlive it.
    const uint8_t* data;
    uint32_t length;
    // Twice a byte, so at most 510. That keeps the largest request, W + splice or 2 * W, at 1020
    // samples, inside both in[] and out[].
    int32_t window;     // W
    uint32_t covered;   // input samples the data describes
    float factor;
    // Input samples used so far minus factor times output samples made. Choosing each jump to keep
    // this near zero is what holds the requested speed.
    double error;
    uint64_t cursor;    // absolute input position
    uint64_t inStart;   // absolute position of in[0]
    int32_t inCount;
    // The source has run out. This differs from `ended`: silence is fed in until the cursor
    // reaches `covered`.
    bool upEnded;
    bool ended;
    int32_t outPos, outCount;
    float in[1536];
    float out[1024];
};

// Hands out finished samples from out[] and, when those are used up, makes the next one or two
// windows from in[]. Returns -1 at the end and 0 when the source has nothing at the moment.
int32_t stretchProcess(SNDNODE* node, int32_t n, float* dst, float* scratch, int32_t key) {
    StretchNode* s = reinterpret_cast<StretchNode*>(node);
    const int32_t W = s->window;
    int32_t produced = 0;
    bool stalled = false;
    while (produced < n) {
        if (s->outPos < s->outCount) {
            const int32_t take = std::min(n - produced, s->outCount - s->outPos);
            memcpy(dst + produced, s->out + s->outPos, sizeof(float) * size_t(take));
            s->outPos += take;
            produced += take;
            continue;
        }
        if (s->ended || s->cursor >= s->covered) {
            s->ended = true;
            break;
        }
        const uint64_t windows = s->length > 6 ? s->length - 6 : 0;
        const uint64_t k = s->cursor / uint64_t(W);
        // Windows past the end of the table use an offset of 0, a splice of half a window.
        const int32_t o = k < windows ? s->data[6 + k] : 0;
        int32_t splice = o + W / 2;
        const float fW = s->factor * float(W);
        const double e = s->error;
        int mode = 0;  // 0 pass, 1 skip, 2 repeat
        if (s->factor >= 1.0f) {
            // Skips if that leaves the smaller error, also on a tie. With W = 200, factor 1.5,
            // offset 20 and no error yet, the splice is 120: skipping leaves 120 + 200 - 300 = 20,
            // passing leaves -100, so it skips. At factor 1 from zero error, passing is exact and
            // wins.
            if (std::fabs(e + splice + W - fW) <= std::fabs(e + W - fW)) mode = 1;
        } else {
            // A longer splice would read before in[0] when repeating.
            splice = std::min(splice, W);
            // Repeating makes 2 * W of output from 2 * W - splice of input. With W = 200, factor
            // 0.5 and splice 120 the error is 280 - 200 = 80 against 100 for passing, so it
            // repeats.
            if (std::fabs(e + 2.0 * W - splice - 2.0 * fW) <= std::fabs(e + W - fW)) mode = 2;
        }
        // The furthest sample each mode reads: a skip fades into in[splice + W - 1], a repeat
        // fades out of in[2 * W - 1].
        const int32_t need = mode == 1 ? W + splice : (mode == 2 ? 2 * W : W);
        // Input from the cursor on.
        const int32_t drop = int32_t(s->cursor - s->inStart);
        // Moves the unused input to the front. After a repeat the cursor has advanced less than
        // was read, so some samples are needed again.
        if (drop > 0) {
            const int32_t keep = std::max(0, s->inCount - drop);
            memmove(s->in, s->in + std::min(drop, s->inCount), sizeof(float) * size_t(keep));
            s->inCount = keep;
            s->inStart = s->cursor;
        }
        while (s->inCount < need) {
            if (s->upEnded || !node->up) {
                std::fill(s->in + s->inCount, s->in + need, 0.0f);
                s->inCount = need;
                break;
            }
            const int32_t want = need - s->inCount;
            const int32_t got = node->up->process(node->up, want, s->in + s->inCount, nullptr, key);
            if (got < 0) {
                // The next turn of the loop pads the request with silence.
                s->upEnded = true;
                continue;
            }
            // No audio yet is not the end. What has been gathered stays in in[], and the cursor
            // has not moved, so a later call takes up the same window.
            if (got == 0) {
                stalled = true;
                break;
            }
            s->inCount += std::min(got, want);
            if (got < want) {
                stalled = true;
                break;
            }
        }
        if (stalled) break;
        const float* in = s->in;
        if (mode == 0) {
            memcpy(s->out, in, sizeof(float) * size_t(W));
            s->outCount = W;
            s->cursor += uint64_t(W);
            s->error = e + W - fW;
        } else if (mode == 1) {
            // Fades from the current window to the one `splice` further on. The fade ends at in[W
            // + splice - 1] and the cursor moves to W + splice, so the next window joins without a
            // gap.
            for (int32_t j = 0; j < W; ++j) {
                const float t = float(j) / float(W);
                s->out[j] = (1.0f - t) * in[j] + t * in[splice + j];
            }
            s->outCount = W;
            s->cursor += uint64_t(W + splice);
            s->error = e + splice + W - fW;
        } else {
            // Plays the first window plainly, then fades from the second back to audio `splice`
            // earlier. The fade ends just before in[2 * W - splice], where the cursor goes next.
            memcpy(s->out, in, sizeof(float) * size_t(W));
            for (int32_t j = 0; j < W; ++j) {
                const float t = float(j) / float(W);
                s->out[W + j] = (1.0f - t) * in[W + j] + t * in[W - splice + j];
            }
            s->outCount = 2 * W;
            s->cursor += uint64_t(2 * W - splice);
            s->error = e + 2.0 * W - splice - 2.0 * fW;
        }
        s->outPos = 0;
    }
    (void)scratch;
    if (produced == 0) return s->ended ? -1 : 0;
    // The rest of dst is silenced because callers process the full n samples. If the end fell
    // inside this block, n is returned and -1 follows on the next call.
    std::fill(dst + produced, dst + n, 0.0f);
    return s->ended ? n : produced;
}

// ---- Chains ---------------------------------------------------------------------------

MixVoice* mixVoice(int voice) {
    // Null before the mixer is set up and for voices outside its range, so the operations below
    // can skip such channels.
    if (!gMix.mv || voice < 0 || voice >= gMix.voices) return nullptr;
    return &gMix.mv[voice];
}

// Calls fn(voice, channel index) for the channels of a sound, skipping empty slots. The list is
// read from the first voice's record while walking, so fn must not free voices.
template <class Fn>
void forChannels(int first, Fn fn) {
    const Voice& v = gSnd.voices[first];
    for (int c = 0; c < v.channels && c < 4; ++c)
        if (v.channel[c] >= 0) fn(v.channel[c], c);
}

void insertNode(MixVoice& m, SNDNODE* n) { chainInsert(&m.head, n); }

void removeNode(MixVoice& m, SNDNODE*& n) {
    if (!n) return;
    chainRemove(&m.head, n);
    if (n->release) n->release(n);
    n = nullptr;
}

// Works out the channels' target gains from the first voice's record, which must be up to date. It
// writes just the targets; renderSlice ramps to them.
void setGains(int first) {
    const Voice& head = gSnd.voices[first];
    // With drylevel, outvolume and the pan entry at 127, the gain is 127 * 258 / 32767, just under
    // 1.
    const float scale = float(head.drylevel) * float(head.outvolume) / (127.0f * 127.0f * 32767.0f);
    float send = float(head.computedsend[0]) * float(head.outvolume) / (127.0f * 32767.0f);
    if (reverbKind() == 2) send *= 1.5f;
    forChannels(first, [&](int voice, int c) {
        MixVoice* m = mixVoice(voice);
        if (!m) return;
        // A one-channel sound follows its own azimuth, others use a placement per channel. The
        // cast wraps negative angles: -16384 becomes 49152, entry 192 of the pan table.
        const uint16_t az = head.channels == 1 ? head.azimuth : uint16_t(head.chanazimuth[c]);
        const uint8_t* pan = gSnd.pan[az >> 8];
        for (int b = 0; b < 4; ++b) m->target[b] = b < gMix.buses ? float(pan[b] * 258) * scale : 0.0f;
        m->revtarget = send;
        m->changed = 1;
    });
}

// ---- Software output operations ----------------------------------------------------------

int32_t swBuild(int first, const Region* region) {
    const Voice& head = gSnd.voices[first];
    int32_t rc = 0;
    forChannels(first, [&](int voice, int c) {
        MixVoice* m = mixVoice(voice);
        if (!m) {
            rc = SNDERR_NOFREE;
            return;
        }
        // Frees what an earlier sound may have left in this slot.
        clearVoice(*m);
        m->samplerate = head.rate;
        // Streams use decoder variant 2, samples with a loop start above 0 use 1, the rest 0.
        const int variant = head.stream >= 0 ? 2 : (head.loopstart > 0 ? 1 : 0);
        m->decoder = newDecoder(*region, c, variant, voice, head.stream, kKeyDecoder, &m->position);
        if (m->decoder) insertNode(*m, m->decoder);
        const uint8_t* stretch = region->stretch[c];
        uint32_t length = region->stretchlength[c];
        if (stretch && length >= 6) {
            m->stretch = newTimeStretch(kKeyStretch, stretch, length, head.stream);
            if (m->stretch) insertNode(*m, m->stretch);
        }
        memset(m->cur, 0, sizeof m->cur);
        memset(m->target, 0, sizeof m->target);
        m->revcur = m->revtarget = 0;
        m->last = 0;
        // Built but silent: renderSlice passes over the voice until swPlay sets state 2, which
        // leaves time to set its rate, gains and filters.
        m->state = 1;
    });
    return rc;
}

int32_t swPlay(int first) {
    forChannels(first, [](int voice, int) {
        MixVoice* m = mixVoice(voice);
        if (!m) return;
        // Starts at the target gains without a ramp, so the volume has to be set between build and
        // play; otherwise the targets are still zero.
        memcpy(m->cur, m->target, sizeof m->cur);
        m->revcur = m->revtarget;
        m->last = 0;
        m->changed = 0;
        m->state = 2;
    });
    return 0;
}

void swStop(int first) {
    // voiceFinished frees the voice, and the first voice's record holds the channel list, so the
    // list is copied before anything is freed.
    int list[4];
    int n = 0;
    forChannels(first, [&](int voice, int) { list[n++] = voice; });
    for (int k = 0; k < n; ++k) {
        endChannel(list[k]);
        voiceFinished(list[k]);
    }
}

// A ratefactor of 4096 is normal pitch. A 22050 Hz sample mixed at 44100 Hz then gets 4096 * 16 *
// 22050 / 44100 = 32768, half an input sample per output.
void swRate(int first, uint32_t ratefactor) {
    const Voice& head = gSnd.voices[first];
    uint64_t step = uint64_t(ratefactor) * 16 * head.rate / std::max<uint32_t>(1, gMix.rate);
    // At most four input samples per output, which bounds the scratch space resamplerProcess
    // needs.
    step = std::min<uint64_t>(step, 0x40000);
    forChannels(first, [&](int voice, int) {
        MixVoice* m = mixVoice(voice);
        if (!m) return;
        // The resampler is added on the first call and stays; at a step of 65536 it just passes
        // the audio through.
        if (!m->resampler) {
            m->resampler = newResampler(kKeyResampler);
            if (!m->resampler) return;
            insertNode(*m, m->resampler);
        }
        setResamplerStep(m->resampler, uint32_t(step));
    });
}

// Volume, direction and send all enter the same gains, so these three operations recompute the
// whole set.
void swVolume(int first) { setGains(first); }
void swDirection(int first) { setGains(first); }
void swEffectSend(int first, int) { setGains(first); }

void swLowpass(int first, uint32_t hz) {
    forChannels(first, [&](int voice, int) {
        MixVoice* m = mixVoice(voice);
        if (!m) return;
        // From half the output rate upward the coefficient would reach 1 or more, so the filter is
        // taken out.
        if (hz >= gMix.rate / 2) {
            removeNode(*m, m->lowpass);
            return;
        }
        if (!m->lowpass) {
            m->lowpass = newLowpass(kKeyLowpass, float(hz), float(gMix.rate));
            if (m->lowpass) insertNode(*m, m->lowpass);
        } else {
            // Changing just the coefficient keeps the filter's memory, so the sound runs on
            // without a jump. The highpass below is retuned in the same way.
            reinterpret_cast<LowpassNode*>(m->lowpass)->c = float(hz) / (float(gMix.rate) / 2.0f);
        }
    });
}

void swHighpass(int first, uint32_t hz) {
    forChannels(first, [&](int voice, int) {
        MixVoice* m = mixVoice(voice);
        if (!m) return;
        if (hz == 0) {
            removeNode(*m, m->highpass);
            return;
        }
        if (!m->highpass) {
            m->highpass = newHighpass(kKeyHighpass, float(hz), float(gMix.rate));
            if (m->highpass) insertNode(*m, m->highpass);
        } else {
            designFir(1, 2.0f * float(hz) / float(gMix.rate), 0, reinterpret_cast<FirNode*>(m->highpass)->taps);
        }
    });
}

void swSpeed(int first, uint32_t speed) {
    // Channels without time-stretch data have no such node and keep their speed.
    forChannels(first, [&](int voice, int) {
        MixVoice* m = mixVoice(voice);
        if (m && m->stretch) setTimeStretchSpeed(m->stretch, speed);
    });
}

void swBuffering(int, int32_t) {}

int32_t swPosition(int voice) {
    MixVoice* m = mixVoice(voice);
    if (!m || !m->position || !m->decoder) return -1;
    return m->position(m->decoder);
}

// Nothing to poll: renderSlice calls voiceFinished itself when a chain reports its end.
int32_t swFinished(int) { return 0; }

// Keys a caller may not use, since a node is looked up by its key.
bool builtinKey(int32_t key) {
    return key == kKeyDecoder || key == kKeyStretch || key == kKeyResampler || key == kKeyHighpass ||
           key == kKeyLowpass || key == 0;
}

int32_t swAddEffect(int first, const SNDEFFECT* e) {
    if (builtinKey(e->key)) return SNDERR_BADHANDLE;
    forChannels(first, [&](int voice, int c) {
        MixVoice* m = mixVoice(voice);
        // A channel that already has a node with this key is left alone. One that gets no memory
        // is skipped as well, and the call still returns 0.
        if (!m || chainFind(m->head, e->key)) return;
        SNDNODE* n = static_cast<SNDNODE*>(wsAlloc(e->nodesize));
        if (!n) return;
        memset(n, 0, e->nodesize);
        if (e->init) e->init(n, e->user, c);
        // Set after init, so whatever init wrote to these fields is replaced. The links are filled
        // in by insertNode.
        n->key = e->key;
        n->process = e->process;
        n->release = e->release;
        n->visited = 1;  // a caller node: the engine frees it after its release
        insertNode(*m, n);
    });
    return 0;
}

void swRemoveEffect(int first, int32_t key) {
    if (builtinKey(key)) return;
    forChannels(first, [&](int voice, int) {
        MixVoice* m = mixVoice(voice);
        if (!m) return;
        SNDNODE* n = chainFind(m->head, uint16_t(key));
        // The key is cut to 16 bits for the search, so 65696 passes the test above yet finds the
        // resampler at 160. Its `visited` is 0, which keeps it from being removed here.
        if (!n || !n->visited) return;
        chainRemove(&m->head, n);
        if (n->release) n->release(n);
        wsFree(n);
    });
}

}  // namespace

// The entries must stand in the order of OutputOps' members.
const OutputOps gSoftwareOps = {swBuild,   swPlay,      swStop,     swRate,    swVolume,
                                swDirection, swEffectSend, swLowpass, swHighpass, swSpeed,
                                swBuffering, swPosition,  swFinished, swAddEffect, swRemoveEffect};

// ---- Chain helpers ----------------------------------------------------------------------

SNDNODE* chainInsert(SNDNODE** head, SNDNODE* node) {
    // Stops at the first key that is not lower, so a node with an equal key goes in front, nearer
    // the output. Putting 160 into 40, 240 gives 40, 160, 240.
    SNDNODE* prev = nullptr;
    SNDNODE* cur = *head;
    while (cur && cur->key < node->key) {
        prev = cur;
        cur = cur->up;
    }
    node->up = cur;
    node->down = prev;
    if (prev)
        prev->up = node;
    else
        *head = node;
    if (cur) cur->down = node;
    return node;
}

// Only unlinks; freeing the node is the caller's job.
void chainRemove(SNDNODE** head, SNDNODE* node) {
    if (node->down)
        node->down->up = node->up;
    else if (*head == node)
        *head = node->up;
    if (node->up) node->up->down = node->down;
    node->up = node->down = nullptr;
}

SNDNODE* chainFind(SNDNODE* head, uint16_t key) {
    for (SNDNODE* n = head; n; n = n->up)
        if (n->key == key) return n;
    return nullptr;
}

void chainFree(SNDNODE** head) {
    SNDNODE* n = *head;
    while (n) {
        // The link and the flag are read before the release, because a built-in node's release
        // frees the node itself. Caller nodes are freed here afterwards.
        SNDNODE* up = n->up;
        const bool caller = n->visited;
        if (n->release) n->release(n);
        if (caller) wsFree(n);
        n = up;
    }
    *head = nullptr;
}

SNDNODE* newResampler(uint16_t key) {
    ResamplerNode* r = static_cast<ResamplerNode*>(wsAlloc(sizeof(ResamplerNode)));
    if (!r) return nullptr;
    memset(r, 0, sizeof *r);
    r->h.key = key;
    r->h.process = resamplerProcess;
    r->h.release = releaseNode;
    r->step = 65536;
    return &r->h;
}

void setResamplerStep(SNDNODE* n, uint32_t step) {
    reinterpret_cast<ResamplerNode*>(n)->step = std::min<uint32_t>(step, 0x40000);
}

SNDNODE* newLowpass(uint16_t key, float cutoff, float rate) {
    LowpassNode* l = static_cast<LowpassNode*>(wsAlloc(sizeof(LowpassNode)));
    if (!l) return nullptr;
    memset(l, 0, sizeof *l);
    l->h.key = key;
    l->h.process = lowpassProcess;
    l->h.release = releaseNode;
    l->c = cutoff / (rate / 2.0f);
    return &l->h;
}

SNDNODE* newHighpass(uint16_t key, float cutoff, float rate) {
    FirNode* f = static_cast<FirNode*>(wsAlloc(sizeof(FirNode)));
    if (!f) return nullptr;
    memset(f, 0, sizeof *f);
    f->h.key = key;
    f->h.process = firNodeProcess;
    f->h.release = releaseNode;
    designFir(1, 2.0f * cutoff / rate, 0, f->taps);
    return &f->h;
}

SNDNODE* newTimeStretch(uint16_t key, const uint8_t* data, uint32_t length, int stream) {
    (void)stream;
    // Without the six header bytes there is no window size or coverage, and a window of 0 would
    // divide by zero in stretchProcess.
    if (!data || length < 6 || data[1] == 0) return nullptr;
    StretchNode* s = static_cast<StretchNode*>(wsAlloc(sizeof(StretchNode)));
    if (!s) return nullptr;
    memset(s, 0, sizeof *s);
    s->h.key = key;
    s->h.process = stretchProcess;
    s->h.release = releaseNode;
    s->data = data;
    s->length = length;
    s->window = 2 * data[1];
    // Big-endian: the bytes 0, 1, 0, 0 mean 65536 samples.
    s->covered = uint32_t(data[2]) << 24 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 8 | data[5];
    s->factor = 1.0f;
    return &s->h;
}

void setTimeStretchSpeed(SNDNODE* n, uint32_t speed) {
    // 4096 is normal speed and 6144 is 1.5 times; results outside 0.5 to 2 are clamped.
    reinterpret_cast<StretchNode*>(n)->factor = std::clamp(float(speed) / 4096.0f, 0.5f, 2.0f);
}

// Sums the power series. Reducing x to less than one turn first keeps the terms small enough for
// 40 of them to converge; the sign is put back at the end, as sine is odd.
float taylorSin(double x) {
    constexpr double kTwoPi = 6.283185307179586;
    const bool negative = x < 0;
    if (negative) x = -x;
    x = std::fmod(x, kTwoPi);
    double term = x, sum = x;
    for (int k = 1; k < 40; ++k) {
        // Each term comes from the one before: for k = 1, x becomes -x^3 / 6.
        term *= -x * x / double((2 * k) * (2 * k + 1));
        sum += term;
    }
    return float(negative ? -sum : sum);
}

float taylorCos(double x) {
    constexpr double kTwoPi = 6.283185307179586;
    if (x < 0) x = -x;
    x = std::fmod(x, kTwoPi);
    double term = 1, sum = 1;
    for (int k = 1; k < 40; ++k) {
        term *= -x * x / double((2 * k - 1) * (2 * k));
        sum += term;
    }
    return float(sum);
}

// Windowed-sinc design. Cutoffs are fractions of half the sample rate, so 0.5 at 44100 Hz is 11025
// Hz. The taps are symmetric, so the centre and four of the pairs are enough.
void designFir(int kind, float c1, float c2, float taps[5]) {
    constexpr double kPi = 3.141592653589793;
    double h[5];
    if (kind == 2) {
        c1 = std::min(c1, 0.8f);
        c2 = std::min(c2, 0.8f);
        // Each band tap is the difference of two lowpass taps, for c2 and for c1; the cosine and
        // sine product below is that difference rewritten.
        h[0] = double(c2) - c1;
        for (int i = 1; i <= 4; ++i)
            h[i] = taylorCos(i * kPi * (double(c2) + c1) / 2) * taylorSin(i * kPi * (double(c2) - c1) / 2) * 2.0 /
                   (i * kPi);
    } else {
        double c = c1;
        if (kind == 1) c = std::min(c, 0.8);
        h[0] = c;
        for (int i = 1; i <= 4; ++i) h[i] = taylorSin(i * kPi * c) / (i * kPi);
    }
    // A Hamming window: 1.0 at the centre, down to 0.08 at the outermost pair.
    for (int i = 0; i <= 4; ++i) h[i] *= 0.54 - 0.46 * taylorCos(kPi * (4 - i) / 4.0);
    if (kind == 1) {
        // A highpass is the unit impulse minus the lowpass, hence the negated taps and the 1 added
        // at the centre.
        for (int i = 0; i <= 4; ++i) h[i] = -h[i];
        h[0] += 1.0;
        // The gain at half the sample rate, where samples alternate in sign. Dividing by it makes
        // the top of the range pass at 1.
        const double alt = std::fabs(h[0] - 2 * h[1] + 2 * h[2] - 2 * h[3] + 2 * h[4]);
        if (alt > 0)
            for (int i = 0; i <= 4; ++i) h[i] /= alt;
    } else if (kind == 0) {
        // The gain for a constant input; dividing by it leaves low frequencies at their level.
        const double sum = h[0] + 2 * (h[1] + h[2] + h[3] + h[4]);
        if (sum != 0)
            for (int i = 0; i <= 4; ++i) h[i] /= sum;
    }
    for (int i = 0; i <= 4; ++i) taps[i] = float(h[i]);
}

// The centre tap falls on x(n-4), so the output is four samples late. The sum must be taken before
// the history moves, since the shift drops x(n-8).
float firProcess(const float taps[5], float x[8], float in) {
    // x[0] is x(n-1) ... x[7] is x(n-8).
    const float y = taps[4] * (in + x[7]) + taps[3] * (x[0] + x[6]) + taps[2] * (x[1] + x[5]) +
                    taps[1] * (x[2] + x[4]) + taps[0] * x[3];
    memmove(x + 1, x, sizeof(float) * 7);
    x[0] = in;
    return y;
}

// ---- Mixer ----------------------------------------------------------------------------

int32_t SND_mixinit(uint32_t rate, int softVoices, int buses, bool interleaved) {
    // Frees an earlier setup, so this can be called again. After a failure below, the blocks
    // already obtained remain in gMix until SND_mixshutdown.
    SND_mixshutdown();
    gMix.rate = rate;
    gMix.voices = softVoices;
    gMix.buses = std::clamp(buses, 1, 4);
    // Interleaving is defined for a pair of buses; with another count each bus gets its own
    // output.
    gMix.interleaved = interleaved && gMix.buses == 2;
    gMix.quality = gSnd.config.resamplequality;
    decInit();
    if (softVoices > 0) {
        gMix.mv = static_cast<MixVoice*>(wsAlloc(uint32_t(sizeof(MixVoice) * size_t(softVoices))));
        if (!gMix.mv) return SNDERR_NOFREE;
        memset(gMix.mv, 0, sizeof(MixVoice) * size_t(softVoices));
    }
    for (int i = 0; i < 2; ++i) {
        gMix.scratch[i] = static_cast<float*>(alignedAlloc(kScratch * sizeof(float), 64, &gMix.scratchMem[i]));
        if (!gMix.scratch[i]) return SNDERR_NOFREE;
        memset(gMix.scratch[i], 0, kScratch * sizeof(float));
    }
    for (int b = 0; b < gMix.buses; ++b) {
        gMix.bus[b] = static_cast<float*>(alignedAlloc(kSlice * sizeof(float), 64, &gMix.busMem[b]));
        if (!gMix.bus[b]) return SNDERR_NOFREE;
        gMix.pending[b] = 0;
    }
    gMix.send = static_cast<float*>(alignedAlloc(kSlice * sizeof(float), 64, &gMix.sendMem));
    if (!gMix.send) return SNDERR_NOFREE;
    memset(gMix.send, 0, kSlice * sizeof(float));
    gMix.sendPending = 0;
    gMix.limitGain = 1.0f;
    if (gMix.interleaved) {
        gMix.interleave = static_cast<int16_t*>(wsAlloc(2 * kSlice * sizeof(int16_t)));
        if (!gMix.interleave) return SNDERR_NOFREE;
    }
    // Chosen once here, so gSnd.sse must be settled before this call.
    gMix.scaleAdd = gSnd.sse ? scaleAddSse : scaleAddPlain;
    return 0;
}

void SND_mixshutdown() {
    reverbRemove();
    if (gMix.mv) {
        // The chains hang from these records, so they are freed before the array.
        for (int i = 0; i < gMix.voices; ++i) clearVoice(gMix.mv[i]);
        wsFree(gMix.mv);
    }
    // Also runs for blocks that were not allocated, so wsFree has to accept null.
    for (void*& p : gMix.scratchMem) wsFree(p), p = nullptr;
    for (void*& p : gMix.busMem) wsFree(p), p = nullptr;
    wsFree(gMix.sendMem);
    wsFree(gMix.interleave);
    // Back to defaults: with mv null, mixVoice answers null and the software operations do
    // nothing.
    gMix = Mixer();
}

void mixSetQuality(int quality) { gMix.quality = quality; }
int mixRate() { return int(gMix.rate); }
int mixBuses() { return gMix.buses; }
// Buffer 0 receives a chain's output in renderSlice; buffer 1 is the working space handed down the
// chain.
float* mixScratch(int n) { return gMix.scratch[n & 1]; }

namespace {

void renderSlice(int n) {
    const bool reverb = reverbActive();
    // The send bus is not cleared here as the others are, so it starts with whatever reverbProcess
    // left in it.
    if (reverb) spread(gMix.send, gMix.sendPending, n);
    for (int b = 0; b < gMix.buses; ++b) {
        memset(gMix.bus[b], 0, sizeof(float) * size_t(n));
        spread(gMix.bus[b], gMix.pending[b], n);
    }
    float* buf = gMix.scratch[0];
    for (int v = 0; v < gMix.voices; ++v) {
        MixVoice& m = gMix.mv[v];
        if (m.state != 2) continue;
        int done = 0;
        bool ended = false;
        // After a gain change the first 16 samples are pulled and ramped on their own; the
        // remainder then runs at constant gain. The chain is pulled once for all buses.
        if (m.changed) {
            const int ramp = std::min(n, 16);
            const int32_t got = m.head ? m.head->process(m.head, ramp, buf, gMix.scratch[1], 0) : 0;
            if (got < 1) {
                // With no samples to ramp, the new gains apply at once. A stall leaves `done` at
                // 0, so the pull below tries again for the whole slice.
                memcpy(m.cur, m.target, sizeof m.cur);
                m.revcur = m.revtarget;
                if (got < 0) ended = true;
            } else {
                m.last = buf[ramp - 1];
                auto rampInto = [&](float* dst, float& cur, float target) {
                    if (cur != target) {
                        // From 0 to 1 the gains are 1/17, 2/17 up to 16/17, and the next sample
                        // gets the full 1.
                        for (int k = 0; k < ramp; ++k)
                            dst[k] += buf[k] * (cur + (target - cur) * float(k + 1) / 17.0f);
                        cur = target;
                    } else if (cur != 0.0f) {
                        gMix.scaleAdd(dst, buf, cur, ramp);
                    }
                };
                if (reverb) {
                    if (m.revcur != 0.0f || m.revtarget != 0.0f) reverbSent();
                    rampInto(gMix.send, m.revcur, m.revtarget);
                }
                for (int b = 0; b < gMix.buses; ++b) rampInto(gMix.bus[b], m.cur[b], m.target[b]);
                done = ramp;
            }
            m.changed = 0;
        }
        if (!ended && done < n) {
            const int32_t got = m.head ? m.head->process(m.head, n - done, buf, gMix.scratch[1], 0) : 0;
            if (got < 0) {
                ended = true;
            } else if (got > 0) {
                // A short block is mixed as far as it goes; the voice adds nothing for the rest of
                // the slice but stays alive.
                const int count = std::min<int32_t>(got, n - done);
                m.last = buf[count - 1];
                for (int b = 0; b < gMix.buses; ++b)
                    if (m.cur[b] != 0.0f) gMix.scaleAdd(gMix.bus[b] + done, buf, m.cur[b], count);
                if (reverb && m.revcur != 0.0f) {
                    gMix.scaleAdd(gMix.send + done, buf, m.revcur, count);
                    reverbSent();
                }
            }
        }
        if (ended) {
            // The pending values for this slice were spread at the top, so this voice's fade
            // starts with the next slice. Its chain is released before the voice is given back.
            endChannel(v);
            voiceFinished(v);
        }
    }
    // Runs after the voice loop, when the send bus is complete.
    if (reverb) reverbProcess(gMix.bus, gMix.buses, gMix.send, n);
}

// Keeps the mix below full scale: many loud voices at once (a full grid
// revving at the green light) would otherwise be clipped by the conversion.
// The gain drops at once to what the slice's loudest sample allows and
// recovers over about a quarter of a second.
void limitSlice(int n) {
    constexpr float kCeiling = 29200.0f;  // about -1 dBFS
    float peak = 0.0f;
    // One peak over all buses gives one gain, so the balance between speakers is kept.
    for (int b = 0; b < gMix.buses; ++b)
        for (int i = 0; i < n; ++i) peak = std::max(peak, std::fabs(gMix.bus[b][i]));
    // A peak of 58400 allows a gain of 0.5.
    const float allowed = peak > kCeiling ? kCeiling / peak : 1.0f;
    const float from = gMix.limitGain;
    // Rises by 4 / rate per frame: a 256-frame slice at 44100 Hz gives back about 0.023.
    float to = std::min(1.0f, from + float(n) * 4.0f / float(gMix.rate ? gMix.rate : 44100));
    if (allowed < to) to = allowed;
    gMix.limitGain = to;
    if (from >= 1.0f && to >= 1.0f) return;
    for (int i = 0; i < n; ++i) {
        // The ramp alone would let the start of a loud slice through. Going from 1 to 0.5, min
        // holds 0.5 from the first sample; on recovery the ramp is the lower value and applies.
        const float g = std::min(allowed, from + (to - from) * float(i + 1) / float(n));
        for (int b = 0; b < gMix.buses; ++b) gMix.bus[b][i] *= g;
    }
}

}  // namespace

void SND_mixrender(uint8_t* const* out, uint32_t frames) {
    uint8_t* ptr[4];
    // Reads four entries whatever the bus count, so `out` must have four.
    for (int b = 0; b < 4; ++b) ptr[b] = out[b];
    while (frames > 0) {
        // The buses hold kSlice samples, so 600 frames are done as 256, 256 and 88.
        const int n = int(std::min<uint32_t>(frames, kSlice));
        renderSlice(n);
        // After the reverb, so its output counts towards the peak, and before toPcm, which would
        // clip.
        limitSlice(n);
        if (gMix.interleaved) {
            int16_t* o = reinterpret_cast<int16_t*>(ptr[0]);
            for (int i = 0; i < n; ++i) {
                // Bus 0 in the high half of each 32-bit frame, bus 1 in the low.
                o[2 * i] = toPcm(gMix.bus[1][i]);
                o[2 * i + 1] = toPcm(gMix.bus[0][i]);
            }
            ptr[0] += size_t(n) * 4;
        } else {
            for (int b = 0; b < gMix.buses; ++b) {
                int16_t* o = reinterpret_cast<int16_t*>(ptr[b]);
                for (int i = 0; i < n; ++i) o[i] = toPcm(gMix.bus[b][i]);
                ptr[b] += size_t(n) * 2;
            }
        }
        frames -= uint32_t(n);
    }
}

}  // namespace snd

// ---- Test seam --------------------------------------------------------------------------

using namespace snd;

void SNDTEST_fir(int kind, float c1, float c2, float taps[5]) { designFir(kind, c1, c2, taps); }
float SNDTEST_firstep(const float taps[5], float history[8], float x) { return firProcess(taps, history, x); }
int16_t SNDTEST_topcm(float v) { return toPcm(v); }
float SNDTEST_sin(double x) { return taylorSin(x); }
float SNDTEST_cos(double x) { return taylorCos(x); }
int32_t SNDTEST_resamplerstep(int32_t voice) {
    // Voices change under the engine lock, so the test looks at the node while holding it.
    LockGuard g;
    MixVoice* m = mixVoice(voice);
    return m && m->resampler ? int32_t(reinterpret_cast<ResamplerNode*>(m->resampler)->step) : -1;
}
int32_t SNDTEST_haslowpass(int32_t voice) {
    LockGuard g;
    MixVoice* m = mixVoice(voice);
    return m && m->lowpass ? 1 : 0;
}
int32_t SNDTEST_hashighpass(int32_t voice) {
    LockGuard g;
    MixVoice* m = mixVoice(voice);
    return m && m->highpass ? 1 : 0;
}
int32_t SNDTEST_resample(uint32_t step, int quality, const float* in, int32_t inCount, float* out, int32_t outCount,
                         int32_t pull) {
    // A resampler over a plain source, outside the engine.
    struct Source {
        SNDNODE h;
        const float* data;
        int32_t count, pos;
    };
    static uint8_t scratch[1 << 16];
    const bool own = !SND_isopen();
    LockGuard g;
    // With the engine closed there is no workspace to allocate the node from, so a static block
    // serves until SNDTEST_wsdetach.
    if (own) wsInit(scratch, sizeof scratch);
    Source src;
    memset(&src, 0, sizeof src);
    src.data = in;
    src.count = inCount;
    // Supplies zeros after its data and does not report an end, so the loop below can run to
    // outCount.
    src.h.process = [](SNDNODE* node, int32_t n, float* dst, float*, int32_t) -> int32_t {
        Source* s = reinterpret_cast<Source*>(node);
        for (int32_t i = 0; i < n; ++i) dst[i] = s->pos < s->count ? s->data[s->pos++] : 0.0f;
        return n;
    };
    SNDNODE* r = newResampler(160);
    setResamplerStep(r, step);
    // Linked by hand: the source's key is 0, and chainInsert would sort it to the output side.
    r->up = &src.h;
    const int saved = gMix.quality;
    // resamplerProcess reads the mixer's quality setting, so it is borrowed under the lock and put
    // back afterwards.
    gMix.quality = quality;
    // Each pull needs its input plus 4 floats to fit here; at the largest step of 4 that allows a
    // pull of up to 511. A pull below 1 would not advance the loop.
    std::vector<float> buf(kScratch);
    int32_t done = 0;
    while (done < outCount) {
        const int32_t n = std::min(pull, outCount - done);
        resamplerProcess(r, n, out + done, buf.data(), 0);
        done += n;
    }
    gMix.quality = saved;
    // The step after setResamplerStep's cap, which can be lower than the one asked for.
    const int32_t used = int32_t(reinterpret_cast<ResamplerNode*>(r)->step);
    wsFree(r);
    if (own) SNDTEST_wsdetach();
    return used;
}
