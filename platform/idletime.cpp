#include "platform/idletime.h"
#include "platform/x11idletime.h"

namespace {
std::unique_ptr<IdleTimeSource>& slot()
{
    static std::unique_ptr<IdleTimeSource> source;
    return source;
}
} // namespace

IdleTimeSource& IdleTimeSource::instance()
{
    if (!slot())
        slot() = std::make_unique<X11IdleTimeSource>();
    return *slot();
}

void IdleTimeSource::install(std::unique_ptr<IdleTimeSource> source)
{
    slot() = std::move(source);
}
