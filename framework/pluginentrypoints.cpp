// The host's entry points, as the resolver hands them to the plug-ins. Plug-in code calls them with C
// conventions; none of them lets a C++ exception escape.
#include "framework/pluginentrypoints_cf.h"
#include "framework/pluginentrypoints_mem.h"
#include "framework/pluginentrypoints_ns.h"
#include "framework/pluginentrypoints_fs.h"
#include "framework/pluginhost.h"
#include "framework/textencoding.h"
#include "platform/sys/syshandles.h"
#include <QtEndian>
#include <cstring>

namespace {

// The exception a plug-in raised on this thread, parked until PluginCall::rethrowPending turns it
// into a C++ exception. The slot owns one reference, taken in hostRaiseException.
thread_local ZorvaObject pendingException = nullptr;

// Code 256 and UTF-32 strings of the plug-ins hold units in the machine's byte order unless a BOM says
// otherwise; unknown (raw) bytes read as MacRoman, as the plug-ins' own text classes read them.
quint32 readingCode(quint32 code, const char* bytes, std::size_t length)
{
    const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // The length is tested before the bytes, so a string shorter than the mark is never read past
    // its end. On a little-endian machine the bytes FF FE select UTF16, while 41 00 selects
    // UTF16LE.
    if (code == kZorvaEncodingUTF16) {
        const bool bom = length >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));
        return bom ? TextEncoding::UTF16 : (little ? TextEncoding::UTF16LE : TextEncoding::UTF16BE);
    }
    if (code == kZorvaEncodingUTF32) {
        // FF FE also opens a UTF-16 mark, so all four bytes have to match here; the string's
        // declared code has already decided which test applies.
        const bool bom = length >= 4 && ((b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                                         (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF));
        return bom ? TextEncoding::UTF32 : (little ? TextEncoding::UTF32LE : TextEncoding::UTF32BE);
    }
    if (code == kZorvaEncodingUnknown)
        return TextEncoding::MacRoman;
    return code;
}

// The counterpart of readingCode for output: there are no bytes to inspect, so the machine's order
// is always chosen. Unlike there, kZorvaEncodingUnknown passes through unchanged.
quint32 writingCode(quint32 code)
{
    const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (code == kZorvaEncodingUTF16)
        return little ? TextEncoding::UTF16LE : TextEncoding::UTF16BE;
    if (code == kZorvaEncodingUTF32)
        return little ? TextEncoding::UTF32LE : TextEncoding::UTF32BE;
    return code;
}

QString decodeString(ZorvaString string)
{
    const char* bytes = Sys::stringBytes(string);
    const std::size_t length = Sys::stringLength(string);
    // fromRawData borrows the bytes without copying, so the string must stay alive until decode
    // returns.
    return TextEncoding::decode(QByteArray::fromRawData(bytes, static_cast<qsizetype>(length)),
                                readingCode(Sys::stringEncoding(string), bytes, length));
}

extern "C" {

double hostVersion()
{
    return PluginHost::instance().reportedVersion();
}

void hostRegisterPluginVersion(std::int32_t layout)
{
    PluginHost::instance().registerPluginVersion(layout);
}

// The catch keeps exceptions from unwinding into the plug-in's C frames. As nothing is returned,
// the plug-in is not told that a registration failed; the same holds for modules and methods
// below.
void hostRegisterClass(ZorvaclassDefinition* record)
{
    try {
        PluginHost::instance().registerClass(record);
    } catch (...) {
    }
}

void hostRegisterModule(ZorvamoduleDefinition* record)
{
    try {
        PluginHost::instance().registerModule(record);
    } catch (...) {
    }
}

void hostRegisterMethod(Zorvamethod* record)
{
    try {
        PluginHost::instance().registerMethod(record);
    } catch (...) {
    }
}

// A null name and an exception during lookup or creation both come back as nullptr, the one
// failure signal a plug-in gets here.
ZorvaObject hostNewInstance(const char* className)
{
    if (!className)
        return nullptr;
    try {
        PluginHost& host = PluginHost::instance();
        return host.newInstance(host.findClass(QLatin1StringView(className)));
    } catch (...) {
        return nullptr;
    }
}

// Adds a reference that the plug-in has to give back through hostUnlock. The string pair below
// follows the same rule.
void hostLock(ZorvaObject handle)
{
    Sys::retain(handle);
}

void hostUnlock(ZorvaObject handle)
{
    Sys::release(handle);
}

void hostLockString(ZorvaString handle)
{
    Sys::retain(handle);
}

void hostUnlockString(ZorvaString handle)
{
    Sys::release(handle);
}

// The handler table behind this is also read from signal handlers, so nothing that locks or
// allocates may be added on this path.
void* hostGetEventInstance(ZorvaObject object, ZorvaWord eventId)
{
    return PluginHost::eventInstance(object, eventId);
}

void hostSetPropValueString(ZorvaObject object, const char* name, ZorvaString value)
{
    if (object)
        PluginHost::instance().setProperty(object, name, value);
}

// Serves two names in the entry point table, ZorvaSetPropValueInteger and ZorvaSetPropValueInt, so
// a change of signature affects both.
void hostSetPropValueInteger(ZorvaObject object, const char* name, std::int32_t value)
{
    if (object)
        PluginHost::instance().setProperty(object, name, value);
}

// Returns to the plug-in normally; the C++ throw happens later, in rethrowPending. A second raise
// before that replaces the first, and a null exception leaves the pending one in place.
void hostRaiseException(ZorvaObject exception)
{
    if (!exception)
        return;
    // Retain comes before the release of the previous one: if the same object is raised twice, the
    // reverse order could drop its last reference while it is still needed.
    Sys::retain(exception);
    ZorvaObject previous = pendingException;
    pendingException = exception;
    Sys::release(previous);
}

std::uint32_t hostGetStringEncoding(ZorvaString string)
{
    return Sys::stringEncoding(string);
}

void hostSetStringEncoding(ZorvaString string, std::uint32_t code)
{
    Sys::setStringEncoding(string, code);
}

ZorvaString hostBuildStringWithEncoding(const void* bytes, std::uint32_t length, std::uint32_t code)
{
    return Sys::newString(bytes, length, code);
}

// The bytes carry no known encoding, so readingCode will later have them decoded as MacRoman.
ZorvaString hostBuildString(const void* bytes, std::uint32_t length)
{
    return Sys::newString(bytes, length, kZorvaEncodingUnknown);
}

// Converts by way of QString: decode with the source's own code, then encode to the target. The
// source is left as it is, and the result is a new string whose reference goes to the caller, as
// hostGetStringData relies on.
ZorvaString hostConvertString(ZorvaString string, std::uint32_t code)
{
    if (!string || Sys::kindOf(string) != Sys::Kind::String)
        return nullptr;
    // The target with its fixed byte order is used for encoding only. The new string is tagged
    // with the code that was asked for, and readingCode later resolves that tag to the same byte
    // order if the bytes do not begin with a BOM.
    const quint32 target = writingCode(code);
    if (!TextEncoding::isKnown(target))
        return nullptr;
    try {
        const QByteArray bytes = TextEncoding::encode(decodeString(string), target);
        return Sys::newString(bytes.constData(), static_cast<std::size_t>(bytes.size()), code);
    } catch (...) {
        return nullptr;
    }
}

constexpr ZorvaWord kStringDataMark = 0x5A565344; // "ZVSD": hostWords[1] of a record this host filled

// Lends the plug-in the bytes of a converted copy. The record keeps the reference to that copy in
// hostWords[0], so text stays valid until hostDisposeStringData is called; each successful call
// needs one such call.
bool hostGetStringData(ZorvaString string, std::uint32_t code, ZorvaStringData* data)
{
    if (!data)
        return false;
    // Cleared before anything can fail, so that disposing of a record from a failed call finds no
    // mark and does nothing.
    std::memset(data, 0, sizeof *data);
    ZorvaString converted = hostConvertString(string, code);
    if (!converted)
        return false;
    data->text = Sys::stringBytes(converted);
    data->byteLength = Sys::stringLength(converted);
    data->hostWords[0] = reinterpret_cast<ZorvaWord>(converted);
    data->hostWords[1] = kStringDataMark;
    return true;
}

// The mark tells a filled record from a cleared one. Wiping the record afterwards removes the mark
// too, so disposing of it twice releases the string just once.
void hostDisposeStringData(ZorvaStringData* data)
{
    if (!data || data->hostWords[1] != kStringDataMark)
        return;
    Sys::release(reinterpret_cast<ZorvaString>(data->hostWords[0]));
    std::memset(data, 0, sizeof *data);
}

// No conversion and no extra reference: the bytes are in the string's own encoding, and the caller
// must hold the string while using the pointer.
const char* hostStringGetCString(ZorvaString string)
{
    return Sys::stringBytes(string);
}

// Counts bytes, not characters: "ab" in UTF-16 without a BOM gives 4.
std::int32_t hostLenB(ZorvaString string)
{
    return static_cast<std::int32_t>(Sys::stringLength(string));
}

void* hostLoadGlobalMethod(const char* zero, const char* declaration)
{
    if (!declaration)
        return nullptr;
    const PluginMember* member = PluginHost::instance().findMember(QString::fromUtf8(declaration));
    // Only Plain members are handed out. A declaration that names an Instance or Accessor member
    // gives nullptr, just like one that is not found.
    return member && member->call == PluginMember::Call::Plain ? member->function : nullptr;
}

void hostStringArrayInsert(ZorvaArray array, std::int32_t index, void* value)
{
    Sys::arrayInsert(array, index, value);
}

// The plug-in asks for the insert function first and then calls it with the array. An array of
// another element type gets nullptr, so hostStringArrayInsert is not offered for it.
ZorvaArrayInsertFunc hostStringArrayInsertProc(ZorvaArray array)
{
    return Sys::arrayElementType(array) == kZorvaArrayOfStrings ? &hostStringArrayInsert : nullptr;
}

std::int32_t hostUBound(ZorvaArray array)
{
    return Sys::arrayUpperBound(array);
}

} // extern "C"

// The address loses its function type here, and the plug-in casts it back by name. The compiler
// therefore cannot notice when a function's signature no longer fits what plug-ins expect under
// that name.
struct EntryPoint {
    const char* name;
    void* address;
};

// Every name the plug-in interface knows. nullptr: the host has none yet, and the plug-in skips the step.
const EntryPoint entryPoints[] = {
    {"ZorvaGetZVVersion", reinterpret_cast<void*>(&hostVersion)},
    {"RegisterPluginVersion", reinterpret_cast<void*>(&hostRegisterPluginVersion)},
    {"PluginRegisterClass", reinterpret_cast<void*>(&hostRegisterClass)},
    {"PluginRegisterModule", reinterpret_cast<void*>(&hostRegisterModule)},
    {"PluginRegisterMethod", reinterpret_cast<void*>(&hostRegisterMethod)},
    {"PluginNewInstance", reinterpret_cast<void*>(&hostNewInstance)},
    {"ZorvaLockObject", reinterpret_cast<void*>(&hostLock)},
    {"ZorvaUnlockObject", reinterpret_cast<void*>(&hostUnlock)},
    {"ZorvaLockString", reinterpret_cast<void*>(&hostLockString)},
    {"ZorvaUnlockString", reinterpret_cast<void*>(&hostUnlockString)},
    {"GetEventInstance", reinterpret_cast<void*>(&hostGetEventInstance)},
    {"pluginObjectType", reinterpret_cast<void*>(&hostPluginObjectType)},
    {"RuntimeObjectIsa", reinterpret_cast<void*>(&hostRuntimeObjectIsa)},
    {"ZorvaSetPropValueString", reinterpret_cast<void*>(&hostSetPropValueString)},
    {"ZorvaSetPropValueInteger", reinterpret_cast<void*>(&hostSetPropValueInteger)},
    {"ZorvaSetPropValueInt", reinterpret_cast<void*>(&hostSetPropValueInteger)},
    {"RuntimeRaiseException", reinterpret_cast<void*>(&hostRaiseException)},
    {"ZorvaGetStringEncoding", reinterpret_cast<void*>(&hostGetStringEncoding)},
    {"ZorvaSetStringEncoding", reinterpret_cast<void*>(&hostSetStringEncoding)},
    {"ZorvaBuildString", reinterpret_cast<void*>(&hostBuildString)},
    {"ZorvaBuildStringWithEncoding", reinterpret_cast<void*>(&hostBuildStringWithEncoding)},
    {"ZorvaConvertString", reinterpret_cast<void*>(&hostConvertString)},
    {"PluginGetStringData", reinterpret_cast<void*>(&hostGetStringData)},
    {"PluginDisposeStringData", reinterpret_cast<void*>(&hostDisposeStringData)},
    {"StringGetCString", reinterpret_cast<void*>(&hostStringGetCString)},
    {"ZorvaLoadGlobalMethod", reinterpret_cast<void*>(&hostLoadGlobalMethod)},
    {"ZorvaGetStringCFString", reinterpret_cast<void*>(&hostGetStringCFString)},
    {"RuntimeArrayCreateSingleDimBoundedArray", reinterpret_cast<void*>(&hostArrayCreateAny)},
    {"PluginStringArrayInsertProc", reinterpret_cast<void*>(&hostStringArrayInsertProc)},
    {"PluginObjectArrayInsertProc", reinterpret_cast<void*>(&hostObjectArrayInsertProc)},
    {"RuntimeArrayDirectGetInsertProc", reinterpret_cast<void*>(&hostAnyArrayInsertProc)},
    {"RuntimeUBound", reinterpret_cast<void*>(&hostUBound)},
    {"RuntimeDirectReadObjectArray", reinterpret_cast<void*>(&hostDirectReadObjectArray)},
    {"newMemoryBlock", reinterpret_cast<void*>(&hostNewMemoryBlock)},
    {"memoryBlockGetPtr", reinterpret_cast<void*>(&hostMemoryBlockGetPtr)},
    {"memoryBlockGetSize", reinterpret_cast<void*>(&hostMemoryBlockGetSize)},
    {"ZorvaFSSpecFromFolderItem", reinterpret_cast<void*>(&hostFSSpecFromFolderItem)},
    {"FolderItemFromFSSpec", reinterpret_cast<void*>(&hostFolderItemFromFSSpec)},
};

// The host's own global method, loaded through ZorvaLoadGlobalMethod.
const EntryPoint lenB = {"LenB( s as string ) as integer", reinterpret_cast<void*>(&hostLenB)};

} // namespace

// Names are compared exactly, including case, and the first match wins. An unknown name gives
// nullptr.
void* PluginHost::resolve(const char* name)
{
    if (!name)
        return nullptr;
    for (const EntryPoint& entry : entryPoints) {
        if (std::strcmp(entry.name, name) == 0)
            return entry.address;
    }
    // Kept apart from the table, so entryPointNames does not list it. The text must match to the
    // blank, "LenB( s as string ) as integer", because PluginDeclaration::key is not applied here.
    if (std::strcmp(lenB.name, name) == 0)
        return lenB.address;
    return nullptr;
}

QStringList PluginHost::entryPointNames()
{
    QStringList names;
    for (const EntryPoint& entry : entryPoints)
        names << QString::fromLatin1(entry.name);
    return names;
}

QString PluginHost::text(ZorvaString string)
{
    // A null handle reads as a null QString and never reaches decodeString, which asks for bytes,
    // length and encoding at once.
    return string ? decodeString(string) : QString();
}

namespace PluginCall {

// Meant to run once plug-in code has returned to C++ code on the same thread. Without a pending
// exception it simply returns; otherwise it always leaves by a throw.
void rethrowPending()
{
    if (!pendingException)
        return;
    ZorvaObject exception = pendingException;
    // The slot is emptied before anything else, so this exception cannot be thrown a second time.
    // Its reference now belongs to the local variable.
    pendingException = nullptr;
    const PluginHost& host = PluginHost::instance();
    // Message and number are copied out while the reference is still held; after the release below
    // the object may be gone.
    const QString message = host.propertyText(exception, u"Message");
    const int number = host.propertyInteger(exception, u"ErrorNumber");
    QString name = QStringLiteral("RuntimeException");
    // The positions matter: the throws below pick their C++ type by index into this list, so a new
    // name belongs at the end, together with its own throw.
    static const QStringList known = {
        QStringLiteral("OutOfBoundsException"),   QStringLiteral("IllegalCastException"),
        QStringLiteral("StackOverflowException"), QStringLiteral("TypeMismatchException"),
        QStringLiteral("OutOfMemoryException"),   QStringLiteral("UnsupportedFormatException"),
        QStringLiteral("NilObjectException"),     QStringLiteral("UnsupportedOperationException"),
        QStringLiteral("NSExceptionQVX"),
    };
    // Walks from the object's class towards its ancestors and stops at the nearest known name. A
    // program's subclass of OutOfBoundsException is thus thrown as OutOfBoundsException; with no
    // known ancestor the name stays RuntimeException.
    for (auto* c = static_cast<const PluginClass*>(Sys::classOf(exception)); c; c = c->super) {
        if (known.contains(c->name)) {
            name = c->name;
            break;
        }
    }
    // Every path from here ends in a throw, so this is the last common place to give the reference
    // back.
    Sys::release(exception);
    if (name == known[0])
        throw OutOfBoundsException(message, number);
    if (name == known[1])
        throw IllegalCastException(message, number);
    if (name == known[2])
        throw StackOverflowException(message, number);
    if (name == known[3])
        throw TypeMismatchException(message, number);
    if (name == known[4])
        throw OutOfMemoryException(message, number);
    if (name == known[5])
        throw UnsupportedFormatException(message, number);
    if (name == known[6])
        throw NilObjectException(message, number);
    if (name == known[7])
        throw UnsupportedOperationException(message, number);
    if (name == known[8])
        throw NSExceptionQVX(message, number);
    // Reached when no class in the chain is in the list; message and number are still passed on.
    throw RuntimeException(message, number);
}

} // namespace PluginCall
