/*
 * Converts between QString and bytes in an encoding chosen by a numeric code. decode() and
 * encode() dispatch to one helper per family of encodings and pass it a flag that starts true and
 * is only ever cleared; at the end they copy it to the caller's optional pointer. Bad input does
 * not stop a conversion: a result is returned in any case, with substitutes such as U+FFFD when
 * decoding and '?' when encoding. The single-byte encodings use the same tables in both
 * directions, while the encoders all walk the text through forEachCodePoint, so surrogates are
 * treated alike everywhere.
 */
#include "framework/textencoding.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <vector>

namespace TextEncoding {
namespace {

constexpr char16_t Replacement = 0xFFFD;
// Used only as a marker inside the tables: decodeSingleByte turns it into Replacement, and
// ReverseTable leaves it out.
constexpr char16_t NoMapping = 0xFFFF; // a byte the encoding leaves undefined

// Mac OS Roman, bytes 0x80-0xFF (0xDB is the euro sign of the current mapping, 0xF0 the Apple logo in the
// private use area).
constexpr std::array<char16_t, 128> MacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7, // F8
};

// Windows-1252, bytes 0x80-0x9F; the rest is Latin-1.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC,    NoMapping, 0x201A, 0x0192, 0x201E, 0x2026,    0x2020, 0x2021,    // 80
    0x02C6,    0x2030,    0x0160, 0x2039, 0x0152, NoMapping, 0x017D, NoMapping, // 88
    NoMapping, 0x2018,    0x2019, 0x201C, 0x201D, 0x2022,    0x2013, 0x2014,    // 90
    0x02DC,    0x2122,    0x0161, 0x203A, 0x0153, NoMapping, 0x017E, 0x0178,    // 98
};

// Maps a character back to its byte; built once from the decoding table so both directions always agree.
class ReverseTable {
public:
    // The entry at index i belongs to the byte firstByte + i: in the Mac Roman table index 5 holds
    // U+00D6, so that character maps back to 0x85.
    ReverseTable(const char16_t* high, int count, int firstByte)
    {
        for (int i = 0; i < count; ++i) {
            // Without this test, U+FFFF in a text would be encoded as one of the undefined bytes.
            if (high[i] != NoMapping)
                entries_.push_back({high[i], static_cast<char>(firstByte + i)});
        }
        // The source table is ordered by byte, but the binary search in find() needs the entries
        // ordered by character.
        std::sort(entries_.begin(), entries_.end(),
                  [](const Entry& a, const Entry& b) { return a.unicode < b.unicode; });
    }
    // Writes byte only when the character is found, so the caller's value stays as it was
    // otherwise.
    bool find(char32_t unicode, char& byte) const
    {
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), unicode,
                                         [](const Entry& e, char32_t u) { return e.unicode < u; });
        // lower_bound stops at the first entry that is not smaller, which for a character without
        // a byte is some larger neighbour or the end; both count as not found.
        if (it == entries_.end() || it->unicode != unicode)
            return false;
        byte = it->byte;
        return true;
    }

private:
    struct Entry {
        char32_t unicode;
        char byte;
    };
    std::vector<Entry> entries_;
};

const ReverseTable& macRomanReverse()
{
    // Built on the first call and only read afterwards. The language runs the initialization of a
    // local static once, even with several threads calling.
    static const ReverseTable table(MacRomanHigh.data(), static_cast<int>(MacRomanHigh.size()), 0x80);
    return table;
}

// Covers only the bytes 0x80 to 0x9F; encodeSingleByte handles the range from 0xA0 up itself,
// where byte and code point are equal.
const ReverseTable& cp1252Reverse()
{
    static const ReverseTable table(Cp1252High.data(), static_cast<int>(Cp1252High.size()), 0x80);
    return table;
}

void setFlag(bool* flag, bool value)
{
    if (flag != nullptr)
        *flag = value;
}

// Each byte gives exactly one UTF-16 unit, so the text gets its final size at once and is filled
// through a raw pointer. Latin1 needs no branch of its own, because its byte values are the code
// points.
QString decodeSingleByte(const QByteArray& bytes, quint32 code, bool& clean)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char c : bytes) {
        // char may be signed; without the cast a byte such as 0x80 would be negative, fail the
        // comparison below and never reach the tables.
        const auto byte = static_cast<unsigned char>(c);
        char16_t unicode = byte;
        if (byte >= 0x80) {
            if (code == MacRoman) {
                unicode = MacRomanHigh[byte - 0x80];
            } else if (code == ASCII) {
                unicode = NoMapping;
            } else if (code == CP1252 && byte < 0xA0) {
                // Byte 0x80 gives U+20AC here, while 0x81 has no mapping and ends as U+FFFD with
                // clean cleared.
                unicode = Cp1252High[byte - 0x80];
            }
        }
        if (unicode == NoMapping) {
            unicode = Replacement;
            clean = false;
        }
        *out++ = unicode;
    }
    return text;
}

// bigEndian is the order to assume. With honourBom a leading mark overrides it and is left out of
// the text; without honourBom the first two bytes are decoded like the others.
QString decodeUtf16(const QByteArray& bytes, bool bigEndian, bool honourBom, bool& clean)
{
    qsizetype start = 0;
    if (honourBom && bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFE && b1 == 0xFF) {
            bigEndian = true;
            start = 2;
        } else if (b0 == 0xFF && b1 == 0xFE) {
            bigEndian = false;
            start = 2;
        }
    }
    // Rounds down, so an odd last byte is not part of any unit and is dealt with after the loop.
    const qsizetype units = (bytes.size() - start) / 2;
    QString text;
    // The extra place is for the replacement character that a dangling byte adds.
    text.reserve(units + 1);
    const auto unitAt = [&](qsizetype i) -> char16_t {
        // The index picks the high byte first or second: 20 AC in big-endian and AC 20 in
        // little-endian order both give 0x20AC.
        const auto hi = static_cast<unsigned char>(bytes[start + 2 * i + (bigEndian ? 0 : 1)]);
        const auto lo = static_cast<unsigned char>(bytes[start + 2 * i + (bigEndian ? 1 : 0)]);
        return static_cast<char16_t>((hi << 8) | lo);
    };
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = unitAt(i);
        // The bound keeps the look-ahead within the whole units. A high surrogate without its
        // partner becomes one U+FFFD, and the unit after it is then read in its own right.
        if (QChar::isHighSurrogate(unit) && i + 1 < units && QChar::isLowSurrogate(unitAt(i + 1))) {
            text.append(QChar(unit));
            text.append(QChar(unitAt(++i)));
        } else if (QChar::isSurrogate(unit)) {
            text.append(QChar(Replacement));
            clean = false;
        } else {
            text.append(QChar(unit));
        }
    }
    if ((bytes.size() - start) % 2 != 0) {
        // A dangling half unit: the text was cut.
        text.append(QChar(Replacement));
        clean = false;
    }
    return text;
}

// UTF-32 as the plug-in interface reads it: code points that are surrogates are dropped, those beyond the
// Unicode range become U+FFFD, and a trailing partial unit is cut off; each of these clears clean.
QString decodeUtf32(const QByteArray& bytes, bool bigEndian, bool honourBom, bool& clean)
{
    qsizetype start = 0;
    const auto unitAt = [&](qsizetype offset) -> char32_t {
        char32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            // k goes from the most significant byte to the least in either order, so for
            // little-endian input the byte at offset + 3 is read first.
            const auto byte = static_cast<unsigned char>(bytes[offset + (bigEndian ? k : 3 - k)]);
            value = (value << 8) | byte;
        }
        return value;
    };
    if (honourBom && bytes.size() >= 4) {
        const auto b = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
        if (b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) {
            bigEndian = true;
            start = 4;
        } else if (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) {
            bigEndian = false;
            start = 4;
        }
    }
    const qsizetype units = (bytes.size() - start) / 4;
    // Only the flag records the leftover bytes; unlike decodeUtf16, no replacement character is
    // added for them.
    if ((bytes.size() - start) % 4 != 0)
        clean = false;
    QString text;
    text.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        const char32_t c = unitAt(start + 4 * i);
        if (c >= 0xD800 && c <= 0xDFFF) {
            clean = false;
        } else if (c > 0x10FFFF) {
            text.append(QChar(Replacement));
            clean = false;
        } else if (QChar::requiresSurrogates(c)) {
            // A code point above U+FFFF takes two QChars: U+1F600 becomes D83D DE00. The text can
            // therefore grow past the reserved size.
            text.append(QChar(QChar::highSurrogate(c)));
            text.append(QChar(QChar::lowSurrogate(c)));
        } else {
            text.append(QChar(static_cast<char16_t>(c)));
        }
    }
    return text;
}

QString decodeUtf8(const QByteArray& bytes, bool& clean)
{
    // A BOM is kept as a character so that decoding and encoding give back the very same bytes. Stateless: a
    // sequence cut at the end is an error here, not something to wait for.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    // decode() returns a proxy, and the conversion happens when it is turned into a QString. With
    // auto here, hasError() would be asked before anything had been decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        clean = false;
    return text;
}

// Calls sink(codePoint) for each character of text. A lone surrogate is no character in any encoding: it
// arrives as '?' with clean cleared.
template <typename Sink> void forEachCodePoint(const QString& text, bool& clean, Sink sink)
{
    const qsizetype size = text.size();
    const QChar* chars = text.constData();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = chars[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < size && chars[i + 1].isLowSurrogate()) {
            sink(QChar::surrogateToUcs4(unit, chars[i + 1].unicode()));
            // Steps over the low half, which would otherwise be seen again as a lone surrogate.
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            clean = false;
            sink(U'?');
        } else {
            sink(char32_t(unit));
        }
    }
}

// ASCII has no branch below, so each of its characters from 0x80 up becomes '?'. Counting code
// points rather than units means that a character outside the BMP costs one '?', not two.
QByteArray encodeSingleByte(const QString& input, quint32 code, bool& lossless)
{
    // Text from the system may come decomposed (e + combining acute); the composed form maps to one byte.
    const bool ascii = std::all_of(input.cbegin(), input.cend(), [](QChar c) { return c.unicode() < 0x80; });
    // e followed by U+0301 becomes U+00E9, which is the single byte 0x8E in Mac Roman. Composing
    // does not clear lossless, although decoding then gives back the composed form. Pure ASCII has
    // nothing to compose and skips the work.
    const QString text = ascii ? input : input.normalized(QString::NormalizationForm_C);
    QByteArray bytes;
    bytes.reserve(text.size());
    forEachCodePoint(text, lossless, [&](char32_t unicode) {
        char byte = '?';
        bool mapped = false;
        // The '?' that stands for a lone surrogate also passes here as mapped; forEachCodePoint
        // has already cleared the flag for it.
        if (unicode < 0x80) {
            byte = static_cast<char>(unicode);
            mapped = true;
        } else if (code == MacRoman) {
            mapped = macRomanReverse().find(unicode, byte);
        } else if (code == Latin1) {
            mapped = unicode <= 0xFF;
            if (mapped)
                byte = static_cast<char>(unicode);
        } else if (code == CP1252) {
            // U+0080 to U+009F must not be copied as bytes, since those bytes mean other
            // characters here: 0x80 is U+20AC. They go to the table, are not found and become '?'.
            mapped = unicode >= 0xA0 && unicode <= 0xFF;
            if (mapped)
                byte = static_cast<char>(unicode);
            else
                mapped = cp1252Reverse().find(unicode, byte);
        }
        if (!mapped) {
            byte = '?';
            lossless = false;
        }
        bytes.append(byte);
    });
    return bytes;
}

// Writes no byte order mark; encode() puts one in front where it is needed. Going through code
// points instead of copying units is what turns lone surrogates into '?'.
QByteArray encodeUtf16(const QString& text, bool bigEndian, bool& lossless)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    const auto put = [&](char16_t unit) {
        const char hi = static_cast<char>(unit >> 8);
        const char lo = static_cast<char>(unit & 0xFF);
        bytes.append(bigEndian ? hi : lo);
        bytes.append(bigEndian ? lo : hi);
    };
    forEachCodePoint(text, lossless, [&](char32_t unicode) {
        if (QChar::requiresSurrogates(unicode)) {
            put(QChar::highSurrogate(unicode));
            put(QChar::lowSurrogate(unicode));
        } else {
            put(static_cast<char16_t>(unicode));
        }
    });
    return bytes;
}

QByteArray encodeUtf32(const QString& text, bool bigEndian, bool& lossless)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 4);
    forEachCodePoint(text, lossless, [&](char32_t unicode) {
        for (int k = 0; k < 4; ++k) {
            // For U+20AC the shifts 24, 16, 8, 0 give 00 00 20 AC, and 0, 8, 16, 24 give AC 20 00
            // 00.
            const int shift = bigEndian ? 24 - 8 * k : 8 * k;
            bytes.append(static_cast<char>((unicode >> shift) & 0xFF));
        }
    });
    return bytes;
}

QByteArray encodeUtf8(const QString& text, bool& lossless)
{
    bool clean = true;
    // A first pass that only looks for lone surrogates, so that well-formed text goes straight to
    // toUtf8() without a copy.
    forEachCodePoint(text, clean, [](char32_t) {});
    if (clean)
        return text.toUtf8();
    lossless = false;
    QString repaired;
    repaired.reserve(text.size());
    // Rebuilds the text with '?' for each lone surrogate, the same substitute the other encoders
    // use. clean is already false and is passed only because the function needs a flag.
    forEachCodePoint(text, clean, [&](char32_t unicode) { repaired.append(QString::fromUcs4(&unicode, 1)); });
    return repaired.toUtf8();
}

} // namespace

// The list has to match the cases in decode() and encode(): a code missing there falls to their
// default, which uses UTF-8 and reports false.
bool isKnown(quint32 code)
{
    switch (code) {
    case MacRoman:
    case UTF16:
    case Latin1:
    case CP1252:
    case ASCII:
    case UTF8:
    case UTF16BE:
    case UTF16LE:
    case UTF32:
    case UTF32BE:
    case UTF32LE:
        return true;
    default:
        return false;
    }
}

// The text is returned even when ok is set to false, so a caller that passes no pointer cannot
// tell that something was replaced or dropped.
QString decode(const QByteArray& bytes, quint32 code, bool* ok)
{
    bool clean = true;
    QString text;
    switch (code) {
    case MacRoman:
    case Latin1:
    case CP1252:
    case ASCII:
        text = decodeSingleByte(bytes, code, clean);
        break;
    case UTF16:
        // Input without a mark is read as big-endian; a leading FF FE switches to little-endian.
        text = decodeUtf16(bytes, true, true, clean);
        break;
    case UTF16BE:
        text = decodeUtf16(bytes, true, false, clean);
        break;
    case UTF16LE:
        text = decodeUtf16(bytes, false, false, clean);
        break;
    case UTF32:
        text = decodeUtf32(bytes, true, true, clean);
        break;
    case UTF32BE:
        text = decodeUtf32(bytes, true, false, clean);
        break;
    case UTF32LE:
        text = decodeUtf32(bytes, false, false, clean);
        break;
    case UTF8:
        text = decodeUtf8(bytes, clean);
        break;
    default:
        // An unknown code cannot be trusted, but UTF-8 reads plain ASCII right and repairs everything else.
        text = decodeUtf8(bytes, clean);
        // Set after decoding, so an unknown code reports false even when the bytes were valid
        // UTF-8.
        clean = false;
        break;
    }
    setFlag(ok, clean);
    return text;
}

QByteArray encode(const QString& text, quint32 code, bool* lossless)
{
    bool kept = true;
    QByteArray bytes;
    switch (code) {
    case MacRoman:
    case Latin1:
    case CP1252:
    case ASCII:
        bytes = encodeSingleByte(text, code, kept);
        break;
    case UTF16:
        // Big-endian without a BOM reads back the same way; only a text that itself starts with what looks
        // like a BOM needs a real one so that it is not taken for the mark.
        if (!text.isEmpty() && (text.at(0).unicode() == 0xFEFF || text.at(0).unicode() == 0xFFFE))
            bytes = QByteArray("\xFE\xFF", 2);
        // Appends, to keep a mark written above. A text starting with U+FEFF becomes FE FF FE FF;
        // decodeUtf16 removes the first pair and gives the character back.
        bytes += encodeUtf16(text, true, kept);
        break;
    case UTF16BE:
        bytes = encodeUtf16(text, true, kept);
        break;
    case UTF16LE:
        bytes = encodeUtf16(text, false, kept);
        break;
    case UTF32:
        // The mark is added for the same reason as in UTF-16, since decodeUtf32 removes just one.
        // Its length must be given because the bytes begin with zeros, at which a plain C string
        // would end.
        if (!text.isEmpty() && (text.at(0).unicode() == 0xFEFF || text.at(0).unicode() == 0xFFFE))
            bytes = QByteArray("\0\0\xFE\xFF", 4);
        bytes += encodeUtf32(text, true, kept);
        break;
    case UTF32BE:
        bytes = encodeUtf32(text, true, kept);
        break;
    case UTF32LE:
        bytes = encodeUtf32(text, false, kept);
        break;
    case UTF8:
        bytes = encodeUtf8(text, kept);
        break;
    default:
        bytes = encodeUtf8(text, kept);
        // Cleared whatever the text holds, because the bytes are UTF-8 and not the encoding asked
        // for.
        kept = false;
        break;
    }
    setFlag(lossless, kept);
    return bytes;
}

// Invalid sequences become U+FFFD without any report; decode() with UTF8 is the way to learn
// whether the bytes were valid.
QString fromUtf8Repaired(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace TextEncoding
