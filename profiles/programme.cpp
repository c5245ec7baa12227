/*
 * Shows and edits the program entries of one profile, whose id EditProfile sets before the list is
 * filled. The picker, the file chooser and dropped applications all end in additem, which looks
 * for a duplicate, inserts, appends a row and hands over to edit for the rate; text files go to
 * load instead. The table is a view of the database: after a changed rate, a removal or an import,
 * update reads it anew. Database steps first ask a UserAction whether the database is free, and
 * the look-ups end theirs before a question or editor waits for the user.
 */
#include "profiles/programme.h"
#include "core/app.h"
#include "core/applicationfile.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/menu.h"
#include "core/pref.h"
#include "core/savedfile.h"
#include "core/typedamount.h"
#include "core/useraction.h"
#include "core/util.h"
#include "framework/dialogs.h"
#include "framework/exceptions.h"
#include "framework/listbox.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "platform/appidentity.h"
#include "platform/fileattributes.h"
#include "platform/regularfile.h"
#include "profiles/addprogrammdialog.h"
#include "profiles/appicons.h"
#include "profiles/editwindow.h"
#include "profiles/profileditorwindow.h"
#include "profiles/profilestore.h"
#include "profiles/programlistfile.h"
#include "profiles/programmentries.h"
#include "profiles/windowtexts.h"
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace {
using WindowTexts::literalTitle;
using WindowTexts::localized;
using WindowTexts::smallSystemFont;
// The content size that the coordinates in resizeEvent are written for; there the difference to
// the real size is added.
constexpr int kBaseWidth = 380;
constexpr int kBaseHeight = 420;
// Source columns: 0 picture, 1 name, 2 rate, 3 row id, 4 creator, 5 bundle id. Only the first
// three are visible; the others carry data for the methods below. A change of order must be made
// in the headings, in update and in appendRow alike.
constexpr int kColumnId = 3;
constexpr int kColumnBundleId = 5;

// Rows keyed by the entry's row id, because row numbers shift when entries come and go. Both
// update and appendRow build this type, so the key column is the same whichever of them filled the
// list.
class EntrySource : public ListBox::VectorSource {
public:
    EntrySource() { setKeyColumn(kColumnId); }
};

// Decides whether a dropped file is imported or added as an application. The type code and the
// ".txt" ending are tried first; the MIME look-up settles the rest and also accepts types derived
// from plain text.
bool isProgramList(const QString& path)
{
    // A .desktop file is text as well, but it is an application.
    if (ApplicationFile::isApplicationFile(path))
        return false;
    if (FileAttributes::typeCode(path) == QLatin1String("TEXT") ||
        path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return true;
    return QMimeDatabase().mimeTypeForFile(path).inherits(QStringLiteral("text/plain"));
}
} // namespace

// Builds the controls once, without a profile and without positions: EditProfile supplies the
// profile and resizeEvent places everything, as there is no layout object.
Programme::Programme()
{
    setWindowTitle(localized("Programmliste"));
    setMenuBar(Menu::instance()->createMenuBar());
    setAcceptDrops(true);
    content_ = new QWidget(this);
    setCentralWidget(content_);

    list_ = new ListBox(content_);
    list_->setHeadings({QStringLiteral(" "), localized("Programm"), localized("Stundensatz"),
                        QStringLiteral("ID"), QStringLiteral("Creator"), QStringLiteral("BundleID")});
    list_->setVisibleColumnCount(3);
    list_->setColumnAlignment(2, Qt::AlignRight);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFont(smallSystemFont());
    list_->setFixedRowHeight(20);
    list_->horizontalHeader()->setSortIndicatorShown(false);
    list_->horizontalHeader()->setSectionsClickable(false);
    connect(list_, &ListBox::rowSelectionChanged, this, &Programme::selectionChanged);
    // edit throws when the entry cannot be read, and an exception must not leave a slot into Qt's
    // event loop, so it is reported here. The button "Bearbeiten" needs the same guard.
    connect(list_, &ListBox::rowDoubleClicked, this, [this] {
        try {
            edit();
        } catch (const std::exception& e) {
            Util::HandleException(e, QStringLiteral("DoubleClick"));
        }
    });

    // Accepts member functions and lambdas alike; this is the context object, so the connection
    // ends with the window.
    auto button = [this](const char* text, auto slot) {
        auto* b = new QPushButton(localized(text), content_);
        b->setFont(smallSystemFont());
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    addButton_ = button("Hinzufügen", &Programme::addbutton_Action);
    nameLabel_ = new QLabel(localized("Name:"), content_);
    nameLabel_->setFont(smallSystemFont());
    name_ = new QLineEdit(content_);
    name_->installEventFilter(this);
    // textEdited fires for typing but not for setText, so filling the field in EditProfile does
    // not enable "Umbenennen".
    connect(name_, &QLineEdit::textEdited, this, [this] { renameButton_->setEnabled(true); });
    importButton_ = button("Import", &Programme::OpenFile);
    exportButton_ = button("Export", &Programme::SaveAs);
    delButton_ = button("Löschen", &Programme::deleteEntry);
    editButton_ = button("Bearbeiten", [this] {
        try {
            edit();
        } catch (const std::exception& e) {
            Util::HandleException(e, QStringLiteral("Action"));
        }
    });
    renameButton_ = button("Umbenennen", [this] { SetProfileName(); });
    // The window closes only after the name has been stored; with a taken name it stays open for
    // another try.
    okButton_ = button("OK", [this] {
        if (SetProfileName())
            WindowRegistry::close(this);
    });
    okButton_->setDefault(true);
    delButton_->setEnabled(false);
    editButton_->setEnabled(false);
    renameButton_->setEnabled(false);
    setTabOrder(list_, addButton_);
    setTabOrder(addButton_, name_);
    setTabOrder(name_, importButton_);
    setTabOrder(importButton_, exportButton_);
    setTabOrder(exportButton_, delButton_);
    setTabOrder(delButton_, editButton_);
    setTabOrder(editButton_, renameButton_);
    setTabOrder(renameButton_, okButton_);

    // The menu bar takes its height from the window, so it is added for the content to start at
    // the base size.
    const int menuHeight = menuBar()->sizeHint().height();
    setMinimumSize(kBaseWidth, 300 + menuHeight);
    resize(kBaseWidth, kBaseHeight + menuHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Places the controls by adding the growth over the base size: with a content area of 480 by 520,
// dw and dh are 100, the list becomes 482 by 392 and the lower buttons move down by 100. The event
// is passed on but not read, and must not be, since EditProfile calls this with nullptr.
void Programme::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    const int dw = content_->width() - kBaseWidth;
    const int dh = content_->height() - kBaseHeight;
    list_->setGeometry(-1, 47, 382 + dw, 292 + dh);
    // For a new profile the rename button is hidden and the name takes its place: 83 + 277 = 360
    // is also that button's right edge, 265 + 95. Otherwise the field ends at 253, 12 short of the
    // button.
    const int nameWidth = newProfileMode_ ? 277 : 170;
    nameLabel_->setGeometry(20, 15, 51, 20);
    name_->setGeometry(83, 14, nameWidth + dw, 21);
    renameButton_->setGeometry(265 + dw, 14, 95, 20);
    addButton_->setGeometry(32, 351 + dh, 84, 20);
    editButton_->setGeometry(148, 351 + dh, 84, 20);
    delButton_->setGeometry(265, 351 + dh, 84, 20);
    importButton_->setGeometry(32, 383 + dh, 84, 20);
    exportButton_->setGeometry(148, 383 + dh, 84, 20);
    okButton_->setGeometry(265, 383 + dh, 84, 20);
    // The rate column takes what the name leaves.
    list_->setColumnWidths({20, list_->viewport()->width() / 2, 100});
}

bool Programme::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == name_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SetProfileName(); // renames without closing, in both modes
            // The key stops here. Passed on, it could reach keyPressEvent, which clicks OK and
            // would close a new profile's window.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Programme::keyPressEvent(QKeyEvent* event)
{
    // OK is the default button: a main window has none of its own, so Return that no control took goes to it.
    const int key = event->key();
    // OK is visible just for a new profile, so in the other mode Return goes on to the base class.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && okButton_->isVisible() && okButton_->isEnabled()) {
        okButton_->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Points the window at a profile and switches between the two modes: a new profile has OK and a
// selected name ready to overtype, an existing one has "Umbenennen". It can be called again on an
// open window, which then comes to the front with the other profile.
void Programme::EditProfile(const QString& profileId, const QString& profileName, bool isNew)
{
    name_->setText(profileName);
    setWindowTitle(literalTitle(QStringLiteral("Programmliste - ") + profileName));
    // Must be set before update, which queries by it.
    ProfilID = profileId;
    update();
    if (isVisible()) {
        raise();
        activateWindow();
    } else {
        show();
    }
    newProfileMode_ = isNew;
    okButton_->setVisible(isNew);
    renameButton_->setVisible(!isNew);
    renameButton_->setEnabled(false);
    if (isNew) {
        name_->setFocus();
        name_->selectAll();
    }
    // The mode alone changes the width of the name field, and Qt sends no resize event for that,
    // so the placing is redone by hand. It has to follow the assignment of newProfileMode_.
    resizeEvent(nullptr);
}

// Rebuilds the whole list from the database. Without a database or after a failed query the list
// becomes empty. The name hides QWidget::update, so a plain update() in this class means this
// reload and not a repaint.
void Programme::update()
{
    auto rows = std::make_shared<EntrySource>();
    const auto entries =
        DBUtil::myDatabase ? ProgrammEntries::list(*DBUtil::myDatabase, ProfilID) : std::nullopt;
    if (entries) {
        for (const ProgrammEntries::Entry& e : *entries) {
            // An ignored entry shows "-" in place of its rate, even when an amount is stored.
            const QString rate = e.ignore ? QStringLiteral("-") : DBUtil::FormatGeldBetrag(e.cents, true);
            rows->addRow({QString(), e.name, rate, QString::number(e.rowId), e.creator, e.bundleId});
            rows->setRowPicture(rows->rowCount() - 1, FindIcon(e.name, e.creator, e.bundleId));
        }
    }
    // The list keeps the row whose id was selected, when it is still there.
    list_->setSource(rows);
    // Called outright rather than left to the signal, so that both buttons match the new rows in
    // any case.
    selectionChanged();
}

void Programme::selectionChanged()
{
    const bool selected = !list_->selectedRows().empty();
    editButton_->setEnabled(selected);
    delButton_->setEnabled(selected);
}

// Shows a freshly inserted entry without a query, by copying the rows into a new source and adding
// one. The new row is left selected because edit, called next by additem, works on the selection.
void Programme::appendRow(qint64 rowId, const QString& name, const QString& creator, const QString& bundleId)
{
    auto rows = std::make_shared<EntrySource>();
    if (const auto& old = list_->source()) {
        for (int row = 0; row < old->rowCount(); ++row) {
            QStringList cells;
            // The bundle id is the last column, so this copies all six cells, the hidden ones
            // included; edit and the duplicate search depend on the row id among them.
            for (int column = 0; column <= kColumnBundleId; ++column)
                cells << old->cellText(row, column);
            rows->addRow(cells);
            rows->setRowPicture(row, old->rowPicture(row));
        }
    }
    // The rate stays empty until the list is refilled: the editor that follows sets it.
    rows->addRow({QString(), name, QString(), QString::number(rowId), creator, bundleId});
    rows->setRowPicture(rows->rowCount() - 1, FindIcon(name, creator, bundleId));
    list_->setSource(rows);
    // Rows count from 0: after adding to three rows the new one is row 3, rowCount() - 1.
    list_->setSelectedRows({rows->rowCount() - 1});
    selectionChanged();
}

// Reads a cell of the first selected row from the source, so hidden columns work too. Without a
// selection the text is empty, which edit takes as nothing to do.
QString Programme::selectedCell(int column) const
{
    const std::vector<int> rows = list_->selectedRows();
    if (rows.empty() || !list_->source())
        return {};
    return list_->source()->cellText(rows.front(), column);
}

// Stores the typed name and returns true only when it was written; the OK button closes the window
// on that answer.
bool Programme::SetProfileName()
{
    if (!DBUtil::myDatabase)
        return false;
    Database& db = *DBUtil::myDatabase;
    const QString newName = name_->text();
    // A window showing no profile, or an id that is no row id, renames nothing and runs no SQL.
    if (!DBUtil::IsRowID(ProfilID))
        return false;
    UserAction action(QStringLiteral("renaming profile %1").arg(ProfilID));
    if (!action.databaseFree())
        return false;
    // The profile's own id is left out of the look-up, so confirming an unchanged name is no
    // conflict. A failed look-up ends without a message box: the store has logged it, and writing
    // then could produce a second profile of that name.
    switch (ProfileStore::nameTakenByOther(db, newName, ProfilID)) {
    case ProfileStore::NameCheck::Failed:
        return false;
    case ProfileStore::NameCheck::Taken:
        Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
            QStringLiteral(
                "Es gibt schon ein Profil mit dem Namen \"$1\". Bitte wählen Sie einen anderen Namen."),
            newName));
        return false;
    case ProfileStore::NameCheck::Free:
        break;
    }
    if (!ProfileStore::setName(db, ProfilID, newName)) {
        Dialogs::instance().messageBox(QStringLiteral("Failed to rename the profil to ") + newName);
        return false;
    }
    // The name is also shown in this title, in the profile editor if one is found, and possibly in
    // the document window, so all are brought up to date after the write.
    setWindowTitle(literalTitle(localized("Programmliste") + QStringLiteral(" - ") + newName));
    if (auto* editor = Find<ProfilEditorWindow>())
        editor->Update();
    Util::MayUpdateDocWindowTitle();
    // Off again until the next typed change.
    renameButton_->setEnabled(false);
    return true;
}

Picture Programme::FindIcon(const QString& name, const QString& creator, const QString& bundleId)
{
    return AppIcons::iconFor(creator, bundleId);
}

void Programme::addbutton_Action()
{
    if (Keyboard::OptionKey())
        addfile();
    else
        AddProgramm();
}

// Adds the application behind a path, chosen or dropped. A path that is missing or hidden is
// passed over without a message.
void Programme::add(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isHidden())
        return;
    // This program comes to the front, so the question and the editor that follow are seen.
    raise();
    activateWindow();
    const AppIdentity identity = AppIcons::identityOfFile(path);
    additem(Util::getcreatorofitem(path), identity.name, identity.bundleId);
}

// Offers .desktop files and executables. A cancelled chooser gives an empty path, and nothing is
// added.
void Programme::addfile()
{
    Dialogs::FileFilter applications{localized("Programme"), {QStringLiteral(".desktop")}};
    applications.executables = true;
    const QString path =
        Dialogs::instance().chooseFile(localized("Bitte ein Programm auswählen:"), {applications});
    if (!path.isEmpty())
        add(path);
}

void Programme::AddProgramm()
{
    QPointer<addprogrammdialog> picker = Implicit<addprogrammdialog>();
    picker->ShowModal();
    // The pointer is a QPointer because the dialog can be destroyed during its own modal run; it
    // then reads as null instead of dangling.
    if (!picker)
        return; // closed by its close box
    const std::vector<int> rows = picker->Liste()->selectedRows();
    if (picker->ok && !rows.empty() && picker->Liste()->source()) {
        // The picker's columns run creator, bundle id, name from column 1 on, while additem takes
        // creator, name, bundle id: hence the order 1, 3, 2.
        const auto& source = *picker->Liste()->source();
        const int row = rows.front();
        // The picker stays, hidden: its timer keeps noting the application the user was in last.
        additem(source.cellText(row, 1), source.cellText(row, 3), source.cellText(row, 2));
        return;
    }
    WindowRegistry::close(picker);
}

// The common end of every way to add a single application: look for an entry that matches, ask
// about it, otherwise insert, show the row and open the rate editor. Exceptions, such as those
// from edit, are reported here and do not reach the callers.
void Programme::additem(const QString& creatorCode, const QString& name, const QString& bundleId)
{
    try {
        if (!DBUtil::myDatabase)
            return;
        Database& db = *DBUtil::myDatabase;
        const QString creator = creatorCode == QLatin1String("????") ? QString() : creatorCode;
        std::optional<qint64> existing;
        {
            // Only the look-up: the question waits for the user, and the insert asks again.
            UserAction action(QStringLiteral("looking up %1 in profile %2").arg(name, ProfilID));
            if (!action.databaseFree())
                return;
            existing = ProgrammEntries::findDuplicate(db, ProfilID, creator, name, bundleId);
        }
        if (existing) {
            Dialogs::Question question;
            question.icon = Dialogs::Icon::Question;
            question.message = QStringLiteral("Sie haben schon einen Eintrag für ") + name +
                               QStringLiteral(". Möchten Sie diesen Eintrag aktualisieren?");
            question.title = QStringLiteral("Programm bearbeiten?");
            question.actionButton = QStringLiteral("Ja");
            question.cancelButton = QStringLiteral("Nein");
            // "Ja" selects the existing entry and edits it in place of inserting. "Nein" goes on
            // to the insert below, so it does not cancel the adding.
            if (Dialogs::instance().ask(question) == Dialogs::Button::Action) {
                const auto& source = *list_->source();
                for (int row = 0; row < source.rowCount(); ++row) {
                    // Cells are text, so the id is compared as decimal text.
                    if (source.cellText(row, kColumnId) == QString::number(*existing)) {
                        list_->setSelectedRows({row});
                        edit();
                        return;
                    }
                }
            }
        }
        // Declared outside the block so that the result outlives the action, which has to end
        // before a message box or the editor opens.
        std::optional<qint64> rowId;
        {
            UserAction action(QStringLiteral("adding %1 to profile %2").arg(name, ProfilID));
            if (!action.databaseFree())
                return;
            rowId = ProgrammEntries::insert(db, ProfilID, name, creator, bundleId);
        }
        if (!rowId) {
            Dialogs::instance().messageBox(QStringLiteral("Failed to create a programm record."));
            return;
        }
        // The order matters: appendRow selects the new row and edit reads that selection. The
        // entry is stored by now, so cancelling the editor leaves it in the profile.
        appendRow(*rowId, name, creator, bundleId);
        edit();
    } catch (const std::exception& e) {
        Util::HandleException(e, QStringLiteral("Programme.additem"));
    }
}

// Lets the user change the rate and the ignore mark of the selected entry. The values come from
// the database and not from the cells, since the rate cell holds formatted text, "-" for an
// ignored entry, or nothing just after appendRow.
void Programme::edit()
{
    const QString rowId = selectedCell(kColumnId);
    if (rowId.isEmpty() || !DBUtil::myDatabase)
        return;
    Database& db = *DBUtil::myDatabase;
    ProgrammEntries::Lookup lookup;
    {
        // Only the read: the editor waits for the user, and the write asks again.
        UserAction action(QStringLiteral("reading the rate of entry %1").arg(rowId));
        if (!action.databaseFree())
            return;
        lookup = ProgrammEntries::read(db, rowId);
    }
    // A failed read and a vanished entry differ: the first throws, for the caller's handler to
    // report, the second returns quietly.
    if (lookup.failed)
        throw NilObjectException(QStringLiteral("The entry %1 could not be read").arg(rowId));
    if (!lookup.entry)
        return;
    const ProgrammEntries::Entry& entry = *lookup.entry;
    QPointer<editWindow> editor = Implicit<editWindow>();
    // Filled once, before the loop, so a repeated showing does not put the stored rate back over
    // what was typed.
    editor->fill(entry.name, entry.creator, entry.bundleId, DBUtil::FormatGeldBetrag(entry.cents, false),
                 entry.ignore);
    qint64 cents = 0;
    // Repeats until the rate can be read, the field is empty or the user gives up. Blanks alone
    // are trimmed to an empty text and leave cents at 0; "abc" brings a message and the editor
    // again.
    for (;;) {
        editor->ShowModal();
        // A null editor was destroyed by closing it; one that is there without ok was cancelled
        // and still has to be closed.
        if (!editor || !editor->ok) {
            if (editor)
                WindowRegistry::close(editor);
            return;
        }
        const QString text = editor->eingabe()->text().trimmed();
        if (text.isEmpty())
            break; // an emptied field is no rate
        const TypedAmount::Reading reading = TypedAmount::readWhole(text);
        if (reading.problem == TypedAmount::Reading::None) {
            cents = reading.cents;
            break;
        }
        // A text that is no number would otherwise wipe out the stored rate; the editor asks again.
        Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
            reading.problem == TypedAmount::Reading::OutOfRange
                ? QStringLiteral("Der Stundensatz \"$1\" ist zu groß.")
                : QStringLiteral("\"$1\" ist kein Stundensatz. Bitte geben Sie eine Zahl ein."),
            text));
    }
    {
        // Held by another program: the editor keeps the typed rate for another try.
        UserAction action(QStringLiteral("changing the rate of entry %1").arg(rowId));
        if (!action.databaseFree())
            return;
        // Rate and ignore mark are handed over together, so ticking the mark does not by itself
        // turn the amount into 0.
        if (!ProgrammEntries::updateRate(db, rowId, cents, editor->CheckIgnore()->isChecked())) {
            Dialogs::instance().messageBox(QStringLiteral("Failed to update record in database."));
            return;
        }
    }
    // Reached only after a successful write; update then replaces the old or empty rate cell with
    // the stored one.
    WindowRegistry::close(editor);
    update();
}

// Removes the selected entry from the database and then reloads the list, without a question
// beforehand. The id and the name are taken from the row first, as the log text and the failure
// message need them.
void Programme::deleteEntry()
{
    const std::vector<int> rows = list_->selectedRows();
    if (rows.empty() || !DBUtil::myDatabase)
        return;
    const QString rowId = selectedCell(kColumnId);
    const QString name = selectedCell(1);
    UserAction action(QStringLiteral("removing entry %1 from profile %2").arg(rowId, ProfilID));
    if (!action.databaseFree())
        return;
    if (!ProgrammEntries::remove(*DBUtil::myDatabase, rowId)) {
        // The row stays listed: it is still in the profile.
        Dialogs::instance().messageBox(QStringLiteral("Failed to delete profile ") + name +
                                       QStringLiteral("."));
        return;
    }
    update();
}

// Imports a program list file into the shown profile: open, check the size, parse, import, reload,
// report. It serves both the "Import" button and dropped text files.
void Programme::load(const QString& path)
{
    // Messages show just the file name; the log gets the full path.
    const QString fileName = QFileInfo(path).fileName();
    QFile file;
    QString error;
    // A FIFO would block here for good and a device could be endless: only a regular file is read.
    if (!RegularFile::openForReading(file, path, &error)) {
        SystemLog::write(QStringLiteral("The program list %1 could not be opened: %2").arg(path, error));
        Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
            QStringLiteral("Die Datei $1 konnte nicht geöffnet werden."), fileName));
        return;
    }
    // One byte more than allowed, so that a file whose size the system does not report is caught too.
    const QByteArray bytes = file.read(ProgramListFile::kMaxFileBytes + 1);
    file.close();
    // A file of exactly 8388608 bytes still passes; the extra byte asked for above is what gives a
    // larger one away.
    if (bytes.size() > ProgramListFile::kMaxFileBytes) {
        SystemLog::write(
            QStringLiteral("The program list %1 is too large to be one; it is not read").arg(path));
        Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
            QStringLiteral("Die Datei $1 ist zu groß für eine Programmliste und wird nicht gelesen."),
            fileName));
        return;
    }
    // Parsing has no failure of its own: unusable lines are left out, and a file without a usable
    // line gives an empty vector.
    const std::vector<ProgramListEntry> entries = ProgramListFile::parse(bytes);
    if (!DBUtil::myDatabase)
        return;
    ProgrammEntries::ImportResult result;
    {
        // Held by another program: no entry is taken, and the user can load the file again.
        UserAction action(QStringLiteral("loading the program list %1").arg(path));
        if (!action.databaseFree())
            return;
        result = ProgrammEntries::import(*DBUtil::myDatabase, ProfilID, entries);
    }
    // Reloaded whatever the outcome and before the message, so the list behind the message box
    // shows what is stored now.
    update();
    // Tested before failed, so that an import taken back by the database gets the message that
    // carries the database's reason.
    if (result.rolledBack) {
        Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
            QStringLiteral("Die Programmliste $1 wurde nicht übernommen: die Datenbank hat den Import "
                           "zurückgenommen ($2)."),
            fileName, result.error));
    } else if (result.failed) {
        Dialogs::instance().messageBox(QStringLiteral("Failed to create a programm record."));
    } else {
        Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
            QStringLiteral("Aus der Programmliste $1 übernommen: neu $2, ersetzt $3."), fileName,
            QString::number(result.inserted), QString::number(result.replaced)));
    }
}

void Programme::OpenFile()
{
    const QString path = Dialogs::instance().chooseFile(localized("Programmliste"),
                                                        {{localized("Programmliste"), {".txt"}}});
    if (!path.isEmpty())
        load(path);
}

// Exports the entries as the database holds them, not as the list shows them, because the cells
// contain formatted rates and no amount for ignored entries.
void Programme::SaveAs()
{
    // Qt reads "[*]" in a window title as the modified marker and a doubled one as literal text,
    // so the doubling is undone before the title serves as a file name.
    const QString path = Dialogs::instance().saveFile(
        localized("Programmliste"),
        SavedFile::suggestedName(windowTitle().replace(QStringLiteral("[*][*]"), QStringLiteral("[*]")),
                                 QStringLiteral(".txt")),
        {{localized("Programmliste"), {".txt"}}});
    if (path.isEmpty())
        return;
    const auto entries =
        DBUtil::myDatabase ? ProgrammEntries::exportEntries(*DBUtil::myDatabase, ProfilID) : std::nullopt;
    QString error;
    // A failed query writes no file: an empty list would pass for the profile's entries.
    if (!entries || !SavedFile::write(path, ProgramListFile::write(*entries), &error)) {
        // error stays empty when the query failed, because the write is then not tried; only a
        // failed write has a reason to log here.
        if (!error.isEmpty())
            SystemLog::write(QStringLiteral("The program list %1 could not be written: %2").arg(path, error));
        Dialogs::instance().messageBox(QStringLiteral("Failed to create text file ") +
                                       QFileInfo(path).fileName());
        return;
    }
    // isProgramList accepts the code TEXT, so where it can be stored the file is recognised on a
    // later drop even without ".txt" in its name.
    FileAttributes::setCodes(path, QStringLiteral("TEXT"), QStringLiteral("KalT"));
}

// Shows the window modally and returns once it has been destroyed. Hiding it does not end the
// wait: the loop listens for destroyed alone.
void Programme::showModal()
{
    QPointer<Programme> self(this);
    // Qt makes a window modal only as it is shown.
    hide();
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    // The object is gone when this returns, so no member may be used after it.
    loop.exec();
}

// Returns true for the two items handled here and false for every other name. "FileClose" closes
// without renaming, so a name typed but not confirmed is dropped.
bool Programme::menuAction(const QString& itemName)
{
    if (itemName == QLatin1String("FileClose")) {
        try {
            WindowRegistry::close(this);
        } catch (const std::exception& e) {
            Util::HandleException(e, QStringLiteral("Programme.FileClose"));
        }
        return true;
    }
    if (itemName == QLatin1String("FileSaveas")) {
        SaveAs();
        return true;
    }
    return false;
}

void Programme::enableMenuItems()
{
    try {
        // The item may be missing from the menu, in which case find gives null and nothing is
        // enabled.
        if (MenuItem* item = Menu::instance()->find(QStringLiteral("FileSaveas")))
            item->setEnabled(true);
    } catch (const std::exception& e) {
        Util::HandleException(e, QStringLiteral("Programme.EnableMenuItems"));
    }
}

void Programme::closeEvent(QCloseEvent* event)
{
    // The application object and its preferences are each tested, since a window can be closed
    // while either is absent.
    if (App* app = App::instance(); app && app->pref)
        app->pref->programmliste = false;
    QMainWindow::closeEvent(event);
}

// Without this acceptance Qt would deliver no drop. Any URL is enough at this stage; dropEvent
// sorts out those that are not local files.
void Programme::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void Programme::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    // Accepted before the files are handled, because dropFiles can open message boxes and the rate
    // editor and so may take as long as the user does.
    event->acceptProposedAction();
    dropFiles(paths);
}

// Handles the paths one after another, in the order dropped, so several applications bring up
// their editors in turn. An exception that leaves load or add ends the whole run, and the
// remaining paths are not handled.
void Programme::dropFiles(const QStringList& paths)
{
    try {
        for (const QString& path : paths) {
            if (isProgramList(path))
                load(path);
            else
                add(path);
        }
    } catch (const std::exception& e) {
        Util::HandleException(e, QStringLiteral("Programme.DropObject"));
    }
}
