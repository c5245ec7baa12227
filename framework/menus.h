#pragma once
// Named menu items in one menu bar that every main window shows. Choosing an item runs the item's own Action
// event, then the handler of the active window, then the application's handler bound to the item's name.
// Before a menu opens and before a shortcut fires, the enabling pass runs: every item without AutoEnable is
// disabled, then the active window and the application enable what applies.
//
// Qt fires no shortcut of a disabled QAction, and the pass must run before a shortcut is honoured, so the
// QActions only mirror the logical state while a menu is open. With every menu closed they stay triggerable;
// a trigger then runs the pass first and acts only when the item came out of it enabled.
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class MenuBar;

// Implemented by windows that handle items of the menu bar.
class MenuHandler {
public:
    virtual ~MenuHandler() = default;
    // True when the window has handled the item.
    virtual bool menuAction(const QString& itemName) = 0;
    // Enables the items the window handles; runs after the bar has disabled every item without AutoEnable.
    virtual void enableMenuItems() {}
};

class MenuItem : public QObject {
    Q_OBJECT
public:
    // Where the platform puts the about, preferences and quit items is the framework's matter.
    enum class Kind { Plain, About, Preferences, Quit };

    // The shortcut is in the framework's notation ("Cmd+Shift+N"); "-" as text makes a separator line.
    explicit MenuItem(const QString& name = {}, const QString& text = {}, const QString& shortcut = {},
                      bool autoEnable = true, Kind kind = Kind::Plain);
    ~MenuItem() override;

    const QString& name() const { return name_; }
    Kind kind() const { return kind_; }

    const QString& text() const { return text_; }
    void setText(const QString& text);
    virtual bool isSeparator() const;

    bool autoEnable() const { return autoEnable_; }
    void setAutoEnable(bool on) { autoEnable_ = on; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isVisible() const { return visible_; }
    void setVisible(bool on);
    bool isChecked() const { return checked_; }
    void setChecked(bool on);

    const QString& keyboardShortcut() const { return shortcut_; }
    void setKeyboardShortcut(const QString& shortcut);
    // "Cmd" is Ctrl and "Option" is Alt here; an unknown part gives an empty sequence.
    static QKeySequence keySequence(const QString& frameworkNotation);
    // A caption as a QAction shows it literally: no mnemonic from "&", no shortcut column from a tab.
    static QString displayText(QString text);

    // Items below this one. Appending makes this item a menu and takes ownership; removing releases the item.
    int count() const { return int(children_.size()); }
    MenuItem* item(int index) const;
    MenuItem* append(std::unique_ptr<MenuItem> child);
    void remove(int index);
    MenuItem* parentItem() const { return parent_; }
    // This item or the first one of that name below it, depth first.
    MenuItem* find(const QString& name);

    // What the menus show: the plain action, or the menu's own action once the item has items.
    QAction* action() const;
    QMenu* menu() const { return menu_.get(); }
    MenuBar* menuBar() const { return bar_; }

    // The item's own Action event; true ends the handling of the choice.
    virtual bool Event_Action() { return false; }

private:
    friend class MenuBar;
    void ensureMenu();
    void attachTo(MenuBar* bar, MenuItem* parent);
    void syncAction();
    void syncTree();
    bool isTopLevel() const { return bar_ && !parent_; }
    // Enabled and visible, and so are the menus above it (the bar's menus themselves always are).
    bool isUsable() const;

    QString name_;
    QString text_;
    QString shortcut_;
    Kind kind_;
    bool autoEnable_;
    bool enabled_ = true;
    bool visible_ = true;
    bool checked_ = false;

    MenuBar* bar_ = nullptr;
    MenuItem* parent_ = nullptr;
    std::vector<std::unique_ptr<MenuItem>> children_;
    // Child of this object; replaced by the menu's own action once the item has a menu.
    QAction* plainAction_ = nullptr;
    std::unique_ptr<QMenu> menu_;
};

class MenuBar : public QObject {
    Q_OBJECT
public:
    MenuBar();
    ~MenuBar() override;

    int count() const { return int(menus_.size()); }
    MenuItem* item(int index) const;
    // Appends a top-level menu; the item becomes a menu even while it has no items.
    MenuItem* append(std::unique_ptr<MenuItem> menu);
    // The item of that name anywhere in the bar; nullptr when none.
    MenuItem* find(const QString& name) const;

    // A new QMenuBar for a window, showing this bar's menus (the same QMenu objects in every window).
    QMenuBar* createMenuBar(QWidget* parent = nullptr);

    // Binds the application's handler of an item name; a second binding of the name replaces the first.
    void addApplicationHandler(const QString& itemName, std::function<bool()> handler);

    // The enabling pass.
    void enableMenuItems();
    // Runs the choice of an item as the menus do: outside an open menu the pass decides first whether the
    // item may act. True when some handler handled it.
    bool choose(MenuItem* item);

    // True from the moment a menu opens until every menu of the bar is closed again.
    bool menuIsOpen() const { return menuOpen_; }
    // The window whose handler is tried first: the active window (else the frontmost visible one) when it
    // handles menus. Popups and floating tool windows are passed over for the window behind them.
    static MenuHandler* activeHandler();

protected:
    // The application's EnableMenuItems event; runs after the active window's.
    virtual void applicationEnableMenuItems() {}
    // Last resort for an item nobody handled (the quit item); true when handled.
    virtual bool defaultAction(MenuItem& item) { return false; }

private:
    friend class MenuItem;
    void menuAboutToShow();
    void menuAboutToHide();
    void itemTriggered(MenuItem* item);
    bool dispatch(MenuItem& item);
    void syncAll();
    bool anyMenuVisible() const;

    std::vector<std::unique_ptr<MenuItem>> menus_;
    std::map<QString, std::function<bool()>> handlers_;
    QList<QPointer<QMenuBar>> bars_;
    bool menuOpen_ = false;
};

// The Option key is Alt or Shift here. Every place that asks whether it is held asks OptionKey.
namespace Keyboard {
// The key's state at this moment, read where it is used; tests fix the answer.
bool OptionKey();
// Whether these modifiers count as the Option key.
bool isOptionKey(Qt::KeyboardModifiers modifiers);
// nullopt goes back to the real key state.
void setOptionKeyForTesting(std::optional<bool> down);
} // namespace Keyboard
