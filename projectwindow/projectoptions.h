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

// Cents of a typed amount, rounded to the nearest cent (half away from zero). A complete number in the
// locale's own form (group separators included) is read as such; otherwise the number at the start of the
// text, with the locale's decimal separator or a point, and whatever follows it is ignored ("12,50 €").
// A text without a number reads as 0. nullopt for amounts that cannot be stored: NaN, infinity, or cents
// beyond the Int64 range.
std::optional<qint64> readTypedCents(const QString& text, const QLocale& locale = QLocale());
