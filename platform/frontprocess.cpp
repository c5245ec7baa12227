#include "platform/frontprocess.h"
#include "platform/x11frontprocess.h"

namespace {
std::unique_ptr<FrontProcessSource>& slot()
{
    static std::unique_ptr<FrontProcessSource> source;
    return source;
}
} // namespace

FrontProcessSource& FrontProcessSource::instance()
{
    // Made on first use, so a run that never samples never talks to the X server.
    if (!slot())
        slot() = std::make_unique<X11FrontProcessSource>();
    return *slot();
}

void FrontProcessSource::install(std::unique_ptr<FrontProcessSource> source)
{
    slot() = std::move(source);
}
