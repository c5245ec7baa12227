#pragma once
// The project window's entry list without its widget: one read of the current project's Zeit rows gives
// the rows of the normal or the summed view and the project's sums. Rows keep raw values (ticks, cents,
// seconds, row ids, flags, indexes into the shared strings); EntryFormatter turns a cell into text only
// when the list box asks for it, so a refresh of 200,000 entries formats no more than the visible rows.
#include <QLocale>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Database;

namespace EntryColumn {
enum : int {
    Programm = 0,
    Datum = 1,
    Startzeit = 2,
    Endzeit = 3,
    Profil = 4,
    Details = 5,
    Fenstertitel = 6,
    Benutzer = 7,
    Zeit = 8,
    Betrag = 9,
    ID = 10,
    Stundenlohn = 11,
    Deleted = 12,
};
constexpr int kVisible = 10;
constexpr int kAll = 13;
} // namespace EntryColumn

// The texts of one refresh, each held once; rows refer to them by index.
class EntryStrings {
public:
    static constexpr quint32 kEmpty = 0; // also what a NULL reads as
    static constexpr quint32 kDash = 1;  // "-", a group's cell whose entries differ

    EntryStrings();
    // The index of the UTF-8 text; equal bytes give equal indexes.
    quint32 intern(const char* utf8, int size);
    const QString& at(quint32 index) const { return texts_[index]; }
    const QByteArray& bytes(quint32 index) const { return bytes_[index]; }
    quint32 size() const { return quint32(texts_.size()); }

    // For a copy made in parts (EntryListCopy): room for `count` texts, the texts [size(), end) of `from`
    // appended, and the copy cut back to the two texts every list starts with. A copy made this way is read
    // only: intern() would not find the texts appended.
    void reserve(quint32 count);
    void appendFrom(const EntryStrings& from, quint32 end);
    void truncateToStart();

private:
    void grow();
    std::vector<QString> texts_;
    std::vector<QByteArray> bytes_;
    std::vector<quint64> hashes_;
    std::vector<quint32> slots_; // index + 1; 0 is a free slot
};

struct EntryRow {
    enum Flag : quint8 {
        Pause = 1,
        Ignore = 2,
        Deleted = 4,
        Group = 8,     // a run of several entries: no row id, no marker
        NoMoment = 16, // Date or Time holds no usable value: columns 2 and 3 stay empty, column 1 too
        DayOnly = 32,  // with NoMoment: Date holds a day but Time nothing usable; column 1 shows the day
    };
    qint64 rowId = 0;
    qint64 start = 0;  // column 1's tag: the start moment in seconds since 1970-01-01 on the local clock
                       // (of a DayOnly row: the start of its day)
    qint64 end = 0;    // start of the last entry plus its Dauer / 60, in the same seconds
    qint64 dauer = 0;  // column 8's text: ticks (a group's total)
    qint64 headDauer = 0; // column 8's tag: ticks of the row's own entry (a group's head)
    qint64 amount = 0; // column 9: cents, Spesen plus Lohn (a group's total)
    qint64 stundenlohn = 0;
    quint32 app = EntryStrings::kEmpty;
    quint32 profil = EntryStrings::kEmpty;
    quint32 document = EntryStrings::kEmpty;
    quint32 user = EntryStrings::kEmpty;
    quint8 flags = 0;

    bool has(Flag f) const { return (flags & f) != 0; }
    bool operator==(const EntryRow&) const = default;
};

// Project totals over the entries that are not deleted (a NULL flag counts as not set, as everywhere), taken
// in the same pass as the rows; they equal DBUtil's sums, so the budget share needs no pass of its own.
struct EntrySums {
    qint64 paidTicks = 0; // Dauer of the rows with Lohn > 0 (the time sum label)
    qint64 costs = 0;     // Spesen plus Lohn (the money sum label and the budget share)
    qint64 spesen = 0;    // Spesen alone
    bool operator==(const EntrySums&) const = default;
};

struct EntryListOptions {
    bool summed = true;          // CheckSumme
    bool hideUnpaidApps = false; // pref.HideUnpaidApps
    bool userColumn = false;     // pref.UserNameSpalte: a user change starts a new group
};

struct EntryList {
    EntryStrings strings;
    std::vector<EntryRow> rows;
    EntrySums sums;
    // The rows carry their window titles (column 6); until then that column reads empty.
    bool titles = false;
    // Set when the refresh must tell the user something ("Database error: ..."); rows built before it stay.
    QString message;
    // Counts the changes the cache made to this list in place (a booking taken in, the titles read).
    quint64 generation = 0;
};

// A copy of a list made a part at a time, for a print or an export to read while the kept list goes on
// changing: mapping the fresh memory of 200,000 rows holds a busy machine for a good part of a second, far
// longer than the copying itself. When the list changes in place between two parts, the copy starts over,
// in the memory it has mapped already.
class EntryListCopy {
public:
    explicit EntryListCopy(std::shared_ptr<const EntryList> from);
    // Copies for about budgetMs; true once the copy holds the list as it is now (take it then, before the
    // list can change again).
    bool step(qint64 budgetMs);
    std::shared_ptr<const EntryList> result() const { return copy_; }

private:
    std::shared_ptr<const EntryList> from_;
    std::shared_ptr<EntryList> copy_;
    quint64 generation_ = 0;
    size_t rows_ = 0; // rows copied so far
};

// Reads the project's rows (one statement, then one for the titles) and builds the chosen view and the sums,
// titles included. A project id that is not a row id gives an empty list. A failing statement is written to
// the system log (statement, then the database's message) and gives an empty list with the message set.
EntryList buildEntryList(Database& db, const QString& projectId, const EntryListOptions& options);

// Which rows of a kept list a refresh replaced: old rows [first, oldEnd) became rows [first, newEnd); the
// rows before are unchanged and the rows after moved by the difference. `replaced` holds the old rows.
struct RowChange {
    int first = 0;
    int oldEnd = 0;
    int newEnd = 0;
    std::vector<EntryRow> replaced;
};

// The rows of the last refresh, kept so that the next one reads only what changed: the rows this program's
// connection wrote since (Database::takeWrites), each re-read by its row id. Whatever it cannot account
// for gives the full read of buildEntryList: another project or view, a change by another connection
// (PRAGMA data_version), a changed schema, a list of writes that is incomplete (a rollback, a bulk change,
// a new connection). Either way the list equals what the full read gives. Takes the connection's list of
// writes, so one connection serves one cache.
//
// A full read may take several calls, so that a project of a million entries never holds the GUI thread
// for long: the refresh reads until `pause` says so and comes back with Reading; the next refresh with the
// same project and view goes on where it stopped (another project or view drops it and starts anew). What
// the list shows stays as it was until the read ends. This connection may write meanwhile: its writes are
// taken in once the read has ended, by their row ids, before the refresh returns.
class EntryCache {
public:
    enum class Outcome {
        Unchanged, // nothing was read; list() is the same object as before
        Updated,   // some rows were read again and the same list() changed where lastChange() says
        Read,      // the whole project was read
        // Another program holds the database: list() is the same object as before and the writes taken
        // are kept for the next refresh, which may read the whole project.
        Busy,
        // A full read is under way: list() is the same object as before; refresh again to go on.
        Reading,
    };
    EntryCache();
    ~EntryCache();
    EntryCache(const EntryCache&) = delete;
    EntryCache& operator=(const EntryCache&) = delete;

    // pause, when given, is asked after each row of a full read; true ends this call with Reading.
    Outcome refresh(Database& db, const QString& projectId, const EntryListOptions& options,
                    const std::function<bool()>& pause = {});
    // True while list() is not yet what a full read would give now: a read is under way, or this
    // connection's writes during the last one could not be taken in. The next refresh goes on with it.
    bool pending() const;
    // The rows and sums of the last refresh; never null. An update changes the list in place, so the rows
    // need no copy; a full read gives a new one.
    std::shared_ptr<const EntryList> list() const { return list_; }
    const RowChange& lastChange() const { return change_; }
    // The next refresh reads the whole project.
    void clear();
    // A read leaves the window titles out (the longest texts, in a column hidden by default); this reads them
    // into the kept rows with one statement, once per read. The rows stay as they are but for column 6, and
    // later updates keep the titles. False when there is nothing kept on that connection or the statement
    // fails (logged); the titles then stay empty.
    bool loadTitles(Database& db);
    // As loadTitles, a part at a time: reads for about budgetMs and goes on from there at the next call, so
    // that the caller can give the event loop its turn between the parts. Refreshes meanwhile keep what was
    // read (a full read starts over).
    enum class TitleRead { Done, More, Failed };
    TitleRead loadTitlesFor(Database& db, std::optional<qint64> budgetMs);

private:
    // Re-reads the rows by id into the kept entries, the view's order and the list's rows; false when only
    // a full read helps.
    bool update(const std::vector<qint64>& rowIds);

    // The end of a full read: its rows become the kept ones.
    Outcome goOn(Database& db, const std::function<bool()>& pause);

    struct State;
    struct Reading;
    std::unique_ptr<State> state_;
    std::unique_ptr<Reading> reading_; // a full read under way
    // The memory of the rows a read replaced, for the next read to fill: mapped already, it spares a page
    // fault per page. Kept for projects of some hundred thousand entries, not for the largest.
    std::unique_ptr<State> spare_;
    std::shared_ptr<EntryList> retired_;
    std::shared_ptr<EntryList> list_;
    RowChange change_;
};

// Cell texts from raw values. Takes the preference values once per refresh so a cell costs no look-up. The
// locale's date and time texts are kept once made (a list repeats its days and minutes row after row), so a
// formatter serves one thread at a time; a copy keeps its own texts.
class EntryFormatter {
public:
    EntryFormatter(qint32 zeitanzeige, QString geldvorher, QString geldnachher, QLocale locale = QLocale());
    // From App::instance()->pref (defaults when there are none).
    static EntryFormatter fromPreferences();

    QString cellText(const EntryList& list, const EntryRow& row, int column) const;
    // Same texts for every cell.
    bool operator==(const EntryFormatter&) const = default;
    // Column 1: the start moment in seconds, 8: ticks, 9: cents; none for the other columns.
    static std::optional<qint64> cellTag(const EntryRow& row, int column);

    // DBUtil::FormatGeldBetrag with the currency texts, without going through a double.
    QString money(qint64 cents) const;
    QString date(qint64 seconds) const;
    QString time(qint64 seconds) const;

private:
    // Texts made by the locale, by day and by minute of the day. They follow from the settings, so two
    // formatters compare equal whatever they hold.
    struct Made {
        static constexpr size_t kDays = 512; // a slot per day, shared by days 512 apart
        std::vector<std::pair<qint64, QString>> days;
        std::vector<QString> minutes; // when the time shows no seconds
        bool operator==(const Made&) const { return true; }
    };

    qint32 form_;
    QString before_;
    QString after_;
    QLocale locale_;
    QString decimal_;
    QString minus_;
    // Column 5 by the flags Pause, Ignore and Deleted.
    QString details_[8];
    // The locale's short time depends on the hour and minute alone.
    bool timeByMinute_ = false;
    mutable Made made_;
};

// The list's sort: columns 1, 2 and 3 order by the start moment, column 9 by the amount; only the sign of
// the difference is returned. nullopt leaves the pair to the comparison of the cell texts. Rows without a
// start moment come before all others so the order stays a strict weak ordering.
std::optional<int> compareEntryRows(const EntryRow& a, const EntryRow& b, int column);
// The same order as one number per row, for sorting many rows at once; nullopt for the other columns.
std::optional<qint64> entrySortKey(const EntryRow& row, int column);

// The start moment of "yyyy-MM-dd ..." and "... HH:mm:ss" (or "HH:mm:ss") texts as seconds since
// 1970-01-01 on the local clock; nullopt for any other form.
std::optional<qint64> parseDay(const char* text, int size);     // days since 1970-01-01
std::optional<qint64> parseSeconds(const char* text, int size); // seconds of the day
