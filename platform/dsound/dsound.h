// The DirectSound-shaped layer the sound engine plays through. Numbers
// (result codes, buffer and status flags, cooperative levels, the wave format
// record) keep their DirectSound values, which the engine's tables are written
// in. Only the operations the engine calls exist. What stands behind the
// buffers (SDL's audio device, or a null device whose clock a test moves) is
// chosen in dsoundext.h.
//
// Objects are reference counted: Create*, Duplicate* and QueryInterface hand
// out a reference that the caller gives back with Release.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

// ---- Result codes ------------------------------------------------------------
#define DS_OK ((HRESULT)0)
// Each failure code has its top bit set, so read as a signed 32-bit number it is negative, while
// DS_OK is zero. The codes starting 0x8878 are DirectSound's own; those starting 0x8000 and 0x8007
// are general COM and Win32 ones.
#define DSERR_GENERIC ((HRESULT)0x80004005)
#define DSERR_UNSUPPORTED ((HRESULT)0x80004001)
#define DSERR_NOINTERFACE ((HRESULT)0x80004002)
#define DSERR_INVALIDPARAM ((HRESULT)0x80070057)
#define DSERR_OUTOFMEMORY ((HRESULT)0x8007000E)
#define DSERR_ALLOCATED ((HRESULT)0x8878000A)
#define DSERR_CONTROLUNAVAIL ((HRESULT)0x8878001E)
#define DSERR_INVALIDCALL ((HRESULT)0x88780032)
#define DSERR_PRIOLEVELNEEDED ((HRESULT)0x88780046)
#define DSERR_BADFORMAT ((HRESULT)0x88780064)
#define DSERR_NODRIVER ((HRESULT)0x88780078)
#define DSERR_BUFFERLOST ((HRESULT)0x88780096)

// ---- Identifiers (this layer's own record, so that it can sit beside the
// input layer's) ------------------------------------------------------------------
struct DSGUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
// A reference, so callers pass the identifier itself and not its address.
typedef const DSGUID& DSREFIID;
// DSGUID has no operator==, so identifiers are compared through this function.
bool IsEqualDSGUID(const DSGUID& a, const DSGUID& b);

// Declared extern because a const object at namespace scope would otherwise be private to each
// source file; one source file must define it.
extern const DSGUID IID_IDirectSound3DBuffer;
extern const DSGUID IID_IKsPropertySet;
// The EAX 1.0 listener and per-buffer reverb property sets.
extern const DSGUID DSPROPSETID_EAX_ReverbProperties;
extern const DSGUID DSPROPSETID_EAXBUFFER_ReverbProperties;

// ---- Formats ------------------------------------------------------------------
#define WAVE_FORMAT_PCM 1
struct WAVEFORMATEX {
    // For PCM, nBlockAlign is nChannels * wBitsPerSample / 8 and nAvgBytesPerSec is nSamplesPerSec
    // * nBlockAlign. 16-bit stereo at 22050 Hz gives 4 and 88200. The fields must agree with one
    // another, since sizes and cursors count bytes, not samples.
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

// ---- Buffers -------------------------------------------------------------------
#define DSBCAPS_PRIMARYBUFFER 0x00000001
// Capability flags are single bits to be combined with |. In DirectSound the CTRL flags are fixed
// at creation: a control not requested here fails later with DSERR_CONTROLUNAVAIL.
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_LOCSOFTWARE 0x00000008
#define DSBCAPS_CTRL3D 0x00000010
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000
#define DSBCAPS_GLOBALFOCUS 0x00008000
#define DSBCAPS_LOCDEFER 0x00040000

#define DSBPLAY_LOOPING 0x00000001
#define DSBPLAY_LOCHARDWARE 0x00000002

// Status bits are numbered apart from the play flags: looping is 1 when passed to Play but 4 when
// read from GetStatus, so the two sets can't be swapped.
#define DSBSTATUS_PLAYING 0x00000001
#define DSBSTATUS_BUFFERLOST 0x00000002
#define DSBSTATUS_LOOPING 0x00000004
#define DSBSTATUS_LOCHARDWARE 0x00000008

// In DirectSound, FROMWRITECURSOR makes Lock ignore its offset argument, and ENTIREBUFFER makes it
// ignore its byte count.
#define DSBLOCK_FROMWRITECURSOR 0x00000001
#define DSBLOCK_ENTIREBUFFER 0x00000002

// Volume is attenuation in hundredths of a decibel, so -10000 is -100 dB and -600 is -6 dB, about
// half the amplitude. Zero is the sample's own level; there is no amplification above it.
#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0
#define DSBFREQUENCY_ORIGINAL 0

#define DSSCL_NORMAL 1
#define DSSCL_PRIORITY 2

#define DS3D_IMMEDIATE 0
#define DS3D_DEFERRED 1

struct DSBUFFERDESC {
    // Set by the caller to sizeof the record. Use sizeof and not a constant, because the pointer
    // at the end makes the size differ between 32-bit and 64-bit builds.
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    // DirectSound wants this null, and dwBufferBytes zero, for a primary buffer; the primary's
    // format is set afterwards with SetFormat.
    WAVEFORMATEX* lpwfxFormat;
};

// ---- Device capabilities --------------------------------------------------------
#define DSCAPS_EMULDRIVER 0x00000020
struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
};

// ---- Property sets ---------------------------------------------------------------
#define KSPROPERTY_SUPPORT_GET 0x00000001
// QuerySupport reports these as a mask, so a property that can be both read and written gives 3.
#define KSPROPERTY_SUPPORT_SET 0x00000002
// EAX 1.0 listener properties (DSPROPSETID_EAX_ReverbProperties).
#define DSPROPERTY_EAX_ALL 0
// Id 0 addresses the whole property record and the higher ids one field each. Ids mean something
// only together with their set: 1 is the environment here but the reverb mix in the buffer set.
#define DSPROPERTY_EAX_ENVIRONMENT 1
#define DSPROPERTY_EAX_VOLUME 2
#define DSPROPERTY_EAX_DECAYTIME 3
#define DSPROPERTY_EAX_DAMPING 4
// EAX 1.0 buffer properties (DSPROPSETID_EAXBUFFER_ReverbProperties).
#define DSPROPERTY_EAXBUFFER_ALL 0
#define DSPROPERTY_EAXBUFFER_REVERBMIX 1

// EAX 1.0 environments.
enum {
    // The order is the numbering, counted from 0: GENERIC is 0, UNDERWATER 22 and PSYCHOTIC 25,
    // which makes COUNT 26. Inserting or moving a name would change the values passed as the
    // environment property.
    EAX_ENVIRONMENT_GENERIC, EAX_ENVIRONMENT_PADDEDCELL, EAX_ENVIRONMENT_ROOM, EAX_ENVIRONMENT_BATHROOM,
    EAX_ENVIRONMENT_LIVINGROOM, EAX_ENVIRONMENT_STONEROOM, EAX_ENVIRONMENT_AUDITORIUM,
    EAX_ENVIRONMENT_CONCERTHALL, EAX_ENVIRONMENT_CAVE, EAX_ENVIRONMENT_ARENA, EAX_ENVIRONMENT_HANGAR,
    EAX_ENVIRONMENT_CARPETEDHALLWAY, EAX_ENVIRONMENT_HALLWAY, EAX_ENVIRONMENT_STONECORRIDOR,
    EAX_ENVIRONMENT_ALLEY, EAX_ENVIRONMENT_FOREST, EAX_ENVIRONMENT_CITY, EAX_ENVIRONMENT_MOUNTAINS,
    EAX_ENVIRONMENT_QUARRY, EAX_ENVIRONMENT_PLAIN, EAX_ENVIRONMENT_PARKINGLOT, EAX_ENVIRONMENT_SEWERPIPE,
    EAX_ENVIRONMENT_UNDERWATER, EAX_ENVIRONMENT_DRUGGED, EAX_ENVIRONMENT_DIZZY, EAX_ENVIRONMENT_PSYCHOTIC,
    EAX_ENVIRONMENT_COUNT
};

// ---- Interfaces -------------------------------------------------------------------
class IDirectSoundBuffer {
public:
    // The pointer stored in out has the type that iid names, so the caller's variable must match
    // it; the void** cast hides a mismatch from the compiler.
    virtual HRESULT QueryInterface(DSREFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Both cursors are byte offsets into the buffer. In DirectSound the stretch from play to write
    // is already committed to the device, so new data belongs at or after the write cursor.
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT GetFrequency(DWORD* frequency) = 0;
    // The buffer is circular, so a range running past the end comes back in two pieces. Locking
    // 300 bytes at offset 900 of a 1000-byte buffer gives 100 bytes at p1 and 200 at p2, the start
    // of the buffer. Without a wrap, the second piece is null with length 0.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags) = 0;
    // Takes the pointers that Lock gave, with the number of bytes actually written to each piece.
    virtual HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    // Called after DSERR_BUFFERLOST. In DirectSound it brings back the memory but not the samples,
    // which must be written again.
    virtual HRESULT Restore() = 0;

protected:
    // Protected, so that delete on an interface pointer won't compile and Release stays the way to
    // give an object up.
    virtual ~IDirectSoundBuffer() = default;
};

class IDirectSound3DBuffer {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;

protected:
    virtual ~IDirectSound3DBuffer() = default;
};

class IKsPropertySet {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT Get(const DSGUID& set, ULONG id, void* instance, ULONG instanceSize, void* data, ULONG size,
                        ULONG* returned) = 0;
    virtual HRESULT Set(const DSGUID& set, ULONG id, void* instance, ULONG instanceSize, void* data, ULONG size) = 0;
    virtual HRESULT QuerySupport(const DSGUID& set, ULONG id, ULONG* support) = 0;

protected:
    virtual ~IKsPropertySet() = default;
};

class IDirectSound {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void* outer) = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    // In DirectSound the duplicate shares the original's sample memory but has its own position,
    // volume and frequency, so writing samples through one changes what both play.
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) = 0;
    virtual HRESULT SetCooperativeLevel(void* window, DWORD level) = 0;

protected:
    virtual ~IDirectSound() = default;
};

// device: null for the default device.
HRESULT DirectSoundCreate(const DSGUID* device, IDirectSound** out, void* outer);

// ---- Capture -------------------------------------------------------------------------
#define DSCBSTART_LOOPING 0x00000001
// As with playback, looping has two values: 1 when passed to Start, 2 when read from GetStatus,
// where 1 means capturing.
#define DSCBSTATUS_CAPTURING 0x00000001
#define DSCBSTATUS_LOOPING 0x00000002

struct DSCBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
};

class IDirectSoundCaptureBuffer {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // In DirectSound, data is complete only up to the read cursor; the bytes between it and the
    // capture cursor are still being filled.
    virtual HRESULT GetCurrentPosition(DWORD* capture, DWORD* read) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags) = 0;
    virtual HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) = 0;
    virtual HRESULT Start(DWORD flags) = 0;
    virtual HRESULT Stop() = 0;

protected:
    virtual ~IDirectSoundCaptureBuffer() = default;
};

class IDirectSoundCapture {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** out, void* outer) = 0;

protected:
    virtual ~IDirectSoundCapture() = default;
};

// DSERR_NODRIVER where there is no capture device.
HRESULT DirectSoundCaptureCreate(const DSGUID* device, IDirectSoundCapture** out, void* outer);
