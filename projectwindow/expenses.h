#pragma once
// Expense rows without their dialog: the amounts as the expense dialog shows and reads them, and the
// Zeit rows an expense is written to. An expense is a Zeit row with a title in AppName, an amount in cents
// in Spesen, and no time.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

class Database;

namespace Expenses {

// A number as the amount field shows it: the shortest digits that read back as the same number, the
// locale's decimal separator, no group separators, and ASCII digits and minus sign, so that the text is
// also an expression the evaluator takes once its comma has become a point.
QString localNumberText(double value, const QLocale& locale = QLocale());

// Inserts a new expense of the project; Date and Time both hold the moment. False when the database failed
// (its error message tells why).
bool insertExpense(Database& db, qint64 projectId, const QString& title, qint64 cents,
                   const QDateTime& moment);

// The project's row is still there; a failed query is logged and counts as gone.
bool projectExists(Database& db, qint64 projectId);

struct Expense {
    QString title;
    qint64 cents = 0;
};
// The expense with that row id, when it exists and its amount is above 0; a failed query is logged.
std::optional<Expense> editableExpense(Database& db, const QString& rowId);

// Rewrites the title and the amount of the row. False with the reason when nothing was written.
bool updateExpense(Database& db, qint64 rowId, const QString& title, qint64 cents, QString& failure);

} // namespace Expenses
