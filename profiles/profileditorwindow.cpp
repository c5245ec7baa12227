/*
 * The window lists the profiles, marks the one in use and starts what can be done with the
 * selected one. Handlers find their profile through the hidden ID column of the selected or edited
 * row, do the database work under a UserAction and then bring the list up to date. Update reads
 * all rows again, while appendRow adds a new profile to the rows already shown and selects it, so
 * that Edit can open it at once. A rename runs in two halves: rename opens the cell's editor, and
 * List_CellAction stores the result and passes it to open program lists.
 */
#include "profiles/profileditorwindow.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/menu.h"
#include "core/useraction.h"
#include "core/util.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/listbox.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "profiles/profilestore.h"
#include "profiles/programme.h"
#include "profiles/windowtexts.h"
#include "projectwindow/docwindow.h"
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

namespace {
using WindowTexts::literalTitle;
using WindowTexts::localized;
using WindowTexts::smallSystemFont;
// Size of the content without the menu bar, for which the positions in resizeEvent are written.
constexpr int kBaseWidth = 316;
constexpr int kBaseHeight = 438;
// The ID column lies behind the two visible ones.
constexpr int kColumnId = 2;

// The ID is the key because two profiles may bear the same name.
class ProfileSource : public ListBox::VectorSource {
public:
    ProfileSource() { setKeyColumn(kColumnId); }
};
} // namespace

ProfilEditorWindow::ProfilEditorWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(localized("Profile"));
    setMenuBar(Menu::instance()->createMenuBar());
    content_ = new QWidget(this);
    setCentralWidget(content_);

    list_ = new ListBox(content_);
    list_->setHeadings({QStringLiteral(" "), localized("Name"), QStringLiteral("ID")});
    list_->setVisibleColumnCount(2);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFont(smallSystemFont());
    list_->setFixedRowHeight(16);
    list_->horizontalHeader()->setSortIndicatorShown(false);
    list_->horizontalHeader()->setSectionsClickable(false);
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The name takes the width the mark leaves.
    list_->setColumnWidths({23, 200});
    list_->horizontalHeader()->setStretchLastSection(true);
    connect(list_, &ListBox::rowSelectionChanged, this, &ProfilEditorWindow::selectionChanged);
    connect(list_, &ListBox::rowDoubleClicked, this, [this] { Edit(false); });
    // The column is dropped: rename opens an editor in the name column only.
    connect(list_, &ListBox::cellEdited, this, [this](int row, int) { List_CellAction(row); });

    // Buttons start disabled, and selectionChanged enables those that need a selected profile. Neu
    // needs none and is enabled once, below.
    auto button = [this](const char* text, auto slot) {
        auto* b = new QPushButton(localized(text), content_);
        b->setFont(smallSystemFont());
        b->setAutoDefault(false);
        b->setEnabled(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    neuButton_ = button("Neu", &ProfilEditorWindow::Neu);
    neuButton_->setEnabled(true);
    aktivierenButton_ = button("Aktivieren", &ProfilEditorWindow::Aktivieren);
    dupButton_ = button("Duplizieren", &ProfilEditorWindow::Duplicate);
    editButton_ = button("Bearbeiten", [this] { Edit(false); });
    delButton_ = button("Löschen", &ProfilEditorWindow::AskDelete);
    renameButton_ = button("Umbennen", &ProfilEditorWindow::rename);

    // The menu bar takes its height from the window, so it is added to the heights meant for the
    // content.
    const int menuHeight = menuBar()->sizeHint().height();
    setMinimumSize(kBaseWidth, 434 + menuHeight);
    // The layout's own maximum width lay below its minimum; the window may grow as wide as the user likes.
    setMaximumSize(QWIDGETSIZE_MAX, 32000);
    resize(kBaseWidth, kBaseHeight + menuHeight);
    // Left to the window manager it opened at the lower right, under the palette that stays on top.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Comes last because it ends in selectionChanged, which uses the buttons made above.
    Update();
}

void ProfilEditorWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Extra width goes to the list alone and extra height moves the buttons down. With content of
    // 416 x 538 both differences are 100: the list is 376 x 440 and ends at 454, and the button
    // rows start at 466 and 498.
    const int dw = content_->width() - kBaseWidth;
    const int dh = content_->height() - kBaseHeight;
    list_->setGeometry(20, 14, 276 + dw, 340 + dh);
    neuButton_->setGeometry(20, 366 + dh, 84, 20);
    renameButton_->setGeometry(116, 366 + dh, 84, 20);
    aktivierenButton_->setGeometry(212, 366 + dh, 84, 20);
    dupButton_->setGeometry(20, 398 + dh, 84, 20);
    editButton_->setGeometry(116, 398 + dh, 84, 20);
    delButton_->setGeometry(212, 398 + dh, 84, 20);
}

void ProfilEditorWindow::changeEvent(QEvent* event)
{
    // Each return to the window reads the profiles again, so changes made in other windows show
    // up.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Update();
    QMainWindow::changeEvent(event);
}

void ProfilEditorWindow::Update()
{
    // While another program holds the database the rows shown stay: a read now would wait for it with the
    // window held, as after a box that said so, when the window is active again.
    if (DBUtil::myDatabase && DBUtil::myDatabase->heldElsewhere())
        return;
    // An empty ID means that no profile is in use; then no row gets the mark.
    const QString current = DBUtil::CurrentProfilID();
    auto rows = std::make_shared<ProfileSource>();
    const auto profiles = DBUtil::myDatabase ? ProfileStore::live(*DBUtil::myDatabase) : std::nullopt;
    App* app = App::instance();
    if (profiles) {
        for (const ProfileStore::Profile& profile : *profiles) {
            rows->addRow({QString(), profile.name, profile.id});
            if (!current.isEmpty() && profile.id == current && app)
                rows->setRowPicture(rows->rowCount() - 1, app->MiniIcon);
        }
    }
    // Without a database, or when the profiles could not be read, this source has no rows and the
    // list becomes empty.
    list_->setSource(rows);
    // Called directly, so the buttons fit the new rows without relying on a signal from the list.
    selectionChanged();
}

void ProfilEditorWindow::selectionChanged()
{
    const bool selected = !list_->selectedRows().empty();
    dupButton_->setEnabled(selected);
    delButton_->setEnabled(selected);
    editButton_->setEnabled(selected);
    renameButton_->setEnabled(selected);
    // Activating gives the profile to the current project, so it needs a project besides a
    // selected row.
    aktivierenButton_->setEnabled(selected && !DBUtil::CurrentProjectID.isEmpty());
}

// Returns an empty text when no row is selected; the callers take an empty ID as nothing to do.
QString ProfilEditorWindow::selectedCell(int column) const
{
    const std::vector<int> rows = list_->selectedRows();
    if (rows.empty() || !list_->source())
        return {};
    return list_->source()->cellText(rows.front(), column);
}

// Turns an exception into an empty name, on which Neu and Duplicate create nothing and show their
// message.
QString ProfilEditorWindow::uniqueName(const QString& wanted)
{
    try {
        return DBUtil::FindUniqueProfilName(wanted);
    } catch (const std::exception&) {
        return {}; // the failed query is in the system log
    }
}

// Copies the shown rows into a new source without reading the database, pictures included so that
// the mark stays. With three rows present the new one becomes row 3.
void ProfilEditorWindow::appendRow(const QString& id, const QString& name)
{
    auto rows = std::make_shared<ProfileSource>();
    if (const auto& old = list_->source()) {
        for (int row = 0; row < old->rowCount(); ++row) {
            rows->addRow({QString(), old->cellText(row, 1), old->cellText(row, kColumnId)});
            rows->setRowPicture(row, old->rowPicture(row));
        }
    }
    rows->addRow({QString(), name, id});
    list_->setSource(rows);
    // Edit takes its profile from the selection, so the new row must be selected before it is
    // called.
    list_->setSelectedRows({rows->rowCount() - 1});
    selectionChanged();
}

void ProfilEditorWindow::Neu()
{
    if (!DBUtil::myDatabase)
        return;
    QString name;
    std::optional<qint64> id;
    {
        // The block ends the action before a message box or the program list opens; name and id
        // are declared outside because they are needed after it.
        UserAction action(QStringLiteral("making a profile"));
        if (!action.databaseFree())
            return;
        name = uniqueName(localized("Neues Profil"));
        id = name.isEmpty() ? std::nullopt : ProfileStore::create(*DBUtil::myDatabase, name);
    }
    // Covers both a name that could not be found and a profile that could not be created.
    if (!id) {
        Dialogs::instance().messageBox(localized("Ein neues Profil konnte nicht erzeugt werden."));
        return;
    }
    appendRow(QString::number(*id), name);
    // The true tells the program list that the profile was just made.
    Edit(true);
}

void ProfilEditorWindow::Duplicate()
{
    const QString sourceId = selectedCell(kColumnId);
    if (sourceId.isEmpty() || !DBUtil::myDatabase)
        return;
    QString name;
    std::optional<qint64> id;
    {
        UserAction action(QStringLiteral("duplicating profile %1").arg(sourceId));
        if (!action.databaseFree())
            return;
        // The search for a free name starts from the name of the source profile, as the list shows
        // it.
        name = uniqueName(selectedCell(1));
        // The new profile and its entries are made together: a failure leaves no half copy.
        id = name.isEmpty() ? std::nullopt : ProfileStore::duplicate(*DBUtil::myDatabase, sourceId, name);
    }
    if (!id) {
        Dialogs::instance().messageBox(localized("Ein neues Profil konnte nicht erzeugt werden."));
        return;
    }
    appendRow(QString::number(*id), name);
    // A copy is opened like an existing profile, not as a new one.
    Edit(false);
}

void ProfilEditorWindow::Edit(bool isNew)
{
    const QString id = selectedCell(kColumnId);
    if (id.isEmpty())
        return;
    // Declared outside the block, so the window can be shown after the action has ended: the
    // action covers the loading, not the time the user spends in the list.
    Programme* window = nullptr;
    {
        // The program list reads the profile's entries as it opens: held by another program, it does not.
        UserAction action(QStringLiteral("opening the program list of profile %1").arg(id));
        // Opening only reads, so it asks for less than the handlers that write, which call
        // databaseFree.
        if (!action.databaseReadable())
            return;
        window = Implicit<Programme>();
        window->EditProfile(id, selectedCell(1), isNew);
    }
    window->showModal();
}

void ProfilEditorWindow::rename()
{
    const std::vector<int> rows = list_->selectedRows();
    if (rows.empty() || selectedCell(kColumnId).isEmpty())
        return;
    // Noted before the editor opens, since the typed text will replace it in the row.
    // List_CellAction puts it back when the database is not free.
    renamedFrom_ = selectedCell(1);
    list_->editCell(rows.front(), 1);
}

// Runs when the editor has closed; the source already holds the typed name.
void ProfilEditorWindow::List_CellAction(int row)
{
    const auto& source = list_->source();
    if (!source || !DBUtil::myDatabase)
        return;
    Database& db = *DBUtil::myDatabase;
    const QString id = source->cellText(row, kColumnId);
    if (id.isEmpty())
        return;
    std::optional<QString> stored;
    {
        UserAction action(QStringLiteral("renaming profile %1").arg(id));
        if (!action.databaseFree()) {
            // The row shows the name the profile still bears.
            source->setCellText(row, 1, renamedFrom_);
            // Changing the source's text is followed by a repaint of the list, so that the
            // restored name is seen.
            list_->viewport()->update();
            return;
        }
        ProfileStore::setName(db, id, source->cellText(row, 1)); // a failure is in the system log
        // Read back whether or not the write succeeded, so the row shows what the database holds.
        // If "A" was to become "B" and the write failed, "A" is read and shown again.
        stored = ProfileStore::storedName(db, id);
    }
    if (!stored)
        return;
    source->setCellText(row, 1, *stored);
    list_->viewport()->update();
    // Here two profiles may share a name; the user is told so. A count that failed (in the system log) ends
    // the rename here: the open program lists keep what they show.
    const std::optional<int> sameName = ProfileStore::countLive(db, *stored);
    if (!sameName)
        return;
    // The count includes the renamed profile itself: 1 is the normal case, and from 2 on another
    // profile bears the name.
    if (*sameName >= 2)
        Dialogs::instance().messageBox(
            localized("Achtung, es gibt jetzt zwei Profile mit dem gleichen Namen!"));
    UpdateProgrammeFenster(id, *stored);
}

// Goes through all registered windows and changes only the program lists that show this profile;
// windows of other classes fail the cast and are skipped.
void ProfilEditorWindow::UpdateProgrammeFenster(const QString& profileId, const QString& name)
{
    for (QWidget* window : WindowRegistry::windows()) {
        auto* programme = qobject_cast<Programme*>(window);
        if (!programme || programme->ProfilID != profileId)
            continue;
        programme->iName()->setText(name);
        programme->setWindowTitle(literalTitle(localized("Programmliste") + QStringLiteral(" - ") + name));
        // The field now equals the stored name, so there is nothing left to rename. A name being
        // typed there is replaced.
        programme->RenameButton()->setEnabled(false);
    }
}

void ProfilEditorWindow::AskDelete()
{
    if (selectedCell(kColumnId).isEmpty())
        return;
    Dialogs::Question question;
    question.icon = Dialogs::Icon::Caution;
    question.message = LocalizationModule::GetLocalized(
        QStringLiteral("Wollen Sie das Profil $1 wirklich löschen?"), selectedCell(1));
    question.explanation = localized("Dieser Vorgang kann nicht rückgängig gemacht werden.");
    question.actionButton = localized("Löschen");
    // Deleting cannot be undone, so it is not made the default answer.
    question.actionIsDefault = false;
    question.cancelButton = localized("Nicht löschen");
    // Every answer other than the action button leaves the profile alone.
    if (Dialogs::instance().ask(question) == Dialogs::Button::Action)
        DoDelete();
}

void ProfilEditorWindow::DoDelete()
{
    // The ID is taken from the selection again, after the question was answered; with no row
    // selected by then nothing is deleted.
    const QString id = selectedCell(kColumnId);
    if (id.isEmpty() || !DBUtil::myDatabase)
        return;
    UserAction action(QStringLiteral("deleting profile %1").arg(id));
    if (!action.databaseFree())
        return;
    // After a failure the row, the remembered profile and the window title stay as they are.
    if (!ProfileStore::remove(*DBUtil::myDatabase, id)) {
        Dialogs::instance().messageBox(localized("Das Profil konnte nicht gelöscht werden."));
        return;
    }
    // Cleared whichever profile was deleted, so the remembered ID cannot name one that is gone.
    if (App* app = App::instance())
        app->LastProfilID.clear();
    Util::MayUpdateDocWindowTitle();
    // The deleted row disappears because the profiles are read again, not by removing it from the
    // list.
    Update();
}

void ProfilEditorWindow::Aktivieren()
{
    const QString id = selectedCell(kColumnId);
    // There may be no project window, and then there is nothing to switch.
    DocWindow* doc = Util::FindDocWindow();
    if (id.isEmpty() || !doc)
        return;
    doc->SwitchToProfil(id, true);
    // The mark follows what the project holds now: after a failed switch it stays where it was.
    Update();
}

// Returns true for the one item handled here, closing the window, and false for the others.
bool ProfilEditorWindow::menuAction(const QString& itemName)
{
    if (itemName == QLatin1String("FileClose")) {
        WindowRegistry::close(this);
        return true;
    }
    return false;
}
