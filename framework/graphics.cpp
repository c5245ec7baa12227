#include "framework/graphics.h"

#include <QFile>

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPrinter>
#include <QTextLayout>

#include <malloc.h>
#include <stdexcept>

namespace {
constexpr int kDotsPerInch = 72;
// QImage keeps its resolution in dots per metre; 2835 reads back as 72 dpi.
constexpr int kDotsPerMetre = 2835;
} // namespace

QFont Graphics::font() const
{
    QFont f(family_);
    f.setPointSizeF(size_ > 0 ? size_ : 12);
    f.setBold(bold_);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

double Graphics::stringWidth(const QString& text) const
{
    return QFontMetricsF(font(), layoutDevice()).horizontalAdvance(text);
}

double Graphics::textHeight() const
{
    return QFontMetricsF(font(), layoutDevice()).lineSpacing();
}

void PainterGraphics::begin(QPaintDevice* device)
{
    device_ = device;
    painter_.begin(device);
    painter_.setRenderHint(QPainter::Antialiasing);
    painter_.setRenderHint(QPainter::TextAntialiasing);
}

void PainterGraphics::end()
{
    if (painter_.isActive())
        painter_.end();
}

int PainterGraphics::width() const
{
    return device_ ? device_->width() : 0;
}

int PainterGraphics::height() const
{
    return device_ ? device_->height() : 0;
}

void PainterGraphics::drawString(const QString& text, double x, double baseline)
{
    if (!painter_.isActive())
        return;
    // A report draws thousands of texts in one font: the painter's state changes only when it must.
    const QFont& current = painter_.font();
    if (current.family() != textFont() || current.pointSizeF() != (textSize() > 0 ? textSize() : 12) ||
        current.bold() != bold() || current.hintingPreference() != QFont::PreferNoHinting)
        painter_.setFont(font());
    if (painter_.pen().color() != foreColor() || painter_.pen().widthF() != 1 ||
        painter_.pen().style() != Qt::SolidLine)
        painter_.setPen(foreColor());
    painter_.drawText(QPointF(x, baseline), text);
}

void PainterGraphics::drawLine(double x1, double y1, double x2, double y2)
{
    if (!painter_.isActive())
        return;
    painter_.setPen(QPen(foreColor(), 1));
    painter_.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void PainterGraphics::fillRect(double x, double y, double width, double height)
{
    if (!painter_.isActive())
        return;
    painter_.fillRect(QRectF(x, y, width, height), foreColor());
}

void PainterGraphics::drawTextLine(const QTextLayout& layout, const QTextLine& line, double x, double top)
{
    if (!painter_.isActive())
        return;
    painter_.setPen(foreColor());
    // QTextLine::draw adds the line's own position inside its layout.
    line.draw(&painter_, QPointF(x, top - line.y()));
}

namespace {

// The PDF engine compresses every finished page through a buffer of its own that it frees right after.
// With the C library's adaptive thresholds each free hands the top of the heap back to the kernel and the
// next page faults it in again, which in a long job costs more than drawing the pages. From the first job
// on, freed memory up to these sizes stays with the process; each job gives its spare memory back at its
// end.
void holdHeapForJobs()
{
    static const bool held = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        return true;
    }();
    (void)held;
}

} // namespace

PrinterGraphics::PrinterGraphics(std::unique_ptr<QPrinter> printer) : printer_(std::move(printer))
{
    // At 72 dots per inch a device pixel is a point; the PDF engine keeps positions and glyph advances
    // unrounded, so nothing is lost against a higher resolution.
    printer_->setResolution(kDotsPerInch);
    holdHeapForJobs();
    begin(printer_.get());
}

PrinterGraphics::~PrinterGraphics()
{
    end();
    malloc_trim(0);
}

std::unique_ptr<PrinterGraphics> PrinterGraphics::pdfFile(const QString& path, const QPageLayout& layout)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setPageLayout(layout);
    return std::make_unique<PrinterGraphics>(std::move(printer));
}

void PrinterGraphics::nextPage()
{
    if (painter_.isActive())
        printer_->newPage();
}

void PrinterGraphics::abort()
{
    if (!painter_.isActive())
        return;
    // A spooled job can be aborted; the PDF engine cannot, so its half-written file goes.
    if (printer_->abort())
        return;
    const QString file = printer_->outputFileName();
    end();
    if (!file.isEmpty())
        QFile::remove(file);
}

PictureGraphics::PictureGraphics(Picture picture) : picture_(std::move(picture))
{
    if (!picture_ || picture_->isNull())
        throw std::runtime_error("PictureGraphics: no picture to draw into");
    picture_->setDotsPerMeterX(kDotsPerMetre);
    picture_->setDotsPerMeterY(kDotsPerMetre);
    begin(picture_.get());
    if (!isActive())
        throw std::runtime_error("PictureGraphics: cannot draw into the picture");
}

PictureGraphics::~PictureGraphics()
{
    end();
}

Picture NewPicture(int width, int height, int depth)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    auto picture = std::make_shared<QImage>(
        width, height, depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (picture->isNull())
        return nullptr;
    picture->fill(depth == 32 ? Qt::transparent : Qt::white);
    picture->setDotsPerMeterX(kDotsPerMetre);
    picture->setDotsPerMeterY(kDotsPerMetre);
    return picture;
}
