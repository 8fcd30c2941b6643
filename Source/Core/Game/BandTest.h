// The network bandwidth probe: finds the route to a test server with echoes of
// rising time-to-live, measures the round trip to a nearby hop, times a burst
// of packets to the server and keeps the last results in a history file.
// It runs on a worker thread of its own; nothing in the game starts it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/printfcheck.h"

class NetProbeSocket;

enum BandStatus {
    BAND_OK = 0,
    BAND_NO_SOCKETS = 1,
    BAND_NO_RIGHTS = 2,
    BAND_SOCKET_ERROR = 3,
    BAND_BIND_FAILED = 4,
    BAND_TTL_FAILED = 5,
    BAND_NO_ECHO_SERIES = 6,
    BAND_BURST_TIMEOUT_UDP = 7,
    BAND_BURST_TIMEOUT_ICMP = 8,
    BAND_NO_ANSWER = 9,
    BAND_WRONG_VERSION = 11,
};

constexpr uint32_t kBandFirstSettings = 0x1918C8;
constexpr uint32_t kBandSecondSettings = (kBandFirstSettings & 0xFFFF1067u) | 0x1064u;
constexpr uint16_t kBandLocalPort = 1230;
constexpr int kBandHistoryKept = 5;

struct BandSettings {
    bool icmpBurst;
    bool ttlPerPacket;
    int burstFast;   // packets when the hop latency is below the threshold
    int burstSlow;
    int thresholdMs;
    bool chart;
};
BandSettings DecodeBandSettings(uint32_t word);

// Ones'-complement sum of 16-bit words, as ICMP and UDP check their packets.
uint16_t InternetChecksum(const void* data, size_t n);
std::vector<uint8_t> BuildEchoRequest(uint16_t identifier, uint16_t sequence, const uint8_t* payload, size_t n);
std::vector<uint8_t> BuildBurstDatagram(const uint8_t* random466);

enum BandReplyKind { BAND_REPLY_NONE, BAND_REPLY_ECHO, BAND_REPLY_ROUTER };
struct BandReply {
    BandReplyKind kind;
    uint16_t sequence;   // echo replies
    uint32_t from;       // the replying host or router
    uint32_t to;         // the packet's destination: our own address
};
// An IPv4 packet as received; anything malformed, foreign or too short gives
// BAND_REPLY_NONE.
BandReply ParseBandReply(const uint8_t* packet, size_t n, uint16_t identifier, uint32_t probed);

// Sorted, the smallest and largest dropped, the mean; with more than five
// left, the mean of those within 25 % of it when more than three are.
double BandSeriesMean(std::vector<double> samples);

struct BandProbeResult {
    int status = 0;
    double bandwidth = 0;  // bytes per second; 0 when none
    double second = 0;
    double latencyMs = 0;
    std::vector<uint32_t> hops;
    uint32_t localAddress = 0;
    std::vector<std::string> chart;
};

// One probe run over an open socket (up to retries + 1 tries). *localAddress
// is learnt from the first reply when 0 and kept for later runs.
BandProbeResult RunBandProbe(NetProbeSocket* socket, uint32_t server, uint32_t settings, int retries,
                             uint32_t* localAddress);

// Divided by 1024 and cut to its two leading decimal digits.
int BandRoundResult(double bytesPerSecond);

// History lines "value crc" in the save folder; bad lines are skipped.
int BandHistoryAverage(const std::string& path);
bool BandHistoryAppend(const std::string& path, int value);
std::string BandHistoryPath();

enum BandState { BAND_IDLE = 0, BAND_RUNNING = 1, BAND_FINISHED = 2 };

bool BANDTEST_start();
bool BANDTEST_restart();
void BANDTEST_poll();
void BANDTEST_stop();
int BANDTEST_state();
int BANDTEST_result();
int BANDTEST_result2();
int BANDTEST_estimate();
// The last try's status and what the sockets said (empty when nothing).
int BANDTEST_status();
std::string BANDTEST_report();
void BANDTEST_setserver(int n, const char* name);
const char* BANDTEST_getserver(int n);
void BANDTEST_log(const char* format, ...) QRZ_PRINTF(1, 2);
