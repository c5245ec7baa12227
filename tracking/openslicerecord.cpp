/*
 * Keeps the running time slice as ready-made text in memory, and books it later from a crash
 * record that holds this text. publish and clear go through store, which fills one of two slots,
 * and copy puts the last published one into the caller's buffer. Afterwards bookFromRecord reads
 * the record, fromRecord turns its lines back into a row closed at the fault, and the row goes
 * into the database or, failing that, into the recovery file. A marker line then added to the
 * record stops a second booking.
 */
#include "tracking/openslicerecord.h"
#include "core/dbutil.h"
#include "core/savedfile.h"
#include "framework/database.h"
#include "framework/systemlog.h"
#include "tracking/bookingqueue.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstring>
#include <ctime>

namespace {
constexpr std::size_t kCapacity = 16 * 1024;
constexpr qint64 kMaxRecordBytes = 64 * 1024;
// The reporter is not the tracking program's GUI: it may wait a little for a database another program holds.
constexpr int kBusyTimeoutMs = 3000;
constexpr qint64 kNsPerSecond = 1000000000;

// Two slots: the writer fills the one not published, then publishes it with one store, so a fault that
// interrupts a write (on any thread) still finds the last complete slice.
struct Slot {
    char text[kCapacity];
    std::size_t length;
};
// Zeroed at start, so a copy before the first publish finds slot 0 with length 0.
Slot sliceSlots[2];
std::atomic<unsigned> published{0};

// One caller at a time: two at once would read the same counter and fill the same slot. The low
// bit picks the slot: counter 0 leads to 1 and slot 1, then to 2 and slot 0.
void store(const QByteArray& text)
{
    const unsigned next = published.load(std::memory_order_relaxed) + 1;
    Slot& slot = sliceSlots[next & 1];
    // Text over the capacity is published as empty; a cut one could end inside a number and be
    // read back as a different value.
    const std::size_t length = static_cast<std::size_t>(text.size()) <= kCapacity ? text.size() : 0;
    std::memcpy(slot.text, text.constData(), length);
    slot.length = length;
    // Release pairs with the acquire in copy: whoever sees the new number also sees the text and
    // length written before it.
    published.store(next, std::memory_order_release);
}

QByteArray line(const char* key, const QByteArray& value)
{
    return QByteArray(key) + ": " + value + '\n';
}

// A percent sign is escaped too, so textOf gets the exact text back: a title of "50%", a line end
// and "x" becomes "50%25%0Ax".
QByteArray textLine(const char* key, const QString& value)
{
    // Titles may hold line ends and anything else: one line per field.
    return line(key, value.toUtf8().toPercentEncoding(" /:.-_()"));
}

QByteArray numberLine(const char* key, qint64 value)
{
    return line(key, QByteArray::number(value));
}

QByteArray linesOf(const ZeitRow& row, qint64 openedAtNs, const QString& databasePath)
{
    QByteArray text = line("Slice", "open");
    text += textLine("SliceDatabase", databasePath);
    text += numberLine("SliceOpenedAt", openedAtNs);
    text += textLine("SliceProjektID", row.projektId);
    text += textLine("SliceProfilID", row.profilId);
    text += textLine("SliceProfil", row.profil);
    text += textLine("SliceAppName", row.appName);
    text += textLine("SliceAppCreator", row.appCreator);
    text += textLine("SliceAppBundleID", row.appBundleId);
    text += textLine("SliceUserName", row.userName);
    text += textLine("SliceMoment", row.moment);
    text += numberLine("SliceSortDate", row.sortDate);
    text += numberLine("SliceStundenlohn", row.stundenlohn);
    text += numberLine("SliceIgnore", row.ignore ? 1 : 0);
    text += numberLine("SlicePause", row.pause ? 1 : 0);
    // The title last: when everything does not fit, the time is worth more than the title.
    const QByteArray document = textLine("SliceDocument", row.document);
    // The title goes in whole or not at all, because one byte too many would make store drop the
    // time as well.
    if (static_cast<std::size_t>(text.size() + document.size()) <= kCapacity)
        text += document;
    return text;
}

// The first match wins and a missing key gives an empty value. The ": " belongs to the prefix, so
// "SliceProfil" does not find the line of "SliceProfilID".
QByteArray fieldOf(const QList<QByteArray>& lines, const QByteArray& key)
{
    const QByteArray prefix = key + ": ";
    for (const QByteArray& l : lines)
        if (l.startsWith(prefix))
            return l.mid(prefix.size());
    return {};
}

QString textOf(const QList<QByteArray>& lines, const char* key)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(fieldOf(lines, key)));
}

// A missing line and one that is no number both give nullopt, as an empty value does not parse.
std::optional<qint64> numberOf(const QList<QByteArray>& lines, const char* key)
{
    bool ok = false;
    const qint64 value = fieldOf(lines, key).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString describe(const ZeitRow& row)
{
    // Dauer counts sixtieths of a second: 5400 is shown as 90 s.
    return QStringLiteral("%1 from %2 (%3 s)").arg(row.appName, row.moment).arg(row.dauer / 60);
}

// True when the database holds this very slice already (a reporter that ended between booking and marking).
bool alreadyBooked(Database& db, const ZeitRow& row)
{
    // Comparing Dauer works because fromRecord derives it from the record alone, so a second run
    // over the same record arrives at the same number.
    const auto rs = db.select(
        QStringLiteral(
            "SELECT count(*) FROM Zeit WHERE ProjektID = ? AND Date = ? AND AppName = ? AND Dauer = ?"),
        {row.projektId.toLongLong(), row.moment, row.appName, row.dauer});
    return rs && !rs->eof() && rs->int64(0) > 0;
}

bool bookIntoDatabase(const OpenSliceRecord::CrashSlice& slice, QString* error)
{
    const QFileInfo file(slice.databasePath);
    // A relative path would be looked up from this process's working directory, which need not be
    // the one it was written in.
    if (!file.isAbsolute() || !file.isFile()) {
        *error = QStringLiteral("no database file");
        return false;
    }
    Database db;
    if (!db.connect(slice.databasePath)) {
        *error = db.errorMessage();
        return false;
    }
    db.setBusyTimeout(kBusyTimeoutMs);
    // Takes the write lock before the check, so no other program can insert the same slice between
    // alreadyBooked and the insert.
    if (!db.execute(QStringLiteral("BEGIN IMMEDIATE"))) {
        *error = db.errorMessage();
        return false;
    }
    if (!alreadyBooked(db, slice.row) && !BookingQueue::insertRow(db, slice.row)) {
        *error = db.errorMessage();
        db.rollbackTransaction();
        return false;
    }
    // A slice found already booked also ends here, with nothing to write; the true result lets the
    // caller add the missing marker.
    return BookingQueue::commit(db, error);
}

// The marker goes before the frames, among the record's fields.
bool markBooked(const QString& recordPath, const QByteArray& text, const QByteArray& where)
{
    QByteArray marked = text;
    const QByteArray marker = line(OpenSliceRecord::kBookedKey, where);
    // fromRecord stops at the "Backtrace:" line, so a marker behind it would never be seen. The
    // search finds the line end before that word, hence the + 1; a record without frames gets the
    // marker at its end.
    const qsizetype frames = marked.startsWith("Backtrace:\n") ? 0 : marked.indexOf("\nBacktrace:\n");
    if (frames < 0)
        marked += (marked.endsWith('\n') || marked.isEmpty() ? QByteArray() : QByteArray("\n")) + marker;
    else
        marked.insert(frames == 0 ? 0 : frames + 1, marker);
    if (!SavedFile::write(recordPath, marked, nullptr, 0600))
        return false;
    QFile::setPermissions(recordPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}
} // namespace

void OpenSliceRecord::publish(const ZeitRow& row, qint64 openedAtNs, const QString& databasePath)
{
    store(linesOf(row, openedAtNs, databasePath));
}

void OpenSliceRecord::clear()
{
    // Publishes an empty text in the other slot instead of wiping the current one, so an
    // interrupted clear leaves the old slice whole.
    store({});
}

std::size_t OpenSliceRecord::copy(char* target, std::size_t capacity)
{
    // A publish on another thread while this copies would need two publishes within the copy of a few
    // kilobytes; then the copy is taken again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const unsigned seen = published.load(std::memory_order_acquire);
        const Slot& slot = sliceSlots[seen & 1];
        const std::size_t length = slot.length;
        // No partial copy: a buffer too small for the text gets nothing, and the caller sees 0 as
        // when no slice is open.
        if (length > capacity || length > kCapacity)
            return 0;
        std::memcpy(target, slot.text, length);
        // The unsigned difference survives a wrap of the counter: seen 4294967295 and now 0 gives
        // 1.
        if (published.load(std::memory_order_acquire) - seen < 2)
            return length;
    }
    return 0;
}

qint64 OpenSliceRecord::monotonicNs()
{
    // Setting the wall clock does not move this one. Its zero is arbitrary, so a value has meaning
    // only as a difference to another from the same boot.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

std::optional<OpenSliceRecord::CrashSlice> OpenSliceRecord::fromRecord(const QByteArray& recordText)
{
    QList<QByteArray> lines;
    for (const QByteArray& l : recordText.split('\n')) {
        // Fields count only above the frames, whose text could otherwise pass for one.
        if (l == "Backtrace:")
            break;
        lines << l;
    }
    if (fieldOf(lines, "Slice") != "open")
        return std::nullopt;
    const std::optional<qint64> openedAt = numberOf(lines, "SliceOpenedAt");
    const std::optional<qint64> faultAt = numberOf(lines, kFaultAtKey);
    const std::optional<qint64> sortDate = numberOf(lines, "SliceSortDate");
    const std::optional<qint64> rate = numberOf(lines, "SliceStundenlohn");
    if (!openedAt || !faultAt || !sortDate || !rate)
        return std::nullopt;
    CrashSlice slice;
    slice.databasePath = textOf(lines, "SliceDatabase");
    slice.booked = !fieldOf(lines, kBookedKey).isEmpty();
    ZeitRow& row = slice.row;
    row.projektId = textOf(lines, "SliceProjektID");
    row.profilId = textOf(lines, "SliceProfilID");
    row.profil = textOf(lines, "SliceProfil");
    row.appName = textOf(lines, "SliceAppName");
    row.appCreator = textOf(lines, "SliceAppCreator");
    row.appBundleId = textOf(lines, "SliceAppBundleID");
    row.userName = textOf(lines, "SliceUserName");
    row.document = textOf(lines, "SliceDocument");
    row.moment = textOf(lines, "SliceMoment");
    row.sortDate = *sortDate;
    row.ignore = numberOf(lines, "SliceIgnore").value_or(0) != 0;
    row.pause = numberOf(lines, "SlicePause").value_or(0) != 0;
    // alreadyBooked converts the project with toLongLong, which would turn text that is no number
    // into project 0.
    if (!DBUtil::IsRowID(row.projektId) || row.moment.isEmpty())
        return std::nullopt;
    // Closed at the fault; a clock that went wrong gives no more than the queue would keep of one slice.
    const qint64 ticks = (*faultAt - *openedAt) / (kNsPerSecond / 60);
    // A tick is 16666666 ns after the integer division, so 90 s give 5400 ticks. A fault time
    // before the opening gives 0, and more than a day is cut to 5184000.
    row.dauer = std::clamp<qint64>(ticks, 0, BookingQueue::MaxTicks);
    // Pause and ignored time earn nothing; the rest at the rate the slice opened with.
    row.stundenlohn = row.pause || row.ignore ? 0 : std::max<qint64>(*rate, 0);
    row.lohn = row.stundenlohn == 0 ? 0 : DBUtil::PayForTicks(row.dauer, row.stundenlohn);
    return slice;
}

bool OpenSliceRecord::bookFromRecord(const QString& recordPath)
{
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(kMaxRecordBytes);
    file.close();
    const std::optional<CrashSlice> slice = fromRecord(text);
    if (!slice)
        return false;
    if (slice->booked) {
        SystemLog::write(QStringLiteral("The time slice running at the crash was booked before: %1")
                             .arg(describe(slice->row)),
                         SystemLog::Level::Notice);
        return false;
    }
    QString error;
    QByteArray where = "database";
    if (bookIntoDatabase(*slice, &error)) {
        SystemLog::write(
            QStringLiteral("The time slice running at the crash was booked: %1").arg(describe(slice->row)),
            SystemLog::Level::Notice);
    } else if (slice->databasePath.isEmpty()) {
        SystemLog::write(QStringLiteral("The time slice running at the crash is lost (no database): %1")
                             .arg(describe(slice->row)),
                         SystemLog::Level::Error);
        where = "lost";
    } else {
        SystemLog::write(
            QStringLiteral("The database did not take the time slice running at the crash (%1)").arg(error),
            SystemLog::Level::Warning);
        // The next start books the recovery file first; saving says where the slice went.
        BookingQueue queue;
        // This queue lives only in this block, so the slice survives only if saveTo writes it to
        // the file.
        queue.push(slice->row);
        where = queue.saveTo(BookingQueue::recoveryPathFor(slice->databasePath)) ? "recovery" : "lost";
    }
    // Marked for "lost" too: any value under the key counts as booked, so a later run does not try
    // again.
    if (!markBooked(recordPath, text, where))
        SystemLog::write(QStringLiteral("The crash record %1 cannot be marked as booked").arg(recordPath),
                         SystemLog::Level::Error);
    // True means the slice is in the database or waits in the recovery file, even when the marker
    // could not be written.
    return where != "lost";
}
