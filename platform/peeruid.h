#pragma once
// Which user owns the other end of a local TCP connection. Linux has no SO_PEERCRED for TCP, but the kernel
// knows every TCP socket with its owner's uid and inode: the socket whose local end is our peer's address and
// port and whose remote end is ours belongs to the peer. It is asked for that one socket over sock_diag
// netlink; /proc/net/tcp and /proc/net/tcp6, which list all sockets, are the fallback. A socket that no
// process holds any more (inode 0: orphaned, closing or in time-wait) is listed under uid 0 whoever owned
// it, so it names no owner.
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
    quint64 inode = 0; // 0 when no process holds the socket
};

// The sockets listed in the text of /proc/net/tcp or /proc/net/tcp6; lines that do not parse are left out.
std::vector<Socket> parseTable(const QByteArray& text);

// The owner of the socket whose local end is `local` and whose remote end is `remote`. Entries that no
// process holds (inode 0) and time-wait entries are left out: the kernel lists them under uid 0.
std::optional<uid_t> ownerOf(const std::vector<Socket>& sockets, const Endpoint& local,
                             const Endpoint& remote);

// The socket at the other end of the connection between `mine` (this process's end) and `peer`, with its
// owner and inode; nothing when the kernel lists no such socket (time-wait entries left out). A connection
// that waits in a listener's queue has no descriptor yet: its inode is 0, its uid the listener's.
std::optional<Socket> peerSocket(const Endpoint& mine, const Endpoint& peer);
// The uid of the process at the other end; nothing when no process holds that end.
std::optional<uid_t> peerUid(const Endpoint& mine, const Endpoint& peer);

// The same through each source alone. diagLookup: nothing in `socket` and false when netlink cannot be asked
// (then the tables are read); true with no socket when the kernel knows no such connection.
bool diagLookup(const Endpoint& local, const Endpoint& remote, std::optional<Socket>* socket);
std::optional<Socket> peerSocketFromTables(const Endpoint& mine, const Endpoint& peer);
std::optional<uid_t> peerUidFromTables(const Endpoint& mine, const Endpoint& peer);

} // namespace PeerUid
