#pragma once
// The project's options without their dialog: the budget and the three flags of a Projekt row, read and
// written back, and the budget text as the dialog shows it and reads it.
#include <QLocale>
#include <QString>
#include <QtGlobal>
#include <optional>

class Database;

struct ProjectOptions {
    qint64 budget = 0; // cents; 0 or less is no budget
    bool abgeschlossen = false;
    bool budgetWarnung = false;
    bool budgetVerbraucht = false;
};

// The options of the project's row (NULL reads as 0 and false). nullopt when the id is no row id, the row
// is missing or the query fails; a failure is in the system log.
std::optional<ProjectOptions> readProjectOptions(Database& db, const QString& projectId);

enum class OptionsWrite { Written, NoRow, Failed };
// Stores all four columns in the project's row if it still exists. A finished project also leaves the
// project switcher (ImProjektWechsler = 0); clearing the flag does not bring it back there. A failed
// statement is written to the system log.
OptionsWrite writeProjectOptions(Database& db, const QString& projectId, const ProjectOptions& options);

// Cents as the budget field shows them: two decimals with the locale's separator, a minus sign when
// negative, no group separators; exact for the whole Int64 range.
QString formatBudgetField(qint64 cents, const QLocale& locale = QLocale());
