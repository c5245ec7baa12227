/*
 * Fills a new database file with made-up working-time records: profiles with priced applications,
 * projects with folders on disk, sets of projects, and one row per time entry. The steps run in
 * that order inside one transaction, and later ones read what earlier ones left in memory: the
 * entries need the profiles' prices and the projects' row counts, and the budget marks need the
 * costs the entries added up. All random choices come from one generator, so adding, dropping or
 * reordering a draw changes what is drawn after it. The file is built under a temporary name and
 * renamed at the end.
 */
#include "bench/gendb.h"
#include "core/dbutil.h"
#include "core/folderreference.h"
#include "core/schema.h"
#include "framework/database.h"
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QVariantList>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {
// splitmix64: tiny, fast and the same on every platform and standard library, so a seed names one file.
class Random {
public:
    explicit Random(quint64 seed) : state_(seed) {}
    quint64 next()
    {
        quint64 z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    qint64 below(qint64 n) { return n <= 1 ? 0 : static_cast<qint64>(next() % static_cast<quint64>(n)); }
    // Both ends are included: between(1, 6) is 1 + below(6), so 1 to 6. Equal ends return that
    // value without using up a draw.
    qint64 between(qint64 low, qint64 high) { return low + below(high - low + 1); }
    // The argument counts in thousandths: chance(150) is true for the draws 0 to 149 out of 0 to
    // 999, which is 15 percent.
    bool chance(int percentTimesTen) { return below(1000) < percentTimesTen; }

private:
    quint64 state_;
};

struct AppInfo {
    const char* bundleId;
    const char* name;
    const char* creator;
    // True sets Ignore in each profile that lists the application; the others get it by a 5
    // percent draw.
    bool usuallyIgnored;
};

// What a Linux desktop typically runs, plus a few entries with creator codes as imported lists carry them.
const AppInfo kApps[] = {
    {"org.mozilla.firefox", "firefox", "", false},
    {"org.gnome.Terminal", "gnome-terminal-server", "", false},
    {"libreoffice-writer", "soffice.bin", "", false},
    {"libreoffice-calc", "soffice.bin", "", false},
    {"libreoffice-impress", "soffice.bin", "", false},
    {"code", "code", "", false},
    {"org.kde.kate", "kate", "", false},
    {"org.kde.konsole", "konsole", "", false},
    {"thunderbird", "thunderbird", "", false},
    {"gimp", "gimp-2.10", "", false},
    {"org.inkscape.Inkscape", "inkscape", "", false},
    {"org.gnome.Nautilus", "nautilus", "", false},
    {"org.gnome.Evince", "evince", "", false},
    {"chromium", "chromium", "", false},
    {"org.gnome.gedit", "gedit", "", false},
    {"scribus", "scribus", "", false},
    {"blender", "blender", "", false},
    {"org.kde.krita", "krita", "", false},
    {"darktable", "darktable", "", false},
    {"org.gnome.Calculator", "gnome-calculator", "", false},
    {"rhythmbox", "rhythmbox", "", true},
    {"spotify", "spotify", "", true},
    {"org.telegram.desktop", "telegram-desktop", "", true},
    {"signal-desktop", "signal-desktop", "", true},
    {"xterm", "xterm", "", false},
    {"", "Microsoft Word", "MSWD", false},
    {"", "Microsoft Excel", "XCEL", false},
    {"", "BBEdit", "R*ch", false},
    {"", "TextEdit", "ttxt", false},
    {"", "Vorschau", "prvw", false},
    {"kalupter", "Kalupter", "KalT", false},
};
constexpr int kAppCount = int(sizeof(kApps) / sizeof(kApps[0]));

// The order fixes the ids: the name at index p belongs to ProfilID p + 1, and times() goes back
// from the id to the index to copy the name into the entries.
const char* const kProfileNames[] = {"Basisprofil", "Agentur", "Kunde Standard", "Privat", "Nachtarbeit"};
constexpr int kProfileCount = int(sizeof(kProfileNames) / sizeof(kProfileNames[0]));
// Zero is one of the rates, so an application can be on a list and still earn nothing.
const qint64 kRates[] = {0, 2500, 4000, 4500, 6000, 7500, 8000, 9500, 12000, 15000};

const char* const kWords[] = {
    "Angebot",   "Rechnung",    "Übersicht",  "Entwurf",    "Präsentation", "Budget",       "Kalkulation",
    "Protokoll", "Besprechung", "Konzept",    "Änderungen", "final",        "v2",           "Kunde",
    "Müller",    "Schmidt",     "Logo",       "Webseite",   "Relaunch",     "Newsletter",   "Quartal",
    "Planung",   "Straße",      "Gestaltung", "Korrektur",  "Freigabe",     "Lieferschein", "Vertrag",
    "Anhang",    "Notizen",     "src",        "main.cpp",   "README",       "Issue #4711",  "Pull Request",
    "Fotos",     "Katalog",     "Broschüre",  "Druckdaten", "Farbprofil",   "Export",       "Import",
    "Tabelle",   "Diagramm"};
// The empty entry leaves some titles without a suffix.
const char* const kSuffixes[] = {" - LibreOffice Writer",
                                 " — Mozilla Firefox",
                                 " - Visual Studio Code",
                                 " - GIMP",
                                 " - Thunderbird",
                                 ".odt",
                                 ".pdf",
                                 ".ods",
                                 " (Entwurf)",
                                 ""};
const char* const kExpenseTitles[] = {"Bahnfahrt", "Hotel",  "Material",    "Porto",      "Bewirtung",
                                      "Taxi",      "Lizenz", "Druckkosten", "Parkgebühr", "Kurier"};

const char* const kComments[] = {"Telefonat mit dem Kunden", "nachgebessert", "nicht abrechnen",
                                 "Abstimmung Layout", "Rückfrage offen"};

template <class T, size_t N> constexpr qint64 count(const T (&)[N])
{
    return qint64(N);
}

// An application on a profile's list as written to Programm, kept in memory so that times() can
// price entries without reading the table back.
struct ProgramRow {
    // Index into kApps, not a row id.
    int app;
    qint64 rate;
    bool ignore;
};

struct Project {
    qint64 profileId;
    // How many Zeit rows the project receives. The quotas of all projects add up to the requested
    // row count.
    qint64 quota;
    qint64 budget = 0; // cents; 0 is none
    qint64 costs = 0;  // of the entries that are not deleted
    int customer = 0;  // whose folder holds it, and whose set lists it
};

struct Run {
    // The project's row id, one more than its index in projects_.
    qint64 project;
    qint64 length;
};

QString windowTitle(Random& random)
{
    // Most titles are short; one in five runs up to the 200 characters the tracker keeps.
    const qint64 target = random.chance(200) ? random.between(80, 200) : random.between(8, 80);
    QString title;
    // Whole words are added until the target is reached, so the title may run past it. With a
    // target of 8, "Angebot" has 7 characters and gets another word: "Angebot Logo" has 12 and
    // ends the loop.
    while (title.size() < target) {
        if (!title.isEmpty())
            title += random.chance(300) ? QStringLiteral("_") : QStringLiteral(" ");
        title += QString::fromUtf8(kWords[random.below(count(kWords))]);
    }
    title += QString::fromUtf8(kSuffixes[random.below(count(kSuffixes))]);
    // The suffix comes on top of the target, so a long title can lose part or all of it here.
    return title.left(200);
}

// A folder on disk with its reference file in it ("<folder>/<name><extension>": the name, then the row id),
// as the program leaves them; the folder's reference as the program stores it in Path. Empty text when the
// folder cannot be made.
QString makeFolder(const QString& folder, const char* extension, qint64 rowId)
{
    // mkpath makes missing parents and also succeeds for a folder that exists. The customers'
    // folders depend on that: their projects were made inside them before projectSets() asks for
    // them.
    if (!QDir().mkpath(folder))
        return {};
    const QString name = QFileInfo(folder).fileName();
    QSaveFile file(QDir(folder).filePath(name + QLatin1String(extension)));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(name.toUtf8() + '\n' + QByteArray::number(rowId) + '\n');
        file.commit();
    }
    return FolderReference::make(folder);
}

// Writes the whole content of one fresh database. It is meant for a single run(): the row ids are
// counted from 1, and the lists in memory are only ever appended to.
class Generator {
public:
    Generator(Database& db, const GenOptions& options) : db_(db), options_(options), random_(options.seed) {}

    bool run()
    {
        return exec(QStringLiteral("PRAGMA synchronous = OFF")) &&
               exec(QStringLiteral("PRAGMA cache_size = -65536")) && db_.beginTransaction() && schema() &&
               profiles() && projects() && projectSets() && times() && budgetsWarned() &&
               db_.commitTransaction();
    }

    // Beginning or committing the transaction sets no text of its own, so for those the database's
    // message is used.
    QString error() const { return error_.isEmpty() ? db_.errorMessage() : error_; }

private:
    bool exec(const QString& sql, const QVariantList& params = {})
    {
        if (db_.execute(sql, params))
            return true;
        // Kept at once together with the statement, so the report names the SQL that failed.
        error_ = sql + QStringLiteral(": ") + db_.errorMessage();
        return false;
    }

    bool schema()
    {
        for (const QString& sql : Schema::createStatements()) {
            if (!exec(sql))
                return false;
        }
        return true;
    }

    bool profiles()
    {
        for (int p = 0; p < kProfileCount; ++p) {
            if (!exec(QStringLiteral("INSERT INTO Profil (Deleted, Name) VALUES (0, ?)"),
                      {QString::fromUtf8(kProfileNames[p])}))
                return false;
            std::vector<ProgramRow> list;
            for (int a = 0; a < kAppCount; ++a) {
                // The first profile lists every application; the others a part of them.
                if (p > 0 && random_.chance(300))
                    continue;
                // An application that is usually ignored skips the draw, so changing its flag in
                // the table also shifts the random sequence after it.
                const bool ignore = kApps[a].usuallyIgnored || random_.chance(50);
                list.push_back({a, kRates[random_.below(count(kRates))], ignore});
            }
            for (const ProgramRow& row : list) {
                const AppInfo& app = kApps[row.app];
                // The profile id is not read back: the profiles must get the row ids 1, 2, 3 and
                // so on in the order they are inserted, so the table has to be empty before.
                if (!exec(QStringLiteral("INSERT INTO Programm (Ignore, AppBundleID, AppName, AppCreator, "
                                         "Stundenlohn, ProfilID) VALUES (?, ?, ?, ?, ?, ?)"),
                          {row.ignore ? 1 : 0, QString::fromUtf8(app.bundleId), QString::fromUtf8(app.name),
                           QString::fromUtf8(app.creator), row.rate, p + 1}))
                    return false;
            }
            // Index p now holds the list of ProfilID p + 1, the place where times() looks for it.
            programs_.push_back(std::move(list));
        }
        // A deleted profile with the base profile's name, as the profile editor leaves them behind.
        return exec(QStringLiteral("INSERT INTO Profil (Deleted, Name) VALUES (1, 'Basisprofil')"));
    }

    bool projects()
    {
        const qint64 rows = std::max<qint64>(0, options_.rows);
        // A single project takes all rows. Otherwise the big project's share is held between 0 and
        // the total, so the rest for the others cannot become negative.
        const qint64 big =
            options_.projects == 1 ? rows : std::clamp<qint64>(options_.bigProjectRows, 0, rows);
        std::vector<qint64> weights;
        qint64 weightSum = 0;
        for (int i = 1; i < options_.projects; ++i) {
            // Weights are drawn for every project but the big one, before the loop below, because
            // each share needs the sum of all of them.
            weights.push_back(random_.between(1, 10));
            weightSum += weights.back();
        }
        qint64 rest = rows - big;
        for (int i = 0; i < options_.projects; ++i) {
            const bool isBig = i == 0;
            const QString name = isBig ? QStringLiteral("Großprojekt Relaunch")
                                       : QStringLiteral("Projekt %1").arg(i + 1, 3, 10, QLatin1Char('0'));
            const bool finished = !isBig && random_.chance(150);
            // A third of the projects have no budget. The others get 500 to 50,000 whole units,
            // times 100 for cents.
            const qint64 budget = random_.chance(333) ? 0 : random_.between(500, 50000) * 100;
            // Three states: half of the projects leave the column NULL, and the others are split
            // evenly between 1 and 0.
            const QVariant warning = random_.chance(500) ? QVariant() : QVariant(random_.chance(500) ? 1 : 0);
            // times() uses the id less one as an index into the profile lists, so it must lie
            // between 1 and kProfileCount.
            const qint64 profile = isBig ? kFirstProfileId : random_.between(1, kProfileCount);
            // Each project lies in the folder of one customer, whose set lists it.
            const int customer = int(random_.below(customerCount()));
            const QString folder = customerFolder(customer) + QLatin1Char('/') + name;
            const qint64 rowId = i + 1;
            // The row id is chosen here and not left to SQLite, because the reference file is
            // written before the row exists and has to hold the same number.
            const QString path = makeFolder(folder, ".klp", rowId);
            if (path.isEmpty()) {
                error_ = QStringLiteral("cannot make the folder %1").arg(folder);
                return false;
            }
            if (!exec(
                    QStringLiteral("INSERT INTO Projekt (ROWID, Name, Path, Kunde, Budget, BudgetVerbraucht, "
                                   "BudgetWarnung, WindowLeft, WindowTop, WindowWidth, WindowHeight, "
                                   "Abgeschlossen, ImProjektWechsler, ProfilID) "
                                   "VALUES (?, ?, ?, '', ?, 0, ?, 0, 0, 0, 0, ?, ?, ?)"),
                    {rowId, name, path, budget, warning, finished ? 1 : 0,
                     !finished && random_.chance(500) ? 1 : 0, profile}))
                return false;
            qint64 quota = big;
            if (!isBig) {
                const qint64 weight = weights[size_t(i - 1)];
                // The division rounds down and the last project takes what is left, so no row is
                // lost. With 100 rows, 20 of them big, and weights 3 and 1, the second project
                // gets 80 * 3 / 4 = 60 and the third the remaining 20.
                quota = i == options_.projects - 1 ? rest : (rows - big) * weight / weightSum;
                quota = std::min(quota, rest);
                rest -= quota;
            }
            projects_.push_back({profile, quota, budget, 0, customer});
        }
        return true;
    }

    // One customer for every ten projects, at least one: 50 projects give 5 customers, 7 projects
    // give 1.
    qint64 customerCount() const { return std::max(1, options_.projects / 10); }
    QString customerFolder(int customer) const
    {
        return options_.folders +
               QStringLiteral("/Kunden/Kunde %1").arg(customer + 1, 2, 10, QLatin1Char('0'));
    }

    // One set per customer, made from the customer's folder, with the projects inside it; and one set of
    // every project (the agency's own overview), made from the folder of all customers.
    bool projectSets()
    {
        // Makes one set: its folder, its row and a link for each project that member accepts. A
        // set whose customer drew no project still gets its row, without links.
        const auto set = [&](const QString& folder, qint64 rowId, const auto& member) {
            const QString path = makeFolder(folder, ".kls", rowId);
            if (path.isEmpty()) {
                error_ = QStringLiteral("cannot make the folder %1").arg(folder);
                return false;
            }
            if (!exec(QStringLiteral("INSERT INTO ProjektSet (ROWID, Name, Path) VALUES (?, ?, ?)"),
                      {rowId, QFileInfo(folder).fileName(), path}))
                return false;
            for (size_t p = 0; p < projects_.size(); ++p) {
                if (member(projects_[p]) &&
                    !exec(QStringLiteral(
                              "INSERT INTO ProjektSetProjekte (ProjektID, ProjektSet) VALUES (?, ?)"),
                          {qint64(p) + 1, rowId}))
                    return false;
            }
            return true;
        };
        for (int c = 0; c < customerCount(); ++c) {
            if (!set(customerFolder(c), c + 1, [c](const Project& p) { return p.customer == c; }))
                return false;
        }
        // The overview takes the row id after the last customer's set, so the two kinds cannot
        // collide.
        return set(options_.folders + QStringLiteral("/Kunden"), customerCount() + 1,
                   [](const Project&) { return true; });
    }

    // The project of every Zeit row, in the order the rows are written.
    std::vector<qint32> schedule()
    {
        // Holds row ids counted from 1, one element per entry to be written.
        std::vector<qint32> order;
        qint64 total = 0;
        for (const Project& p : projects_)
            total += p.quota;
        order.reserve(size_t(total));
        if (options_.layout == GenOptions::Layout::Clustered) {
            std::vector<Run> runs;
            for (size_t p = 0; p < projects_.size(); ++p) {
                qint64 left = projects_[p].quota;
                while (left > 0) {
                    // Cuts the quota into runs of 5 to 120 entries; the last run takes whatever is
                    // left and may be shorter than 5.
                    const qint64 length = std::min(left, random_.between(5, 120));
                    runs.push_back({qint64(p) + 1, length});
                    left -= length;
                }
            }
            // A Fisher-Yates shuffle of the runs: it mixes the projects but keeps the entries of a
            // run together. Two runs of one project may still end up side by side.
            for (size_t i = runs.size(); i > 1; --i)
                std::swap(runs[i - 1], runs[size_t(random_.below(qint64(i)))]);
            for (const Run& run : runs)
                order.insert(order.end(), size_t(run.length), qint32(run.project));
            return order;
        }
        // A person switches projects every few slices. Drawing the next project by the entries it still has
        // to receive spreads every project evenly over the whole time line, and the skew of the quotas (one
        // project a fifth of the file, the others weighted 1 to 10) makes the mix.
        std::vector<qint64> left;
        for (const Project& p : projects_)
            left.push_back(p.quota);
        while (total > 0) {
            // pick counts through the remaining entries of all projects laid end to end. With 3, 0
            // and 5 left, a pick of 4 passes the first (1 remains), passes the empty second and
            // stops at the third. A used-up project can never be chosen, and the walk cannot run
            // off the end because total is the sum of left.
            qint64 pick = random_.below(total);
            size_t p = 0;
            while (pick >= left[p]) {
                pick -= left[p];
                ++p;
            }
            const qint64 length = std::min(left[p], random_.between(1, 6));
            order.insert(order.end(), size_t(length), qint32(p + 1));
            // Both counts must fall by the same length, or the draw above would no longer match
            // the remaining entries.
            left[p] -= length;
            total -= length;
        }
        return order;
    }

    bool times()
    {
        // Titles are made once and shared by the entries. The lists must stay unchanged while rows
        // are written, since SQLite is handed pointers into their text.
        std::vector<QByteArray> titles;
        for (int i = 0; i < 4096; ++i)
            titles.push_back(windowTitle(random_).toUtf8());
        std::vector<QByteArray> profileNames;
        for (const char* name : kProfileNames)
            profileNames.emplace_back(name);

        // Prepared once and reset for every row, so SQLite does not parse the statement again for
        // each entry. The bind numbers below are the positions in this column list, counted from
        // 1.
        sqlite3_stmt* stmt = nullptr;
        const char* sql =
            "INSERT INTO Zeit (Stundenlohn, UserName, SortDate, Profil, ProfilID, ProjektID, "
            "AppBundleID, AppName, AppCreator, Date, Time, Document, Comment, Ignore, Pause, "
            "Deleted, Dauer, Lohn, Spesen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?)";
        if (sqlite3_prepare_v2(db_.handle(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
            error_ = QString::fromUtf8(sqlite3_errmsg(db_.handle()));
            return false;
        }
        // Finalizes the statement on every way out, and before run() commits.
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);

        // A Monday. The clock starts at seven and is kept as seconds since midnight.
        QDate day(2007, 1, 8);
        qint64 second = 7 * 3600;
        QByteArray dayText = day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
        char moment[32];
        bool lunch = false;
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the bound text must
        // stay alive and unchanged until the row has been stepped.
        const auto text = [stmt](int column, const QByteArray& value) {
            sqlite3_bind_text(stmt, column, value.constData(), int(value.size()), SQLITE_STATIC);
        };
        const auto ctext = [stmt](int column, const char* value) {
            sqlite3_bind_text(stmt, column, value, -1, SQLITE_STATIC);
        };

        const std::vector<qint32> order = schedule();
        // The outer loop has no step of its own: the inner one moves i over neighbouring entries
        // of one project, so project, price list and profile name are looked up once per stretch.
        for (size_t i = 0; i < order.size();) {
            const qint64 projectId = order[i];
            const Project& project = projects_[size_t(projectId - 1)];
            const std::vector<ProgramRow>& programs = programs_[size_t(project.profileId - 1)];
            const QByteArray& profileName = profileNames[size_t(project.profileId - 1)];
            for (; i < order.size() && order[i] == projectId; ++i) {
                // An entry may still start at 21:00:00 exactly; a later one moves to the next
                // weekday, starting between 7:00:00 and 7:59:59. Saturday and Sunday are days 6
                // and 7 and are skipped.
                if (second > 21 * 3600) {
                    do {
                        day = day.addDays(1);
                    } while (day.dayOfWeek() > 5);
                    dayText = day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
                    second = 7 * 3600 + random_.below(3600);
                    lunch = false;
                } else if (!lunch && second > 12 * 3600) {
                    // The midday break leaves a gap in the time line.
                    second += random_.between(20, 60) * 60;
                    lunch = true;
                }
                // For example, 45296 seconds become 12:34:56. The buffer is reused for each row,
                // which is possible because the previous row has already been stepped.
                std::snprintf(moment, sizeof moment, "%s %02d:%02d:%02d", dayText.constData(),
                              int(second / 3600), int(second / 60 % 60), int(second % 60));
                sqlite3_reset(stmt);
                // A reset keeps the old values. Clearing them makes the columns that an expense
                // does not bind NULL instead of repeating the previous entry's.
                sqlite3_clear_bindings(stmt);
                sqlite3_bind_int64(stmt, 6, projectId);
                ctext(10, moment);
                ctext(11, moment);
                // Two percent of the rows are marked deleted. They still use up the project's
                // quota, but their costs are left out further down.
                const bool deleted = random_.chance(20);
                sqlite3_bind_int(stmt, 16, deleted ? 1 : 0);

                qint64 costs = 0;
                if (random_.chance(10)) {
                    // An expense: title in AppName, no application, no user, no date key.
                    sqlite3_bind_int64(stmt, 1, 0);
                    ctext(4, "");
                    sqlite3_bind_int64(stmt, 5, 0);
                    ctext(8, kExpenseTitles[random_.below(count(kExpenseTitles))]);
                    sqlite3_bind_int(stmt, 14, 0);
                    sqlite3_bind_int(stmt, 15, 0);
                    sqlite3_bind_int64(stmt, 17, 0);
                    sqlite3_bind_int64(stmt, 18, 0);
                    // The amount goes into Spesen and counts towards the project's costs. The
                    // clock does not move, so the next row carries the same moment.
                    costs = random_.between(100, 100000);
                    sqlite3_bind_int64(stmt, 19, costs);
                } else {
                    // A sampled application that no list names is booked unpriced.
                    const bool unknown = random_.chance(30);
                    // A program is drawn even for an unknown application, which then uses neither
                    // its names, its rate nor its ignore flag.
                    const ProgramRow& program = programs[size_t(random_.below(qint64(programs.size())))];
                    const AppInfo& app = kApps[program.app];
                    const bool pause = random_.chance(40);
                    const bool ignore = !unknown && program.ignore;
                    // Sixty ticks make a second. Three in ten entries last up to a minute, the
                    // others between one and ten minutes.
                    const qint64 ticks = random_.chance(300) ? random_.between(1, 60 * 60)
                                                             : random_.between(60 * 60, 600 * 60);
                    // Unknown, paused and ignored entries get rate 0 and therefore no pay,
                    // whatever the profile's list says.
                    const qint64 rate = unknown || pause || ignore ? 0 : program.rate;
                    const qint64 pay = rate == 0 ? 0 : DBUtil::PayForTicks(ticks, rate);
                    sqlite3_bind_int64(stmt, 1, rate);
                    ctext(2, "anna");
                    sqlite3_bind_int64(stmt, 3, day.year() * 10000 + day.month() + day.day());
                    text(4, profileName);
                    sqlite3_bind_int64(stmt, 5, project.profileId);
                    ctext(7, unknown ? "org.example.Unbekannt" : app.bundleId);
                    ctext(8, unknown ? "unbekannt" : app.name);
                    ctext(9, unknown ? "" : app.creator);
                    if (random_.chance(150))
                        ctext(12, "");
                    else
                        text(12, titles[size_t(random_.below(qint64(titles.size())))]);
                    ctext(13, random_.chance(20) ? kComments[random_.below(count(kComments))] : "");
                    sqlite3_bind_int(stmt, 14, ignore ? 1 : 0);
                    sqlite3_bind_int(stmt, 15, pause ? 1 : 0);
                    sqlite3_bind_int64(stmt, 17, ticks);
                    sqlite3_bind_int64(stmt, 18, pay);
                    sqlite3_bind_int64(stmt, 19, 0);
                    costs = pay;
                    // Moves the clock past the entry plus a gap of 0 to 5 seconds, so later
                    // entries do not overlap it: 7200 ticks advance it by 120 to 125 seconds.
                    second += ticks / 60 + random_.below(6);
                }
                if (sqlite3_step(stmt) != SQLITE_DONE) {
                    error_ = QString::fromUtf8(sqlite3_errmsg(db_.handle()));
                    return false;
                }
                // Adds to the vector's element because the project reference above is const. The
                // vector does not grow here, so that reference stays valid.
                if (!deleted)
                    projects_[size_t(projectId - 1)].costs += costs;
            }
        }
        return true;
    }

    // The program warned once when a project's costs reached its budget, and a file of years has long been
    // told: without the mark, opening a big project would first show that warning.
    bool budgetsWarned()
    {
        // Relies on the costs times() collected. Reaching the budget exactly is enough for the
        // mark, and a budget of 0 means none and never gets it.
        for (size_t p = 0; p < projects_.size(); ++p) {
            const Project& project = projects_[p];
            if (project.budget > 0 && project.costs >= project.budget &&
                !exec(QStringLiteral("UPDATE Projekt SET BudgetVerbraucht = 1 WHERE ROWID = ?"),
                      {qint64(p) + 1}))
                return false;
        }
        return true;
    }

    Database& db_;
    // A reference, so the options must outlive the generator.
    const GenOptions& options_;
    Random random_;
    // Indexed by profile id less one.
    std::vector<std::vector<ProgramRow>> programs_;
    // Indexed by project row id less one.
    std::vector<Project> projects_;
    QString error_;
};

// Returns 1 so that a caller can report and leave with a failure code in one statement.
int fail(const QString& message)
{
    std::fprintf(stderr, "kalupter-gendb: %s\n", qPrintable(message));
    return 1;
}
} // namespace

// Only the last extension is dropped: /tmp/bench.v1.db gives /tmp/bench.v1-folders.
QString defaultFolders(const QString& path)
{
    const QFileInfo file(path);
    return file.absolutePath() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral("-folders");
}

// Returns 0 on success and 1 after a message on stderr. An existing file is refused and left
// untouched.
int generateDatabase(const QString& path, const GenOptions& options)
{
    if (options.projects < 1 || options.rows < 0)
        return fail(QStringLiteral("at least one project and no negative row count are needed"));
    if (QFileInfo::exists(path))
        return fail(QStringLiteral("%1 exists already").arg(path));
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    // The folder is made absolute because the projects and sets store references to it. Its
    // default comes from the final file name, so it does not carry the temporary extension.
    GenOptions resolved = options;
    resolved.folders =
        QFileInfo(options.folders.isEmpty() ? defaultFolders(absolute) : options.folders).absoluteFilePath();
    // Built under another name so that an interrupted run never leaves a file that looks complete.
    const QString partial = absolute + QStringLiteral(".part");
    // A leftover from an interrupted run would otherwise be in the way of the new file.
    QFile::remove(partial);
    {
        Database db;
        if (!db.createDatabaseFile(partial))
            return fail(db.errorMessage());
        Generator generator(db, resolved);
        if (!generator.run()) {
            // The message is fetched before closing, since it may come from the database object.
            const QString message = generator.error();
            db.close();
            QFile::remove(partial);
            return fail(message);
        }
    }
    // The block above has ended, so the database object is gone before the file gets its final
    // name. QFile::rename does not overwrite, so a file that appeared there in the meantime makes
    // this fail.
    if (!QFile::rename(partial, absolute)) {
        QFile::remove(partial);
        return fail(QStringLiteral("cannot rename %1 to %2").arg(partial, absolute));
    }
    return 0;
}
