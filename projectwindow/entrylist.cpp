#include "projectwindow/entrylist.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/pref.h"
#include "core/util.h"
#include "framework/database.h"
#include "framework/systemlog.h"
#include <QDate>
#include <QElapsedTimer>
#include <QStringList>
#include <QTime>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <sqlite3.h>

namespace {
constexpr qint64 kSecondsPerDay = 86400;
// What a missing or unreadable date, time or day key sorts as: before every value, as SQLite puts NULL.
constexpr qint64 kNoKey = std::numeric_limits<qint64>::min();

qint64 addSaturated(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

bool digits(const char* p, int count, int& value)
{
    value = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned digit = unsigned(p[i]) - unsigned('0');
        if (digit > 9)
            return false;
        value = value * 10 + int(digit);
    }
    return true;
}

int sign(qint64 a, qint64 b)
{
    return (a > b) - (a < b);
}

// Eight bytes at a time: window titles are long, and every row hashes up to four texts.
quint64 hashBytes(const char* p, int size)
{
    quint64 h = 0x9e3779b97f4a7c15ULL ^ quint64(size);
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 chunk = 0;
        std::memcpy(&chunk, p + i, 8);
        h = (h ^ chunk) * 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
    }
    quint64 tail = 0;
    std::memcpy(&tail, p + i, size_t(size - i));
    h = (h ^ tail) * 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 29);
}

bool leapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// Columns of the one statement of a refresh.
enum Field {
    fRowId,
    fStundenlohn,
    fUserName,
    fSortDate,
    fProfil,
    fAppName,
    fDate,
    fTime,
    fIgnore,
    fPause,
    fDeleted,
    fDauer,
    fLohn,
    fSpesen,
    fProjektId, // of the look-up by row id
    fDocument,  // of the look-up by row id
};

// The window titles are left out: they are the longest texts by far, mostly all different, and their column
// is hidden unless the user shows it; they are read when a cell asks for one (readTitles). So the project's
// rows come from the index that holds every column read here (Schema::indexStatements), in one stretch of
// it, instead of a look-up in the table for each row.
const char* const kSelect =
    "SELECT ROWID, Stundenlohn, UserName, SortDate, Profil, AppName, Date, Time, Ignore, Pause, Deleted, "
    "Dauer, Lohn, Spesen FROM Zeit WHERE ProjektID = ?";
const char* const kSelectOne =
    "SELECT ROWID, Stundenlohn, UserName, SortDate, Profil, AppName, Date, Time, Ignore, Pause, Deleted, "
    "Dauer, Lohn, Spesen, ProjektID, Document FROM Zeit WHERE ROWID = ?";
// In the order of the row ids, so that a read in parts goes on where the part before stopped.
const char* const kSelectTitles = "SELECT ROWID, Document FROM Zeit WHERE ProjektID = ? ORDER BY ROWID";
const char* const kSelectTitlesAfter =
    "SELECT ROWID, Document FROM Zeit WHERE ProjektID = ? AND ROWID > ? ORDER BY ROWID";

// One entry as read, with the keys of both view orders.
struct Entry {
    EntryRow row;
    qint64 lohn = 0;
    qint64 spesen = 0;
    qint64 sortDate = kNoKey;
    qint64 day = kNoKey;     // of Date
    qint64 seconds = kNoKey; // of Time
    bool inView = false;     // the view shows it; else it was read for the sums alone
};

struct OrderKey {
    qint64 k0, k1, k2, k3;
    quint32 index; // into entries, which run by row id: equal keys keep the database's order
    bool operator<(const OrderKey& o) const
    {
        if (k0 != o.k0)
            return k0 < o.k0;
        if (k1 != o.k1)
            return k1 < o.k1;
        if (k2 != o.k2)
            return k2 < o.k2;
        if (k3 != o.k3)
            return k3 < o.k3;
        return index < o.index;
    }
};

// Neighbouring rows mostly share their application, profile and user: the text of the row before is
// compared first, which spares the hash.
class ColumnInterner {
public:
    quint32 operator()(EntryStrings& strings, sqlite3_stmt* stmt, int column)
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        if (!text)
            return EntryStrings::kEmpty;
        const int size = sqlite3_column_bytes(stmt, column);
        const QByteArray& last = strings.bytes(last_);
        if (last.size() == size && std::memcmp(last.constData(), text, size_t(size)) == 0)
            return last_;
        last_ = strings.intern(text, size);
        return last_;
    }

private:
    quint32 last_ = EntryStrings::kEmpty;
};

struct Interners {
    ColumnInterner appNames, profiles, documents, users;
};

std::optional<qint64> dateOf(sqlite3_stmt* stmt, int column, bool wantDay)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!text)
        return std::nullopt;
    const int size = sqlite3_column_bytes(stmt, column);
    return wantDay ? parseDay(text, size) : parseSeconds(text, size);
}

bool shownIn(const EntryListOptions& options, const Entry& e)
{
    if (!options.summed)
        return true;
    if (e.row.flags & (EntryRow::Deleted | EntryRow::Ignore | EntryRow::Pause))
        return false;
    return !(options.hideUnpaidApps && e.lohn == 0 && e.spesen == 0);
}

// One result row; the texts and moments only of an entry the view shows, its title only with `titles`
// (the statement must have the column then).
Entry readEntry(sqlite3_stmt* stmt, EntryStrings& strings, Interners& interners,
                const EntryListOptions& options, bool titles = false)
{
    Entry e;
    EntryRow& row = e.row;
    row.rowId = sqlite3_column_int64(stmt, fRowId);
    row.stundenlohn = sqlite3_column_int64(stmt, fStundenlohn);
    row.dauer = sqlite3_column_int64(stmt, fDauer);
    row.headDauer = row.dauer;
    e.lohn = sqlite3_column_int64(stmt, fLohn);
    e.spesen = sqlite3_column_int64(stmt, fSpesen);
    row.amount = addSaturated(e.spesen, e.lohn);
    // A NULL flag reads as 0: not set, in the list as in every sum.
    if (sqlite3_column_int64(stmt, fPause) != 0)
        row.flags |= EntryRow::Pause;
    if (sqlite3_column_int64(stmt, fIgnore) != 0)
        row.flags |= EntryRow::Ignore;
    if (sqlite3_column_int64(stmt, fDeleted) != 0)
        row.flags |= EntryRow::Deleted;
    e.inView = shownIn(options, e);
    // The summed view never shows the other rows; the sums were all they were read for.
    if (!e.inView)
        return e;

    row.app = interners.appNames(strings, stmt, fAppName);
    row.profil = interners.profiles(strings, stmt, fProfil);
    if (titles)
        row.document = interners.documents(strings, stmt, fDocument);
    row.user = interners.users(strings, stmt, fUserName);
    if (sqlite3_column_type(stmt, fSortDate) != SQLITE_NULL)
        e.sortDate = sqlite3_column_int64(stmt, fSortDate);
    const auto day = dateOf(stmt, fDate, true);
    const auto seconds = dateOf(stmt, fTime, false);
    if (day && seconds) {
        e.day = *day;
        e.seconds = *seconds;
        row.start = *day * kSecondsPerDay + *seconds;
        // Whole seconds of the duration; the leftover ticks do not move the end.
        row.end = addSaturated(row.start, row.dauer / 60);
    } else {
        row.flags |= EntryRow::NoMoment;
        // An imported entry without a time still has its day, and shows it.
        if (day) {
            e.day = *day;
            row.flags |= EntryRow::DayOnly;
            row.start = *day * kSecondsPerDay;
            row.end = row.start;
        }
        if (seconds)
            e.seconds = *seconds;
    }
    return e;
}

// Exact totals: an entry's share can be taken out again, so a refresh that re-reads a row ends where a full
// read would. Clamped to 64 bits only when shown.
struct SumTotals {
    __int128 paidTicks = 0;
    __int128 costs = 0;
    __int128 spesen = 0;

    void add(const Entry& e, int sign)
    {
        if (e.row.has(EntryRow::Deleted))
            return;
        costs += sign * (__int128(e.spesen) + e.lohn);
        spesen += sign * __int128(e.spesen);
        if (e.lohn > 0)
            paidTicks += sign * __int128(e.row.dauer);
    }
    static qint64 clamp(__int128 v)
    {
        return v > std::numeric_limits<qint64>::max()   ? std::numeric_limits<qint64>::max()
               : v < std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::min()
                                                        : qint64(v);
    }
    EntrySums result() const { return {clamp(paidTicks), clamp(costs), clamp(spesen)}; }
};

// Puts the entries in the order of their row ids, moving each once (the entries are large).
void sortByRowId(std::vector<Entry>& entries)
{
    std::vector<std::pair<qint64, quint32>> keys(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        keys[i] = {entries[i].row.rowId, quint32(i)};
    std::sort(keys.begin(), keys.end());
    // Position i takes the entry at keys[i].second: each cycle of the permutation is walked once.
    std::vector<bool> placed(entries.size(), false);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (placed[i] || keys[i].second == i)
            continue;
        Entry held = std::move(entries[i]);
        size_t at = i;
        while (keys[at].second != i) {
            const size_t from = keys[at].second;
            entries[at] = std::move(entries[from]);
            placed[at] = true;
            at = from;
        }
        entries[at] = std::move(held);
        placed[at] = true;
    }
}

// Room kept in the vectors of a read beyond what it filled, so that the bookings of a long day append in
// place: a vector of a 200,000-entry project that grows by one reallocates and copies tens of megabytes,
// page faults included, which is a visible stall of the GUI thread.
size_t withRoom(size_t size)
{
    return size + size / 8 + 1024;
}

template <typename T> void reserveWithRoom(std::vector<T>& v, size_t size)
{
    const size_t wanted = withRoom(size);
    // A vector far larger than needed (a big project before a small one) gives its memory back.
    if (v.capacity() > 4 * wanted)
        std::vector<T>().swap(v);
    if (v.capacity() < wanted)
        v.reserve(wanted);
}

// The entries the view shows, in the view's order: the normal view by Date and Time, the summed view by
// AppName, then SortDate (then Date and Time, so a day's entries follow each other); equal keys by row id.
// Entries come by row id, which tracking writes in time order: the entries mostly arrive in order, which one
// pass over them finds out, and keys are made and sorted only for an application's stretch that is not
// (a project of a million entries would otherwise map 40 MB of keys for nothing). `keys` is scratch space
// kept between reads.
void viewOrder(const EntryStrings& strings, const std::vector<Entry>& entries, bool summed,
               std::vector<quint32>& order, std::vector<OrderKey>& keys)
{
    std::vector<size_t> bucketStart; // summed view: where each application's entries begin
    if (summed) {
        // AppName orders as SQLite's BINARY collation does: by its UTF-8 bytes.
        std::vector<quint32> apps;
        std::vector<size_t> counts(strings.size(), 0);
        for (const Entry& e : entries) {
            if (e.inView && counts[e.row.app]++ == 0)
                apps.push_back(e.row.app);
        }
        std::sort(apps.begin(), apps.end(),
                  [&](quint32 a, quint32 b) { return strings.bytes(a) < strings.bytes(b); });
        std::vector<quint32> rank(strings.size(), 0);
        bucketStart.assign(apps.size() + 1, 0);
        for (size_t i = 0; i < apps.size(); ++i) {
            rank[apps[i]] = quint32(i);
            bucketStart[i + 1] = bucketStart[i] + counts[apps[i]];
        }
        // Placed by application at once, each application's entries keep the order of the row ids.
        reserveWithRoom(order, bucketStart.back());
        order.resize(bucketStart.back());
        std::vector<size_t> next(bucketStart.begin(), bucketStart.end() - 1);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].inView)
                order[next[rank[entries[i].row.app]]++] = quint32(i);
        }
    } else {
        reserveWithRoom(order, entries.size());
        order.clear();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].inView)
                order.push_back(quint32(i));
        }
        bucketStart = {0, order.size()};
    }
    const auto keyOf = [&](quint32 index) -> OrderKey {
        const Entry& e = entries[index];
        return summed ? OrderKey{e.sortDate, e.day, e.seconds, 0, index}
                      : OrderKey{e.day, e.seconds, 0, 0, index};
    };
    for (size_t b = 0; b + 1 < bucketStart.size(); ++b) {
        const auto first = order.begin() + qint64(bucketStart[b]);
        const auto last = order.begin() + qint64(bucketStart[b + 1]);
        if (std::is_sorted(first, last, [&](quint32 x, quint32 y) { return keyOf(x) < keyOf(y); }))
            continue;
        keys.clear();
        for (auto it = first; it != last; ++it)
            keys.push_back(keyOf(*it));
        std::sort(keys.begin(), keys.end());
        for (size_t i = 0; i < keys.size(); ++i)
            first[qint64(i)] = keys[i].index;
    }
}

// The same order between two entries, for placing one entry in a sorted order.
bool viewLess(const EntryStrings& strings, bool summed, const Entry& a, const Entry& b)
{
    if (summed) {
        if (a.row.app != b.row.app) {
            const QByteArray& x = strings.bytes(a.row.app);
            const QByteArray& y = strings.bytes(b.row.app);
            if (x != y)
                return x < y;
        }
        if (a.sortDate != b.sortDate)
            return a.sortDate < b.sortDate;
    }
    if (a.day != b.day)
        return a.day < b.day;
    if (a.seconds != b.seconds)
        return a.seconds < b.seconds;
    return a.row.rowId < b.row.rowId;
}

// Rows of the view from order position `from` on, which must be where a row starts, each row with the
// position of its first entry. The normal view makes a row of every entry; the summed view joins a run
// of entries to its head. An entry without a moment (a missing or unreadable Date or Time, as imports and
// the SQL console can leave them) has no day to share: it is a row of its own and heads no run. Stops
// before a row that would start at a position where stopBefore says so.
template <typename StopBefore>
void groupRows(std::vector<EntryRow>& rows, std::vector<quint32>& starts, const std::vector<Entry>& entries,
               const std::vector<quint32>& order, size_t from, const EntryListOptions& options,
               StopBefore stopBefore)
{
    const bool summed = options.summed;
    bool open = false; // a row of this call to join
    qint64 headDay = 0;
    quint32 headApp = 0;
    quint32 headUser = 0;
    qint64 headRate = 0;
    qint64 runDauer = 0;
    qint64 runLohn = 0;
    qint64 runSpesen = 0;
    for (size_t pos = from; pos < order.size(); ++pos) {
        const Entry& e = entries[order[pos]];
        const bool joins = summed && open && e.spesen == 0 && !e.row.has(EntryRow::NoMoment) &&
                           e.day == headDay && e.row.app == headApp && e.row.stundenlohn == headRate &&
                           (e.row.user == headUser || !options.userColumn);
        if (joins) {
            EntryRow& group = rows.back();
            runDauer = addSaturated(runDauer, e.row.dauer);
            runLohn = addSaturated(runLohn, e.lohn);
            group.end = e.row.end;
            // The text shows the run's total; the tag keeps the head's own Dauer.
            group.dauer = runDauer;
            group.amount = addSaturated(runSpesen, runLohn);
            group.rowId = 0;
            group.flags |= EntryRow::Group;
            if (group.document != e.row.document)
                group.document = EntryStrings::kDash;
            if (group.user != e.row.user)
                group.user = EntryStrings::kDash;
            continue;
        }
        if (stopBefore(pos))
            return;
        rows.push_back(e.row);
        starts.push_back(quint32(pos));
        open = !e.row.has(EntryRow::NoMoment);
        headDay = e.day;
        headApp = e.row.app;
        headUser = e.row.user;
        headRate = e.row.stundenlohn;
        runDauer = e.row.dauer;
        runLohn = e.lohn;
        runSpesen = e.spesen;
    }
}

// Empties the list's rows for a view of the order.
void startView(EntryList& list, std::vector<quint32>& starts, const std::vector<quint32>& order,
               const EntryListOptions& options)
{
    list.rows.clear();
    list.message.clear();
    starts.clear();
    // The summed view of a long project joins far fewer entries than it lists apart: room for every entry
    // is cheaper than growing the vector half-way through.
    reserveWithRoom(list.rows, order.size());
    reserveWithRoom(starts, order.size());
}

void buildView(EntryList& list, std::vector<quint32>& starts, const std::vector<Entry>& entries,
               const std::vector<quint32>& order, const EntryListOptions& options)
{
    startView(list, starts, order, options);
    groupRows(list.rows, starts, entries, order, 0, options, [](size_t) { return false; });
}

// What one full read leaves: the entries by row id, the view's order and the totals. The vectors of the read
// before are handed in again where they are free: their pages are mapped already, and fresh ones cost a page
// fault each.
struct ReadResult {
    std::vector<Entry> entries;
    std::vector<quint32> order;
    std::vector<OrderKey> keys; // scratch of the view's order
    SumTotals totals;
    bool ok = false;
    int rc = SQLITE_OK; // of the statement that failed
};

bool isBusy(int rc)
{
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

void logFailure(sqlite3* handle, const char* sql, qint64 id, EntryList& list, const EntryListOptions& options)
{
    const QString error = QString::fromUtf8(sqlite3_errmsg(handle));
    SystemLog::write(QString::fromLatin1(sql).replace(QLatin1Char('?'), QString::number(id)));
    SystemLog::write(error);
    list.rows.clear();
    list.sums = {};
    // The normal view fails silently; the summed view tells the user.
    list.message = options.summed ? DBUtil::ErrorText(error) : QString();
}

using StatementPtr = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// One full read of a project, which may take several calls: its statement stays open between them, so the
// rows come from one consistent reading of the file however long the pauses.
struct ProjectRead {
    const Database* db = nullptr;
    qint64 project = 0;
    EntryListOptions options;
    StatementPtr stmt{nullptr, sqlite3_finalize};
    EntryList* list = nullptr; // whose strings the rows refer to
    ReadResult result;
    Interners interners;
    bool byRowId = true;
    // The list's rows are made here too, in steps like the rows read (the cache's reads); otherwise the
    // caller makes them.
    bool makeRows = false;
    enum class Phase { Rows, Sort, Order, View } phase = Phase::Rows;
    std::vector<quint32> starts; // of the rows made
    size_t viewFrom = 0;         // the order position the next step of the view goes on from
    bool stepped = false;        // the rows took more than one step
};

// Prepares the read into `list` and `read.result`, whose vectors may hold the memory of an earlier read.
// `expected` is the project's entry count as an earlier read of it found it; without one the count is asked
// first. False when the statement cannot be prepared (logged, the list's message set).
bool beginRead(ProjectRead& read, const Database& db, qint64 project, EntryList& list,
               const EntryListOptions& options, std::optional<size_t> expected = std::nullopt)
{
    read.db = &db;
    read.project = project;
    read.options = options;
    read.list = &list;
    ReadResult& result = read.result;
    result.entries.clear();
    result.order.clear();
    result.totals = {};
    result.ok = false;
    sqlite3* handle = db.handle();
    sqlite3_stmt* raw = nullptr;
    if ((result.rc = sqlite3_prepare_v2(handle, kSelect, -1, &raw, nullptr)) != SQLITE_OK) {
        sqlite3_finalize(raw);
        logFailure(handle, kSelect, project, list, options);
        return false;
    }
    read.stmt.reset(raw);
    sqlite3_bind_int64(raw, 1, project);

    // Growing the vector row by row copies it a score of times and touches fresh pages each time; the count
    // comes from the index alone, and a vector of an earlier read that is large enough is taken as it is.
    // Read again, a project mostly has the entries it had plus a few: the room kept takes them, and the
    // count's pass over the index is saved.
    if (expected)
        reserveWithRoom(result.entries, *expected);
    else if (sqlite3_stmt* count = nullptr;
             sqlite3_prepare_v2(handle, "SELECT COUNT(*) FROM Zeit WHERE ProjektID = ?", -1, &count,
                                nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(count, 1, project);
        if (db.step(count) == SQLITE_ROW)
            reserveWithRoom(result.entries,
                            size_t(std::max<sqlite3_int64>(0, sqlite3_column_int64(count, 0))));
        sqlite3_finalize(count);
    }
    return true;
}

enum class ReadStep { More, Done, Failed };

// Reads rows until the last one or until pause says so (asked after each row), then puts them in the order
// of their row ids and sums them, puts them in the view's order and, with makeRows, makes the list's rows;
// each of these in a step of its own once the read has paused.
ReadStep readRows(ProjectRead& read, const std::function<bool()>& pause)
{
    ReadResult& result = read.result;
    EntryList& list = *read.list;
    if (read.phase == ProjectRead::Phase::Rows) {
        sqlite3_stmt* raw = read.stmt.get();
        int rc = SQLITE_ROW;
        while ((rc = read.db->step(raw)) == SQLITE_ROW) {
            result.entries.push_back(readEntry(raw, list.strings, read.interners, read.options));
            const size_t n = result.entries.size();
            if (n > 1 && result.entries[n - 2].row.rowId >= result.entries[n - 1].row.rowId)
                read.byRowId = false;
            if (pause && pause()) {
                read.stepped = true;
                return ReadStep::More;
            }
        }
        if (rc != SQLITE_DONE) {
            result.rc = rc;
            logFailure(read.db->handle(), kSelect, read.project, list, read.options);
            read.stmt.reset();
            return ReadStep::Failed;
        }
        // Ends the statement's read of the file at once.
        read.stmt.reset();
        read.phase = ProjectRead::Phase::Sort;
        // The last rows of a read in steps may have taken this step's time.
        if (read.stepped)
            return ReadStep::More;
    }
    if (read.phase == ProjectRead::Phase::Sort) {
        // The index gives a project's rows by their moment, which tracking books in the order of the row
        // ids: mostly sorted already. The entries are kept by row id, and moved once each into their place.
        if (!read.byRowId) {
            sortByRowId(result.entries);
            // A row this connection wrote while the read paused may have been met twice, before and after
            // the write moved it in the index; it is read again by its id afterwards, so either copy will do.
            result.entries.erase(
                std::unique(result.entries.begin(), result.entries.end(),
                            [](const Entry& a, const Entry& b) { return a.row.rowId == b.row.rowId; }),
                result.entries.end());
        }
        for (const Entry& e : result.entries)
            result.totals.add(e, 1);
        read.phase = ProjectRead::Phase::Order;
        if (read.stepped)
            return ReadStep::More;
    }
    if (read.phase == ProjectRead::Phase::Order) {
        viewOrder(list.strings, result.entries, read.options.summed, result.order, result.keys);
        if (!read.makeRows) {
            result.ok = true;
            return ReadStep::Done;
        }
        startView(list, read.starts, result.order, read.options);
        read.phase = ProjectRead::Phase::View;
        read.viewFrom = 0;
    }
    // A project of a million entries makes tens of megabytes of rows: in steps too.
    const size_t from = read.viewFrom;
    bool paused = false;
    groupRows(list.rows, read.starts, result.entries, result.order, from, read.options, [&](size_t pos) {
        if (pos == from || !pause || !pause())
            return false;
        read.viewFrom = pos;
        paused = true;
        return true;
    });
    if (paused)
        return ReadStep::More;
    result.ok = true;
    return ReadStep::Done;
}

// The whole read in one call.
void readProject(const Database& db, qint64 project, EntryList& list, const EntryListOptions& options,
                 ReadResult& result, std::optional<size_t> expected = std::nullopt)
{
    ProjectRead read;
    read.result = std::move(result);
    if (beginRead(read, db, project, list, options, expected))
        readRows(read, {});
    result = std::move(read.result);
}

// Gives the entries the view shows their window titles, read with one statement over the project; false when
// it fails (logged). An entry the statement does not meet keeps the empty title.
// Reads the titles of the entries with row ids above `after` (all without one) into them until `budgetMs`
// milliseconds have passed (none: to the end); `after` becomes the last row id read. nullopt when the
// statement fails (logged), else whether the titles are all read.
std::optional<bool> readTitles(const Database& db, qint64 project, std::vector<Entry>& entries,
                               EntryStrings& strings, std::optional<qint64>& after,
                               std::optional<qint64> budgetMs)
{
    sqlite3* handle = db.handle();
    const char* const sql = after ? kSelectTitlesAfter : kSelectTitles;
    const auto failed = [&]() -> std::optional<bool> {
        QString text = QString::fromLatin1(sql).replace(
            QStringLiteral("ProjektID = ?"), QStringLiteral("ProjektID = ") + QString::number(project));
        if (after)
            text.replace(QLatin1Char('?'), QString::number(*after));
        SystemLog::write(text);
        SystemLog::write(QString::fromUtf8(sqlite3_errmsg(handle)));
        return std::nullopt;
    };
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return failed();
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    sqlite3_bind_int64(raw, 1, project);
    if (after)
        sqlite3_bind_int64(raw, 2, *after);
    QElapsedTimer clock;
    clock.start();
    ColumnInterner documents;
    size_t next = 0; // the rows come by row id, as the entries are kept
    int rc = SQLITE_ROW;
    unsigned rows = 0;
    while ((rc = db.step(raw)) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(raw, 0);
        after = id;
        if (next >= entries.size() || entries[next].row.rowId != id)
            next = size_t(std::lower_bound(entries.begin(), entries.end(), id,
                                           [](const Entry& e, qint64 v) { return e.row.rowId < v; }) -
                          entries.begin());
        if (next < entries.size() && entries[next].row.rowId == id) {
            Entry& e = entries[next++];
            if (e.inView)
                e.row.document = documents(strings, raw, 1);
        }
        if (budgetMs && ++rows % 512 == 0 && clock.elapsed() >= *budgetMs)
            return false;
    }
    if (rc != SQLITE_DONE)
        return failed();
    return true;
}

// busy, when given, tells whether it failed because another program holds the database.
std::optional<qint64> pragmaValue(const Database& db, const char* sql, bool* busy = nullptr)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db.handle(), sql, -1, &stmt, nullptr);
    std::optional<qint64> value;
    if (rc == SQLITE_OK && (rc = db.step(stmt)) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    if (busy)
        *busy = isBusy(rc);
    return value;
}
} // namespace

EntryStrings::EntryStrings()
{
    slots_.assign(1024, 0);
    intern("", 0);
    intern("-", 1);
}

quint32 EntryStrings::intern(const char* utf8, int size)
{
    const quint64 hash = hashBytes(utf8, size);
    const size_t mask = slots_.size() - 1;
    for (size_t slot = size_t(hash) & mask;; slot = (slot + 1) & mask) {
        const quint32 entry = slots_[slot];
        if (entry == 0) {
            const auto index = quint32(texts_.size());
            bytes_.emplace_back(utf8, size);
            texts_.push_back(QString::fromUtf8(utf8, size));
            hashes_.push_back(hash);
            slots_[slot] = index + 1;
            if (texts_.size() * 2 > slots_.size())
                grow();
            return index;
        }
        const quint32 index = entry - 1;
        if (hashes_[index] == hash && bytes_[index].size() == size &&
            std::equal(utf8, utf8 + size, bytes_[index].constData()))
            return index;
    }
}

void EntryStrings::reserve(quint32 count)
{
    texts_.reserve(count);
    bytes_.reserve(count);
    hashes_.reserve(count);
}

void EntryStrings::appendFrom(const EntryStrings& from, quint32 end)
{
    end = std::min(end, from.size());
    const auto begin = qsizetype(texts_.size());
    if (begin >= qsizetype(end))
        return;
    texts_.insert(texts_.end(), from.texts_.begin() + begin, from.texts_.begin() + end);
    bytes_.insert(bytes_.end(), from.bytes_.begin() + begin, from.bytes_.begin() + end);
    hashes_.insert(hashes_.end(), from.hashes_.begin() + begin, from.hashes_.begin() + end);
}

void EntryStrings::truncateToStart()
{
    texts_.resize(2);
    bytes_.resize(2);
    hashes_.resize(2);
}

EntryListCopy::EntryListCopy(std::shared_ptr<const EntryList> from)
    : from_(std::move(from)), copy_(std::make_shared<EntryList>()), generation_(from_->generation)
{
    // Some room for the rows and texts that bookings add while the copy goes on.
    copy_->rows.reserve(from_->rows.size() + 1024);
    copy_->strings.reserve(from_->strings.size() + 1024);
}

bool EntryListCopy::step(qint64 budgetMs)
{
    const EntryList& from = *from_;
    EntryList& copy = *copy_;
    if (from.generation != generation_) {
        // Changed in place since the last part: what was copied may be stale. It is copied again into the
        // memory mapped by then, which goes fast.
        generation_ = from.generation;
        copy.rows.clear();
        copy.strings.truncateToStart();
        rows_ = 0;
    }
    QElapsedTimer clock;
    clock.start();
    // The texts first: a row refers to them. A part is 4,096 texts or rows, a few hundred kilobytes.
    constexpr quint32 kPart = 4096;
    while (copy.strings.size() < from.strings.size()) {
        copy.strings.appendFrom(from.strings, copy.strings.size() + kPart);
        if (clock.elapsed() >= budgetMs)
            return false;
    }
    while (rows_ < from.rows.size()) {
        const size_t end = std::min(from.rows.size(), rows_ + kPart);
        copy.rows.insert(copy.rows.end(), from.rows.begin() + qsizetype(rows_), from.rows.begin() + qsizetype(end));
        rows_ = end;
        if (rows_ < from.rows.size() && clock.elapsed() >= budgetMs)
            return false;
    }
    copy.sums = from.sums;
    copy.titles = from.titles;
    copy.message = from.message;
    copy.generation = from.generation;
    return true;
}

void EntryStrings::grow()
{
    slots_.assign(slots_.size() * 2, 0);
    const size_t mask = slots_.size() - 1;
    for (quint32 index = 0; index < texts_.size(); ++index) {
        size_t slot = size_t(hashes_[index]) & mask;
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask;
        slots_[slot] = index + 1;
    }
}

std::optional<qint64> parseDay(const char* text, int size)
{
    int y = 0, m = 0, d = 0;
    if (size < 10 || text[4] != '-' || text[7] != '-' || !digits(text, 4, y) || !digits(text + 5, 2, m) ||
        !digits(text + 8, 2, d))
        return std::nullopt;
    if (size > 10 && text[10] != ' ' && text[10] != 'T')
        return std::nullopt;
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return std::nullopt;
    return daysFromCivil(y, unsigned(m), unsigned(d));
}

std::optional<qint64> parseSeconds(const char* text, int size)
{
    // "yyyy-MM-dd HH:mm:ss" as the tracking stores it, or the clock time alone.
    if (size >= 19 && (text[10] == ' ' || text[10] == 'T')) {
        text += 11;
        size -= 11;
    }
    int h = 0, m = 0, s = 0;
    if (size < 8 || (size > 8 && text[8] != '.') || text[2] != ':' || text[5] != ':' || !digits(text, 2, h) ||
        !digits(text + 3, 2, m) || !digits(text + 6, 2, s))
        return std::nullopt;
    if (h > 23 || m > 59 || s > 59)
        return std::nullopt;
    return qint64(h) * 3600 + m * 60 + s;
}

EntryList buildEntryList(Database& db, const QString& projectId, const EntryListOptions& options)
{
    EntryList list;
    if (!DBUtil::IsRowID(projectId) || !db.handle())
        return list;
    ReadResult read;
    readProject(db, projectId.toLongLong(), list, options, read);
    if (!read.ok)
        return list;
    list.sums = read.totals.result();
    std::optional<qint64> after;
    list.titles = readTitles(db, projectId.toLongLong(), read.entries, list.strings, after, std::nullopt)
                      .value_or(false);
    std::vector<quint32> starts;
    buildView(list, starts, read.entries, read.order, options);
    return list;
}

struct EntryCache::State {
    const Database* db = nullptr;
    sqlite3* handle = nullptr;
    qint64 project = 0;
    EntryListOptions options;
    qint64 dataVersion = 0;
    qint64 schemaVersion = 0;
    std::vector<Entry> entries;  // by row id
    std::vector<quint32> order;  // the view's entries, in the view's order
    std::vector<quint32> starts; // per list row, the order position of its first entry
    SumTotals totals;
    bool titles = false; // the entries the view shows have their titles
    // Writes of this connection may be missing from the rows: the next refresh reads everything.
    bool stale = false;
    std::optional<qint64> titlesThrough; // a read of the titles in parts has read those up to this row id
    // Scratch kept for the next read or update, so that neither maps fresh memory.
    std::vector<OrderKey> keys;
    std::vector<quint32> before;
};

struct EntryCache::Reading {
    sqlite3* handle = nullptr;
    qint64 dataVersion = -1;
    qint64 schemaVersion = -1;
    std::shared_ptr<EntryList> list = std::make_shared<EntryList>();
    ProjectRead read;
    bool paused = false; // the read took more than one call
};

namespace {
bool sameView(const EntryListOptions& a, const EntryListOptions& b)
{
    return a.summed == b.summed && a.hideUnpaidApps == b.hideUnpaidApps && a.userColumn == b.userColumn;
}

// The most memory kept for the next read: the rows of a project of 200,000 entries fit.
constexpr size_t kSpareBytes = size_t(96) << 20;

template <typename T> size_t bytesOf(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}
} // namespace

EntryCache::EntryCache() : list_(std::make_shared<EntryList>()) {}

EntryCache::~EntryCache() = default;

void EntryCache::clear()
{
    reading_.reset();
    state_.reset();
    list_ = std::make_shared<EntryList>();
}

bool EntryCache::pending() const
{
    return reading_ || (state_ && state_->stale);
}

EntryCache::Outcome EntryCache::refresh(Database& db, const QString& projectId,
                                        const EntryListOptions& options, const std::function<bool()>& pause)
{
    sqlite3* handle = db.handle();
    if (!DBUtil::IsRowID(projectId) || !handle) {
        clear();
        return Outcome::Read;
    }
    const qint64 project = projectId.toLongLong();
    if (reading_) {
        const ProjectRead& r = reading_->read;
        if (r.db == &db && reading_->handle == handle && r.project == project && sameView(r.options, options))
            return goOn(db, pause);
        // Another project or view: the read under way is of no use any more.
        reading_.reset();
    }
    if (!state_ || state_->db != &db || state_->handle != handle)
        db.watchWrites(QStringLiteral("Zeit"));
    // Asked before the writes are taken: while another program holds the database they stay for later.
    bool busy = false;
    const std::optional<qint64> dataVersion = pragmaValue(db, "PRAGMA data_version", &busy);
    if (busy)
        return Outcome::Busy;
    // Taken on every refresh, so that what a full read has seen is never read again.
    Database::Writes writes = db.takeWrites();
    const std::optional<qint64> schemaVersion = pragmaValue(db, "PRAGMA schema_version");

    State* s = state_.get();
    const bool same = s && s->db == &db && s->handle == handle && s->project == project &&
                      sameView(s->options, options) && !s->stale && writes.complete && dataVersion &&
                      schemaVersion && *dataVersion == s->dataVersion && *schemaVersion == s->schemaVersion &&
                      list_->message.isEmpty();
    if (same && writes.rowIds.empty())
        return Outcome::Unchanged;

    std::sort(writes.rowIds.begin(), writes.rowIds.end());
    writes.rowIds.erase(std::unique(writes.rowIds.begin(), writes.rowIds.end()), writes.rowIds.end());
    // Row by row costs a look-up each; past a quarter of the project one pass over it is cheaper.
    if (same && writes.rowIds.size() <= s->entries.size() / 4 + 64 && update(writes.rowIds))
        return Outcome::Updated;

    // The kept rows stay as they are while the read goes on: the list shows them, and the window titles
    // are read into them when asked for.
    reading_ = std::make_unique<Reading>();
    Reading& r = *reading_;
    r.read.makeRows = true;
    if (spare_) {
        r.read.result.entries = std::move(spare_->entries);
        r.read.result.order = std::move(spare_->order);
        r.read.result.keys = std::move(spare_->keys);
        r.read.starts = std::move(spare_->starts);
        spare_.reset();
    }
    // Nobody shows these rows any more (an export that still holds them keeps them).
    if (retired_ && retired_.use_count() == 1)
        r.list->rows = std::move(retired_->rows);
    retired_.reset();
    r.handle = handle;
    r.dataVersion = dataVersion.value_or(-1);
    r.schemaVersion = schemaVersion.value_or(-1);
    // The same project read again: its last count is a good guess.
    std::optional<size_t> expected;
    if (s && s->db == &db && s->handle == handle && s->project == project)
        expected.emplace(s->entries.size());
    if (!beginRead(r.read, db, project, *r.list, options, expected)) {
        const std::unique_ptr<Reading> failed = std::move(reading_);
        change_ = {};
        if (isBusy(failed->read.result.rc)) {
            // The rows shown stay; the writes just taken are not in them, so the next refresh reads them all.
            if (state_)
                state_->stale = true;
            return Outcome::Busy;
        }
        list_ = failed->list;
        state_.reset();
        return Outcome::Read;
    }
    return goOn(db, pause);
}

EntryCache::Outcome EntryCache::goOn(Database& db, const std::function<bool()>& pause)
{
    const ReadStep step = readRows(reading_->read, pause);
    if (step == ReadStep::More) {
        reading_->paused = true;
        return Outcome::Reading;
    }
    const std::unique_ptr<Reading> done = std::move(reading_);
    ReadResult& read = done->read.result;
    change_ = {};
    if (step == ReadStep::Failed) {
        if (isBusy(read.rc)) {
            // The rows shown stay; the writes taken before the read are not in them, so the next refresh
            // reads them all.
            if (state_)
                state_->stale = true;
            return Outcome::Busy;
        }
        list_ = done->list;
        state_.reset();
        return Outcome::Read;
    }
    auto fresh = std::make_unique<State>();
    fresh->db = &db;
    fresh->handle = done->handle;
    fresh->project = done->read.project;
    fresh->options = done->read.options;
    fresh->dataVersion = done->dataVersion;
    fresh->schemaVersion = done->schemaVersion;
    fresh->entries = std::move(read.entries);
    fresh->order = std::move(read.order);
    fresh->keys = std::move(read.keys);
    fresh->totals = read.totals;
    fresh->starts = std::move(done->read.starts);
    done->list->sums = fresh->totals.result();
    std::unique_ptr<State> replaced = std::move(state_);
    state_ = std::move(fresh);
    const size_t bytes = replaced
                             ? bytesOf(replaced->entries) + bytesOf(replaced->order) +
                                   bytesOf(replaced->keys) + bytesOf(replaced->starts) + bytesOf(list_->rows)
                             : 0;
    if (replaced && bytes <= kSpareBytes) {
        spare_ = std::move(replaced);
        retired_ = list_;
    }
    list_ = done->list;
    if (done->paused) {
        // What this connection wrote between the calls: the read may have met it or not, so each row is
        // read again by its id, as a refresh after the read would.
        Database::Writes writes = db.takeWrites();
        std::sort(writes.rowIds.begin(), writes.rowIds.end());
        writes.rowIds.erase(std::unique(writes.rowIds.begin(), writes.rowIds.end()), writes.rowIds.end());
        const bool few = writes.rowIds.size() <= state_->entries.size() / 4 + 64;
        if (!writes.complete || (!writes.rowIds.empty() && !(few && update(writes.rowIds))))
            state_->stale = true;
        change_ = {};
    }
    return Outcome::Read;
}

bool EntryCache::loadTitles(Database& db)
{
    return loadTitlesFor(db, std::nullopt) == TitleRead::Done;
}

EntryCache::TitleRead EntryCache::loadTitlesFor(Database& db, std::optional<qint64> budgetMs)
{
    if (list_->titles)
        return TitleRead::Done;
    if (!state_ || state_->handle != db.handle() || !db.handle())
        return TitleRead::Failed;
    ++list_->generation;
    State& s = *state_;
    const std::optional<bool> all =
        readTitles(db, s.project, s.entries, list_->strings, s.titlesThrough, budgetMs);
    if (!all)
        return TitleRead::Failed;
    if (!*all)
        return TitleRead::More;
    s.titles = true;
    list_->titles = true;
    // The titles decide no grouping: the same rows come out, now with their titles.
    buildView(*list_, s.starts, s.entries, s.order, s.options);
    return TitleRead::Done;
}

bool EntryCache::update(const std::vector<qint64>& rowIds)
{
    State& s = *state_;
    EntryList& list = *list_;
    ++list.generation;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(s.handle, kSelectOne, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return false;
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    const auto less = [&](quint32 a, quint32 b) {
        return viewLess(list.strings, s.options.summed, s.entries[a], s.entries[b]);
    };
    s.before.assign(s.order.begin(), s.order.end());
    const std::vector<quint32>& before = s.before;
    std::vector<quint32> changed; // entries that stayed in the view at their index with new values
    // A row id below the last one moves the indexes of the entries after it: the order is made again.
    bool reorder = false;
    Interners interners;
    for (const qint64 id : rowIds) {
        sqlite3_reset(raw);
        sqlite3_bind_int64(raw, 1, id);
        const int rc = s.db->step(raw);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return false;
        std::optional<Entry> now;
        if (rc == SQLITE_ROW && sqlite3_column_type(raw, fProjektId) == SQLITE_INTEGER &&
            sqlite3_column_int64(raw, fProjektId) == s.project)
            now = readEntry(raw, list.strings, interners, s.options,
                            s.titles || (s.titlesThrough && id <= *s.titlesThrough));
        const auto at = std::lower_bound(s.entries.begin(), s.entries.end(), id,
                                         [](const Entry& e, qint64 v) { return e.row.rowId < v; });
        const bool cached = at != s.entries.end() && at->row.rowId == id;
        if (!cached && !now)
            continue; // another project's row
        if (!cached) {
            s.totals.add(*now, 1);
            if (at != s.entries.end()) {
                s.entries.insert(at, *now);
                reorder = true;
                continue;
            }
            s.entries.push_back(*now);
            if (!reorder && now->inView) {
                const auto index = quint32(s.entries.size() - 1);
                s.order.insert(std::upper_bound(s.order.begin(), s.order.end(), index, less), index);
            }
            continue;
        }
        const auto index = quint32(at - s.entries.begin());
        s.totals.add(*at, -1);
        if (!reorder && at->inView) {
            const auto pos = std::lower_bound(s.order.begin(), s.order.end(), index, less);
            if (pos == s.order.end() || *pos != index)
                return false;
            s.order.erase(pos);
        }
        if (!now) {
            s.entries.erase(at);
            reorder = true;
            continue;
        }
        *at = *now;
        s.totals.add(*at, 1);
        if (!reorder && at->inView) {
            s.order.insert(std::upper_bound(s.order.begin(), s.order.end(), index, less), index);
            changed.push_back(index);
        }
    }
    list.sums = s.totals.result();
    change_ = {};
    const int oldCount = int(list.rows.size());
    if (reorder) {
        viewOrder(list.strings, s.entries, s.options.summed, s.order, s.keys);
        change_.replaced = std::move(list.rows);
        buildView(list, s.starts, s.entries, s.order, s.options);
        change_ = {0, oldCount, int(list.rows.size()), std::move(change_.replaced)};
        return true;
    }

    // The stretch of the order that differs, in the new positions: [lo, hi).
    const size_t n = before.size();
    const size_t n2 = s.order.size();
    const size_t common = std::min(n, n2);
    size_t lo = 0;
    while (lo < common && before[lo] == s.order[lo])
        ++lo;
    size_t tail = 0;
    while (tail < common - lo && before[n - 1 - tail] == s.order[n2 - 1 - tail])
        ++tail;
    size_t hi = n2 - tail;
    for (const quint32 index : changed) {
        const size_t pos =
            size_t(std::lower_bound(s.order.begin(), s.order.end(), index, less) - s.order.begin());
        lo = std::min(lo, pos);
        hi = std::max(hi, pos + 1);
    }
    if (lo >= hi && n == n2)
        return true; // the view shows the same entries with the same values

    // From the row that holds the entry before the stretch (the stretch's first entry may join it) up to
    // the first old row that starts behind the stretch: the rows after it are the same, shifted.
    const qint64 delta = qint64(n2) - qint64(n);
    const size_t first =
        lo == 0
            ? 0
            : size_t(std::upper_bound(s.starts.begin(), s.starts.end(), quint32(lo - 1)) - s.starts.begin()) -
                  1;
    const size_t from = first < s.starts.size() ? s.starts[first] : std::min(lo, n2);
    std::vector<EntryRow> rows;
    std::vector<quint32> starts;
    size_t resume = s.starts.size(); // the first old row kept after the stretch
    groupRows(rows, starts, s.entries, s.order, from, s.options, [&](size_t pos) {
        if (pos < hi)
            return false;
        const qint64 old = qint64(pos) - delta;
        const auto it = std::lower_bound(s.starts.begin(), s.starts.end(), quint32(old));
        if (it == s.starts.end() || qint64(*it) != old)
            return false;
        resume = size_t(it - s.starts.begin());
        return true;
    });
    change_.first = int(first);
    change_.oldEnd = int(resume);
    change_.newEnd = int(first + rows.size());
    change_.replaced.assign(list.rows.begin() + qint64(first), list.rows.begin() + qint64(resume));
    for (size_t i = resume; i < s.starts.size(); ++i)
        s.starts[i] = quint32(qint64(s.starts[i]) + delta);
    list.rows.erase(list.rows.begin() + qint64(first), list.rows.begin() + qint64(resume));
    list.rows.insert(list.rows.begin() + qint64(first), rows.begin(), rows.end());
    s.starts.erase(s.starts.begin() + qint64(first), s.starts.begin() + qint64(resume));
    s.starts.insert(s.starts.begin() + qint64(first), starts.begin(), starts.end());
    return true;
}

EntryFormatter::EntryFormatter(qint32 zeitanzeige, QString geldvorher, QString geldnachher, QLocale locale)
    : form_(zeitanzeige), before_(std::move(geldvorher)), after_(std::move(geldnachher)),
      locale_(std::move(locale)), decimal_(locale_.decimalPoint()), minus_(locale_.negativeSign())
{
    const QString states[] = {LocalizationModule::GetLocalized(QStringLiteral("Pause")),
                              LocalizationModule::GetLocalized(QStringLiteral("Ignoriert")),
                              LocalizationModule::GetLocalized(QStringLiteral("Gelöscht"))};
    static_assert(EntryRow::Pause == 1 && EntryRow::Ignore == 2 && EntryRow::Deleted == 4);
    for (int flags = 0; flags < 8; ++flags) {
        QStringList shown;
        for (int i = 0; i < 3; ++i)
            if (flags & (1 << i))
                shown << states[i];
        details_[flags] = shown.join(QStringLiteral(", "));
    }
    // Seconds, milliseconds and time zones are the letters of a format that reach below the minute.
    const QString format = locale_.timeFormat(QLocale::ShortFormat);
    timeByMinute_ = !format.contains(QLatin1Char('s')) && !format.contains(QLatin1Char('z')) &&
                    !format.contains(QLatin1Char('t'));
}

EntryFormatter EntryFormatter::fromPreferences()
{
    const App* app = App::instance();
    if (app && app->pref)
        return EntryFormatter(app->pref->zeitanzeige, app->pref->geldvorher, app->pref->geldnachher);
    return EntryFormatter(1, QString(), QStringLiteral(" €"));
}

QString EntryFormatter::money(qint64 cents) const
{
    // Through unsigned, so the most negative amount keeps its magnitude.
    const bool negative = cents < 0;
    const quint64 magnitude = negative ? 0 - quint64(cents) : quint64(cents);
    char16_t digits[24];
    char16_t* end = digits + std::size(digits);
    char16_t* d = end;
    *--d = char16_t(u'0' + magnitude % 10);
    *--d = char16_t(u'0' + magnitude / 10 % 10);
    quint64 whole = magnitude / 100;
    do {
        *--d = char16_t(u'0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    const qsizetype wholeDigits = end - d - 2;
    QString text;
    text.reserve(before_.size() + minus_.size() + (end - d) + decimal_.size() + after_.size());
    text += before_;
    if (negative)
        text += minus_;
    text += QStringView(d, wholeDigits);
    text += decimal_;
    text += QStringView(end - 2, 2);
    text += after_;
    return text;
}

QString EntryFormatter::date(qint64 seconds) const
{
    const qint64 days = floorDiv(seconds, kSecondsPerDay);
    if (made_.days.empty())
        made_.days.assign(Made::kDays, {std::numeric_limits<qint64>::min(), QString()});
    auto& slot = made_.days[size_t(days) % Made::kDays];
    if (slot.first != days)
        slot = {days, locale_.toString(QDate::fromJulianDay(days + 2440588), QLocale::ShortFormat)};
    return slot.second;
}

QString EntryFormatter::time(qint64 seconds) const
{
    const qint64 ofDay = seconds - floorDiv(seconds, kSecondsPerDay) * kSecondsPerDay;
    const auto make = [&] {
        return locale_.toString(QTime(int(ofDay / 3600), int(ofDay / 60 % 60), int(ofDay % 60)),
                                QLocale::ShortFormat);
    };
    if (!timeByMinute_)
        return make();
    if (made_.minutes.empty())
        made_.minutes.resize(24 * 60);
    QString& text = made_.minutes[size_t(ofDay / 60)];
    // No short time is empty, so an empty slot is one not made yet.
    if (text.isEmpty())
        text = make();
    return text;
}

QString EntryFormatter::cellText(const EntryList& list, const EntryRow& row, int column) const
{
    const bool moment = !row.has(EntryRow::NoMoment);
    const bool group = row.has(EntryRow::Group);
    switch (column) {
    case EntryColumn::Programm:
        return list.strings.at(row.app);
    case EntryColumn::Datum:
        return moment || row.has(EntryRow::DayOnly) ? date(row.start) : QString();
    case EntryColumn::Startzeit:
        return moment ? time(row.start) : QString();
    case EntryColumn::Endzeit:
        return moment ? time(row.end) : QString();
    case EntryColumn::Profil:
        return list.strings.at(row.profil);
    case EntryColumn::Details:
        return details_[row.flags & (EntryRow::Pause | EntryRow::Ignore | EntryRow::Deleted)];
    case EntryColumn::Fenstertitel:
        return list.strings.at(row.document);
    case EntryColumn::Benutzer:
        return list.strings.at(row.user);
    case EntryColumn::Zeit:
        return Util::FormatDauer(row.dauer, form_);
    case EntryColumn::Betrag:
        return money(row.amount);
    case EntryColumn::ID:
        return group ? QString() : QString::number(row.rowId);
    case EntryColumn::Stundenlohn:
        return money(row.stundenlohn);
    case EntryColumn::Deleted:
        if (group)
            return {};
        return row.has(EntryRow::Deleted) ? QStringLiteral("D") : QStringLiteral("U");
    default:
        return {};
    }
}

std::optional<qint64> EntryFormatter::cellTag(const EntryRow& row, int column)
{
    switch (column) {
    case EntryColumn::Datum:
        if (row.has(EntryRow::NoMoment) && !row.has(EntryRow::DayOnly))
            return std::nullopt;
        return row.start;
    case EntryColumn::Zeit:
        return row.headDauer;
    case EntryColumn::Betrag:
        return row.amount;
    default:
        return std::nullopt;
    }
}

std::optional<qint64> entrySortKey(const EntryRow& row, int column)
{
    switch (column) {
    case EntryColumn::Datum:
    case EntryColumn::Startzeit:
    case EntryColumn::Endzeit:
        // No start moment comes before every other: no date can be as early as this. A row with only its
        // day sorts by the start of that day, as compareEntryRows has it.
        return row.has(EntryRow::NoMoment) && !row.has(EntryRow::DayOnly) ? std::numeric_limits<qint64>::min()
                                                                           : row.start;
    case EntryColumn::Betrag:
        return row.amount;
    default:
        return std::nullopt;
    }
}

std::optional<int> compareEntryRows(const EntryRow& a, const EntryRow& b, int column)
{
    switch (column) {
    case EntryColumn::Datum:
    case EntryColumn::Startzeit:
    case EntryColumn::Endzeit: {
        // A row with only its day sorts by the start of that day.
        const bool am = !a.has(EntryRow::NoMoment) || a.has(EntryRow::DayOnly);
        const bool bm = !b.has(EntryRow::NoMoment) || b.has(EntryRow::DayOnly);
        if (!am || !bm)
            return int(am) - int(bm);
        return sign(a.start, b.start);
    }
    case EntryColumn::Betrag:
        return sign(a.amount, b.amount);
    default:
        return std::nullopt;
    }
}
