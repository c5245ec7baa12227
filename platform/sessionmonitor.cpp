/*
 * Picks the monitor to create: an installed factory wins over logind, and changing it leaves
 * monitors that already exist untouched.
 */
#include "platform/sessionmonitor.h"
#include "platform/logindsessionmonitor.h"

namespace {
SessionMonitor* (*factorySlot)(QObject*) = nullptr;
} // namespace

SessionMonitor* SessionMonitor::create(QObject* parent)
{
    if (factorySlot)
        return factorySlot(parent);
    return new LogindSessionMonitor(parent);
}

void SessionMonitor::setFactory(SessionMonitor* (*factory)(QObject* parent))
{
    factorySlot = factory;
}
