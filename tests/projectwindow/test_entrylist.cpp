#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "framework/database.h"
#include "projectwindow/entrylist.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string_view>

namespace {
// One Zeit row as the tracking or the expense dialog would store it.
struct E {
    QString app = QStringLiteral("Texteditor");
    QString day = QStringLiteral("2024-03-05");
    QString time = QStringLiteral("10:00:00");
    qint64 dauer = 600 * 60;
    qint64 lohn = 1500;
    qint64 spesen = 0;
    qint64 rate = 9000;
    QString user = QStringLiteral("anna");
    QString doc = QStringLiteral("Brief.txt");
    int pause = 0;
    int ignore = 0;
    int deleted = 0;
    QVariant sortDate = 20240008; // the day key as the generator writes it: not unique per day
};

E expense(const QString& title, qint64 cents, const QString& time = QStringLiteral("12:00:00"))
{
    E e;
    e.app = title;
    e.time = time;
    e.dauer = 0;
    e.lohn = 0;
    e.spesen = cents;
    e.rate = 0;
    e.user.clear();
    e.doc.clear();
    return e;
}

E at(const QString& time, E e = {})
{
    e.time = time;
    return e;
}

class EntryListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.pref = std::make_unique<pref>();
        app.CheckDB();
        ASSERT_NE(DBUtil::myDatabase, nullptr);
        db().execute(QStringLiteral("INSERT INTO Projekt (Name, ProfilID) VALUES ('Umbau', 1)"));
        project = QString::number(db().lastRowId());
        db().execute(QStringLiteral("INSERT INTO Projekt (Name, ProfilID) VALUES ('Andere', 1)"));
        other = QString::number(db().lastRowId());
    }
    void TearDown() override { DBUtil::myDatabase.reset(); }

    Database& db() { return *DBUtil::myDatabase; }
    qint64 add(const E& e, const QString& projectId = {})
    {
        const QString moment = e.day.isNull() ? QString() : e.day + QLatin1Char(' ') + e.time;
        const bool ok = db().execute(
            QStringLiteral("INSERT INTO Zeit (Stundenlohn, UserName, SortDate, Profil, ProfilID, ProjektID, "
                           "AppName, Date, Time, Document, Ignore, Pause, Deleted, Dauer, Lohn, Spesen) "
                           "VALUES (?, ?, ?, 'Basisprofil', 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {e.rate, e.user, e.sortDate, (projectId.isEmpty() ? project : projectId).toLongLong(), e.app,
             moment.isNull() ? QVariant() : moment, moment.isNull() ? QVariant() : moment, e.doc, e.ignore,
             e.pause, e.deleted, e.dauer, e.lohn, e.spesen});
        EXPECT_TRUE(ok) << db().errorMessage().toStdString();
        return db().lastRowId();
    }
    EntryList build(bool summed, bool userColumn = false, bool hideUnpaid = false)
    {
        return buildEntryList(db(), project, {summed, hideUnpaid, userColumn});
    }
    QString cell(const EntryList& list, size_t row, int column, qint32 form = 1) const
    {
        const EntryFormatter f(form, QString(), QStringLiteral(" €"));
        return f.cellText(list, list.rows.at(row), column);
    }
    // Columns 0 to 12 joined by "|".
    QString line(const EntryList& list, size_t row) const
    {
        QStringList cells;
        for (int c = 0; c < EntryColumn::kAll; ++c)
            cells << cell(list, row, c);
        return cells.join(QLatin1Char('|'));
    }

    TestHome home;
    SeamGuard seams;
    App app;
    QString project;
    QString other;
};

qint64 moment(int y, int m, int d, int h, int min, int s)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC).toSecsSinceEpoch();
}

TEST_F(EntryListTest, NormalViewShowsEveryRowWithItsCellsTagsAndMarkers)
{
    E late;
    late.time = QStringLiteral("23:59:30");
    late.dauer = 3600; // 60 seconds: the end lies on the next day
    late.lohn = 150;
    const qint64 lateId = add(late);
    const qint64 expenseId = add(expense(QStringLiteral("Bahnfahrt"), 4550));
    E gone = at(QStringLiteral("08:00:00"));
    gone.ignore = 1;
    gone.deleted = 1;
    gone.lohn = 0;
    const qint64 goneId = add(gone);
    E pause = at(QStringLiteral("09:00:00"));
    pause.pause = 1;
    pause.lohn = 0;
    pause.rate = 0;
    pause.user.clear();
    pause.doc.clear();
    const qint64 pauseId = add(pause);
    add(E{}, other); // another project's row never shows

    const EntryList list = build(false);
    ASSERT_EQ(list.rows.size(), 4u);
    EXPECT_TRUE(list.message.isEmpty());
    // In the order of Date and Time.
    const auto id = [](qint64 v) { return QString::number(v); };
    EXPECT_EQ(line(list, 0), "Texteditor|05.03.24|08:00|08:10|Basisprofil|Ignoriert, Gelöscht|Brief.txt|anna|"
                             "00:10:00|0,00 €|" +
                                 id(goneId) + "|90,00 €|D");
    EXPECT_EQ(line(list, 1), "Texteditor|05.03.24|09:00|09:10|Basisprofil|Pause|||00:10:00|0,00 €|" +
                                 id(pauseId) + "|0,00 €|U");
    EXPECT_EQ(line(list, 2), "Bahnfahrt|05.03.24|12:00|12:00|Basisprofil||||"
                             "|45,50 €|" +
                                 id(expenseId) + "|0,00 €|U");
    EXPECT_EQ(line(list, 3), "Texteditor|05.03.24|23:59|00:00|Basisprofil||Brief.txt|anna|00:01:00|1,50 €|" +
                                 id(lateId) + "|90,00 €|U");
    // The expense's duration cell in the tick form shows its 0.
    EXPECT_EQ(cell(list, 2, EntryColumn::Zeit, 0), "0");

    const EntryRow& row = list.rows[3];
    EXPECT_EQ(EntryFormatter::cellTag(row, EntryColumn::Datum), moment(2024, 3, 5, 23, 59, 30));
    EXPECT_EQ(EntryFormatter::cellTag(row, EntryColumn::Zeit), 3600);
    EXPECT_EQ(EntryFormatter::cellTag(row, EntryColumn::Betrag), 150);
    EXPECT_EQ(EntryFormatter::cellTag(row, EntryColumn::Programm), std::nullopt);
}

TEST_F(EntryListTest, RowsWithoutValuesReadAsZeroAndEmpty)
{
    db().execute("INSERT INTO Zeit (ProjektID, Date, Time) VALUES (?, '2024-03-05 10:00:00', "
                 "'2024-03-05 10:00:00')",
                 {project.toLongLong()});
    E noDate;
    noDate.day = QString();
    add(noDate);
    E garbage;
    garbage.day = QStringLiteral("gestern");
    add(garbage);

    const EntryList normal = build(false);
    ASSERT_EQ(normal.rows.size(), 3u);
    // Rows without a readable moment stay in the normal view, with empty date and time cells.
    size_t blank = 0;
    for (size_t r = 0; r < normal.rows.size(); ++r) {
        if (normal.rows[r].has(EntryRow::NoMoment)) {
            EXPECT_EQ(cell(normal, r, EntryColumn::Datum) + cell(normal, r, EntryColumn::Endzeit), "");
            EXPECT_EQ(EntryFormatter::cellTag(normal.rows[r], EntryColumn::Datum), std::nullopt);
            EXPECT_EQ(cell(normal, r, EntryColumn::Programm), "Texteditor");
        } else {
            blank = r;
        }
    }
    EXPECT_EQ(line(normal, blank).section('|', 4), "|||||0,00 €|" + cell(normal, blank, 10) + "|0,00 €|U");
}

// A row whose one column holds NULL (an import without a time, a clock time of 25:00:00 that was stored as
// NULL, anything the SQL console writes), between two rows of the same run: both views list it with that
// cell empty or zero, say nothing, and sum it as zero.
TEST_F(EntryListTest, ANullInAnyColumnIsAnEmptyOrZeroCellAndNeverStopsTheList)
{
    struct Case {
        const char* column;
        size_t summedRows; // 1: it joins the run of its neighbours
    };
    const Case cases[] = {
        {"Stundenlohn", 3}, // another rate parts the run
        {"AppName", 2},     // another application, listed before the run
        {"Date", 2},        // no day to share: a row of its own, and the run goes on after it
        {"Time", 2},        //
        {"SortDate", 1},    {"UserName", 1}, {"Profil", 1}, {"Document", 1}, {"Ignore", 1},
        {"Pause", 1},       {"Deleted", 1},  {"Dauer", 1},  {"Lohn", 1},     {"Spesen", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        ASSERT_TRUE(db().execute(QStringLiteral("DELETE FROM Zeit")));
        add(at(QStringLiteral("09:00:00")));
        const qint64 id = add(at(QStringLiteral("09:10:00")));
        add(at(QStringLiteral("09:20:00")));
        ASSERT_TRUE(db().execute(QStringLiteral("UPDATE Zeit SET %1 = NULL WHERE ROWID = %2")
                                     .arg(QLatin1String(c.column))
                                     .arg(id)));
        const EntryList normal = build(false);
        EXPECT_TRUE(normal.message.isEmpty());
        ASSERT_EQ(normal.rows.size(), 3u);
        const EntryList summed = build(true);
        EXPECT_TRUE(summed.message.isEmpty()) << summed.message.toStdString();
        // The row of the NULL: its own in the normal view, and in the summed one when it cannot join.
        const auto rowOf = [&](const EntryList& list) {
            for (size_t r = 0; r < list.rows.size(); ++r)
                if (list.rows[r].rowId == id)
                    return r;
            return list.rows.size();
        };
        ASSERT_LT(rowOf(normal), 3u);
        EXPECT_EQ(normal.rows[rowOf(normal)].rowId, id);
        EXPECT_EQ(summed.rows.size(), c.summedRows);
        // A NULL Dauer, Lohn or Spesen adds nothing; a NULL flag is not set.
        EXPECT_EQ(summed.sums, normal.sums);
        EXPECT_EQ(normal.sums.costs, DBUtil::GetProjektSumme(project));
        const qint64 lohn = QLatin1String(c.column) == QLatin1String("Lohn") ? 1500 : 0;
        const qint64 dauer = QLatin1String(c.column) == QLatin1String("Dauer") ? 36000 : 0;
        EXPECT_EQ(normal.sums.costs, 3 * 1500 - lohn);
        EXPECT_EQ(normal.sums.paidTicks, 3 * 36000 - dauer - (lohn ? 36000 : 0));
        // Every cell of the row reads; the times are empty without a Date or Time, and the day shows
        // while Date holds it.
        const QString cells = line(normal, rowOf(normal));
        if (c.column == std::string_view("Date"))
            EXPECT_EQ(cells.section('|', 1, 3), "||");
        else if (c.column == std::string_view("Time"))
            EXPECT_EQ(cells.section('|', 1, 3), "05.03.24||");
        else
            EXPECT_EQ(cells.section('|', 1, 1), "05.03.24");
    }
}

struct SummedCase {
    const char* name;
    std::vector<E> entries;
    bool userColumn;
    bool hideUnpaid;
    // Per row: app|start|end|duration|amount|title|user|id shown?|marker
    std::vector<QString> rows;
};

class SummedView : public EntryListTest, public ::testing::WithParamInterface<SummedCase> {};

TEST_P(SummedView, GroupsRunsOfOneApplicationDayAndRate)
{
    const SummedCase& c = GetParam();
    std::vector<qint64> ids;
    for (const E& e : c.entries)
        ids.push_back(add(e));
    const EntryList list = build(true, c.userColumn, c.hideUnpaid);
    EXPECT_TRUE(list.message.isEmpty());
    std::vector<QString> got;
    for (size_t r = 0; r < list.rows.size(); ++r) {
        QStringList cells;
        for (int col : {0, 2, 3, 8, 9, 6, 7})
            cells << cell(list, r, col);
        cells << (cell(list, r, EntryColumn::ID).isEmpty() ? "-" : "id");
        cells << cell(list, r, EntryColumn::Deleted);
        got.push_back(cells.join('|'));
    }
    EXPECT_EQ(got, c.rows) << c.name;
}

E rated(qint64 rate, E e = {})
{
    e.rate = rate;
    return e;
}
E by(const QString& user, E e = {})
{
    e.user = user;
    return e;
}
E titled(const QString& doc, E e = {})
{
    e.doc = doc;
    return e;
}
E onDay(const QString& day, E e = {})
{
    e.day = day;
    return e;
}

const SummedCase kSummedCases[] = {
    {"three in a row",
     {at("10:00:00"), at("10:10:00"), at("10:20:00")},
     false,
     false,
     {"Texteditor|10:00|10:30|00:30:00|45,00 €|Brief.txt|anna|-|"}},
    {"a single entry keeps id and marker",
     {at("10:00:00")},
     false,
     false,
     {"Texteditor|10:00|10:10|00:10:00|15,00 €|Brief.txt|anna|id|U"}},
    {"other user, user column shown",
     {at("10:00:00"), at("10:10:00", by("bernd")), at("10:20:00")},
     true,
     false,
     {"Texteditor|10:00|10:10|00:10:00|15,00 €|Brief.txt|anna|id|U",
      "Texteditor|10:10|10:20|00:10:00|15,00 €|Brief.txt|bernd|id|U",
      "Texteditor|10:20|10:30|00:10:00|15,00 €|Brief.txt|anna|id|U"}},
    {"other user, user column hidden",
     {at("10:00:00"), at("10:10:00", by("bernd")), at("10:20:00")},
     false,
     false,
     {"Texteditor|10:00|10:30|00:30:00|45,00 €|Brief.txt|-|-|"}},
    {"rate change",
     {at("10:00:00"), at("10:10:00", rated(12000))},
     false,
     false,
     {"Texteditor|10:00|10:10|00:10:00|15,00 €|Brief.txt|anna|id|U",
      "Texteditor|10:10|10:20|00:10:00|15,00 €|Brief.txt|anna|id|U"}},
    // The day key collides for both days; Date and Time still keep each day's entries together.
    {"two days",
     {at("10:00:00"), onDay("2024-04-04", at("09:00:00")), at("11:00:00")},
     false,
     false,
     {"Texteditor|10:00|11:10|00:20:00|30,00 €|Brief.txt|anna|-|",
      "Texteditor|09:00|09:10|00:10:00|15,00 €|Brief.txt|anna|id|U"}},
    {"different titles",
     {at("10:00:00"), at("10:10:00", titled("Notizen")), at("10:20:00")},
     false,
     false,
     {"Texteditor|10:00|10:30|00:30:00|45,00 €|-|anna|-|"}},
    {"two expenses and an entry named like them",
     {expense("Bahnfahrt", 1000, "12:00:00"), expense("Bahnfahrt", 2000, "13:00:00"),
      [] {
          E e = at("14:00:00", rated(0));
          e.app = "Bahnfahrt";
          e.lohn = 7;
          e.user.clear();
          e.doc.clear();
          return e;
      }()},
     false,
     false,
     {"Bahnfahrt|12:00|12:00||10,00 €|||id|U", "Bahnfahrt|13:00|14:10|00:10:00|20,07 €|||-|"}},
    {"ordered by application",
     {at("10:00:00",
         [] {
             E e;
             e.app = "Zeichnen";
             return e;
         }()),
      at("11:00:00")},
     false,
     false,
     {"Texteditor|11:00|11:10|00:10:00|15,00 €|Brief.txt|anna|id|U",
      "Zeichnen|10:00|10:10|00:10:00|15,00 €|Brief.txt|anna|id|U"}},
    {"hidden states never show",
     {[] {
          E e = at("09:00:00");
          e.deleted = 1;
          return e;
      }(),
      [] {
          E e = at("09:10:00");
          e.ignore = 1;
          return e;
      }(),
      [] {
          E e = at("09:20:00");
          e.pause = 1;
          return e;
      }()},
     false,
     false,
     {}},
    {"unpaid applications hidden",
     {[] {
          E e = at("09:00:00", rated(0));
          e.lohn = 0;
          return e;
      }(),
      expense("Hotel", 9900), at("13:00:00")},
     false,
     true,
     {"Hotel|12:00|12:00||99,00 €|||id|U", "Texteditor|13:00|13:10|00:10:00|15,00 €|Brief.txt|anna|id|U"}},
    {"unpaid applications shown",
     {[] {
          E e = at("09:00:00", rated(0));
          e.lohn = 0;
          return e;
      }(),
      at("13:00:00")},
     false,
     false,
     {"Texteditor|09:00|09:10|00:10:00|0,00 €|Brief.txt|anna|id|U",
      "Texteditor|13:00|13:10|00:10:00|15,00 €|Brief.txt|anna|id|U"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SummedView, ::testing::ValuesIn(kSummedCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

// Entries booked out of time order (an expense of last week, a slice typed in later), several applications
// and day keys that do not follow the dates: both views list the rows in the order the database's ORDER BY
// gives. Every entry has its own rate, so the summed view joins none and shows each row's id.
TEST_F(EntryListTest, BothViewsListTheRowsInTheDatabasesOrder)
{
    const QStringList apps = {"Texteditor", "Zeichnen", "Äpfel", "Browser", "ZZ"};
    std::mt19937 random(11);
    ASSERT_TRUE(db().beginTransaction());
    for (int i = 0; i < 300; ++i) {
        E e;
        e.app = apps[int(random() % apps.size())];
        e.day = QDate(2024, 3, 1).addDays(int(random() % 6)).toString(Qt::ISODate);
        e.time = QTime(8, 0).addSecs(int(random() % 40) * 60).toString(QStringLiteral("HH:mm:ss"));
        e.sortDate = 20240000 + qint64(random() % 5); // ties and an order of its own
        e.rate = 1000 + i;
        e.pause = random() % 9 == 0 ? 1 : 0;
        e.deleted = random() % 11 == 0 ? 1 : 0;
        add(e);
    }
    ASSERT_TRUE(db().commitTransaction());
    const auto ids = [&](const QString& where, const QString& order) {
        std::vector<qint64> result;
        auto rs = db().select(QStringLiteral("SELECT ROWID FROM Zeit WHERE ProjektID = %1 %2 ORDER BY %3")
                                  .arg(project, where, order));
        for (; rs && !rs->eof(); rs->moveNext())
            result.push_back(rs->int64(0));
        return result;
    };
    const auto shown = [](const EntryList& list) {
        std::vector<qint64> result;
        for (const EntryRow& row : list.rows)
            result.push_back(row.rowId);
        return result;
    };
    EXPECT_EQ(shown(build(false)), ids({}, QStringLiteral("Date, Time, ROWID")));
    EXPECT_EQ(shown(build(true)), ids(QStringLiteral("AND NOT Pause AND NOT Deleted AND NOT Ignore"),
                                      QStringLiteral("AppName, SortDate, Date, Time, ROWID")));
}

TEST_F(EntryListTest, GroupTagsKeepTheHeadsDurationAndCarryTheRunsAmount)
{
    // The head lasts 10 minutes, the entry that joins it 5: the text shows the run, the tag the head.
    add(at("10:00:00"));
    E joined = at("10:10:00");
    joined.dauer = 300 * 60;
    add(joined);
    // A group headed by an expense: its tag stays 0, so the report prints no rate for it.
    add(expense("Bahnfahrt", 1000, "12:00:00"));
    E fare = at("12:30:00", rated(0));
    fare.app = "Bahnfahrt";
    fare.lohn = 7;
    add(fare);
    const EntryList list = build(true);
    ASSERT_EQ(list.rows.size(), 2u);
    const EntryRow& expenseGroup = list.rows[0];
    const EntryRow& timeGroup = list.rows[1];
    EXPECT_EQ(cell(list, 1, EntryColumn::Zeit), QStringLiteral("00:15:00"));
    EXPECT_EQ(EntryFormatter::cellTag(timeGroup, EntryColumn::Zeit), 600 * 60);
    EXPECT_EQ(EntryFormatter::cellTag(timeGroup, EntryColumn::Betrag), 1500 + 1500);
    EXPECT_EQ(EntryFormatter::cellTag(timeGroup, EntryColumn::Datum), moment(2024, 3, 5, 10, 0, 0));
    EXPECT_EQ(EntryFormatter::cellTag(expenseGroup, EntryColumn::Zeit), 0);
    EXPECT_EQ(cell(list, 0, EntryColumn::Zeit), QStringLiteral("00:10:00"));
    EXPECT_EQ(EntryFormatter::cellTag(expenseGroup, EntryColumn::Betrag), 1007);
}

TEST_F(EntryListTest, SumsCountEveryRowThatIsNotDeletedInBothViews)
{
    add(at("09:00:00")); // paid: 36000 ticks, 1500
    add([] {
        E e = at("10:00:00");
        e.deleted = 1;
        return e;
    }()); // deleted: nothing
    add([] {
        E e = at("11:00:00", rated(0));
        e.lohn = 0;
        return e;
    }()); // unpaid time: no ticks
    add([] {
        E e = at("12:00:00");
        e.pause = 1;
        e.lohn = 0;
        e.spesen = 5;
        return e;
    }());
    add(expense("Hotel", 9900));
    add([] {
        E e = expense("Taxi", 700);
        e.deleted = 1;
        return e;
    }());
    add(E{}, other);

    for (bool summed : {false, true})
        for (bool hide : {false, true}) {
            const EntrySums sums = build(summed, false, hide).sums;
            EXPECT_EQ(sums.paidTicks, 36000) << summed << hide;
            EXPECT_EQ(sums.costs, 1500 + 5 + 9900) << summed << hide;
            EXPECT_EQ(sums.spesen, 5 + 9900) << summed << hide;
        }
    // The same totals as the separate statements of DBUtil.
    DBUtil::CurrentProjectID = project;
    EXPECT_EQ(build(true).sums.costs, DBUtil::CurrentProjektSumme());
    EXPECT_EQ(build(true).sums.paidTicks, DBUtil::CurrentProjektDauer());
    EXPECT_EQ(build(true).sums.spesen, DBUtil::CurrentProjektSpesenSumme());
    EXPECT_EQ(build(false).sums.costs, DBUtil::CurrentProjektSumme());

    // A row whose flag no writer set shows as not deleted and counts in every sum: the list's, the budget's
    // and DBUtil's.
    add(expense("Bahn", 300));
    ASSERT_TRUE(db().execute(QStringLiteral("UPDATE Zeit SET Deleted = NULL WHERE AppName = 'Bahn'")));
    for (bool summed : {false, true}) {
        const EntrySums sums = build(summed).sums;
        EXPECT_EQ(sums.costs, 1500 + 5 + 9900 + 300) << summed;
        EXPECT_EQ(sums.costs, DBUtil::CurrentProjektSumme()) << summed;
    }
    DBUtil::CurrentProjectID.clear();
}

TEST_F(EntryListTest, SumsSaturateInsteadOfWrapping)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    add(expense("A", max));
    add(expense("B", max));
    E e;
    e.lohn = max;
    e.spesen = 1;
    add(e);
    const EntryList list = build(false);
    EXPECT_EQ(list.sums.costs, max);
    EXPECT_EQ(list.rows.back().amount, max);
}

TEST_F(EntryListTest, FailuresGiveAnEmptyListAndTheSummedViewsMessage)
{
    add(E{});
    EXPECT_TRUE(buildEntryList(db(), QStringLiteral("1 OR 1=1"), {}).rows.empty());
    EXPECT_TRUE(buildEntryList(db(), QString(), {}).rows.empty());

    db().execute(QStringLiteral("ALTER TABLE Zeit RENAME TO ZeitAlt"));
    const EntryList summed = build(true);
    EXPECT_TRUE(summed.rows.empty());
    EXPECT_EQ(summed.message, "Datenbankfehler: no such table: Zeit");
    EXPECT_TRUE(seams.log->contains(QStringLiteral("FROM Zeit WHERE ProjektID = ") + project));
    const EntryList normal = build(false);
    EXPECT_TRUE(normal.rows.empty());
    EXPECT_TRUE(normal.message.isEmpty());
}

// Zeit made a view that never ends (the SQL console allows it): the window's reads stop at the connection's
// step time limit instead of hanging the program at every refresh.
TEST_F(EntryListTest, AReadThatNeverEndsStopsAtTheStepTimeLimit)
{
    add(E{});
    ASSERT_TRUE(db().execute(QStringLiteral("ALTER TABLE Zeit RENAME TO ZeitAlt")));
    ASSERT_TRUE(db().execute(
        QStringLiteral(
            "CREATE VIEW Zeit AS SELECT i AS ROWID, 0 AS Stundenlohn, '' AS UserName, 0 AS SortDate, "
            "'' AS Profil, '' AS AppName, '' AS Date, '' AS Time, 0 AS Ignore, 0 AS Pause, 0 AS "
            "Deleted, 0 AS Dauer, 0 AS Lohn, 0 AS Spesen, %1 AS ProjektID, '' AS Document FROM "
            "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n) "
            "WHERE i < 0")
            .arg(project)));
    db().setStepTimeLimit(std::chrono::milliseconds(200));
    seams.log->lines.clear();

    const EntryList summed = build(true);
    EXPECT_TRUE(summed.rows.empty());
    EXPECT_EQ(summed.message, "Datenbankfehler: interrupted");
    EntryCache cache;
    EXPECT_EQ(cache.refresh(db(), project, {}), EntryCache::Outcome::Read);
    EXPECT_TRUE(cache.list()->rows.empty());
    EXPECT_FALSE(cache.loadTitles(db()));
    EXPECT_TRUE(seams.log->contains(QStringLiteral("ran longer than 200 ms")));
}

TEST_F(EntryListTest, OpeningTheDatabaseIndexesEntriesByProject)
{
    auto rs = db().select(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                                         "'Zeit' AND name = 'ZeitProjektID'"));
    ASSERT_TRUE(rs && !rs->eof());
    auto plan = db().select(QStringLiteral("EXPLAIN QUERY PLAN SELECT ROWID FROM Zeit WHERE ProjektID = 1"));
    ASSERT_TRUE(plan && !plan->eof());
    EXPECT_TRUE(plan->text(3).contains("INDEX Zeit")) << plan->text(3).toStdString();
    // The list's read and the project's sums take every value from one index, never from the table.
    for (const char* sql :
         {"SELECT ROWID, Stundenlohn, UserName, SortDate, Profil, AppName, Date, Time, Ignore, Pause, "
          "Deleted, "
          "Dauer, Lohn, Spesen FROM Zeit WHERE ProjektID = 1",
          "SELECT total(Spesen) + total(Lohn) FROM Zeit WHERE ProjektID = 1 AND NOT ifnull(Deleted, 0)"}) {
        plan = db().select(QStringLiteral("EXPLAIN QUERY PLAN ") + QLatin1String(sql));
        ASSERT_TRUE(plan && !plan->eof());
        EXPECT_TRUE(plan->text(3).contains("COVERING INDEX ZeitProjektListe")) << plan->text(3).toStdString();
    }
}

// Every cell text and tag of every row, so lists whose string tables differ compare by what they show; the
// titles only with `titles`.
std::vector<QString> shown(const EntryList& list, bool titles = true)
{
    const EntryFormatter f(1, QString(), QStringLiteral(" €"));
    std::vector<QString> lines;
    for (const EntryRow& row : list.rows) {
        QStringList cells;
        for (int c = 0; c < EntryColumn::kAll; ++c)
            cells << (c != EntryColumn::Fenstertitel || titles ? f.cellText(list, row, c) : QString());
        for (int c : {EntryColumn::Datum, EntryColumn::Zeit, EntryColumn::Betrag})
            cells << QString::number(EntryFormatter::cellTag(row, c).value_or(-1));
        cells << QString::number(row.flags) << QString::number(row.end);
        lines.push_back(cells.join(QLatin1Char('|')));
    }
    return lines;
}

// Titles read in parts, with bookings and edits refreshed in between (one of them a row whose title was read
// already, one a row not reached yet, one with a negative row id): at the end the kept rows show what a full
// read shows.
TEST_F(EntryListTest, TitlesReadInPartsEqualAFullReadWhateverWasBookedMeanwhile)
{
    ASSERT_TRUE(db().execute("BEGIN"));
    for (int i = 0; i < 3000; ++i) {
        E e = at(QStringLiteral("%1:%2:00")
                     .arg(8 + i / 600, 2, 10, QLatin1Char('0'))
                     .arg(i / 10 % 60, 2, 10, QLatin1Char('0')));
        e.doc = QStringLiteral("Titel %1").arg(i);
        add(e);
    }
    ASSERT_TRUE(db().execute("COMMIT"));
    ASSERT_TRUE(
        db().execute("INSERT INTO Zeit (ROWID, ProjektID, AppName, Date, Time, Document, Deleted, Ignore, "
                     "Pause, Dauer, Lohn, Spesen) VALUES (-5, ?, 'Alt', '2024-03-04 09:00:00', "
                     "'2024-03-04 09:00:00', 'Negativ', 0, 0, 0, 60, 1, 0)",
                     {project.toLongLong()}));
    for (const bool summed : {false, true}) {
        SCOPED_TRACE(summed);
        EntryCache cache;
        const EntryListOptions options{summed, false, false};
        ASSERT_EQ(cache.refresh(db(), project, options), EntryCache::Outcome::Read);
        int parts = 0;
        EntryCache::TitleRead step;
        while ((step = cache.loadTitlesFor(db(), 0)) == EntryCache::TitleRead::More) {
            ++parts;
            if (parts == 2) {
                E booked = at(QStringLiteral("18:00:00"));
                booked.doc = QStringLiteral("Neu gebucht");
                add(booked);
                ASSERT_TRUE(db().execute("UPDATE Zeit SET Document = 'Geändert früh' WHERE ROWID = 3"));
                ASSERT_TRUE(db().execute("UPDATE Zeit SET Document = 'Geändert spät' WHERE ROWID = 2900"));
                ASSERT_EQ(cache.refresh(db(), project, options), EntryCache::Outcome::Updated);
            }
        }
        ASSERT_EQ(step, EntryCache::TitleRead::Done);
        EXPECT_GE(parts, 3) << "a budget of none reads a part at a time";
        EXPECT_TRUE(cache.list()->titles);
        EXPECT_EQ(shown(*cache.list()), shown(buildEntryList(db(), project, options)));
    }
}

// A copy made a part at a time for a print or an export, while bookings and edits change the kept list in
// place between the parts: the finished copy shows the list as it is at its last part (titles included), and
// later changes leave it alone.
TEST_F(EntryListTest, ACopyInPartsShowsTheListOfItsLastPartWhateverChangedBetweenTheParts)
{
    ASSERT_TRUE(db().execute("BEGIN"));
    for (int i = 0; i < 10000; ++i) {
        E e = at(QStringLiteral("%1:%2:00")
                     .arg(8 + i / 1200, 2, 10, QLatin1Char('0'))
                     .arg(i / 20 % 60, 2, 10, QLatin1Char('0')));
        e.app = i % 2 == 0 ? QStringLiteral("Zeichnen") : QStringLiteral("Texteditor"); // a group each
        e.doc = QStringLiteral("Titel %1").arg(i);
        add(e);
    }
    ASSERT_TRUE(db().execute("COMMIT"));
    for (const bool summed : {false, true}) {
        SCOPED_TRACE(summed);
        EntryCache cache;
        const EntryListOptions options{summed, false, false};
        ASSERT_EQ(cache.refresh(db(), project, options), EntryCache::Outcome::Read);
        ASSERT_TRUE(cache.loadTitles(db()));

        EntryListCopy quiet(cache.list());
        int parts = 1;
        while (!quiet.step(0))
            ++parts;
        EXPECT_GE(parts, 4) << "a budget of none copies a part at a time";
        EXPECT_EQ(shown(*quiet.result()), shown(*cache.list()));
        EXPECT_EQ(quiet.result()->sums, cache.list()->sums);

        // Changed once while the texts are copied and once before the last part of the rows.
        const int quietParts = parts;
        int changes = 0;
        EntryListCopy copy(cache.list());
        parts = 1;
        while (!copy.step(0)) {
            ++parts;
            if (parts == 2 || parts == quietParts + 1) {
                ++changes;
                E booked = at(QStringLiteral("18:00:%1").arg(parts, 2, 10, QLatin1Char('0')));
                booked.doc = QStringLiteral("Neu gebucht %1").arg(parts);
                add(booked);
                ASSERT_TRUE(db().execute(
                    QStringLiteral("UPDATE Zeit SET Document = 'Geändert %1', Lohn = 777 WHERE ROWID = %2")
                        .arg(parts)
                        .arg(parts * 1000)));
                ASSERT_EQ(cache.refresh(db(), project, options), EntryCache::Outcome::Updated);
            }
        }
        ASSERT_EQ(changes, 2);
        const std::vector<QString> atEnd = shown(*cache.list());
        EXPECT_EQ(shown(*copy.result()), atEnd);
        EXPECT_EQ(shown(*copy.result()), shown(buildEntryList(db(), project, options)));
        EXPECT_EQ(copy.result()->sums, cache.list()->sums);
        EXPECT_TRUE(copy.result()->titles);

        add(at(QStringLiteral("19:00:00")));
        ASSERT_EQ(cache.refresh(db(), project, options), EntryCache::Outcome::Updated);
        EXPECT_NE(shown(*cache.list()), atEnd);
        EXPECT_EQ(shown(*copy.result()), atEnd) << "the copy is frozen";
    }
}

// splitmix64: the same sequence with every standard library.
class Steps {
public:
    explicit Steps(quint64 seed) : state_(seed) {}
    quint64 next()
    {
        quint64 z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % quint64(n)); }

private:
    quint64 state_;
};

// Random bookings, expenses, edits of every kind and refresh requests on a real database file: after each
// refresh the kept rows show exactly what a full read shows, and most refreshes read next to nothing.
TEST_F(EntryListTest, KeptRowsAlwaysEqualAFullRead)
{
    Steps random(20261217);
    EntryCache cache;
    EntryListOptions options;
    Database second; // another connection to the same file
    ASSERT_TRUE(second.connect(db().path()));
    // Thousands of small writes: waiting for the disk each time would test nothing more.
    ASSERT_TRUE(db().execute(QStringLiteral("PRAGMA synchronous = OFF")));
    ASSERT_TRUE(second.execute(QStringLiteral("PRAGMA synchronous = OFF")));
    const QStringList apps{"Texteditor", "Zeichnen", "Bahnfahrt", "Ärger", "texteditor"};
    const QStringList days{"2024-03-05", "2024-03-06", "2024-04-01"};
    const auto someEntry = [&] {
        E e = at(QStringLiteral("%1:%2:00")
                     .arg(8 + random.below(10), 2, 10, QLatin1Char('0'))
                     .arg(random.below(4) * 15, 2, 10, QLatin1Char('0')));
        e.day = days[random.below(int(days.size()))];
        e.sortDate = 20240000 + random.below(3);
        e.app = apps[random.below(int(apps.size()))];
        e.rate = random.below(3) * 4500;
        e.lohn = e.rate == 0 ? 0 : 100 + random.below(900);
        e.user = random.below(4) == 0 ? QStringLiteral("bernd") : QStringLiteral("anna");
        e.doc = random.below(3) == 0 ? QStringLiteral("Notizen") : QStringLiteral("Brief.txt");
        e.pause = random.below(12) == 0;
        e.ignore = random.below(12) == 0;
        if (random.below(10) == 0)
            e = expense(e.app, 100 + random.below(5000), e.time);
        return e;
    };
    const auto someRow = [&]() -> qint64 {
        auto rs = db().select(QStringLiteral("SELECT ROWID FROM Zeit ORDER BY random() LIMIT 1"));
        return rs && !rs->eof() ? rs->int64(0) : 0;
    };
    const auto exec = [&](const QString& sql) { EXPECT_TRUE(db().execute(sql)) << sql.toStdString(); };
    int updated = 0, unchanged = 0, read = 0;
    int small = 0; // updates that replaced at most three rows
    for (int step = 0; step < 3000; ++step) {
        const int what = random.below(100);
        const QString row = QString::number(someRow());
        if (what < 30) {
            add(someEntry());
        } else if (what < 33) {
            add(someEntry(), other);
        } else if (what < 40) {
            exec(QStringLiteral("UPDATE Zeit SET Deleted = %1 WHERE ROWID = %2")
                     .arg(random.below(3) == 0 ? QStringLiteral("NULL") : QString::number(random.below(2)),
                          row));
        } else if (what < 44) {
            exec(QStringLiteral("UPDATE Zeit SET Lohn = Lohn + 7, Stundenlohn = 4500, Document = 'Geändert' "
                                "WHERE ROWID = ") +
                 row);
        } else if (what < 46) {
            exec(QStringLiteral("UPDATE Zeit SET ProjektID = %1 WHERE ROWID = %2")
                     .arg(random.below(2) ? project : other, row));
        } else if (what < 48) {
            exec(QStringLiteral("DELETE FROM Zeit WHERE ROWID = ") + row);
        } else if (what < 49) {
            // Bulk repricing of the whole project.
            exec(QStringLiteral("UPDATE Zeit SET Lohn = Lohn + 1 WHERE ProjektID = ") + project);
        } else if (what < 50) {
            ASSERT_TRUE(db().beginTransaction());
            add(someEntry());
            exec(QStringLiteral("UPDATE Zeit SET Deleted = 1 WHERE ROWID = ") + row);
            ASSERT_TRUE(db().rollbackTransaction());
        } else if (what < 52) {
            ASSERT_TRUE(
                second.execute(QStringLiteral("UPDATE Zeit SET AppName = 'Fremd' WHERE ROWID = ") + row));
        } else if (what < 53) {
            // Below the highest row id: a row id that goes backwards.
            exec(QStringLiteral(
                     "INSERT INTO Zeit (ROWID, ProjektID, AppName, Date, Time, Dauer, Lohn, Spesen) "
                     "SELECT ifnull(min(ROWID), 1) - 1, %1, 'Früher', '2024-03-05 07:00:00', "
                     "'2024-03-05 07:00:00', 60, 1, 0 FROM Zeit")
                     .arg(project));
        } else if (what < 54) {
            // A row without a start: a row of its own in either view.
            exec(QStringLiteral("UPDATE Zeit SET Time = NULL WHERE ROWID = ") + row);
        } else if (what < 55) {
            exec(QStringLiteral("DELETE FROM Zeit WHERE Time IS NULL"));
        } else if (what < 58) {
            options.summed = random.below(2);
            options.hideUnpaidApps = random.below(4) == 0;
            options.userColumn = random.below(3) == 0;
        } else if (what < 59) {
            exec(QStringLiteral("DELETE FROM Zeit WHERE ProjektID = ") + other);
        } else if (what < 60) {
            db().forgetWrites();
        }
        // Refresh requests come after most steps, and twice in a row now and then (an activation).
        if (random.below(4) == 0)
            continue;
        for (int again = random.below(5) == 0 ? 2 : 1; again > 0; --again) {
            const std::vector<EntryRow> previous = cache.list()->rows;
            const EntryCache::Outcome outcome = cache.refresh(db(), project, options);
            if (outcome == EntryCache::Outcome::Updated) {
                // The change the list box is told about: the rows around the stretch are the old ones.
                const RowChange& change = cache.lastChange();
                const std::vector<EntryRow>& now = cache.list()->rows;
                ASSERT_LE(change.first, change.oldEnd);
                ASSERT_LE(change.oldEnd, int(previous.size()));
                ASSERT_EQ(int(now.size()) - change.newEnd, int(previous.size()) - change.oldEnd);
                ASSERT_TRUE(std::equal(previous.begin(), previous.begin() + change.first, now.begin()));
                ASSERT_TRUE(std::equal(previous.begin() + change.oldEnd, previous.end(),
                                       now.begin() + change.newEnd));
                ASSERT_TRUE(std::equal(change.replaced.begin(), change.replaced.end(),
                                       previous.begin() + change.first, previous.begin() + change.oldEnd));
                small += change.newEnd - change.first <= 3 && change.oldEnd - change.first <= 3;
            }
            updated += outcome == EntryCache::Outcome::Updated;
            unchanged += outcome == EntryCache::Outcome::Unchanged;
            read += outcome == EntryCache::Outcome::Read;
            const EntryList full = buildEntryList(db(), project, options);
            // The titles are read on demand; once read, the updates keep them.
            if (random.below(3) == 0) {
                ASSERT_TRUE(cache.loadTitles(db()));
            }
            const std::shared_ptr<const EntryList> kept = cache.list();
            ASSERT_TRUE(full.titles);
            ASSERT_EQ(shown(*kept, kept->titles), shown(full, kept->titles)) << "step " << step;
            ASSERT_EQ(kept->sums, full.sums) << "step " << step;
            ASSERT_EQ(kept->message, full.message) << "step " << step;
            ASSERT_EQ(kept->sums.costs, DBUtil::GetProjektSumme(project)) << "step " << step;
        }
    }
    // The kept rows must actually be kept: most refreshes read only what changed.
    EXPECT_GT(updated, read) << updated << " updated, " << read << " read";
    EXPECT_GT(small, updated / 2) << "an update replaces a few rows, not the list";
    EXPECT_GT(unchanged, 100);
}

// A full read in steps while this connection books, edits, moves, deletes and reprices rows between them (the
// paused statement may meet a moved row twice or never): once the read ends, the list equals a full read
// with every write in between taken in, and the refresh after it reads nothing.
TEST_F(EntryListTest, AReadInStepsEndsEqualToAFullReadWhateverThisConnectionWritesBetweenTheSteps)
{
    Steps random(20261218);
    ASSERT_TRUE(db().execute(QStringLiteral("PRAGMA synchronous = OFF")));
    const QStringList apps{"Texteditor", "Zeichnen", "Bahnfahrt"};
    const QStringList days{"2024-03-05", "2024-03-06", "2024-04-01"};
    const auto someEntry = [&] {
        E e = at(QStringLiteral("%1:%2:00")
                     .arg(8 + random.below(10), 2, 10, QLatin1Char('0'))
                     .arg(random.below(4) * 15, 2, 10, QLatin1Char('0')));
        e.day = days[random.below(int(days.size()))];
        e.app = apps[random.below(int(apps.size()))];
        e.lohn = random.below(3) == 0 ? 0 : 100 + random.below(900);
        e.pause = random.below(10) == 0;
        if (random.below(10) == 0)
            e = expense(e.app, 100 + random.below(5000), e.time);
        return e;
    };
    for (int i = 0; i < 300; ++i)
        add(someEntry());
    const auto someRow = [&]() -> QString {
        auto rs = db().select(QStringLiteral("SELECT ROWID FROM Zeit ORDER BY random() LIMIT 1"));
        return rs && !rs->eof() ? rs->text(0) : QStringLiteral("0");
    };
    const auto exec = [&](const QString& sql) { EXPECT_TRUE(db().execute(sql)) << sql.toStdString(); };
    const auto write = [&] {
        const int what = random.below(100);
        if (what < 35) {
            add(someEntry());
        } else if (what < 50) {
            exec(QStringLiteral("UPDATE Zeit SET Deleted = %1 WHERE ROWID = %2")
                     .arg(random.below(2))
                     .arg(someRow()));
        } else if (what < 70) {
            // Moves the row in the index, ahead of the paused statement or behind it.
            exec(QStringLiteral("UPDATE Zeit SET Date = '%1 07:00:00', Time = '%1 07:00:00' WHERE ROWID = %2")
                     .arg(days[random.below(int(days.size()))], someRow()));
        } else if (what < 80) {
            exec(QStringLiteral("DELETE FROM Zeit WHERE ROWID = ") + someRow());
        } else if (what < 85) {
            exec(QStringLiteral("UPDATE Zeit SET Lohn = Lohn + 1 WHERE ProjektID = ") + project);
        } else if (what < 95) {
            add(someEntry(), other);
        } else {
            ASSERT_TRUE(db().beginTransaction());
            add(someEntry());
            ASSERT_TRUE(db().rollbackTransaction());
        }
    };

    EntryCache cache;
    int steps = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        EntryListOptions options;
        options.summed = random.below(2);
        options.hideUnpaidApps = random.below(4) == 0;
        // A write the cache cannot account for: the whole project is read.
        db().forgetWrites();
        const auto before = cache.list();
        int rows = 0;
        const int every = 1 + random.below(60);
        const auto pause = [&] { return ++rows % every == 0; };
        EntryCache::Outcome outcome = cache.refresh(db(), project, options, pause);
        while (outcome == EntryCache::Outcome::Reading) {
            ++steps;
            ASSERT_TRUE(cache.pending());
            ASSERT_EQ(cache.list(), before) << "the list changed before the read ended";
            for (int n = random.below(3); n > 0; --n)
                write();
            outcome = cache.refresh(db(), project, options, pause);
        }
        ASSERT_EQ(outcome, EntryCache::Outcome::Read);
        // Writes it could not take in (a rollback in between) are read by the next refresh.
        if (cache.pending())
            ASSERT_EQ(cache.refresh(db(), project, options), EntryCache::Outcome::Read);
        ASSERT_FALSE(cache.pending());
        const EntryList full = buildEntryList(db(), project, options);
        ASSERT_EQ(shown(*cache.list(), false), shown(full, false));
        ASSERT_EQ(cache.list()->sums, full.sums);
        ASSERT_EQ(cache.list()->sums.costs, DBUtil::GetProjektSumme(project));
        ASSERT_EQ(cache.refresh(db(), project, options), EntryCache::Outcome::Unchanged);
    }
    EXPECT_GT(steps, 200) << "the reads hardly paused";
}

// A read under way goes on only for its project and view; meanwhile the list stays and takes its titles, and
// the paused statement holds the file for reading until the read ends or is dropped.
TEST_F(EntryListTest, AReadUnderWayGoesOnForItsProjectAndViewAndHoldsTheFileUntilDropped)
{
    for (int i = 0; i < 10; ++i)
        add(at(QStringLiteral("10:%1:00").arg(i, 2, 10, QLatin1Char('0'))));
    EntryCache cache;
    ASSERT_EQ(cache.refresh(db(), project, {false, false, false}), EntryCache::Outcome::Read);
    const auto shownBefore = cache.list();
    add(at(QStringLiteral("11:00:00")));
    db().forgetWrites();
    int rows = 0;
    const auto pause = [&] { return ++rows % 3 == 0; };
    EXPECT_EQ(cache.refresh(db(), project, {false, false, false}, pause), EntryCache::Outcome::Reading);
    EXPECT_EQ(cache.list(), shownBefore);
    EXPECT_TRUE(cache.loadTitles(db()));
    EXPECT_EQ(cell(*shownBefore, 0, EntryColumn::Fenstertitel), "Brief.txt");

    Database writer;
    ASSERT_TRUE(writer.connect(db().path()));
    EXPECT_FALSE(writer.execute(QStringLiteral("BEGIN EXCLUSIVE"))) << "the paused read holds no lock";

    // The summed view: the read starts anew and ends with the summed rows.
    EntryCache::Outcome outcome = cache.refresh(db(), project, {}, pause);
    int calls = 1;
    for (; outcome == EntryCache::Outcome::Reading; ++calls)
        outcome = cache.refresh(db(), project, {}, pause);
    EXPECT_EQ(outcome, EntryCache::Outcome::Read);
    EXPECT_GE(calls, 4);
    EXPECT_EQ(cache.list()->rows.size(), 1u);
    EXPECT_EQ(cache.list()->sums, buildEntryList(db(), project, {}).sums);
    ASSERT_TRUE(writer.execute(QStringLiteral("BEGIN EXCLUSIVE"))) << "the ended read still holds the file";
    ASSERT_TRUE(writer.execute(QStringLiteral("ROLLBACK")));

    // Another project drops the read under way; so does clear().
    db().forgetWrites();
    EXPECT_EQ(cache.refresh(db(), project, {}, pause), EntryCache::Outcome::Reading);
    EXPECT_EQ(cache.refresh(db(), other, {}, pause), EntryCache::Outcome::Read);
    EXPECT_TRUE(cache.list()->rows.empty());
    EXPECT_EQ(cache.refresh(db(), project, {}, pause), EntryCache::Outcome::Reading);
    cache.clear();
    EXPECT_FALSE(cache.pending());
    EXPECT_TRUE(writer.execute(QStringLiteral("BEGIN EXCLUSIVE"))) << writer.errorMessage().toStdString();
    ASSERT_TRUE(writer.execute(QStringLiteral("ROLLBACK")));
}

TEST_F(EntryListTest, AKeptListReadsNothingUntilAWriteAndThenOnlyTheWrittenRows)
{
    add(at("10:00:00"));
    EntryCache cache;
    EXPECT_EQ(cache.refresh(db(), project, {}), EntryCache::Outcome::Read);
    const auto first = cache.list();
    EXPECT_EQ(cache.refresh(db(), project, {}), EntryCache::Outcome::Unchanged);
    EXPECT_EQ(cache.list(), first);
    add(at("10:10:00"));
    EXPECT_EQ(cache.refresh(db(), project, {}), EntryCache::Outcome::Updated);
    EXPECT_EQ(cache.list()->rows.size(), 1u);
    EXPECT_TRUE(cache.list()->rows[0].has(EntryRow::Group));
    // Another project, another view, another connection's change and a truncation each read everything.
    EXPECT_EQ(cache.refresh(db(), other, {}), EntryCache::Outcome::Read);
    EXPECT_EQ(cache.refresh(db(), project, {}), EntryCache::Outcome::Read);
    EXPECT_EQ(cache.refresh(db(), project, {false, false, false}), EntryCache::Outcome::Read);
    EXPECT_EQ(cache.list()->rows.size(), 2u);
    Database second;
    ASSERT_TRUE(second.connect(db().path()));
    ASSERT_TRUE(second.execute(QStringLiteral("UPDATE Projekt SET Name = 'x'")));
    EXPECT_EQ(cache.refresh(db(), project, {false, false, false}), EntryCache::Outcome::Read);
    ASSERT_TRUE(db().execute(QStringLiteral("DELETE FROM Zeit")));
    EXPECT_EQ(cache.refresh(db(), project, {false, false, false}), EntryCache::Outcome::Read);
    EXPECT_TRUE(cache.list()->rows.empty());
}

// Another program holds the database: the refresh gives up at once without touching what the list shows,
// and the rows this program wrote meanwhile are read once the lock is gone, by themselves.
TEST_F(EntryListTest, WhileAnotherProgramHoldsTheDatabaseTheListStaysAndItsWritesWait)
{
    add(at("10:00:00"));
    EntryCache cache;
    ASSERT_EQ(cache.refresh(db(), project, {false, false, false}), EntryCache::Outcome::Read);
    const auto shown = cache.list();
    add(at("10:10:00"));
    Database holder;
    ASSERT_TRUE(holder.connect(db().path()));
    ASSERT_TRUE(holder.execute(QStringLiteral("BEGIN EXCLUSIVE")));
    db().setBusyTimeout(60000);
    {
        const BusyBudget none(&db(), 0);
        EXPECT_EQ(cache.refresh(db(), project, {false, false, false}), EntryCache::Outcome::Busy);
    }
    EXPECT_EQ(cache.list(), shown);
    EXPECT_EQ(shown->rows.size(), 1u);
    EXPECT_TRUE(shown->message.isEmpty());

    ASSERT_TRUE(holder.execute(QStringLiteral("ROLLBACK")));
    EXPECT_EQ(cache.refresh(db(), project, {false, false, false}), EntryCache::Outcome::Updated);
    EXPECT_EQ(cache.list()->rows.size(), 2u);
    EXPECT_EQ(cache.refresh(db(), project, {false, false, false}), EntryCache::Outcome::Unchanged);
}

TEST(EntryCompare, OrdersByStartAndAmountAndReturnsOnlyTheSign)
{
    const qint64 min = std::numeric_limits<qint64>::min();
    const qint64 max = std::numeric_limits<qint64>::max();
    EntryRow low, high, none;
    low.start = min + 1;
    high.start = max;
    low.amount = min;
    high.amount = max;
    none.flags = EntryRow::NoMoment;
    for (int column :
         {EntryColumn::Datum, EntryColumn::Startzeit, EntryColumn::Endzeit, EntryColumn::Betrag}) {
        EXPECT_EQ(compareEntryRows(low, high, column), -1) << column;
        EXPECT_EQ(compareEntryRows(high, low, column), 1) << column;
        EXPECT_EQ(compareEntryRows(high, high, column), 0) << column;
    }
    // Rows without a moment sort before all others and among themselves as equal.
    EXPECT_EQ(compareEntryRows(none, low, EntryColumn::Datum), -1);
    EXPECT_EQ(compareEntryRows(low, none, EntryColumn::Startzeit), 1);
    EXPECT_EQ(compareEntryRows(none, none, EntryColumn::Endzeit), 0);
    // A row with only its day sorts by the start of that day, among the others.
    EntryRow day;
    day.flags = EntryRow::NoMoment | EntryRow::DayOnly;
    day.start = 0;
    EXPECT_EQ(compareEntryRows(none, day, EntryColumn::Datum), -1);
    EXPECT_EQ(compareEntryRows(low, day, EntryColumn::Datum), -1);
    EXPECT_EQ(compareEntryRows(day, high, EntryColumn::Startzeit), -1);
    EXPECT_EQ(EntryFormatter::cellTag(day, EntryColumn::Datum), 0);
    // Other columns are left to the comparison of the cell texts.
    for (int column : {0, 4, 5, 6, 7, 8, 10, 11, 12}) {
        EXPECT_EQ(compareEntryRows(low, high, column), std::nullopt) << column;
        EXPECT_EQ(entrySortKey(low, column), std::nullopt) << column;
    }
    // The sort key orders every pair as the compare does, the extremes, rows without a moment and rows with only
    // their day included.
    EntryRow zero, early;
    early.start = min + 2;
    early.amount = -1;
    const EntryRow rows[] = {low, high, none, zero, early, day};
    for (int column :
         {EntryColumn::Datum, EntryColumn::Startzeit, EntryColumn::Endzeit, EntryColumn::Betrag}) {
        for (const EntryRow& a : rows) {
            for (const EntryRow& b : rows) {
                const qint64 x = *entrySortKey(a, column);
                const qint64 y = *entrySortKey(b, column);
                EXPECT_EQ((x > y) - (x < y), compareEntryRows(a, b, column)) << column;
            }
        }
    }
}

// Dates and times are the locale's whatever the formatter kept from the rows before: days that share a kept
// slot, the seconds of one minute, days before 1970, each asked for more than once and out of order.
TEST(EntryFormat, DatesAndTimesAreTheLocalesWhateverWasKeptBefore)
{
    const QLocale locales[] = {
        QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Japanese, QLocale::Japan)};
    const QDateTime base(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC);
    std::vector<QDateTime> moments;
    for (const qint64 days : {0, 512, -512, 1024, 1, -20000})
        for (const QTime& time :
             {QTime(0, 0), QTime(10, 0, 5), QTime(10, 0, 55), QTime(13, 7, 0), QTime(23, 59, 59)})
            moments.push_back(QDateTime(base.date().addDays(days), time, Qt::UTC));
    std::mt19937 shuffle(7);
    for (const QLocale& locale : locales) {
        SCOPED_TRACE(locale.name().toStdString());
        const EntryFormatter f(1, QString(), QString(), locale);
        for (int pass = 0; pass < 3; ++pass) {
            std::shuffle(moments.begin(), moments.end(), shuffle);
            for (const QDateTime& m : moments) {
                const qint64 seconds = m.toSecsSinceEpoch();
                EXPECT_EQ(f.date(seconds), locale.toString(m.date(), QLocale::ShortFormat)) << seconds;
                EXPECT_EQ(f.time(seconds), locale.toString(m.time(), QLocale::ShortFormat)) << seconds;
            }
        }
    }
}

TEST(EntryFormat, MoneyMatchesTheDatabaseHelperAndSurvivesExtremes)
{
    pref prefs; // FormatGeldBetrag reads no preferences without an App; compare the bare number
    const EntryFormatter f(1, QString(), QString());
    for (qint64 cents : {0LL, 5LL, -5LL, 99LL, 100LL, 123456LL, -123456LL, 1999999999LL})
        EXPECT_EQ(f.money(cents), DBUtil::FormatGeldBetrag(cents, false)) << cents;
    EXPECT_EQ(f.money(std::numeric_limits<qint64>::min()), "-92233720368547758,08");
    EXPECT_EQ(f.money(std::numeric_limits<qint64>::max()), "92233720368547758,07");
    EXPECT_EQ(EntryFormatter(1, "EUR ", "!").money(-250), "EUR -2,50!");
}

TEST(EntryParse, ReadsTheStoredFormsAndRefusesTheRest)
{
    const auto day = [](const char* t) { return parseDay(t, int(qstrlen(t))); };
    const auto sec = [](const char* t) { return parseSeconds(t, int(qstrlen(t))); };
    EXPECT_EQ(day("1970-01-01"), 0);
    EXPECT_EQ(day("2024-02-29 10:00:00"), QDate(1970, 1, 1).daysTo(QDate(2024, 2, 29)));
    EXPECT_EQ(day("1904-01-01"), QDate(1970, 1, 1).daysTo(QDate(1904, 1, 1)));
    EXPECT_EQ(sec("2024-02-29 23:59:59"), 86399);
    EXPECT_EQ(sec("07:05:09"), 7 * 3600 + 5 * 60 + 9);
    EXPECT_EQ(sec("07:05:09.250"), 7 * 3600 + 5 * 60 + 9);
    for (const char* bad :
         {"", "2023-02-29", "2024-13-01", "2024-00-10", "2024/01/01", "20x4-01-01", "2024-01-01x"})
        EXPECT_EQ(day(bad), std::nullopt) << bad;
    for (const char* bad : {"", "24:00:00", "12:60:00", "12:00", "1a:00:00", "2024-01-01", "12:00:00x"})
        EXPECT_EQ(sec(bad), std::nullopt) << bad;
}
} // namespace
