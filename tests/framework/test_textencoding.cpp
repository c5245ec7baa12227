/*
 * Checks the encoder and decoder with fixed pairs of bytes and text, whole code tables, malformed
 * input and random bytes. The tests look at the result together with its flag, because repaired
 * output alone does not tell that something was lost: decode reports through ok, encode through
 * lossless. Bad input is never refused; it comes back repaired, with the flag false. The tests
 * share no state, so they can run in any order.
 */
#include "framework/textencoding.h"

#include <QSet>
#include <QString>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace TextEncoding;
using namespace Qt::StringLiterals;

// Takes the length explicitly because a QByteArray made from a plain C string ends at the first
// zero byte, and UTF-16 and UTF-32 data is full of those. The size must equal the bytes of the
// literal without its terminator.
QByteArray bytes(const char* data, int size)
{
    return QByteArray(data, size);
}

// One pair that holds in both directions. Where several byte forms read as the same text, only the
// form that encode writes can be listed here; UTF-16 with a little-endian BOM therefore has its
// own test.
struct Sample {
    const char* name;
    quint32 code;
    QByteArray bytes;
    QString text;
};

TEST(TextEncoding, SamplesRoundTripInEveryEncoding)
{
    // A hex escape swallows every hex digit that follows, so an e after \xdf is written as \x65.
    // In the UTF-16 row with a BOM the first FE FF gives the byte order and the second is the
    // character U+FEFF; encode has to write the extra BOM, or the reader would take the character
    // for one.
    const Sample samples[] = {
        {"MacRoman umlauts", MacRoman, "Gr\x9a\xa7\x65 \xdb", u"Größe €"_s},
        {"MacRoman keeps CR", MacRoman, "a\rb\nc", u"a\rb\nc"_s},
        {"MacRoman typography", MacRoman, "\xd2x\xd3 \xd0 \xc9 \xaa", u"“x” – … ™"_s},
        {"Latin-1", Latin1, "Gr\xf6\xdf\x65 \xa4\xff", u"Größe ¤ÿ"_s},
        {"CP1252 specials", CP1252, "\x80 \x93x\x94 \x8a\x9f", u"€ “x” ŠŸ"_s},
        {"CP1252 upper half", CP1252, "\xe4\xa0\xff", u"ä\u00a0ÿ"_s},
        {"ASCII", ASCII, "plain text\t1", u"plain text\t1"_s},
        {"UTF-8", UTF8, "Gr\xc3\xb6\xc3\x9f\x65 \xe2\x82\xac \xf0\x9f\x98\x80", u"Größe € 😀"_s},
        {"UTF-16BE", UTF16BE, bytes("\x00\x41\x20\xac\xd8\x3d\xde\x00", 8), u"A€😀"_s},
        {"UTF-16LE", UTF16LE, bytes("\x41\x00\xac\x20\x3d\xd8\x00\xde", 8), u"A€😀"_s},
        {"UTF-16 without BOM is big-endian", UTF16, bytes("\x00\x41\x00\xe4", 4), u"Aä"_s},
        {"UTF-16 text starting with a BOM character", UTF16, bytes("\xfe\xff\xfe\xff\x00\x41", 6),
         u"\ufeffA"_s},
        {"UTF-16BE keeps a leading U+FEFF", UTF16BE, bytes("\xfe\xff\x00\x41", 4), u"\ufeffA"_s},
        {"UTF-8 keeps a leading BOM", UTF8, "\xef\xbb\xbfx", u"\ufeffx"_s},
        {"UTF-32LE", UTF32LE, bytes("\x41\0\0\0\xac\x20\0\0\x00\xf6\x01\0", 12), u"A€😀"_s},
        {"UTF-32BE", UTF32BE, bytes("\0\0\0\x41\0\x01\xf6\x00", 8), u"A😀"_s},
        {"UTF-32 without BOM is big-endian", UTF32, bytes("\0\0\0\x41", 4), u"A"_s},
    };
    for (const Sample& s : samples) {
        // Starts at the opposite of the expected value, so a call that leaves the flag alone
        // fails.
        bool ok = false;
        EXPECT_EQ(decode(s.bytes, s.code, &ok), s.text) << s.name;
        EXPECT_TRUE(ok) << s.name;
        bool lossless = false;
        // Compared as spaced hex so that a mismatch shows which byte differs, even where the bytes
        // are not printable.
        EXPECT_EQ(encode(s.text, s.code, &lossless).toHex(' '), s.bytes.toHex(' ')) << s.name;
        EXPECT_TRUE(lossless) << s.name;
    }
    for (const quint32 code :
         {MacRoman, UTF16, Latin1, CP1252, ASCII, UTF8, UTF16BE, UTF16LE, UTF32, UTF32LE}) {
        bool ok = false;
        bool lossless = false;
        // Empty input is a success and stays empty in both directions; in particular UTF-16 and
        // UTF-32 write no BOM for it.
        EXPECT_TRUE(decode({}, code, &ok).isEmpty());
        EXPECT_TRUE(encode({}, code, &lossless).isEmpty());
        EXPECT_TRUE(ok && lossless) << code;
    }
}

TEST(TextEncoding, Utf16ReadsEitherByteOrderFromTheBom)
{
    bool ok = false;
    // FF FE selects little-endian, so 41 00 is U+0041 and E4 00 is U+00E4. The BOM itself does not
    // appear in the text.
    EXPECT_EQ(decode(bytes("\xff\xfe\x41\x00\xe4\x00", 6), UTF16, &ok), u"Aä"_s);
    EXPECT_TRUE(ok);
    EXPECT_EQ(decode(bytes("\xfe\xff\x00\x41\x00\xe4", 6), UTF16, &ok), u"Aä"_s);
    EXPECT_TRUE(ok);
}

TEST(TextEncoding, MacRomanIsAComplete256ByteBijection)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    bool ok = false;
    const QString text = decode(all, MacRoman, &ok);
    EXPECT_TRUE(ok);
    // Fatal, because the loop below indexes the text by byte value and needs one character for
    // each byte.
    ASSERT_EQ(text.size(), 256);
    QSet<char16_t> seen;
    // 256 different characters, none of them U+FFFD, mean that no two bytes share a character.
    // Encoding the text back to the same bytes then proves the other direction.
    for (int b = 0; b < 256; ++b) {
        const char16_t c = text.at(b).unicode();
        EXPECT_NE(c, 0xFFFD) << b;
        if (b < 0x80) {
            EXPECT_EQ(c, b);
        }
        EXPECT_FALSE(seen.contains(c)) << "byte " << b << " repeats U+" << std::hex << int(c);
        seen.insert(c);
    }
    bool lossless = false;
    EXPECT_EQ(encode(text, MacRoman, &lossless), all);
    EXPECT_TRUE(lossless);

    // Anchors of the table that older tables got wrong or that are easy to slip on.
    const struct {
        int byte;
        char16_t unicode;
    } anchors[] = {{0x80, 0x00C4}, {0x8A, 0x00E4}, {0x9A, 0x00F6}, {0xA7, 0x00DF}, {0xBD, 0x03A9},
                   {0xCA, 0x00A0}, {0xD9, 0x0178}, {0xDB, 0x20AC}, {0xDE, 0xFB01}, {0xF0, 0xF8FF},
                   {0xF5, 0x0131}, {0xF8, 0x00AF}, {0xFF, 0x02C7}};
    for (const auto& anchor : anchors)
        EXPECT_EQ(int(text.at(anchor.byte).unicode()), int(anchor.unicode)) << std::hex << anchor.byte;
    EXPECT_EQ(encode(u"€"_s, MacRoman), QByteArray("\xdb"));
}

TEST(TextEncoding, Latin1AndCp1252CoverTheirWholeRange)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));

    bool ok = false;
    const QString latin1 = decode(all, Latin1, &ok);
    EXPECT_TRUE(ok);
    // Latin-1 byte values equal their code points, so Qt's own conversion serves as an independent
    // reference.
    EXPECT_EQ(latin1, QString::fromLatin1(all));
    EXPECT_EQ(encode(latin1, Latin1), all);

    // The flag is still true from the Latin-1 call, so this also shows that decode clears it.
    const QString cp1252 = decode(all, CP1252, &ok);
    EXPECT_FALSE(ok) << "five bytes of CP1252 are undefined";
    QByteArray defined;
    for (int b = 0; b < 256; ++b) {
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        // An undefined byte becomes exactly one U+FFFD, which keeps byte value and text index
        // aligned.
        EXPECT_EQ(cp1252.at(b).unicode() == 0xFFFD, undefined) << b;
        if (!undefined)
            defined.append(static_cast<char>(b));
    }
    bool lossless = false;
    // Only the 251 defined bytes can round-trip, since the five others all read as the same
    // U+FFFD.
    EXPECT_EQ(encode(decode(defined, CP1252), CP1252, &lossless), defined);
    EXPECT_TRUE(lossless);
}

TEST(TextEncoding, UnmappableCharactersBecomeQuestionMarks)
{
    // The question mark is written in the unit of the target encoding: in UTF-16BE, x and a lone
    // low surrogate give 00 78 00 3F.
    const struct {
        quint32 code;
        QString text;
        QByteArray expected;
    } cases[] = {
        {MacRoman, u"Жx"_s, "?x"},
        {MacRoman, u"a😀b"_s, "a?b"}, // one mark for the whole surrogate pair
        {MacRoman, u"¤"_s, "?"},
        {Latin1, u"5 €"_s, "5 ?"},
        {ASCII, u"Größe"_s, "Gr??e"},
        {ASCII, u"a😀"_s, "a?"},
        {CP1252, u"Жx"_s, "?x"},
        {CP1252, QString(QChar(0x81)), "?"},           // a C1 control has no place in CP1252
        {UTF8, QString(QChar(0xD800)) + u"x"_s, "?x"}, // a lone surrogate is no character
        {UTF16BE, u"x"_s + QChar(0xDC00), bytes("\x00x\x00?", 4)},
    };
    for (const auto& c : cases) {
        bool lossless = true;
        EXPECT_EQ(encode(c.text, c.code, &lossless), c.expected) << c.text.toStdString();
        EXPECT_FALSE(lossless) << c.text.toStdString();
    }
}

TEST(TextEncoding, DecomposedTextEncodesAsComposedCharacters)
{
    bool lossless = false;
    // e and U+0301 are composed to U+00E9 before the lookup, which is byte 8E. Without that step
    // the accent would have no byte and become a question mark. Composing does not count as a
    // loss.
    EXPECT_EQ(encode(u"Caf\u0065\u0301"_s, MacRoman, &lossless), QByteArray("Caf\x8e"));
    EXPECT_TRUE(lossless);
    EXPECT_EQ(encode(u"\u0061\u0308"_s, Latin1, &lossless), QByteArray("\xe4"));
    EXPECT_TRUE(lossless);
}

TEST(TextEncoding, MalformedInputIsRepairedAndReported)
{
    const struct {
        const char* name;
        quint32 code;
        QByteArray bytes;
        QString expected; // U+FFFD where data was lost
    } cases[] = {
        {"UTF-8 stray byte", UTF8, "a\xff\x62", u"a\ufffdb"_s},
        {"UTF-8 cut sequence", UTF8, "a\xc3", u"a\ufffd"_s},
        {"UTF-16BE odd length", UTF16BE, bytes("\x00\x41\x00", 3), u"A\ufffd"_s},
        {"UTF-16LE odd length", UTF16LE, bytes("\x41\x00\x42", 3), u"A\ufffd"_s},
        {"UTF-16 single byte", UTF16, bytes("\xfe", 1), u"\ufffd"_s},
        {"UTF-16BE lone high surrogate", UTF16BE, bytes("\xd8\x3d\x00\x41", 4), u"\ufffdA"_s},
        {"UTF-16LE lone low surrogate", UTF16LE, bytes("\x00\xdc\x41\x00", 4), u"\ufffdA"_s},
        {"UTF-16BE high surrogate at the end", UTF16BE, bytes("\x00\x41\xd8\x3d", 4), u"A\ufffd"_s},
        {"ASCII high byte", ASCII, "a\x80", u"a\ufffd"_s},
        {"CP1252 undefined byte", CP1252, "\x81x", u"\ufffdx"_s},
        // A UTF-32 surrogate is no character and is dropped; beyond U+10FFFF becomes U+FFFD; a cut unit goes.
        {"UTF-32LE surrogate and out of range", UTF32LE,
         bytes("\x41\0\0\0\x00\xd8\0\0\x00\x00\x01\x00\x00\x00\x11\x00", 16), u"A\U00010000\ufffd"_s},
        {"UTF-32LE length not a multiple of four", UTF32LE, bytes("\x41\0\0\0\x42\0", 6), u"A"_s},
        {"UTF-32 BOM gives the byte order", UTF32, bytes("\xff\xfe\0\0\x41\0\0\0\x00\xdc\0\0", 12), u"A"_s},
    };
    for (const auto& c : cases) {
        // A dropped UTF-32 unit leaves no mark in the text, so for those rows this flag is the
        // only sign that data is missing.
        bool ok = true;
        EXPECT_EQ(decode(c.bytes, c.code, &ok), c.expected) << c.name;
        EXPECT_FALSE(ok) << c.name;
    }

    // Overlong forms, encoded surrogates and values beyond U+10FFFF are rejected, not passed through.
    for (const QByteArray& bad : {QByteArray("\xc0\xaf"), QByteArray("\xed\xa0\x80"),
                                  QByteArray("\xf4\x90\x80\x80"), QByteArray("\xf8\x88\x80\x80\x80")}) {
        // The four inputs are an overlong slash, the surrogate U+D800, the value U+110000 and a
        // five-byte form. How many U+FFFD each one gives is left open; decode and fromUtf8Repaired
        // only have to agree.
        bool ok = true;
        const QString text = decode(bad, UTF8, &ok);
        EXPECT_FALSE(ok) << bad.toHex().toStdString();
        EXPECT_TRUE(text.contains(QChar(0xFFFD))) << bad.toHex().toStdString();
        EXPECT_EQ(fromUtf8Repaired(bad), text);
    }
    EXPECT_EQ(fromUtf8Repaired("ok \xff"), u"ok \ufffd"_s);
}

TEST(TextEncoding, RandomBytesDecodeInEveryEncoding)
{
    // The fixed seed makes each run produce the same data, so a failure can be repeated.
    std::mt19937 random(1900);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 63, which covers empty input and units cut off in the middle.
        QByteArray data(static_cast<int>(random() % 64), Qt::Uninitialized);
        for (char& c : data)
            c = static_cast<char>(random());
        for (const quint32 code :
             {MacRoman, UTF16, Latin1, CP1252, ASCII, UTF8, UTF16BE, UTF16LE, UTF32, UTF32LE, Unknown}) {
            bool ok = false;
            const QString text = decode(data, code, &ok);
            // Whatever came in, what goes out again must be well-formed.
            bool lossless = false;
            // Lossless holds only if the decoded text has no lone surrogate. U+FFFD is an ordinary
            // character here and encodes without loss.
            const QByteArray utf8 = encode(text, UTF8, &lossless);
            EXPECT_TRUE(lossless);
            EXPECT_EQ(decode(utf8, UTF8), text);
        }
        EXPECT_EQ(decode(data, MacRoman).size(), data.size());
    }
}

TEST(TextEncoding, UnknownCodesReadAsUtf8ButSayTheyAreUnsure)
{
    EXPECT_FALSE(isKnown(Unknown));
    EXPECT_FALSE(isKnown(0x1234));
    for (const quint32 code :
         {MacRoman, UTF16, Latin1, CP1252, ASCII, UTF8, UTF16BE, UTF16LE, UTF32, UTF32BE, UTF32LE})
        EXPECT_TRUE(isKnown(code)) << code;

    bool ok = true;
    EXPECT_EQ(decode("Gr\xc3\xb6\xc3\x9f\x65\xff", 0x1234, &ok), u"Größe\ufffd"_s);
    EXPECT_FALSE(ok);
    bool lossless = true;
    // The character fits UTF-8, yet lossless is false: for an unknown code the flag reports the
    // doubt about the encoding, not a lost character.
    EXPECT_EQ(encode(u"ä"_s, Unknown, &lossless), QByteArray("\xc3\xa4"));
    EXPECT_FALSE(lossless);
}

} // namespace
