// Importing an old project of 200,000 entries: the converter's XML (written from the largest project of the
// benchmark database, about 90 MB of Latin-1) read by the streaming reader with its peak memory growth, the
// project written in one transaction, and 2,000 rows written one autocommit statement each for comparison;
// and the whole path against its reference, `xmllint --stream` over the same file plus one transaction of
// plain inserts of the same rows; and the write into the standard file, which holds the GUI thread.
#include "bench/benchmain.h"
#include "benchsupport.h"
#include "core/dbutil.h"
#include "core/schema.h"
#include "framework/database.h"
#include "preferences/importer.h"
#include "preferences/legacyimport.h"
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {
constexpr qint64 kEntries = 200'000;
constexpr int kAutocommitRows = 2'000;

// Resident set in kB: the current size and the peak since the last reset.
qint64 statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QByteArray escaped(const QString& text)
{
    return text.toHtmlEscaped().toLatin1();
}

QByteArray field(const char* n, const QByteArray& value)
{
    return QByteArray("<field n=\"") + n + "\">" + value + "</field>";
}

struct BenchData {
    QTemporaryDir temp;
    QString xml;
    qint64 entries = 0;

    BenchData()
    {
        installQuietSeams();
        auto db = openBenchDatabase(benchDatabase(temp, QStringLiteral("source.db"), /*copy=*/false));
        const auto [project, count] = projectNearSize(*db, kEntries);
        entries = count;
        xml = temp.filePath(QStringLiteral("Projekt.klp.xml"));
        QFile out(xml);
        if (!out.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(xml));
            std::exit(1);
        }
        out.write("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Database><DatabaseData>"
                  "<BaseObjectData Name=\"set\"><Record>" +
                  field("budget", "1500.5") + field("budgetstatus", "2") + field("windowwidth", "900") +
                  field("profile", "Basisprofil") +
                  "</Record></BaseObjectData><BaseObjectData Name=\"rec\">\n");
        auto rs =
            db->select(QStringLiteral("SELECT AppName, AppCreator, Date, Document, Comment, Ignore, Deleted, "
                                      "Pause, Profil, Dauer, Lohn, Spesen FROM Zeit WHERE ProjektID = ? "
                                      "ORDER BY ROWID"),
                       {project});
        QByteArray chunk;
        qint64 recId = 0;
        for (; rs && !rs->eof(); rs->moveNext()) {
            const QDateTime when = QDateTime::fromString(rs->text(2), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            chunk += "<Record>" + field("RecID", QByteArray::number(++recId)) +
                     field("appl", escaped(rs->text(0))) + field("creator", escaped(rs->text(1))) +
                     field("date", when.date().toString(QStringLiteral("d.M.yyyy")).toLatin1()) +
                     field("time", when.time().toString(QStringLiteral("H:mm:ss")).toLatin1()) +
                     field("document", escaped(rs->text(3))) + field("kommentar", escaped(rs->text(4))) +
                     field("ignore", rs->boolean(5) ? "1" : "0") +
                     field("Deleted", rs->boolean(6) ? "1" : "0") +
                     field("pause", rs->boolean(7) ? "1" : "0") + field("profile", escaped(rs->text(8))) +
                     field("numticks", QByteArray::number(rs->int64(9))) +
                     field("lohn", QByteArray::number(double(rs->int64(10)) / 100, 'f', 2)) +
                     field("spesen", QByteArray::number(double(rs->int64(11)) / 100, 'f', 2)) +
                     field("start", "0") + field("ende", "0") + field("saved", "1") + "</Record>\n";
            if (chunk.size() > (1 << 20)) {
                out.write(chunk);
                chunk.clear();
            }
        }
        out.write(chunk + "</BaseObjectData></DatabaseData></Database>\n");
    }
};

BenchData& data()
{
    static BenchData instance;
    return instance;
}

// A new, empty database with the program's tables, current for the writes.
bool freshDatabase(benchmark::State& state, int n)
{
    const QString path = data().temp.filePath(QStringLiteral("import%1.db").arg(n));
    QFile::remove(path);
    auto db = std::make_unique<Database>();
    if (!db->createDatabaseFile(path)) {
        state.SkipWithError(qPrintable(db->errorMessage()));
        return false;
    }
    for (const QString& sql : Schema::createStatements())
        db->execute(sql);
    DBUtil::myDatabase = std::move(db);
    return true;
}

void BM_ReadLegacyXml(benchmark::State& state)
{
    qint64 growth = 0;
    qint64 records = 0;
    for (auto _ : state) {
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        Importer importer;
        if (!importer.ParseFile(data().xml)) {
            state.SkipWithError("the XML was refused");
            return;
        }
        records = importer.records.size();
        growth = std::max(growth, statusKb("VmHWM:") - before);
    }
    state.counters["records"] = double(records);
    state.counters["MB"] = double(QFile(data().xml).size()) / 1e6;
    state.counters["peak_growth_MB"] = double(growth) / 1024;
}
BENCHMARK(BM_ReadLegacyXml)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WriteProjectOneTransaction(benchmark::State& state)
{
    Importer importer;
    importer.ParseFile(data().xml);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!freshDatabase(state, ++n))
            return;
        state.ResumeTiming();
        if (LegacyImport::writeProject(data().temp.path(), importer).isEmpty()) {
            state.SkipWithError("the write failed");
            return;
        }
    }
    state.counters["rows"] = double(importer.records.size());
    DBUtil::myDatabase.reset();
}
BENCHMARK(BM_WriteProjectOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3);

// What one statement per row with its own commit costs, on 2,000 rows.
void BM_RowByRowAutocommit(benchmark::State& state)
{
    int n = 100;
    for (auto _ : state) {
        state.PauseTiming();
        if (!freshDatabase(state, ++n))
            return;
        state.ResumeTiming();
        for (int i = 0; i < kAutocommitRows; ++i)
            DBUtil::myDatabase->execute(QStringLiteral("INSERT INTO Zeit (AppName, ProjektID, Dauer, Lohn) "
                                                       "VALUES (?, 1, ?, ?)"),
                                        {QStringLiteral("Programm"), i, i * 3});
    }
    state.counters["rows"] = kAutocommitRows;
    DBUtil::myDatabase.reset();
}
BENCHMARK(BM_RowByRowAutocommit)->Unit(benchmark::kMillisecond)->Iterations(1);
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds of the children that have ended.
double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The reference's inserts: the same rows, one prepared statement, one transaction, no conversion beyond
// binding the values.
void plainInserts(const Importer& importer, qint64 projectId = 1)
{
    Database& db = *DBUtil::myDatabase;
    db.execute(QStringLiteral("BEGIN"));
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(
        db.handle(),
        "INSERT INTO Zeit (AppName, AppCreator, Ignore, Deleted, ProjektID, Document, Comment, "
        "Pause, Profil, Dauer, Lohn, Spesen) VALUES (?1, ?2, ?3, ?4, ?12, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
        -1, &raw, nullptr);
    for (const ImportedRecord& r : importer.records) {
        sqlite3_reset(raw);
        const QByteArray texts[] = {r.Appl.toUtf8(), r.Creator.toUtf8(), r.document.toUtf8(),
                                    r.kommentar.toUtf8(), r.profile.toUtf8()};
        sqlite3_bind_text(raw, 1, texts[0].constData(), int(texts[0].size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(raw, 2, texts[1].constData(), int(texts[1].size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(raw, 3, r.ignore);
        sqlite3_bind_int(raw, 4, r.deleted);
        sqlite3_bind_text(raw, 5, texts[2].constData(), int(texts[2].size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(raw, 6, texts[3].constData(), int(texts[3].size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(raw, 7, r.pause);
        sqlite3_bind_text(raw, 8, texts[4].constData(), int(texts[4].size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(raw, 9, r.numticks);
        sqlite3_bind_int64(raw, 10, qint64(r.lohn * 100));
        sqlite3_bind_int64(raw, 11, qint64(r.spesen * 100));
        sqlite3_bind_int64(raw, 12, projectId);
        sqlite3_step(raw);
    }
    sqlite3_finalize(raw);
    db.execute(QStringLiteral("COMMIT"));
}

// The write as the program does it after the parse, on the GUI thread: into a copy of the standard database
// with the program's indexes (the entries go into the table and both of its indexes). held_ms is the wall
// time the event loop waits for it; inserts_ms the reference, one transaction of plain inserts of the same
// rows into the same file.
void BM_WriteIntoStandardFile(benchmark::State& state)
{
    Importer importer;
    importer.ParseFile(data().xml);
    static const QString copy = benchDatabase(data().temp, QStringLiteral("standard.db"), /*copy=*/true);
    DBUtil::myDatabase = openBenchDatabase(copy);
    Database& db = *DBUtil::myDatabase;
    std::vector<double> held, inserts;
    qint64 last = 0;
    if (const auto rs = db.select(QStringLiteral("SELECT max(ROWID) FROM Zeit")))
        last = rs->int64(0);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString id = LegacyImport::writeProject(data().temp.path(), importer);
        held.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        if (id.isEmpty()) {
            state.SkipWithError("the write failed");
            return;
        }
        db.execute(QStringLiteral("DELETE FROM Zeit WHERE ROWID > ?"), {last});
        db.execute(QStringLiteral("DELETE FROM Projekt WHERE ROWID = ?"), {id.toLongLong()});
        timer.restart();
        plainInserts(importer, id.toLongLong());
        inserts.push_back(double(timer.nsecsElapsed()) / 1e6);
        db.execute(QStringLiteral("DELETE FROM Zeit WHERE ROWID > ?"), {last});
        state.ResumeTiming();
    }
    state.counters["rows"] = double(importer.records.size());
    state.counters["held_ms"] = medianOf(held);
    state.counters["inserts_ms"] = medianOf(inserts);
    DBUtil::myDatabase.reset();
}
BENCHMARK(BM_WriteIntoStandardFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Per iteration: the program's parse and its write of the project, then xmllint --stream over the same
// file and the plain inserts. Times are CPU seconds (the parse's thread, xmllint's process), which the
// load of other programs on the machine does not inflate; parse_ratio is the figure to hold to 2.
void BM_ImportAgainstReference(benchmark::State& state)
{
    double parse = 0, write = 0, xmllint = 0, inserts = 0;
    int n = 0;
    for (auto _ : state) {
        Importer importer;
        double t0 = threadCpuSeconds();
        if (!importer.ParseFile(data().xml)) {
            state.SkipWithError("the XML was refused");
            return;
        }
        parse += threadCpuSeconds() - t0;
        if (!freshDatabase(state, 200 + 2 * n))
            return;
        t0 = threadCpuSeconds();
        LegacyImport::writeProject(data().temp.path(), importer);
        write += threadCpuSeconds() - t0;

        t0 = childCpuSeconds();
        if (QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--stream"), QStringLiteral("--noout"),
                                                          data().xml}) != 0) {
            state.SkipWithError("xmllint --stream failed (libxml2-utils missing?)");
            return;
        }
        xmllint += childCpuSeconds() - t0;
        if (!freshDatabase(state, 201 + 2 * n))
            return;
        t0 = threadCpuSeconds();
        plainInserts(importer);
        inserts += threadCpuSeconds() - t0;
        ++n;
    }
    state.counters["parse_cpu_s"] = parse / n;
    state.counters["xmllint_cpu_s"] = xmllint / n;
    state.counters["parse_ratio"] = xmllint > 0 ? parse / xmllint : 0;
    state.counters["write_cpu_s"] = write / n;
    state.counters["inserts_cpu_s"] = inserts / n;
    state.counters["import_ratio"] = xmllint + inserts > 0 ? (parse + write) / (xmllint + inserts) : 0;
    DBUtil::myDatabase.reset();
}
BENCHMARK(BM_ImportAgainstReference)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv, [] { data(); }, [] { DBUtil::myDatabase.reset(); });
}
