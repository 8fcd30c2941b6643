// Sound items: what a track plays on. A sample item holds a registered sound
// bank and plays one voice per node or beat; a stream item queues the nodes'
// stretches of its file. Every sound-engine call is made under its lock.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Source/Audio/SoundEngine.h"
#include "Source/Audio/Velto/VeltoState.h"
#include "nixa/file.h"
#include "nixa/memory.h"

namespace velto {

// A negative handle marks a free slot, so null covers a number out of range as well as a freed
// item. The functions that take an item number go through this check first.
Item* ItemAt(int32_t item) {
    if (item < 0 || item >= kItems || gVelto.items[item].handle < 0) return nullptr;
    return &gVelto.items[item];
}

// Returns the slot number or a negative error. A streamSize above 0 makes a stream item; otherwise
// the bank comes from bankMemory or, if that is null, from file. The slot counts as free until
// handle is written, so a failed open leaves it reusable.
int32_t ItemCreate(const char* file, const char* name, const SNDPARAMS* params, int32_t depth, int32_t streamSize,
                   void* memory, int32_t size, void* bankMemory) {
    int32_t index = -1;
    for (int32_t i = 0; i < kItems && index < 0; ++i)
        if (gVelto.items[i].handle < 0) index = i;
    if (index < 0) return VELTOERR_TAKEN;
    Item& it = gVelto.items[index];
    SoundEngine& snd = Snd();
    SndLock lock;
    if (params)
        it.params = *params;
    else
        snd.InitParams(&it.params);
    snprintf(it.name, sizeof it.name, "%s", name);
    it.voice = it.request = it.sample = -1;
    it.fadeTarget = -1;
    it.depth = depth;
    if (streamSize > 0) {
        const int32_t stream = snd.StreamOpen(&it.params, depth, streamSize, memory, size);
        if (stream < 0) return stream;
        it.handle = stream;
        it.isBank = 0;
        return index;
    }
    // MEM_size supplies the length, so a caller's block must come from the MEM allocator. Once
    // AddBank succeeds the item owns the block, whoever allocated it, and ItemFree releases it.
    void* bank = bankMemory ? bankMemory : VELTO_loadfile(file);
    if (!bank) return VELTOERR_NODATA;
    int32_t slot = -1;
    const int32_t r = snd.AddBank(&slot, bank, uint32_t(MEM_size(bank)));
    if (r < 0 || slot < 0) {
        if (!bankMemory) MEM_free(bank);  // a caller's block stays the caller's
        return r < 0 ? r : VELTOERR_BANK;
    }
    it.handle = slot;
    it.isBank = 1;
    it.bankMemory = bank;
    return index;
}

void ItemFree(int32_t item) {
    Item* it = ItemAt(item);
    if (!it) return;
    SoundEngine& snd = Snd();
    {
        SndLock lock;
        if (it->isBank) {
            if (it->voice >= 0) snd.Stop(it->voice);
            snd.UnloadBank(it->handle);
        } else {
            snd.StreamClose(it->handle);
        }
    }
    // Freed after UnloadBank, since the engine was given this very block in AddBank.
    if (it->bankMemory) MEM_free(it->bankMemory);
    it->handle = it->voice = it->request = it->sample = it->fadeTarget = -1;
    it->isBank = 0;
    it->savedRate = 0;
    it->bankMemory = nullptr;
    it->name[0] = 0;
}

// Returns a voice number for a bank item or a request number for a stream item, negative on
// failure. Banks ignore loops, file and startAtOnce; streams ignore phase. A negative volume
// leaves the level in params as it is.
int32_t ItemPlay(int32_t item, int32_t loops, const char* file, int32_t start, int32_t volume, int32_t phase,
                 int32_t startAtOnce) {
    Item* it = ItemAt(item);
    if (!it) return VELTOERR_NOTRACK;
    SoundEngine& snd = Snd();
    SndLock lock;
    if (volume >= 0) {
        it->params.volume = uint8_t(std::min(volume, 127));
        if (!it->isBank) snd.StreamVolume(it->handle, it->params.volume);
    }
    if (it->isBank) {
        // A node not divided into beats plays its own sample (phase 0). A
        // damaged bank's node may start anywhere: the sum is held in range
        // and the engine refuses a sample the bank does not have.
        const int64_t wanted = int64_t(start) + std::max<int32_t>(phase, 1) - 1;
        // Phases count from 1: start 10 with phase 3 gives sample 12, while phases 0 and 1 both
        // give 10.
        const int32_t sample = int32_t(std::clamp<int64_t>(wanted, INT32_MIN, INT32_MAX));
        const int32_t voice = snd.Play(it->handle, sample, &it->params);
        // A refused play keeps the former voice and sample together, so ItemPosition still
        // measures a matching pair.
        if (voice >= 0) {
            it->voice = voice;
            it->sample = sample;
        }
        return voice;
    }
    if (startAtOnce) snd.StreamStop(it->handle);
    const int32_t request = snd.StreamQueueFile(it->handle, loops, file, int32_t(uint32_t(start) * 4));
    if (request >= 0) it->request = request;
    return request;
}

int32_t ItemVolume(int32_t item) {
    Item* it = ItemAt(item);
    if (!it) return VELTOERR_NOTRACK;
    SndLock lock;
    if (it->isBank) return it->voice >= 0 ? Snd().GetVolume(it->voice) : it->params.volume;
    return Snd().StreamStatus(it->handle);
}

int32_t ItemSetVolume(int32_t item, int32_t volume) {
    Item* it = ItemAt(item);
    if (!it) return VELTOERR_NOTRACK;
    SoundEngine& snd = Snd();
    SndLock lock;
    // ItemVolume takes SndLock again while this function holds it, so the lock must allow nesting.
    const int32_t now = ItemVolume(item);
    // A bank voice that stands at 40 while fading to 0 is left alone, so a plain volume change
    // does not cut the fade short. Once the level equals the target, the fade counts as over.
    if (it->fadeTarget >= 0 && now != it->fadeTarget) return VELTOERR_NOTRACK;
    it->fadeTarget = -1;
    if (volume < 0) return 0;
    it->params.volume = uint8_t(std::min(volume, 127));
    if (now >= 0 && now != volume) {
        if (it->isBank) {
            if (it->voice >= 0) snd.SetVolume(it->voice, volume);
        } else {
            snd.StreamVolume(it->handle, volume);
        }
    }
    return 0;
}

void ItemFade(int32_t item, int32_t volume, int32_t milliseconds) {
    Item* it = ItemAt(item);
    if (!it) return;
    SndLock lock;
    it->fadeTarget = volume;
    if (it->isBank) {
        // Bank voices are timed in steps of 10 ms, streams in milliseconds: 250 ms is passed as
        // 25, and less than 10 ms becomes 0.
        if (it->voice >= 0) Snd().Fade(it->voice, milliseconds / 10, volume);
    } else {
        Snd().StreamFade(it->handle, milliseconds, volume);
    }
}

void ItemPause(int32_t item, bool on) {
    Item* it = ItemAt(item);
    if (!it) return;
    if (on) {
        // Pausing sets the pitch scale to 0. A scale that is already 0 is not saved, so pausing
        // twice in a row keeps the rate to return to.
        if (it->params.pitchscale) it->savedRate = it->params.pitchscale;
        it->params.pitchscale = 0;
    } else {
        it->params.pitchscale = it->savedRate ? it->savedRate : 4096;
    }
    SndLock lock;
    if (it->isBank) {
        if (it->voice >= 0) Snd().SetRateScale(it->voice, it->params.pitchscale);
    } else {
        Snd().StreamRateScale(it->handle, it->params.pitchscale);
    }
}

void ItemStop(int32_t item) {
    Item* it = ItemAt(item);
    if (!it) return;
    SndLock lock;
    if (it->isBank) {
        if (it->voice >= 0) Snd().Stop(it->voice);
    } else {
        Snd().StreamStop(it->handle);
    }
}

int32_t ItemTimeLeft(int32_t item) {
    Item* it = ItemAt(item);
    if (!it) return 0;
    SndLock lock;
    int32_t ms = 0;
    if (it->isBank) {
        ms = it->voice >= 0 ? Snd().TimeLeft(it->voice) * 10 : 0;
    } else {
        SNDSTREAMPOS pos{};
        ms = Snd().StreamPosition(it->handle, &pos) >= 0 ? pos.buffered : 0;
    }
    return std::max(ms, 0);
}

// A bank ignores the request and answers for its own voice. For a stream, -1 means no usable time:
// the query failed, or nothing remains while the state is other than 3.
int32_t ItemRequestTimeLeft(int32_t item, int32_t request) {
    Item* it = ItemAt(item);
    if (!it) return VELTOERR_NOTRACK;
    if (it->isBank) return ItemTimeLeft(item);
    SndLock lock;
    SNDITEMINFO info{};
    if (Snd().StreamItemInfo(request, &info) < 0) return -1;
    if (info.remaining) return info.remaining;
    return info.state == 3 ? 0 : -1;
}

// A stream holding depth requests is full. Below that the oldest request decides: it must be in
// state 3, or in state 2 with at least as much handed over as remains. A failed query answers
// true, so the caller goes on to queue.
bool ItemHasRoom(int32_t item) {
    Item* it = ItemAt(item);
    if (!it || it->isBank) return true;
    SndLock lock;
    SNDSTREAMPOS pos{};
    if (Snd().StreamPosition(it->handle, &pos) < 0) return true;
    if (pos.items >= it->depth) return false;
    SNDITEMINFO info{};
    if (Snd().StreamItemInfo(pos.oldest, &info) < 0) return true;
    return info.state == 3 || (info.state == 2 && info.handed >= info.remaining);
}

int32_t ItemPosition(int32_t item, int32_t* elapsed, int32_t* remaining) {
    Item* it = ItemAt(item);
    if (!it) return VELTOERR_NOTRACK;
    SoundEngine& snd = Snd();
    SndLock lock;
    if (it->isBank) {
        if (it->voice < 0) return VELTOERR_NOTRACK;
        const int32_t left = std::max(snd.TimeLeft(it->voice), 0) * 10;
        SNDFORMAT format{};
        SNDHEADER header{};
        SNDLAYOUT layout{};
        int32_t length = 0;
        // Uses 64 bits because samplecount * 1000 leaves the 32-bit range above about 2.1 million
        // samples. 66150 samples at 44100 make 1500 ms; with 400 left, elapsed is 1100. If
        // decoding fails, length stays 0 and elapsed is minus the time left; Align turns a
        // negative value down.
        if (snd.DecodeSample(it->handle, it->sample, &format, &header, &layout) >= 0 && format.rate)
            length = int32_t(int64_t(layout.samplecount) * 1000 / format.rate);
        *elapsed = length - left;
        *remaining = left;
        return it->voice;
    }
    SNDSTREAMPOS pos{};
    const int32_t r = snd.StreamPosition(it->handle, &pos);
    if (r < 0) return r;
    SNDITEMINFO info{};
    const int32_t i = snd.StreamItemInfo(pos.oldest, &info);
    if (i < 0) return i;
    *elapsed = info.played;
    *remaining = info.remaining;
    return pos.oldest;
}

void ItemReleaseLoop(int32_t item, int32_t request, int32_t loops) {
    Item* it = ItemAt(item);
    if (!it || it->isBank || request < 0) return;
    SndLock lock;
    Snd().SetItemLoops(request, loops);
}

}  // namespace velto

// Null means a null path, a missing or empty file, no memory, or a short read, whose block is
// freed here. The caller owns the result and frees it with MEM_free.
void* VELTO_loadfile(const char* path) {
    const int32_t size = path ? FILE_sizequiet(path) : 0;
    if (size <= 0) return nullptr;
    void* memory = MEM_alloc("VELTObnk", size, 0);
    if (!memory) return nullptr;
    if (FILE_loadintoquiet(path, memory, size) != size) {
        MEM_free(memory);
        return nullptr;
    }
    return memory;
}

int32_t VELTO_itembank(int32_t item) {
    const velto::Item* it = velto::ItemAt(item);
    return it && it->isBank ? it->handle : -1;
}

int32_t VELTO_itemstream(int32_t item) {
    const velto::Item* it = velto::ItemAt(item);
    return it && !it->isBank ? it->handle : -1;
}

int32_t VELTO_itemtimeleft(int32_t item, int32_t request) { return velto::ItemRequestTimeLeft(item, request); }

// Counts up from slot 0 and stops at the first free slot.
int32_t VELTO_countitems() {
    int32_t n = 0;
    while (n < velto::kItems && velto::gVelto.items[n].handle >= 0) ++n;
    return n;
}
