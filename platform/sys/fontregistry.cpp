#include "platform/sys/fontregistry.h"

#include <QDebug>

#include <algorithm>

#include <fontconfig/fontconfig.h>
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>

namespace {

QString keyOf(const QString& file, int index)
{
    return file + u'|' + QString::number(index);
}

QString patternString(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

int patternInt(FcPattern* pattern, const char* object, int fallback)
{
    int value = fallback;
    FcPatternGetInteger(pattern, object, 0, &value);
    return value;
}

// FreeType hands outline points in font units as 26.6 numbers only when scaled; unscaled loads give plain
// font units, which the walkers below pass on as they are.
struct OutlineSink {
    std::vector<FontRegistry::OutlineElement>* elements;
    QPainterPath* path;
    bool open = false;
};

void closeContour(OutlineSink* sink)
{
    if (!sink->open)
        return;
    sink->elements->push_back({FontRegistry::OutlineElement::Close});
    sink->path->closeSubpath();
    sink->open = false;
}

int moveTo(const FT_Vector* to, void* user)
{
    auto* sink = static_cast<OutlineSink*>(user);
    closeContour(sink);
    sink->elements->push_back({FontRegistry::OutlineElement::Move, float(to->x), float(to->y)});
    sink->path->moveTo(to->x, to->y);
    sink->open = true;
    return 0;
}

int lineTo(const FT_Vector* to, void* user)
{
    auto* sink = static_cast<OutlineSink*>(user);
    sink->elements->push_back({FontRegistry::OutlineElement::Line, float(to->x), float(to->y)});
    sink->path->lineTo(to->x, to->y);
    return 0;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto* sink = static_cast<OutlineSink*>(user);
    sink->elements->push_back({FontRegistry::OutlineElement::Quadratic, float(control->x), float(control->y),
                               float(to->x), float(to->y)});
    sink->path->quadTo(control->x, control->y, to->x, to->y);
    return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* sink = static_cast<OutlineSink*>(user);
    sink->elements->push_back({FontRegistry::OutlineElement::Cubic, float(c1->x), float(c1->y), float(c2->x),
                               float(c2->y), float(to->x), float(to->y)});
    sink->path->cubicTo(c1->x, c1->y, c2->x, c2->y, to->x, to->y);
    return 0;
}

} // namespace

FontRegistry& FontRegistry::instance()
{
    static FontRegistry registry;
    return registry;
}

FontRegistry::FontRegistry()
{
    if (FT_Init_FreeType(&m_library) != 0) {
        qWarning() << "FreeType could not be started; no fonts for the text functions";
        m_library = nullptr;
        return;
    }
    if (!FcInit()) {
        qWarning() << "fontconfig could not be started; no fonts for the text functions";
        return;
    }
    FcPattern* pattern = FcPatternBuild(nullptr, FC_SCALABLE, FcTypeBool, FcTrue, nullptr);
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_FONTFORMAT, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            // TrueType and CFF-in-OpenType files carry the SFNT tables (names, cmap) the text functions read;
            // Type 1 and bitmap faces do not.
            const QString format = patternString(font, FC_FONTFORMAT);
            if (format != u"TrueType" && format != u"CFF")
                continue;
            Entry entry;
            entry.file = patternString(font, FC_FILE);
            entry.index = patternInt(font, FC_INDEX, 0);
            entry.family = patternString(font, FC_FAMILY);
            entry.weight = patternInt(font, FC_WEIGHT, FC_WEIGHT_REGULAR);
            entry.slant = patternInt(font, FC_SLANT, FC_SLANT_ROMAN);
            if (!entry.file.isEmpty())
                m_entries.push_back(std::move(entry));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        return a.file != b.file ? a.file < b.file : a.index < b.index;
    });
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_byFile.insert(keyOf(m_entries[i].file, m_entries[i].index), std::uint32_t(i + 1));
}

FontRegistry::~FontRegistry()
{
    for (Entry& entry : m_entries) {
        if (entry.hbFont)
            hb_font_destroy(entry.hbFont);
        if (entry.face)
            FT_Done_Face(entry.face);
    }
    if (m_library)
        FT_Done_FreeType(m_library);
}

QString FontRegistry::family(std::uint32_t id) const
{
    return isValid(id) ? m_entries[id - 1].family : QString();
}
QString FontRegistry::fileName(std::uint32_t id) const
{
    return isValid(id) ? m_entries[id - 1].file : QString();
}
int FontRegistry::faceIndex(std::uint32_t id) const
{
    return isValid(id) ? m_entries[id - 1].index : 0;
}
bool FontRegistry::isBold(std::uint32_t id) const
{
    return isValid(id) && m_entries[id - 1].weight >= FC_WEIGHT_DEMIBOLD;
}
bool FontRegistry::isItalic(std::uint32_t id) const
{
    return isValid(id) && m_entries[id - 1].slant != FC_SLANT_ROMAN;
}

std::uint32_t FontRegistry::idOf(const QString& file, int index) const
{
    return m_byFile.value(keyOf(file, index), 0);
}

std::uint32_t FontRegistry::match(const char* family, bool bold, bool italic)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    std::uint32_t id = 0;
    FcResult result = FcResultNoMatch;
    if (FcPattern* found = FcFontMatch(nullptr, pattern, &result)) {
        id = idOf(patternString(found, FC_FILE), patternInt(found, FC_INDEX, 0));
        FcPatternDestroy(found);
    }
    FcPatternDestroy(pattern);
    return id;
}

std::uint32_t FontRegistry::defaultFont(bool bold)
{
    auto it = m_defaults.constFind(bold);
    if (it != m_defaults.constEnd())
        return *it;
    std::uint32_t id = match("sans-serif", bold, false);
    if (id == 0 && !m_entries.empty())
        id = 1; // fontconfig chose a face outside the registry: any face beats no text
    m_defaults.insert(bold, id);
    return id;
}

std::uint32_t FontRegistry::styledFont(std::uint32_t id, bool bold, bool italic)
{
    if (!isValid(id))
        return id;
    if (isBold(id) == bold && isItalic(id) == italic)
        return id;
    const quint64 key = (quint64(id) << 2) | (bold ? 1 : 0) | (italic ? 2 : 0);
    auto it = m_styled.constFind(key);
    if (it != m_styled.constEnd())
        return *it;
    const QByteArray familyName = m_entries[id - 1].family.toUtf8();
    std::uint32_t styled = match(familyName.constData(), bold, italic);
    if (styled == 0 || m_entries[styled - 1].family != m_entries[id - 1].family)
        styled = id;
    m_styled.insert(key, styled);
    return styled;
}

std::uint32_t FontRegistry::fallbackFor(char32_t ch)
{
    auto it = m_fallbacks.constFind(ch);
    if (it != m_fallbacks.constEnd())
        return *it;
    std::uint32_t id = 0;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* charset = FcCharSetCreate();
    FcCharSetAddChar(charset, ch);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result)) {
        for (int i = 0; i < sorted->nfont && id == 0; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcCharSet* fontChars = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &fontChars) != FcResultMatch ||
                !FcCharSetHasChar(fontChars, ch))
                continue;
            const std::uint32_t candidate = idOf(patternString(font, FC_FILE), patternInt(font, FC_INDEX, 0));
            if (candidate && hasCharacter(candidate, ch))
                id = candidate;
        }
        FcFontSetDestroy(sorted);
    }
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    m_fallbacks.insert(ch, id);
    return id;
}

FT_Face FontRegistry::face(std::uint32_t id)
{
    if (!isValid(id) || !m_library)
        return nullptr;
    Entry& entry = m_entries[id - 1];
    if (entry.face || entry.openFailed)
        return entry.face;
    FT_Face face = nullptr;
    const QByteArray path = entry.file.toLocal8Bit();
    if (FT_New_Face(m_library, path.constData(), entry.index, &face) != 0 || !FT_IS_SFNT(face) ||
        !FT_IS_SCALABLE(face)) {
        if (face)
            FT_Done_Face(face);
        qWarning() << "Font face cannot be used for text:" << entry.file << entry.index;
        entry.openFailed = true;
        return nullptr;
    }
    entry.face = face;
    entry.metrics.unitsPerEm = face->units_per_EM ? face->units_per_EM : 1000;
    entry.metrics.ascender = face->ascender;
    entry.metrics.descender = face->descender;
    entry.metrics.underlinePosition = face->underline_position;
    entry.metrics.underlineThickness = face->underline_thickness;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF) {
        // The typographic values are what the font's maker meant for line spacing; hhea may be padded.
        if (os2->sTypoAscender > 0) {
            entry.metrics.ascender = os2->sTypoAscender;
            entry.metrics.descender = os2->sTypoDescender;
        }
    }
    if (entry.metrics.underlineThickness <= 0)
        entry.metrics.underlineThickness = std::max(1, entry.metrics.unitsPerEm / 20);
    hb_face_t* hbFace = hb_ft_face_create_referenced(face);
    entry.hbFont = hb_font_create(hbFace);
    hb_face_destroy(hbFace);
    hb_font_set_scale(entry.hbFont, entry.metrics.unitsPerEm, entry.metrics.unitsPerEm);
    return face;
}

hb_font_t* FontRegistry::shapingFont(std::uint32_t id)
{
    return face(id) ? m_entries[id - 1].hbFont : nullptr;
}

FontRegistry::FaceMetrics FontRegistry::metrics(std::uint32_t id)
{
    return face(id) ? m_entries[id - 1].metrics : FaceMetrics{};
}

bool FontRegistry::hasCharacter(std::uint32_t id, char32_t ch)
{
    FT_Face f = face(id);
    return f && FT_Get_Char_Index(f, ch) != 0;
}

const FontRegistry::Outline& FontRegistry::outline(std::uint32_t id, std::uint32_t glyph)
{
    static const Outline none;
    FT_Face f = face(id);
    if (!f)
        return none;
    Entry& entry = m_entries[id - 1];
    auto it = entry.outlines.find(glyph);
    if (it != entry.outlines.end())
        return *it;
    Outline result;
    if (glyph < FT_UInt(f->num_glyphs) &&
        FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline_Funcs funcs{};
        funcs.move_to = moveTo;
        funcs.line_to = lineTo;
        funcs.conic_to = conicTo;
        funcs.cubic_to = cubicTo;
        OutlineSink sink{&result.elements, &result.path};
        result.path.setFillRule(Qt::WindingFill);
        if (FT_Outline_Decompose(&f->glyph->outline, &funcs, &sink) == 0) {
            closeContour(&sink);
            result.bounds = result.path.boundingRect();
            result.valid = true;
        } else {
            result.elements.clear();
            result.path = QPainterPath();
        }
    }
    return *entry.outlines.insert(glyph, std::move(result));
}
