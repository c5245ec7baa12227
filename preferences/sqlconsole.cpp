#include "preferences/sqlconsole.h"

#include "core/schema.h"
#include "framework/database.h"
#include "framework/systemlog.h"

#include <QMap>

#include <limits>
#include <optional>
#include <sqlite3.h>

namespace {

// How often the engine asks whether the time is up: often enough to stop within milliseconds, rarely enough
// to cost nothing measurable.
constexpr int kProgressInstructions = 10000;

bool isBlank(QChar c)
{
    return c.isSpace();
}

// The words of a statement outside comments; quoted names and strings count as one non-word token.
QStringList leadingTokens(const QString& sql, int wanted)
{
    QStringList tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n && tokens.size() < wanted) {
        const QChar c = sql.at(i);
        if (isBlank(c)) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            while (i < n && sql.at(i) != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            qsizetype end = sql.indexOf(close, i + 1);
            i = end < 0 ? n : end + 1;
            tokens << QStringLiteral("\"quoted\"");
        } else if (c.isLetterOrNumber() || c == u'_') {
            const qsizetype start = i;
            while (i < n && (sql.at(i).isLetterOrNumber() || sql.at(i) == u'_' || sql.at(i) == u'$'))
                ++i;
            tokens << sql.mid(start, i - start).toUpper();
        } else {
            tokens << QString(c);
            ++i;
        }
    }
    return tokens;
}

// VACUUM [schema] without INTO rebuilds the file in place, and in a table without an INTEGER PRIMARY KEY it
// renumbers the rowids that entries, projects, reference files and profiles refer to.
bool isVacuumInPlace(const QString& sql)
{
    const QStringList tokens = leadingTokens(sql, 3);
    if (tokens.value(0) != QLatin1String("VACUUM"))
        return false;
    return tokens.value(1) != QLatin1String("INTO") && tokens.value(2) != QLatin1String("INTO");
}

bool isCreateTrigger(const QString& sql)
{
    const QStringList tokens = leadingTokens(sql, 3);
    return tokens.value(0) == QLatin1String("CREATE") &&
           (tokens.value(1) == QLatin1String("TRIGGER") || tokens.value(2) == QLatin1String("TRIGGER"));
}

// The tables the program creates, by the names in its own statements.
QStringList programTables()
{
    QStringList tables;
    for (const QString& sql : Schema::createStatements()) {
        const QStringList tokens = leadingTokens(sql, 6);
        if (tokens.value(0) == QLatin1String("CREATE") && tokens.value(1) == QLatin1String("TABLE"))
            tables << tokens.value(tokens.value(2) == QLatin1String("IF") ? 5 : 2);
    }
    return tables;
}

// name -> table of every trigger stored in the file.
QMap<QString, QString> storedTriggers(Database& db)
{
    QMap<QString, QString> triggers;
    for (auto rs =
             db.select(QStringLiteral("SELECT name, tbl_name FROM sqlite_schema WHERE type = 'trigger'"));
         rs && !rs->eof(); rs->moveNext())
        triggers.insert(rs->text(0), rs->text(1));
    return triggers;
}

// The program's tables that got a trigger since `before`.
QStringList newTriggerTables(Database& db, const QMap<QString, QString>& before)
{
    const QStringList program = programTables();
    QStringList tables;
    const QMap<QString, QString> now = storedTriggers(db);
    for (auto it = now.begin(); it != now.end(); ++it) {
        if (before.contains(it.key()))
            continue;
        for (const QString& table : program)
            if (table.compare(it.value(), Qt::CaseInsensitive) == 0 && !tables.contains(it.value()))
                tables << it.value();
    }
    return tables;
}

// Bytes of the first cellCharacterLimit characters (a character starts at any byte that is no continuation).
size_t cappedLength(std::string_view bytes)
{
    int characters = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80 &&
            ++characters > SqlConsole::cellCharacterLimit)
            return i;
    }
    return bytes.size();
}

bool isValidUtf8(std::string_view bytes)
{
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        int follow = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            follow = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            follow = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            follow = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<size_t>(follow) >= n)
            return false;
        for (int k = 1; k <= follow; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((follow == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (follow == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += static_cast<size_t>(follow) + 1;
    }
    return true;
}

void logFailure(const QString& sql, const QString& message)
{
    SystemLog::write(sql.left(SqlConsole::loggedStatementLimit));
    SystemLog::write(message);
}

} // namespace

int SqlConsole::Result::rowCount() const
{
    return columns_ > 0 ? static_cast<int>(ends_.size() / static_cast<size_t>(columns_)) : 0;
}

QString SqlConsole::Result::cell(int row, int column) const
{
    if (row < 0 || column < 0 || column >= columns_ || row >= rowCount())
        return {};
    const size_t index =
        static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column);
    const size_t start = index == 0 ? 0 : ends_[index - 1];
    QString text = QString::fromUtf8(bytes_.data() + start, static_cast<qsizetype>(ends_[index] - start));
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

QString SqlConsole::Result::title() const
{
    if (failed_)
        return {};
    QString text = QStringLiteral("%1 records").arg(records_);
    if (records_ > rowCount())
        text += QStringLiteral(", first %1 shown").arg(rowCount());
    return text;
}

void SqlConsole::Result::addCell(std::string_view bytes)
{
    bytes_.append(bytes.data(), bytes.size());
    ends_.push_back(static_cast<quint32>(bytes_.size()));
}

void SqlConsole::Result::setRows(QStringList headings, const QStringList& cells)
{
    headings_ = std::move(headings);
    columns_ = 1;
    bytes_.clear();
    ends_.clear();
    for (const QString& cell : cells) {
        const QByteArray utf8 = cell.toUtf8();
        addCell(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    }
}

SqlConsole::Result SqlConsole::failure(const QString& sql, int code, const QString& message)
{
    Result result;
    result.failed_ = true;
    result.errorCode_ = code;
    result.errorMessage_ = message;
    result.setRows({QStringLiteral("Error")}, {message, QString::number(code)});
    logFailure(sql, message);
    return result;
}

SqlConsole::Result SqlConsole::runApart(Database& program, const QString& sql,
                                        const TriggerQuestion& keepTrigger,
                                        std::chrono::milliseconds timeLimit,
                                        std::chrono::milliseconds busyBudget)
{
    Database own;
    if (!program.isConnected())
        return run(own, sql, timeLimit, keepTrigger); // shows the missing connection like any other error
    // The GUI thread waits for the run: a file another program holds is waited for as long as a booking
    // waits, the first read that proves the file a database included.
    const auto started = std::chrono::steady_clock::now();
    own.setBusyTimeout(int(busyBudget.count()));
    if (!own.connect(program.path()))
        return failure(sql, own.errorCode(), own.errorMessage());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        busyBudget - (std::chrono::steady_clock::now() - started));
    std::optional<BusyBudget> wait(std::in_place, &own, int(left.count()));
    // The question waits for the user; the statements after it get a budget of their own.
    const TriggerQuestion ask = keepTrigger ? TriggerQuestion([&](const QString& table) {
        wait.reset();
        const bool keep = keepTrigger(table);
        wait.emplace(&own, int(busyBudget.count()));
        return keep;
    })
                                            : TriggerQuestion();
    // The file's journal mode is the one setting a statement leaves behind in the file itself.
    const auto journalMode = [&own]() {
        const auto rs = own.select(QStringLiteral("PRAGMA journal_mode"));
        return rs && !rs->eof() ? rs->text(0) : QString();
    };
    const QString modeBefore = journalMode();
    Result result = run(own, sql, timeLimit, ask);
    if (!modeBefore.isEmpty() && journalMode().compare(modeBefore, Qt::CaseInsensitive) != 0) {
        if (!own.execute(QStringLiteral("PRAGMA journal_mode = %1").arg(modeBefore)))
            SystemLog::write(QStringLiteral("SQL console: the journal mode could not be set back to %1: %2")
                                 .arg(modeBefore, own.errorMessage()));
    }
    wait.reset();
    own.close();
    // What the statement changed was written past the program's connection: its readers read anew.
    program.forgetWrites();
    return result;
}

SqlConsole::Result SqlConsole::run(Database& db, const QString& sql, std::chrono::milliseconds timeLimit,
                                   const TriggerQuestion& keepTrigger)
{
    Result result;
    const auto fail = [&](int code, const QString& message) { result = failure(sql, code, message); };
    // Rolls back what a BEGIN or SAVEPOINT left open: the tracker books on this connection, and its bookings
    // would otherwise wait in the user's transaction until a crash or kill loses them.
    const auto endTransaction = [&db]() {
        if (!db.inTransaction())
            return false;
        db.execute(QStringLiteral("ROLLBACK"));
        return true;
    };

    db.setDefensive(true);
    bool restIsBlank = true;
    std::unique_ptr<Statement> statement = db.prepareFirst(sql, &restIsBlank);
    if (!statement) {
        fail(db.errorCode(), db.errorMessage());
        return result;
    }
    if (!restIsBlank) {
        fail(SQLITE_ERROR, QStringLiteral("Only one statement runs at a time; nothing was run."));
        return result;
    }
    if (isVacuumInPlace(statement->sql())) {
        fail(SQLITE_ERROR,
             QStringLiteral("VACUUM is not run here: it may renumber the rows that entries, projects "
                            "and profiles refer to. VACUUM INTO a new file is allowed."));
        return result;
    }

    // A new trigger is made inside a transaction of ours, so that it can be dropped again when the user
    // does not want it on the program's tables.
    const bool guardTrigger = keepTrigger && isCreateTrigger(statement->sql()) && !db.inTransaction();
    QMap<QString, QString> triggersBefore;
    if (guardTrigger) {
        triggersBefore = storedTriggers(db);
        db.execute(QStringLiteral("BEGIN"));
    }

    const int columns = statement->columnCount();
    result.columns_ = columns;
    for (int column = 0; column < columns; ++column)
        result.headings_ << statement->columnName(column);

    // Whatever the statement does, lists that keep rows read them anew rather than reasoning about it.
    db.forgetWrites();
    const qint64 changesBefore = db.totalChanges();
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    bool timedOut = false;
    const auto timeUp = [&]() {
        if (std::chrono::steady_clock::now() < deadline)
            return false;
        timedOut = true;
        return true;
    };
    db.setProgressHandler(kProgressInstructions, timeUp);

    int kept = 0;
    bool keeping = true;
    Statement::Step step = Statement::Step::Done;
    while ((step = statement->step()) == Statement::Step::Row) {
        ++result.records_;
        if (keeping && (kept >= keptRowLimit || result.bytes_.size() >= keptByteLimit)) {
            keeping = false;
            result.bytes_.shrink_to_fit();
            result.ends_.shrink_to_fit();
        }
        if (keeping) {
            for (int column = 0; column < columns; ++column) {
                std::string_view bytes = statement->bytes(column);
                if (statement->columnType(column) == Statement::Type::Blob && !isValidUtf8(bytes)) {
                    const QByteArray marker = QStringLiteral("[BLOB, %1 bytes]").arg(bytes.size()).toUtf8();
                    result.addCell(std::string_view(marker.constData(), static_cast<size_t>(marker.size())));
                } else {
                    result.addCell(bytes.substr(0, cappedLength(bytes)));
                }
            }
            ++kept;
        }
        // Keeping rows is work of ours the engine's progress handler does not see.
        if ((result.records_ & 0xFFF) == 0 && timeUp())
            break;
    }
    db.setProgressHandler(0, {});

    if (timedOut || step == Statement::Step::Error) {
        const QString message =
            timedOut ? QStringLiteral("interrupted: the statement ran longer than %1 s")
                           .arg(std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count())
                     : db.errorMessage();
        const int code = timedOut ? SQLITE_INTERRUPT : db.errorCode();
        statement.reset();
        if (guardTrigger && db.inTransaction())
            db.execute(QStringLiteral("ROLLBACK"));
        const bool rolledBack = endTransaction();
        fail(code, rolledBack ? message + QStringLiteral(" The open transaction was rolled back.") : message);
        return result;
    }
    const bool readOnly = statement->isReadOnly();
    statement.reset();
    if (guardTrigger && db.inTransaction()) {
        const QStringList tables = newTriggerTables(db, triggersBefore);
        bool keep = true;
        for (const QString& table : tables)
            keep = keep && keepTrigger(table);
        if (!keep) {
            db.execute(QStringLiteral("ROLLBACK"));
            result = Result();
            result.setRows({QStringLiteral("Result")}, {QStringLiteral("The trigger was not created.")});
            return result;
        }
        if (!db.execute(QStringLiteral("COMMIT"))) {
            fail(db.errorCode(), db.errorMessage());
            endTransaction();
            return result;
        }
    }
    const qint64 changed = db.totalChanges() - changesBefore;
    const bool rolledBack = endTransaction();

    if (columns == 0) {
        QStringList rows;
        rows << (readOnly && changed == 0 ? QStringLiteral("Done")
                                          : QStringLiteral("%1 rows changed").arg(changed));
        if (rolledBack)
            rows << QStringLiteral(
                "The transaction was rolled back at once: every run is committed by itself.");
        result.setRows({QStringLiteral("Result")}, rows);
        result.records_ = 0;
    } else if (rolledBack) {
        SystemLog::write(QStringLiteral("SQL console: a transaction left open was rolled back"));
    }
    return result;
}
