/*
 * Gives objects an identity, a reference count and runtime classes. Each Object enters a slot in
 * the object table, and the id it gets is what callers pass around; the free functions turn an id
 * back into a slot, or treat it as a CoreFoundation string. Classes register by name and answer
 * selector questions by walking up their superclasses. Autoreleased ids wait on one shared stack,
 * which explicit pools drain down to their mark and the event loop drains by loop level.
 */
#include "platform/sys/nsobject.h"
#include "platform/sys/corefoundation.h"
#include "platform/sys/nsattributedstring.h"
#include "platform/sys/nsexception.h"
#include "platform/sys/nsimage.h"
#include "platform/sys/nsinstancesdictionary.h"
#include "platform/sys/nsmenu.h"
#include "platform/sys/nsstatusbar.h"
#include "platform/sys/nsstatusitem.h"
#include "platform/sys/nsview.h"
#include "platform/sys/objecttable.h"
#include "platform/sys/syshandles.h"
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <syslog.h>
#include <vector>

namespace NS {

// What the object table holds for a stand-in object: the header every table handle starts with, then the
// object. The object lives exactly as long as its slot.
struct Slot {
    std::uint32_t id;
    std::uint32_t kind;
    Object* object;
};

namespace {

// A function-local static, so the map exists before the first Class registers, whichever source
// file makes it.
std::map<std::string, Class*>& classes()
{
    static std::map<std::string, Class*> all;
    return all;
}

Slot* slotOf(id object)
{
    auto* slot = static_cast<Slot*>(ObjectTable::instance().lookup(object));
    // The table holds other kinds of handle too; only the shared header may be read until the kind
    // is known to match.
    return slot && slot->kind == static_cast<std::uint32_t>(Sys::Kind::NSObject) ? slot : nullptr;
}

bool isString(id object)
{
    // The slot test comes first, so CoreFoundation is never asked about the type of one of the
    // objects here.
    return object && !slotOf(object) && CFGetTypeID(object) == CFStringGetTypeID();
}

const Class& stringClass()
{
    static const Class cls("NSString", &Object::nsObjectClass(), {"length", "UTF8String"});
    return cls;
}

// Autoreleased objects, each with the event-loop level it was autoreleased at; explicit pools mark where
// their part of the stack begins.
struct Pending {
    id object;
    int loopLevel;
};
std::vector<Pending>& pending()
{
    static std::vector<Pending> stack;
    return stack;
}
// The number of AutoreleasePool objects now alive; while it is above 0 the event loop drains
// nothing.
std::size_t explicitPools = 0;

int currentLoopLevel()
{
    return QCoreApplication::instance() ? QThread::currentThread()->loopLevel() : 0;
}

void releaseFrom(std::size_t mark, int minimumLevel)
{
    // Releasing may autorelease further objects: take them from the end one by one.
    auto& stack = pending();
    std::vector<id> taken;
    // Stops at the first entry of a lower level: with levels 1, 1, 2 and a minimum of 2, only the
    // last is taken.
    for (std::size_t i = stack.size(); i > mark; --i) {
        if (stack[i - 1].loopLevel < minimumLevel)
            break;
        taken.push_back(stack[i - 1].object);
        stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
    // Runs after the stack is settled, newest object first. What these releases autorelease in
    // turn is pushed on the stack and waits for a later drain.
    for (id object : taken)
        release(object);
}

// The event-loop pool drains whenever the loop that autoreleased waits for events: objects autoreleased
// before a nested loop started (a modal dialog) stay until their own loop waits.
void hookEventLoop()
{
    // Set only once the connection is made, so an autorelease before the application or its
    // dispatcher exists leaves the next one to try again.
    static bool hooked = false;
    if (hooked || !QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    hooked = true;
    // During a dialog's nested loop at level 2, objects autoreleased at level 1 stay, since the
    // drain takes only level 2 and above.
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] {
        if (explicitPools == 0)
            releaseFrom(0, currentLoopLevel());
    });
}

void defaultLog(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    ::syslog(LOG_ERR, "%s", bytes.constData());
    std::fprintf(stderr, "%s\n", bytes.constData());
}

LogSink logSink = &defaultLog;

} // namespace

// Class

Class::Class(const char* name, const Class* super, std::set<std::string> selectors,
             std::set<std::string> classSelectors)
    : name_(name), super_(super), selectors_(std::move(selectors)), classSelectors_(std::move(classSelectors))
{
    // The map keeps a bare pointer, so a Class has to live as long as lookups are made. A second
    // class of the same name replaces the first.
    classes()[name_] = this;
}

bool Class::isSubclassOf(const Class* other) const
{
    // The walk starts at the class itself, so a class counts as its own subclass.
    for (const Class* c = this; c; c = c->super_) {
        if (c == other)
            return true;
    }
    return false;
}

bool Class::respondsToSelector(const std::string& selector) const
{
    for (const Class* c = this; c; c = c->super_) {
        // A selector that is merely declared counts as well, so a true answer does not mean that
        // perform() finds a function to call.
        if (c->selectors_.count(selector) || c->methods_.count(selector))
            return true;
    }
    return false;
}

bool Class::classRespondsToSelector(const std::string& selector) const
{
    for (const Class* c = this; c; c = c->super_) {
        if (c->classSelectors_.count(selector) || c->classMethods_.count(selector))
            return true;
    }
    return false;
}

// Sets or replaces the method on this class alone; null removes it, after which lookups find a
// superclass's method again, if there is one.
void Class::addMethod(const std::string& selector, Method method)
{
    if (method)
        methods_[selector] = method;
    else
        methods_.erase(selector);
}

Class::Method Class::method(const std::string& selector) const
{
    // The nearest class wins, so a method added to a subclass hides the one of its superclass.
    for (const Class* c = this; c; c = c->super_) {
        auto it = c->methods_.find(selector);
        if (it != c->methods_.end())
            return it->second;
    }
    return nullptr;
}

void Class::addClassMethod(const std::string& selector, void* function)
{
    if (function)
        classMethods_[selector] = function;
    else
        classMethods_.erase(selector);
}

// Returns an untyped pointer, found by the same walk as method(); the caller must cast it back to
// the function's real signature before calling.
void* Class::classMethod(const std::string& selector) const
{
    for (const Class* c = this; c; c = c->super_) {
        auto it = c->classMethods_.find(selector);
        if (it != c->classMethods_.end())
            return it->second;
    }
    return nullptr;
}

Class* Class::named(const std::string& name)
{
    // Every class is made on first use; a lookup by name makes them all first. The classes without
    // objects of their own here exist so that class tests and class messages find them.
    static const bool made = [] {
        const Class& root = Object::nsObjectClass();
        stringClass();
        Exception::exceptionClass();
        Image::imageClass();
        Menu::menuClass();
        StatusBar::statusBarClass();
        StatusItem::statusItemClass();
        InstancesDictionary::dictionaryClass();
        static const Class window("NSWindow", &root, {"frame"});
        // Naming viewClass() as the superclass also makes and registers the view class, which has
        // no call of its own in this list.
        static const Class button("NSStatusBarButton", &View::viewClass(), {"frame"});
        AttributedString::attributedStringClass();
        static const Class value("NSValue", &root, {});
        return true;
    }();
    (void)made;
    auto it = classes().find(name);
    return it == classes().end() ? nullptr : it->second;
}

// Object

const Class& Object::nsObjectClass()
{
    // The null superclass marks the root and ends every walk up the chain.
    static const Class cls("NSObject", nullptr,
                           {"retain", "release", "autorelease", "retainCount", "class", "superclass",
                            "isKindOfClass:", "respondsToSelector:", "description"});
    return cls;
}

Object::Object(const Class& cls) : class_(cls)
{
    // The slot goes in with id 0 because the table hands out the id only on insertion; the header
    // is completed right after.
    slot_ = new Slot{0, static_cast<std::uint32_t>(Sys::Kind::NSObject), this};
    id_ = ObjectTable::instance().insert(slot_);
    slot_->id = id_;
}

Object::~Object()
{
    if (id_)
        ObjectTable::instance().remove(id_);
    // Freed after its removal from the table, so that the table never holds a pointer to a dead
    // slot.
    delete slot_;
}

Object* Object::fromId(id object)
{
    Slot* slot = slotOf(object);
    return slot ? slot->object : nullptr;
}

const Class* classOf(id object)
{
    if (Object* o = Object::fromId(object))
        return &o->objectClass();
    return isString(object) ? &stringClass() : nullptr;
}

bool isKindOfClass(id object, const char* className)
{
    const Class* cls = classOf(object);
    // Class::named makes the built-in classes first, so the test works even if the wanted class
    // was never used. An unknown name gives false.
    const Class* wanted = className ? Class::named(className) : nullptr;
    return cls && wanted && cls->isSubclassOf(wanted);
}

bool respondsToSelector(id object, const char* selector)
{
    const Class* cls = classOf(object);
    return cls && selector && cls->respondsToSelector(selector);
}

// Calls only functions added with addMethod, on the object's class or a superclass. False means
// there was none, and *result is then left as it was.
bool perform(id object, const std::string& selector, id* result)
{
    const Class* cls = classOf(object);
    Class::Method method = cls ? cls->method(selector) : nullptr;
    if (!method)
        return false;
    const id value = method(object);
    if (result)
        *result = value;
    return true;
}

QString description(id object)
{
    if (!object)
        return QStringLiteral("(null)");
    if (isString(object))
        return stringText(object);
    const Class* cls = classOf(object);
    if (!cls)
        return QStringLiteral("(invalid)");
    // An NSImage whose id is 31 reads as <NSImage: 0x1f>.
    return QStringLiteral("<%1: 0x%2>").arg(QLatin1String(cls->name())).arg(object, 0, 16);
}

id retain(id object)
{
    if (slotOf(object))
        ObjectTable::instance().retain(object);
    else if (isString(object))
        CFRetain(object);
    return object;
}

// Drops one reference. At the last one the object is deleted, and its destructor frees the slot
// too, so neither may be touched afterwards. Ids that are neither objects nor strings are ignored.
void release(id object)
{
    if (Slot* slot = slotOf(object)) {
        if (ObjectTable::instance().release(object))
            delete slot->object;
    } else if (isString(object)) {
        CFRelease(object);
    }
}

id autorelease(id object)
{
    if (!object)
        return object;
    hookEventLoop();
    // Takes over one reference of the caller's, given back at the drain. Inside an explicit pool
    // the level is -1, below every loop level, so the entry is left to its pool.
    pending().push_back(Pending{object, explicitPools ? -1 : currentLoopLevel()});
    return object;
}

std::int32_t retainCount(id object)
{
    if (slotOf(object))
        return ObjectTable::instance().referenceCount(object);
    return isString(object) ? static_cast<std::int32_t>(CFGetRetainCount(object)) : 0;
}

// Remembers the stack's height, so this pool releases only what came after it. Nested pools must
// therefore end in reverse order.
AutoreleasePool::AutoreleasePool() : mark_(pending().size())
{
    ++explicitPools;
}

AutoreleasePool::~AutoreleasePool()
{
    // Counted down before the release, so that objects autoreleased by it go to the enclosing
    // pool, or to the event loop if this was the outermost.
    --explicitPools;
    releaseFrom(mark_, -1);
}

void drainEventLoopPool()
{
    // The minimum of -1 lets every entry through, whatever its loop level; with an explicit pool
    // open nothing happens.
    if (explicitPools == 0)
        releaseFrom(0, -1);
}

std::size_t pendingAutoreleases()
{
    return pending().size();
}

void Log(const QString& text)
{
    logSink(text);
}

void setLogSink(LogSink sink)
{
    // Null brings back the default sink, so Log() always has a function to call.
    logSink = sink ? sink : &defaultLog;
}

id newString(const QString& text)
{
    return Sys::cfString(text);
}

QString stringText(id string)
{
    // An id that is no string gives a null QString.
    return isString(string) ? Sys::qString(string) : QString();
}

} // namespace NS
