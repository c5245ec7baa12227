#pragma once
// The plug-in interface shared by the host and the plug-in libraries: the records a library registers, the
// object and string headers plug-in code may read, and the signatures of the host's entry points.
//
// A record word is one pointer-sized slot (ZorvaWord). Word positions, counts and values follow the
// interface; byte sizes follow from the slot size. Records are writable static data of the library: the host
// writes the data offset of a class and the id of each event into them at registration.
#include <cstddef>
#include <cstdint>

extern "C" {

using ZorvaWord = std::uintptr_t;

// Handles. A created handle carries one reference owned by the receiver.
struct ZorvaobjectStruct; // header of kObjectHeaderSize bytes, then the instance data of each class
struct ZorvastringStruct; // see ZorvaStringLayout
struct ZorvaarrayStruct;
using ZorvaObject = ZorvaobjectStruct*;
using ZorvaString = ZorvastringStruct*;
using ZorvaArray = ZorvaarrayStruct*;

// The resolver handed to ZorvaPluginMain: entry-point name -> address, or nullptr when the host has none.
using ZorvaResolver = void* (*)(const char* name);
using ZorvaPluginMainFunc = void (*)(ZorvaResolver resolver);

// Every object starts with this many bytes of header; the root class's instance data starts right after it,
// a subclass's after its parent's. Word 4 of a class record holds the class's own offset.
constexpr std::size_t kZorvaObjectHeaderSize = 24;

// The string object as read directly by code written for frameworks before the raw-access version: word 1
// points to storage whose second byte begins the text, word 3 is the byte length, word 4 the encoding code.
struct ZorvaStringLayout {
    ZorvaWord header;
    const char* storage; // text at storage + 1
    ZorvaWord reserved;
    ZorvaWord byteLength;
    ZorvaWord encoding;
};

// Text-encoding codes.
enum : std::uint32_t {
    kZorvaEncodingMacRoman = 0,
    kZorvaEncodingUTF16 = 256,
    kZorvaEncodingLatin1 = 513,
    kZorvaEncodingWindowsLatin1 = 1280,
    kZorvaEncodingASCII = 1536,
    kZorvaEncodingUnknown = 65535,
    kZorvaEncodingUTF8 = 0x08000100,
    kZorvaEncodingUTF32 = 0x0C000100,
};

// Property record: 12 words (old layout: the first 10).
struct Zorvaproperty {
    ZorvaWord none;        // 0
    const char* name;      // 1
    const char* type;      // 2: "Integer", "String", "Boolean", "Single", "Variant" or a class name
    ZorvaWord flags;       // 3
    void* getter;          // 4: function(object, parameter) -> value, or kZorvaDirectField
    void* setter;          // 5: function(object, parameter, value), nullptr read-only, or kZorvaDirectField
    ZorvaWord parameter;   // 6: byte offset inside the instance data for a direct field
    ZorvaWord reserved[5]; // 7..11
};

// Method record: 6 words (old layout: the first 4).
struct Zorvamethod {
    void* function; // 0: instance methods take the object first, then the declared parameters
    void* setter;   // 1: for a bare "Name as Type" declaration, the setter(object, value) of the pair
    const char* declaration; // 2
    ZorvaWord flags;         // 3
    ZorvaWord reserved[2];   // 4, 5
};

// Event record: 4 words (old layout: the first 2). The host writes the event id into word 1; in layout 9 word
// 1 holds the address of the record's 2-word copy, whose word 1 receives the id.
struct Zorvaevent {
    const char* declaration; // 0: "Signal(n as integer)"
    ZorvaWord id;            // 1
    ZorvaWord reserved[2];   // 2, 3
};

// Constant record: 5 words (old layout: the first 3).
struct Zorvaconstant {
    const char* declaration; // 0: "kSignalDefault = 1", "kExceptionAccessViolation = &hC0000005"
    ZorvaWord reserved[4];   // 1..4
};

// Attribute record: 2 words.
struct Zorvaattribute {
    const char* name;
    const char* value;
};

// Class record: 29 words (old layout: the first 25, words 16 and 17 zero).
struct ZorvaclassDefinition {
    ZorvaWord layout;                 // 0: 13 as stored; the chosen layout before registration
    const char* name;                 // 1
    const char* superName;            // 2: or nullptr
    ZorvaWord dataSize;               // 3: rounded up to a multiple of 16 at registration (0 stays 0)
    ZorvaWord dataOffset;             // 4: written by the host
    void (*constructor)(ZorvaObject); // 5
    void (*destructor)(ZorvaObject);  // 6
    Zorvaproperty* properties;        // 7
    ZorvaWord propertyCount;          // 8
    Zorvamethod* methods;             // 9
    ZorvaWord methodCount;            // 10
    Zorvaevent* events;               // 11
    ZorvaWord eventCount;             // 12
    void* unusedTable;                // 13
    ZorvaWord unusedCount;            // 14
    ZorvaWord none;                   // 15
    Zorvaattribute* attributes;       // 16
    ZorvaWord attributeCount;         // 17
    Zorvaconstant* constants;         // 18
    ZorvaWord constantCount;          // 19
    ZorvaWord flags;                  // 20
    Zorvaproperty* sharedProperties;  // 21
    ZorvaWord sharedPropertyCount;    // 22
    Zorvamethod* sharedMethods;       // 23
    ZorvaWord sharedMethodCount;      // 24
    ZorvaWord reserved[4];            // 25..28
};

// Module record: 24 words (old layout: the first 12, the tables of words 8 and 10 shortened to 4 and 5
// words).
struct ZorvamoduleDefinition {
    ZorvaWord layout;          // 0
    const char* name;          // 1
    Zorvamethod* methods;      // 2
    ZorvaWord methodCount;     // 3
    Zorvaconstant* constants;  // 4
    ZorvaWord constantCount;   // 5
    Zorvaproperty* properties; // 6
    ZorvaWord propertyCount;   // 7
    void* table6;              // 8: records of 6 words
    ZorvaWord table6Count;     // 9
    void* table7;              // 10: records of 7 words
    ZorvaWord table7Count;     // 11
    ZorvaWord reserved[12];    // 12..23
};

// String-data record filled by PluginGetStringData: word 0 the text, word 1 its byte length, the rest the
// host's.
struct ZorvaStringData {
    const void* text;
    ZorvaWord byteLength;
    ZorvaWord hostWords[3];
};

static_assert(sizeof(Zorvaproperty) == 12 * sizeof(ZorvaWord));
static_assert(sizeof(Zorvamethod) == 6 * sizeof(ZorvaWord));
static_assert(sizeof(Zorvaevent) == 4 * sizeof(ZorvaWord));
static_assert(sizeof(Zorvaconstant) == 5 * sizeof(ZorvaWord));
static_assert(sizeof(Zorvaattribute) == 2 * sizeof(ZorvaWord));
static_assert(sizeof(ZorvaclassDefinition) == 29 * sizeof(ZorvaWord));
static_assert(sizeof(ZorvamoduleDefinition) == 24 * sizeof(ZorvaWord));
static_assert(sizeof(ZorvaStringData) == 5 * sizeof(ZorvaWord));

// Old-layout sizes in words.
constexpr std::size_t kZorvaOldClassWords = 25;
constexpr std::size_t kZorvaOldPropertyWords = 10;
constexpr std::size_t kZorvaOldMethodWords = 4;
constexpr std::size_t kZorvaOldEventWords = 2;
constexpr std::size_t kZorvaOldConstantWords = 3;
constexpr std::size_t kZorvaOldModuleWords = 12;

// A property getter or setter of this value is a direct field at the record's parameter offset.
#define kZorvaDirectField (reinterpret_cast<void*>(~std::uintptr_t(0)))

// Signatures of the host's entry points, by the name the resolver is asked for.
using ZorvaGetZVVersionFunc = double (*)();                           // "ZorvaGetZVVersion"
using RegisterPluginVersionFunc = void (*)(std::int32_t layout);      // "RegisterPluginVersion"
using PluginRegisterClassFunc = void (*)(ZorvaclassDefinition*);      // "PluginRegisterClass"
using PluginRegisterModuleFunc = void (*)(ZorvamoduleDefinition*);    // "PluginRegisterModule"
using PluginRegisterMethodFunc = void (*)(Zorvamethod*);              // "PluginRegisterMethod"
using PluginNewInstanceFunc = ZorvaObject (*)(const char* className); // "PluginNewInstance"
using ZorvaLockObjectFunc = void (*)(ZorvaObject); // "ZorvaLockObject", "ZorvaUnlockObject"
using ZorvaLockStringFunc = void (*)(ZorvaString); // "ZorvaLockString", "ZorvaUnlockString"
using GetEventInstanceFunc = void* (*)(ZorvaObject, ZorvaWord eventId); // "GetEventInstance": handler or null
using PluginObjectTypeFunc = void* (*)(const char* className);          // "pluginObjectType"
using RuntimeObjectIsaFunc = bool (*)(ZorvaObject, void* classRef);     // "RuntimeObjectIsa"
using ZorvaSetPropValueStringFunc = void (*)(ZorvaObject, const char*,
                                             ZorvaString); // "ZorvaSetPropValueString"
using ZorvaSetPropValueIntegerFunc = void (*)(ZorvaObject, const char*,
                                              std::int32_t);             // "...Integer", "...Int"
using RuntimeRaiseExceptionFunc = void (*)(ZorvaObject);                 // "RuntimeRaiseException"
using ZorvaGetStringEncodingFunc = std::uint32_t (*)(ZorvaString);       // "ZorvaGetStringEncoding"
using ZorvaSetStringEncodingFunc = void (*)(ZorvaString, std::uint32_t); // "ZorvaSetStringEncoding"
using ZorvaBuildStringFunc = ZorvaString (*)(const void* bytes, std::uint32_t length); // "ZorvaBuildString"
using ZorvaBuildStringWithEncodingFunc = ZorvaString (*)(const void*, std::uint32_t, std::uint32_t code);
using ZorvaConvertStringFunc = ZorvaString (*)(ZorvaString, std::uint32_t code); // "ZorvaConvertString"
using PluginGetStringDataFunc = bool (*)(ZorvaString, std::uint32_t code, ZorvaStringData*);
using PluginDisposeStringDataFunc = void (*)(ZorvaStringData*);
using StringGetCStringFunc = const char* (*)(ZorvaString); // "StringGetCString"
using ZorvaLoadGlobalMethodFunc = void* (*)(const char* zero, const char* declaration);
using LenBFunc = std::int32_t (*)(ZorvaString); // "LenB( s as string ) as integer"
using ZorvaGetStringCFStringFunc = std::uint32_t (*)(ZorvaString, std::int32_t zero); // a CFString id, 0 none
using RuntimeArrayCreateFunc = ZorvaArray (*)(std::int32_t elementType, std::int32_t upperBound);
using ZorvaArrayInsertFunc = void (*)(ZorvaArray, std::int32_t index, void* value);
using ZorvaArrayInsertProcFunc = ZorvaArrayInsertFunc (*)(ZorvaArray); // "Plugin...ArrayInsertProc"
using RuntimeUBoundFunc = std::int32_t (*)(ZorvaArray);                // "RuntimeUBound"
using RuntimeDirectReadObjectArrayFunc = ZorvaObject (*)(ZorvaArray, std::int32_t index);
using NewMemoryBlockFunc = ZorvaObject (*)(std::int32_t size); // "newMemoryBlock"
using MemoryBlockGetPtrFunc = void* (*)(ZorvaObject);          // "memoryBlockGetPtr"
// "memoryBlockGetSize": the block's size in bytes; -1 for none or an object that is no block.
using MemoryBlockGetSizeFunc = std::int32_t (*)(ZorvaObject);
using ZorvaFSSpecFromFolderItemFunc = bool (*)(void* spec, ZorvaObject folderItem);
using FolderItemFromFSSpecFunc = ZorvaObject (*)(const void* spec);

enum : std::int32_t { kZorvaArrayOfStrings = 3, kZorvaArrayOfObjects = 4 };

} // extern "C"
