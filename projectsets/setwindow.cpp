#include "projectsets/setwindow.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/menu.h"
#include "core/pref.h"
#include "core/referencefile.h"
#include "core/useraction.h"
#include "core/util.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/listbox.h"
#include "framework/pagesetup.h"
#include "framework/systemlog.h"
#include "framework/textencoding.h"
#include "framework/windowregistry.h"
#include "projectsets/allelistefenster.h"
#include "projectsets/folderlistwindow.h"
#include "projectsets/projectcosts.h"
#include "projectsets/projektwahldialog.h"
#include "projectsets/setreport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <limits>

namespace {
constexpr int kWidth = 432;
constexpr int kHeight = 390;
// Hidden columns: the membership keys the row across refills, the project opens on a double click.
constexpr int kMembership = 4;
constexpr int kProject = 5;
constexpr int kVisible = 4;
// How often the rows are tried again while another program holds the database.
constexpr int kHeldRetryMs = 1000;

QString L(const char* german)
{
    return LocalizationModule::GetLocalized(QString::fromUtf8(german));
}

QFont smallFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

QLabel* sumLabel(QWidget* parent, Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setFont(smallFont());
    return label;
}

bool isKlpName(const QString& path)
{
    return path.endsWith(QStringLiteral(".klp"), Qt::CaseInsensitive);
}

// The Option key of the layout: Alt or Shift, since window managers keep Alt+click for themselves.
bool optionHeld()
{
    return Keyboard::OptionKey() || QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

// Local folders and project files of a drop, in their order.
QStringList droppedItems(const QMimeData* mime)
{
    QStringList items;
    if (!mime)
        return items;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir() || isKlpName(path))
            items << path;
    }
    return items;
}
} // namespace

SetWindow::SetWindow()
{
    setMenuBar(Menu::instance()->createMenuBar());
    content_ = new QWidget(this);
    setCentralWidget(content_);
    content_->setMinimumSize(400, 300);
    content_->setMaximumSize(32000, 32000);
    CreateControls();
    content_->installEventFilter(this);

    const std::pair<const char*, bool (SetWindow::*)()> handlers[] = {
        {"FilePrint", &SetWindow::_FilePrint_Action},
        {"ExportFuerExcel", &SetWindow::_ExportFuerExcel_Action},
        {"ExportFuerAppleWorks", &SetWindow::_ExportFuerAppleWorks_Action},
        {"ExportAlsTextdatei", &SetWindow::_ExportAlsTextdatei_Action},
        {"ExportAlsHTMLDatei", &SetWindow::_ExportAlsHTMLDatei_Action},
        {"FileClose", &SetWindow::_FileClose_Action},
        {"ExportAlsTextdateiinUTF8", &SetWindow::_ExportAlsTextdateiinUTF8_Action},
    };
    for (const auto& [name, handler] : handlers)
        menuHandlers_[QString::fromLatin1(name)] = handler;

    QMainWindow::resize(kWidth, kHeight + menuBar()->sizeHint().height());
    setWindowTitle(L("Neues Projektset"));
    setAcceptDrops(true);
    layoutControls();
}

SetWindow::~SetWindow() = default;

void SetWindow::CreateControls()
{
    list_ = new ListBox(content_);
    list_->setHeadings({L("Projekt"), L("Summe"), L("Budget"), L("%"), QString(), QString()});
    list_->setVisibleColumnCount(kVisible);
    for (int column = 1; column < kVisible; ++column)
        list_->setColumnAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The columns always fit the width; without a bar, a sideways scroll (from selecting a row) would hide
    // the names with no way back.
    QScrollBar* sideways = list_->horizontalScrollBar();
    connect(sideways, &QScrollBar::valueChanged, this, [sideways](int value) {
        if (value != 0)
            sideways->setValue(0);
    });
    list_->setFont(smallFont());
    list_->setAttribute(Qt::WA_MacShowFocusRect, false);
    list_->horizontalHeader()->setSectionsClickable(false);
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->viewport()->installEventFilter(this);
    connect(list_, &ListBox::rowSelectionChanged, this, &SetWindow::List_Change);

    textSumme_ = sumLabel(content_, Qt::AlignRight);
    textSumme_->setText(L("Summe:"));
    summeBudget_ = sumLabel(content_, Qt::AlignRight);
    summeProzent_ = sumLabel(content_, Qt::AlignRight);
    summeGeld_ = sumLabel(content_, Qt::AlignRight);
    fileCount_ = sumLabel(content_, Qt::AlignLeft);

    pushButton1_ = new QPushButton(L("Hinzufügen..."), content_);
    pushButton1_->setFont(smallFont());
    connect(pushButton1_, &QPushButton::clicked, this, &SetWindow::PushButton1_Action);
    delbutton_ = new QPushButton(L("Entfernen"), content_);
    delbutton_->setFont(smallFont());
    delbutton_->setEnabled(false);
    connect(delbutton_, &QPushButton::clicked, this, &SetWindow::delbutton_Action);

    updateTimer_ = new QTimer(this);
    updateTimer_->setSingleShot(true);
    updateTimer_->setInterval(1);
    connect(updateTimer_, &QTimer::timeout, this, &SetWindow::updateTimed);
}

void SetWindow::layoutControls()
{
    const int dw = content_->width() - kWidth;
    const int dh = content_->height() - kHeight;
    list_->setGeometry(-1, -1, 434 + dw, 304 + dh);
    fileCount_->setGeometry(3, 314 + dh, 100, 20);
    pushButton1_->setGeometry(20, 351 + dh, 110, 20);
    delbutton_->setGeometry(142, 351 + dh, 100, 20);
    for (QLabel* label : {textSumme_, summeBudget_, summeProzent_, summeGeld_})
        label->move(label->x(), 315 + dh);
    resize();
}

void SetWindow::resize()
{
    const double w = list_->width() - 16;
    // Each label ends where its column ends and is at least the column's width. A figure wider than its
    // column grows to the left, and the labels left of it move over, so that no digit is ever cut off.
    const struct {
        QLabel* label;
        double left;
        double width;
    } columns[] = {{summeProzent_, 0.85, 0.15}, {summeBudget_, 0.65, 0.2}, {summeGeld_, 0.45, 0.2},
                 {textSumme_, 0, 0.45}};
    constexpr int kGap = 6;
    int limit = std::numeric_limits<int>::max();
    int leftmost = limit; // where the leftmost sum text begins
    for (const auto& slot : columns) {
        const int right = std::min(int((slot.left + slot.width) * w), limit);
        const int text = slot.label->fontMetrics().horizontalAdvance(slot.label->text()) + 2 * slot.label->margin() + 2;
        const int width = std::max(int(slot.width * w), text);
        slot.label->setGeometry(right - width, slot.label->y(), width, 20);
        if (!slot.label->text().isEmpty()) {
            limit = right - text - kGap;
            leftmost = right - text;
        }
    }
    // All four set: a last column left to the list would keep a width of its own and push the shares out.
    list_->setColumnWidths({int(0.45 * w), int(0.2 * w), int(0.2 * w), int(0.15 * w)});

    // The count shares the line at its left. Where the sums would run into it, or off the window's left
    // edge, the window grows by what is missing; the resize lays everything out again.
    const int count = fileCount_->text().isEmpty()
                          ? 0
                          : fileCount_->fontMetrics().horizontalAdvance(fileCount_->text()) + 2;
    fileCount_->setGeometry(fileCount_->x(), fileCount_->y(), std::max(100, count), 20);
    const int missing = (count > 0 ? fileCount_->x() + count + kGap : 0) - leftmost;
    if (missing > 0) {
        content_->setMinimumWidth(content_->width() + missing);
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            QMainWindow::resize(width() + missing, height());
    }
}

void SetWindow::OpenProjektSet(const QString& id)
{
    CloseProjektSet();
    ProjektSetID = id;
    setWindowTitle(DBUtil::GetProjektSetName(id));
    update();
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void SetWindow::CloseProjektSet()
{
    ProjektSetID.clear();
}

void SetWindow::update()
{
    if (!updateTimer_->isActive())
        updateTimer_->start();
}

void SetWindow::updateTimed()
{
    // While another program holds the database the rows shown stay: a read now would wait for it with the
    // window held (after a box that said the database is held, the window's activation lands here). Tried
    // again a moment later.
    updateTimer_->setInterval(1);
    if (DBUtil::IsRowID(ProjektSetID) && DBUtil::myDatabase && DBUtil::myDatabase->heldElsewhere()) {
        updateTimer_->start(kHeldRetryMs);
        return;
    }
    if (DBUtil::myDatabase && !(costs_ && costs_->follows(*DBUtil::myDatabase)))
        costs_ = std::make_unique<ProjectCosts>(*DBUtil::myDatabase);
    const SetContent set = SetRows::load(ProjektSetID, costs_.get());
    gsumme = set.gsumme;
    gbudget = set.gbudget;
    gbudgetsumme = set.gbudgetsumme;

    auto rows = std::make_shared<ListBox::VectorSource>();
    rows->setKeyColumn(kMembership);
    for (const SetRow& row : set.rows)
        rows->addRow({row.name, SetRows::costsCell(row), SetRows::budgetCell(row), SetRows::percentCell(row),
                      row.membershipId, row.projectId});
    // The list keeps the row whose membership was selected; a membership that went leaves none selected.
    list_->setSource(rows);

    // The room the new sums need is found again (resize() widens the window for long ones).
    content_->setMinimumWidth(400);
    summeBudget_->setText(SetRows::summeBudget(set));
    summeProzent_->setText(SetRows::summeProzent(set));
    summeGeld_->setText(SetRows::summeGeld(set));
    fileCount_->setText(SetRows::fileCount(set));
    List_Change();
    emit refreshed();
}

void SetWindow::List_Change()
{
    const std::vector<int> selected = list_->selectedRows();
    delbutton_->setEnabled(!selected.empty() && list_->source() &&
                           !list_->source()->cellText(selected.front(), kMembership).isEmpty());
}

void SetWindow::List_DoubleClick()
{
    const std::vector<int> selected = list_->selectedRows();
    if (selected.empty() || !list_->source())
        return;
    const QString project = list_->source()->cellText(selected.front(), kProject);
    App* app = App::instance();
    if (!project.isEmpty() && app)
        app->OpenProjekt(project);
}

void SetWindow::PushButton1_Action()
{
    App* app = App::instance();
    if (optionHeld()) {
        const QString folder = Dialogs::instance().chooseFolder(QString());
        if (!folder.isEmpty())
            AddItem(folder);
        return;
    }
    const QPointer<SetWindow> self(this);
    QPointer<ProjektWahlDialog> chooser;
    {
        // The chooser reads the projects as it is made: held by another program, it does not open.
        UserAction action(QStringLiteral("choosing a project for the set %1").arg(ProjektSetID));
        if (!action.databaseFree())
            return;
        chooser = Implicit<ProjektWahlDialog>();
    }
    chooser->ShowModal();
    if (!self || !chooser)
        return;
    // Not added (the database held by another program, say), nothing changed that a refresh would show.
    if (chooser->ok && app && app->AddProjectToProjectSet(chooser->GetProjektD(), ProjektSetID))
        update();
    // The next use fills a new chooser with the projects of that moment.
    WindowRegistry::close(chooser);
}

void SetWindow::delbutton_Action()
{
    const std::vector<int> selected = list_->selectedRows();
    if (selected.empty() || !list_->source())
        return;
    const QString membership = list_->source()->cellText(selected.front(), kMembership);
    if (membership.isEmpty())
        return;
    if (RemoveProjekt(membership))
        update();
}

bool SetWindow::RemoveProjekt(const QString& membershipId)
{
    if (!DBUtil::IsRowID(membershipId) || !DBUtil::myDatabase)
        return false;
    UserAction action(QStringLiteral("removing the membership %1 from a set").arg(membershipId));
    if (!action.databaseFree())
        return false;
    DBUtil::MySQLExecute(
        *DBUtil::myDatabase,
        QStringLiteral("DELETE FROM ProjektSetProjekte where ROWID=%1").arg(membershipId.toLongLong()));
    return true;
}

void SetWindow::AddItem(const QString& path)
{
    App* app = App::instance();
    if (QFileInfo(path).isDir()) {
        // The folder's projects are looked at while the event loop runs, in which this window may close.
        const QPointer<SetWindow> self(this);
        if (app)
            app->AddProjectsToProjectSet(path, ProjektSetID);
        if (self)
            update();
    } else if (isKlpName(path)) {
        AddKlpFile(path);
    }
}

void SetWindow::AddKlpFile(const QString& path)
{
    const QString name = ReferenceFile::displayName(path);
    const auto tell = [&](const char* key) {
        Dialogs::instance().messageBox(LocalizationModule::GetLocalized(QString::fromUtf8(key), name));
    };
    ReferenceFile::Content content;
    QString error;
    switch (ReferenceFile::read(path, &content, &error)) {
    case ReferenceFile::Status::CannotOpen:
        SystemLog::write(QStringLiteral("Cannot read %1: %2").arg(path, error));
        tell("Die Datei $1 kann nicht geöffnet werden.");
        return;
    case ReferenceFile::Status::Invalid:
        tell("Diese Datei ist keine gültige Klp Datei: $1");
        return;
    case ReferenceFile::Status::Valid:
        break;
    }
    // Nineteen digits can still lie beyond 64 bits: such a row cannot exist.
    if (!DBUtil::IsRowID(content.id)) {
        tell("Das Projekt zu dieser Klp Datei konnte nicht gefunden werden: $1");
        return;
    }
    if (!DBUtil::myDatabase)
        return;
    QString project;
    {
        // Only the look-up: adding the project asks again.
        UserAction action(QStringLiteral("looking up the project of %1").arg(path));
        if (!action.databaseFree())
            return;
        const auto rs = DBUtil::MySQLSelect(
            *DBUtil::myDatabase,
            QStringLiteral("SELECT ROWID FROM Projekt WHERE ROWID=%1").arg(content.id.toLongLong()));
        if (!rs)
            return;
        if (!rs->eof())
            project = rs->text(0);
    }
    if (project.isEmpty()) {
        tell("Das Projekt zu dieser Klp Datei konnte nicht gefunden werden: $1");
        return;
    }
    if (App* app = App::instance(); app && app->AddProjectToProjectSet(project, ProjektSetID))
        update();
}

void SetWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        update();
    QMainWindow::changeEvent(event);
}

void SetWindow::showEvent(QShowEvent* event)
{
    // Placed once, before the window manager maps it: where the window manager would put it, the palette in
    // the lower right corner covered the sum line. Centred and clear of the palette, and of the lists of all
    // projects and sets where the screen has room.
    if (!placed_ && !event->spontaneous()) {
        placed_ = true;
        QList<const QWidget*> others;
        for (const QWidget* w : WindowRegistry::windows())
            if (qobject_cast<const AlleListeFenster*>(w))
                others << w;
        setGeometry(QRect(FolderList::openingPlace(this, FolderList::ScreenPart::Middle, others), size()));
    }
    QMainWindow::showEvent(event);
}

void SetWindow::closeEvent(QCloseEvent* event)
{
    CloseProjektSet();
    event->accept();
}

void SetWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedItems(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void SetWindow::dropEvent(QDropEvent* event)
{
    if (DropObject(event->mimeData()))
        event->acceptProposedAction();
}

bool SetWindow::DropObject(const QMimeData* mime)
{
    const QStringList items = droppedItems(mime);
    if (items.isEmpty())
        return false;
    // Taken after the drop has returned: a message box must not run inside the drag-and-drop exchange.
    pendingDrops_ << items;
    QTimer::singleShot(0, this, &SetWindow::takeDrops);
    return true;
}

void SetWindow::takeDrops()
{
    // A box shown for one item runs a nested loop in which the next drop's call may arrive: one taker only.
    if (takingDrops_)
        return;
    takingDrops_ = true;
    const QPointer<SetWindow> self(this);
    while (self && !pendingDrops_.isEmpty())
        AddItem(pendingDrops_.takeFirst());
    if (self)
        takingDrops_ = false;
}

bool SetWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_ && event->type() == QEvent::Resize) {
        layoutControls();
    } else if (watched == content_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) {
        // A sum label's new text asks for room.
        resize();
    } else if (watched == list_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const QModelIndex index = list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid())
            list_->setSelectedRows({list_->sourceRowAt(index.row())});
        List_DoubleClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool SetWindow::menuAction(const QString& itemName)
{
    const auto it = menuHandlers_.find(itemName);
    return it != menuHandlers_.end() && (this->*(it->second))();
}

void SetWindow::enableMenuItems()
{
    for (const char* name : {"FilePrint", "ExportAlsHTMLDatei", "ExportAlsTextdatei", "ExportFuerAppleWorks",
                             "ExportFuerExcel", "ExportAlsTextdateiinUTF8", "FileExporttotable"}) {
        if (MenuItem* item = Menu::instance()->find(QString::fromLatin1(name)))
            item->setEnabled(true);
    }
}

void SetWindow::Print()
{
    App* app = App::instance();
    const PageSetup fallback;
    const PageSetup& page = app && app->pref ? app->pref->page : fallback;
    const std::unique_ptr<Graphics> g = Dialogs::instance().openPrinterDialog(page);
    if (!g)
        return;
    pagenr = 0;
    printing(*g);
}

void SetWindow::printing(Graphics& g)
{
    const App* app = App::instance();
    const ShownColumns shown(*list_, kVisible);
    SetReportData data;
    data.title = windowTitle();
    data.list = &shown;
    data.summeGeld = summeGeld_->text();
    data.summeBudget = summeBudget_->text();
    data.summeProzent = summeProzent_->text();
    data.gbudget = gbudget;
    data.gbudgetsumme = gbudgetsumme;
    data.mwst = app && app->pref ? app->pref->mwst : pref().mwst;
    SetReport::printing(g, data, pagenr);
}

QString SetWindow::exportTitle() const
{
    // An empty title would propose a hidden file (".txt").
    const QString title = windowTitle();
    return title.isEmpty() ? L("Projektset") : title;
}

void SetWindow::exportText(const char* fileType, const char* extension, quint32 encoding)
{
    Util::ExportList(QString::fromLatin1(fileType), QString::fromLatin1(extension),
                     ShownColumns(*list_, kVisible), exportTitle(), encoding, QStringLiteral("\r"));
}

bool SetWindow::_FilePrint_Action()
{
    Print();
    return true;
}

bool SetWindow::_ExportFuerExcel_Action()
{
    exportText("text/tab-separated-values", ".xls", TextEncoding::MacRoman);
    return true;
}

bool SetWindow::_ExportFuerAppleWorks_Action()
{
    exportText("text/appleworks", ".txt", TextEncoding::MacRoman);
    return true;
}

bool SetWindow::_ExportAlsTextdatei_Action()
{
    exportText("text/plain", ".txt", TextEncoding::MacRoman);
    return true;
}

bool SetWindow::_ExportAlsTextdateiinUTF8_Action()
{
    exportText("text/plain", ".txt", TextEncoding::UTF8);
    return true;
}

bool SetWindow::_ExportAlsHTMLDatei_Action()
{
    Util::exportlisthtml(ShownColumns(*list_, kVisible), exportTitle(), summeGeld_->text(), QString(),
                         kVisible, 1, -1);
    return true;
}

bool SetWindow::_FileClose_Action()
{
    WindowRegistry::close(this);
    return true;
}
