// The bank table: ".bnk" files loaded whole (from disk or an archive),
// checked, and registered with the sound engine; freed at level and front-end
// end.
#include <cstdio>
#include <cstring>

#include "Source/Audio/AudioModule.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Game_Objects/car/EngineSound.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/sound.h"
#include "platform/littleendian.h"

namespace {


// The reason, with the sample number when there is one.
bool fail(char* why, size_t whyLength, const char* text, long sample = -1) {
    // The caller may pass no buffer and get only the verdict. The result is always false, so a
    // check can return this call directly.
    if (why && whyLength) {
        if (sample >= 0) snprintf(why, whyLength, "%s (sample %ld)", text, sample);
        else snprintf(why, whyLength, "%s", text);
    }
    return false;
}

}  // namespace

// Walks the bank without changing it: a header of 20 bytes with the sample count at byte 6, a
// table of 4-byte offsets, then a tag stream for each sample that must reach its end mark inside
// the bank. The first fault found ends the check and is given as the reason.
bool Audio_CheckBank(const uint8_t* data, int32_t size, char* why, size_t whyLength) {
    if (!data || size < 20) return fail(why, whyLength, "shorter than its header");
    const uint32_t n = le::U16(data + 6);
    // Done in 64 bits so that a huge offset or length in the file cannot wrap round and pass a
    // comparison. Three samples give 32.
    const uint64_t tableEnd = 20 + 4ull * n;
    if (tableEnd > uint64_t(size)) return fail(why, whyLength, "the offset table runs past the end");
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t entry = 20 + 4ull * i;
        const uint32_t off = le::U32(data + entry);
        // A zero offset is an entry without a sample, which is allowed.
        if (off == 0) continue;
        // Offsets count from their own table entry, not from the start of the bank: entry 2 sits
        // at byte 28, so an offset of 100 leads to 28 + 100 + 4 = 132.
        uint64_t at = entry + off + 4;  // 4 bytes before the region stream
        if (at >= uint64_t(size)) return fail(why, whyLength, "a sample lies outside the bank", long(i));
        bool ended = false;
        while (at < uint64_t(size)) {
            const uint8_t tag = data[at++];
            if (tag == 0xFF) {
                ended = true;
                break;
            }
            // These three tags stand alone; any other tag but the end mark is followed by a length
            // and that many bytes.
            if (tag == 0xFC || tag == 0xFD || tag == 0xFE) continue;
            if (at >= uint64_t(size)) break;
            uint64_t length = data[at++];
            // A length byte of 0xFF announces a 4-byte length, high byte first, unlike the
            // little-endian header: 00 00 01 00 means 256.
            if (length == 0xFF) {
                if (at + 4 > uint64_t(size)) break;
                length = uint64_t(data[at]) << 24 | uint64_t(data[at + 1]) << 16 | uint64_t(data[at + 2]) << 8 | data[at + 3];
                at += 4;
            }
            // A tag may end exactly at the bank's end; the loop then stops and the missing end
            // mark is reported below.
            if (at + length > uint64_t(size)) return fail(why, whyLength, "a tag runs past the end", long(i));
            at += length;
        }
        if (!ended) return fail(why, whyLength, "a sample has no end mark", long(i));
    }
    // The engine's own checks (every region's data inside the bank), so a
    // bank it would refuse is said here, as data, never warned of there.
    char engine[160] = "";
    if (!SND_checkbank(data, uint32_t(size), engine, sizeof engine)) return fail(why, whyLength, engine);
    return true;
}

namespace audio {

namespace {

// Whether the memory class has a free block that holds `length` bytes with
// the block's header and alignment (what tells a full class from a file that
// would not read).
bool fitsClass(int32_t length, int32_t memoryFlags) {
    constexpr int64_t kBlockOverhead = 64;
    // Only the pool bits choose the class, as callers mix other flags in (0x400 for banks). The
    // sum is 64-bit so a length near the int32 limit cannot overflow.
    return int64_t(MEM_largestfree(int(uint32_t(memoryFlags) & MEMF_POOLMASK))) >= int64_t(length) + kBlockOverhead;
}

// What the game does without the bank of entry `bank`.
const char* withoutBank(int32_t bank) {
    // The single banks come before the ranges, so one that also lies in a range still gets its own
    // text.
    if (bank == kBankGeneral) return "no race sound effects";
    if (bank == kBankTrack) return "no track sounds";
    if (bank == kBankSiren) return "no sirens";
    if (bank == kBankFrontEnd) return "no menu sounds";
    if (bank == kBankGenericCar) return "no generic car sounds";
    if (bank >= kBankFirstHorn && bank <= kBankPlayer2Horn) return "the generic horn is used, or none";
    if (bank >= kBankFirstOpponent && bank < kBankFrontEnd) return "the generic opponent engine is used, or none";
    return "the bank's sounds are not heard";
}

// Registers a loaded bank in entry `bank`; false (block freed) when the
// bank is damaged or the engine refuses it.
bool registerBank(const char* name, void* memory, int32_t size, int32_t bank) {
    AudioBank& b = gAudio.banks[bank];
    char why[128] = "";
    // Checked before the engine sees it. From here the block belongs to this function: it ends up
    // in the table or is freed.
    if (!Audio_CheckBank(static_cast<const uint8_t*>(memory), size, why, sizeof why)) {
        PRINT_datafault(name, "damaged sound bank (%s); %s", why, withoutBank(bank));
        MEM_free(memory);
        b = AudioBank{-1, 0, nullptr, -1, 0};
        return false;
    }
    int32_t slot = -1;
    {
        SndLock lock;
        if (Snd().AddBank(&slot, memory, uint32_t(size)) < 0) slot = -1;
    }
    if (slot < 0) {
        PRINT_datafault(name, "sound bank refused by the sound engine; %s", withoutBank(bank));
        MEM_free(memory);
        b = AudioBank{-1, 0, nullptr, -1, 0};
        return false;
    }
    // The engine type is not touched on success; LoadCarBanks sets it afterwards for opponent
    // engines.
    b.engineBank = slot;
    b.memory = memory;
    b.size = size;
    return true;
}

}  // namespace

// Returns a block the caller must release with MEM_free, or null with *size at 0. Passing null for
// instead makes a failure silent, as the reverb files do.
void* LoadWholeFile(const char* name, int32_t* size, int32_t memoryFlags, const char* instead) {
    *size = 0;
    int32_t length = 0;
    if (!FileExists(name)) {
        if (instead) PRINT_datafault(name, "missing; %s", instead);
        return nullptr;
    }
    if (!FileQuerySize(name, &length) || length <= 0) {
        if (instead) PRINT_datafault(name, "empty; %s", instead);
        return nullptr;
    }
    int32_t loaded = 0;
    void* memory = FileLoad(name, memoryFlags, &loaded);
    if (!memory || loaded <= 0) {
        if (memory) MEM_free(memory);
        if (instead) {
            // Asked only after the load failed, to choose between the two reports.
            if (fitsClass(length, memoryFlags)) PRINT_datafault(name, "could not be read; %s", instead);
            else PRINT_datafault(name, "no memory for its %d bytes; %s", int(length), instead);
        }
        return nullptr;
    }
    *size = loaded;
    return memory;
}

void FreeAllBanks() {
    {
        SndLock lock;
        // The engine has to let go of the banks before the memory they were registered with is
        // freed.
        Snd().UnloadBank(-1);
    }
    for (AudioBank& b : gAudio.banks) {
        // Opponents that share an engine bank hold a null block here, so each block is freed once,
        // by the entry that loaded it.
        if (b.memory) MEM_free(b.memory);
        b = AudioBank{-1, 0, nullptr, -1, 0};
    }
}

void UnloadEverything() {
    if (!gAudio.soundOpen) return;
    SoundEngine& e = Snd();
    // Takes the master volume down in steps before the voices are cut; skipped while paused.
    if (!gAudio.paused)
        for (int v = 127; v >= 0; --v) e.SetMasterVolume(v);
    {
        SndLock lock;
        // Voices must stop before FreeAllBanks takes away the samples they play.
        e.StopAll();
    }
    FreeAllBanks();
    if (gAudio.reverbInUse) {
        e.SetEffect(0, 0, 0, -1, -1);
        e.SetEffectEnable(0, 0);
    }
    // Undoes the fade above, which left the master volume at 0.
    e.SetMasterVolume(kMasterNormal);
    if (gAudio.car.enginesLoaded) EngineAudio::UnloadAll();
    gAudio.car.enginesLoaded = false;
    FreeReverbFiles();
    gAudio.effectsMuted = false;
    gAudio.musicMuted = false;
}

}  // namespace audio

using namespace audio;

void Audio::LoadBank(const char* path, int32_t bank, int32_t memoryFlags) {
    if (!gAudio.soundOpen || bank < 0 || bank >= kAudioBanks) return;
    char name[320];
    snprintf(name, sizeof name, "%s.bnk", path);
    int32_t size = 0;
    void* memory = LoadWholeFile(name, &size, memoryFlags, withoutBank(bank));
    if (!memory) {
        // A file that would not load keeps the entry's engine type, while a damaged or refused
        // bank resets it to -1 in registerBank.
        gAudio.banks[bank] = AudioBank{-1, 0, nullptr, gAudio.banks[bank].engineType, 0};
        return;
    }
    registerBank(name, memory, size, bank);
}

int32_t Audio::LoadBankFromArchive(const char* archive, const char* member, int32_t bank, int32_t memoryFlags) {
    if (!gAudio.soundOpen || bank < 0 || bank >= kAudioBanks) return 0;
    int32_t size = 0;
    void* memory = LoadFileFromBigArchive(archive, member, memoryFlags, false, &size);
    char name[400];
    snprintf(name, sizeof name, "%s (%s)", archive ? archive : "", member ? member : "");
    if (!memory) {
        // Tells a missing archive from a missing member, so the report names the file that is at
        // fault.
        if (!FileExists(archive)) PRINT_datafault(archive, "missing; %s", withoutBank(bank));
        else PRINT_datafault(name, "missing or empty; %s", withoutBank(bank));
        return 0;
    }
    // The result lets LoadCarBanks fall back to a generic bank.
    return registerBank(name, memory, size, bank) ? 1 : 0;
}

void Audio::FreeFrontEndBank() {
    if (!gAudio.soundOpen) return;
    {
        SndLock lock;
        Snd().UnloadBank(-1);
    }
    AudioBank& fe = gAudio.banks[kBankFrontEnd];
    if (fe.memory) MEM_free(fe.memory);
    fe = AudioBank{-1, 0, nullptr, -1, 0};
}

const AudioBank* Audio::GetBank(int32_t bank) const {
    // A valid index gives an entry even when nothing is loaded there; engineBank is then -1.
    return (bank >= 0 && bank < kAudioBanks) ? &gAudio.banks[bank] : nullptr;
}
