#pragma once
// The records this library registers, in the order it registers them.
#include "platform/sys/zorvaplugin.h"
#include "plugins/support/registration.h"

extern ZorvaclassDefinition AXValueClass;
extern ZorvaclassDefinition AXObserverClass;
extern ZorvaclassDefinition AXUIElementClass;
extern ZorvamoduleDefinition AccessibilityModule;

// Flags of every member record except the name getters of the module.
constexpr ZorvaWord kAXMemberFlags = 4;

inline void* fn(auto function)
{
    return reinterpret_cast<void*>(function);
}

// A class record of this library: superclass CFObjectQVX, no instance data of its own, flags 4.
constexpr ZorvaclassDefinition AXClassRecord(const char* name)
{
    ZorvaclassDefinition record{};
    record.layout = 13;
    record.name = name;
    record.superName = "CFObjectQVX";
    record.flags = 4;
    return record;
}
