/*
 * Turns a range of UTF-16 text into glyphs placed along one line. The code points are decoded
 * first, because paragraph direction, kind and fallback face are decided per character; they are
 * then gathered into items that share style, face and direction, and HarfBuzz shapes one item at a
 * time. The items' glyphs are joined in visual order, and only then does a left-to-right pass
 * assign pen positions, since a tab's width depends on what stands before and after it. A missing
 * font ends the work early, so callers look at status before they use the glyphs.
 */
#include "platform/sys/textlayout/shapedline.h"

#include "platform/sys/fontregistry.h"
#include "platform/sys/textlayout/textstyle.h"

#include <QChar>

#include <algorithm>
#include <cmath>

namespace {

// The distance between default tab stops where the layout sets none (or none lies further right).
constexpr double kDefaultTabInterval = 36.0;

// Language codes as styles and layouts carry them, for the shaper.
const char* languageTag(std::int16_t code)
{
    // The code is the index, so the order of the entries must not change: code 0 gives "en" and
    // code 11 gives "ja".
    static const char* const tags[] = {"en", "fr",      "de", "it", "nl", "sv", "es",     "da", "pt",
                                       "nb", "he",      "ja", "ar", "fi", "el", "is",     "mt", "tr",
                                       "hr", "zh-Hant", "ur", "hi", "th", "ko", "lt",     "pl", "hu",
                                       "et", "lv",      "se", "fo", "fa", "ru", "zh-Hans"};
    // For a code outside the table shape sets no language and leaves it to HarfBuzz to fill in.
    if (code < 0 || std::size_t(code) >= std::size(tags))
        return nullptr;
    return tags[code];
}

enum class Kind { Text, Tab, Control };

Kind kindOf(char32_t ch)
{
    // A tab is a control character by category, so it is tested first; otherwise it would be
    // dropped like the others.
    if (ch == '\t')
        return Kind::Tab;
    // The line and paragraph separators have categories of their own, so they are named here to be
    // dropped like control characters.
    if (ch == 0x2028 || ch == 0x2029 || QChar::category(ch) == QChar::Other_Control)
        return Kind::Control;
    return Kind::Text;
}

// 1 right to left, 0 left to right, -1 neutral (takes the direction around it).
int strongDirection(char32_t ch)
{
    switch (QChar::direction(ch)) {
    case QChar::DirR:
    case QChar::DirAL:
        return 1;
    case QChar::DirL:
    // Digits count as left to right, so a number within right-to-left text becomes an item of its
    // own and its digits keep their order.
    case QChar::DirEN:
    case QChar::DirAN:
        return 0;
    default:
        return -1;
    }
}

// The zero-width joiner and the variation selectors are included because they act on the character
// before them and must reach the shaper in the same item.
bool isMark(char32_t ch)
{
    const auto category = QChar::category(ch);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing || ch == 0x200D || (ch >= 0xFE00 && ch <= 0xFE0F);
}

// A stretch of text, end exclusive, that goes to the shaper in one call. style points at what
// styleAt returned and must stay valid until shape ends.
struct Item {
    TextOffset start, end;
    Kind kind;
    std::uint32_t font;
    bool rtl;
    bool fallback;
    const TextStyle* style;
    TextStyleRef ref;
};

hb_buffer_t* sharedBuffer()
{
    // One buffer serves every call and lives as long as the process, so two calls of shape must
    // not run at the same time.
    static hb_buffer_t* buffer = hb_buffer_create();
    return buffer;
}

} // namespace

// Takes the furthest right edge of the glyphs that are not spaces. A space inside the line still
// counts through the pen position of what follows it, and a tab counts in full.
double ShapedLine::visibleWidth() const
{
    double right = 0;
    for (const Glyph& g : glyphs)
        if (!g.space && !g.tab && g.advance > 0)
            right = std::max(right, g.penX + g.advance);
        else if (g.tab)
            right = std::max(right, g.penX + g.advance);
    return right;
}

void ShapedLine::shape(const Input& in)
{
    // Everything is reset first, so the same object can be shaped again without keeping glyphs or
    // metrics of the previous range.
    status = kTextOK;
    glyphs.clear();
    width = ascent = descent = 0;
    FontRegistry& fonts = FontRegistry::instance();

    // Code points and the paragraph direction.
    struct CodePoint {
        char32_t ch;
        TextOffset index, end;
    };
    std::vector<CodePoint> points;
    points.reserve(in.end - in.start);
    for (TextOffset i = in.start; i < in.end;) {
        char32_t ch = in.text[i];
        TextOffset next = i + 1;
        // A pair is joined only when both halves lie in the range: D83D DE00 becomes U+1F600 and
        // covers two units. A lone half is judged as U+FFFD here, while the shaper still gets the
        // text units themselves.
        if (QChar::isHighSurrogate(ch) && next < in.end && QChar::isLowSurrogate(in.text[next])) {
            ch = QChar::surrogateToUcs4(char16_t(ch), in.text[next]);
            ++next;
        } else if (QChar::isSurrogate(ch)) {
            ch = 0xFFFD;
        }
        points.push_back({ch, i, next});
        i = next;
    }
    rtl = in.direction == 1;
    // With -1 the first character of a known direction decides; text made only of neutrals stays
    // left to right.
    if (in.direction < 0) {
        for (const CodePoint& p : points) {
            if (const int d = strongDirection(p.ch); d >= 0) {
                rtl = d == 1;
                break;
            }
        }
    }

    // Items.
    std::vector<Item> items;
    for (const CodePoint& p : points) {
        const Kind kind = kindOf(p.ch);
        TextStyleRef ref = 0;
        const TextStyle& style = in.styleAt(p.index, &ref);
        std::uint32_t font = style.font();
        bool fallback = false;
        Item* last = items.empty() ? nullptr : &items.back();
        // Styles are compared by address, so neighbouring runs that use the same style object can
        // share an item. A tab or control character never joins one.
        const bool sameRun = last && last->style == &style && last->kind == Kind::Text && kind == Kind::Text;
        if (kind == Kind::Text && sameRun && isMark(p.ch)) {
            last->end = p.end; // a mark stays with its base, in the base's face
            continue;
        }
        // If no other face is found either, the chosen one is kept and the shaper returns its
        // glyph 0 for the character.
        if (kind == Kind::Text && font && in.transientFontMatching && !fonts.hasCharacter(font, p.ch)) {
            if (const std::uint32_t other = fonts.fallbackFor(p.ch)) {
                font = other;
                fallback = true;
            }
        }
        int dir = strongDirection(p.ch);
        // A neutral follows the text item before it; at the start of the line, or after a tab or
        // control character, it follows the paragraph.
        if (dir < 0)
            dir = last && last->kind == Kind::Text ? int(last->rtl) : int(rtl);
        if (kind == Kind::Text && !font) {
            status = kTextNoFontErr;
            glyphs.clear();
            return;
        }
        if (sameRun && last->font == font && last->rtl == bool(dir)) {
            last->end = p.end;
            continue;
        }
        items.push_back({p.index, p.end, kind, font, bool(dir), fallback, &style, ref});
    }

    // Neutrals between two runs of the other direction were given the first run's direction; where they end
    // a right-to-left item inside left-to-right text that is what the reader expects, so it stays.

    // Shape.
    std::vector<std::vector<Glyph>> shaped(items.size());
    hb_buffer_t* buffer = sharedBuffer();
    for (std::size_t n = 0; n < items.size(); ++n) {
        const Item& item = items[n];
        if (item.kind == Kind::Control)
            continue;
        const TextStyle& style = *item.style;
        Glyph base;
        base.style = item.ref;
        base.hasColor = style.hasColor();
        base.color = style.color();
        base.underline = style.flag(kTextUnderlineTag);
        base.rtl = item.rtl;
        base.fallback = item.fallback;
        // The glyph keeps font 0 and scale 0, and its advance stays open until the tab stops are
        // worked out below.
        if (item.kind == Kind::Tab) {
            base.tab = true;
            base.cluster = item.start;
            for (TextOffset i = item.start; i < item.end; ++i) {
                base.cluster = i;
                shaped[n].push_back(base);
            }
            continue;
        }
        hb_font_t* hbFont = fonts.shapingFont(item.font);
        if (!hbFont) {
            status = kTextNoFontErr;
            glyphs.clear();
            return;
        }
        // Points per font unit: size 12 in a face of 1000 units per em gives 0.012, so an advance
        // of 500 units becomes 6 points.
        const double scale = style.size() / fonts.metrics(item.font).unitsPerEm;
        const double imposed = style.fixedPoints(kTextImposedWidthTag);
        const double extra = style.fixedPoints(kTextTrackingTag) +
                             (style.flag(kTextExtendedTag) ? 1.0 : 0.0) -
                             (style.flag(kTextCondensedTag) ? 1.0 : 0.0);
        // Clearing also resets direction, script and language, so nothing of the previous item
        // carries over.
        hb_buffer_clear_contents(buffer);
        // The whole text is passed along with the item's offset and length, so HarfBuzz sees the
        // characters around the item. Clusters come back as indices into in.text, which the space
        // test below relies on.
        hb_buffer_add_utf16(buffer, in.text, int(in.total), item.start, int(item.end - item.start));
        hb_buffer_set_direction(buffer, item.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        std::int16_t languageCode = style.language();
        // Code 0 in the style gives way to the layout's language when the layout has one.
        if (languageCode == 0 && in.language >= 0)
            languageCode = in.language;
        if (const char* tag = languageTag(languageCode))
            hb_buffer_set_language(buffer, hb_language_from_string(tag, -1));
        // Fills in only what is still unset: the direction and any language chosen above stay, and
        // the script is taken from the text.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(hbFont, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned i = 0; i < count; ++i) {
            Glyph g = base;
            g.font = item.font;
            g.id = TextGlyphID(info[i].codepoint);
            g.scale = scale;
            g.cluster = info[i].cluster;
            g.advance = pos[i].x_advance * scale;
            // Glyphs without an advance, such as combining marks, are left alone, or tracking
            // would push them off their base. For the others an imposed width of 10 with extra 1
            // gives 11, and a strongly negative extra stops at 0.
            if (g.advance != 0) {
                if (imposed > 0)
                    g.advance = imposed;
                g.advance = std::max(0.0, g.advance + extra);
            }
            g.x = pos[i].x_offset * scale;
            g.y = pos[i].y_offset * scale;
            g.space = in.text[g.cluster] == ' ' || in.text[g.cluster] == 0xA0;
            shaped[n].push_back(g);
        }
        const FontRegistry::FaceMetrics m = fonts.metrics(item.font);
        ascent = std::max(ascent, m.ascender * scale);
        descent = std::max(descent, -m.descender * scale);
    }

    // Visual order: runs of one direction keep their place in left-to-right text; inside a right-to-left
    // run the items go backwards (each item's glyphs already come out of the shaper in visual order); a
    // right-to-left paragraph puts the runs themselves backwards.
    std::vector<std::vector<std::size_t>> runs;
    // Example: in a right-to-left paragraph with items A and B right to left and C left to right,
    // the runs are [A B] [C]. Reversing inside the first gives [B A] [C], reversing the runs gives
    // C B A from left to right.
    for (std::size_t n = 0; n < items.size(); ++n) {
        if (runs.empty() || items[runs.back().front()].rtl != items[n].rtl)
            runs.push_back({});
        runs.back().push_back(n);
    }
    for (auto& run : runs)
        if (items[run.front()].rtl)
            std::reverse(run.begin(), run.end());
    if (rtl)
        std::reverse(runs.begin(), runs.end());
    for (const auto& run : runs)
        for (std::size_t n : run)
            glyphs.insert(glyphs.end(), shaped[n].begin(), shaped[n].end());

    // Pen positions and tab stops.
    std::vector<TextTab> stops = in.tabs ? *in.tabs : std::vector<TextTab>{};
    // The search below takes the first stop right of the pen and so needs ascending positions. A
    // copy is sorted, which leaves the caller's list as it is.
    std::sort(stops.begin(), stops.end(),
              [](const TextTab& a, const TextTab& b) { return a.position < b.position; });
    double x = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        Glyph& g = glyphs[i];
        if (g.tab) {
            double stop = -1;
            std::uint16_t type = 0;
            for (const TextTab& t : stops) {
                // Positions are 16.16 fixed point. The tolerance makes a pen standing exactly on a
                // stop move on to the next one.
                if (t.position / 65536.0 > x + 1e-9) {
                    stop = t.position / 65536.0;
                    type = t.type;
                    break;
                }
            }
            if (stop < 0) {
                // Default stops count from the last set stop, or from 0 without one. With no stops
                // and the pen at 50, floor(50 / 36) + 1 is 2, so the tab ends at 72.
                const double last = stops.empty() ? 0.0 : std::max(0.0, stops.back().position / 65536.0);
                stop = last +
                       (std::floor(std::max(0.0, x - last) / kDefaultTabInterval) + 1) * kDefaultTabInterval;
            }
            double segment = 0;
            for (std::size_t j = i + 1; j < glyphs.size() && !glyphs[j].tab; ++j)
                segment += glyphs[j].advance;
            double target = stop;
            // Type 1 centres the text up to the next tab on the stop, type 2 ends it there. With
            // the pen at 20, a stop at 100 and 30 points of text, the targets are 85 and 70. A
            // target left of the pen gives a tab of width 0.
            if (type == 1)
                target = stop - segment / 2;
            else if (type == 2)
                target = stop - segment;
            g.penX = x;
            g.advance = std::max(0.0, target - x);
            x += g.advance;
            continue;
        }
        g.penX = x;
        // Until here x held only the shaper's offset.
        g.x += x;
        x += g.advance;
    }
    width = x;
    // Tabs and control characters add no metrics, so an empty line or one of tabs alone takes its
    // height from the style at its start.
    if (glyphs.empty() || ascent == 0) {
        TextStyleRef ref = 0;
        const TextStyle& style = in.styleAt(in.start, &ref);
        const std::uint32_t font = style.font();
        if (!font) {
            status = kTextNoFontErr;
            return;
        }
        const FontRegistry::FaceMetrics m = fonts.metrics(font);
        const double scale = style.size() / m.unitsPerEm;
        ascent = m.ascender * scale;
        descent = -m.descender * scale;
    }
}
