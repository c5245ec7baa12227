#pragma once
// Registration of a library's records: the entry steps every library shares and the class registration, which
// for layout 9 converts the records to the old, shorter layout.
#include "platform/sys/zorvaplugin.h"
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
