/*
 * Keeps one process-wide table of font faces under 1-based ids, filled from fontconfig's installed
 * list and from files or byte blocks activated at run time. Entries are appended and later marked
 * inactive rather than erased, so an id stays bound to its face. FreeType and HarfBuzz objects are
 * made on the first face() call for an id; metrics, shaping fonts, character tests and outlines
 * all go through it. Changes to the set after start end in changed(), which raises the generation,
 * empties the caches of matching results and notifies subscribers.
 */
#include "platform/sys/fontregistry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fontconfig/fontconfig.h>
// after fontconfig.h, which it relies on
#include <fontconfig/fcfreetype.h>
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>

namespace {

QString keyOf(const QString& file, int index)
{
    return file + u'|' + QString::number(index);
}

// Takes the first value where the pattern lists several, such as family names in different
// languages. The bytes belong to the pattern; the QString is a copy, so callers may destroy the
// pattern afterwards.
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
    // The result code can be ignored: without a usable value fontconfig leaves the variable alone
    // and the fallback stands.
    FcPatternGetInteger(pattern, object, 0, &value);
    return value;
}

// FreeType hands outline points in font units as 26.6 numbers only when scaled; unscaled loads give plain
// font units, which the walkers below pass on as they are.
struct OutlineSink {
    std::vector<FontRegistry::OutlineElement>* elements;
    QPainterPath* path;
    // True from a Move until its Close. FreeType does not report the end of a contour, so this
    // flag records that a Close is still owed.
    bool open = false;
};

// Does nothing when no contour is open, so the first moveTo of a glyph, or a glyph without
// contours, produces no stray Close.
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
    // The start of a contour is the only sign that the one before has ended. The last contour has
    // no successor and is closed by outline().
    closeContour(sink);
    sink->elements->push_back({FontRegistry::OutlineElement::Move, float(to->x), float(to->y)});
    sink->path->moveTo(to->x, to->y);
    sink->open = true;
    // Zero tells FT_Outline_Decompose to go on; any other value from a walker would end the
    // decomposition with an error.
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

// Unlike instance(), this first checks whether fontconfig has a new configuration, which can add
// faces, turn others inactive and notify subscribers.
FontRegistry& FontRegistry::upToDate()
{
    FontRegistry& registry = instance();
    registry.bringUpToDate();
    return registry;
}

FontRegistry::FontRegistry()
{
    if (FT_Init_FreeType(&m_library) != 0) {
        qWarning() << "FreeType could not be started; no fonts for the text functions";
        // A null library is the mark that face() and both activation functions test before they do
        // anything with FreeType.
        m_library = nullptr;
        return;
    }
    if (!FcInit()) {
        qWarning() << "fontconfig could not be started; no fonts for the text functions";
        return;
    }
    readInstalled(true);
}

// Copies what it needs out of the pattern, which the caller still owns. Missing style values count
// as regular, roman and normal width. Container and generation are left to the callers.
FontRegistry::Entry FontRegistry::entryFromPattern(void* p) const
{
    auto* font = static_cast<FcPattern*>(p);
    Entry entry;
    entry.file = patternString(font, FC_FILE);
    entry.index = patternInt(font, FC_INDEX, 0);
    entry.family = patternString(font, FC_FAMILY);
    entry.fullName = patternString(font, FC_FULLNAME);
    // Keeps a face without a full name reachable through findByFullName.
    if (entry.fullName.isEmpty())
        entry.fullName = entry.family;
    entry.postscriptName = patternString(font, FC_POSTSCRIPT_NAME);
    entry.weight = patternInt(font, FC_WEIGHT, FC_WEIGHT_REGULAR);
    entry.slant = patternInt(font, FC_SLANT, FC_SLANT_ROMAN);
    entry.width = patternInt(font, FC_WIDTH, FC_WIDTH_NORMAL);
    return entry;
}

namespace {
// TrueType and CFF-in-OpenType files carry the SFNT tables (names, cmap) the text functions read; Type 1 and
// bitmap faces do not.
bool carriesNameTable(FcPattern* font)
{
    const QString format = patternString(font, FC_FONTFORMAT);
    // Starts as false so that a pattern that does not state the property is refused.
    FcBool scalable = FcFalse;
    FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
    return scalable && (format == u"TrueType" || format == u"CFF");
}
// A face whose tables all lie inside its bytes, by its own table directory. FreeType shortens a table that
// runs past the end of a file cut short and fontconfig still reads the names, but drawing would fail later.
bool tablesInside(const QByteArray& bytes, int faceIndex)
{
    const auto size = quint64(bytes.size());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    // Big-endian reads that give 0 instead of touching bytes past the end: 00 0C reads as 12. The
    // checks below count on that 0 to refuse truncated headers.
    const auto u16 = [&](quint64 at) { return at + 2 <= size ? quint32((b[at] << 8) | b[at + 1]) : 0u; };
    const auto u32 = [&](quint64 at) { return at + 4 <= size ? (quint32(u16(at)) << 16) | u16(at + 2) : 0u; };
    quint64 directory = 0;
    // A collection starts with "ttcf", has its face count at byte 8 and one 32-bit directory
    // offset per face from byte 12, so the offset for face 2 is at 12 + 4 * 2 = 20. Other files
    // have their single directory at 0.
    if (size >= 12 && std::memcmp(b, "ttcf", 4) == 0) {
        if (faceIndex < 0 || quint32(faceIndex) >= u32(8))
            return false;
        directory = u32(12 + 4 * quint64(faceIndex));
    }
    // The directory is a 12-byte header with the table count at byte 4, then 16 bytes per table:
    // 10 tables need 12 + 160 = 172 bytes. A count of 0 is also what a directory offset beyond the
    // file yields.
    const quint32 tables = u16(directory + 4);
    if (tables == 0 || directory + 12 + 16 * quint64(tables) > size)
        return false;
    for (quint32 i = 0; i < tables; ++i) {
        const quint64 record = directory + 12 + 16 * quint64(i);
        // Offset and length are added in 64 bits; in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10
        // and pass as inside.
        if (quint64(u32(record + 8)) + u32(record + 12) > size)
            return false;
    }
    return true;
}
} // namespace

std::uint32_t FontRegistry::add(Entry&& entry)
{
    // The id is the future position plus one, which leaves 0 for none and makes m_entries[id - 1]
    // the lookup used throughout. It holds only while entries are appended and not erased or
    // reordered.
    const std::uint32_t id = std::uint32_t(m_entries.size() + 1);
    QString key = entry.family;
    auto it = m_familyByName.constFind(key);
    std::uint32_t familyRef = 0;
    if (it != m_familyByName.constEnd()) {
        familyRef = *it;
    } else if (m_families.size() < 65535) {
        // Family references travel as 16-bit numbers through the older interfaces.
        m_families.push_back(Family{key, entry.generation, {}});
        // Read after the append, so it is the 1-based reference: 1 for the first family, 65535 for
        // the last. Later new names keep reference 0; their faces are still usable by id but
        // belong to no family.
        familyRef = std::uint32_t(m_families.size());
        m_familyByName.insert(key, familyRef);
    }
    if (familyRef)
        m_families[familyRef - 1].faces.push_back(id);
    entry.familyRef = familyRef;
    // The first entry for a file and index keeps the key, so idOf goes on giving the same id if
    // that file is added again. Memory faces have no file and would share keys, so they stay out
    // of the map.
    if (!m_byFile.contains(keyOf(entry.file, entry.index)) && !entry.memory)
        m_byFile.insert(keyOf(entry.file, entry.index), id);
    // The move comes last because the family and key steps above still read the entry.
    m_entries.push_back(std::move(entry));
    m_activeDirty = true;
    return id;
}

// Installed faces: at start sorted by file and face index so that ids follow that order; on a later reading
// new faces are appended and installed faces that are gone are no longer present.
void FontRegistry::readInstalled(bool initial)
{
    // Kept to be compared with the current configuration in bringUpToDate(), which takes a
    // different pointer as the sign to read again.
    m_config = FcConfigGetCurrent();
    FcPattern* pattern = FcPatternBuild(nullptr, FC_SCALABLE, FcTypeBool, FcTrue, nullptr);
    // FcFontList fills in just the properties named here. carriesNameTable needs the format and
    // scalable ones; without them it would refuse every face.
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_SLANT,
                         FC_WIDTH, FC_FONTFORMAT, FC_SCALABLE, nullptr);
    std::vector<Entry> found;
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            if (!carriesNameTable(set->fonts[i]))
                continue;
            Entry entry = entryFromPattern(set->fonts[i]);
            if (!entry.file.isEmpty())
                found.push_back(std::move(entry));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        return a.file != b.file ? a.file < b.file : a.index < b.index;
    });
    if (initial) {
        for (Entry& entry : found)
            add(std::move(entry));
        return;
    }
    QHash<QString, bool> present;
    for (Entry& entry : found) {
        const QString key = keyOf(entry.file, entry.index);
        present.insert(key, true);
        const std::uint32_t known = idOf(entry.file, entry.index);
        // An installed face seen before keeps its id and becomes active again, even if an earlier
        // reading had found it gone.
        if (known && m_entries[known - 1].installed) {
            m_entries[known - 1].active = true;
            continue;
        }
        entry.generation = m_generation;
        add(std::move(entry));
    }
    for (Entry& entry : m_entries) {
        // Looks at installed faces only; activated files and memory blocks live and end with their
        // container. The entry stays in place, so the ids after it do not shift.
        if (entry.installed && !present.contains(keyOf(entry.file, entry.index)))
            entry.active = false;
    }
    m_activeDirty = true;
}

FontRegistry::~FontRegistry()
{
    // The HarfBuzz font holds a reference to the FreeType face and goes first; the library goes
    // last because the faces belong to it. The bytes behind memory faces outlast this loop, as the
    // entries are destroyed after the body.
    for (Entry& entry : m_entries) {
        if (entry.hbFont)
            hb_font_destroy(entry.hbFont);
        if (entry.face)
            FT_Done_Face(entry.face);
    }
    if (m_library)
        FT_Done_FreeType(m_library);
}

// This and the getters below give an empty or neutral value for an id that isValid refuses, so
// callers need no check of their own.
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
    // Demi-bold (180) and heavier count as bold, medium (100) does not. styledFont relies on this
    // to decide whether weight must be added.
    return isValid(id) && m_entries[id - 1].weight >= FC_WEIGHT_DEMIBOLD;
}
bool FontRegistry::isItalic(std::uint32_t id) const
{
    // Oblique counts as italic here, so a family with only an oblique face can still satisfy an
    // italic request.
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
    // The user's rules and aliases, then the defaults, must be applied before FcFontMatch; a
    // generic name such as "sans-serif" is resolved by those rules.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    std::uint32_t id = 0;
    FcResult result = FcResultNoMatch;
    if (FcPattern* found = FcFontMatch(nullptr, pattern, &result)) {
        // Stays 0 when the best face is not in the registry, for instance a Type 1 face that
        // carriesNameTable kept out.
        id = idOf(patternString(found, FC_FILE), patternInt(found, FC_INDEX, 0));
        FcPatternDestroy(found);
    }
    FcPatternDestroy(pattern);
    return id;
}

std::uint32_t FontRegistry::defaultFont(bool bold)
{
    // One answer per weight is kept until changed() clears it, including 0 when there is no face
    // at all.
    auto it = m_defaults.constFind(bold);
    if (it != m_defaults.constEnd())
        return *it;
    std::uint32_t id = match("sans-serif", bold, false);
    if (id == 0 && !m_entries.empty())
        id = 1; // fontconfig chose a face outside the registry: any face beats no text
    m_defaults.insert(bold, id);
    return id;
}

// Only adds style: a bold face asked for with bold false comes back as it is.
std::uint32_t FontRegistry::styledFont(std::uint32_t id, bool bold, bool italic)
{
    if (!isValid(id))
        return id;
    const bool addBold = bold && !isBold(id);
    const bool addItalic = italic && !isItalic(id);
    if (!addBold && !addItalic)
        return id;
    // The two low bits hold the style: id 5 gives 21 with bold, 22 with italic and 23 with both.
    const quint64 key = (quint64(id) << 2) | (bold ? 1 : 0) | (italic ? 2 : 0);
    auto it = m_styled.constFind(key);
    if (it != m_styled.constEnd())
        return *it;
    const Entry& entry = m_entries[id - 1];
    // The property that needs no change keeps the face's own value, so italic for a light face
    // looks for a light italic, not a regular one.
    std::uint32_t styled = nearestFace(entry.familyRef, addBold ? FC_WEIGHT_BOLD : entry.weight,
                                       addItalic ? FC_SLANT_ITALIC : entry.slant, entry.width);
    // A family without the style keeps the face asked for; drawing then shows it as it is.
    if (styled == 0 || (addBold && !isBold(styled)) || (addItalic && !isItalic(styled)))
        styled = id;
    // Failures are stored too, as the id itself, so a family lacking the style is searched once
    // until the next change.
    m_styled.insert(key, styled);
    return styled;
}

std::uint32_t FontRegistry::nearestFace(std::uint32_t family, int weight, int slant, int width)
{
    if (family < 1 || family > m_families.size())
        return 0;
    std::uint32_t best = 0;
    std::array<int, 3> bestDistance{};
    for (std::uint32_t id : m_families[family - 1].faces) {
        const Entry& entry = m_entries[id - 1];
        if (!entry.active)
            continue;
        // The array compares slant first, then weight, then width. Asked for bold italic (200,
        // 100), a regular italic scores {0, 120, 0} and beats an upright bold with {100, 0, 0}.
        const std::array<int, 3> distance{std::abs(entry.slant - slant), std::abs(entry.weight - weight),
                                          std::abs(entry.width - width)};
        // On equal distance the lower id wins, so the choice does not depend on the order of the
        // face list.
        if (best == 0 || distance < bestDistance || (distance == bestDistance && id < best)) {
            best = id;
            bestDistance = distance;
        }
    }
    return best;
}

// Finds a registered face that has the character. The answer is cached until changed(), also when
// it is 0, because sorting the whole font list for each missing character would be slow.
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
    // The list comes back ordered by closeness to the pattern, so the first face that passes the
    // tests below is the best usable one.
    if (FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result)) {
        for (int i = 0; i < sorted->nfont && id == 0; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcCharSet* fontChars = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &fontChars) != FcResultMatch ||
                !FcCharSetHasChar(fontChars, ch))
                continue;
            const std::uint32_t candidate = idOf(patternString(font, FC_FILE), patternInt(font, FC_INDEX, 0));
            // fontconfig's character set is tested first since it needs no open face. hasCharacter
            // then opens the face, which also rules out one that FreeType cannot use.
            if (candidate && hasCharacter(candidate, ch))
                id = candidate;
        }
        FcFontSetDestroy(sorted);
    }
    // The pattern holds its own reference to the character set, so both have to be released.
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    m_fallbacks.insert(ch, id);
    return id;
}

// Opens a face on first use and fills in its metrics and HarfBuzz font at the same time. The
// registry owns the result; callers must not close it.
FT_Face FontRegistry::face(std::uint32_t id)
{
    if (!isValid(id) || !m_library)
        return nullptr;
    Entry& entry = m_entries[id - 1];
    // A failed open is remembered as well, so a broken file is tried and warned about once instead
    // of on every call.
    if (entry.face || entry.openFailed)
        return entry.face;
    FT_Face face = nullptr;
    const QByteArray path = entry.file.toLocal8Bit();
    const FT_Error error =
        entry.memory
            ? FT_New_Memory_Face(m_library, reinterpret_cast<const FT_Byte*>(entry.memory->constData()),
                                 FT_Long(entry.memory->size()), entry.index, &face)
            : FT_New_Face(m_library, path.constData(), entry.index, &face);
    // The error test must come first: after a failed open the face is null and the macros would
    // read through it.
    if (error != 0 || !FT_IS_SFNT(face) || !FT_IS_SCALABLE(face)) {
        if (face)
            FT_Done_Face(face);
        qWarning() << "Font face cannot be used for text:" << entry.file << entry.index;
        entry.openFailed = true;
        return nullptr;
    }
    entry.face = face;
    if (const char* postscript = FT_Get_Postscript_Name(face)) {
        entry.postscriptName = QString::fromLatin1(postscript);
        entry.postscriptFromFace = true;
    }
    // Metrics stay in font units. The 1000 stands in for a face that states no em size, so that
    // nothing scales by zero.
    entry.metrics.unitsPerEm = face->units_per_EM ? face->units_per_EM : 1000;
    entry.metrics.ascender = face->ascender;
    entry.metrics.descender = face->descender;
    entry.metrics.underlinePosition = face->underline_position;
    entry.metrics.underlineThickness = face->underline_thickness;
    // FreeType marks a missing OS/2 table with version 0xFFFF.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF) {
        // The typographic values are what the font's maker meant for line spacing; hhea may be padded.
        if (os2->sTypoAscender > 0) {
            // Both values are replaced together so that ascent and descent come from one table.
            // With a typographic ascender of 0 or below, FreeType's pair stays.
            entry.metrics.ascender = os2->sTypoAscender;
            entry.metrics.descender = os2->sTypoDescender;
        }
    }
    // A missing or negative thickness becomes a twentieth of the em, 50 for 1000 units and 102 for
    // 2048, but at least 1 so the line stays visible.
    if (entry.metrics.underlineThickness <= 0)
        entry.metrics.underlineThickness = std::max(1, entry.metrics.unitsPerEm / 20);
    hb_face_t* hbFace = hb_ft_face_create_referenced(face);
    entry.hbFont = hb_font_create(hbFace);
    // Drops the local reference only; the font made above keeps the HarfBuzz face, which in turn
    // keeps the FreeType face.
    hb_face_destroy(hbFace);
    // With the em size as scale, HarfBuzz reports advances and offsets in font units, the same
    // units as the metrics and outlines.
    hb_font_set_scale(entry.hbFont, entry.metrics.unitsPerEm, entry.metrics.unitsPerEm);
    return face;
}

hb_font_t* FontRegistry::shapingFont(std::uint32_t id)
{
    // face() must run before hbFont is read, because it is what creates it.
    return face(id) ? m_entries[id - 1].hbFont : nullptr;
}

FontRegistry::FaceMetrics FontRegistry::metrics(std::uint32_t id)
{
    return face(id) ? m_entries[id - 1].metrics : FaceMetrics{};
}

bool FontRegistry::hasCharacter(std::uint32_t id, char32_t ch)
{
    FT_Face f = face(id);
    // Glyph 0 is the missing-glyph shape, so index 0 means the face lacks the character.
    return f && FT_Get_Char_Index(f, ch) != 0;
}

// Returns a reference into the entry's cache. A glyph that cannot be loaded is cached as well,
// with valid left unset, so it is not loaded again.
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
    // Unscaled loading gives points in font units and needs no size set on the face. The format
    // test keeps anything but an outline from reaching the decomposition.
    if (glyph < FT_UInt(f->num_glyphs) &&
        FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Zeroed so that shift and delta are 0 and the points arrive unchanged.
        FT_Outline_Funcs funcs{};
        funcs.move_to = moveTo;
        funcs.line_to = lineTo;
        funcs.conic_to = conicTo;
        funcs.cubic_to = cubicTo;
        OutlineSink sink{&result.elements, &result.path};
        // Fonts fill by winding number; with the odd-even rule, overlapping contours of one glyph
        // would show holes.
        result.path.setFillRule(Qt::WindingFill);
        if (FT_Outline_Decompose(&f->glyph->outline, &funcs, &sink) == 0) {
            closeContour(&sink);
            result.bounds = result.path.boundingRect();
            // Also reached by a glyph without contours, such as a space: valid, with nothing to
            // draw.
            result.valid = true;
        } else {
            // Removes what the walkers had already collected, so that an invalid outline does not
            // hold half a glyph.
            result.elements.clear();
            result.path = QPainterPath();
        }
    }
    return *entry.outlines.insert(glyph, std::move(result));
}

// The set of faces and its changes.

const std::vector<std::uint32_t>& FontRegistry::activeFonts()
{
    // Rebuilt on demand after a change, in ascending id order. The reference is to the member
    // itself, so its contents change with the next rebuild; copy the list to keep it across
    // changes.
    if (m_activeDirty) {
        m_active.clear();
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].active)
                m_active.push_back(std::uint32_t(i + 1));
        }
        m_activeDirty = false;
    }
    return m_active;
}

QString FontRegistry::fullName(std::uint32_t id) const
{
    return isValid(id) ? m_entries[id - 1].fullName : QString();
}

QString FontRegistry::postscriptName(std::uint32_t id)
{
    if (!isValid(id))
        return {};
    face(id); // FreeType's name replaces fontconfig's once the face is open
    return m_entries[id - 1].postscriptName;
}

std::uint32_t FontRegistry::generationOf(std::uint32_t id) const
{
    return isValid(id) ? m_entries[id - 1].generation : 0;
}

// A family stays in the table, with its reference, after its last face became inactive; this is
// how such a family is told from a present one.
bool FontRegistry::isActiveFamily(std::uint32_t family)
{
    if (family < 1 || family > m_families.size())
        return false;
    for (std::uint32_t id : m_families[family - 1].faces) {
        if (m_entries[id - 1].active)
            return true;
    }
    return false;
}

QString FontRegistry::familyName(std::uint32_t family) const
{
    return family >= 1 && family <= m_families.size() ? m_families[family - 1].name : QString();
}

std::uint32_t FontRegistry::familyGeneration(std::uint32_t family) const
{
    return family >= 1 && family <= m_families.size() ? m_families[family - 1].generation : 0;
}

std::vector<std::uint32_t> FontRegistry::familyFaces(std::uint32_t family)
{
    std::vector<std::uint32_t> faces;
    if (family < 1 || family > m_families.size())
        return faces;
    for (std::uint32_t id : m_families[family - 1].faces) {
        if (m_entries[id - 1].active)
            faces.push_back(id);
    }
    return faces;
}

std::vector<std::uint32_t> FontRegistry::activeFamilies()
{
    std::vector<std::uint32_t> families;
    // References are visited in ascending order, so families come out in the order in which they
    // were first added.
    for (std::uint32_t family = 1; family <= m_families.size(); ++family) {
        if (isActiveFamily(family))
            families.push_back(family);
    }
    return families;
}

std::uint32_t FontRegistry::findByFullName(const QString& name)
{
    // Names are compared exactly; if several present faces share one, the lowest id is returned.
    for (std::uint32_t id : activeFonts()) {
        if (m_entries[id - 1].fullName == name)
            return id;
    }
    return 0;
}

std::uint32_t FontRegistry::findByPostscriptName(const QString& name)
{
    for (std::uint32_t id : activeFonts()) {
        // Compares the names stored so far without opening any face: fontconfig's name for an
        // unopened face, FreeType's for an opened one.
        if (m_entries[id - 1].postscriptName == name)
            return id;
    }
    return 0;
}

std::uint32_t FontRegistry::findFamily(const QString& name)
{
    // An unknown name gives 0, which isActiveFamily refuses, so unknown and no longer present
    // families both end as 0.
    const std::uint32_t family = m_familyByName.value(name, 0);
    return isActiveFamily(family) ? family : 0;
}

FontRegistry::Activation FontRegistry::activateFile(const QString& path, std::uint32_t* container)
{
    // Cleared first, so that every failing return leaves 0 in the caller's variable.
    if (container)
        *container = 0;
    const QFileInfo info(path);
    if (!m_library || !info.isFile() || !info.isReadable())
        return Activation::Unreadable;
    // The absolute path is stored because the file is opened again later, in face() and
    // reAddApplicationFiles(), when the working directory may have changed.
    const QString file = info.absoluteFilePath();
    const QByteArray local = QFile::encodeName(file);
    QFile reader(file);
    if (!reader.open(QIODevice::ReadOnly))
        return Activation::Unreadable;
    const QByteArray contents = reader.readAll();
    FcFontSet* set = FcFontSetCreate();
    int faces = 0;
    // The id ~0u asks for all faces, including the named instances of variable fonts.
    FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(local.constData()), ~0u, nullptr, &faces, set);
    std::vector<Entry> found;
    for (int i = 0; i < set->nfont; ++i) {
        if (!carriesNameTable(set->fonts[i]))
            continue;
        Entry entry = entryFromPattern(set->fonts[i]);
        entry.file = file;
        // The low 16 bits are the face number within the file, the bits above them select a named
        // instance: 0x00020001 means face 1.
        if (tablesInside(contents, entry.index & 0xFFFF))
            found.push_back(std::move(entry));
    }
    FcFontSetDestroy(set);
    if (found.empty())
        return Activation::NotAFont;
    // fontconfig's matching (styled faces, fallbacks) sees the file too, for this process only.
    FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(local.constData()));
    // Comes after fontconfig has the file: addContainer ends in changed(), and subscribers or
    // refilled caches must already see the new faces. The entries are moved out of found here.
    const std::uint32_t id = addContainer(found, file);
    if (container)
        *container = id;
    return Activation::Ok;
}

FontRegistry::Activation FontRegistry::activateMemory(const void* bytes, std::size_t length,
                                                      std::uint32_t* container)
{
    if (container)
        *container = 0;
    // FreeType takes the size as FT_Long, so a longer block could not be passed on intact.
    if (!m_library || !bytes || length == 0 || length > std::size_t(std::numeric_limits<FT_Long>::max()))
        return Activation::NotAFont;
    // FreeType reads the faces from the bytes for as long as they are used: the registry keeps its own copy.
    auto copy = std::make_shared<const QByteArray>(static_cast<const char*>(bytes), qsizetype(length));
    const auto* data = reinterpret_cast<const FT_Byte*>(copy->constData());
    FT_Face probe = nullptr;
    // Index -1 opens no usable face and serves only to read the number of faces; the probe still
    // has to be closed.
    if (FT_New_Memory_Face(m_library, data, FT_Long(length), -1, &probe) != 0)
        return Activation::NotAFont;
    const FT_Long faceCount = probe->num_faces;
    FT_Done_Face(probe);
    std::vector<Entry> found;
    for (FT_Long index = 0; index < faceCount; ++index) {
        FT_Face face = nullptr;
        // One unreadable face is skipped without giving up the others in the block.
        if (FT_New_Memory_Face(m_library, data, FT_Long(length), index, &face) != 0)
            continue;
        if (FT_IS_SFNT(face) && FT_IS_SCALABLE(face) && tablesInside(*copy, int(index))) {
            if (FcPattern* pattern = FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(""),
                                                         unsigned(index), nullptr)) {
                if (carriesNameTable(pattern)) {
                    Entry entry = entryFromPattern(pattern);
                    entry.file.clear();
                    entry.index = int(index);
                    // All faces of the block share one copy, which is freed with the last entry
                    // that holds it.
                    entry.memory = copy;
                    found.push_back(std::move(entry));
                }
                FcPatternDestroy(pattern);
            }
        }
        // This face served only for the query; face() opens its own from the shared copy when
        // needed.
        FT_Done_Face(face);
    }
    if (found.empty())
        return Activation::NotAFont;
    // fontconfig is not told of these faces, so match() and fallbackFor() cannot return them;
    // styledFont still finds them through their family. The null file name makes deactivate()
    // leave fontconfig alone.
    const std::uint32_t id = addContainer(found, QString());
    if (container)
        *container = id;
    return Activation::Ok;
}

// The faces of one activation become present under a new container id, with the next generation.
std::uint32_t FontRegistry::addContainer(std::vector<Entry>& faces, const QString& file)
{
    // Numbers count up and are not given out again, so an old container number cannot refer to a
    // later activation.
    const std::uint32_t id = m_nextContainer++;
    for (Entry& entry : faces) {
        entry.installed = false;
        entry.container = id;
        // changed() below raises the generation by one, so the faces are stamped with the value it
        // will then have: at generation 4 they get 5.
        entry.generation = m_generation + 1;
        add(std::move(entry));
    }
    // Recorded before changed(), because without an application object subscribers run inside that
    // call and may already use the container.
    m_containers.insert(id, Container{file, true});
    changed();
    return id;
}

FontRegistry::Activation FontRegistry::deactivate(std::uint32_t container)
{
    auto it = m_containers.find(container);
    if (it == m_containers.end() || !it->active)
        return Activation::UnknownContainer;
    // Must precede reAddApplicationFiles(), which would otherwise hand this file back to
    // fontconfig. The record stays, so a second call for the same container returns
    // UnknownContainer.
    it->active = false;
    for (Entry& entry : m_entries) {
        if (entry.container == container)
            entry.active = false;
    }
    if (!it->file.isEmpty()) {
        // fontconfig can only forget all application fonts at once.
        FcConfigAppFontClear(nullptr);
        reAddApplicationFiles();
    }
    changed();
    return Activation::Ok;
}

void FontRegistry::reAddApplicationFiles()
{
    for (auto it = m_containers.cbegin(); it != m_containers.cend(); ++it) {
        // Containers made from memory have no file and are passed over.
        if (it->active && !it->file.isEmpty())
            FcConfigAppFontAddFile(nullptr,
                                   reinterpret_cast<const FcChar8*>(QFile::encodeName(it->file).constData()));
    }
}

void FontRegistry::announceChange()
{
    changed();
}

bool FontRegistry::bringUpToDate()
{
    if (!m_config)
        return false;
    // fontconfig itself decides whether its files changed and a check is due. If it did not
    // reload, the pointer compared next is the same and the call ends without notifying anyone.
    FcInitBringUptoDate();
    if (FcConfigGetCurrent() == m_config)
        return false;
    // A new configuration: the installed faces are read again before the application files are handed to
    // it, so that those are not taken for installed ones.
    readInstalled(false);
    // The new configuration starts without the application files, so those still active have to be
    // added once more.
    reAddApplicationFiles();
    changed();
    return true;
}

// Forces a new reading instead of waiting for fontconfig to notice a change. Subscribers are told
// and caches cleared even when the reload fails.
void FontRegistry::rescan()
{
    if (m_config && FcInitReinitialize()) {
        readInstalled(false);
        reAddApplicationFiles();
    }
    changed();
}

void FontRegistry::changed()
{
    // The generation and the caches are settled before any subscriber runs, so a callback that
    // asks for fonts gets fresh answers.
    ++m_generation;
    m_activeDirty = true;
    m_fallbacks.clear();
    m_styled.clear();
    m_defaults.clear();
    // The ids are collected first because a subscriber called directly may subscribe or
    // unsubscribe, which would upset a loop over m_subscribers.
    std::vector<std::uint32_t> subscriptions;
    for (const auto& subscriber : m_subscribers)
        subscriptions.push_back(subscriber.first);
    for (std::uint32_t subscription : subscriptions) {
        auto deliver = [this, subscription] {
            // A subscription ended before the delivery gets nothing.
            for (const auto& subscriber : m_subscribers) {
                if (subscriber.first == subscription) {
                    // Called through a copy, since the callback may end its own subscription and
                    // thereby destroy the stored one. The return right after keeps the loop from
                    // using the changed list.
                    const Subscriber call = subscriber.second;
                    call();
                    return;
                }
            }
        };
        // With an application object the calls wait for its event loop and run in its thread after
        // the current work. Two changes in a row lead to two calls per subscriber.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, deliver, Qt::QueuedConnection);
        else
            deliver();
    }
}

std::uint32_t FontRegistry::subscribe(Subscriber subscriber)
{
    // An empty function is refused here, because calling it on delivery would throw.
    if (!subscriber)
        return 0;
    const std::uint32_t id = m_nextSubscription++;
    m_subscribers.emplace_back(id, std::move(subscriber));
    return id;
}

// Deliveries still queued for the subscription find no entry and do nothing. False means the
// number is unknown or was already ended.
bool FontRegistry::unsubscribe(std::uint32_t subscription)
{
    auto it = std::find_if(m_subscribers.begin(), m_subscribers.end(),
                           [subscription](const auto& s) { return s.first == subscription; });
    if (it == m_subscribers.end())
        return false;
    m_subscribers.erase(it);
    return true;
}
