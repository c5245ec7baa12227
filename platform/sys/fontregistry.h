#pragma once
// The installed fonts as the text functions see them: fontconfig's scalable faces that carry an SFNT name
// table, each under an id that stays the same for the whole run (1, 2, ... in the order of file and face
// index; 0 is no font). Faces are opened with FreeType at their first use and kept, together with a HarfBuzz
// font for shaping and the outlines already read, so that measuring the same text again opens nothing.
//
// Used on the thread that calls the text functions (the main thread); it takes no locks.
#include <QHash>
#include <QPainterPath>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

class FontRegistry {
public:
    // One element of a glyph outline in font units, y up. A contour starts with Move and ends with Close.
    struct OutlineElement {
        enum Kind : std::uint8_t { Move, Line, Quadratic, Cubic, Close } kind;
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0,
              y3 = 0; // end point last: Line x1; Quadratic x2; Cubic x3
    };
    struct Outline {
        std::vector<OutlineElement> elements;
        QPainterPath path; // the same outline for filling, font units, y up
        QRectF bounds;     // of path
        bool valid = false;
    };
    struct FaceMetrics {
        int unitsPerEm = 1000;
        int ascender = 0;  // font units, positive up
        int descender = 0; // font units, negative below the baseline
        int underlinePosition = 0;
        int underlineThickness = 0;
    };

    static FontRegistry& instance();

    std::uint32_t count() const { return std::uint32_t(m_entries.size()); }
    bool isValid(std::uint32_t id) const { return id >= 1 && id <= m_entries.size(); }
    QString family(std::uint32_t id) const;
    QString fileName(std::uint32_t id) const;
    int faceIndex(std::uint32_t id) const;
    bool isBold(std::uint32_t id) const;
    bool isItalic(std::uint32_t id) const;

    // fontconfig's match for "sans-serif", or its bold face; 0 when no font is installed.
    std::uint32_t defaultFont(bool bold);
    // The face of id's family with the given weight and slant as fontconfig matches it; id itself when the
    // family has no such face.
    std::uint32_t styledFont(std::uint32_t id, bool bold, bool italic);
    // A face that has the character, for text the chosen face lacks; 0 when no installed face has it.
    std::uint32_t fallbackFor(char32_t ch);

    // Opened on first use and kept; nullptr when the file cannot be opened or is no SFNT font.
    FT_Face face(std::uint32_t id);
    // A HarfBuzz font at a scale of one unit per font unit; nullptr like face().
    hb_font_t* shapingFont(std::uint32_t id);
    FaceMetrics metrics(std::uint32_t id);
    bool hasCharacter(std::uint32_t id, char32_t ch);
    const Outline& outline(std::uint32_t id, std::uint32_t glyph);

    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;
    ~FontRegistry();

private:
    FontRegistry();
    std::uint32_t idOf(const QString& file, int index) const;
    std::uint32_t match(const char* family, bool bold, bool italic);

    struct Entry {
        QString file;
        int index = 0;
        QString family;
        int weight = 0;
        int slant = 0;
        FT_Face face = nullptr;
        hb_font_t* hbFont = nullptr;
        bool openFailed = false;
        FaceMetrics metrics;
        QHash<std::uint32_t, Outline> outlines;
    };
    FT_Library m_library = nullptr;
    std::vector<Entry> m_entries;
    QHash<QString, std::uint32_t> m_byFile; // "file|index" -> id
    QHash<char32_t, std::uint32_t> m_fallbacks;
    QHash<int, std::uint32_t> m_defaults; // bold -> id
    QHash<quint64, std::uint32_t> m_styled;
};
