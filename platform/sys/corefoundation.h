#pragma once
// Provisional CF strings for the bundle code, replaced by the shared CF stand-ins when they are merged.
#include <QString>
#include <cstdint>

extern "C" {
typedef std::uint32_t CFTypeRef, CFStringRef;
typedef long CFIndex;
typedef std::uint32_t CFStringEncoding;
typedef unsigned char Boolean;
CFTypeRef CFRetain(CFTypeRef);
void CFRelease(CFTypeRef);
CFStringRef CFStringCreateWithBytes(const void* alloc, const std::uint8_t* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
}

namespace Sys {
CFStringRef cfString(const QString& text);
QString qString(CFStringRef string);
} // namespace Sys
