#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/typedamount.h"
#include "core/useraction.h"
#include "framework/clock.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/listbox.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "projectwindow/addspesenwindow.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"
#include "projectwindow/expenses.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <optional>

namespace {
// The cents of the amount the dialog ended with; an amount that cannot be stored as it reads is refused
// with a message, and nothing is written.
std::optional<qint64> confirmedCents(const AddSpesenWindow& dialog)
{
    const QString text = dialog.preis()->text();
    const TypedAmount::Reading amount = TypedAmount::readWhole(text);
    switch (amount.problem) {
    case TypedAmount::Reading::None:
        return amount.cents;
    case TypedAmount::Reading::NotANumber:
        Dialogs::instance().messageBox(
            LocalizationModule::GetLocalized(QStringLiteral("Der Betrag „$1“ ist keine Zahl."), text));
        break;
    case TypedAmount::Reading::OutOfRange:
        Dialogs::instance().messageBox(
            LocalizationModule::GetLocalized(QStringLiteral("Der Betrag „$1“ ist zu groß."), text));
        break;
    }
    return std::nullopt;
}
} // namespace

void DocWindow::AddSpesen()
{
    // Taken before the dialog opens: the user may choose another project (from the tray, the switcher or a
    // hand-over) while typing, and the expense still belongs to the project it was begun for.
    const QString project = DBUtil::CurrentProjectID;
    // Whatever the dialog still holds from its last use is offered again.
    const QPointer<AddSpesenWindow> dialog = Implicit<AddSpesenWindow>();
    if (!dialog->ShowModalWithin(this) || !dialog || !dialog->ok)
        return;
    const std::optional<qint64> cents = confirmedCents(*dialog);
    if (!cents)
        return;
    // Held by another program: the dialog keeps its texts for another try.
    UserAction action(QStringLiteral("adding an expense"));
    if (!action.databaseFree())
        return;
    const QDateTime moment = Clock::now();
    bool written = false;
    if (!DBUtil::myDatabase)
        SystemLog::write(QStringLiteral("No database: the expense was not written"), SystemLog::Level::Error);
    else if (!DBUtil::IsRowID(project))
        SystemLog::write(QStringLiteral("No current project: the expense was not written"),
                         SystemLog::Level::Error);
    else if (!Expenses::projectExists(*DBUtil::myDatabase, project.toLongLong()))
        SystemLog::write(QStringLiteral("The project %1 is gone: the expense was not written").arg(project),
                         SystemLog::Level::Error);
    else if (!Expenses::insertExpense(*DBUtil::myDatabase, project.toLongLong(), dialog->titleText(), *cents,
                                      moment))
        SystemLog::write(DBUtil::myDatabase->errorMessage(), SystemLog::Level::Error);
    else
        written = true;
    if (!written) {
        // The dialog keeps its texts for another try.
        Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
            QStringLiteral("Der Speseneintrag konnte nicht angelegt werden.")));
        return;
    }
    UpdateList();
    WindowRegistry::close(dialog);
}

void DocWindow::Liste_DoubleClick(ListBox* list)
{
    if (!list || !list->source() || !DBUtil::myDatabase)
        return;
    const std::vector<int> rows = list->selectedRows();
    if (rows.empty())
        return;
    // The first selected row as the list shows it.
    int first = rows.front();
    for (int r : rows)
        if (list->shownRowOf(r) < list->shownRowOf(first))
            first = r;
    const QString rowId = list->source()->cellText(first, EntryColumn::ID);
    if (rowId.isEmpty())
        return;
    // Only expenses above 0 open; time entries, other amounts and rows that are gone do not. Held by another
    // program, the row is not read and nothing opens.
    std::optional<Expenses::Expense> expense;
    {
        UserAction action(QStringLiteral("reading the expense %1").arg(rowId));
        if (!action.databaseReadable())
            return;
        expense = Expenses::editableExpense(*DBUtil::myDatabase, rowId);
    }
    if (!expense)
        return;

    const QPointer<AddSpesenWindow> dialog = Implicit<AddSpesenWindow>();
    dialog->preis()->setText(Expenses::localNumberText(double(expense->cents) / 100.0));
    dialog->titel()->setPlainText(expense->title);
    if (!dialog->ShowModalWithin(this) || !dialog || !dialog->ok)
        return;
    const std::optional<qint64> cents = confirmedCents(*dialog);
    if (!cents)
        return;
    UserAction action(QStringLiteral("changing the expense %1").arg(rowId));
    if (!action.databaseFree())
        return;
    QString failure;
    if (!DBUtil::myDatabase || !Expenses::updateExpense(*DBUtil::myDatabase, rowId.toLongLong(),
                                                        dialog->titleText(), *cents, failure))
        SystemLog::write(QStringLiteral("The expense %1 was not changed: %2")
                             .arg(rowId, DBUtil::myDatabase ? failure : QStringLiteral("no database")),
                         SystemLog::Level::Error);
    UpdateList();
    WindowRegistry::close(dialog);
}
