#include "tracking/bookingqueue.h"
#include "core/dbutil.h"
#include "core/savedfile.h"
#include "framework/database.h"
#include "framework/systemlog.h"
#include "platform/regularfile.h"
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>
#include <optional>

namespace {

const QString kMarker = QStringLiteral("kalupter-recovery");
constexpr int kVersion = 1;
// A day of slices takes some tens of megabytes as text; a file far beyond that is not ours.
constexpr qint64 kMaxFileBytes = qint64(256) * 1024 * 1024;
// Outside text is capped before it reaches the database (titles are capped at sampling already).
constexpr qsizetype kMaxTextChars = 64 * 1024;
const QString kMomentFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Row ids reach SQL as integers; anything else stays the text it was (the column's affinity decides).
QVariant idValue(const QString& id)
{
    if (DBUtil::IsRowID(id))
        return id.toLongLong();
    return id;
}

QString describe(const ZeitRow& row)
{
    return QStringLiteral("%1 from %2 (%3 s)").arg(row.appName, row.moment).arg(row.dauer / 60);
}

// Writes the first `count` slices in one transaction; on a failure nothing of them stays and `error`
// holds the database's words.
bool writeChunk(Database& db, const std::deque<ZeitRow>& slices, qsizetype count, QString* error)
{
    if (count == 1) {
        if (BookingQueue::insertRow(db, slices.front()))
            return true;
        *error = db.errorMessage();
        return false;
    }
    if (!db.beginTransaction()) {
        *error = db.errorMessage();
        return false;
    }
    for (qsizetype i = 0; i < count; ++i) {
        if (!BookingQueue::insertRow(db, slices[size_t(i)])) {
            *error = db.errorMessage();
            db.rollbackTransaction();
            return false;
        }
    }
    return BookingQueue::commit(db, error);
}

// The slices are written in chunks; the ones written leave the front of `slices`.
bool writeAll(Database& db, std::deque<ZeitRow>& slices, QString* error,
              const std::function<void(const ZeitRow&)>& taken, const std::function<void()>& written)
{
    while (!slices.empty()) {
        const qsizetype count = std::min<qsizetype>(qsizetype(slices.size()), BookingQueue::ChunkSlices);
        if (!writeChunk(db, slices, count, error))
            return false;
        for (qsizetype i = 0; i < count; ++i) {
            if (taken)
                taken(slices.front());
            slices.pop_front();
        }
        if (written)
            written();
    }
    return true;
}

QJsonObject toJson(const ZeitRow& row)
{
    return QJsonObject{
        {QStringLiteral("AppName"), row.appName},
        {QStringLiteral("AppCreator"), row.appCreator},
        {QStringLiteral("AppBundleID"), row.appBundleId},
        {QStringLiteral("Stundenlohn"), double(row.stundenlohn)},
        {QStringLiteral("Ignore"), row.ignore},
        {QStringLiteral("ProjektID"), row.projektId},
        {QStringLiteral("Moment"), row.moment},
        {QStringLiteral("SortDate"), double(row.sortDate)},
        {QStringLiteral("Document"), row.document},
        {QStringLiteral("UserName"), row.userName},
        {QStringLiteral("Pause"), row.pause},
        {QStringLiteral("ProfilID"), row.profilId},
        {QStringLiteral("Profil"), row.profil},
        {QStringLiteral("Dauer"), double(row.dauer)},
        {QStringLiteral("Lohn"), double(row.lohn)},
    };
}

bool readText(const QJsonObject& o, const char* key, QString* out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString() || v.toString().size() > kMaxTextChars)
        return false;
    *out = v.toString();
    return true;
}

// Whole numbers only, within what a double holds exactly.
bool readNumber(const QJsonObject& o, const char* key, qint64* out, qint64 min = 0)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    constexpr double kExact = 9007199254740992.0; // 2^53
    if (!std::isfinite(d) || d != std::floor(d) || d < double(min) || d > kExact)
        return false;
    *out = qint64(d);
    return true;
}

bool readFlag(const QJsonObject& o, const char* key, bool* out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool())
        return false;
    *out = v.toBool();
    return true;
}

std::optional<ZeitRow> fromJson(const QJsonObject& o)
{
    ZeitRow row;
    if (!readText(o, "AppName", &row.appName) || !readText(o, "AppCreator", &row.appCreator) ||
        !readText(o, "AppBundleID", &row.appBundleId) || !readNumber(o, "Stundenlohn", &row.stundenlohn) ||
        !readFlag(o, "Ignore", &row.ignore) || !readText(o, "ProjektID", &row.projektId) ||
        !readText(o, "Moment", &row.moment) || !readNumber(o, "SortDate", &row.sortDate) ||
        !readText(o, "Document", &row.document) || !readText(o, "UserName", &row.userName) ||
        !readFlag(o, "Pause", &row.pause) || !readText(o, "ProfilID", &row.profilId) ||
        !readText(o, "Profil", &row.profil) || !readNumber(o, "Dauer", &row.dauer) ||
        !readNumber(o, "Lohn", &row.lohn, std::numeric_limits<qint64>::min()))
        return std::nullopt;
    // A slice belongs to a project; its moment must sort with the others.
    if (!DBUtil::IsRowID(row.projektId) || !QDateTime::fromString(row.moment, kMomentFormat).isValid())
        return std::nullopt;
    if (!row.profilId.isEmpty() && !DBUtil::IsRowID(row.profilId))
        return std::nullopt;
    return row;
}

} // namespace

bool BookingQueue::insertRow(Database& db, const ZeitRow& row)
{
    return db.execute(
        QStringLiteral("INSERT INTO Zeit (Stundenlohn, UserName, SortDate, Profil, ProfilID, ProjektID, "
                       "AppBundleID, AppName, AppCreator, Date, Time, Document, Comment, Ignore, Pause, "
                       "Deleted, Dauer, Lohn, Spesen) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {row.stundenlohn, row.userName, row.sortDate, row.profil, idValue(row.profilId),
         idValue(row.projektId), row.appBundleId, row.appName, row.appCreator, row.moment, row.moment,
         row.document, QString(), row.ignore ? 1 : 0, row.pause ? 1 : 0, 0, row.dauer, row.lohn, 0});
}

bool BookingQueue::commit(Database& db, QString* error)
{
    if (db.commitTransaction())
        return true;
    *error = db.errorMessage();
    db.rollbackTransaction();
    return false;
}

void BookingQueue::push(ZeitRow row)
{
    ticks_ += row.dauer;
    slices_.push_back(std::move(row));
    while (slices_.size() > 1 && (qsizetype(slices_.size()) > MaxSlices || ticks_ > MaxTicks)) {
        const ZeitRow& oldest = slices_.front();
        SystemLog::write(QStringLiteral("A day of time slices waits for the database; the oldest, %1, is "
                                        "dropped")
                             .arg(describe(oldest)),
                         SystemLog::Level::Error);
        ticks_ -= oldest.dauer;
        slices_.pop_front();
    }
}

bool BookingQueue::flush(Database& db, const std::function<void()>& written)
{
    error_.clear();
    return writeAll(
        db, slices_, &error_, [this](const ZeitRow& row) { ticks_ -= row.dauer; }, written);
}

QString BookingQueue::recoveryPathFor(const QString& databasePath)
{
    return databasePath + QStringLiteral(".recovery");
}

QByteArray BookingQueue::serialize(const std::deque<ZeitRow>& slices)
{
    QJsonArray array;
    for (const ZeitRow& row : slices)
        array.append(toJson(row));
    const QJsonObject root{{kMarker, kVersion}, {QStringLiteral("slices"), array}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

bool BookingQueue::parse(const QByteArray& data, std::deque<ZeitRow>* slices)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    if (root.value(kMarker).toInt(-1) != kVersion || !root.value(QStringLiteral("slices")).isArray())
        return false;
    const QJsonArray array = root.value(QStringLiteral("slices")).toArray();
    int skipped = 0;
    for (const QJsonValue& value : array) {
        std::optional<ZeitRow> row = value.isObject() ? fromJson(value.toObject()) : std::nullopt;
        if (row)
            slices->push_back(std::move(*row));
        else
            ++skipped;
    }
    if (skipped > 0)
        SystemLog::write(QStringLiteral("%1 entries of the recovery file hold no time slice and are left out")
                             .arg(skipped),
                         SystemLog::Level::Warning);
    return true;
}

namespace {

enum class Read { Missing, Ours, NotOurs };

// The slices of a recovery file; a file that is no regular file is left where it is and not read.
Read readRecovery(const QString& path, std::deque<ZeitRow>* slices)
{
    if (RegularFile::kindOf(path) == RegularFile::Kind::Missing)
        return Read::Missing;
    QFile file;
    QString error;
    if (!RegularFile::openForReading(file, path, &error)) {
        SystemLog::write(QStringLiteral("The recovery file %1 cannot be read: %2").arg(path, error),
                         SystemLog::Level::Error);
        return Read::NotOurs;
    }
    const QByteArray data = file.read(kMaxFileBytes + 1);
    if (data.size() <= kMaxFileBytes && BookingQueue::parse(data, slices))
        return Read::Ours;
    return Read::NotOurs;
}

// A damaged recovery file is kept for a person to look at, out of the way of the next one.
void moveAside(const QString& path)
{
    if (RegularFile::kindOf(path) != RegularFile::Kind::Regular)
        return;
    const QString aside = path + QStringLiteral(".damaged");
    QFile::remove(aside);
    if (QFile::rename(path, aside))
        SystemLog::write(
            QStringLiteral("The recovery file %1 is damaged; it was moved to %2").arg(path, aside),
            SystemLog::Level::Error);
}

bool writeRecovery(const QString& path, const std::deque<ZeitRow>& slices, QString* error)
{
    if (!SavedFile::write(path, BookingQueue::serialize(slices), error, 0600))
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace

void BookingQueue::loadEarlier(const QString& recoveryPath)
{
    if (recoveryPath == recoveryPath_)
        return;
    recoveryPath_ = recoveryPath;
    earlier_.clear();
    mirrored_ = false;
    if (readRecovery(recoveryPath, &earlier_) == Read::NotOurs) {
        moveAside(recoveryPath);
        earlier_.clear();
    }
}

bool BookingQueue::write(const QString& recoveryPath, const std::deque<ZeitRow>& slices, QString* error) const
{
    if (RegularFile::kindOf(recoveryPath) == RegularFile::Kind::Other) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    return writeRecovery(recoveryPath, slices, error);
}

bool BookingQueue::saveTo(const QString& recoveryPath)
{
    if (slices_.empty())
        return true;
    loadEarlier(recoveryPath);
    std::deque<ZeitRow> all = earlier_;
    const qsizetype count = qsizetype(slices_.size());
    for (const ZeitRow& row : slices_)
        all.push_back(row);
    QString error;
    if (write(recoveryPath, all, &error)) {
        slices_.clear();
        ticks_ = 0;
        mirrored_ = false;
        earlier_ = std::move(all);
        SystemLog::write(QStringLiteral("%1 time slice(s) the database did not take are kept in %2 and "
                                        "booked at the next start")
                             .arg(count)
                             .arg(recoveryPath),
                         SystemLog::Level::Warning);
        return true;
    }
    // The old file stays as it was and the slices stay queued; what is still queued when the program ends
    // is lost.
    SystemLog::write(QStringLiteral("%1 time slice(s) the database did not take could not be kept: %2 cannot "
                                    "be written: %3; they are lost if the program ends now")
                         .arg(count)
                         .arg(recoveryPath, error),
                     SystemLog::Level::Error);
    return false;
}

bool BookingQueue::mirrorTo(const QString& recoveryPath)
{
    loadEarlier(recoveryPath);
    if (slices_.empty() && !mirrored_)
        return true;
    std::deque<ZeitRow> all = earlier_;
    for (const ZeitRow& row : slices_)
        all.push_back(row);
    QString error;
    if (all.empty()) {
        if (QFile::remove(recoveryPath) || RegularFile::kindOf(recoveryPath) == RegularFile::Kind::Missing) {
            mirrored_ = false;
            return true;
        }
        error = QStringLiteral("cannot be removed");
    } else if (write(recoveryPath, all, &error)) {
        mirrored_ = !slices_.empty();
        return true;
    }
    SystemLog::write(QStringLiteral("%1 waiting time slice(s) cannot be kept in %2: %3")
                         .arg(slices_.size())
                         .arg(recoveryPath, error),
                     SystemLog::Level::Error);
    return false;
}

int BookingQueue::bookRecovered(Database& db, const QString& recoveryPath)
{
    std::deque<ZeitRow> slices;
    switch (readRecovery(recoveryPath, &slices)) {
    case Read::Missing:
        return 0;
    case Read::NotOurs:
        moveAside(recoveryPath);
        return 0;
    case Read::Ours:
        break;
    }
    // One transaction: the file either goes as a whole or stays as a whole, so nothing is booked twice.
    QString error;
    if (slices.empty() || writeChunk(db, slices, qsizetype(slices.size()), &error)) {
        QFile::remove(recoveryPath);
        if (!slices.empty())
            SystemLog::write(QStringLiteral("%1 time slice(s) of the last run were booked from %2")
                                 .arg(slices.size())
                                 .arg(recoveryPath));
        return int(slices.size());
    }
    SystemLog::write(QStringLiteral("%1 time slice(s) of the last run stay in %2: %3")
                         .arg(slices.size())
                         .arg(recoveryPath, error),
                     SystemLog::Level::Error);
    return 0;
}
