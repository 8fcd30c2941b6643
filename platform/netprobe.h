// Sockets for the network probe: ICMP echoes and UDP datagrams sent with a
// chosen time-to-live, and IPv4 packets received with a timeout. Two kinds:
// raw sockets (need the right to open them) and a loopback tunnel that
// carries the same packets in UDP datagrams to a responder on 127.0.0.1.
// Addresses are IPv4 in host byte order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum NetProbeOpen {
    NETPROBE_OPENED = 0,
    NETPROBE_NO_RIGHTS = 2,     // raw sockets refused for lack of rights
    NETPROBE_SOCKET_ERROR = 3,  // any other socket failure
    NETPROBE_BIND_FAILED = 4,
};

class NetProbeSocket {
public:
    virtual ~NetProbeSocket() = default;
    virtual bool SetTtl(int ttl) = 0;
    virtual bool SetReceiveBuffer(int bytes) = 0;
    // An ICMP message (header and payload, checksum filled by the caller).
    virtual bool SendIcmp(uint32_t address, const void* message, size_t n) = 0;
    // A UDP datagram (header and payload, as the caller built them).
    virtual bool SendUdp(uint32_t address, const void* datagram, size_t n) = 0;
    // The next IPv4 packet carrying ICMP (IP header included): its length,
    // 0 when none came within timeoutMs, -1 on an error.
    virtual int Receive(void* buffer, size_t size, uint32_t timeoutMs) = 0;
};

// Raw UDP and ICMP sockets, the UDP one bound to localPort. Sets *report on
// failure.
int OpenRawProbe(uint16_t localPort, std::unique_ptr<NetProbeSocket>* out, std::string* report);
// The tunnel to a responder listening on 127.0.0.1:responderPort. Each
// datagram sent is: protocol byte (1 ICMP, 17 UDP), destination address (4
// bytes, network order), the message; the time-to-live is the datagram's own.
// Each datagram received is an IPv4 packet.
int OpenLoopbackProbe(uint16_t responderPort, std::unique_ptr<NetProbeSocket>* out, std::string* report);

bool ResolveIPv4(const char* name, uint32_t* address);
uint32_t ProbeMilliseconds();
uint32_t ProbeProcessId();
