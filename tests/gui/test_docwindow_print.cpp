// The project report over a real project database, printed into a recording graphics of an A4 page inside
// margins of 36 points (523 x 770): the page frame, the rows and their page breaks, the sum block and the
// budget gauge.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/pref.h"
#include "framework/database.h"
#include "framework/graphics.h"
#include "framework/listbox.h"
#include "framework/pagesetup.h"
#include "framework/windowregistry.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/styledtextprinterdummywindow.h"
#include "tests/support/recordinggraphics.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testdoubles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QProcess>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>

#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr int kW = 523;
constexpr int kH = 770;
// The column stops for that width: Int(0.55 x 433 + 60), then 0.15 x 433 more each.
constexpr int kP1 = 298, kP2 = 362, kP3 = 426, kP4 = 490;
const QString kFont = QStringLiteral("DejaVu Sans");
const QString kDate = QStringLiteral("05.03.24");

using Kind = GraphicsCall::Kind;

double textWidth(const QString& text, double size, bool bold = false)
{
    RecordingGraphics g(kW, kH);
    g.setTextFont(kFont);
    g.setTextSize(size);
    g.setBold(bold);
    return g.stringWidth(text);
}

int rightAligned(const QString& text, int edge, double size = 9, bool bold = false)
{
    return int(std::trunc(edge - textWidth(text, size, bold)));
}

// The Text calls after the first call with this text, on the same baseline.
std::vector<GraphicsCall> onBaselineOf(const GraphicsRecord& record, const QString& text)
{
    const GraphicsCall* anchor = record.text(text);
    std::vector<GraphicsCall> out;
    if (!anchor)
        return out;
    for (const GraphicsCall& c : record.texts(anchor->page))
        if (c.y == anchor->y)
            out.push_back(c);
    return out;
}

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        app->pref = std::make_unique<pref>();
        ASSERT_TRUE(db().execute(QStringLiteral("INSERT INTO Projekt (Name) VALUES ('Umbau Rathaus')")));
        project = QString::number(db().lastRowId());
        DBUtil::CurrentProjectID = project;
        window = Implicit<DocWindow>();
        window->show();
        // The normal view: one printed row per stored row.
        window->CheckSumme()->setChecked(false);
    }
    void TearDown() override
    {
        QList<QPointer<QWidget>> open;
        for (QWidget* w : WindowRegistry::windows())
            open.append(w);
        for (const QPointer<QWidget>& w : open)
            delete w.data();
        DBUtil::CurrentProjectID.clear();
        DBUtil::myDatabase.reset();
    }
    Database& db() { return *DBUtil::myDatabase; }

    // A time row of minutes at an hourly rate of 60,00 (Lohn in cents), or an expense (minutes 0).
    void add(const QString& name, int minute, qint64 minutes, qint64 lohn, qint64 spesen = 0,
             const QString& date = QStringLiteral("2024-03-05"))
    {
        const QString time = QStringLiteral("10:%1:00").arg(minute % 60, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(db().execute(
            QStringLiteral(
                "INSERT INTO Zeit (ProjektID, AppName, Date, Time, Dauer, Lohn, Spesen, Stundenlohn, "
                "Deleted, Ignore, Pause, SortDate) VALUES (?, ?, ?, ?, ?, ?, ?, 6000, 0, 0, 0, 20240008)"),
            {project.toLongLong(), name, date.isEmpty() ? QString() : date + " " + time, time, minutes * 3600,
             lohn, spesen}));
    }
    // n rows named "App <i>" (or unnamed), each with its own amount of (first + i) cents.
    void addRows(int n, bool named, qint64 first = 1)
    {
        ASSERT_TRUE(db().execute(QStringLiteral("BEGIN")));
        for (int i = 0; i < n; ++i)
            add(named ? QStringLiteral("App %1").arg(i) : QString(), i, 1, first + i);
        ASSERT_TRUE(db().execute(QStringLiteral("COMMIT")));
    }
    void setBudget(qint64 cents)
    {
        ASSERT_TRUE(db().execute(QStringLiteral("UPDATE Projekt SET Budget = ? WHERE ROWID = ?"),
                                 {cents, project.toLongLong()}));
    }
    void refresh()
    {
        QSignalSpy spy(window, &DocWindow::listRefreshed);
        window->UpdateList();
        ASSERT_TRUE(spy.wait(3000));
    }
    std::shared_ptr<GraphicsRecord> print()
    {
        auto record = std::make_shared<GraphicsRecord>();
        seams.dialogs->printers.push_back(
            [record] { return std::make_unique<RecordingGraphics>(kW, kH, record); });
        window->PrintProjekt();
        return record;
    }
    // The rule of the sum block: the last line drawn outside a page frame.
    GraphicsCall sumRule(const GraphicsRecord& record)
    {
        const auto lines = record.ofKind(Kind::Line);
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->y != kH - 65)
                return *it;
        ADD_FAILURE() << "no sum rule";
        return {};
    }

    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
    QString project;
    DocWindow* window = nullptr;
};

TEST_F(PrintTest, FrameAndRowsOfTheFirstPage)
{
    add("Editor", 0, 30, 3000);
    add("Fahrtkosten", 40, 0, 0, 1250);
    ASSERT_NO_FATAL_FAILURE(refresh());
    ASSERT_EQ(window->Liste()->rowCount(), 2);
    const auto record = print();

    EXPECT_TRUE(record->released) << "the job's document ends with the job";
    EXPECT_EQ(seams.dialogs->printerSetups, QStringList{app->pref->page.setupString()});
    EXPECT_EQ(window->pagenr, 1);
    EXPECT_EQ(record->pages(), 1);

    // The frame.
    const GraphicsCall* name = record->text("Umbau Rathaus");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::tuple(name->x, name->y, name->font, name->size), std::tuple(60.0, 80.0, kFont, 14.0));
    const QString today = QStringLiteral("Donnerstag, 17. Dezember 2026"); // the fixed clock's day
    const GraphicsCall* date = record->text(today);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(std::tuple(date->x, date->y, date->size),
              std::tuple(double(rightAligned(today, kW - 30, 10)), 100.0, 10.0));
    const GraphicsCall* page = record->text("Seite 1");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::tuple(page->x, page->y, page->size),
              std::tuple(double(rightAligned("Seite 1", kW - 30, 10)), double(kH - 50), 10.0));
    const GraphicsCall* product = record->text("Erstellt mit Kalupter " KALUPTER_VERSION);
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(std::tuple(product->x, product->y, product->size), std::tuple(60.0, double(kH - 50), 9.0));
    const auto lines = record->ofKind(Kind::Line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(std::tuple(lines[0].x, lines[0].y, lines[0].x2, lines[0].y2),
              std::tuple(60.0, double(kH - 65), double(kW - 30), double(kH - 65)));
    EXPECT_TRUE(record->ofKind(Kind::Rect).empty()) << "no budget, no gauge";

    // Rows, newest first: the expense, then the time row; each cell right-aligned to its stop.
    const auto expense = onBaselineOf(*record, "12,50 €");
    ASSERT_EQ(expense.size(), 2u) << "date and amount; an expense has no duration and no rate";
    EXPECT_EQ(std::tuple(expense[0].text, expense[0].x, expense[0].y),
              std::tuple(kDate, double(rightAligned(kDate, kP1)), 150.0));
    EXPECT_EQ(expense[1].x, rightAligned("12,50 €", kP4));
    const auto timeRow = onBaselineOf(*record, "30,00 €");
    ASSERT_EQ(timeRow.size(), 4u);
    EXPECT_EQ(timeRow[0].y, 170.0);
    EXPECT_EQ(std::tuple(timeRow[1].text, timeRow[1].x),
              std::tuple(QString("00:30:00"), double(rightAligned("00:30:00", kP2))));
    EXPECT_EQ(std::tuple(timeRow[2].text, timeRow[2].x),
              std::tuple(QString("60,00 €"), double(rightAligned("60,00 €", kP3))));
    for (const GraphicsCall& c : record->texts())
        EXPECT_EQ(std::tuple(c.font, c.color), std::tuple(kFont, QColor(Qt::black))) << c.text.toStdString();

    // The names print as blocks at 60 whose top lies one line height above the row's baseline.
    const auto names = record->ofKind(Kind::BlockLine);
    ASSERT_EQ(names.size(), 2u);
    RecordingGraphics probe(kW, kH);
    probe.setTextFont(kFont);
    probe.setTextSize(9);
    EXPECT_EQ(std::tuple(names[0].text, names[0].x, names[0].y, names[0].size),
              std::tuple(QString("Fahrtkosten"), 60.0, 150 - probe.textHeight(), 9.0));
    EXPECT_EQ(std::tuple(names[1].text, names[1].y), std::tuple(QString("Editor"), 170 - probe.textHeight()));

    for (const char* line : {"Printing...", "width: 523", "height: 770", "p(0)=60", "p(1)=298", "p(2)=362",
                             "p(3)=426", "p(4)=490", "Zeile: 0", "Zeile: 1"})
        EXPECT_TRUE(seams.log->lines.contains(QString::fromUtf8(line))) << line;
}

struct BreakCase {
    int rows;
    bool named;
    int rowsOnFirstPage;
    int rulePage;
    double ruleY;
};

class PrintBreaks : public PrintTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(PrintBreaks, RowsFillThePageAndTheSumBlockKeepsSevenRowsOfRoom)
{
    const BreakCase c = GetParam();
    addRows(c.rows, c.named, 101);
    ASSERT_NO_FATAL_FAILURE(refresh());
    const auto record = print();

    int first = 0;
    int second = 0;
    std::vector<double> baselines;
    for (int i = 0; i < c.rows; ++i) {
        const GraphicsCall* amount = record->text(
            QStringLiteral("%1,%2 €").arg((101 + i) / 100).arg((101 + i) % 100, 2, 10, QLatin1Char('0')));
        ASSERT_NE(amount, nullptr) << i;
        (amount->page == 1 ? first : second)++;
        if (amount->page == 2)
            baselines.push_back(amount->y);
    }
    EXPECT_EQ(first, c.rowsOnFirstPage);
    EXPECT_EQ(second, c.rows - c.rowsOnFirstPage);
    if (!baselines.empty()) {
        EXPECT_EQ(*std::min_element(baselines.begin(), baselines.end()), 150.0);
    }
    const GraphicsCall rule = sumRule(*record);
    EXPECT_EQ(std::tuple(rule.page, rule.y), std::tuple(c.rulePage, c.ruleY));
    EXPECT_EQ(record->pages(), c.rulePage);
    EXPECT_EQ(window->pagenr, c.rulePage);
    // Every page has its frame.
    for (int p = 1; p <= record->pages(); ++p) {
        const auto texts = record->texts(p);
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [p](const GraphicsCall& t) {
            return t.text == QStringLiteral("Seite %1").arg(p);
        }));
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const GraphicsCall& t) {
            return t.text == QStringLiteral("Umbau Rathaus");
        }));
    }
}

// Named rows need their baseline + 20 below H - 90 (650 is the last), rows without a name only their
// baseline (670). The sum block moves to a new page when baseline + 7 x 20 reaches H - 90.
INSTANTIATE_TEST_SUITE_P(Pages, PrintBreaks,
                         ::testing::Values(BreakCase{0, true, 0, 1, 150}, BreakCase{19, true, 19, 1, 530},
                                           BreakCase{20, true, 20, 2, 150}, BreakCase{26, true, 26, 2, 150},
                                           BreakCase{27, true, 26, 2, 170}, BreakCase{27, false, 27, 2, 150},
                                           BreakCase{28, false, 27, 2, 170}));

TEST_F(PrintTest, NamesWrapIntoBlocksOfTheirMeasuredHeight)
{
    const QString longName = QStringLiteral(
        "Angebot für die Sanierung der Fassade und des Dachstuhls im Ostflügel samt Gerüst, Baustrom, "
        "Entsorgung und Bauleitung über die gesamte Dauer der Arbeiten, einschließlich der Abnahme durch "
        "das Bauamt und der Dokumentation für den Bauherrn");
    // A name just wider than the block beside a date, but narrower than the whole name column.
    const int full = kP1 - 60;
    const int besideDate = int(std::trunc(full - 10 - textWidth(kDate, 9)));
    QString middle;
    for (int i = 0; textWidth(middle + QStringLiteral(" Wort"), 9) <= full; ++i)
        middle += QStringLiteral(" Wort");
    middle = middle.trimmed();
    ASSERT_GT(textWidth(middle, 9), besideDate);

    // Oldest last: the rows print in the order long, middle with date, middle without date, short.
    add("Kurz", 0, 1, 111);
    add(middle, 0, 1, 222, 0, QString()); // no date: the list shows it last
    add(middle, 10, 1, 333);
    add(longName, 20, 1, 444);
    ASSERT_NO_FATAL_FAILURE(refresh());
    const auto record = print();

    const double yLong = record->text("4,44 €")->y;
    const double yMiddle = record->text("3,33 €")->y;
    const double yKurz = record->text("1,11 €")->y;
    const double yNoDate = record->text("2,22 €")->y;
    EXPECT_EQ(yLong, 150);
    EXPECT_EQ(yMiddle - yLong, 47) << "more than 40 of height: a block of 42 + 5";
    EXPECT_EQ(yKurz - yMiddle, 27) << "two lines: 22 + 5";
    EXPECT_EQ(yNoDate - yKurz, 20);

    std::vector<GraphicsCall> longLines;
    QString printed;
    for (const GraphicsCall& c : record->ofKind(Kind::BlockLine)) {
        if (c.y < yMiddle - 11) { // above the middle row's first line
            longLines.push_back(c);
            printed += (printed.isEmpty() ? "" : " ") + c.text;
        }
    }
    ASSERT_FALSE(longLines.empty());
    const double lineHeight = longLines.front().height;
    EXPECT_EQ(int(longLines.size()), int(47 / lineHeight)) << "the lines that do not fit into 47 are lost";
    EXPECT_TRUE(longName.startsWith(printed)) << printed.toStdString();
    EXPECT_LT(printed.size(), longName.size());
    for (size_t i = 0; i < longLines.size(); ++i)
        EXPECT_DOUBLE_EQ(longLines[i].y, longLines.front().y + double(i) * lineHeight);

    // Without a date the middle name has the whole column and prints on one line.
    int middleLines = 0;
    int noDateLines = 0;
    for (const GraphicsCall& c : record->ofKind(Kind::BlockLine)) {
        if (c.y > yMiddle - 15 && c.y < yKurz - 15)
            ++middleLines;
        if (c.y > yNoDate - 15 && c.y < yNoDate)
            ++noDateLines;
    }
    EXPECT_EQ(middleLines, 2);
    EXPECT_EQ(noDateLines, 1);
}

TEST_F(PrintTest, MeasuringWindowAnswersTheHeightOfTheWholeText)
{
    StyledTextPrinterDummyWindow* measure = StyledTextPrinterDummyWindow::instance();
    EXPECT_EQ(measure, StyledTextPrinterDummyWindow::instance());
    EXPECT_FALSE(measure->isVisible());
    QFont font(kFont);
    font.setPointSize(9);
    measure->Edit()->document()->setDefaultFont(font);
    const QString words = QStringLiteral("eins zwei drei vier fünf sechs sieben acht neun zehn elf zwölf");
    // Lines of 11 at 9 points: one line takes 20, two 22, three 34, four or more 42.
    const struct {
        QString text;
        int width;
        int height;
    } cases[] = {
        {"Editor", 200, 20}, {words, 19, 20}, {words, 1000, 20},    {words, 200, 22},
        {words, 110, 34},    {words, 60, 42}, {QString(), 100, 20},
    };
    for (const auto& c : cases) {
        measure->Edit()->setPlainText(c.text);
        EXPECT_EQ(measure->FindTextHeight(c.width), c.height) << c.text.toStdString() << " at " << c.width;
    }
}

struct SumCase {
    double vat;
    QStringList lines; // label|amount, from the first money line on; the last one is bold
};

class PrintSums : public PrintTest, public ::testing::WithParamInterface<SumCase> {};

TEST_P(PrintSums, SumBlockBelowTheRule)
{
    app->pref->mwst = GetParam().vat;
    add("Editor", 0, 60, 1500);
    add("Porto", 10, 0, 0, 499);
    ASSERT_NO_FATAL_FAILURE(refresh());
    const auto record = print();

    const double y0 = sumRule(*record).y;
    EXPECT_EQ(y0, 190);
    const auto texts = record->texts();
    auto it = std::find_if(texts.begin(), texts.end(),
                           [](const GraphicsCall& c) { return c.text == "Summe Zeit:"; });
    ASSERT_NE(it, texts.end());
    EXPECT_EQ(std::tuple(it->x, it->y),
              std::tuple(double(int(std::trunc(kP1 - textWidth("88.88.88", 9)))), y0 + 20));
    ++it;
    EXPECT_EQ(std::tuple(it->text, it->x, it->y),
              std::tuple(QString("01:00:00"), double(rightAligned("01:00:00", kP2)), y0 + 20));
    ++it;
    const QStringList& expected = GetParam().lines;
    ASSERT_EQ(texts.end() - it, 2 * qsizetype(expected.size())) << "one label and one amount per line";
    for (int i = 0; i < expected.size(); ++i, it += 2) {
        const QStringList parts = expected[i].split('|');
        const bool bold = i == expected.size() - 1;
        const double y = y0 + 80 + 20 * i;
        EXPECT_EQ(std::tuple(it->text, it->x, it->y, it->bold),
                  std::tuple(parts[0], double(rightAligned(parts[0], kP3, 9, bold)), y, bold));
        EXPECT_EQ(std::tuple((it + 1)->text, (it + 1)->x, (it + 1)->y, (it + 1)->bold),
                  std::tuple(parts[1], double(rightAligned(parts[1], kP4, 9, bold)), y, bold));
    }
}

// Costs 19,99 of which 4,99 expenses; the tax is cut to whole cents (379,81 -> 3,79).
INSTANTIATE_TEST_SUITE_P(
    Vat, PrintSums,
    ::testing::Values(
        SumCase{19,
                {"Summe Kosten:|15,00 €", "Summe Zusatzkosten:|4,99 €", "Gesamtsumme netto:|19,99 €",
                 "zuzügl. 19,00% MWSt.:|3,79 €", "Gesamtsumme brutto:|23,78 €"}},
        SumCase{7.5,
                {"Summe Kosten:|15,00 €", "Summe Zusatzkosten:|4,99 €", "Gesamtsumme netto:|19,99 €",
                 "zuzügl. 7,50% MWSt.:|1,49 €", "Gesamtsumme brutto:|21,48 €"}},
        SumCase{0, {"Summe Kosten:|15,00 €", "Summe Zusatzkosten:|4,99 €", "Gesamtsumme:|19,99 €"}},
        SumCase{-5, {"Summe Kosten:|15,00 €", "Summe Zusatzkosten:|4,99 €", "Gesamtsumme:|19,99 €"}}));

// Rows from old or imported files may hold NULL flags: they count as not set in the list, the labels, the
// budget and the printed sums alike.
TEST_F(PrintTest, NullFlagsCountAsNotSetInEverySum)
{
    app->pref->mwst = 0;
    add("Editor", 0, 60, 1500);
    add("Porto", 10, 0, 0, 499);
    ASSERT_TRUE(db().execute(QStringLiteral("UPDATE Zeit SET Deleted = NULL, Ignore = NULL, Pause = NULL")));
    setBudget(3998);
    for (const bool summed : {false, true}) {
        SCOPED_TRACE(summed);
        window->CheckSumme()->setChecked(summed);
        ASSERT_NO_FATAL_FAILURE(refresh());
        EXPECT_EQ(window->Liste()->rowCount(), 2);
        EXPECT_EQ(window->summeZeit()->text(), QStringLiteral("01:00:00"));
        EXPECT_EQ(window->SummeGeld()->text(), QStringLiteral("19,99 €"));
        EXPECT_EQ(window->budget()->text(), QStringLiteral("50% vom Budget."));
        const auto record = print();
        for (const auto& [label, amount] : {std::pair{"Summe Kosten:", "15,00 €"},
                                            std::pair{"Summe Zusatzkosten:", "4,99 €"},
                                            std::pair{"Gesamtsumme:", "19,99 €"}}) {
            const auto line = onBaselineOf(*record, QString::fromUtf8(label));
            ASSERT_EQ(line.size(), 2u) << label;
            EXPECT_EQ(line[1].text, QString::fromUtf8(amount)) << label;
        }
    }
}

TEST_F(PrintTest, CostsOfZeroPrintNoMoneyLines)
{
    add("Pause", 0, 30, 0);
    ASSERT_NO_FATAL_FAILURE(refresh());
    ASSERT_TRUE(window->summeZeit()->text().isEmpty()) << "unpaid time is no paid time";
    const auto belowRule = [this](const GraphicsRecord& record) {
        std::vector<QString> out;
        const double y0 = sumRule(record).y;
        for (const GraphicsCall& c : record.texts())
            if (c.y > y0 && c.y < kH - 70)
                out.push_back(c.text);
        return out;
    };
    EXPECT_TRUE(belowRule(*print()).empty());

    // With a time sum shown, only its line follows the rule.
    window->summeZeit()->setText("00:30:00");
    EXPECT_EQ(belowRule(*print()), (std::vector<QString>{"Summe Zeit:", "00:30:00"}));
}

struct GaugeCase {
    qint64 budget;
    qint64 credit;                                        // an expense below 0
    std::vector<std::tuple<double, double, QColor>> bars; // x, width, colour
    QString text;
};

class PrintGauge : public PrintTest, public ::testing::WithParamInterface<GaugeCase> {};

TEST_P(PrintGauge, BudgetGaugeOnEveryPage)
{
    const GaugeCase c = GetParam();
    setBudget(c.budget);
    addRows(29, true, 72); // two pages; costs of 29 x 72 + 406 = 2494
    if (c.credit != 0)
        add("Gutschrift", 59, 0, 0, c.credit);
    ASSERT_NO_FATAL_FAILURE(refresh());
    ASSERT_EQ(DBUtil::CurrentProjektSumme(), 2494 + c.credit);
    const auto record = print();
    ASSERT_EQ(record->pages(), 2);
    const auto rects = record->ofKind(Kind::Rect);
    ASSERT_EQ(rects.size(), 2 * c.bars.size());
    for (size_t i = 0; i < rects.size(); ++i) {
        const auto& [x, width, color] = c.bars[i % c.bars.size()];
        EXPECT_EQ(std::tuple(rects[i].page, rects[i].x, rects[i].y, rects[i].width, rects[i].height,
                             rects[i].color),
                  std::tuple(int(i / c.bars.size()) + 1, x, double(kH - 80), width, 12.0, color));
    }
    for (int page = 1; page <= 2; ++page) {
        const auto texts = record->texts(page);
        const auto text = std::find_if(texts.begin(), texts.end(),
                                       [](const GraphicsCall& t) { return t.text.startsWith("Budget: "); });
        if (c.text.isEmpty()) {
            EXPECT_EQ(text, texts.end());
            continue;
        }
        ASSERT_NE(text, texts.end());
        EXPECT_EQ(std::tuple(text->text, text->x, text->y, text->size, text->color),
                  std::tuple(c.text, 180.0, double(kH - 70), 9.0, QColor(0, 0, 0)));
    }
}

// Costs of 24,94 against budgets of none, 200,00 (12,47% shows as 12), exactly the costs, and 10,00; a credit
// that leaves the costs below 0 gives an empty gauge, not one drawn to the left of its box.
INSTANTIATE_TEST_SUITE_P(
    Budgets, PrintGauge,
    ::testing::Values(GaugeCase{0, 0, {}, {}},
                      GaugeCase{20000,
                                0,
                                {{60, 12, QColor(0, 102, 0)}, {72, 88, QColor(200, 200, 200)}},
                                "Budget: 24,94 € von 200,00 € (12%)"},
                      GaugeCase{2494,
                                0,
                                {{60, 100, QColor(0, 102, 0)}, {160, 0, QColor(200, 200, 200)}},
                                "Budget: 24,94 € von 24,94 € (100%)"},
                      GaugeCase{
                          1000, 0, {{60, 100, QColor(204, 0, 0)}}, "Budget: 24,94 € von 10,00 € (249%)"},
                      GaugeCase{20000,
                                -3000,
                                {{60, 0, QColor(0, 102, 0)}, {60, 100, QColor(200, 200, 200)}},
                                "Budget: -5,06 € von 200,00 € (-2%)"}));

TEST_F(PrintTest, EachJobNumbersItsPagesFromOne)
{
    addRows(30, true);
    ASSERT_NO_FATAL_FAILURE(refresh());
    const auto first = print();
    const auto second = print();
    for (const auto& record : {first, second}) {
        ASSERT_EQ(record->pages(), 2);
        EXPECT_NE(record->text("Seite 1"), nullptr);
        EXPECT_EQ(record->text("Seite 1")->page, 1);
        EXPECT_EQ(record->text("Seite 2")->page, 2);
        EXPECT_EQ(record->text("Seite 3"), nullptr);
    }
    EXPECT_EQ(window->pagenr, 2);
}

TEST_F(PrintTest, CancelledDialogPrintsNothing)
{
    add("Editor", 0, 30, 3000);
    ASSERT_NO_FATAL_FAILURE(refresh());
    window->pagenr = 7;
    window->PrintProjekt(); // no printer scripted: the dialog is cancelled
    EXPECT_EQ(seams.dialogs->printerSetups.size(), 1);
    EXPECT_EQ(window->pagenr, 7);
    EXPECT_FALSE(seams.log->contains("Printing..."));
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());
}

TEST_F(PrintTest, WithoutAProjectTheReportIsEmpty)
{
    DBUtil::CurrentProjectID.clear();
    window->Liste()->clear();
    window->summeZeit()->clear();
    const auto record = print();
    EXPECT_EQ(record->pages(), 1);
    EXPECT_EQ(record->text("Umbau Rathaus"), nullptr);
    EXPECT_TRUE(record->ofKind(Kind::Rect).empty());
    EXPECT_EQ(sumRule(*record).y, 150);
    const GraphicsCall title = record->texts().front();
    EXPECT_EQ(std::tuple(title.text, title.x, title.y), std::tuple(QString(), 60.0, 80.0));
    for (const GraphicsCall& c : record->texts())
        EXPECT_FALSE(c.text.contains("Summe")) << c.text.toStdString();
}

TEST_F(PrintTest, LabelsFollowTheLanguageButThePageNumberDoesNot)
{
    LocalizationModule::SetLanguage("en");
    add("Editor", 0, 60, 1000);
    ASSERT_NO_FATAL_FAILURE(refresh());
    const auto record = print();
    LocalizationModule::SetLanguage("de");
    EXPECT_NE(record->text("Made with Kalupter " KALUPTER_VERSION), nullptr);
    EXPECT_NE(record->text("Seite 1"), nullptr);
    EXPECT_NE(record->text("Total time:"), nullptr);
    EXPECT_NE(record->text("plus 19,00% VAT:"), nullptr);
    EXPECT_NE(record->text("Total gross:"), nullptr);
}

// Answers the next printer dialog: print to a PDF file at path, or cancel when path is empty.
void answerPrinterDialog(const QString& path)
{
    QTimer::singleShot(50, [path] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerPrinterDialog(path);
            return;
        }
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
        auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
        if (printers && file) {
            printers->setCurrentIndex(printers->count() - 1); // "Print to File (PDF)" comes last
            file->setText(path);
        }
        dialog->accept();
    });
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The whole way: the real printer dialog, a job printed by QPrinter into a PDF file, rendered again.
TEST_F(PrintTest, PrintsARealProjectToPdfThroughThePrinterDialog)
{
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftoppm.isEmpty() || pdftotext.isEmpty())
        GTEST_SKIP() << "poppler-utils are not installed";
    Dialogs::install(std::make_unique<QtDialogs>());
    setBudget(50000);
    addRows(30, true, 500); // with the two rows below, costs of 249,34
    add("Angebot für die Sanierung der Fassade und des Dachstuhls im Ostflügel samt Gerüst und Baustrom", 59,
        90, 9000);
    add("Porto", 58, 0, 0, 499);
    ASSERT_NO_FATAL_FAILURE(refresh());

    // Kept after the run, so the rendered pages can be looked at.
    const QString out = QDir::temp().filePath(QStringLiteral("kalupter-print-report"));
    QDir(out).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(out));
    const QString pdf = out + QStringLiteral("/report.pdf");

    answerPrinterDialog(QString());
    window->PrintProjekt();
    EXPECT_FALSE(QFile::exists(pdf)) << "a cancelled dialog prints nothing";

    answerPrinterDialog(pdf);
    window->PrintProjekt();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");
    EXPECT_EQ(window->pagenr, 2);

    const QString text = run(pdftotext, {"-layout", pdf, "-"});
    for (const char* expected : {"Umbau Rathaus", "Seite 1", "Seite 2", "Erstellt mit Kalupter", "App 7",
                                 "Porto", "Angebot für die Sanierung",
                                 "Summe Zeit:", "Gesamtsumme brutto:", "Budget: 249,34 € von 500,00 € (49%)"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(text.contains("Seite 3"));

    run(pdftoppm, {"-r", "72", "-png", pdf, out + QStringLiteral("/page")});
    const QImage first(out + QStringLiteral("/page-1.png"));
    ASSERT_FALSE(first.isNull());
    // 72 dpi: a point is a pixel, the printable area starts 36 in. The gauge: 49 green, 51 grey.
    const int left = 36 + 60;
    const int middle = 36 + kH - 80 + 6;
    EXPECT_EQ(first.pixelColor(left + 30, middle), QColor(0, 102, 0));
    EXPECT_EQ(first.pixelColor(left + 80, middle), QColor(200, 200, 200));
    EXPECT_EQ(first.pixelColor(left + 102, middle), QColor(Qt::white));
}

// The report holds the rows and the sums of the moment the job began: a booking refreshed into the list while
// it prints (the kept rows change in place) adds nothing to it.
TEST_F(PrintTest, ABookingRefreshedWhileItPrintsChangesNothingOfTheReport)
{
    app->pref->mwst = 0;
    addRows(6000, true);
    ASSERT_NO_FATAL_FAILURE(refresh());
    int refreshes = 0;
    const auto counted = QObject::connect(window, &DocWindow::listRefreshed, [&refreshes] { ++refreshes; });
    // Booked at the job's first turn once its first page is under way (the rows are copied before it, in
    // parts that may give the event loop turns of their own); the list takes it in at a later turn.
    std::function<void()> book = [this, &book] {
        if (window->pagenr < 1) {
            QTimer::singleShot(1, window, book);
            return;
        }
        add("Neu gebucht", 0, 30, 100000, 0, QStringLiteral("2024-03-06"));
        window->UpdateList();
    };
    QTimer::singleShot(0, window, book);
    const auto record = print();
    QObject::disconnect(counted);
    ASSERT_EQ(refreshes, 1) << "the job ended before the booking's refresh";
    EXPECT_EQ(window->Liste()->rowCount(), 6001);

    QStringList names;
    for (const GraphicsCall& c : record->ofKind(Kind::BlockLine))
        names << c.text;
    EXPECT_EQ(names.size(), 6000);
    EXPECT_FALSE(names.contains("Neu gebucht"));
    // Costs of 1 + 2 + ... + 6000 cents.
    const auto total = onBaselineOf(*record, "Gesamtsumme:");
    ASSERT_EQ(total.size(), 2u);
    EXPECT_EQ(total[1].text, QString::fromUtf8("180030,00 €"));
}

// A long job: timers keep firing while it prints, its progress dialog shows after a moment, and Cancel ends
// the job and leaves no half-written file.
TEST_F(PrintTest, ALongJobLetsTimersRunAndCancelLeavesNoFile)
{
    addRows(40000, true);
    ASSERT_NO_FATAL_FAILURE(refresh());
    const QString pdf = home.path() + "/lang.pdf";
    seams.dialogs->printers.push_back([pdf] { return PrinterGraphics::pdfFile(pdf, PageSetup().layout()); });

    int ticks = 0;
    QTimer sampling;
    QObject::connect(&sampling, &QTimer::timeout, [&] { ++ticks; });
    sampling.start(10);
    QString label;
    int ticksBeforeCancel = -1;
    int seen = 0; // watches that found the dialog; it is cancelled a moment after it shows
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(w);
            if (dialog && dialog->isVisible() && ticksBeforeCancel < 0 && ++seen == 15) {
                label = dialog->labelText();
                ticksBeforeCancel = ticks;
                dialog->cancel();
            }
        }
    });
    watch.start(20);
    window->PrintProjekt();
    sampling.stop();
    watch.stop();

    EXPECT_EQ(label, QString::fromUtf8("Das Projekt wird gedruckt …"));
    EXPECT_GE(ticksBeforeCancel, 5) << "the sampling stood still while printing";
    EXPECT_FALSE(QFile::exists(pdf)) << "a cancelled job leaves its file";
    EXPECT_TRUE(seams.log->contains("Printing cancelled"));
    EXPECT_TRUE(seams.log->contains("Zeile: 100"));
    EXPECT_FALSE(seams.log->contains("Zeile: 39999")) << "the job went on after Cancel";
}

} // namespace
