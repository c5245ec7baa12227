// The import of an old project file: it checks everything before it renames the old file, runs the converter
// as its own child with a bounded wait, and writes the project in one transaction, so a failure at any step
// leaves the old file where the user put it.
#include "preferences/legacyimport.h"
#include "core/dbutil.h"
#include "core/folderreference.h"
#include "core/localizationmodule.h"
#include "core/referencefile.h"
#include "core/savedfile.h"
#include "core/useraction.h"
#include "core/util.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/resources.h"
#include "framework/systemlog.h"
#include "preferences/importer.h"
#include "tracking/booking.h"
#include <QCoreApplication>
#include <QDate>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kMaxNumber = 999;
constexpr qsizetype kLoggedOutput = 4096;

void tell(const char* key, const QString& arg = QString())
{
    Dialogs::instance().messageBox(LocalizationModule::GetLocalized(QString::fromUtf8(key), arg));
}

QString join(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

// Never onto something that exists: QFile::rename onto a dangling link copies through it.
bool renameNoReplace(const QString& from, const QString& to)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    SystemLog::write(QStringLiteral("Import: cannot rename %1 to %2: %3")
                         .arg(from, to, QString::fromLocal8Bit(std::strerror(errno))));
    return false;
}

qint64 cents(double amount, const char* column)
{
    const double value = amount * 100.0;
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) {
        SystemLog::write(
            QStringLiteral("Import: %1 out of range: %2").arg(QLatin1String(column)).arg(amount));
        return 0;
    }
    return std::llround(value);
}

bool validDate(const LegacyParts& d)
{
    // QDate takes years far beyond these; the table's text form has four digits.
    return d.present && d.c >= 1 && d.c <= 9999 && QDate::isValid(d.c, d.b, d.a);
}

bool validTime(const LegacyParts& t)
{
    return t.present && QTime::isValid(t.a, t.b, t.c);
}

// Writes a number of `width` digits, zeros in front, and returns the end: the text forms of the table's
// dates and times, made without a QString for each of 200,000 entries.
char* digits(char* at, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

// "yyyy-MM-dd" of a valid date.
char* writeDate(char* at, const LegacyParts& d)
{
    at = digits(at, d.c, 4);
    *at++ = '-';
    at = digits(at, d.b, 2);
    *at++ = '-';
    return digits(at, d.a, 2);
}

// "HH:mm:ss" of a valid time.
char* writeTime(char* at, const LegacyParts& t)
{
    at = digits(at, t.a, 2);
    *at++ = ':';
    at = digits(at, t.b, 2);
    *at++ = ':';
    return digits(at, t.c, 2);
}

QVariant profileRow(const QString& id)
{
    return DBUtil::IsRowID(id) ? QVariant(id.toLongLong()) : QVariant();
}

LegacyImport::Wait defaultWait(QProcess& converter, int timeoutMs)
{
    return LegacyImport::waitForConverter(converter, timeoutMs, {});
}

LegacyImport::Wait defaultWaitParse(QThread& worker, LegacyImport::ParseProgress&)
{
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    if (!worker.isFinished())
        loop.exec();
    return LegacyImport::Wait::Finished;
}

// The start of a process in clock ticks since boot (field 22 of its stat line), so that a number reused by
// another process is never taken for the converter; 0 when it does not run.
qint64 processStart(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.read(4096);
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The fields after the name start with field 3 (the state); a zombie has ended.
    if (fields.size() < 20 || fields[0] == "Z")
        return 0;
    return fields[19].toLongLong();
}

constexpr char kStateMarker[] = "kalupter-import 1";
constexpr qint64 kMaxStateBytes = 64 * 1024;

// The import in progress: the old file's name, its new name, the converter's output and the converter.
struct ImportState {
    QString original;
    QString renamed;
    QString xml;
    qint64 pid = 0;
    qint64 start = 0;
};

void writeState(const QString& stateFile, const ImportState& state)
{
    if (stateFile.isEmpty())
        return;
    const QByteArray text = QByteArray(kStateMarker) + '\n' + state.original.toUtf8().toPercentEncoding() + '\n' +
                            state.renamed.toUtf8().toPercentEncoding() + '\n' +
                            state.xml.toUtf8().toPercentEncoding() + '\n' + QByteArray::number(state.pid) + ' ' +
                            QByteArray::number(state.start) + '\n';
    QString error;
    if (!SavedFile::write(stateFile, text, &error, 0600))
        SystemLog::write(QStringLiteral("Import: cannot write %1: %2").arg(stateFile, error));
}

void clearState(const QString& stateFile)
{
    if (!stateFile.isEmpty())
        QFile::remove(stateFile);
}

// Runs the converter on the renamed old file and the empty XML file; true when it ended by itself with 0.
// `cancelled` tells a stop by the user from a failure.
bool convert(const QString& converterFile, const QString& folder, const QString& oldFile,
             const QString& xmlFile, const LegacyImport::Options& options, ImportState& state, bool& started,
             bool& cancelled)
{
    QProcess converter;
    converter.setProgram(converterFile);
    converter.setArguments({oldFile, xmlFile});
    converter.setWorkingDirectory(folder);
    converter.setStandardInputFile(QProcess::nullDevice());
    converter.setProcessChannelMode(QProcess::MergedChannels);
    // Its own group, so that ending it also ends whatever it started.
    converter.setChildProcessModifier([] { ::setpgid(0, 0); });
    QByteArray output;
    qint64 dropped = 0;
    QObject::connect(&converter, &QProcess::readyRead, &converter, [&] {
        const QByteArray piece = converter.readAll();
        const qsizetype room = kLoggedOutput - output.size();
        output += piece.left(std::max<qsizetype>(room, 0));
        dropped += std::max<qsizetype>(piece.size() - std::max<qsizetype>(room, 0), 0);
    });
    converter.start();
    started = converter.waitForStarted();
    if (!started) {
        SystemLog::write(QStringLiteral("Import: the converter did not start: ") + converter.errorString());
        return false;
    }
    const qint64 pid = converter.processId();
    state.pid = pid;
    state.start = processStart(pid);
    writeState(options.stateFile, state);
    auto wait = options.wait;
    if (!wait)
        wait = defaultWait;
    const LegacyImport::Wait how = wait(converter, options.timeoutMs);
    cancelled = how == LegacyImport::Wait::Cancelled;
    ::kill(-pid_t(pid), SIGKILL); // the group outlives the converter only when something of it is left
    if (how != LegacyImport::Wait::Finished) {
        SystemLog::write(how == LegacyImport::Wait::TimedOut
                             ? QStringLiteral("Import: the converter timed out")
                             : QStringLiteral("Import: the converter was cancelled"));
        converter.waitForFinished(5000);
    }
    output += converter.readAll().left(std::max<qsizetype>(kLoggedOutput - output.size(), 0));
    if (!output.trimmed().isEmpty())
        SystemLog::write(QStringLiteral("KalupterConverter: ") + QString::fromLocal8Bit(output).trimmed() +
                         (dropped > 0 ? QStringLiteral(" [%1 bytes more]").arg(dropped) : QString()));
    if (how != LegacyImport::Wait::Finished)
        return false;
    if (converter.exitStatus() != QProcess::NormalExit || converter.exitCode() != 0) {
        SystemLog::write(
            QStringLiteral("Import: the converter ended with %1%2")
                .arg(converter.exitCode())
                .arg(converter.exitStatus() == QProcess::CrashExit ? QStringLiteral(" (crash)") : QString()));
        return false;
    }
    return true;
}
} // namespace

LegacyImport::Wait LegacyImport::waitForConverter(QProcess& converter, int timeoutMs,
                                                  const std::function<void(QEventLoop& loop)>& meanwhile)
{
    if (converter.state() == QProcess::NotRunning)
        return Wait::Finished;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    QObject::connect(&converter, &QProcess::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (meanwhile)
        meanwhile(loop);
    loop.exec(); // also ends when the program quits: then the converter is stopped like a cancel
    if (converter.state() == QProcess::NotRunning)
        return Wait::Finished;
    return timedOut ? Wait::TimedOut : Wait::Cancelled;
}

QString LegacyImport::converterPath()
{
    const QString share = Resources::shareDir();
    return share.isEmpty() ? QString() : join(share, QStringLiteral("KalupterConverter"));
}

QString LegacyImport::freeName(const QString& folder, const QString& name, const QString& suffix)
{
    for (int k = 0; k <= kMaxNumber; ++k) {
        const QString candidate =
            k == 0 ? name + suffix : QStringLiteral("%1.%2%3").arg(name).arg(k).arg(suffix);
        struct stat st;
        // Anything there, a dangling link too, or a name too long to form counts as taken.
        if (::lstat(QFile::encodeName(join(folder, candidate)).constData(), &st) != 0 && errno == ENOENT)
            return candidate;
    }
    return {};
}

QString LegacyImport::writeProject(const QString& folder, const Importer& importer)
{
    if (!DBUtil::myDatabase)
        return {};
    Database& db = *DBUtil::myDatabase;
    // Another program that takes the database now is waited for as long as a booking waits, up to the
    // project's row: from then on the transaction holds the write lock, and the commit waits for readers
    // as any statement of the program does.
    std::optional<BusyBudget> wait(std::in_place, &db, Booking::BusyBudgetMs);
    QHash<QString, QVariant> profiles; // looked up before the transaction, each name once
    auto profile = [&](const QString& name) {
        auto it = profiles.find(name);
        if (it == profiles.end())
            it = profiles.insert(name, profileRow(DBUtil::FindProfileID(name)));
        return *it;
    };
    const QVariant projectProfile = profile(importer.projectprofile);
    for (const ImportedRecord& r : importer.records)
        profile(r.profile);

    if (!db.beginTransaction()) {
        SystemLog::write(db.errorMessage());
        return {};
    }
    auto fail = [&](const QString& message) {
        SystemLog::write(message);
        db.rollbackTransaction();
        return QString();
    };
    const qint32 status = importer.projectbudgetstatus;
    if (!db.execute(QStringLiteral("INSERT INTO Projekt (Name, Kunde, Path, Budget, BudgetVerbraucht, "
                                   "Abgeschlossen, ImProjektWechsler, WindowLeft, WindowTop, WindowWidth, "
                                   "WindowHeight, ProfilID) VALUES (?, '', ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)"),
                    {ReferenceFile::displayName(folder), FolderReference::make(folder),
                     cents(importer.projectbudget, "Budget"), (status & 2) != 0, (status & 4) != 0,
                     importer.windowleft, importer.windowtop, importer.windowwidth, importer.windowheight,
                     projectProfile}))
        return fail(db.errorMessage());
    wait.reset();
    const qint64 projectId = db.lastRowId();

    sqlite3_stmt* raw = nullptr;
    const char* sql =
        "INSERT INTO Zeit (AppName, AppCreator, AppBundleID, Stundenlohn, Ignore, Deleted, "
        "ProjektID, Date, Time, SortDate, Document, UserName, Comment, Pause, ProfilID, Profil, "
        "Dauer, Lohn, Spesen) VALUES (?, ?, '', 0, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?)";
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &raw, nullptr) != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(db.handle())));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    // The texts are bound as the UTF-16 they are held in, without a copy: SQLite converts them as it writes.
    // They stay in place until the statement is reset for the next entry.
    auto text = [&](int index, const QString& value) {
        static const char16_t empty[] = u"";
        const void* data =
            value.isNull() ? static_cast<const void*>(empty) : static_cast<const void*>(value.constData());
        sqlite3_bind_text16(raw, index, data, int(value.size() * 2), SQLITE_STATIC);
    };
    for (const ImportedRecord& r : importer.records) {
        const bool hasDate = validDate(r.date);
        const bool hasTime = validTime(r.time);
        // The date column holds the day and the time (midnight without one); the time column the same, or
        // only the time when the day is not known.
        char dateColumn[32];
        char timeColumn[32];
        char* dateEnd = dateColumn;
        char* timeEnd = timeColumn;
        if (hasDate) {
            dateEnd = writeDate(dateColumn, r.date);
            *dateEnd++ = ' ';
            const LegacyParts midnight{true, 0, 0, 0};
            dateEnd = writeTime(dateEnd, hasTime ? r.time : midnight);
        }
        if (hasTime) {
            if (hasDate) {
                timeEnd = std::copy(dateColumn, dateEnd, timeColumn);
            } else {
                timeEnd = writeTime(timeColumn, r.time);
            }
        }
        // Month unscaled: the tracking sorts by the same sum.
        const qint64 sortDate = hasDate ? qint64(r.date.c) * 10000 + r.date.b + r.date.a : 0;
        const QVariant profileId = profile(r.profile);

        sqlite3_reset(raw);
        text(1, r.Appl);
        text(2, r.Creator);
        sqlite3_bind_int(raw, 3, r.ignore);
        sqlite3_bind_int(raw, 4, r.deleted);
        sqlite3_bind_int64(raw, 5, projectId);
        if (hasDate)
            sqlite3_bind_text(raw, 6, dateColumn, int(dateEnd - dateColumn), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(raw, 6);
        if (hasTime)
            sqlite3_bind_text(raw, 7, timeColumn, int(timeEnd - timeColumn), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(raw, 7);
        sqlite3_bind_int64(raw, 8, sortDate);
        text(9, r.document);
        text(10, r.kommentar);
        sqlite3_bind_int(raw, 11, r.pause);
        if (profileId.isValid())
            sqlite3_bind_int64(raw, 12, profileId.toLongLong());
        else
            sqlite3_bind_null(raw, 12);
        text(13, r.profile);
        sqlite3_bind_int64(raw, 14, r.numticks);
        sqlite3_bind_int64(raw, 15, cents(r.lohn, "Lohn"));
        sqlite3_bind_int64(raw, 16, cents(r.spesen, "Spesen"));
        if (db.step(raw) != SQLITE_DONE)
            return fail(QString::fromUtf8(sqlite3_errmsg(db.handle())));
    }
    sqlite3_reset(raw);
    if (!db.commitTransaction())
        return fail(db.errorMessage());
    return QString::number(projectId);
}

namespace {
// Reads the converter's output on a worker thread; its log lines are written here once it has ended, so
// the system log is only ever written from this thread.
bool parseOnWorker(Importer& importer, const QString& xmlFile, const LegacyImport::Options& options,
                   bool& cancelled)
{
    LegacyImport::ParseProgress progress;
    QMutex mutex;
    QList<std::pair<QString, SystemLog::Level>> lines;
    importer.logLine = [&](const QString& line, SystemLog::Level level) {
        const QMutexLocker lock(&mutex);
        lines.append({line, level});
    };
    importer.progress = [&progress](qint64 done, qint64 total) {
        progress.done = done;
        progress.total = total;
        return !progress.cancel.load();
    };
    bool parsed = false;
    std::unique_ptr<QThread> worker(
        QThread::create([&importer, &parsed, &xmlFile] { parsed = importer.ParseFile(xmlFile); }));
    worker->start();
    auto wait = options.waitParse;
    if (!wait)
        wait = defaultWaitParse;
    if (wait(*worker, progress) != LegacyImport::Wait::Finished)
        progress.cancel = true;
    worker->wait();
    importer.logLine = nullptr;
    importer.progress = nullptr;
    for (const auto& [line, level] : lines)
        SystemLog::write(line, level);
    cancelled = progress.cancel;
    if (cancelled)
        SystemLog::write(QStringLiteral("Import: cancelled while reading ") + xmlFile);
    return parsed && !cancelled;
}
} // namespace

bool LegacyImport::run(const QString& file, const Options& options)
{
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    const QString converterFile = converterPath();
    const QFileInfo converter(converterFile);
    if (converterFile.isEmpty() || !converter.isFile() || !converter.isExecutable()) {
        SystemLog::write(QStringLiteral("Import: no converter at ") + converterFile);
        tell("Der Konverter konnte nicht gefunden werden.");
        return false;
    }
    if (!Util::IsFolderWritable(folder)) {
        tell("Der Ordner $1 ist schreibgeschützt.", ReferenceFile::displayName(folder));
        return false;
    }
    const QString oldName = freeName(folder, name, QStringLiteral(".old"));
    if (oldName.isEmpty()) {
        tell("Die Datei $1 konnte nicht umbenannt werden.", name);
        return false;
    }
    const QString xmlName = freeName(folder, name, QStringLiteral(".xml"));
    if (xmlName.isEmpty()) {
        tell("Die Datei $1 konnte nicht erzeugt werden.", name + QStringLiteral(".xml"));
        return false;
    }
    const QString oldFile = join(folder, oldName);
    const QString xmlFile = join(folder, xmlName);
    // Said before the rename: a kill right after it still finds the names to restore.
    ImportState state{info.absoluteFilePath(), oldFile, xmlFile, 0, 0};
    writeState(options.stateFile, state);
    if (!renameNoReplace(info.absoluteFilePath(), oldFile)) {
        clearState(options.stateFile);
        tell("Die Datei $1 konnte nicht umbenannt werden.", name);
        return false;
    }
    bool xmlCreated = false;
    // The old file has its name back before the user is told anything.
    auto undoAndTell = [&](const char* message, const QString& arg = QString()) {
        if (xmlCreated)
            QFile::remove(xmlFile);
        renameNoReplace(oldFile, info.absoluteFilePath());
        clearState(options.stateFile);
        if (message)
            tell(message, arg);
        return false;
    };
    {
        QFile xml(xmlFile);
        xmlCreated = xml.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        if (!xmlCreated) {
            SystemLog::write(QStringLiteral("Import: cannot create %1: %2").arg(xmlFile, xml.errorString()));
            return undoAndTell("Die Datei $1 konnte nicht erzeugt werden.", xmlName);
        }
    }

    // Cancel is no failure of the converter: the user hears that the import stopped as asked.
    const char* const cancelledText = "Der Import von $1 wurde abgebrochen.";
    bool started = false;
    bool cancelled = false;
    if (!convert(converterFile, folder, oldFile, xmlFile, options, state, started, cancelled))
        return cancelled ? undoAndTell(cancelledText, name)
                         : undoAndTell(started ? "Der Konverter konnte die Daten nicht konvertieren."
                                               : "Der Konverter konnte nicht gefunden werden.");
    Importer importer;
    if (!parseOnWorker(importer, xmlFile, options, cancelled))
        return cancelled ? undoAndTell(cancelledText, name)
                         : undoAndTell("Der Konverter konnte die Daten nicht konvertieren.");
    if (importer.records.isEmpty())
        return undoAndTell("Der Konverter konnte die Daten nicht konvertieren.");
    {
        // Held by another program: the old file gets its name back, then the user is told.
        UserAction action(QStringLiteral("importing %1").arg(file));
        if (!action.databaseFree([&] { undoAndTell(nullptr); }))
            return false;
    }
    const QString id = writeProject(folder, importer);
    if (id.isEmpty())
        return undoAndTell("Das Projekt $1 konnte nicht importiert werden.", name);
    // The project is in the database: from here on nothing is undone.
    clearState(options.stateFile);
    QFile::remove(xmlFile);
    if (options.opened)
        options.opened(folder, id);
    return true;
}

void LegacyImport::recover(const QString& stateFile)
{
    QFile in(stateFile);
    struct stat st;
    if (::lstat(QFile::encodeName(stateFile).constData(), &st) != 0)
        return;
    const auto done = qScopeGuard([&] { QFile::remove(stateFile); });
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxStateBytes || !in.open(QIODevice::ReadOnly)) {
        SystemLog::write(QStringLiteral("Import: %1 is no import state; removed").arg(stateFile));
        return;
    }
    const QList<QByteArray> lines = in.read(kMaxStateBytes).split('\n');
    if (lines.size() < 5 || lines[0] != kStateMarker) {
        SystemLog::write(QStringLiteral("Import: %1 is no import state; removed").arg(stateFile));
        return;
    }
    auto path = [&](int i) { return QString::fromUtf8(QByteArray::fromPercentEncoding(lines[i])); };
    const QString original = path(1);
    const QString renamed = path(2);
    const QString xml = path(3);
    const QList<QByteArray> process = lines[4].split(' ');
    const qint64 pid = process.value(0).toLongLong();
    const qint64 start = process.value(1).toLongLong();
    SystemLog::write(QStringLiteral("Import of %1 did not finish; undoing it").arg(original));
    // Only the very process that was started, in its own group: a number used again is left alone.
    if (pid > 1 && start > 0 && processStart(pid) == start) {
        ::kill(-pid_t(pid), SIGKILL);
        ::kill(pid_t(pid), SIGKILL);
        SystemLog::write(QStringLiteral("Import: ended the converter %1").arg(pid));
    }
    struct stat xs;
    if (!xml.isEmpty() && ::lstat(QFile::encodeName(xml).constData(), &xs) == 0 && !S_ISDIR(xs.st_mode))
        QFile::remove(xml);
    struct stat os;
    if (!renamed.isEmpty() && !original.isEmpty() &&
        ::lstat(QFile::encodeName(renamed).constData(), &os) == 0 && renameNoReplace(renamed, original))
        SystemLog::write(QStringLiteral("Import: %1 has its name back").arg(original));
}
