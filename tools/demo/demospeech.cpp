// The demo's speech: the police radio's events and banks. Each event is said
// as the speaking unit's call sign and number, the event's own phrase, and a
// value word (speed band, offence, location) where the event carries one; a
// second, weightless alternative leaves the value word out when it has no
// recording.
#include "tools/demo/demospeech.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "tools/formats/speech.h"

namespace {

// Keys tie events to recordings: ItemOf puts a key in an event's item, and WriteDemoSpeech builds
// the bank that carries the same key. A key changed on one side alone would leave items without a
// bank.
enum : int16_t {
    kKeyCallSign = 1,   // parameter: bit of the call-sign word
    kKeyUnit = 2,       // parameter: bit of the unit word
    kKeyBand = 3,       // parameter: bit of the speed band
    kKeyClick = 4,      // the radio click
    kKeyLocation = 6,   // second key: the location id
    kKeyOffence = 7,    // parameter: bit of the offence word
    kKeySpeedWord = 8,  // parameter: bit of the speed state word
    kKeyLap = 9,
    kKeyPlace = 10,
    // Event 15's phrase has key 1015. The base keeps phrase keys clear of the small ones above,
    // and the highest event number, 222, still fits in int16_t.
    kKeyPhrase = 1000,  // + event number: the event's own phrase
};

constexpr int kRate = 22050;

enum Piece : uint8_t { CS, UNIT, BAND, OFF, LOC, SPW, LAP, PLACE, PH, CLICK };
// The value index counts from 1. Pieces that take nothing from the request, PH and CLICK, leave it
// at 0, and DemoSpeechCalls relies on that to skip them.
struct Part {
    Piece piece;
    uint8_t value = 0;  // request value index
};

// The order of parts is the order in which the items are said. An event with a PH part needs at
// least one wording, since its phrase bank is built from the wordings; events without PH leave the
// list empty.
struct DemoEvent {
    uint16_t number;
    std::vector<Part> parts;
    std::vector<const char*> wordings;  // the phrase bank's segments
};

// The one table behind the event file, the phrase banks and the check calls, so a new row reaches
// all three. It is built on the first call and then shared by reference. For example, event 15
// says the call sign from value 2, the unit from value 1, its own phrase, then the speed band from
// value 3.
const std::vector<DemoEvent>& Events() {
    static const std::vector<DemoEvent> events = {
        {7, {{CS, 2}, {UNIT, 1}, {PH}}, {"suspect vehicle is speeding", "we have a speeder"}},
        {11, {{CS, 2}, {UNIT, 1}, {PH}, {LOC, 3}}, {"in pursuit", "starting pursuit"}},
        {13, {{UNIT, 1}, {PH}}, {"ten four", "copy that"}},
        {15, {{CS, 2}, {UNIT, 1}, {PH}, {BAND, 3}}, {"suspect is doing", "clocking the suspect at"}},
        {16, {{CS, 2}, {UNIT, 1}, {PH}}, {"suspect is driving recklessly", "we have a traffic violation"}},
        {17, {{CS, 2}, {UNIT, 1}, {PH}, {OFF, 5}}, {"suspect is wanted for"}},
        {19, {{CS, 1}, {UNIT, 2}, {PH}}, {"joining the pursuit", "moving in to assist"}},
        {23, {{CS, 2}, {UNIT, 1}, {PH}}, {"still in pursuit", "staying on the suspect"}},
        {25, {{CS, 2}, {UNIT, 1}, {PH}}, {"backup is on the way", "responding as backup"}},
        {28, {{CS, 1}, {PH}}, {"keep on him"}},
        {31, {{CS, 3}, {UNIT, 2}, {PH}}, {"roadblock is set up"}},
        {32, {{CS, 3}, {UNIT, 2}, {PH}}, {"spike strip is in place"}},
        {33, {{CS, 2}, {UNIT, 1}, {PH}}, {"suspect is ramming us"}},
        {34, {{CS, 2}, {UNIT, 1}, {PH}}, {"suspect got through the roadblock"}},
        {35, {{CS, 2}, {UNIT, 1}, {PH}, {LOC, 4}}, {"lost visual near"}},
        {37, {{CS, 2}, {UNIT, 1}, {PH}}, {"suspect vehicle is damaged"}},
        {38, {{CS, 2}, {UNIT, 1}, {PH}, {LOC, 4}}, {"requesting a roadblock at"}},
        {39, {{CS, 2}, {UNIT, 1}, {PH}, {LOC, 4}}, {"requesting air support at"}},
        {40, {{CS, 1}, {UNIT, 3}, {PH}, {LOC, 4}}, {"requesting backup at"}},
        {41, {{CS, 2}, {UNIT, 1}, {PH}}, {"in pursuit of a suspect vehicle"}},
        {42, {{CS, 2}, {UNIT, 3}, {PH}, {LOC, 1}}, {"in pursuit near"}},
        {47, {{CS, 2}, {UNIT, 1}, {PH}, {BAND, 3}}, {"suspect is now doing"}},
        {50, {{CS, 2}, {UNIT, 1}, {PH}}, {"suspect is pulling away"}},
        {53, {{CS, 2}, {UNIT, 1}, {PH}}, {"closing in on the suspect", "right behind the suspect"}},
        {56, {{CS, 2}, {UNIT, 1}, {PH}, {LOC, 4}}, {"suspect is passing"}},
        {58, {{CS, 2}, {UNIT, 1}, {PH}}, {"suspect is losing control"}},
        {63, {{CS, 2}, {UNIT, 1}, {PH}}, {"suspect has left the road"}},
        {71, {{PH}, {LOC, 1}}, {"last seen near"}},
        {72, {{PH}}, {"all units stand by"}},
        {73, {{PH}}, {"dispatch copies"}},
        {85, {{UNIT, 1}, {PH}}, {"responding"}},
        {86, {{UNIT, 1}, {PH}}, {"on my way"}},
        {90, {{UNIT, 1}, {PH}}, {"copy"}},
        {91, {{UNIT, 1}, {PH}}, {"roger that"}},
        {103, {{PH}}, {"air unit is overhead"}},
        {109, {{PH}, {LOC, 1}}, {"suspect is at"}},
        {112, {{SPW, 1}}, {}},
        {170, {{PH}, {LOC, 1}}, {"at"}},
        {171, {{PH}}, {"all units search the area"}},
        {172, {{CS, 2}, {UNIT, 1}, {PH}}, {"lost visual on the suspect"}},
        {173, {{CS, 1}, {UNIT, 3}, {PH}}, {"requesting backup"}},
        {174, {{CS, 2}, {UNIT, 1}, {PH}}, {"requesting a roadblock"}},
        {175, {{CS, 2}, {UNIT, 1}, {PH}}, {"requesting air support"}},
        {178, {{CS, 3}, {UNIT, 2}, {PH}}, {"suspect is in custody"}},
        {187, {{CS, 2}, {UNIT, 1}, {PH}}, {"suspect spun out"}},
        {188, {{CS, 2}, {UNIT, 1}, {PH}, {OFF, 3}}, {"suspect in custody for"}},
        {199, {{CS, 1}, {UNIT, 2}, {PH}, {OFF, 3}}, {"pulling over a suspect for"}},
        {201, {{UNIT, 1}, {PH}}, {"going in"}},
        {202, {{UNIT, 1}, {PH}}, {"backing off"}},
        {206, {{PH}}, {"attention all units"}},
        {219, {{PH}}, {"we lost him"}},
        {221, {{PH}}, {"the suspect has been stopped"}},
        {222, {{CLICK}}, {}},
        {160, {{LAP, 1}}, {}},
        {165, {{PLACE, 1}}, {}},
        {167, {{PLACE, 1}}, {}},
        {169, {{PH}}, {"you win"}},
        {220, {{PH}}, {"better luck next time"}},
    };
    return events;
}

// The number beside each text is a bit position, not a value: a request word of 8 has bit 3 set
// and picks "David" from the call signs.
struct ValueBank {
    int16_t key;
    std::vector<std::pair<uint8_t, const char*>> words;  // {parameter bit, text}
};

// Bits may have gaps: the offence bank has no bit 0 or 5. For a band or offence without a
// recording, the event's second alternative leaves the word out. The speed word, lap and place
// events have no such alternative.
const std::vector<ValueBank>& ValueBanks() {
    static const std::vector<ValueBank> banks = {
        {kKeyCallSign, {{0, "Adam"}, {1, "Baker"}, {2, "Charles"}, {3, "David"}, {4, "Edward"}, {5, "Frank"}}},
        {kKeyUnit, {{0, "one"}, {1, "two"}, {2, "three"}, {3, "four"}, {4, "five"}, {5, "six"}}},
        {kKeyBand,
         {{0, "over one hundred"}, {1, "one twenty"}, {2, "one forty"}, {3, "one sixty"}, {4, "one eighty"},
          {5, "two hundred"}, {6, "two twenty"}, {7, "two forty"}, {8, "two sixty"}, {9, "two eighty"},
          {10, "three hundred"}, {11, "three twenty"}, {12, "over three forty"}}},
        {kKeyOffence,
         {{1, "speeding"}, {2, "reckless driving"}, {3, "hit and run"}, {4, "evading police"},
          {6, "ramming a police car"}, {12, "running a red light"}, {22, "resisting arrest"}}},
        {kKeySpeedWord, {{2, "suspect is on the move"}, {3, "suspect is speeding up"}, {7, "suspect is flying"}}},
        {kKeyLap, {{0, "new lap"}, {20, "final lap"}}},
        {kKeyPlace,
         {{0, "first place"}, {1, "first place"}, {2, "first place"}, {3, "second place"}, {4, "second place"},
          {5, "second place"}, {6, "third place"}, {7, "third place"}, {8, "third place"}}},
    };
    return banks;
}

// Position decides the location id: "the harbor" is 1 and "old town" is 2. Reordering the list
// renumbers them.
const std::vector<const char*> kLocations = {"the harbor", "old town"};

// The event number matters only for PH, which lands in the default case; the other pieces share
// one bank across all events.
int16_t KeyOf(Piece p, uint16_t number) {
    switch (p) {
    case CS: return kKeyCallSign;
    case UNIT: return kKeyUnit;
    case BAND: return kKeyBand;
    case OFF: return kKeyOffence;
    case LOC: return kKeyLocation;
    case SPW: return kKeySpeedWord;
    case LAP: return kKeyLap;
    case PLACE: return kKeyPlace;
    case CLICK: return kKeyClick;
    default: return int16_t(kKeyPhrase + number);
    }
}

// There are three shapes of item. A location names its request value directly through kind 1 and
// valueIndex, a phrase or click carries the key alone, and the remaining pieces get one condition
// on their request value.
SpeechItemDesc ItemOf(const Part& part, uint16_t number) {
    SpeechItemDesc item;
    item.key = KeyOf(part.piece, number);
    if (part.piece == LOC) {
        item.kind = 1;
        item.valueIndex = part.value;
    } else if (part.piece != PH && part.piece != CLICK) {
        item.conditions.push_back(SpeechItemCondition{part.value, 255, 0xFFFFFFFFu});
    }
    return item;
}

// Set by WriteDemoSpeech before anything is spoken and read by Voice, which saves passing the flag
// through Spoken. It keeps its last setting between calls.
bool gVoices = true;

// The samples and *rate belong together. The tone fallback sets the rate itself, so whatever a
// failed espeak attempt left there does not matter. rate must not be null.
std::vector<int16_t> Voice(const std::string& text, int* rate) {
    std::vector<int16_t> samples;
    if (gVoices && SpeakWithEspeak(text, &samples, rate)) return samples;
    *rate = kRate;
    return SpeechToneFor(text, kRate);
}

// A short burst of static, the radio's key click.
std::vector<int16_t> Click() {
    // 22050 / 12 gives 1837 samples, about 83 ms.
    std::vector<int16_t> out(size_t(kRate / 12));
    uint32_t noise = 12345;
    for (size_t i = 0; i < out.size(); ++i) {
        // The fixed seed and wrapping unsigned arithmetic give the same static on every run.
        noise = noise * 1103515245u + 12345u;
        const double env = 1.0 - double(i) / double(out.size());
        // Noise of 0 to 11999 less 6000 is centred on zero. Both terms are scaled by env, so the
        // burst fades to silence and not to an offset.
        out[i] = int16_t(int32_t((noise >> 16) % 12000) * env - 6000 * env);
    }
    return out;
}

// parameter is the bit that selects this recording in a value bank; phrases and locations pass 0.
// The rate goes along with the samples because espeak may not speak at kRate.
SpeechSegmentDesc Spoken(const std::string& text, uint8_t parameter) {
    int rate = kRate;
    const std::vector<int16_t> samples = Voice(text, &rate);
    SpeechSegmentDesc s;
    s.params = {parameter};
    s.data = SpeechSegmentData(samples, rate);
    return s;
}

// The entry joins the list after its files are built, so a failed build leaves *out as it was.
bool AddBank(std::vector<SpeechBankEntry>* out, const SpeechBankDesc& desc, const std::string& name,
             const std::string& folder, const std::string& archive, std::string* error) {
    SpeechBankEntry e;
    e.bank = name;
    e.folder = folder;
    e.archive = archive;
    if (!BuildSpeechBank(desc, &e.files, error)) return false;
    out->push_back(std::move(e));
    return true;
}

// Makes a single level, so callers must go from parent to child. A folder that is already there
// counts as success, which lets the demo be written again over an earlier run.
bool MakeDir(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    if (error) *error = "cannot make the folder " + path;
    return false;
}

}  // namespace

// Gives each event a full alternative and, where it helps, a shorter one. Event 15 has four items
// in full and three without its speed band. Event 7 has three either way, so it gets the full one
// alone.
SpeechEventFileDesc DemoSpeechEvents() {
    SpeechEventFileDesc file;
    file.maxLength = 8000;
    for (const DemoEvent& d : Events()) {
        SpeechEventDesc e;
        e.number = d.number;
        e.priority = 10;
        SpeechAltDesc full;
        for (const Part& p : d.parts) full.items.push_back(ItemOf(p, d.number));
        e.alts.push_back(full);
        // Without a recording for the value word: the same call, without it.
        SpeechAltDesc plain;
        plain.weight = 0;
        // The filter keeps the original order and drops value words and locations, so event 11
        // becomes call sign, unit and phrase.
        for (const Part& p : d.parts)
            if (p.piece == CS || p.piece == UNIT || p.piece == PH) plain.items.push_back(ItemOf(p, d.number));
        // Both tests are needed: event 112 consists of a speed word alone, and its plain form
        // would be an empty call.
        if (!d.wordings.empty() && plain.items.size() < full.items.size()) e.alts.push_back(plain);
        file.events.push_back(e);
    }
    return file;
}

// Builds the value banks, the click, the phrase banks and the location banks into one list, then
// hands that list to WriteSpeechFolder with the events. dir itself must already exist, as MakeDir
// starts one level below it.
bool WriteDemoSpeech(const std::string& dir, std::string* error, bool voices) {
    gVoices = voices;
    const std::string folder = dir + "/AUDIO/SPEECH/english";
    // The || chain runs left to right, so each parent exists before its child is made, and the
    // first failure ends it with its own reason in *error.
    if (!MakeDir(dir + "/AUDIO", error) || !MakeDir(dir + "/AUDIO/SPEECH", error) || !MakeDir(folder, error))
        return false;
    std::vector<SpeechBankEntry> banks;
    const std::string archive = "radio";
    for (const ValueBank& v : ValueBanks()) {
        SpeechBankDesc desc;
        desc.key = v.key;
        desc.history = 2;
        for (const auto& [bit, text] : v.words) desc.segments.push_back(Spoken(text, bit));
        if (!AddBank(&banks, desc, "value" + std::to_string(v.key), archive, archive, error)) return false;
    }
    {
        SpeechBankDesc desc;
        desc.key = kKeyClick;
        SpeechSegmentDesc click;
        click.params = {0};
        click.data = SpeechSegmentData(Click(), kRate);
        desc.segments.push_back(click);
        if (!AddBank(&banks, desc, "click", archive, archive, error)) return false;
    }
    for (const DemoEvent& d : Events()) {
        // Events 112, 222, 160, 165 and 167 have no phrase of their own; their recordings come
        // from the value banks and the click.
        if (d.wordings.empty()) continue;
        SpeechBankDesc desc;
        desc.key = int16_t(kKeyPhrase + d.number);
        // A history is set only where there is a choice of wordings.
        desc.history = d.wordings.size() > 1 ? 1 : 0;
        for (const char* text : d.wordings) desc.segments.push_back(Spoken(text, 0));
        if (!AddBank(&banks, desc, "event" + std::to_string(d.number), archive, archive, error)) return false;
    }
    // The locations' banks, found by location name in the pass that reads
    // "46loc"; their second key is the location id.
    std::vector<std::string> names;
    for (size_t j = 0; j < kLocations.size(); ++j) {
        std::string name = kLocations[j];
        for (char& c : name)
            if (c == ' ') c = '_';
        // The same underscored name, such as "the_harbor", goes into the list and onto the bank,
        // because the bank is found by it. The spoken text keeps its spaces.
        names.push_back(name);
        SpeechBankDesc desc;
        desc.key = kKeyLocation;
        desc.key2 = uint16_t(j + 1);  // 0 stands for "no location"
        desc.segments.push_back(Spoken(kLocations[j], 0));
        if (!AddBank(&banks, desc, name, "46locations", "46loc", error)) return false;
    }
    // Reached once every bank has been built, so a failed build returns before this call.
    return WriteSpeechFolder(folder, BuildSpeechEvents(DemoSpeechEvents()), banks, names, error);
}

std::vector<DemoSpeechCall> DemoSpeechCalls() {
    // A value word for each piece: call sign 8, unit 2, band 4, offence 2,
    // location 1, speed word 8, lap 1, place 1; other words 1.
    std::vector<DemoSpeechCall> calls;
    for (const DemoEvent& d : Events()) {
        DemoSpeechCall c{d.number, {}};
        for (const Part& p : d.parts) {
            // Index 0 means the piece takes no value, and p.value - 1 would wrap below.
            if (p.value == 0) continue;
            // Parts are not in index order, so the list grows when needed and must not shrink.
            // Event 15 starts with index 2, giving {1, 1}; it then becomes {1, 8}, {2, 8} and
            // finally {2, 8, 4}.
            if (c.words.size() < p.value) c.words.resize(p.value, 1);
            int32_t w = 1;
            // Apart from locations, these words are bit masks and must hit a bit that has a
            // recording: 2 is "speeding", because the offence bank has no bit 0. A location's 1 is
            // the id of "the harbor" itself.
            switch (p.piece) {
            case CS: w = 8; break;
            case UNIT: w = 2; break;
            case BAND: w = 4; break;
            case OFF: w = 2; break;
            case SPW: w = 8; break;
            default: w = 1; break;
            }
            c.words[p.value - 1] = w;
        }
        calls.push_back(c);
    }
    return calls;
}
