// The printing graphics: block printing of styled text, drawing into pictures, and print jobs written to
// PDF at 72 units per inch.
#include "framework/graphics.h"
#include "framework/styledtextprinter.h"
#include "tests/support/recordinggraphics.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

const QString kFont = QStringLiteral("DejaVu Sans");

// Margins of 36 points on every side take 72 off each dimension. A4 of 595 by 842 points thus
// leaves the 523 by 770 that the PDF test expects.
QPageLayout a4()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36),
                       QPageLayout::Point);
}

// The parent owns the document. Callers declare that parent before the printers that refer to the
// document, so the text outlives them.
QTextDocument* document(QObject* parent, const QString& text, double size = 9)
{
    auto* doc = new QTextDocument(parent);
    QFont font(kFont);
    font.setPointSizeF(size);
    doc->setDefaultFont(font);
    doc->setPlainText(text);
    return doc;
}

// Both ends are included: words(1, 3) gives "Wort1 Wort2 Wort3".
QString words(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("Wort%1").arg(i);
    return out.join(' ');
}

TEST(StyledTextPrinter, PrintsEveryLineOnceOverSeveralBlocks)
{
    QObject owner;
    // Two paragraphs, the first much wider than the block.
    const QTextDocument* doc = document(&owner, words(1, 30) + "\n" + words(31, 33));
    RecordingGraphics g(500, 700);
    g.setTextFont(kFont);
    g.setTextSize(9);
    StyledTextPrinter printer(g, *doc, 120);
    ASSERT_FALSE(printer.eof());

    // Three lines take 33 of the 35 units; a fourth would need 44.
    const double blockHeight = 35; // three lines of 11 at 9 points
    int blocks = 0;
    // The limit of 50 ends the loop even if the printer never reaches its end.
    for (double top = 100; !printer.eof() && blocks < 50; top += 100, ++blocks) {
        // The record keeps growing over all blocks, so the checks start at the calls this block
        // added.
        const size_t before = g.record()->calls.size();
        printer.DrawBlock(20, top, blockHeight);
        const auto& calls = g.record()->calls;
        ASSERT_GT(calls.size(), before) << "a block prints at least one line";
        for (size_t i = before; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].x, 20);
            EXPECT_GE(calls[i].y, top);
            EXPECT_LE(calls[i].y + calls[i].height, top + blockHeight + 1e-6);
            EXPECT_LE(g.stringWidth(calls[i].text), 120.0 + 1e-6) << calls[i].text.toStdString();
        }
    }
    EXPECT_TRUE(printer.eof());
    EXPECT_GT(blocks, 3);
    QStringList printed;
    for (const GraphicsCall& c : g.record()->ofKind(GraphicsCall::Kind::BlockLine))
        printed << c.text;
    // The joined lines match only if no line keeps a space at its break. The paragraph break also
    // becomes a single space here, as in words(1, 33).
    EXPECT_EQ(printed.join(' '), words(1, 33)) << "in order, nothing lost, nothing twice";
}

TEST(StyledTextPrinter, ALineTallerThanTheBlockWaitsForTheNextBlock)
{
    QObject owner;
    const QTextDocument* doc = document(&owner, "Editor", 9);
    RecordingGraphics g(500, 700);
    StyledTextPrinter printer(g, *doc, -5); // a width below 0 counts as 0: one cluster per line
    StyledTextPrinter whole(g, *doc, 200);
    // A line of 9-point text doesn't fit into a height of 5. Nothing may be drawn and the text
    // must remain, so that the same printer can deliver it in the later block of 20.
    whole.DrawBlock(0, 0, 5);
    EXPECT_TRUE(g.record()->calls.empty());
    EXPECT_FALSE(whole.eof());
    whole.DrawBlock(0, 0, 20);
    EXPECT_TRUE(whole.eof());
    ASSERT_EQ(g.record()->calls.size(), 1u);
    EXPECT_EQ(g.record()->calls[0].text, "Editor");
    printer.DrawBlock(0, 0, 1000);
    EXPECT_TRUE(printer.eof());
    // Both printers record into the same graphics: one whole line from the first, then one line
    // for each of the six letters of "Editor".
    EXPECT_EQ(g.record()->calls.size(), 1u + 6u);
}

TEST(PictureGraphics, DrawsInUnitsOfOnePixel)
{
    Picture picture = NewPicture(200, 100, 32);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelColor(5, 5).alpha(), 0) << "a new picture is transparent";
    {
        // The graphics lives in this inner block, so it is gone before the pixels are read.
        PictureGraphics g(picture);
        EXPECT_EQ(std::pair(g.width(), g.height()), std::pair(200, 100));
        g.setForeColor(QColor(204, 0, 0));
        g.fillRect(10, 20, 30, 12);
        g.setForeColor(Qt::black);
        g.setTextFont(kFont);
        g.setTextSize(20);
        g.drawString("H", 100, 60);
        g.drawLine(0, 90, 199, 90);
    }
    // The rectangle covers x 10 to 39 and y 20 to 31. The first two checks take opposite corner
    // pixels, the next two the columns just outside.
    EXPECT_EQ(picture->pixelColor(10, 20), QColor(204, 0, 0));
    EXPECT_EQ(picture->pixelColor(39, 31), QColor(204, 0, 0));
    EXPECT_EQ(picture->pixelColor(40, 20).alpha(), 0);
    EXPECT_EQ(picture->pixelColor(9, 20).alpha(), 0);
    // The H stands on its baseline: ink just above 60, none below it.
    int inkAbove = 0;
    int inkBelow = 0;
    // Each comparison adds 0 or 1, which counts the strongly inked pixels in a row. The threshold
    // of 128 leaves out faint edge smoothing.
    for (int x = 100; x < 120; ++x) {
        inkAbove += picture->pixelColor(x, 58).alpha() > 128;
        inkBelow += picture->pixelColor(x, 63).alpha() > 128;
    }
    EXPECT_GT(inkAbove, 2);
    EXPECT_EQ(inkBelow, 0);
    EXPECT_GT(picture->pixelColor(50, 90).alpha(), 0);

    // A null pointer and an image without pixels are both refused at construction.
    EXPECT_THROW(PictureGraphics(nullptr), std::runtime_error);
    EXPECT_THROW(PictureGraphics(std::make_shared<QImage>()), std::runtime_error);
}

TEST(PrinterGraphics, PdfPagesInPointsMeasureLikeAPicture)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("job.pdf");
    {
        auto g = PrinterGraphics::pdfFile(path, a4());
        ASSERT_TRUE(g->isActive());
        EXPECT_EQ(std::pair(g->width(), g->height()), std::pair(523, 770)) << "A4 inside margins of 36";
        // This picture only measures text, so its small size doesn't matter.
        PictureGraphics picture(NewPicture(10, 10));
        for (Graphics* each : {static_cast<Graphics*>(g.get()), static_cast<Graphics*>(&picture)}) {
            each->setTextFont(kFont);
            each->setTextSize(9);
        }
        const QString text = QStringLiteral("Angebot für die Sanierung der Fassade");
        EXPECT_DOUBLE_EQ(g->stringWidth(text), picture.stringWidth(text));
        EXPECT_DOUBLE_EQ(g->textHeight(), picture.textHeight());
        // For the 37 characters this allows 199.8 plus or minus 66.6. A width counted at 300 units
        // per inch would be over four times too large.
        EXPECT_NEAR(g->stringWidth(text), 9 * text.size() * 0.6, 9 * text.size() * 0.2)
            << "a 9-point text is about 5 points a character, not pixels of a finer device";
        g->setForeColor(QColor(204, 0, 0));
        g->fillRect(0, 0, 100, 12);
        g->nextPage();
        // A different colour on the second page lets the rendered pages be told apart.
        g->setForeColor(QColor(0, 102, 0));
        g->fillRect(0, 0, 100, 12);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");

    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed";
    // At 72 dpi a point is a pixel: the rectangles lie 36 pixels in from the page's corner.
    QProcess render;
    render.start(pdftoppm, {"-r", "72", "-png", path, dir.filePath("page")});
    ASSERT_TRUE(render.waitForFinished(30000));
    QImage first(dir.filePath("page-1.png"));
    QImage second(dir.filePath("page-2.png"));
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    // One page change must give exactly two pages, with no blank one after them.
    EXPECT_FALSE(QFile::exists(dir.filePath("page-3.png")));
    EXPECT_EQ(first.size(), QSize(595, 842));
    // The rectangle spans x 36 to 135 on the page, so x 86 lies inside it and x 137 just past its
    // right edge.
    EXPECT_EQ(first.pixelColor(36 + 50, 36 + 6), QColor(204, 0, 0));
    EXPECT_EQ(first.pixelColor(36 + 101, 36 + 6), QColor(Qt::white));
    EXPECT_EQ(second.pixelColor(36 + 50, 36 + 6), QColor(0, 102, 0));
}

} // namespace
