#include "projectwindow/entrylist.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/pref.h"
#include "core/util.h"
#include "framework/database.h"
#include "framework/systemlog.h"
#include <QDate>
#include <QTime>
#include <algorithm>
#include <cstring>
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
    fDocument,
    fIgnore,
    fPause,
    fDeleted,
    fDauer,
    fLohn,
    fSpesen
};

const char* const kSelect =
    "SELECT ROWID, Stundenlohn, UserName, SortDate, Profil, AppName, Date, Time, Document, Ignore, Pause, "
    "Deleted, Dauer, Lohn, Spesen FROM Zeit WHERE ProjektID = ?";

// One entry as read, with the keys of both view orders.
struct Entry {
    EntryRow row;
    qint64 lohn = 0;
    qint64 spesen = 0;
    qint64 sortDate = kNoKey;
    qint64 day = kNoKey;     // of Date
    qint64 seconds = kNoKey; // of Time
};

struct OrderKey {
    qint64 k0, k1, k2, k3;
    quint32 index; // the database's order among equal keys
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

std::optional<qint64> dateOf(sqlite3_stmt* stmt, int column, bool wantDay)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!text)
        return std::nullopt;
    const int size = sqlite3_column_bytes(stmt, column);
    return wantDay ? parseDay(text, size) : parseSeconds(text, size);
}

void buildNormal(EntryList& list, std::vector<Entry>& entries)
{
    std::vector<OrderKey> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order[i] = {entries[i].day, entries[i].seconds, 0, 0, quint32(i)};
    std::sort(order.begin(), order.end());
    list.rows.reserve(entries.size());
    for (const OrderKey& key : order)
        list.rows.push_back(entries[key.index].row);
}

void buildSummed(EntryList& list, std::vector<Entry>& entries, const EntryListOptions& options)
{
    // AppName orders as SQLite's BINARY collation does: by its UTF-8 bytes.
    std::vector<quint32> apps;
    std::vector<char> seen(list.strings.size(), 0);
    for (const Entry& e : entries) {
        if (!seen[e.row.app]) {
            seen[e.row.app] = 1;
            apps.push_back(e.row.app);
        }
    }
    std::sort(apps.begin(), apps.end(),
              [&](quint32 a, quint32 b) { return list.strings.bytes(a) < list.strings.bytes(b); });
    std::vector<qint64> rank(list.strings.size(), 0);
    for (size_t i = 0; i < apps.size(); ++i)
        rank[apps[i]] = qint64(i);

    std::vector<OrderKey> order;
    order.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.row.flags & (EntryRow::Deleted | EntryRow::Ignore | EntryRow::Pause))
            continue;
        if (options.hideUnpaidApps && e.lohn == 0 && e.spesen == 0)
            continue;
        order.push_back({rank[e.row.app], e.sortDate, e.day, e.seconds, quint32(i)});
    }
    std::sort(order.begin(), order.end());

    list.rows.reserve(order.size());
    qint64 headDay = 0;
    quint32 headApp = 0;
    quint32 headUser = 0;
    qint64 headRate = 0;
    qint64 runDauer = 0;
    qint64 runLohn = 0;
    qint64 runSpesen = 0;
    for (const OrderKey& key : order) {
        const Entry& e = entries[key.index];
        if (e.row.has(EntryRow::NoMoment)) {
            list.message = QStringLiteral("Zeit value is nil!");
            return;
        }
        const bool joins = !list.rows.empty() && e.spesen == 0 && e.day == headDay && e.row.app == headApp &&
                           e.row.stundenlohn == headRate && (e.row.user == headUser || !options.userColumn);
        if (joins) {
            EntryRow& group = list.rows.back();
            runDauer = addSaturated(runDauer, e.row.dauer);
            runLohn = addSaturated(runLohn, e.lohn);
            group.end = e.row.end;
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
        list.rows.push_back(e.row);
        headDay = e.day;
        headApp = e.row.app;
        headUser = e.row.user;
        headRate = e.row.stundenlohn;
        runDauer = e.row.dauer;
        runLohn = e.lohn;
        runSpesen = e.spesen;
    }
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
    const qint64 project = projectId.toLongLong();

    sqlite3* handle = db.handle();
    sqlite3_stmt* raw = nullptr;
    const auto fail = [&](EntryList& result) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(handle));
        SystemLog::write(QString::fromLatin1(kSelect).replace(QLatin1Char('?'), QString::number(project)));
        SystemLog::write(error);
        result.rows.clear();
        result.sums = {};
        // The normal view fails silently; the summed view tells the user.
        if (options.summed)
            result.message = DBUtil::ErrorText(error);
        return std::move(result);
    };
    if (sqlite3_prepare_v2(handle, kSelect, -1, &raw, nullptr) != SQLITE_OK)
        return fail(list);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    sqlite3_bind_int64(raw, 1, project);

    std::vector<Entry> entries;
    // Growing the vector row by row copies it a score of times and touches fresh pages each time; the count
    // comes from the index alone.
    if (sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(handle, "SELECT COUNT(*) FROM Zeit WHERE ProjektID = ?", -1, &count, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_int64(count, 1, project);
        if (sqlite3_step(count) == SQLITE_ROW)
            entries.reserve(size_t(std::max<sqlite3_int64>(0, sqlite3_column_int64(count, 0))));
        sqlite3_finalize(count);
    }
    ColumnInterner appNames, profiles, documents, users;
    EntrySums& sums = list.sums;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        Entry e;
        EntryRow& row = e.row;
        row.rowId = sqlite3_column_int64(raw, fRowId);
        row.stundenlohn = sqlite3_column_int64(raw, fStundenlohn);
        row.dauer = sqlite3_column_int64(raw, fDauer);
        e.lohn = sqlite3_column_int64(raw, fLohn);
        e.spesen = sqlite3_column_int64(raw, fSpesen);
        row.amount = addSaturated(e.spesen, e.lohn);
        if (sqlite3_column_int64(raw, fPause) != 0)
            row.flags |= EntryRow::Pause;
        if (sqlite3_column_int64(raw, fIgnore) != 0)
            row.flags |= EntryRow::Ignore;
        const bool deleted = sqlite3_column_int64(raw, fDeleted) != 0;
        if (deleted)
            row.flags |= EntryRow::Deleted;

        if (!deleted) {
            sums.costs = addSaturated(sums.costs, row.amount);
            if (sqlite3_column_type(raw, fDeleted) != SQLITE_NULL)
                sums.budgetCosts = addSaturated(sums.budgetCosts, row.amount);
            sums.spesen = addSaturated(sums.spesen, e.spesen);
            if (e.lohn > 0)
                sums.paidTicks = addSaturated(sums.paidTicks, row.dauer);
        }
        // The summed view never shows these rows; the sums above were all they were read for.
        if (options.summed && (deleted || (row.flags & (EntryRow::Ignore | EntryRow::Pause)) ||
                               (options.hideUnpaidApps && e.lohn == 0 && e.spesen == 0)))
            continue;

        row.app = appNames(list.strings, raw, fAppName);
        row.profil = profiles(list.strings, raw, fProfil);
        row.document = documents(list.strings, raw, fDocument);
        row.user = users(list.strings, raw, fUserName);
        if (sqlite3_column_type(raw, fSortDate) != SQLITE_NULL)
            e.sortDate = sqlite3_column_int64(raw, fSortDate);
        const auto day = dateOf(raw, fDate, true);
        const auto seconds = dateOf(raw, fTime, false);
        if (day && seconds) {
            e.day = *day;
            e.seconds = *seconds;
            row.start = *day * kSecondsPerDay + *seconds;
            // Whole seconds of the duration; the leftover ticks do not move the end.
            row.end = addSaturated(row.start, row.dauer / 60);
        } else {
            row.flags |= EntryRow::NoMoment;
            if (day)
                e.day = *day;
            if (seconds)
                e.seconds = *seconds;
        }
        entries.push_back(e);
    }
    if (rc != SQLITE_DONE)
        return fail(list);

    if (options.summed)
        buildSummed(list, entries, options);
    else
        buildNormal(list, entries);
    return list;
}

EntryFormatter::EntryFormatter(qint32 zeitanzeige, QString geldvorher, QString geldnachher, QLocale locale)
    : form_(zeitanzeige), before_(std::move(geldvorher)), after_(std::move(geldnachher)),
      locale_(std::move(locale)), decimal_(locale_.decimalPoint()), minus_(locale_.negativeSign()),
      pause_(LocalizationModule::GetLocalized(QStringLiteral("Pause"))),
      ignoriert_(LocalizationModule::GetLocalized(QStringLiteral("Ignoriert"))),
      geloescht_(LocalizationModule::GetLocalized(QStringLiteral("Gelöscht")))
{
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
    const quint64 fraction = magnitude % 100;
    QString text = before_;
    if (negative)
        text += minus_;
    text += QString::number(magnitude / 100);
    text += decimal_;
    text += QLatin1Char(char('0' + fraction / 10));
    text += QLatin1Char(char('0' + fraction % 10));
    text += after_;
    return text;
}

QString EntryFormatter::date(qint64 seconds) const
{
    const qint64 days = floorDiv(seconds, kSecondsPerDay);
    return locale_.toString(QDate::fromJulianDay(days + 2440588), QLocale::ShortFormat);
}

QString EntryFormatter::time(qint64 seconds) const
{
    const qint64 ofDay = seconds - floorDiv(seconds, kSecondsPerDay) * kSecondsPerDay;
    return locale_.toString(QTime(int(ofDay / 3600), int(ofDay / 60 % 60), int(ofDay % 60)),
                            QLocale::ShortFormat);
}

QString EntryFormatter::cellText(const EntryList& list, const EntryRow& row, int column) const
{
    const bool moment = !row.has(EntryRow::NoMoment);
    const bool group = row.has(EntryRow::Group);
    switch (column) {
    case EntryColumn::Programm:
        return list.strings.at(row.app);
    case EntryColumn::Datum:
        return moment ? date(row.start) : QString();
    case EntryColumn::Startzeit:
        return moment ? time(row.start) : QString();
    case EntryColumn::Endzeit:
        return moment ? time(row.end) : QString();
    case EntryColumn::Profil:
        return list.strings.at(row.profil);
    case EntryColumn::Details: {
        QStringList states;
        if (row.has(EntryRow::Pause))
            states << pause_;
        if (row.has(EntryRow::Ignore))
            states << ignoriert_;
        if (row.has(EntryRow::Deleted))
            states << geloescht_;
        return states.join(QStringLiteral(", "));
    }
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
        if (row.has(EntryRow::NoMoment))
            return std::nullopt;
        return row.start;
    case EntryColumn::Zeit:
        return row.dauer;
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
        const bool am = !a.has(EntryRow::NoMoment);
        const bool bm = !b.has(EntryRow::NoMoment);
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
