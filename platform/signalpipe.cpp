/*
 * Turns Unix signals into calls on the event loop. install() opens the pipe, attaches the notifier
 * and only then sets the handlers, so a handler finds the pipe open.
 */
#include "platform/signalpipe.h"
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int pipeFds[2] = {-1, -1};

void onSignal(int number)
{
    // write(2) may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing but write(2) here: it is async-signal-safe, and a full pipe only drops a repeat.
    [[maybe_unused]] const auto written = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}
} // namespace

bool SignalPipe::install(std::function<void(int)> callback)
{
    // A second call keeps the first callback and ignores the new one.
    if (pipeFds[0] >= 0)
        return true;
    // Non-blocking at both ends: the handler must not hang on a full pipe, and the read loop below
    // ends when the pipe is empty.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [callback] {
        unsigned char byte = 0;
        while (::read(pipeFds[0], &byte, 1) == 1)
            callback(byte);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaction(number, &action, nullptr);
    return true;
}
