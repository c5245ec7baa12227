#pragma once
// A list of rows in columns for lists that may hold hundreds of thousands of rows. The rows live in a Source
// that keeps raw values; the list asks it for the texts of the cells it paints, so filling the list costs
// one model reset and no formatting of rows nobody looks at. Sorting permutes a vector of row numbers; the
// source's rows never move, and every row number the list hands out is a source row.
#include "framework/listcontent.h"
#include "framework/picture.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class ListBox : public QTableView, public ListContent {
    Q_OBJECT
public:
    struct CellStyle {
        bool bold = false;
        bool italic = false;
        QColor text;       // invalid: the view's text colour
        QColor background; // invalid: the view's background
    };

    // The rows. Row numbers run from 0 to rowCount() - 1 and must stay valid while the list shows the source.
    class Source {
    public:
        virtual ~Source() = default;
        virtual int rowCount() const = 0;
        virtual QString cellText(int row, int column) const = 0;
        virtual qint64 cellTag(int row, int column) const { return 0; }
        virtual QVariant rowTag(int row) const { return {}; }
        virtual CellStyle cellStyle(int row, int column) const { return {}; }
        // Identifies the row across refills so that the selection survives them; an empty key is never kept.
        virtual QString rowKey(int row) const { return {}; }
        // The picture drawn at the start of the row, in column 0; nullptr for none.
        virtual Picture rowPicture(int row) const { return nullptr; }
        // Takes the text the user typed into a cell edited in place; false when the source keeps no such text.
        virtual bool setCellText(int row, int column, const QString& text) { return false; }
        // A copy of the rows' texts and tags that later changes of this source leave alone and that any
        // thread may read; nullptr where the source makes none (the list then copies every text and tag
        // itself).
        virtual std::shared_ptr<const Source> frozen() const { return nullptr; }
    };

    // The rows in the order the list showed them when it was frozen, with the texts and tags of that moment:
    // what a long job (a print, an export) reads while the list goes on changing, on any thread.
    class FrozenRows : public ListContent, public std::enable_shared_from_this<FrozenRows> {
    public:
        FrozenRows(QStringList headings, std::vector<int> order, std::shared_ptr<const Source> source)
            : headings_(std::move(headings)), order_(std::move(order)), source_(std::move(source))
        {
        }
        int columnCount() const override { return static_cast<int>(headings_.size()); }
        QString heading(int column) const override { return headings_.value(column); }
        int rowCount() const override { return static_cast<int>(order_.size()); }
        QString cellText(int row, int column) const override;
        qint64 cellTag(int row, int column) const;
        std::shared_ptr<const ListContent> frozen() const override { return shared_from_this(); }

    private:
        int sourceRow(int row, int column) const;
        QStringList headings_;
        std::vector<int> order_; // shown row -> source row
        std::shared_ptr<const Source> source_;
    };

    // Rows of texts with optional tags, for small lists and tests.
    class VectorSource : public Source {
    public:
        VectorSource() = default;
        explicit VectorSource(std::vector<QStringList> rows);

        void addRow(QStringList cells, QVariant rowTag = {});
        void setCellTag(int row, int column, qint64 tag);
        void setRowTag(int row, QVariant tag);
        void setCellStyle(int row, int column, CellStyle style);
        void setRowPicture(int row, Picture picture);
        // The column whose text keys a row; -1 (the default) keeps no selection across refills.
        void setKeyColumn(int column) { keyColumn_ = column; }

        int rowCount() const override { return static_cast<int>(rows_.size()); }
        QString cellText(int row, int column) const override;
        qint64 cellTag(int row, int column) const override;
        QVariant rowTag(int row) const override;
        CellStyle cellStyle(int row, int column) const override;
        QString rowKey(int row) const override;
        Picture rowPicture(int row) const override;
        bool setCellText(int row, int column, const QString& text) override;

    private:
        struct Row {
            QStringList cells;
            QVariant tag;
            std::map<int, qint64> cellTags;
            std::map<int, CellStyle> styles;
            Picture picture;
        };
        bool inRange(int row) const { return row >= 0 && row < rowCount(); }

        std::vector<Row> rows_;
        int keyColumn_ = -1;
    };

    // Orders two source rows for the given column: negative, zero or positive. Only the sign counts.
    using Compare = std::function<int(int rowA, int rowB, int column)>;

    explicit ListBox(QWidget* parent = nullptr);
    ~ListBox() override;

    // All headings, shown and hidden; the columns from visibleColumnCount() on hold data the user never sees.
    void setHeadings(const QStringList& headings);
    QStringList headings() const { return headings_; }
    // Until set, every heading is a visible column.
    void setVisibleColumnCount(int count);
    int visibleColumnCount() const;
    void setColumnAlignment(int column, Qt::Alignment alignment);
    Qt::Alignment columnAlignment(int column) const;
    // Widths of the visible columns from column 0 on, in pixels; a width of 0 hides the column's content.
    void setColumnWidths(const QList<int>& widths);
    QList<int> columnWidths() const;
    void setFontPointSize(int points);
    // Rows of this height in pixels whatever the font; 0 (the default) fits the rows to the font.
    void setFixedRowHeight(int pixels);
    // The owner's key handler runs before the list's own; true consumes the key. The key comes as text, with
    // Backspace as "\b" and Delete as "\x7f" whatever the keyboard layout sends.
    void setKeyDown(std::function<bool(const QString& key)> handler) { keyDown_ = std::move(handler); }
    // Lets the user move the selected rows to another place in the list by dragging them. The rows never
    // leave the list: the drag carries a type only this list accepts. The new order holds until the next
    // sort or refill.
    void setEnableDragReorder(bool on);
    bool enableDragReorder() const { return dragReorder_; }

    // Replaces all rows in one model reset and sorts them by the current sort column. Rows whose key the
    // new source still has stay selected, the current row too.
    void setSource(std::shared_ptr<Source> source);
    std::shared_ptr<Source> source() const { return source_; }
    // As setSource, for a source that differs from the shown one in one stretch only: source rows
    // [first, oldEnd) became rows [first, newEnd), the rows before are the same and the rows after moved by
    // the difference. The source may be the shown one, changed in place; oldKey gives the keys the replaced
    // rows had. Only the changed rows are placed again, so a large list pays for the change, not for a
    // sort; order and selection come out as setSource would leave them.
    void updateSource(std::shared_ptr<Source> source, int first, int oldEnd, int newEnd,
                      const std::function<QString(int oldRow)>& oldKey);
    void clear();

    // Sorting: a compare for one column, a compare for every other column, or the column's cell tags.
    // Without any of them a column sorts by its texts (case-insensitive, in the locale's order).
    void setColumnCompare(int column, Compare compare);
    // Beside a column's compare, for long lists: the same order as one number per source row, so that a
    // sort of all rows compares numbers (ties keep the source's order, as with the compare).
    using SortKey = std::function<qint64(int row)>;
    void setColumnSortKey(int column, SortKey key);
    void setCompare(Compare compare);
    void setSortByTag(int column, int tagColumn);
    void sortByColumn(int column, Qt::SortOrder order);
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    // Selection, in source row numbers, ascending.
    std::vector<int> selectedRows() const;
    void setSelectedRows(const std::vector<int>& sourceRows);
    int currentSourceRow() const;

    int sourceRowAt(int shownRow) const;
    int shownRowOf(int sourceRow) const;

    // Opens one cell of a source row for editing in place; cellEdited follows when the user confirms the
    // text (Return or leaving the cell), nothing when Escape cancels. Only that cell is editable, only then.
    void editCell(int sourceRow, int column);

    // ListContent: all headings, and the rows in the order shown.
    int columnCount() const override { return static_cast<int>(headings_.size()); }
    QString heading(int column) const override { return headings_.value(column); }
    int rowCount() const override;
    QString cellText(int row, int column) const override;
    std::shared_ptr<const ListContent> frozen() const override { return frozenRows(); }
    // As frozen, with the cell tags too. Costs a copy of the shown order and what the source's frozen
    // copy costs; a source that makes none has each of its texts and tags copied.
    std::shared_ptr<const FrozenRows> frozenRows() const;
    // As frozenRows, with a frozen copy of the source made already (in parts, by its owner); it must hold
    // the rows the source holds now.
    std::shared_ptr<const FrozenRows> frozenRows(std::shared_ptr<const Source> frozenSource) const;

signals:
    void rowSelectionChanged();
    void rowDoubleClicked(int sourceRow);
    void rowEntered(int sourceRow);
    // An in-place edit of the cell ended with the text now in the source.
    void cellEdited(int sourceRow, int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void changeEvent(QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    class Model;

    std::vector<int> sortedOrder() const;
    // The order sortedOrder gives, between two source rows of the shown source.
    bool shownBefore(int rowA, int rowB) const;
    void restoreSelection(const std::vector<int>& sourceRows, int currentSourceRow);
    void onSortIndicatorChanged(int column, Qt::SortOrder order);
    void updateRowHeight();
    void showSortIndicator();
    void resetColumns();
    // Puts the given source rows, in their shown order, before the shown row (at the end for -1).
    void moveRows(const std::vector<int>& sourceRows, int beforeShownRow);
    template <typename Change> void resetRows(Change change);

    Model* model_ = nullptr; // owned by the view as its child
    std::function<bool(const QString&)> keyDown_;
    std::shared_ptr<Source> source_;
    std::vector<int> order_;     // shown row -> source row
    std::vector<int> shownRows_; // source row -> shown row
    QStringList headings_;
    int visibleColumns_ = -1;
    int fixedRowHeight_ = 0;
    std::map<int, Qt::Alignment> alignments_;
    std::map<int, Compare> columnCompares_;
    std::map<int, SortKey> sortKeys_;
    std::map<int, int> tagColumns_;
    Compare compare_;
    QList<int> widths_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    bool quietSelection_ = false;
    bool dragReorder_ = false;
    bool dragged_ = false; // the rows stand in an order the user dragged, not in the sort order
    int editRow_ = -1; // the source row and column open for editing in place
    int editColumn_ = -1;
    // Counts refills, so rows dragged from an earlier source are never dropped into a later one.
    quint64 generation_ = 0;

    friend class Model;
};
