#pragma once
// The menu-bar status item and its project menu: the unfinished projects by name, the current one checked;
// choosing one makes it current. Without a status item (no tray on the desktop) every refresh does nothing.
#include "platform/statusitem.h"
#include <QAction>
#include <QString>
#include <memory>
#include <vector>

class QMenu;

// One project's entry; made once per project row id and kept for the rest of the run.
class MyNSMenuItemQVX : public QAction {
    Q_OBJECT
public:
    MyNSMenuItemQVX(const QString& title, const QString& rowId);
    // 1: check mark, 0: none.
    int state() const { return state_; }
    void setState(int state);
    // The entry was chosen: its project becomes current.
    void Event_Action();

    QString RowID; // ROWID of the project, decimal text

private:
    int state_ = 0;
};

namespace GlobalMenu {
extern std::unique_ptr<StatusItem> s;                       // nullptr until Create, and when none was given
extern std::unique_ptr<QMenu> m;                            // the item's menu; only when the item was made
extern std::vector<std::unique_ptr<MyNSMenuItemQVX>> items; // every project entry made, in order of making
extern std::vector<std::unique_ptr<QAction>> keineProjekteItem; // every "Keine Projekte" entry made

// Makes the status item, its icon and its empty menu; once, at the end of start-up.
void Create();
// Refills the menu from the database and attaches it to the item.
void Update();
void AddItem(const QString& name, const QString& rowId, bool current);
void ClearMenu();
// Removes the status item and releases the menu and its entries: when the program quits, while the
// application is whole (and in tests).
void Release();
} // namespace GlobalMenu
