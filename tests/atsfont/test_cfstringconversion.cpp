// Framework strings to CFStrings and back through the program's host, in every encoding a string can carry.
#include "atsfontfixture.h"
#include "plugins/support/cfstringconversion.h"
#include "plugins/support/hostlink.h"

namespace {
using namespace AtsFontFixture;
using namespace Qt::StringLiterals;

class CFStringConversion : public ::testing::Test {
protected:
    // The conversions reach the host through HostLink, so it gets the host's resolver and version
    // before each test.
    void SetUp() override
    {
        HostLink::start(&PluginHost::resolve);
        HostLink::setFrameworkVersion(PluginHost::kVersion);
    }
};

TEST_F(CFStringConversion, EveryEncodingReachesTheSameText)
{
    // The text mixes characters of one, two, three and four UTF-8 bytes. The last one is a
    // surrogate pair in UTF-16, so the text has 12 units, which are 24 bytes in the UTF-16 case
    // below.
    const QString text = u"Grüße, 東京 \U0001F600"_s;
    const QByteArray utf8 = text.toUtf8();
    // The same é is byte 8E in MacRoman and E9 in Latin-1, so a wrongly chosen encoding shows up
    // as a different letter.
    const struct {
        QByteArray bytes;
        std::uint32_t encoding;
        QString expected;
    } cases[] = {
        {utf8, kZorvaEncodingUTF8, text},
        {QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2), kZorvaEncodingUTF16, text},
        {QByteArray("Caf\x8E"), kZorvaEncodingUnknown, u"Café"_s}, // raw bytes read as MacRoman
        {QByteArray("Caf\x8E"), kZorvaEncodingMacRoman, u"Café"_s},
        {QByteArray("Caf\xE9"), kZorvaEncodingLatin1, u"Café"_s},
        {QByteArray("plain"), kZorvaEncodingASCII, u"plain"_s},
    };
    for (const auto& c : cases) {
        ZorvaString string = Sys::newString(c.bytes.constData(), std::size_t(c.bytes.size()), c.encoding);
        const CFStringRef cf = ZVString2CFString(string);
        EXPECT_EQ(Sys::qString(cf), c.expected) << c.encoding;
        ZorvaString back = CFString2ZVString(cf);
        EXPECT_EQ(PluginHost::text(back), c.expected) << c.encoding;
        // Both conversions hand over a result that the caller must release, each with the function
        // of its own kind.
        Sys::release(back);
        CFRelease(cf);
        Sys::release(string);
    }
    EXPECT_EQ(ZVString2CFString(nullptr), 0u);
    EXPECT_EQ(CFString2ZVString(0), nullptr);
}

TEST_F(CFStringConversion, LongAndEmptyTextsAcrossTheFixedBuffer)
{
    // 99 units fit the buffer on the stack, 100 take an allocated one; six bytes per unit always suffice.
    for (const int units : {1, 99, 100, 5000}) {
        // U+6771 takes three bytes in UTF-8, so 100 units need 300 bytes, half of the 600 that six
        // per unit allow.
        const QString text(units, QChar(0x6771));
        const CFStringRef cf = Sys::cfString(text);
        ZorvaString back = CFString2ZVString(cf);
        EXPECT_EQ(PluginHost::text(back), text) << units;
        Sys::release(back);
        CFRelease(cf);
    }
    const CFStringRef empty = Sys::cfString(QString());
    // An empty text comes back as a null string, the same result as for no CFString at all.
    EXPECT_EQ(CFString2ZVString(empty), nullptr);
    CFRelease(empty);
}
} // namespace
