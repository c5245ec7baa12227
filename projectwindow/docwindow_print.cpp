// The project report: the rows the list shows, in its order, with a frame on every page and the totals
// with value-added tax at the end. Positions are points on the printable area (72 per inch); the y of a
// text is its baseline.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/pref.h"
#include "core/reportpage.h"
#include "framework/dialogs.h"
#include "framework/graphics.h"
#include "framework/listbox.h"
#include "framework/quit.h"
#include "framework/styledtextprinter.h"
#include "framework/systemlog.h"
#include "platform/systemlogbatch.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"
#include "projectwindow/styledtextprinterdummywindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>

namespace {

using ReportPage::Int;
using ReportPage::kLeft;
using ReportPage::kRightMargin;
using ReportPage::toInteger;

constexpr int kFirstBaseline = 150;
// Baselines stay above H - kBottomReserve.
constexpr int kBottomReserve = 90;
constexpr int kRowHeight = 20;

QString L(const char* german)
{
    return LocalizationModule::GetLocalized(QString::fromUtf8(german));
}

QString money(qint64 cents)
{
    return DBUtil::FormatGeldBetrag(cents, true);
}

void debugLog(const QString& text)
{
    SystemLog::write(text, SystemLog::Level::Debug);
}

void drawRight(Graphics& g, const QString& text, int edge, int y)
{
    ReportPage::drawRight(g, text, edge, y);
}

double vatRate()
{
    const App* app = App::instance();
    return app && app->pref ? app->pref->mwst : pref().mwst;
}

// A number with two decimals in the user's notation, without group separators ("19,00").
QString twoDecimals(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 2);
}

constexpr int kMaxBlocks = 4096;

// Widths in the rows' font, each text measured once: the rows repeat their dates, durations and rates.
class RowMetrics {
public:
    explicit RowMetrics(const Graphics& g) : metrics_(g.font(), g.layoutDevice()) {}
    double width(const QString& text)
    {
        auto it = widths_.constFind(text);
        if (it != widths_.constEnd())
            return *it;
        if (widths_.size() >= 65536)
            widths_.clear();
        const double w = metrics_.horizontalAdvance(text);
        widths_.insert(text, w);
        return w;
    }

private:
    QFontMetricsF metrics_;
    QHash<QString, double> widths_;
};

// The one log line per printed row, handed to the system log a thousand at a time.
class RowLog {
public:
    void add(const QString& line)
    {
        lines_.append(line);
        if (lines_.size() >= 1000)
            flush();
    }
    void flush()
    {
        if (!lines_.isEmpty())
            SystemLogBatch::write(SystemLog::Level::Debug, lines_);
        lines_.clear();
    }

private:
    QStringList lines_;
};

// A long job gives way to the event loop every few hundredths of a second, so that the sampling and the
// hand-over go on, and shows its progress with Cancel before it has run half a second.
class PrintProgress {
public:
    explicit PrintProgress(int rows) : rows_(rows) { clock_.start(); }
    ~PrintProgress()
    {
        if (dialog_)
            dialog_->hide();
    }

    bool due()
    {
        if (++calls_ % 64 != 0)
            return false;
        return clock_.elapsed() - lastYield_ >= kYieldMs;
    }

    // False once the user cancelled.
    bool update(int row)
    {
        lastYield_ = clock_.elapsed();
        if (!dialog_ && lastYield_ >= kShowAfterMs) {
            dialog_ = std::make_unique<QProgressDialog>(
                L("Das Projekt wird gedruckt …"), L("Abbrechen"), 0, rows_);
            dialog_->setWindowTitle(QApplication::applicationName());
            dialog_->setWindowModality(Qt::ApplicationModal);
            dialog_->setAutoClose(false);
            dialog_->setAutoReset(false);
            dialog_->setMinimumDuration(0);
            dialog_->setMinimumWidth(360);
            dialog_->show();
        }
        // Until nothing is left (or a turn's time is up): a single pass of the event loop may leave the due
        // timers, the sampling's among them, for a later pass.
        Quit::processEventsNested(kTurnMs);
        if (Quit::pending())
            return false; // the program ends: stop as if cancelled, the Close event follows
        if (dialog_) {
            dialog_->setValue(row);
            // Painted now: the job gives the event loop only short turns, too short for the window's
            // first exposure to reach a paint.
            dialog_->repaint();
        }
        // Escape hides the window without its cancel signal.
        return !(dialog_ && (dialog_->wasCanceled() || dialog_->isHidden()));
    }

private:
    static constexpr qint64 kYieldMs = 40;
    static constexpr int kTurnMs = 20;
    // Up within half a second of the printer dialog's answer, the setup before the first row included.
    static constexpr qint64 kShowAfterMs = 400;
    int rows_;
    QElapsedTimer clock_;
    qint64 lastYield_ = 0;
    unsigned calls_ = 0;
    std::unique_ptr<QProgressDialog> dialog_;
};

} // namespace

void DocWindow::PrintProjekt()
{
    App* app = App::instance();
    const PageSetup fallback;
    const PageSetup& page = app && app->pref ? app->pref->page : fallback;
    const std::unique_ptr<Graphics> g = Dialogs::instance().openPrinterDialog(page);
    if (!g)
        return;
    // A turn of the event loop between the dialog's end and the job's start, which each take a while.
    const QPointer<DocWindow> self(this);
    Quit::processEventsNested(20);
    if (!self || Quit::pending()) {
        g->abort();
        return;
    }
    // The rows as the list shows them now: a refresh while the job runs (a booking) changes nothing of it.
    const std::shared_ptr<const ListBox::FrozenRows> rows = frozenRowsInParts();
    if (!rows || !self || Quit::pending()) {
        g->abort();
        return;
    }
    const qint64 budget = DBUtil::CurrentProjektBudget();
    // The sums of the rows the report prints, which the list keeps from its read: a pass over a large
    // project for each would hold the window before the first page. A list whose read failed half-way has
    // no sums of the project; then the database gives them.
    qint64 costs = 0;
    qint64 expenses = 0;
    const std::shared_ptr<const EntryList> shown = shownList();
    if (shown && shown->message.isEmpty() && !DBUtil::CurrentProjectID.isEmpty()) {
        costs = shown->sums.costs;
        expenses = shown->sums.spesen;
    } else {
        costs = DBUtil::CurrentProjektSumme();
        expenses = DBUtil::CurrentProjektSpesenSumme();
    }
    pagenr = 0;
    printing(*g, budget, costs, expenses, rows);
}

void DocWindow::printing(Graphics& g, qint64 budget, qint64 costs, qint64 expenses,
                         std::shared_ptr<const ListBox::FrozenRows> rows)
{
    const int W = g.width();
    const int H = g.height();
    debugLog(QStringLiteral("Printing..."));
    debugLog(QStringLiteral("width: ") + QString::number(W));
    debugLog(QStringLiteral("height: ") + QString::number(H));

    const double span = W - 90;
    int p[5];
    p[0] = kLeft;
    p[1] = Int(0.55 * span + p[0]);
    p[2] = Int(0.15 * span + p[1]);
    p[3] = Int(0.15 * span + p[2]);
    p[4] = Int(0.15 * span + p[3]);
    for (int i = 0; i < 5; ++i)
        debugLog(QStringLiteral("p(%1)=%2").arg(i).arg(p[i]));

    const int limit = H - kBottomReserve;
    int y = kFirstBaseline;
    printheader(g, budget, costs);
    const auto newPage = [&] {
        g.nextPage();
        printheader(g, budget, costs);
        y = kFirstBaseline;
    };

    // The rows as the list shows them at the start (frozen by the caller, or here): a refresh while the job
    // runs (a booking) changes nothing of it. Their texts are made row by row in the loop below, which gives
    // way to the event loop.
    if (!rows)
        rows = Liste()->frozenRows();
    const int rowCount = rows->rowCount();
    const QString timeSum = summeZeit()->text();

    PrintProgress progress(rowCount);
    // The rows print in the font the page frame leaves; it stays the same to the last row.
    RowMetrics metrics(g);
    const double lineHeight = g.textHeight();
    const auto cell = [&](const QString& text, int edge) {
        if (!text.isEmpty())
            g.drawString(text, Int(edge - metrics.width(text)), y);
    };
    RowLog rowLog;
    // A name is laid out once per block width: a project's rows repeat few names.
    struct Block {
        std::shared_ptr<StyledTextPrinter> printer;
        int height;
    };
    QHash<QPair<QString, int>, Block> blocks;
    const QPointer<DocWindow> self(this);

    // The job stops with the program too: its quit ends the nested turns of the loop first.
    const auto stopped = [] {
        const App* app = App::instance();
        return app && app->quitRequested();
    };
    const auto cancelled = [&](int row) {
        if (progress.update(row) && self && !stopped())
            return false;
        rowLog.flush();
        if (self)
            debugLog(QStringLiteral("Printing cancelled"));
        g.abort();
        return true;
    };
    // A turn after the copy of the rows, before the first of them.
    if (cancelled(0))
        return;

    int h = 0;
    for (int row = 0; row < rowCount; ++row) {
        if (progress.due() && cancelled(row))
            return;
        rowLog.add(QStringLiteral("Zeile: ") + QString::number(row));
        if (y >= limit)
            newPage();

        const QString name = rows->cellText(row, EntryColumn::Programm);
        const QString date = rows->cellText(row, EntryColumn::Datum);
        if (!name.isEmpty()) {
            int blockWidth = p[1] - p[0];
            if (!date.isEmpty())
                blockWidth = Int(p[1] - p[0] - 10 - metrics.width(date));
            const QPair<QString, int> key(name, blockWidth);
            auto it = blocks.find(key);
            if (it == blocks.end()) {
                if (blocks.size() >= kMaxBlocks)
                    blocks.clear();
                QFont font(g.textFont());
                font.setPointSizeF(g.textSize());
                // Names are outside text (application names, expense titles): never rich text.
                auto printer = std::make_shared<StyledTextPrinter>(g, name, font, blockWidth);
                const int height = StyledTextPrinterDummyWindow::heightFor(printer->totalHeight(), blockWidth);
                it = blocks.insert(key, Block{std::move(printer), height});
            }
            h = it->height;
            if (h > 20)
                h += 5;
            if (y + h >= limit)
                newPage();
            it->printer->rewind();
            it->printer->DrawBlock(p[0], y - lineHeight, h);
        } else {
            h = kRowHeight;
        }

        cell(date, p[1]);
        cell(rows->cellText(row, EntryColumn::Zeit), p[2]);
        if (rows->cellTag(row, EntryColumn::Zeit) != 0)
            cell(rows->cellText(row, EntryColumn::Stundenlohn), p[3]);
        cell(rows->cellText(row, EntryColumn::Betrag), p[4]);
        y += h;
    }
    rowLog.flush();

    // The sum block stays together with the last row unless the page is nearly full.
    if (y + 7 * h >= limit)
        newPage();
    g.drawLine(kLeft, y, W - kRightMargin, y);
    y += 20;

    if (!timeSum.isEmpty()) {
        g.drawString(L("Summe Zeit:"), Int(p[1] - g.stringWidth(QStringLiteral("88.88.88"))), y);
        drawRight(g, timeSum, p[2], y);
        y += 40;
    }
    const auto sumLine = [&](const QString& label, qint64 cents) {
        y += 20;
        drawRight(g, label, p[3], y);
        drawRight(g, money(cents), p[4], y);
    };
    if (costs - expenses != 0)
        sumLine(L("Summe Kosten:"), costs - expenses);
    if (expenses != 0)
        sumLine(L("Summe Zusatzkosten:"), expenses);
    if (costs != 0) {
        const double r = vatRate();
        if (r > 0) {
            const qint64 vat = toInteger<qint64>(double(costs) * r / 100);
            sumLine(L("Gesamtsumme netto:"), costs);
            sumLine(LocalizationModule::GetLocalized(QStringLiteral("zuzügl. $1% MWSt.:"), twoDecimals(r)),
                    vat);
            g.setBold(true);
            sumLine(L("Gesamtsumme brutto:"), costs + vat);
        } else {
            g.setBold(true);
            sumLine(L("Gesamtsumme:"), costs);
        }
    }
}

void DocWindow::printheader(Graphics& g, qint64 budget, qint64 costs)
{
    const int H = g.height();

    ++pagenr;
    // The project report keeps its page text as it always printed it, in German in every language.
    ReportPage::drawFrame(g, DBUtil::CurrentProjektName(),
                          QStringLiteral("Seite ") + QString::number(pagenr));

    if (budget > 0) {
        const int p = Int(double(costs * 100) / double(budget));
        if (p <= 100) {
            // A negative share (credits above the costs) leaves the gauge empty rather than drawing to the
            // left of it.
            const int used = std::max(p, 0);
            g.setForeColor(QColor(0, 102, 0));
            g.fillRect(kLeft, H - 80, used, 12);
            g.setForeColor(QColor(200, 200, 200));
            g.fillRect(kLeft + used, H - 80, 100 - used, 12);
        } else {
            g.setForeColor(QColor(204, 0, 0));
            g.fillRect(kLeft, H - 80, 100, 12);
        }
        g.setForeColor(QColor(0, 0, 0));
        g.drawString(LocalizationModule::GetLocalized(QStringLiteral("Budget: $1 von $2 ($3%)"), money(costs),
                                                      money(budget), QString::number(p)),
                     180, H - 70);
    }
}
