// Packed-data decompressor: header, the built-in LZ decoder and the hook for
// a second decoder. Pure: no allocation, no state but the hook.
#include "nixa/unpack.h"

#include <cstring>

#include "nixa/print.h"

namespace {

UNPACKDECODER gSecondDecoder = nullptr;

struct Header {
    int kind = 0;          // byte 0
    int32_t start = 0;     // first command byte
    int32_t unpacked = 0;  // size from the header
};

bool IsBuiltIn(int kind) { return (kind & 0xFE) == 0x10 || (kind & 0xFE) == 0x90; }
bool IsSecond(int kind) { return (kind & 0xFE) == 0x1E || (kind & 0xFE) == 0x9E; }

// Reads the kind, the optional packed-size field and the unpacked size.
// False when the bytes are too few, the mark is missing or the size does not
// fit 31 bits.
bool ReadHeader(const uint8_t* s, int32_t length, Header* h) {
    if (!s || length < 2 || s[1] != 0xFB) return false;
    const int kind = s[0];
    const int width = (kind & 0x80) ? 4 : 3;
    int32_t pos = 2 + ((kind & 1) ? width : 0);
    if (length < pos + width) return false;
    uint32_t size = 0;
    for (int i = 0; i < width; ++i) size = (size << 8) | s[pos + i];
    if (size > 0x7FFFFFFFu) return false;
    h->kind = kind;
    h->start = pos + width;
    h->unpacked = static_cast<int32_t>(size);
    return true;
}

// One command: literals to copy from the stream, then `count` bytes from
// `distance` back in the output; `bytes` command bytes; `last` for the end.
struct Command {
    int32_t bytes;
    int32_t literals;
    int32_t distance;
    int32_t count;
    bool last;
};

// Decodes the command at `p` with `left` stream bytes; false when the
// command's own bytes run past the stream.
inline bool ReadCommand(const uint8_t* p, int32_t left, Command* c) {
    if (left < 1) return false;
    const uint32_t b0 = p[0];
    if (b0 < 0x80) {
        if (left < 2) return false;
        *c = {2, int32_t(b0 & 3), int32_t(((b0 & 0x60) << 3) + p[1] + 1), int32_t(((b0 >> 2) & 7) + 3), false};
    } else if (b0 < 0xC0) {
        if (left < 3) return false;
        const uint32_t b1 = p[1];
        *c = {3, int32_t(b1 >> 6), int32_t(((b1 & 0x3F) << 8) + p[2] + 1), int32_t((b0 & 0x3F) + 4), false};
    } else if (b0 < 0xE0) {
        if (left < 4) return false;
        *c = {4, int32_t(b0 & 3), int32_t(((b0 & 0x10) << 12) + (uint32_t(p[1]) << 8) + p[2] + 1),
              int32_t(((b0 & 0x0C) << 6) + p[3] + 5), false};
    } else if (b0 < 0xFC) {
        *c = {1, int32_t(((b0 & 0x1F) + 1) * 4), 0, 0, false};
    } else {
        *c = {1, int32_t(b0 & 3), 0, 0, true};
    }
    return true;
}

// Runs the commands of a built-in stream. With `out` null only measures.
// Returns the stream bytes used (header included), or 0 with `why` set.
int32_t Run(const uint8_t* s, int32_t length, const Header& h, uint8_t* out, int32_t limit, const char** why,
            int32_t* producedOut = nullptr) {
    int32_t in = h.start;
    int32_t written = 0;
    for (;;) {
        Command c;
        if (!ReadCommand(s + in, length - in, &c)) {
            *why = "the stream ends without an end command";
            return 0;
        }
        in += c.bytes;
        if (c.literals > length - in) {
            *why = "literal bytes run past the end of the stream";
            return 0;
        }
        if (out) {
            if (c.literals > limit - written) {
                *why = "the output would run past the unpacked size";
                return 0;
            }
            std::memcpy(out + written, s + in, size_t(c.literals));
            written += c.literals;
        }
        in += c.literals;
        if (c.last) {
            if (producedOut) *producedOut = written;
            return in;
        }
        if (!out || c.count == 0) continue;
        if (c.distance > written) {
            *why = "a copy reaches back before the start of the output";
            return 0;
        }
        if (c.count > limit - written) {
            *why = "the output would run past the unpacked size";
            return 0;
        }
        uint8_t* d = out + written;
        const uint8_t* from = d - c.distance;
        if (c.distance >= c.count) {
            std::memcpy(d, from, size_t(c.count));
        } else if (c.distance == 1) {
            std::memset(d, *from, size_t(c.count));
        } else {
            // Overlapping: bytes repeat with the period of the distance.
            for (int32_t i = 0; i < c.count; ++i) d[i] = from[i];
        }
        written += c.count;
    }
}

}  // namespace

bool UNPACK_ispacked(const void* stream, int32_t length) {
    Header h;
    if (!ReadHeader(static_cast<const uint8_t*>(stream), length, &h)) return false;
    return IsBuiltIn(h.kind) || (IsSecond(h.kind) && gSecondDecoder);
}

int32_t UNPACK_decode(void* output, int32_t room, const void* stream, int32_t length, int32_t* consumed) {
    if (consumed) *consumed = 0;
    const auto* s = static_cast<const uint8_t*>(stream);
    Header h;
    if (!ReadHeader(s, length, &h) || !IsBuiltIn(h.kind)) return 0;
    if (!output || room < h.unpacked) {
        PRINT_warning("UNPACK_decode - %d bytes of room for %d unpacked bytes\n", output ? room : 0, h.unpacked);
        return 0;
    }
    const char* why = "";
    int32_t produced = 0;
    const int32_t used = Run(s, length, h, static_cast<uint8_t*>(output), h.unpacked, &why, &produced);
    if (used == 0) {
        PRINT_warning("UNPACK_decode - bad packed stream: %s\n", why);
        return 0;
    }
    // A stream that ends early would leave part of the output unwritten.
    if (produced != h.unpacked) {
        PRINT_warning("UNPACK_decode - bad packed stream: it makes %d of %d bytes\n", produced, h.unpacked);
        return 0;
    }
    if (consumed) *consumed = used;
    return h.unpacked;
}

int32_t UNPACK_unpack(const void* stream, int32_t length, void* output, int32_t room) {
    Header h;
    if (!ReadHeader(static_cast<const uint8_t*>(stream), length, &h)) return 0;
    if (h.kind < 0x10 || h.kind > 0x9F) return 0;
    if (IsBuiltIn(h.kind)) return UNPACK_decode(output, room, stream, length, nullptr);
    if (IsSecond(h.kind) && gSecondDecoder) return gSecondDecoder(stream, length, output, room);
    return 0;
}

int32_t UNPACK_unpackto(const void* stream, int32_t length, void* output, int32_t room) {
    return UNPACK_unpack(stream, length, output, room);
}

int32_t UNPACK_packedsize(const void* stream, int32_t length, int32_t* packedLength) {
    if (packedLength) *packedLength = 0;
    const auto* s = static_cast<const uint8_t*>(stream);
    Header h;
    if (!ReadHeader(s, length, &h) || !IsBuiltIn(h.kind)) return 0;
    if (packedLength) {
        const char* why = "";
        const int32_t used = Run(s, length, h, nullptr, 0, &why);
        if (used == 0) return 0;
        *packedLength = used;
    }
    return h.unpacked;
}

int32_t UNPACK_size(const void* stream, int32_t length) {
    Header h;
    if (!ReadHeader(static_cast<const uint8_t*>(stream), length, &h)) return 0;
    switch (h.kind & 0xFE) {
    case 0x10: case 0x18: case 0x1A: case 0x30: case 0x32: case 0x34: case 0x46:
    case 0x90: case 0x98: case 0x9A: case 0xB0: case 0xB2: case 0xB4: case 0xC6:
        return h.unpacked;
    case 0x1E: case 0x9E:
        return gSecondDecoder ? h.unpacked : 0;
    default:
        return 0;
    }
}

void UNPACK_setdecoder(UNPACKDECODER decoder) { gSecondDecoder = decoder; }
