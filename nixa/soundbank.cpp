// Sound banks: the tag language shared with stream headers, regions, and
// the bank slots. A bank is used in place; every length, offset and table it
// holds is checked against its size when it is registered, so that playing
// never reads outside it.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "nixa/print.h"
#include "nixa/sound.h"
#include "nixa/soundint.h"
#include "platform/littleendian.h"

namespace snd {

// vsnprintf cuts a message that is too long for the text buffer and still terminates it. A second
// call replaces the earlier reason.
void Why::set(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
}

namespace {

// Reads the most significant byte first, as the tags' long lengths are stored. The bank header and
// sample table are little-endian and go through le:: instead.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// An offset tag: the table lies at its payload's address plus its value and
// must hold `bytes` inside [base, limit).
const uint8_t* tableAt(const TagSet& t, int tag, uint32_t bytes, const uint8_t* base, const uint8_t* limit,
                       const char* what, Why& why, bool* bad) {
    // An absent tag gives null without touching bad, so the caller can tell a missing table from a
    // misplaced one.
    if (!t.has(tag)) return nullptr;
    const int s = tagSlot(tag);
    // The value is signed, so a table may lie before its tag. The sum is formed in integers so
    // that a wild offset is tested before it becomes a pointer.
    const intptr_t target = reinterpret_cast<intptr_t>(t.address[s]) + t.value[s];
    const intptr_t lo = reinterpret_cast<intptr_t>(base), hi = reinterpret_cast<intptr_t>(limit);
    // target > hi is ruled out first, so hi - target cannot be negative when it is converted. A
    // 128-byte table starting 100 bytes before the limit is refused, while a table of 0 bytes may
    // start exactly at the limit.
    if (target < lo || target > hi || uint64_t(hi - target) < bytes) {
        why.set("the %s (tag %d, %u bytes at offset %d from its tag) lies outside the data", what, tag, bytes,
                int(t.value[s]));
        *bad = true;
        return nullptr;
    }
    return reinterpret_cast<const uint8_t*>(target);
}

// For these codecs codedBytes and samplesHeld answer -1. Other codec numbers without a case of
// their own count as two bytes per sample.
bool noDecoder(int codec) { return codec == 14 || codec == 15 || codec == 16 || codec == 20 || codec == 64; }

// A non-zero tag 140 is taken as it stands; otherwise the bits of tag 161 are translated, with
// 0x80 becoming 0x20. For example, a tag 161 of 0xC1 gives 0x61.
uint16_t classFlags(const TagSet& t) {
    const uint16_t flags = uint16_t(t.get(140, 0));
    if (flags) return flags;
    const int32_t alt = t.get(161, 0);
    uint16_t f = 0;
    if (alt & 0x01) f |= 0x01;
    if (alt & 0x02) f |= 0x02;
    if (alt & 0x80) f |= 0x20;
    if (alt & 0x40) f |= 0x40;
    return f;
}

// The tag's angle is added to the standard placement for the channel count, except for a
// two-channel sample on two-channel output, which keeps the standard placement alone. The sum is
// cut to 16 bits.
int16_t channelAzimuth(const TagSet& t, int channels, int c) {
    const int32_t extra = (gSnd.config.outchannels == 2 && channels == 2) ? 0 : t.get(156 + c, 0);
    return int16_t(gSnd.placement[std::clamp(channels, 1, 4)][c] + extra);
}

// Stretch data is optional, so an absent tag passes. The length is tested first because the window
// is read from the payload's second byte.
bool checkStretch(const TagSet& t, int tag, Why& why) {
    if (!t.has(tag)) return true;
    const int s = tagSlot(tag);
    if (t.length[s] < 6 || t.address[s][1] == 0) {
        why.set("the time-stretch data of tag %d (%u bytes) is too short or has no window", tag, t.length[s]);
        return false;
    }
    return true;
}

}  // namespace

// Reads one region's tags and leaves p just behind its terminator, so calling again continues with
// the next region. A tag is one byte, then a length byte, then the payload. With accumulate the
// set keeps what earlier calls found, and the caller must have zeroed it before the first call.
TagStop readTags(const uint8_t*& p, const uint8_t* end, TagSet& t, bool accumulate, Why& why) {
    if (!accumulate) memset(&t, 0, sizeof t);
    for (;;) {
        if (p >= end) {
            why.set("the tag list runs past the end of its data");
            return TAGS_BAD;
        }
        const uint8_t tag = *p++;
        // These two bytes, like the terminators 0xFF and 0xFE below, stand alone: no length or
        // payload follows them.
        if (tag == 0xFC || tag == 0xFD) continue;
        if (tag == 0xFF) return TAGS_END;
        if (tag == 0xFE) return TAGS_NEXTREGION;
        if (end - p < 1) {
            why.set("tag %d has no length byte", tag);
            return TAGS_BAD;
        }
        // A length byte of 0xFF is an escape: the real length follows in four bytes. Lengths up to
        // 254 fit in the single byte.
        uint32_t length = *p++;
        if (length == 0xFF) {
            if (end - p < 4) {
                why.set("tag %d's long length is cut short", tag);
                return TAGS_BAD;
            }
            length = be32(p);
            p += 4;
        }
        // Tested before p moves, so p stays within end and the payload can be read without further
        // checks.
        if (uint64_t(length) > uint64_t(end - p)) {
            why.set("tag %d claims %u bytes but only %d remain", tag, length, int(end - p));
            return TAGS_BAD;
        }
        const uint8_t* payload = p;
        p += length;
        // A payload that is empty or longer than four bytes keeps the value 0; such tags are used
        // through their address and length.
        int32_t value = 0;
        if (length >= 1 && length <= 4) {
            uint32_t u = 0;
            for (uint32_t i = 0; i < length; ++i) u = u << 8 | payload[i];
            // Short values are sign-extended: the single byte 0x80 becomes -128, so 200 has to be
            // stored in two bytes as 0x00 0xC8. Four-byte values are left out because they are
            // already complete and a shift by 32 would be undefined.
            if (length < 4 && (payload[0] & 0x80)) u |= ~0u << (8 * length);
            value = int32_t(u);
        }
        // Tag 20 may repeat, so its payloads are collected in order instead of replacing each
        // other. Those after the fourth are passed over.
        if (tag == 20) {
            if (t.blockcount < 4) {
                t.blocks[t.blockcount] = payload;
                t.blocklength[t.blockcount] = length;
                ++t.blockcount;
            }
            continue;
        }
        const int s = tagSlot(tag);
        // A tag without a slot is skipped; its length has already carried p past the payload.
        if (s < 0) continue;
        // A repeated tag replaces the earlier one. When regions are accumulated, the later
        // region's value therefore wins.
        t.value[s] = value;
        t.address[s] = payload;
        t.length[s] = length;
        t.present[s] = true;
    }
}

// The bytes one channel needs for this many samples, or -1 when the size does not follow from the
// sample count.
int64_t codedBytes(int codec, int64_t samples, bool streamed) {
    if (samples <= 0) return streamed && codec == 10 ? 4 : 0;
    switch (codec) {
    case 9: return samples;
    case 4: return -1;
    // Each started block of 28 samples takes 15 bytes: 29 samples need 2 blocks, so 30 bytes, or
    // 34 when streamed. The 4 extra streamed bytes are counted even for zero samples.
    case 10: return (samples + 27) / 28 * 15 + (streamed ? 4 : 0);
    default: return noDecoder(codec) ? -1 : samples * 2;
    }
}

// The opposite of codedBytes, with partial units dropped: 20 bytes of codec 10 hold one whole
// block, so 28 samples. For codec 4 the result is an upper bound, not an exact count: 36 bytes
// give (288 / 144 + 2) * 432 = 1728.
int64_t samplesHeld(int codec, int64_t bytes) {
    if (bytes <= 0) return 0;
    switch (codec) {
    case 9: return bytes;
    // A speech frame of 432 samples takes at least 144 bits (its coefficients
    // and four sub-frame headers) after a 15-bit header; one more frame may
    // start in the last bits.
    case 4: return (bytes * 8 / 144 + 2) * 432;
    case 10: return bytes / 15 * 28;
    default: return noDecoder(codec) ? -1 : bytes / 2;
    }
}

// Turns one region's tags into a Region, filling in a default for each absent tag. Plain settings
// out of range are clamped, but values that decide which memory is read (channels, counts, loops,
// offsets, tables) make it return false. The result points into the bank instead of copying from
// it, so it is usable only while the bank stays in place. The key is left for the caller to set.
bool buildRegion(const TagSet& t, const uint8_t* base, const uint8_t* limit, Region& r, Why& why) {
    memset(&r, 0, sizeof r);
    // Clamping comes before the narrowing cast; without it a value of 256 would turn into 0. With
    // no range tags a region covers velocities and notes 0 to 127.
    r.vello = uint8_t(std::clamp(t.get(1, 0), 0, 255));
    r.velhi = uint8_t(std::clamp(t.get(2, 127), 0, 255));
    r.keylo = uint8_t(std::clamp(t.get(3, 0), 0, 255));
    r.keyhi = uint8_t(std::clamp(t.get(4, 127), 0, 255));
    r.priority = uint8_t(std::clamp(t.get(6, 0), 0, 255));
    r.rootkey = uint8_t(std::clamp(t.get(7, 60), 0, 255));
    r.bendrange = uint8_t(std::clamp(t.get(10, 0), 0, 127));
    r.pan = uint8_t(std::clamp(t.get(12, 64), 0, 127));
    r.panrange = uint8_t(std::clamp(t.get(13, 0), 0, 127));
    r.volume = uint8_t(std::clamp(t.get(14, 127), 0, 127));
    r.volrange = uint8_t(std::clamp(t.get(15, 0), 0, 127));
    r.finepitch = std::clamp(t.get(16, 0), -100000, 100000);
    r.pitchrange = std::clamp(t.get(17, 0), 0, 65536);
    r.effectsend = uint8_t(std::clamp(t.get(19, 0), 0, 127));
    r.tag26 = t.get(26, -1);
    r.startlevel = uint8_t(std::clamp(t.get(28, 127), 0, 127));
    r.vlfolen = uint8_t(std::clamp(t.get(30, 0), 0, 255));
    r.vlforandom = t.get(31, 0) != 0;
    r.plfolen = uint8_t(std::clamp(t.get(33, 0), 0, 255));
    r.plfodepth = int16_t(std::clamp(t.get(34, 0), -32768, 32767));
    r.plforandom = t.get(35, 0) != 0;
    r.detune = std::clamp(t.get(36, 0), 0, 65536);
    r.classflags = classFlags(t);

    const int32_t channels = t.get(130, 1);
    if (channels < 1 || channels > 4) {
        why.set("channel count %d is not 1 to 4", int(channels));
        return false;
    }
    r.channels = uint8_t(channels);
    // The upper bound is what the 16-bit rate field can hold.
    const int32_t rate = t.get(132, 22050);
    if (rate < 1 || rate > 65535) {
        why.set("sample rate %d is out of range", int(rate));
        return false;
    }
    r.rate = uint16_t(rate);
    r.samplecount = t.get(133, 0);
    if (r.samplecount < 0) {
        why.set("sample count %d is negative", int(r.samplecount));
        return false;
    }
    // A loop start of 0 or less, including the -1 of an absent tag, means no loop here, and the
    // loop end is then not checked.
    r.loopstart = t.get(134, -1);
    r.loopend = t.get(135, -1);
    const bool loops = r.loopstart > 0;
    if (loops && (r.loopend < r.loopstart)) {
        why.set("loop end %d lies before loop start %d", int(r.loopend), int(r.loopstart));
        return false;
    }
    const int32_t codec = t.get(160, 10);
    r.codec = uint8_t(codec);

    // Channel data, counted from the start of the bank.
    const int64_t held = limit - base;
    // The loop end is itself played, hence the + 1, and it may lie beyond the sample count. With
    // 1000 samples and a loop end of 1199, 1200 samples must be present, which codec 10 stores in
    // 43 blocks or 645 bytes.
    const int64_t needed = std::max<int64_t>(r.samplecount, loops ? int64_t(r.loopend) + 1 : 0);
    const int64_t bytes = codedBytes(codec, needed, false);
    // The tag numbers of the four channels are not consecutive, so they are looked up.
    static const int kDataTags[4] = {136, 137, 148, 149};
    for (int c = 0; c < r.channels; ++c) {
        const int32_t off = t.get(kDataTags[c], 0);
        // The offset is bounded before it is subtracted, so held - off cannot go negative. The
        // length is compared only when codedBytes could give one.
        if (off < 0 || off > held || (bytes > 0 && bytes > held - off)) {
            why.set("channel %d data (%lld bytes at %d) lies outside the %lld bytes held", c,
                    static_cast<long long>(bytes < 0 ? 0 : bytes), int(off), static_cast<long long>(held));
            return false;
        }
        r.data[c] = base + off;
    }
    r.datalimit = limit;

    // One flag serves all the tables: tableAt sets it and does not clear it. If several tables are
    // bad, the reason kept is that of the last one.
    bool bad = false;
    r.volcurve = tableAt(t, 18, 128, base, limit, "volume curve", why, &bad);
    r.pitchcurve = tableAt(t, 23, 128, base, limit, "pitch-control curve", why, &bad);
    if (t.has(25)) {
        // The segment count matters only together with an envelope table, which takes 8 bytes per
        // segment: 3 segments need 24 bytes.
        const int32_t segments = t.get(9, 1);
        if (segments < 1 || segments > 255) {
            why.set("envelope segment count %d is not 1 to 255", int(segments));
            return false;
        }
        r.segcount = uint8_t(segments);
        r.envelope = tableAt(t, 25, uint32_t(segments) * 8, base, limit, "envelope", why, &bad);
    } else {
        r.segcount = 1;  // the built-in envelope has one segment
    }
    // Each LFO step is one signed byte, so the step count read above is also the table's size in
    // bytes.
    r.vlfo = reinterpret_cast<const int8_t*>(tableAt(t, 29, r.vlfolen, base, limit, "volume LFO", why, &bad));
    r.plfo = reinterpret_cast<const int8_t*>(tableAt(t, 32, r.plfolen, base, limit, "pitch LFO", why, &bad));
    if (bad) return false;
    // The stretch tags of all four channels are checked, even beyond the region's channel count,
    // so bad data for an unused channel still refuses the region.
    for (int c = 0; c < 4; ++c) {
        if (!checkStretch(t, 152 + c, why)) return false;
        if (t.has(152 + c)) {
            r.stretch[c] = t.address[tagSlot(152 + c)];
            r.stretchlength[c] = t.length[tagSlot(152 + c)];
        }
        r.azimuth[c] = c < r.channels ? channelAzimuth(t, r.channels, c) : 0;
    }
    return true;
}

// Reads the header fields of a sample or stream item. The checks that can fail come before the
// first allocation, so a false return leaves no copies behind and leaves the header as it was.
// With copy set, the stretch data is duplicated in the workspace and the caller must release it
// with freeHeaderCopies.
bool parseHeader(const TagSet& t, SNDFORMAT* format, SNDHEADER* header, int32_t* samples, bool copy, Why& why) {
    const int32_t channels = t.get(130, 1);
    const int32_t rate = t.get(132, 22050);
    const int32_t count = t.get(133, 0);
    if (channels < 1 || channels > 4) {
        why.set("channel count %d is not 1 to 4", int(channels));
        return false;
    }
    if (rate < 1 || rate > 65535) {
        why.set("sample rate %d is out of range", int(rate));
        return false;
    }
    if (count < 0) {
        why.set("sample count %d is negative", int(count));
        return false;
    }
    for (int c = 0; c < 4; ++c)
        if (!checkStretch(t, 152 + c, why)) return false;
    format->rate = uint16_t(rate);
    format->channels = uint8_t(channels);
    format->codec = uint8_t(t.get(160, 10));
    // Clearing also nulls the stretch pointers, which freeHeaderCopies relies on for channels that
    // got no copy.
    memset(header, 0, sizeof *header);
    header->classflags = classFlags(t);
    header->effectsend = uint8_t(std::clamp(t.get(19, 0), 0, 127));
    header->bendrange = uint8_t(std::clamp(t.get(10, 0), 0, 127));
    header->priority = t.get(6, 0);
    header->tag128 = t.get(128, 0);
    static const int kDataTags[4] = {136, 137, 148, 149};
    for (int c = 0; c < 4; ++c) {
        // This is the tag's own angle; unlike in buildRegion, the standard placement is not added.
        header->azimuth[c] = int16_t(t.get(156 + c, 0));
        header->dataoffset[c] = t.get(kDataTags[c], 0);
        if (!copy || !t.has(152 + c)) continue;
        const int s = tagSlot(152 + c);
        uint8_t* p = static_cast<uint8_t*>(wsAlloc(t.length[s]));
        if (!p) continue;  // no room: the channel plays unstretched
        memcpy(p, t.address[s], t.length[s]);
        header->stretch[c] = p;
        header->stretchlength[c] = t.length[s];
    }
    *samples = count;
    return true;
}

// Pointers and lengths are cleared as they are released, so a second call on the same header does
// nothing.
void freeHeaderCopies(SNDHEADER* header) {
    for (int c = 0; c < 4; ++c) {
        if (header->stretch[c]) wsFree(header->stretch[c]);
        header->stretch[c] = nullptr;
        header->stretchlength[c] = 0;
    }
}

namespace {

// A slot marked busy is still being registered and is refused just like an empty one.
bool slotOk(int32_t slot) { return slot >= 0 && slot < gSnd.bankSlots && gSnd.banks[slot].base && !gSnd.banks[slot].busy; }

// The sample's first tag and the end of the bank; false for no sample.
bool findSample(const Bank& b, int32_t sample, const uint8_t** start) {
    // The sample count is the 16-bit word at byte 6, and a table of 4-byte entries starts at byte
    // 20.
    const uint16_t count = le::U16(b.base + 6);
    if (sample < 0 || sample >= count) return false;
    const uint8_t* entry = b.base + 20 + 4 * size_t(sample);
    const int32_t distance = int32_t(le::U32(entry));
    if (distance == 0) return false;
    // The distance is signed and counts from the table entry itself, and the tags start 4 bytes
    // behind the place it names. Sample 2 has its entry at byte 28, so a distance of 100 puts its
    // first tag at byte 132. A distance of 0 marks a number without a sample.
    const int64_t at = int64_t(entry - b.base) + distance + 4;
    if (at < 0 || at >= int64_t(b.size)) return false;
    *start = b.base + at;
    return true;
}

// Voices that belong to a stream are passed over, whatever their bank field holds.
void stopSlotVoices(int32_t slot) {
    for (int i = 0; i < gSnd.voiceCount; ++i) {
        Voice& v = gSnd.voices[i];
        if (v.state != 0 && v.bank == slot && v.stream < 0 && v.handle >= 0) stopSound(i);
    }
}

// Walks every region of every sample, checking it; calls fn(region) for
// each. False with the reason when any region is unusable.
template <class Fn>
bool walkBank(const Bank& b, Why& why, Fn fn) {
    // The sample table is read without a check here, so the caller must have made sure that it
    // fits in the bank; checkedBankSize does so.
    const uint16_t count = le::U16(b.base + 6);
    for (int32_t n = 0; n < count; ++n) {
        const uint8_t* entry = b.base + 20 + 4 * size_t(n);
        const int32_t distance = int32_t(le::U32(entry));
        if (distance == 0) continue;
        const int64_t at = int64_t(entry - b.base) + distance;
        // At least one byte must remain behind the 4 skipped ones, because a tag list needs its
        // terminator.
        if (at < 0 || at + 4 >= int64_t(b.size)) {
            why.set("sample %d lies at byte %lld, outside the bank's %u bytes", int(n), static_cast<long long>(at),
                    b.size);
            return false;
        }
        const uint8_t* p = b.base + at + 4;
        const uint8_t* end = b.base + b.size;
        for (int region = 0;; ++region) {
            // The address of the region's first tag identifies the region. SND_unloadbank passes
            // the same address to hwReleaseRegion.
            const uint8_t* key = p;
            TagSet t;
            Why inner;
            // Each region starts from an empty tag set, so nothing carries over from the region
            // before. The loop ends because readTags either consumes at least one byte or reports
            // TAGS_BAD.
            const TagStop stop = readTags(p, end, t, false, inner);
            Region r;
            if (stop == TAGS_BAD || !buildRegion(t, b.base, end, r, inner)) {
                why.set("sample %d region %d: %s", int(n), region, inner.text);
                return false;
            }
            r.key = key;
            fn(r);
            if (stop == TAGS_END) break;
        }
    }
    return true;
}

}  // namespace

// Takes no lock itself, unlike SND_unloadbank. Voices are stopped before the slot is cleared
// because they play from the bank's memory. That memory belongs to the caller and is not freed.
void unloadAllBanks() {
    hwReleaseRegion(nullptr);
    for (int32_t s = 0; s < gSnd.bankSlots; ++s) {
        Bank& b = gSnd.banks[s];
        if (!b.base || b.busy) continue;
        stopSlotVoices(s);
        b.base = nullptr;
        b.size = 0;
    }
}

}  // namespace snd

using namespace snd;

namespace {
// The bank's own size from its header when the header, every region's tags
// and every channel's data lie inside the bytes held; 0 (with the reason)
// otherwise.
uint32_t checkedBankSize(uint8_t* base, uint32_t size, Why& why) {
    // A result of 0 means refused; an accepted bank has at least the 20 bytes of its header.
    uint32_t total = 0;
    if (!base || size < 20) {
        why.set("%u bytes cannot hold a bank header", size);
    } else {
        // The two size words are added in 64 bits, so large values cannot wrap round to a small
        // total.
        const uint64_t declared = uint64_t(le::U32(base + 8)) + le::U32(base + 12);
        const uint32_t count = le::U16(base + 6);
        // The bytes held may exceed the declared size, and the surplus is then ignored. The
        // declared size must cover the header and the sample table: 10 samples need at least 60
        // bytes.
        if (declared > size)
            why.set("the header gives %llu bytes but %u are held", static_cast<unsigned long long>(declared), size);
        else if (declared < 20 + 4 * uint64_t(count))
            why.set("%u samples do not fit the bank's %llu bytes", count, static_cast<unsigned long long>(declared));
        else
            total = uint32_t(declared);
    }
    if (total) {
        // The walk runs on a local Bank, so a check leaves the slots untouched. It comes only
        // after the table is known to fit, which walkBank requires.
        Bank candidate{base, total, true};
        if (!walkBank(candidate, why, [](const Region&) {})) total = 0;
    }
    return total;
}
}  // namespace

// Works without an open engine and takes no lock, as it touches none of the engine's state. The
// reason is written only on refusal and is cut to whySize.
bool SND_checkbank(const void* bank, uint32_t size, char* why, size_t whySize) {
    Why w;
    const bool sound = checkedBankSize(static_cast<uint8_t*>(const_cast<void*>(bank)), size, w) != 0;
    if (!sound && why && whySize) snprintf(why, whySize, "%s", w.text);
    return sound;
}

// Registers the bank in the first free slot and returns 8; the slot number comes back through
// slot, which receives the error code on refusal. The bank is not copied, so the caller must keep
// its memory in place until the slot is unloaded or moved.
int32_t SND_addbank(int32_t* slot, void* bank, uint32_t size) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    if (!slot) return SNDERR_BADHANDLE;
    LockGuard g;
    int32_t free = -1;
    for (int32_t s = 0; s < gSnd.bankSlots && free < 0; ++s)
        if (!gSnd.banks[s].base && !gSnd.banks[s].busy) free = s;
    if (free < 0) {
        *slot = SNDERR_NOFREE;
        return SNDERR_NOFREE;
    }
    uint8_t* base = static_cast<uint8_t*>(bank);
    Why why;
    const uint32_t total = checkedBankSize(base, size, why);
    if (!total) {
        PRINT_warning("SND_addbank - bank refused: %s\n", why.text);
        *slot = SNDERR_BADHANDLE;
        return SNDERR_BADHANDLE;
    }
    *slot = free;
    Bank& b = gSnd.banks[free];
    b.base = base;
    // The size kept is the bank's declared one, so bytes the caller holds beyond it do not count
    // as bank data.
    b.size = total;
    // While this is set, slotOk refuses the slot and the unload-all paths pass it over.
    b.busy = true;
    if (gSnd.preloadedClass) {
        // The same bytes have just passed this walk, so its result is not looked at again.
        walkBank(b, why, [](const Region& r) {
            if (r.channels != 1) return;
            // The classes are tried in order of preference, and the first hardware class that
            // matches as preloaded settles it. The return leaves only this region's callback; the
            // walk goes on.
            for (int k = 0; k < gSnd.config.classcount; ++k) {
                const uint16_t a = gSnd.config.classes[k];
                if ((a & SNDCLASS_HARDWARE) && (classMatch(a, r.classflags, 1) & SNDCLASS_PRELOADED)) {
                    hwPreload(r);
                    return;
                }
            }
        });
    }
    b.busy = false;
    return 8;
}

int32_t SND_unloadbank(int32_t slot) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    // The calls below enter this function again while the lock is held, so the lock must allow the
    // same thread to take it twice.
    if (slot == -1) {
        for (int32_t s = 0; s < gSnd.bankSlots; ++s)
            if (gSnd.banks[s].base && !gSnd.banks[s].busy) SND_unloadbank(s);
        return 0;
    }
    if (!slotOk(slot)) return SNDERR_BADHANDLE;
    Bank& b = gSnd.banks[slot];
    // The order matters: voices stop first, then the regions' hardware buffers are released, and
    // the slot is cleared last because the walk still reads the bank's bytes. The caller may
    // therefore free the bank only after this returns.
    stopSlotVoices(slot);
    Why why;
    walkBank(b, why, [](const Region& r) { hwReleaseRegion(r.key); });
    b.base = nullptr;
    b.size = 0;
    return 0;
}

int32_t SND_banksize(int32_t slot) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    if (!slotOk(slot)) return SNDERR_BADHANDLE;
    return int32_t(gSnd.banks[slot].size);
}

// The memory must hold at least SND_banksize bytes. After the call the slot uses the new copy and
// the old memory is the caller's to reuse.
int32_t SND_movebank(void* memory, int32_t slot) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    if (!memory) return SNDERR_BADHANDLE;
    LockGuard g;
    if (!slotOk(slot)) return SNDERR_BADHANDLE;
    Bank& b = gSnd.banks[slot];
    // Sounds playing from the old copy would read memory the caller is
    // about to free.
    stopSlotVoices(slot);
    // memmove allows the new place to overlap the old one. The offsets inside a bank are relative,
    // so the bytes need no patching.
    memmove(memory, b.base, b.size);
    b.base = static_cast<uint8_t*>(memory);
    return 0;
}

int32_t SND_decodesample(int32_t slot, int32_t sample, SNDFORMAT* format, SNDHEADER* header, SNDLAYOUT* layout) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    if (!format || !header || !layout) return SNDERR_BADHANDLE;
    LockGuard g;
    if (!slotOk(slot)) return SNDERR_BADHANDLE;
    const Bank& b = gSnd.banks[slot];
    const uint8_t* p;
    if (!findSample(b, sample, &p)) return SNDERR_BADHANDLE;
    const uint8_t* end = b.base + b.size;
    TagSet t;
    // readTags does not clear the set when accumulating, so it has to start out empty here.
    memset(&t, 0, sizeof t);
    Why why;
    // The tags of all the sample's regions are merged into one set. Where regions differ, the
    // header shows the value of the last one that has the tag.
    for (;;) {
        const TagStop stop = readTags(p, end, t, true, why);
        if (stop == TAGS_BAD) return SNDERR_BADHANDLE;
        if (stop == TAGS_END) break;
    }
    int32_t count = 0;
    if (!parseHeader(t, format, header, &count, true, why)) return SNDERR_BADHANDLE;
    // The workspace copies are given back at once, so the caller receives a header with null
    // stretch pointers and has nothing to free.
    freeHeaderCopies(header);
    layout->samplecount = count;
    for (int c = 0; c < 4; ++c) {
        const int32_t off = header->dataoffset[c];
        // An offset beyond the bank gives null. An absent data tag counts as offset 0 and so gives
        // the bank's start, not null.
        layout->data[c] = off >= 0 && uint32_t(off) <= b.size ? b.base + off : nullptr;
    }
    return 0;
}

// Starts each region of the sample whose velocity and note ranges include the parameters, so one
// call may start several layered sounds. They are tied together as a group, and the returned
// handle is that of the last one still playing.
int32_t SND_play(int32_t bank, int32_t sample, const SNDPARAMS* params) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    if (!params) return SNDERR_BADHANDLE;
    LockGuard g;
    if (!slotOk(bank)) return SNDERR_BADHANDLE;
    const Bank& b = gSnd.banks[bank];
    const uint8_t* p;
    if (!findSample(b, sample, &p)) return SNDERR_BADHANDLE;
    const uint8_t* end = b.base + b.size;
    const int group = nextGroup();
    int32_t started[kMaxVoices];
    int n = 0;
    // This is what the caller gets when no region matches.
    int32_t last = SNDERR_NOFREE;
    int32_t detune = 0;
    bool firstRegion = true;
    for (;;) {
        const uint8_t* key = p;
        TagSet t;
        Why why;
        const TagStop stop = readTags(p, end, t, false, why);
        if (stop == TAGS_BAD) break;
        Region r;
        if (buildRegion(t, b.base, end, r, why)) {
            r.key = key;
            // The random detune is drawn once, from the first region, and shared by the later
            // ones, so layers of one sound stay in tune with each other.
            if (firstRegion) detune = randomOffset(r.detune);
            // Both ends of a range are included. With regions for velocities 0 to 63 and 64 to
            // 127, a velocity of 64 starts only the second.
            const bool hit = params->velocity >= r.vello && params->velocity <= r.velhi && params->note >= r.keylo &&
                             params->note <= r.keyhi;
            if (hit) {
                const int32_t h = startRegionVoices(r, *params, detune, bank, sample, -1);
                // A region that fails to start undoes the whole call: the sounds already started
                // are stopped, so no partial set of layers is left playing. Handles are checked
                // first because one may have gone stale meanwhile; the low byte of a handle is its
                // voice index.
                if (h < 0) {
                    for (int k = 0; k < n; ++k)
                        if (validHandle(started[k])) stopSound(started[k] & 0xFF);
                    return h;
                }
                last = h;
                if (n < kMaxVoices) started[n++] = h;
            }
        }
        firstRegion = false;
        if (stop == TAGS_END) break;
    }
    // Starting a later region may have cost an earlier one its voice, so only handles that are
    // still valid are kept, in their order.
    int kept = 0;
    for (int k = 0; k < n; ++k)
        if (validHandle(started[k])) started[kept++] = started[k];
    if (kept == 0) return last < 0 ? last : SNDERR_NOFREE;
    // A single sound needs no group, so the number drawn above goes unused.
    if (kept == 1) {
        Voice& v = gSnd.voices[started[0] & 0xFF];
        v.group = 0;
        v.leader = 0;
        return started[0];
    }
    for (int k = 0; k < kept; ++k) {
        Voice& v = gSnd.voices[started[k] & 0xFF];
        v.group = uint8_t(group);
        v.leader = 0;
    }
    // Exactly one voice leads the group, and it is the one whose handle is returned: of three kept
    // sounds, the third.
    gSnd.voices[started[kept - 1] & 0xFF].leader = 1;
    return started[kept - 1];
}
