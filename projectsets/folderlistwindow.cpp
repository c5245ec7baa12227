#include "projectsets/folderlistwindow.h"
#include "core/localizationmodule.h"
#include "framework/listbox.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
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
    const QRect keepOut = obstacle.adjusted(-gap, -gap, gap, gap);
    if (obstacle.isEmpty() || !frame.intersects(keepOut))
        return frame.topLeft();
    const QPoint candidates[] = {
        {frame.x(), keepOut.top() - frame.height()},
        {keepOut.left() - frame.width(), frame.y()},
        {frame.x(), keepOut.bottom() + 1},
        {keepOut.right() + 1, frame.y()},
    };
    QPoint best = frame.topLeft();
    int bestDistance = -1;
    for (QPoint place : candidates) {
        // Slid along the obstacle's edge onto the screen where it sticks out there.
        place.setX(std::clamp(place.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - frame.width())));
        place.setY(std::clamp(place.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - frame.height())));
        const QRect moved(place, frame.size());
        if (moved.intersects(keepOut) || !screen.contains(moved))
            continue;
        const int distance = (place - frame.topLeft()).manhattanLength();
        if (bestDistance < 0 || distance < bestDistance) {
            best = place;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace FolderList
