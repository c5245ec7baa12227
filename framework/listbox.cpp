/*
 * Shows a table whose rows live in a separate source and can be sorted, dragged into another
 * order, replaced or updated in part. order_ holds the source row of every shown row, and
 * shownRows_ is its inverse; the model, the selection helpers and the signals translate through
 * these two. A change of order goes through resetRows or Model::reorder, which keep both in step
 * and tell the view. A reset drops the view's selection, so callers collect it beforehand as
 * source rows or keys and put it back with restoreSelection, while quietSelection_ holds the
 * signal back.
 */
#include "framework/listbox.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QCursor>
#include <QDataStream>
#include <QDrag>
#include <QEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QSet>
#include <QSignalBlocker>

#include <algorithm>
#include <numeric>

// ---------------------------------------------------------------------------------------------------------
// VectorSource

ListBox::VectorSource::VectorSource(std::vector<QStringList> rows)
{
    rows_.reserve(rows.size());
    // The vector was passed by value, so the cells can be moved out of it instead of copied.
    for (QStringList& cells : rows)
        rows_.push_back(Row{std::move(cells), {}, {}, {}, {}});
}

// The source tells no list about the new row. A list that already shows this source takes it in
// when its order is built again, by setSource or by a sort.
void ListBox::VectorSource::addRow(QStringList cells, QVariant rowTag)
{
    rows_.push_back(Row{std::move(cells), std::move(rowTag), {}, {}, {}});
}

// The column is not checked against the row's cells, so a tag may stand in a column without text.
// A row out of range is ignored.
void ListBox::VectorSource::setCellTag(int row, int column, qint64 tag)
{
    if (inRange(row))
        rows_[static_cast<size_t>(row)].cellTags[column] = tag;
}

void ListBox::VectorSource::setRowTag(int row, QVariant tag)
{
    if (inRange(row))
        rows_[static_cast<size_t>(row)].tag = std::move(tag);
}

void ListBox::VectorSource::setCellStyle(int row, int column, CellStyle style)
{
    if (inRange(row))
        rows_[static_cast<size_t>(row)].styles[column] = style;
}

QString ListBox::VectorSource::cellText(int row, int column) const
{
    // QStringList::value gives an empty string beyond the last cell, so a row may hold fewer cells
    // than the list has columns.
    return inRange(row) ? rows_[static_cast<size_t>(row)].cells.value(column) : QString();
}

qint64 ListBox::VectorSource::cellTag(int row, int column) const
{
    if (!inRange(row))
        return 0;
    const auto& tags = rows_[static_cast<size_t>(row)].cellTags;
    // Looked up with find, as operator[] would add an entry on reading. A cell without a tag reads
    // as 0 and is sorted among the zeros when a column sorts by tag.
    const auto it = tags.find(column);
    return it == tags.end() ? 0 : it->second;
}

QVariant ListBox::VectorSource::rowTag(int row) const
{
    return inRange(row) ? rows_[static_cast<size_t>(row)].tag : QVariant();
}

ListBox::CellStyle ListBox::VectorSource::cellStyle(int row, int column) const
{
    if (!inRange(row))
        return {};
    const auto& styles = rows_[static_cast<size_t>(row)].styles;
    const auto it = styles.find(column);
    return it == styles.end() ? CellStyle{} : it->second;
}

void ListBox::VectorSource::setRowPicture(int row, Picture picture)
{
    if (inRange(row))
        rows_[static_cast<size_t>(row)].picture = std::move(picture);
}

Picture ListBox::VectorSource::rowPicture(int row) const
{
    return inRange(row) ? rows_[static_cast<size_t>(row)].picture : nullptr;
}

// Returns false when nothing was stored; the model's setData then refuses the edit and no
// cellEdited follows.
bool ListBox::VectorSource::setCellText(int row, int column, const QString& text)
{
    if (!inRange(row) || column < 0)
        return false;
    QStringList& cells = rows_[static_cast<size_t>(row)].cells;
    // Short rows are filled up with empty cells first: a row of 2 cells asked for column 4 grows
    // to 5 cells, and the text goes into the last one.
    while (cells.size() <= column)
        cells.append(QString());
    cells[column] = text;
    return true;
}

// The key by which setSource and updateSource find a row again in the next source. Without a key
// column it is empty and the row loses its selection there. Rows that share a key are selected
// together, so the key column should hold distinct texts.
QString ListBox::VectorSource::rowKey(int row) const
{
    return keyColumn_ < 0 ? QString() : cellText(row, keyColumn_);
}

// ---------------------------------------------------------------------------------------------------------
// FrozenRows

namespace {

// Every text and tag of a source that freezes no copy of its own, in source row order.
class CopiedSource : public ListBox::Source {
public:
    CopiedSource(const ListBox::Source& from, int columns) : columns_(std::max(0, columns))
    {
        rows_ = std::max(0, from.rowCount());
        // Widened before multiplying, so that a large table does not overflow int.
        const size_t cells = size_t(rows_) * size_t(columns_);
        texts_.reserve(cells);
        tags_.reserve(cells);
        for (int row = 0; row < rows_; ++row) {
            for (int column = 0; column < columns_; ++column) {
                texts_.push_back(from.cellText(row, column));
                tags_.push_back(from.cellTag(row, column));
            }
        }
    }
    int rowCount() const override { return rows_; }
    QString cellText(int row, int column) const override
    {
        return inRange(row, column) ? texts_[at(row, column)] : QString();
    }
    qint64 cellTag(int row, int column) const override
    {
        return inRange(row, column) ? tags_[at(row, column)] : 0;
    }

private:
    bool inRange(int row, int column) const
    {
        return row >= 0 && row < rows_ && column >= 0 && column < columns_;
    }
    // Rows lie one after the other: with 3 columns, row 2, column 1 is at 2 * 3 + 1 = 7. Valid
    // only after inRange.
    size_t at(int row, int column) const { return size_t(row) * size_t(columns_) + size_t(column); }
    int rows_ = 0;
    int columns_;
    std::vector<QString> texts_;
    std::vector<qint64> tags_;
};

} // namespace

// Translates a shown row to the row of the frozen source, or -1 when there is no source or the
// cell lies outside the table. cellText and cellTag rely on the -1 to keep from touching a null
// source_.
int ListBox::FrozenRows::sourceRow(int row, int column) const
{
    if (!source_ || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return -1;
    return order_[static_cast<size_t>(row)];
}

QString ListBox::FrozenRows::cellText(int row, int column) const
{
    const int from = sourceRow(row, column);
    return from < 0 ? QString() : source_->cellText(from, column);
}

qint64 ListBox::FrozenRows::cellTag(int row, int column) const
{
    const int from = sourceRow(row, column);
    return from < 0 ? 0 : source_->cellTag(from, column);
}

namespace {
// A type of our own and no text: no other list or program accepts the rows.
const QString kRowsMimeType = QStringLiteral("application/x-kalupter-list-rows");
} // namespace

// ---------------------------------------------------------------------------------------------------------
// The model only translates: shown rows to source rows, and roles to the source's texts and styles. It holds
// nothing of its own, so a refill is one reset however many rows there are.

class ListBox::Model : public QAbstractTableModel {
public:
    explicit Model(ListBox* list) : QAbstractTableModel(list), list_(list) {}

    // Runs the change between the two reset signals, so the view does not read rows while order_
    // and the source are being exchanged. The view forgets its selection and current row over
    // this.
    template <typename Change> void reset(Change change)
    {
        beginResetModel();
        change();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(list_->order_.size());
    }

    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : list_->visibleColumnCount();
    }

    // A row to be moved counts as a change of layout: the selection and the current row follow their rows.
    template <typename Change> void reorder(Change change)
    {
        emit layoutAboutToBeChanged({}, VerticalSortHint);
        // Persistent indexes know only shown rows, so the old order is needed to learn which
        // source row each one stood for.
        const std::vector<int> before = list_->order_;
        change();
        // Read after layoutAboutToBeChanged, because the selection model turns its ranges into
        // persistent indexes on that signal; read earlier, they would be missing and the selection
        // would stay on the old positions.
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& index : from) {
            // Old shown row to source row to new shown row. The change must have brought
            // shownRows_ up to date by now, as moveRows does.
            const int shown = list_->shownRowOf(before[static_cast<size_t>(index.row())]);
            to.append(shown < 0 ? QModelIndex() : this->index(shown, index.column()));
        }
        changePersistentIndexList(from, to);
        emit layoutChanged({}, VerticalSortHint);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Items take no drop, so a drop lands between rows; the list as a whole takes it.
        if (!index.isValid())
            return list_->dragReorder_ ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        // Only the one cell that editCell chose can be edited, and only while its editor is open.
        // The row is kept as a source row, so it is matched through sourceRowAt.
        if (list_->editColumn_ == index.column() && list_->editRow_ >= 0 &&
            list_->sourceRowAt(index.row()) == list_->editRow_)
            flags |= Qt::ItemIsEditable;
        if (list_->dragReorder_)
            flags |= Qt::ItemIsDragEnabled;
        return flags;
    }

    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {kRowsMimeType}; }

    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        std::vector<int> rows;
        rows.reserve(static_cast<size_t>(indexes.size()));
        for (const QModelIndex& index : indexes) {
            if (const int row = list_->sourceRowAt(index.row()); index.isValid() && row >= 0)
                rows.push_back(row);
        }
        return rowsMimeData(rows);
    }

    // The list, its refill and the source rows in their shown order.
    QMimeData* rowsMimeData(std::vector<int> rows) const
    {
        // Put into shown order, so that rows dropped together keep the order the user saw. Sorting
        // also brings duplicates side by side: a selected row arrives once for each of its cells.
        std::sort(rows.begin(), rows.end(),
                  [this](int a, int b) { return list_->shownRowOf(a) < list_->shownRowOf(b); });
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // droppedRows reads these fields in the same order and with the same widths. The list's
        // address serves only as a mark to compare with and is not followed as a pointer.
        out << quint64(reinterpret_cast<quintptr>(list_)) << list_->generation_ << quint32(rows.size());
        for (const int row : rows)
            out << qint32(row);
        auto* data = new QMimeData;
        data->setData(kRowsMimeType, bytes);
        return data;
    }

    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override
    {
        return !droppedRows(data, action).empty();
    }

    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override
    {
        const std::vector<int> rows = droppedRows(data, action);
        if (rows.empty())
            return false;
        // Dropped on a row: before it. Beside every row: at the end.
        if (row < 0 && parent.isValid())
            row = parent.row();
        // An index of -1, from a drop beside every row, is passed on and means the end to
        // moveRows.
        list_->moveRows(rows, row);
        return true;
    }

private:
    // The source rows a drop would move; none when it is not a move of rows of this list and its refill.
    std::vector<int> droppedRows(const QMimeData* data, Qt::DropAction action) const
    {
        if (!list_->dragReorder_ || action != Qt::MoveAction || !data || !data->hasFormat(kRowsMimeType))
            return {};
        QDataStream in(data->data(kRowsMimeType));
        quint64 list = 0;
        quint64 generation = 0;
        quint32 count = 0;
        in >> list >> generation >> count;
        // The row numbers hold only for the list and the source they were taken from. setSource
        // and updateSource raise generation_, so a drag begun before a refill no longer matches
        // and moves nothing.
        if (in.status() != QDataStream::Ok || list != quint64(reinterpret_cast<quintptr>(list_)) ||
            generation != list_->generation_)
            return {};
        const int rowCount = list_->source_ ? list_->source_->rowCount() : 0;
        std::vector<int> rows;
        // The count comes out of the stream, so the memory reserved is limited by the rows that
        // exist.
        rows.reserve(std::min<quint32>(count, quint32(rowCount)));
        for (quint32 i = 0; i < count; ++i) {
            qint32 row = -1;
            in >> row;
            // One row that is unreadable or out of range refuses the whole drop rather than moving
            // part of it.
            if (in.status() != QDataStream::Ok || row < 0 || row >= rowCount)
                return {};
            rows.push_back(row);
        }
        return rows;
    }

public:
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Single roles take the same path as multiData, so each role is answered in one place.
        QModelRoleData roleData(role);
        multiData(index, roleData);
        return roleData.data();
    }

    // The delegate asks for about ten roles per cell it paints; the style is fetched once for all of them.
    void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override
    {
        // The caller may reuse the span with older values in it; roles not answered below must
        // come back empty.
        for (QModelRoleData& roleData : roleDataSpan)
            roleData.clearData();
        if (!index.isValid() || !list_->source_ || index.row() >= rowCount())
            return;
        const int row = list_->order_[static_cast<size_t>(index.row())];
        const int column = index.column();
        bool styled = false;
        CellStyle style;
        // Fetches the style at the first role that needs it. When only the text is asked for, as
        // for an editor, the source is not asked for a style at all.
        const auto cellStyle = [&]() -> const CellStyle& {
            if (!styled) {
                style = list_->source_->cellStyle(row, column);
                styled = true;
            }
            return style;
        };
        for (QModelRoleData& roleData : roleDataSpan) {
            switch (roleData.role()) {
            case Qt::DisplayRole:
            case Qt::EditRole:
                roleData.setData(list_->source_->cellText(row, column));
                break;
            case Qt::DecorationRole:
                if (column == 0) {
                    if (const Picture picture = list_->source_->rowPicture(row))
                        roleData.setData(*picture);
                }
                break;
            case Qt::TextAlignmentRole:
                // The source of the alignment keeps horizontal bits only; the vertical centring is
                // added here for every cell.
                roleData.setData(static_cast<int>(list_->columnAlignment(column) | Qt::AlignVCenter));
                break;
            case Qt::FontRole:
                // Plain cells return no font, and the view then uses its own. A styled cell starts
                // from the list's font, so it follows a change of size.
                if (cellStyle().bold || cellStyle().italic) {
                    QFont font = list_->font();
                    font.setBold(cellStyle().bold);
                    font.setItalic(cellStyle().italic);
                    roleData.setData(font);
                }
                break;
            case Qt::ForegroundRole:
                if (cellStyle().text.isValid())
                    roleData.setData(cellStyle().text);
                break;
            case Qt::BackgroundRole:
                if (cellStyle().background.isValid())
                    roleData.setData(cellStyle().background);
                break;
            default:
                break;
            }
        }
    }

    // Stores the text of the editor opened by editCell. The source may refuse it, and then neither
    // signal is sent. The row keeps its place even when the edited column is the sorted one, until
    // the next sort or refill.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid() || !list_->source_ ||
            !(flags(index) & Qt::ItemIsEditable))
            return false;
        // Translated before the signals, as a receiver may change the order.
        const int row = list_->sourceRowAt(index.row());
        if (!list_->source_->setCellText(row, index.column(), value.toString()))
            return false;
        emit dataChanged(index, index);
        emit list_->cellEdited(row, index.column());
        return true;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        if (role == Qt::DisplayRole)
            return list_->headings_.value(section);
        // The first click on a heading sorts ascending.
        if (role == Qt::InitialSortOrderRole)
            return static_cast<int>(Qt::AscendingOrder);
        return {};
    }

private:
    ListBox* list_;
};

// ---------------------------------------------------------------------------------------------------------

ListBox::ListBox(QWidget* parent) : QTableView(parent), model_(new Model(this))
{
    // Comes before the connections below: setModel gives the view a new selection model, and a
    // connection to an earlier one would hear nothing.
    setModel(model_);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    // No click or key opens an editor; editCell does so by calling edit() directly, which these
    // triggers do not stop.
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    setShowGrid(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);

    // A fixed row height keeps the view from measuring rows it does not show.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);

    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Starts with no sorted column. The connection to onSortIndicatorChanged is made further down,
    // so this does not sort.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    // Lets setColumnWidths shrink a column to nothing.
    header->setMinimumSectionSize(0);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &ListBox::onSortIndicatorChanged);

    // Changes made by the list itself set quietSelection_. They pass through a cleared selection
    // and would otherwise report states the user never chose.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!quietSelection_)
            emit rowSelectionChanged();
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit rowDoubleClicked(sourceRowAt(index.row()));
    });

    // Last, because it sets the row height on the vertical header prepared above.
    setFontPointSize(10);
}

ListBox::~ListBox() = default;

void ListBox::editCell(int sourceRow, int column)
{
    const int shown = shownRowOf(sourceRow);
    if (shown < 0 || column < 0 || column >= visibleColumnCount())
        return;
    // Set before edit(), which asks the model's flags and opens an editor only on an editable
    // cell.
    editRow_ = sourceRow;
    editColumn_ = column;
    const QModelIndex index = model_->index(shown, column);
    scrollTo(index);
    setCurrentIndex(index);
    edit(index);
}

void ListBox::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // The mark is removed only after the editor has closed. The delegate commits its text before
    // closing, so setData still finds the cell editable.
    QTableView::closeEditor(editor, hint);
    editRow_ = -1;
    editColumn_ = -1;
}

// The way to replace order_ as a whole: change sets it, and the inverse is built afterwards.
// order_ must then hold each number from 0 to its size - 1 exactly once: order 2, 0, 1 gives
// shownRows_ 1, 2, 0. shownRowOf answers for the new order only after this returns, so
// restoreSelection belongs behind the call and not inside change.
template <typename Change> void ListBox::resetRows(Change change)
{
    model_->reset(change);
    shownRows_.assign(order_.size(), -1);
    for (size_t shown = 0; shown < order_.size(); ++shown)
        shownRows_[static_cast<size_t>(order_[shown])] = static_cast<int>(shown);
}

// Called when the number or the texts of the columns change. The order stays as it is, but the
// reset costs the selection and may create new header sections, so widths, selection and sort
// indicator are all put back. The same rows are selected as before, hence no rowSelectionChanged.
void ListBox::resetColumns()
{
    const std::vector<int> selected = selectedRows();
    const int current = currentSourceRow();
    quietSelection_ = true;
    model_->reset([] {});
    for (int column = 0; column < widths_.size() && column < visibleColumnCount(); ++column)
        setColumnWidth(column, widths_[column]);
    restoreSelection(selected, current);
    quietSelection_ = false;
    showSortIndicator();
}

void ListBox::setHeadings(const QStringList& headings)
{
    headings_ = headings;
    resetColumns();
}

// A negative count counts as 0 and shows no column; it does not return to showing all headings.
void ListBox::setVisibleColumnCount(int count)
{
    visibleColumns_ = std::max(0, count);
    resetColumns();
}

// A negative visibleColumns_ stands for all headings. Otherwise the smaller number counts: with 5
// headings, 3 gives 3 and 9 gives 5.
int ListBox::visibleColumnCount() const
{
    const int all = static_cast<int>(headings_.size());
    return visibleColumns_ < 0 ? all : std::min(visibleColumns_, all);
}

void ListBox::setColumnAlignment(int column, Qt::Alignment alignment)
{
    // Only the horizontal part is kept, as the model adds the vertical one. Alignment is read
    // while painting, so a repaint is enough and the model need not be reset.
    alignments_[column] = alignment & Qt::AlignHorizontal_Mask;
    viewport()->update();
}

Qt::Alignment ListBox::columnAlignment(int column) const
{
    const auto it = alignments_.find(column);
    return it == alignments_.end() ? Qt::Alignment(Qt::AlignLeft) : it->second;
}

void ListBox::setColumnWidths(const QList<int>& widths)
{
    // The whole list is remembered, also for columns not shown yet; resetColumns applies it once
    // they are. A width the user drags is not recorded here, so resetColumns returns such a column
    // to the width set.
    widths_ = widths;
    for (int column = 0; column < widths.size() && column < visibleColumnCount(); ++column)
        setColumnWidth(column, std::max(0, widths[column]));
}

// The widths as they are on screen, with those the user has dragged, unlike widths_.
QList<int> ListBox::columnWidths() const
{
    QList<int> widths;
    for (int column = 0; column < visibleColumnCount(); ++column)
        widths << columnWidth(column);
    return widths;
}

// Starts from the system's general font each time, so family and style set on the list elsewhere
// are replaced. Sizes below 1 become 1, since Qt accepts only positive point sizes.
void ListBox::setFontPointSize(int points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(std::max(1, points));
    setFont(font);
    updateRowHeight();
}

void ListBox::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    // Also catches fonts that do not come from setFontPointSize, such as one inherited from the
    // parent; the rows would otherwise keep the height of the old font.
    if (event->type() == QEvent::FontChange)
        updateRowHeight();
}

void ListBox::setFixedRowHeight(int pixels)
{
    // Zero or less gives up the fixed height, and updateRowHeight takes it from the font.
    fixedRowHeight_ = std::max(0, pixels);
    updateRowHeight();
}

void ListBox::updateRowHeight()
{
    if (fixedRowHeight_ > 0) {
        // The minimum goes first, so that the header holds no row lower than the height asked for.
        verticalHeader()->setMinimumSectionSize(fixedRowHeight_);
        verticalHeader()->setDefaultSectionSize(fixedRowHeight_);
        return;
    }
    // Two pixels of air above and below the text: a font 16 pixels high gives rows of 20.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

// Takes over a source, or none, and carries the selection across by row key, since row numbers
// mean nothing in another source. Rows without a key lose their selection. A dragged order is
// given up for the sort order.
void ListBox::setSource(std::shared_ptr<Source> source)
{
    QSet<QString> keys;
    QString currentKey;
    if (source_) {
        for (const int row : selectedRows()) {
            // Asked of the old source while source_ and order_ still belong together; after the
            // reset neither the keys nor the selection can be had.
            QString key = source_->rowKey(row);
            if (!key.isEmpty())
                keys.insert(std::move(key));
        }
        if (const int current = currentSourceRow(); current >= 0)
            currentKey = source_->rowKey(current);
    }
    // Read before the reset clears it: a selection that goes away with the old rows has to be
    // reported too.
    const bool hadSelection = selectionModel()->hasSelection();

    quietSelection_ = true;
    resetRows([&] {
        source_ = std::move(source);
        ++generation_;
        // sortedOrder reads source_, so the new source must already be in place.
        order_ = sortedOrder();
        dragged_ = false;
    });

    // Asking every row for its key costs a pass over the rows, so only a list that had a selection pays it.
    std::vector<int> kept;
    int keptCurrent = -1;
    if (source_ && (!keys.isEmpty() || !currentKey.isEmpty())) {
        const int count = source_->rowCount();
        for (int row = 0; row < count; ++row) {
            const QString key = source_->rowKey(row);
            if (key.isEmpty())
                continue;
            if (keys.contains(key))
                kept.push_back(row);
            // The first row with the key becomes current; later duplicates are only selected.
            if (keptCurrent < 0 && key == currentKey)
                keptCurrent = row;
        }
    }
    restoreSelection(kept, keptCurrent);
    quietSelection_ = false;
    // Sent once, after everything is in place. It does not tell whether the selection really
    // differs, only that there was one before or is one now.
    if (hadSelection || !kept.empty())
        emit rowSelectionChanged();
}

// Exchanges the source when one stretch has changed: the old rows from first up to but not
// including oldEnd became the new rows from first up to newEnd. All other rows must be the same
// apart from their numbers. The changed rows are placed one by one, where setSource would sort
// them all. Old keys inside the stretch come from oldKey, not from source_.
void ListBox::updateSource(std::shared_ptr<Source> source, int first, int oldEnd, int newEnd,
                           const std::function<QString(int oldRow)>& oldKey)
{
    // Placing row by row pays off only for a few rows in a sorted list.
    const int oldCount = static_cast<int>(order_.size());
    // How far the rows behind the stretch move. With first 2, oldEnd 3 and newEnd 5 one row became
    // three: delta is 3 - 1 = 2, and old row 3 is row 5 in the new source.
    const int delta = (newEnd - first) - (oldEnd - first);
    // A first fill, a cleared list or a stretch that does not match the row counts gets the full
    // exchange. With delta 2, a list of 10 rows needs a source of 12. The null checks stand first
    // because the last condition calls source.
    if (!source_ || !source || first < 0 || oldEnd < first || newEnd < first || oldEnd > oldCount ||
        source->rowCount() != oldCount + delta) {
        setSource(std::move(source));
        return;
    }
    // A dragged order or many changed rows: sorted anew, but the selection is still carried by the old keys.
    const bool place = !dragged_ && newEnd - first <= 64;
    // As setSource keeps it: rows with a key stay selected, rows without one (and their current mark) do not.
    std::vector<int> kept;
    int keptCurrent = -1;
    const int current = currentSourceRow();
    QSet<QString> movedKeys;
    QString movedCurrent;
    // Notes where one selected or current row goes. Outside the stretch the new number follows
    // from delta, which saves asking all rows for their keys; inside it the key is kept and looked
    // up after the exchange.
    const auto carry = [&](int row, bool isCurrent) {
        if (row < first || row >= oldEnd) {
            // The rows outside the stretch have the same keys in the new source.
            const int moved = row < first ? row : row + delta;
            if (source->rowKey(moved).isEmpty())
                return;
            if (isCurrent)
                keptCurrent = moved;
            else
                kept.push_back(moved);
            return;
        }
        QString key = oldKey(row);
        if (key.isEmpty())
            return;
        if (isCurrent)
            movedCurrent = key;
        else
            movedKeys.insert(std::move(key));
    };
    const std::vector<int> selected = selectedRows();
    for (const int row : selected)
        carry(row, false);
    // The current row is carried on its own, as it need not be selected.
    if (current >= 0)
        carry(current, true);
    const bool hadSelection = selectionModel()->hasSelection();

    quietSelection_ = true;
    resetRows([&] {
        source_ = std::move(source);
        ++generation_;
        if (!place) {
            order_ = sortedOrder();
            dragged_ = false;
            return;
        }
        std::vector<int> order;
        order.reserve(order_.size() + size_t(std::max(0, delta)));
        // Drops the rows of the old stretch and renumbers those behind it. The rest keeps its
        // relative order and so stays sorted.
        for (const int row : order_) {
            if (row < first)
                order.push_back(row);
            else if (row >= oldEnd)
                order.push_back(row + delta);
        }
        for (int row = first; row < newEnd; ++row) {
            // The search needs an order sorted by exactly this rule. As shownBefore settles ties
            // by source row, no two rows are equal and each has one place. Rows inserted earlier
            // in the loop take part in the next search.
            const auto at = std::upper_bound(order.begin(), order.end(), row,
                                             [this](int a, int b) { return shownBefore(a, b); });
            order.insert(at, row);
        }
        order_ = std::move(order);
    });
    for (int row = first; row < newEnd; ++row) {
        const QString key = source_->rowKey(row);
        if (key.isEmpty())
            continue;
        if (movedKeys.contains(key))
            kept.push_back(row);
        // Skipped when the current row lay outside the stretch and has been found already.
        if (keptCurrent < 0 && key == movedCurrent)
            keptCurrent = row;
    }
    restoreSelection(kept, keptCurrent);
    quietSelection_ = false;
    if (hadSelection || !kept.empty())
        emit rowSelectionChanged();
}

// Whether source row a is shown above b. It must rank rows as sortedOrder does, or updateSource
// would place them where a full sort would not. The keys of setColumnSortKey are not consulted
// here, so they have to agree with the column's compare.
bool ListBox::shownBefore(int a, int b) const
{
    int result = 0;
    if (sortColumn_ >= 0) {
        const int column = sortColumn_;
        Compare compare;
        if (const auto it = columnCompares_.find(column); it != columnCompares_.end())
            compare = it->second;
        else if (!tagColumns_.count(column))
            compare = compare_;
        // Compares instead of subtracting, since the difference of two 64-bit tags can overflow.
        const auto sign = [](auto x, auto y) { return (x > y) - (x < y); };
        if (compare) {
            // Only the sign counts, as in the sort.
            const int ab = compare(a, b, column) < 0 ? -1 : 0;
            const int ba = compare(b, a, column) < 0 ? 1 : 0;
            result = ab != 0 ? ab : ba;
        } else if (const auto it = tagColumns_.find(column); it != tagColumns_.end()) {
            result = sign(source_->cellTag(a, it->second), source_->cellTag(b, it->second));
        } else {
            // Sets up a collator for each comparison, which is bearable for the few rows
            // updateSource places; sortedOrder prepares its keys once instead.
            QCollator collator{QLocale()};
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            result = sign(collator.sortKey(source_->cellText(a, column))
                              .compare(collator.sortKey(source_->cellText(b, column))),
                          0);
        }
        if (sortOrder_ == Qt::DescendingOrder)
            result = -result;
    }
    // Ties keep the source's order in both directions, as the stable sort does.
    return result != 0 ? result < 0 : a < b;
}

void ListBox::clear()
{
    // Goes the full way, so a lost selection is reported and a running drag becomes invalid.
    setSource(nullptr);
}

void ListBox::setEnableDragReorder(bool on)
{
    dragReorder_ = on;
    setDragEnabled(on);
    setAcceptDrops(on);
    viewport()->setAcceptDrops(on);
    setDragDropMode(on ? InternalMove : NoDragDrop);
    setDefaultDropAction(on ? Qt::MoveAction : Qt::IgnoreAction);
    // Between rows, never onto one: the rows are moved, not merged.
    setDragDropOverwriteMode(false);
    setDropIndicatorShown(on);
}

// Moves rows in front of a shown row, counted in the order before the move; anything out of range
// means the end. The rows arrive in the order given, which rowsMimeData has made the shown order.
void ListBox::moveRows(const std::vector<int>& sourceRows, int beforeShownRow)
{
    const int count = rowCount();
    std::vector<char> moving(static_cast<size_t>(count), 0);
    std::vector<int> moved;
    moved.reserve(sourceRows.size());
    for (const int row : sourceRows) {
        // Unknown rows and repetitions are left out, as each source row may stand in order_ only
        // once.
        if (row >= 0 && row < count && !moving[static_cast<size_t>(row)]) {
            moving[static_cast<size_t>(row)] = 1;
            moved.push_back(row);
        }
    }
    if (moved.empty())
        return;
    if (beforeShownRow < 0 || beforeShownRow > count)
        beforeShownRow = count;
    std::vector<int> order;
    order.reserve(order_.size());
    // Runs one past the last row so that an insertion at the end is reached too. With order 0, 1,
    // 2, 3 and row 0 moved before 3, rows 1 and 2 are taken, then 0, then 3.
    for (int shown = 0; shown <= count; ++shown) {
        if (shown == beforeShownRow)
            order.insert(order.end(), moved.begin(), moved.end());
        if (shown < count && !moving[static_cast<size_t>(order_[static_cast<size_t>(shown)])])
            order.push_back(order_[static_cast<size_t>(shown)]);
    }
    // From now on order_ follows no sort rule, so updateSource sorts anew instead of searching for
    // places in it.
    dragged_ = true;
    model_->reorder([&] {
        order_ = std::move(order);
        // Updated inside the change, unlike in resetRows, because reorder looks up the new
        // positions right after it.
        for (size_t shown = 0; shown < order_.size(); ++shown)
            shownRows_[static_cast<size_t>(order_[shown])] = static_cast<int>(shown);
    });
}

void ListBox::startDrag(Qt::DropActions supportedActions)
{
    // The view's own drag would list every selected cell; with all of 200,000 rows selected that is two
    // million indexes. The rows and a picture of what is on screen are enough.
    const std::vector<int> rows = selectedRows();
    if (!dragReorder_ || rows.empty())
        return;
    QRect shown;
    const int first = std::max(0, rowAt(0));
    // rowAt gives -1 when the rows end above the bottom edge; the last row is then the last one
    // visible.
    const int last = rowAt(viewport()->height() - 1) < 0 ? rowCount() - 1 : rowAt(viewport()->height() - 1);
    for (int row = first; row <= last; ++row) {
        if (selectionModel()->isRowSelected(row, QModelIndex()))
            shown |= QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(model_->rowsMimeData(rows));
    if (!shown.isEmpty()) {
        drag->setPixmap(viewport()->grab(shown));
        // The cursor's place within the picture, so that the picture does not jump when the drag
        // starts.
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - shown.topLeft());
    }
    // The result is not used: the base class removes the dragged rows after a move, but here the
    // drop has already put them in their new place through moveRows.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

// Only stored, like the other sort settings below; it counts from the next sort. updateSource
// searches the order as it stands, so sort again after a change before calling it. An empty
// function removes the key.
void ListBox::setColumnSortKey(int column, SortKey key)
{
    if (key)
        sortKeys_[column] = std::move(key);
    else
        sortKeys_.erase(column);
}

// An empty function is erased, not stored, so an entry found in columnCompares_ can be called.
void ListBox::setColumnCompare(int column, Compare compare)
{
    if (compare)
        columnCompares_[column] = std::move(compare);
    else
        columnCompares_.erase(column);
}

void ListBox::setCompare(Compare compare)
{
    compare_ = std::move(compare);
}

// A column can sort by the tags of another column. This takes precedence over the general
// compare_, but not over a compare of the column itself.
void ListBox::setSortByTag(int column, int tagColumn)
{
    if (tagColumn < 0)
        tagColumns_.erase(column);
    else
        tagColumns_[column] = tagColumn;
}

// A negative column returns to the source's order. The selection is carried by source rows, which
// a sort does not change, so no rowSelectionChanged is sent.
void ListBox::sortByColumn(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    const std::vector<int> selected = selectedRows();
    const int current = currentSourceRow();
    quietSelection_ = true;
    resetRows([&] {
        order_ = sortedOrder();
        dragged_ = false;
    });
    restoreSelection(selected, current);
    quietSelection_ = false;
    showSortIndicator();
    if (current >= 0)
        scrollTo(currentIndex());
}

void ListBox::onSortIndicatorChanged(int column, Qt::SortOrder order)
{
    // The header reports -1 when it loses its indicator; the order then stays as it is.
    if (column >= 0)
        sortByColumn(column, order);
}

void ListBox::showSortIndicator()
{
    // Without the blocker the header would report the new indicator to onSortIndicatorChanged, and
    // that would sort again.
    const QSignalBlocker blocker(horizontalHeader());
    // A list may be sorted by a column that is not visible; the sort stays and just the indicator
    // is left out.
    const bool shown = sortColumn_ >= 0 && sortColumn_ < visibleColumnCount();
    horizontalHeader()->setSortIndicator(shown ? sortColumn_ : -1, sortOrder_);
}

// Builds the shown order from the source and the sort settings without changing the list. The rule
// is chosen in this sequence: the column's own compare, its tag column, the general compare, the
// text.
std::vector<int> ListBox::sortedOrder() const
{
    const int count = source_ ? source_->rowCount() : 0;
    std::vector<int> order(static_cast<size_t>(std::max(0, count)));
    std::iota(order.begin(), order.end(), 0);
    if (count < 2 || sortColumn_ < 0)
        return order;

    const int column = sortColumn_;
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    // Ties keep the source's order in both directions, so a stable sort and a swapped pair, never a negated
    // result (negating INT_MIN gives INT_MIN).
    const auto sortBy = [&](auto less) {
        const auto before = [&](int a, int b) { return descending ? less(b, a) : less(a, b); };
        // Sources mostly come in the order shown or exactly against it (the newest entry first): one pass
        // finds out, where a sort would compare every row some twenty times.
        bool inOrder = true;
        // True while no row belongs before its successor. Ties leave both flags standing, so a
        // column of equal values counts as in order and is left alone.
        bool against = true;
        for (size_t i = 1; i < order.size() && (inOrder || against); ++i) {
            const int prev = order[i - 1];
            const int next = order[i];
            if (inOrder && before(next, prev))
                inOrder = false;
            if (against && before(prev, next))
                against = false;
        }
        if (inOrder)
            return;
        if (against) {
            // Turned round, and every run of ties turned back, so that ties keep the source's order.
            std::reverse(order.begin(), order.end());
            // Values 5, 5, 3, 3 in rows 0 to 3: turned round they are rows 3, 2, 1, 0, and turning
            // each run of ties back gives 2, 3, 0, 1.
            for (size_t run = 0; run < order.size();) {
                size_t end = run + 1;
                while (end < order.size() && !before(order[end - 1], order[end]))
                    ++end;
                std::reverse(order.begin() + qint64(run), order.begin() + qint64(end));
                run = end;
            }
            return;
        }
        std::stable_sort(order.begin(), order.end(), before);
    };

    Compare compare;
    if (const auto it = columnCompares_.find(column); it != columnCompares_.end())
        compare = it->second;
    else if (!tagColumns_.count(column))
        compare = compare_;

    // A sort key stands in for a compare and is ignored where none applies. It is asked once per
    // row, so the sort compares numbers instead of calling compare for each pair.
    if (const auto key = sortKeys_.find(column); key != sortKeys_.end() && compare) {
        std::vector<qint64> keys(order.size());
        for (int row = 0; row < count; ++row)
            keys[static_cast<size_t>(row)] = key->second(row);
        sortBy([&](int a, int b) { return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)]; });
    } else if (compare) {
        sortBy([&](int a, int b) { return compare(a, b, column) < 0; });
    } else if (const auto it = tagColumns_.find(column); it != tagColumns_.end()) {
        std::vector<qint64> tags(order.size());
        for (int row = 0; row < count; ++row)
            tags[static_cast<size_t>(row)] = source_->cellTag(row, it->second);
        sortBy([&](int a, int b) { return tags[static_cast<size_t>(a)] < tags[static_cast<size_t>(b)]; });
    } else {
        // Sorting by text formats the column once and compares collation keys, not strings, per pair.
        QCollator collator{QLocale()};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Indexed by source row, as are the keys and tags above, because order holds source rows.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(order.size());
        for (int row = 0; row < count; ++row)
            keys.push_back(collator.sortKey(source_->cellText(row, column)));
        sortBy([&](int a, int b) {
            return keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]) < 0;
        });
    }
    return order;
}

// The selected rows as source rows, in ascending source order and not as shown. A row whose cells
// lie in several ranges appears once.
std::vector<int> ListBox::selectedRows() const
{
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        for (int shown = range.top(); shown <= range.bottom(); ++shown) {
            const int row = sourceRowAt(shown);
            if (row >= 0)
                rows.push_back(row);
        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The first row given becomes the current one; an empty list clears the selection and leaves the
// current row. The signal is sent once in either case, even if nothing changed.
void ListBox::setSelectedRows(const std::vector<int>& sourceRows)
{
    quietSelection_ = true;
    restoreSelection(sourceRows, sourceRows.empty() ? -1 : sourceRows.front());
    quietSelection_ = false;
    emit rowSelectionChanged();
}

// Replaces the selection with whole rows, given as source rows; those no longer shown are skipped.
// It sends no signal of its own choosing, so callers set quietSelection_ around it.
void ListBox::restoreSelection(const std::vector<int>& sourceRows, int currentSourceRow)
{
    const int lastColumn = visibleColumnCount() - 1;
    std::vector<int> shown;
    shown.reserve(sourceRows.size());
    for (const int row : sourceRows) {
        if (const int at = shownRowOf(row); at >= 0)
            shown.push_back(at);
    }
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());

    QItemSelection selection;
    if (lastColumn >= 0) {
        for (size_t i = 0; i < shown.size();) {
            // Neighbouring rows become one range, so selecting everything costs one range and not
            // one per row: shown rows 2, 3, 4, 7 give 2 to 4 and 7 to 7.
            size_t end = i;
            while (end + 1 < shown.size() && shown[end + 1] == shown[end] + 1)
                ++end;
            selection.select(model_->index(shown[i], 0), model_->index(shown[end], lastColumn));
            i = end + 1;
        }
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    const int current = shownRowOf(currentSourceRow);
    // NoUpdate moves the current row without touching the selection just made.
    if (current >= 0 && lastColumn >= 0)
        selectionModel()->setCurrentIndex(model_->index(current, 0), QItemSelectionModel::NoUpdate);
}

int ListBox::currentSourceRow() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? sourceRowAt(index.row()) : -1;
}

int ListBox::sourceRowAt(int shownRow) const
{
    if (shownRow < 0 || shownRow >= static_cast<int>(order_.size()))
        return -1;
    return order_[static_cast<size_t>(shownRow)];
}

// The inverse of sourceRowAt, read from shownRows_ without a search; -1 for a row the list does
// not have.
int ListBox::shownRowOf(int sourceRow) const
{
    if (sourceRow < 0 || sourceRow >= static_cast<int>(shownRows_.size()))
        return -1;
    return shownRows_[static_cast<size_t>(sourceRow)];
}

// A picture of the list at this moment: headings and order are copied, so a later sort or drag
// does not reach it.
std::shared_ptr<const ListBox::FrozenRows> ListBox::frozenRows() const
{
    std::shared_ptr<const Source> rows;
    if (source_) {
        rows = source_->frozen();
        // The source has no frozen form to offer, so its texts and tags are read out now, cell by
        // cell.
        if (!rows)
            rows = std::make_shared<CopiedSource>(*source_, columnCount());
    }
    return std::make_shared<FrozenRows>(headings_, source_ ? order_ : std::vector<int>(), std::move(rows));
}

// For a caller that already holds a frozen source. It must have the same rows in the same sequence
// as the list's source, since order_ is applied to it. Without one, the list freezes its own.
std::shared_ptr<const ListBox::FrozenRows> ListBox::frozenRows(std::shared_ptr<const Source> frozenSource) const
{
    if (!source_ || !frozenSource)
        return frozenRows();
    return std::make_shared<FrozenRows>(headings_, order_, std::move(frozenSource));
}

int ListBox::rowCount() const
{
    return static_cast<int>(order_.size());
}

QString ListBox::cellText(int row, int column) const
{
    // Takes a shown row, unlike the source's method. A row found here also means that source_ is
    // set, as order_ is empty without one.
    const int sourceRow = sourceRowAt(row);
    if (sourceRow < 0 || column < 0 || column >= columnCount())
        return {};
    return source_->cellText(sourceRow, column);
}

void ListBox::keyPressEvent(QKeyEvent* event)
{
    if (keyDown_) {
        // Backspace and Delete get fixed characters whatever text the event carries. Keys without
        // text, such as the arrows, are not offered to the handler.
        QString key = event->text();
        if (event->key() == Qt::Key_Backspace)
            key = QStringLiteral("\b");
        else if (event->key() == Qt::Key_Delete)
            key = QString(QChar(127));
        // The handler comes first and may take any key with a text, Return included; rowEntered
        // and the view's own keys follow only if it declines.
        if (!key.isEmpty() && keyDown_(key)) {
            event->accept();
            return;
        }
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        emit rowEntered(currentSourceRow());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
