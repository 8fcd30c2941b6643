// Emitters for the animation library's records on the object writer:
// skeletons (a "Skeleton" object and one "Bone" symbol per bone) and the
// channel records an animation bank holds. Each emitter appends to ".data"
// and returns the record's offset there; records point at each other through
// relocated words.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/elfobject.h"

namespace animwriter {

struct BoneSpec {
    std::string name;
    float scale[3] = {1, 1, 1};
    int32_t parent = -1;
    float rotation[4] = {0, 0, 0, 1};
    float translation[3] = {0, 0, 0};
    int32_t mirror = -1;  // -1: the bone itself
    float inverseBind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

uint32_t EmitSkeleton(elfobj::ObjectWriter& w, const std::string& name, const std::vector<BoneSpec>& bones);

// Signature numbers of the per-bone readers.
constexpr int32_t kSigQuaternion = 0;
constexpr int32_t kSigEuler = 1;
constexpr int32_t kSigTranslation = 2;

// Type 0: per bone (from bone 0) its list of signatures; frames holds the key
// floats of each frame in group order.
uint32_t EmitSignatureChannel(elfobj::ObjectWriter& w, uint16_t id, const std::vector<std::vector<int32_t>>& groups,
                              const std::vector<std::vector<float>>& frames);
// Type 2: offsets into the target, frames of offsets.size() floats each.
uint32_t EmitRawChannel(elfobj::ObjectWriter& w, uint16_t id, const std::vector<uint16_t>& offsets,
                        const std::vector<std::vector<float>>& frames);

// Delta key block: per component (bias, scale, key-0 value); rows[r][j] the
// code leading component j from key r to key r + 1.
struct DeltaBlock {
    uint8_t bits = 8;  // 4, 8 or 16
    std::vector<float> bias, scale, first;
    std::vector<std::vector<uint16_t>> rows;
};
uint32_t EmitDeltaBlock(elfobj::ObjectWriter& w, const DeltaBlock& block);
// Types 10 (scalars) and 11 (quaternions): one key per frame.
uint32_t EmitDeltaFrameChannel(elfobj::ObjectWriter& w, uint16_t type, uint16_t id, const DeltaBlock& block,
                               uint16_t keys, const std::vector<uint16_t>& offsets);
// Types 12 and 13: keyTimes holds the frames of keys 1..K-1.
uint32_t EmitDeltaKeyChannel(elfobj::ObjectWriter& w, uint16_t type, uint16_t id, const DeltaBlock& block,
                             const std::vector<uint16_t>& keyTimes, const std::vector<uint16_t>& offsets);
// Type 14: samples are bytes (angle = byte * 360/255 - 180).
uint32_t EmitFacingCurve(elfobj::ObjectWriter& w, uint16_t id, uint16_t frames, uint16_t phase, uint8_t flags,
                         const std::vector<uint8_t>& gait, const std::vector<uint8_t>& samples);
// Type 1: events (number, time, two words).
struct EventSpec {
    int32_t number;
    float time;
    uint32_t word0 = 0, word1 = 0;
};
uint32_t EmitEventTrack(elfobj::ObjectWriter& w, uint16_t id, const std::vector<EventSpec>& events);
// Type 15: children are offsets of records in ".data".
uint32_t EmitComposite(elfobj::ObjectWriter& w, uint16_t id, uint16_t length, const std::vector<uint32_t>& children);
// Keys of a block-compressed channel: rows[k] holds the codes of key k
// (the full-key codes when k opens a block of 2^shift keys, the delta codes
// otherwise); times holds the frames of keys 1..K-1, empty for one key per
// frame.
struct BlockKeys {
    uint8_t shift = 2;
    std::vector<std::vector<uint16_t>> rows;
    std::vector<uint16_t> times;
};
// Per animated float of types 20 and 21: full value = minimum + code * range
// / 65535; the two delta codes set the delta scale.
struct BlockComponent {
    float minimum = 0, range = 1;
    uint16_t deltaMinimum = 0, deltaRange = 0;
};
// Types 21 (offsets of floats) and 20 (offsets of 3-float groups; three
// components and three constant values per group).
uint32_t EmitScalarBlockChannel(elfobj::ObjectWriter& w, uint16_t type, uint16_t id,
                                const std::vector<uint16_t>& offsets, const BlockKeys& keys,
                                const std::vector<BlockComponent>& components,
                                const std::vector<uint16_t>& constantOffsets = {},
                                const std::vector<float>& constantValues = {});
// Types 17 and 18: per channel its bone and its 6 (type 17) or 8 (type 18)
// 16-bit min/range codes; constant channels as bones and 3 words each.
uint32_t EmitRotationBlockChannel(elfobj::ObjectWriter& w, uint16_t type, uint16_t id, const BlockKeys& keys,
                                  const std::vector<uint8_t>& bones, const std::vector<uint16_t>& channelCodes,
                                  const std::vector<uint8_t>& constantBones = {},
                                  const std::vector<uint16_t>& constantKeys = {});
// Type 19: per channel 7 words (angle A, angle B, delta minimum axis and w,
// delta range axis and w, axis); full rows are bytes.
uint32_t EmitAxisRotationChannel(elfobj::ObjectWriter& w, uint16_t id, const BlockKeys& keys,
                                 const std::vector<uint8_t>& bones, const std::vector<uint16_t>& channelCodes);
// Type 16: descriptors and records (time, then recordSize - 4 packed bytes).
struct AttributeRecord {
    float time;
    Bytes packed;
};
uint32_t EmitAttributeTrack(elfobj::ObjectWriter& w, uint16_t id, uint16_t length,
                            const std::vector<uint16_t>& descriptors, uint8_t recordSize,
                            const std::vector<AttributeRecord>& records);
// An attribute table: count, then (key, length, value) sorted by key.
uint32_t EmitAttributeTable(elfobj::ObjectWriter& w, std::vector<std::pair<uint16_t, uint32_t>> entries);
// Type 15 with an attribute table (offset in ".data", or none).
uint32_t EmitCompositeWithTable(elfobj::ObjectWriter& w, uint16_t id, uint16_t length,
                                const std::vector<uint32_t>& children, uint32_t tableAt);
// Any record given as raw bytes (for damaged-record tests).
uint32_t EmitRaw(elfobj::ObjectWriter& w, const Bytes& bytes);
// An "AnimationBank" object: names sorted here, each with its record.
// The bank's own record, tables and names go in the given section (0:
// ".data"); the records it names are offsets in ".data".
uint32_t EmitBank(elfobj::ObjectWriter& w, const std::string& name,
                  std::vector<std::pair<std::string, uint32_t>> animations, uint32_t userWord = 0,
                  uint32_t section = 0);

}  // namespace animwriter
