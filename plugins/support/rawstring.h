#pragma once
// A framework string's own bytes, read without conversion: through "StringGetCString" and the global method
// "LenB" from the given framework version on, before it from the string object itself.
#include "platform/sys/zorvaplugin.h"
#include <cstdint>

struct RawBytes {
    const char* bytes = "";
    std::int32_t length = 0;
};

RawBytes ZorvaRawBytes(ZorvaString string, double accessorsFrom);
