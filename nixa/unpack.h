// Packed data: the byte-oriented LZ stream that shape files (and other
// packed blocks) use. A stream starts with a kind byte and the mark 0xFB,
// then an optional packed-size field and the unpacked size (3 or 4 bytes,
// big-endian), then commands that copy literal bytes from the stream and
// runs from earlier output.
//
// Every entry point takes the length of the stream and the room of the
// output: the decoder never reads past the stream, never writes past the
// room, never copies from before the start of its output, and stops at the
// end of the stream even when the end command is missing. A stream that
// would do any of these is refused (0) with a warning.
#pragma once
#include <cstdint>

// A second decoder for the stream kinds 0x1E/0x1F/0x9E/0x9F:
// (stream, stream length, output, room) -> unpacked size, 0 on failure.
using UNPACKDECODER = int32_t (*)(const void* stream, int32_t length, void* output, int32_t room);

// True when the bytes start a packed stream of a kind this module knows
// (the built-in kinds, and the second decoder's kinds when one is installed).
bool UNPACK_ispacked(const void* stream, int32_t length);

// Unpacks the stream into `output`. 0 unless byte 1 is 0xFB and byte 0 lies
// in 0x10-0x9F; kinds 0x10/0x11/0x90/0x91 go to the built-in decoder, kinds
// 0x1E/0x1F/0x9E/0x9F to the second decoder when one is installed; anything
// else gives 0 without a word. Returns the unpacked size; 0 (with a warning)
// when the room is smaller than the unpacked size or the stream is bad.
int32_t UNPACK_unpack(const void* stream, int32_t length, void* output, int32_t room);
// The same call under the name the shape unpacker uses.
int32_t UNPACK_unpackto(const void* stream, int32_t length, void* output, int32_t room);

// The built-in decoder. Returns the unpacked size from the header and, when
// `consumed` is given, the stream bytes read (header and end command
// included; 0 on failure).
int32_t UNPACK_decode(void* output, int32_t room, const void* stream, int32_t length, int32_t* consumed);

// The unpacked size and, when `packedLength` is given, the bytes of the
// stream up to and including its end command and literals, found by stepping
// over the commands without copying anything. 0 (packed length 0) when the
// stream is not a built-in kind or does not end within `length` bytes.
int32_t UNPACK_packedsize(const void* stream, int32_t length, int32_t* packedLength);

// The unpacked size without unpacking, for every kind with a known header
// layout; 0 for anything else.
int32_t UNPACK_size(const void* stream, int32_t length);

// Installs (or with null removes) the second decoder.
void UNPACK_setdecoder(UNPACKDECODER decoder);
