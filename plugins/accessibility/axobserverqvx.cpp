// AXObserverQVX: an accessibility observer of one process. Each notification of a registered pair arrives as
// the object's event Action, from the event loop of the GUI thread. A registration names the object by its id
// and holds no reference, so a notification for an object that has gone is dropped.
#include "platform/sys/axapi.h"
#include "platform/sys/syshandles.h"
#include "plugins/accessibility/cfobject.h"
#include "plugins/accessibility/records.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/registration.h"

namespace {

// Framework functions looked up by name. get() may yield nothing, so each use tests the result
// first.
HostEntry<GetEventInstanceFunc> getEventInstance("GetEventInstance");
HostEntry<ZorvaLockObjectFunc> lockObject("ZorvaLockObject");
HostEntry<ZorvaLockObjectFunc> unlockObject("ZorvaUnlockObject");

// The parameters declared here must match ActionHandler after its leading observer argument. The
// callback also uses this very record to find the handler.
Zorvaevent boxEvents[] = {
    {"Action(element as AXUIElementQVX, notification as CFStringQVX)", 0, {}},
};

using ActionHandler = void (*)(ZorvaObject observer, ZorvaObject element, ZorvaObject notification);

// Gives back the references of an event's objects however the handler ends.
struct EventObjects {
    ZorvaObject observer;
    ZorvaObject element;
    ZorvaObject notification;
    // Running this in a destructor covers an exception leaving the handler as well as a normal
    // return. Wrapped objects may be nil and are then skipped.
    ~EventObjects()
    {
        if (auto unlock = unlockObject.get()) {
            for (ZorvaObject object : {observer, notification, element})
                if (object)
                    unlock(object);
        }
    }
};

// Turns one notification into an Action event: find the object by id, find its handler, wrap the
// arguments, call. The early returns come before anything is created or locked, so they have
// nothing to give back.
void MyAXObserverCallback(AXObserverRef, AXUIElementRef element, CFStringRef notification, void* refcon)
{
    // refcon is an id in the shape of a pointer, put there by zvAXObserverAddNotification, and is
    // never dereferenced.
    ZorvaObject object =
        Sys::objectFromId(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(refcon)));
    if (!object)
        return;
    auto eventInstance = getEventInstance.get();
    auto handler = eventInstance
                       ? reinterpret_cast<ActionHandler>(eventInstance(object, ZorvaEventId(boxEvents[0])))
                       : nullptr;
    if (!handler)
        return;
    // Both references are only lent to the callback, so owned is false and each new object adds
    // its own retain.
    ZorvaObject elementObject = element ? WrapCF(element, "AXUIElementQVX", false) : nullptr;
    ZorvaObject notificationObject = notification ? WrapCF(notification, "CFStringQVX", false) : nullptr;
    // Keeps the observer alive while its handler runs, even if the handler drops the last other
    // reference to it. EventObjects undoes this lock.
    if (auto lock = lockObject.get())
        lock(object);
    const EventObjects objects{object, elementObject, notificationObject};
    handler(object, elementObject, notificationObject);
}

// Gives the object a new system observer and ties it to the main run loop. It has to succeed
// before AddNotification or RemoveNotification, which return -1 while the object is empty. Returns
// 0, an AXError code, or -1 for a nil object.
std::int32_t zvAXObserverCreate(ZorvaObject object, std::int32_t pid)
{
    CFObjectData* data = CFData(object);
    if (!data)
        return -1;
    if (data->handle) {
        const CFTypeRef old = data->handle;
        // Emptied before the release and before the new observer is made, so a failed creation
        // leaves the object empty and not holding a released reference.
        data->handle = 0;
        CFRelease(old);
    }
    AXObserverRef observer = 0;
    const AXError status = AXObserverCreate(static_cast<pid_t>(pid), &MyAXObserverCallback, &observer);
    if (status != AXError::Success)
        return static_cast<std::int32_t>(status);
    // Takes over the creation reference, so no further retain is needed.
    data->handle = observer;
    // Without its source in a run loop the observer would deliver nothing. The main loop brings
    // the callback to the GUI thread.
    CFRunLoopAddSource(CFRunLoopGetMain(), AXObserverGetRunLoopSource(observer), kCFRunLoopCommonModes);
    return 0;
}

std::int32_t zvAXObserverAddNotification(ZorvaObject object, ZorvaObject element, ZorvaObject notification)
{
    if (!CFHandle(object) || !CFHandle(element) || !CFHandle(notification))
        return -1;
    // An id of 7 travels as the pointer value 7, and the callback narrows it back to 32 bits.
    void* refcon = reinterpret_cast<void*>(static_cast<std::uintptr_t>(Sys::idOf(object)));
    return static_cast<std::int32_t>(
        AXObserverAddNotification(CFHandle(object), CFHandle(element), CFHandle(notification), refcon));
}

// Needs no refcon: observer, element and notification together name the registration.
std::int32_t zvAXObserverRemoveNotification(ZorvaObject object, ZorvaObject element, ZorvaObject notification)
{
    if (!CFHandle(object) || !CFHandle(element) || !CFHandle(notification))
        return -1;
    return static_cast<std::int32_t>(
        AXObserverRemoveNotification(CFHandle(object), CFHandle(element), CFHandle(notification)));
}

// Each function takes the object itself first, then the declared parameters in their order.
Zorvamethod AXObserverMethods[] = {
    {fn(zvAXObserverAddNotification),
     nullptr,
     "AddNotification(element as AXUIElementQVX, notification as CFStringQVX) as integer",
     kAXMemberFlags,
     {}},
    {fn(zvAXObserverRemoveNotification),
     nullptr,
     "RemoveNotification(element as AXUIElementQVX, notification as CFStringQVX) as integer",
     kAXMemberFlags,
     {}},
    {fn(zvAXObserverCreate), nullptr, "Create(pid as integer) as integer", kAXMemberFlags, {}},
};

// Uses only addresses and counts of the tables, so it can be evaluated at compile time.
constexpr ZorvaclassDefinition observerRecord()
{
    ZorvaclassDefinition record = AXClassRecord("AXObserverQVX");
    record.methods = AXObserverMethods;
    record.methodCount = countOf(AXObserverMethods);
    record.events = boxEvents;
    record.eventCount = countOf(boxEvents);
    return record;
}

} // namespace

ZorvaclassDefinition AXObserverClass = observerRecord();
