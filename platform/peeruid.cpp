/*
 * Finds the user behind the other end of a TCP connection by looking up that end's own socket, so
 * callers' endpoints are swapped: the peer's address is the local one. peerSocket first asks the
 * kernel about the one socket through diagLookup, and reads and parses the /proc tables only when
 * that gives no usable answer. Both ways yield the same Socket form, with addresses as 16 bytes
 * and ports in host order. heldBy then turns a socket into a uid, but only if its inode is not 0.
 */
#include "platform/peeruid.h"
#include <QFile>
#include <QList>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace PeerUid {
namespace {

constexpr int TimeWait = 6;

// The kernel prints each 32-bit word of an address as it lies in memory, read as a native integer; copying
// the number back into memory gives the bytes in network order on any byte order.
bool parseWords(QByteArrayView hex, quint8* out)
{
    for (qsizetype i = 0; i < hex.size(); i += 8) {
        bool ok = false;
        const quint32 word = hex.sliced(i, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(out + i / 2, &word, sizeof word);
    }
    return true;
}

bool parseEndpoint(QByteArrayView text, Endpoint* endpoint)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return false;
    const QByteArrayView hex = text.first(colon);
    bool ok = false;
    const uint port = text.sliced(colon + 1).toUInt(&ok, 16);
    // Checked before the narrowing to quint16, which would turn 10000 hex into port 0.
    if (!ok || port > 0xffff)
        return false;
    if (hex.size() == 8) {
        quint8 bytes[4];
        if (!parseWords(hex, bytes))
            return false;
        endpoint->address =
            fromIPv4(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3]);
    } else if (hex.size() == 32) {
        quint8 bytes[16];
        if (!parseWords(hex, bytes))
            return false;
        endpoint->address = fromIPv6(bytes);
    } else {
        return false;
    }
    endpoint->port = quint16(port);
    return true;
}

std::optional<Socket> parseLine(const QByteArray& line)
{
    // The columns are padded with varying runs of spaces; simplified() reduces each run to one, so
    // the field indexes below hold.
    const QList<QByteArray> fields = line.simplified().split(' ');
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
    if (fields.size() < 10 || !fields[0].endsWith(':'))
        return std::nullopt;
    Socket socket;
    bool stateOk = false;
    bool uidOk = false;
    bool inodeOk = false;
    // The bases differ by column: the state is hex, so 0A is 10 (listen), while uid and inode are
    // decimal.
    socket.state = int(fields[3].toUInt(&stateOk, 16));
    socket.uid = uid_t(fields[7].toULong(&uidOk, 10));
    socket.inode = fields[9].toULongLong(&inodeOk, 10);
    if (!stateOk || !uidOk || !inodeOk || !parseEndpoint(fields[1], &socket.local) ||
        !parseEndpoint(fields[2], &socket.remote))
        return std::nullopt;
    return socket;
}

QByteArray readProcFile(const char* path)
{
    // The files report a size of 0; read them to their end.
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text;
    char chunk[16384];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk);
        // The end of the file and a read error both stop the loop; what was read up to then is
        // returned.
        if (n <= 0)
            break;
        text.append(chunk, n);
    }
    return text;
}

} // namespace

Address fromIPv4(quint32 address)
{
    Address a{};
    a[10] = 0xff;
    a[11] = 0xff;
    a[12] = quint8(address >> 24);
    a[13] = quint8(address >> 16);
    a[14] = quint8(address >> 8);
    a[15] = quint8(address);
    return a;
}

Address fromIPv6(const quint8 (&bytes)[16])
{
    Address a{};
    std::memcpy(a.data(), bytes, a.size());
    return a;
}

std::vector<Socket> parseTable(const QByteArray& text)
{
    std::vector<Socket> sockets;
    for (const QByteArray& line : text.split('\n')) {
        if (auto socket = parseLine(line))
            sockets.push_back(*socket);
    }
    return sockets;
}

namespace {

std::optional<Socket> findSocket(const std::vector<Socket>& sockets, const Endpoint& local,
                                 const Endpoint& remote)
{
    for (const Socket& socket : sockets) {
        // Time-wait entries are passed over inside the search, so that a later entry with the same
        // two ends can still be found.
        if (socket.state != TimeWait && socket.local == local && socket.remote == remote)
            return socket;
    }
    return std::nullopt;
}

std::optional<uid_t> heldBy(const std::optional<Socket>& socket)
{
    // Without the inode test an orphaned socket would be reported as owned by uid 0, which is
    // root.
    if (socket && socket->inode != 0)
        return socket->uid;
    return std::nullopt;
}

} // namespace

std::optional<uid_t> ownerOf(const std::vector<Socket>& sockets, const Endpoint& local,
                             const Endpoint& remote)
{
    return heldBy(findSocket(sockets, local, remote));
}

std::optional<Socket> peerSocketFromTables(const Endpoint& mine, const Endpoint& peer)
{
    // An IPv4 connection made through an IPv6 socket is listed in tcp6, so a miss in tcp is not
    // final. A table that cannot be opened counts as empty.
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        if (auto socket = findSocket(parseTable(readProcFile(path)), peer, mine))
            return socket;
    }
    return std::nullopt;
}

std::optional<uid_t> peerUidFromTables(const Endpoint& mine, const Endpoint& peer)
{
    return heldBy(peerSocketFromTables(mine, peer));
}

namespace {

bool isMapped(const Address& a)
{
    static constexpr quint8 prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.data(), prefix, sizeof prefix) == 0;
}

// The kernel's socket id of one end: ports and addresses in network order.
void fillId(inet_diag_sockid& id, const Endpoint& local, const Endpoint& remote, bool v4)
{
    // Endpoint keeps ports in host order, so they are swapped here; the address bytes are already
    // in network order and are copied as they are.
    id.idiag_sport = htons(local.port);
    id.idiag_dport = htons(remote.port);
    if (v4) {
        // The IPv4 address is the last four of the sixteen bytes, after the 12-byte mapped prefix.
        std::memcpy(&id.idiag_src[0], local.address.data() + 12, 4);
        std::memcpy(&id.idiag_dst[0], remote.address.data() + 12, 4);
    } else {
        std::memcpy(id.idiag_src, local.address.data(), 16);
        std::memcpy(id.idiag_dst, remote.address.data(), 16);
    }
    id.idiag_if = 0;
    // The caller has no cookie from an earlier answer, and this value makes the kernel skip the
    // cookie comparison.
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
}

// Closes the descriptor on every way out.
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool diagLookup(const Endpoint& local, const Endpoint& remote, std::optional<Socket>* socket)
{
    // Cleared first, so every return before the final assignment leaves no socket from an earlier
    // call.
    socket->reset();
    const Fd nl{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (nl.fd < 0)
        return false;
    // The kernel answers at once; the bound only guards against a kernel that never does.
    const timeval limit{1, 0};
    ::setsockopt(nl.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    // Both ends must be mapped for an AF_INET question; otherwise the full 16-byte addresses are
    // sent as AF_INET6.
    const bool v4 = isMapped(local.address) && isMapped(remote.address);
    // Header and request lie together so that one sendto carries both, and nlmsg_len covers the
    // whole. The braces zero the fields not set below.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = v4 ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    fillId(message.request.id, local, remote, v4);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(nl.fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return false;

    alignas(nlmsghdr) char buffer[8192];
    const ssize_t n = ::recv(nl.fd, buffer, sizeof buffer, 0);
    // A timeout gives n = -1. The cast keeps the comparison signed; against an unsigned size, -1
    // would become huge and pass.
    if (n < ssize_t(sizeof(nlmsghdr)))
        return false;
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
    if (!NLMSG_OK(header, size_t(n)))
        return false;
    if (header->nlmsg_type == NLMSG_ERROR) {
        // True is returned here with the socket still empty, which tells the caller that the
        // tables need not be read. The length is tested before the error field is read.
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        // ENOENT: no such connection, an answer of its own; anything else: this kernel cannot tell.
        return header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT;
    }
    // The reply must be long enough for a whole inet_diag_msg before its fields are read.
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    Socket s;
    s.local = local;
    s.remote = remote;
    s.state = found->idiag_state;
    s.uid = found->idiag_uid;
    s.inode = found->idiag_inode;
    *socket = s;
    return true;
}

std::optional<Socket> peerSocket(const Endpoint& mine, const Endpoint& peer)
{
    // One question about one socket, where the tables cost a read of every connection on the machine.
    std::optional<Socket> socket;
    if (diagLookup(peer, mine, &socket)) {
        // Time-wait counts as no socket, just as findSocket treats it in the tables, and the
        // kernel's answer is final: the tables are not consulted.
        if (socket && socket->state == TimeWait)
            return std::nullopt;
        return socket;
    }
    return peerSocketFromTables(mine, peer);
}

std::optional<uid_t> peerUid(const Endpoint& mine, const Endpoint& peer)
{
    // A connection still in a listener's queue comes back from peerSocket with inode 0, so it
    // yields no uid here although its Socket carries one.
    return heldBy(peerSocket(mine, peer));
}

} // namespace PeerUid
