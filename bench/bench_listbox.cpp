// The list box with a 200,000-row project list: filling it (model reset and one paint of an 800 x 600 view),
// sorting by a text column and by a tag column, and, for comparison, filling a QTableWidget with one item
// per cell.
#include "bench/benchmain.h"
#include "framework/listbox.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Has to match the number of Row entries built in ProjectSource, since rowCount() reports this
// constant and not the size of the vector.
constexpr int kRows = 200000;
constexpr int kColumns = 10;

// The first kColumns headings are the visible columns; the last three, from "ID" on, name columns
// the source can still answer for. The positions match the column numbers in cellText.
const QStringList kHeadings = {"Programm", "Datum",        "Startzeit", "Endzeit", "Profil",
                               "Details",  "Fenstertitel", "Benutzer",  "Zeit",    "Betrag",
                               "ID",       "Stundenlohn",  "Deleted?"};

// Raw values as the project window keeps them; texts are made when asked for.
class ProjectSource : public ListBox::Source {
public:
    ProjectSource()
    {
        rows_.reserve(kRows);
        // The start is taken in local time and cellText converts back to local time, so row 0
        // shows 08:00 in whatever time zone the machine runs.
        const qint64 start = QDateTime(QDate(2020, 1, 1), QTime(8, 0)).toSecsSinceEpoch();
        // Fixed multipliers scatter the values but give the same data on every run. Row i = 1 gets
        // 7919 * 60 = 475140 ticks and 104729 cents. The cents product needs 64 bits, as it passes
        // 20 billion at the last row; the ticks product peaks near 1.58 billion and still fits an
        // int. The app index stays within 0 to 6, which cellText relies on.
        for (int i = 0; i < kRows; ++i)
            rows_.push_back(Row{i + 1, start + i * 600LL, (i * 7919) % 36000 * 60LL, (i * 104729LL) % 500000,
                                i % 7, i % 13});
    }

    int rowCount() const override { return kRows; }

    QString cellText(int row, int column) const override
    {
        static const QStringList apps = {"Safari", "Mail",   "Microsoft Word", "Terminal",
                                         "Xcode",  "Finder", "Numbers"};
        static const QStringList titles = {"Angebot Müller GmbH.docx", "Posteingang – 3 ungelesen",
                                           "README.md", "bash — 80×24", "Projektplan 2026.numbers"};
        const Row& r = rows_[static_cast<size_t>(row)];
        // Picks up the default locale, so the texts follow what main sets.
        const QLocale locale;
        switch (column) {
        case 0:
            return apps[r.app];
        case 1:
            return locale.toString(QDateTime::fromSecsSinceEpoch(r.start).date(), QLocale::ShortFormat);
        case 2:
            return locale.toString(QDateTime::fromSecsSinceEpoch(r.start).time(), QLocale::ShortFormat);
        case 3:
            // Ticks are sixtieths of a second: 475140 / 60 puts the end 7919 seconds after the
            // start.
            return locale.toString(QDateTime::fromSecsSinceEpoch(r.start + r.ticks / 60).time(),
                                   QLocale::ShortFormat);
        case 4:
            return QStringLiteral("Standard");
        case 6:
            // Title numbers run from 0 to 12 over five texts, so 7 gives "README.md7". Sorting by
            // this column therefore meets only 13 different texts and very many ties.
            return titles[r.title % titles.size()] + QString::number(r.title);
        case 7:
            return QStringLiteral("anna");
        case 8:
            // Sixtieths of a second divided by 3600 are minutes: 475140 becomes "131.98", with a
            // point in any locale.
            return QString::number(r.ticks / 3600.0, 'f', 2);
        case 9:
            return locale.toString(r.cents / 100.0, 'f', 2) + QStringLiteral(" €");
        case 10:
            return QString::number(r.id);
        case 12:
            return QStringLiteral("U");
        default:
            return {};
        }
    }

    qint64 cellTag(int row, int column) const override
    {
        const Row& r = rows_[static_cast<size_t>(row)];
        // Raw numbers for ordering, because the formatted dates and amounts would not sort
        // correctly as text. Columns without a number give 0.
        return column == 1 ? r.start : column == 8 ? r.ticks : column == 9 ? r.cents : 0;
    }

    QString rowKey(int row) const override { return QString::number(rows_[static_cast<size_t>(row)].id); }

private:
    struct Row {
        qint64 id;
        qint64 start;
        qint64 ticks;
        qint64 cents;
        int app;
        int title;
    };
    std::vector<Row> rows_;
};

std::shared_ptr<ProjectSource> projectSource()
{
    // Built on first use and shared by the benchmarks; each fetches it before its loop, so
    // generating the rows is not timed.
    static const auto source = std::make_shared<ProjectSource>();
    return source;
}

std::unique_ptr<ListBox> projectList()
{
    auto list = std::make_unique<ListBox>();
    list->setHeadings(kHeadings);
    list->setVisibleColumnCount(kColumns);
    list->setColumnWidths({120, 80, 60, 60, 70, 70, 140, 70, 60, 70});
    list->setSortByTag(1, 1);
    list->setSortByTag(9, 9);
    list->resize(800, 600);
    return list;
}

void BM_ListBoxSetSource(benchmark::State& state)
{
    const auto list = projectList();
    // Set while the list is still empty, so the order is already chosen when the loop hands over
    // the rows.
    list->sortByColumn(1, Qt::DescendingOrder);
    const auto source = projectSource();
    for (auto _ : state) {
        list->setSource(source);
        // Grabbing renders the widget into a pixmap, which forces the paint without a shown
        // window.
        benchmark::DoNotOptimize(list->grab());
    }
}
BENCHMARK(BM_ListBoxSetSource)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListBoxSortText(benchmark::State& state)
{
    const auto list = projectList();
    list->setSource(projectSource());
    bool descending = false;
    for (auto _ : state) {
        // The direction flips each time, so no pass asks for the order the previous one left.
        list->sortByColumn(6, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        descending = !descending;
    }
}
BENCHMARK(BM_ListBoxSortText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListBoxSortTag(benchmark::State& state)
{
    const auto list = projectList();
    list->setSource(projectSource());
    bool descending = false;
    for (auto _ : state) {
        list->sortByColumn(9, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        descending = !descending;
    }
}
BENCHMARK(BM_ListBoxSortTag)->Unit(benchmark::kMillisecond)->UseRealTime();

// The naive way for comparison: every cell formatted up front into its own item.
void BM_TableWidgetFill(benchmark::State& state)
{
    const auto source = projectSource();
    for (auto _ : state) {
        // Created inside the loop, so freeing its two million items counts towards the time as
        // well.
        QTableWidget table(0, kColumns);
        table.resize(800, 600);
        table.setHorizontalHeaderLabels(kHeadings.mid(0, kColumns));
        // The rows must exist before setItem can place anything in them.
        table.setRowCount(kRows);
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column)
                table.setItem(row, column, new QTableWidgetItem(source->cellText(row, column)));
        }
        benchmark::DoNotOptimize(table.grab());
    }
}
BENCHMARK(BM_TableWidgetFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv, [] { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }, [] {});
}
