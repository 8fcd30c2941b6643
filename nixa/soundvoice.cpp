// Sound voices: play parameters, voice allocation with priorities and
// stealing, handles and region groups, the per-sound controls and the engine
// tick that steps fades, envelopes and LFOs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "nixa/soundint.h"
#include "platform/littleendian.h"

namespace snd {

namespace {

// Indexed by pan 0..127 with 64 as the centre, which maps to 0. The steps are uneven: about 400
// around the centre but only 7 between the first two entries, so the same pan range turns less
// near the sides.
const int16_t kPanToAngle[128] = {
    -16384, -16377, -16362, -16337, -16302, -16258, -16203, -16139, -16065, -15982, -15889, -15786, -15674,
    -15552, -15421, -15281, -15132, -14973, -14806, -14629, -14444, -14250, -14047, -13836, -13617, -13389,
    -13154, -12910, -12659, -12400, -12134, -11860, -11579, -11292, -10997, -10696, -10388, -10074, -9755,
    -9429,  -9097,  -8760,  -8418,  -8071,  -7719,  -7362,  -7001,  -6635,  -6266,  -5893,  -5516,  -5136,
    -4753,  -4367,  -3978,  -3587,  -3194,  -2799,  -2402,  -2004,  -1605,  -1204,  -803,   -401,   0,
    408,    816,    1223,   1630,   2036,   2440,   2843,   3244,   3643,   4040,   4434,   4826,   5215,
    5600,   5982,   6360,   6734,   7104,   7470,   7831,   8187,   8538,   8884,   9224,   9559,   9887,
    10210,  10526,  10835,  11138,  11434,  11723,  12004,  12279,  12545,  12804,  13054,  13297,  13531,
    13757,  13975,  14183,  14383,  14574,  14756,  14929,  15092,  15246,  15391,  15526,  15652,  15767,
    15873,  15969,  16055,  16132,  16198,  16254,  16300,  16336,  16362,  16377,  16383};

// T[i] = floor(256 * (2^((i + 1) / 256) - 1)), T[255] = 255.
struct CentsTable {
    // Each entry is the part above 1, in 256ths; readers add the implied 256 back. 2^(150/256) is
    // about 1.501, so t[149] is 128.
    uint8_t t[256];
    CentsTable() {
        for (int i = 0; i < 255; ++i) t[i] = uint8_t(int(256.0 * (std::exp2(double(i + 1) / 256.0) - 1.0)));
        // The formula would give 256 here, which a byte cannot hold, so the loop stops one short
        // and the entry is set by hand.
        t[255] = 255;
    }
};
const CentsTable kCents;

// The built-in envelope: one segment that never ends, at level 127.
const int32_t kBuiltinEnvelope[2] = {0x7FFFFFFF, 127};

// These masks split a class word into separate groups of bits that classMatch tests one after
// another.
constexpr uint16_t kKindMask = 0x71C;
constexpr uint16_t kSoundMask = 0xE0;
constexpr uint16_t kBufferMask = 0x03;


// Reads one pair of little-endian 32-bit values, ticks then level, and turns it into a countdown
// and a per-tick step. The caller must have set envelope, segment and envlevel first, and segment
// must be below segcount because it is not checked here.
void loadSegment(Voice& v) {
    const uint8_t* e = v.envelope ? v.envelope : reinterpret_cast<const uint8_t*>(kBuiltinEnvelope);
    int32_t ticks = le::I32(e + 8 * size_t(v.segment));
    int32_t level = std::clamp(le::I32(e + 8 * size_t(v.segment) + 4), 0, 127);
    // With this many ticks the step below divides down to 0, so the envelope holds the level it
    // has reached rather than moving to the segment's level.
    if (ticks < 0) ticks = 0x7FFFFFFF;
    // A segment of no ticks would divide by zero: it lasts one.
    if (ticks == 0) ticks = 1;
    v.envticks = ticks;
    // The step starts from the level actually reached, so the rounding left by one segment does
    // not add up over the next. From 127 to 0 in 100 ticks is -8323072 / 100 = -83230 per tick.
    v.envstep = int32_t((int64_t(level) * 65536 - v.envlevel) / ticks);
}

// State 0 is a free voice, 1 a playing one and 2 a group leader that has finished but keeps its
// handle alive. Clearing the handle makes validHandle refuse the old one, and the fresh age puts
// this voice last in line when allocateVoices looks for the longest idle.
void freeVoice(Voice& v) {
    v.state = 0;
    v.group = 0;
    v.leader = 0;
    v.handle = -1;
    v.first = -1;
    v.age = gSnd.tick;
    v.stream = -1;
}

// Calls fn(first voice) for every region sound of the sound voice i belongs to.
template <class Fn>
void walkSound(int i, Fn fn) {
    const Voice& v = gSnd.voices[i];
    if (v.group) {
        // Copied because fn may free voice i, which would set its group to 0 in the middle of the
        // walk.
        const uint8_t group = v.group;
        for (int j = 0; j < gSnd.voiceCount; ++j) {
            // Extra channels have handle -1 and a finished leader has state 2, so both are passed
            // over and fn sees each playing region once.
            const Voice& w = gSnd.voices[j];
            if (w.group == group && w.state == 1 && w.handle >= 0) fn(j);
        }
        return;
    }
    if (v.state == 1) fn(i);
}

}  // namespace

// Numbers run from 1 to 255 and then back to 1; 0 is kept out because it marks a voice without a
// group. A number still carried by a voice that is not free is skipped, so that walkSound does not
// mix two sounds.
int nextGroup() {
    for (int tries = 0; tries < 256; ++tries) {
        gSnd.groupCounter = gSnd.groupCounter % 255 + 1;
        bool used = false;
        for (int j = 0; j < gSnd.voiceCount && !used; ++j)
            used = gSnd.voices[j].state != 0 && gSnd.voices[j].group == gSnd.groupCounter;
        if (!used) return gSnd.groupCounter;
    }
    return gSnd.groupCounter;
}

namespace {

// Caps what the output is told at 8192, twice the normal rate of 4096. The voice's own ratefactor
// keeps its full value.
uint32_t limitedRate(const Voice& v) {
    return (v.classflags & SNDCLASS_FED) ? std::min<uint32_t>(v.ratefactor, 8192) : v.ratefactor;
}

// Anyone who changed an input of the pitch must zero pitchfactor before calling this, or
// computeRate reuses the old pitch.
void applyRate(int first) {
    Voice& v = gSnd.voices[first];
    computeRate(v);
    if (v.ops && v.ops->rate) v.ops->rate(first, limitedRate(v));
}

}  // namespace

int16_t panToAngle(int pan) { return kPanToAngle[std::clamp(pan, 0, 127)]; }

// Converts cents to a factor where 4096 means unchanged. Whole octaves become shifts and the rest
// goes through the table: 700 gives i = 149, t[149] = 128, and 4096 * 384 / 256 = 6144, one and a
// half times the rate.
uint32_t centsToFactor(int32_t x) {
    uint32_t f = 4096;
    if (x >= 1200) {
        const int32_t n = x / 1200;
        f = n >= 19 ? 0xFFFFFFFFu : f << n;
        x %= 1200;
    } else if (x <= -1200) {
        // Brings x into the range -1199..0. For -1900 n is 1, so f is 2048 and x becomes -700; for
        // -1200 n is also 1 and x becomes 0.
        const int32_t n = (-1200 - x) / 1200 + 1;
        // 4096 shifted right by 13 is already 0, and the test also keeps very large shift counts
        // away from the operator.
        f = n >= 13 ? 0 : f >> n;
        x += n * 1200;
    }
    // 13981 / 65536 is close to 256 / 1200, so this turns cents into 256ths of an octave. The
    // right shift rounds negative values down, and -1199 would reach -256 without the limit below.
    int32_t i = (x * 13981) >> 16;
    if (i < -255) i = -255;
    if (i >= 0) return uint32_t((uint64_t(f) * (256 + kCents.t[i])) >> 8);
    // A negative remainder is read from the top of the table, an octave up, and the extra bit of
    // shift halves it again. For -1 cent i is -1, giving 4096 * 511 / 512 = 4088.
    return uint32_t((uint64_t(f) * (256 + kCents.t[256 + i])) >> 9);
}

// The low byte of a handle is the voice index and the bits above it are the serial from
// allocateVoices, so a handle kept after its voice was reused no longer matches. A finished leader
// in state 2 still passes, which keeps a sound's handle good while other regions play.
bool validHandle(int32_t handle) {
    if (handle < 0 || !gSnd.voices) return false;
    const int i = handle & 0xFF;
    if (i >= gSnd.voiceCount) return false;
    const Voice& v = gSnd.voices[i];
    return v.state != 0 && v.handle == handle;
}

// 2048383 is 127 cubed, so four factors of 127 give 127, and halving one roughly halves the
// result: volume 64 with the rest at 127 gives 64. A fade may take the volume below zero, which
// counts as silence here.
void computeVolume(Voice& v) {
    int64_t out = int64_t(v.level) * (v.envlevel >> 16) * (v.volume >> 16) * gSnd.master / 2048383;
    if (out < 0) out = 0;
    if (v.vlfo && v.vlfolen) out = int64_t(v.vlfo[v.vlfophase]) * out / 127;
    // Volume may be set above 127, so the product can be too large; the clamp also keeps the index
    // into volcurve within 0..127.
    out = std::clamp<int64_t>(out, 0, 127);
    if (v.volcurve) out = v.volcurve[out] & 0x7F;
    v.outvolume = uint8_t(out);
}

// A pitchfactor of 0 means the pitch must be worked out again; otherwise the stored one is reused
// and just the scale is applied.
void computeRate(Voice& v) {
    if (v.pitchfactor == 0) {
        int32_t cents = v.basepitch;
        if (v.bendrange) {
            const int c = v.pitchcurve ? (v.pitchcurve[v.pitchcontrol & 0x7F] & 0x7F) : v.pitchcontrol;
            // Control value 64 is no bend. With a bendrange of 200 cents, 0 gives -200 and 127
            // gives (63 * 200) >> 6 = 196.
            cents += ((c - 64) * v.bendrange) >> 6;
        }
        if (v.plfo && v.plfolen) cents += ((v.plfo[v.plfophase] - 64) * v.plfodepth) >> 6;
        v.pitchfactor = centsToFactor(cents);
    }
    // Both factors use 4096 for unchanged, so the shift by 12 takes one of them out: a scale of
    // 8192 with a pitch of 6144 gives 12288.
    v.ratefactor = uint32_t((uint64_t(v.pitchscale) * v.pitchfactor) >> 12);
}

// Reads v.ops to pick the master level, so ops must be set before the call. Three values of 127
// give 2048383 >> 6 = 32005, which still fits the 16-bit result.
void computeSend(Voice& v, int unit) {
    const bool hardware = v.ops == &gHardwareOps;
    const int enable = gSnd.units[hardware ? 1 : 0].level;
    v.computedsend[unit] = int16_t((enable * v.effectsend[unit] * v.regionsend) >> 6);
}

void applyVolume(int first) {
    Voice& v = gSnd.voices[first];
    if (v.ops && v.ops->volume) v.ops->volume(first);
}

void applySend(int first, int unit) {
    Voice& v = gSnd.voices[first];
    if (v.ops && v.ops->effectsend) v.ops->effectsend(first, unit);
}

// Does not free the voice itself. What the output does with it shows in v.state, which is why
// allocateVoices looks at the state again after stopping.
void stopSound(int first) {
    Voice& v = gSnd.voices[first];
    if (v.ops && v.ops->stop) v.ops->stop(first);
}

// Releases a voice, but keeps a group's leader as long as other regions play, since its handle
// stands for the whole sound. With leader A and regions B and C: A ends and goes to state 2, B
// ends and is freed with a count of 3, C ends with a count of 2 and frees A along with itself.
void voiceFinished(int index) {
    Voice& v = gSnd.voices[index];
    if (v.state == 0) return;
    if (v.group == 0 || v.handle < 0) {
        freeVoice(v);
        return;
    }
    int count = 0;
    Voice* leader = nullptr;
    for (int j = 0; j < gSnd.voiceCount; ++j) {
        Voice& w = gSnd.voices[j];
        // The count includes v itself and a waiting leader, but not the extra channels, whose
        // handle is -1.
        if (w.group != v.group || w.state == 0 || w.handle < 0) continue;
        ++count;
        if (w.leader) leader = &w;
    }
    if (count <= 1) {
        freeVoice(v);
        return;
    }
    if (leader && leader->state == 2 && leader != &v && count == 2) {
        freeVoice(v);
        freeVoice(*leader);
        return;
    }
    // The leader ended first and other regions remain, so it is parked rather than freed.
    if (v.leader && v.state == 1) {
        v.state = 2;
        return;
    }
    freeVoice(v);
}

// Compares a configured class a with the wanted bits b and returns the bits agreed on, or 0 for no
// match. In each group, no bits in b means anything a offers will do. With a = 0x64 and b = 0x20
// the kind group gives 0x04 and the sound group 0x20, so 0x24 goes on to the later tests.
int32_t classMatch(uint16_t a, uint16_t b, int channels) {
    uint16_t result;
    if (b & kKindMask) {
        result = b & a & kKindMask;
        if (!result) return 0;
    } else {
        result = a & kKindMask;
    }
    if (!(b & kSoundMask))
        result |= a & kSoundMask;
    else if (b & a & kSoundMask)
        result |= b & a & kSoundMask;
    else
        return 0;
    if (a & SNDCLASS_HARDWARE) {
        if (!(b & kBufferMask))
            result |= a & kBufferMask;
        else if (b & a & kBufferMask)
            result |= b & a & kBufferMask;
        else
            return 0;
    }
    // A result carrying the mono bit is refused for a sound of more than one channel.
    if (result && (channels == 1 || !(result & SNDCLASS_MONO))) return result;
    return 0;
}

// Finds count voices in start..end-1, free ones first and then ones to steal. Nothing is stopped
// until enough have been found, so a request that fails here leaves playing sounds alone.
int32_t allocateVoices(int start, int end, int count, int priority) {
    // Steps of 256 leave the low byte clear for the voice index that is merged in when the handle
    // is made.
    gSnd.serial += 256;
    if (gSnd.serial < 0) gSnd.serial = 0;
    if (count < 1 || count > 4 || start >= end) return SNDERR_NOFREE;
    int taken[4];
    int n = 0;
    auto isTaken = [&](int i) { return std::find(taken, taken + n, i) != taken + n; };
    while (n < count) {
        int best = -1;
        for (int i = start; i < end; ++i) {
            const Voice& v = gSnd.voices[i];
            if (v.state != 0 || isTaken(i)) continue;
            // The lowest age is the voice freed longest ago.
            if (best < 0 || v.age < gSnd.voices[best].age) best = i;
        }
        if (best < 0) break;
        taken[n++] = best;
    }
    while (n < count) {
        int best = -1;
        for (int i = start; i < end; ++i) {
            const Voice& v = gSnd.voices[i];
            // By now the free voices are all taken, so what remains is in use. Priorities above
            // 100 cannot be stolen; streams are allocated at 101 for this reason.
            if (isTaken(i) || v.priority > 100) continue;
            if (!(v.priority < priority || (gSnd.config.stealequal && v.priority == priority))) continue;
            const Voice* b = best < 0 ? nullptr : &gSnd.voices[best];
            // The lowest priority goes first, and among equals the one started earliest.
            if (!b || v.priority < b->priority || (v.priority == b->priority && v.age < b->age)) best = i;
        }
        if (best < 0) break;
        taken[n++] = best;
    }
    if (n < count) return SNDERR_NOFREE;
    // At most four: sorted by insertion (the optimiser takes std::sort's
    // 16-element threshold for a read past this array).
    for (int k = 1; k < n; ++k)
        for (int j = k; j > 0 && taken[j - 1] > taken[j]; --j) std::swap(taken[j - 1], taken[j]);
    for (int k = 0; k < n; ++k) {
        Voice& v = gSnd.voices[taken[k]];
        // Stopping one sound can free several of the voices on the list, so an earlier round may
        // already have emptied this one.
        if (v.state == 0) continue;
        // An extra channel has no handle of its own; the one of its first voice leads to the whole
        // sound, which has to stop as a unit.
        const int32_t h = v.handle >= 0 ? v.handle : (v.first >= 0 ? gSnd.voices[v.first].handle : -1);
        if (validHandle(h)) walkSound(h & 0xFF, [](int f) { stopSound(f); });
        if (v.state != 0) {
            // A finished leader, or a voice its sound no longer reaches.
            if (v.state == 2) {
                const uint8_t group = v.group;
                for (int j = 0; j < gSnd.voiceCount; ++j)
                    if (gSnd.voices[j].group == group && gSnd.voices[j].state == 1 && gSnd.voices[j].handle >= 0)
                        stopSound(j);
            }
            if (v.state == 1) stopSound(taken[k]);
            freeVoice(v);
        }
    }
    // After the sort this is the lowest index, and the channel list follows in rising order.
    const int first = taken[0];
    for (int k = 0; k < n; ++k) {
        Voice& v = gSnd.voices[taken[k]];
        v.state = 1;
        v.age = gSnd.tick;
        v.priority = uint8_t(std::min(priority, 255));
        v.group = 0;
        v.leader = 0;
        v.channel[0] = v.channel[1] = v.channel[2] = v.channel[3] = -1;
        // The first voice holds the handle and the channel list; the others just point back to it
        // through first.
        if (k == 0) {
            v.handle = first | gSnd.serial;
            v.first = -1;
            v.channel[0] = int16_t(first);
        } else {
            v.handle = -1;
            v.first = int16_t(first);
            gSnd.voices[first].channel[k] = int16_t(taken[k]);
        }
    }
    return first;
}

// Tries the configured classes in order and returns the handle from the first one that matches,
// has voices and starts. A stream (stream >= 0) takes just the format and routing from the region
// and plays at full level with the built-in envelope.
int32_t startRegionVoices(const Region& r, const SNDPARAMS& p, int32_t detune, int bank, int sample, int stream) {
    const SNDCONFIG& c = gSnd.config;
    const int soft = c.softvoices;
    const int all = gSnd.voiceCount;
    const bool isStream = stream >= 0;
    // When a class had voices but its output would not start, that is the
    // error the caller hears of, not "no voice".
    int32_t failure = SNDERR_NOFREE;
    for (int k = 0; k < c.classcount; ++k) {
        const uint16_t a = c.classes[k];
        const int32_t flags = classMatch(a, r.classflags, r.channels);
        if (!flags) continue;
        const bool hardware = (a & SNDCLASS_HARDWARE) != 0;
        // Software voices occupy the indexes below softvoices and hardware voices the rest.
        const int start = hardware ? soft : 0;
        const int end = hardware ? all : soft;
        const int first = allocateVoices(start, end, r.channels, isStream ? 101 : r.priority);
        if (first < 0) continue;

        // Sound-wide values, drawn once.
        int16_t panangle = 0;
        int32_t basepitch = 0;
        int level = 127;
        if (!isStream) {
            panangle = panToAngle(std::clamp(r.pan + randomOffset(r.panrange), 0, 127));
            // In cents: note 72 on a region with root key 60 adds 1200, which centsToFactor turns
            // into 8192, double rate.
            basepitch = r.finepitch + (int32_t(p.note) - r.rootkey) * 100 + detune;
            if (r.pitchrange) basepitch += randomOffset(r.pitchrange);
            // Velocity scales the region's level: 100 at velocity 64 becomes 6400 / 127 = 50.
            level = std::clamp(r.volume + randomOffset(r.volrange), 0, 127) * p.velocity / 127;
        }
        uint8_t vphase = 0, pphase = 0;
        if (!isStream) {
            // The phase is drawn before the channel loop so that the channels of one sound stay in
            // step. The length test guards the remainder against zero.
            if (r.vlforandom && r.vlfolen) vphase = uint8_t(RAND6_next(&gSnd.random) % r.vlfolen);
            if (r.plforandom && r.plfolen) pphase = uint8_t(RAND6_next(&gSnd.random) % r.plfolen);
        }
        const Voice& head = gSnd.voices[first];
        int16_t list[4];
        memcpy(list, head.channel, sizeof list);
        for (int ch = 0; ch < r.channels; ++ch) {
            Voice& v = gSnd.voices[list[ch]];
            v.sample = int16_t(sample);
            v.bank = int16_t(bank);
            v.stream = int8_t(stream);
            v.samplecount = isStream ? 0 : r.samplecount;
            v.loopend = isStream ? -1 : r.loopend;
            v.loopstart = isStream ? -1 : r.loopstart;
            v.panangle = panangle;
            // The sum wraps at 16 bits, so an angle past the end of the range comes round from the
            // other side.
            v.azimuth = uint16_t(p.azimuth + panangle);
            v.elevation = p.elevation;
            v.rate = r.rate;
            v.codec = r.codec;
            v.channels = r.channels;
            v.classflags = uint16_t(flags);
            v.fadestep = 0;
            v.fadetarget = 0;
            v.volume = int32_t(p.volume) << 16;
            v.level = uint8_t(level);
            v.segcount = isStream ? 1 : std::max<uint8_t>(1, r.segcount);
            v.segment = 0;
            v.envelope = isStream ? nullptr : r.envelope;
            v.envlevel = (isStream ? 127 : std::min<int>(r.startlevel, 127)) << 16;
            // Must follow the lines that set envelope, segment and envlevel, because the step is
            // computed from all three.
            loadSegment(v);
            v.volcurve = isStream ? nullptr : r.volcurve;
            v.pitchcurve = isStream ? nullptr : r.pitchcurve;
            v.vlfo = isStream ? nullptr : r.vlfo;
            v.plfo = isStream ? nullptr : r.plfo;
            v.vlfolen = isStream ? 0 : r.vlfolen;
            v.plfolen = isStream ? 0 : r.plfolen;
            v.vlfophase = vphase;
            v.plfophase = pphase;
            v.plfodepth = isStream ? 0 : r.plfodepth;
            v.pitchcontrol = p.pitchcontrol;
            // Turned into hundredths, as computeRate adds the bend to a value in cents.
            v.bendrange = int16_t(r.bendrange * 100);
            v.basepitch = basepitch;
            // Forces computeRate to work out the pitch rather than use what the voice's previous
            // sound left.
            v.pitchfactor = 0;
            v.pitchscale = p.pitchscale;
            v.speed = p.speed;
            v.drylevel = p.drylevel;
            v.effectsend[0] = p.effectsend;
            v.regionsend = r.effectsend;
            v.lowpass = p.lowpass;
            v.highpass = p.highpass;
            v.chanazimuth[0] = r.azimuth[0];
            v.chanazimuth[1] = r.azimuth[1];
            v.chanazimuth[2] = r.azimuth[2];
            v.chanazimuth[3] = r.azimuth[3];
            v.ops = hardware ? &gHardwareOps : &gSoftwareOps;
            v.hw = nullptr;
        }
        Voice& v = gSnd.voices[first];
        computeSend(v, 0);
        computeVolume(v);
        computeRate(v);
        // The voice must be built before the settings below are handed to it, and it is started
        // after them so that it begins with the right rate, volume and direction.
        int32_t rc = v.ops->build(first, &r);
        if (rc >= 0) {
            v.ops->rate(first, limitedRate(v));
            v.ops->volume(first);
            v.ops->direction(first);
            v.ops->lowpass(first, v.lowpass);
            v.ops->highpass(first, v.highpass);
            v.ops->speed(first, v.speed);
            if (hardware) v.ops->buffering(first, 100);
            rc = v.ops->play(first);
            if (rc >= 0) {
                v.ops->effectsend(first, 0);
                return v.handle;
            }
            v.ops->stop(first);
        }
        failure = rc;
        // The output may have released some voices already, so only those still in use are freed.
        // The loop then moves on to the next class.
        for (int ch = 0; ch < r.channels; ++ch)
            if (list[ch] >= 0 && gSnd.voices[list[ch]].state != 0) freeVoice(gSnd.voices[list[ch]]);
    }
    return failure;
}

// Advances each playing region by one tick; the extra channels are skipped because their first
// voice stands for them. It takes no lock, so the caller must hold it, as SNDTEST_tick does.
void SND_tick() {
    ++gSnd.tick;
    void (*hooks[kMaxHooks])();
    const int n = gSnd.tickHookCount;
    // The hooks run from a copy, so one that adds or removes hooks does not change the list being
    // walked.
    memcpy(hooks, gSnd.tickHooks, sizeof hooks);
    for (int i = 0; i < n; ++i)
        if (hooks[i]) hooks[i]();
    for (int i = 0; i < gSnd.voiceCount; ++i) {
        Voice& v = gSnd.voices[i];
        if (v.state != 1 || v.handle < 0) continue;
        bool changed = false;
        if (v.plfo && v.plfolen) {
            v.plfophase = uint8_t((v.plfophase + 1) % v.plfolen);
            // The LFO moved, so the stored pitch is stale.
            v.pitchfactor = 0;
            applyRate(i);
        }
        if (v.vlfo && v.vlfolen) {
            v.vlfophase = uint8_t((v.vlfophase + 1) % v.vlfolen);
            changed = true;
        }
        if (v.fadestep) {
            v.volume += v.fadestep;
            // The step rarely divides evenly, so passing the target counts as reaching it, and the
            // volume is then set to it exactly.
            if ((v.fadestep > 0 && v.volume >= v.fadetarget) || (v.fadestep < 0 && v.volume <= v.fadetarget)) {
                v.volume = v.fadetarget;
                v.fadestep = 0;
            }
            // A fade to a negative volume ends the sound, while a fade to 0 leaves it running in
            // silence. The voice may be gone after the stop, so nothing more is done with it in
            // this tick.
            if (v.volume < 0) {
                stopSound(i);
                continue;
            }
            changed = true;
        }
        const int32_t before = v.envticks;
        --v.envticks;
        if (v.envstep) {
            v.envlevel += v.envstep;
            changed = true;
        }
        // The count before the decrement was 1, so this was the segment's last tick. Its step has
        // already been added, and a segment of n ticks thus gets n steps before the next one is
        // loaded.
        if (before == 1) {
            // Running out of the last segment ends the sound, even if sample data remains.
            if (v.segment + 1 >= v.segcount) {
                stopSound(i);
                continue;
            }
            ++v.segment;
            loadSegment(v);
        }
        // Done once after the LFO, fade and envelope have all moved, so the output gets a single
        // volume per tick.
        if (changed) {
            computeVolume(v);
            applyVolume(i);
        }
    }
}

}  // namespace snd

using namespace snd;

// Fills in neutral values: 4096 leaves pitch and speed unchanged, pitch control 64 is the centre,
// and the fields not named here, such as the direction, are zero.
int32_t SND_initparams(SNDPARAMS* p) {
    if (!p) return SNDERR_BADHANDLE;
    memset(p, 0, sizeof *p);
    p->volume = 127;
    p->pitchcontrol = 64;
    p->note = 60;
    p->velocity = 127;
    p->drylevel = 127;
    p->effectsend = 127;
    p->pitchscale = 4096;
    p->speed = 4096;
    p->reserved16 = 4096;
    p->reserved18 = 0;
    p->lowpass = 0xFFFF;
    p->highpass = 0;
    return 0;
}

// Stops all the playing regions behind the handle and returns the voice index, not 0. The handle
// is checked under the lock, so that the tick cannot free the voice between the check and the
// walk.
int32_t SND_stop(int32_t handle) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    if (!validHandle(handle)) return SNDERR_BADHANDLE;
    walkSound(handle & 0xFF, [](int f) { stopSound(f); });
    return handle & 0xFF;
}

int32_t SND_stopall() {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    for (int i = 0; i < gSnd.voiceCount; ++i) {
        Voice& v = gSnd.voices[i];
        if (v.state == 1 && v.handle >= 0) stopSound(i);
    }
    // The first pass goes through the output; this one clears whatever is still marked, such as
    // leaders waiting in state 2.
    for (int i = 0; i < gSnd.voiceCount; ++i)
        if (gSnd.voices[i].state != 0) freeVoice(gSnd.voices[i]);
    return 0;
}

int32_t SND_setvolume(int32_t handle, int32_t volume) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    if (!validHandle(handle)) return SNDERR_BADHANDLE;
    // The volume is kept as 16.16: what does not fit is clamped, as a fade's target is.
    volume = std::clamp(volume, 0, 32767);
    if ((gSnd.voices[handle & 0xFF].volume >> 16) == volume) return 0;
    walkSound(handle & 0xFF, [volume](int f) {
        Voice& v = gSnd.voices[f];
        // Ends a running fade, which would otherwise move the volume away again on the next tick.
        v.fadestep = 0;
        v.volume = volume << 16;
        computeVolume(v);
        applyVolume(f);
        if (v.effectsend[0]) {
            computeSend(v, 0);
            applySend(f, 0);
        }
    });
    return handle & 0xFF;
}

// Reports the whole part for the handle's own voice, so during a fade it gives the value reached
// so far.
int32_t SND_getvolume(int32_t handle) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    if (!validHandle(handle)) return SNDERR_BADHANDLE;
    return gSnd.voices[handle & 0xFF].volume >> 16;
}

// Volume may be negative here, unlike in SND_setvolume: SND_tick stops the sound once the fade
// goes below zero.
int32_t SND_fade(int32_t handle, int32_t ticks, int32_t volume) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    if (!validHandle(handle)) return SNDERR_BADHANDLE;
    if (ticks < 1) ticks = 1;
    const int32_t target = int32_t(std::clamp(volume, -32768, 32767)) * 65536;
    walkSound(handle & 0xFF, [ticks, target](int f) {
        Voice& v = gSnd.voices[f];
        v.fadetarget = target;
        // Truncated toward zero, so a fade can need one tick more: 127 to 0 in 100 ticks steps by
        // -83230, which leaves 72 of 8323072 after 100 ticks, and the next tick lands on the
        // target.
        v.fadestep = int32_t((int64_t(target) - v.volume) / ticks);
        // A difference smaller than ticks rounds to 0, which SND_tick reads as no fade at all; a
        // step of one unit keeps it moving.
        if (v.fadestep == 0 && target != v.volume) v.fadestep = target > v.volume ? 1 : -1;
    });
    return handle & 0xFF;
}

// 4096 is the normal rate and the upper limit is just under 16 times that. The stored pitchfactor
// stays valid, since the scale is multiplied in afterwards.
int32_t SND_setratescale(int32_t handle, int32_t scale) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    if (!validHandle(handle)) return SNDERR_BADHANDLE;
    scale = std::clamp(scale, 0, 0xFFFF);
    if (gSnd.voices[handle & 0xFF].pitchscale == uint32_t(scale)) return 0;
    walkSound(handle & 0xFF, [scale](int f) {
        gSnd.voices[f].pitchscale = uint32_t(scale);
        applyRate(f);
    });
    return handle & 0xFF;
}

int32_t SND_setpitchcontrol(int32_t handle, int32_t value) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    if (!validHandle(handle)) return SNDERR_BADHANDLE;
    const Voice& head = gSnd.voices[handle & 0xFF];
    value = std::clamp(value, 0, 127);
    // Without a bend range computeRate ignores the control, so there is nothing to update.
    if (head.pitchcontrol == value || head.bendrange == 0) return 0;
    walkSound(handle & 0xFF, [value](int f) {
        Voice& v = gSnd.voices[f];
        v.pitchcontrol = uint8_t(value);
        v.pitchfactor = 0;
        applyRate(f);
    });
    return handle & 0xFF;
}

// Azimuth wraps at 16 bits while elevation is clamped. Each region adds its own panangle, so the
// regions keep their places relative to one another.
int32_t SND_setdirection(int32_t handle, int32_t azimuth, int32_t elevation) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    if (!validHandle(handle)) return SNDERR_BADHANDLE;
    elevation = std::clamp(elevation, -0x4000, 0x3FFF);
    walkSound(handle & 0xFF, [azimuth, elevation](int f) {
        Voice& v = gSnd.voices[f];
        v.elevation = int16_t(elevation);
        v.azimuth = uint16_t(azimuth + v.panangle);
        // Starts at 1 because channel 0 is the first voice itself. The other channels must be
        // updated before the output is told, as it gets one call for the whole region.
        for (int c = 1; c < v.channels; ++c)
            if (v.channel[c] >= 0) {
                gSnd.voices[v.channel[c]].elevation = v.elevation;
                gSnd.voices[v.channel[c]].azimuth = v.azimuth;
            }
        if (v.ops && v.ops->direction) v.ops->direction(f);
    });
    return handle & 0xFF;
}

int32_t SND_seteffectlevel(int32_t handle, int32_t unit, int32_t level) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    // Unit 0 is the one accepted; another unit gives the same error as a bad handle.
    if (!validHandle(handle) || unit != 0) return SNDERR_BADHANDLE;
    walkSound(handle & 0xFF, [level](int f) {
        Voice& v = gSnd.voices[f];
        v.effectsend[0] = uint8_t(std::clamp(level, 0, 127));
        computeSend(v, 0);
        applySend(f, 0);
    });
    return handle & 0xFF;
}

// A handle that was never valid also counts as finished. A group whose leader has ended does not,
// until its last region is done.
int32_t SND_isfinished(int32_t handle) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    return validHandle(handle) ? 0 : 1;
}

// Gives hundredths of a second for the region with the longest time left. Regions with a loop
// start above 0 or no usable position are left out, and if that leaves none, longest is still -1
// and the call reports that it does not apply.
int32_t SND_timeleft(int32_t handle) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    if (!validHandle(handle)) return SNDERR_BADHANDLE;
    int64_t longest = -1;
    walkSound(handle & 0xFF, [&longest](int f) {
        const Voice& v = gSnd.voices[f];
        if (v.loopstart > 0 || !v.ops || !v.ops->position) return;
        const int32_t pos = v.ops->position(f);
        if (pos < 0) return;
        // At 16 or less of 4096 the sound is all but standing still, so the largest value is
        // returned instead of dividing by a tiny rate.
        if (v.ratefactor <= 16) {
            longest = 0x7FFFFFFF;
            return;
        }
        const int64_t left = std::max<int64_t>(0, int64_t(v.samplecount) - pos);
        // Samples per second at the current rate and speed.
        const double perSecond = double(v.rate) * v.ratefactor / 4096.0 * (v.speed ? v.speed : 4096) / 4096.0;
        // With 88200 samples left at rate 44100 and ratefactor 8192, perSecond is 88200 and the
        // answer is 100, one second.
        const int64_t t = perSecond > 0 ? int64_t(double(left) * 100.0 / perSecond) : 0x7FFFFFFF;
        longest = std::max(longest, std::min<int64_t>(t, 0x7FFFFFFF));
    });
    return longest < 0 ? SNDERR_NOTAPPLICABLE : int32_t(longest);
}

int32_t SND_addeffect(int32_t handle, const SNDEFFECT* effect) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    // The descriptor can be checked without the lock, as it involves no voice. A node must be at
    // least as large as SNDNODE.
    if (!effect || effect->nodesize < sizeof(SNDNODE) || !effect->process) return SNDERR_BADHANDLE;
    LockGuard g;
    if (!validHandle(handle)) return SNDERR_BADHANDLE;
    // The effect is offered to each playing region in turn; an output without effect support is
    // passed over and the call still succeeds.
    walkSound(handle & 0xFF, [effect](int f) {
        Voice& v = gSnd.voices[f];
        if (v.ops && v.ops->addeffect) v.ops->addeffect(f, effect);
    });
    return handle & 0xFF;
}

int32_t SND_removeeffect(int32_t handle, int32_t key) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    if (!validHandle(handle)) return SNDERR_BADHANDLE;
    walkSound(handle & 0xFF, [key](int f) {
        Voice& v = gSnd.voices[f];
        if (v.ops && v.ops->removeeffect) v.ops->removeeffect(f, key);
    });
    return handle & 0xFF;
}

// ---- Test seam ---------------------------------------------------------------------------

uint32_t SNDTEST_centstofactor(int32_t cents) { return centsToFactor(cents); }
int32_t SNDTEST_classmatch(uint16_t configured, uint16_t wanted, int channels) {
    return classMatch(configured, wanted, channels);
}
// Returns the 0..127 level that computeVolume last stored, or -1 for a handle that is no longer
// valid.
int32_t SNDTEST_outvolume(int32_t handle) {
    LockGuard g;
    if (!validHandle(handle)) return -1;
    return gSnd.voices[handle & 0xFF].outvolume;
}
// Takes a voice index rather than a handle, so free voices and waiting leaders can be looked at
// too.
int32_t SNDTEST_voicestate(int32_t voice) {
    LockGuard g;
    if (!gSnd.voices || voice < 0 || voice >= gSnd.voiceCount) return -1;
    return gSnd.voices[voice].state;
}
int32_t SNDTEST_ratefactor(int32_t handle) {
    LockGuard g;
    if (!validHandle(handle)) return -1;
    return int32_t(gSnd.voices[handle & 0xFF].ratefactor);
}
void SNDTEST_tick() {
    LockGuard g;
    SND_tick();
}
