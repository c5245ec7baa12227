#pragma once
// Which user owns the other end of a local TCP connection. Linux has no SO_PEERCRED for TCP, but the kernel
// lists every TCP socket with its owner's uid in /proc/net/tcp and /proc/net/tcp6: the socket whose local end
// is our peer's address and port and whose remote end is ours belongs to the peer.
#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace PeerUid {

// An address in its 16-byte IPv6 form (network byte order); IPv4 addresses in their IPv4-mapped form
// (::ffff:a.b.c.d), so that one connection compares equal whether the kernel lists it in tcp or tcp6.
using Address = std::array<quint8, 16>;

Address fromIPv4(quint32 address); // the address as a number, 127.0.0.1 = 0x7f000001
Address fromIPv6(const quint8 (&bytes)[16]);

struct Endpoint {
    Address address{};
    quint16 port = 0;
    bool operator==(const Endpoint&) const = default;
};

struct Socket {
    Endpoint local;
    Endpoint remote;
    int state = 0; // the kernel's TCP state number (1 established, 6 time-wait, 10 listen)
    uid_t uid = 0;
};

// The sockets listed in the text of /proc/net/tcp or /proc/net/tcp6; lines that do not parse are left out.
std::vector<Socket> parseTable(const QByteArray& text);

// The owner of the socket whose local end is `local` and whose remote end is `remote`. Time-wait entries are
// left out: the kernel lists them under uid 0 whoever owned the connection.
std::optional<uid_t> ownerOf(const std::vector<Socket>& sockets, const Endpoint& local,
                             const Endpoint& remote);

// The uid of the process at the other end of the connection between `mine` (this process's end) and `peer`,
// looked up in /proc/net/tcp and /proc/net/tcp6; nothing when the connection is not listed.
std::optional<uid_t> peerUid(const Endpoint& mine, const Endpoint& peer);

} // namespace PeerUid
