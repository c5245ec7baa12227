#include "projectsets/folderlistwindow.h"
#include "core/localizationmodule.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "tracking/docpalette.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {
constexpr int kWidth = 600;
constexpr int kHeight = 300;
constexpr int kIdColumn = 2;

QFont smallFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

QPushButton* button(QWidget* window, const QString& caption)
{
    auto* b = new QPushButton(caption, window);
    b->setFont(smallFont());
    return b;
}
} // namespace

namespace FolderList {

FolderListControls create(QWidget* window, const QString& cancelCaption, const QString& defaultCaption)
{
    window->setMinimumSize(300, 300);
    // The width may grow; the height stays within 500 like the layout's other lists.
    window->setMaximumSize(32000, 500);
    window->resize(kWidth, kHeight);

    FolderListControls c;
    c.list = new ListBox(window);
    c.list->setHeadings({LocalizationModule::GetLocalized(QStringLiteral("Name")),
                         LocalizationModule::GetLocalized(QStringLiteral("Pfad")), QStringLiteral("ID")});
    c.list->setVisibleColumnCount(2);
    c.list->setSelectionMode(QAbstractItemView::SingleSelection);
    c.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c.list->setFont(smallFont());
    c.list->setAttribute(Qt::WA_MacShowFocusRect, false);
    c.list->horizontalHeader()->setSectionsClickable(false);
    c.list->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    c.list->horizontalHeader()->setStretchLastSection(true);

    c.cancelButton = button(window, cancelCaption);
    c.cancelButton->setAutoDefault(false);
    c.defaultButton = button(window, defaultCaption);
    c.defaultButton->setDefault(true);
    QWidget::setTabOrder(c.list, c.cancelButton);
    QWidget::setTabOrder(c.cancelButton, c.defaultButton);
    return c;
}

void layout(QWidget* window, const FolderListControls& c)
{
    const int dw = window->width() - kWidth;
    const int dh = window->height() - kHeight;
    c.list->setGeometry(20, 14, 560 + dw, 234 + dh);
    c.cancelButton->setGeometry(406 + dw, 260 + dh, 81, 20);
    c.defaultButton->setGeometry(499 + dw, 260 + dh, 81, 20);
    // Measured on the list itself: its viewport follows only after this resize has been handled.
    // The path takes the rest, leaving room for the vertical scroll bar.
    const int width = c.list->width() - 18;
    c.list->setColumnWidths({int(0.3 * width), width - int(0.3 * width)});
}

void fill(ListBox* list, const std::vector<FolderRow>& rows, bool italics)
{
    auto source = std::make_shared<ListBox::VectorSource>();
    for (const FolderRow& row : rows) {
        source->addRow({row.name, row.path, row.id});
        if (italics && row.finished) {
            ListBox::CellStyle style;
            style.italic = true;
            source->setCellStyle(source->rowCount() - 1, 0, style);
        }
    }
    list->setSource(source);
    list->setSelectedRows({});
}

QString selectedId(const ListBox* list)
{
    const std::vector<int> selected = list->selectedRows();
    if (selected.empty() || !list->source())
        return {};
    return list->source()->cellText(selected.front(), kIdColumn);
}

bool confirmsOnDoubleClick(const FolderListControls& controls, QObject* watched, QEvent* event)
{
    if (watched != controls.list->viewport() || event->type() != QEvent::MouseButtonDblClick)
        return false;
    const QModelIndex index = controls.list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    if (index.isValid())
        controls.list->setSelectedRows({controls.list->sourceRowAt(index.row())});
    controls.defaultButton->click();
    return true;
}

QPoint clearOf(const QRect& frame, const QRect& obstacle, const QRect& screen, int gap)
{
    return clearOf(frame, QList<QRect>{obstacle}, screen, gap);
}

QPoint clearOf(const QRect& frame, const QList<QRect>& obstacles, const QRect& screen, int gap)
{
    QList<QRect> keepOut;
    for (const QRect& obstacle : obstacles)
        if (!obstacle.isEmpty())
            keepOut << obstacle.adjusted(-gap, -gap, gap, gap);
    const auto clear = [&](const QRect& r) {
        return std::none_of(keepOut.begin(), keepOut.end(), [&](const QRect& k) { return r.intersects(k); });
    };
    if (clear(frame))
        return frame.topLeft();
    // Every left edge that puts the frame beside an obstacle, with every such top edge: the frame may have to
    // pass one obstacle above and another at the side.
    QList<int> xs{frame.x()};
    QList<int> ys{frame.y()};
    for (const QRect& k : keepOut) {
        xs << k.left() - frame.width() << k.right() + 1;
        ys << k.top() - frame.height() << k.bottom() + 1;
    }
    QPoint best = frame.topLeft();
    int bestDistance = -1;
    for (int x : xs) {
        for (int y : ys) {
            // Slid along the obstacle's edge onto the screen where it sticks out there.
            const QPoint place(
                std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - frame.width())),
                std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - frame.height())));
            const QRect moved(place, frame.size());
            if (!clear(moved) || !screen.contains(moved))
                continue;
            const int distance = (place - frame.topLeft()).manhattanLength();
            if (bestDistance < 0 || distance < bestDistance) {
                best = place;
                bestDistance = distance;
            }
        }
    }
    return best;
}

std::optional<QMargins> toldFrame(const QRect& frame, const QRect& inside)
{
    const QMargins m(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                     frame.bottom() - inside.bottom());
    // A title bar above, nothing below zero, and no border wider than a title bar could be.
    constexpr int kWidest = 100;
    const bool believable = m.top() > 0 && m.left() >= 0 && m.right() >= 0 && m.bottom() >= 0 &&
                            m.top() <= kWidest && m.left() <= kWidest && m.right() <= kWidest &&
                            m.bottom() <= kWidest;
    return believable ? std::optional<QMargins>(m) : std::nullopt;
}

QPoint openingPlace(const QWidget* window, ScreenPart part, const QList<const QWidget*>& others)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return window->pos();
    const QRect available = screen->availableGeometry();
    // The frame is not known before the window is mapped: as the window manager framed another window of
    // ours, else room for a title bar and borders.
    QMargins frame(8, 32, 8, 8);
    for (const QWidget* other : others) {
        if (other && other != window && other->isVisible()) {
            if (const auto told = toldFrame(other->frameGeometry(), other->geometry())) {
                frame = *told;
                break;
            }
        }
    }
    // Where a window on the screen is with its frame; where the frame it tells is not believable, with the
    // frame of this one.
    const auto framed = [&frame](const QWidget* w) {
        return w->geometry().marginsAdded(toldFrame(w->frameGeometry(), w->geometry()).value_or(frame));
    };
    const QSize size = window->size() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Centred across the screen; in the middle of it, or at its top or bottom edge, so that two windows of
    // the usual sizes fit one above the other.
    const auto placedIn = [&](ScreenPart in) {
        QRect outer(QPoint(), size);
        outer.moveCenter(available.center());
        if (in == ScreenPart::Top)
            outer.moveTop(available.top());
        else if (in == ScreenPart::Bottom)
            outer.moveBottom(available.bottom());
        // A window taller than the screen still begins on it.
        outer.moveTop(std::max(outer.top(), available.top()));
        return outer;
    };
    // The palette floats above every window and would cover the buttons or the sums at the bottom.
    QRect palette;
    if (const DocPalette* p = Find<DocPalette>(); p && p->isVisible())
        palette = framed(p);
    QList<QRect> obstacles{palette};
    for (const QWidget* other : others)
        if (other && other != window && other->isVisible())
            obstacles << framed(other);
    constexpr int kGap = 12;
    const auto clearOfAll = [&](const QRect& moved) {
        return std::none_of(obstacles.begin(), obstacles.end(), [&](const QRect& o) {
            return !o.isEmpty() && moved.intersects(o.adjusted(-kGap, -kGap, kGap, kGap));
        });
    };
    // Its own part first; where the others leave no room there, a half of the screen that has some. The
    // answer is where the window's inside goes: the frame is drawn around it.
    const QPoint inside(frame.left(), frame.top());
    for (const ScreenPart in : {part, ScreenPart::Bottom, ScreenPart::Top}) {
        const QRect outer = placedIn(in);
        const QPoint place = clearOf(outer, obstacles, available, kGap);
        if (clearOfAll(QRect(place, size)))
            return place + inside;
    }
    return clearOf(placedIn(part), palette, available, kGap) + inside;
}

} // namespace FolderList
