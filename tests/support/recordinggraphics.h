#pragma once
// A Graphics that records every drawing call with its arguments and the text state at that moment, so
// tests can check positions, fonts, colours and page breaks of printed output. Texts are measured like on a
// 72-dpi printer, so widths and line heights are those the real print would use.
#include "framework/graphics.h"
#include <QImage>
#include <QList>
#include <memory>
#include <vector>

struct GraphicsCall {
    enum class Kind { Text, BlockLine, Line, Rect, NextPage };
    Kind kind = Kind::Text;
    int page = 1; // 1 + the pages begun before the call
    QString text; // Text and BlockLine (a block line without its trailing blanks)
    // Text: x and baseline in x, y. BlockLine: left and top in x, y, line height in height. Line: from
    // (x, y) to (x2, y2). Rect: x, y, width, height.
    double x = 0, y = 0, x2 = 0, y2 = 0, width = 0, height = 0;
    QString font;
    double size = 0;
    bool bold = false;
    QColor color;
};

// Shared with the test, so that it outlives a graphics that the code under test releases.
struct GraphicsRecord {
    std::vector<GraphicsCall> calls;
    bool released = false; // the graphics has been destroyed (the job's document ended)

    std::vector<GraphicsCall> ofKind(GraphicsCall::Kind kind) const;
    // The Text calls of one page (0: all pages) in order.
    std::vector<GraphicsCall> texts(int page = 0) const;
    // The first Text call with exactly this text; nullptr when there is none.
    const GraphicsCall* text(const QString& text) const;
    int pages() const;
};

class RecordingGraphics : public Graphics {
public:
    RecordingGraphics(int width, int height, std::shared_ptr<GraphicsRecord> record = nullptr);
    ~RecordingGraphics() override;
    std::shared_ptr<GraphicsRecord> record() const { return record_; }

    int width() const override { return width_; }
    int height() const override { return height_; }
    void drawString(const QString& text, double x, double baseline) override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void fillRect(double x, double y, double width, double height) override;
    void nextPage() override;
    QPaintDevice* layoutDevice() const override { return &device_; }
    void drawTextLine(const QTextLayout& layout, const QTextLine& line, double x, double top) override;

private:
    GraphicsCall call(GraphicsCall::Kind kind) const;
    int width_;
    int height_;
    int page_ = 1;
    mutable QImage device_; // measures only
    std::shared_ptr<GraphicsRecord> record_;
};
