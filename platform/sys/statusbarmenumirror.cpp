#include "platform/sys/statusbarmenumirror.h"
#include <QActionEvent>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace {
// Which of the given positions form the longest run that already stands in rising order. Those copies stay
// where they are; the others must leave the menu and come back at their new place, and Qt gives an entry that
// comes back a new id.
std::vector<bool> longestRisingRun(const std::vector<qsizetype>& positions)
{
    const std::size_t n = positions.size();
    std::vector<std::size_t> ends; // ends[k]: the run of length k + 1 with the lowest last position
    std::vector<std::ptrdiff_t> before(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const auto at = std::lower_bound(ends.begin(), ends.end(), positions[i],
                                         [&](std::size_t end, qsizetype p) { return positions[end] < p; });
        if (at != ends.begin())
            before[i] = std::ptrdiff_t(*(at - 1));
        if (at == ends.end())
            ends.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> inRun(n, false);
    for (std::ptrdiff_t i = ends.empty() ? -1 : std::ptrdiff_t(ends.back()); i >= 0;
         i = before[std::size_t(i)])
        inRun[std::size_t(i)] = true;
    return inRun;
}

void copyState(const QAction& from, QAction& to)
{
    to.setSeparator(from.isSeparator());
    to.setVisible(from.isVisible());
    if (from.isSeparator())
        return;
    to.setText(StatusBarMenuMirror::exportText(from.text()));
    to.setEnabled(from.isEnabled());
    to.setCheckable(from.isCheckable());
    to.setChecked(from.isChecked());
}
} // namespace

StatusBarMenuMirror::StatusBarMenuMirror(QMenu* source) : source_(source)
{
    source->installEventFilter(this);
    sync();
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
        scheduleSync();
    return QObject::eventFilter(watched, event);
}

void StatusBarMenuMirror::scheduleSync()
{
    // A refresh changes many entries in a row: one copy at the end of it.
    if (pending_)
        return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        sync();
    });
}

QAction* StatusBarMenuMirror::makeCopy(QAction* original)
{
    auto* copy = new QAction(&mirror_);
    originals_.insert(copy, original);
    const QPointer<QAction> entry = original;
    connect(copy, &QAction::triggered, this, [this, entry] {
        // A click the host sent before a refresh may arrive after it: an entry gone is no longer offered.
        if (entry && source_ && source_->actions().contains(entry))
            entry->trigger();
    });
    return copy;
}

void StatusBarMenuMirror::sync()
{
    // The host knows each entry by the id Qt gave its copy, and a host that shows the menu during a refresh
    // sends a click with the id it read before: an entry that stays keeps its copy, in the menu all along.
    const QList<QAction*> entries = source_ ? source_->actions() : QList<QAction*>();
    QHash<const QAction*, qsizetype> placeOf;
    placeOf.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        placeOf.insert(entries[i], i);

    std::vector<QAction*> kept;
    std::vector<qsizetype> keptAt;
    for (QAction* copy : mirror_.actions()) {
        const QAction* original = originals_.value(copy);
        const auto at = original ? placeOf.constFind(original) : placeOf.cend();
        if (at == placeOf.cend()) {
            originals_.remove(copy);
            mirror_.removeAction(copy);
            delete copy;
            continue;
        }
        kept.push_back(copy);
        keptAt.push_back(*at);
    }

    QHash<const QAction*, QAction*> copyOf;
    copyOf.reserve(qsizetype(kept.size()));
    const std::vector<bool> staysInPlace = longestRisingRun(keptAt);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!staysInPlace[i])
            mirror_.removeAction(kept[i]);
        copyOf.insert(originals_.value(kept[i]), kept[i]);
    }

    for (qsizetype i = 0; i < entries.size(); ++i) {
        QAction* copy = copyOf.value(entries[i]);
        if (!copy)
            copy = makeCopy(entries[i]);
        // Before it goes in: a new entry reaches the host whole.
        copyState(*entries[i], *copy);
        const QList<QAction*> shown = mirror_.actions();
        if (shown.value(i) != copy)
            mirror_.insertAction(shown.value(i), copy);
    }
}
