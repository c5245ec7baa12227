/*
 * Chooses which factory makes status items and passes tray listeners on to the current backend.
 * create() prefers the replacement factory to the default one and gives nullptr when both are
 * empty.
 */
#include "platform/statusitem.h"
#include "platform/sys/statusbarbackend.h"

namespace {
// A function-local static, so it is built before its first use even during static initialisation.
StatusItem::Factory& factory()
{
    static StatusItem::Factory current;
    return current;
}

StatusItem::Factory& defaultFactory()
{
    static StatusItem::Factory current;
    return current;
}
} // namespace

std::unique_ptr<StatusItem> StatusItem::create()
{
    const Factory& make = factory() ? factory() : defaultFactory();
    return make ? make() : nullptr;
}

void StatusItem::setDefaultFactory(Factory replacement)
{
    defaultFactory() = std::move(replacement);
}

int StatusItem::whenTrayAppears(std::function<void()> listener)
{
    return StatusBarBackend::current().addTrayListener(std::move(listener));
}

void StatusItem::stopWatchingTray(int id)
{
    StatusBarBackend::current().removeTrayListener(id);
}

void StatusItem::setFactory(Factory replacement)
{
    factory() = std::move(replacement);
}
