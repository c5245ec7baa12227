#include "projectwindow/projectoptions.h"
#include "core/dbutil.h"
#include "framework/database.h"
#include "framework/systemlog.h"

#include <cmath>
#include <limits>

namespace {
enum class Reading { Number, NoNumber, TooLarge };

struct Cents {
    Reading reading = Reading::NoNumber;
    qint64 cents = 0;
};

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads sign, digits and one optional mark with its digits exactly, so that no amount goes through a
// double on its way to cents. With whole, anything after the number makes it no number.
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
        if (units > kUnitsLimit) {
            tooLarge = true;
            units = kUnitsLimit;
        }
    }
    const bool intDigits = i > intStart;
    int fraction[3] = {0, 0, 0};
    qsizetype fractionDigits = 0;
    if (i < s.size() && marks.contains(s[i])) {
        qsizetype j = i + 1;
        for (; j < s.size() && isAsciiDigit(s[j]); ++j) {
            if (fractionDigits < 3)
                fraction[fractionDigits] = s[j].unicode() - '0';
            ++fractionDigits;
        }
        if (intDigits || fractionDigits > 0)
            i = j;
    }
    if (!intDigits && fractionDigits == 0)
        return {};
    if (whole && i != s.size())
        return {};
    if (tooLarge)
        return {Reading::TooLarge, 0};
    const quint64 magnitude =
        units * 100 + quint64(fraction[0] * 10 + fraction[1]) + (fraction[2] >= 5 ? 1 : 0);
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    if (magnitude > limit)
        return {Reading::TooLarge, 0};
    const qint64 cents = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return {Reading::Number, cents};
}

std::optional<qint64> parsedRowId(const QString& id)
{
    if (!DBUtil::IsRowID(id))
        return std::nullopt;
    return id.toLongLong();
}
} // namespace

std::optional<ProjectOptions> readProjectOptions(Database& db, const QString& projectId)
{
    const auto id = parsedRowId(projectId);
    if (!id)
        return std::nullopt;
    const auto rs = DBUtil::MySQLSelect(db, QStringLiteral("SELECT * FROM Projekt WHERE ROWID=%1").arg(*id));
    if (!rs || rs->eof())
        return std::nullopt;
    ProjectOptions options;
    options.budget = rs->int64(QStringLiteral("Budget"));
    options.abgeschlossen = rs->boolean(QStringLiteral("Abgeschlossen"));
    options.budgetWarnung = rs->boolean(QStringLiteral("BudgetWarnung"));
    options.budgetVerbraucht = rs->boolean(QStringLiteral("BudgetVerbraucht"));
    return options;
}

OptionsWrite writeProjectOptions(Database& db, const QString& projectId, const ProjectOptions& options)
{
    const auto id = parsedRowId(projectId);
    if (!id || !readProjectOptions(db, projectId))
        return OptionsWrite::NoRow;
    const QString sql =
        options.abgeschlossen
            ? QStringLiteral(
                  "UPDATE Projekt SET Budget=?, Abgeschlossen=1, ImProjektWechsler=0, BudgetWarnung=?, "
                  "BudgetVerbraucht=? WHERE ROWID=?")
            : QStringLiteral("UPDATE Projekt SET Budget=?, Abgeschlossen=0, BudgetWarnung=?, "
                             "BudgetVerbraucht=? WHERE ROWID=?");
    db.execute(sql, {options.budget, int(options.budgetWarnung), int(options.budgetVerbraucht), *id});
    if (db.error()) {
        SystemLog::write(sql);
        SystemLog::write(db.errorMessage());
        return OptionsWrite::Failed;
    }
    return OptionsWrite::Written;
}

QString formatBudgetField(qint64 cents, const QLocale& locale)
{
    const quint64 magnitude = cents < 0 ? 0 - quint64(cents) : quint64(cents);
    const quint64 fraction = magnitude % 100;
    QString text = cents < 0 ? locale.negativeSign() : QString();
    text += QString::number(magnitude / 100) + locale.decimalPoint();
    if (fraction < 10)
        text += QLatin1Char('0');
    text += QString::number(fraction);
    return text;
}

std::optional<qint64> readTypedCents(const QString& text, const QLocale& locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    bool ok = false;
    const double value = locale.toDouble(trimmed, &ok);
    if (ok) {
        if (!std::isfinite(value))
            return std::nullopt;
        QString plain = trimmed;
        plain.remove(locale.groupSeparator());
        plain.replace(locale.decimalPoint(), QStringLiteral("."));
        plain.replace(locale.negativeSign(), QStringLiteral("-"));
        plain.replace(locale.positiveSign(), QStringLiteral("+"));
        const Cents exact = decimalCents(plain, u".", true);
        if (exact.reading == Reading::Number)
            return exact.cents;
        if (exact.reading == Reading::TooLarge)
            return std::nullopt;
        // An exponent form ("1e3"): only the double knows its value.
        const double scaled = value * 100.0;
        if (!(std::fabs(scaled) < 9223372036854775807.0))
            return std::nullopt;
        return qint64(std::llround(scaled));
    }
    const QString marks = locale.decimalPoint() + QLatin1Char('.');
    const Cents leading = decimalCents(trimmed, marks, false);
    switch (leading.reading) {
    case Reading::Number:
        return leading.cents;
    case Reading::TooLarge:
        return std::nullopt;
    case Reading::NoNumber:
        break;
    }
    return 0;
}
