/*
 * Turns typed amounts into cents in two stages: QLocale decides whether the text is a number, then
 * decimalCents reads the digits again as integers. The whole text is tried in the locale's form
 * first and in the C locale's form after it. readWhole and pointForm each hand out one part of
 * that result, while readLeading falls back on scanning the start of the text.
 */
#include "core/typedamount.h"

#include <cmath>
#include <limits>

namespace {
enum class Digits { Number, NoNumber, TooLarge };

struct Cents {
    Digits reading = Digits::NoNumber;
    qint64 cents = 0;
};

// QChar::isDigit would also accept digits of other scripts, for which subtracting '0' gives a
// wrong value.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Sign, digits and one optional mark with its digits, read exactly. With whole, anything after the number
// makes it no number.
Cents decimalCents(QStringView s, QStringView marks, bool whole)
{
    constexpr quint64 kUnitsLimit = 1'000'000'000'000'000'000ULL; // beyond it cents cannot fit anyway
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+') || s[i] == QChar(0x2212))) {
        negative = s[i] != QLatin1Char('+');
        ++i;
    }
    quint64 units = 0;
    bool tooLarge = false;
    const qsizetype intStart = i;
    for (; i < s.size() && isAsciiDigit(s[i]); ++i) {
        units = units * 10 + quint64(s[i].unicode() - '0');
        // Held at the limit, units cannot wrap in the next round, and the loop still runs past the
        // remaining digits so the check for trailing text sees the true end.
        if (units > kUnitsLimit) {
            tooLarge = true;
            units = kUnitsLimit;
        }
    }
    const bool intDigits = i > intStart;
    // Half away from zero depends on the third decimal alone, so later ones are only counted:
    // "12.345" gives 1200 + 34 + 1 = 1235.
    int fraction[3] = {0, 0, 0};
    qsizetype fractionDigits = 0;
    if (i < s.size() && marks.contains(s[i])) {
        qsizetype j = i + 1;
        for (; j < s.size() && isAsciiDigit(s[j]); ++j) {
            if (fractionDigits < 3)
                fraction[fractionDigits] = s[j].unicode() - '0';
            ++fractionDigits;
        }
        // A mark needs a digit on at least one side: "5." and ".5" are numbers, "." is not.
        if (intDigits || fractionDigits > 0)
            i = j;
    }
    if (!intDigits && fractionDigits == 0)
        return {};
    if (whole && i != s.size())
        return {};
    if (tooLarge)
        return {Digits::TooLarge, 0};
    const quint64 magnitude =
        units * 100 + quint64(fraction[0] * 10 + fraction[1]) + (fraction[2] >= 5 ? 1 : 0);
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    if (magnitude > limit)
        return {Digits::TooLarge, 0};
    // Negated while unsigned, because the magnitude 2^63 has no positive qint64.
    const qint64 cents = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return {Digits::Number, cents};
}

struct Whole {
    TypedAmount::Reading reading;
    QString plain; // sign, digits and a point; empty when no number
    // Lets readLeading refuse a typed NaN instead of taking it for text without a number.
    bool nan = false;
};

// One number form: the locale's (group separators where the locale puts them) or the point form.
std::optional<Whole> readForm(const QString& trimmed, const QLocale& form)
{
    using R = TypedAmount::Reading;
    bool ok = false;
    const double value = form.toDouble(trimmed, &ok);
    if (!ok)
        return std::nullopt;
    if (std::isnan(value))
        return Whole{{R::NotANumber, 0}, {}, true};
    if (std::isinf(value))
        return Whole{{R::OutOfRange, 0}, {}, false};
    QString plain = trimmed;
    // Groups go before the decimal mark changes: German "1.500,00" becomes "1500,00", then
    // "1500.00". The other way round, both marks would be points and both removed.
    if (!form.groupSeparator().isEmpty() && form.groupSeparator() != form.decimalPoint())
        plain.remove(form.groupSeparator());
    plain.replace(form.decimalPoint(), QStringLiteral("."));
    plain.replace(form.negativeSign(), QStringLiteral("-"));
    plain.replace(form.positiveSign(), QStringLiteral("+"));
    // "1e3" stops at the "e", yields no number here and goes on to the double: 1000.0 * 100 is
    // 100000 cents.
    const Cents exact = decimalCents(plain, u".", true);
    if (exact.reading == Digits::Number)
        return Whole{{R::None, exact.cents}, plain, false};
    if (exact.reading == Digits::TooLarge)
        return Whole{{R::OutOfRange, 0}, plain, false};
    // An exponent form: only the double knows its value.
    const double scaled = value * 100.0;
    // 2^63 itself does not fit; -2^63 does.
    if (!(scaled < 9223372036854775808.0 && scaled >= -9223372036854775808.0))
        return Whole{{R::OutOfRange, 0}, plain, false};
    return Whole{{R::None, qint64(std::llround(scaled))}, plain, false};
}

Whole readWholeText(const QString& text, const QLocale& locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return Whole{{TypedAmount::Reading::NotANumber, 0}, {}, false};
    // The locale wins where both forms fit: "1.500" is 1500 in German, not 1.5.
    if (auto local = readForm(trimmed, locale))
        return *local;
    QLocale point = QLocale::c();
    // Without rejecting groups, the C locale would accept a comma as a thousands separator.
    point.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    if (auto pointed = readForm(trimmed, point))
        return *pointed;
    return Whole{{TypedAmount::Reading::NotANumber, 0}, {}, false};
}
} // namespace

TypedAmount::Reading TypedAmount::readWhole(const QString& text, const QLocale& locale)
{
    return readWholeText(text, locale).reading;
}

QString TypedAmount::pointForm(const QString& text, const QLocale& locale)
{
    const Whole whole = readWholeText(text, locale);
    // Digits too large for cents still come back as text; infinity has none.
    return whole.reading.problem == Reading::NotANumber ? QString() : whole.plain;
}

std::optional<qint64> TypedAmount::readLeading(const QString& text, const QLocale& locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    const Whole whole = readWholeText(trimmed, locale);
    switch (whole.reading.problem) {
    case Reading::None:
        return whole.reading.cents;
    // Stops here, since the scan below would read "1e30" as 1.
    case Reading::OutOfRange:
        return std::nullopt;
    case Reading::NotANumber:
        if (whole.nan)
            return std::nullopt;
        break;
    }
    const QString marks = locale.decimalPoint() + QLatin1Char('.');
    const Cents leading = decimalCents(trimmed, marks, false);
    switch (leading.reading) {
    case Digits::Number:
        return leading.cents;
    case Digits::TooLarge:
        return std::nullopt;
    case Digits::NoNumber:
        break;
    }
    return 0;
}
