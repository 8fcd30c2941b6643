/*
 * Packs animation data into binary records and appends them to sections of an ObjectWriter, where
 * each record is known by its offset. Apart from the skeleton and the bank, the emitters build a
 * local byte buffer and hand it to EmitRaw, which pads and appends it. Words that refer to other
 * records are first written as zero and then set with SetPointer, once the record's own offset is
 * known. Targets therefore come first: children before their composite, animations before their
 * bank.
 */
#include "tools/formats/anim.h"

#include <algorithm>
#include <cstring>

namespace animwriter {

using elfobj::ObjectWriter;

namespace {
// Copies the bit pattern through an integer, so the float is stored exactly and in little-endian
// order on any host.
void PutFloat(Bytes& b, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    PutU32LE(b, v);
}
void PadTo4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}
}  // namespace

// The header is 16 bytes with the bone count at byte 8; the bones follow in list order, so a
// parent or mirror number is an index into this list.
uint32_t EmitSkeleton(ObjectWriter& w, const std::string& name, const std::vector<BoneSpec>& bones) {
    Bytes b;
    PutU32LE(b, 0);
    PutU32LE(b, 0);
    PutU32LE(b, uint32_t(bones.size()));
    PutU32LE(b, 0);
    for (size_t i = 0; i < bones.size(); ++i) {
        const BoneSpec& s = bones[i];
        // One bone takes 112 bytes: 12 scale, 4 parent, 16 rotation, 12 translation, 4 mirror, 64
        // inverse bind. The symbol loop below counts on that size, so the two must change
        // together.
        for (float f : s.scale) PutFloat(b, f);
        PutU32LE(b, uint32_t(s.parent));
        for (float f : s.rotation) PutFloat(b, f);
        for (float f : s.translation) PutFloat(b, f);
        // A mirror of -1 is replaced by the bone's own index: bone 5 without a twin stores 5, and
        // -1 never reaches the file.
        PutU32LE(b, uint32_t(s.mirror == -1 ? int32_t(i) : s.mirror));
        for (float f : s.inverseBind) PutFloat(b, f);
    }
    const uint32_t data = w.Data();
    const uint32_t at = w.Append(data, b, 16);
    w.AddTypedSymbol("Skeleton", name, data, at, uint32_t(b.size()));
    // Bone 2 gets its symbol at at + 16 + 224. An unnamed bone gets no symbol but still takes up
    // its 112 bytes.
    for (size_t i = 0; i < bones.size(); ++i)
        if (!bones[i].name.empty()) w.AddTypedSymbol("Bone", bones[i].name, data, at + 16 + 112 * uint32_t(i), 112);
    return at;
}

uint32_t EmitSignatureChannel(ObjectWriter& w, uint16_t id, const std::vector<std::vector<int32_t>>& groups,
                              const std::vector<std::vector<float>>& frames) {
    // Each group becomes its signature count followed by the signatures. Groups {0, 2} and {1}
    // give the table 2, 0, 2, 1, 1, with 4 + 3 + 3 = 10 floats a frame, as only a quaternion takes
    // four.
    std::vector<uint32_t> table;
    uint32_t frameWords = 0;
    for (const auto& g : groups) {
        table.push_back(uint32_t(g.size()));
        for (int32_t s : g) {
            table.push_back(uint32_t(s));
            frameWords += s == kSigQuaternion ? 4 : 3;
        }
    }
    Bytes b;
    PutU16LE(b, 0);
    PutU16LE(b, id);
    PutU32LE(b, uint32_t(table.size()));
    PutU32LE(b, frameWords);
    PutU32LE(b, uint32_t(frames.size()));
    // The table is written twice in a row, while the size in the header counts one copy; the
    // frames start after the second.
    for (int k = 0; k < 2; ++k)
        for (uint32_t v : table) PutU32LE(b, v);
    // Every frame takes exactly frameWords floats: a short one is filled with zeros and surplus
    // values are dropped.
    for (const auto& f : frames)
        for (uint32_t i = 0; i < frameWords; ++i) PutFloat(b, i < f.size() ? f[i] : 0.0f);
    return EmitRaw(w, b);
}

uint32_t EmitRawChannel(ObjectWriter& w, uint16_t id, const std::vector<uint16_t>& offsets,
                        const std::vector<std::vector<float>>& frames) {
    Bytes b;
    PutU16LE(b, 2);
    PutU16LE(b, id);
    PutU16LE(b, uint32_t(offsets.size()));
    PutU16LE(b, uint32_t(frames.size()));
    for (uint16_t o : offsets) PutU16LE(b, o);
    // Keeps the floats on a 4-byte boundary: three offsets end at byte 8 + 6 = 14, and the extra
    // zero moves the frames to 16.
    if (offsets.size() % 2) PutU16LE(b, 0);
    for (const auto& f : frames)
        for (size_t i = 0; i < offsets.size(); ++i) PutFloat(b, i < f.size() ? f[i] : 0.0f);
    return EmitRaw(w, b);
}

// The component count comes from first, so bias, scale and every row need at least that many
// entries; nothing here checks it.
uint32_t EmitDeltaBlock(ObjectWriter& w, const DeltaBlock& block) {
    Bytes b;
    const size_t n = block.first.size();
    PutU16LE(b, uint32_t(n));
    PutU8(b, block.bits);
    PutU8(b, 0);
    for (size_t j = 0; j < n; ++j) {
        PutFloat(b, block.bias[j]);
        PutFloat(b, block.scale[j]);
        PutFloat(b, block.first[j]);
    }
    for (const auto& row : block.rows) {
        // Each row starts on a fresh byte. Any width other than 16 or 8 is packed as 4-bit codes.
        if (block.bits == 16) {
            for (size_t j = 0; j < n; ++j) PutU16LE(b, row[j]);
        } else if (block.bits == 8) {
            for (size_t j = 0; j < n; ++j) PutU8(b, row[j]);
        } else {
            // The even component goes in the low half: codes 3 and 10 make the byte 0xA3. With an
            // odd count the last high half is zero.
            for (size_t j = 0; j < n; j += 2) PutU8(b, (row[j] & 15) | ((j + 1 < n ? row[j + 1] & 15 : 0) << 4));
        }
    }
    return EmitRaw(w, b);
}

uint32_t EmitDeltaFrameChannel(ObjectWriter& w, uint16_t type, uint16_t id, const DeltaBlock& block, uint16_t keys,
                               const std::vector<uint16_t>& offsets) {
    // The key block is appended before the channel, so its offset is at hand when the word at byte
    // 4 is set.
    const uint32_t data = w.Data();
    const uint32_t blockAt = EmitDeltaBlock(w, block);
    Bytes b;
    PutU16LE(b, type);
    PutU16LE(b, id);
    PutU32LE(b, 0);
    PutU16LE(b, keys);
    for (uint16_t o : offsets) PutU16LE(b, o);
    const uint32_t at = EmitRaw(w, b);
    w.SetPointer(data, at + 4, w.SectionSymbol(data), blockAt);
    return at;
}

uint32_t EmitDeltaKeyChannel(ObjectWriter& w, uint16_t type, uint16_t id, const DeltaBlock& block,
                             const std::vector<uint16_t>& keyTimes, const std::vector<uint16_t>& offsets) {
    const uint32_t data = w.Data();
    const uint32_t blockAt = EmitDeltaBlock(w, block);
    Bytes times;
    for (uint16_t t : keyTimes) PutU16LE(times, t);
    // With no key times a single zero is stored, so that the pointer at byte 8 still has data of
    // its own to refer to.
    if (times.empty()) PutU16LE(times, 0);
    const uint32_t timesAt = EmitRaw(w, times);
    Bytes b;
    PutU16LE(b, type);
    PutU16LE(b, id);
    PutU32LE(b, 0);
    PutU32LE(b, 0);
    // Key 0 has no entry in keyTimes but is counted: three times mean four keys.
    PutU16LE(b, uint32_t(keyTimes.size() + 1));
    for (uint16_t o : offsets) PutU16LE(b, o);
    const uint32_t at = EmitRaw(w, b);
    w.SetPointer(data, at + 4, w.SectionSymbol(data), blockAt);
    w.SetPointer(data, at + 8, w.SectionSymbol(data), timesAt);
    return at;
}

uint32_t EmitFacingCurve(ObjectWriter& w, uint16_t id, uint16_t frames, uint16_t phase, uint8_t flags,
                         const std::vector<uint8_t>& gait, const std::vector<uint8_t>& samples) {
    Bytes b;
    PutU16LE(b, 14);
    PutU16LE(b, id);
    PutU16LE(b, frames);
    PutU16LE(b, phase);
    PutU8(b, flags);
    PutU8(b, uint32_t(gait.size()));
    PutBytes(b, gait.data(), gait.size());
    // The gait field is at least two bytes wide. One gait byte gets one zero after it; more than
    // two are all kept and push the samples back.
    for (size_t i = gait.size(); i < 2; ++i) PutU8(b, 0);
    PutBytes(b, samples.data(), samples.size());
    return EmitRaw(w, b);
}

uint32_t EmitEventTrack(ObjectWriter& w, uint16_t id, const std::vector<EventSpec>& events) {
    Bytes b;
    PutU16LE(b, 1);
    PutU16LE(b, id);
    PutU32LE(b, uint32_t(events.size()));
    // Each event takes 16 bytes, in the order given; no sorting by time happens here.
    for (const EventSpec& e : events) {
        PutU32LE(b, uint32_t(e.number));
        PutFloat(b, e.time);
        PutU32LE(b, e.word0);
        PutU32LE(b, e.word1);
    }
    return EmitRaw(w, b);
}

uint32_t EmitComposite(ObjectWriter& w, uint16_t id, uint16_t length, const std::vector<uint32_t>& children) {
    const uint32_t data = w.Data();
    Bytes b;
    PutU16LE(b, 15);
    PutU16LE(b, id);
    // This word stays zero in a plain composite; EmitCompositeWithTable fills it with the table's
    // pointer.
    PutU32LE(b, 0);
    PutU16LE(b, uint32_t(children.size()));
    PutU16LE(b, length);
    for (size_t k = 0; k < children.size(); ++k) PutU32LE(b, 0);
    const uint32_t at = EmitRaw(w, b);
    // The child pointers start after the 12-byte header, so child 2 is set at byte 20.
    for (size_t k = 0; k < children.size(); ++k)
        w.SetPointer(data, at + 12 + 4 * uint32_t(k), w.SectionSymbol(data), children[k]);
    return at;
}

namespace {

void PadTo2(Bytes& b) {
    if (b.size() % 2) b.push_back(0);
}

// Rows in blocks; full blocks (and partial ones when asked) padded to even.
void LayBlocks(Bytes& b, const BlockKeys& keys, bool fullRowWords, bool roundPartial) {
    // A shift of 2 gives blocks of four keys, so rows 0, 4, 8 and so on hold full-key codes and
    // the rest hold deltas.
    const size_t perBlock = size_t(1) << keys.shift;
    for (size_t k = 0; k < keys.rows.size(); ++k) {
        const bool opens = k % perBlock == 0;
        for (uint16_t code : keys.rows[k]) {
            // Codes written as bytes keep only their low 8 bits. Three components in a block of
            // four keys take 6 + 3 * 3 = 15 bytes, padded to 16.
            if (opens && fullRowWords)
                PutU16LE(b, code);
            else
                PutU8(b, code);
        }
        const bool ends = (k + 1) % perBlock == 0;
        const bool last = k + 1 == keys.rows.size();
        // PadTo2 looks at the size of the whole buffer, so the rows must begin at an even offset,
        // as they do in all three callers.
        if (ends || (last && roundPartial)) PadTo2(b);
    }
}

// The offset is returned one too high because a record can lie at offset 0; callers subtract the
// one again before setting the pointer.
uint32_t TimesPointer(ObjectWriter& w, const BlockKeys& keys) {
    if (keys.times.empty()) return 0;
    Bytes t;
    for (uint16_t v : keys.times) PutU16LE(t, v);
    return EmitRaw(w, t) + 1;  // 0 stands for none
}

}  // namespace

uint32_t EmitScalarBlockChannel(ObjectWriter& w, uint16_t type, uint16_t id, const std::vector<uint16_t>& offsets,
                                const BlockKeys& keys, const std::vector<BlockComponent>& components,
                                const std::vector<uint16_t>& constantOffsets,
                                const std::vector<float>& constantValues) {
    const uint32_t data = w.Data();
    Bytes o;
    for (uint16_t v : offsets) PutU16LE(o, v);
    const uint32_t offsetsAt = offsets.empty() ? 0 : EmitRaw(w, o) + 1;
    const uint32_t timesAt = TimesPointer(w, keys);
    // Type 20 animates groups of three floats, so components must hold three entries per offset;
    // otherwise one is enough.
    const uint32_t width = type == 20 ? 3 : 1;
    Bytes b;
    PutU16LE(b, type);
    PutU16LE(b, id);
    PutU32LE(b, 0);
    PutU32LE(b, 0);
    PutU16LE(b, uint32_t(keys.rows.size()));
    PutU16LE(b, uint32_t(offsets.size()));
    PutU8(b, keys.shift);
    PutU8(b, uint32_t(constantOffsets.size()));
    PutU16LE(b, 0);
    for (size_t g = 0; g < offsets.size(); ++g) {
        // For type 20, group 2 uses components 6 to 8. The fields are stored by kind, all minima,
        // then ranges, then delta codes, giving 36 bytes a group against 12 for a single float.
        const BlockComponent* c = &components[width * g];
        for (uint32_t a = 0; a < width; ++a) PutFloat(b, c[a].minimum);
        for (uint32_t a = 0; a < width; ++a) PutFloat(b, c[a].range);
        for (uint32_t a = 0; a < width; ++a) PutU16LE(b, c[a].deltaMinimum);
        for (uint32_t a = 0; a < width; ++a) PutU16LE(b, c[a].deltaRange);
    }
    LayBlocks(b, keys, true, true);
    PadTo2(b);
    for (uint16_t v : constantOffsets) PutU16LE(b, v);
    // The constant offsets are 16-bit, so an odd number of them would leave the floats after them
    // off a 4-byte boundary.
    PadTo4(b);
    for (float v : constantValues) PutFloat(b, v);
    const uint32_t at = EmitRaw(w, b);
    if (offsetsAt) w.SetPointer(data, at + 4, w.SectionSymbol(data), offsetsAt - 1);
    if (timesAt) w.SetPointer(data, at + 8, w.SectionSymbol(data), timesAt - 1);
    return at;
}

uint32_t EmitRotationBlockChannel(ObjectWriter& w, uint16_t type, uint16_t id, const BlockKeys& keys,
                                  const std::vector<uint8_t>& bones, const std::vector<uint16_t>& channelCodes,
                                  const std::vector<uint8_t>& constantBones,
                                  const std::vector<uint16_t>& constantKeys) {
    const uint32_t data = w.Data();
    Bytes bb(bones.begin(), bones.end());
    const uint32_t bonesAt = bones.empty() ? 0 : EmitRaw(w, bb) + 1;
    const uint32_t timesAt = TimesPointer(w, keys);
    Bytes b;
    PutU16LE(b, type);
    PutU16LE(b, id);
    PutU16LE(b, uint32_t(keys.rows.size()));
    PutU8(b, uint32_t(bones.size()));
    PutU8(b, uint32_t(constantBones.size()));
    PutU32LE(b, 0);
    PutU32LE(b, 0);
    PutU8(b, keys.shift);
    PutU8(b, 0);
    for (uint16_t v : channelCodes) PutU16LE(b, v);
    // A partial last block is not rounded here: the constant bones follow its last byte directly,
    // and only after them is the buffer made even for the 16-bit keys.
    LayBlocks(b, keys, true, false);
    PutBytes(b, constantBones.data(), constantBones.size());
    PadTo2(b);
    for (uint16_t v : constantKeys) PutU16LE(b, v);
    const uint32_t at = EmitRaw(w, b);
    // The bone list's pointer sits at byte 12, after the key times' at byte 8, although the bones
    // are appended first.
    if (bonesAt) w.SetPointer(data, at + 12, w.SectionSymbol(data), bonesAt - 1);
    if (timesAt) w.SetPointer(data, at + 8, w.SectionSymbol(data), timesAt - 1);
    return at;
}

uint32_t EmitAxisRotationChannel(ObjectWriter& w, uint16_t id, const BlockKeys& keys,
                                 const std::vector<uint8_t>& bones, const std::vector<uint16_t>& channelCodes) {
    const uint32_t data = w.Data();
    Bytes bb(bones.begin(), bones.end());
    const uint32_t bonesAt = bones.empty() ? 0 : EmitRaw(w, bb) + 1;
    const uint32_t timesAt = TimesPointer(w, keys);
    Bytes b;
    PutU16LE(b, 19);
    PutU16LE(b, id);
    PutU16LE(b, uint32_t(keys.rows.size()));
    PutU8(b, uint32_t(bones.size()));
    PutU8(b, keys.shift);
    PutU32LE(b, 0);
    PutU32LE(b, 0);
    for (uint16_t v : channelCodes) PutU16LE(b, v);
    // Full rows are bytes here too, so opening and delta rows have the same length, and a partial
    // last block is rounded to even.
    LayBlocks(b, keys, false, true);
    const uint32_t at = EmitRaw(w, b);
    if (bonesAt) w.SetPointer(data, at + 12, w.SectionSymbol(data), bonesAt - 1);
    if (timesAt) w.SetPointer(data, at + 8, w.SectionSymbol(data), timesAt - 1);
    return at;
}

uint32_t EmitAttributeTrack(ObjectWriter& w, uint16_t id, uint16_t length, const std::vector<uint16_t>& descriptors,
                            uint8_t recordSize, const std::vector<AttributeRecord>& records) {
    Bytes b;
    PutU16LE(b, 16);
    PutU16LE(b, id);
    PutU16LE(b, length);
    PutU16LE(b, uint32_t(records.size()));
    PutU8(b, uint32_t(descriptors.size()));
    PutU8(b, recordSize);
    for (uint16_t d : descriptors) PutU16LE(b, d);
    // The 10-byte header and the descriptors are padded so the records start aligned: two
    // descriptors end at byte 14, and the records begin at 16.
    PadTo4(b);
    for (const AttributeRecord& r : records) {
        PutFloat(b, r.time);
        // recordSize includes the 4-byte time, so a size of 7 leaves three packed bytes; missing
        // ones become zero and extra ones are cut.
        for (size_t i = 0; i + 4 < recordSize; ++i) PutU8(b, i < r.packed.size() ? r.packed[i] : 0);
    }
    return EmitRaw(w, b);
}

uint32_t EmitAttributeTable(ObjectWriter& w, std::vector<std::pair<uint16_t, uint32_t>> entries) {
    // Pairs compare by key and then by value, so entries with the same key are all kept, in order
    // of value.
    std::sort(entries.begin(), entries.end());
    Bytes b;
    PutU32LE(b, uint32_t(entries.size()));
    for (const auto& e : entries) {
        PutU16LE(b, e.first);
        PutU16LE(b, 4);
        PutU32LE(b, e.second);
    }
    return EmitRaw(w, b);
}

uint32_t EmitCompositeWithTable(ObjectWriter& w, uint16_t id, uint16_t length, const std::vector<uint32_t>& children,
                                uint32_t tableAt) {
    const uint32_t at = EmitComposite(w, id, length, children);
    w.SetPointer(w.Data(), at + 4, w.SectionSymbol(w.Data()), tableAt);
    return at;
}

// Works on a padded copy, so the caller's bytes stay as they are and the appended size is a
// multiple of 4.
uint32_t EmitRaw(ObjectWriter& w, const Bytes& bytes) {
    Bytes b = bytes;
    PadTo4(b);
    return w.Append(w.Data(), b, 4);
}

uint32_t EmitBank(ObjectWriter& w, const std::string& name, std::vector<std::pair<std::string, uint32_t>> animations,
                  uint32_t userWord, uint32_t section) {
    const uint32_t records = w.Data();
    const uint32_t data = section ? section : records;
    const uint32_t self = w.SectionSymbol(data);
    const uint32_t recordSymbol = w.SectionSymbol(records);
    // Compares names as unsigned bytes, so a byte of 0x80 or more sorts after ASCII whatever the
    // sign of char. This must come before the name strings are appended, since both tables are
    // indexed by the sorted order. Equal names end up in no fixed order.
    std::sort(animations.begin(), animations.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](char x, char y) { return uint8_t(x) < uint8_t(y); });
    });
    std::vector<uint32_t> nameAt;
    for (const auto& a : animations) nameAt.push_back(w.AppendString(data, a.first));
    // One word more than there are animations, so each table ends in a zero: two animations take
    // 12 bytes per table.
    Bytes zeros(4 * animations.size() + 4, 0);
    const uint32_t table = w.Append(data, zeros, 4);
    const uint32_t names = w.Append(data, zeros, 4);
    for (size_t i = 0; i < animations.size(); ++i) {
        // Record pointers are relative to ".data" and name pointers to the bank's own section,
        // which may differ; hence the two symbols.
        w.SetPointer(data, table + 4 * uint32_t(i), recordSymbol, animations[i].second);
        w.SetPointer(data, names + 4 * uint32_t(i), self, nameAt[i]);
    }
    Bytes b;
    PutU32LE(b, 0);
    PutU32LE(b, uint32_t(animations.size()));
    PutU32LE(b, userWord);
    PutU32LE(b, 0);
    PutU32LE(b, 0);
    const uint32_t at = w.Append(data, b, 4);
    w.SetPointer(data, at + 12, self, table);
    w.SetPointer(data, at + 16, self, names);
    w.AddTypedSymbol("AnimationBank", name, data, at, 20);
    return at;
}

}  // namespace animwriter
