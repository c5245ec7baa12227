// Profiles and program lists on the generated database: importing a 20,000-line program list in one
// transaction against a commit per line, duplicating a 5,000-entry profile in one statement against
// row-by-row inserts, refilling a 5,000-entry program list with icons against re-reading the applications
// folders per row, and rebuilding the picker from 300 running processes.
#include "bench/benchmain.h"
#include "bench/benchsupport.h"
#include "core/dbutil.h"
#include "framework/listbox.h"
#include "framework/menus.h"
#include "framework/windowregistry.h"
#include "platform/appidentity.h"
#include "platform/runningapps.h"
#include "profiles/addprogrammdialog.h"
#include "profiles/appicons.h"
#include "profiles/profilestore.h"
#include "profiles/programlistfile.h"
#include "profiles/programme.h"
#include "profiles/programmentries.h"
#include <QElapsedTimer>
#include <QLocale>

namespace {
// Both the length of the generated import file and the target to which the per-line sample is
// scaled. It has to stay a whole multiple of kPerLineSample, because the scale factor is an
// integer division: 20000 / 1000 = 20.
constexpr int kImportLines = 20000;
constexpr int kPerLineSample = 1000; // commits per line are slow: a sample, reported scaled to 20,000 lines
// Also the row count the refill benchmark insists on and the numerator of the icon sample's scale
// factor, so the big profile must hold exactly this many entries.
constexpr int kProfileEntries = 5000;
constexpr int kProcesses = 300;

// Indexed with i % 10 below, so the table must keep at least ten names.
const char* const kBundles[] = {"org.gnome.TextEditor", "firefox-esr", "org.kde.kate", "xterm", "gimp",
                                "libreoffice-writer",   "thunderbird", "code",         "XLogo", "inkscape"};

// The shared fixture. The database lies in temp but is held by DBUtil::myDatabase, not by this
// struct, so it has to be closed separately before temp is removed.
struct BenchData {
    QTemporaryDir temp;
    QString bigProfile;

    BenchData()
    {
        installQuietSeams();
        // A copy, because the benchmarks insert profiles and entries and never remove them.
        DBUtil::myDatabase =
            openBenchDatabase(benchDatabase(temp, QStringLiteral("profiles.db"), /*copy=*/true));
        Database& db = *DBUtil::myDatabase;
        bigProfile = QString::number(*ProfileStore::create(db, QStringLiteral("Groß")));
        ProgrammEntries::import(db, bigProfile, lines(kProfileEntries));
    }

    // Generates the same entries for the same count. Names are distinct, but bundle IDs are not: a
    // multiple of three keeps the bare ID, so 0 and 30 both give org.gnome.TextEditor, while 4
    // gives gimp4. Every seventeenth entry, from 0 on, is marked ignored.
    static std::vector<ProgramListEntry> lines(int count)
    {
        std::vector<ProgramListEntry> entries;
        entries.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            entries.push_back(
                {QStringLiteral("Programm %1").arg(i), QString(),
                 QString::fromLatin1(kBundles[i % 10]) + (i % 3 ? QString::number(i) : QString()),
                 qint64(1000 + i), i % 17 == 0});
        return entries;
    }
};

// Built at the first call. The import benchmarks use DBUtil::myDatabase without calling this, so
// they rely on main having called it before they run.
BenchData& data()
{
    static BenchData d;
    return d;
}

// A fixed process list, so the picker's timing does not depend on what the machine is running. The
// 300 names differ, but they share ten bundle IDs.
class FakeProcesses : public RunningAppsSource {
public:
    std::vector<RunningProcess> processes(bool) override
    {
        std::vector<RunningProcess> out;
        for (int i = 0; i < kProcesses; ++i)
            out.push_back({QStringLiteral("Programm %1").arg(i), QString(),
                           QString::fromLatin1(kBundles[i % 10]), QStringLiteral("/usr/bin/p%1").arg(i),
                           1000 + i, false});
        return out;
    }
};

void BM_ImportOneTransaction(benchmark::State& state)
{
    Database& db = *DBUtil::myDatabase;
    const QByteArray file = ProgramListFile::write(BenchData::lines(kImportLines));
    for (auto _ : state) {
        // Each round fills a new profile, created before the timer starts. The three rounds leave
        // 60,000 entries behind in the database.
        const QString profile = QString::number(*ProfileStore::create(db, QStringLiteral("Import")));
        QElapsedTimer timer;
        timer.start();
        // Parsing the file is part of the measured time; writing it was done once, before the
        // loop.
        const auto result = ProgrammEntries::import(db, profile, ProgramListFile::parse(file));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (result.failed || result.inserted != kImportLines)
            state.SkipWithError("the import failed");
    }
}
BENCHMARK(BM_ImportOneTransaction)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ImportCommitPerLine(benchmark::State& state)
{
    Database& db = *DBUtil::myDatabase;
    const auto entries = BenchData::lines(kPerLineSample);
    for (auto _ : state) {
        const qint64 profile = *ProfileStore::create(db, QStringLiteral("Import"));
        QElapsedTimer timer;
        timer.start();
        // No transaction is opened around the loop, so SQLite commits after each insert, which is
        // the cost to be shown.
        for (const ProgramListEntry& e : entries)
            db.execute(QStringLiteral("INSERT INTO Programm (AppName, AppCreator, AppBundleID, Stundenlohn, "
                                      "ProfilID, Ignore) VALUES (?,?,?,?,?,?)"),
                       {e.name, e.creator, e.bundleId, e.cents, profile, e.ignore});
        // A sample that takes 0.5 s is reported as 10 s, twenty times as long.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9 * (kImportLines / kPerLineSample));
    }
}
BENCHMARK(BM_ImportCommitPerLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_DuplicateOneStatement(benchmark::State& state)
{
    Database& db = *DBUtil::myDatabase;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!ProfileStore::duplicate(db, data().bigProfile, QStringLiteral("Kopie")))
            state.SkipWithError("the copy failed");
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_DuplicateOneStatement)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_DuplicateRowByRow(benchmark::State& state)
{
    Database& db = *DBUtil::myDatabase;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Creating the target and reading the source are timed here, unlike in the import
        // benchmarks, since the one-statement copy is also timed from the profile's name to the
        // finished copy.
        const qint64 target = *ProfileStore::create(db, QStringLiteral("Kopie"));
        const auto entries = ProgrammEntries::list(db, data().bigProfile);
        for (const auto& e : *entries)
            db.execute(
                QStringLiteral("INSERT INTO Programm (ProfilID, Stundenlohn, AppName, AppCreator, Ignore, "
                               "AppBundleID) VALUES (?,?,?,?,?,?)"),
                {target, QString::number(e.cents), e.name, e.creator, e.ignore, e.bundleId});
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_DuplicateRowByRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_RefillProgrammeWithIcons(benchmark::State& state)
{
    Programme* window = Implicit<Programme>();
    // Must be set before the first update, which lists the entries of this profile.
    window->ProfilID = data().bigProfile;
    window->update(); // the first look-up reads the applications folders once
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window->update();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Checked after the time is taken. Ignored entries count as rows too, so all 5000 are
        // expected.
        if (window->Liste()->rowCount() != kProfileEntries)
            state.SkipWithError("rows missing");
    }
    delete window;
}
BENCHMARK(BM_RefillProgrammeWithIcons)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Times only the folder reading and the icon look-up. The query runs before the timer and no list
// is filled, so the figure leaves out part of what the refill above includes.
void BM_IconsRereadingFoldersPerRow(benchmark::State& state)
{
    const auto entries = ProgrammEntries::list(*DBUtil::myDatabase, data().bigProfile);
    const int sample = 200; // per row this is slow: a sample, reported scaled to the whole list
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < sample; ++i) {
            // Without this the look-ups after the first would be served from folders already read.
            // The 200 rows are scaled by 5000 / 200 = 25.
            AppIdentity::rescan();
            benchmark::DoNotOptimize(AppIcons::iconFor({}, entries->at(size_t(i)).bundleId));
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9 * (kProfileEntries / sample));
    }
}
BENCHMARK(BM_IconsRereadingFoldersPerRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_PickerRebuild(benchmark::State& state)
{
    // Installed before the picker is created, so that it never sees the real processes.
    RunningAppsSource::install(std::make_unique<FakeProcesses>());
    // Fixes the key's state, so a key held down during the run cannot change what is measured.
    Keyboard::setOptionKeyForTesting(false);
    auto* picker = new addprogrammdialog;
    // One of the fake names, which run from Programm 0 to Programm 299, so the rebuild has an
    // existing entry to find.
    picker->last = QStringLiteral("Programm 150");
    picker->update();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        picker->update();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    delete picker;
    // Only after the picker is gone, so that it cannot ask for processes once the fake has been
    // taken out.
    RunningAppsSource::install(nullptr);
}
BENCHMARK(BM_PickerRebuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv,
        [] {
            // Set before any data or window is made, so that number and date formatting does not
            // follow the machine's own locale.
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            data();
        },
        [] { DBUtil::myDatabase.reset(); });
}
