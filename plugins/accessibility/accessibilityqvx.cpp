// AccessibilityQVX: the module of this library. 282 getters hand out the accessibility names as new
// CFStringQVX objects; twelve functions answer whether access works, make elements and make values; sixteen
// constants are the error codes.
#include "platform/sys/axapi.h"
#include "plugins/accessibility/axnames.h"
#include "plugins/accessibility/cfobject.h"
#include "plugins/accessibility/records.h"
#include "plugins/support/cfstringconversion.h"
#include <QHash>

namespace {

// Expanding the list once here and once in kNameTexts keeps both in the same order, so name##Index
// is the position of that name's text. kNameCount stands last and so equals the number of names.
enum NameIndex {
#define AX_INDEX(name, text) name##Index,
    AX_NAME_CONSTANTS(AX_INDEX)
#undef AX_INDEX
        kNameCount
};
// Pins the length of the list. Adding or removing a name needs this number changed, and with it
// the total asserted below AccessibilitySharedMethods.
static_assert(kNameCount == 282);

constexpr const char* kNameTexts[] = {
#define AX_TEXT(name, text) text,
    AX_NAME_CONSTANTS(AX_TEXT)
#undef AX_TEXT
};

// The names as strings that live as long as the library; getters with the same text share one. Made at the
// first use, on the GUI thread like every member.
CFStringRef nameString(int index)
{
    // The lambda runs once, when the first getter is called, and fills all the strings together.
    // Later calls only index the vector.
    static const std::vector<CFStringRef> strings = [] {
        std::vector<CFStringRef> made(kNameCount, 0);
        QHash<QString, CFStringRef> byText;
        for (int i = 0; i < kNameCount; ++i) {
            const QString text = QString::fromLatin1(kNameTexts[i]);
            // operator[] inserts 0 for a text not met before, so 0 means the string is still to be
            // made. The reference is used only within this round, because a later insertion may
            // move the hash's entries.
            CFStringRef& shared = byText[text];
            if (!shared)
                shared = Sys::cfConstantString(text);
            made[static_cast<std::size_t>(i)] = shared;
        }
        return made;
    }();
    // The index is not checked; it has to be one of the NameIndex values below kNameCount.
    return strings[static_cast<std::size_t>(index)];
}

ZorvaObject nameObject(int index)
{
    // The string stays with the table, hence owned is false: the new object takes a retain of its
    // own, and its end leaves the shared string alive for the next getter.
    const CFStringRef string = nameString(index);
    return string ? WrapCF(string, "CFStringQVX", false) : nullptr;
}

// For an entry X this makes getX(), which returns nameObject(XIndex). Each call gives a new
// object, even though the string inside is shared.
#define AX_GETTER(name, text)                                                                                \
    ZorvaObject get##name()                                                                                  \
    {                                                                                                        \
        return nameObject(name##Index);                                                                      \
    }
AX_NAME_CONSTANTS(AX_GETTER)
#undef AX_GETTER

std::int32_t zvAXMakeProcessTrusted(ZorvaString path)
{
    // -1 is not among the error constants of the module, so a caller can tell a missing or
    // unconvertible path from a code the system call returned.
    if (!path)
        return -1;
    const CFStringRef string = ZVString2CFString(path);
    if (!string)
        return -1;
    const AXError status = AXMakeProcessTrusted(string);
    // The converted string belongs to this function and is given back whatever the status was.
    CFRelease(string);
    return static_cast<std::int32_t>(status);
}

bool zvAXIsProcessTrusted()
{
    return AXIsProcessTrusted() != 0;
}

// Makes a second object for the reference the argument already holds, each object with its own
// retain. The class follows the value's type, so an element comes back as AXUIElementQVX despite
// the declared AXValueQVX. A nil or empty argument gives nil.
ZorvaObject MakeAXValue(ZorvaObject object)
{
    const CFTypeRef value = CFHandle(object);
    return value ? WrapByType(value, false) : nullptr;
}

// Common end of the four makers below. parts must point to the 32-bit struct that belongs to type,
// since the void pointer hides a mismatch from the compiler. The creation reference is passed on
// as owned, which leaves the new object's retain as the only one from here.
ZorvaObject newValue(std::int32_t type, const void* parts)
{
    const AXValueRef value = AXValueCreate(type, parts);
    return value ? WrapByType(value, true) : nullptr;
}

// Location 3 and length 5 become the range {3, 5}, which AXGetCFRange of the resulting object
// reads back in the same order.
ZorvaObject MakeAXValueCFRange(std::int32_t location, std::int32_t length)
{
    const AXRange32 range{location, length};
    return newValue(kAXValueCFRangeType, &range);
}

ZorvaObject MakeAXValueCGPoint(float x, float y)
{
    const AXPoint32 point{x, y};
    return newValue(kAXValueCGPointType, &point);
}

ZorvaObject MakeAXValueCGSize(float width, float height)
{
    const AXSize32 size{width, height};
    return newValue(kAXValueCGSizeType, &size);
}

ZorvaObject MakeAXValueCGRect(float x, float y, float width, float height)
{
    // Origin first, then size: 10, 20, 300, 40 becomes {{10, 20}, {300, 40}}. GetCGRect relies on
    // the same order of four floats.
    const AXRect32 rect{{x, y}, {width, height}};
    return newValue(kAXValueCGRectType, &rect);
}

bool zvAXAPIEnabled()
{
    return AXAPIEnabled() != 0;
}

// The same id by which WrapByType tells elements from other values.
std::int32_t zvAXUIElementGetTypeID()
{
    return static_cast<std::int32_t>(AXUIElementGetTypeID());
}

// The class is named outright because the result is known to be an element. No code is kept here,
// so nil is the only sign of failure.
ZorvaObject zvAXUIElementCreateApplication(std::int32_t pid)
{
    const AXUIElementRef element = AXUIElementCreateApplication(static_cast<pid_t>(pid));
    return element ? WrapCF(element, "AXUIElementQVX", true) : nullptr;
}

ZorvaObject zvAXUIElementCreateSystemWide()
{
    const AXUIElementRef element = AXUIElementCreateSystemWide();
    return element ? WrapCF(element, "AXUIElementQVX", true) : nullptr;
}

bool zvAvailable()
{
    return true;
}

// Name getters first, with flags 0, then the functions with kAXMemberFlags. fn() erases the
// function's type, so nothing checks a declaration against its C++ signature: parameters and
// result must be kept in step by hand.
Zorvamethod AccessibilitySharedMethods[] = {
#define AX_RECORD(name, text) {fn(get##name), nullptr, #name " as CFStringQVX", 0, {}},
    AX_NAME_CONSTANTS(AX_RECORD)
#undef AX_RECORD
        {fn(zvAXMakeProcessTrusted),
         nullptr,
         "MakeProcessTrusted(path as string) as integer",
         kAXMemberFlags,
         {}},
    {fn(zvAXIsProcessTrusted), nullptr, "IsProcessTrusted as boolean", kAXMemberFlags, {}},
    {fn(MakeAXValue), nullptr, "MakeAXValue(theCFObject as CFObjectQVX) as AXValueQVX", kAXMemberFlags, {}},
    {fn(MakeAXValueCFRange),
     nullptr,
     "MakeAXValueFromCFRange(location as integer, length as integer) as AXValueQVX",
     kAXMemberFlags,
     {}},
    {fn(MakeAXValueCGPoint),
     nullptr,
     "MakeAXValueFromCGPoint(x as single, y as single) as AXValueQVX",
     kAXMemberFlags,
     {}},
    {fn(MakeAXValueCGSize),
     nullptr,
     "MakeAXValueFromCGSize(width as single, height as single) as AXValueQVX",
     kAXMemberFlags,
     {}},
    {fn(MakeAXValueCGRect),
     nullptr,
     "MakeAXValueFromCGRect(x as single, y as single, width as single, height as single) as AXValueQVX",
     kAXMemberFlags,
     {}},
    {fn(zvAXAPIEnabled), nullptr, "AXAPIEnabled as boolean", kAXMemberFlags, {}},
    {fn(zvAXUIElementGetTypeID), nullptr, "kAXUIElementQVXTypeID as integer", kAXMemberFlags, {}},
    {fn(zvAXUIElementCreateApplication),
     nullptr,
     "ApplicationAXUIElement(pid as integer) as AXUIElementQVX",
     kAXMemberFlags,
     {}},
    {fn(zvAXUIElementCreateSystemWide),
     nullptr,
     "SystemWideAXUIElement as AXUIElementQVX",
     kAXMemberFlags,
     {}},
    {fn(zvAvailable), nullptr, "Available as boolean", kAXMemberFlags, {}},
};
// 282 getters plus the twelve functions.
static_assert(countOf(AccessibilitySharedMethods) == 294);

// The value is part of the declaration text, so these numbers have to agree with the AXError codes
// that the members return as integers.
Zorvaconstant Constants[] = {
    {"kAXErrorSuccess = 0", {}},
    {"kAXErrorFailure = -25200", {}},
    {"kAXErrorIllegalArgument = -25201", {}},
    {"kAXErrorInvalidUIElement = -25202", {}},
    {"kAXErrorInvalidUIElementObserver = -25203", {}},
    {"kAXErrorCannotComplete = -25204", {}},
    {"kAXErrorAttributeUnsupported = -25205", {}},
    {"kAXErrorActionUnsupported = -25206", {}},
    {"kAXErrorNotificationUnsupported = -25207", {}},
    {"kAXErrorNotImplemented = -25208", {}},
    {"kAXErrorNotificationAlreadyRegistered = -25209", {}},
    {"kAXErrorNotificationNotRegistered = -25210", {}},
    {"kAXErrorAPIDisabled = -25211", {}},
    {"kAXErrorNoValue = -25212", {}},
    {"kAXErrorParameterizedAttributeUnsupported = -25213", {}},
    {"kAXErrorNotEnoughPrecision = -25214", {}},
};

} // namespace

// Defined outside the unnamed namespace because the entry point registers it through records.h. It
// points at the tables above rather than holding them, and countOf keeps the counts right when a
// table grows.
ZorvamoduleDefinition AccessibilityModule = {
    13,
    "AccessibilityQVX",
    AccessibilitySharedMethods,
    countOf(AccessibilitySharedMethods),
    Constants,
    countOf(Constants),
    nullptr,
    0,
    nullptr,
    0,
    nullptr,
    0,
    {},
};
