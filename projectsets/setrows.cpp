#include "projectsets/setrows.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/util.h"
#include "projectsets/projectcosts.h"

#include <algorithm>
#include <limits>

namespace SetRows {

SetContent load(const QString& setId, ProjectCosts* costs)
{
    SetContent set;
    if (!DBUtil::IsRowID(setId) || !DBUtil::myDatabase)
        return set;
    const auto rs = DBUtil::MySQLSelect(
        *DBUtil::myDatabase,
        QStringLiteral("SELECT Name,Projekt.ROWID,ProjektSetProjekte.ROWID,Budget FROM ProjektSetProjekte,"
                       "Projekt WHERE ProjektSet=%1 AND Projekt.ROWID=ProjektSetProjekte.ProjektID")
            .arg(setId.toLongLong()));
    // The project sums run on the same connection: read the memberships first.
    for (; rs && !rs->eof(); rs->moveNext())
        set.rows.push_back({rs->text(0), rs->text(1), rs->text(2), 0, rs->int64(3)});
    std::optional<std::vector<qint64>> kept;
    const bool keeps = costs && costs->follows(*DBUtil::myDatabase);
    if (keeps) {
        std::vector<qint64> projects;
        for (const SetRow& row : set.rows)
            projects.push_back(row.projectId.toLongLong());
        kept = costs->costs(projects);
    }
    // Summed exactly and held at the ends of the 64-bit range, as the project window's sums are: projects
    // with amounts written through the SQL console must not wrap a sum round to the other sign.
    __int128 gsumme = 0, gbudget = 0, gbudgetsumme = 0;
    for (size_t i = 0; i < set.rows.size(); ++i) {
        SetRow& row = set.rows[i];
        // A failed sum counts as 0, as a failed query of one project's costs does.
        row.costs = keeps ? (kept ? (*kept)[i] : 0) : DBUtil::GetProjektSumme(row.projectId);
        gsumme += row.costs;
        gbudget += row.budget;
        if (row.budget != 0)
            gbudgetsumme += row.costs;
    }
    const auto clamp = [](__int128 v) {
        return qint64(
            std::clamp<__int128>(v, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()));
    };
    set.gsumme = clamp(gsumme);
    set.gbudget = clamp(gbudget);
    set.gbudgetsumme = clamp(gbudgetsumme);
    return set;
}

QString percentText(qint64 part, qint64 whole)
{
    // QString::number's plain digits and minus, as the share always showed.
    return Util::FormatPercent(part, whole, 0, QLocale::c()) + QLatin1Char('%');
}

QString costsCell(const SetRow& row)
{
    return DBUtil::FormatGeldBetrag(row.costs, true);
}

QString budgetCell(const SetRow& row)
{
    return row.budget > 0 ? DBUtil::FormatGeldBetrag(row.budget, true) : QString();
}

QString percentCell(const SetRow& row)
{
    return row.budget > 0 ? percentText(row.costs, row.budget) : QString();
}

QString summeGeld(const SetContent& set)
{
    return DBUtil::FormatGeldBetrag(set.gsumme, true);
}

QString summeBudget(const SetContent& set)
{
    return set.gbudget != 0 ? DBUtil::FormatGeldBetrag(set.gbudget, true) : QString();
}

QString summeProzent(const SetContent& set)
{
    return set.gbudget != 0 ? percentText(set.gbudgetsumme, set.gbudget) : QString();
}

QString fileCount(const SetContent& set)
{
    const qsizetype count = qsizetype(set.rows.size());
    return QString::number(count) +
           LocalizationModule::GetLocalized(count == 1 ? QStringLiteral(" Projekt") : QStringLiteral(" Projekte"));
}

} // namespace SetRows
