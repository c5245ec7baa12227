#include "openwindows.h"
#include "framework/windowregistry.h"
#include <QPointer>

void deleteOpenWindows()
{
    // Deleting a window can delete others (its child dialogs); the guarded pointers skip those.
    QList<QPointer<QWidget>> open;
    for (QWidget* w : WindowRegistry::windows())
        open.append(w);
    for (const QPointer<QWidget>& w : open)
        delete w.data();
}
