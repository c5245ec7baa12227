#include "tracking/projektewindow.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/useraction.h"
#include "framework/systemlog.h"
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 200;
constexpr int kHeight = 300;
constexpr int kMarkerColumnWidth = 23;
constexpr int kRowHeight = 16;
constexpr int kIdRole = Qt::UserRole + 1;
} // namespace

ProjekteWindow::ProjekteWindow() : QWidget(nullptr, Qt::Tool)
{
    setWindowTitle(LocalizationModule::GetLocalized(QStringLiteral("Projektwechsler")));
    setMinimumSize(64, 64);
    resize(kWidth, kHeight);

    liste_ = new QTreeWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(liste_);
    liste_->setColumnCount(2);
    liste_->setHeaderHidden(true);
    liste_->setRootIsDecorated(false);
    liste_->setItemsExpandable(false);
    liste_->setSelectionMode(QAbstractItemView::SingleSelection);
    liste_->setSelectionBehavior(QAbstractItemView::SelectRows);
    liste_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    liste_->setDragEnabled(false);
    liste_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    liste_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    liste_->setUniformRowHeights(true);
    liste_->setIconSize(QSize(16, 16));
    liste_->setAttribute(Qt::WA_MacShowFocusRect, false);
    liste_->header()->setStretchLastSection(true);
    liste_->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    liste_->header()->resizeSection(0, kMarkerColumnWidth);
    QFont small = liste_->font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1.0));
    liste_->setFont(small);
    liste_->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(kRowHeight));
    liste_->installEventFilter(this);
    connect(liste_, &QTreeWidget::itemDoubleClicked, this, [this] { Liste_DoubleClick(); });

    // Near the top right corner of the main screen, whole frame (panels not subtracted).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect frame = screen->geometry();
        move(frame.x() + frame.width() - width() - 20, 50);
    }
    updateListe();
}

QString ProjekteWindow::selectedID() const
{
    const QList<QTreeWidgetItem*> selected = liste_->selectedItems();
    if (selected.isEmpty())
        return {};
    return selected.first()->data(1, kIdRole).toString();
}

void ProjekteWindow::updateListe()
{
    const QString keep = selectedID();
    if (!DBUtil::myDatabase) {
        liste_->clear();
        return;
    }
    // While another program holds the database the rows shown stay: a read now would wait for it with the
    // window held.
    if (DBUtil::myDatabase->heldElsewhere())
        return;
    const auto rs = DBUtil::MySQLSelect(
        *DBUtil::myDatabase,
        QStringLiteral("SELECT ROWID,Name FROM Projekt WHERE ImProjektWechsler ORDER BY ROWID"));
    if (!rs)
        return;
    liste_->clear();
    const App* app = App::instance();
    QIcon marker;
    if (app && app->MiniIcon && !app->MiniIcon->isNull())
        marker = QIcon(QPixmap::fromImage(*app->MiniIcon));
    QTreeWidgetItem* toSelect = nullptr;
    QList<QTreeWidgetItem*> items;
    for (; !rs->eof(); rs->moveNext()) {
        const QString id = rs->text(0);
        auto* item = new QTreeWidgetItem;
        item->setText(1, rs->text(1));
        item->setData(1, kIdRole, id);
        item->setToolTip(1, rs->text(1));
        if (id == DBUtil::CurrentProjectID)
            item->setIcon(0, marker);
        if (!keep.isEmpty() && id == keep)
            toSelect = item;
        items.append(item);
    }
    liste_->addTopLevelItems(items);
    if (toSelect)
        liste_->setCurrentItem(toSelect);
}

void ProjekteWindow::Liste_DoubleClick()
{
    const QString id = selectedID();
    if (id.isEmpty())
        return;
    if (App* app = App::instance())
        app->OpenProjekt(id);
}

bool ProjekteWindow::Liste_KeyDown(const QString& key)
{
    if (key != QStringLiteral("\b"))
        return false;
    const QString id = selectedID();
    if (!DBUtil::IsRowID(id) || !DBUtil::myDatabase)
        return false;
    {
        // Held by another program: the project stays listed, and the list is not read again in vain.
        UserAction action(QStringLiteral("removing project %1 from the switcher").arg(id));
        if (!action.databaseFree())
            return false;
        Database& db = *DBUtil::myDatabase;
        db.execute(QStringLiteral("UPDATE Projekt SET ImProjektWechsler = 0 WHERE ROWID = ?"),
                   {id.toLongLong()});
        if (db.error())
            SystemLog::write(db.errorMessage(), SystemLog::Level::Error);
    }
    updateListe();
    return false;
}

bool ProjekteWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == liste_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            Liste_KeyDown(QStringLiteral("\b"));
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Liste_DoubleClick();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
