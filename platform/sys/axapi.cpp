/*
 * Offers a C accessibility interface as reference-counted objects over one X11 backend. A typical
 * call turns the caller's references into an AXElement and a QString, asks the backend and wraps
 * the answer in a new reference. Notifications run the other way: the backend's observer calls
 * deliver(), which finds the client's observer by id and calls it only while its source is
 * scheduled on the main run loop. A client may release an observer inside its own callback, so the
 * backend's part of it is then deleted later, from the event loop.
 */
#include "platform/sys/axapi.h"
#include "platform/sys/axobserver.h"
#include "platform/sys/x11accessibility.h"
#include <QCoreApplication>
#include <QHash>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The type ids of this file's objects, taken once in this order.
enum class Own { Element, Observer, Value, Source, RunLoop };

// All five ids are taken together on the first request, whichever type is asked for. The enum
// value is the index, so the array's length must grow with the enum.
CFTypeID typeId(Own type)
{
    static const std::array<CFTypeID, 5> ids = [] {
        std::array<CFTypeID, 5> taken{};
        for (CFTypeID& id : taken)
            id = Sys::registerCFType();
        return taken;
    }();
    return ids[static_cast<std::size_t>(type)];
}

CFTypeID elementType()
{
    return typeId(Own::Element);
}

CFTypeID observerType()
{
    return typeId(Own::Observer);
}

CFTypeID valueType()
{
    return typeId(Own::Value);
}

// Grows in backend() and in the two functions that make elements without it. Relaxed order is
// enough, because the number guards no other data.
std::atomic<std::uint64_t> calls{0};

// One backend for the process, on the shared X connection the sampler uses.
X11Accessibility& backend()
{
    // Counted here, so a call refused by its argument checks beforehand does not count.
    calls.fetch_add(1, std::memory_order_relaxed);
    static X11Accessibility accessibility;
    return accessibility;
}

// Holds a copy of the element's description. Two references made for the same element are separate
// objects with equal contents.
struct ElementBody : Sys::CFBody {
    AXElement element;
};

struct ValueBody : Sys::CFBody {
    std::int32_t valueType = kAXValueIllegalType;
    // AXValueCreate copies valueSize() bytes into this array, so it must have room for the largest
    // kind listed there.
    unsigned char bytes[sizeof(AXRect32)] = {};
};

struct ObserverBody : Sys::CFBody {
    std::unique_ptr<AXObserver> observer;
    AXObserverCallback callback = nullptr;
    QHash<QString, void*> refcons; // by registration key
    // The observer's own reference to its source, given back in destroyObserver().
    CFRunLoopSourceRef source = 0;
    // While false, deliver() drops events; they are not kept for a later CFRunLoopAddSource.
    bool scheduled = false;
};

// With a reference back to the observer, the two would keep each other alive. A client may retain
// the source beyond its observer; the id then finds nothing.
struct SourceBody : Sys::CFBody {
    AXObserverRef observer = 0; // no reference: the observer owns its source
};

// Deletes through the full type T, so the members added to CFBody are destroyed too; newBody()
// stores this function in the body.
template <class T> void destroy(Sys::CFBody* body)
{
    delete static_cast<T*>(body);
}

// Deliveries running right now: an observer released from its own callback is inside one.
int deliveries = 0;

void destroyObserver(Sys::CFBody* body)
{
    auto* observer = static_cast<ObserverBody*>(body);
    // Source and events are taken out first, since both are still needed after the body is
    // deleted. The source is 0 when AXObserverCreate failed before making one.
    const CFRunLoopSourceRef source = observer->source;
    // Owned locally from here on: unless it is handed to the event loop below, it is destroyed
    // when this function returns.
    std::unique_ptr<AXObserver> events = std::move(observer->observer);
    delete observer; // queued deliveries find no observer from now on
    CFRelease(source);
    // The backend's observer stops its events as it goes; while a delivery runs, its callback is on the
    // stack, so it goes once the event loop has finished that delivery.
    if (deliveries > 0 && events && QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [gone = events.release()] { delete gone; }, Qt::QueuedConnection);
}

// A failed allocation gives nullptr instead of an exception, which the C functions report as 0 or
// as a status. The body has no id until Sys::cfInsert() takes it.
template <class T> T* newBody(CFTypeID type, void (*destroyFunction)(Sys::CFBody*) = &destroy<T>)
{
    auto* body = new (std::nothrow) T{};
    if (!body)
        return nullptr;
    body->type = type;
    body->destroy = destroyFunction;
    return body;
}

AXUIElementRef newElement(const AXElement& element)
{
    ElementBody* body = newBody<ElementBody>(elementType());
    if (!body)
        return 0;
    body->element = element;
    return Sys::cfInsert(body);
}

// Gives nullptr for a reference that is not an element. The pointer leads into the object, so it
// is good only while the reference is held.
const AXElement* elementOf(AXUIElementRef ref)
{
    const auto* body = Sys::cfBodyAs<ElementBody>(ref, elementType());
    return body ? &body->element : nullptr;
}

ValueBody* valueBody(AXValueRef ref)
{
    return Sys::cfBodyAs<ValueBody>(ref, valueType());
}

ObserverBody* observerBody(AXObserverRef ref)
{
    return Sys::cfBodyAs<ObserverBody>(ref, observerType());
}

// Gives 0 for an unknown type, which AXValueCreate uses as its test for a valid one.
std::size_t valueSize(std::int32_t type)
{
    switch (type) {
    case kAXValueCGPointType:
        return sizeof(AXPoint32);
    case kAXValueCGSizeType:
        return sizeof(AXSize32);
    case kAXValueCGRectType:
        return sizeof(AXRect32);
    case kAXValueCFRangeType:
        return sizeof(AXRange32);
    default:
        return 0;
    }
}

CFTypeRef toCF(const AXValue& value);

CFArrayRef elementArray(const QList<AXElement>& elements)
{
    const CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, nullptr);
    for (const AXElement& element : elements) {
        const AXUIElementRef ref = newElement(element);
        CFArrayAppendValue(array, ref);
        // The append is relied on to take a reference of its own, so ours is given back and the
        // array alone keeps the element alive.
        CFRelease(ref);
    }
    return array;
}

CFArrayRef stringArray(const QStringList& strings)
{
    const CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, nullptr);
    for (const QString& text : strings) {
        const CFStringRef ref = Sys::cfString(text);
        CFArrayAppendValue(array, ref);
        CFRelease(ref);
    }
    return array;
}

// A new reference for a backend value; 0 for an empty one.
CFTypeRef toCF(const AXValue& value)
{
    if (value.holds<QString>())
        return Sys::cfString(value.get<QString>());
    if (value.holds<bool>())
        return value.get<bool>() ? kCFBooleanTrue : kCFBooleanFalse;
    if (value.holds<qint64>()) {
        const qint64 number = value.get<qint64>();
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &number);
    }
    if (value.holds<QPointF>()) {
        // Narrowed from double to 32-bit float; whole pixels stay exact up to 16777216.
        const AXPoint32 point{float(value.get<QPointF>().x()), float(value.get<QPointF>().y())};
        return AXValueCreate(kAXValueCGPointType, &point);
    }
    if (value.holds<QSizeF>()) {
        const AXSize32 size{float(value.get<QSizeF>().width()), float(value.get<QSizeF>().height())};
        return AXValueCreate(kAXValueCGSizeType, &size);
    }
    if (value.holds<AXElement>())
        return newElement(value.get<AXElement>());
    if (value.holds<QList<AXElement>>())
        return elementArray(value.get<QList<AXElement>>());
    // AXUIElementCopyAttributeValue turns this 0 into NoValue.
    return 0;
}

// The backend value of a reference handed in; false for a type the backend takes nothing of.
bool fromCF(CFTypeRef ref, AXValue* value)
{
    const CFTypeID type = CFGetTypeID(ref);
    if (type == CFStringGetTypeID()) {
        *value = Sys::qString(ref);
    } else if (type == CFBooleanGetTypeID()) {
        *value = CFBooleanGetValue(ref) != 0;
    } else if (type == CFNumberGetTypeID()) {
        // Numbers reach the backend as 64-bit integers, whatever kind the caller created.
        qint64 number = 0;
        CFNumberGetValue(ref, kCFNumberSInt64Type, &number);
        *value = number;
    } else if (type == elementType()) {
        *value = *elementOf(ref);
    } else if (type == valueType()) {
        // Not null here, because the type id has just been compared.
        const ValueBody* body = valueBody(ref);
        if (body->valueType == kAXValueCGPointType) {
            AXPoint32 p;
            // Copying the bytes out avoids reading the array through a pointer to another type,
            // which alignment and aliasing rules forbid.
            std::memcpy(&p, body->bytes, sizeof p);
            *value = QPointF(p.x, p.y);
        } else if (body->valueType == kAXValueCGSizeType) {
            AXSize32 s;
            std::memcpy(&s, body->bytes, sizeof s);
            *value = QSizeF(s.width, s.height);
        } else {
            // Rectangles and ranges can be made as values, but cannot be handed to the backend as
            // an attribute's new value.
            return false;
        }
    } else {
        return false;
    }
    return true;
}

// The element and the name of a call: the usual preamble.
AXError arguments(AXUIElementRef ref, CFStringRef name, const AXElement** element, QString* text)
{
    *element = elementOf(ref);
    if (!*element)
        return AXError::IllegalArgument;
    // Callers whose function takes no name pass nullptr for text; the name is then not looked at,
    // so they can pass 0 for it.
    if (text) {
        if (CFGetTypeID(name) != CFStringGetTypeID())
            return AXError::IllegalArgument;
        *text = Sys::qString(name);
    }
    return AXError::Success;
}

// The preamble of a call that hands back a value: out must be there and starts as none.
template <typename T>
AXError prepare(T* out, AXUIElementRef ref, CFStringRef name, const AXElement** element, QString* text)
{
    // Tested before the element, so that *out is already 0 when the element or the name is
    // refused. T may be a reference, a count or a pid, as each of them accepts 0.
    if (!out)
        return AXError::IllegalArgument;
    *out = 0;
    return arguments(ref, name, element, text);
}

// The attribute or action names of an element as a new array.
AXError copyNames(AXUIElementRef ref, CFArrayRef* names,
                  AXError (X11Accessibility::*read)(const AXElement&, QStringList*))
{
    const AXElement* element = nullptr;
    AXError status = prepare(names, ref, 0, &element, nullptr);
    if (status != AXError::Success)
        return status;
    QStringList list;
    // The member pointer selects attribute or action names; everything around the call is the same
    // for both.
    status = (backend().*read)(*element, &list);
    if (status == AXError::Success)
        *names = stringArray(list);
    return status;
}

// Adding, removing and delivering must build the same key, or the refcon is not found. The slashes
// keep neighbouring numbers apart: kind 1 with pid 23 begins "1/23/", kind 12 with pid 3 begins
// "12/3/". The notification is inserted last, so a percent sign in it is not taken for a
// placeholder.
QString registrationKey(const AXElement& element, const QString& notification)
{
    return QStringLiteral("%1/%2/%3/%4")
        .arg(int(element.kind))
        .arg(element.pid)
        .arg(element.window)
        .arg(notification);
}

// element is what the event is about and goes to the client; registered is what the client signed
// up for and leads to its refcon. The two can differ, so the key must be made from registered.
void deliver(AXObserverRef observerRef, const AXElement& element, const QString& notification,
             const AXElement& registered)
{
    // The observer may have gone since the notification was queued: then its id reads as none.
    ObserverBody* body = observerBody(observerRef);
    if (!body || !body->scheduled || !body->callback)
        return;
    const auto refcon = body->refcons.constFind(registrationKey(registered, notification));
    // The registration was removed while the event was on its way.
    if (refcon == body->refcons.constEnd())
        return;
    const AXObserverCallback callback = body->callback;
    void* const context = refcon.value();
    const AXUIElementRef elementRef = newElement(element);
    const CFStringRef notificationRef = Sys::cfString(notification);
    // The callback may release the observer; nothing of its body is used after the call.
    struct Release {
        CFTypeRef a, b;
        ~Release()
        {
            CFRelease(a);
            CFRelease(b);
        }
    } release{elementRef, notificationRef};
    struct Depth {
        // A counter and not a flag: when a callback leads to another delivery, the end of the
        // inner one must not hide that the outer one is still running.
        Depth() { ++deliveries; }
        ~Depth() { --deliveries; }
    } depth;
    // Both references are released once the callback returns, so a client that keeps one must
    // retain it.
    callback(observerRef, elementRef, notificationRef, context);
}

} // namespace

extern "C" {

const CFStringRef kCFRunLoopCommonModes = Sys::cfConstantString(QStringLiteral("kCFRunLoopCommonModes"));

// The Qt event loop of the GUI thread, made with the library like the mode's name.
static const CFRunLoopRef mainRunLoop = [] {
    // A plain body is enough, since the run loop has no state here: schedule() only compares its
    // reference. typeId() works this early because its table is built on first use.
    Sys::CFBody* body = newBody<Sys::CFBody>(typeId(Own::RunLoop));
    if (body)
        body->immortal = true;
    return Sys::cfInsert(body);
}();

CFTypeID AXUIElementGetTypeID(void)
{
    return elementType();
}

CFTypeID AXObserverGetTypeID(void)
{
    return observerType();
}

CFTypeID AXValueGetTypeID(void)
{
    return valueType();
}

Boolean AXAPIEnabled(void)
{
    return backend().apiEnabled();
}

// No permission is kept per process, so the answer is the same as for AXAPIEnabled.
Boolean AXIsProcessTrusted(void)
{
    return backend().apiEnabled();
}

// Changes nothing: Success only tells that the interface is already enabled. The path is checked
// for being a string and then ignored.
AXError AXMakeProcessTrusted(CFStringRef executablePath)
{
    if (CFGetTypeID(executablePath) != CFStringGetTypeID())
        return AXError::IllegalArgument;
    return backend().apiEnabled() ? AXError::Success : AXError::APIDisabled;
}

AXUIElementRef AXUIElementCreateSystemWide(void)
{
    // Counted by hand, because making an element does not go through backend().
    calls.fetch_add(1, std::memory_order_relaxed);
    return newElement(AXElement::systemWide());
}

// The pid is stored without a check, so getting an element does not show that the process exists.
AXUIElementRef AXUIElementCreateApplication(pid_t pid)
{
    calls.fetch_add(1, std::memory_order_relaxed);
    return newElement(AXElement::application(pid));
}

AXError AXUIElementCopyAttributeNames(AXUIElementRef ref, CFArrayRef* names)
{
    return copyNames(ref, names, &X11Accessibility::attributeNames);
}

AXError AXUIElementCopyAttributeValue(AXUIElementRef ref, CFStringRef attribute, CFTypeRef* value)
{
    const AXElement* element = nullptr;
    QString name;
    AXError status = prepare(value, ref, attribute, &element, &name);
    if (status != AXError::Success)
        return status;
    AXValue result;
    status = backend().attributeValue(*element, name, &result);
    if (status != AXError::Success)
        return status;
    *value = toCF(result);
    // An empty backend value and an object that could not be made both read as NoValue.
    return *value ? AXError::Success : AXError::NoValue;
}

AXError AXUIElementGetAttributeValueCount(AXUIElementRef ref, CFStringRef attribute, CFIndex* count)
{
    const AXElement* element = nullptr;
    QString name;
    AXError status = prepare(count, ref, attribute, &element, &name);
    if (status != AXError::Success)
        return status;
    qint64 n = 0;
    // The count is handed over whatever the status, so callers must look at the status before
    // using it.
    status = backend().attributeValueCount(*element, name, &n);
    *count = static_cast<CFIndex>(n);
    return status;
}

AXError AXUIElementCopyAttributeValues(AXUIElementRef ref, CFStringRef attribute, CFIndex index,
                                       CFIndex maxValues, CFArrayRef* values)
{
    const AXElement* element = nullptr;
    QString name;
    AXError status = prepare(values, ref, attribute, &element, &name);
    if (status != AXError::Success)
        return status;
    if (index < 0 || maxValues < 0)
        return AXError::IllegalArgument;
    AXValue result;
    // The whole list is fetched on each call and then cut, so reading it in parts costs a full
    // read for every part.
    status = backend().attributeValue(*element, name, &result);
    if (status != AXError::Success)
        return status;
    if (!result.holds<QList<AXElement>>())
        return AXError::IllegalArgument; // only lists have parts
    const QList<AXElement>& all = result.get<QList<AXElement>>();
    // Both bounds are cut to the list. With 5 elements, index 3 and maxValues 10 give the last 2;
    // index 8 becomes 5 and gives an empty array with Success.
    const qsizetype from = std::min<qsizetype>(index, all.size());
    *values = elementArray(all.mid(from, std::min<qsizetype>(maxValues, all.size() - from)));
    return AXError::Success;
}

AXError AXUIElementIsAttributeSettable(AXUIElementRef ref, CFStringRef attribute, Boolean* settable)
{
    if (!settable)
        return AXError::IllegalArgument;
    *settable = false;
    const AXElement* element = nullptr;
    QString name;
    AXError status = arguments(ref, attribute, &element, &name);
    if (status != AXError::Success)
        return status;
    bool flag = false;
    status = backend().isAttributeSettable(*element, name, &flag);
    *settable = flag;
    return status;
}

AXError AXUIElementSetAttributeValue(AXUIElementRef ref, CFStringRef attribute, CFTypeRef value)
{
    const AXElement* element = nullptr;
    QString name;
    const AXError status = arguments(ref, attribute, &element, &name);
    if (status != AXError::Success)
        return status;
    AXValue converted;
    // An unsupported type is refused here, before the backend is asked to change anything.
    if (!fromCF(value, &converted))
        return AXError::IllegalArgument;
    return backend().setAttributeValue(*element, name, converted);
}

AXError AXUIElementCopyActionNames(AXUIElementRef ref, CFArrayRef* names)
{
    return copyNames(ref, names, &X11Accessibility::actionNames);
}

AXError AXUIElementCopyActionDescription(AXUIElementRef ref, CFStringRef action, CFStringRef* description)
{
    const AXElement* element = nullptr;
    QString name;
    AXError status = prepare(description, ref, action, &element, &name);
    if (status != AXError::Success)
        return status;
    QString text;
    status = backend().actionDescription(*element, name, &text);
    if (status == AXError::Success)
        *description = Sys::cfString(text);
    return status;
}

AXError AXUIElementPerformAction(AXUIElementRef ref, CFStringRef action)
{
    const AXElement* element = nullptr;
    QString name;
    const AXError status = arguments(ref, action, &element, &name);
    if (status != AXError::Success)
        return status;
    return backend().performAction(*element, name);
}

AXError AXUIElementGetPid(AXUIElementRef ref, pid_t* pid)
{
    const AXElement* element = nullptr;
    AXError status = prepare(pid, ref, 0, &element, nullptr);
    if (status != AXError::Success)
        return status;
    qint64 id = 0;
    status = backend().processId(*element, &id);
    *pid = static_cast<pid_t>(id);
    return status;
}

AXError AXUIElementCopyElementAtPosition(AXUIElementRef ref, float x, float y, AXUIElementRef* found)
{
    const AXElement* element = nullptr;
    AXError status = prepare(found, ref, 0, &element, nullptr);
    if (status != AXError::Success)
        return status;
    AXElement hit;
    status = backend().elementAtPosition(*element, x, y, &hit);
    // The hit is copied into a new element, which the caller has to release.
    if (status == AXError::Success)
        *found = newElement(hit);
    return status;
}

AXError AXUIElementPostKeyboardEvent(AXUIElementRef ref, std::uint16_t keyChar, std::uint16_t virtualKey,
                                     Boolean keyDown)
{
    const AXElement* element = nullptr;
    const AXError status = arguments(ref, 0, &element, nullptr);
    if (status != AXError::Success)
        return status;
    return backend().postKeyboardEvent(*element, keyChar, virtualKey, keyDown != 0);
}

// Builds the parts in order of need: body, id, backend observer, source. *observer stays 0 until
// all of them exist, so the caller does not see a half-made one.
AXError AXObserverCreate(pid_t application, AXObserverCallback callback, AXObserverRef* observer)
{
    if (!observer || !callback)
        return AXError::IllegalArgument;
    *observer = 0;
    ObserverBody* body = newBody<ObserverBody>(observerType(), &destroyObserver);
    if (!body)
        return AXError::CannotComplete;
    body->callback = callback;
    // The id must come before the backend's observer, whose callback captures it instead of a
    // pointer to the body.
    const AXObserverRef ref = Sys::cfInsert(body);
    if (!ref)
        return AXError::CannotComplete;
    // The backend's deliveries name the observer by its id, so none reaches a released one.
    body->observer = std::make_unique<AXObserver>(
        backend(), [ref](const AXElement& element, const QString& notification, const AXElement& registered) {
            deliver(ref, element, notification, registered);
        });
    const AXError status = body->observer->create(application);
    if (status != AXError::Success) {
        // Once the id exists, this one release undoes the rest: it leads to destroyObserver(),
        // which also removes the backend's observer.
        CFRelease(ref);
        return status;
    }
    SourceBody* source = newBody<SourceBody>(typeId(Own::Source));
    if (source) {
        // Stored without a retain, so the source does not prolong the observer's life.
        source->observer = ref;
        body->source = Sys::cfInsert(source);
    }
    // Covers both a source that could not be allocated and one that got no id.
    if (!body->source) {
        CFRelease(ref);
        return AXError::CannotComplete;
    }
    *observer = ref;
    return AXError::Success;
}

AXError AXObserverAddNotification(AXObserverRef observerRef, AXUIElementRef elementRef,
                                  CFStringRef notification, void* refcon)
{
    ObserverBody* body = observerBody(observerRef);
    const AXElement* element = nullptr;
    QString name;
    if (!body)
        return AXError::IllegalArgument;
    const AXError status = arguments(elementRef, notification, &element, &name);
    if (status != AXError::Success)
        return status;
    // The refcon is stored only once the backend has accepted the registration. Accepting the same
    // element and notification again replaces the earlier refcon.
    const AXError added = body->observer->addNotification(*element, name);
    if (added == AXError::Success)
        body->refcons.insert(registrationKey(*element, name), refcon);
    return added;
}

AXError AXObserverRemoveNotification(AXObserverRef observerRef, AXUIElementRef elementRef,
                                     CFStringRef notification)
{
    ObserverBody* body = observerBody(observerRef);
    const AXElement* element = nullptr;
    QString name;
    if (!body)
        return AXError::IllegalArgument;
    const AXError status = arguments(elementRef, notification, &element, &name);
    if (status != AXError::Success)
        return status;
    // After a refused removal the refcon stays and deliveries go on. After a successful one,
    // events still on their way find no refcon and are dropped.
    const AXError removed = body->observer->removeNotification(*element, name);
    if (removed == AXError::Success)
        body->refcons.remove(registrationKey(*element, name));
    return removed;
}

// The source is lent, not given: the observer keeps the only reference made here, so a caller that
// needs it longer must retain it.
CFRunLoopSourceRef AXObserverGetRunLoopSource(AXObserverRef observer)
{
    const ObserverBody* body = observerBody(observer);
    return body ? body->source : 0;
}

CFRunLoopRef CFRunLoopGetMain(void)
{
    return mainRunLoop;
}

// Adding and removing a source only switches the observer's flag. A loop other than the main one,
// or a reference that is no source, is ignored without notice.
static void schedule(CFRunLoopRef loop, CFRunLoopSourceRef sourceRef, bool on)
{
    const auto* source = Sys::cfBodyAs<SourceBody>(sourceRef, typeId(Own::Source));
    if (!source || loop != CFRunLoopGetMain())
        return;
    // Looked up by id on each call, since a retained source may have outlived its observer.
    if (ObserverBody* observer = observerBody(source->observer))
        observer->scheduled = on;
}

// The mode is ignored. As the state is a flag and not a count, one removal undoes repeated
// additions.
void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef)
{
    schedule(loop, source, true);
}

void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef)
{
    schedule(loop, source, false);
}

// Copies the caller's bytes, so the structure may go right after the call. An unknown type or a
// null pointer gives 0.
AXValueRef AXValueCreate(std::int32_t type, const void* valuePtr)
{
    const std::size_t size = valueSize(type);
    if (!valuePtr || size == 0)
        return 0;
    ValueBody* body = newBody<ValueBody>(valueType());
    if (!body)
        return 0;
    body->valueType = type;
    std::memcpy(body->bytes, valuePtr, size);
    return Sys::cfInsert(body);
}

std::int32_t AXValueGetType(AXValueRef value)
{
    const ValueBody* body = valueBody(value);
    return body ? body->valueType : kAXValueIllegalType;
}

// The type must be the one the value was made with; there is no conversion. When it returns false,
// nothing is written to valuePtr.
Boolean AXValueGetValue(AXValueRef value, std::int32_t type, void* valuePtr)
{
    const ValueBody* body = valueBody(value);
    if (!body || !valuePtr || body->valueType != type)
        return false;
    std::memcpy(valuePtr, body->bytes, valueSize(type));
    return true;
}

} // extern "C"

// The total since the process started; comparing two readings tells how many counted calls lie
// between them.
std::uint64_t Sys::accessibilityCalls()
{
    return calls.load(std::memory_order_relaxed);
}
