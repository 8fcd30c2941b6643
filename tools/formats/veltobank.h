// Writes interactive-music banks ('xKRB'): the node graph with its branches,
// the transition matrix and entries, the remap groups and the sound table.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "tools/formats/bytes.h"

struct VeltoBranchDesc {
    int8_t low, high;
    int16_t target;
};

struct VeltoNodeDesc {
    int16_t kind = 0;        // >0 sound table entry (1-based), 0 marker, -1 repeat
    uint8_t track = 0;
    uint8_t section = 0;     // bits 0..6
    bool noReturn = false;   // transitions into the node get the no-return flag
    uint8_t bars = 1, beats = 0, sync = 0, gridStep = 0, gridOffset = 0, repeats = 0, group = 0;
    std::vector<VeltoBranchDesc> branches;
};

struct VeltoTransitionDesc {
    int8_t volume = -1;
    uint8_t flags = 0;
    int16_t node = -1;
};

struct VeltoBankDesc {
    uint8_t bankNumber = 0;
    uint8_t rows = 1, sections = 1, columns = 1;
    std::vector<VeltoNodeDesc> nodes;
    // Entry numbers at (row x columns + column) x sections + section; the
    // default (0xFF) names no entry.
    std::vector<uint8_t> matrix;
    std::vector<VeltoTransitionDesc> transitions;
    // Per group (1-based in the nodes): {target, source} remaps.
    std::vector<std::vector<std::pair<uint16_t, int16_t>>> groups;
    std::vector<std::pair<int32_t, int32_t>> sounds;  // {start, length in ms}

    // Sets the matrix cell of a row, column and section (sizes it first).
    void Set(int row, int column, int section, uint8_t entry);
};

Bytes WriteVeltoBank(const VeltoBankDesc& desc);

// A small two-track bank: a looping four-beat node behind a marker, a second
// node a column moves to, a repeat node, a remap group and a beat-synced
// second track. The fuzzers' seed.
VeltoBankDesc SampleVeltoBank();
