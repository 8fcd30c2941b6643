/*
 * Estimates the link's bandwidth by timing a burst of packets to a test server and the echoes sent
 * right behind it. Starting a run launches a worker thread, which tries the servers in turn until
 * one gives a nonzero figure and stores its results in gBand under the lock. The caller must then
 * keep polling, or stop the run: either one joins the worker, marks the run finished and adds a
 * nonzero result to the history file. Until that happens the state stays running and no new run
 * can start.
 */
#include "Source/Core/Game/BandTest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "Source/Core/Game/BandTestTestSeam.h"
#include "Source/Core/DebugPrint.h"
#include "Source/Core/PathSystem.h"
#include "nixa/cpu.h"
#include "nixa/file.h"
#include "platform/netprobe.h"

namespace {

constexpr int kServers = 3;
// Test servers of our own; nothing answers on them unless someone sets one up.
const char* const kDefaultServers[kServers] = {"192.0.2.10", "198.51.100.10", "bandtest.invalid"};
// The stages of a try use separate sequence numbers, so a late echo of one is not taken for
// another's: 50 for the local address, 101 to 199 for the route, from 200 and from 300 for the two
// series, 400 to 454 for the chart, 1000 up for an ICMP burst, and 5 and 6 behind the burst.
constexpr uint16_t kLocalSequence = 50;
constexpr uint16_t kFinalSequenceA = 5, kFinalSequenceB = 6;
constexpr size_t kEchoPayload = 550;
constexpr size_t kDatagramBytes = 474;
constexpr size_t kRandomBytes = 640;

std::atomic<int> gTimeoutScale{100};
std::atomic<bool> gCancel{false};
std::atomic<BandClock> gBandClock{nullptr};

// Timeouts are scaled in percent: 2500 ms at a scale of 10 becomes 250. The product is taken in 64
// bits so that a large scale cannot overflow it.
uint32_t Scaled(uint32_t ms) { return uint32_t(uint64_t(ms) * uint32_t(gTimeoutScale.load()) / 100u); }

double NowMs() {
    if (const BandClock clock = gBandClock.load()) return clock();
    using namespace std::chrono;
    // The steady clock never goes back, so a change of the system time cannot spoil a measurement.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

uint16_t Get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

}  // namespace

// Unpacks the word from the lowest bit up: two flags, two 7-bit packet counts, a 5-bit threshold
// and the chart flag at bit 21. For example 0xA28C8 gives 50 packets on a fast link, 20 on a slow
// one, a threshold of 10 ms and no flags.
BandSettings DecodeBandSettings(uint32_t word) {
    BandSettings s;
    s.icmpBurst = word & 1u;
    s.ttlPerPacket = (word >> 1) & 1u;
    s.burstFast = int((word >> 2) & 0x7Fu);
    s.burstSlow = int((word >> 9) & 0x7Fu);
    s.thresholdMs = int((word >> 16) & 0x1Fu);
    s.chart = (word >> 21) & 1u;
    return s;
}

// Ones' complement of the sum of the big-endian 16-bit words, with carries folded back in; an odd
// last byte counts as the high half of a word. The checksum field itself must be zero during the
// sum. An empty echo request with identifier 1 and sequence 50 sums to 0x0833 and gives 0xF7CC.
uint16_t InternetChecksum(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += Get16(p + i);
    if (n & 1) sum += uint32_t(p[n - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFFu) + (sum >> 16);
    return uint16_t(~sum);
}

std::vector<uint8_t> BuildEchoRequest(uint16_t identifier, uint16_t sequence, const uint8_t* payload, size_t n) {
    // Longer payloads are cut to kEchoPayload, which also keeps the copy within the prober's
    // random bytes.
    n = std::min(n, kEchoPayload);
    std::vector<uint8_t> m(8 + n, 0);
    m[0] = 8;
    Put16(&m[4], identifier);
    Put16(&m[6], sequence);
    if (n && payload) memcpy(&m[8], payload, n);
    // Done last, because the checksum covers the identifier, sequence and payload written above.
    Put16(&m[2], InternetChecksum(m.data(), m.size()));
    return m;
}

// The 474 bytes include the 8-byte UDP header, so a non-null pointer must have 466 readable bytes
// behind it; null leaves the payload zero.
std::vector<uint8_t> BuildBurstDatagram(const uint8_t* random466) {
    std::vector<uint8_t> d(kDatagramBytes, 0);
    Put16(&d[0], 1234);
    Put16(&d[2], 4321);
    Put16(&d[4], uint16_t(kDatagramBytes));
    if (random466) memcpy(&d[8], random466, kDatagramBytes - 8);
    Put16(&d[6], InternetChecksum(d.data(), d.size()));
    return d;
}

BandReply ParseBandReply(const uint8_t* packet, size_t n, uint16_t identifier, uint32_t probed) {
    BandReply r{BAND_REPLY_NONE, 0, 0, 0};
    // 28 bytes are the shortest IPv4 header (20) plus an ICMP header (8).
    if (!packet || n < 28 || (packet[0] >> 4) != 4) return r;
    // The low four bits count 4-byte words: a first byte of 0x45 means a 20-byte header, and
    // options make it longer. Protocol 1 in the check below is ICMP.
    const size_t header = size_t(packet[0] & 0x0F) * 4;
    if (header < 20 || n < header + 8 || packet[9] != 1) return r;
    const uint8_t* icmp = packet + header;
    const uint32_t from = Get32(packet + 12), to = Get32(packet + 16);
    if (icmp[0] == 0) {
        // Echo replies meant for other programs can arrive here too; the identifier tells ours
        // apart.
        if (Get16(icmp + 4) != identifier) return r;
        return BandReply{BAND_REPLY_ECHO, Get16(icmp + 6), from, to};
    }
    if (icmp[0] == 11) {
        // The quoted header of our own packet: its destination must be ours.
        if (n < header + 8 + 20) return r;
        // The quoted IP header starts after the 8-byte ICMP header and has its destination at
        // offset 16. The quoted sequence is not read, so a router's reply reports 0.
        if (Get32(icmp + 8 + 16) != probed) return r;
        return BandReply{BAND_REPLY_ROUTER, 0, from, to};
    }
    return r;
}

// Drops the lowest and highest sample, then, with more than five left, averages those within 25%
// of the mean if there are more than three. For 8, 10, 10, 10, 10, 10, 22, 40 the ends go, the
// mean is 12, 22 falls outside 9 to 15, and the result is 10.
double BandSeriesMean(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    if (samples.size() > 2) samples = std::vector<double>(samples.begin() + 1, samples.end() - 1);
    double sum = 0;
    for (double s : samples) sum += s;
    const double mean = sum / double(samples.size());
    if (samples.size() <= 5) return mean;
    double near = 0;
    int count = 0;
    for (double s : samples)
        if (std::fabs(s - mean) <= mean * 0.25) {
            near += s;
            ++count;
        }
    return count > 3 ? near / count : mean;
}

// Divides by 1024 and keeps two leading digits, cutting the rest: 1263616 gives 1234, then 1200.
// Anything under 1024, and NaN, gives 0, which the worker takes as no result.
int BandRoundResult(double bytesPerSecond) {
    if (!(bytesPerSecond > 0)) return 0;
    long v = long(bytesPerSecond / 1024.0);
    long scale = 1;
    while (v >= 100) {
        v /= 10;
        scale *= 10;
    }
    return int(v * scale);
}

namespace {

// One run's sending and waiting.
class Prober {
public:
    // The socket is borrowed and must outlive the prober. The identifier is the low 16 bits of the
    // process id.
    Prober(NetProbeSocket* socket, uint32_t server) : mSocket(socket), mServer(server) {
        mId = uint16_t(ProbeProcessId());
        srand(unsigned(NowMs()));
        for (uint8_t& b : mRandom) b = uint8_t(rand());
    }

    bool Echo(uint32_t to, uint16_t sequence, size_t payload) {
        const std::vector<uint8_t> m = BuildEchoRequest(mId, sequence, mRandom, payload);
        return mSocket->SendIcmp(to, m.data(), m.size());
    }

    // Waits up to ms for a reply that `want` accepts; the time it took (ms),
    // or -1 when none came (or the run was cancelled).
    template <class Want>
    double Wait(uint32_t probed, double ms, Want want, BandReply* got) {
        const double start = NowMs();
        for (;;) {
            // The time left is counted from the start on every turn, so unwanted packets cannot
            // stretch the wait. The slice is at least 1 ms even when only a fraction is left.
            const double left = ms - (NowMs() - start);
            if (left <= 0 || gCancel.load()) return -1;
            // Short slices, so a stop is noticed soon.
            const uint32_t slice = uint32_t(std::min(left, 100.0)) + 1;
            const int n = mSocket->Receive(mPacket, sizeof mPacket, slice);
            if (n < 0) return -1;
            if (n == 0) continue;
            const BandReply r = ParseBandReply(mPacket, size_t(n), mId, probed);
            if (r.kind != BAND_REPLY_NONE && want(r)) {
                if (got) *got = r;
                return NowMs() - start;
            }
        }
    }

    // The sequence must match, so a late reply to an earlier echo is not timed as this one. The
    // time starts once the send has returned.
    double EchoTime(uint32_t to, uint16_t sequence, size_t payload, double timeoutMs) {
        if (!Echo(to, sequence, payload)) return -1;
        return Wait(to, timeoutMs, [&](const BandReply& r) { return r.kind == BAND_REPLY_ECHO && r.sequence == sequence; },
                    nullptr);
    }

    // Single echoes until one answers, then a series sized by that first time.
    bool Series(uint32_t to, size_t payload, uint16_t firstSequence, double* mean) {
        double first = -1;
        uint16_t seq = firstSequence;
        for (int i = 0; i < 3 && first < 0; ++i) first = EchoTime(to, seq++, payload, Scaled(1000));
        if (first < 0) return false;
        // A faster link gets more samples: at normal scale a first answer of 20 ms means 50 echoes
        // with a 100 ms timeout, one of 120 ms means 6 with 360 ms. Echoes that get no answer are
        // left out of the mean.
        const int count = first < 50 ? 50 : (first < 101 ? 15 : 6);
        const double timeout = std::max(double(Scaled(100)), first * 3);
        std::vector<double> samples;
        for (int i = 0; i < count; ++i) {
            const double t = EchoTime(to, seq++, payload, timeout);
            if (t >= 0) samples.push_back(t);
        }
        if (samples.empty()) return false;
        *mean = BandSeriesMean(samples);
        return true;
    }

    NetProbeSocket* mSocket;
    uint32_t mServer;
    uint16_t mId;
    uint8_t mRandom[kRandomBytes];
    uint8_t mPacket[2048];
};

// Runs one try in fixed order: local address, route, latency, burst, second figure, chart. Each
// stage needs the ones before it, and a failure returns at once with what out holds so far. A
// nonzero localAddress is kept, so later tries skip the first stage.
int ProbeOnce(Prober& p, uint32_t settingsWord, uint32_t* localAddress, BandProbeResult* out) {
    const BandSettings settings = DecodeBandSettings(settingsWord);
    NetProbeSocket* s = p.mSocket;
    const uint32_t server = p.mServer;
    if (!s->SetTtl(64)) return BAND_TTL_FAILED;

    // The local address, from where the server's reply was sent to.
    if (*localAddress == 0) {
        BandReply r{};
        if (!p.Echo(server, kLocalSequence, 0)) return BAND_SOCKET_ERROR;
        const double t = p.Wait(server, Scaled(2500),
                                [](const BandReply& x) { return x.kind == BAND_REPLY_ECHO && x.sequence == kLocalSequence; },
                                &r);
        if (t < 0) return BAND_NO_ANSWER;
        *localAddress = r.to;
    }
    out->localAddress = *localAddress;

    // The route: time-to-live 1, 2, ... until the server itself answers.
    out->hops.clear();
    for (int ttl = 1; ttl <= 99 && !gCancel.load(); ++ttl) {
        if (!s->SetTtl(ttl)) return BAND_TTL_FAILED;
        const uint16_t seq = uint16_t(100 + ttl);
        if (!p.Echo(server, seq, 0)) return BAND_SOCKET_ERROR;
        BandReply r{};
        const double t = p.Wait(server, Scaled(1500),
                                [&](const BandReply& x) {
                                    return x.kind == BAND_REPLY_ROUTER || (x.kind == BAND_REPLY_ECHO && x.sequence == seq);
                                },
                                &r);
        // A hop that stays silent is left out, so an index in hops is not its time-to-live less
        // one.
        if (t < 0) continue;
        out->hops.push_back(r.from);
        if (r.kind == BAND_REPLY_ECHO) break;
    }
    if (!s->SetTtl(64)) return BAND_TTL_FAILED;

    // Latency to the first hop outside our own /16 network.
    size_t hop = out->hops.size() >= 4 ? 2 : 0;
    while (hop < out->hops.size() && (out->hops[hop] >> 16) == (*localAddress >> 16)) ++hop;
    // With four or more hops listed the search begins at the third. If every hop searched shares
    // our upper 16 bits, the server itself is timed.
    const uint32_t target = hop < out->hops.size() ? out->hops[hop] : server;
    if (!p.Series(target, 0, 200, &out->latencyMs)) return BAND_NO_ECHO_SERIES;

    // The burst, then two echoes far behind it.
    const int packets = out->latencyMs < settings.thresholdMs ? settings.burstFast : settings.burstSlow;
    s->SetReceiveBuffer(128000);
    // Taken before the first send, so the measured time covers the whole burst.
    const double start = NowMs();
    for (int i = 0; i < packets; ++i) {
        // With this flag the packets get time-to-live 1, 2, 3 and so on.
        if (settings.ttlPerPacket && !s->SetTtl(std::min(255, 1 + i))) return BAND_TTL_FAILED;
        bool sent;
        if (settings.icmpBurst) {
            sent = p.Echo(server, uint16_t(1000 + i), kEchoPayload);
        } else {
            // Shifts the payload by 7 bytes per packet, wrapping at 174, so the furthest read ends
            // at byte 639 of the 640.
            const std::vector<uint8_t> d = BuildBurstDatagram(p.mRandom + (i * 7) % (kRandomBytes - 466));
            sent = s->SendUdp(server, d.data(), d.size());
        }
        if (!sent) return BAND_SOCKET_ERROR;
    }
    if (!s->SetTtl(255)) return BAND_TTL_FAILED;
    // One answer of the two is enough, so losing a single echo does not fail the try. The
    // time-to-live was raised just before because the burst may have left it too low to reach the
    // server.
    if (!p.Echo(server, kFinalSequenceA, 0) || !p.Echo(server, kFinalSequenceB, 0)) return BAND_SOCKET_ERROR;
    const double waited = p.Wait(server, Scaled(settings.icmpBurst ? 8000 : 4000),
                                 [](const BandReply& x) {
                                     return x.kind == BAND_REPLY_ECHO &&
                                            (x.sequence == kFinalSequenceA || x.sequence == kFinalSequenceB);
                                 },
                                 nullptr);
    if (waited < 0) return settings.icmpBurst ? BAND_BURST_TIMEOUT_ICMP : BAND_BURST_TIMEOUT_UDP;
    // The latency is taken off so that only the time the burst itself needed counts. With 50
    // packets, 1100 ms in all and a latency of 100 ms, t is 1000 and the figure 200000. A t of
    // zero or less sets no figure.
    const double t = (NowMs() - start) - out->latencyMs;
    if (t > 0 && t <= double(1u << 28)) out->bandwidth = packets * 4000000.0 / t;

    // The second figure, from full-size echoes to the hop.
    if (out->bandwidth > 8 && out->bandwidth < 576000) {
        // Replies still coming in from the burst would disturb the next series, so they are read
        // away until a 500 ms wait brings none; no new wait begins after 3 s.
        const double quietStart = NowMs();
        while (NowMs() - quietStart < Scaled(3000) && p.Wait(server, Scaled(500), [](const BandReply&) { return true; }, nullptr) >= 0) {
        }
        double average = 0;
        if (p.Series(target, 540, 300, &average)) {
            // What remains of the echo time after the latency and the 540 bytes at the first
            // figure. With a figure of 200000, an average of 71.6 ms and a latency of 40 ms, d is
            // 71.6 - 21.6 - 40 = 10 and the second figure 432000.
            const double d = average - 540000.0 / (out->bandwidth / 8) - out->latencyMs;
            if (d > 0) out->second = 1000.0 / d * 4320;
        }
    }

    // One column per payload size, 55 in all, and 30 rows from the slowest time down. With a top
    // of 60 ms, row 15 is labelled 30.0 and marks times from 28 ms up.
    if (settings.chart) {
        std::vector<double> times;
        for (size_t size = 0; size <= 540; size += 10) {
            const double t2 = p.EchoTime(target, uint16_t(400 + size / 10), size, Scaled(1000));
            // A size without an answer is stored as 0, which leaves its column blank.
            times.push_back(t2 < 0 ? 0 : t2);
        }
        const double top = std::max(1.0, *std::max_element(times.begin(), times.end()));
        for (int row = 30; row >= 1; --row) {
            char label[16];
            snprintf(label, sizeof label, "%3.1f", top * row / 30);
            std::string line = std::string(6, ' ') + "ms|";
            line.replace(0, std::min<size_t>(strlen(label), 6), label, std::min<size_t>(strlen(label), 6));
            // Every size that answered shows at least its bottom mark.
            for (double v : times) line += v > 0 && v >= top * (row - 1) / 30 ? '*' : ' ';
            line.resize(80, ' ');
            out->chart.push_back(line);
        }
        for (const std::string& line : out->chart) BANDTEST_log("%s", line.c_str());
    }
    return BAND_OK;
}

}  // namespace

// Makes up to retries + 1 tries and returns the last one whole, without mixing in figures from
// earlier tries.
BandProbeResult RunBandProbe(NetProbeSocket* socket, uint32_t server, uint32_t settings, int retries,
                             uint32_t* localAddress) {
    BandProbeResult result;
    if (!socket) {
        result.status = BAND_SOCKET_ERROR;
        return result;
    }
    // A run stopped before its first try has heard nothing.
    result.status = BAND_NO_ANSWER;
    Prober prober(socket, server);
    for (int attempt = 0; attempt <= retries && !gCancel.load(); ++attempt) {
        BandProbeResult one;
        one.status = ProbeOnce(prober, settings, localAddress, &one);
        result = one;
        // Success and the statuses 1 to 4 end the tries; the other failures are tried again.
        if (one.status == BAND_OK || (one.status >= 1 && one.status <= 4)) break;
    }
    return result;
}

// ---- history ----

namespace {
std::mutex gHistoryLock;
std::string gHistoryFolder;

// Adds the values whose line carries a matching CRC and skips the rest, so one damaged line does
// not cost the whole history. False means the file could not be opened.
bool ReadHistory(const std::string& path, std::vector<int>* values) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char line[64];
    // A history has a handful of short lines; a long file is not ours.
    for (int lines = 0; lines < 1000 && fgets(line, sizeof line, f); ++lines) {
        // The rest of an overlong line is read away, or its tail would be taken for a line of its
        // own.
        if (!strchr(line, '\n') && !feof(f)) {
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        long value = 0, crc = 0;
        if (sscanf(line, "%ld %ld", &value, &crc) != 2 || value < INT32_MIN || value > INT32_MAX) continue;
        if (crc < INT32_MIN || crc > long(UINT32_MAX)) continue;
        const int32_t v = int32_t(value);
        // The CRC is written as a signed number, so it is turned back to unsigned here: -1 stands
        // for 0xFFFFFFFF.
        if (uint32_t(crc) != CRC_crc32(&v, 4)) continue;
        values->push_back(v);
    }
    fclose(f);
    return true;
}
}  // namespace

std::string BandHistoryPath() {
    std::string folder = gHistoryFolder.empty() ? std::string(GetSaveFolder()) : gHistoryFolder;
    for (char& c : folder)
        if (c == '\\') c = '/';
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + "bandwidthhistory.txt";
}

int BandHistoryAverage(const std::string& path) {
    std::lock_guard<std::mutex> hold(gHistoryLock);
    std::vector<int> values;
    ReadHistory(path, &values);
    if (values.empty()) return 0;
    // Newer values are at the end, so the oldest go first.
    if (values.size() > size_t(kBandHistoryKept)) values.erase(values.begin(), values.end() - kBandHistoryKept);
    long long sum = 0;
    for (int v : values) sum += v;
    return int(sum / static_cast<long long>(values.size()));
}

bool BandHistoryAppend(const std::string& path, int value) {
    // Held over both reading and replacing, so two appends cannot lose each other's value. A
    // missing file simply starts a new history.
    std::lock_guard<std::mutex> hold(gHistoryLock);
    std::vector<int> values;
    ReadHistory(path, &values);
    values.push_back(value);
    if (values.size() > size_t(kBandHistoryKept)) values.erase(values.begin(), values.end() - kBandHistoryKept);
    // The whole history replaces the old one in one step (never half a file).
    std::string text;
    for (int32_t v : values) {
        char line[32];
        snprintf(line, sizeof line, "%d %d\n", v, int32_t(CRC_crc32(&v, 4)));
        text += line;
    }
    return FILE_replace(path.c_str(), text.data(), int32_t(text.size()));
}

// ---- the probe's life on its worker thread ----

namespace {
// The worker stores its figures under the lock and then sets done. The state stays BAND_RUNNING
// until the poll or a stop finishes the run, so a worker that is done is not yet a finished run.
struct BandRun {
    std::mutex lock;
    int state = BAND_IDLE;
    int result = 0, result2 = 0, history = 0;
    int status = 0;
    std::string report;
    char servers[kServers][128] = {};
    std::thread worker;
    std::atomic<bool> done{false};
};
BandRun gBand;
BandOpener gOpener = nullptr;

int OpenProbe(std::unique_ptr<NetProbeSocket>* out, std::string* report) {
    if (gOpener) return gOpener(out, report);
    return OpenRawProbe(kBandLocalPort, out, report);
}

void Worker() {
    char servers[kServers][128];
    {
        std::lock_guard<std::mutex> hold(gBand.lock);
        // Working on a copy keeps the lock free during the slow network calls; a name set
        // meanwhile counts from the next run.
        memcpy(servers, gBand.servers, sizeof servers);
    }
    int status = BAND_NO_ANSWER, result = 0, result2 = 0;
    std::string report;
    for (int n = 0; n < kServers && result == 0 && !gCancel.load(); ++n) {
        uint32_t address = 0;
        if (!ResolveIPv4(servers[n], &address)) {
            report = std::string("cannot resolve ") + servers[n];
            BANDTEST_log("%s", report.c_str());
            continue;
        }
        std::unique_ptr<NetProbeSocket> socket;
        report.clear();
        status = OpenProbe(&socket, &report);
        if (status != NETPROBE_OPENED) {
            BANDTEST_log("status %d: %s", status, report.c_str());
            break;  // the sockets will not open for the next server either
        }
        uint32_t local = 0;
        // Up to three tries with the first settings; only a burst whose closing echoes got lost
        // earns one more with the second settings. The local address found is passed on.
        BandProbeResult r = RunBandProbe(socket.get(), address, kBandFirstSettings, 2, &local);
        if (r.status == BAND_BURST_TIMEOUT_UDP || r.status == BAND_BURST_TIMEOUT_ICMP)
            r = RunBandProbe(socket.get(), address, kBandSecondSettings, 0, &local);
        status = r.status;
        result = BandRoundResult(r.bandwidth);
        result2 = BandRoundResult(r.second);
        BANDTEST_log("server %s: status %d, %d, %d", servers[n], status, result, result2);
    }
    {
        std::lock_guard<std::mutex> hold(gBand.lock);
        gBand.status = status;
        gBand.result = result;
        gBand.result2 = result2;
        gBand.report = report;
    }
    // Set last, so that whoever sees it finds the results already stored.
    gBand.done.store(true);
}

// Refuses while a run is going on; with fromFinishedOnly it also refuses before the first run has
// finished.
bool Start(bool fromFinishedOnly) {
    std::lock_guard<std::mutex> hold(gBand.lock);
    if (gBand.state == BAND_RUNNING || (fromFinishedOnly && gBand.state != BAND_FINISHED)) return false;
    // Assigning over a std::thread that is still joinable would terminate the program.
    if (gBand.worker.joinable()) gBand.worker.join();
    gBand.result = gBand.result2 = 0;
    gBand.status = 0;
    gBand.report.clear();
    // Averaged before the run, so the history does not yet contain this run's own result.
    gBand.history = BandHistoryAverage(BandHistoryPath());
    for (int n = 0; n < kServers; ++n)
        if (!gBand.servers[n][0]) snprintf(gBand.servers[n], sizeof gBand.servers[n], "%s", kDefaultServers[n]);
    gBand.state = BAND_RUNNING;
    // Both flags are cleared before the thread starts: an old done would let the poll finish the
    // new run at once, an old cancel would end it early.
    gBand.done.store(false);
    gCancel.store(false);
    gBand.worker = std::thread(Worker);
    return true;
}

void Finish() {
    // The worker notices the stop within a receive slice; it is waited for,
    // never cut off in the middle of a socket call.
    if (gBand.worker.joinable()) gBand.worker.join();
    gCancel.store(false);
    int result;
    {
        // Taken only after the join, because the worker needs this lock to store its results and
        // would otherwise never end.
        std::lock_guard<std::mutex> hold(gBand.lock);
        gBand.state = BAND_FINISHED;
        result = gBand.result;
    }
    // A run without a figure is not recorded, so it cannot pull the average down.
    if (result != 0) BandHistoryAppend(BandHistoryPath(), result);
}
}  // namespace

bool BANDTEST_start() { return Start(false); }
bool BANDTEST_restart() { return Start(true); }

void BANDTEST_poll() {
    if (BANDTEST_state() != BAND_RUNNING || !gBand.done.load()) return;
    Finish();
}

// Blocks until the worker has ended. The state becomes finished, not idle, so BANDTEST_restart
// works afterwards, and a result the worker already had is kept.
void BANDTEST_stop() {
    if (BANDTEST_state() != BAND_RUNNING) return;
    gCancel.store(true);
    Finish();
}

int BANDTEST_state() {
    std::lock_guard<std::mutex> hold(gBand.lock);
    return gBand.state;
}

// Answers 0 until the run is finished, even when the worker has already stored a figure.
int BANDTEST_result() {
    std::lock_guard<std::mutex> hold(gBand.lock);
    return gBand.state == BAND_FINISHED ? gBand.result : 0;
}

int BANDTEST_result2() {
    std::lock_guard<std::mutex> hold(gBand.lock);
    return gBand.state == BAND_FINISHED ? gBand.result2 : 0;
}

int BANDTEST_estimate() {
    // Read before taking the lock: BANDTEST_result locks the same mutex, which is not recursive.
    // The smaller of the two figures wins, so 1200 with a history of 800 gives 800; if one is 0
    // the other is used.
    const int result = BANDTEST_result();
    std::lock_guard<std::mutex> hold(gBand.lock);
    if (result && gBand.history) return std::min(result, gBand.history);
    return result ? result : gBand.history;
}

int BANDTEST_status() {
    std::lock_guard<std::mutex> hold(gBand.lock);
    return gBand.status;
}

std::string BANDTEST_report() {
    std::lock_guard<std::mutex> hold(gBand.lock);
    return gBand.report;
}

// A null or empty name brings the default server back at the next start. Names are cut to 127
// characters.
void BANDTEST_setserver(int n, const char* name) {
    if (n < 0 || n >= kServers) return;
    std::lock_guard<std::mutex> hold(gBand.lock);
    snprintf(gBand.servers[n], sizeof gBand.servers[n], "%s", name ? name : "");
}

const char* BANDTEST_getserver(int n) {
    if (n < 0 || n >= kServers) return "";
    std::lock_guard<std::mutex> hold(gBand.lock);
    return gBand.servers[n];
}

namespace {
// Separate from the run's lock, since both the worker and its callers may log.
std::mutex gLogLock;
std::string gLogFolder;
bool gLogStarted = false;
}  // namespace

void BANDTEST_log(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebugPrintf("BandTest: %s\n", text);
    std::lock_guard<std::mutex> hold(gLogLock);
    // Beside the executable; a run without a known folder keeps no log.
    std::string folder = gLogFolder.empty() ? std::string(GetModuleFolder()) : gLogFolder;
    if (folder.empty()) return;
    for (char& c : folder)
        if (c == '\\') c = '/';
    if (folder.back() != '/') folder += '/';
    // Only the default folder gets the subfolder; one set by SetBandLogFolder is used as it is.
    if (gLogFolder.empty()) folder += "savedata/";
    // The first line of a run starts the file anew.
    FILE* f = fopen((folder + "bandtest.txt").c_str(), gLogStarted ? "ab" : "wb");
    if (!f) return;
    // Set only once the file has opened, so after a failure the next line still starts it anew.
    gLogStarted = true;
    fprintf(f, "BandTest: %s\r\n", text);
    fclose(f);
}

void SetBandLogFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(gLogLock);
    gLogFolder = folder;
    gLogStarted = false;
}

// Set the opener before a start: the worker reads it without a lock. Null goes back to the raw
// sockets.
void SetBandOpener(BandOpener opener) { gOpener = opener; }
void SetBandHistoryFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(gHistoryLock);
    gHistoryFolder = folder;
}
// Held to at least 1 percent, so the timeouts do not all become zero.
void SetBandTimeoutScale(int percent) { gTimeoutScale.store(percent < 1 ? 1 : percent); }
void SetBandClock(BandClock clock) { gBandClock.store(clock); }
