#include "core/globalmenu.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/pictures.h"
#include "core/util.h"
#include "framework/menus.h"
#include "framework/systemlog.h"
#include <QCoreApplication>
#include <QMenu>

namespace GlobalMenu {
std::unique_ptr<StatusItem> s;
std::unique_ptr<QMenu> m;
std::vector<std::unique_ptr<MyNSMenuItemQVX>> items;
std::vector<std::unique_ptr<QAction>> keineProjekteItem;

namespace {
// A desktop error must not take the program with it; every other error goes on to the caller.
void logFailure(const char* step, const StatusItemError& e)
{
    SystemLog::write(
        QStringLiteral("Status item: %1: %2").arg(QLatin1String(step), QString::fromUtf8(e.what())),
        SystemLog::Level::Error);
}

// Listens for a tray that appears while there is no item (a panel started after the program): the item is
// made then, and its menu filled.
int trayListener = 0;
bool saidNoTray = false;

void watchForTray()
{
    if (!saidNoTray) {
        saidNoTray = true;
        SystemLog::write(
            QStringLiteral("Status item: the desktop has no tray; the icon appears when one starts"),
            SystemLog::Level::Notice);
    }
    if (trayListener)
        return;
    trayListener = StatusItem::whenTrayAppears([] {
        if (s)
            return;
        Create();
        Update();
    });
}

void stopWatchingTray()
{
    if (trayListener)
        StatusItem::stopWatchingTray(trayListener);
    trayListener = 0;
}
} // namespace

void Create()
{
    // The item lives until the program ends; it is never made twice.
    if (s)
        return;
    s = StatusItem::create();
    // Without the status-item library no tray will ever show the item; loading said so in the log.
    if (!s)
        return;
    try {
        if (!s->CreateMenu(-2)) {
            s.reset();
            watchForTray();
            return;
        }
        stopWatchingTray();
        s->setHighlightMode(true);
        const Picture icon = Util::BuildPicture(Icon16(), Icon16mask());
        s->setImage(icon ? *icon : QImage());
        m = std::make_unique<QMenu>();
    } catch (const StatusItemError& e) {
        logFailure("create", e);
    }
}

void Update()
{
    if (!m)
        return;
    // While another program holds the database the entries shown stay: the menu is rebuilt at refreshes,
    // and a read now would wait for the file with the window held. The next refresh brings it up to date.
    if (DBUtil::myDatabase && DBUtil::myDatabase->heldElsewhere())
        return;
    ClearMenu();
    std::unique_ptr<RecordSet> rs;
    if (DBUtil::myDatabase) {
        rs = DBUtil::MySQLSelect(
            *DBUtil::myDatabase,
            QStringLiteral("SELECT ROWID,Name FROM Projekt WHERE not Abgeschlossen ORDER BY Name"));
    }
    // Without a result (already in the system log) the menu stays empty until the next refresh.
    if (rs && rs->eof()) {
        auto none = std::make_unique<QAction>(
            MenuItem::displayText(LocalizationModule::GetLocalized(QStringLiteral("Keine Projekte"))));
        none->setEnabled(false);
        m->addAction(none.get());
        keineProjekteItem.push_back(std::move(none));
    }
    for (; rs && !rs->eof(); rs->moveNext()) {
        const QString rowId = rs->text(0);
        AddItem(rs->text(1), rowId, rowId == DBUtil::CurrentProjectID);
    }
    if (!s)
        return;
    try {
        s->setMenu(m.get());
    } catch (const StatusItemError& e) {
        logFailure("attach menu", e);
    }
}

void AddItem(const QString& name, const QString& rowId, bool current)
{
    if (!m)
        return;
    for (const auto& item : items) {
        if (item->RowID == rowId) {
            // The title stays what the entry was made with.
            item->setState(current ? 1 : 0);
            m->addAction(item.get());
            return;
        }
    }
    auto item = std::make_unique<MyNSMenuItemQVX>(name, rowId);
    item->setEnabled(true);
    item->setState(current ? 1 : 0);
    m->addAction(item.get());
    items.push_back(std::move(item));
}

void ClearMenu()
{
    if (!m)
        return;
    const qsizetype count = m->actions().size();
    for (qsizetype i = 0; i < count; ++i)
        m->removeAction(m->actions().first());
}

void Release()
{
    stopWatchingTray();
    saidNoTray = false;
    if (s) {
        try {
            s->setMenu(nullptr);
        } catch (const StatusItemError& e) {
            logFailure("detach menu", e);
        }
    }
    s.reset();
    m.reset();
    items.clear();
    keineProjekteItem.clear();
}
} // namespace GlobalMenu

namespace {
// A project's name as one line of a menu: line breaks and other control characters become blanks, and a name
// longer than a menu can hold on screen ends in an ellipsis.
QString entryTitle(const QString& name)
{
    constexpr qsizetype kLongest = 120;
    QString line;
    line.reserve(name.size());
    for (const QChar c : name) {
        const bool breaks = c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                            c == QChar::ParagraphSeparator;
        line += breaks ? QChar(u' ') : c;
    }
    if (line.size() > kLongest) {
        qsizetype cut = kLongest - 1;
        if (line.at(cut - 1).isHighSurrogate())
            --cut;
        line = line.left(cut) + QChar(0x2026);
    }
    return MenuItem::displayText(line);
}
} // namespace

MyNSMenuItemQVX::MyNSMenuItemQVX(const QString& title, const QString& rowId)
    : QAction(entryTitle(title)), RowID(rowId)
{
    connect(this, &QAction::triggered, this, [this] {
        // Qt flips a checkable action's mark when it is chosen; the mark follows the current project.
        setChecked(state_ == 1);
        Event_Action();
    });
}

void MyNSMenuItemQVX::setState(int state)
{
    state_ = state;
    setCheckable(state_ == 1);
    setChecked(state_ == 1);
}

void MyNSMenuItemQVX::Event_Action()
{
    if (App* app = App::instance())
        app->OpenProjekt(RowID);
}
