/*
 * Drives the plug-in host against small probe libraries and checks what it registers, binds,
 * raises and logs, then tests the declaration parser and the handle table by themselves. A typical
 * path sets the reported version, copies the probes into a temporary folder, loads it, declares
 * program subclasses, freezes the host and then calls members or fires events. The host is a
 * single shared instance, so the fixture resets it around each test, and a loop over versions
 * resets it again before the next load. Some tests compare the number of live handles before and
 * after, which makes releasing part of what they check.
 */
#include "framework/pluginhost.h"
#include "platform/sys/objecttable.h"
#include "platform/sys/syshandles.h"
#include "testdoubles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// A fresh host and a recording log for each test; the probe libraries are copied into a folder of their own.
class PluginHostTest : public ::testing::Test {
protected:
    // The log is handed over to SystemLog, and log_ stays behind as a plain pointer to it; it is
    // valid until TearDown installs null in its place.
    void SetUp() override
    {
        auto log = std::make_unique<RecordingSystemLog>();
        log_ = log.get();
        SystemLog::install(std::move(log));
        host().resetForTesting();
    }
    void TearDown() override
    {
        host().resetForTesting();
        SystemLog::install(nullptr);
    }
    static PluginHost& host() { return PluginHost::instance(); }

    // QFile::copy does not overwrite, so a name given twice, or a second call with the same name
    // in one test, fails the expectation.
    QString folderWith(const QStringList& names)
    {
        for (const QString& name : names) {
            const QString file = "QVX_"_L1 + name + "_Plugin.so"_L1;
            EXPECT_TRUE(QFile::copy(KALUPTER_PROBE_PLUGINS "/"_L1 + file, dir_.filePath(file)))
                << name.toStdString();
        }
        return dir_.path();
    }
    int logged(const QString& part) const
    {
        int count = 0;
        for (const QString& line : log_->lines)
            count += line.contains(part) ? 1 : 0;
        return count;
    }

    RecordingSystemLog* log_ = nullptr;
    QTemporaryDir dir_;
};

TEST_F(PluginHostTest, ResolverKnowsEveryEntryPointByItsExactName)
{
    const QStringList later = {};
    const QStringList names = PluginHost::entryPointNames();
    EXPECT_EQ(names.size(), 38);
    for (const QString& name : names) {
        const bool available = PluginHost::resolve(name.toUtf8().constData()) != nullptr;
        EXPECT_EQ(available, !later.contains(name)) << name.toStdString();
    }
    // Exact spelling: another case or a trailing blank is no entry point.
    EXPECT_EQ(PluginHost::resolve("zorvagetzvversion"), nullptr);
    EXPECT_EQ(PluginHost::resolve("GetEventInstance "), nullptr);
    EXPECT_EQ(PluginHost::resolve(nullptr), nullptr);
    auto load = reinterpret_cast<ZorvaLoadGlobalMethodFunc>(PluginHost::resolve("ZorvaLoadGlobalMethod"));
    auto lenB = reinterpret_cast<LenBFunc>(load(nullptr, "LenB( s as string ) as integer"));
    ASSERT_NE(lenB, nullptr);
    ZorvaString s = PluginHost::newString(u"Größe"_s);
    // LenB counts bytes, not characters: in UTF-8 the five letters take 1 + 1 + 2 + 2 + 1 = 7.
    EXPECT_EQ(lenB(s), 7);
    Sys::release(s);
}

// A plug-in tests the class of an object it is handed by the host's class reference.
TEST_F(PluginHostTest, ObjectTypeAndIsaFollowTheClassChain)
{
    // Both functions deal in class references: pluginObjectType gives one for a name, or null for
    // an unknown or missing name, and RuntimeObjectIsa takes it back to test an object.
    auto objectType = reinterpret_cast<PluginObjectTypeFunc>(PluginHost::resolve("pluginObjectType"));
    auto isa = reinterpret_cast<RuntimeObjectIsaFunc>(PluginHost::resolve("RuntimeObjectIsa"));
    ASSERT_TRUE(objectType && isa);
    void* runtime = objectType("RuntimeException");
    void* outOfBounds = objectType("OutOfBoundsException");
    ASSERT_TRUE(runtime && outOfBounds);
    EXPECT_EQ(objectType("NoSuchClassQVX"), nullptr);
    EXPECT_EQ(objectType(nullptr), nullptr);

    ZorvaObject object = PluginHost::instance().newInstance(u"OutOfBoundsException");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(isa(object, outOfBounds));
    EXPECT_TRUE(isa(object, runtime)) << "a subclass is a kind of its superclass";
    ZorvaObject base = PluginHost::instance().newInstance(u"RuntimeException");
    EXPECT_FALSE(isa(base, outOfBounds));
    // Nil, a string handle and a made-up class reference are never of a class.
    ZorvaString text = PluginHost::newString(u"x"_s);
    EXPECT_FALSE(isa(nullptr, runtime));
    EXPECT_FALSE(isa(reinterpret_cast<ZorvaObject>(text), runtime));
    int notAClass = 0;
    EXPECT_FALSE(isa(object, &notAClass));
    Sys::release(text);
    Sys::release(base);
    Sys::release(object);
}

TEST_F(PluginHostTest, PluginFolderIsBesideTheExecutablesPrefix)
{
    // The path is worked out from the one given: the program's name and its bin folder are
    // dropped, and lib/kalupter/plugins is put under what remains.
    EXPECT_EQ(PluginHost::pluginFolderFor("/opt/kal/bin/kalupter"_L1), "/opt/kal/lib/kalupter/plugins"_L1);
    // The test program lives in <build>/bin like the program, so its folder is the build's plug-in folder.
    EXPECT_TRUE(PluginHost::pluginFolder().endsWith("/lib/kalupter/plugins"_L1));
}

TEST_F(PluginHostTest, LayoutFollowsTheReportedVersion)
{
    // The pairs sit on both sides of the limits: 2013.039 still gives 12 while 2013.04 gives 13,
    // and 2012.999 gives 10 while 2013.0 gives 11. Version 0 stands for no override and gives the
    // highest of these layouts.
    const struct {
        double version;
        int layout;
    } cases[] = {{2013.04, 13},  {2013.039, 12}, {2013.03, 12}, {2013.0, 11},
                 {2012.999, 10}, {2011.4, 9},    {0, 13}};
    const QString folder = folderWith({"Probe"});
    for (const auto& c : cases) {
        host().resetForTesting();
        host().setReportedVersionForTesting(c.version);
        ASSERT_EQ(host().loadFolder(folder), 1) << c.version;
        ASSERT_EQ(host().libraries().size(), 1u);
        EXPECT_EQ(host().libraries().front().layout, c.layout) << c.version;
        const PluginClass* probe = host().findClass(u"ProbeQVX");
        ASSERT_NE(probe, nullptr) << c.version;
        EXPECT_EQ(probe->layout, c.layout);
        // Every layout gives the same members, read at the strides of that layout.
        auto add = host().Method<std::int32_t(ZorvaObject, std::int32_t, std::int32_t)>(
            "ProbeQVX.Add(a as integer, b as Integer = 2) as integer"_L1);
        auto layoutOf = host().Method<std::int32_t()>("ProbeQVX.Layout as integer"_L1);
        ASSERT_TRUE(add && layoutOf) << c.version;
        EXPECT_EQ(layoutOf(), c.layout);
        ZorvaObject object = host().newInstance(u"ProbeQVX");
        EXPECT_EQ(add(object, 1, 2), 43);
        Sys::release(object);
        // The host gives the constant as the text that was declared, hexadecimal prefix included,
        // and leaves the reading to the caller.
        EXPECT_EQ(host().constant(u"ProbeQVX", u"kProbeMask"), "&hC0000005"_L1);
    }
}

// A get/set pair whose declaration has parameters: its setter takes them, then the value, in every layout,
// for instance and shared members alike.
TEST_F(PluginHostTest, SetterOfAPairTakesTheGettersParametersThenTheValue)
{
    const QString folder = folderWith({"Probe"});
    for (const double version : {PluginHost::kVersion, 2011.4}) {
        host().resetForTesting();
        host().setReportedVersionForTesting(version);
        ASSERT_EQ(host().loadFolder(folder), 1) << version;
        auto slot = host().Method<std::int32_t(ZorvaObject, std::int32_t)>(
            "ProbeQVX.Slot(index as integer) as integer"_L1);
        auto setSlot = host().Method<void(ZorvaObject, std::int32_t, std::int32_t)>(
            "ProbeQVX.Slot(index as integer) as integer.Set"_L1);
        auto limit = host().Method<double(std::int32_t)>("ProbeQVX.Limit(kind as integer) as double"_L1);
        auto setLimit =
            host().Method<void(std::int32_t, double)>("ProbeQVX.Limit(kind as integer) as double.Set"_L1);
        ASSERT_TRUE(slot && setSlot && limit && setLimit) << version;

        ZorvaObject object = host().newInstance(u"ProbeQVX");
        // The indexes and values differ, and two slots are in use, so a setter that swapped its
        // arguments or ignored the index would be seen.
        setSlot(object, 2, 7);
        setSlot(object, 1, -5);
        EXPECT_EQ(slot(object, 2), 7);
        EXPECT_EQ(slot(object, 1), -5);
        setLimit(3, 2.25);
        EXPECT_EQ(limit(3), 2.25);
        Sys::release(object);

        // The value alone, or the value before the parameter, is not the setter's signature.
        EXPECT_FALSE((host().Method<void(ZorvaObject, std::int32_t)>(
            "ProbeQVX.Slot(index as integer) as integer.Set"_L1)));
        EXPECT_FALSE(
            (host().Method<void(double, std::int32_t)>("ProbeQVX.Limit(kind as integer) as double.Set"_L1)));
    }
}

TEST_F(PluginHostTest, InstanceDataIsRoundedAndLaidOutBaseFirst)
{
    // Sizes go up to the next multiple of 16: 1 becomes 16, 20 becomes 32, 100 becomes 112, while
    // 0 and 16 stay.
    const struct {
        ZorvaWord size;
        ZorvaWord rounded;
    } cases[] = {{0, 0}, {1, 16}, {20, 32}, {100, 112}, {16, 16}};
    // Both vectors reach their full length before a record is registered, because the host writes
    // into the records and the records point at the names' bytes; growing them later could move
    // what is pointed at.
    std::vector<ZorvaclassDefinition> records(std::size(cases));
    std::vector<QByteArray> names;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        names.push_back("Round" + QByteArray::number(int(i)));
    // The test keeps its own running offset. With a header of H bytes the five classes begin at H,
    // H, H + 16, H + 48 and H + 160, since the empty first class takes no room.
    std::size_t offset = kZorvaObjectHeaderSize;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ZorvaclassDefinition& record = records[i];
        record.layout = 13;
        record.name = names[i].constData();
        // Each class after the first derives from the one before, so the fifth object also holds
        // the data of the other four; a superclass is registered ahead of its subclass.
        record.superName = i ? names[i - 1].constData() : nullptr;
        record.dataSize = cases[i].size;
        host().registerClass(&record);
        EXPECT_EQ(record.dataSize, cases[i].rounded) << cases[i].size;
        EXPECT_EQ(record.dataOffset, offset) << cases[i].size;
        offset += cases[i].rounded;
    }
    ZorvaObject object = host().newInstance(u"Round4");
    ASSERT_NE(object, nullptr);
    Sys::release(object);
}

TEST_F(PluginHostTest, ConstructorsRunBaseFirstAndDestructorsDerivedFirst)
{
    host().loadFolder(folderWith({"Probe"}));
    auto trace = host().Method<ZorvaString()>("ProbeQVX.Trace() as string"_L1);
    ZorvaObject object = host().newInstance(u"ProbeQVX");
    // The last reference goes here, which runs the destructors; the trace is read afterwards so
    // that it holds both halves.
    Sys::release(object);
    ZorvaString text = trace();
    EXPECT_EQ(PluginHost::text(text), "base+probe+probe-base-"_L1);
    Sys::release(text);
}

TEST_F(PluginHostTest, OldLayoutEventIsRaisedThroughTheIdOfItsCopy)
{
    host().setReportedVersionForTesting(2011.4);
    host().loadFolder(folderWith({"Probe"}));
    std::vector<std::int32_t> received;
    PluginSubclass sub = host().Subclass("MyProbeQVX"_L1, "ProbeQVX"_L1);
    // This handler leaves out the object and takes the event's parameters alone; the form with the
    // object in front is accepted too.
    sub.event<void(std::int32_t)>("Fired(n as integer)"_L1,
                                  [&received](std::int32_t n) { received.push_back(n); });
    ASSERT_TRUE(sub.ok());
    host().freeze();

    // The member is asked for under the subclass's name although the plug-in's class declares it,
    // so the lookup follows the superclass.
    auto eventId = host().Method<std::int64_t()>("MyProbeQVX.EventId() as int64"_L1);
    const PluginEvent* event = host().findEvent(host().findClass(u"ProbeQVX"), u"Fired(n as integer)");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(eventId(), static_cast<std::int64_t>(event->id));

    auto fire = host().Method<void(ZorvaObject, std::int32_t)>("MyProbeQVX.Fire(n as integer)"_L1);
    ZorvaObject mine = host().newInstance(u"MyProbeQVX");
    ZorvaObject plain = host().newInstance(u"ProbeQVX");
    fire(mine, 11);
    fire(plain, 12); // the plug-in class itself does not implement the event
    fire(mine, 13);
    EXPECT_EQ(received, (std::vector<std::int32_t>{11, 13}));
    Sys::release(mine);
    Sys::release(plain);
}

std::atomic<int> signalled{0};
// A signal handler gets nothing but the signal number, so the object and the function reach it
// through these globals; both are set before the handler is installed.
ZorvaObject signalTarget = nullptr;
void (*signalFire)(ZorvaObject, std::int32_t) = nullptr;

void onSignal(int n)
{
    signalFire(signalTarget, n);
}

TEST_F(PluginHostTest, EventReachesTheProgramFromInsideASignalHandler)
{
    host().loadFolder(folderWith({"Probe"}));
    ASSERT_TRUE(
        host()
            .Subclass("MySignalProbeQVX"_L1, "ProbeQVX"_L1)
            .event<void(std::int32_t)>("Fired(n as integer)"_L1, [](std::int32_t n) { signalled = n; })
            .ok());
    host().freeze();
    signalTarget = host().newInstance(u"MySignalProbeQVX");
    // The bare function address is taken here, so the handler makes a direct call and does not
    // pass through the binder.
    signalFire = reinterpret_cast<void (*)(ZorvaObject, std::int32_t)>(
        host().findMember(u"ProbeQVX.Fire(n as integer)")->function);
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    // raise() returns after the handler has run on this thread, so the value can be read straight
    // away; the previous action is restored before the check.
    raise(SIGUSR1);
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(signalled.load(), SIGUSR1);
    Sys::release(signalTarget);
}

TEST_F(PluginHostTest, BadLibrariesAreLoggedOnceAndTheRestLoads)
{
    // Six probes are copied and five count as loaded: NoEntry drops out, while a library with a
    // refused class or member still counts.
    const QString folder = folderWith({"Probe", "NoEntry", "BadLayout", "Duplicate", "BadDecl", "NoneCount"});
    QFile text(folder + "/QVX_Text_Plugin.so"_L1);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library\n");
    text.close();
    // The file is a working plug-in under a name that does not fit the pattern, so the folder scan
    // passes over it without a log line.
    QFile::copy(KALUPTER_PROBE_PLUGINS "/QVX_Probe_Plugin.so"_L1,
                folder + "/Other.so"_L1); // not a plug-in name
    // What is no file at all in a plug-in's place.
    const auto at = [&](const char* name) {
        return QFile::encodeName(folder + "/QVX_"_L1 + QLatin1String(name) + "_Plugin.so"_L1);
    };
    // Opening a pipe for reading would normally block until a writer came, so the loader has to
    // look at the kind of file before it opens it.
    ASSERT_EQ(::mkfifo(at("Fifo").constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(QString::fromLocal8Bit(at("Folder"))));
    ASSERT_EQ(::symlink("/nonexistent/QVX_X_Plugin.so", at("Dangling").constData()), 0);
    // A link to itself and a pair that point at each other cannot be resolved; they must be
    // reported like the dangling link, not followed for ever.
    ASSERT_EQ(::symlink(at("Self").constData(), at("Self").constData()), 0);
    ASSERT_EQ(::symlink(at("LoopB").constData(), at("LoopA").constData()), 0);
    ASSERT_EQ(::symlink(at("LoopA").constData(), at("LoopB").constData()), 0);

    EXPECT_EQ(host().loadFolder(folder), 5);
    const struct {
        const char* part;
    } expected[] = {
        {"QVX_Text_Plugin skipped: not a shared library"},
        {"QVX_Fifo_Plugin skipped: not a regular file"},
        {"QVX_Folder_Plugin skipped: not a regular file"},
        {"QVX_Dangling_Plugin skipped: a link that leads to no file"},
        {"QVX_Self_Plugin skipped: a link that leads to no file"},
        {"QVX_LoopA_Plugin skipped: a link that leads to no file"},
        {"QVX_LoopB_Plugin skipped: a link that leads to no file"},
        {"QVX_NoEntry_Plugin skipped: it has no ZorvaPluginMain"},
        {"class OddLayoutQVX refused: unknown layout 42"},
        {"class ProbeBaseQVX refused: the name is taken"},
        {"member \"Broken(x as )\" of DeclQVX left out"},
        {"setter of \"Orphan(n as integer)\" of DeclQVX left out: the declaration has no type"},
        {"methods of CountedQVX has no records but a count of 3"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(logged(QString::fromUtf8(e.part)), 1) << e.part << "\n"
                                                        << log_->lines.join('\n').toStdString();
    EXPECT_EQ(logged("Other"_L1), 0);
    EXPECT_EQ(logged(" loaded: "_L1), 5);
    EXPECT_NE(host().findClass(u"ProbeQVX"), nullptr);
    EXPECT_NE(host().findClass(u"CountedQVX"), nullptr);
    EXPECT_EQ(host().findClass(u"OddLayoutQVX"), nullptr);
    // The good member of the class with the broken declaration is there.
    EXPECT_TRUE(host().Method<void(ZorvaObject, std::int32_t)>("DeclQVX.Fire(n as integer)"_L1));
    // The getter of Orphan survives although its setter is left out: without a result type the
    // host cannot tell what value the setter takes.
    EXPECT_TRUE(host().Method<void(ZorvaObject, std::int32_t)>("DeclQVX.Orphan(n as integer)"_L1));
    EXPECT_EQ(host().findMember(u"DeclQVX.Orphan(n as integer).Set"), nullptr);
}

TEST_F(PluginHostTest, TableOfNoneWithACountIsEmptyInEveryLayout)
{
    const QString folder = folderWith({"NoneCount"});
    for (const double version : {PluginHost::kVersion, 2011.4}) {
        host().resetForTesting();
        // The log is emptied for each version, as the count of 1 below applies to a single load.
        log_->lines.clear();
        host().setReportedVersionForTesting(version);
        ASSERT_EQ(host().loadFolder(folder), 1);
        const PluginClass* counted = host().findClass(u"CountedQVX");
        ASSERT_NE(counted, nullptr) << version;
        EXPECT_EQ(counted->layout, version < 2012 ? 9 : 13);
        EXPECT_TRUE(counted->members.isEmpty());
        EXPECT_EQ(logged("methods of CountedQVX has no records but a count of 3"_L1), 1) << version;
    }
}

// Binding compares the text without regard to case and the C++ signature against the declared
// types, with the object first for instance members; a call may then drop trailing arguments that
// have a declared default.
TEST_F(PluginHostTest, BinderChecksTheSignatureAndFillsDefaults)
{
    host().loadFolder(folderWith({"Probe"}));
    ZorvaObject object = host().newInstance(u"ProbeQVX");
    auto add = host().Method<std::int32_t(ZorvaObject, std::int32_t, std::int32_t)>(
        "probeqvx.ADD(a AS INTEGER, b as integer = 2) as Integer"_L1);
    ASSERT_TRUE(add);
    // The result is 40 above the sum. The missing b becomes 2, so 1 + 2 gives 43; with 5 passed
    // for b, 1 + 5 gives 46.
    EXPECT_EQ(add(object, 1), 43);
    EXPECT_EQ(add(object, 1, 5), 46);

    auto store = host().Method<void(ZorvaObject, std::int32_t*)>("ProbeQVX.Store(ByRef out as integer)"_L1);
    std::int32_t out = 0;
    store(object, &out);
    EXPECT_EQ(out, 77);
    auto names = host().Method<ZorvaArray()>("ProbeQVX.Names() as string()"_L1);
    ZorvaArray array = names();
    EXPECT_EQ(PluginHost::stringArray(array), (QStringList{"eins"_L1, "zwei"_L1}));
    Sys::release(array);
    auto half = host().Method<double(double)>("ProbeQVX.Half(value as double = 5) as double"_L1);
    EXPECT_EQ(half(), 2.5);
    auto bytes = host().Method<std::int32_t(ZorvaString)>("ProbeQVX.Bytes(s as string) as integer"_L1);
    ZorvaString s = PluginHost::newString(u"äb"_s);
    EXPECT_EQ(bytes(s), 3);
    Sys::release(s);

    // Each of these differs from its declaration and stays unbound.
    EXPECT_FALSE((host().Method<std::int32_t(ZorvaObject, double, std::int32_t)>(
        "ProbeQVX.Add(a as integer, b as Integer = 2) as integer"_L1)));
    // Here the object in front is missing; the next two pass a value for a ByRef parameter and
    // expect a string where an array comes back. The two after them name a result type or a class
    // that does not match a declaration.
    EXPECT_FALSE((host().Method<std::int32_t(std::int32_t, std::int32_t)>(
        "ProbeQVX.Add(a as integer, b as Integer = 2) as integer"_L1)));
    EXPECT_FALSE((host().Method<void(ZorvaObject, std::int32_t)>("ProbeQVX.Store(ByRef out as integer)"_L1)));
    EXPECT_FALSE((host().Method<ZorvaString()>("ProbeQVX.Names() as string()"_L1)));
    EXPECT_FALSE((host().Method<std::int32_t()>("ProbeQVX.Layout as boolean"_L1)));
    EXPECT_FALSE((host().Method<void()>("NoSuchQVX.Close"_L1)));
    auto missing = host().Method<void()>("ProbeQVX.Close"_L1);
    EXPECT_FALSE(missing);
    // An unbound method can be tested like a bool; calling it throws instead of jumping through a
    // null address.
    EXPECT_THROW(missing(), UnsupportedOperationException);
    Sys::release(object);
}

TEST_F(PluginHostTest, ExceptionRaisedByThePluginIsThrownAfterTheCall)
{
    host().loadFolder(folderWith({"Probe"}));
    auto fail = host().Method<void(ZorvaString, std::int32_t)>(
        "ProbeQVX.Fail(className as String, number as integer = 0)"_L1);
    ASSERT_TRUE(fail);
    const std::size_t liveBefore = Sys::liveHandles();
    const auto failWith = [&](const QString& name, std::int32_t number) {
        // The class name is a handle of the test and has to be released on both ways out, or the
        // count at the end would be too high. The bare throw passes on the same exception with its
        // type.
        ZorvaString className = PluginHost::newString(name);
        try {
            fail(className, number);
        } catch (...) {
            Sys::release(className);
            throw;
        }
        Sys::release(className);
    };
    try {
        failWith("OutOfBoundsException"_L1, 7);
        ADD_FAILURE() << "no exception";
    } catch (const OutOfBoundsException& e) {
        EXPECT_EQ(e.message(), "probe failed"_L1);
        EXPECT_EQ(e.errorNumber(), 7);
    }
    EXPECT_THROW(failWith("UnsupportedOperationException"_L1, 0), UnsupportedOperationException);
    // A class the host does not know: the plug-in falls back to RuntimeException.
    try {
        failWith("NoSuchException"_L1, 3);
        ADD_FAILURE() << "no exception";
    } catch (const OutOfBoundsException&) {
        // The narrower class is caught first, so that a wrong mapping is reported as such.
        ADD_FAILURE() << "wrong class";
    } catch (const RuntimeException& e) {
        EXPECT_EQ(e.message(), "probe failed"_L1);
        EXPECT_EQ(e.errorNumber(), 3);
    }
    // The exception object and its message are gone.
    EXPECT_EQ(Sys::liveHandles(), liveBefore);
    auto layout = host().Method<std::int32_t()>("ProbeQVX.Layout as integer"_L1);
    // A call that raises nothing must come back normally: the exception before it is not left
    // pending.
    EXPECT_NO_THROW(layout());
}

// A refusal shows in the object returned: the subclass itself tests false for an unknown
// superclass, a taken name or a frozen host, while a bad event shows in ok() at the end of the
// chain.
TEST_F(PluginHostTest, SubclassEventsAreRefusedWhenTheyDoNotFit)
{
    host().loadFolder(folderWith({"Probe"}));
    EXPECT_FALSE(host().Subclass("X1"_L1, "NoSuchQVX"_L1));
    EXPECT_FALSE(host().Subclass("ProbeQVX"_L1, "ProbeBaseQVX"_L1)); // the name is taken
    EXPECT_FALSE(host()
                     .Subclass("X2"_L1, "ProbeQVX"_L1)
                     .event<void(double)>("Fired(n as integer)"_L1, [](double) {})
                     .ok());
    EXPECT_FALSE(host()
                     .Subclass("X3"_L1, "ProbeQVX"_L1)
                     .event<void(std::int32_t)>("Gone(n as integer)"_L1, [](std::int32_t) {})
                     .ok());
    EXPECT_TRUE(host()
                    .Subclass("X4"_L1, "ProbeQVX"_L1)
                    .event<bool(ZorvaString)>("Asked(s as string) as boolean"_L1,
                                              [](ZorvaObject, ZorvaString) { return true; })
                    .ok());
    host().freeze();
    EXPECT_FALSE(host().Subclass("X5"_L1, "ProbeQVX"_L1));
}

TEST(PluginDeclaration, ParsesEveryForm)
{
    using C = PluginType::Code;
    // Each row gives a declaration and what is to be read from it. No result type means Void, and
    // a class name as the type means Object, whatever the class is.
    const struct {
        const char* text;
        const char* name;
        int parameters;
        C result;
        bool resultArray;
    } cases[] = {
        {"Close", "Close", 0, C::Void, false},
        {"Size as double", "Size", 0, C::Double, false},
        {"ProcessID as Integer", "ProcessID", 0, C::Int32, false},
        {"SetEventHandler(signalIndex as integer, CollectStackTrace as boolean = false) as boolean",
         "SetEventHandler", 2, C::Boolean, false},
        {"QueryStacktrace(signalIndex as integer, skip as integer = 2) as string()", "QueryStacktrace", 2,
         C::String, true},
        {"LenB( s as string ) as integer", "LenB", 1, C::Int32, false},
        {"ElementAtPosition(x as single, y as single) as AXUIElementQVX", "ElementAtPosition", 2, C::Object,
         false},
        {"Copy(ByRef value as Int64, names() as String)", "Copy", 2, C::Void, false},
        {"Say(text as string = \"a, b)\")", "Say", 1, C::Void, false},
        {"Trace() as STRING", "Trace", 0, C::String, false},
    };
    for (const auto& c : cases) {
        QString error;
        const auto parsed = PluginDeclaration::parse(QString::fromUtf8(c.text), &error);
        ASSERT_TRUE(parsed) << c.text << ": " << error.toStdString();
        EXPECT_EQ(parsed->name, QString::fromUtf8(c.name)) << c.text;
        EXPECT_EQ(parsed->parameters.size(), c.parameters) << c.text;
        EXPECT_EQ(parsed->result.code, c.result) << c.text;
        EXPECT_EQ(parsed->result.array, c.resultArray) << c.text;
    }
    const auto copy = PluginDeclaration::parse(u"Copy(ByRef value as Int64, names() as String)");
    EXPECT_TRUE(copy->parameters[0].byRef);
    EXPECT_EQ(copy->parameters[0].type.code, C::Int64);
    EXPECT_TRUE(copy->parameters[1].type.array);
    const auto handler = PluginDeclaration::parse(
        u"SetEventHandler(signalIndex as integer, CollectStackTrace as boolean = false) as boolean");
    EXPECT_EQ(handler->parameters[1].defaultText, "false"_L1);
    // The comma and the parenthesis stand inside quotes, so they end neither the parameter nor the
    // list, and the quotes stay in the default text.
    EXPECT_EQ(PluginDeclaration::parse(u"Say(text as string = \"a, b)\")")->parameters[0].defaultText,
              "\"a, b)\""_L1);

    // Among these, a parameter without a default may not follow one that has it, text after the
    // result type is an error, and a name may not begin with a digit.
    for (const char* bad : {"", "(x as integer)", "Broken(x as )", "F(x integer)", "F(x as integer", "F(,)",
                            "F() as", "F(a as integer = 1, b as integer)", "F() as integer extra",
                            "F(x() as)", "9Lives", "F(x as integer =)"}) {
        QString error;
        EXPECT_FALSE(PluginDeclaration::parse(QString::fromUtf8(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }

    const auto constant = PluginConstant::parse(u"kExceptionAccessViolation = &hC0000005");
    ASSERT_TRUE(constant);
    EXPECT_EQ(constant->name, "kExceptionAccessViolation"_L1);
    // 0xC0000005 is more than a signed 32-bit integer holds, so it has to come out as a positive
    // 64-bit value.
    EXPECT_EQ(constant->integer(), 0xC0000005LL);
    EXPECT_EQ(PluginConstant::parse(u"kSignalFlag = 4")->integer(), 4);
    EXPECT_FALSE(PluginConstant::parse(u"kNoValue ="));
    EXPECT_FALSE(PluginConstant::parse(u"= 3"));
}

TEST(SysHandles, StaleAndInventedIdsReadAsNil)
{
    ZorvaObject object = Sys::newObject(nullptr, 8, nullptr);
    const std::uint32_t id = Sys::idOf(object);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Sys::objectFromId(id), object);
    EXPECT_EQ(Sys::stringFromId(id), nullptr); // an object's id is no string
    // The count goes 1, 2, 1, 0: the object lives through the first release and is gone after the
    // second.
    Sys::retain(object);
    EXPECT_EQ(Sys::referenceCount(object), 2);
    Sys::release(object);
    Sys::release(object);
    EXPECT_EQ(Sys::objectFromId(id), nullptr);

    // The slot comes back with another generation: the old id still reads nil.
    ZorvaString string = Sys::newString("x", 1, kZorvaEncodingUTF8);
    // The slot bits agree, which needs the slot just freed to be the next one given out; the ids
    // as a whole differ by the generation.
    EXPECT_EQ(Sys::idOf(string) & ObjectTable::kSlotMask, id & ObjectTable::kSlotMask);
    EXPECT_NE(Sys::idOf(string), id);
    EXPECT_EQ(Sys::objectFromId(id), nullptr);
    EXPECT_EQ(Sys::stringFromId(id), nullptr);
    EXPECT_EQ(Sys::stringFromId(Sys::idOf(string)), string);

    std::mt19937 random(18);
    for (int i = 0; i < 10000; ++i) {
        const std::uint32_t invented = static_cast<std::uint32_t>(random());
        if (invented != Sys::idOf(string)) {
            EXPECT_EQ(ObjectTable::instance().lookup(invented), nullptr) << invented;
        }
    }
    EXPECT_EQ(ObjectTable::instance().lookup(0), nullptr);
    // Reference changes through a dead id do nothing.
    EXPECT_FALSE(ObjectTable::instance().retain(id));
    // The dead id points at the slot that the string now occupies; were the generation not
    // compared, this would release the string.
    EXPECT_FALSE(ObjectTable::instance().release(id));
    Sys::release(string);
}

TEST(SysHandles, StringsKeepTheOldLayoutAndRefuseBadLengths)
{
    ZorvaString s = Sys::newString("abc", 3, kZorvaEncodingASCII);
    const auto* layout = reinterpret_cast<const ZorvaStringLayout*>(s);
    // The text starts one byte into storage. Reading it as a C string also needs a zero byte after
    // the last letter.
    EXPECT_EQ(std::string(layout->storage + 1), "abc");
    EXPECT_EQ(layout->byteLength, 3u);
    EXPECT_EQ(layout->encoding, kZorvaEncodingASCII);
    Sys::release(s);
    // Null with a length is refused, but null with length 0 below makes an empty string.
    EXPECT_EQ(Sys::newString(nullptr, 4, kZorvaEncodingUTF8), nullptr);
    // The source has a single letter, so the length must be turned down before the bytes are
    // copied.
    EXPECT_EQ(Sys::newString("x", std::size_t(INT32_MAX) + 1, kZorvaEncodingUTF8), nullptr);
    ZorvaString empty = Sys::newString(nullptr, 0, kZorvaEncodingUTF8);
    EXPECT_STREQ(Sys::stringBytes(empty), "");
    Sys::release(empty);

    // A field takes the new reference before it gives back the old, so storing the same value keeps it.
    std::uint32_t field = 0;
    ZorvaString kept = Sys::newString("k", 1, kZorvaEncodingUTF8);
    // With its creation counted as 1, the string goes to 2 here and back to 1 at the release.
    // Storing the same value makes it 2 and then 1 again, where the reverse order would free it in
    // between. Storing null drops the last reference.
    Sys::storeId(&field, kept);
    Sys::release(kept);
    Sys::storeId(&field, Sys::stringFromId(field));
    EXPECT_EQ(Sys::stringFromId(field), kept);
    Sys::storeId(&field, nullptr);
    EXPECT_EQ(field, 0u);
}

TEST_F(PluginHostTest, StringEntryPointsConvertThroughTheEncodingTable)
{
    auto build = reinterpret_cast<ZorvaBuildStringWithEncodingFunc>(
        PluginHost::resolve("ZorvaBuildStringWithEncoding"));
    auto convert = reinterpret_cast<ZorvaConvertStringFunc>(PluginHost::resolve("ZorvaConvertString"));
    auto getData = reinterpret_cast<PluginGetStringDataFunc>(PluginHost::resolve("PluginGetStringData"));
    auto dispose =
        reinterpret_cast<PluginDisposeStringDataFunc>(PluginHost::resolve("PluginDisposeStringData"));
    const std::size_t liveBefore = Sys::liveHandles();

    // UTF-32 in the machine's order: a lone surrogate is dropped, beyond U+10FFFF becomes U+FFFD.
    const char32_t points[] = {0x41, 0xD800, 0x10000, 0x110000};
    // The four code points are 16 bytes; what remains of them in UTF-8 is 1 byte for A, 4 for
    // U+10000 and 3 for U+FFFD.
    ZorvaString utf32 = build(points, sizeof points, kZorvaEncodingUTF32);
    ZorvaString utf8 = convert(utf32, kZorvaEncodingUTF8);
    EXPECT_EQ(QByteArray(Sys::stringBytes(utf8)), QByteArray("A\xf0\x90\x80\x80\xef\xbf\xbd"));
    EXPECT_EQ(Sys::stringEncoding(utf8), kZorvaEncodingUTF8);

    ZorvaStringData data{};
    ASSERT_TRUE(getData(utf8, kZorvaEncodingUTF16, &data));
    // Four units of 2 bytes: A, the two surrogates of U+10000 and the replacement character.
    ASSERT_EQ(data.byteLength, 8u);
    const auto* units = static_cast<const char16_t*>(data.text);
    EXPECT_EQ(units[0], u'A');
    EXPECT_EQ(units[1], 0xD800);
    EXPECT_EQ(units[2], 0xDC00);
    EXPECT_EQ(units[3], 0xFFFD);
    // The text in data has to be disposed of by the caller, which also sets the pointer to null;
    // units must not be read from here on.
    dispose(&data);
    EXPECT_EQ(data.text, nullptr);

    // Raw bytes of unknown encoding read as MacRoman; invalid UTF-8 is repaired.
    ZorvaString raw = build("\x8a", 1, kZorvaEncodingUnknown);
    EXPECT_EQ(PluginHost::text(raw), u"ä"_s);
    ZorvaString bad = build("a\xff", 2, kZorvaEncodingUTF8);
    EXPECT_EQ(PluginHost::text(bad), u"a\ufffd"_s);
    EXPECT_EQ(convert(bad, 0x7777), nullptr);
    EXPECT_FALSE(getData(nullptr, kZorvaEncodingUTF8, &data));
    for (ZorvaString s : {utf32, utf8, raw, bad})
        Sys::release(s);
    EXPECT_EQ(Sys::liveHandles(), liveBefore);
}

} // namespace
