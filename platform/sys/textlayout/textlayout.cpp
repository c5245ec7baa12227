/*
 * Holds text, style runs and controls, and from them builds, measures, draws and highlights lines.
 * Setters check their input and raise m_generation, which makes cached shaped lines stale. lines()
 * is the centre: it cuts a range at the soft breaks, gets each piece from shape(), applies the
 * controls and gives each line its offset; draw, highlight and inkBounds work from its result.
 * When shaping fails, lines() returns one line that carries the status, so draw and highlight look
 * at the first line before they paint.
 */
#include "platform/sys/textlayout/textlayout.h"

#include "platform/sys/cgcontext.h"
#include "platform/sys/fontregistry.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// 0 means the tag has no fixed size. checkControl relies on this table to reject other sizes, and
// the functions that later read 4 bytes of a stored value rely on that check.
std::size_t sizeOfControl(TextTag tag)
{
    switch (tag) {
    case kTextLineDirectionTag:
        return 1;
    case kTextLineLanguageTag:
        return 2;
    case kTextLineWidthTag:
    case kTextLineRotationTag:
    case kTextLineJustFactorTag:
    case kTextLineFlushFactorTag:
    case kTextLineAscentTag:
    case kTextLineDescentTag:
    case kTextDrawingContextTag:
        return 4;
    default:
        return 0;
    }
}

// A control that was not set still delivers its default, together with kTextNotSetErr, so the
// caller may use the value in both cases. A larger buffer is filled only as far as the value
// reaches.
TextStatus readControl(const std::map<TextTag, QByteArray>& controls, TextTag tag, std::size_t expectedSize,
                       void* value, std::size_t* actualSize)
{
    if (tag == 0)
        return kTextInvalidTagErr;
    auto it = controls.find(tag);
    const std::size_t wanted = sizeOfControl(tag);
    // Every control's default is zero: no width, no rotation, left to right, no justification, flush left,
    // the fonts' own ascent and descent, no language, no drawing context.
    const QByteArray bytes =
        it != controls.end() ? it->second : QByteArray(qsizetype(wanted ? wanted : expectedSize), '\0');
    // Written before the size check, so a caller whose buffer is too small learns the size it
    // needs.
    if (actualSize)
        *actualSize = std::size_t(bytes.size());
    // Without a buffer the call only asks for the size.
    if (value) {
        if (expectedSize < std::size_t(bytes.size()))
            return kTextInvalidSizeErr;
        std::memcpy(value, bytes.constData(), std::size_t(bytes.size()));
    }
    return it != controls.end() ? kTextOK : kTextNotSetErr;
}

// bytes must hold at least 4 bytes. They are copied out because the array promises no alignment
// for an integer.
std::int32_t int32Of(const QByteArray& bytes)
{
    std::int32_t v = 0;
    std::memcpy(&v, bytes.constData(), 4);
    return v;
}

} // namespace

// Only the pointer is kept, so the caller's text must outlive its use here. All checks come before
// the first assignment, and a refused call leaves the layout unchanged.
TextStatus TextLayout::setText(const TextUnit* text, TextOffset offset, TextOffset length, TextOffset total)
{
    if (!text && total != 0)
        return kTextParamErr;
    if (offset == kTextFromBeginning)
        offset = 0;
    // Must precede the subtractions below: with offset no greater than total, total - offset
    // cannot fall below zero.
    if (offset > total)
        return kTextInvalidRangeErr;
    if (length == kTextToEnd)
        length = total - offset;
    if (length > total - offset)
        return kTextInvalidRangeErr;
    m_text = text;
    m_offset = offset;
    m_length = length;
    m_total = total;
    // Soft breaks past the new text cannot be met any more.
    softBreaks.erase(softBreaks.lower_bound(total), softBreaks.end());
    ++m_generation;
    return kTextOK;
}

// Replaces the two special values by real offsets inside the layout's own part of the text. With
// offset 10 and length 20, start may be 10 to 30; 30 gives an empty range.
TextStatus TextLayout::resolveRange(TextOffset& start, TextOffset& length) const
{
    const TextOffset end = m_offset + m_length;
    if (start == kTextFromBeginning)
        start = m_offset;
    if (start < m_offset || start > end)
        return kTextInvalidRangeErr;
    if (length == kTextToEnd)
        length = end - start;
    if (length > end - start)
        return kTextInvalidRangeErr;
    return kTextOK;
}

TextStatus TextLayout::setRunStyle(TextStyleRef ref, std::shared_ptr<TextStyle> style, TextOffset start,
                                   TextOffset length)
{
    if (start == kTextFromBeginning)
        start = m_offset;
    // Here the end is that of the whole text, not of the layout's part. A start past the end gets
    // length 0 and is refused by the next check.
    if (length == kTextToEnd)
        length = start <= m_total ? m_total - start : 0;
    if (start > m_total || length > m_total - start)
        return kTextInvalidRangeErr;
    // A run that covers an earlier one entirely replaces it; later runs win where they overlap.
    std::erase_if(m_runs,
                  [&](const Run& r) { return r.start >= start && r.start + r.length <= start + length; });
    m_runs.push_back({start, length, ref, std::move(style)});
    ++m_generation;
    return kTextOK;
}

const TextStyle& TextLayout::styleAt(TextOffset index, TextStyleRef* ref) const
{
    // Searched from the newest run back, so the latest one wins: with a run over 0 to 10 and a
    // later one over 4 to 6, index 5 gets the later style and index 7 the earlier. An index no run
    // covers gets the plain style and ref 0.
    for (auto it = m_runs.rbegin(); it != m_runs.rend(); ++it) {
        if (index >= it->start && index - it->start < it->length) {
            if (ref)
                *ref = it->ref;
            return *it->style;
        }
    }
    if (ref)
        *ref = 0;
    return m_plainStyle;
}

TextStatus TextLayout::checkControl(TextTag tag, std::size_t size, const void* value)
{
    if (tag == 0)
        return kTextInvalidTagErr;
    if (!value)
        return kTextParamErr;
    const std::size_t wanted = sizeOfControl(tag);
    // A tag without a fixed size takes any value from 1 to kTextMaxValueSize bytes.
    if (wanted ? size != wanted : (size == 0 || size > kTextMaxValueSize))
        return kTextInvalidSizeErr;
    // Lengths cannot be negative; rotation and the other controls are not restricted here.
    if (tag == kTextLineWidthTag || tag == kTextLineAscentTag || tag == kTextLineDescentTag) {
        std::int32_t v;
        std::memcpy(&v, value, 4);
        if (v < 0)
            return kTextInvalidValueErr;
    }
    return kTextOK;
}

TextStatus TextLayout::setControl(TextTag tag, std::size_t size, const void* value)
{
    if (const TextStatus status = checkControl(tag, size, value); status != kTextOK)
        return status;
    m_controls[tag] = QByteArray(static_cast<const char*>(value), qsizetype(size));
    ++m_generation;
    return kTextOK;
}

TextStatus TextLayout::getControl(TextTag tag, std::size_t expectedSize, void* value,
                                  std::size_t* actualSize) const
{
    return readControl(m_controls, tag, expectedSize, value, actualSize);
}

TextStatus TextLayout::setLineControl(TextOffset lineStart, TextTag tag, std::size_t size, const void* value)
{
    if (const TextStatus status = checkControl(tag, size, value); status != kTextOK)
        return status;
    if (lineStart == kTextFromBeginning)
        lineStart = m_offset;
    if (lineStart > m_total)
        return kTextInvalidRangeErr;
    // The value is filed under the exact offset, so it takes effect only for a line that begins
    // there.
    m_lineControls[lineStart][tag] = QByteArray(static_cast<const char*>(value), qsizetype(size));
    ++m_generation;
    return kTextOK;
}

TextStatus TextLayout::getLineControl(TextOffset lineStart, TextTag tag, std::size_t expectedSize,
                                      void* value, std::size_t* actualSize) const
{
    if (lineStart == kTextFromBeginning)
        lineStart = m_offset;
    if (lineStart > m_total)
        return kTextInvalidRangeErr;
    auto it = m_lineControls.find(lineStart);
    // An empty map that outlives the call, since readControl takes a reference. A line without own
    // controls thus reports the defaults, not the layout's values.
    static const std::map<TextTag, QByteArray> none;
    return readControl(it == m_lineControls.end() ? none : it->second, tag, expectedSize, value, actualSize);
}

// Replaces the whole set instead of merging, and leaves text, runs and line controls as they are.
void TextLayout::copyControlsFrom(const TextLayout& other)
{
    m_controls = other.m_controls;
    ++m_generation;
}

// The line's own value comes before the layout's, and 0 stands for neither. Values are 16.16 fixed
// point, so 98304 gives 1.5. Only for tags whose size is 4 bytes.
double TextLayout::fixedControl(TextOffset lineStart, TextTag tag) const
{
    if (auto line = m_lineControls.find(lineStart); line != m_lineControls.end())
        if (auto it = line->second.find(tag); it != line->second.end())
            return int32Of(it->second) / 65536.0;
    auto it = m_controls.find(tag);
    return it == m_controls.end() ? 0.0 : int32Of(it->second) / 65536.0;
}

double TextLayout::fractControl(TextOffset lineStart, TextTag tag) const
{
    // Example: 1.0 is stored as 2^30, which reads as 16384 in 16.16 and becomes 1 again after the
    // division.
    return fixedControl(lineStart, tag) / 16384.0; // 2.30 read as 16.16 is 2^14 too large
}

ShapedLine::Input TextLayout::inputFor(TextOffset start, TextOffset end) const
{
    ShapedLine::Input in;
    in.text = m_text;
    in.total = m_total;
    in.start = start;
    in.end = end;
    // The callback and the tabs pointer refer to this layout, so the Input must not outlive it.
    in.styleAt = [this](TextOffset i, TextStyleRef* ref) -> const TextStyle& { return styleAt(i, ref); };
    in.tabs = &tabs;
    in.transientFontMatching = transientFontMatching;
    // An unset direction stays -1 and is taken from the text, while a stored 0 forces left to
    // right.
    if (auto it = m_controls.find(kTextLineDirectionTag); it != m_controls.end())
        in.direction = it->second.at(0) != 0 ? 1 : 0;
    if (auto it = m_controls.find(kTextLineLanguageTag); it != m_controls.end()) {
        std::int16_t code;
        std::memcpy(&code, it->second.constData(), 2);
        in.language = code;
    }
    return in;
}

// A cached line is reused only if the range, the layout's generation and the change count of the
// styles all agree. Use the returned reference before the next call, which may drop or move the
// entry; lines() copies it.
const ShapedLine& TextLayout::shape(TextOffset start, TextOffset end)
{
    const std::uint64_t styles = TextStyle::changeCount();
    for (const CacheEntry& e : m_cache)
        if (e.start == start && e.end == end && e.styles == styles && e.layout == m_generation)
            return e.line;
    // At most 8 lines are kept and the oldest goes first. Stale entries never match again and
    // leave the same way.
    if (m_cache.size() >= 8)
        m_cache.erase(m_cache.begin());
    m_cache.push_back({start, end, styles, m_generation, {}});
    m_cache.back().line.shape(inputFor(start, end));
    return m_cache.back().line;
}

// Shapes outside the cache, so trying many ranges does not push out the lines kept for drawing.
double TextLayout::widthOf(TextOffset start, TextOffset end)
{
    ShapedLine line;
    line.shape(inputFor(start, end));
    return line.visibleWidth();
}

// start should be the start of a line: the line controls are looked up by exact offset, so a range
// that begins inside a line misses them.
std::vector<TextLayout::Line> TextLayout::lines(TextOffset start, TextOffset end)
{
    std::vector<Line> result;
    TextOffset lineStart = start;
    // A break at start itself is passed over, as it would make an empty first line.
    auto it = softBreaks.upper_bound(start);
    double y = 0;
    for (;;) {
        const TextOffset lineEnd = (it != softBreaks.end() && *it < end) ? *it : end;
        Line line{lineStart, lineEnd, shape(lineStart, lineEnd)};
        // The failed line replaces those already built, so a caller needs to look only at the
        // first entry.
        if (line.shaped.status != kTextOK) {
            result.clear();
            result.push_back(std::move(line));
            return result;
        }
        // 0 means not set and keeps the height that came from the fonts.
        const double ascentControl = fixedControl(lineStart, kTextLineAscentTag);
        const double descentControl = fixedControl(lineStart, kTextLineDescentTag);
        if (ascentControl > 0)
            line.shaped.ascent = ascentControl;
        if (descentControl > 0)
            line.shaped.descent = descentControl;
        // y points up, so lines go down in negative steps: a descent of 3 above an ascent of 9
        // puts the second line at -12.
        if (!result.empty())
            y -= result.back().shaped.descent + line.shaped.ascent;
        line.y = y;
        line.rotation = fixedControl(lineStart, kTextLineRotationTag);
        const double width = fixedControl(lineStart, kTextLineWidthTag);
        const bool lastLine = lineEnd == end;
        // Without a line width there is nothing to justify or flush against, and the line stays at
        // its origin.
        if (width > 0) {
            const double visible = line.shaped.visibleWidth();
            const double room = width - visible;
            const double just = std::clamp(fractControl(lineStart, kTextLineJustFactorTag), 0.0, 1.0);
            int spaces = 0;
            for (const ShapedLine::Glyph& g : line.shaped.glyphs)
                if (g.space && g.penX + g.advance <= visible + 1e-6)
                    ++spaces;
            if (room > 0 && just > 0 && !lastLine && spaces > 0) {
                // Justification widens the spaces inside the line; trailing spaces stay as they are.
                const double each = room * just / spaces;
                double shift = 0;
                for (ShapedLine::Glyph& g : line.shaped.glyphs) {
                    g.x += shift;
                    g.penX += shift;
                    // Taking shift off again gives the position before the move, so this picks the
                    // same spaces that were counted above.
                    if (g.space && g.penX - shift + g.advance <= visible + 1e-6) {
                        g.advance += each;
                        shift += each;
                    }
                }
                line.shaped.width += shift;
            }
            const double flush = std::clamp(fractControl(lineStart, kTextLineFlushFactorTag), 0.0, 1.0);
            // Measured again after justification, so only the room still left is shared out. With
            // factor 0.5 in the example above, 15 points remain, and a flush factor of 0.5 moves
            // the line by 7.5.
            const double left = width - line.shaped.visibleWidth();
            if (left > 0)
                line.x = left * flush;
        }
        result.push_back(std::move(line));
        if (lineEnd == end)
            break;
        lineStart = lineEnd;
        ++it;
    }
    return result;
}

void TextLayout::drawLine(QPainter& painter, const Line& line, const QColor& fallback, double x, double y,
                          const QRectF* clip)
{
    FontRegistry& fonts = FontRegistry::instance();
    const QTransform base = painter.transform();
    // QTransform applies these in reverse: a point is moved by the line's offset, turned, then
    // moved to x, y. Lines below the first therefore turn around the common origin.
    QTransform origin = QTransform::fromTranslate(x, y);
    origin.rotate(line.rotation);
    origin.translate(line.x, line.y);
    for (const ShapedLine::Glyph& g : line.shaped.glyphs) {
        // clip is in the line's own coordinates, before rotation, and only its left and right
        // edges are compared.
        if (clip && (g.penX + g.advance <= clip->left() || g.penX >= clip->right()))
            continue;
        const QColor color = g.hasColor ? g.color : fallback;
        // Comes before the tests for tabs and empty outlines, so spaces and tabs are underlined
        // too.
        if (g.underline) {
            const FontRegistry::FaceMetrics m =
                fonts.metrics(g.font ? g.font : line.shaped.glyphs.front().font);
            const double scale = g.scale > 0 ? g.scale : line.shaped.glyphs.front().scale;
            painter.setTransform(origin * base);
            const double thickness = std::max(0.5, m.underlineThickness * scale);
            painter.fillRect(
                QRectF(g.penX, m.underlinePosition * scale - thickness / 2, g.advance, thickness), color);
        }
        if (g.tab || !g.font)
            continue;
        const FontRegistry::Outline& outline = fonts.outline(g.font, g.id);
        if (!outline.valid || outline.path.isEmpty())
            continue;
        // The outline is scaled first and moved second, because g.x and g.y are already in points.
        QTransform t = QTransform::fromScale(g.scale, g.scale) * QTransform::fromTranslate(g.x, g.y);
        painter.setTransform(t * origin * base);
        painter.fillPath(outline.path, color);
    }
    painter.setTransform(base);
}

TextStatus TextLayout::draw(CGContext& context, TextOffset start, TextOffset end, double x, double y)
{
    const std::vector<Line> all = lines(start, end);
    // Checked before the painter exists, so a failed layout leaves the image untouched.
    if (!all.empty() && all.front().shaped.status != kTextOK)
        return all.front().shaped.status;
    QPainter painter(context.image());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(context.deviceTransform());
    for (const Line& line : all)
        drawLine(painter, line, context.fillColor(), x, y, nullptr);
    return kTextOK;
}

TextStatus TextLayout::highlight(CGContext& context, TextOffset start, TextOffset end, double x, double y,
                                 bool on)
{
    // The whole text of the layout is laid out, not just the range, so the boxes fall where the
    // glyphs stand in their full lines. x and y are the origin of that layout, not of the range.
    const std::vector<Line> all = lines(m_offset, m_offset + m_length);
    if (!all.empty() && all.front().shaped.status != kTextOK)
        return all.front().shaped.status;
    QPainter painter(context.image());
    painter.setTransform(context.deviceTransform());
    const QTransform base = painter.transform();
    for (const Line& line : all) {
        // Starting with left beyond right lets a line without a glyph in the range fail the test
        // below and be skipped.
        double left = 1e300, right = -1e300;
        for (const ShapedLine::Glyph& g : line.shaped.glyphs) {
            if (g.cluster >= start && g.cluster < end) {
                left = std::min(left, g.penX);
                right = std::max(right, g.penX + g.advance);
            }
        }
        if (left >= right)
            continue;
        // y points up, so the box starts at the descent: ascent 9 and descent 3 give a box from -3
        // with height 12.
        const QRectF box(left, -line.shaped.descent, right - left, line.shaped.ascent + line.shaped.descent);
        QTransform origin = QTransform::fromTranslate(x, y);
        origin.rotate(line.rotation);
        origin.translate(line.x, line.y);
        painter.setTransform(origin * base);
        if (on || highlightMethod == kTextInvertHighlighting) {
            // Inverting twice gives the pixels back, so unhighlighting by inversion needs no redraw.
            painter.setCompositionMode(QPainter::CompositionMode_Difference);
            // The difference to white turns a channel of 200 into 55, and 55 back into 200.
            painter.fillRect(box, Qt::white);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            const QColor background =
                QColor::fromRgbF(unhighlight.red, unhighlight.green, unhighlight.blue, unhighlight.alpha);
            // Source mode replaces the pixels instead of blending, so the highlight does not show
            // through a translucent background.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(box, background);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            // Restoring afterwards removes the clip and switches antialiasing off again for the
            // boxes of the next lines.
            painter.save();
            // The clip is set while the line's transform is active, so it turns with the box. Only
            // then does the transform go back to base, because drawLine adds the line's origin
            // itself and would otherwise apply it twice.
            painter.setClipRect(box);
            painter.setTransform(base);
            painter.setRenderHint(QPainter::Antialiasing);
            drawLine(painter, line, context.fillColor(), x, y, &box);
            painter.restore();
        }
    }
    return kTextOK;
}

// The result is relative to the drawing origin. It covers glyph outlines only, so spaces and
// underlines add nothing, and a range without outlines gives an empty rectangle.
QRectF TextLayout::inkBounds(TextOffset start, TextOffset end)
{
    FontRegistry& fonts = FontRegistry::instance();
    QRectF ink;
    for (const Line& line : lines(start, end)) {
        QTransform origin;
        origin.rotate(line.rotation);
        origin.translate(line.x, line.y);
        for (const ShapedLine::Glyph& g : line.shaped.glyphs) {
            if (!g.font)
                continue;
            const FontRegistry::Outline& outline = fonts.outline(g.font, g.id);
            if (!outline.valid || outline.bounds.isEmpty())
                continue;
            const QTransform t =
                QTransform::fromScale(g.scale, g.scale) * QTransform::fromTranslate(g.x, g.y);
            // mapRect returns the upright box around the turned glyph box, so for a rotated line
            // the result can be larger than the ink.
            ink |= (t * origin).mapRect(outline.bounds);
        }
    }
    return ink;
}
