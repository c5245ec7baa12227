/*
 * Turns costs and a budget into the ratio, percent text and bar value to show, and decides by a
 * flag stored with the project whether its budget warning is due.
 */
#include "projectwindow/budget.h"
#include "core/dbutil.h"
#include "core/util.h"
#include "framework/database.h"
#include "framework/systemlog.h"

#include <cmath>
#include <limits>

qint32 budgetBarValue(double ratio)
{
    const double percent = ratio * 100.0;
    // NaN fails both limit comparisons below and would reach the cast, which is undefined for
    // values outside qint32.
    if (std::isnan(percent))
        return 0;
    if (percent >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (percent <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(std::trunc(percent));
}

BudgetShare budgetShare(qint64 costs, qint64 budget, const QLocale& locale)
{
    BudgetShare share;
    share.ratio = budget == 0 ? 0.0 : double(costs) / double(budget);
    // 49 of 50 is exactly at the limit and gives "98%"; 986 of 1000 lies above it and gets one
    // decimal.
    const int decimals = share.ratio > 0.98 ? 1 : 0;
    // From the cents themselves: a double loses the last digits at the ends of the 64-bit range, and a
    // share that rounds to nothing is "0%", never "-0%".
    share.percent = Util::FormatPercent(costs, budget, decimals, locale) + QLatin1Char('%');
    share.bar = budgetBarValue(share.ratio);
    return share;
}

bool claimBudgetWarning(Database& db, const QString& projectId)
{
    if (!DBUtil::IsRowID(projectId))
        return false;
    const qint64 id = projectId.toLongLong();
    const auto rs = DBUtil::MySQLSelect(
        db, QStringLiteral("SELECT BudgetVerbraucht FROM Projekt WHERE ROWID = %1").arg(id));
    // A failed read, no such project or a flag already set ends here, before anything is written.
    if (!rs || rs->eof() || rs->boolean(0))
        return false;
    db.execute(QStringLiteral("UPDATE Projekt SET BudgetVerbraucht = 1 WHERE ROWID = %1").arg(id));
    if (db.error())
        SystemLog::write(db.errorMessage());
    return true;
}
