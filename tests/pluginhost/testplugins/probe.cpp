// A small plug-in library for the host's tests, built in several variants (PROBE_CASE). It does what a real
// plug-in does at start-up: asks the version, picks its layout, converts its records to the old layout when
// the host is old, and registers. The bad variants each break one rule.
#include "platform/sys/zorvaplugin.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>

// An undefined PROBE_CASE counts as 0 in an #if, so a build that does not set it gets the good
// variant.
#define PROBE_GOOD 0
#define PROBE_NO_ENTRY 1
#define PROBE_BAD_LAYOUT 2
#define PROBE_DUPLICATE 3
#define PROBE_BAD_DECLARATION 4
#define PROBE_NONE_WITH_COUNT 5

// C linkage keeps the symbol name unmangled, so the entry point can be found by its plain name;
// default visibility keeps it exported even when the build hides symbols.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Null until ZorvaPluginMain stores the host's function; until then lookup answers null for any
// name.
ZorvaResolver resolver = nullptr;
// registerClass, probeFire and probeEventId all depend on this value, because it decides where an
// event id is found.
ZorvaWord layout = 13;
char trace[256];
std::size_t traceLength = 0;

void* lookup(const char* name)
{
    return resolver ? resolver(name) : nullptr;
}

void note(const char* text)
{
    // Only the first calls are kept: a benchmark creates millions of objects.
    const std::size_t length = std::strlen(text);
    // The >= leaves room for the final zero. With 250 characters stored, "probe+" would reach 256
    // and is dropped whole, while "base+" still fits and ends at 255.
    if (traceLength + length >= sizeof trace)
        return;
    // The extra byte copies the zero as well, so trace stays a C string that probeTrace can pass
    // on.
    std::memcpy(trace + traceLength, text, length + 1);
    traceLength += length;
}

// The first match wins, so the thresholds must run from newest to oldest: 2013.035 gives 12 and
// 2012.5 gives 10. A version of 0, which stands when the host has no version function, gives 9.
ZorvaWord chooseLayout(double version)
{
    if (version >= 2013.04)
        return 13;
    if (version >= 2013.03)
        return 12;
    if (version >= 2013.0)
        return 11;
    if (version >= 2012.0)
        return 10;
    return 9;
}

void baseConstructor(ZorvaObject)
{
    note("base+");
}
void baseDestructor(ZorvaObject)
{
    note("base-");
}
void probeConstructor(ZorvaObject object)
{
    note("probe+");
    // The instance data of this class starts after the base's 16 bytes.
    std::int32_t value = 40;
    // The 16 is the base's 12 declared bytes after rounding in registerClass. If the base grows
    // past 16, this offset and the one in probeAdd must move together.
    std::memcpy(reinterpret_cast<unsigned char*>(object) + 24 + 16, &value, sizeof value);
}
void probeDestructor(ZorvaObject)
{
    note("probe-");
}

// Adds the 40 left by probeConstructor to both arguments, so Add(1, 2) returns 43. Another result
// means the constructor did not run or the data offset is wrong.
std::int32_t probeAdd(ZorvaObject object, std::int32_t a, std::int32_t b)
{
    std::int32_t base = 0;
    std::memcpy(&base, reinterpret_cast<unsigned char*>(object) + 24 + 16, sizeof base);
    return base + a + b;
}

void probeStore(ZorvaObject, std::int32_t* out)
{
    *out = 77;
}

// The ids start at 0 and the host writes the real ones during registration, so this table must
// stay writable.
Zorvaevent probeEvents[] = {{"Fired(n as integer)", 0, {}}, {"Asked(s as string) as boolean", 0, {}}};

void probeFire(ZorvaObject object, std::int32_t n)
{
    // The id sits in the record's word 1, or for the old layout in word 1 of the copy word 1 points to.
    ZorvaWord id = probeEvents[0].id;
    if (layout == 9)
        id = reinterpret_cast<const ZorvaWord*>(id)[1];
    // The handler is asked for at each firing, so one that is set later is still found. Without a
    // handler the event does nothing.
    auto get = reinterpret_cast<GetEventInstanceFunc>(lookup("GetEventInstance"));
    if (void* handler = get ? get(object, id) : nullptr)
        reinterpret_cast<void (*)(ZorvaObject, std::int32_t)>(handler)(object, n);
}

// The caller owns the returned string and must unlock it. The result is null when the host lacks
// the function.
ZorvaString buildUtf8(const char* text)
{
    auto build = reinterpret_cast<ZorvaBuildStringWithEncodingFunc>(lookup("ZorvaBuildStringWithEncoding"));
    return build ? build(text, static_cast<std::uint32_t>(std::strlen(text)), kZorvaEncodingUTF8) : nullptr;
}

// Message and number are set before the raise so that the host sees them, and both references held
// here are dropped after it.
void probeFail(const char* className, std::int32_t number)
{
    auto create = reinterpret_cast<PluginNewInstanceFunc>(lookup("PluginNewInstance"));
    ZorvaObject exception = create(className);
    // A class name the host does not know falls back to RuntimeException.
    if (!exception)
        exception = create("RuntimeException");
    ZorvaString message = buildUtf8("probe failed");
    reinterpret_cast<ZorvaSetPropValueStringFunc>(lookup("ZorvaSetPropValueString"))(exception, "Message",
                                                                                     message);
    reinterpret_cast<ZorvaSetPropValueIntegerFunc>(lookup("ZorvaSetPropValueInteger"))(exception,
                                                                                       "ErrorNumber", number);
    reinterpret_cast<RuntimeRaiseExceptionFunc>(lookup("RuntimeRaiseException"))(exception);
    // Unlocking takes the same argument as locking, so the lock type serves for this cast too.
    reinterpret_cast<ZorvaLockObjectFunc>(lookup("ZorvaUnlockObject"))(exception);
    reinterpret_cast<ZorvaLockStringFunc>(lookup("ZorvaUnlockString"))(message);
}

void probeFailWith(ZorvaString className, std::int32_t number)
{
    auto cString = reinterpret_cast<StringGetCStringFunc>(lookup("StringGetCString"));
    probeFail(cString(className), number);
}

std::int32_t probeLayout()
{
    return static_cast<std::int32_t>(layout);
}

ZorvaString probeTrace()
{
    return buildUtf8(trace);
}

// Finds the id the same way as probeFire, so a test can compare it with the id the host was asked
// for.
std::int64_t probeEventId()
{
    return static_cast<std::int64_t>(layout == 9 ? reinterpret_cast<const ZorvaWord*>(probeEvents[0].id)[1]
                                                 : probeEvents[0].id);
}

ZorvaArray probeNames()
{
    auto create = reinterpret_cast<RuntimeArrayCreateFunc>(lookup("RuntimeArrayCreateSingleDimBoundedArray"));
    auto insertProc = reinterpret_cast<ZorvaArrayInsertProcFunc>(lookup("PluginStringArrayInsertProc"));
    // An upper bound of -1 means an array without elements; the loop then inserts at 0 and 1.
    ZorvaArray array = create(kZorvaArrayOfStrings, -1);
    ZorvaArrayInsertFunc insert = insertProc(array);
    const char* names[] = {"eins", "zwei"};
    for (int i = 0; i < 2; ++i) {
        ZorvaString s = buildUtf8(names[i]);
        insert(array, i, s);
        // The array keeps a reference of its own after the insert, so the one from buildUtf8 has
        // to be given up here or the string would leak.
        reinterpret_cast<ZorvaLockStringFunc>(lookup("ZorvaUnlockString"))(s);
    }
    return array;
}

// The host finds the function by its whole declaration, so that text must match the host's
// spelling. A result of -1 means it was not found, which no real length can be.
std::int32_t probeLenB(ZorvaString s)
{
    auto lenB = reinterpret_cast<LenBFunc>(reinterpret_cast<ZorvaLoadGlobalMethodFunc>(
        lookup("ZorvaLoadGlobalMethod"))(nullptr, "LenB( s as string ) as integer"));
    return lenB ? lenB(s) : -1;
}

double probeHalf(double value)
{
    return value / 2;
}

// Get/set pairs with a parameter: the setter takes the getter's parameters, then the value.
std::int32_t slots[4];
// Values are kept in quarters: 2.5 is stored as 10 and reads back as 2.5, while 2.6 gives 10.4, is
// cut to 10 and reads back as 2.5 too.
std::int32_t limits[4];

// The object is only checked for null: the slots belong to the library, so all instances share
// them. An index outside 0 to 3 reads as -1.
std::int32_t probeSlot(ZorvaObject object, std::int32_t index)
{
    return object && index >= 0 && index < 4 ? slots[index] : -1;
}

// A write outside 0 to 3 is dropped without an error.
void probeSetSlot(ZorvaObject object, std::int32_t index, std::int32_t value)
{
    if (object && index >= 0 && index < 4)
        slots[index] = value;
}

// Dividing by 4.0 keeps the fraction, so a stored 10 gives 2.5 and not 2.
double probeLimit(std::int32_t kind)
{
    return kind >= 0 && kind < 4 ? limits[kind] / 4.0 : -1;
}

void probeSetLimit(std::int32_t kind, double value)
{
    if (kind >= 0 && kind < 4)
        limits[kind] = static_cast<std::int32_t>(value * 4);
}

// An entry holds the function, an optional setter and the declaration. These functions take the
// object first, which the declaration leaves out. The casts to void* hide any mismatch from the
// compiler, so signature and declaration must be kept in step by hand.
Zorvamethod probeMethods[] = {
    {reinterpret_cast<void*>(&probeAdd), nullptr, "Add(a as integer, b as Integer = 2) as integer", 4, {}},
    {reinterpret_cast<void*>(&probeStore), nullptr, "Store(ByRef out as integer)", 4, {}},
    {reinterpret_cast<void*>(&probeFire), nullptr, "Fire(n as integer)", 4, {}},
    {reinterpret_cast<void*>(&probeSlot),
     reinterpret_cast<void*>(&probeSetSlot),
     "Slot(index as integer) as integer",
     4,
     {}},
#if PROBE_CASE == PROBE_BAD_DECLARATION
    {reinterpret_cast<void*>(&probeStore), nullptr, "Broken(x as )", 4, {}},
    // A setter for a declaration without a type has no value to take.
    {reinterpret_cast<void*>(&probeFire), reinterpret_cast<void*>(&probeFire), "Orphan(n as integer)", 4, {}},
#endif
};

// Functions in this table get no object; their parameters are just the declared ones.
Zorvamethod probeSharedMethods[] = {
    {reinterpret_cast<void*>(&probeFailWith),
     nullptr,
     "Fail(className as String, number as integer = 0)",
     4,
     {}},
    {reinterpret_cast<void*>(&probeLayout), nullptr, "Layout as integer", 4, {}},
    {reinterpret_cast<void*>(&probeTrace), nullptr, "Trace() as string", 4, {}},
    {reinterpret_cast<void*>(&probeEventId), nullptr, "EventId() as int64", 4, {}},
    {reinterpret_cast<void*>(&probeNames), nullptr, "Names() as string()", 4, {}},
    {reinterpret_cast<void*>(&probeLenB), nullptr, "Bytes(s as string) as integer", 4, {}},
    {reinterpret_cast<void*>(&probeHalf), nullptr, "Half(value as double = 5) as double", 4, {}},
    {reinterpret_cast<void*>(&probeLimit),
     reinterpret_cast<void*>(&probeSetLimit),
     "Limit(kind as integer) as double",
     4,
     {}},
};

// The mask is 3221225477, above the largest signed 32-bit integer, 2147483647.
Zorvaconstant probeConstants[] = {{"kProbeAnswer = 42", {}}, {"kProbeMask = &hC0000005", {}}};

#if PROBE_CASE == PROBE_BAD_DECLARATION
// Separate names keep this variant from clashing with the good one when both are loaded.
#define PROBE_BASE "DeclBaseQVX"
#define PROBE_CLASS "DeclQVX"
#else
#define PROBE_BASE "ProbeBaseQVX"
#define PROBE_CLASS "ProbeQVX"
#endif

ZorvaclassDefinition baseClass = {13, PROBE_BASE, nullptr, 12, 0, &baseConstructor, &baseDestructor};

// The base is given by name, so it has to be registered first. The 4 data bytes hold the value
// that probeConstructor writes.
ZorvaclassDefinition probeClass = {13,
                                   PROBE_CLASS,
                                   PROBE_BASE,
                                   4,
                                   0,
                                   &probeConstructor,
                                   &probeDestructor,
                                   nullptr,
                                   0,
#if PROBE_CASE == PROBE_NONE_WITH_COUNT
                                   nullptr,
                                   3,
#else
                                   probeMethods,
                                   sizeof probeMethods / sizeof probeMethods[0],
#endif
                                   probeEvents,
                                   2,
                                   nullptr,
                                   0,
                                   0,
                                   nullptr,
                                   0,
                                   probeConstants,
                                   2,
                                   4,
                                   nullptr,
                                   0,
                                   probeSharedMethods,
                                   sizeof probeSharedMethods / sizeof probeSharedMethods[0],
                                   {}};

// The old layout: the first words of each record, in tables of their own.
ZorvaWord copyTable(ZorvaWord table, ZorvaWord count, std::size_t newWords, std::size_t oldWords)
{
    // A null table gives 0 whatever the count says, and registerClass copies the count separately.
    if (!table || !count)
        return 0;
    // The copy is not freed, since the registered record goes on pointing to it.
    auto* copy = static_cast<ZorvaWord*>(std::calloc(count, oldWords * sizeof(ZorvaWord)));
    // Source and target advance by different steps: when 12 words are cut to 10, row 1 is read
    // from word 12 and written to word 10.
    for (ZorvaWord i = 0; i < count; ++i)
        std::memcpy(copy + i * oldWords, reinterpret_cast<ZorvaWord*>(table) + i * newWords,
                    oldWords * sizeof(ZorvaWord));
    return reinterpret_cast<ZorvaWord>(copy);
}

// For layout 9 the record is rebuilt and overwritten in place. It must not come through here
// twice, as the second pass would read the short rows with the long step.
void registerClass(ZorvaclassDefinition* record)
{
    // Rounds up to a multiple of 16: 4 and 12 become 16, while 0 and 16 stay as they are.
    record->dataSize = (record->dataSize + 15) & ~ZorvaWord(15);
    auto reg = reinterpret_cast<PluginRegisterClassFunc>(lookup("PluginRegisterClass"));
    if (layout > 9) {
        record->layout = layout;
        if (reg)
            reg(record);
        return;
    }
    auto* w = reinterpret_cast<ZorvaWord*>(record);
    // Words that are not filled below, such as 16 and 17, reach the host as 0.
    ZorvaWord old[kZorvaOldClassWords] = {};
    old[0] = 9;
    std::memcpy(old + 1, w + 1, 6 * sizeof(ZorvaWord));
    old[7] = copyTable(w[7], w[8], 12, 10), old[8] = w[8];
    old[9] = copyTable(w[9], w[10], 6, 4), old[10] = w[10];
    old[11] = copyTable(w[11], w[12], 4, 2), old[12] = w[12];
    // Word 1 of each new event record now points to its short copy, where the host will write the
    // id; probeFire follows that pointer. This has to come after copyTable, or the pointers would
    // be copied in place of the ids.
    for (ZorvaWord i = 0; old[11] && i < w[12]; ++i)
        reinterpret_cast<ZorvaWord*>(w[11])[i * 4 + 1] = old[11] + i * 2 * sizeof(ZorvaWord);
    std::memcpy(old + 13, w + 13, 3 * sizeof(ZorvaWord));
    old[18] = copyTable(w[18], w[19], 5, 3), old[19] = w[19];
    old[20] = w[20];
    old[21] = copyTable(w[21], w[22], 12, 10), old[22] = w[22];
    old[23] = copyTable(w[23], w[24], 6, 4), old[24] = w[24];
    // The old record is built aside because w still supplies the table addresses up to this point.
    std::memcpy(w, old, sizeof old);
    if (reg)
        reg(record);
}

#if PROBE_CASE == PROBE_BAD_LAYOUT
ZorvaclassDefinition oddClass = {42, "OddLayoutQVX"};
#endif
#if PROBE_CASE == PROBE_NONE_WITH_COUNT
ZorvaclassDefinition countedClass = {13, "CountedQVX"};
#endif

} // namespace

#if PROBE_CASE != PROBE_NO_ENTRY
// The order matters: lookup needs the resolver, and registerClass needs the chosen layout.
PROBE_EXPORT void ZorvaPluginMain(ZorvaResolver r)
{
    resolver = r;
    double version = 0;
    if (auto get = reinterpret_cast<ZorvaGetZVVersionFunc>(lookup("ZorvaGetZVVersion")))
        version = get();
    layout = chooseLayout(version);
    if (auto tell = reinterpret_cast<RegisterPluginVersionFunc>(lookup("RegisterPluginVersion")))
        tell(static_cast<std::int32_t>(layout));
#if PROBE_CASE == PROBE_BAD_LAYOUT
    // Goes straight to the host, because registerClass would replace the 42 with a valid layout.
    reinterpret_cast<PluginRegisterClassFunc>(lookup("PluginRegisterClass"))(&oddClass);
#elif PROBE_CASE == PROBE_DUPLICATE
    // The good variant registered ProbeBaseQVX already.
    registerClass(&baseClass);
#elif PROBE_CASE == PROBE_NONE_WITH_COUNT
    // The table is null but counts 3 entries. The mismatch also survives the conversion to layout
    // 9.
    countedClass.methods = nullptr;
    countedClass.methodCount = 3;
    registerClass(&countedClass);
#else
    // The base goes first because probeClass refers to it by name.
    registerClass(&baseClass);
    registerClass(&probeClass);
#endif
}
#else
// The library still loads, but a search for ZorvaPluginMain finds nothing.
PROBE_EXPORT void SomethingElse() {}
#endif
