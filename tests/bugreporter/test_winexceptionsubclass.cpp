// The program's subclass of the structured-exception class: declared at start-up, its object reads the inert
// values and its GotException handler (which would replace the process) never runs.
#include "framework/pluginhost.h"
#include "platform/sys/syshandles.h"
#include <gtest/gtest.h>

namespace {

TEST(WinExceptionSubclass, AnObjectReadsTheInertValuesAndRaisesNothing)
{
    PluginHost& host = PluginHost::instance();
    const PluginClass* subclass = host.findClass(u"MyWinExceptionQVX");
    ASSERT_NE(subclass, nullptr) << "the WinException library is loaded and the subclass declared";
    ASSERT_NE(subclass->super, nullptr);
    EXPECT_EQ(subclass->super->name, QStringLiteral("WinExceptionQVX"));
    ASSERT_EQ(subclass->super->events.size(), 1u);

    ZorvaObject object = host.newInstance(subclass);
    ASSERT_NE(object, nullptr);
    // The handler is there for the event: it is only never called.
    EXPECT_NE(PluginHost::eventInstance(object, subclass->super->events[0].id), nullptr);

    EXPECT_EQ(host.propertyInteger(object, u"ExceptionCode"), 0);
    EXPECT_EQ(host.propertyText(object, u"ExceptionName"), QString());
    EXPECT_EQ(host.propertyInteger(object, u"ExceptionFlags"), 0);
    const auto nonContinuable =
        host.Method<bool(ZorvaObject)>(QStringLiteral("WinExceptionQVX.ExceptionIsNonContinuable.Get"));
    ASSERT_TRUE(nonContinuable);
    EXPECT_FALSE(nonContinuable(object));
    EXPECT_EQ(host.propertyInteger(object, u"ExceptionAddress"), 0);

    const auto close = host.Method<void(ZorvaObject)>(QStringLiteral("WinExceptionQVX.Close"));
    ASSERT_TRUE(close);
    close(object);
    Sys::release(object);
    // Had GotException run, the process would have been replaced by the reporter before this line.
    SUCCEED();
}

} // namespace
