/*
 * Moves native objects, strings and exceptions between the NS side and the host's objects. A
 * wrapper keeps its native object in the first word after the object header, with one reference
 * taken when the wrapper is made. Wrappers come either through the instances dictionary, which
 * keeps one per native object, or from a walk up the class chain that makes a new one each time.
 * NS exceptions are logged and then raised as host objects.
 */
#include "plugins/support/nsobjects.h"
#include "platform/sys/corefoundation.h"
#include "platform/sys/nsinstancesdictionary.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/rawstring.h"
#include "plugins/support/unicodestring.h"
#include <cstring>
#include <memory>
#include <new>

namespace {
HostEntry<PluginNewInstanceFunc> newInstance("PluginNewInstance");
HostEntry<ZorvaLockObjectFunc> lockObject("ZorvaLockObject");
HostEntry<ZorvaLockObjectFunc> unlockObject("ZorvaUnlockObject");
HostEntry<RuntimeRaiseExceptionFunc> raiseObject("RuntimeRaiseException");
HostEntry<ZorvaGetStringEncodingFunc> getEncoding("ZorvaGetStringEncoding");
HostEntry<ZorvaGetStringCFStringFunc> getCFString("ZorvaGetStringCFString");

// Raw access through the accessor entry points for every framework version this host reports.
constexpr double kRawAccessorsFrom = 2012.0;

// Does no check: the wrapper must be non-null and must keep its native object in this word.
std::uint32_t* heldWord(ZorvaObject wrapper)
{
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(wrapper) +
                                            kZorvaObjectHeaderSize);
}

// The caller owns the result. The host's own conversion is tried before the raw bytes, except for
// strings of unknown encoding, which are read as MacRoman at once.
CFStringRef cfStringOf(ZorvaString string)
{
    if (!string)
        return 0;
    auto encodingOf = getEncoding.get();
    const std::uint32_t encoding = encodingOf ? encodingOf(string) : 0;
    if (encoding == kZorvaEncodingUnknown) {
        const RawBytes raw = ZorvaRawBytes(string, kRawAccessorsFrom);
        return CFStringCreateWithBytes(nullptr, reinterpret_cast<const std::uint8_t*>(raw.bytes), raw.length,
                                       kZorvaEncodingMacRoman, true);
    }
    if (auto get = getCFString.get())
        if (const CFStringRef made = get(string, 0))
            return made;
    const RawBytes raw = ZorvaRawBytes(string, kRawAccessorsFrom);
    if (encoding == kZorvaEncodingUTF16)
        return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(raw.bytes),
                                            raw.length / 2);
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const std::uint8_t*>(raw.bytes), raw.length,
                                   encoding, true);
}
} // namespace

NS::id NSObjectHeldBy(ZorvaObject wrapper)
{
    return wrapper ? *heldWord(wrapper) : 0;
}

void NSObjectSetHeldBy(ZorvaObject wrapper, NS::id object)
{
    if (wrapper)
        *heldWord(wrapper) = object;
}

ZorvaObject NSWrapperThroughDictionary(NS::id object, const char* className, NS::id instances)
{
    if (!object)
        return nullptr;
    auto* dictionary = NS::Object::as<NS::InstancesDictionary>(instances);
    // A known wrapper is locked before it is returned, so the caller receives a reference of its
    // own, as with a newly made one.
    if (dictionary)
        if (ZorvaObject known = dictionary->objectForKey(object)) {
            if (auto lock = lockObject.get())
                lock(known);
            return known;
        }
    auto make = newInstance.get();
    ZorvaObject wrapper = make ? make(className) : nullptr;
    if (!wrapper)
        return nullptr;
    // The wrapper holds its own reference to the native object, so the word stays valid after the
    // caller lets go.
    NSObjectSetHeldBy(wrapper, NS::retain(object));
    // Entered only after the word is set, so a lookup cannot find a wrapper that is still empty.
    if (dictionary)
        dictionary->setObject(wrapper, object);
    return wrapper;
}

ZorvaObject NewNSImageQVX(NS::id image, NS::id instances)
{
    return NSWrapperThroughDictionary(image, "NSImageQVX", instances);
}

ZorvaObject NewNSObjectQVX(NS::id object, const char* expectedClass)
{
    if (!object || !expectedClass || !NS::isKindOfClass(object, expectedClass))
        return nullptr;
    auto make = newInstance.get();
    if (!make)
        return nullptr;
    // Tries the object's own class first, then each superclass, until the host knows a name. For
    // an NSTextView it asks for NSTextViewQVX, then NSTextQVX, then NSViewQVX. The walk does not
    // stop at expectedClass, so a more general wrapper can result.
    for (const NS::Class* c = NS::classOf(object); c; c = c->superclass()) {
        if (std::strlen(c->name()) > 199)
            continue;
        const std::string name = std::string(c->name()) + "QVX";
        if (ZorvaObject wrapper = make(name.c_str())) {
            NSObjectSetHeldBy(wrapper, NS::retain(object));
            return wrapper;
        }
    }
    return nullptr;
}

ZorvaString NSStringZV(NS::id string)
{
    const CFIndex units = string ? CFStringGetLength(string) : 0;
    if (units < 1)
        return nullptr;
    // Up to six bytes of UTF-8 per unit, and the terminating zero.
    char fixed[601] = {};
    std::unique_ptr<char[]> allocated;
    char* buffer = fixed;
    CFIndex size = 600;
    if (units > 99) {
        // 100 units give a size of 600 in a buffer of 601 zeroed bytes.
        size = units * 6;
        allocated.reset(new (std::nothrow) char[static_cast<std::size_t>(size) + 1]());
        if (!allocated)
            return nullptr;
        buffer = allocated.get();
    }
    if (!CFStringGetCString(string, buffer, size, kZorvaEncodingUTF8))
        return nullptr;
    return ZorvaBuildUnicodeString(buffer, static_cast<std::int64_t>(std::strlen(buffer)),
                                   kZorvaEncodingUTF8);
}

NS::id NewNSString(ZorvaString string)
{
    // cfStringOf returns an owned string; the pool takes over that reference, so callers must
    // retain the result to keep it longer.
    return NS::autorelease(cfStringOf(string));
}

void RaiseNSExceptionQVX(const NS::Exception& exception)
{
    // Logged first, so a trace remains even when no host exception can be made below.
    NS::Log(QStringLiteral("A %1: %2, Info: %3\n")
                .arg(exception.name(), exception.reason(), exception.userInfoDescription()));
    using NewException = ZorvaObject (*)(const NS::Exception*);
    // Looked up by name on the exception class; without this method the function ends after the
    // log line.
    auto make =
        reinterpret_cast<NewException>(NS::Exception::exceptionClass().classMethod("NewNSExceptionQVX:"));
    ZorvaObject object = make ? make(&exception) : nullptr;
    if (!object)
        return;
    if (auto raise = raiseObject.get())
        raise(object);
    // Gives back the reference that came with the new exception object, after the raise has been
    // handed it.
    if (auto unlock = unlockObject.get())
        unlock(object);
}
