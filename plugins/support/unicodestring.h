#pragma once
// Framework strings built from bytes in a given encoding.
#include "platform/sys/zorvaplugin.h"
#include <cstddef>
#include <cstdint>

// A new string owned by the caller, or none: no bytes, a length below 1 or above 2^31-1, or a failed build.
// Bytes of MacRoman, Windows Latin 1 or unknown encoding that are all ASCII are marked ASCII; UTF-16 and
// UTF-32 (native byte order) end as UTF-8 strings.
ZorvaString ZorvaBuildUnicodeString(const void* bytes, std::int64_t length, std::uint32_t encoding);

// UTF-16 units (native byte order) and their length in bytes -> a new UTF-8 string, or none.
ZorvaString ZorvaBuildUnicodeStringUTF16(const void* units, std::int64_t byteLength);

// UTF-32 code points (length / 4 of them) as UTF-16 units followed by a 0 unit; the buffer must hold two
// units per code point plus one. Surrogate code points are dropped, code points above 0x10FFFF become U+FFFD.
// Returns the number of bytes written without the terminator.
std::size_t ZorvaUTF32ToUTF16(const std::uint32_t* codePoints, std::size_t byteLength, char16_t* units);
