#include "framework/quit.h"
#include <QCoreApplication>

namespace {
std::unique_ptr<Quit>& slot()
{
    static std::unique_ptr<Quit> quit = std::make_unique<EventLoopQuit>();
    return quit;
}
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
    slot() = quit ? std::move(quit) : std::make_unique<EventLoopQuit>();
}
