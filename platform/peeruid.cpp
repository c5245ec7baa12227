#include "platform/peeruid.h"
#include <QFile>
#include <QList>
#include <cstring>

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
    const QList<QByteArray> fields = line.simplified().split(' ');
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    if (fields.size() < 8 || !fields[0].endsWith(':'))
        return std::nullopt;
    Socket socket;
    bool stateOk = false;
    bool uidOk = false;
    socket.state = int(fields[3].toUInt(&stateOk, 16));
    socket.uid = uid_t(fields[7].toULong(&uidOk, 10));
    if (!stateOk || !uidOk || !parseEndpoint(fields[1], &socket.local) ||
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

std::optional<uid_t> ownerOf(const std::vector<Socket>& sockets, const Endpoint& local,
                             const Endpoint& remote)
{
    for (const Socket& socket : sockets) {
        if (socket.state != TimeWait && socket.local == local && socket.remote == remote)
            return socket.uid;
    }
    return std::nullopt;
}

std::optional<uid_t> peerUid(const Endpoint& mine, const Endpoint& peer)
{
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        if (auto uid = ownerOf(parseTable(readProcFile(path)), peer, mine))
            return uid;
    }
    return std::nullopt;
}

} // namespace PeerUid
