// Writers for the phrase engine's data: the event file ("events.evt"), bank
// headers (".hdr", gathered in "speechdr.viv"), bank archives holding each
// bank's ".dat" stream data, and the speech folder's "spchbnks.ini" and
// "location.ini". Descriptions give the fields by name; the writers lay them
// out (offsets, alignment, bitmaps).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"

// ---- Event file ------------------------------------------------------------------------
struct SpeechItemCondition {
    uint8_t value = 0;     // request value index 1..19 to intersect with; 0, 254, 255: no value test
    uint8_t report = 255;  // condition entry reported to the notify hook (255: none)
    uint32_t mask = 0xFFFFFFFFu;  // allowed parameter values
};
struct SpeechItemDesc {
    int16_t key = 0;        // bank key
    uint8_t valueIndex = 0; // for kinds 1 and 2
    uint8_t kind = 0;       // 0 by key, 1 key + second key, 2 key + variant
    std::vector<SpeechItemCondition> conditions;  // at most 4
};
struct SpeechAltDesc {
    uint8_t weight = 1;  // raw byte: (b & 31) * 4^(b >> 5)
    uint8_t chance = 100;
    uint8_t conditionMask = 0, conditionValues = 0;
    uint8_t modeRule = 0;
    std::vector<SpeechItemDesc> items;
    std::vector<uint32_t> valueMasks;  // one per value-mask entry of the event
    uint16_t presence = 0;             // with a presence code
};
struct SpeechConditionEntry {
    uint8_t parameter = 0, valueIndex = 0, kind = 0;
};
struct SpeechEventDesc {
    uint16_t number = 0;
    uint16_t expiry = 0;
    uint16_t priority = 0;
    int8_t repeatLimit = 0;
    int8_t chance = 100;
    uint8_t flags = 0;  // the presence (0x08) and follow (0x10) bits are set from the fields below
    std::vector<SpeechConditionEntry> conditions;
    std::vector<uint8_t> valueMaskIndexes;  // value index of each value-mask entry
    bool hasPresence = false;
    uint32_t presenceCode = 0;
    bool hasFollow = false;
    std::vector<uint16_t> follow;
    std::vector<SpeechAltDesc> alts;
};
struct SpeechEventFileDesc {
    uint8_t bank = 0, group = 0;
    uint16_t maxLength = 0;    // ms, length-limited building
    uint16_t minPriority = 0;  // of limited events in mode 1
    std::vector<SpeechEventDesc> events;
};
Bytes BuildSpeechEvents(const SpeechEventFileDesc& desc);

// The authoring text of an event file, one statement a line ('#' starts a
// comment; numbers in decimal or 0x hex):
//   file [bank=B] [group=G] [maxlength=MS] [minpriority=P]
//   event NUMBER [priority=P] [expiry=T] [repeat=R] [chance=C] [flags=F]
//   condition PARAMETER VALUEINDEX KIND         (entries of the last event)
//   valuemask VALUEINDEX                        (value-mask entries of the last event)
//   presence CODE                               (the event's presence code word)
//   follow NUMBER...                            (the event's follow list)
//   alt [weight=W] [chance=C] [mask=M] [values=V] [mode=R] [presence=P] [masks=M1,M2...]
//   item KEY [kind=K] [value=VALUEINDEX] [cond=VALUE[:MASK[:REPORT]]]...
// False with the line and the reason in *error.
bool ParseSpeechEvents(const std::string& text, SpeechEventFileDesc* out, std::string* error = nullptr);

// ---- Banks -----------------------------------------------------------------------------
struct SpeechSegmentDesc {
    std::vector<uint8_t> params;  // parameter bytes (each 0..31), as many as the bank's count
    int alias = -1;               // >= 0: plays that segment's data
    Bytes data;                   // the segment's bytes in the ".dat" (padded to the unit)
};
struct SpeechBankDesc {
    int16_t key = 0;
    uint16_t key2 = 0;
    uint8_t paramCount = 1;  // L
    std::vector<std::pair<uint8_t, uint16_t>> groups;  // {group number 0..7, 13-bit value}
    int partitions = -1;     // >= 0: the header has a partition bitmap with this count
    uint8_t history = 0;
    uint8_t unitCode = 0;    // offsets count (unitCode + 1) * 256 bytes
    std::vector<SpeechSegmentDesc> segments;
    // Variants: variant 0 is the segments' own data; variants[v - 1] holds
    // variant v's data of every segment, at the same place after the base.
    // variantHas[v][segment] says which exist (empty: the bank has none).
    std::vector<std::vector<Bytes>> variants;
    std::vector<std::vector<bool>> variantHas;
};
struct SpeechBankFiles {
    Bytes header;  // ".hdr"
    Bytes data;    // ".dat"
};
// False when the data cannot be laid out (offsets beyond 16 bits of units).
bool BuildSpeechBank(const SpeechBankDesc& desc, SpeechBankFiles* out, std::string* error = nullptr);

// One segment's stream data: a "SCHl" header, "SCDl" blocks in the speech
// codec and the "SCEl" end chunk the speech stream stops at.
Bytes SpeechSegmentData(const std::vector<int16_t>& samples, int rate);

// Speech spoken by espeak-ng (run directly, fixed arguments) as 16-bit mono
// samples at *rate; false when espeak-ng is missing or fails.
bool SpeakWithEspeak(const std::string& text, std::vector<int16_t>* samples, int* rate);
// A stand-in when espeak-ng is missing: a short tone sequence that differs by text.
std::vector<int16_t> SpeechToneFor(const std::string& text, int rate);

// ---- Speech folder ------------------------------------------------------------------------
struct SpeechBankEntry {
    std::string bank;    // bank name: header "files\<folder>\<bank>.hdr", data "<bank>.dat"
    std::string folder;  // folder in speechdr.viv
    std::string archive; // bank archive name without ".viv"
    SpeechBankFiles files;
};
// Writes into dir: events.evt, speechdr.viv (every header), one archive per
// distinct archive name, spchbnks.ini (the entries listed there: those
// whose folder equals the archive) and location.ini (the locations).
bool WriteSpeechFolder(const std::string& dir, const Bytes& events, const std::vector<SpeechBankEntry>& banks,
                       const std::vector<std::string>& locations, std::string* error = nullptr);
