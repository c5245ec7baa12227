/*
 * Hands a host string's text to plug-ins as a Core Foundation string handle, giving 0 for an
 * unsuitable handle or an exception.
 */
#include "framework/pluginentrypoints_cf.h"
#include "framework/pluginhost.h"
#include "platform/sys/corefoundation.h"
#include "platform/sys/syshandles.h"

extern "C" std::uint32_t hostGetStringCFString(ZorvaString string, std::int32_t)
{
    if (!string || Sys::kindOf(string) != Sys::Kind::String)
        return 0;
    try {
        return Sys::cfString(PluginHost::text(string));
    } catch (...) {
        return 0;
    }
}
