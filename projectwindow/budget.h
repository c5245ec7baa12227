#pragma once
// The budget share without its widgets: what the three budget controls show and whether the project's
// warning is due.
#include <QLocale>
#include <QString>
#include <QtGlobal>

class Database;

struct BudgetShare {
    double ratio = 0; // costs / budget
    QString percent;  // "50%", or with one decimal above 0.98: "98,6%"
    qint32 bar = 0;   // whole percent for the bar
};

// Costs against a budget above 0. The percent text follows the pattern "0%", or "0.0%" above 0.98, with
// the locale's decimal separator and no group separators.
BudgetShare budgetShare(qint64 costs, qint64 budget, const QLocale& locale = QLocale());

// ratio x 100 as whole percent, truncated toward zero; saturates at the Int32 limits so a project far
// over budget still shows the over-budget bar, and NaN gives 0.
qint32 budgetBarValue(double ratio);

// Sets Projekt.BudgetVerbraucht of the project when it is still false and answers whether the warning is
// due now. The flag is stored before anyone is told, so a refresh that runs while the warning is on screen
// finds it set. A failed read gives no warning (the next refresh tries again); a failed write is logged and
// the warning is still given.
bool claimBudgetWarning(Database& db, const QString& projectId);
