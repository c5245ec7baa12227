// The exports of the project window's list as users make them: the 200,000-entry project of the standard
// database (KALUPTER_BENCH_DB, as run-bench.sh generates it; else a smaller one made on the spot) shown in
// the window in the normal view (a row per entry) and the summed view, exported through the window's menu
// handlers as UTF-8 text and as HTML, each written to a file. The window titles are read with the first
// export after a read of the project (first_ms); later exports find them kept.
// The reference: the sqlite3 shell writing the same rows as tab-separated text into a file, process start
// included, on the same file, run once beside each export (xShellSQL: the median of the ratios of the
// exports after the first to the shell's run beside them). held_ms: the longest the event loop was held during an export.
#include "bench/benchmain.h"
#include "bench/gendb.h"
#include "benchsupport.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "core/util.h"
#include "framework/dialogs.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "projectwindow/docwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

// Answers every save dialog with one path; nothing else is asked during an export that succeeds.
class FixedPathDialogs : public Dialogs {
public:
    explicit FixedPathDialogs(QString path) : path_(std::move(path)) {}
    void messageBox(const QString& text) override { qWarning("message box: %s", qPrintable(text)); }
    Button ask(const Question&) override { return Button::Cancel; }
    QString chooseFile(const QString&, const QList<FileFilter>&) override { return {}; }
    QString chooseFolder(const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QList<FileFilter>&) override { return path_; }

private:
    QString path_;
};

struct BenchData {
    QTemporaryDir temp;
    QString file;
    App app;

    BenchData()
    {
        installQuietSeams();
        app.pref = std::make_unique<pref>();
        file = benchDatabase(temp, QStringLiteral("bench.db"), /*copy=*/true);
        DBUtil::myDatabase = openBenchDatabase(file);
    }
};

BenchData& data()
{
    static BenchData instance;
    return instance;
}

// The rows of the big project as tab-separated text, written by the sqlite3 shell into a file: one run.
double shellMillis(const QString& target)
{
    return sqliteShellMillis(
        {QStringLiteral("-tabs"), data().file,
         QStringLiteral(
             "SELECT AppName, Date, Time, Time, Profil, Deleted, Document, UserName, Dauer, Lohn + "
             "Spesen FROM Zeit WHERE ProjektID = %1;")
             .arg(kBigProjectId)},
        1, target);
}

// range(0): 0 normal, 1 summed view; range(1): 0 UTF-8 text, 1 HTML.
void BM_ExportProjectList(benchmark::State& state)
{
    const bool summed = state.range(0) == 1;
    const bool html = state.range(1) == 1;
    QTemporaryDir dir;
    const QString path = dir.filePath(html ? "export.html" : "export.txt");
    Dialogs::install(std::make_unique<FixedPathDialogs>(path));
    auto* window = Implicit<DocWindow>();
    window->show();
    DBUtil::CurrentProjectID = QString::number(kBigProjectId);
    window->CheckSumme()->setChecked(summed);
    readListToEnd(window);
    std::vector<double> times;
    std::vector<double> shell;
    std::vector<double> ratios;
    double held = 0;
    HeldWatch watch;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        watch.start();
        if (html)
            window->_ExportAlsHTMLDatei_Action();
        else
            window->_ExportAlsTextdateiinUTF8_Action();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        held = std::max(held, watch.finish());
        // The shell right after each export, so that both meet the same load of a shared machine.
        state.PauseTiming();
        shell.push_back(shellMillis(dir.filePath("shell.txt")));
        if (times.size() > 1 && shell.back() > 0)
            ratios.push_back(times.back() / shell.back());
        state.ResumeTiming();
    }
    state.counters["rows"] = window->Liste()->rowCount();
    state.counters["bytes"] = double(QFile(path).size());
    state.counters["first_ms"] = times.empty() ? 0 : times.front();
    // The exports after the first, which find the titles read.
    const std::vector<double> later(times.begin() + std::min<qint64>(1, qint64(times.size())), times.end());
    state.counters["median_ms"] = medianOf(later.empty() ? times : later);
    // The longest the event loop was held in any of the exports, the first one's read of the titles included.
    state.counters["held_ms"] = held;
    // The shell's median, and the median of the ratios of each later export to the shell run beside it.
    state.counters["shell_ms"] = medianOf(shell);
    if (!ratios.empty())
        state.counters["xShellSQL"] = medianOf(ratios);
    delete window;
    DBUtil::CurrentProjectID.clear();
    Dialogs::install(nullptr);
    installQuietSeams();
}
BENCHMARK(BM_ExportProjectList)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"summed", "html"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(7);

void BM_Html(benchmark::State& state)
{
    const QString plain = QStringLiteral("Angebot Müller GmbH.docx");
    const QString escaped = QStringLiteral("Angebot <Müller & Söhne>.docx");
    for (auto _ : state) {
        benchmark::DoNotOptimize(Util::html(plain));
        benchmark::DoNotOptimize(Util::html(escaped));
    }
}
BENCHMARK(BM_Html);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv,
        [] {
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            data();
        },
        [] { DBUtil::myDatabase.reset(); });
}
