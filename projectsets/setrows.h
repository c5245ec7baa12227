#pragma once
// The content of one project set as its window lists, prints and exports it: one row per membership whose
// project exists, with the project's costs and budget, the three sums over those rows and the texts made
// of them. Read from the database in one pass; nothing here shows anything.
#include <QString>
#include <vector>

struct SetRow {
    QString name;
    QString projectId;    // Projekt ROWID, decimal
    QString membershipId; // ProjektSetProjekte ROWID, decimal
    qint64 costs = 0;     // cents
    qint64 budget = 0;    // cents; 0 or below: no budget
};

struct SetContent {
    std::vector<SetRow> rows;
    qint64 gsumme = 0;       // costs of every row
    qint64 gbudget = 0;      // budgets of every row, negative ones included
    qint64 gbudgetsumme = 0; // costs of the rows whose budget is not 0
};

class ProjectCosts;

namespace SetRows {
// The rows of the set in the order the database gives them, with their sums. A text that is no row id, a
// missing connection or a failing query (logged) give the empty set without running any SQL of their own.
// The projects' costs come from `costs` when given (kept between refreshes), else each is summed.
SetContent load(const QString& setId, ProjectCosts* costs = nullptr);

// part / whole as a whole percent: x 100 rounded half away from zero, then "%" ("150%"); exact at every
// 64-bit value.
QString percentText(qint64 part, qint64 whole);

// The cells of a row: costs with the currency texts; budget and share only for a budget above 0.
QString costsCell(const SetRow& row);
QString budgetCell(const SetRow& row);
QString percentCell(const SetRow& row);

// The texts under the list: the costs, the budget sum and its share (both empty while the budget sum is
// 0), and the count followed by the localized " Projekte".
QString summeGeld(const SetContent& set);
QString summeBudget(const SetContent& set);
QString summeProzent(const SetContent& set);
QString fileCount(const SetContent& set);
} // namespace SetRows
