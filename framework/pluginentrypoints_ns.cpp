/*
 * Answers class questions for plug-ins with untyped references: one function hands out a
 * PluginClass pointer, the other compares it with an object's class chain.
 */
#include "framework/pluginentrypoints_ns.h"
#include "framework/pluginhost.h"
#include "platform/sys/syshandles.h"

extern "C" {

void* hostPluginObjectType(const char* className)
{
    if (!className)
        return nullptr;
    try {
        const PluginClass* cls = PluginHost::instance().findClass(QLatin1StringView(className));
        // Modules share the class table, so they are filtered out here; the cast only drops const
        // for the untyped result.
        return cls && !cls->module ? const_cast<PluginClass*>(cls) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

bool hostRuntimeObjectIsa(ZorvaObject object, void* classRef)
{
    if (!object || !classRef || Sys::kindOf(object) != Sys::Kind::Object)
        return false;
    // Only a class the host knows counts: a made-up reference is never followed.
    const auto* wanted = static_cast<const PluginClass*>(classRef);
    bool known = false;
    for (auto* c = static_cast<const PluginClass*>(Sys::classOf(object)); c; c = c->super) {
        if (c == wanted)
            known = true;
    }
    return known;
}
}
