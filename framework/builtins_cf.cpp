#include "framework/builtins_cf.h"
#include "framework/pluginhost.h"
#include "platform/sys/axapi.h"
#include "platform/sys/corefoundation.h"
#include "platform/sys/syshandles.h"
#include <cstring>

namespace BuiltinsCF {
namespace {

static_assert(sizeof(Data) == 12);

Data* dataOf(ZorvaObject object)
{
    // CFObjectQVX is a root class: its data sits right after the object header in every subclass.
    return object && Sys::kindOf(object) == Sys::Kind::Object
               ? reinterpret_cast<Data*>(Sys::objectData(object) + kZorvaObjectHeaderSize)
               : nullptr;
}

void construct(ZorvaObject object)
{
    if (Data* data = dataOf(object)) {
        data->handle = 0;
        data->lastError = 0;
        data->tag = kTag;
    }
}

void destruct(ZorvaObject object)
{
    if (Data* data = dataOf(object)) {
        const CFTypeRef held = data->handle;
        data->handle = 0;
        CFRelease(held);
    }
}

std::int32_t getHandle(ZorvaObject object, ZorvaWord)
{
    const Data* data = dataOf(object);
    return data ? static_cast<std::int32_t>(data->handle) : 0;
}

// Takes the reference over as it stands: whoever sets a handle retains it (RetainObject) when another
// object also releases it.
void setHandle(ZorvaObject object, ZorvaWord, std::int32_t handle)
{
    if (Data* data = dataOf(object))
        data->handle = static_cast<std::uint32_t>(handle);
}

std::int32_t getLastError(ZorvaObject object, ZorvaWord)
{
    const Data* data = dataOf(object);
    return data ? data->lastError : 0;
}

void setLastError(ZorvaObject object, ZorvaWord, std::int32_t value)
{
    if (Data* data = dataOf(object))
        data->lastError = value;
}

std::int32_t getType(ZorvaObject object, ZorvaWord)
{
    const Data* data = dataOf(object);
    return data ? static_cast<std::int32_t>(CFGetTypeID(data->handle)) : 0;
}

void retainObject(ZorvaObject object)
{
    if (const Data* data = dataOf(object))
        CFRetain(data->handle);
}

ZorvaString getStr(ZorvaObject object, ZorvaWord)
{
    const Data* data = dataOf(object);
    try {
        return PluginHost::newString(data ? Sys::qString(data->handle) : QString());
    } catch (...) {
        return nullptr;
    }
}

std::int32_t getCount(ZorvaObject object, ZorvaWord)
{
    const Data* data = dataOf(object);
    return data ? static_cast<std::int32_t>(CFArrayGetCount(data->handle)) : 0;
}

// A value of an array as the object of its kind, holding its own retain; nil outside the array.
ZorvaObject item(ZorvaObject object, std::int32_t index)
{
    const Data* data = dataOf(object);
    const CFTypeRef value = data ? CFArrayGetValueAtIndex(data->handle, index) : 0;
    if (!value)
        return nullptr;
    const CFTypeID type = CFGetTypeID(value);
    const char* className = type == CFStringGetTypeID()      ? "CFStringQVX"
                            : type == CFArrayGetTypeID()     ? "CFArrayQVX"
                            : type == AXUIElementGetTypeID() ? "AXUIElementQVX"
                            : type == AXValueGetTypeID()     ? "AXValueQVX"
                                                             : "CFObjectQVX";
    try {
        PluginHost& host = PluginHost::instance();
        ZorvaObject wrapped = host.newInstance(host.findClass(QLatin1StringView(className)));
        if (!wrapped)
            wrapped = host.newInstance(host.findClass(QLatin1StringView("CFObjectQVX")));
        Data* target = dataOf(wrapped);
        if (!target)
            return nullptr;
        target->handle = CFRetain(value);
        return wrapped;
    } catch (...) {
        return nullptr;
    }
}

std::int32_t stringTypeId()
{
    return static_cast<std::int32_t>(CFStringGetTypeID());
}

void* fn(auto function)
{
    return reinterpret_cast<void*>(function);
}

constexpr ZorvaWord kFlags = 6;

Zorvaproperty objectProperties[] = {
    {0, "Handle", "Integer", kFlags, fn(getHandle), fn(setHandle), 0, {}},
    {0, "Lasterror", "Integer", kFlags, fn(getLastError), fn(setLastError), 0, {}},
    {0, "Type", "Integer", kFlags, fn(getType), nullptr, 0, {}},
};
Zorvamethod objectMethods[] = {
    {fn(retainObject), nullptr, "RetainObject", 4, {}},
};
Zorvaproperty stringProperties[] = {
    {0, "str", "String", kFlags, fn(getStr), nullptr, 0, {}},
};
Zorvaproperty arrayProperties[] = {
    {0, "Count", "Integer", kFlags, fn(getCount), nullptr, 0, {}},
};
Zorvamethod arrayMethods[] = {
    {fn(item), nullptr, "Item(index as integer) as CFObjectQVX", 4, {}},
};
Zorvamethod globalMethods[] = {
    {fn(stringTypeId), nullptr, "kCFStringQVXTypeID as integer", 4, {}},
};

ZorvaclassDefinition classRecord(const char* name, const char* super)
{
    ZorvaclassDefinition record{};
    record.layout = 13;
    record.name = name;
    record.superName = super;
    record.flags = 4;
    return record;
}

ZorvaclassDefinition objectClass()
{
    ZorvaclassDefinition record = classRecord("CFObjectQVX", nullptr);
    record.dataSize = sizeof(Data);
    record.constructor = &construct;
    record.destructor = &destruct;
    record.properties = objectProperties;
    record.propertyCount = std::size(objectProperties);
    record.methods = objectMethods;
    record.methodCount = std::size(objectMethods);
    return record;
}

ZorvaclassDefinition stringClass()
{
    ZorvaclassDefinition record = classRecord("CFStringQVX", "CFObjectQVX");
    record.properties = stringProperties;
    record.propertyCount = std::size(stringProperties);
    return record;
}

ZorvaclassDefinition arrayClass()
{
    ZorvaclassDefinition record = classRecord("CFArrayQVX", "CFObjectQVX");
    record.properties = arrayProperties;
    record.propertyCount = std::size(arrayProperties);
    record.methods = arrayMethods;
    record.methodCount = std::size(arrayMethods);
    return record;
}

ZorvaclassDefinition classes[] = {objectClass(), stringClass(), arrayClass()};

ZorvamoduleDefinition globals = {13,
                                 "CoreFoundationGlobalsQVX",
                                 globalMethods,
                                 std::size(globalMethods),
                                 nullptr,
                                 0,
                                 nullptr,
                                 0,
                                 nullptr,
                                 0,
                                 nullptr,
                                 0,
                                 {}};

} // namespace

void registerClasses(PluginHost& host)
{
    for (ZorvaclassDefinition& record : classes)
        host.registerClass(&record);
    host.registerModule(&globals);
}

} // namespace BuiltinsCF
