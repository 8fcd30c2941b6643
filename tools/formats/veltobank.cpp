/*
 * Turns a bank description into the bytes of an xKRB bank and builds a small sample description
 * for it. WriteVeltoBank appends the sections in one fixed order: header, node index, nodes,
 * matrix, transitions, groups, sounds. Nodes and groups vary in length, so their index slots are
 * reserved first and filled in once each position is known. Those offsets count 4-byte words from
 * the start of the bank, which is why the zero padding must stay where it is.
 */
#include "tools/formats/veltobank.h"

void VeltoBankDesc::Set(int row, int column, int section, uint8_t entry) {
    // The dimensions must be final before the first call, since a cell's place depends on sections
    // and columns. Cells set earlier survive the resize. With 2 sections and 4 columns, row 1,
    // column 1, section 0 is cell (1 x 4 + 1) x 2 + 0 = 10.
    matrix.resize(size_t(rows) * sections * columns, 0xFF);
    matrix[size_t((row * columns + column) * sections + section)] = entry;
}

Bytes WriteVeltoBank(const VeltoBankDesc& d) {
    Bytes b;
    PutBytes(b, "xKRB", 4);
    PutU8(b, 3);
    PutU8(b, 2);
    for (int i = 0; i < 6; ++i) PutU8(b, 0);
    PutU8(b, d.bankNumber);
    PutU8(b, d.rows);
    PutU8(b, d.sections);
    PutU8(b, d.columns);
    PutU8(b, uint32_t(d.transitions.size()));
    PutU8(b, uint32_t(d.groups.size()));
    PutU16LE(b, uint32_t(d.nodes.size()));
    for (int i = 0; i < 16; ++i) PutU8(b, 0);
    const size_t index = b.size();
    b.resize(index + 2 * d.nodes.size(), 0);
    while (b.size() % 4) PutU8(b, 0);
    for (size_t n = 0; n < d.nodes.size(); ++n) {
        const VeltoNodeDesc& node = d.nodes[n];
        // A node takes 12 bytes plus 4 per branch, so the next one starts on a word boundary again
        // and the division loses nothing. With seven nodes the index runs from byte 36 to 50,
        // padding leads to 52, and the first node gets offset 13.
        const uint32_t at = uint32_t(b.size() / 4);
        b[index + 2 * n] = uint8_t(at);
        b[index + 2 * n + 1] = uint8_t(at >> 8);
        PutU16LE(b, uint16_t(node.kind));
        PutU8(b, node.track);
        PutU8(b, (node.section & 0x7F) | (node.noReturn ? 0x80 : 0));
        for (uint8_t v : {node.bars, node.beats, node.sync, node.gridStep, node.gridOffset, node.repeats, node.group})
            PutU8(b, v);
        PutU8(b, uint32_t(node.branches.size()));
        for (const VeltoBranchDesc& br : node.branches) {
            PutU8(b, uint8_t(br.low));
            PutU8(b, uint8_t(br.high));
            PutU16LE(b, uint16_t(br.target));
        }
    }
    // The copy fills cells that were never set with 0xFF, so the matrix has its full size even if
    // Set was not called.
    std::vector<uint8_t> matrix = d.matrix;
    matrix.resize(size_t(d.rows) * d.sections * d.columns, 0xFF);
    PutBytes(b, matrix.data(), matrix.size());
    while (b.size() % 4) PutU8(b, 0);
    for (const VeltoTransitionDesc& t : d.transitions) {
        PutU8(b, uint8_t(t.volume));
        PutU8(b, t.flags);
        PutU16LE(b, uint16_t(t.node));
    }
    // Group table, then the groups' entries one after another, then the
    // word table the last offset names.
    const size_t table = b.size();
    // One slot more than there are groups: group g runs from slot g to slot g + 1, and the last
    // slot marks the end of the entries.
    b.resize(table + 4 * (d.groups.size() + 1), 0);
    SetU32LE(b, table, uint32_t(b.size() / 4));
    for (size_t g = 0; g < d.groups.size(); ++g) {
        for (const auto& [target, source] : d.groups[g]) {
            PutU16LE(b, target);
            PutU16LE(b, uint16_t(source));
        }
        SetU32LE(b, table + 4 * (g + 1), uint32_t(b.size() / 4));
    }
    for (int i = 0; i < d.rows; ++i) PutU32LE(b, 0);
    for (const auto& [start, length] : d.sounds) {
        PutU32LE(b, uint32_t(start));
        PutU32LE(b, uint32_t(length));
    }
    return b;
}

VeltoBankDesc SampleVeltoBank() {
    VeltoBankDesc d;
    d.rows = 2;
    d.sections = 2;
    d.columns = 4;
    d.nodes.resize(7);
    d.nodes[0] = VeltoNodeDesc{0, 0, 0, false, 1, 0, 0, 0, 0, 0, 1, {{0, 127, 1}}};
    // Node 1 repeats itself for values 0 to 63 and goes to the repeat node 5 for 64 to 127.
    d.nodes[1] = VeltoNodeDesc{1, 0, 0, false, 2, 4, 0, 0, 0, 0, 0, {{0, 63, 1}, {64, 127, 5}}};
    d.nodes[2] = VeltoNodeDesc{2, 0, 1, true, 1, 4, 127, 1, 1, 0, 0, {{0, 127, 2}}};
    d.nodes[3] = VeltoNodeDesc{0, 1, 0, false, 1, 0, 255, 0, 0, 0, 0, {{0, 127, 4}}};
    d.nodes[4] = VeltoNodeDesc{3, 1, 0, false, 1, 4, 4, 2, 1, 0, 0, {{0, 127, 4}}};
    d.nodes[5] = VeltoNodeDesc{-1, 0, 0, false, 1, 0, 0, 0, 0, 2, 0, {{0, 0, 2}, {1, 127, 1}}};
    d.nodes[6] = VeltoNodeDesc{-2, 0, 0, false, 1, 0, 0, 0, 0, 0, 0, {{0, 127, 1}}};
    d.transitions = {{100, 1, 2}, {-1, 0x40, 1}, {90, 0x80 | 2, 4}, {-1, 0, -1}};
    d.Set(0, 1, 0, 0);
    d.Set(0, 2, 0, 1);
    d.Set(1, 1, 0, 2);
    d.Set(0, 3, 1, 3);
    d.groups = {{{2, 1}}};
    d.sounds = {{10, 2000}, {20, 1000}, {30, 2000}};
    return d;
}
