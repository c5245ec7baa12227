// AXValueQVX: a value an attribute yields. Its properties and methods read a point, size, rectangle or range
// out of the held value; for any other value they answer false and zeros.
#include "platform/sys/axapi.h"
#include "plugins/accessibility/cfobject.h"
#include "plugins/accessibility/records.h"

namespace {

// The single source for the type properties below. It passes on the held reference, or 0 for a nil
// or empty object.
std::int32_t valueType(ZorvaObject object)
{
    return AXValueGetType(CFHandle(object));
}

// The second parameter belongs to the signature shared by the property getters in
// AXValueProperties and is not used.
bool IsCGPoint(ZorvaObject object, ZorvaWord)
{
    return valueType(object) == kAXValueCGPointType;
}

bool IsCGSize(ZorvaObject object, ZorvaWord)
{
    return valueType(object) == kAXValueCGSizeType;
}

bool IsCGRect(ZorvaObject object, ZorvaWord)
{
    return valueType(object) == kAXValueCGRectType;
}

bool IsCFRange(ZorvaObject object, ZorvaWord)
{
    return valueType(object) == kAXValueCFRangeType;
}

// Gives the raw type number, which can be compared with the kAXValue types that the four tests
// above use.
std::int32_t AXType(ZorvaObject object, ZorvaWord)
{
    return valueType(object);
}

// Reads the value as type into the by-reference arguments, or writes 0 to every one of them.
template <typename Struct, typename Part, std::size_t N>
bool readParts(ZorvaObject object, std::int32_t type, Part* (&&out)[N])
{
    // Lets the struct be read as an array of its parts: AXRect32 must be exactly four floats, 16
    // bytes, with no padding. A struct of another size or a wrong N stops the build.
    static_assert(sizeof(Struct) == N * sizeof(Part));
    // Filled as a whole by AXValueGetValue, which writes the struct's bytes into it when the value
    // is of the requested type.
    Part parts[N] = {};
    const bool ok = AXValueGetValue(CFHandle(object), type, parts) != 0;
    // Null arguments are skipped, so a caller may leave out parts. On failure the others are set
    // to 0, so no earlier content survives in them.
    for (std::size_t i = 0; i < N; ++i)
        if (out[i])
            *out[i] = ok ? parts[i] : Part{};
    return ok;
}

// A held range {3, 5} gives location 3, length 5 and true; a held point gives 0, 0 and false.
bool axGetCFRange(ZorvaObject object, std::int32_t* location, std::int32_t* length)
{
    return readParts<AXRange32, std::int32_t, 2>(object, kAXValueCFRangeType, {location, length});
}

// The order of the pointers must follow the memory order of AXRect32, origin before size. The
// compiler cannot catch a swap, as all four are floats.
bool GetCGRect(ZorvaObject object, float* x, float* y, float* width, float* height)
{
    return readParts<AXRect32, float, 4>(object, kAXValueCGRectType, {x, y, width, height});
}

bool GetCGSize(ZorvaObject object, float* width, float* height)
{
    return readParts<AXSize32, float, 2>(object, kAXValueCGSizeType, {width, height});
}

bool GetCGPoint(ZorvaObject object, float* x, float* y)
{
    return readParts<AXPoint32, float, 2>(object, kAXValueCGPointType, {x, y});
}

constexpr ZorvaWord kPropertyFlags = 6;

// Each entry names a getter only through an untyped pointer, so its result must suit the type
// given as text.
Zorvaproperty AXValueProperties[] = {
    {0, "AXIsCGPoint", "Boolean", kPropertyFlags, fn(IsCGPoint), nullptr, 0, {}},
    {0, "AXIsCGSize", "Boolean", kPropertyFlags, fn(IsCGSize), nullptr, 0, {}},
    {0, "AXIsCGRect", "Boolean", kPropertyFlags, fn(IsCGRect), nullptr, 0, {}},
    {0, "AXIsCFRange", "Boolean", kPropertyFlags, fn(IsCFRange), nullptr, 0, {}},
    {0, "AXTypeID", "Integer", kPropertyFlags, fn(AXType), nullptr, 0, {}},
};

// Byref parameters arrive as pointers, in the declared order and after the object itself.
Zorvamethod AXValueMethods[] = {
    {fn(axGetCFRange),
     nullptr,
     "AXGetCFRange(byref location as integer, byref length as integer) as boolean",
     kAXMemberFlags,
     {}},
    {fn(GetCGRect),
     nullptr,
     "AXGetCGRect(byref x as single, byref y as single, byref width as single, byref height as single) as "
     "boolean",
     kAXMemberFlags,
     {}},
    {fn(GetCGSize),
     nullptr,
     "AXGetCGSize(byref width as single, byref height as single) as boolean",
     kAXMemberFlags,
     {}},
    {fn(GetCGPoint),
     nullptr,
     "AXGetCGPoint(byref x as single, byref y as single) as boolean",
     kAXMemberFlags,
     {}},
};

// Adds both properties and methods to the common class record; the held value stays in the
// superclass data.
constexpr ZorvaclassDefinition valueRecord()
{
    ZorvaclassDefinition record = AXClassRecord("AXValueQVX");
    record.properties = AXValueProperties;
    record.propertyCount = countOf(AXValueProperties);
    record.methods = AXValueMethods;
    record.methodCount = countOf(AXValueMethods);
    return record;
}

} // namespace

// Registered by the entry point through the declaration in records.h.
ZorvaclassDefinition AXValueClass = valueRecord();
