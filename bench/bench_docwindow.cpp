// The whole refresh of the project window, as the deferred refresh runs it (DocWindow::UpdateListTimed with
// the window shown on the offscreen platform): the query, the rows of the view, the sums, the sort, the model
// reset, the sum labels and the budget display, then the paint of the rows on screen. On the standard
// database (KALUPTER_BENCH_DB, as run-bench.sh generates it; else a smaller one made on the spot), opened as
// the program opens it (its indexes made), for the 200,000-entry project in both views and for a project of
// about 500 entries.
//
// Beside it:
//  - BM_NaiveRefresh: the same rows put into a QTableWidget with one item per cell, and the three sums of the
//    labels and the budget each read with a statement of its own;
//  - every full read reports xShellSQL: its median with the paint over the median of the sqlite3 shell
//    running the window's own SELECT on the same file as the window reads it (after the program's
//    migration, so with its indexes), process start included; for the big project the shell runs once
//    beside each read, so that both meet the same load of a shared machine.
// A full read goes on in steps with the events handled between them; its time runs from the request to the
// paint of the new rows, and longest_hold_ms is the longest the event loop was kept from running.
// Budgets (median, with the paint): 250 ms and 0.5 x the shell for the big project in each view, 20 ms for
// the small one; a refresh over budget says so in its counter over_budget.
//
// BM_OpenProjectWhileHeld: opening a project while another program holds the database; budget 300 ms.
// BM_ActionWhileHeld: the same for the options dialog's OK, the switcher's removal of a project, a project
// added to a set, a membership removed from a set, a statement in the SQL console, and the windows that only
// read as they open: the list of all projects, a set, the switcher and the profiles; budget 300 ms each.
//
// BM_OpenMillionProject: opening that project as the switcher opens it, on the file of 2,000,000 entries:
// its check for missing profiles reads the time of every project. Budget: the check never holds the event
// loop longer than 100 ms; its time beside the sqlite3 shell running the check's statement on the same file.
//
// BM_MillionRowRead: the full read of a project of 1,000,000 entries (KALUPTER_BENCH_DB_MILLION, as
// run-bench.sh generates it; else generated on the spot: 2,000,000 entries, half of them in project 1),
// budget: the event loop never held longer than 250 ms, beside the shell as above.
//
// The refreshes of every day: BM_BookingRefresh books a slice (the tracking's INSERT) and runs the refresh
// with its repaint, as the GUI thread does at each switch of application, with the window shown and hidden
// (autohide on, another application in front; the budget line is then all the refresh shows); budget 10 ms
// at the median either way. BM_HiddenBookingOldWay is the reference for the hidden case: the INSERT and the
// budget line from a sum over the project, as the refresh of a hidden window did. BM_ActivationRefresh
// refreshes with nothing changed (budget 1 ms). The booking reports its first run after the window's full
// read and its slowest one beside the median. Every benchmark reports the process's peak resident memory
// (peak_rss_mb; budget 250 MB).
#include "bench/benchmain.h"
#include "bench/gendb.h"
#include "benchsupport.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "core/util.h"
#include "framework/database.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "preferences/sqlconsole.h"
#include "profiles/profileditorwindow.h"
#include "projectsets/alleprojektefenster.h"
#include "projectsets/setwindow.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"
#include "projectwindow/latenessprobe.h"
#include "projectwindow/optionenwindow.h"
#include "tracking/projektewindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct BenchData {
    QTemporaryDir temp;
    QString generated; // the file as the generator left it
    QString file;      // the copy the program opens
    App app;
    qint64 smallProject = 0;

    BenchData()
    {
        installQuietSeams();
        app.pref = std::make_unique<pref>();
        generated = benchDatabase(temp, QStringLiteral("generated.db"), /*copy=*/false);
        // A copy: the budget display may set the project's warning flag, and opening it adds the indexes.
        file = temp.filePath(QStringLiteral("bench.db"));
        if (!QFile::copy(generated, file)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(generated));
            std::exit(1);
        }
        auto db = openBenchDatabase(file);
        smallProject = projectNearSize(*db, 500).first;
        DBUtil::myDatabase = std::move(db);
    }
};

BenchData& data()
{
    static BenchData instance;
    return instance;
}

qint64 projectOf(int which)
{
    return which == 0 ? kBigProjectId : data().smallProject;
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

double median(std::vector<double> times)
{
    return medianOf(std::move(times));
}

// The window's own SELECT as the sqlite3 shell runs it on the file the window reads: the median of `runs`.
double shellMillis(qint64 project, const QString& file, int runs)
{
    const QString sql =
        QStringLiteral("SELECT ROWID, Stundenlohn, UserName, SortDate, Profil, AppName, Date, Time, Ignore, "
                       "Pause, Deleted, Dauer, Lohn, Spesen FROM Zeit WHERE ProjektID = %1;")
            .arg(project);
    return sqliteShellMillis({file, sql}, runs);
}

double shellMedian(qint64 project, const QString& file = data().file)
{
    static std::map<std::pair<QString, qint64>, double> cache;
    const auto key = std::make_pair(file, project);
    if (const auto it = cache.find(key); it != cache.end())
        return it->second;
    return cache[key] = shellMillis(project, file, 7);
}

struct ReadTimes {
    double total = 0;          // from the request to the paint of the new rows, ms
    double longestHold = 0;    // the longest the event loop was kept from running, its waits for a processor
                               // left out, ms (the lateness probe's figure)
    double longestHoldRaw = 0; // the same with those waits, ms
};

// Asks for the refresh as the window's timer does and runs the event loop until the list has its new rows,
// then paints them. Two lateness probes tick meanwhile, as the program's own does when a test asks for it.
ReadTimes refreshToEnd(DocWindow* window)
{
    bool done = false;
    const QMetaObject::Connection connection =
        QObject::connect(window, &DocWindow::listRefreshed, [&done] { done = true; });
    LatenessProbe probe([](const QString&) {}, 5);
    LatenessProbe raw([](const QString&) {}, 5, nullptr, [] { return std::optional<qint64>(); });
    ReadTimes times;
    QElapsedTimer total;
    total.start();
    window->UpdateListTimed();
    while (!done)
        QCoreApplication::processEvents();
    window->Liste()->viewport()->repaint();
    times.total = double(total.nsecsElapsed()) / 1e6;
    // A few ticks more, so that the probes see the paint.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 15)
        QCoreApplication::processEvents();
    times.longestHold = double(probe.longestMs());
    times.longestHoldRaw = double(raw.longestMs());
    QObject::disconnect(connection);
    return times;
}

DocWindow* shownWindow(qint64 project, bool summed)
{
    auto* window = Implicit<DocWindow>();
    window->show();
    DBUtil::CurrentProjectID = QString::number(project);
    window->CheckSumme()->setChecked(summed);
    // The check box asked for a deferred refresh; the benchmark calls the refresh itself.
    refreshToEnd(window);
    QCoreApplication::processEvents();
    return window;
}

// range(0): 0 the 200,000-entry project, 1 the project of about 500 entries; range(1): 0 normal, 1 summed.
void BM_WindowRefresh(benchmark::State& state)
{
    const qint64 project = projectOf(int(state.range(0)));
    const bool summed = state.range(1) == 1;
    const double budget = state.range(0) == 0 ? 250 : 20;
    DocWindow* window = shownWindow(project, summed);
    std::vector<double> painted;
    std::vector<double> holds;
    std::vector<double> rawHolds;
    std::vector<double> shell; // one run of the shell beside each read, so both meet the same load
    for (auto _ : state) {
        // A write the window cannot account for: the whole project is read, as on a change of project.
        DBUtil::myDatabase->forgetWrites();
        const ReadTimes times = refreshToEnd(window);
        painted.push_back(times.total);
        holds.push_back(times.longestHold);
        rawHolds.push_back(times.longestHoldRaw);
        state.PauseTiming();
        QCoreApplication::processEvents(); // the released timer and the old rows
        if (state.range(0) == 0)
            shell.push_back(shellMillis(project, data().file, 1));
        state.ResumeTiming();
    }
    const double withPaint = median(painted);
    state.counters["rows"] = window->Liste()->rowCount();
    state.counters["peak_rss_mb"] = peakRssMb();
    state.counters["with_paint_ms"] = withPaint;
    state.counters["longest_hold_ms"] = holds.empty() ? 0 : *std::max_element(holds.begin(), holds.end());
    state.counters["longest_hold_raw_ms"] =
        rawHolds.empty() ? 0 : *std::max_element(rawHolds.begin(), rawHolds.end());
    state.counters["budget_ms"] = budget;
    bool over = withPaint > budget;
    if (const double reference = shell.empty() ? shellMedian(project) : median(shell); reference > 0) {
        state.counters["shell_ms"] = reference;
        state.counters["xShellSQL"] = withPaint / reference;
        over = over || (state.range(0) == 0 && withPaint / reference > 0.5);
    }
    state.counters["over_budget"] = over ? 1 : 0;
    delete window;
    DBUtil::CurrentProjectID.clear();
}
BENCHMARK(BM_WindowRefresh)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"small", "summed"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// A project of 1,000,000 entries, opened as the program opens it.
struct MillionData {
    QTemporaryDir temp;
    QString file;
    std::unique_ptr<Database> db;

    MillionData() : file(temp.filePath(QStringLiteral("million.db")))
    {
        const QString given = qEnvironmentVariable("KALUPTER_BENCH_DB_MILLION");
        if (!given.isEmpty() && QFileInfo::exists(given)) {
            // A copy: opening it adds the indexes.
            if (!QFile::copy(given, file)) {
                std::fprintf(stderr, "cannot copy %s\n", qPrintable(given));
                std::exit(1);
            }
        } else {
            GenOptions options;
            options.rows = 2'000'000;
            options.bigProjectRows = 1'000'000;
            std::fprintf(stderr, "KALUPTER_BENCH_DB_MILLION not set; generating %lld rows into %s\n",
                         static_cast<long long>(options.rows), qPrintable(file));
            if (generateDatabase(file, options) != 0)
                std::exit(1);
        }
        db = openBenchDatabase(file);
    }
};

MillionData& million()
{
    static MillionData instance;
    return instance;
}

// The program works on the file of 1,000,000 entries while this lives; its own database comes back at the end,
// after the window (closed and deleted first) has let go of the project.
class MillionDatabase
{
public:
    explicit MillionDatabase(MillionData& m) : m_(m), standard_(std::move(DBUtil::myDatabase))
    {
        DBUtil::myDatabase = std::move(m_.db);
    }
    ~MillionDatabase()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DBUtil::CurrentProjectID.clear();
        m_.db = std::move(DBUtil::myDatabase);
        DBUtil::myDatabase = std::move(standard_);
    }
    MillionDatabase(const MillionDatabase&) = delete;
    MillionDatabase& operator=(const MillionDatabase&) = delete;

private:
    MillionData& m_;
    std::unique_ptr<Database> standard_;
};

// shell_ms and the measured median's ratio to it, when the shell gave a time.
void putShellRatio(benchmark::State& state, double measured, double shell)
{
    if (shell <= 0)
        return;
    state.counters["shell_ms"] = shell;
    state.counters["xShellSQL"] = measured / shell;
}

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// The full read of the project of 1,000,000 entries, as a change of project or view reads it. range(0): 0
// normal, 1 summed view.
void BM_MillionRowRead(benchmark::State& state)
{
    const bool summed = state.range(0) == 1;
    MillionData& m = million();
    const MillionDatabase swapped(m);
    DocWindow* window = shownWindow(kBigProjectId, summed);
    std::vector<double> painted;
    std::vector<double> shell;
    double longestHold = 0;
    double longestHoldRaw = 0;
    for (auto _ : state) {
        DBUtil::myDatabase->forgetWrites();
        const ReadTimes times = refreshToEnd(window);
        painted.push_back(times.total);
        longestHold = std::max(longestHold, times.longestHold);
        longestHoldRaw = std::max(longestHoldRaw, times.longestHoldRaw);
        state.PauseTiming();
        QCoreApplication::processEvents();
        shell.push_back(shellMillis(kBigProjectId, m.file, 1));
        state.ResumeTiming();
    }
    const double withPaint = median(painted);
    state.counters["rows"] = window->Liste()->rowCount();
    state.counters["with_paint_ms"] = withPaint;
    state.counters["longest_hold_ms"] = longestHold;
    state.counters["longest_hold_raw_ms"] = longestHoldRaw;
    state.counters["budget_hold_ms"] = 250;
    state.counters["rss_mb"] = residentMb();
    state.counters["over_budget"] = longestHold > 250 ? 1 : 0;
    putShellRatio(state, withPaint, median(shell));
    delete window;
}
BENCHMARK(BM_MillionRowRead)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("summed")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Opening the project of 1,000,000 entries as the switcher opens it (App::OpenProjekt), until the list shows
// its rows, with a watch on the event loop; and the check for missing profiles alone on the open project,
// which reads the time of all 2,000,000 entries. range(0): the check's step in milliseconds, 0 for the check
// in one step (the loop held for all of it, as before it went in steps). Counters:
//  - check_ms, check_hold_ms: the check alone, and the longest the event loop was held meanwhile;
//  - open_ms, open_hold_ms: from the call to the list showing the rows (the check and the full read go on
//    side by side), and the longest hold in that time (the read's steps among it);
//  - opened_ms: until App::OpenProjekt returns, which is when the check has ended;
//  - shell_ms: the check's statement in the sqlite3 shell on the same file, once beside each open;
//    xShellSQL: check_ms over it.
void BM_OpenMillionProject(benchmark::State& state)
{
    App& app = data().app;
    MillionData& m = million();
    const MillionDatabase swapped(m);
    auto* window = Implicit<DocWindow>();
    window->show();
    window->profileScanStepMs = state.range(0) > 0 ? int(state.range(0)) : std::numeric_limits<int>::max();
    const QString project = QString::number(kBigProjectId);
    std::vector<double> checks, opens, openeds, shell;
    double checkHold = 0;
    double openHold = 0;
    for (auto _ : state) {
        bool refreshed = false;
        const QMetaObject::Connection connection =
            QObject::connect(window, &DocWindow::listRefreshed, [&refreshed] { refreshed = true; });
        HeldWatch openWatch;
        QElapsedTimer clock;
        openWatch.start();
        clock.start();
        app.OpenProjekt(project);
        openeds.push_back(double(clock.nsecsElapsed()) / 1e6);
        while (!refreshed)
            QCoreApplication::processEvents();
        window->Liste()->viewport()->repaint();
        opens.push_back(double(clock.nsecsElapsed()) / 1e6);
        openHold = std::max(openHold, openWatch.finish());
        QObject::disconnect(connection);

        HeldWatch checkWatch;
        checkWatch.start();
        clock.restart();
        window->CheckForMissingProfiles();
        checks.push_back(double(clock.nsecsElapsed()) / 1e6);
        checkHold = std::max(checkHold, checkWatch.finish());

        state.PauseTiming();
        shell.push_back(sqliteShellMillis(
            {m.file, QStringLiteral("SELECT DISTINCT ProfilID,Profil FROM Zeit WHERE Dauer<>0;")}, 1));
        state.ResumeTiming();
    }
    const double check = median(checks);
    state.counters["rows"] = window->Liste()->rowCount();
    state.counters["check_ms"] = check;
    state.counters["check_hold_ms"] = checkHold;
    state.counters["open_ms"] = median(opens);
    state.counters["open_hold_ms"] = openHold;
    state.counters["opened_ms"] = median(openeds);
    state.counters["budget_hold_ms"] = 100;
    state.counters["over_budget"] = checkHold > 100 ? 1 : 0;
    putShellRatio(state, check, median(shell));
    delete window;
}
BENCHMARK(BM_OpenMillionProject)
    ->Arg(25)
    ->Arg(0)
    ->ArgName("step_ms")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Opening a project while another program holds the database (an exclusive transaction left open on a
// connection of its own): the time until the program has said so and goes on, nothing opened. Budget 300 ms.
void BM_OpenProjectWhileHeld(benchmark::State& state)
{
    Database holder;
    if (!holder.connect(data().file) || !holder.execute(QStringLiteral("BEGIN EXCLUSIVE"))) {
        state.SkipWithError("the database could not be held");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        data().app.OpenProjekt(QString::number(data().smallProject));
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    holder.execute(QStringLiteral("ROLLBACK"));
    const double slowest = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    state.counters["median_ms"] = median(times);
    state.counters["max_ms"] = slowest;
    state.counters["opened"] = DBUtil::CurrentProjectID.isEmpty() ? 0 : 1;
    state.counters["budget_ms"] = 300;
    state.counters["over_budget"] = slowest > 300 ? 1 : 0;
    DBUtil::CurrentProjectID.clear();
}
BENCHMARK(BM_OpenProjectWhileHeld)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Every row the actions below could touch, as one text: what an action wrote while the file was held.
QString heldActionRows(Database& db)
{
    QString text;
    for (const QString& sql :
         {QStringLiteral("SELECT ROWID, Budget, Abgeschlossen, BudgetWarnung, BudgetVerbraucht, "
                         "ImProjektWechsler, Name FROM Projekt ORDER BY ROWID"),
          QStringLiteral("SELECT ROWID, ProjektSet, ProjektID FROM ProjektSetProjekte ORDER BY ROWID")})
        for (auto rs = db.select(sql); rs && !rs->eof(); rs->moveNext())
            for (int c = 0; c < rs->columnCount(); ++c)
                text += rs->text(c) + QLatin1Char('|');
    return text;
}

// A user's action while another program holds the database (an exclusive transaction left open on a
// connection of its own): the time from the user's click (the OK, the key, the statement run) until the
// program has said so and goes on. range(0): 0 the options dialog's OK, 1 the switcher's removal of a
// project, 2 a project added to a set, 3 a membership removed from a set, 4 a statement in the SQL console,
// 5 the list of all projects opened, 6 a set opened, 7 the switcher opened, 8 the profiles opened.
// Budget 300 ms; changed counts the runs that wrote anything, opened the runs that showed a window.
void BM_ActionWhileHeld(benchmark::State& state)
{
    Database& db = *DBUtil::myDatabase;
    // The busy timeout the program's open gives its connection; a statement outside a user's action waits
    // that long for a held file.
    const int ownTimeout = db.busyTimeout();
    db.setBusyTimeout(5000);
    const QString project = QString::number(data().smallProject);
    static qint64 set = 0;
    static qint64 membership = 0;
    if (set == 0) {
        db.execute(QStringLiteral("INSERT INTO ProjektSet (Name, Path) VALUES ('Bench', '')"));
        set = db.lastRowId();
        db.execute(QStringLiteral("INSERT INTO ProjektSetProjekte (ProjektSet, ProjektID) VALUES (?, ?)"),
                   {set, kBigProjectId});
        membership = db.lastRowId();
    }
    db.execute(QStringLiteral("UPDATE Projekt SET ImProjektWechsler = 1 WHERE ROWID = ?"), {project});
    DBUtil::CurrentProjectID = project;
    auto* switcher = Implicit<ProjekteWindow>();
    switcher->updateListe();
    const auto selectInSwitcher = [&] {
        switcher->Liste()->setCurrentItem(switcher->Liste()->topLevelItem(0));
    };
    const QString before = heldActionRows(db);

    Database holder;
    if (!holder.connect(data().file)) {
        state.SkipWithError("the database could not be opened a second time");
        return;
    }
    const auto hold = [&] { return holder.execute(QStringLiteral("BEGIN EXCLUSIVE")); };
    std::vector<double> times;
    int changed = 0;
    int opened = 0;
    bool held = true;
    // A window that reads as it opens, asked for while the file is held: none of its kind is open before.
    const auto openHeld = [&]<class W>(W*, const std::function<void()>& open, QElapsedTimer& timer) {
        if (W* w = Find<W>()) {
            WindowRegistry::close(w);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        held = hold();
        timer.start();
        open();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (W* w = Find<W>(); w && w->isVisible())
            ++opened;
        return ms;
    };
    for (auto _ : state) {
        QElapsedTimer timer;
        double openMs = -1;
        switch (state.range(0)) {
        case 0: {
            OptionenWindow* dialog = Implicit<OptionenWindow>();
            QTimer::singleShot(0, [&] {
                if (OptionenWindow* shown = Find<OptionenWindow>(); shown && shown->isVisible()) {
                    shown->geld()->setText(QStringLiteral("1234,00"));
                    held = hold();
                    timer.start();
                    shown->OkButton()->click();
                }
            });
            dialog->run();
            break;
        }
        case 1:
            selectInSwitcher();
            held = hold();
            timer.start();
            switcher->Liste_KeyDown(QStringLiteral("\b"));
            break;
        case 2:
            held = hold();
            timer.start();
            data().app.AddProjectToProjectSet(project, QString::number(set));
            break;
        case 3:
            held = hold();
            timer.start();
            Implicit<SetWindow>()->RemoveProjekt(QString::number(membership));
            break;
        case 4:
            held = hold();
            timer.start();
            SqlConsole::runApart(db, QStringLiteral("UPDATE Projekt SET Budget = Budget + 1"));
            break;
        case 5:
            openMs = openHeld(
                static_cast<AlleProjekteFenster*>(nullptr), [] { data().app._FensterAlleProjekte_Action(); },
                timer);
            break;
        case 6:
            openMs = openHeld(
                static_cast<SetWindow*>(nullptr), [] { data().app.OpenProjektSet(QString::number(set)); },
                timer);
            break;
        case 7:
            openMs = openHeld(
                static_cast<ProjekteWindow*>(nullptr), [] { data().app._ToolsLastprojects_Action(); }, timer);
            break;
        default:
            openMs = openHeld(
                static_cast<ProfilEditorWindow*>(nullptr), [] { data().app._ProfilProfile_Action(); }, timer);
            break;
        }
        times.push_back(openMs >= 0 ? openMs : timer.isValid() ? double(timer.nsecsElapsed()) / 1e6 : 0);
        holder.execute(QStringLiteral("ROLLBACK"));
        if (!held) {
            state.SkipWithError("the database could not be held");
            break;
        }
        if (heldActionRows(db) != before)
            ++changed;
    }
    const double slowest = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    state.counters["median_ms"] = median(times);
    state.counters["max_ms"] = slowest;
    state.counters["changed"] = changed;
    state.counters["opened"] = opened;
    state.counters["budget_ms"] = 300;
    state.counters["over_budget"] = slowest > 300 ? 1 : 0;
    DBUtil::CurrentProjectID.clear();
    db.setBusyTimeout(ownTimeout);
}
BENCHMARK(BM_ActionWhileHeld)
    ->DenseRange(0, 8)
    ->ArgName("action")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The tracking's INSERT of one slice of the big project, newer than every generated entry and a minute after
// the one before, as the palette books them.
void bookSlice(Database& db, qint64 minute)
{
    const QDateTime at = QDateTime(QDate(2040, 1, 2), QTime(8, 0)).addSecs(60 * minute);
    const QString moment = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    db.execute(QStringLiteral("INSERT INTO Zeit (Stundenlohn, UserName, SortDate, Profil, ProfilID, "
                              "ProjektID, AppBundleID, AppName, AppCreator, Date, Time, Document, Comment, "
                              "Ignore, Pause, Deleted, Dauer, Lohn, Spesen) VALUES (6000, 'anna', 20400003, "
                              "'Basisprofil', 1, ?, 'org.mozilla.firefox', 'firefox', '', ?, ?, "
                              "'Angebot — Mozilla Firefox', '', 0, 0, 0, 3600, 100, 0)"),
               {kBigProjectId, moment, moment});
}

// One slice booked while the project is shown or hidden: the tracking's INSERT, then the refresh and the
// repaint. range(0): 0 normal, 1 summed view; range(1): 1 the window hidden after its first full read.
void BM_BookingRefresh(benchmark::State& state)
{
    const bool summed = state.range(0) == 1;
    DocWindow* window = shownWindow(kBigProjectId, summed);
    if (state.range(1) == 1) {
        window->hide();
        QCoreApplication::processEvents();
    }
    Database& db = *DBUtil::myDatabase;
    std::vector<double> times;
    std::vector<double> refreshes; // without the INSERT, whose commit waits for the disk
    qint64 second = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bookSlice(db, second++);
        const qint64 inserted = timer.nsecsElapsed();
        window->UpdateListTimed();
        window->Liste()->viewport()->repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        refreshes.push_back(double(timer.nsecsElapsed() - inserted) / 1e6);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["median_ms"] = median(times);
    state.counters["refresh_paint_ms"] = median(refreshes);
    // The first booking after the full read of the window: the lists of the read must take it in place.
    state.counters["first_ms"] = times.empty() ? 0 : times.front();
    state.counters["max_ms"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    state.counters["budget_ms"] = 10;
    state.counters["over_budget"] = median(times) > 10 ? 1 : 0;
    state.counters["peak_rss_mb"] = peakRssMb();
    delete window;
    DBUtil::CurrentProjectID.clear();
}
BENCHMARK(BM_BookingRefresh)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"summed", "hidden"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The reference of a booking while the window is hidden: the INSERT, then the budget line as the hidden
// window's refresh made it, from the project's budget and a sum over all its entries.
void BM_HiddenBookingOldWay(benchmark::State& state)
{
    DBUtil::CurrentProjectID = QString::number(kBigProjectId);
    Database& db = *DBUtil::myDatabase;
    std::vector<double> times;
    qint64 minute = 1'000'000;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bookSlice(db, minute++);
        benchmark::DoNotOptimize(DBUtil::CurrentProjektBudget());
        benchmark::DoNotOptimize(DBUtil::CurrentProjektSumme());
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = median(times);
    DBUtil::CurrentProjectID.clear();
}
BENCHMARK(BM_HiddenBookingOldWay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// An activation with nothing changed: the refresh that finds nothing to read.
void BM_ActivationRefresh(benchmark::State& state)
{
    const bool summed = state.range(0) == 1;
    DocWindow* window = shownWindow(kBigProjectId, summed);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window->UpdateListTimed();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["median_ms"] = median(times);
    state.counters["budget_ms"] = 1;
    state.counters["over_budget"] = median(times) > 1 ? 1 : 0;
    delete window;
    DBUtil::CurrentProjectID.clear();
}
BENCHMARK(BM_ActivationRefresh)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("summed")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// Where the time of one refresh goes: the rows and sums from the database, the list's sort and model reset
// (over the same rows, with the window's compare), and the budget display with the costs of the refresh.
class RowsSource : public ListBox::Source {
public:
    explicit RowsSource(EntryList list) : list(std::move(list)) {}
    int rowCount() const override { return int(list.rows.size()); }
    QString cellText(int row, int column) const override
    {
        return formatter.cellText(list, list.rows[size_t(row)], column);
    }
    QString rowKey(int row) const override { return QString::number(list.rows[size_t(row)].rowId); }
    EntryList list;
    EntryFormatter formatter = EntryFormatter::fromPreferences();
};

void BM_RefreshParts(benchmark::State& state)
{
    const qint64 project = projectOf(int(state.range(0)));
    const bool summed = state.range(1) == 1;
    DocWindow* window = shownWindow(project, summed);
    ListBox* list = window->Liste();
    std::vector<double> build, show, budget;
    std::shared_ptr<RowsSource> source;
    list->setColumnCompare(EntryColumn::Datum, [&source](int a, int b, int column) {
        return compareEntryRows(source->list.rows[size_t(a)], source->list.rows[size_t(b)], column)
            .value_or(0);
    });
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto next = std::make_shared<RowsSource>(
            buildEntryList(*DBUtil::myDatabase, DBUtil::CurrentProjectID, {summed, false, false}));
        build.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        source = next;
        list->setSource(next);
        show.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        window->updatebudget(next->list.sums.costs);
        budget.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["rows_sums_ms"] = median(build);
    state.counters["sort_reset_ms"] = median(show);
    state.counters["budget_ms"] = median(budget);
    delete window;
    DBUtil::CurrentProjectID.clear();
}
BENCHMARK(BM_RefreshParts)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"small", "summed"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The naive path: every cell an item of its own, and the sums each read by a statement of their own.
void BM_NaiveRefresh(benchmark::State& state)
{
    const qint64 project = projectOf(int(state.range(0)));
    const bool summed = state.range(1) == 1;
    const QString id = QString::number(project);
    DBUtil::CurrentProjectID = id;
    const EntryFormatter formatter = EntryFormatter::fromPreferences();
    QTableWidget table;
    table.resize(792, 333);
    table.show();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const EntryList list = buildEntryList(*DBUtil::myDatabase, id, {summed, false, false});
        std::vector<int> order(list.rows.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return compareEntryRows(list.rows[size_t(a)], list.rows[size_t(b)], EntryColumn::Datum) > 0;
        });
        table.clear();
        table.setColumnCount(EntryColumn::kAll);
        table.setRowCount(int(order.size()));
        for (int r = 0; r < int(order.size()); ++r)
            for (int c = 0; c < EntryColumn::kAll; ++c)
                table.setItem(r, c,
                              new QTableWidgetItem(formatter.cellText(list, list.rows[size_t(order[r])], c)));
        for (int c = EntryColumn::kVisible; c < EntryColumn::kAll; ++c)
            table.setColumnHidden(c, true);
        benchmark::DoNotOptimize(Util::FormatDauer(DBUtil::CurrentProjektDauer()));
        benchmark::DoNotOptimize(DBUtil::FormatGeldBetrag(DBUtil::CurrentProjektSumme(), true));
        benchmark::DoNotOptimize(DBUtil::CurrentProjektSpesenSumme());
        benchmark::DoNotOptimize(DBUtil::CurrentProjektBudget());
        table.viewport()->repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = median(times);
    if (const double shell = shellMedian(project); shell > 0)
        state.counters["xShellSQL"] = median(times) / shell;
    DBUtil::CurrentProjectID.clear();
}
BENCHMARK(BM_NaiveRefresh)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"small", "summed"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The sqlite3 shell alone, for the record.
void BM_ShellSql(benchmark::State& state)
{
    const qint64 project = projectOf(int(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(shellMedian(project) / 1000);
    state.counters["median_ms"] = shellMedian(project);
}
BENCHMARK(BM_ShellSql)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("small")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv,
        [] {
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            data();
        },
        [] {});
}
