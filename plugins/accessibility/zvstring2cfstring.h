#pragma once
// A framework string as a new CFString owned by the caller, or 0.
#include "platform/sys/corefoundation.h"
#include "platform/sys/zorvaplugin.h"

CFStringRef ZVString2CFString(ZorvaString string);
