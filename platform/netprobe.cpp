/*
 * Opens the two kinds of NetProbeSocket and gives the helpers around them: name lookup, a
 * millisecond clock and the process id. RawProbe keeps one socket per protocol and receives on the
 * ICMP one, while LoopbackProbe carries both protocols over one datagram socket behind a five-byte
 * prefix. Both wait for packets in ReceiveOn, which measures its timeout with ProbeMilliseconds.
 * An open function fills *out only when it succeeds, and closes whatever it had opened when it
 * fails. Addresses stay in host byte order until Address or Send converts them.
 */
#include "platform/netprobe.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Takes both arguments in host byte order. The structure is zeroed first, so its padding holds no
// stray bytes.
sockaddr_in Address(uint32_t address, uint16_t port) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

// Waits for one datagram on fd within timeoutMs.
int ReceiveOn(int fd, void* buffer, size_t size, uint32_t timeoutMs) {
    // The unsigned difference below stays right when the 32-bit clock wraps: a start of 0xFFFFFFF0
    // and a present time of 0x10 give 32 ms spent.
    const uint32_t start = ProbeMilliseconds();
    for (;;) {
        const uint32_t spent = ProbeMilliseconds() - start;
        if (spent > timeoutMs) return 0;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, int(timeoutMs - spent));
        // A signal restarts the wait, but not the whole timeout: with 100 ms asked for and 30
        // spent, the next poll gets 70.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (ready == 0) return 0;
        const ssize_t n = recv(fd, buffer, size, 0);
        // Nothing could be read after all, so the wait goes on for the time that is left.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return n < 0 ? -1 : int(n);
    }
}

// Owns both descriptors from construction on and closes them when destroyed.
class RawProbe : public NetProbeSocket {
public:
    RawProbe(int udp, int icmp) : mUdp(udp), mIcmp(icmp) {}
    ~RawProbe() override {
        close(mUdp);
        close(mIcmp);
    }
    bool SetTtl(int ttl) override {
        // Both sockets send, so both need the value. If the first call fails, the second socket
        // keeps its old one.
        return setsockopt(mUdp, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0 &&
               setsockopt(mIcmp, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0;
    }
    bool SetReceiveBuffer(int bytes) override {
        return setsockopt(mIcmp, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
    }
    bool SendIcmp(uint32_t address, const void* message, size_t n) override {
        const sockaddr_in to = Address(address, 0);
        return sendto(mIcmp, message, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == ssize_t(n);
    }
    bool SendUdp(uint32_t address, const void* datagram, size_t n) override {
        const sockaddr_in to = Address(address, 0);
        return sendto(mUdp, datagram, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == ssize_t(n);
    }
    int Receive(void* buffer, size_t size, uint32_t timeoutMs) override {
        return ReceiveOn(mIcmp, buffer, size, timeoutMs);
    }

private:
    int mUdp, mIcmp;
};

class LoopbackProbe : public NetProbeSocket {
public:
    LoopbackProbe(int fd, uint16_t port) : mFd(fd), mPort(port) {}
    ~LoopbackProbe() override { close(mFd); }
    bool SetTtl(int ttl) override { return setsockopt(mFd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0; }
    bool SetReceiveBuffer(int bytes) override {
        return setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
    }
    bool SendIcmp(uint32_t address, const void* message, size_t n) override { return Send(1, address, message, n); }
    bool SendUdp(uint32_t address, const void* datagram, size_t n) override { return Send(17, address, datagram, n); }
    int Receive(void* buffer, size_t size, uint32_t timeoutMs) override {
        return ReceiveOn(mFd, buffer, size, timeoutMs);
    }

private:
    bool Send(uint8_t protocol, uint32_t address, const void* message, size_t n) {
        // Prefix and message go out from one buffer so that they form a single datagram: an 8-byte
        // message makes 13 bytes.
        std::vector<uint8_t> packet(5 + n);
        packet[0] = protocol;
        const uint32_t net = htonl(address);
        memcpy(&packet[1], &net, 4);
        // For an empty message there is no packet[5] to take the address of.
        if (n) memcpy(&packet[5], message, n);
        const sockaddr_in to = Address(INADDR_LOOPBACK, mPort);
        return sendto(mFd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               ssize_t(packet.size());
    }
    int mFd;
    uint16_t mPort;
};

}  // namespace

int OpenRawProbe(uint16_t localPort, std::unique_ptr<NetProbeSocket>* out, std::string* report) {
    const int udp = socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
    // Kept at once, since the second socket call may overwrite errno.
    const int udpError = errno;
    const int icmp = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    const int icmpError = errno;
    if (udp < 0 || icmp < 0) {
        if (udp >= 0) close(udp);
        if (icmp >= 0) close(icmp);
        const int error = udp < 0 ? udpError : icmpError;
        if (report) *report = std::string("raw sockets: ") + strerror(error);
        return error == EPERM || error == EACCES ? NETPROBE_NO_RIGHTS : NETPROBE_SOCKET_ERROR;
    }
    const sockaddr_in local = Address(INADDR_ANY, localPort);
    if (bind(udp, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // The text is made before the descriptors are closed, as close may change errno.
        if (report) *report = std::string("binding the UDP socket: ") + strerror(errno);
        close(udp);
        close(icmp);
        return NETPROBE_BIND_FAILED;
    }
    *out = std::make_unique<RawProbe>(udp, icmp);
    return NETPROBE_OPENED;
}

int OpenLoopbackProbe(uint16_t responderPort, std::unique_ptr<NetProbeSocket>* out, std::string* report) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        if (report) *report = std::string("loopback socket: ") + strerror(errno);
        return NETPROBE_SOCKET_ERROR;
    }
    // Port 0 lets the system pick a free port, and the responder can answer to the one it picked.
    const sockaddr_in local = Address(INADDR_LOOPBACK, 0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        if (report) *report = std::string("binding the loopback socket: ") + strerror(errno);
        close(fd);
        return NETPROBE_BIND_FAILED;
    }
    *out = std::make_unique<LoopbackProbe>(fd, responderPort);
    return NETPROBE_OPENED;
}

bool ResolveIPv4(const char* name, uint32_t* address) {
    if (!name || !*name) return false;
    in_addr numeric;
    // A numeric address is settled here without any lookup.
    if (inet_pton(AF_INET, name, &numeric) == 1) {
        *address = ntohl(numeric.s_addr);
        return true;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    // Restricts the results to IPv4, which makes the cast to sockaddr_in below valid. The first
    // result is the one used.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
    *address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return true;
}

// Cut to 32 bits, so it wraps after about 49.7 days: compare two readings by unsigned subtraction,
// not by size.
uint32_t ProbeMilliseconds() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t ProbeProcessId() { return uint32_t(getpid()); }
