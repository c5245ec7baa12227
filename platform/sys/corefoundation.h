#pragma once
// Reference-counted strings, arrays, booleans and numbers with the C interface that plug-in code written for
// the other system calls. Every reference is a 32-bit id of the ObjectTable (0 is none), so an id that was
// released, never handed out or overwritten with garbage reads as none instead of pointing into freed memory.
// Strings hold UTF-16 units. A created reference belongs to its creator; "Get" functions hand out references
// they do not add to.
#include <QString>
#include <cstdint>

#define KALUPTER_SYS_EXPORT __attribute__((visibility("default")))

extern "C" {

typedef std::uint32_t CFTypeRef;
typedef std::uint32_t CFStringRef;
typedef std::uint32_t CFArrayRef;
typedef std::uint32_t CFMutableArrayRef;
typedef std::uint32_t CFBooleanRef;
typedef std::uint32_t CFNumberRef;
typedef unsigned long CFTypeID;
typedef long CFIndex;
typedef std::uint32_t CFStringEncoding;
typedef std::uint16_t UniChar;
typedef unsigned char Boolean;
struct CFRange {
    CFIndex location;
    CFIndex length;
};

// Encoding codes of the plug-in host.
enum : CFStringEncoding {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingUnicode = 0x0100, // UTF-16
    kCFStringEncodingISOLatin1 = 0x0201,
    kCFStringEncodingWindowsLatin1 = 0x0500,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
    kCFStringEncodingUTF32 = 0x0C000100,
    kCFStringEncodingUTF16BE = 0x10000100,
    kCFStringEncodingUTF16LE = 0x14000100,
    kCFStringEncodingUTF32BE = 0x18000100,
    kCFStringEncodingUTF32LE = 0x1C000100,
};

// Number types, numbered as the other system numbers them.
enum : CFIndex {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
    kCFNumberNSIntegerType = 15,
    kCFNumberCGFloatType = 16,
};

KALUPTER_SYS_EXPORT CFTypeRef CFRetain(CFTypeRef ref);
KALUPTER_SYS_EXPORT void CFRelease(CFTypeRef ref);
KALUPTER_SYS_EXPORT CFIndex CFGetRetainCount(CFTypeRef ref);
KALUPTER_SYS_EXPORT CFTypeID CFGetTypeID(CFTypeRef ref); // 0 for none
KALUPTER_SYS_EXPORT CFTypeID CFStringGetTypeID(void);
KALUPTER_SYS_EXPORT CFTypeID CFArrayGetTypeID(void);
KALUPTER_SYS_EXPORT CFTypeID CFBooleanGetTypeID(void);
KALUPTER_SYS_EXPORT CFTypeID CFNumberGetTypeID(void);

// None for bytes that are not valid in the encoding, an odd UTF-16 length, a length below 0, or an
// unknown code. UTF-16 and UTF-32 follow a byte-order mark (which is dropped); without one they are
// big-endian as an external representation and in the machine's order otherwise.
KALUPTER_SYS_EXPORT CFStringRef CFStringCreateWithBytes(const void* alloc, const std::uint8_t* bytes,
                                                        CFIndex numBytes, CFStringEncoding encoding,
                                                        Boolean isExternalRepresentation);
KALUPTER_SYS_EXPORT CFStringRef CFStringCreateWithCharacters(const void* alloc, const UniChar* chars,
                                                             CFIndex numChars);
KALUPTER_SYS_EXPORT CFIndex CFStringGetLength(CFStringRef string); // in UTF-16 units; 0 for none
// Copies the units of range; a range outside the string copies nothing.
KALUPTER_SYS_EXPORT void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer);
// The text and a terminating zero; false (buffer[0] zero when there is room) when the buffer is too small or
// the encoding cannot hold a character.
KALUPTER_SYS_EXPORT Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize,
                                               CFStringEncoding encoding);

// An array retains its values and releases them when it goes.
KALUPTER_SYS_EXPORT CFArrayRef CFArrayCreate(const void* alloc, const CFTypeRef* values, CFIndex count,
                                             const void* callbacks);
KALUPTER_SYS_EXPORT CFMutableArrayRef CFArrayCreateMutable(const void* alloc, CFIndex capacity,
                                                           const void* callbacks);
KALUPTER_SYS_EXPORT void CFArrayAppendValue(CFMutableArrayRef array, CFTypeRef value);
KALUPTER_SYS_EXPORT CFIndex CFArrayGetCount(CFArrayRef array);
KALUPTER_SYS_EXPORT CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index); // not retained

KALUPTER_SYS_EXPORT extern const CFBooleanRef kCFBooleanTrue;
KALUPTER_SYS_EXPORT extern const CFBooleanRef kCFBooleanFalse;
KALUPTER_SYS_EXPORT Boolean CFBooleanGetValue(CFBooleanRef boolean);

KALUPTER_SYS_EXPORT CFNumberRef CFNumberCreate(const void* alloc, CFIndex numberType, const void* valuePtr);
// False when the number does not fit the type exactly (the value is then converted as far as it goes) or
// numberType is unknown.
KALUPTER_SYS_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFIndex numberType, void* valuePtr);

} // extern "C"

namespace Sys {

// A new string of the text (one reference), 0 when none can be made.
KALUPTER_SYS_EXPORT CFStringRef cfString(const QString& text);
// The text of a string; empty for none or for a reference of another type.
KALUPTER_SYS_EXPORT QString qString(CFStringRef string);
// A string that lives as long as the process: retain and release leave it alone.
KALUPTER_SYS_EXPORT CFStringRef cfConstantString(const QString& text);

// The common part of every object behind a CF reference. The first word is the header of every handle of the
// ObjectTable; further types (the accessibility objects) extend it and give their own destroy function.
struct CFBody {
    std::uint32_t id = 0;
    std::uint32_t kind = 0; // Sys::Kind::CF
    CFTypeID type = 0;
    bool immortal = false;
    void (*destroy)(CFBody*) = nullptr; // frees the body; called once, after the id went stale
};

// A type id of its own for each further type.
KALUPTER_SYS_EXPORT CFTypeID registerCFType();
// Enters body into the table with one reference (immortal ones never go); 0, with body destroyed, when the
// table is full.
KALUPTER_SYS_EXPORT CFTypeRef cfInsert(CFBody* body);
// The live body of ref when it has the type (any type for 0), else nullptr.
KALUPTER_SYS_EXPORT CFBody* cfBody(CFTypeRef ref, CFTypeID type = 0);
template <class T> T* cfBodyAs(CFTypeRef ref, CFTypeID type)
{
    return static_cast<T*>(cfBody(ref, type));
}
// The finalizer of a CF handle whose last reference went through Sys::release.
void cfFinalize(void* handle);

} // namespace Sys
