#include "projectsets/setreport.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/reportpage.h"
#include "framework/graphics.h"
#include "projectsets/setrows.h"

#include <algorithm>

namespace {
using ReportPage::drawRight;
using ReportPage::Int;
using ReportPage::kLeft;
using ReportPage::kRightMargin;

constexpr int kFirstBaseline = 150;
constexpr int kRowHeight = 20;

QString L(const char* german)
{
    return LocalizationModule::GetLocalized(QString::fromUtf8(german));
}

struct Edges {
    int x0, x1, x2, x3;
};

Edges edges(int W)
{
    return {kLeft, Int((W - 90) * 0.65 + 60), Int((W - 90) * 0.85 + 60), W - kRightMargin};
}
} // namespace

namespace SetReport {

int rowsPerPage(int height)
{
    return std::max(1, (height - 220) / kRowHeight);
}

void printing(Graphics& g, const SetReportData& data, int& pagenr)
{
    const int W = g.width();
    const Edges e = edges(W);
    const int R = rowsPerPage(g.height());

    printheader(g, data, pagenr);
    int y = kFirstBaseline;
    int n = 0;
    const auto newPage = [&] {
        g.nextPage();
        printheader(g, data, pagenr);
        y = kFirstBaseline;
        n = 0;
    };

    const int count = data.list ? data.list->rowCount() : 0;
    for (int row = 0; row < count; ++row) {
        if (n >= R)
            newPage();
        const ListContent& list = *data.list;
        const QString name = list.cellText(row, 0);
        if (!name.isEmpty())
            g.drawString(name, e.x0, y);
        drawRight(g, list.cellText(row, 1), e.x1, y);
        drawRight(g, list.cellText(row, 2), e.x2, y);
        drawRight(g, list.cellText(row, 3), e.x3, y);
        ++n;
        y += kRowHeight;
    }

    // The sums keep three lines of room: they never start at the foot of a page.
    if (n > R - 3)
        newPage();
    g.drawLine(kLeft, y, W - kRightMargin, y);
    y += 20;
    drawRight(g, L("Summe der Kosten: ") + data.summeGeld, e.x1, y);
    y += 20;
    if (!data.summeBudget.isEmpty()) {
        drawRight(g, L("Summe der Budgets: ") + data.summeBudget, e.x2, y);
        drawRight(g, data.summeProzent, e.x3, y);
    }
}

void printheader(Graphics& g, const SetReportData& data, int& pagenr)
{
    const int W = g.width();
    const int H = g.height();
    const Edges e = edges(W);

    ++pagenr;
    ReportPage::drawFrame(g, data.title,
                          LocalizationModule::GetLocalized(QStringLiteral("Seite $1"), QString::number(pagenr)),
                          ReportPage::productLineWithCopyright());

    QString note;
    int x = kLeft;
    if (data.gbudget > 0) {
        const double S = double(data.gbudgetsumme) / double(data.gbudget);
        if (S > 1) {
            g.setForeColor(QColor(204, 0, 0));
            g.fillRect(kLeft, H - 80, 100, 12);
        } else {
            // Credits can leave the costs below zero: the gauge then stays empty instead of reaching left of
            // its start or beyond its end.
            const int U = std::clamp(Int(S * 100), 0, 100);
            g.setForeColor(QColor(0, 102, 0));
            g.fillRect(kLeft, H - 80, U, 12);
            if (U < 100) {
                g.setForeColor(QColor(200, 200, 200));
                g.fillRect(kLeft + U, H - 80, 100 - U, 12);
            }
        }
        g.setForeColor(QColor(0, 0, 0));
        note = LocalizationModule::GetLocalized(
            QStringLiteral("Budget: $1 von $2 ($3)"), DBUtil::FormatGeldBetrag(data.gbudgetsumme, true),
            DBUtil::FormatGeldBetrag(data.gbudget, true), SetRows::percentText(S));
        x = 180;
    }
    if (data.mwst > 0)
        note += L(" (alle Beträge in netto)");
    g.setTextSize(9);
    if (!note.isEmpty())
        g.drawString(note, x, H - 70);

    g.setTextSize(9);
    g.drawString(L("Projekt"), e.x0, 130);
    drawRight(g, L("Kosten"), e.x1, 130);
    drawRight(g, L("Budget"), e.x2, 130);
    drawRight(g, L("% verbraucht"), e.x3, 130);
    g.setBold(false);
}

} // namespace SetReport
