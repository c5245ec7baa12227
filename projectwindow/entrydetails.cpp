/*
 * Formats one Zeit row as labelled lines under a heading, reading text columns straight from the
 * record and passing Date and Time through the entry list's own parsers, so both accept the same
 * stored forms.
 */
#include "projectwindow/entrydetails.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/util.h"
#include "framework/database.h"
#include "projectwindow/entrylist.h"

#include <QDateTime>
#include <QStringList>

namespace {
QString L(const char* german)
{
    return LocalizationModule::GetLocalized(QString::fromUtf8(german));
}

QString yesNo(bool value)
{
    return value ? L("ja") : L("nein");
}

// Empty when the column's text does not parse. With wantDay the result counts days since
// 1970-01-01, otherwise seconds since midnight.
std::optional<qint64> fieldOf(const RecordSet& row, const char* column, bool wantDay)
{
    const QByteArray text = row.text(QString::fromLatin1(column)).toUtf8();
    return wantDay ? parseDay(text.constData(), int(text.size()))
                   : parseSeconds(text.constData(), int(text.size()));
}
} // namespace

// The locale shapes only the date and the two clock times; durations and amounts are formatted
// without it.
QString entryDetailsText(const RecordSet& row, const QLocale& locale)
{
    const auto text = [&row](const char* column) { return row.text(QString::fromLatin1(column)); };
    const qint64 dauer = row.int64(QStringLiteral("Dauer"));

    QString datum, anfang, ende;
    const auto day = fieldOf(row, "Date", true);
    // Julian day 2440588 is 1970-01-01, so a stored 1970-01-02 parses to 1 and becomes 2440589.
    if (day)
        datum = locale.toString(QDate::fromJulianDay(*day + 2440588), QLocale::LongFormat);
    // Time is parsed independently of Date: with an unreadable Date the start and end still
    // appear, computed on today's date.
    if (const auto seconds = fieldOf(row, "Time", false)) {
        // The clock time belongs to the row's day, so the zone named in the long form is the one of that day.
        const QDate on = day ? QDate::fromJulianDay(*day + 2440588) : QDate::currentDate();
        const QDateTime start(on, QTime(0, 0).addSecs(int(*seconds)));
        const QString form = locale.timeFormat(QLocale::LongFormat);
        anfang = locale.toString(start, form);
        // Dauer counts sixtieths of a second: 3600 adds 60 seconds, so a start at 23:59:30 ends at
        // 00:00:30, with no sign of the new day.
        ende = locale.toString(start.addSecs(dauer / 60), form);
    }

    const QStringList lines = {
        L("Programm: ") + text("AppName"),
        L("Programm Creator: ") + text("AppCreator"),
        L("Programm BundleID: ") + text("AppBundleID"),
        L("Profil: ") + text("Profil"),
        L("Benutzer: ") + text("UserName"),
        L("Datum: ") + datum,
        L("Anfang: ") + anfang,
        L("Ende: ") + ende,
        L("Dokument: ") + text("Document"),
        L("Dauer: ") + Util::FormatDauer(dauer),
        L("Lohn: ") + DBUtil::FormatGeldBetrag(row.int64(QStringLiteral("Lohn")), true),
        L("Spesen: ") + DBUtil::FormatGeldBetrag(row.int64(QStringLiteral("Spesen")), true),
        L("Stundenlohn: ") + DBUtil::FormatGeldBetrag(row.int64(QStringLiteral("Stundenlohn")), true),
        QStringLiteral("Pause: ") + yesNo(row.boolean(QStringLiteral("Pause"))),
        QStringLiteral("Ignorieren: ") + yesNo(row.boolean(QStringLiteral("Ignore"))),
        QString::fromUtf8("Gelöscht: ") + yesNo(row.boolean(QStringLiteral("Deleted"))),
    };
    return L("Details zum selektierten Eintrag: ") + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}
