// Moving rows of the list box by dragging them within the list: where they land, what stays selected, that a
// later sort or refill orders the rows as before, and that no drop from elsewhere or from an earlier refill
// is taken. The offscreen platform runs no drag, so the drop goes through the model as the view hands it on.
#include "framework/listbox.h"

#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Rows named by ids; the tag of every column is the id, so a sort by tag shows 0, 1, 2, ...
std::shared_ptr<ListBox::VectorSource> rowsOf(std::vector<int> ids)
{
    auto source = std::make_shared<ListBox::VectorSource>();
    for (const int id : ids) {
        source->addRow({QStringLiteral("Zeile %1").arg(id), QString::number(id)});
        source->setCellTag(source->rowCount() - 1, 1, id);
    }
    source->setKeyColumn(1);
    return source;
}

std::vector<int> range(int count)
{
    std::vector<int> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(i);
    return ids;
}

class ListBoxDragTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.setHeadings({"Programm", "ID"});
        list.setSortByTag(1, 1);
        list.sortByColumn(1, Qt::AscendingOrder);
        list.setEnableDragReorder(true);
        list.resize(400, 400);
        list.setSource(rowsOf(range(10)));
    }

    // The ids in the order the list shows them, as the exports read it.
    std::vector<int> shownIds() const
    {
        std::vector<int> ids;
        for (int row = 0; row < list.rowCount(); ++row)
            ids.push_back(list.cellText(row, 1).toInt());
        return ids;
    }
    std::vector<int> selectedIds() const
    {
        std::vector<int> ids;
        for (const int row : list.selectedRows())
            ids.push_back(list.source()->cellText(row, 1).toInt());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    void selectShown(const std::vector<int>& shownRows)
    {
        std::vector<int> rows;
        for (const int shown : shownRows)
            rows.push_back(list.sourceRowAt(shown));
        list.setSelectedRows(rows);
    }
    // What the view hands the model when the selection is dragged.
    std::unique_ptr<QMimeData> dragSelection() const
    {
        return std::unique_ptr<QMimeData>(list.model()->mimeData(list.selectionModel()->selectedIndexes()));
    }
    bool drop(const QMimeData* data, int beforeRow, Qt::DropAction action = Qt::MoveAction)
    {
        return list.model()->dropMimeData(data, action, beforeRow, 0, QModelIndex());
    }

    ListBox list;
};

TEST_F(ListBoxDragTest, TheDraggedRowsLandTogetherBeforeTheDropRowAndStaySelected)
{
    struct Case {
        const char* what;
        std::vector<int> selected; // shown rows
        int before;                // the shown row the drop lands before; -1 below the last row
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"two rows apart, down", {1, 3}, 6, {0, 2, 4, 5, 1, 3, 6, 7, 8, 9}},
        {"one row to the top", {5}, 0, {5, 0, 1, 2, 3, 4, 6, 7, 8, 9}},
        {"the first rows below the last", {0, 1}, -1, {2, 3, 4, 5, 6, 7, 8, 9, 0, 1}},
        {"the last row up one", {9}, 8, {0, 1, 2, 3, 4, 5, 6, 7, 9, 8}},
        {"rows apart, up, in their shown order", {7, 2, 8}, 1, {0, 2, 7, 8, 1, 3, 4, 5, 6, 9}},
        {"onto its own place", {2, 3}, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.setSource(rowsOf(range(10)));
        selectShown(c.selected);
        const std::vector<int> moved = selectedIds();
        const int current = list.currentSourceRow();
        const auto data = dragSelection();
        ASSERT_TRUE(list.model()->canDropMimeData(data.get(), Qt::MoveAction, c.before, 0, {}));
        QSignalSpy selection(&list, &ListBox::rowSelectionChanged);
        ASSERT_TRUE(drop(data.get(), c.before));
        EXPECT_EQ(shownIds(), c.expected);
        EXPECT_EQ(selectedIds(), moved) << "the moved rows stay selected";
        EXPECT_EQ(selection.count(), 0) << "the selection itself did not change";
        // The view's selection and current row point at the moved rows in their new places.
        for (const int row : list.selectedRows())
            EXPECT_TRUE(list.selectionModel()->isRowSelected(list.shownRowOf(row), {}));
        EXPECT_EQ(list.currentIndex().row(), list.shownRowOf(current));
    }
}

TEST_F(ListBoxDragTest, ASortOrARefillAfterADragOrdersTheRowsAsBefore)
{
    selectShown({0});
    ASSERT_TRUE(drop(dragSelection().get(), -1));
    ASSERT_EQ(shownIds().back(), 0);

    // A refill sorts by the list's sort column, and the selection follows its row by key.
    list.setSource(rowsOf({9, 3, 0, 5, 1, 2, 4, 6, 8, 7}));
    EXPECT_EQ(shownIds(), range(10));
    EXPECT_EQ(selectedIds(), std::vector<int>{0});

    selectShown({4, 5});
    ASSERT_TRUE(drop(dragSelection().get(), 0));
    ASSERT_EQ(shownIds().front(), 4);
    list.sortByColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(shownIds(), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(selectedIds(), (std::vector<int>{4, 5}));
}

TEST_F(ListBoxDragTest, RowsOnlyMoveWithinTheListAndItsCurrentRows)
{
    selectShown({2});
    const auto data = dragSelection();
    // Nothing another program could take: no text, no file names, only the list's own type.
    EXPECT_FALSE(data->hasText());
    EXPECT_FALSE(data->hasUrls());
    EXPECT_EQ(list.model()->mimeTypes(), data->formats());
    EXPECT_EQ(list.dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_TRUE(list.model()->flags(list.model()->index(2, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(list.model()->flags(list.model()->index(2, 0)) & Qt::ItemIsDropEnabled)
        << "a drop lands between rows, never onto one";

    struct Case {
        const char* what;
        std::function<bool()> drop;
    };
    ListBox other;
    other.setHeadings({"Programm", "ID"});
    other.setEnableDragReorder(true);
    other.setSource(rowsOf(range(10)));
    QMimeData foreign;
    foreign.setData(list.model()->mimeTypes().front(), QByteArray("\x01\x02", 2));
    QMimeData text;
    text.setText(QStringLiteral("2"));
    const std::vector<Case> refused = {
        {"as a copy", [&] { return drop(data.get(), 0, Qt::CopyAction); }},
        {"into another list",
         [&] { return other.model()->dropMimeData(data.get(), Qt::MoveAction, 0, 0, {}); }},
        {"broken data", [&] { return drop(&foreign, 0); }},
        {"text from elsewhere", [&] { return drop(&text, 0); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.drop());
        EXPECT_EQ(shownIds(), range(10));
    }

    // A refresh while the rows are being dragged: they are rows of the old source, whose numbers may mean
    // other rows now.
    list.setSource(rowsOf({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_FALSE(list.model()->canDropMimeData(data.get(), Qt::MoveAction, 0, 0, {}));
    EXPECT_FALSE(drop(data.get(), 0));
    EXPECT_EQ(shownIds().front(), 10);

    // Switched off: the rows cannot be picked up.
    list.setEnableDragReorder(false);
    selectShown({2});
    EXPECT_EQ(list.dragDropMode(), QAbstractItemView::NoDragDrop);
    EXPECT_FALSE(list.model()->flags(list.model()->index(2, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(drop(dragSelection().get(), 0));
}

} // namespace
