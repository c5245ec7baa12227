// Who owns the other end of a hand-over connection is asked once per accepted connection. Reading the
// kernel's tables costs a read of every TCP socket on the machine, so a flood of connections makes each
// look-up slower than the last; asking the kernel about the one socket over sock_diag stays flat. Both are
// measured with 0, 1,000 and 3,000 other loopback connections open (each listed twice, once per end).
#include "platform/peeruid.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

PeerUid::Endpoint endpointOf(const sockaddr_in& a)
{
    return {PeerUid::fromIPv4(ntohl(a.sin_addr.s_addr)), ntohs(a.sin_port)};
}

// A listening socket with `background` idle connections and one more whose peer is looked up.
class Connections {
public:
    explicit Connections(int background)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4096);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        for (int i = 0; i <= background; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                break;
            const int accepted = ::accept(listener_, nullptr, nullptr);
            fds_.push_back(client);
            fds_.push_back(accepted);
            if (i == background) {
                sockaddr_in mine{};
                sockaddr_in peer{};
                length = sizeof mine;
                ::getsockname(accepted, reinterpret_cast<sockaddr*>(&mine), &length);
                length = sizeof peer;
                ::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &length);
                mine_ = endpointOf(mine);
                peer_ = endpointOf(peer);
                complete_ = true;
            }
        }
    }
    ~Connections()
    {
        for (int fd : fds_)
            ::close(fd);
        ::close(listener_);
    }
    bool complete() const { return complete_; }
    const PeerUid::Endpoint& mine() const { return mine_; }
    const PeerUid::Endpoint& peer() const { return peer_; }

private:
    int listener_ = -1;
    std::vector<int> fds_;
    PeerUid::Endpoint mine_;
    PeerUid::Endpoint peer_;
    bool complete_ = false;
};

template <typename Lookup> void measure(benchmark::State& state, Lookup lookup)
{
    Connections connections(int(state.range(0)));
    if (!connections.complete()) {
        state.SkipWithError("could not open the background connections (limit of open files?)");
        return;
    }
    if (lookup(connections.mine(), connections.peer()) != ::getuid()) {
        state.SkipWithError("the look-up does not find the peer");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(lookup(connections.mine(), connections.peer()));
}

void BM_PeerOwnerFromTheKernelTables(benchmark::State& state)
{
    measure(state, PeerUid::peerUidFromTables);
}

void BM_PeerOwnerAskedForOneSocket(benchmark::State& state)
{
    measure(state, PeerUid::peerUid);
}

BENCHMARK(BM_PeerOwnerFromTheKernelTables)->Arg(0)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerOwnerAskedForOneSocket)->Arg(0)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // 3,000 connections take 6,000 descriptors.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 16384));
    ::setrlimit(RLIMIT_NOFILE, &limit);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
