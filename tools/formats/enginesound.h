// Writers for the engine sound: the coast and load tables (".ctb", ".ltb"),
// the RPM table (".rpm") and engine sample sets synthesised as looping tones.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"
#include "tools/formats/sound.h"

// One layer of a coast or load table: its patch slot (-1 no layer) and its
// level curve (signed bytes indexed by the RPM index).
struct EngineTableLayer {
    int slot = -1;
    std::vector<int8_t> curve;
};

// A table file: the 360-byte header (relocation flag 0, the layers' slots,
// two groups of eight self-relative offsets) and then the curves. A layer
// without a curve gets offset 0; the second group points at its own words.
// `extra` bytes follow the header before the curves.
Bytes BuildEngineTable(const std::vector<EngineTableLayer>& layers, const Bytes& extra = {});
// The RPM table: the same header with no layers and, behind it, the engine
// speed of each RPM index (u16, 440 of them) from minRpm to maxRpm.
Bytes BuildEngineRpmTable(int minRpm = 800, int maxRpm = 7000);

// A level curve of 440 entries: 0 outside [from, to], rising to `peak`
// at `centre`.
std::vector<int8_t> EngineLevelCurve(int from, int centre, int to, int peak);
// A looping engine sample of `periods` firing cycles at `hertz` (rounded
// to whole samples per cycle), with the given number of harmonics and a
// share of exhaust rasp (0..1). The first sample is repeated at the end: a
// loop start of 0 means no loop to the sound engine, so the loop runs from
// sample 1 to that last one, seamlessly.
std::vector<int16_t> EngineTone(double hertz, int periods, int harmonics, double rasp, int rate = 22050);
// A bank of one sample (patch 0) looping from sample 1 to its end.
Bytes BuildEngineBank(const std::vector<int16_t>& samples, int rate = 22050);
// The twelve sets of an engine archive ("<prefix><set>.bnk"), engine sets
// with the engine prefix and exhaust sets with the exhaust prefix.
struct EngineSetBank {
    std::string name;
    Bytes bank;
};
std::vector<EngineSetBank> BuildEngineSets(const std::string& enginePrefix, const std::string& exhaustPrefix,
                                           double baseHertz);
