/*
 * Creates, looks up and changes expenses, which are Zeit rows with a positive Spesen in whole
 * cents. A new expense carries zero Dauer and Lohn, so it adds money but no time. editableExpense
 * supplies the title and cents of a row, and updateExpense writes such a pair back by row id.
 */
#include "projectwindow/expenses.h"
#include "core/dbutil.h"
#include "framework/database.h"


QString Expenses::localNumberText(double value, const QLocale& locale)
{
    // The comparison turns -0.0 into 0.0, so no "-0" appears. 12.5 becomes "12,5" under a comma
    // locale, without group separators or exponent.
    QString text = QString::number(value == 0 ? 0.0 : value, 'f', QLocale::FloatingPointShortest);
    text.replace(QLatin1Char('.'), locale.decimalPoint());
    return text;
}

bool Expenses::insertExpense(Database& db, qint64 projectId, const QString& title, qint64 cents,
                             const QDateTime& moment)
{
    // Written the way the tracking writes its rows, so lists and sorting treat both alike.
    const QString when = moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return db.execute(
               QStringLiteral("INSERT INTO Zeit (ProjektID, AppName, Profil, Spesen, Dauer, Lohn, Date, "
                              "Time, Deleted, Ignore, Pause, ProfilID, Stundenlohn) "
                              "VALUES (?, ?, ?, ?, 0, 0, ?, ?, 0, 0, 0, 0, 0)"),
               {projectId, title, QStringLiteral(""), cents, when, when}) &&
           !db.error();
}

bool Expenses::projectExists(Database& db, qint64 projectId)
{
    const auto rs =
        DBUtil::MySQLSelect(db, QStringLiteral("SELECT 1 FROM Projekt WHERE ROWID = %1").arg(projectId));
    return rs && !rs->eof();
}

std::optional<Expenses::Expense> Expenses::editableExpense(Database& db, const QString& rowId)
{
    if (!DBUtil::IsRowID(rowId))
        return std::nullopt;
    // A row whose Spesen is zero, negative or NULL does not match and gives nullopt.
    const auto rs = DBUtil::MySQLSelect(
        db, QStringLiteral("SELECT * FROM Zeit WHERE ROWID = %1 AND Spesen > 0").arg(rowId.toLongLong()));
    if (!rs || rs->eof())
        return std::nullopt;
    Expense expense{rs->text(QStringLiteral("AppName")), rs->int64(QStringLiteral("Spesen"))};
    if (rs->moveNext())
        return std::nullopt;
    return expense;
}

bool Expenses::updateExpense(Database& db, qint64 rowId, const QString& title, qint64 cents, QString& failure)
{
    db.execute(QStringLiteral("UPDATE Zeit SET AppName = ?, Spesen = ? WHERE ROWID = ?"),
               {title, cents, rowId});
    if (db.error()) {
        failure = db.errorMessage();
        return false;
    }
    // An UPDATE that matches no row is not an error in SQLite, so only the count reveals a
    // vanished row. Saving identical values still counts as one change.
    if (db.changes() != 1) {
        failure = QStringLiteral("the row %1 no longer exists").arg(rowId);
        return false;
    }
    return true;
}
