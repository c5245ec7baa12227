/*
 * Holds one process-wide source in a slot, built as the X11 one on first use.
 */
#include "platform/runningapps.h"
#include "platform/x11runningapps.h"

namespace {
std::unique_ptr<RunningAppsSource>& slot()
{
    static std::unique_ptr<RunningAppsSource> source;
    return source;
}
} // namespace

RunningAppsSource& RunningAppsSource::instance()
{
    if (!slot())
        slot() = std::make_unique<X11RunningAppsSource>();
    return *slot();
}

void RunningAppsSource::install(std::unique_ptr<RunningAppsSource> source)
{
    // Destroys the previous source, so references taken earlier from instance() dangle.
    slot() = std::move(source);
}
