// ATSFontNotificationQVX: subscribes to the font service's change notifications and raises Changed for each.
//
// The subscription carries the object's id, not a reference: an object that went away while still subscribed
// (a script set Release to false) reads as nil and its notifications are dropped, so no callback reaches a
// destroyed object.
#include "platform/sys/syshandles.h"
#include "plugins/ats/fontshared.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/registration.h"

using namespace FontPlugin;

namespace {
HostEntry<GetEventInstanceFunc> getEventInstance("GetEventInstance");

extern Zorvaevent NotificationEvents[];

ReferenceData* notificationData(ZorvaObject object)
{
    return data<ReferenceData>(object, ATSFontNotificationQVXClass);
}

// Set by the constructor and handed to the font service by Create.
ATSFontNotificationCallback notificationCallback = nullptr;

void ATSFontNotificationCallbackProc(const void*, void* refCon)
{
    const auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(refCon));
    ZorvaObject object = Sys::objectFromId(id);
    if (!object)
        return;
    auto eventInstance = getEventInstance.get();
    if (!eventInstance)
        return;
    using ChangedEvent = void (*)(ZorvaObject);
    auto handler = reinterpret_cast<ChangedEvent>(eventInstance(object, ZorvaEventId(NotificationEvents[0])));
    if (!handler)
        return;
    lockObject(object);
    try {
        handler(object);
    } catch (...) {
        // Nothing may leave a notification delivery: it runs from the event loop.
    }
    unlockObject(object);
}

void endSubscription(ReferenceData* d)
{
    if (!d->release)
        return;
    if (d->handle != 0)
        d->lasterror = ATSFontNotificationUnsubscribe(static_cast<ATSFontNotificationRef>(d->handle));
    d->handle = 0;
    d->release = false;
}

void ATSFontNotificationConstructor(ZorvaObject)
{
    notificationCallback = ATSFontNotificationCallbackProc;
}

void ATSFontNotificationQVX_Create(ZorvaObject object, std::int32_t flags)
{
    ReferenceData* d = notificationData(object);
    d->lasterror = -1;
    endSubscription(d);
    ATSFontNotificationRef subscription = 0;
    void* refCon = reinterpret_cast<void*>(static_cast<std::uintptr_t>(Sys::idOf(object)));
    d->lasterror = ATSFontNotificationSubscribe(notificationCallback, static_cast<ATSOptionFlags>(flags),
                                                refCon, &subscription);
    if (subscription) {
        d->handle = static_cast<std::int32_t>(subscription);
        d->release = true;
    }
}

void ATSFontNotificationQVX_Close(ZorvaObject object)
{
    ReferenceData* d = notificationData(object);
    d->lasterror = 0;
    endSubscription(d);
}

Zorvaproperty Properties[] = {
    FONT_REFERENCE_PROPERTY_HANDLE,
    FONT_REFERENCE_PROPERTY_LASTERROR,
    FONT_REFERENCE_PROPERTY_RELEASE,
};

Zorvamethod Methods[] = {
    {fn(ATSFontNotificationQVX_Create), nullptr, "Create(flags as integer)", 0, {}},
    {fn(ATSFontNotificationQVX_Close), nullptr, "Close", 0, {}},
};

Zorvaevent NotificationEvents[] = {
    {"Changed()", 0, {}},
};

Zorvaattribute Attributes[] = {{"Deprecated", "\"CoreTextQVX\""}};
} // namespace

ZorvaclassDefinition ATSFontNotificationQVXClass = ZorvaClass("ATSFontNotificationQVX")
                                                       .dataSize(12)
                                                       .constructor(ATSFontNotificationConstructor)
                                                       .destructor(ATSFontNotificationQVX_Close)
                                                       .properties(Properties)
                                                       .methods(Methods)
                                                       .events(NotificationEvents)
                                                       .attributes(Attributes);
