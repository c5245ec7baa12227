// The host hands plug-ins the text of one of its strings as a CFString.
#include "framework/pluginhost.h"
#include "platform/sys/corefoundation.h"
#include "platform/sys/syshandles.h"
#include <gtest/gtest.h>

namespace {

using GetCFString = std::uint32_t (*)(ZorvaString, std::int32_t);

// The resolver gives back an address without a type, so the signature has to be stated here; an
// unknown name would give null, which the first test asserts before it calls.
GetCFString entry()
{
    return reinterpret_cast<GetCFString>(PluginHost::resolve("ZorvaGetStringCFString"));
}

TEST(HostCFString, GivesTheTextInEveryEncodingAsANewString)
{
    ASSERT_NE(entry(), nullptr);
    struct Case {
        QByteArray bytes;
        std::uint32_t encoding;
        QString text;
    };
    const Case cases[] = {
        {QByteArray("\xC3\x84rger \xE2\x80\x93 Stra\xC3\x9F"
                    "e"),
         kZorvaEncodingUTF8, QString::fromUtf8("Ärger – Straße")},
        {QByteArray("caf\x8E"), kZorvaEncodingUnknown,
         QString::fromUtf8("café")}, // raw bytes read as MacRoman
        {QByteArray("caf\xE9"), kZorvaEncodingLatin1, QString::fromUtf8("café")},
        {QByteArray(), kZorvaEncodingUTF8, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ZorvaString string =
            Sys::newString(c.bytes.constData(), static_cast<std::size_t>(c.bytes.size()), c.encoding);
        const std::uint32_t cf = entry()(string, 0);
        ASSERT_NE(cf, 0u);
        EXPECT_EQ(CFGetTypeID(cf), CFStringGetTypeID());
        // A count of one means that the caller holds the sole reference and owes the one CFRelease
        // below; the source string keeps its own reference and is released separately.
        EXPECT_EQ(CFGetRetainCount(cf), 1);
        EXPECT_EQ(Sys::qString(cf), c.text);
        CFRelease(cf);
        Sys::release(string);
    }
}

TEST(HostCFString, NoStringGivesNone)
{
    EXPECT_EQ(entry()(nullptr, 0), 0u);
    ZorvaArray array = Sys::newArray(kZorvaArrayOfStrings, -1);
    // The array is a live handle of another kind, so it takes a check of the kind, not just of
    // null, to answer 0 here.
    EXPECT_EQ(entry()(reinterpret_cast<ZorvaString>(array), 0), 0u);
    Sys::release(array);
}

} // namespace
