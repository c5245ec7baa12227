#pragma once
// SIGTERM, SIGINT, SIGHUP and SIGQUIT (Ctrl+\ in a terminal) reach the event loop through a self-pipe: the
// handler only writes the signal number, and a socket notifier calls the callback on the GUI thread.
#include <functional>

namespace SignalPipe {
// Installs the handlers once; the callback receives the signal number.
bool install(std::function<void(int)> onSignal);
} // namespace SignalPipe
