/*
 * Starts the link to the host, picks the record layout for its framework version and registers
 * class and module records in that layout. ZorvaPluginStart has to run first, because the
 * registrations and ZorvaEventId all go by CurrentZorvaControlVersion, which it sets. Above layout
 * 9 a record only gets its layout word updated. For layout 9 its tables are copied with shorter
 * records and its leading words are overwritten in place, and the copies must outlive the
 * registration because the record then points at them.
 */
#include "plugins/support/registration.h"
#include "plugins/support/hostlink.h"
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {
// A zero-filled copy of a table whose records keep their first oldWords words, or none when either the table
// or its count is empty. ok turns false when memory cannot be had.
ZorvaWord* copyTable(const void* table, ZorvaWord count, std::size_t newWords, std::size_t oldWords, bool& ok)
{
    // An empty table also gives null, but ok stays as it was, which is how callers tell it from a
    // failed allocation.
    if (!table || count == 0)
        return nullptr;
    auto* copy = static_cast<ZorvaWord*>(std::calloc(count, oldWords * sizeof(ZorvaWord)));
    if (!copy) {
        ok = false;
        return nullptr;
    }
    const auto* source = static_cast<const ZorvaWord*>(table);
    // Source and copy advance by different strides: when 6 words shrink to 4, record 1 is read
    // from word 6 and written at word 4. oldWords must not exceed newWords, or the copy would run
    // into the next record.
    for (ZorvaWord i = 0; i < count; ++i)
        std::memcpy(copy + i * oldWords, source + i * newWords, oldWords * sizeof(ZorvaWord));
    return copy;
}

constexpr std::size_t wordsOf(std::size_t bytes)
{
    return bytes / sizeof(ZorvaWord);
}

// Builds the old-layout words of a class record; false (and nothing changed) when a copy cannot be had.
bool convertToOldLayout(ZorvaclassDefinition* definition)
{
    // The new words are gathered in a local array, so the definition is still untouched if a copy
    // fails.
    ZorvaWord old[kZorvaOldClassWords] = {};
    bool ok = true;
    auto* words = reinterpret_cast<ZorvaWord*>(definition);
    old[0] = static_cast<ZorvaWord>(CurrentZorvaControlVersion);
    for (int i = 1; i <= 6; ++i)
        old[i] = words[i];
    auto* properties = FixProperties(definition->properties, definition->propertyCount);
    // FixProperties does not report failure separately, so a null result counts as one only when
    // there was a table with records to copy.
    ok = ok && (properties || !definition->properties || definition->propertyCount == 0);
    auto* methods = copyTable(definition->methods, definition->methodCount, wordsOf(sizeof(Zorvamethod)),
                              kZorvaOldMethodWords, ok);
    auto* events = copyTable(definition->events, definition->eventCount, wordsOf(sizeof(Zorvaevent)),
                             kZorvaOldEventWords, ok);
    auto* constants = copyTable(definition->constants, definition->constantCount,
                                wordsOf(sizeof(Zorvaconstant)), kZorvaOldConstantWords, ok);
    auto* sharedProperties = FixProperties(definition->sharedProperties, definition->sharedPropertyCount);
    ok = ok && (sharedProperties || !definition->sharedProperties || definition->sharedPropertyCount == 0);
    auto* sharedMethods = copyTable(definition->sharedMethods, definition->sharedMethodCount,
                                    wordsOf(sizeof(Zorvamethod)), kZorvaOldMethodWords, ok);
    if (!ok) {
        // Tables that were empty or failed are null here, and free ignores null.
        for (void* table : {static_cast<void*>(properties), static_cast<void*>(methods),
                            static_cast<void*>(events), static_cast<void*>(constants),
                            static_cast<void*>(sharedProperties), static_cast<void*>(sharedMethods)})
            std::free(table);
        return false;
    }
    old[7] = reinterpret_cast<ZorvaWord>(properties);
    old[8] = definition->propertyCount;
    old[9] = reinterpret_cast<ZorvaWord>(methods);
    old[10] = definition->methodCount;
    old[11] = reinterpret_cast<ZorvaWord>(events);
    old[12] = definition->eventCount;
    // The framework writes each event id into the copy; the stored record points there.
    if (events)
        for (ZorvaWord i = 0; i < definition->eventCount; ++i)
            definition->events[i].id = reinterpret_cast<ZorvaWord>(events + i * kZorvaOldEventWords);
    old[13] = words[13];
    old[14] = words[14];
    old[15] = words[15];
    // Words 16 and 17 are not assigned and go out as the zeros of the initialiser.
    old[18] = reinterpret_cast<ZorvaWord>(constants);
    old[19] = definition->constantCount;
    old[20] = definition->flags;
    old[21] = reinterpret_cast<ZorvaWord>(sharedProperties);
    old[22] = definition->sharedPropertyCount;
    old[23] = reinterpret_cast<ZorvaWord>(sharedMethods);
    old[24] = definition->sharedMethodCount;
    // This has to come last: the lines above read the definition through its named fields and
    // through words, and both see old-layout data once it is overwritten.
    std::memcpy(words, old, sizeof old);
    return true;
}
} // namespace

std::int32_t ChooseZorvaLayout(double frameworkVersion)
{
    // Tested from the newest version down, so the first match decides: 2013.02 fails the first two
    // tests and gets layout 11.
    if (frameworkVersion >= 2013.04)
        return 13;
    if (frameworkVersion >= 2013.03)
        return 12;
    if (frameworkVersion >= 2013.0)
        return 11;
    if (frameworkVersion >= 2012.0)
        return 10;
    return 9;
}

void ZorvaPluginStart(ZorvaResolver resolver)
{
    // The resolver must be in place before the lookups below can find anything, and the framework
    // version must be stored before the layout is chosen from it.
    HostLink::start(resolver);
    if (auto version = reinterpret_cast<ZorvaGetZVVersionFunc>(HostLink::lookup("ZorvaGetZVVersion")))
        HostLink::setFrameworkVersion(version());
    CurrentZorvaControlVersion = ChooseZorvaLayout(HostLink::frameworkVersion());
    if (auto registerVersion =
            reinterpret_cast<RegisterPluginVersionFunc>(HostLink::lookup("RegisterPluginVersion")))
        registerVersion(CurrentZorvaControlVersion);
}

void MyZorvaRegisterClass(ZorvaclassDefinition* definition)
{
    static HostEntry<PluginRegisterClassFunc> registerClass("PluginRegisterClass");
    // Adding 15 and clearing the low four bits rounds up: 12 becomes 27 and then 16, while 16
    // becomes 31 and then 16 again.
    definition->dataSize = (definition->dataSize + 15) & ~ZorvaWord(15);
    if (CurrentZorvaControlVersion > 9) {
        // Replaces the layout word stored in the record, which ZorvaClass presets to 13, with the
        // one agreed with this framework.
        definition->layout = static_cast<ZorvaWord>(CurrentZorvaControlVersion);
        if (auto call = registerClass.get())
            call(definition);
        return;
    }
    // Without memory for the copies the class stays unregistered rather than half converted.
    if (!convertToOldLayout(definition))
        return;
    if (auto call = registerClass.get())
        call(definition);
}

void MyZorvaRegisterModule(ZorvamoduleDefinition* module)
{
    static HostEntry<PluginRegisterModuleFunc> registerModule("PluginRegisterModule");
    if (CurrentZorvaControlVersion > 9) {
        module->layout = static_cast<ZorvaWord>(CurrentZorvaControlVersion);
        if (auto call = registerModule.get())
            call(module);
        return;
    }
    // The calls below share this flag; copyTable only ever turns it false, so one failed copy is
    // still seen after later ones succeed.
    bool ok = true;
    ZorvaWord old[kZorvaOldModuleWords] = {};
    old[0] = static_cast<ZorvaWord>(CurrentZorvaControlVersion);
    old[1] = reinterpret_cast<ZorvaWord>(module->name);
    old[2] = reinterpret_cast<ZorvaWord>(copyTable(module->methods, module->methodCount,
                                                   wordsOf(sizeof(Zorvamethod)), kZorvaOldMethodWords, ok));
    old[3] = module->methodCount;
    old[4] =
        reinterpret_cast<ZorvaWord>(copyTable(module->constants, module->constantCount,
                                              wordsOf(sizeof(Zorvaconstant)), kZorvaOldConstantWords, ok));
    old[5] = module->constantCount;
    old[6] = reinterpret_cast<ZorvaWord>(FixProperties(module->properties, module->propertyCount));
    old[7] = module->propertyCount;
    // The last two numbers are words per record: this table goes from 6 to 4, the next one from 7
    // to 5.
    old[8] = reinterpret_cast<ZorvaWord>(copyTable(module->table6, module->table6Count, 6, 4, ok));
    old[9] = module->table6Count;
    old[10] = reinterpret_cast<ZorvaWord>(copyTable(module->table7, module->table7Count, 7, 5, ok));
    old[11] = module->table7Count;
    // Without memory for the copies the module stays unregistered rather than half converted.
    if (!ok)
        return;
    // Until here only the local array was filled, so leaving early above keeps the module record
    // as it was.
    std::memcpy(module, old, sizeof old);
    if (auto call = registerModule.get())
        call(module);
}

ZorvaWord* FixProperties(const Zorvaproperty* properties, ZorvaWord count)
{
    bool ok = true;
    return copyTable(properties, count, wordsOf(sizeof(Zorvaproperty)), kZorvaOldPropertyWords, ok);
}

ZorvaWord ZorvaEventId(const Zorvaevent& event)
{
    // Outside layout 9 the id is in the record itself. In layout 9 convertToOldLayout has put the
    // address of the event's shortened copy there, and the id is that copy's second word; an event
    // without a copy gives 0.
    if (CurrentZorvaControlVersion != 9)
        return event.id;
    const auto* copy = reinterpret_cast<const ZorvaWord*>(event.id);
    return copy ? copy[1] : 0;
}
