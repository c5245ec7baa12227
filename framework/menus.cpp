#include "framework/menus.h"
#include "framework/windowregistry.h"
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>

namespace {
QAction::MenuRole roleOf(MenuItem::Kind kind)
{
    switch (kind) {
    case MenuItem::Kind::About:
        return QAction::AboutRole;
    case MenuItem::Kind::Preferences:
        return QAction::PreferencesRole;
    case MenuItem::Kind::Quit:
        return QAction::QuitRole;
    case MenuItem::Kind::Plain:
        break;
    }
    return QAction::NoRole;
}

void resetBelow(MenuItem& menu)
{
    for (int i = 0; i < menu.count(); ++i) {
        MenuItem* item = menu.item(i);
        item->setEnabled(item->autoEnable());
        resetBelow(*item);
    }
}

std::optional<bool>& optionKeyOverride()
{
    static std::optional<bool> value;
    return value;
}
} // namespace

MenuItem::MenuItem(const QString& name, const QString& text, const QString& shortcut, bool autoEnable,
                   Kind kind)
    : name_(name), kind_(kind), autoEnable_(autoEnable)
{
    plainAction_ = new QAction(this);
    plainAction_->setMenuRole(roleOf(kind));
    connect(plainAction_, &QAction::triggered, this, [this] {
        if (bar_)
            bar_->itemTriggered(this);
        else
            Event_Action();
    });
    setText(text);
    setKeyboardShortcut(shortcut);
}

MenuItem::~MenuItem()
{
    children_.clear();
    menu_.reset();
}

void MenuItem::setText(const QString& text)
{
    text_ = text;
    if (menu_)
        menu_->setTitle(displayText(text));
    syncAction();
}

bool MenuItem::isSeparator() const
{
    return !menu_ && text_ == QLatin1String("-");
}

void MenuItem::setEnabled(bool on)
{
    enabled_ = on;
    syncAction();
}

void MenuItem::setVisible(bool on)
{
    visible_ = on;
    syncAction();
}

void MenuItem::setChecked(bool on)
{
    checked_ = on;
    syncAction();
}

void MenuItem::setKeyboardShortcut(const QString& shortcut)
{
    shortcut_ = shortcut;
    QAction* a = action();
    a->setShortcut(keySequence(shortcut));
    // One bar stands for the shared menu bar of the whole application: its shortcuts work in every window
    // (a modal dialog still blocks them).
    a->setShortcutContext(Qt::ApplicationShortcut);
}

QKeySequence MenuItem::keySequence(const QString& frameworkNotation)
{
    const QString trimmed = frameworkNotation.trimmed();
    if (trimmed.isEmpty())
        return {};
    // "+" may itself be the key ("Cmd++").
    QStringList parts;
    const qsizetype lastPlus = trimmed.lastIndexOf(QLatin1Char('+'), trimmed.size() - 2);
    QString key = lastPlus < 0 ? trimmed : trimmed.mid(lastPlus + 1);
    if (lastPlus >= 0)
        parts = trimmed.left(lastPlus).split(QLatin1Char('+'));
    QStringList portable;
    for (const QString& raw : std::as_const(parts)) {
        const QString part = raw.trimmed().toLower();
        if (part == QLatin1String("cmd") || part == QLatin1String("command"))
            portable << QStringLiteral("Ctrl");
        else if (part == QLatin1String("option") || part == QLatin1String("opt") ||
                 part == QLatin1String("alt"))
            portable << QStringLiteral("Alt");
        else if (part == QLatin1String("shift"))
            portable << QStringLiteral("Shift");
        else if (part == QLatin1String("ctrl") || part == QLatin1String("control"))
            portable << QStringLiteral("Meta");
        else
            return {};
    }
    portable << key.trimmed();
    const QKeySequence sequence =
        QKeySequence::fromString(portable.join(QLatin1Char('+')), QKeySequence::PortableText);
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
        return {};
    return sequence;
}

QString MenuItem::displayText(QString text)
{
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

MenuItem* MenuItem::item(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return children_[size_t(index)].get();
}

MenuItem* MenuItem::append(std::unique_ptr<MenuItem> child)
{
    if (!child)
        return nullptr;
    ensureMenu();
    MenuItem* raw = child.get();
    children_.push_back(std::move(child));
    raw->attachTo(bar_, this);
    menu_->addAction(raw->action());
    raw->syncTree();
    syncAction();
    return raw;
}

void MenuItem::remove(int index)
{
    if (index < 0 || index >= count())
        return;
    std::unique_ptr<MenuItem> gone = std::move(children_[size_t(index)]);
    children_.erase(children_.begin() + index);
    if (menu_)
        menu_->removeAction(gone->action());
    gone->attachTo(nullptr, nullptr);
    gone->syncTree();
    // The item may be the one whose choice is running (a nested event loop can rebuild the menu), so it goes
    // once control is back in the event loop.
    gone.release()->deleteLater();
    syncAction();
}

MenuItem* MenuItem::find(const QString& name)
{
    if (name_ == name)
        return this;
    for (const auto& child : children_) {
        if (MenuItem* found = child->find(name))
            return found;
    }
    return nullptr;
}

QAction* MenuItem::action() const
{
    return menu_ ? menu_->menuAction() : plainAction_;
}

void MenuItem::ensureMenu()
{
    if (menu_)
        return;
    menu_ = std::make_unique<QMenu>();
    menu_->setTitle(displayText(text_));
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        if (bar_)
            bar_->menuAboutToShow();
    });
    connect(menu_.get(), &QMenu::aboutToHide, this, [this] {
        if (bar_)
            bar_->menuAboutToHide();
    });
    QAction* old = plainAction_;
    QAction* now = menu_->menuAction();
    now->setMenuRole(roleOf(kind_));
    if (parent_ && parent_->menu_) {
        parent_->menu_->insertAction(old, now);
        parent_->menu_->removeAction(old);
    }
    plainAction_ = nullptr;
    delete old;
    setKeyboardShortcut(shortcut_);
    syncAction();
}

void MenuItem::attachTo(MenuBar* bar, MenuItem* parent)
{
    bar_ = bar;
    parent_ = parent;
    for (const auto& child : children_)
        child->attachTo(bar, this);
}

void MenuItem::syncAction()
{
    QAction* a = action();
    if (!a)
        return;
    if (isTopLevel()) {
        a->setEnabled(enabled_);
        // A title without text and without items would be an empty patch in the bar.
        a->setVisible(visible_ && (!text_.isEmpty() || !children_.empty()));
    } else if (!bar_ || bar_->menuIsOpen()) {
        a->setEnabled(enabled_);
        a->setVisible(visible_);
    } else {
        a->setEnabled(true);
        a->setVisible(true);
    }
    if (!menu_) {
        // Styles draw a separator's text as a section title; the line alone is wanted.
        a->setSeparator(isSeparator());
        a->setText(isSeparator() ? QString() : displayText(text_));
    }
    a->setCheckable(checked_);
    a->setChecked(checked_);
}

void MenuItem::syncTree()
{
    syncAction();
    for (const auto& child : children_)
        child->syncTree();
}

bool MenuItem::isUsable() const
{
    for (const MenuItem* item = this; item && !item->isTopLevel(); item = item->parent_) {
        if (!item->enabled_ || !item->visible_ || item->isSeparator())
            return false;
    }
    return true;
}

MenuBar::MenuBar() = default;

MenuBar::~MenuBar()
{
    menus_.clear();
}

MenuItem* MenuBar::item(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return menus_[size_t(index)].get();
}

MenuItem* MenuBar::append(std::unique_ptr<MenuItem> menu)
{
    if (!menu)
        return nullptr;
    MenuItem* raw = menu.get();
    raw->ensureMenu();
    menus_.push_back(std::move(menu));
    raw->attachTo(this, nullptr);
    bars_.removeIf([](const QPointer<QMenuBar>& bar) { return bar.isNull(); });
    for (const QPointer<QMenuBar>& bar : std::as_const(bars_))
        bar->addMenu(raw->menu());
    raw->syncTree();
    return raw;
}

MenuItem* MenuBar::find(const QString& name) const
{
    for (const auto& menu : menus_) {
        if (MenuItem* found = menu->find(name))
            return found;
    }
    return nullptr;
}

QMenuBar* MenuBar::createMenuBar(QWidget* parent)
{
    auto* bar = new QMenuBar(parent);
    for (const auto& menu : menus_)
        bar->addMenu(menu->menu());
    bars_.removeIf([](const QPointer<QMenuBar>& b) { return b.isNull(); });
    bars_.append(bar);
    return bar;
}

void MenuBar::addApplicationHandler(const QString& itemName, std::function<bool()> handler)
{
    handlers_[itemName] = std::move(handler);
}

void MenuBar::enableMenuItems()
{
    // The bar's own menus stay enabled: a disabled title could never open, and opening it is what runs
    // this pass.
    for (const auto& menu : menus_)
        resetBelow(*menu);
    if (MenuHandler* handler = activeHandler())
        handler->enableMenuItems();
    applicationEnableMenuItems();
}

bool MenuBar::choose(MenuItem* item)
{
    if (!item || item->bar_ != this || item->isTopLevel())
        return false;
    QPointer<MenuItem> guard(item);
    // A checkable QAction flips its own check mark when triggered; the mark is the enabling pass's matter.
    item->syncAction();
    if (!menuOpen_)
        enableMenuItems();
    if (!guard || !guard->isUsable())
        return false;
    return dispatch(*guard);
}

MenuHandler* MenuBar::activeHandler()
{
    // An open menu is no window of its own; some platforms still report it as active. Floating tool windows
    // (palettes) stand beside the work: the menus, also those they offer, act on the window behind them.
    const auto standsAside = [](const QWidget* window) {
        return window->windowType() == Qt::Popup || window->windowType() == Qt::Tool;
    };
    QWidget* window = QApplication::activeWindow();
    // Then, and while no window of the program is active, the frontmost visible window stands in.
    if (!window || standsAside(window)) {
        window = nullptr;
        for (QWidget* candidate : WindowRegistry::windows()) {
            if (candidate->isVisible() && !standsAside(candidate)) {
                window = candidate;
                break;
            }
        }
    }
    return dynamic_cast<MenuHandler*>(window);
}

void MenuBar::itemTriggered(MenuItem* item)
{
    choose(item);
}

bool MenuBar::dispatch(MenuItem& item)
{
    QPointer<MenuItem> guard(&item);
    const QString name = item.name();
    if (item.Event_Action())
        return true;
    if (name.isEmpty())
        return false;
    if (MenuHandler* handler = activeHandler(); handler && handler->menuAction(name))
        return true;
    if (const auto it = handlers_.find(name); it != handlers_.end() && it->second) {
        // A handler may bind handlers again; the call must not run on a replaced function object.
        const std::function<bool()> handler = it->second;
        if (handler())
            return true;
    }
    return guard && defaultAction(*guard);
}

void MenuBar::menuAboutToShow()
{
    if (!menuOpen_) {
        menuOpen_ = true;
        enableMenuItems();
    }
    syncAll();
}

void MenuBar::menuAboutToHide()
{
    // A click on an item is delivered after its menu has hidden; the choice still belongs to the open menu,
    // so the actions become triggerable again only once control is back in the event loop.
    QTimer::singleShot(0, this, [this] {
        if (menuOpen_ && !anyMenuVisible()) {
            menuOpen_ = false;
            syncAll();
        }
    });
}

void MenuBar::syncAll()
{
    for (const auto& menu : menus_)
        menu->syncTree();
}

bool MenuBar::anyMenuVisible() const
{
    std::function<bool(const MenuItem&)> visible = [&](const MenuItem& item) {
        if (item.menu() && item.menu()->isVisible())
            return true;
        for (int i = 0; i < item.count(); ++i) {
            if (visible(*item.item(i)))
                return true;
        }
        return false;
    };
    for (const auto& menu : menus_) {
        if (visible(*menu))
            return true;
    }
    return false;
}

namespace Keyboard {
bool isOptionKey(Qt::KeyboardModifiers modifiers)
{
    // Window managers take Alt with a click for moving windows, so Shift must do as well.
    return modifiers.testAnyFlags(Qt::AltModifier | Qt::ShiftModifier);
}

bool OptionKey()
{
    if (const auto& fixed = optionKeyOverride())
        return *fixed;
    return isOptionKey(QGuiApplication::queryKeyboardModifiers());
}

void setOptionKeyForTesting(std::optional<bool> down)
{
    optionKeyOverride() = down;
}
} // namespace Keyboard
