#include "platform/statusitem.h"

namespace {
StatusItem::Factory& factory()
{
    static StatusItem::Factory current;
    return current;
}
} // namespace

std::unique_ptr<StatusItem> StatusItem::create()
{
    if (const Factory& make = factory()) {
        if (auto item = make())
            return item;
    }
    return std::make_unique<NoStatusItem>();
}

void StatusItem::setFactory(Factory replacement)
{
    factory() = std::move(replacement);
}
