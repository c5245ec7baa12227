#pragma once
// The open windows of the program in front-to-back order, and implicit instances: Implicit<W>() returns the
// open window of class W or creates one; Find<W>() never creates. A window counts as open from its
// registration until it is destroyed (hidden windows stay open). Windows are top-level QWidgets with
// Qt::WA_DeleteOnClose, so closing one ends it and the next Implicit<W>() builds a new one.
#include <QList>
#include <QPointer>
#include <QWidget>

class WindowRegistry {
public:
    // Adds the window at the front; it leaves the registry when it is destroyed.
    static void add(QWidget* window);
    // Front to back; activation moves a window to the front.
    static QList<QWidget*> windows();
    static QWidget* frontmost();
    // Moves a registered window to the front (done automatically when it is activated).
    static void bringToFront(QWidget* window);
    // Closes the window; when it accepts, it leaves the registry at once (its deletion may come later).
    static bool close(QWidget* window);
};

template <class W> W* Find()
{
    for (QWidget* w : WindowRegistry::windows()) {
        if (auto* typed = qobject_cast<W*>(w))
            return typed;
    }
    return nullptr;
}

template <class W> W* Implicit()
{
    if (W* existing = Find<W>())
        return existing;
    auto* created = new W();
    created->setAttribute(Qt::WA_DeleteOnClose);
    WindowRegistry::add(created);
    return created;
}
