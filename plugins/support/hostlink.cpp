#include "plugins/support/hostlink.h"

std::int32_t CurrentZorvaControlVersion = 13;

namespace {
ZorvaResolver keptResolver = nullptr;
unsigned startCount = 0;
double keptVersion = 0;
} // namespace

namespace HostLink {
void start(ZorvaResolver resolver)
{
    keptResolver = resolver;
    // Generation 0 marks an entry point never asked for, so the count skips it when it wraps.
    if (++startCount == 0)
        startCount = 1;
}

void* lookup(const char* name)
{
    return keptResolver ? keptResolver(name) : nullptr;
}

unsigned generation()
{
    return startCount;
}

double frameworkVersion()
{
    return keptVersion;
}

void setFrameworkVersion(double version)
{
    keptVersion = version;
}
} // namespace HostLink
