/*
 * Turns the rows selected in the project window into three actions: marking entries deleted,
 * restoring them, and showing one entry's record. Deleting and restoring share one routine,
 * steered by a constant settings struct, that goes from rows to ids, question, database check,
 * write and refresh in that order. The details take the same path from row to id but only read.
 * The key handler is a second way into deletion and refresh.
 */
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/useraction.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/listbox.h"
#include "platform/notifier.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrydetails.h"
#include "projectwindow/entrylist.h"
#include "projectwindow/entrywrites.h"

#include <algorithm>

namespace {
QString L(const char* german)
{
    return LocalizationModule::GetLocalized(QString::fromUtf8(german));
}

// The selected rows in the order the list shows them.
std::vector<int> selectedInShownOrder(const ListBox& list)
{
    // These are source rows, not positions on screen. If source rows 2 and 7 are shown at
    // positions 5 and 1, the result is 7, 2, so front() is the topmost selected row.
    std::vector<int> rows = list.selectedRows();
    std::sort(rows.begin(), rows.end(),
              [&list](int a, int b) { return list.shownRowOf(a) < list.shownRowOf(b); });
    return rows;
}

// The texts are German keys that pass through L or GetLocalized when the question is built. The
// count replaces $1 in "many"; a null "explanation" leaves that part of the question unset.
struct DeleteSetting {
    bool deleted;
    const char* action;
    const char* one;
    const char* many;
    const char* explanation;
};

constexpr DeleteSetting kDelete = {true, "Löschen", "Wollen Sie wirklich diesen Eintrag löschen?",
                                   "Wollen Sie wirklich $1 Einträge löschen?",
                                   "Gelöschte Einträge können später wiederhergestellt werden."};
constexpr DeleteSetting kUndelete = {false, "Wiederherstellen",
                                     "Wollen Sie wirklich diesen Eintrag wiederherstellen?",
                                     "Wollen Sie wirklich $1 Einträge wiederherstellen?", nullptr};

void changeSelected(DocWindow& window, const DeleteSetting& setting)
{
    ListBox* list = window.Liste();
    const std::shared_ptr<ListBox::Source> source = list->source();
    const std::vector<int> rows = selectedInShownOrder(*list);
    if (rows.empty() || !source)
        return;
    // The ids are taken now: a refresh while the question is open must not change which rows are written.
    QStringList ids;
    ids.reserve(qsizetype(rows.size()));
    for (int row : rows)
        ids.append(source->cellText(row, EntryColumn::ID));

    Dialogs::Question question;
    question.icon = Dialogs::Icon::Caution;
    question.actionButton = L(setting.action);
    question.actionIsDefault = false;
    question.cancelButton = L("Abbrechen");
    question.message = ids.size() == 1 ? L(setting.one)
                                       : LocalizationModule::GetLocalized(QString::fromUtf8(setting.many),
                                                                          QString::number(ids.size()));
    if (setting.explanation)
        question.explanation = L(setting.explanation);
    // The window can be destroyed and the database closed while the question is open, so both are
    // tested after the answer and before either is used.
    const QPointer<DocWindow> alive(&window);
    if (Dialogs::instance().ask(question) != Dialogs::Button::Action || !alive || !DBUtil::myDatabase)
        return;
    // Lives to the end of the function, so it spans the write, a failure message and the refresh.
    UserAction action(QStringLiteral("changing %1 entries").arg(ids.size()));
    if (!action.databaseFree())
        return;

    const EntryWriteResult result = setEntriesDeleted(*DBUtil::myDatabase, ids, setting.deleted);
    if (result.failed) {
        Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
            QStringLiteral("Die Zeile mit der ID $1 konnte nicht geändert wurde."), result.failedId));
        if (!alive)
            return;
    }
    // Reached after a failed write too, so the list is read again in either case.
    window.UpdateList();
}
} // namespace

void DocWindow::DoDelete()
{
    changeSelected(*this, kDelete);
}

void DocWindow::DoUndelete()
{
    changeSelected(*this, kUndelete);
}

void DocWindow::ShowDetails()
{
    const std::vector<int> rows = selectedInShownOrder(*liste_);
    const std::shared_ptr<ListBox::Source> source = liste_->source();
    if (rows.empty() || !source)
        return;
    const QString id = source->cellText(rows.front(), EntryColumn::ID);
    if (id.isEmpty()) {
        Notifier::instance().beep();
        return;
    }
    if (!DBUtil::IsRowID(id) || !DBUtil::myDatabase)
        return;
    // Declared outside the block so that the action and the record set are gone before the message
    // box opens.
    QString text;
    {
        // Held by another program, the details are not read; the box that says so is the only one.
        UserAction action(QStringLiteral("reading the details of entry %1").arg(id));
        if (!action.databaseReadable())
            return;
        // The id enters the statement as a number printed from toLongLong, not as the cell's own
        // text.
        const auto rs =
            DBUtil::MySQLSelect(*DBUtil::myDatabase, QStringLiteral("SELECT * FROM Zeit WHERE ROWID=") +
                                                         QString::number(id.toLongLong()));
        if (!rs || rs->eof())
            return;
        // Must come before moveNext, which leaves the first record.
        text = entryDetailsText(*rs);
        if (rs->moveNext())
            return; // more than one record: not the row the list meant
    }
    Dialogs::instance().messageBox(text);
}

// True means the key was used here, even if the user then cancels the deletion.
bool DocWindow::Liste_KeyDown(const QString& key)
{
    if (key.isEmpty())
        return false;
    const char16_t code = key.front().unicode();
    // The list would take the space for its own selection; the window's refresh key wins.
    if (code == 32) {
        UpdateList();
        return true;
    }
    // Backspace is 8 and Delete is 127; both ask before deleting.
    if (code != 8 && code != 127)
        return false;
    DoDelete();
    return true;
}
