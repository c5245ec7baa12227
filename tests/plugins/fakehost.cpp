/*
 * Plays the Zorva runtime for plug-in tests and records what a plug-in does with it. loadPlugin
 * opens a library and returns its entry function, and FakeHost::resolve hands out the functions in
 * entryPoints by name. Those are plain functions without a host argument, so they share their
 * state through FakeHost::instance(). Classes, layouts, raised exceptions and requested names are
 * collected there for a test to inspect. Strings are counted by reference and freed at zero, with
 * liveStrings showing how many remain.
 */
#include "fakehost.h"
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>

namespace {
// A string laid out as plug-in code built for old frameworks reads it: word 1 storage (text at +1), word 3
// length, word 4 encoding; word 0 holds the reference count.
struct FakeString {
    ZorvaWord references;
    // Byte 0 is unused; the text starts at byte 1 and is followed by a zero.
    char* storage;
    ZorvaWord reserved;
    ZorvaWord byteLength;
    ZorvaWord encoding;
};
// This compares the sizes only; the order of the fields has to be kept by hand.
static_assert(sizeof(FakeString) == sizeof(ZorvaStringLayout));

FakeString* fake(ZorvaString string)
{
    return reinterpret_cast<FakeString*>(string);
}

// newInstance accepts these without registration. Any other unregistered name gives null, which
// lets a test reach a plug-in's fallback.
const std::set<std::string> builtInClasses = {"RuntimeException", "OutOfBoundsException",
                                              "OutOfMemoryException", "IllegalCastException"};

// byteLength counts bytes, so it is divided by the unit size: 6 bytes of UTF-16 are 3 units.
// Strings of unknown encoding are read as UTF-8.
QString decoded(FakeString* s)
{
    const char* bytes = s->storage + 1;
    const auto length = static_cast<qsizetype>(s->byteLength);
    switch (s->encoding) {
    case kZorvaEncodingUTF16:
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes), length / 2);
    case kZorvaEncodingUTF32:
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(bytes), length / 4);
    case kZorvaEncodingMacRoman: // the 8-bit encodings agree on the letters the tests use
    case kZorvaEncodingLatin1:
    case kZorvaEncodingWindowsLatin1:
        return QString::fromLatin1(bytes, length);
    default:
        return QString::fromUtf8(bytes, length);
    }
}

// UTF-16 comes out in the machine's byte order without a mark, two bytes per unit. Characters
// outside Latin-1 are lost in the 8-bit encodings.
std::string encoded(const QString& text, std::uint32_t code)
{
    switch (code) {
    case kZorvaEncodingUTF16:
        return std::string(reinterpret_cast<const char*>(text.utf16()),
                           static_cast<std::size_t>(text.size()) * 2);
    case kZorvaEncodingMacRoman:
    case kZorvaEncodingLatin1:
    case kZorvaEncodingWindowsLatin1:
        return text.toLatin1().toStdString();
    default:
        return text.toUtf8().toStdString();
    }
}

// Entry points.
double getVersion()
{
    return FakeHost::instance().version;
}
void registerVersion(std::int32_t layout)
{
    FakeHost::instance().registeredLayouts.push_back(layout);
}
// Keeps the plug-in's own record, not a copy, and writes into it, so the record must stay alive
// and writable.
void registerClass(ZorvaclassDefinition* record)
{
    FakeHost& host = FakeHost::instance();
    host.classes.push_back(record);
    record->dataOffset = kZorvaObjectHeaderSize;
    // In layout 9 the event table holds the two-word copies.
    const std::size_t words = record->layout == 9 ? kZorvaOldEventWords : 4;
    auto* events = reinterpret_cast<ZorvaWord*>(record->events);
    // Ids run on across classes, so no two events share one. For the second event the id lands in
    // word 5 with four-word rows and in word 3 with two-word rows. A null table is skipped
    // whatever its count.
    for (ZorvaWord i = 0; events && i < record->eventCount; ++i)
        events[i * words + 1] = host.nextEventId++;
}
// Registered classes are searched before the built-in ones. The plug-in's constructor is not
// called; the result is a bare FakeObject.
ZorvaObject newInstance(const char* className)
{
    FakeHost& host = FakeHost::instance();
    for (auto* record : host.classes)
        if (!std::strcmp(record->name, className))
            return host.newObject(className);
    return builtInClasses.count(className) ? host.newObject(className) : nullptr;
}
void lockObject(ZorvaObject object)
{
    ++FakeHost::instance().object(object)->references;
}
// Lowers the count but frees nothing, so a test can still read the object at zero.
void unlockObject(ZorvaObject object)
{
    --FakeHost::instance().object(object)->references;
}
void* getEventInstance(ZorvaObject object, ZorvaWord id)
{
    FakeHost& host = FakeHost::instance();
    // Noted before the search, so a test sees the id even when no handler matches.
    host.lastEventIdAsked = id;
    for (auto& entry : host.events)
        if (entry.object.load() == object && entry.id.load() == id)
            return reinterpret_cast<void*>(entry.handler.load());
    return nullptr;
}
// The text is copied, so the plug-in may release its string afterwards. messageSet tells an empty
// message from one that was never set; other property names are ignored.
void setPropString(ZorvaObject object, const char* name, ZorvaString value)
{
    if (!std::strcmp(name, "Message")) {
        FakeHost::instance().object(object)->message = FakeHost::text(value);
        FakeHost::instance().object(object)->messageSet = true;
    }
}
void setPropInteger(ZorvaObject object, const char* name, std::int32_t value)
{
    if (!std::strcmp(name, "ErrorNumber"))
        FakeHost::instance().object(object)->errorNumber = value;
}
// Takes a copy of the object's state, so properties set after the raise do not show in the list.
// Control returns to the plug-in as normal.
void raiseException(ZorvaObject object)
{
    FakeObject* o = FakeHost::instance().object(object);
    FakeHost::instance().raised.push_back({o->className, o->message, o->errorNumber});
}
std::uint32_t getEncoding(ZorvaString string)
{
    return FakeHost::encoding(string);
}
// Changes the label only and leaves the bytes alone, unlike convertString.
void setEncoding(ZorvaString string, std::uint32_t code)
{
    fake(string)->encoding = code;
}
void lockString(ZorvaString string)
{
    ++fake(string)->references;
}
// The last reference frees the storage first, while the struct still holds its address. The two
// need different calls because storage comes from calloc and the struct from new.
void unlockString(ZorvaString string)
{
    if (--fake(string)->references == 0) {
        std::free(fake(string)->storage);
        delete fake(string);
        --FakeHost::instance().liveStrings;
    }
}
// The length is explicit, so zero bytes inside the text are kept.
ZorvaString buildString(const void* bytes, std::uint32_t length)
{
    return FakeHost::makeString(std::string(static_cast<const char*>(bytes), length), kZorvaEncodingUnknown);
}
ZorvaString buildStringWithEncoding(const void* bytes, std::uint32_t length, std::uint32_t code)
{
    return FakeHost::makeString(std::string(static_cast<const char*>(bytes), length), code);
}
// Returns a new string even when nothing changes, so the caller has one more reference to release
// and the input is untouched. For example, a one-byte Latin-1 "ä" becomes two bytes in UTF-8.
ZorvaString convertString(ZorvaString string, std::uint32_t code)
{
    // The same encoding keeps the bytes as they are, byte-order marks included.
    if (fake(string)->encoding == code)
        return FakeHost::makeString(std::string(fake(string)->storage + 1, fake(string)->byteLength), code);
    return FakeHost::makeString(encoded(decoded(fake(string)), code), code);
}
// Points into the string's own storage, so it is valid only while the string lives.
const char* getCString(ZorvaString string)
{
    return fake(string)->storage + 1;
}
// Counts bytes, not characters; a null string has length 0.
std::int32_t lenB(ZorvaString string)
{
    return string ? static_cast<std::int32_t>(fake(string)->byteLength) : 0;
}
// The declaration is compared character by character, spaces included.
void* loadGlobalMethod(const char*, const char* declaration)
{
    return !std::strcmp(declaration, "LenB( s as string ) as integer") ? reinterpret_cast<void*>(lenB)
                                                                       : nullptr;
}
bool getStringData(ZorvaString string, std::uint32_t code, ZorvaStringData* data)
{
    ZorvaString converted = convertString(string, code);
    data->text = fake(converted)->storage + 1;
    data->byteLength = fake(converted)->byteLength;
    // data->text points into the converted copy, so its reference is kept here until
    // disposeStringData releases it.
    data->hostWords[0] = reinterpret_cast<ZorvaWord>(converted);
    return true;
}
void disposeStringData(ZorvaStringData* data)
{
    unlockString(reinterpret_cast<ZorvaString>(data->hostWords[0]));
}
ZorvaArray arrayCreate(std::int32_t elementType, std::int32_t upperBound)
{
    auto* array = new FakeArray;
    array->elementType = elementType;
    // The bound is the last index, so -1 gives no items and 2 gives three.
    array->items.resize(static_cast<std::size_t>(upperBound + 1));
    return reinterpret_cast<ZorvaArray>(array);
}
// Later items move up by one. The array takes its own reference, so the caller still has to
// release the one it holds; null is stored as it is. The index must lie between 0 and the current
// size.
void arrayInsert(ZorvaArray array, std::int32_t index, void* value)
{
    auto& items = reinterpret_cast<FakeArray*>(array)->items;
    auto string = static_cast<ZorvaString>(value);
    if (string)
        lockString(string);
    items.insert(items.begin() + index, string);
}
ZorvaArrayInsertFunc insertProc(ZorvaArray)
{
    return arrayInsert;
}

// The void pointers carry no signature, so each function must match the type a plug-in casts it
// to. A name that is not listed resolves to null.
const std::map<std::string, void*> entryPoints = {
    {"ZorvaGetZVVersion", reinterpret_cast<void*>(getVersion)},
    {"RegisterPluginVersion", reinterpret_cast<void*>(registerVersion)},
    {"PluginRegisterClass", reinterpret_cast<void*>(registerClass)},
    {"PluginNewInstance", reinterpret_cast<void*>(newInstance)},
    {"ZorvaLockObject", reinterpret_cast<void*>(lockObject)},
    {"ZorvaUnlockObject", reinterpret_cast<void*>(unlockObject)},
    {"ZorvaLockString", reinterpret_cast<void*>(lockString)},
    {"ZorvaUnlockString", reinterpret_cast<void*>(unlockString)},
    {"GetEventInstance", reinterpret_cast<void*>(getEventInstance)},
    {"ZorvaSetPropValueString", reinterpret_cast<void*>(setPropString)},
    {"ZorvaSetPropValueInteger", reinterpret_cast<void*>(setPropInteger)},
    {"ZorvaSetPropValueInt", reinterpret_cast<void*>(setPropInteger)},
    {"RuntimeRaiseException", reinterpret_cast<void*>(raiseException)},
    {"ZorvaGetStringEncoding", reinterpret_cast<void*>(getEncoding)},
    {"ZorvaSetStringEncoding", reinterpret_cast<void*>(setEncoding)},
    {"ZorvaBuildString", reinterpret_cast<void*>(buildString)},
    {"ZorvaBuildStringWithEncoding", reinterpret_cast<void*>(buildStringWithEncoding)},
    {"ZorvaConvertString", reinterpret_cast<void*>(convertString)},
    {"PluginGetStringData", reinterpret_cast<void*>(getStringData)},
    {"PluginDisposeStringData", reinterpret_cast<void*>(disposeStringData)},
    {"StringGetCString", reinterpret_cast<void*>(getCString)},
    {"ZorvaLoadGlobalMethod", reinterpret_cast<void*>(loadGlobalMethod)},
    {"RuntimeArrayCreateSingleDimBoundedArray", reinterpret_cast<void*>(arrayCreate)},
    {"PluginStringArrayInsertProc", reinterpret_cast<void*>(insertProc)},
};
} // namespace

FakeHost& FakeHost::instance()
{
    static FakeHost host;
    return host;
}

void* FakeHost::resolve(const char* name)
{
    FakeHost& host = instance();
    // Recorded before the answer, so names that were refused are listed too.
    host.asked.push_back(name);
    // Names in missing are refused although the table has them, which imitates a host without that
    // function.
    if (host.missing.count(name))
        return nullptr;
    const auto found = entryPoints.find(name);
    return found == entryPoints.end() ? nullptr : found->second;
}

// An object has one slot, so a second call for it replaces both the id and the handler. When all
// slots belong to other objects the program aborts.
void FakeHost::setEventHandler(ZorvaObject object, ZorvaWord eventId, EventHandler handler)
{
    for (auto& entry : events)
        if (!entry.object.load() || entry.object.load() == object) {
            entry.id = eventId;
            entry.handler = handler;
            // Written last, so a lookup that matches a newly taken slot finds its id and handler
            // already in place.
            entry.object = object;
            return;
        }
    std::abort();
}

ZorvaObject FakeHost::newObject(const std::string& className)
{
    auto* object = new FakeObject;
    object->className = className;
    return reinterpret_cast<ZorvaObject>(object);
}

std::string FakeHost::text(ZorvaString string)
{
    return string ? std::string(fake(string)->storage + 1, fake(string)->byteLength) : std::string("<none>");
}

std::uint32_t FakeHost::encoding(ZorvaString string)
{
    return static_cast<std::uint32_t>(fake(string)->encoding);
}

// The result starts with one reference, owned by the caller. The two extra bytes are the unused
// first one and the final zero: "abc" takes 5 bytes, with the text in 1 to 3 and the zero in 4.
ZorvaString FakeHost::makeString(const std::string& bytes, std::uint32_t encoding)
{
    auto* string =
        new FakeString{1, static_cast<char*>(std::calloc(bytes.size() + 2, 1)), 0, bytes.size(), encoding};
    std::memcpy(string->storage + 1, bytes.data(), bytes.size());
    ++instance().liveStrings;
    return reinterpret_cast<ZorvaString>(string);
}

void FakeHost::release(ZorvaString string)
{
    unlockString(string);
}

ZorvaPluginMainFunc loadPlugin(const char* name)
{
    // The plug-in folder sits beside the program: <build>/bin/kalupter -> <build>/lib/kalupter/plugins.
    std::string path = KALUPTER_BINARY;
    path = path.substr(0, path.rfind("/bin/")) + "/lib/kalupter/plugins/" + name;
    // RTLD_NOW makes an unresolved function fail here and not at its first call. RTLD_LOCAL keeps
    // the libraries' symbols apart, as they export the same entry name. The handle is not closed,
    // so the returned function stays valid.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        std::abort();
    }
    auto entry = reinterpret_cast<ZorvaPluginMainFunc>(::dlsym(handle, "ZorvaPluginMain"));
    if (!entry)
        std::abort();
    return entry;
}
