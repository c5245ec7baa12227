#pragma once
// The frame shared by the project chooser and the lists of all projects and all sets: a list of names and
// folders over a hidden row id, with a cancelling and a confirming button in the lower right corner, laid
// out at 600 x 300 and following the window's edges.
#include "projectsets/folderrows.h"

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

class ListBox;
class QEvent;
class QObject;
class QPushButton;
class QWidget;

struct FolderListControls {
    ListBox* list = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* defaultButton = nullptr;
};

namespace FolderList {
// Builds the controls in the window: headings "Name" and "Pfad" localized, the hidden "ID" not.
FolderListControls create(QWidget* window, const QString& cancelCaption, const QString& defaultCaption);
// Places the controls for the window's current size.
void layout(QWidget* window, const FolderListControls& controls);
// Replaces the rows; the "Name" cell of a finished project in italics when asked. Nothing selected after.
void fill(ListBox* list, const std::vector<FolderRow>& rows, bool italics);
// The hidden row id of the selected row; empty when none is selected.
QString selectedId(const ListBox* list);
// For the window's event filter: a double click in the list confirms the row under the pointer (below the rows
// it only confirms a selection) through the default button. True when the event was such a click.
bool confirmsOnDoubleClick(const FolderListControls& controls, QObject* watched, QEvent* event);
// Where a window's frame goes so that it keeps `gap` clear of `obstacle` (the palette, which floats above
// every window) and stays on `screen`: where it is when it is clear already, else the nearest place above,
// left of, below or right of the obstacle that is on the screen.
QPoint clearOf(const QRect& frame, const QRect& obstacle, const QRect& screen, int gap);
// The same for several obstacles (empty ones are left out): clear of all of them where the screen has
// room, else where it is.
QPoint clearOf(const QRect& frame, const QList<QRect>& obstacles, const QRect& screen, int gap);
// The borders the window manager drew around a window, from its frame and its inside as Qt tells them; none
// when they are not believable. Until the window manager has framed a window the frame reads as its inside;
// read while the frame is being made (on a busy machine), the frame can stay far too small or too large
// for good, since Qt keeps what it read.
std::optional<QMargins> toldFrame(const QRect& frame, const QRect& inside);
// Where a window of the project sets opens, before it is first mapped: centred across the screen, in its
// middle or at its top or bottom edge, clear of the palette and of the other windows given that are on
// screen; else at the bottom or the top edge where that has room; clear of the palette alone when neither
// has. The list of all projects opens at the top and that of all sets at the bottom, so that both fit open,
// one above the other, and a set opened from its list takes that list's place. The answer is the
// place of the window's inside (QWidget::setGeometry): before a window is first mapped, its frame is not
// known to Qt and a move() would put the inside where the frame was meant to begin.
enum class ScreenPart { Middle, Top, Bottom };
QPoint openingPlace(const QWidget* window, ScreenPart part, const QList<const QWidget*>& others);
} // namespace FolderList
