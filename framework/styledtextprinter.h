#pragma once
// Prints styled text in blocks: the text is wrapped to a width once, and each DrawBlock prints, from a top
// edge, as many of the next lines as fit into a height. A text that goes on over several pages is printed
// by one DrawBlock per page until EOF.
#include <QTextLayout>
#include <QList>
#include <memory>
#include <vector>

class Graphics;
class QTextDocument;

class StyledTextPrinter {
public:
    // Lays the document's text out for the graphics' device at the width given (below 0 counts as 0). The
    // document is copied: it may change or go away afterwards.
    StyledTextPrinter(Graphics& g, const QTextDocument& text, double width);
    // Plain text in one font, laid out the same way.
    StyledTextPrinter(Graphics& g, const QString& text, const QFont& font, double width);
    ~StyledTextPrinter();
    StyledTextPrinter(const StyledTextPrinter&) = delete;
    StyledTextPrinter& operator=(const StyledTextPrinter&) = delete;

    // Prints, from the top edge y, the next lines whose bottom stays within y + height; a line taller than
    // the height is not printed (the next block starts with it).
    void DrawBlock(double x, double y, double height);
    // True once every line has been printed (EOF is a macro of the C library, hence the lower case).
    bool eof() const { return next_ >= lines_.size(); }
    // The height of all lines together.
    double totalHeight() const;
    // Starts again at the first line, so that one layout prints the same text many times.
    void rewind() { next_ = 0; }

private:
    void addBlock(const QString& text, const QFont& font, const QTextOption& option,
                  const QList<QTextLayout::FormatRange>& formats, double width);
    struct Line {
        size_t layout;
        int index;
        double height;
    };
    Graphics& g_;
    std::vector<std::unique_ptr<QTextLayout>> layouts_;
    std::vector<Line> lines_;
    size_t next_ = 0;
};
