// Network packing: a bit stream of values of any width, float quantizers of
// known range, the player-record and car-position messages, a statistics
// record, and the ban and kick lists kept as text files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kBitStreamBytes = 536;

class BitStream {
public:
    BitStream();
    void StartWrite();
    // Copies n bytes to read; input longer than the buffer is refused.
    bool StartRead(const void* data, size_t n);
    // Values are stored from their top bit; false (nothing stored) when the
    // value would not fit in the buffer or n is outside 1..32.
    bool Write(uint32_t value, int n);
    // The next n bits; 0 and the overrun flag once fewer are left.
    uint32_t Read(int n);
    bool Overrun() const { return mOverrun; }
    int Bits() const { return mBits; }
    int Bytes() const { return (mBits + 7) / 8; }
    const uint8_t* Data() const { return mBuffer; }

private:
    uint8_t mBuffer[kBitStreamBytes];
    int mBits;       // written, or available to read
    int mReadAt;     // next bit to read
    int mMode;       // 1 writing, 0 reading
    bool mOverrun;
};

class Quantizer {
public:
    Quantizer();
    void Set(const char* name, float minimum, float maximum, int bits);
    // Bits from a resolution: enough values to cover the range in steps of 2r.
    void SetResolution(const char* name, float minimum, float maximum, float resolution);
    uint32_t Quantize(float x);
    float Dequantize(uint32_t q) const;
    float Snap(float x) const;
    const char* Name() const { return mName; }
    int BitCount() const { return mBits; }
    float Step() const { return mStep; }
    float Minimum() const { return mMinimum; }
    float Maximum() const { return mMaximum; }
    float SmallestSeen() const { return mSmallest; }
    float LargestSeen() const { return mLargest; }

private:
    float Clamp(float x) const;
    char mName[300];
    float mMinimum, mMaximum;
    int mBits;
    float mStep, mHalfStep;
    float mSmallest, mLargest;
    int mFlag;
};

enum CarStateField {
    QF_POSITION_X, QF_POSITION_Y, QF_POSITION_Z, QF_ORIENT_X, QF_ORIENT_Y, QF_ORIENT_Z, QF_ORIENT_W,
    QF_LINEAR_VEL_X, QF_LINEAR_VEL_Z, QF_LINEAR_VEL_Y, QF_ANGULAR_VEL_X, QF_ANGULAR_VEL_Y, QF_ANGULAR_VEL_Z,
    QF_COUNT
};

// The thirteen quantizers of a car's state, set up together on first use.
Quantizer& CarStateQuantizer(int field);
bool CarStateQuantizersReady();
// Packed bytes of the thirteen fields against their 52 bytes of floats.
float CarStateSizeRatio();

enum NetMessageType { NETMSG_PLAYER = 37, NETMSG_CAR_POSITION = 38 };
enum NetRecordType { NETREC_PLAYER = 35, NETREC_CAR_POSITION = 36 };

struct NetPlayerRecord {
    int32_t type;
    uint32_t id;
    uint8_t flags;  // bits 0, 1, 2 and 4 and the value in bits 5-7 travel
};

struct NetCarPosition {
    int32_t type;
    uint32_t id;
    float x, y, z;
};

// Writers start a fresh stream; readers start from the stream's data and
// refuse another message type or a message cut short.
void WritePlayerMessage16(BitStream* s, uint16_t value, const NetPlayerRecord& record);
bool ReadPlayerMessage16(BitStream* s, uint16_t* value, NetPlayerRecord* record);
void WritePlayerMessage8(BitStream* s, uint8_t value, const NetPlayerRecord& record);
bool ReadPlayerMessage8(BitStream* s, uint8_t* value, NetPlayerRecord* record);
void WriteCarPositionMessage(BitStream* s, uint8_t value, const NetCarPosition& position);
bool ReadCarPositionMessage(BitStream* s, uint8_t* value, NetCarPosition* position);

struct NetStatistic {
    char name[32];
    int32_t sum1, sum2;
    int32_t count1, count2;
    int32_t Mean() const;
};

// "banlist.txt" and "bootlist.txt": one line per entry, the 32-character key
// first. The file is read as untrusted text.
class NetNameList {
public:
    static constexpr int kKeyLength = 32;
    static constexpr long kMaxFileBytes = 1 << 20;
    // folder empty: the save folder.
    NetNameList(const char* fileName, const std::string& folder = std::string());
    bool Add(const char* key, const char* second, const char* third);
    bool Contains(const char* key);
    bool Empty();
    // Why the last read or write failed ("" when it did not).
    const std::string& Report() const { return mReport; }
    std::string Path() const;

private:
    std::string mFileName;
    std::string mFolder;
    std::string mReport;
};

NetNameList& BanList();
NetNameList& BootList();
