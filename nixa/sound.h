// The sound engine: sampled sounds from banks and streamed audio, mixed in
// software (or handed to hardware 3D buffers) and played through the
// DirectSound-shaped output on its own mixer thread.
//
// Every public operation returns an integer, negative on failure (the
// SNDERR_* codes). Calls that touch voices or streams are bracketed by
// SND_lock and SND_unlock: the mixer thread holds the same lock for each
// whole mixing pass.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int32_t {
    SNDERR_DEVICE = -1,         // a DirectSound call failed, or a file could not be queued
    SNDERR_NOTAPPLICABLE = -7,  // wrong voice kind, unknown time, too many channels
    SNDERR_BADHANDLE = -8,      // bad or stale handle, slot or sample; refused bank data
    SNDERR_NOFREE = -9,         // no voice, bank slot or stream slot free
    SNDERR_NOTOPEN = -10,       // the engine is not open, or there is no sound driver
    SNDERR_STREAMFULL = -13,    // no free stream item, or the block queue is full
    SNDERR_NOTOPENCLOSE = -14,  // close while not open
    SNDERR_UNSUPPORTED = -15,   // not supported for this sound
    SNDERR_BUSY = -18,          // device allocated elsewhere, slot being registered, capture open
};

// Voice class bits (configuration, bank regions, voices).
enum : uint16_t {
    SNDCLASS_PRELOADED = 0x01,  // with 0x10: the sample is decoded into a static hardware buffer
    SNDCLASS_FED = 0x02,        // with 0x10: a hardware ring fed by the engine's decoders
    SNDCLASS_SOFTWARE = 0x04,
    SNDCLASS_HARDWARE = 0x10,
    SNDCLASS_KIND20 = 0x20,
    SNDCLASS_KIND40 = 0x40,
    SNDCLASS_MONO = 0x80,       // only single-channel samples
};

// The engine configuration, exchanged whole with the caller.
struct SNDCONFIG {
    // Capabilities, filled by the first SND_getconfig.
    uint16_t minrate;
    uint16_t maxrate;
    uint8_t minchannels;
    uint8_t maxchannels;
    uint8_t maxsoftvoices;
    uint8_t reserved0[3];
    uint8_t maxhardvoices;
    uint8_t reserved1;
    uint8_t eaxavailable;
    uint8_t reserved2[6];
    uint8_t deviceclasscount;
    uint16_t deviceclasses[6];
    // The settable part, taken by SND_setconfig.
    uint8_t reserved3[4];
    uint32_t seed;
    uint16_t bankslots;
    uint16_t rate;
    uint8_t reserved4[2];
    uint8_t softvoices;
    uint8_t reserved5[2];
    uint8_t hardvoices;
    uint8_t reserved6[2];
    uint8_t mixperiod;  // milliseconds between mixing passes
    uint8_t reserved7[7];
    uint8_t stealequal;
    uint8_t usesse;
    uint8_t eaxwanted;
    uint8_t reserved8;
    uint8_t speakerbuffers;
    uint8_t resamplequality;  // 50 and up: cubic resampling
    uint8_t reserved9[5];
    uint8_t streamslots;
    uint8_t outchannels;
    uint8_t reserved10[3];
    uint8_t marker;  // set to 90 by the first SND_getconfig, read by nothing
    uint8_t classcount;
    uint8_t reserved11[2];
    uint16_t classes[20];  // in order of preference
    uint16_t speakerazimuths[4][4];  // mixed output, row n-1 for n channels
    uint16_t bufferazimuths[4][4];   // speaker-buffer mode
    uint8_t trailing[24];
};
static_assert(sizeof(SNDCONFIG) == 208, "configuration record is 208 bytes");
static_assert(offsetof(SNDCONFIG, reserved3) == 32, "settable part starts at 32");
static_assert(offsetof(SNDCONFIG, classes) == 80, "class list at 80");

// Play parameters (24 bytes), defaults from SND_initparams.
struct SNDPARAMS {
    uint8_t volume;        // 0..127
    uint8_t pitchcontrol;  // 64 = no bend
    uint8_t note;
    uint8_t velocity;
    uint8_t drylevel;
    uint8_t effectsend;
    uint8_t reserved[2];
    uint16_t azimuth;      // 1/65536 turn clockwise from the front
    int16_t elevation;
    uint16_t pitchscale;   // 4096 = unchanged
    uint16_t speed;        // 4096 = unchanged
    uint16_t reserved16;
    uint16_t reserved18;
    uint16_t lowpass;      // Hz; half the rate or more: none
    uint16_t highpass;     // Hz; 0: none
};
static_assert(sizeof(SNDPARAMS) == 24, "play parameters are 24 bytes");

// A processing node of a voice channel's chain. Every node starts with this
// header; the node's own state follows it.
struct SNDNODE;
// Produces `count` samples into dst, pulling its input from node->up; a
// positive result while data continues, 0 when nothing is available yet, a
// negative one at the end of the data.
using SndProcessFn = int32_t (*)(SNDNODE* node, int32_t count, float* dst, float* scratch, int32_t key);
using SndReleaseFn = void (*)(SNDNODE* node);
struct SNDNODE {
    SndProcessFn process;
    SndReleaseFn release;
    SNDNODE* up;
    SNDNODE* up2;
    SNDNODE* down;
    SNDNODE* down2;
    uint16_t key;       // order in the chain: lower keys are nearer the output
    uint8_t sourcekey;  // passed upstream (the channel index for decoders)
    uint8_t visited;
};

// A caller-defined processing node (SND_addeffect, streams).
struct SNDEFFECT {
    void* user;
    uint32_t nodesize;  // bytes, at least sizeof(SNDNODE)
    uint16_t key;
    uint8_t reserved[2];
    void (*init)(SNDNODE* node, void* user, int32_t channel);
    SndProcessFn process;
    SndReleaseFn release;
};

// A sample's or stream item's format word.
struct SNDFORMAT {
    uint16_t rate;
    uint8_t channels;
    uint8_t codec;
};
static_assert(sizeof(SNDFORMAT) == 4, "format word");

// The parsed header of a stream item or bank sample.
struct SNDHEADER {
    uint16_t classflags;  // tag 140, or 161's bits
    uint8_t effectsend;   // tag 19
    uint8_t bendrange;    // tag 10, semitones
    int32_t priority;     // tag 6
    int32_t tag128;
    int16_t azimuth[4];   // tags 156..159
    int32_t dataoffset[4];  // tags 136, 137, 148, 149
    // Copies of the time-stretch data (tags 152..155), in the engine's workspace.
    uint8_t* stretch[4];
    uint32_t stretchlength[4];
};

struct SNDLAYOUT {
    int32_t samplecount;
    const uint8_t* data[4];  // channel data
};

struct SNDSTREAMPOS {
    int32_t items;    // queued items
    int32_t oldest;   // handle of the oldest queued item (the one playing)
    int32_t buffered; // milliseconds
};

struct SNDITEMINFO {
    int32_t state;    // 0 not started, 1 queued, 2 playing, 3 no such item
    int32_t played;   // milliseconds
    int32_t remaining;
    int32_t handed;   // milliseconds handed to the voice, not yet played
};

struct STRMREADER;

// ---- Configuration and lifecycle ------------------------------------------------
int32_t SND_getconfig(SNDCONFIG* config);
int32_t SND_setconfig(const SNDCONFIG* config);
int32_t SND_open(void* workspace, int32_t size);
int32_t SND_close();
int32_t SND_isopen();
int32_t SND_lock();
int32_t SND_unlock();
int32_t SND_startservice();
int32_t SND_servicehooks();
int32_t SND_addtickhook(void (*hook)());
int32_t SND_removetickhook(void (*hook)());
int32_t SND_setmastervolume(int32_t volume);
int32_t SND_outputlatency();
// select: unit number in bits 0-2 (only 0), 0x10 the software unit, 0x80 the
// hardware unit, neither both. Software kinds: 0 off, 1 the description at
// parameter1 (parameter2: its size in bytes; without one it is refused),
// others the built-in reverb. Hardware: kind = environment, parameter1 decay,
// parameter2 damping (-1 keeps either).
int32_t SND_seteffect(int32_t select, int32_t level, int32_t kind, intptr_t parameter1, int32_t parameter2);
int32_t SND_seteffectenable(int32_t select, int32_t level);

// ---- Voices -----------------------------------------------------------------------
int32_t SND_initparams(SNDPARAMS* params);
int32_t SND_play(int32_t bank, int32_t sample, const SNDPARAMS* params);
int32_t SND_stop(int32_t handle);
int32_t SND_stopall();
// volume 0..127 is the sound's own level; values are clamped to 0..32767.
int32_t SND_setvolume(int32_t handle, int32_t volume);
int32_t SND_getvolume(int32_t handle);
int32_t SND_fade(int32_t handle, int32_t ticks, int32_t volume);
int32_t SND_setratescale(int32_t handle, int32_t scale);
int32_t SND_setpitchcontrol(int32_t handle, int32_t value);
int32_t SND_setdirection(int32_t handle, int32_t azimuth, int32_t elevation);
int32_t SND_seteffectlevel(int32_t handle, int32_t unit, int32_t level);
int32_t SND_isfinished(int32_t handle);
int32_t SND_timeleft(int32_t handle);
int32_t SND_addeffect(int32_t handle, const SNDEFFECT* effect);
int32_t SND_removeeffect(int32_t handle, int32_t key);

// ---- Banks --------------------------------------------------------------------------
// size: the bytes the caller holds at bank (the file's size); the bank's own
// header size must fit in them. A bank with bad tables or offsets is refused
// (SNDERR_BADHANDLE, with a warning) and nothing is registered.
int32_t SND_addbank(int32_t* slot, void* bank, uint32_t size);
// The checks SND_addbank makes (header, every region's tags, every channel's
// data inside the bytes) without registering or warning; the reason in why.
bool SND_checkbank(const void* bank, uint32_t size, char* why, size_t whySize);
int32_t SND_unloadbank(int32_t slot);
int32_t SND_banksize(int32_t slot);
int32_t SND_movebank(void* memory, int32_t slot);
int32_t SND_decodesample(int32_t slot, int32_t sample, SNDFORMAT* format, SNDHEADER* header, SNDLAYOUT* layout);

// ---- Streams ------------------------------------------------------------------------
int32_t SND_streamitemsize(int32_t items, int32_t blocks);
int32_t SND_streammemsize(int32_t items, int32_t blocks);
int32_t SND_streamopen(const SNDPARAMS* params, int32_t items, int32_t blocks, void* memory, int32_t size);
int32_t SND_streamcreateexternal(STRMREADER* reader, const SNDPARAMS* params, int32_t items, int32_t blocks,
                                 void* memory, int32_t size);
int32_t SND_streamqueuefile(int32_t stream, int32_t hold, const char* name, int32_t start);
int32_t SND_streamqueueexternal(int32_t stream, int32_t hold, uint32_t request);
int32_t SND_setitemhold(int32_t item, int32_t hold);
// The interactive music's loop word of an item is its hold: -1 keeps the
// stream on the item until released with 0.
int32_t SND_setitemloops(int32_t item, int32_t loops);
int32_t SND_streamstop(int32_t stream);
int32_t SND_streamclose(int32_t stream);
int32_t SND_streamvolume(int32_t stream, int32_t volume);
int32_t SND_streamfade(int32_t stream, int32_t milliseconds, int32_t volume);
int32_t SND_streamratescale(int32_t stream, int32_t scale);
int32_t SND_streamstatus(int32_t stream);
int32_t SND_streamseteffect(int32_t stream, const SNDEFFECT* effect);
int32_t SND_streamremoveeffect(int32_t stream, int32_t key);
// SNDERR_NOFREE while the stream has audio but could get no voice.
int32_t SND_streamposition(int32_t stream, SNDSTREAMPOS* position);
int32_t SND_streamiteminfo(int32_t item, SNDITEMINFO* info);

// ---- Hardware reverb and capture -----------------------------------------------------
int32_t SND_seteaxreverb(int32_t environment, int32_t decay, int32_t damping);
int32_t SND_opencapture(int32_t blockFrames, int32_t bits, int32_t rate);
int32_t SND_readcapture(void* destination);
int32_t SND_closecapture();
