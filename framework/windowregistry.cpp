/*
 * Keeps one process-wide list of guarded window pointers, front first. Adding a window puts it at
 * the head and installs a shared event filter, which moves it back there at each activation.
 * Entries of destroyed windows turn null and are pruned before the list is handed out.
 */
#include "framework/windowregistry.h"
#include <QApplication>
#include <QEvent>

namespace {
// Watches activation so that the registry's order follows what the user brings to the front.
class ActivationWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow())
                WindowRegistry::bringToFront(w);
        }
        // False lets the window handle the event as well.
        return false;
    }
};

QList<QPointer<QWidget>>& registry()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

void prune()
{
    registry().removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
}
} // namespace

void WindowRegistry::add(QWidget* window)
{
    if (!window)
        return;
    prune();
    if (registry().contains(window))
        return;
    registry().prepend(window);
    static ActivationWatcher* watcher = nullptr;
    if (!watcher) {
        watcher = new ActivationWatcher;
        if (qApp)
            watcher->setParent(qApp);
    }
    window->installEventFilter(watcher);
    // The guarded pointer is already null when destroyed is emitted, so prune finds the entry.
    QObject::connect(window, &QObject::destroyed, [] { prune(); });
}

QList<QWidget*> WindowRegistry::windows()
{
    prune();
    QList<QWidget*> result;
    result.reserve(registry().size());
    for (const auto& p : registry())
        result.append(p.data());
    return result;
}

bool WindowRegistry::close(QWidget* window)
{
    if (!window)
        return true;
    // Closing may delete the window, so the guard replaces the raw pointer afterwards.
    QPointer<QWidget> guard(window);
    const bool closed = window->close();
    if (closed) {
        registry().removeAll(guard);
        prune();
    }
    return closed;
}

QWidget* WindowRegistry::frontmost()
{
    const auto all = windows();
    return all.isEmpty() ? nullptr : all.first();
}

void WindowRegistry::bringToFront(QWidget* window)
{
    prune();
    const auto index = registry().indexOf(window);
    // Index 0 is already in front and -1 is not registered.
    if (index > 0)
        registry().move(index, 0);
}
