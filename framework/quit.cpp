/*
 * Holds the process-wide quit handler, created as EventLoopQuit on first use, the pending flag and
 * the depth of nested event-loop turns.
 */
#include "framework/quit.h"
#include <QCoreApplication>

namespace {
std::unique_ptr<Quit>& slot()
{
    static std::unique_ptr<Quit> quit = std::make_unique<EventLoopQuit>();
    return quit;
}
bool quitPending = false;
int nestedTurns = 0;
} // namespace

void EventLoopQuit::requestQuit(int exitCode)
{
    QCoreApplication::exit(exitCode);
}

Quit& Quit::instance()
{
    return *slot();
}

void Quit::install(std::unique_ptr<Quit> quit)
{
    // Null brings the default back, so instance() has an object to dereference.
    slot() = quit ? std::move(quit) : std::make_unique<EventLoopQuit>();
}

bool Quit::pending()
{
    return quitPending;
}

void Quit::setPending(bool pending)
{
    quitPending = pending;
}

void Quit::processEventsNested(int maxTimeMs)
{
    // The destructor lowers the count on an exception too; a count keeps turningNested() true
    // while an outer turn still runs.
    struct Turn {
        Turn() { ++nestedTurns; }
        ~Turn() { --nestedTurns; }
    } turn;
    if (maxTimeMs > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, maxTimeMs);
    else
        QCoreApplication::processEvents();
}

bool Quit::turningNested()
{
    return nestedTurns > 0;
}
