// AXUIElementQVX: one accessibility element. Each member hands the element's held reference to the system
// call of the same name; object results are new objects made by the wrapping rule, and the call's code is
// kept in Lasterror (-1 when a required argument was missing and no call was made).
#include "platform/sys/axapi.h"
#include "plugins/accessibility/cfobject.h"
#include "plugins/accessibility/records.h"

namespace {

// Lasterror of the element, or a scratch field for a nil element so that no member dereferences nil.
std::int32_t& lastError(ZorvaObject element)
{
    // Takes the codes written for a nil element. No member reports it to the caller, so its old
    // content does not matter.
    static thread_local std::int32_t scratch;
    CFObjectData* data = CFData(element);
    return data ? data->lastError : scratch;
}

// Lasterror is a plain integer for the framework, while AXError is a scoped enumeration and needs
// the cast.
std::int32_t code(AXError error)
{
    return static_cast<std::int32_t>(error);
}

// The last steps of every member that copies a value: the code into Lasterror, then nil on any error or no
// value, else a new object of className (chosen by the value's type when none) for the copy it owns.
ZorvaObject copyResult(ZorvaObject element, AXError status, CFTypeRef copy, const char* className)
{
    // Written on success too, which replaces the -1 a member set beforehand. A call that succeeds
    // without a value thus gives nil with a success code, and Lasterror tells it from a failure.
    lastError(element) = code(status);
    if (status != AXError::Success || !copy) {
        CFRelease(copy);
        return nullptr;
    }
    // The copy is passed as owned: wrapping retains it for the new object and gives the copy's own
    // reference back, also when no object can be made.
    return className ? WrapCF(copy, className, true) : WrapByType(copy, true);
}

// pid starts at 0, so 0 is the answer when the call does not fill it in. Lasterror tells why.
std::int32_t zvAXUIElementGetPid(ZorvaObject element)
{
    pid_t pid = 0;
    lastError(element) = code(AXUIElementGetPid(CFHandle(element), &pid));
    return static_cast<std::int32_t>(pid);
}

// The coordinates go to the system call unchanged. The class is fixed, since what is found at a
// position is an element.
ZorvaObject zvAXUIElementCopyElementAtPosition(ZorvaObject element, float x, float y)
{
    lastError(element) = -1;
    AXUIElementRef found = 0;
    const AXError status = AXUIElementCopyElementAtPosition(CFHandle(element), x, y, &found);
    return copyResult(element, status, found, "AXUIElementQVX");
}

// Has no result, so Lasterror is the only way to learn whether the action was performed.
void zvAXUIElementPerformAction(ZorvaObject element, ZorvaObject action)
{
    const CFStringRef name = CFHandle(action);
    // A nil or empty action ends here, before the system call.
    if (!name) {
        lastError(element) = -1;
        return;
    }
    lastError(element) = code(AXUIElementPerformAction(CFHandle(element), name));
}

ZorvaObject zvAXUIElementCopyActionDescription(ZorvaObject element, ZorvaObject action)
{
    // Set first so that the early return below leaves -1 behind. Once the call is made, copyResult
    // overwrites it with the real code.
    lastError(element) = -1;
    const CFStringRef name = CFHandle(action);
    if (!name)
        return nullptr;
    CFStringRef description = 0;
    const AXError status = AXUIElementCopyActionDescription(CFHandle(element), name, &description);
    return copyResult(element, status, description, "CFStringQVX");
}

// Follows the pattern of the copying members: an empty out variable, the system call, then
// copyResult, which decides between nil and a new object and settles the ownership.
ZorvaObject zvAXUIElementCopyActionNames(ZorvaObject element)
{
    lastError(element) = -1;
    CFArrayRef names = 0;
    const AXError status = AXUIElementCopyActionNames(CFHandle(element), &names);
    return copyResult(element, status, names, "CFArrayQVX");
}

ZorvaObject zvAXUIElementCopyAttributeNames(ZorvaObject element)
{
    lastError(element) = -1;
    CFArrayRef names = 0;
    const AXError status = AXUIElementCopyAttributeNames(CFHandle(element), &names);
    return copyResult(element, status, names, "CFArrayQVX");
}

// The only member here that leaves the class open, because an attribute may hold anything. An
// attribute that yields an element gives an AXUIElementQVX, one that yields a string or a point
// gives an AXValueQVX.
ZorvaObject zvAXUIElementCopyAttributeValue(ZorvaObject element, ZorvaObject attribute)
{
    lastError(element) = -1;
    const CFStringRef name = CFHandle(attribute);
    if (!name)
        return nullptr;
    CFTypeRef value = 0;
    const AXError status = AXUIElementCopyAttributeValue(CFHandle(element), name, &value);
    // nullptr as the class name makes copyResult choose by the value's type.
    return copyResult(element, status, value, nullptr);
}

// 0 can mean an empty attribute, a failed call or a missing argument; Lasterror separates them.
std::int32_t zvAXUIElementGetAttributeValueCount(ZorvaObject element, ZorvaObject attribute)
{
    lastError(element) = -1;
    const CFStringRef name = CFHandle(attribute);
    if (!name)
        return 0;
    CFIndex count = 0;
    lastError(element) = code(AXUIElementGetAttributeValueCount(CFHandle(element), name, &count));
    // CFIndex is narrowed to the 32-bit integer the declaration promises.
    return static_cast<std::int32_t>(count);
}

// Both numbers are handed on in this order without a range check, so what they select and how bad
// bounds are answered is up to the system call.
ZorvaObject zvAXUIElementCopyAttributeValues(ZorvaObject element, ZorvaObject attribute,
                                             std::int32_t minindex, std::int32_t maxindex)
{
    lastError(element) = -1;
    CFArrayRef values = 0;
    const AXError status =
        AXUIElementCopyAttributeValues(CFHandle(element), CFHandle(attribute), minindex, maxindex, &values);
    return copyResult(element, status, values, "CFArrayQVX");
}

// settable starts as false, so a call that fails without writing it answers false. Lasterror shows
// whether that is a real answer.
bool zvAXUIElementIsAttributeSettable(ZorvaObject element, ZorvaObject attribute)
{
    Boolean settable = false;
    lastError(element) =
        code(AXUIElementIsAttributeSettable(CFHandle(element), CFHandle(attribute), &settable));
    return settable != 0;
}

// The value's reference is only lent to the call; the argument object keeps its own retain. Any
// object derived from CFObjectQVX fits, because only the held reference is read.
void zvAXUIElementSetAttributeValue(ZorvaObject element, ZorvaObject attribute, ZorvaObject value)
{
    lastError(element) =
        code(AXUIElementSetAttributeValue(CFHandle(element), CFHandle(attribute), CFHandle(value)));
}

// Key character and key code are cut to their low 16 bits: 65 stays 65, and 65601 (65536 + 65)
// also becomes 65. keydown selects between press and release, so a full keystroke takes two calls.
void zvAXUIElementPostKeyboardEvent(ZorvaObject element, std::int32_t keyChar, std::int32_t virtualKey,
                                    bool keydown)
{
    lastError(element) =
        code(AXUIElementPostKeyboardEvent(CFHandle(element), static_cast<std::uint16_t>(keyChar),
                                          static_cast<std::uint16_t>(virtualKey), keydown));
}

// The declarations are what the framework sees, and fn() drops the C++ types. A changed parameter
// has to be changed in both places, with the element itself staying the undeclared first argument.
Zorvamethod AXUIElementMethods[] = {
    {fn(zvAXUIElementGetPid), nullptr, "ProcessID as integer", kAXMemberFlags, {}},
    {fn(zvAXUIElementCopyElementAtPosition),
     nullptr,
     "ElementAtPosition(x as single, y as single) as AXUIElementQVX",
     kAXMemberFlags,
     {}},
    {fn(zvAXUIElementPerformAction), nullptr, "PerformAction(action as CFStringQVX)", kAXMemberFlags, {}},
    {fn(zvAXUIElementCopyActionDescription),
     nullptr,
     "ActionDescription(action as CFStringQVX) as CFStringQVX",
     kAXMemberFlags,
     {}},
    {fn(zvAXUIElementCopyActionNames), nullptr, "ActionNames as CFArrayQVX", kAXMemberFlags, {}},
    {fn(zvAXUIElementCopyAttributeNames), nullptr, "AttributeNames as CFArrayQVX", kAXMemberFlags, {}},
    {fn(zvAXUIElementCopyAttributeValue),
     nullptr,
     "AttributeValue(attribute as CFStringQVX) as AXValueQVX",
     kAXMemberFlags,
     {}},
    {fn(zvAXUIElementGetAttributeValueCount),
     nullptr,
     "GetAttributeValueCount(attribute as CFStringQVX) as integer",
     kAXMemberFlags,
     {}},
    {fn(zvAXUIElementCopyAttributeValues),
     nullptr,
     "AttributeValues(attribute as CFStringQVX, minindex as integer, maxindex as integer) as CFArrayQVX",
     kAXMemberFlags,
     {}},
    {fn(zvAXUIElementIsAttributeSettable),
     nullptr,
     "IsAttributeSettable(attribute as CFStringQVX) as Boolean",
     kAXMemberFlags,
     {}},
    {fn(zvAXUIElementSetAttributeValue),
     nullptr,
     "SetAttributeValue(attribute as CFStringQVX, value as CFObjectQVX)",
     kAXMemberFlags,
     {}},
    {fn(zvAXUIElementPostKeyboardEvent),
     nullptr,
     "PostKeyboardEvent(keyChar as integer, virtualKey as integer, keydown as boolean)",
     kAXMemberFlags,
     {}},
};

// Starts from the common class record and adds only methods; Lasterror lives in the data of the
// superclass.
constexpr ZorvaclassDefinition elementRecord()
{
    ZorvaclassDefinition record = AXClassRecord("AXUIElementQVX");
    record.methods = AXUIElementMethods;
    record.methodCount = countOf(AXUIElementMethods);
    return record;
}

} // namespace

// Has external linkage so that the entry point can register it.
ZorvaclassDefinition AXUIElementClass = elementRecord();
