#pragma once
// Time slices that the database did not take (read-only, disk full), kept in order until it takes them
// again; at quit what is still left goes to a recovery file beside the database, which the next start books
// first. No windows here.
#include "tracking/booking.h"
#include <QString>
#include <deque>
#include <functional>

class Database;

class BookingQueue {
public:
    // A day of slices: a day of time, and no more slices than a day has seconds.
    static constexpr qsizetype MaxSlices = 24 * 60 * 60;
    static constexpr qint64 MaxTicks = qint64(24) * 60 * 60 * 60;
    // Slices written per transaction, so one failure late in a long queue keeps what went in before it.
    static constexpr qsizetype ChunkSlices = 1000;

    // Inserts one slice as a Zeit row; false with the database's error set when it fails.
    static bool insertRow(Database& db, const ZeitRow& row);
    // Commits the open transaction; when that fails it rolls back and `error` holds the database's words.
    static bool commit(Database& db, QString* error);

    // Appends a slice; the oldest fall out (with a log line) when the queue would hold more than a day.
    void push(ZeitRow row);
    // Writes the queue, oldest first; what the database refuses stays queued. True when the queue is empty
    // afterwards; else lastError() holds the database's words. `written` runs after each batch that went in.
    bool flush(Database& db, const std::function<void()>& written = {});
    QString lastError() const { return error_; }

    bool isEmpty() const { return slices_.empty(); }
    qsizetype size() const { return slices_.size(); }
    const std::deque<ZeitRow>& slices() const { return slices_; }

    // The recovery file of a database file.
    static QString recoveryPathFor(const QString& databasePath);
    // Adds the queue after the slices the recovery file holds already and writes it as a whole; the queue is
    // empty afterwards. False (with a log line) when it cannot be written: the file is as it was and the
    // slices stay queued.
    bool saveTo(const QString& recoveryPath);
    // Keeps the recovery file equal to what waits: the slices it held already (from an earlier run) and
    // the queue, so that a crash loses none of them; the queue stays. Once the queue is empty again the file
    // holds only what it held before (or goes). False (with a log line) when it cannot be written.
    bool mirrorTo(const QString& recoveryPath);
    // Books the slices of a recovery file, in their order and all or none; the file goes once they are in.
    // Returns the number booked. A file that is not ours is moved aside, never read twice and never deleted.
    static int bookRecovered(Database& db, const QString& recoveryPath);

    // The recovery file's text and its reading; reading skips (and logs) entries that do not hold a slice.
    static QByteArray serialize(const std::deque<ZeitRow>& slices);
    static bool parse(const QByteArray& data, std::deque<ZeitRow>* slices);

private:
    // Reads what the recovery file holds before this queue adds to it; a file that is not ours is moved
    // aside.
    void loadEarlier(const QString& recoveryPath);
    bool write(const QString& recoveryPath, const std::deque<ZeitRow>& slices, QString* error) const;

    std::deque<ZeitRow> slices_;
    QString recoveryPath_;        // the file the slices below were read from
    std::deque<ZeitRow> earlier_; // what it held before this queue wrote to it
    bool mirrored_ = false;       // the file holds queued slices too
    qint64 ticks_ = 0; // the summed Dauer of the queue
    QString error_;
};
