/*
 * Implements reference-counted strings, arrays, booleans and numbers behind 32-bit ids. A create
 * function checks its input, fills a body from newBody and hands it to cfInsert, which stores it
 * in the shared ObjectTable; later calls turn the id back into a body through cfBody, which checks
 * kind and type, so a wrong or stale id yields 0, false or an empty result. The table keeps the
 * counts, and the release that ends an object removes its id before destroying the body. Text is
 * held as UTF-16 and converted by the decode and encode helpers at the byte-based functions.
 */
#include "platform/sys/corefoundation.h"
#include "platform/sys/objecttable.h"
#include "platform/sys/syshandles.h"
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <variant>
#include <vector>

namespace Sys {
namespace {

// Ids from kFirstFreeType on are handed out by registerCFType. Zero is left out because
// CFGetTypeID returns it for an invalid reference and cfBody takes it to mean any type.
enum : CFTypeID { kStringType = 1, kArrayType = 2, kBooleanType = 3, kNumberType = 4, kFirstFreeType = 16 };

// Marks bytes to which a table assigns no character; decodeTable fails on it rather than putting
// it into the text.
constexpr char16_t kUndefined = 0xFFFF;

// Mac OS Roman, bytes 0x80-0xFF.
constexpr std::array<char16_t, 128> kMacRoman = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Windows Latin 1, bytes 0x80-0x9F; the rest is Latin-1.
constexpr std::array<char16_t, 32> kWindowsLatin1 = {
    0x20AC,     kUndefined, 0x201A, 0x0192, 0x201E, 0x2026,     0x2020, 0x2021,
    0x02C6,     0x2030,     0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,
    kUndefined, 0x2018,     0x2019, 0x201C, 0x201D, 0x2022,     0x2013, 0x2014,
    0x02DC,     0x2122,     0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178,
};

struct StringBody : CFBody {
    QString text;
};

struct ArrayBody : CFBody {
    std::vector<CFTypeRef> values; // each holds one reference
    // Stays false for CFArrayCreate, which makes CFArrayAppendValue ignore such an array.
    bool mutableArray = false;
};

struct BooleanBody : CFBody {
    bool value = false;
};

struct NumberBody : CFBody {
    // Integers are kept apart from reals because a double can't hold every 64-bit integer:
    // 9007199254740993 would become 9007199254740992.
    std::variant<std::int64_t, double> value;
};

template <class T> void destroyBody(CFBody* body)
{
    delete static_cast<T*>(body);
}

// The values are moved out and the array deleted first, so releasing an element, which may destroy
// further arrays in turn, never runs while this body is half torn down.
void destroyArray(CFBody* body)
{
    auto* array = static_cast<ArrayBody*>(body);
    const std::vector<CFTypeRef> values = std::move(array->values);
    delete array;
    for (CFTypeRef value : values)
        CFRelease(value);
}

// Returns nullptr when memory runs out. The body has no id yet and belongs to the caller until
// cfInsert takes it. Arrays get their own destroy function because they must also release their
// elements; the other types just delete themselves.
template <class T> T* newBody(CFTypeID type)
{
    auto* body = new (std::nothrow) T{};
    if (!body)
        return nullptr;
    body->kind = static_cast<std::uint32_t>(Kind::CF);
    body->type = type;
    body->destroy = type == kArrayType ? &destroyArray : &destroyBody<T>;
    return body;
}

CFStringRef newString(QString text)
{
    StringBody* body = newBody<StringBody>(kStringType);
    if (!body)
        return 0;
    body->text = std::move(text);
    return cfInsert(body);
}

// The immortal flag must be set before cfInsert publishes the id, since CFRetain and CFRelease
// decide by it whether to count.
CFBooleanRef immortalBoolean(bool value)
{
    BooleanBody* body = newBody<BooleanBody>(kBooleanType);
    if (!body)
        return 0;
    body->value = value;
    body->immortal = true;
    return cfInsert(body);
}

// Bytes of an 8-bit encoding: high holds the characters of the bytes from 0x80 on, count of them; the others
// are Latin-1.
std::optional<QString> decodeTable(const std::uint8_t* bytes, std::size_t length,
                                   const char16_t* high = nullptr, unsigned count = 0)
{
    QString text(static_cast<qsizetype>(length), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned byte = bytes[i];
        char16_t unit = static_cast<char16_t>(byte);
        // With the 32 entries of Windows Latin 1, byte 0x80 takes entry 0, U+20AC, while 0xA9 is
        // 41 past 0x80 and stays U+00A9. Byte 0x81 finds kUndefined and fails the whole text.
        if (byte >= 0x80 && byte - 0x80 < count)
            unit = high[byte - 0x80];
        if (unit == kUndefined)
            return std::nullopt;
        out[i] = QChar(unit);
    }
    return text;
}

enum class Order { Big, Little };

// The byte order of UTF-16 or UTF-32 input and how many bytes of byte-order mark to skip.
Order unitOrder(const std::uint8_t* bytes, std::size_t length, std::size_t width, bool external,
                std::size_t* skip)
{
    *skip = 0;
    // The width guards matter: the UTF-32 little-endian mark FF FE 00 00 starts with the UTF-16
    // one, so it must be tested only for its own width. Shorter input can't hold a mark and isn't
    // read.
    if (length >= width) {
        if (width == 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
            *skip = 2;
            return Order::Big;
        }
        if (width == 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
            *skip = 2;
            return Order::Little;
        }
        if (width == 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF) {
            *skip = 4;
            return Order::Big;
        }
        if (width == 4 && bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0) {
            *skip = 4;
            return Order::Little;
        }
    }
    // Without a mark, external data counts as big-endian and in-memory data as the byte order of
    // this machine. The bytes 00 41 are therefore "A" when external, but U+4100 from memory on a
    // little-endian machine.
    if (external)
        return Order::Big;
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? Order::Little : Order::Big;
}

// Fails on an odd byte count. A fixed order skips the search for a mark, so a leading U+FEFF then
// stays in the text as a character. Surrogates are copied without checking that they pair up.
std::optional<QString> decodeUtf16(const std::uint8_t* bytes, std::size_t length, std::optional<Order> fixed,
                                   bool external)
{
    if (length % 2 != 0)
        return std::nullopt;
    std::size_t skip = 0;
    const Order order = fixed ? *fixed : unitOrder(bytes, length, 2, external, &skip);
    QString text(static_cast<qsizetype>((length - skip) / 2), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = skip; i < length; i += 2)
        *out++ = QChar(order == Order::Big ? qFromBigEndian<quint16>(bytes + i)
                                           : qFromLittleEndian<quint16>(bytes + i));
    return text;
}

std::optional<QString> decodeUtf32(const std::uint8_t* bytes, std::size_t length, std::optional<Order> fixed,
                                   bool external)
{
    if (length % 4 != 0)
        return std::nullopt;
    std::size_t skip = 0;
    const Order order = fixed ? *fixed : unitOrder(bytes, length, 4, external, &skip);
    QString text;
    // The reservation is a minimum, not a limit: a character above U+FFFF takes two units, so
    // U+1F600 is appended as D83D DE00.
    text.reserve(static_cast<qsizetype>((length - skip) / 4));
    for (std::size_t i = skip; i < length; i += 4) {
        const char32_t c =
            order == Order::Big ? qFromBigEndian<quint32>(bytes + i) : qFromLittleEndian<quint32>(bytes + i);
        // Surrogate values and anything past the last code point are not characters in UTF-32, so
        // one of them rejects the whole input.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        text.append(QChar::fromUcs4(c));
    }
    return text;
}

std::optional<QString> decodeUtf8(const std::uint8_t* bytes, std::size_t length, bool external)
{
    // An external representation may start with a byte-order mark, which is not part of the text.
    QStringDecoder decoder(QStringConverter::Utf8, external ? QStringConverter::Flag::Stateless
                                                            : QStringConverter::Flag::Stateless |
                                                                  QStringConverter::Flag::ConvertInitialBom);
    // In stateless mode a sequence cut off at the end counts as an error instead of waiting for
    // more bytes, so truncated input is rejected too.
    QString text = decoder.decode(QByteArrayView(bytes, static_cast<qsizetype>(length)));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The single place that maps an encoding to its decoder. The result is nullopt for an unknown
// encoding as well as for malformed bytes, so callers can't tell the two apart. The external flag
// matters only to the Unicode encodings.
std::optional<QString> decode(const std::uint8_t* bytes, std::size_t length, CFStringEncoding encoding,
                              bool external)
{
    switch (encoding) {
    case kCFStringEncodingMacRoman:
        return decodeTable(bytes, length, kMacRoman.data(), kMacRoman.size());
    case kCFStringEncodingISOLatin1:
        return decodeTable(bytes, length);
    case kCFStringEncodingWindowsLatin1:
        return decodeTable(bytes, length, kWindowsLatin1.data(), kWindowsLatin1.size());
    case kCFStringEncodingASCII:
        // decodeTable without a table would accept the upper half as Latin-1, so bytes from 0x80
        // on have to be refused here.
        for (std::size_t i = 0; i < length; ++i) {
            if (bytes[i] >= 0x80)
                return std::nullopt;
        }
        return decodeTable(bytes, length);
    case kCFStringEncodingUTF8:
        return decodeUtf8(bytes, length, external);
    case kCFStringEncodingUnicode:
        return decodeUtf16(bytes, length, std::nullopt, external);
    case kCFStringEncodingUTF16BE:
        return decodeUtf16(bytes, length, Order::Big, external);
    case kCFStringEncodingUTF16LE:
        return decodeUtf16(bytes, length, Order::Little, external);
    case kCFStringEncodingUTF32:
        return decodeUtf32(bytes, length, std::nullopt, external);
    case kCFStringEncodingUTF32BE:
        return decodeUtf32(bytes, length, Order::Big, external);
    case kCFStringEncodingUTF32LE:
        return decodeUtf32(bytes, length, Order::Little, external);
    default:
        return std::nullopt;
    }
}

// The byte of an 8-bit encoding for the unit; -1 when the encoding has none.
int encodeUnit(char16_t unit, CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingASCII:
        return unit < 0x80 ? unit : -1;
    case kCFStringEncodingISOLatin1:
        return unit < 0x100 ? unit : -1;
    case kCFStringEncodingWindowsLatin1:
        // These units equal their byte. The gap from 0x80 to 0x9F isn't passed through, because
        // Windows Latin 1 uses those bytes for other characters, which the table search below
        // finds.
        if (unit < 0x80 || (unit >= 0xA0 && unit < 0x100))
            return unit;
        for (std::size_t i = 0; i < kWindowsLatin1.size(); ++i) {
            if (kWindowsLatin1[i] == unit)
                return static_cast<int>(0x80 + i);
        }
        return -1;
    case kCFStringEncodingMacRoman:
        if (unit < 0x80)
            return unit;
        // The position in the table gives the byte: U+20AC is entry 91, so it is encoded as 0x80 +
        // 91 = 0xDB.
        for (std::size_t i = 0; i < kMacRoman.size(); ++i) {
            if (kMacRoman[i] == unit)
                return static_cast<int>(0x80 + i);
        }
        return -1;
    default:
        return -1;
    }
}

// Nothing is replaced or dropped: one character the encoding can't express makes the whole
// conversion fail. Besides UTF-8 only the 8-bit encodings of encodeUnit work, one byte per UTF-16
// unit; a character above U+FFFF arrives there as two surrogates and fails.
std::optional<QByteArray> encode(const QString& text, CFStringEncoding encoding)
{
    if (encoding == kCFStringEncodingUTF8) {
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QByteArray bytes = encoder.encode(text);
        if (encoder.hasError())
            return std::nullopt; // a lone surrogate
        return bytes;
    }
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int byte = encodeUnit(text.at(i).unicode(), encoding);
        if (byte < 0)
            return std::nullopt;
        bytes[i] = static_cast<char>(byte);
    }
    return bytes;
}

StringBody* stringBody(CFStringRef ref)
{
    return cfBodyAs<StringBody>(ref, kStringType);
}

ArrayBody* arrayBody(CFArrayRef ref)
{
    return cfBodyAs<ArrayBody>(ref, kArrayType);
}

// Needed beside numberSize, because a size alone doesn't tell a 4-byte integer from a float or an
// 8-byte one from a double.
bool isIntegerType(CFIndex type)
{
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberSInt16Type:
    case kCFNumberSInt32Type:
    case kCFNumberSInt64Type:
    case kCFNumberCharType:
    case kCFNumberShortType:
    case kCFNumberIntType:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
        return true;
    default:
        return false;
    }
}

// Zero means an unknown type, which CFNumberCreate and CFNumberGetValue both refuse before
// touching the caller's memory. The long-based types follow the platform's long.
std::size_t numberSize(CFIndex type)
{
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return 1;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return 2;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return 4;
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
        return 8;
    case kCFNumberLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
        return sizeof(long);
    default:
        return 0;
    }
}

// Copying bytes, here and in store, avoids any demand on the alignment of the caller's pointer.
template <class T> T load(const void* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T> void store(void* p, T value)
{
    std::memcpy(p, &value, sizeof value);
}

// Writes an integer into an integer type of size bytes; false when it does not fit.
bool storeInteger(void* out, std::size_t size, std::int64_t value)
{
    // The low bytes are written even when the value doesn't fit: 300 in one byte stores 44 and
    // returns false. A caller has to check the result before using the number.
    switch (size) {
    case 1:
        store(out, static_cast<std::int8_t>(value));
        return value >= INT8_MIN && value <= INT8_MAX;
    case 2:
        store(out, static_cast<std::int16_t>(value));
        return value >= INT16_MIN && value <= INT16_MAX;
    case 4:
        store(out, static_cast<std::int32_t>(value));
        return value >= INT32_MIN && value <= INT32_MAX;
    default:
        store(out, value);
        return true;
    }
}

std::atomic<CFTypeID> nextType{kFirstFreeType};

} // namespace

CFTypeID registerCFType()
{
    // The first caller gets 16, the next 17. The numbers depend on the order of registration, so
    // they mean nothing outside this run. Relaxed ordering is enough because only uniqueness
    // matters.
    return nextType.fetch_add(1, std::memory_order_relaxed);
}

// Takes ownership of the body in every case: if the table returns no id, the body is destroyed
// here and the result is 0, so callers must not touch it after the call. The new object's first
// reference belongs to whoever receives the id. Setting kind here also covers bodies that weren't
// made by newBody.
CFTypeRef cfInsert(CFBody* body)
{
    if (!body)
        return 0;
    body->kind = static_cast<std::uint32_t>(Kind::CF);
    const std::uint32_t id = ObjectTable::instance().insert(body);
    if (id == 0) {
        body->destroy(body);
        return 0;
    }
    body->id = id;
    return id;
}

CFBody* cfBody(CFTypeRef ref, CFTypeID type)
{
    auto* body = static_cast<CFBody*>(ObjectTable::instance().lookup(ref));
    // The table also holds objects that aren't CF objects, so kind has to match before type is
    // looked at.
    if (!body || body->kind != static_cast<std::uint32_t>(Kind::CF))
        return nullptr;
    return type == 0 || body->type == type ? body : nullptr;
}

void cfFinalize(void* handle)
{
    auto* body = static_cast<CFBody*>(handle);
    // Immortal objects are left alone by CFRetain and CFRelease; a stray release through the handle functions
    // gives their one reference back instead of ending them.
    if (body->immortal) {
        ObjectTable::instance().retain(body->id);
        return;
    }
    // Removal comes first because it needs the id stored in the body, and so that a lookup can't
    // find a body that is being destroyed.
    ObjectTable::instance().remove(body->id);
    body->destroy(body);
}

CFStringRef cfString(const QString& text)
{
    return newString(text);
}

// An invalid reference and an empty string both give an empty text; code that must tell them apart
// has to check the reference itself.
QString qString(CFStringRef string)
{
    const StringBody* body = stringBody(string);
    return body ? body->text : QString();
}

// Each call makes a new object, even for equal text, and CFRelease never ends it, so the result is
// meant to be kept rather than created repeatedly.
CFStringRef cfConstantString(const QString& text)
{
    StringBody* body = newBody<StringBody>(kStringType);
    if (!body)
        return 0;
    body->text = text;
    body->immortal = true;
    return cfInsert(body);
}

} // namespace Sys

using namespace Sys;

extern "C" {

// Both objects are created while static variables are initialised. Being immortal, they may be
// retained and released any number of times without their counts changing.
const CFBooleanRef kCFBooleanTrue = immortalBoolean(true);
const CFBooleanRef kCFBooleanFalse = immortalBoolean(false);

// Returns 0 for a reference that isn't a live CF object. The array functions store that result
// directly, so an invalid value becomes a 0 element.
CFTypeRef CFRetain(CFTypeRef ref)
{
    const CFBody* body = cfBody(ref);
    if (!body)
        return 0;
    if (!body->immortal)
        ObjectTable::instance().retain(ref);
    return ref;
}

void CFRelease(CFTypeRef ref)
{
    CFBody* body = cfBody(ref);
    if (!body || body->immortal)
        return;
    // Only the release that drops the last reference gets true from the table. The id is removed
    // before the body is destroyed, so it no longer leads to freed memory; destroying an array
    // then comes back here for its elements.
    if (ObjectTable::instance().release(ref)) {
        ObjectTable::instance().remove(ref);
        body->destroy(body);
    }
}

CFIndex CFGetRetainCount(CFTypeRef ref)
{
    const CFBody* body = cfBody(ref);
    if (!body)
        return 0;
    // Immortal objects aren't counted, so they report the largest value instead of the table's
    // number.
    return body->immortal ? std::numeric_limits<CFIndex>::max() : ObjectTable::instance().referenceCount(ref);
}

CFTypeID CFGetTypeID(CFTypeRef ref)
{
    const CFBody* body = cfBody(ref);
    return body ? body->type : 0;
}

CFTypeID CFStringGetTypeID(void)
{
    return kStringType;
}

CFTypeID CFArrayGetTypeID(void)
{
    return kArrayType;
}

CFTypeID CFBooleanGetTypeID(void)
{
    return kBooleanType;
}

CFTypeID CFNumberGetTypeID(void)
{
    return kNumberType;
}

CFStringRef CFStringCreateWithBytes(const void*, const std::uint8_t* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation)
{
    // A null pointer is accepted only with a length of 0, which gives an empty string. The upper
    // limit is 2147483647 bytes.
    if (numBytes < 0 || (!bytes && numBytes > 0) || numBytes > std::numeric_limits<std::int32_t>::max())
        return 0;
    // Building the text may throw when memory runs out. The exception is turned into 0 here
    // because callers use a C interface.
    try {
        std::optional<QString> text =
            decode(bytes, static_cast<std::size_t>(numBytes), encoding, isExternalRepresentation != 0);
        return text ? newString(std::move(*text)) : 0;
    } catch (...) {
        return 0;
    }
}

CFStringRef CFStringCreateWithCharacters(const void*, const UniChar* chars, CFIndex numChars)
{
    if (numChars < 0 || (!chars && numChars > 0) || numChars > std::numeric_limits<std::int32_t>::max())
        return 0;
    try {
        // The units are copied as they are, so the caller may free the buffer afterwards; unpaired
        // surrogates are kept.
        return newString(QString(reinterpret_cast<const QChar*>(chars), static_cast<qsizetype>(numChars)));
    } catch (...) {
        return 0;
    }
}

CFIndex CFStringGetLength(CFStringRef string)
{
    const StringBody* body = stringBody(string);
    return body ? body->text.size() : 0;
}

void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer)
{
    const StringBody* body = stringBody(string);
    // Subtracting the length avoids an overflow that adding it to the location could cause. With 5
    // units, location 3 and length 3, 3 is greater than 2 and nothing is written. The buffer gets
    // no terminating zero.
    if (!body || !buffer || range.location < 0 || range.length < 0 ||
        range.location > body->text.size() - range.length)
        return;
    std::memcpy(buffer, body->text.constData() + range.location,
                static_cast<std::size_t>(range.length) * sizeof(UniChar));
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    if (!buffer || bufferSize < 1)
        return false;
    // Written before anything can fail, so that on every later failure the caller still finds an
    // empty C string.
    buffer[0] = 0;
    const StringBody* body = stringBody(string);
    if (!body)
        return false;
    try {
        const std::optional<QByteArray> bytes = encode(body->text, encoding);
        // The terminating zero needs a byte too: 4 encoded bytes require a buffer of 5. Text that
        // is too long is refused, not cut off.
        if (!bytes || bytes->size() >= bufferSize)
            return false;
        std::memcpy(buffer, bytes->constData(), static_cast<std::size_t>(bytes->size()));
        buffer[bytes->size()] = 0;
        return true;
    } catch (...) {
        return false;
    }
}

CFArrayRef CFArrayCreate(const void*, const CFTypeRef* values, CFIndex count, const void*)
{
    if (count < 0 || (!values && count > 0))
        return 0;
    ArrayBody* body = newBody<ArrayBody>(kArrayType);
    if (!body)
        return 0;
    try {
        // With the space reserved, push_back can't fail for lack of memory after CFRetain has
        // counted a reference. If reserve itself throws, destroy frees the still empty array.
        body->values.reserve(static_cast<std::size_t>(count));
        for (CFIndex i = 0; i < count; ++i)
            body->values.push_back(CFRetain(values[i]));
    } catch (...) {
        body->destroy(body);
        return 0;
    }
    return cfInsert(body);
}

CFMutableArrayRef CFArrayCreateMutable(const void*, CFIndex capacity, const void*)
{
    // The capacity is only checked for being negative; it neither reserves space nor limits how
    // many values can be appended.
    if (capacity < 0)
        return 0;
    ArrayBody* body = newBody<ArrayBody>(kArrayType);
    if (!body)
        return 0;
    body->mutableArray = true;
    return cfInsert(body);
}

void CFArrayAppendValue(CFMutableArrayRef array, CFTypeRef value)
{
    ArrayBody* body = arrayBody(array);
    if (!body || !body->mutableArray)
        return;
    try {
        body->values.push_back(CFRetain(value));
    } catch (...) {
        // The value was already retained when push_back failed to grow the list, so that reference
        // is given back.
        CFRelease(value);
    }
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    const ArrayBody* body = arrayBody(array);
    return body ? static_cast<CFIndex>(body->values.size()) : 0;
}

CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    const ArrayBody* body = arrayBody(array);
    if (!body || index < 0 || static_cast<std::size_t>(index) >= body->values.size())
        return 0;
    // The reference is borrowed: it isn't retained for the caller, who must call CFRetain to keep
    // the value beyond the array's life.
    return body->values[static_cast<std::size_t>(index)];
}

Boolean CFBooleanGetValue(CFBooleanRef boolean)
{
    const auto* body = cfBodyAs<BooleanBody>(boolean, kBooleanType);
    return body && body->value;
}

CFNumberRef CFNumberCreate(const void*, CFIndex numberType, const void* valuePtr)
{
    const std::size_t size = numberSize(numberType);
    if (!valuePtr || size == 0)
        return 0;
    NumberBody* body = newBody<NumberBody>(kNumberType);
    if (!body)
        return 0;
    // Integers of any width are widened with their sign to 64 bits and floats to double, so the
    // stored number no longer remembers the type it was created with.
    if (isIntegerType(numberType)) {
        switch (size) {
        case 1:
            body->value = std::int64_t{load<std::int8_t>(valuePtr)};
            break;
        case 2:
            body->value = std::int64_t{load<std::int16_t>(valuePtr)};
            break;
        case 4:
            body->value = std::int64_t{load<std::int32_t>(valuePtr)};
            break;
        default:
            body->value = load<std::int64_t>(valuePtr);
        }
    } else {
        body->value = size == 4 ? double{load<float>(valuePtr)} : load<double>(valuePtr);
    }
    return cfInsert(body);
}

// Returns true only when the number survives the conversion unchanged. When the types and pointers
// are valid, a value is stored even if the result is false.
Boolean CFNumberGetValue(CFNumberRef number, CFIndex numberType, void* valuePtr)
{
    const auto* body = cfBodyAs<NumberBody>(number, kNumberType);
    const std::size_t size = numberSize(numberType);
    if (!body || !valuePtr || size == 0)
        return false;
    if (isIntegerType(numberType)) {
        if (const auto* integer = std::get_if<std::int64_t>(&body->value))
            return storeInteger(valuePtr, size, *integer);
        const double real = std::get<double>(body->value);
        // Converting a double outside the 64-bit range is undefined, so the range is tested first.
        // The lower bound, -2^63, is representable and allowed; 2^63 is not. Infinities and NaN
        // store 0 and return false.
        const bool inRange =
            std::isfinite(real) && real >= -9.2233720368547758e18 && real < 9.2233720368547758e18;
        const std::int64_t truncated = inRange ? static_cast<std::int64_t>(real) : 0;
        // Comparing with the original catches a lost fraction: 2.5 stores 2 and returns false,
        // while 2.0 stores 2 and returns true.
        return storeInteger(valuePtr, size, truncated) && inRange && static_cast<double>(truncated) == real;
    }
    const double real = std::holds_alternative<double>(body->value)
                            ? std::get<double>(body->value)
                            : static_cast<double>(std::get<std::int64_t>(body->value));
    bool exact = !std::holds_alternative<std::int64_t>(body->value) ||
                 static_cast<std::int64_t>(real) == std::get<std::int64_t>(body->value);
    if (size == 4) {
        const auto narrow = static_cast<float>(real);
        store(valuePtr, narrow);
        // 0.5 survives as a float, but the double 0.1 changes and gives false. NaN needs its own
        // test because it never equals itself.
        return exact && (std::isnan(real) || static_cast<double>(narrow) == real);
    }
    store(valuePtr, real);
    return exact;
}

} // extern "C"
