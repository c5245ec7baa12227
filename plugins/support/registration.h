#pragma once
// Registration of a library's records: the entry steps every library shares and the class registration, which
// for layout 9 converts the records to the old, shorter layout.
#include "platform/sys/zorvaplugin.h"
#include <cstddef>
#include <cstdint>

// The layout for a framework version: 13 from 2013.04, 12 from 2013.03, 11 from 2013.0, 10 from 2012.0,
// else 9.
std::int32_t ChooseZorvaLayout(double frameworkVersion);

// Keeps the resolver, reads the framework version, chooses the layout and tells it to the framework.
void ZorvaPluginStart(ZorvaResolver resolver);

// Rounds the instance data size up to a multiple of 16 and hands the record to "PluginRegisterClass"; with
// layout 9 the record's first 25 words are replaced by the old layout first, with copies of its tables.
void MyZorvaRegisterClass(ZorvaclassDefinition* definition);

// Hands a module record to "PluginRegisterModule"; with layout 9 its first 12 words are replaced by the old
// layout first, with shortened copies of its tables (kept for the run).
void MyZorvaRegisterModule(ZorvamoduleDefinition* module);

// A new table of old-layout property records (the first ten words of each), or none for an empty table.
ZorvaWord* FixProperties(const Zorvaproperty* properties, ZorvaWord count);

// The id the framework gave an event: in layout 9 it sits in the record's old-layout copy.
ZorvaWord ZorvaEventId(const Zorvaevent& event);

template <typename T, std::size_t N> constexpr ZorvaWord countOf(T (&)[N])
{
    return N;
}

// A class record built member by member; every word it is not told is zero but the layout word (13 as
// stored) and the class flags (4):
//     ZorvaclassDefinition Record = ZorvaClass("NameQVX").dataSize(12).properties(Properties);
class ZorvaClass {
public:
    constexpr explicit ZorvaClass(const char* name) : record_()
    {
        record_.layout = 13, record_.name = name, record_.flags = 4;
    }
    constexpr ZorvaClass& superName(const char* name) { return record_.superName = name, *this; }
    constexpr ZorvaClass& dataSize(ZorvaWord size) { return record_.dataSize = size, *this; }
    constexpr ZorvaClass& constructor(void (*function)(ZorvaObject))
    {
        return record_.constructor = function, *this;
    }
    constexpr ZorvaClass& destructor(void (*function)(ZorvaObject))
    {
        return record_.destructor = function, *this;
    }
    constexpr ZorvaClass& flags(ZorvaWord flags) { return record_.flags = flags, *this; }
    template <std::size_t N> constexpr ZorvaClass& properties(Zorvaproperty (&table)[N])
    {
        return record_.properties = table, record_.propertyCount = N, *this;
    }
    template <std::size_t N> constexpr ZorvaClass& methods(Zorvamethod (&table)[N])
    {
        return record_.methods = table, record_.methodCount = N, *this;
    }
    template <std::size_t N> constexpr ZorvaClass& events(Zorvaevent (&table)[N])
    {
        return record_.events = table, record_.eventCount = N, *this;
    }
    template <std::size_t N> constexpr ZorvaClass& attributes(Zorvaattribute (&table)[N])
    {
        return record_.attributes = table, record_.attributeCount = N, *this;
    }
    template <std::size_t N> constexpr ZorvaClass& constants(Zorvaconstant (&table)[N])
    {
        return record_.constants = table, record_.constantCount = N, *this;
    }
    template <std::size_t N> constexpr ZorvaClass& sharedProperties(Zorvaproperty (&table)[N])
    {
        return record_.sharedProperties = table, record_.sharedPropertyCount = N, *this;
    }
    template <std::size_t N> constexpr ZorvaClass& sharedMethods(Zorvamethod (&table)[N])
    {
        return record_.sharedMethods = table, record_.sharedMethodCount = N, *this;
    }
    constexpr operator ZorvaclassDefinition() const { return record_; }

private:
    ZorvaclassDefinition record_;
};
