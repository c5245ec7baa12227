// Who is at the other end of a hand-over connection is asked once per accepted connection. The kernel keeps
// the peer's credentials with the Unix socket, so the question costs the same however many other
// connections are open; measured with 0, 1,000 and 3,000 other connections on the same listener.
#include "platform/localsocket.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A listening socket with `background` idle connections and one more whose peer is asked for.
class Connections {
public:
    explicit Connections(int background)
    {
        QString error;
        listener_ = LocalSocket::listenAt(dir_.path() + "/bench.socket", &error);
        if (listener_ < 0)
            return;
        for (int i = 0; i <= background; ++i) {
            const int client = LocalSocket::connectTo(dir_.path() + "/bench.socket");
            const int accepted = client < 0 ? -1 : ::accept(listener_, nullptr, nullptr);
            if (accepted < 0)
                break;
            fds_.push_back(client);
            fds_.push_back(accepted);
            if (i == background)
                asked_ = accepted;
        }
    }
    ~Connections()
    {
        for (int fd : fds_)
            ::close(fd);
        if (listener_ >= 0)
            ::close(listener_);
    }
    int asked() const { return asked_; }

private:
    QTemporaryDir dir_;
    int listener_ = -1;
    int asked_ = -1;
    std::vector<int> fds_;
};

void BM_PeerOfAUnixConnection(benchmark::State& state)
{
    Connections connections(int(state.range(0)));
    if (connections.asked() < 0) {
        state.SkipWithError("could not open the background connections (limit of open files?)");
        return;
    }
    const auto peer = LocalSocket::peerOf(connections.asked());
    if (!peer || peer->uid != ::getuid()) {
        state.SkipWithError("the peer is not found");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(LocalSocket::peerOf(connections.asked()));
}

BENCHMARK(BM_PeerOfAUnixConnection)->Arg(0)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);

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
