/*
 * Turns tab-separated lines into entries and entries back into lines. Reading splits the bytes at
 * line ends, decodes one line at a time and drops a line without three fields, a name or a rate in
 * range, so one bad line does not cost the others. Amounts are built from digits in integers,
 * without floating point, and the same leading-number reader serves the rate field and the numeric
 * prefix of names. An ignored entry is written with an empty rate and read back with 0 cents, so
 * the file does not carry its amount.
 */
#include "profiles/programlistfile.h"
#include "framework/textencoding.h"
#include <QStringList>
#include <limits>

namespace {
// The decimal number a text begins with: an optional minus sign, digits, optionally a point and digits.
struct LeadingNumber {
    // False when the text does not begin with a number, which parseLine must tell from a rate of
    // 0.
    bool found = false;
    bool negative = false;
    // Both are views into the text given to leadingNumber and are valid just while that string
    // lives.
    QStringView whole;
    QStringView fraction;

    bool isZero() const
    {
        for (QChar c : whole)
            if (c != QLatin1Char('0'))
                return false;
        for (QChar c : fraction)
            if (c != QLatin1Char('0'))
                return false;
        return true;
    }
};

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

LeadingNumber leadingNumber(QStringView text)
{
    LeadingNumber number;
    qsizetype i = 0;
    if (i < text.size() && text[i] == QLatin1Char('-')) {
        number.negative = true;
        ++i;
    }
    const qsizetype wholeStart = i;
    while (i < text.size() && isAsciiDigit(text[i]))
        ++i;
    if (i == wholeStart)
        return {};
    number.found = true;
    number.whole = text.mid(wholeStart, i - wholeStart);
    // A point counts only with a digit behind it: "12." reads as 12 and "7.x" as 7, while ".5" is
    // no number at all, having no digit in front.
    if (i + 1 < text.size() && text[i] == QLatin1Char('.') && isAsciiDigit(text[i + 1])) {
        const qsizetype fractionStart = ++i;
        while (i < text.size() && isAsciiDigit(text[i]))
            ++i;
        number.fraction = text.mid(fractionStart, i - fractionStart);
    }
    return number;
}

// Cents of a number read digit by digit, rounded half away from zero at the third decimal; nullopt beyond
// the Int64 range.
std::optional<qint64> centsOf(const LeadingNumber& number)
{
    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max());
    quint64 value = 0;
    auto push = [&value](int digit) {
        // Tested before multiplying, so value * 10 + digit cannot pass the Int64 maximum.
        if (value > (limit - quint64(digit)) / 10)
            return false;
        value = value * 10 + quint64(digit);
        return true;
    };
    for (QChar c : number.whole)
        if (!push(c.digitValue()))
            return std::nullopt;
    // Two decimals are always pushed, a missing one as 0: "12.5" becomes 1250 and "12.345" becomes
    // 1234, which the third decimal then rounds up to 1235.
    for (int i = 0; i < 2; ++i)
        if (!push(i < number.fraction.size() ? number.fraction[i].digitValue() : 0))
            return std::nullopt;
    if (number.fraction.size() > 2 && number.fraction[2].digitValue() >= 5) {
        if (value == limit)
            return std::nullopt;
        ++value;
    }
    const qint64 cents = qint64(value);
    return number.negative ? -cents : cents;
}

QString capped(QString value)
{
    if (value.size() > ProgramListFile::kMaxValueLength) {
        // The limit counts UTF-16 units: when unit 1024 is the first half of a surrogate pair, the
        // value is cut to 1023.
        qsizetype cut = ProgramListFile::kMaxValueLength;
        if (value[cut - 1].isHighSurrogate())
            --cut; // never leave half a character
        value.truncate(cut);
    }
    return value;
}

QByteArray fieldBytes(QString value)
{
    // value is a copy, so the caller's entry keeps its tabs and line breaks.
    for (QChar& c : value)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return value.toUtf8();
}
} // namespace

namespace ProgramListFile {

QString withoutPrefix(const QString& field)
{
    const qsizetype colon = field.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return field;
    if (field.startsWith(QLatin1String("0:")))
        return field.mid(2);
    // A leading number other than zero is enough, and everything up to the first colon goes:
    // "3D:Tool" gives "Tool" as well.
    const LeadingNumber number = leadingNumber(field);
    if (number.found && !number.isZero())
        return field.mid(colon + 1);
    return field;
}

std::optional<ProgramListEntry> parseLine(const QString& line)
{
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() < 3)
        return std::nullopt;
    ProgramListEntry entry;
    entry.name = capped(withoutPrefix(fields[0]));
    entry.creator = capped(withoutPrefix(fields[1]));
    // Entries of applications without creator codes (every one on this system) have an empty second field
    // and must survive a round trip; only a nameless entry is useless.
    if (entry.name.isEmpty())
        return std::nullopt;
    const LeadingNumber rate = leadingNumber(fields[2]);
    if (rate.found) {
        const std::optional<qint64> cents = centsOf(rate);
        if (!cents)
            return std::nullopt;
        entry.cents = *cents;
        // "0" is a rate of nothing, not "ignore": the writer leaves the field empty for ignored entries.
        entry.ignore = rate.negative && !rate.isZero();
    } else {
        entry.ignore = true;
    }
    if (fields.size() > 3)
        entry.bundleId = capped(fields[3]);
    return entry;
}

std::vector<ProgramListEntry> parse(const QByteArray& bytes)
{
    std::vector<ProgramListEntry> entries;
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const qsizetype size = bytes.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        // Measured on the raw bytes, before the line is copied and decoded.
        if (end - start <= kMaxLineBytes) {
            if (auto entry = parseLine(TextEncoding::fromUtf8Repaired(bytes.mid(start, end - start))))
                entries.push_back(std::move(*entry));
        }
        // For CRLF, end stands on the CR and start moves past both bytes; after a last line
        // without a line end, start passes size and the loop stops.
        start = end + 1;
        if (end + 1 < size && bytes[end] == '\r' && bytes[end + 1] == '\n')
            ++start;
    }
    return entries;
}

QString rateText(qint64 cents, bool ignore)
{
    if (ignore)
        return {};
    // Unsigned, so that the most negative amount has a magnitude too.
    const quint64 magnitude = cents < 0 ? 0 - quint64(cents) : quint64(cents);
    QString text = cents < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / 100);
    // 1999 gives "19.99" and -2550 gives "-25.5"; padding to two digits keeps 2505 from reading as
    // "25.5".
    const quint64 fraction = magnitude % 100;
    if (fraction % 10 != 0)
        text += QLatin1Char('.') + QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
    else if (fraction != 0)
        text += QLatin1Char('.') + QString::number(fraction / 10);
    return text;
}

QByteArray write(const std::vector<ProgramListEntry>& entries)
{
    QByteArray out;
    for (const ProgramListEntry& entry : entries) {
        out += fieldBytes(entry.name);
        out += '\t';
        out += fieldBytes(entry.creator);
        out += '\t';
        out += rateText(entry.cents, entry.ignore).toUtf8();
        out += '\t';
        out += fieldBytes(entry.bundleId);
        out += '\n';
    }
    return out;
}

} // namespace ProgramListFile
