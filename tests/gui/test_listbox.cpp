// The list box over a source of raw rows: columns, lazy formatting, sorting, selection across refills and the
// content the exports read.
#include "framework/listbox.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <random>

namespace {

// Rows identified by ids; counts every text it formats and remembers the rows asked for.
class SpySource : public ListBox::Source {
public:
    explicit SpySource(std::vector<qint64> ids) : ids_(std::move(ids)) {}
    SpySource(int count, qint64 firstId = 0)
    {
        for (int i = 0; i < count; ++i)
            ids_.push_back(firstId + i);
    }

    int rowCount() const override { return static_cast<int>(ids_.size()); }
    QString cellText(int row, int column) const override
    {
        ++textCalls;
        maxRowAsked = std::max(maxRowAsked, row);
        return QStringLiteral("%1/%2").arg(ids_[static_cast<size_t>(row)]).arg(column);
    }
    qint64 cellTag(int row, int column) const override { return ids_[static_cast<size_t>(row)]; }
    QString rowKey(int row) const override { return QString::number(ids_[static_cast<size_t>(row)]); }

    qint64 id(int row) const { return ids_[static_cast<size_t>(row)]; }

    mutable int textCalls = 0;
    mutable int maxRowAsked = -1;

private:
    std::vector<qint64> ids_;
};

const QStringList kHeadings = {"Programm", "Datum",        "Startzeit", "Endzeit", "Profil",
                               "Details",  "Fenstertitel", "Benutzer",  "Zeit",    "Betrag",
                               "ID",       "Stundenlohn",  "Deleted?"};

class ListBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.setHeadings(kHeadings);
        list.setVisibleColumnCount(10);
        list.resize(800, 600);
    }

    std::vector<qint64> shownIds(const SpySource& source) const
    {
        std::vector<qint64> ids;
        for (int shown = 0; shown < list.rowCount(); ++shown)
            ids.push_back(source.id(list.sourceRowAt(shown)));
        return ids;
    }

    ListBox list;
};

TEST_F(ListBoxTest, ShowsVisibleColumnsAndKeepsHiddenOnesReadable)
{
    list.setColumnAlignment(1, Qt::AlignHCenter);
    list.setColumnAlignment(8, Qt::AlignRight);
    list.setColumnWidths({120, 80, 0, 0, 50, 60, 70, 80, 90, 100});
    list.setSource(std::make_shared<ListBox::VectorSource>(
        std::vector<QStringList>{{"Mail", "1.2.24", "", "", "", "", "", "", "", "", "42", "60,00", "U"}}));

    EXPECT_EQ(list.model()->columnCount(), 10);
    EXPECT_EQ(list.columnCount(), 13);
    EXPECT_EQ(list.heading(12), "Deleted?");
    EXPECT_EQ(list.model()->headerData(9, Qt::Horizontal).toString(), "Betrag");
    EXPECT_EQ(list.cellText(0, 10), "42");
    EXPECT_EQ(list.cellText(0, 12), "U");
    EXPECT_EQ(list.cellText(0, 13), "");
    EXPECT_EQ(list.cellText(1, 0), "");
    EXPECT_EQ(list.columnWidths(), (QList<int>{120, 80, 0, 0, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(list.font().pointSize(), 10);

    const auto alignment = [&](int column) {
        return Qt::Alignment(list.model()->index(0, column).data(Qt::TextAlignmentRole).toInt()) &
               Qt::AlignHorizontal_Mask;
    };
    EXPECT_EQ(alignment(0), Qt::AlignLeft);
    EXPECT_EQ(alignment(1), Qt::AlignHCenter);
    EXPECT_EQ(alignment(8), Qt::AlignRight);

    // Fewer visible columns later: the widths of the remaining ones survive.
    list.setVisibleColumnCount(3);
    EXPECT_EQ(list.model()->columnCount(), 3);
    EXPECT_EQ(list.columnWidths(), (QList<int>{120, 80, 0}));
    EXPECT_EQ(list.cellText(0, 11), "60,00");
}

TEST_F(ListBoxTest, FormatsOnlyTheCellsItPaints)
{
    auto source = std::make_shared<SpySource>(200000);
    list.setSortByTag(1, 1);
    list.sortByColumn(1, Qt::DescendingOrder);
    list.setSource(source);
    EXPECT_EQ(source->textCalls, 0) << "filling and sorting by tag format nothing";

    list.grab();
    const int rowsOnScreen = list.viewport()->height() / list.verticalHeader()->defaultSectionSize() + 1;
    EXPECT_GT(source->textCalls, 0);
    EXPECT_LE(source->textCalls, 2 * rowsOnScreen * 10);
    // Descending by id: the rows painted are the last ones of the source.
    EXPECT_EQ(list.sourceRowAt(0), 199999);

    source->textCalls = 0;
    list.resize(800, 900);
    list.grab();
    EXPECT_LE(source->textCalls, 2 * (900 / list.verticalHeader()->defaultSectionSize() + 1) * 10);
}

TEST_F(ListBoxTest, CompareUsesOnlyTheSignEvenNearTheIntegerLimits)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const std::vector<qint64> ids = {0, kMax, -1, kMin, 1, kMax - 1, kMin + 1, 4294967296LL, -4294967296LL};
    std::vector<qint64> ascending = ids;
    std::sort(ascending.begin(), ascending.end());
    const std::vector<qint64> descending(ascending.rbegin(), ascending.rend());

    auto source = std::make_shared<SpySource>(ids);
    // Answers with the extremes of int: a list that negated the result for descending order would turn
    // INT_MIN into INT_MIN and sort wrongly.
    const ListBox::Compare extremes = [&](int a, int b, int) {
        const qint64 x = source->id(a);
        const qint64 y = source->id(b);
        return x < y ? INT_MIN : (x > y ? INT_MAX : 0);
    };

    struct Case {
        const char* name;
        std::function<void()> configure;
    };
    const std::vector<Case> cases = {
        {"custom compare for the column", [&] { list.setColumnCompare(3, extremes); }},
        {"compare for every column", [&] { list.setCompare(extremes); }},
        {"cell tags", [&] { list.setSortByTag(3, 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.setColumnCompare(3, {});
        list.setCompare({});
        list.setSortByTag(3, -1);
        c.configure();
        list.setSource(source);
        list.sortByColumn(3, Qt::AscendingOrder);
        EXPECT_EQ(shownIds(*source), ascending);
        list.sortByColumn(3, Qt::DescendingOrder);
        EXPECT_EQ(shownIds(*source), descending);
        // The source's rows stay where they were.
        EXPECT_EQ(source->id(1), kMax);
    }
}

// Sources mostly come in the order shown or against it, with ties (entries of one second); a list that skips
// the sort for them must still show what a stable sort shows: ties in the source's order.
TEST_F(ListBoxTest, SourcesInOrderOrAgainstItShowTiesInTheSourcesOrder)
{
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Ids whose tens are the key: runs of equal keys, ascending, and in some rounds turned round.
        std::vector<qint64> ids;
        for (qint64 key = 1; key <= 1 + round % 7; ++key) {
            const int ties = 1 + int(random() % 4);
            for (int t = 0; t < ties; ++t)
                ids.push_back(key * 10 + t);
        }
        if (round % 2 == 1)
            std::reverse(ids.begin(), ids.end());
        if (round % 5 == 4)
            std::swap(ids.front(), ids.back()); // neither in order nor against it
        auto source = std::make_shared<SpySource>(ids);
        list.setColumnCompare(1, [&source](int a, int b, int) {
            const qint64 x = source->id(a) / 10;
            const qint64 y = source->id(b) / 10;
            return x < y ? -1 : (x > y ? 1 : 0);
        });
        list.setSource(source);
        for (const Qt::SortOrder direction : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            list.sortByColumn(1, direction);
            std::vector<qint64> expected = ids;
            std::stable_sort(expected.begin(), expected.end(), [direction](qint64 a, qint64 b) {
                return direction == Qt::AscendingOrder ? a / 10 < b / 10 : b / 10 < a / 10;
            });
            EXPECT_EQ(shownIds(*source), expected)
                << (direction == Qt::AscendingOrder ? "ascending" : "descending");
        }
    }
}

TEST_F(ListBoxTest, SortsTextsInTheLocalesOrderAndByClickingTheHeading)
{
    auto source = std::make_shared<ListBox::VectorSource>(
        std::vector<QStringList>{{"b"}, {"Äpfel"}, {"apfel"}, {"Zebra"}, {"Apfel"}, {"c"}});
    list.setHeadings({"Name", "Hidden"});
    list.setVisibleColumnCount(1);
    list.setSource(source);
    const auto shown = [&] {
        QStringList texts;
        for (int row = 0; row < list.rowCount(); ++row)
            texts << list.cellText(row, 0);
        return texts;
    };
    EXPECT_EQ(shown(), (QStringList{"b", "Äpfel", "apfel", "Zebra", "Apfel", "c"})) << "unsorted until asked";

    // Ties (case only) keep the source's order in both directions.
    list.sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(shown(), (QStringList{"apfel", "Apfel", "Äpfel", "b", "c", "Zebra"}));
    list.sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(shown(), (QStringList{"Zebra", "c", "b", "Äpfel", "apfel", "Apfel"}));

    // A click on the heading toggles the direction; a refill keeps the column and direction.
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QHeaderView* header = list.horizontalHeader();
    const QPoint onHeading(header->sectionViewportPosition(0) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onHeading);
    EXPECT_EQ(list.sortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(shown().front(), "apfel");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onHeading);
    EXPECT_EQ(list.sortOrder(), Qt::DescendingOrder);
    list.setSource(std::make_shared<ListBox::VectorSource>(std::vector<QStringList>{{"x"}, {"y"}}));
    EXPECT_EQ(shown(), (QStringList{"y", "x"}));
}

TEST_F(ListBoxTest, SelectionFollowsRowKeysAcrossRefillsAndSorts)
{
    auto first = std::make_shared<SpySource>(std::vector<qint64>{10, 20, 30, 40, 50});
    list.setSource(first);
    QSignalSpy changed(&list, &ListBox::rowSelectionChanged);
    list.setSelectedRows({1, 3});
    list.selectionModel()->setCurrentIndex(list.model()->index(list.shownRowOf(3), 0),
                                           QItemSelectionModel::NoUpdate);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{1, 3}));

    // Sorting moves the rows on screen but not the selection.
    list.setSortByTag(0, 0);
    list.sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(list.currentSourceRow(), 3);

    // 20 is gone; 40 stays selected and current at its new place.
    changed.clear();
    auto second = std::make_shared<SpySource>(std::vector<qint64>{60, 40, 10, 50});
    list.setSource(second);
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{1}));
    EXPECT_EQ(list.currentSourceRow(), 1);
    EXPECT_EQ(changed.count(), 1);

    // Nothing kept: the selection is empty and the change is still reported once.
    changed.clear();
    list.setSource(std::make_shared<SpySource>(std::vector<qint64>{70, 80}));
    EXPECT_TRUE(list.selectedRows().empty());
    EXPECT_EQ(changed.count(), 1);
    list.clear();
    EXPECT_EQ(list.rowCount(), 0);
}

TEST_F(ListBoxTest, SelectAllAndRowSignals)
{
    auto source = std::make_shared<SpySource>(200000);
    list.setSource(source);
    list.selectAll();
    const std::vector<int> all = list.selectedRows();
    ASSERT_EQ(all.size(), 200000u);
    EXPECT_EQ(all.back(), 199999);

    // A refill of the same rows keeps them all selected.
    list.setSource(std::make_shared<SpySource>(200000));
    EXPECT_EQ(list.selectedRows().size(), 200000u);

    list.setSortByTag(0, 0);
    list.sortByColumn(0, Qt::DescendingOrder);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QSignalSpy entered(&list, &ListBox::rowEntered);
    QSignalSpy doubleClicked(&list, &ListBox::rowDoubleClicked);
    list.setCurrentIndex(list.model()->index(2, 0));
    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_EQ(entered.count(), 1);
    EXPECT_EQ(entered.front().front().toInt(), 199997);
    const QRect cell = list.visualRect(list.model()->index(1, 0));
    // The view answers a double click only on the cell that took the press before it.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(doubleClicked.count(), 1);
    EXPECT_EQ(doubleClicked.front().front().toInt(), 199998);
}

TEST_F(ListBoxTest, ContentIsTheListAsShown)
{
    auto source = std::make_shared<ListBox::VectorSource>();
    source->addRow({"Mail", "", "", "", "", "", "", "", "", "9,00", "1", "", "U"});
    source->addRow({"Xcode", "", "", "", "", "", "", "", "", "10,00", "2", "", "D"});
    source->addRow({"Finder", "", "", "", "", "", "", "", "", "", "", "", ""});
    source->setCellTag(0, 9, 900);
    source->setCellTag(1, 9, 1000);
    list.setSortByTag(9, 9);
    list.sortByColumn(9, Qt::DescendingOrder);
    list.setSource(source);

    const ListContent& content = list;
    ASSERT_EQ(content.rowCount(), 3);
    ASSERT_EQ(content.columnCount(), 13);
    EXPECT_EQ(content.heading(10), "ID");
    const QStringList expected[] = {{"Xcode", "2", "D"}, {"Mail", "1", "U"}, {"Finder", "", ""}};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(content.cellText(row, 0), expected[row][0]);
        EXPECT_EQ(content.cellText(row, 10), expected[row][1]);
        EXPECT_EQ(content.cellText(row, 12), expected[row][2]);
    }
}

// A source whose rows change in place, as the project window's kept rows do at a booking; it freezes a copy
// of itself.
class InPlaceSource : public ListBox::Source {
public:
    explicit InPlaceSource(QStringList names) : names(std::move(names)) {}
    int rowCount() const override { return int(names.size()); }
    QString cellText(int row, int column) const override
    {
        return column == 0 ? names.value(row) : QStringLiteral("%1/%2").arg(row).arg(column);
    }
    qint64 cellTag(int row, int column) const override { return 100 * row + column; }
    std::shared_ptr<const Source> frozen() const override { return std::make_shared<InPlaceSource>(*this); }
    QStringList names;
};

// What a print or an export reads while the list goes on: the rows, texts, tags and order of the moment it
// froze them, whether the source makes its own copy or the list copies every cell.
TEST_F(ListBoxTest, FrozenRowsKeepTheirMomentWhileTheListChanges)
{
    for (const bool ownCopy : {false, true}) {
        SCOPED_TRACE(ownCopy);
        std::shared_ptr<ListBox::Source> source;
        std::function<void()> changeInPlace;
        if (ownCopy) {
            auto rows = std::make_shared<InPlaceSource>(QStringList{"b", "c", "a"});
            changeInPlace = [rows] { rows->names[0] = "z"; };
            source = rows;
        } else {
            auto rows = std::make_shared<ListBox::VectorSource>();
            for (int r = 0; r < 3; ++r) {
                rows->addRow({QStringList{"b", "c", "a"}[r], QStringLiteral("%1/1").arg(r)});
                rows->setCellTag(r, 1, 100 * r + 1);
            }
            changeInPlace = [rows] {
                rows->setCellText(0, 0, "z");
                rows->setCellTag(0, 1, -1);
            };
            source = rows;
        }
        list.sortByColumn(0, Qt::AscendingOrder);
        list.setSource(source);
        const std::shared_ptr<const ListBox::FrozenRows> frozen = list.frozenRows();

        changeInPlace();
        list.sortByColumn(0, Qt::DescendingOrder);
        ASSERT_EQ(list.cellText(0, 0), "z");
        list.setSource(std::make_shared<ListBox::VectorSource>(std::vector<QStringList>{{"anders"}}));

        ASSERT_EQ(frozen->rowCount(), 3);
        EXPECT_EQ(frozen->columnCount(), 13);
        EXPECT_EQ(frozen->heading(12), "Deleted?");
        // Shown ascending: a (source row 2), b (0), c (1).
        const int sourceRows[] = {2, 0, 1};
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(frozen->cellText(row, 0), QStringList({"a", "b", "c"})[row]);
            EXPECT_EQ(frozen->cellText(row, 1), QStringLiteral("%1/1").arg(sourceRows[row]));
            EXPECT_EQ(frozen->cellTag(row, 1), 100 * sourceRows[row] + 1);
        }
        EXPECT_EQ(frozen->cellText(3, 0), QString());
        EXPECT_EQ(frozen->cellText(0, 13), QString());
        EXPECT_EQ(frozen->cellTag(-1, 1), 0);
        // Frozen once is frozen for good: no second copy.
        EXPECT_EQ(frozen->frozen().get(), frozen.get());
    }
}

TEST_F(ListBoxTest, CellStylesReachThePainter)
{
    auto source =
        std::make_shared<ListBox::VectorSource>(std::vector<QStringList>{{"<b>fett</b>"}, {"plain"}});
    source->setCellStyle(0, 0, {true, true, Qt::red, Qt::yellow});
    list.setSource(source);
    const QModelIndex styled = list.model()->index(0, 0);
    EXPECT_TRUE(styled.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_TRUE(styled.data(Qt::FontRole).value<QFont>().italic());
    EXPECT_EQ(styled.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(styled.data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::yellow));
    EXPECT_FALSE(list.model()->index(1, 0).data(Qt::FontRole).isValid());
    EXPECT_EQ(styled.data(Qt::DisplayRole).toString(), "<b>fett</b>");
}

// Rows of a key (may be empty), a tag and a text.
struct PlainRow {
    QString key;
    qint64 tag;
    QString text;
    bool operator==(const PlainRow&) const = default;
};

class PlainSource : public ListBox::Source {
public:
    explicit PlainSource(std::vector<PlainRow> rows) : rows(std::move(rows)) {}
    int rowCount() const override { return static_cast<int>(rows.size()); }
    QString cellText(int row, int) const override { return rows[static_cast<size_t>(row)].text; }
    qint64 cellTag(int row, int) const override { return rows[static_cast<size_t>(row)].tag; }
    QString rowKey(int row) const override { return rows[static_cast<size_t>(row)].key; }
    std::vector<PlainRow> rows;
};

// A change of a few rows placed into the shown order leaves the list as a refill with the whole new source
// would: the same order for every way of sorting, the same selection and current row.
TEST(ListBoxUpdate, PlacingChangedRowsEqualsARefill)
{
    quint64 state = 4711;
    const auto below = [&state](int n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<quint64>(n));
    };
    int nextKey = 0;
    const auto someRow = [&] {
        // Few distinct tags and texts, so ties are common; a fifth of the rows have no key (a summed group).
        return PlainRow{below(5) == 0 ? QString() : QString::number(nextKey++), below(6),
                        QStringList{"b", "A", "a", "ä", "c"}[below(5)]};
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        ListBox a, b;
        for (ListBox* l : {&a, &b}) {
            l->setHeadings({"x", "y"});
            l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
        std::vector<PlainRow> rows;
        for (int i = below(40); i > 0; --i)
            rows.push_back(someRow());
        auto before = std::make_shared<PlainSource>(rows);
        const int mode = below(4); // a compare, the tags, the texts, no sort at all
        const Qt::SortOrder order = below(2) ? Qt::AscendingOrder : Qt::DescendingOrder;
        for (ListBox* l : {&a, &b}) {
            auto* owner = l;
            if (mode == 0)
                l->setCompare([owner](int x, int y, int) {
                    const auto& src = static_cast<const PlainSource&>(*owner->source());
                    return int(src.rows[size_t(x)].tag) - int(src.rows[size_t(y)].tag);
                });
            else if (mode == 1)
                l->setSortByTag(0, 0);
            if (mode != 3)
                l->sortByColumn(0, order);
            l->setSource(before);
        }

        std::vector<int> selected;
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
            if (below(4) == 0)
                selected.push_back(r);
        a.setSelectedRows(selected);
        b.setSelectedRows(selected);

        // Replace one stretch by other rows: some kept as they were, some changed, some new.
        const int first = rows.empty() ? 0 : below(static_cast<int>(rows.size()) + 1);
        const int oldEnd = first + below(static_cast<int>(rows.size()) - first + 1);
        std::vector<PlainRow> stretch;
        // Now and then more rows than are worth placing one by one: sorted anew, selection carried.
        for (int i = below(12) == 0 ? 70 : below(4); i > 0; --i) {
            PlainRow row = someRow();
            if (below(2) == 0 && first < oldEnd)
                row.key = rows[static_cast<size_t>(first + below(oldEnd - first))].key; // a changed row
            stretch.push_back(row);
        }
        std::vector<PlainRow> after(rows.begin(), rows.begin() + first);
        after.insert(after.end(), stretch.begin(), stretch.end());
        after.insert(after.end(), rows.begin() + oldEnd, rows.end());
        // Keys stay unique, as row ids are.
        QSet<QString> seen;
        for (PlainRow& row : after) {
            if (!row.key.isEmpty() && seen.contains(row.key))
                row.key.clear();
            seen.insert(row.key);
        }
        auto next = std::make_shared<PlainSource>(after);
        const int currentBefore = a.currentSourceRow();
        ASSERT_EQ(currentBefore, b.currentSourceRow());
        QSignalSpy spyA(&a, &ListBox::rowSelectionChanged);
        QSignalSpy spyB(&b, &ListBox::rowSelectionChanged);
        a.updateSource(next, first, oldEnd, first + static_cast<int>(stretch.size()),
                       [&before](int row) { return before->rowKey(row); });
        b.setSource(next);

        std::vector<int> shownA, shownB;
        for (int r = 0; r < a.rowCount(); ++r)
            shownA.push_back(a.sourceRowAt(r));
        for (int r = 0; r < b.rowCount(); ++r)
            shownB.push_back(b.sourceRowAt(r));
        ASSERT_EQ(shownA, shownB) << "mode " << mode;
        ASSERT_EQ(a.selectedRows(), b.selectedRows());
        ASSERT_EQ(a.currentSourceRow(), b.currentSourceRow())
            << "mode " << mode << " first " << first << " oldEnd " << oldEnd << " stretch " << stretch.size()
            << " rows " << rows.size() << " selected " << selected.size() << " current before "
            << currentBefore;
        ASSERT_EQ(spyA.count(), spyB.count());
        for (int r = 0; r < a.rowCount(); ++r)
            ASSERT_EQ(a.shownRowOf(a.sourceRowAt(r)), r);
    }
}

} // namespace
