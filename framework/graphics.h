#pragma once
// Drawing for printed documents and pictures in points: 72 units per inch on every device, so a layout
// written in points means the same on paper, in a PDF and in a picture. The y of a text is its baseline.
#include "framework/picture.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>
#include <memory>

class QPageLayout;
class QPaintDevice;
class QPrinter;
class QTextLayout;
class QTextLine;

class Graphics {
public:
    virtual ~Graphics() = default;

    // The drawable area in units.
    virtual int width() const = 0;
    virtual int height() const = 0;

    // Text state; it applies to the texts drawn and measured after the change.
    QString textFont() const { return family_; }
    void setTextFont(const QString& family) { family_ = family; }
    double textSize() const { return size_; }
    void setTextSize(double points) { size_ = points; }
    bool bold() const { return bold_; }
    void setBold(bool bold) { bold_ = bold; }
    // Colour of texts, lines and filled rectangles.
    QColor foreColor() const { return color_; }
    void setForeColor(const QColor& color) { color_ = color; }
    // The font of the text state. Unhinted, so that a text measures the same on every device of the
    // same resolution (a picture used to measure agrees with the printer that prints).
    QFont font() const;

    virtual void drawString(const QString& text, double x, double baseline) = 0;
    virtual double stringWidth(const QString& text) const;
    // Line height of the current font: ascent, descent and leading.
    virtual double textHeight() const;
    virtual void drawLine(double x1, double y1, double x2, double y2) = 0;
    virtual void fillRect(double x, double y, double width, double height) = 0;
    // Ends the page and starts the next one; a graphics without pages ignores it.
    virtual void nextPage() = 0;
    // Ends a cancelled job: nothing of it is printed or kept where that can be helped. A graphics without
    // a job ignores it.
    virtual void abort() {}

    // For laying out blocks of text (StyledTextPrinter): the device whose metrics the layout uses, and
    // drawing one laid-out line with its top-left corner at (x, top).
    virtual QPaintDevice* layoutDevice() const = 0;
    virtual void drawTextLine(const QTextLayout& layout, const QTextLine& line, double x, double top) = 0;

private:
    QString family_;
    double size_ = 12;
    bool bold_ = false;
    QColor color_ = Qt::black;
};

// Graphics over a QPainter on a device whose resolution is 72 dots per inch.
class PainterGraphics : public Graphics {
public:
    int width() const override;
    int height() const override;
    void drawString(const QString& text, double x, double baseline) override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void fillRect(double x, double y, double width, double height) override;
    QPaintDevice* layoutDevice() const override { return device_; }
    void drawTextLine(const QTextLayout& layout, const QTextLine& line, double x, double top) override;
    // False when the painter could not begin on the device (an output file that cannot be written).
    bool isActive() const { return painter_.isActive(); }

protected:
    // The device must be set to 72 dots per inch and outlive the painter.
    void begin(QPaintDevice* device);
    void end();
    QPainter painter_;

private:
    QPaintDevice* device_ = nullptr;
};

// A print job: pages of a QPrinter, the printable area (inside the margins) in points. The document ends
// when the graphics is destroyed.
class PrinterGraphics : public PainterGraphics {
public:
    explicit PrinterGraphics(std::unique_ptr<QPrinter> printer);
    ~PrinterGraphics() override;
    // A job that writes a PDF file with the page layout given.
    static std::unique_ptr<PrinterGraphics> pdfFile(const QString& path, const QPageLayout& layout);
    void nextPage() override;
    // Aborts the print run; a PDF file is ended and removed.
    void abort() override;
    QPrinter& printer() { return *printer_; }

private:
    std::unique_ptr<QPrinter> printer_;
};

// Drawing into a picture; one unit is one pixel (the picture's resolution is set to 72 dots per inch).
// Throws std::runtime_error when the picture is missing or empty.
class PictureGraphics : public PainterGraphics {
public:
    explicit PictureGraphics(Picture picture);
    ~PictureGraphics() override;
    void nextPage() override {}

private:
    Picture picture_;
};

// A new picture of the size given, fully transparent; depth 32 (with alpha) or 24.
Picture NewPicture(int width, int height, int depth = 32);
