#pragma once
// Framework strings to and from CFStrings (the shared Core Foundation stand-ins of platform/sys).
#include "platform/sys/corefoundation.h"
#include "platform/sys/zorvaplugin.h"

// A CFString owned by the caller (one reference), or 0 for none. Raw strings (encoding 65535) read as
// MacRoman; the framework's own conversion is asked first, then the bytes are taken in the string's encoding.
CFStringRef ZVString2CFString(ZorvaString string);

// A new UTF-8 framework string owned by the caller, or none for 0, an empty CFString or a failed conversion.
ZorvaString CFString2ZVString(CFStringRef string);
