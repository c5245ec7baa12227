#pragma once
// The accessibility interface that plug-in code written for the other system calls, as C functions on the
// reference ids of corefoundation.h, answered by the X11 backend (X11Accessibility, AXObserver). Elements,
// observers and values are CF objects with type ids of their own; a Copy or Create hands its result to the
// caller with one reference. A null, stale or wrongly typed reference gives kAXErrorIllegalArgument.
//
// Points, sizes and rectangles hold 32-bit floats and ranges 32-bit integers, the widths the plug-in
// interface uses. Observers deliver from the Qt event loop of the GUI thread once their run-loop source has
// been added to the main run loop. Use on the GUI thread only.
#include "platform/sys/axerror.h"
#include "platform/sys/corefoundation.h"
#include <sys/types.h>

extern "C" {

typedef CFTypeRef AXUIElementRef;
typedef CFTypeRef AXObserverRef;
typedef CFTypeRef AXValueRef;
typedef CFTypeRef CFRunLoopRef;
typedef CFTypeRef CFRunLoopSourceRef;

typedef void (*AXObserverCallback)(AXObserverRef observer, AXUIElementRef element, CFStringRef notification,
                                   void* refcon);

enum : std::int32_t {
    kAXValueIllegalType = 0,
    kAXValueCGPointType = 1,
    kAXValueCGSizeType = 2,
    kAXValueCGRectType = 3,
    kAXValueCFRangeType = 4,
};

struct AXPoint32 {
    float x, y;
};
struct AXSize32 {
    float width, height;
};
struct AXRect32 {
    AXPoint32 origin;
    AXSize32 size;
};
struct AXRange32 {
    std::int32_t location, length;
};

KALUPTER_SYS_EXPORT CFTypeID AXUIElementGetTypeID(void);
KALUPTER_SYS_EXPORT CFTypeID AXObserverGetTypeID(void);
KALUPTER_SYS_EXPORT CFTypeID AXValueGetTypeID(void);

// An X display is open and its window manager names the active window.
KALUPTER_SYS_EXPORT Boolean AXAPIEnabled(void);
KALUPTER_SYS_EXPORT Boolean AXIsProcessTrusted(void);
// X11 knows no per-process permission: success while access works.
KALUPTER_SYS_EXPORT AXError AXMakeProcessTrusted(CFStringRef executablePath);

KALUPTER_SYS_EXPORT AXUIElementRef AXUIElementCreateSystemWide(void);
KALUPTER_SYS_EXPORT AXUIElementRef AXUIElementCreateApplication(pid_t pid);

KALUPTER_SYS_EXPORT AXError AXUIElementCopyAttributeNames(AXUIElementRef element, CFArrayRef* names);
KALUPTER_SYS_EXPORT AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                                          CFTypeRef* value);
KALUPTER_SYS_EXPORT AXError AXUIElementGetAttributeValueCount(AXUIElementRef element, CFStringRef attribute,
                                                              CFIndex* count);
KALUPTER_SYS_EXPORT AXError AXUIElementCopyAttributeValues(AXUIElementRef element, CFStringRef attribute,
                                                           CFIndex index, CFIndex maxValues,
                                                           CFArrayRef* values);
KALUPTER_SYS_EXPORT AXError AXUIElementIsAttributeSettable(AXUIElementRef element, CFStringRef attribute,
                                                           Boolean* settable);
KALUPTER_SYS_EXPORT AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                                         CFTypeRef value);
KALUPTER_SYS_EXPORT AXError AXUIElementCopyActionNames(AXUIElementRef element, CFArrayRef* names);
KALUPTER_SYS_EXPORT AXError AXUIElementCopyActionDescription(AXUIElementRef element, CFStringRef action,
                                                             CFStringRef* description);
KALUPTER_SYS_EXPORT AXError AXUIElementPerformAction(AXUIElementRef element, CFStringRef action);
KALUPTER_SYS_EXPORT AXError AXUIElementGetPid(AXUIElementRef element, pid_t* pid);
KALUPTER_SYS_EXPORT AXError AXUIElementCopyElementAtPosition(AXUIElementRef application, float x, float y,
                                                             AXUIElementRef* element);
// keyChar picks the key from the keyboard map; virtualKey means nothing here and is ignored.
KALUPTER_SYS_EXPORT AXError AXUIElementPostKeyboardEvent(AXUIElementRef application, std::uint16_t keyChar,
                                                         std::uint16_t virtualKey, Boolean keyDown);

KALUPTER_SYS_EXPORT AXError AXObserverCreate(pid_t application, AXObserverCallback callback,
                                             AXObserverRef* observer);
// refcon comes back with each notification of the registration; it is kept without a reference.
KALUPTER_SYS_EXPORT AXError AXObserverAddNotification(AXObserverRef observer, AXUIElementRef element,
                                                      CFStringRef notification, void* refcon);
KALUPTER_SYS_EXPORT AXError AXObserverRemoveNotification(AXObserverRef observer, AXUIElementRef element,
                                                         CFStringRef notification);
// The observer's source, owned by the observer (not retained for the caller).
KALUPTER_SYS_EXPORT CFRunLoopSourceRef AXObserverGetRunLoopSource(AXObserverRef observer);
KALUPTER_SYS_EXPORT CFRunLoopRef CFRunLoopGetMain(void);
// Notifications of an observer reach its callback once its source is in the main run loop; the mode is
// ignored (the Qt event loop has one).
KALUPTER_SYS_EXPORT void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode);
KALUPTER_SYS_EXPORT void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source,
                                               CFStringRef mode);
KALUPTER_SYS_EXPORT extern const CFStringRef kCFRunLoopCommonModes;

// valuePtr points to an AXPoint32, AXSize32, AXRect32 or AXRange32; 0 for another type or no pointer.
KALUPTER_SYS_EXPORT AXValueRef AXValueCreate(std::int32_t type, const void* valuePtr);
KALUPTER_SYS_EXPORT std::int32_t AXValueGetType(AXValueRef value); // kAXValueIllegalType for none
// False, with nothing written, when the value is not of that type.
KALUPTER_SYS_EXPORT Boolean AXValueGetValue(AXValueRef value, std::int32_t type, void* valuePtr);

} // extern "C"

namespace Sys {
// How many accessibility calls this process made so far, so a test can tell that none was made.
KALUPTER_SYS_EXPORT std::uint64_t accessibilityCalls();
} // namespace Sys
