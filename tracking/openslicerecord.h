#pragma once
// The open time slice, kept ready for a crash: whenever the slice changes, its opening columns are written as
// a few text lines into fixed memory, which the fault hand-off copies into the crash record without
// allocating. The reporter that the hand-off starts books the slice from those lines, closed at the time of
// the fault, once. No windows here.
#include "tracking/booking.h"
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>

namespace OpenSliceRecord {
// Record lines of the fault's own time and of a slice already booked from the record.
inline constexpr const char* kFaultAtKey = "SliceFaultAt";
inline constexpr const char* kBookedKey = "SliceBooked";

// The slice now open: its opening columns with the profile it is priced with, the database it goes to, and
// the moment it opened on the monotonic clock.
void publish(const ZeitRow& row, qint64 openedAtNs, const QString& databasePath);
// No slice is open.
void clear();
// Async-signal-safe: copies the lines of the open slice (each ending in a line feed) into target; their
// length, 0 when no slice is open or the target is too small.
std::size_t copy(char* target, std::size_t capacity);
// The monotonic clock in nanoseconds; async-signal-safe.
qint64 monotonicNs();

// The slice of a crash record, closed at the fault and priced with the rate it opened with.
struct CrashSlice {
    ZeitRow row;
    QString databasePath;
    bool booked = false; // the record says it was booked already
};
// Empty when the record holds no open slice (or no time of the fault).
std::optional<CrashSlice> fromRecord(const QByteArray& recordText);

// Books the slice of a crash record once: into its database, or when that does not take it into the
// recovery file beside it; then marks the record so that no later reading books it again. Says what it did
// in the system log. False when the record holds no slice to book.
bool bookFromRecord(const QString& recordPath);
} // namespace OpenSliceRecord
