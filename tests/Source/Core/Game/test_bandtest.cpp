// The bandwidth probe against a responder of the test's own on 127.0.0.1: it
// answers the probe's packets as a small network of routers and a server
// would (echo replies, time-exceeded from the router a time-to-live runs out
// at) and records what arrived, so the probe's sequence can be checked. The
// probe decides from the times it measures (how many echoes, how big a
// burst), so where its outcome is checked it runs on a line whose time the
// test keeps, not on the machine's clock.
#include "Source/Core/Game/BandTest.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Source/Core/Game/BandTestTestSeam.h"
#include "nixa/cpu.h"
#include "platform/netprobe.h"

namespace {

constexpr uint32_t kServer = 0x7F000001;     // 127.0.0.1
constexpr uint32_t kLocal = 0xC0A80714;      // 192.168.7.20, as the responder reports us
constexpr uint32_t kHomeRouter = 0xC0A80001; // 192.168.0.1: our own /16

uint32_t Router(int n) { return n == 0 ? kHomeRouter : (0x0A000001u | uint32_t(n) << 16); }
// A reply's time on the line for each hop it travels, there and back.
constexpr double kHopMs = 2.0;

struct Arrival {
    int protocol;  // 1 ICMP, 17 UDP
    uint32_t to;
    int ttl;
    int type;      // ICMP type
    int sequence;
    size_t bytes;
};

// The final echo (sequence 5) is answered finalDelayMs late, as a server
// would behind the burst; every reply takes kHopMs per hop on the line.
class Responder {
public:
    Responder(int routers, int finalDelayMs, bool silent)
        : mRouters(routers), mFinalDelayMs(finalDelayMs), mSilent(silent) {
        mFd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len);
        mPort = ntohs(a.sin_port);
        const int on = 1;
        setsockopt(mFd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        mThread = std::thread([this] { Run(); });
    }
    ~Responder() {
        mStop = true;
        mThread.join();
        close(mFd);
    }
    uint16_t Port() const { return mPort; }
    bool Silent() const { return mSilent; }
    // How long after its echo a reply (an IPv4 packet as sent) reaches the
    // prober: the hops to where it came from, and the final echo's delay.
    double ReplyMs(const uint8_t* packet, size_t n) const {
        if (n < 28) return 0;
        uint32_t from;
        memcpy(&from, packet + 12, 4);
        const bool finalEcho = packet[20] == 0 && ((packet[26] << 8) | packet[27]) == 5;
        return 2 * kHopMs * Distance(ntohl(from)) + (finalEcho ? mFinalDelayMs : 0);
    }
    std::vector<Arrival> Arrivals() {
        std::lock_guard<std::mutex> hold(mLock);
        return mArrivals;
    }
    // The datagrams sent are already in the socket; on a busy machine this
    // thread may not have read them all yet when the probe returns.
    std::vector<Arrival> ArrivalsOnceThereAre(size_t count) {
        for (int i = 0; i < 1000 && Arrivals().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Arrivals();
    }

private:
    static void Put16(uint8_t* p, uint16_t v) {
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    }
    static void Put32(uint8_t* p, uint32_t v) {
        Put16(p, uint16_t(v >> 16));
        Put16(p + 2, uint16_t(v));
    }
    static std::vector<uint8_t> Ip(uint32_t from, uint32_t to, const std::vector<uint8_t>& icmp) {
        std::vector<uint8_t> p(20, 0);
        p[0] = 0x45;
        Put16(&p[2], uint16_t(20 + icmp.size()));
        p[8] = 64;
        p[9] = 1;
        Put32(&p[12], from);
        Put32(&p[16], to);
        p.insert(p.end(), icmp.begin(), icmp.end());
        return p;
    }

    // Hops to reach a host: routers 0.. sit at hop 1..; the server past them.
    int Distance(uint32_t host) const {
        for (int r = 0; r < mRouters; ++r)
            if (host == Router(r)) return r + 1;
        return mRouters + 1;
    }

    void Reply(const sockaddr_in& back, const std::vector<uint8_t>& packet) {
        sendto(mFd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&back), sizeof back);
    }

    void Run() {
        uint8_t buffer[4096];
        while (!mStop) {
            pollfd p{mFd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            sockaddr_in from{};
            iovec io{buffer, sizeof buffer};
            char control[64];
            msghdr m{};
            m.msg_name = &from;
            m.msg_namelen = sizeof from;
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(mFd, &m, 0);
            if (n < 5) continue;
            int ttl = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
            uint32_t to;
            memcpy(&to, buffer + 1, 4);
            to = ntohl(to);
            const uint8_t* msg = buffer + 5;
            const size_t bytes = size_t(n) - 5;
            Arrival a{buffer[0], to, ttl, -1, -1, bytes};
            if (a.protocol == 1 && bytes >= 8) {
                a.type = msg[0];
                a.sequence = (msg[6] << 8) | msg[7];
            }
            {
                std::lock_guard<std::mutex> hold(mLock);
                mArrivals.push_back(a);
            }
            if (mSilent || a.protocol != 1 || a.type != 8) continue;
            if (ttl < Distance(to)) {
                std::vector<uint8_t> icmp(8, 0);
                icmp[0] = 11;
                std::vector<uint8_t> quoted(20, 0);
                quoted[0] = 0x45;
                quoted[9] = 1;
                Put32(&quoted[16], to);
                icmp.insert(icmp.end(), quoted.begin(), quoted.end());
                icmp.insert(icmp.end(), msg, msg + 8);
                Reply(from, Ip(Router(ttl - 1), kLocal, icmp));
                continue;
            }
            std::vector<uint8_t> icmp(msg, msg + bytes);
            icmp[0] = 0;
            icmp[2] = icmp[3] = 0;
            Reply(from, Ip(to, kLocal, icmp));
        }
    }

    int mFd;
    uint16_t mPort;
    int mRouters, mFinalDelayMs;
    bool mSilent;
    std::atomic<bool> mStop{false};
    std::mutex mLock;
    std::vector<Arrival> mArrivals;
    std::thread mThread;
};

std::unique_ptr<NetProbeSocket> OpenTo(const Responder& r) {
    std::unique_ptr<NetProbeSocket> socket;
    std::string report;
    EXPECT_EQ(OpenLoopbackProbe(r.Port(), &socket, &report), NETPROBE_OPENED) << report;
    return socket;
}

class VirtualLine;
VirtualLine* gLine = nullptr;
double LineClock();

// The tunnel to a responder, on time the test keeps: each reply reaches the
// prober the responder's ReplyMs after its echo went out (never before a
// reply ahead of it on the line), and a wait with no reply owed passes its
// whole timeout at once. However late the machine runs the responder's
// thread, the prober reads the same times; while the line is open the probe
// takes them as its clock.
class VirtualLine : public NetProbeSocket {
public:
    VirtualLine(std::unique_ptr<NetProbeSocket> socket, const Responder& network)
        : mSocket(std::move(socket)), mNetwork(network) {
        gLine = this;
        SetBandClock(LineClock);
    }
    ~VirtualLine() override {
        SetBandClock(nullptr);
        gLine = nullptr;
    }
    double Now() const { return mNow.load(); }

    bool SetTtl(int ttl) override { return mSocket->SetTtl(ttl); }
    bool SetReceiveBuffer(int bytes) override { return mSocket->SetReceiveBuffer(bytes); }
    bool SendIcmp(uint32_t address, const void* message, size_t n) override {
        if (!mSocket->SendIcmp(address, message, n)) return false;
        if (!mNetwork.Silent()) mOwed.push_back(mNow.load());
        return true;
    }
    bool SendUdp(uint32_t address, const void* datagram, size_t n) override {
        return mSocket->SendUdp(address, datagram, n);
    }
    int Receive(void* buffer, size_t size, uint32_t timeoutMs) override {
        if (mHeld == 0 && !mOwed.empty()) {
            // The reply is owed: wait for the responder's thread as long as a
            // busy machine may keep it from running.
            const int n = mSocket->Receive(mPacket, sizeof mPacket, kRealWaitMs);
            if (n < 0) return n;
            if (n == 0) {
                ADD_FAILURE() << "the responder sent no reply in " << kRealWaitMs << " ms";
                mOwed.clear();
            } else {
                mArrival = std::max(mOwed.front() + mNetwork.ReplyMs(mPacket, size_t(n)), mArrival);
                mOwed.pop_front();
                mHeld = n;
            }
        }
        const double now = mNow.load();
        if (mHeld > 0 && mArrival <= now + timeoutMs) {
            mNow = std::max(now, mArrival);
            const int n = std::min(mHeld, int(size));
            memcpy(buffer, mPacket, size_t(n));
            mHeld = 0;
            return n;
        }
        mNow = now + timeoutMs;
        return 0;
    }

private:
    static constexpr uint32_t kRealWaitMs = 30000;
    std::unique_ptr<NetProbeSocket> mSocket;
    const Responder& mNetwork;
    std::atomic<double> mNow{1000.0};
    std::deque<double> mOwed;  // when each echo that will be answered went out
    double mArrival = 0;       // of the reply held, or the last one taken
    int mHeld = 0;
    uint8_t mPacket[2048];
};

double LineClock() { return gLine ? gLine->Now() : 0.0; }

std::unique_ptr<VirtualLine> OpenLineTo(const Responder& r) {
    std::unique_ptr<NetProbeSocket> socket = OpenTo(r);
    return socket ? std::make_unique<VirtualLine>(std::move(socket), r) : nullptr;
}

// UDP burst of 10 (latency under 25 ms) or 4, no time-to-live steps, no chart.
constexpr uint32_t kSmallSettings = (25u << 16) | (4u << 9) | (10u << 2);

TEST(BandTestPieces, SettingsWords) {
    struct Case {
        uint32_t word;
        BandSettings s;
    };
    const Case cases[] = {
        {kBandFirstSettings, {false, false, 50, 12, 25, false}},
        {kBandSecondSettings, {false, false, 25, 8, 25, false}},
        {0x200003, {true, true, 0, 0, 0, true}},
    };
    for (const Case& c : cases) {
        const BandSettings s = DecodeBandSettings(c.word);
        EXPECT_EQ(s.icmpBurst, c.s.icmpBurst);
        EXPECT_EQ(s.ttlPerPacket, c.s.ttlPerPacket);
        EXPECT_EQ(s.burstFast, c.s.burstFast) << std::hex << c.word;
        EXPECT_EQ(s.burstSlow, c.s.burstSlow);
        EXPECT_EQ(s.thresholdMs, c.s.thresholdMs);
        EXPECT_EQ(s.chart, c.s.chart);
    }
}

TEST(BandTestPieces, PacketsCarryTheirChecksums) {
    uint8_t payload[600];
    for (size_t i = 0; i < sizeof payload; ++i) payload[i] = uint8_t(i * 37);
    for (size_t n : {size_t(0), size_t(1), size_t(540), size_t(600)}) {
        const std::vector<uint8_t> e = BuildEchoRequest(0x1234, 77, payload, n);
        EXPECT_EQ(e.size(), 8 + std::min<size_t>(n, 550));
        EXPECT_EQ(e[0], 8);
        EXPECT_EQ((e[4] << 8) | e[5], 0x1234);
        EXPECT_EQ((e[6] << 8) | e[7], 77);
        EXPECT_EQ(InternetChecksum(e.data(), e.size()), 0) << n;  // a correct sum checks to zero
    }
    const std::vector<uint8_t> d = BuildBurstDatagram(payload);
    ASSERT_EQ(d.size(), 474u);
    EXPECT_EQ((d[0] << 8) | d[1], 1234);
    EXPECT_EQ((d[2] << 8) | d[3], 4321);
    EXPECT_EQ((d[4] << 8) | d[5], 474);
    EXPECT_EQ(InternetChecksum(d.data(), d.size()), 0);
    const uint8_t odd[3] = {0x01, 0x02, 0x03};
    EXPECT_EQ(InternetChecksum(odd, 3), uint16_t(~(0x0102 + 0x0300)));
}

TEST(BandTestPieces, RepliesAreCheckedBeforeUse) {
    std::vector<uint8_t> echo(28, 0);
    echo[0] = 0x45;
    echo[9] = 1;
    echo[12] = 10, echo[15] = 1;   // from 10.0.0.1
    echo[16] = 192, echo[19] = 9;  // to 192.0.0.9
    echo[24] = 0x12, echo[25] = 0x34, echo[27] = 5;
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        BandReplyKind kind;
    };
    std::vector<uint8_t> foreignId = echo, notIcmp = echo, longHeader = echo, shortExceeded = echo, exceeded = echo,
                         otherDest = echo, v6 = echo;
    foreignId[24] = 0x99;
    notIcmp[9] = 17;
    longHeader[0] = 0x4F;  // 60-byte header in a 28-byte packet
    v6[0] = 0x65;
    shortExceeded[20] = 11;
    exceeded[20] = 11;
    exceeded.resize(56, 0);
    exceeded[28] = 0x45;
    exceeded[44] = 0x7F, exceeded[47] = 1;  // quoted destination 127.0.0.1
    otherDest = exceeded;
    otherDest[47] = 2;
    const Case cases[] = {
        {"echo", echo, BAND_REPLY_ECHO},
        {"foreign identifier", foreignId, BAND_REPLY_NONE},
        {"not ICMP", notIcmp, BAND_REPLY_NONE},
        {"header past the end", longHeader, BAND_REPLY_NONE},
        {"not IPv4", v6, BAND_REPLY_NONE},
        {"exceeded without a quote", shortExceeded, BAND_REPLY_NONE},
        {"exceeded", exceeded, BAND_REPLY_ROUTER},
        {"exceeded for another host", otherDest, BAND_REPLY_NONE},
        {"short", std::vector<uint8_t>(echo.begin(), echo.begin() + 27), BAND_REPLY_NONE},
    };
    for (const Case& c : cases) {
        const BandReply r = ParseBandReply(c.packet.data(), c.packet.size(), 0x1234, kServer);
        EXPECT_EQ(r.kind, c.kind) << c.what;
        if (r.kind == BAND_REPLY_ECHO) {
            EXPECT_EQ(r.sequence, 5);
            EXPECT_EQ(r.from, 0x0A000001u);
            EXPECT_EQ(r.to, 0xC0000009u);
        }
    }
    EXPECT_EQ(ParseBandReply(nullptr, 100, 1, 1).kind, BAND_REPLY_NONE);
}

TEST(BandTestPieces, SeriesMeanAndRounding) {
    struct Case {
        std::vector<double> samples;
        double mean;
    };
    const Case cases[] = {
        {{}, 0},
        {{7}, 7},
        {{1, 2, 30}, 2},
        {{1, 10, 10, 10, 10, 10, 10, 100}, 10},
        {{1, 10, 11, 12, 13, 100}, 11.5},                // four left: the plain mean
        {{0, 20, 20, 20, 20, 21, 30, 99}, 101.0 / 5},    // the five near the mean
        {{0, 1, 10, 20, 30, 40, 50, 99}, 151.0 / 6},     // too few near the mean
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(BandSeriesMean(c.samples), c.mean) << c.samples.size();
    struct Round {
        double bytes;
        int result;
    };
    for (const Round& r : {Round{0, 0}, Round{-5, 0}, Round{1023, 0}, Round{10240, 10}, Round{99 * 1024.0, 99},
                           Round{400000, 390}, Round{12345678, 12000}})
        EXPECT_EQ(BandRoundResult(r.bytes), r.result) << r.bytes;
}

TEST(BandTestProbe, SequenceAgainstALoopbackNetwork) {
    struct Case {
        int routers;
        std::vector<uint32_t> hops;
        uint32_t target;  // the hop whose latency is measured
    };
    const Case cases[] = {
        {2, {kHomeRouter, Router(1), kServer}, Router(1)},
        {3, {kHomeRouter, Router(1), Router(2), kServer}, Router(2)},
        {0, {kServer}, kServer},
    };
    for (const Case& c : cases) {
        Responder responder(c.routers, 300, false);
        auto socket = OpenLineTo(responder);
        ASSERT_TRUE(socket);
        uint32_t local = 0;
        const BandProbeResult r = RunBandProbe(socket.get(), kServer, kSmallSettings, 0, &local);
        ASSERT_EQ(r.status, BAND_OK) << c.routers;
        EXPECT_EQ(local, kLocal);
        EXPECT_EQ(r.hops, c.hops) << c.routers;
        // 10 packets in about 300 ms.
        EXPECT_GT(r.bandwidth, 10 * 4000000.0 / 1000);
        EXPECT_LE(r.bandwidth, 10 * 4000000.0 / 290);
        EXPECT_EQ(r.second, 0);  // the hop answers far faster than such a line

        const std::vector<Arrival> seen = responder.Arrivals();
        size_t at = 0;
        // The local address first, then the route by rising time-to-live.
        ASSERT_GT(seen.size(), size_t(c.routers + 2));
        EXPECT_EQ(seen[at].sequence, 50);
        EXPECT_EQ(seen[at].to, kServer);
        ++at;
        for (int ttl = 1; ttl <= c.routers + 1; ++ttl, ++at) {
            EXPECT_EQ(seen[at].ttl, ttl);
            EXPECT_EQ(seen[at].to, kServer);
            EXPECT_EQ(seen[at].type, 8);
        }
        // Latency echoes to the chosen hop.
        int latencyEchoes = 0;
        for (; at < seen.size() && seen[at].protocol == 1; ++at, ++latencyEchoes) EXPECT_EQ(seen[at].to, c.target);
        EXPECT_EQ(latencyEchoes, 1 + 50);  // a fast first reply asks for 50 more
        // The burst: 10 datagrams of 474 bytes to the server.
        int burst = 0;
        for (; at < seen.size() && seen[at].protocol == 17; ++at, ++burst) {
            EXPECT_EQ(seen[at].bytes, 474u);
            EXPECT_EQ(seen[at].to, kServer);
        }
        EXPECT_EQ(burst, 10);
        ASSERT_LT(at + 1, seen.size());
        EXPECT_EQ(seen[at].sequence, 5);
        EXPECT_EQ(seen[at].ttl, 255);
        EXPECT_EQ(seen[at + 1].sequence, 6);
        EXPECT_EQ(seen[at + 1].ttl, 255);
    }
}

TEST(BandTestProbe, ChartOfEchoTimesBySize) {
    Responder responder(0, 0, false);
    auto socket = OpenLineTo(responder);
    ASSERT_TRUE(socket);
    uint32_t local = 0;
    const BandProbeResult r = RunBandProbe(socket.get(), kServer, kSmallSettings | (1u << 21), 0, &local);
    ASSERT_EQ(r.status, BAND_OK);
    ASSERT_EQ(r.chart.size(), 30u);
    for (const std::string& line : r.chart) {
        EXPECT_EQ(line.size(), 80u);
        EXPECT_EQ(line.compare(6, 3, "ms|"), 0) << line;
        EXPECT_EQ(line.find_first_not_of(" *", 9), std::string::npos) << line;
    }
    // The bottom line marks every size that answered: all 55 here.
    EXPECT_EQ(std::count(r.chart.back().begin(), r.chart.back().end(), '*'), 55);
    // Payload sizes 0, 10, ... 540 went to the hop measured.
    std::vector<size_t> sizes;
    for (const Arrival& a : responder.Arrivals())
        if (a.protocol == 1 && a.sequence >= 400 && a.sequence <= 454) sizes.push_back(a.bytes - 8);
    ASSERT_EQ(sizes.size(), 55u);
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], i * 10);
    EXPECT_TRUE(DecodeBandSettings(kSmallSettings | (1u << 21)).chart);
}

TEST(BandTestProbe, SilentServerEndsWithNoAnswer) {
    SetBandTimeoutScale(4);  // 2.5 s becomes 100 ms
    Responder responder(0, 0, true);
    auto socket = OpenTo(responder);
    uint32_t local = 0;
    const BandProbeResult r = RunBandProbe(socket.get(), kServer, kSmallSettings, 2, &local);
    SetBandTimeoutScale(100);
    EXPECT_EQ(r.status, BAND_NO_ANSWER);
    EXPECT_EQ(local, 0u);
    const std::vector<Arrival> seen = responder.ArrivalsOnceThereAre(3);
    ASSERT_EQ(seen.size(), 3u);  // one echo per try
    for (const Arrival& a : seen) EXPECT_EQ(a.sequence, 50);
}

TEST(BandTestProbe, RawSocketsOpenOrReportMissingRights) {
    std::unique_ptr<NetProbeSocket> socket;
    std::string report;
    const int status = OpenRawProbe(0, &socket, &report);
    if (status == NETPROBE_OPENED) {
        EXPECT_TRUE(socket);
        EXPECT_EQ(report, "");
    } else {
        EXPECT_FALSE(socket);
        EXPECT_NE(report, "");
        EXPECT_TRUE(status == NETPROBE_NO_RIGHTS || status == NETPROBE_SOCKET_ERROR) << status << " " << report;
        if (status == NETPROBE_NO_RIGHTS) EXPECT_NE(report.find("raw sockets"), std::string::npos);
    }
}

// The worker run as the game would start it, through the loopback opener
// (on the line's time when the responder answers).
const Responder* gResponder = nullptr;
int OpenLoopback(std::unique_ptr<NetProbeSocket>* out, std::string* report) {
    const int status = OpenLoopbackProbe(gResponder->Port(), out, report);
    if (status == NETPROBE_OPENED && !gResponder->Silent())
        *out = std::make_unique<VirtualLine>(std::move(*out), *gResponder);
    return status;
}
int RefuseRights(std::unique_ptr<NetProbeSocket>*, std::string* report) {
    *report = "raw sockets: Operation not permitted";
    return NETPROBE_NO_RIGHTS;
}

class BandTestRun : public ::testing::Test {
protected:
    void SetUp() override {
        mFolder = std::filesystem::temp_directory_path() /
                  ("qrz_band_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
        SetBandHistoryFolder(mFolder.string());
        for (int n = 0; n < 3; ++n) BANDTEST_setserver(n, "127.0.0.1");
    }
    void TearDown() override {
        BANDTEST_stop();
        SetBandOpener(nullptr);
        gResponder = nullptr;
        mResponder.reset();
        SetBandHistoryFolder("");
        for (int n = 0; n < 3; ++n) BANDTEST_setserver(n, "");
        std::filesystem::remove_all(mFolder);
    }
    void WaitFinished() {
        for (int i = 0; i < 600 && BANDTEST_state() == BAND_RUNNING; ++i) {
            BANDTEST_poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The responder the worker's opener reaches; it outlives the worker.
    void Serve(int routers, int finalDelayMs, bool silent) {
        mResponder = std::make_unique<Responder>(routers, finalDelayMs, silent);
        gResponder = mResponder.get();
    }
    std::filesystem::path mFolder;
    std::unique_ptr<Responder> mResponder;
};

TEST_F(BandTestRun, ResultGoesToTheHistory) {
    Serve(1, 300, false);
    SetBandOpener(OpenLoopback);
    ASSERT_TRUE(BANDTEST_start());
    EXPECT_FALSE(BANDTEST_start());  // already running
    EXPECT_FALSE(BANDTEST_restart());
    EXPECT_EQ(BANDTEST_result(), 0);
    WaitFinished();
    ASSERT_EQ(BANDTEST_state(), BAND_FINISHED);
    EXPECT_EQ(BANDTEST_status(), BAND_OK);
    // 50 packets (the first settings) in about 300 ms, in KiB/s, two digits.
    const int result = BANDTEST_result();
    EXPECT_GT(result, 50 * 4000000 / 1000 / 1024);
    EXPECT_LE(result, 50 * 4000000 / 290 / 1024);
    EXPECT_EQ(BandHistoryAverage(BandHistoryPath()), result);
    EXPECT_EQ(BANDTEST_estimate(), result);
    std::ifstream history(BandHistoryPath());
    int value = 0, crc = 0;
    history >> value >> crc;
    EXPECT_EQ(value, result);
    EXPECT_EQ(uint32_t(crc), CRC_crc32(&value, 4));
    EXPECT_TRUE(BANDTEST_restart());
    BANDTEST_stop();
    EXPECT_EQ(BANDTEST_state(), BAND_FINISHED);
}

TEST_F(BandTestRun, StopEndsASilentRunSoonAndLeavesNoStopBehind) {
    {
        Serve(0, 0, true);
        SetBandOpener(OpenLoopback);
        ASSERT_TRUE(BANDTEST_start());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto start = std::chrono::steady_clock::now();
        BANDTEST_stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(BANDTEST_state(), BAND_FINISHED);
        EXPECT_EQ(BANDTEST_result(), 0);
        EXPECT_FALSE(std::filesystem::exists(BandHistoryPath()));
    }
    // The stop belonged to that run: the next probe runs in full.
    Responder responder(0, 0, false);
    auto socket = OpenLineTo(responder);
    ASSERT_TRUE(socket);
    uint32_t local = 0;
    EXPECT_EQ(RunBandProbe(socket.get(), kServer, kSmallSettings, 0, &local).status, BAND_OK);
}

TEST_F(BandTestRun, MissingRightsAreReported) {
    SetBandOpener(RefuseRights);
    ASSERT_TRUE(BANDTEST_start());
    WaitFinished();
    EXPECT_EQ(BANDTEST_state(), BAND_FINISHED);
    EXPECT_EQ(BANDTEST_status(), BAND_NO_RIGHTS);
    EXPECT_NE(BANDTEST_report().find("raw sockets"), std::string::npos);
    EXPECT_EQ(BANDTEST_result(), 0);
    EXPECT_FALSE(std::filesystem::exists(BandHistoryPath()));
}

TEST_F(BandTestRun, ServersDefaultWhenEmpty) {
    BANDTEST_setserver(1, "");
    BANDTEST_setserver(7, "ignored");
    SetBandOpener(RefuseRights);
    ASSERT_TRUE(BANDTEST_start());
    WaitFinished();
    EXPECT_STREQ(BANDTEST_getserver(0), "127.0.0.1");
    EXPECT_STRNE(BANDTEST_getserver(1), "");
    EXPECT_STREQ(BANDTEST_getserver(7), "");
}

TEST_F(BandTestRun, LogStartsAnewEachRunWithWindowsLineEnds) {
    const std::filesystem::path log = mFolder / "bandtest.txt";
    {
        std::ofstream old(log);
        old << "from an earlier run\n";
    }
    SetBandLogFolder(mFolder.string());
    BANDTEST_log("hops %d", 3);
    BANDTEST_log("%s", "done");
    SetBandLogFolder("");
    std::ifstream f(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(text, "BandTest: hops 3\r\nBandTest: done\r\n");
}

TEST_F(BandTestRun, HistoryKeepsFiveCheckedLines) {
    const std::string path = BandHistoryPath();
    {
        std::ofstream f(path);
        f << "100 12345\n" << "garbage\n" << std::string(500, '9') << "\n";
    }
    EXPECT_EQ(BandHistoryAverage(path), 0);  // no line checks out
    for (int v : {10, 20, 30, 40, 50, 60, 70}) ASSERT_TRUE(BandHistoryAppend(path, v));
    EXPECT_EQ(BandHistoryAverage(path), 50);  // 30..70
    std::ifstream f(path);
    int lines = 0;
    for (std::string line; std::getline(f, line);) ++lines;
    EXPECT_EQ(lines, 5);
    EXPECT_EQ(BandHistoryAverage((mFolder / "none.txt").string()), 0);
}

}  // namespace
