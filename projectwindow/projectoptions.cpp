/*
 * Moves a project's options between the Projekt row and a plain struct, and turns cents into the
 * text of the budget field. Both database functions take the id as text and put it through the
 * same check before any SQL runs. The write also goes through the read, to learn whether there is
 * a row to change.
 */
#include "projectwindow/projectoptions.h"
#include "core/dbutil.h"
#include "framework/database.h"
#include "framework/systemlog.h"

namespace {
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
    // An UPDATE that matches no row is no error in SQL, so the read beforehand is what tells a
    // missing row from a written one; a failed read ends here as NoRow too.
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
    // Negated as unsigned because the smallest qint64 has no positive signed counterpart. In a
    // German locale -1205 gives magnitude 1205, fraction 5 and the text -12,05.
    const quint64 magnitude = cents < 0 ? 0 - quint64(cents) : quint64(cents);
    const quint64 fraction = magnitude % 100;
    QString text = cents < 0 ? locale.negativeSign() : QString();
    text += QString::number(magnitude / 100) + locale.decimalPoint();
    if (fraction < 10)
        text += QLatin1Char('0');
    text += QString::number(fraction);
    return text;
}
