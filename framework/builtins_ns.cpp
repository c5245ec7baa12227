/*
 * Connects plug-in wrapper objects with the NS objects they stand for. Wrapping retains the
 * object, puts its id in the wrapper's first data word and enters the wrapper in a shared
 * dictionary under that id; the wrapper's destructor undoes this. Registration creates the
 * dictionary and the classes, so it has to come before any wrapping.
 */
#include "framework/builtins_ns.h"
#include "framework/exceptions.h"
#include "framework/pluginhost.h"
#include "framework/statusitemqvx.h"
#include "framework/systemlog.h"
#include "platform/sys/nsexception.h"
#include "platform/sys/nsinstancesdictionary.h"
#include "platform/sys/syshandles.h"
#include <cstring>

namespace NSBridge {
namespace {

NS::id dictionaryId = 0;

NS::InstancesDictionary* dictionary()
{
    // Looked up by id on each call; callers check for null, as the id is 0 until registration.
    return NS::Object::as<NS::InstancesDictionary>(dictionaryId);
}

std::uint32_t* wrappedField(ZorvaObject wrapper)
{
    // Every wrapper class is a root class: its data begins right after the header.
    return reinterpret_cast<std::uint32_t*>(Sys::objectData(wrapper) + kZorvaObjectHeaderSize);
}

void wrapperDestructor(ZorvaObject wrapper)
{
    // The id is copied and the field zeroed first, so the dying wrapper no longer names the
    // object. The dictionary entry goes before the reference, so the object is still held while
    // its key is being removed.
    std::uint32_t* field = wrappedField(wrapper);
    const NS::id object = *field;
    *field = 0;
    if (auto* instances = dictionary())
        instances->removeObjectForKey(object, wrapper);
    NS::release(object);
}

ZorvaclassDefinition wrapperClass(const char* name)
{
    ZorvaclassDefinition record{};
    record.layout = 13;
    record.name = name;
    record.dataSize = 4;
    record.destructor = &wrapperDestructor;
    record.flags = 4;
    return record;
}

// The last record has neither the id word nor the wrapper destructor, so wrapped() returns 0 for
// an NSExceptionQVX.
ZorvaclassDefinition classes[] = {
    wrapperClass("NSImageQVX"),
    wrapperClass("NSMenuQVX"),
    wrapperClass("NSWindowQVX"),
    wrapperClass("NSViewQVX"),
    wrapperClass("NSAttributedStringQVX"),
    wrapperClass("NSStatusBarButtonQVX"),
    [] {
        ZorvaclassDefinition record{};
        record.layout = 13;
        record.name = "NSExceptionQVX";
        record.superName = "RuntimeException";
        return record;
    }(),
};

// Class methods of NSException.

NS::id getInstancesDictionary()
{
    return dictionaryId;
}

bool exceptionsPrepared = false;

void prepareNSException()
{
    exceptionsPrepared = true;
}

ZorvaObject newNSException(const NS::Exception* exception)
{
    if (!exception)
        return nullptr;
    PluginHost& host = PluginHost::instance();
    ZorvaObject object = host.newInstance(u"NSExceptionQVX");
    if (!object)
        return nullptr;
    // Name and reason are joined, so "NSRangeException" with "index 5" reads "NSRangeException:
    // index 5".
    ZorvaString message =
        PluginHost::newString(exception->name() + QStringLiteral(": ") + exception->reason());
    host.setProperty(object, "Message", message);
    Sys::release(message);
    host.setProperty(object, "ErrorNumber", std::int32_t(0));
    return object;
}

void logToSystemLog(const QString& text)
{
    SystemLog::write(text.trimmed(), SystemLog::Level::Error);
}

} // namespace

void registerBuiltIns(PluginHost& host)
{
    for (ZorvaclassDefinition& record : classes)
        host.registerClass(&record);
    // Created once; a repeated registration keeps the dictionary and its entries.
    if (!dictionaryId)
        dictionaryId = NS::InstancesDictionary::create();
    NS::Class* exceptionClass = NS::Class::named("NSException");
    // The casts to void* drop the signatures, so the compiler cannot check that callers use
    // matching arguments and results.
    exceptionClass->addClassMethod("GetInstancesDictionaryQVX",
                                   reinterpret_cast<void*>(&getInstancesDictionary));
    exceptionClass->addClassMethod("PrepareNSExceptionQVX", reinterpret_cast<void*>(&prepareNSException));
    exceptionClass->addClassMethod("NewNSExceptionQVX:", reinterpret_cast<void*>(&newNSException));
    NS::setLogSink(&logToSystemLog);
    StatusItemQVX::installAsDefault();
}

ZorvaObject wrap(const char* className, NS::id object)
{
    if (!object || !className)
        return nullptr;
    ZorvaObject wrapper = PluginHost::instance().newInstance(QString::fromLatin1(className));
    if (!wrapper)
        return nullptr;
    *wrappedField(wrapper) = NS::retain(object);
    // Without a dictionary the wrapper still works, but instanceCount() does not include it.
    if (auto* instances = dictionary())
        instances->setObject(wrapper, object);
    return wrapper;
}

NS::id wrapped(ZorvaObject wrapper)
{
    if (!wrapper || Sys::kindOf(wrapper) != Sys::Kind::Object)
        return 0;
    // Only a wrapper class has the word: other objects may have no instance data at all.
    for (auto* c = static_cast<const PluginClass*>(Sys::classOf(wrapper)); c; c = c->super) {
        // The destructor pointer marks a wrapper class. Walking up the superclasses also accepts
        // objects of classes derived from one.
        if (c->destructor == &wrapperDestructor)
            return *wrappedField(wrapper);
    }
    return 0;
}

std::size_t instanceCount()
{
    const auto* instances = dictionary();
    return instances ? instances->count() : 0;
}

} // namespace NSBridge
