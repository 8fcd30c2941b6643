/*
 * Turns phrase descriptions and sample data into the files of a speech folder. ParseSpeechEvents
 * reads event text into a description, and BuildSpeechEvents lays it out from the outside in:
 * file, record, alternative, item. Each level is built in its own buffer and then appended to its
 * parent, so the offsets stored inside it count from its own start. On the audio side, samples
 * from SpeakWithEspeak or SpeechToneFor can go through SpeechSegmentData into segments, which
 * BuildSpeechBank packs into a header and a data block. WriteSpeechFolder then puts finished
 * events and banks on disk.
 */
#include "tools/formats/speech.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "tools/formats/sound.h"
#include "tools/formats/viv.h"

namespace {

// Offsets in the event file count 4-byte words, so whatever an offset points at must start on a
// multiple of four. A 10-byte buffer grows to 12 and a 12-byte one stays as it is. from must not
// exceed the size, or the unsigned subtraction wraps.
void Align(Bytes& b, size_t from = 0) {
    while ((b.size() - from) % 4) b.push_back(0);
}

// An item is 32 bytes whatever it holds: an 8-byte head, four value bytes, four report bytes and
// four masks. BuildAlt relies on this to place items one after another without padding. Slots past
// the last condition get value 0, report 255 and mask 0.
Bytes BuildItem(const SpeechItemDesc& item) {
    Bytes b;
    PutU16LE(b, uint16_t(item.key));
    PutU8(b, item.valueIndex);
    PutU8(b, item.kind);
    PutU8(b, uint8_t(item.conditions.size()));
    b.resize(8, 0);
    for (size_t j = 0; j < 4; ++j) PutU8(b, j < item.conditions.size() ? item.conditions[j].value : 0);
    for (size_t j = 0; j < 4; ++j) PutU8(b, j < item.conditions.size() ? item.conditions[j].report : 255);
    for (size_t j = 0; j < 4; ++j) PutU32LE(b, j < item.conditions.size() ? item.conditions[j].mask : 0);
    return b;
}

// An alternative: header, item offsets, value masks, then its items.
Bytes BuildAlt(const SpeechAltDesc& alt, size_t k2) {
    Bytes b;
    PutU8(b, alt.weight);
    PutU8(b, alt.chance);
    PutU8(b, alt.conditionMask);
    PutU8(b, alt.conditionValues);
    // The item count sits above the two mode bits: 3 items with mode 1 give 3 * 4 + 1 = 13. That
    // leaves six bits for the count.
    PutU8(b, uint8_t(alt.items.size() << 2 | (alt.modeRule & 3)));
    b.resize(8, 0);
    const size_t m = alt.items.size();
    // Reserves one offset byte per item; they are filled in below, once each item's position is
    // known.
    b.resize(8 + m, 0);
    Align(b);
    // k2 comes from the event, not from this alternative, so all alternatives of a record carry
    // the same number of masks. Missing masks become 0 and surplus ones are dropped.
    for (size_t k = 0; k < k2; ++k) PutU32LE(b, k < alt.valueMasks.size() ? alt.valueMasks[k] : 0);
    Align(b);
    for (size_t i = 0; i < m; ++i) {
        // The offset is in words from the start of the alternative. With 2 items and 1 mask, the
        // head and offsets take 10 bytes, padded to 12, and the mask brings that to 16, so the
        // items get offsets 4 and 12.
        b[8 + i] = uint8_t(b.size() / 4);
        const Bytes item = BuildItem(alt.items[i]);
        PutBytes(b, item.data(), item.size());
    }
    return b;
}

// A record is a 12-byte head, a table of 16-bit offsets to the alternatives, the condition and
// value-mask entries, the optional presence and follow parts, and then the alternatives. The order
// is fixed, since only the alternatives are reached through stored offsets.
Bytes BuildRecord(const SpeechEventDesc& e) {
    Bytes b;
    const size_t n = e.alts.size(), k1 = e.conditions.size(), k2 = e.valueMaskIndexes.size();
    PutU16LE(b, e.number);
    PutU16LE(b, e.expiry);
    PutU16LE(b, e.priority);
    PutU8(b, uint8_t(n));
    // Both counts share a byte, conditions in the low half: 2 conditions and 1 value mask give
    // 0x12.
    PutU8(b, uint8_t((k1 & 15) | (k2 & 15) << 4));
    PutU8(b, uint8_t(e.repeatLimit));
    PutU8(b, uint8_t(e.chance));
    // The two bits that announce the optional parts are cleared from the caller's flags and set
    // again from hasPresence and hasFollow, so they agree with what is written further down.
    PutU8(b, uint8_t((e.flags & ~0x18) | (e.hasPresence ? 0x08 : 0) | (e.hasFollow ? 0x10 : 0)));
    PutU8(b, 0);
    b.resize(12 + 2 * n, 0);
    Align(b);
    for (const SpeechConditionEntry& c : e.conditions) {
        PutU8(b, c.parameter);
        PutU8(b, c.valueIndex);
        PutU8(b, c.kind);
    }
    Align(b);
    // These entries take three bytes, like the condition entries before them, with the index in
    // the middle one.
    for (uint8_t index : e.valueMaskIndexes) {
        PutU8(b, 0);
        PutU8(b, index);
        PutU8(b, 0);
    }
    Align(b);
    // The code is followed by one 16-bit presence word per alternative, in the order of the offset
    // table. The length of this list is not stored, as it equals the alternative count in the
    // head.
    if (e.hasPresence) {
        PutU32LE(b, e.presenceCode);
        for (const SpeechAltDesc& a : e.alts) PutU16LE(b, a.presence);
    }
    if (e.hasFollow) {
        PutU8(b, uint8_t(e.follow.size()));
        PutU8(b, 0);
        for (uint16_t f : e.follow) PutU16LE(b, f);
    }
    Align(b);
    for (size_t a = 0; a < n; ++a) {
        const uint32_t at = uint32_t(b.size() / 4);
        // Fills the slot reserved after the head, low byte first. The value counts words from the
        // start of the record, so the record can be placed at any aligned position in the file.
        b[12 + 2 * a] = uint8_t(at);
        b[13 + 2 * a] = uint8_t(at >> 8);
        const Bytes alt = BuildAlt(e.alts[a], k2);
        PutBytes(b, alt.data(), alt.size());
        Align(b);
    }
    return b;
}

}  // namespace

// The file starts with a 24-byte head and a table of 16-bit word offsets, one per event in the
// order given. With 3 events the table ends at byte 30, padding takes it to 32, and the first
// record gets offset 8.
Bytes BuildSpeechEvents(const SpeechEventFileDesc& desc) {
    Bytes b;
    PutU8(b, 3);
    PutU8(b, 11);
    b.resize(8, 0);
    PutU8(b, desc.bank);
    PutU8(b, desc.group);
    b.resize(16, 0);
    PutU16LE(b, uint16_t(desc.events.size()));
    PutU16LE(b, 0);
    PutU16LE(b, desc.maxLength);
    PutU16LE(b, desc.minPriority);
    b.resize(24 + 2 * desc.events.size(), 0);
    Align(b);
    for (size_t i = 0; i < desc.events.size(); ++i) {
        const uint32_t at = uint32_t(b.size() / 4);
        b[24 + 2 * i] = uint8_t(at);
        b[25 + 2 * i] = uint8_t(at >> 8);
        const Bytes record = BuildRecord(desc.events[i]);
        PutBytes(b, record.data(), record.size());
        Align(b);
    }
    return b;
}

// Works in two passes: first every segment gets its slot, then header and data are written from
// those positions. *out is assigned only at the end, so a failed call leaves it untouched.
bool BuildSpeechBank(const SpeechBankDesc& d, SpeechBankFiles* out, std::string* error) {
    const size_t s = d.segments.size();
    const size_t unit = (size_t(d.unitCode) + 1) * 256;
    // Rounds up to whole units: with unitCode 0 a unit is 256 bytes, and 300 bytes take (300 +
    // 255) / 256 = 2 units.
    auto units = [&](size_t bytes) { return (bytes + unit - 1) / unit; };
    // A segment's slot is as long as its longest variant.
    std::vector<size_t> slot(s, 0), at(s, 0);
    size_t end = 0;
    for (size_t i = 0; i < s; ++i) {
        // An alias owns no data, so it takes no room and its slot length and position stay 0.
        if (d.segments[i].alias >= 0) continue;
        slot[i] = units(d.segments[i].data.size());
        for (const std::vector<Bytes>& v : d.variants)
            if (i < v.size()) slot[i] = std::max(slot[i], units(v[i].size()));
        at[i] = end;
        end += slot[i];
    }
    // The top bit of a segment's offset marks an alias in the header, which leaves 15 bits for
    // real offsets. The segment count has to fit one byte.
    if (end > 0x7FFF || s > 255) {
        if (error) *error = "speech bank: too much data for its offsets";
        return false;
    }
    Bytes h;
    PutU16LE(h, uint16_t(d.key));
    PutU16LE(h, d.key2);
    // Parameter count in the low four bits, group count in the next three, and the top bit set
    // when a partition bitmap follows. Two parameters, one group and a bitmap give 0x92.
    PutU8(h, uint8_t((d.paramCount & 15) | (d.groups.size() & 7) << 4 | (d.partitions >= 0 ? 0x80 : 0)));
    PutU8(h, uint8_t(s));
    PutU8(h, d.history);
    PutU8(h, d.unitCode);
    PutU16LE(h, uint16_t(end));
    // 0xFFFF stands for a bank without variants; otherwise this is the number of rows in the
    // variant bitmap.
    PutU16LE(h, d.variantHas.empty() ? 0xFFFF : uint16_t(d.variantHas.size()));
    for (size_t i = 0; i < s; ++i) {
        const SpeechSegmentDesc& seg = d.segments[i];
        if (seg.alias >= 0) {
            PutU8(h, 0x80);
            PutU8(h, uint8_t(seg.alias));
        } else {
            // Written high byte first, unlike the other 16-bit fields, so that the first byte of
            // an entry tells an offset (below 0x80) from an alias (0x80, then the segment number).
            PutU16BE(h, uint32_t(at[i]));
        }
        for (size_t p = 0; p < d.paramCount; ++p) PutU8(h, p < seg.params.size() ? seg.params[p] : 0);
    }
    for (const auto& [group, value] : d.groups) {
        // The group number takes the top three bits and the 13-bit value the rest, high byte
        // first: group 2 with value 0x123 becomes 0x41 0x23.
        PutU8(h, uint8_t(group << 5 | (value >> 8 & 31)));
        PutU8(h, uint8_t(value));
    }
    if (d.partitions >= 0) {
        PutU8(h, uint8_t(d.partitions));
        // One bit per segment, rounded up to whole bytes, all starting clear.
        h.resize(h.size() + (s + 7) / 8, 0);
    }
    if (d.history > 0) {
        PutU8(h, 0);
        h.resize(h.size() + d.history, 0xFF);
    }
    if (!d.variantHas.empty()) {
        const size_t bits = d.variantHas.size() * s;
        const size_t base = h.size();
        h.resize(base + (bits + 7) / 8, 0);
        // The bits run on from one variant to the next without padding between rows. With 10
        // segments, segment 3 of variant 1 is bit 13, which is bit 5 of byte 1. Segments missing
        // from a short row stay clear.
        for (size_t v = 0; v < d.variantHas.size(); ++v)
            for (size_t i = 0; i < s; ++i)
                if (i < d.variantHas[v].size() && d.variantHas[v][i])
                    h[base + (i + v * s) / 8] |= uint8_t(1u << ((i + v * s) % 8));
    }
    // The data is one block of end units for the segments' own data, followed by an equally long
    // block for each variant. A segment therefore sits at the same place in every block, and one
    // offset in the header serves them all. Unfilled space stays zero.
    Bytes data((1 + d.variants.size()) * end * unit, 0);
    for (size_t i = 0; i < s; ++i) {
        if (d.segments[i].alias >= 0) continue;
        std::copy(d.segments[i].data.begin(), d.segments[i].data.end(), data.begin() + long(at[i] * unit));
        for (size_t v = 0; v < d.variants.size(); ++v)
            if (i < d.variants[v].size())
                std::copy(d.variants[v][i].begin(), d.variants[v][i].end(),
                          data.begin() + long(((v + 1) * end + at[i]) * unit));
    }
    out->header = std::move(h);
    out->data = std::move(data);
    return true;
}

Bytes SpeechSegmentData(const std::vector<int16_t>& samples, int rate) {
    SoundStreamItem item;
    item.rate = rate;
    item.codec = SNDCODEC_SPEECH;
    // A single entry in channels makes the stream mono.
    item.channels = {samples};
    item.blockSamples = 432 * 10;
    Bytes out = BuildSoundStreamItem(item);
    PutStreamChunk(out, "SCEl", Bytes{});
    return out;
}

// Runs the program in a child process, collects its standard output through a pipe and picks the
// samples out of the WAVE data. Only 16-bit mono is accepted. *samples is not touched until a
// usable data chunk turns up, while *rate is reset to 0 as soon as parsing starts.
bool SpeakWithEspeak(const std::string& text, std::vector<int16_t>* samples, int* rate) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        // Standard output becomes the pipe's write end; both original descriptors can then be
        // closed, as the duplicate stays open across exec.
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 2);
        // No shell: the text is one argument, the rest fixed.
        const char* argv[] = {"espeak-ng", "-v", "en-us", "-s", "170", "-p", "40", "--stdout", text.c_str(), nullptr};
        execvp(argv[0], const_cast<char* const*>(argv));
        // Reached only if exec failed. _exit skips the exit handlers and stdio buffers copied from
        // the parent, and the nonzero status makes the parent return false.
        _exit(127);
    }
    // The parent must drop its own write end, or read would never report the end of the data.
    close(pipeFds[1]);
    Bytes wav;
    uint8_t buffer[16384];
    for (;;) {
        // Everything is read before waiting for the child; the other way round, a child with more
        // output than the pipe holds would block forever.
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        wav.insert(wav.end(), buffer, buffer + n);
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || wav.size() < 12 || memcmp(wav.data(), "RIFF", 4) != 0)
        return false;
    // The chunks of a WAVE file; espeak's data size may say "to the end".
    size_t at = 12;
    int channels = 0, bits = 0;
    *rate = 0;
    while (at + 8 <= wav.size()) {
        const uint32_t size = uint32_t(wav[at + 4]) | uint32_t(wav[at + 5]) << 8 | uint32_t(wav[at + 6]) << 16 |
                              uint32_t(wav[at + 7]) << 24;
        const size_t body = at + 8;
        if (memcmp(&wav[at], "fmt ", 4) == 0 && body + 16 <= wav.size()) {
            // Offsets within the "fmt " body: channels at 2, sample rate at 4, bits per sample at
            // 14. The rate is taken from its low three bytes.
            channels = wav[body + 2] | wav[body + 3] << 8;
            *rate = int(uint32_t(wav[body + 4]) | uint32_t(wav[body + 5]) << 8 | uint32_t(wav[body + 6]) << 16);
            bits = wav[body + 14] | wav[body + 15] << 8;
        } else if (memcmp(&wav[at], "data", 4) == 0) {
            // Also fails when no "fmt " chunk came before the data, since channels and bits are
            // then still 0.
            if (channels != 1 || bits != 16 || *rate <= 0) return false;
            // Limits the stated size to the bytes actually received, then halves it to count
            // 16-bit samples.
            const size_t count = std::min<size_t>(size, wav.size() - body) / 2;
            samples->resize(count);
            for (size_t i = 0; i < count; ++i) (*samples)[i] = int16_t(wav[body + 2 * i] | wav[body + 2 * i + 1] << 8);
            return count > 0;
        }
        // RIFF chunks start on even positions, so an odd size is followed by one pad byte.
        at = body + size + (size & 1);
    }
    return false;
}

// Each letter becomes a tone of 1/30 second and each space a silence of 1/25 second: 735 and 882
// samples at 22050 Hz. The same text and rate give the same samples.
std::vector<int16_t> SpeechToneFor(const std::string& text, int rate) {
    std::vector<int16_t> out;
    uint32_t hash = 2166136261u;
    for (char c : text) {
        if (c == ' ') {
            out.resize(out.size() + size_t(rate / 25), 0);
            continue;
        }
        // An FNV-1a hash that runs on through the text, so a letter's pitch, from 300 to 799 Hz,
        // depends on the characters before it too. Digits and punctuation change the hash but add
        // no sound.
        hash = (hash ^ uint8_t(c)) * 16777619u;
        if (!std::isalpha(uint8_t(c))) continue;
        const double freq = 300.0 + (hash % 500);
        const size_t n = size_t(rate / 30);
        for (size_t i = 0; i < n; ++i) {
            // The half-sine envelope starts each tone at zero and brings it back near zero, which
            // avoids clicks where tones meet.
            const double t = double(i) / rate, env = std::sin(M_PI * double(i) / double(n));
            out.push_back(int16_t(std::lrint(9000.0 * env * std::sin(2 * M_PI * freq * t))));
        }
    }
    // Text without letters or spaces still yields a tenth of a second of silence rather than no
    // samples.
    if (out.empty()) out.resize(size_t(rate / 10), 0);
    return out;
}

namespace {

std::string IniText(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

bool WriteText(const std::string& path, const std::string& text, std::string* error) {
    if (WriteBytesToFile(path, Bytes(text.begin(), text.end()))) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

}  // namespace

// Files are written one after another and the first failure stops the work, leaving those already
// written in place.
bool WriteSpeechFolder(const std::string& dir, const Bytes& events, const std::vector<SpeechBankEntry>& banks,
                       const std::vector<std::string>& locations, std::string* error) {
    if (!WriteBytesToFile(dir + "/events.evt", events)) {
        if (error) *error = "cannot write " + dir + "/events.evt";
        return false;
    }
    std::vector<VivMember> headers;
    std::map<std::string, std::vector<VivMember>> archives;
    std::vector<std::string> ini = {"[speech]"};
    int listed = 0;
    std::vector<std::string> sections;
    for (const SpeechBankEntry& b : banks) {
        headers.push_back(VivMember{"files\\" + b.folder + "\\" + b.bank + ".hdr", b.files.header});
        // Banks that share an archive name are gathered into one file, in the order they were
        // given.
        archives[b.archive].push_back(VivMember{b.bank + ".dat", b.files.data});
        // Skipped entries are still stored in both archives but use up no section number: if the
        // second of three is skipped, the others become bank0 and bank1.
        if (b.folder != b.archive) continue;
        sections.push_back("[bank" + std::to_string(listed++) + "]");
        sections.push_back("bank=" + b.bank);
        sections.push_back("viv=" + b.archive);
    }
    // The count has to stand before the sections but is known only after the loop, which is why
    // the sections are collected separately.
    ini.push_back("numbanks=" + std::to_string(listed));
    ini.insert(ini.end(), sections.begin(), sections.end());
    if (!WriteVivFile(dir + "/speechdr.viv", headers, VivOptions{}, error)) return false;
    for (const auto& [name, members] : archives)
        if (!WriteVivFile(dir + "/" + name + ".viv", members, VivOptions{}, error)) return false;
    std::vector<std::string> loc = {"[locations]", "numloc=" + std::to_string(locations.size())};
    for (size_t i = 0; i < locations.size(); ++i) loc.push_back("loc" + std::to_string(i) + "=" + locations[i]);
    return WriteText(dir + "/spchbnks.ini", IniText(ini), error) && WriteText(dir + "/location.ini", IniText(loc), error);
}

namespace {

// Base 0 lets the prefix choose the base. Negative numbers down to -0x80000000 wrap to 32 bits, so
// -1 gives 0xFFFFFFFF. Empty text, trailing characters and overflow fail and leave *out unchanged.
bool ParseNumber(const std::string& s, uint32_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(s.c_str(), &end, 0);
    if (errno || *end || v < -0x80000000LL || v > 0xFFFFFFFFLL) return false;
    *out = uint32_t(v);
    return true;
}

// Splitting at a space also splits at tabs and drops empty pieces, so runs of blanks count as one.
// Other separators keep empty pieces: "a,,b" gives three parts and "a," gives two. An empty string
// gives none.
std::vector<std::string> Split(const std::string& s, char by) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == by || (by == ' ' && c == '\t')) {
            if (!cur.empty() || by != ' ') parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty() || (by != ' ' && !parts.empty())) parts.push_back(cur);
    return parts;
}

}  // namespace

// Builds into a local description and moves it to *out only after the last line, so a failure
// leaves *out as it was.
bool ParseSpeechEvents(const std::string& text, SpeechEventFileDesc* out, std::string* error) {
    SpeechEventFileDesc file;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    // Split keeps empty lines here, which keeps lineNo in step with the text.
    for (const std::string& raw : Split(text, '\n')) {
        ++lineNo;
        std::string line = raw.substr(0, raw.find('#'));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> words = Split(line, ' ');
        if (words.empty()) continue;
        const std::string& what = words[0];
        // Positional numbers first, then key=value options.
        std::vector<uint32_t> numbers;
        std::map<std::string, std::string> options;
        std::vector<std::string> conds;
        for (size_t i = 1; i < words.size(); ++i) {
            const size_t eq = words[i].find('=');
            if (eq == std::string::npos) {
                uint32_t v;
                if (!ParseNumber(words[i], &v)) return fail("not a number: " + words[i]);
                numbers.push_back(v);
            } else if (words[i].substr(0, eq) == "cond") {
                // cond may appear several times on a line, so it is kept in a list; for other
                // options a repeated key replaces the earlier one.
                conds.push_back(words[i].substr(eq + 1));
            } else {
                options[words[i].substr(0, eq)] = words[i].substr(eq + 1);
            }
        }
        bool bad = false;
        // Takes an option out of the map as it reads it, so whatever is left after the statement
        // is an unknown option. A bad value only sets the flag, which is checked once the
        // statement has been handled.
        auto opt = [&](const char* key, uint32_t fallback, uint32_t max) {
            auto it = options.find(key);
            if (it == options.end()) return fallback;
            uint32_t v = 0;
            if (!ParseNumber(it->second, &v) || (v > max && int32_t(v) >= 0)) bad = true;
            options.erase(it);
            return v;
        };
        // Looked up again for each line, because adding an event or alternative can move the
        // vector's elements. A new event has no alternatives yet, so an item needs an alt line
        // first.
        SpeechEventDesc* event = file.events.empty() ? nullptr : &file.events.back();
        SpeechAltDesc* alt = event && !event->alts.empty() ? &event->alts.back() : nullptr;
        if (what == "file") {
            file.bank = uint8_t(opt("bank", 0, 255));
            file.group = uint8_t(opt("group", 0, 255));
            file.maxLength = uint16_t(opt("maxlength", 0, 0xFFFF));
            file.minPriority = uint16_t(opt("minpriority", 0, 0xFFFF));
        } else if (what == "event") {
            if (numbers.size() != 1 || numbers[0] > 0xFFFF) return fail("event NUMBER");
            SpeechEventDesc e;
            e.number = uint16_t(numbers[0]);
            e.priority = uint16_t(opt("priority", 0, 0xFFFF));
            e.expiry = uint16_t(opt("expiry", 0, 0xFFFF));
            e.repeatLimit = int8_t(opt("repeat", 0, 127));
            e.chance = int8_t(opt("chance", 100, 127));
            e.flags = uint8_t(opt("flags", 0, 255));
            file.events.push_back(e);
        } else if (!event) {
            return fail(what + " before the first event");
        } else if (what == "condition") {
            if (numbers.size() != 3 || numbers[0] > 255 || numbers[1] > 19 || numbers[2] > 3)
                return fail("condition PARAMETER VALUEINDEX(0..19) KIND(0..3)");
            event->conditions.push_back(
                SpeechConditionEntry{uint8_t(numbers[0]), uint8_t(numbers[1]), uint8_t(numbers[2])});
        } else if (what == "valuemask") {
            if (numbers.size() != 1 || numbers[0] > 19) return fail("valuemask VALUEINDEX(0..19)");
            event->valueMaskIndexes.push_back(uint8_t(numbers[0]));
        } else if (what == "presence") {
            if (numbers.size() != 1) return fail("presence CODE");
            event->hasPresence = true;
            event->presenceCode = numbers[0];
        } else if (what == "follow") {
            event->hasFollow = true;
            for (uint32_t n : numbers) event->follow.push_back(uint16_t(n));
        } else if (what == "alt") {
            SpeechAltDesc a;
            a.weight = uint8_t(opt("weight", 1, 255));
            a.chance = uint8_t(opt("chance", 100, 255));
            a.conditionMask = uint8_t(opt("mask", 0, 255));
            a.conditionValues = uint8_t(opt("values", 0, 255));
            a.modeRule = uint8_t(opt("mode", 0, 3));
            a.presence = uint16_t(opt("presence", 0, 0xFFFF));
            auto it = options.find("masks");
            // A comma list does not fit opt, so it is read here and erased by hand to keep it from
            // being reported as unknown.
            if (it != options.end()) {
                for (const std::string& m : Split(it->second, ',')) {
                    uint32_t v;
                    if (!ParseNumber(m, &v)) return fail("masks: not a number: " + m);
                    a.valueMasks.push_back(v);
                }
                options.erase(it);
            }
            event->alts.push_back(a);
        } else if (what == "item") {
            if (!alt) return fail("item before the first alt");
            if (numbers.size() != 1) return fail("item KEY");
            SpeechItemDesc item;
            item.key = int16_t(numbers[0]);
            item.kind = uint8_t(opt("kind", 0, 255));
            item.valueIndex = uint8_t(opt("value", 0, 19));
            if (conds.size() > 4) return fail("at most 4 conditions");
            for (const std::string& c : conds) {
                const std::vector<std::string> f = Split(c, ':');
                SpeechItemCondition cond;
                uint32_t v = 0;
                // f is empty for a bare "cond=". Parts can be left off only from the end: "5::2"
                // fails because its mask is empty, while "5" keeps the default mask and report.
                if (f.empty() || f.size() > 3 || !ParseNumber(f[0], &v) || v > 255 || (v > 19 && v < 254))
                    return fail("cond=VALUE(0..19, 254, 255)[:MASK[:REPORT]]");
                cond.value = uint8_t(v);
                if (f.size() > 1 && !ParseNumber(f[1], &cond.mask)) return fail("cond mask");
                if (f.size() > 2 && (!ParseNumber(f[2], &v) || v > 255)) return fail("cond report");
                if (f.size() > 2) cond.report = uint8_t(v);
                item.conditions.push_back(cond);
            }
            alt->items.push_back(item);
        } else {
            return fail("unknown statement " + what);
        }
        if (bad) return fail("a value out of range");
        if (!options.empty()) return fail("unknown option " + options.begin()->first);
    }
    *out = std::move(file);
    return true;
}
