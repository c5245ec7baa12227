/*
 * Takes the place of a printing surface: the drawing methods here take a snapshot of page, font
 * and colour, add their coordinates and append it to a shared record. A test then searches that
 * record by kind, page or text in drawing order, even after the graphics is gone. Nothing is
 * painted.
 */
#include "recordinggraphics.h"

#include <QTextLayout>
#include <algorithm>

std::vector<GraphicsCall> GraphicsRecord::ofKind(GraphicsCall::Kind kind) const
{
    std::vector<GraphicsCall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [kind](const GraphicsCall& c) { return c.kind == kind; });
    return out;
}

std::vector<GraphicsCall> GraphicsRecord::texts(int page) const
{
    std::vector<GraphicsCall> out;
    for (const GraphicsCall& c : calls)
        if (c.kind == GraphicsCall::Kind::Text && (page == 0 || c.page == page))
            out.push_back(c);
    return out;
}

// The pointer leads into calls, so it must not be kept across further drawing, which can move the
// vector's elements.
const GraphicsCall* GraphicsRecord::text(const QString& text) const
{
    for (const GraphicsCall& c : calls)
        if (c.kind == GraphicsCall::Kind::Text && c.text == text)
            return &c;
    return nullptr;
}

int GraphicsRecord::pages() const
{
    // Two page breaks make three pages; an empty record still counts as one.
    return 1 + int(ofKind(GraphicsCall::Kind::NextPage).size());
}

RecordingGraphics::RecordingGraphics(int width, int height, std::shared_ptr<GraphicsRecord> record)
    : width_(width), height_(height), device_(1, 1, QImage::Format_ARGB32_Premultiplied),
      record_(record ? std::move(record) : std::make_shared<GraphicsRecord>())
{
    // 72 dots per inch divided by 0.0254 m is 2834.6, rounded to 2835.
    device_.setDotsPerMeterX(2835); // 72 dpi, like the printer
    device_.setDotsPerMeterY(2835);
}

RecordingGraphics::~RecordingGraphics()
{
    record_->released = true;
}

GraphicsCall RecordingGraphics::call(GraphicsCall::Kind kind) const
{
    GraphicsCall c;
    c.kind = kind;
    c.page = page_;
    c.font = textFont();
    c.size = textSize();
    c.bold = bold();
    c.color = foreColor();
    return c;
}

void RecordingGraphics::drawString(const QString& text, double x, double baseline)
{
    GraphicsCall c = call(GraphicsCall::Kind::Text);
    c.text = text;
    c.x = x;
    c.y = baseline;
    record_->calls.push_back(c);
}

void RecordingGraphics::drawLine(double x1, double y1, double x2, double y2)
{
    GraphicsCall c = call(GraphicsCall::Kind::Line);
    c.x = x1;
    c.y = y1;
    c.x2 = x2;
    c.y2 = y2;
    record_->calls.push_back(c);
}

void RecordingGraphics::fillRect(double x, double y, double width, double height)
{
    GraphicsCall c = call(GraphicsCall::Kind::Rect);
    c.x = x;
    c.y = y;
    c.width = width;
    c.height = height;
    record_->calls.push_back(c);
}

void RecordingGraphics::nextPage()
{
    // Recorded before the count goes up, so a break belongs to the page it ends: the first carries
    // page 1, and what follows it page 2.
    record_->calls.push_back(call(GraphicsCall::Kind::NextPage));
    ++page_;
}

void RecordingGraphics::drawTextLine(const QTextLayout& layout, const QTextLine& line, double x, double top)
{
    GraphicsCall c = call(GraphicsCall::Kind::BlockLine);
    // A wrapped line includes the blank it broke at: "ab cd" broken after three characters gives
    // "ab ", recorded as "ab".
    QString text = layout.text().mid(line.textStart(), line.textLength());
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    c.text = text;
    c.x = x;
    c.y = top;
    c.height = line.height();
    // Font and size come from the layout, replacing the text state that call() filled in; bold and
    // colour keep that state.
    c.font = layout.font().family();
    c.size = layout.font().pointSizeF();
    record_->calls.push_back(c);
}
