#pragma once
// Message-style objects on the ids of the object table: each stand-in object has a class with a name chain,
// answers a fixed set of selectors, and lives by retain, release and autorelease. Strings are the table's
// CFStrings; every other object is an NS::Object. Code of the plug-in libraries reaches the objects only
// through these functions and the stand-in classes' own members. Everything runs on the main thread.
#include <QString>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace NS {

using id = std::uint32_t; // an id of the object table; 0 is nil

// One class of the stand-ins. Classes are made once and live until the process ends.
class Class {
public:
    Class(const char* name, const Class* super, std::set<std::string> selectors,
          std::set<std::string> classSelectors = {});
    const char* name() const { return name_.c_str(); }
    const Class* superclass() const { return super_; }
    bool isSubclassOf(const Class* other) const;
    bool respondsToSelector(const std::string& selector) const;
    bool classRespondsToSelector(const std::string& selector) const;

    // Methods another library adds to the class (a category): the function takes the receiver and gives an
    // object or nil.
    using Method = id (*)(id self);
    void addMethod(const std::string& selector, Method method);
    Method method(const std::string& selector) const;
    // Class methods another library adds; the caller knows their signature.
    void addClassMethod(const std::string& selector, void* function);
    void* classMethod(const std::string& selector) const;

    // A class of the stand-ins by name, or nullptr.
    static Class* named(const std::string& name);

private:
    std::string name_;
    const Class* super_;
    std::set<std::string> selectors_;
    std::set<std::string> classSelectors_;
    std::map<std::string, Method> methods_;
    std::map<std::string, void*> classMethods_;
};

// The base of every stand-in object but strings. Made with one reference, owned by the maker.
class Object {
public:
    explicit Object(const Class& cls);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    id self() const { return id_; }
    const Class& objectClass() const { return class_; }
    // The object of a live id, or nullptr for nil, stale ids, strings and ids of other kinds.
    static Object* fromId(id object);
    template <typename T> static T* as(id object) { return dynamic_cast<T*>(fromId(object)); }

    static const Class& nsObjectClass();

private:
    const Class& class_;
    id id_ = 0;
    struct Slot* slot_ = nullptr;
};

// The class of a live object (strings: NSString), or nullptr.
const Class* classOf(id object);
bool isKindOfClass(id object, const char* className);
bool respondsToSelector(id object, const char* selector);
// Sends a category method; false when the object does not answer it. *result gets the method's result.
bool perform(id object, const std::string& selector, id* result = nullptr);
// "(null)" for nil, the text of a string, else "<ClassName: 0x...>".
QString description(id object);

id retain(id object);
void release(id object);
// Releases the object when the innermost pool drains; gives the object.
id autorelease(id object);
std::int32_t retainCount(id object);

// A pool of autoreleased objects for the scope of the object. Without one, an autoreleased object goes to the
// pool of the event-loop turn, drained each time the loop of its level waits for events.
class AutoreleasePool {
public:
    AutoreleasePool();
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

private:
    std::size_t mark_;
};
// Drains the event-loop pool now (tests, and code that runs without an event loop).
void drainEventLoopPool();
std::size_t pendingAutoreleases();

// The system log of the stand-ins ("NSLog"); the program routes it into its own log.
void Log(const QString& text);
using LogSink = void (*)(const QString& text);
void setLogSink(LogSink sink);

// Strings: a new NSString (one reference) and the text of one.
id newString(const QString& text);
QString stringText(id string);

} // namespace NS
