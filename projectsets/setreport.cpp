#include "projectsets/setreport.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/reportpage.h"
#include "framework/graphics.h"
#include "projectsets/setrows.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>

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

// The note in the page foot, beside the gauge when there is a budget.
struct Note {
    QStringList lines; // the last one stands where a single line stands, the others above it
    int x = kLeft;
    int lineHeight = 0;
};

Note footNote(Graphics& g, const SetReportData& data)
{
    Note note;
    QString text;
    // The figures themselves never break: their blanks (before the currency) hold them together while the
    // lines are found.
    QString unbroken;
    if (data.gbudget > 0) {
        const QString used = DBUtil::FormatGeldBetrag(data.gbudgetsumme, true);
        const QString budget = DBUtil::FormatGeldBetrag(data.gbudget, true);
        const QString share = SetRows::percentText(data.gbudgetsumme, data.gbudget);
        const QString key = QStringLiteral("Budget: $1 von $2 ($3)");
        text = LocalizationModule::GetLocalized(key, used, budget, share);
        const auto held = [](QString figure) { return figure.replace(QLatin1Char(' '), QChar::Nbsp); };
        unbroken = LocalizationModule::GetLocalized(key, held(used), held(budget), held(share));
        note.x = 180;
    }
    if (data.mwst > 0) {
        text += L(" (alle Beträge in netto)");
        unbroken += L(" (alle Beträge in netto)");
    }
    if (text.isEmpty())
        return note;
    g.setTextFont(ReportPage::face());
    g.setTextSize(9);
    note.lineHeight = int(std::ceil(g.textHeight()));
    // Very large sums make the note longer than the page is wide: it goes on as many lines as it needs.
    QTextLayout layout(unbroken, g.font(), g.layoutDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, g.width() - kRightMargin - note.x));
        QString piece = text.mid(line.textStart(), line.textLength());
        if (note.lines.isEmpty() || !piece.trimmed().isEmpty())
            note.lines << (line.textStart() + line.textLength() < text.size() ? piece.trimmed() : piece);
    }
    layout.endLayout();
    return note;
}

// The rows a page gives up so that a note of several lines stays clear of them.
int rowsForNote(const Note& note)
{
    const int above = int(std::max<qsizetype>(0, note.lines.size() - 1)) * note.lineHeight;
    return (above + kRowHeight - 1) / kRowHeight;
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
    const int R = std::max(1, rowsPerPage(g.height()) - rowsForNote(footNote(g, data)));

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
    }
    const Note note = footNote(g, data);
    g.setTextSize(9);
    for (qsizetype i = 0; i < note.lines.size(); ++i)
        g.drawString(note.lines[i], note.x, H - 70 - int(note.lines.size() - 1 - i) * note.lineHeight);

    g.setTextSize(9);
    g.drawString(L("Projekt"), e.x0, 130);
    drawRight(g, L("Kosten"), e.x1, 130);
    drawRight(g, L("Budget"), e.x2, 130);
    drawRight(g, L("% verbraucht"), e.x3, 130);
    g.setBold(false);
}

} // namespace SetReport
