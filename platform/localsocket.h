#pragma once
// Unix domain stream sockets for talking to another process of this user: a listening socket put in place
// atomically with mode 0600, a non-blocking connect, and the credentials of the process at the other end
// (SO_PEERCRED, recorded by the kernel when the connection or the listener was made, so they cannot be
// faked by writing).
#include <QString>
#include <optional>
#include <sys/types.h>

namespace LocalSocket {

// The longest path a socket address holds (sun_path less its closing zero byte).
int maxPathBytes();

// A non-blocking listening socket at `path`, or -1 with the reason in `error`. The socket is bound under a
// name of its own beside `path`, restricted to 0600 and listening before it is renamed into place, so that
// nobody ever connects to a half-made socket; whatever was at `path` (a socket left by a process that died)
// is replaced. The caller makes sure that no other process uses `path` meanwhile (it holds a lock).
int listenAt(const QString& path, QString* error);

// A non-blocking connection to the socket at `path`; -1 with errno set when there is none (ENOENT: no
// socket; ECONNREFUSED: nobody listens; EAGAIN: its queue is full).
int connectTo(const QString& path);

struct Peer {
    uid_t uid = 0;
    pid_t pid = 0;
};
// The process at the other end of a connected socket: for an accepted connection the client as it
// connected, for a client the listener as it started listening. Nothing when the kernel cannot tell.
std::optional<Peer> peerOf(int fd);

// Which file a path names now (device and inode); nothing when there is none.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> fileId(const QString& path);
// Removes the socket file at `path` when it is still the file `id` (one that we put there).
void removeIfSame(const QString& path, const FileId& id);

} // namespace LocalSocket
