// The host's own Core Foundation classes: the instance data plug-ins rely on, the references the objects
// hold, and the members programs read values through.
#include "framework/builtins_cf.h"
#include "framework/pluginhost.h"
#include "platform/sys/corefoundation.h"
#include "platform/sys/syshandles.h"
#include <gtest/gtest.h>

namespace {

PluginHost& host()
{
    return PluginHost::instance();
}

// The instance data starts right after the object header, so the pointer aims into the live
// object: writes through it change the object, and it is valid only until the object's last
// release.
BuiltinsCF::Data* data(ZorvaObject object)
{
    return reinterpret_cast<BuiltinsCF::Data*>(Sys::objectData(object) + kZorvaObjectHeaderSize);
}

TEST(BuiltinsCF, ANewObjectIsEmptyAndTaggedAndGivesBackWhatItHolds)
{
    // All three classes go through the CFObjectQVX members below, so the two derived ones must
    // keep the same data layout; even the array class is handed a string.
    for (const char16_t* name : {u"CFObjectQVX", u"CFStringQVX", u"CFArrayQVX"}) {
        const QString className = QString::fromUtf16(name);
        SCOPED_TRACE(className.toStdString());
        ZorvaObject object = host().newInstance(className);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(data(object)->tag, 0x5A564346u);
        EXPECT_EQ(data(object)->handle, 0u);
        // With a zero handle there is no value to ask, and the type reads as 0.
        EXPECT_EQ(host().propertyInteger(object, u"Type"), 0);

        const CFStringRef string = Sys::cfString("held");
        host().Method<void(ZorvaObject, std::int32_t)>("CFObjectQVX.Handle.Set")(object,
                                                                                 std::int32_t(string));
        host().Method<void(ZorvaObject)>("CFObjectQVX.RetainObject")(object);
        // One reference from the creation plus one from RetainObject: setting the handle must not
        // add a third.
        EXPECT_EQ(CFGetRetainCount(string), 2);
        EXPECT_EQ(host().propertyInteger(object, u"Type"), std::int32_t(CFStringGetTypeID()));
        Sys::release(object);
        EXPECT_EQ(CFGetRetainCount(string), 1) << "the object gave back its retain";
        CFRelease(string);
    }
}

TEST(BuiltinsCF, StringsAndArraysReadTheirValues)
{
    host(); // the host's own built-ins keep objects of their own for the whole run
    const std::size_t start = Sys::liveHandles();
    const CFStringRef text = Sys::cfString(QString::fromUtf8("Ärger – Straße"));
    const CFTypeRef values[] = {text, kCFBooleanTrue};
    const CFArrayRef array = CFArrayCreate(nullptr, values, 2, nullptr);
    CFRelease(text);
    ZorvaObject object = host().newInstance(u"CFArrayQVX");
    // Written past the setter and without a retain, so the release of the object below also gives
    // up the array.
    data(object)->handle = array; // the object takes the creation reference over

    EXPECT_EQ(host().Method<std::int32_t(ZorvaObject)>("CFArrayQVX.Count.Get")(object), 2);
    auto item = host().Method<ZorvaObject(ZorvaObject, std::int32_t)>(
        "CFArrayQVX.Item(index as integer) as CFObjectQVX");
    ZorvaObject first = item(object, 0);
    ZorvaObject second = item(object, 1);
    // Two values make 0 and 1 the valid indexes; one past the end and a negative one give null,
    // which needs no release.
    EXPECT_EQ(item(object, 2), nullptr);
    EXPECT_EQ(item(object, -1), nullptr);
    ASSERT_TRUE(first && second);
    // The wrapper's class follows the value's type: the string gets its own class, the boolean
    // falls back to the base class.
    EXPECT_EQ(static_cast<const PluginClass*>(Sys::classOf(first))->name, "CFStringQVX");
    EXPECT_EQ(static_cast<const PluginClass*>(Sys::classOf(second))->name, "CFObjectQVX");
    ZorvaString str = host().Method<ZorvaString(ZorvaObject)>("CFStringQVX.str.Get")(first);
    EXPECT_EQ(PluginHost::text(str), QString::fromUtf8("Ärger – Straße"));
    EXPECT_EQ(host().Method<std::int32_t()>("CoreFoundationGlobalsQVX.kCFStringQVXTypeID as integer")(),
              host().propertyInteger(first, u"Type"));

    Sys::release(str);
    // The array object goes before its first item is read again, so the text can only come from
    // what the item holds.
    Sys::release(object);
    str = host().Method<ZorvaString(ZorvaObject)>("CFStringQVX.str.Get")(first);
    // Counted in UTF-16 units: 5 + 3 + 6 = 14, where the UTF-8 bytes would be 18.
    EXPECT_EQ(PluginHost::text(str).size(), 14) << "the item keeps its own retain";
    Sys::release(str);
    Sys::release(first);
    Sys::release(second);
    EXPECT_EQ(Sys::liveHandles(), start);
}

} // namespace
