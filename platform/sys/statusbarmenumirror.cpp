#include "platform/sys/statusbarmenumirror.h"
#include <QActionEvent>
#include <QTimer>

StatusBarMenuMirror::StatusBarMenuMirror(QMenu* source) : source_(source)
{
    source->installEventFilter(this);
    rebuild();
}

QString StatusBarMenuMirror::exportText(const QString& actionText)
{
    // What the menu shows: "&&" is an ampersand, a lone "&" marks the mnemonic and is dropped.
    QString shown;
    for (int i = 0; i < actionText.size(); ++i) {
        if (actionText[i] != QLatin1Char('&'))
            shown += actionText[i];
        else if (i + 1 < actionText.size() && actionText[i + 1] == QLatin1Char('&'))
            shown += actionText[++i];
    }
    // dbusmenu: "__" is an underscore. Qt replaces the first ampersand by the mark "_" and passes the others,
    // so the first one goes doubled: "_&" then marks the ampersand itself, which stays in the text.
    shown.replace(QLatin1Char('_'), QStringLiteral("__"));
    const qsizetype first = shown.indexOf(QLatin1Char('&'));
    if (first >= 0 && first < shown.size() - 1)
        shown.insert(first, QLatin1Char('&'));
    return shown;
}

bool StatusBarMenuMirror::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == source_ &&
        (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved ||
         event->type() == QEvent::ActionChanged))
        scheduleRebuild();
    return QObject::eventFilter(watched, event);
}

void StatusBarMenuMirror::scheduleRebuild()
{
    // A refresh changes many entries in a row: one copy at the end of it.
    if (pending_)
        return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        rebuild();
    });
}

void StatusBarMenuMirror::rebuild()
{
    mirror_.clear();
    if (!source_)
        return;
    for (QAction* action : source_->actions()) {
        if (action->isSeparator()) {
            mirror_.addSeparator();
            continue;
        }
        QAction* copy = mirror_.addAction(exportText(action->text()));
        copy->setEnabled(action->isEnabled());
        copy->setVisible(action->isVisible());
        copy->setCheckable(action->isCheckable());
        copy->setChecked(action->isChecked());
        QPointer<QAction> original = action;
        connect(copy, &QAction::triggered, this, [original] {
            if (original)
                original->trigger();
        });
    }
}
