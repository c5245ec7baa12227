// Registration as a library does it: the layout chosen from the framework version, the rounded instance data
// size, and the conversion of the records to the old layout for layout 9.
#include "fakehost.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/registration.h"
#include <gtest/gtest.h>

namespace {
// A fake host plays the framework: it hands out entry points through resolve, reports the version
// a test has set and keeps the layouts and classes registered with it. ZorvaPluginStart picks the
// layout from that version, and MyZorvaRegisterClass then adapts a class record to it in place, so
// start() has to come before a registration. The tests read the changed record back, partly by
// field and partly as a row of words. The host is a single object used by all the tests, so its
// lists are emptied before each one.
class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The version is not reset here, so a test that depends on it has to set it.
        host.missing.clear();
        host.classes.clear();
        host.registeredLayouts.clear();
    }

    void start(double version)
    {
        host.version = version;
        ZorvaPluginStart(FakeHost::resolve);
    }

    FakeHost& host = FakeHost::instance();
};

struct LayoutCase {
    double version;
    std::int32_t layout;
};

class LayoutChoiceTest : public RegistrationTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutChoiceTest, IsToldToTheFramework)
{
    start(GetParam().version);
    EXPECT_EQ(CurrentZorvaControlVersion, GetParam().layout);
    // One entry exactly: the layout is announced once per start.
    ASSERT_EQ(host.registeredLayouts.size(), 1u);
    EXPECT_EQ(host.registeredLayouts[0], GetParam().layout);
}

INSTANTIATE_TEST_SUITE_P(Versions, LayoutChoiceTest,
                         ::testing::Values(LayoutCase{2016.0, 13}, LayoutCase{2013.04, 13},
                                           LayoutCase{2013.039, 12}, LayoutCase{2013.03, 12},
                                           LayoutCase{2013.0, 11}, LayoutCase{2012.999, 10},
                                           LayoutCase{2012.0, 10}, LayoutCase{2011.4, 9}, LayoutCase{0, 9}));

TEST_F(RegistrationTest, MissingEntryPointsSkipTheirStep)
{
    host.missing = {"ZorvaGetZVVersion", "RegisterPluginVersion"};
    host.version = 2016.0;
    // With the version entry point missing, nothing would replace a version left by an earlier
    // test, so it is set to 0 by hand. Layout 9 below then shows that the host's 2016.0 was not
    // read.
    HostLink::setFrameworkVersion(0);
    ZorvaPluginStart(FakeHost::resolve);
    EXPECT_EQ(CurrentZorvaControlVersion, 9);
    EXPECT_TRUE(host.registeredLayouts.empty());

    ZorvaclassDefinition record{};
    record.name = "Lonely";
    // This replaces the earlier set, so the version can be read again and layout 13 is chosen.
    host.missing = {"PluginRegisterClass"};
    start(2016.0);
    MyZorvaRegisterClass(&record);
    EXPECT_TRUE(host.classes.empty());
    // The record is still prepared for the layout, although no class reaches the host.
    EXPECT_EQ(record.layout, 13u);
}

struct RoundingCase {
    ZorvaWord size;
    ZorvaWord registered;
};

class RoundingTest : public RegistrationTest, public ::testing::WithParamInterface<RoundingCase> {};

TEST_P(RoundingTest, DataSizeIsAMultipleOfSixteen)
{
    // Both record forms, layouts 13 and 9, must round alike.
    for (double version : {2016.0, 2011.4}) {
        start(version);
        // A new record for each pass, because registration writes the rounded size back and a
        // reused one would start from it.
        ZorvaclassDefinition record{};
        record.name = "Sized";
        // Sizes go up to the next multiple of 16: 20 becomes 32 and 100 becomes 112, while 0, 16
        // and 64 stay as they are.
        record.dataSize = GetParam().size;
        MyZorvaRegisterClass(&record);
        EXPECT_EQ(record.dataSize, GetParam().registered) << version;
        ASSERT_EQ(host.classes.size(), 1u);
        EXPECT_EQ(record.dataOffset, kZorvaObjectHeaderSize);
        // Emptied so that the second pass again finds exactly one class.
        host.classes.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundingTest,
                         ::testing::Values(RoundingCase{0, 0}, RoundingCase{1, 16}, RoundingCase{4, 16},
                                           RoundingCase{16, 16}, RoundingCase{20, 32}, RoundingCase{64, 64},
                                           RoundingCase{100, 112}));

// A class with every kind of table, each record's trailing words set so that a copy that keeps too many
// shows.
struct FixtureClass {
    // Twelve words a record, the last five being the trailing ones. Their numbers differ from
    // record to record, so a wrong value in a copy tells which record and word it came from.
    Zorvaproperty properties[2] = {
        {0, "Width", "Integer", 6, kZorvaDirectField, kZorvaDirectField, 8, {11, 12, 13, 14, 15}},
        {0, "Name", "String", 6, reinterpret_cast<void*>(1), nullptr, 0, {21, 22, 23, 24, 25}},
    };
    // The small pointer values are only compared as words by these tests, and each is different so
    // that a swapped one shows.
    Zorvamethod methods[2] = {
        {reinterpret_cast<void*>(2), nullptr, "Run", 4, {31, 32}},
        {reinterpret_cast<void*>(3), reinterpret_cast<void*>(4), "Size as double", 4, {33, 34}},
    };
    Zorvaevent events[2] = {{"Fired(n as integer)", 0, {41, 42}}, {"Done", 0, {43, 44}}};
    Zorvaconstant constants[1] = {{"kAnswer = 42", {51, 52, 53, 54}}};
    Zorvaattribute attributes[1] = {{"Deprecated", "\"Other\""}};
    Zorvamethod shared[1] = {{reinterpret_cast<void*>(5), nullptr, "Make() as integer", 4, {61, 62}}};
    ZorvaclassDefinition record{};

    FixtureClass()
    {
        // Filled by position, so the order must follow the fields of ZorvaclassDefinition; the old
        // layout test reads the same positions by number, with the properties at word 7 and the
        // shared methods at word 23. The pointers lead into this very object, so a copy of it
        // would still refer to the tables of the first.
        record = {13,        "Fixture", nullptr, 20,      0,       nullptr, nullptr, properties, 2,
                  methods,   2,         events,  2,       nullptr, 0,       0,       attributes, 1,
                  constants, 1,         4,       nullptr, 7,       shared,  1,       {}};
    }
};

// Reads a record as a row of words, which holds only while every field is exactly one word wide.
const ZorvaWord* words(const void* record)
{
    return static_cast<const ZorvaWord*>(record);
}

TEST_F(RegistrationTest, OldLayoutCopiesTheTablesInShortRecords)
{
    start(2011.4);
    FixtureClass fixture;
    // Taken before the call because registration changes the record in place. Only the class
    // record is copied; its pointers still lead to the fixture's tables.
    const ZorvaclassDefinition original = fixture.record;
    MyZorvaRegisterClass(&fixture.record);
    ASSERT_EQ(host.classes.size(), 1u);
    const ZorvaWord* stored = words(&fixture.record);

    EXPECT_EQ(stored[0], 9u);
    // These words must pass through unchanged. The table pointers 7, 9, 11, 18 and 23 are left
    // out, since they have to lead to the copies checked below.
    for (int word : {1, 2, 5, 6, 8, 10, 12, 13, 14, 15, 19, 20, 24})
        EXPECT_EQ(stored[word], words(&original)[word]) << "word " << word;
    // The fixture's 20 bytes, rounded up to a multiple of 16.
    EXPECT_EQ(stored[3], 32u);
    // Attributes do not exist in the old layout; a table of none keeps its count.
    EXPECT_EQ(stored[16], 0u);
    EXPECT_EQ(stored[17], 0u);
    EXPECT_EQ(stored[21], 0u);
    EXPECT_EQ(stored[22], 7u);

    // A record starts every newWords words in the fixture's table but every oldWords words in the
    // copy, so both steps are needed to find the same word in each.
    struct Table {
        int word;
        const void* original;
        std::size_t newWords, oldWords, count;
    };
    for (const Table& table : {Table{7, fixture.properties, 12, kZorvaOldPropertyWords, 2},
                               Table{9, fixture.methods, 6, kZorvaOldMethodWords, 2},
                               Table{18, fixture.constants, 5, kZorvaOldConstantWords, 1},
                               Table{23, fixture.shared, 6, kZorvaOldMethodWords, 1}}) {
        SCOPED_TRACE(table.word);
        const ZorvaWord* copy = words(reinterpret_cast<const void*>(stored[table.word]));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(static_cast<const void*>(copy), table.original);
        // The second property starts at word 12 of the original but at word kZorvaOldPropertyWords
        // of the copy. A copy that kept the long step would show trailing numbers such as 11
        // there.
        for (std::size_t r = 0; r < table.count; ++r)
            for (std::size_t w = 0; w < table.oldWords; ++w)
                EXPECT_EQ(copy[r * table.oldWords + w], words(table.original)[r * table.newWords + w]);
    }

    // Each stored event points to its copy, where the framework wrote the id that raising the event uses.
    const ZorvaWord* eventCopies = words(reinterpret_cast<const void*>(stored[11]));
    for (int i = 0; i < 2; ++i) {
        // The plug-in goes on using its own event record, so that record's id becomes the address
        // of the short copy. ZorvaEventId follows it and returns the copy's second word.
        EXPECT_EQ(fixture.events[i].id, reinterpret_cast<ZorvaWord>(eventCopies + i * kZorvaOldEventWords));
        EXPECT_EQ(eventCopies[i * kZorvaOldEventWords],
                  reinterpret_cast<ZorvaWord>(fixture.events[i].declaration));
        EXPECT_EQ(ZorvaEventId(fixture.events[i]), eventCopies[i * kZorvaOldEventWords + 1]);
    }
    // Different ids show that each event was given its own.
    EXPECT_NE(ZorvaEventId(fixture.events[0]), ZorvaEventId(fixture.events[1]));
}

TEST_F(RegistrationTest, NewLayoutKeepsTheRecordAndItsTables)
{
    start(2016.0);
    FixtureClass fixture;
    MyZorvaRegisterClass(&fixture.record);
    EXPECT_EQ(fixture.record.layout, 13u);
    EXPECT_EQ(fixture.record.properties, fixture.properties);
    EXPECT_EQ(fixture.record.attributes, fixture.attributes);
    // Here the id stands in the event record itself, so it must come back as it is and not be
    // followed as an address.
    EXPECT_EQ(ZorvaEventId(fixture.events[1]), fixture.events[1].id);
    EXPECT_NE(fixture.events[1].id, 0u);
}

TEST_F(RegistrationTest, FixPropertiesOfAnEmptyTableIsNone)
{
    FixtureClass fixture;
    // Either sign of an empty table is enough: a null pointer with a count of 3, or a real table
    // with a count of 0.
    EXPECT_EQ(FixProperties(nullptr, 3), nullptr);
    EXPECT_EQ(FixProperties(fixture.properties, 0), nullptr);
}
} // namespace
