#pragma once
// One text layout: a text buffer that stays the caller's (or a shared copy's), the part of it that is laid
// out, style runs, layout-wide and per-line controls, tab stops, soft line breaks and highlighting settings.
// The shaping of a range into positioned glyphs is done by ShapedLine; this class decides which ranges make
// the lines and where each line goes.
#include "platform/sys/textlayout/shapedline.h"
#include "platform/sys/textlayout/textlayoutapi.h"
#include "platform/sys/textlayout/textstyle.h"

#include <QByteArray>
#include <QPainter>

#include <map>
#include <memory>
#include <set>
#include <vector>

class CGContext;

class TextLayout {
public:
    struct Run {
        TextOffset start;
        TextOffset length;
        TextStyleRef ref;
        std::shared_ptr<TextStyle> style;
    };
    struct Line {
        TextOffset start, end;
        ShapedLine shaped;
        double x = 0; // of the line's origin from the drawing origin, after flushing
        double y = 0; // of the baseline, negative for lines below the first
        double rotation = 0;
    };

    TextStatus setText(const TextUnit* text, TextOffset offset, TextOffset length, TextOffset total);
    bool hasText() const { return m_text != nullptr || m_total == 0; }
    const TextUnit* text() const { return m_text; }
    TextOffset offset() const { return m_offset; }
    TextOffset length() const { return m_length; }
    TextOffset total() const { return m_total; }

    TextStatus setRunStyle(TextStyleRef ref, std::shared_ptr<TextStyle> style, TextOffset start,
                           TextOffset length);
    // The style of one unit; the layout's plain style where no run covers it.
    const TextStyle& styleAt(TextOffset index, TextStyleRef* ref = nullptr) const;

    TextStatus setControl(TextTag tag, std::size_t size, const void* value);
    TextStatus getControl(TextTag tag, std::size_t expectedSize, void* value, std::size_t* actualSize) const;
    TextStatus setLineControl(TextOffset lineStart, TextTag tag, std::size_t size, const void* value);
    TextStatus getLineControl(TextOffset lineStart, TextTag tag, std::size_t expectedSize, void* value,
                              std::size_t* actualSize) const;
    static TextStatus checkControl(TextTag tag, std::size_t size, const void* value);
    void copyControlsFrom(const TextLayout& other);

    std::vector<TextTab> tabs;
    std::set<TextOffset> softBreaks;
    std::uint32_t refCon = 0;
    bool transientFontMatching = false;
    std::uint32_t highlightMethod = kTextInvertHighlighting;
    TextUnhighlightData unhighlight{0, 1, 1, 1, 1};

    // Resolves kTextFromBeginning/kTextToEnd against the laid-out part; kTextInvalidRangeErr outside it.
    TextStatus resolveRange(TextOffset& start, TextOffset& length) const;
    // The range as one line, no flushing or justification.
    const ShapedLine& shape(TextOffset start, TextOffset end);
    // The range's lines (split at soft breaks) placed for drawing at the origin.
    std::vector<Line> lines(TextOffset start, TextOffset end);
    // Width of [start, end) as one line; for line breaking.
    double widthOf(TextOffset start, TextOffset end);

    TextStatus draw(CGContext& context, TextOffset start, TextOffset end, double x, double y);
    TextStatus highlight(CGContext& context, TextOffset start, TextOffset end, double x, double y, bool on);
    QRectF inkBounds(TextOffset start, TextOffset end); // y up, from the origin
    void clearCache() { m_cache.clear(); }

private:
    double fixedControl(TextOffset lineStart, TextTag tag) const; // line control, else layout control, points
    double fractControl(TextOffset lineStart, TextTag tag) const;
    ShapedLine::Input inputFor(TextOffset start, TextOffset end) const;
    void drawLine(QPainter& painter, const Line& line, const QColor& fallback, double x, double y,
                  const QRectF* clip);

    const TextUnit* m_text = nullptr;
    TextOffset m_offset = 0, m_length = 0, m_total = 0;
    std::vector<Run> m_runs;
    TextStyle m_plainStyle;
    std::map<TextTag, QByteArray> m_controls;
    std::map<TextOffset, std::map<TextTag, QByteArray>> m_lineControls;

    struct CacheEntry {
        TextOffset start, end;
        std::uint64_t styles, layout;
        ShapedLine line;
    };
    std::vector<CacheEntry> m_cache;
    std::uint64_t m_generation = 0;
};
