#pragma once
// A range of text shaped into positioned glyphs on one line: split into items by style, face (with the
// fallback face for characters the chosen one lacks, while transient font matching is on) and direction,
// each item shaped by HarfBuzz, the items put in visual order, tabs moved to their stops. Positions are in
// points from the line's origin, y up.
#include "platform/sys/textlayout/textlayoutapi.h"

#include <QColor>

#include <functional>
#include <vector>

class TextStyle;

class ShapedLine {
public:
    struct Glyph {
        std::uint32_t font = 0; // registry face; 0 for a tab
        TextGlyphID id = 0;
        double x = 0, y = 0; // pen position plus the shaper's offset
        double penX = 0;     // pen position alone
        double advance = 0;
        double scale = 0; // points per font unit
        TextOffset cluster = 0;
        TextStyleRef style = 0;
        QColor color;
        bool hasColor = false;
        bool underline = false;
        bool fallback = false;
        bool rtl = false;
        bool space = false; // a space, where justification puts extra width
        bool tab = false;
    };
    struct Input {
        const TextUnit* text = nullptr;
        TextOffset total = 0, start = 0, end = 0;
        std::function<const TextStyle&(TextOffset, TextStyleRef*)> styleAt;
        const std::vector<TextTab>* tabs = nullptr;
        bool transientFontMatching = false;
        int direction = -1;         // -1 from the text, 0 left to right, 1 right to left
        std::int16_t language = -1; // the layout's language code, -1 none
    };

    void shape(const Input& input);

    TextStatus status = kTextOK;
    std::vector<Glyph> glyphs; // in visual order
    double width = 0;          // pen advance of the whole line
    double ascent = 0, descent = 0;
    bool rtl = false;

    // Width without trailing spaces, the part flushing and justification look at.
    double visibleWidth() const;
};
