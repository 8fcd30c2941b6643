/*
 * Packs player and car-position records into a bit stream and unpacks them, and keeps plain-text
 * lists of keys on disk. The message writers start the stream themselves; the readers need it
 * loaded with StartRead first and take the fields in exactly the written order, as nothing in the
 * stream marks where one ends. Positions pass through one shared table of quantizers, so sender
 * and receiver must hold the same ranges and widths. The name lists stand apart and open their
 * file afresh on each call.
 */
#include "Source/Core/Game/CarStatePack.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Source/Core/PathSystem.h"
#include "nixa/file.h"

BitStream::BitStream() : mBits(0), mReadAt(0), mMode(1), mOverrun(false) { memset(mBuffer, 0, sizeof mBuffer); }

void BitStream::StartWrite() {
    memset(mBuffer, 0, sizeof mBuffer);
    mBits = mReadAt = 0;
    mMode = 1;
    mOverrun = false;
}

// Input that is too long, or null with a length, leaves zero bits, so every later Read fails and
// the overrun mark stays until the next start.
bool BitStream::StartRead(const void* data, size_t n) {
    memset(mBuffer, 0, sizeof mBuffer);
    mReadAt = 0;
    mMode = 0;
    mOverrun = false;
    if (n > sizeof mBuffer || (n > 0 && !data)) {
        mBits = 0;
        mOverrun = true;
        return false;
    }
    if (n) memcpy(mBuffer, data, n);
    mBits = int(n) * 8;
    return true;
}

// Appends the low n bits of value, highest first: Write(5, 3) on an empty stream makes the first
// byte 0xA0. A refused write stores nothing and sets the overrun mark, which later successful
// writes do not clear.
bool BitStream::Write(uint32_t value, int n) {
    if (mMode != 1 || n < 1 || n > 32 || mBits + n > kBitStreamBytes * 8) {
        mOverrun = true;
        return false;
    }
    for (int i = n - 1; i >= 0; --i, ++mBits) {
        const uint8_t mask = uint8_t(0x80u >> (mBits & 7));
        if ((value >> i) & 1u) mBuffer[mBits >> 3] |= mask;
        else mBuffer[mBits >> 3] &= uint8_t(~mask);
    }
    return true;
}

// A read past the end returns 0 and does not move; the mark it leaves lets callers read a whole
// message and check Overrun once.
uint32_t BitStream::Read(int n) {
    if (mMode != 0 || n < 1 || n > 32 || mReadAt + n > mBits) {
        mOverrun = true;
        return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++mReadAt) value = (value << 1) | ((mBuffer[mReadAt >> 3] >> (7 - (mReadAt & 7))) & 1u);
    return value;
}

Quantizer::Quantizer()
    : mMinimum(0), mMaximum(0), mBits(0), mStep(0), mHalfStep(0), mSmallest(FLT_MAX), mLargest(-FLT_MAX), mFlag(0) {
    mName[0] = '\0';
}

// Spreads 2^bits codes evenly with both ends included, hence the division by 2^bits - 1: -1 to 1
// in 12 bits gives steps of 2 / 4095, about 0.000488.
void Quantizer::Set(const char* name, float minimum, float maximum, int bits) {
    snprintf(mName, sizeof mName, "%s", name ? name : "");
    mMinimum = minimum;
    mMaximum = maximum;
    mBits = bits < 1 ? 1 : (bits > 32 ? 32 : bits);
    const double levels = std::ldexp(1.0, mBits) - 1.0;
    mStep = float((double(maximum) - double(minimum)) / levels);
    mHalfStep = mStep * 0.5f;
    mSmallest = FLT_MAX;
    mLargest = -FLT_MAX;
    mFlag = 1;
}

// The resolution is the largest error allowed, half a step, so it is doubled here. For -1 to 1 at
// 0.01 that is 2 / 0.02 + 1 = 101 values, and 7 bits (128 codes) are the first to hold them.
void Quantizer::SetResolution(const char* name, float minimum, float maximum, float resolution) {
    double values = 1.0;
    if (resolution > 0) values = std::round((double(maximum) - double(minimum)) / (2.0 * double(resolution))) + 1.0;
    int bits = 1;
    while (bits < 32 && std::ldexp(1.0, bits) < values) ++bits;
    Set(name, minimum, maximum, bits);
}

float Quantizer::Clamp(float x) const {
    // Not-a-number lands on the minimum.
    if (!(x >= mMinimum)) return mMinimum;
    return x > mMaximum ? mMaximum : x;
}

uint32_t Quantizer::Quantize(float x) {
    // Taken before clamping, so the extremes show how far inputs strayed outside the range;
    // not-a-number fails both comparisons and leaves them alone.
    if (x < mSmallest) mSmallest = x;
    if (x > mLargest) mLargest = x;
    if (mStep <= 0) return 0;
    const double q = std::trunc((double(Clamp(x)) - mMinimum) / mStep + 0.5);
    // The step is a rounded float, so in wide fields the quotient at the maximum can land above
    // the last code, which would not fit the field's bits.
    const double top = std::ldexp(1.0, mBits) - 1.0;
    return uint32_t(q > top ? top : q);
}

float Quantizer::Dequantize(uint32_t q) const { return float(double(q) * mStep + mMinimum); }

float Quantizer::Snap(float x) const {
    if (mStep <= 0) return mMinimum;
    return float(mMinimum + double(mStep) * std::round((double(Clamp(x)) - mMinimum) / mStep));
}

namespace {
struct CarStateSet {
    Quantizer fields[QF_COUNT];
    bool ready = false;
};

CarStateSet& CarState() {
    static CarStateSet set;
    if (!set.ready) {
        struct Row {
            const char* name;
            float minimum, maximum;
            int bits;
        };
        // The position widths must agree with the 24 bits the message functions below write and
        // read. A range symmetric about zero has an even number of codes, so zero falls between
        // two and comes back about half a step off.
        static const Row rows[QF_COUNT] = {
            {"m_positionX", -8192, 8192, 24},  {"m_positionY", -8192, 8192, 24},  {"m_positionZ", -8192, 8192, 24},
            {"m_orientQuatX", -1, 1, 20},      {"m_orientQuatY", -1, 1, 20},      {"m_orientQuatZ", -1, 1, 20},
            {"m_orientQuatW", -1, 1, 20},      {"m_linearVelX", -512, 512, 20},   {"m_linearVelZ", -512, 512, 20},
            {"m_linearVelY", -256, 256, 16},   {"m_angularVelX", -1, 1, 12},      {"m_angularVelY", -1, 1, 12},
            {"m_angularVelZ", -1, 1, 12},
        };
        for (int i = 0; i < QF_COUNT; ++i) set.fields[i].Set(rows[i].name, rows[i].minimum, rows[i].maximum, rows[i].bits);
        set.ready = true;
    }
    return set;
}

// Sends 39 bits. Bit 3 of the flags is left out: 0xBD arrives as 0xB5, and the receiving record
// keeps its own bit 3.
void WritePlayer(BitStream* s, const NetPlayerRecord& r) {
    s->Write(r.id, 32);
    s->Write(r.flags & 1u, 1);
    s->Write((r.flags >> 1) & 1u, 1);
    s->Write((r.flags >> 2) & 1u, 1);
    s->Write((r.flags >> 4) & 1u, 1);
    s->Write(uint32_t(r.flags) >> 5, 3);
}

void ReadPlayer(BitStream* s, uint32_t* id, uint8_t* flags) {
    *id = s->Read(32);
    uint32_t f = s->Read(1);
    f |= s->Read(1) << 1;
    f |= s->Read(1) << 2;
    f |= s->Read(1) << 4;
    f |= s->Read(3) << 5;
    *flags = uint8_t(f);
}
}  // namespace

Quantizer& CarStateQuantizer(int field) {
    CarStateSet& set = CarState();
    return set.fields[field < 0 || field >= QF_COUNT ? 0 : field];
}

bool CarStateQuantizersReady() { return CarState().ready; }

// Packed size against 52 bytes, 13 floats of 4. The rows add up to 244 bits, 30.5 bytes, rounded
// to 31, so the ratio is about 0.596.
float CarStateSizeRatio() {
    int bits = 0;
    for (const Quantizer& q : CarState().fields) bits += q.BitCount();
    return float(std::trunc(bits / 8.0 + 0.5) / 52.0);
}

// Shares its type byte with the 8-bit form below, and nothing in the message tells them apart, so
// the receiver has to know which reader to call.
void WritePlayerMessage16(BitStream* s, uint16_t value, const NetPlayerRecord& record) {
    s->StartWrite();
    s->Write(NETMSG_PLAYER, 8);
    s->Write(value, 16);
    WritePlayer(s, record);
}

void WritePlayerMessage8(BitStream* s, uint8_t value, const NetPlayerRecord& record) {
    s->StartWrite();
    s->Write(NETMSG_PLAYER, 8);
    s->Write(value, 8);
    WritePlayer(s, record);
}

namespace {
// A reader fills the record only from a whole message of its type.
template <typename Value>
bool readPlayerMessage(BitStream* s, Value* value, NetPlayerRecord* record) {
    if (s->Read(8) != NETMSG_PLAYER) return false;
    const uint32_t v = s->Read(8 * sizeof(Value));
    uint32_t id;
    uint8_t flags;
    ReadPlayer(s, &id, &flags);
    // Fields missing from a short message have read as zeros by now; returning here leaves the
    // caller's value and record untouched.
    if (s->Overrun()) return false;
    *value = Value(v);
    record->id = id;
    record->flags = uint8_t((record->flags & 0x08u) | flags);
    record->type = NETREC_PLAYER;
    return true;
}
}  // namespace

bool ReadPlayerMessage16(BitStream* s, uint16_t* value, NetPlayerRecord* record) {
    return readPlayerMessage(s, value, record);
}

bool ReadPlayerMessage8(BitStream* s, uint8_t* value, NetPlayerRecord* record) {
    return readPlayerMessage(s, value, record);
}

void WriteCarPositionMessage(BitStream* s, uint8_t value, const NetCarPosition& position) {
    s->StartWrite();
    s->Write(NETMSG_CAR_POSITION, 8);
    s->Write(value, 8);
    s->Write(position.id, 32);
    s->Write(CarStateQuantizer(QF_POSITION_X).Quantize(position.x), 24);
    s->Write(CarStateQuantizer(QF_POSITION_Y).Quantize(position.y), 24);
    s->Write(CarStateQuantizer(QF_POSITION_Z).Quantize(position.z), 24);
}

bool ReadCarPositionMessage(BitStream* s, uint8_t* value, NetCarPosition* position) {
    if (s->Read(8) != NETMSG_CAR_POSITION) return false;
    const uint32_t v = s->Read(8);
    const uint32_t id = s->Read(32);
    const uint32_t x = s->Read(24), y = s->Read(24), z = s->Read(24);
    if (s->Overrun()) return false;
    *value = uint8_t(v);
    position->id = id;
    position->x = CarStateQuantizer(QF_POSITION_X).Dequantize(x);
    position->y = CarStateQuantizer(QF_POSITION_Y).Dequantize(y);
    position->z = CarStateQuantizer(QF_POSITION_Z).Dequantize(z);
    position->type = NETREC_CAR_POSITION;
    return true;
}

// Divides the joint sum by the joint count, added in 64 bits against overflow. Ties round away
// from zero: 5 over 2 gives 3, -5 over 2 gives -3.
int32_t NetStatistic::Mean() const {
    const int64_t count = int64_t(count1) + count2;
    if (count == 0) return 0;
    return int32_t(std::lround(double(int64_t(sum1) + sum2) / double(count)));
}

NetNameList::NetNameList(const char* fileName, const std::string& folder) : mFileName(fileName), mFolder(folder) {}

std::string NetNameList::Path() const {
    std::string folder = mFolder.empty() ? std::string(GetSaveFolder()) : mFolder;
    for (char& c : folder)
        if (c == '\\') c = '/';
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + mFileName;
}

namespace {
// A caller's string on one line: line breaks would forge further entries.
std::string OneLine(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\0') c = ' ';
    return s;
}
}  // namespace

bool NetNameList::Add(const char* key, const char* second, const char* third) {
    mReport.clear();
    const std::string path = Path();
    FILE* f = fopen(path.c_str(), "ab");
    if (!f) {
        mReport = path + ": cannot be opened for writing";
        return false;
    }
    const time_t now = time(nullptr);
    struct tm local;
    char stamp[64] = "?\n";
    if (localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y\n", &local);
    const std::string line = OneLine(key) + " : " + OneLine(second) + " @ " + OneLine(third) + " @ " + stamp;
    const bool ok = fwrite(line.data(), 1, line.size(), f) == line.size();
    // fclose comes first so that the file is closed even after a failed write; it can also be the
    // call that reports buffered bytes not written.
    if (fclose(f) != 0 || !ok) {
        mReport = path + ": writing failed";
        return false;
    }
    return true;
}

// Compares only the first kKeyLength characters of a line; a shorter key is never found. False
// with a report set means the file was too long to read whole, not that the key is absent.
bool NetNameList::Contains(const char* key) {
    mReport.clear();
    if (!key || strnlen(key, kKeyLength) < size_t(kKeyLength)) return false;
    const std::string path = Path();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;  // no list yet: nobody is on it
    bool found = false;
    long total = 0;
    std::string line;
    int c;
    auto check = [&] {
        if (line.size() >= size_t(kKeyLength) && memcmp(line.data(), key, kKeyLength) == 0) found = true;
        line.clear();
    };
    while (!found && (c = fgetc(f)) != EOF) {
        if (++total > kMaxFileBytes) {
            mReport = path + ": longer than " + std::to_string(kMaxFileBytes) + " bytes; the rest is not read";
            break;
        }
        if (c == '\n') check();
        // Only the key's length matters; the rest of a long line is skipped.
        else if (line.size() < size_t(kKeyLength)) line += char(c);
    }
    // Checks a last line without a line feed. After the size limit the line may be cut short, so
    // it is not judged.
    if (!found && mReport.empty()) check();
    fclose(f);
    return found;
}

bool NetNameList::Empty() {
    mReport.clear();
    const std::string path = Path();
    // An empty file in place of the list, in one step.
    if (!FILE_replace(path.c_str(), nullptr, 0)) {
        mReport = path + ": cannot be emptied";
        return false;
    }
    return true;
}

NetNameList& BanList() {
    static NetNameList list("banlist.txt");
    return list;
}

NetNameList& BootList() {
    static NetNameList list("bootlist.txt");
    return list;
}
