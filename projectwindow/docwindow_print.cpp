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
#include "framework/styledtextprinter.h"
#include "framework/systemlog.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"
#include "projectwindow/styledtextprinterdummywindow.h"

#include <QLabel>
#include <QLocale>
#include <QTextDocument>
#include <QTextEdit>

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

} // namespace

void DocWindow::PrintProjekt()
{
    App* app = App::instance();
    const PageSetup fallback;
    const PageSetup& page = app && app->pref ? app->pref->page : fallback;
    const std::unique_ptr<Graphics> g = Dialogs::instance().openPrinterDialog(page);
    if (!g)
        return;
    const qint64 budget = DBUtil::CurrentProjektBudget();
    const qint64 costs = DBUtil::CurrentProjektSumme();
    const qint64 expenses = DBUtil::CurrentProjektSpesenSumme();
    pagenr = 0;
    printing(*g, budget, costs, expenses);
}

void DocWindow::printing(Graphics& g, qint64 budget, qint64 costs, qint64 expenses)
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

    ListBox* list = Liste();
    const std::shared_ptr<ListBox::Source> source = list->source();
    int h = 0;
    const int count = list->rowCount();
    for (int row = 0; row < count; ++row) {
        debugLog(QStringLiteral("Zeile: ") + QString::number(row));
        if (y >= limit)
            newPage();

        const QString name = list->cellText(row, EntryColumn::Programm);
        const QString date = list->cellText(row, EntryColumn::Datum);
        const QString duration = list->cellText(row, EntryColumn::Zeit);
        const qint64 ticks = source ? source->cellTag(list->sourceRowAt(row), EntryColumn::Zeit) : 0;
        const QString amount = list->cellText(row, EntryColumn::Betrag);
        const QString rate = list->cellText(row, EntryColumn::Stundenlohn);

        if (!name.isEmpty()) {
            int blockWidth = p[1] - p[0];
            if (!date.isEmpty())
                blockWidth = Int(p[1] - p[0] - 10 - g.stringWidth(date));
            StyledTextPrinterDummyWindow* measure = StyledTextPrinterDummyWindow::instance();
            QTextEdit* edit = measure->Edit();
            QFont font(g.textFont());
            font.setPointSizeF(g.textSize());
            edit->setFont(font);
            edit->document()->setDefaultFont(font);
            // Names are outside text (application names, expense titles): never rich text.
            edit->setPlainText(name);
            h = measure->FindTextHeight(blockWidth);
            if (h > 20)
                h += 5;
            if (y + h >= limit)
                newPage();
            StyledTextPrinter printer(g, *edit->document(), blockWidth);
            printer.DrawBlock(p[0], y - g.textHeight(), h);
        } else {
            h = kRowHeight;
        }

        drawRight(g, date, p[1], y);
        drawRight(g, duration, p[2], y);
        if (ticks != 0)
            drawRight(g, rate, p[3], y);
        drawRight(g, amount, p[4], y);
        y += h;
    }

    // The sum block stays together with the last row unless the page is nearly full.
    if (y + 7 * h >= limit)
        newPage();
    g.drawLine(kLeft, y, W - kRightMargin, y);
    y += 20;

    const QString timeSum = summeZeit()->text();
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
