// Deleting 10,000 selected entries of the 200,000-entry project in the standard database (a copy of
// KALUPTER_BENCH_DB, as run-bench.sh generates it, or a smaller one generated on the spot): the project
// window's command from the selection to the written rows (the confirmation answered at once), the bulk
// write alone, and one autocommit statement per row, the path the bulk write replaces. Every iteration
// restores the rows afterwards, outside the timing.
#include "bench/benchmain.h"
#include "bench/gendb.h"
#include "benchsupport.h"
#include "core/dbutil.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"
#include "projectwindow/entrywrites.h"
#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {
constexpr int kSelected = 10'000;

// Confirms every question at once; a message would mean a failed write.
class ConfirmingDialogs : public Dialogs {
public:
    void messageBox(const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    Button ask(const Question&) override { return Button::Action; }
    QString chooseFile(const QString&, const QList<FileFilter>&) override { return {}; }
    QString chooseFolder(const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QList<FileFilter>&) override { return {}; }
};

struct BenchData {
    QTemporaryDir temp;
    DocWindow* window = nullptr;
    QStringList ids; // the selected rows' id cells, newest first

    BenchData()
    {
        installQuietSeams();
        Dialogs::install(std::make_unique<ConfirmingDialogs>());
        DBUtil::myDatabase =
            openBenchDatabase(benchDatabase(temp, QStringLiteral("delete.db"), /*copy=*/true));
        // Nothing deleted to start with, so every iteration changes all of its rows.
        DBUtil::myDatabase->execute(
            QStringLiteral("UPDATE Zeit SET Deleted = 0 WHERE ProjektID = %1").arg(kBigProjectId));
        // No budget, so the list refresh raises no budget warning.
        DBUtil::myDatabase->execute(
            QStringLiteral("UPDATE Projekt SET Budget = 0 WHERE ROWID = %1").arg(kBigProjectId));
        DBUtil::CurrentProjectID = QString::number(kBigProjectId);

        // The normal view of the big project, its newest 10,000 rows selected as one block.
        window = Implicit<DocWindow>();
        window->CheckSumme()->setChecked(false);
        window->show();
        readListToEnd(window);
        ListBox* list = window->Liste();
        std::vector<int> rows;
        for (int shown = 0; shown < kSelected && shown < list->rowCount(); ++shown)
            rows.push_back(list->sourceRowAt(shown));
        list->setSelectedRows(rows);
        for (int shown = 0; shown < int(rows.size()); ++shown)
            ids << list->cellText(shown, EntryColumn::ID);
        std::fprintf(stderr, "%d rows shown, %lld selected\n", list->rowCount(),
                     static_cast<long long>(ids.size()));
    }
};

BenchData& data()
{
    static BenchData instance;
    return instance;
}

qint64 deletedCount()
{
    const auto rs = DBUtil::myDatabase->select(
        QStringLiteral("SELECT count(*) FROM Zeit WHERE ProjektID = %1 AND Deleted").arg(kBigProjectId));
    return rs && !rs->eof() ? rs->int64(0) : -1;
}

// Undoes an iteration and checks that it deleted every selected row.
void restore(benchmark::State& state)
{
    state.PauseTiming();
    if (deletedCount() != data().ids.size())
        state.SkipWithError("not every selected row was deleted");
    setEntriesDeleted(*DBUtil::myDatabase, data().ids, false);
    state.ResumeTiming();
}

void BM_DoDeleteInWindow(benchmark::State& state)
{
    data();
    for (auto _ : state) {
        data().window->DoDelete();
        restore(state);
    }
    state.counters["rows"] = double(data().ids.size());
}
BENCHMARK(BM_DoDeleteInWindow)->Unit(benchmark::kMillisecond);

void BM_BulkWrite(benchmark::State& state)
{
    data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(setEntriesDeleted(*DBUtil::myDatabase, data().ids, true));
        restore(state);
    }
    state.counters["rows"] = double(data().ids.size());
}
BENCHMARK(BM_BulkWrite)->Unit(benchmark::kMillisecond);

// Each statement commits on its own: one journal write and sync per row.
void BM_RowByRowAutocommit(benchmark::State& state)
{
    data();
    for (auto _ : state) {
        for (const QString& id : data().ids)
            DBUtil::MySQLExecute(*DBUtil::myDatabase,
                                 QStringLiteral("UPDATE Zeit SET Deleted=1 WHERE ROWID=") +
                                     QString::number(id.toLongLong()));
        restore(state);
    }
    state.counters["rows"] = double(data().ids.size());
}
BENCHMARK(BM_RowByRowAutocommit)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv, [] { data(); },
        [] {
            delete data().window;
            DBUtil::myDatabase.reset();
        });
}
