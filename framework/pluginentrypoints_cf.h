#pragma once
// The host's entry points that hand out Core Foundation stand-ins (corefoundation.h).
#include "platform/sys/zorvaplugin.h"

extern "C" {
// "ZorvaGetStringCFString": the string's text as a new CFString owned by the caller, 0 for none or a handle
// that is not a string.
std::uint32_t hostGetStringCFString(ZorvaString string, std::int32_t zero);
}
