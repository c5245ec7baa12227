// The font service over the font registry: look-ups, names, metrics, activation, iteration and change
// notifications. See atsfont.h.
#include "platform/sys/atsfont.h"
#include "platform/sys/fontregistry.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <iconv.h>
#include <unordered_map>
#include <vector>

#include FT_TRUETYPE_TABLES_H

namespace {

// The registry after its look for font changes; code here that must not start that look uses
// FontRegistry::instance() instead.
FontRegistry& fonts()
{
    return FontRegistry::upToDate();
}

// The context is checked and then dropped: no caller passes it on to the registry, so all three
// values act alike.
bool contextKnown(ATSFontContext context)
{
    return context == kATSFontContextUnspecified || context == kATSFontContextGlobal ||
           context == kATSFontContextLocal;
}

// Serves activation and deactivation alike. The two cases that break share the status after the
// switch.
OSStatus activationStatus(FontRegistry::Activation result)
{
    switch (result) {
    case FontRegistry::Activation::Ok:
        return kATSNoErr;
    case FontRegistry::Activation::Unreadable:
        return kATSFileNotFoundErr;
    case FontRegistry::Activation::NotAFont:
    case FontRegistry::Activation::UnknownContainer:
        break;
    }
    return kATSInvalidFontContainerAccess;
}

// The family name in MacRoman as a length byte and at most 255 bytes; characters MacRoman lacks become '?'.
std::vector<unsigned char> quickDrawName(const QString& name)
{
    // Byte 0 is the length and is filled in last. If no converter can be opened, this single 0 is
    // the result, an empty name.
    std::vector<unsigned char> out(1, 0);
    iconv_t converter = iconv_open("MACINTOSH", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return out;
    // The size includes the length byte, so the limit of 256 entries leaves 255 bytes for the
    // name.
    for (const QChar* c = name.constBegin(); c != name.constEnd() && out.size() < 256; ++c) {
        // A surrogate pair is converted as one character, so a character outside the basic plane
        // costs one '?' and not two.
        const std::size_t units = c->isHighSurrogate() && c + 1 != name.constEnd() ? 2 : 1;
        QByteArray utf8 = QString(c, qsizetype(units)).toUtf8();
        // The loop's own ++c adds the last unit: for a pair, c moves by 1 here and by 1 there.
        c += units - 1;
        char* in = utf8.data();
        std::size_t inLeft = std::size_t(utf8.size());
        char converted[8];
        char* outPointer = converted;
        std::size_t outLeft = sizeof converted;
        if (iconv(converter, &in, &inLeft, &outPointer, &outLeft) == std::size_t(-1) || inLeft != 0) {
            // Puts the converter back into its initial state, so that a failed character does not
            // affect the next one.
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
            out.push_back('?');
            continue;
        }
        for (char* b = converted; b != outPointer && out.size() < 256; ++b)
            out.push_back(static_cast<unsigned char>(*b));
    }
    iconv_close(converter);
    // "Arial" fills 6 entries, so its length byte is 5.
    out[0] = static_cast<unsigned char>(out.size() - 1);
    return out;
}

// Turns font units into fractions of the em: 1536 units at 2048 per em give 0.75. A face without
// units per em reads 0 instead of dividing by zero.
float emFraction(long value, int unitsPerEm)
{
    return unitsPerEm > 0 ? float(double(value) / unitsPerEm) : 0.0f;
}

// Values shared by both directions: heights of the letters, the slant and the underline.
void fillCommon(FT_Face face, ATSFontMetrics* m)
{
    const int em = face->units_per_EM;
    // Version 0xFFFF is FreeType's mark for a missing OS/2 table, so a pointer alone does not
    // prove that the font has one.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF) {
        // The two heights exist only from version 2 of the table on; with an older table both
        // metrics stay 0.
        if (os2->version >= 2) {
            m->capHeight = emFraction(os2->sCapHeight, em);
            m->xHeight = emFraction(os2->sxHeight, em);
        }
    }
    if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
        // The post table stores the angle as 16.16 fixed point: -786432 / 65536 gives -12 degrees.
        m->italicAngle = float(double(post->italicAngle) / 65536.0);
        m->underlinePosition = emFraction(post->underlinePosition, em);
        m->underlineThickness = emFraction(post->underlineThickness, em);
    }
}

// Works on a local record and copies it out at the end, so a failed call leaves the caller's
// record untouched. Fields that no table fills keep the 0 of the initialiser.
OSStatus metrics(ATSFontRef font, ATSFontMetrics* out, bool vertical)
{
    if (!out)
        return kATSParamErr;
    FontRegistry& registry = fonts();
    if (!registry.isActive(font))
        return kATSInvalidFontAccess;
    FT_Face face = registry.face(font);
    // An active reference whose face cannot be had gives the same status as an inactive one.
    if (!face)
        return kATSInvalidFontAccess;
    ATSFontMetrics m{};
    m.version = kATSFontMetricsVersion;
    const int em = face->units_per_EM;
    if (vertical) {
        // The vertical header is the horizontal one turned by a quarter: advance heights fill the
        // width field, and top and bottom bearings fill the left and right ones. Without this
        // table those fields stay 0, yet the call still succeeds with the common values. The
        // average advance is not filled in this direction.
        if (auto* vhea = static_cast<TT_VertHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_VHEA))) {
            m.ascent = emFraction(vhea->Ascender, em);
            m.descent = emFraction(vhea->Descender, em);
            m.leading = emFraction(vhea->Line_Gap, em);
            m.maxAdvanceWidth = emFraction(vhea->advance_Height_Max, em);
            m.minLeftSideBearing = emFraction(vhea->min_Top_Side_Bearing, em);
            m.minRightSideBearing = emFraction(vhea->min_Bottom_Side_Bearing, em);
        }
    } else if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
        m.ascent = emFraction(hhea->Ascender, em);
        m.descent = emFraction(hhea->Descender, em);
        m.leading = emFraction(hhea->Line_Gap, em);
        m.maxAdvanceWidth = emFraction(hhea->advance_Width_Max, em);
        m.minLeftSideBearing = emFraction(hhea->min_Left_Side_Bearing, em);
        m.minRightSideBearing = emFraction(hhea->min_Right_Side_Bearing, em);
        // Read only when the horizontal header is present; otherwise the average advance stays 0
        // along with the other widths.
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            os2 && os2->version != 0xFFFF)
            m.avgAdvanceWidth = emFraction(os2->xAvgCharWidth, em);
    }
    fillCommon(face, &m);
    *out = m;
    return kATSNoErr;
}

// Behind both the full name and the PostScript name. Once the pointer is accepted, each failure
// leaves 0 in *name; on success the caller owns the new string and releases it.
OSStatus nameOf(ATSFontRef font, CFStringRef* name, bool postscript)
{
    if (!name)
        return kATSParamErr;
    *name = 0;
    FontRegistry& registry = fonts();
    if (!registry.isActive(font))
        return kATSInvalidFontAccess;
    const QString text = postscript ? registry.postscriptName(font) : registry.fullName(font);
    // An active face without such a name is reported like an invalid font, not as an empty string.
    if (text.isEmpty())
        return kATSInvalidFontAccess;
    *name = Sys::cfString(text);
    return *name ? kATSNoErr : kATSParamErr;
}

// Iterators over a snapshot of the references present at creation or reset.
struct Iteration {
    // Compared in findIteration(), so a font iterator handed to a family call reads as invalid.
    bool families = false;
    std::vector<std::uint32_t> references;
    // Index of the first reference not yet looked at; equal to the size of the list once the
    // iteration is over.
    std::size_t next = 0;
};
std::unordered_map<std::uint32_t, Iteration>& iterations()
{
    static std::unordered_map<std::uint32_t, Iteration> table;
    return table;
}
// Starts at 1 so that 0 can mean no iterator. A release does not lower it, so an old id is not
// taken for a newer iterator.
std::uint32_t nextIteratorId = 1;

std::vector<std::uint32_t> snapshot(bool families)
{
    FontRegistry& registry = fonts();
    return families ? registry.activeFamilies() : registry.activeFonts();
}

// The arguments are checked before an id is taken, so a refused call uses up no id and leaves no
// entry in the table.
OSStatus createIterator(bool families, ATSFontContext context, std::uint32_t* iterator)
{
    if (!iterator)
        return kATSParamErr;
    *iterator = 0;
    if (!contextKnown(context))
        return kATSParamErr;
    const std::uint32_t id = nextIteratorId++;
    iterations().emplace(id, Iteration{families, snapshot(families), 0});
    *iterator = id;
    return kATSNoErr;
}

// The pointer leads into the table. It survives the insertion of other iterators, but not the
// erasure of its own entry.
Iteration* findIteration(std::uint32_t iterator, bool families)
{
    auto it = iterations().find(iterator);
    return it != iterations().end() && it->second.families == families ? &it->second : nullptr;
}

// Keeps the id and replaces the list, so faces activated since the creation are included and the
// walk begins again.
OSStatus resetIterator(bool families, ATSFontContext context, const std::uint32_t* iterator)
{
    if (!iterator || !contextKnown(context))
        return kATSParamErr;
    Iteration* iteration = findIteration(*iterator, families);
    if (!iteration)
        return kATSInvalidIteratorErr;
    iteration->references = snapshot(families);
    iteration->next = 0;
    return kATSNoErr;
}

// Moves past inactive references for good, so they are not looked at twice. With a snapshot of 5,
// 7, 9 and 7 deactivated since, the calls give 5, then 9, then kATSIterationCompleted with a
// reference of 0.
OSStatus nextOf(bool families, std::uint32_t iterator, std::uint32_t* reference)
{
    if (!reference)
        return kATSParamErr;
    *reference = 0;
    Iteration* iteration = findIteration(iterator, families);
    if (!iteration)
        return kATSInvalidIteratorErr;
    FontRegistry& registry = fonts();
    while (iteration->next < iteration->references.size()) {
        const std::uint32_t candidate = iteration->references[iteration->next++];
        // Deactivated since the snapshot: skipped.
        if (families ? registry.isActiveFamily(candidate) : registry.isActive(candidate)) {
            *reference = candidate;
            return kATSNoErr;
        }
    }
    // The iterator stays in the table at its end: it can be reset, and it still has to be
    // released.
    return kATSIterationCompleted;
}

// Also clears the caller's variable. A second release through it looks for 0, which is no
// iterator's id, and gets kATSInvalidIteratorErr.
OSStatus releaseIterator(bool families, std::uint32_t* iterator)
{
    if (!iterator)
        return kATSParamErr;
    if (!findIteration(*iterator, families))
        return kATSInvalidIteratorErr;
    iterations().erase(*iterator);
    *iterator = 0;
    return kATSNoErr;
}

} // namespace

extern "C" {

ATSGeneration ATSGetGeneration(void)
{
    return fonts().generation();
}

// An empty name is answered with 0 before the registry is asked; the other two look-ups by
// CFString do the same.
ATSFontRef ATSFontFindFromName(CFStringRef name, ATSOptionFlags)
{
    const QString text = Sys::qString(name);
    return text.isEmpty() ? 0 : fonts().findByFullName(text);
}

ATSFontRef ATSFontFindFromPostScriptName(CFStringRef name, ATSOptionFlags)
{
    const QString text = Sys::qString(name);
    return text.isEmpty() ? 0 : fonts().findByPostscriptName(text);
}

ATSFontFamilyRef ATSFontFamilyFindFromName(CFStringRef name, ATSOptionFlags)
{
    const QString text = Sys::qString(name);
    return text.isEmpty() ? 0 : fonts().findFamily(text);
}

// Converts the name of one active family after another and compares bytes, because the conversion
// cannot be undone: characters may have become '?' and long names are cut. Upper and lower case
// differ. When two families convert to the same bytes, the first in the registry's order wins.
ATSFontFamilyRef ATSFontFamilyFindFromQuickDrawName(const unsigned char* name)
{
    if (!name)
        return 0;
    FontRegistry& registry = fonts();
    for (std::uint32_t family : registry.activeFamilies()) {
        const std::vector<unsigned char> candidate = quickDrawName(registry.familyName(family));
        // The lengths are compared first, so memcmp reads no further than either name goes.
        if (candidate[0] == name[0] && std::memcmp(candidate.data() + 1, name + 1, name[0]) == 0)
            return family;
    }
    return 0;
}

OSStatus ATSFontActivateFromFileSpecification(const FSSpec* file, ATSFontContext context,
                                              ATSFontFormat format, void*, ATSOptionFlags,
                                              ATSFontContainerRef* container)
{
    // Cleared before the checks, so a refused argument leaves 0 and not an older container.
    if (container)
        *container = 0;
    if (!file || !container || !contextKnown(context) || format != 0)
        return kATSParamErr;
    // strnlen stops at the end of the array, so a path without a terminating zero gives
    // kFSSpecPathSize and is refused. The longest path accepted has 4095 bytes.
    const std::size_t length = strnlen(file->path, kFSSpecPathSize);
    if (length == 0 || length == kFSSpecPathSize || file->path[0] != '/')
        return kATSParamErr;
    // Called only for its look at font changes, so that the activation works on a current
    // registry.
    fonts();
    return activationStatus(FontRegistry::instance().activateFile(QFile::decodeName(file->path), container));
}

// The data and its length go to the registry as given, and its result decides the status.
OSStatus ATSFontActivateFromMemory(const void* data, ByteCount length, ATSFontContext context,
                                   ATSFontFormat format, void*, ATSOptionFlags,
                                   ATSFontContainerRef* container)
{
    if (container)
        *container = 0;
    if (!container || !contextKnown(context) || format != 0)
        return kATSParamErr;
    fonts();
    return activationStatus(FontRegistry::instance().activateMemory(data, length, container));
}

// A container the registry reports as unknown ends as kATSInvalidFontContainerAccess.
OSStatus ATSFontDeactivate(ATSFontContainerRef container, void*, ATSOptionFlags)
{
    fonts();
    return activationStatus(FontRegistry::instance().deactivate(container));
}

OSStatus ATSFontNotify(ATSFontNotifyAction action, void*)
{
    if (action != kATSFontNotifyActionFontsChanged && action != kATSFontNotifyActionDirectoriesChanged)
        return kATSParamErr;
    // Changed folders are read again now (once: not also by the usual look at fontconfig first); a change of
    // the fonts only needs telling.
    if (action == kATSFontNotifyActionDirectoriesChanged)
        FontRegistry::instance().rescan();
    else
        fonts().announceChange();
    return kATSNoErr;
}

// An inactive or invented reference gives 0 instead of a status, as this function has no other way
// to report it.
ATSGeneration ATSFontGetGeneration(ATSFontRef font)
{
    FontRegistry& registry = fonts();
    return registry.isActive(font) ? registry.generationOf(font) : 0;
}

OSStatus ATSFontGetName(ATSFontRef font, ATSOptionFlags, CFStringRef* name)
{
    return nameOf(font, name, false);
}

OSStatus ATSFontGetPostScriptName(ATSFontRef font, ATSOptionFlags, CFStringRef* name)
{
    return nameOf(font, name, true);
}

OSStatus ATSFontGetFileSpecification(ATSFontRef font, FSSpec* file)
{
    if (!file)
        return kATSParamErr;
    // Zeroing the whole array leaves an empty path on failure and supplies the terminating zero on
    // success, since the copy below takes only the bytes of the path.
    std::memset(file->path, 0, kFSSpecPathSize);
    FontRegistry& registry = fonts();
    if (!registry.isActive(font))
        return kATSInvalidFontAccess;
    if (registry.fromMemory(font))
        return kATSInvalidFontContainerAccess; // bytes in memory have no file
    // Made absolute because an FSSpec holds an absolute path; activation refuses one that does not
    // begin with a slash.
    const QByteArray path = QFile::encodeName(QFileInfo(registry.fileName(font)).absoluteFilePath());
    // One byte has to remain for the zero: 4095 bytes fit, 4096 do not.
    if (path.isEmpty() || std::size_t(path.size()) >= kFSSpecPathSize)
        return kATSParamErr;
    std::memcpy(file->path, path.constData(), std::size_t(path.size()));
    return kATSNoErr;
}

OSStatus ATSFontGetVerticalMetrics(ATSFontRef font, ATSOptionFlags, ATSFontMetrics* out)
{
    return metrics(font, out, true);
}

OSStatus ATSFontGetHorizontalMetrics(ATSFontRef font, ATSOptionFlags, ATSFontMetrics* out)
{
    return metrics(font, out, false);
}

// The buffer is never written. An inactive font is told apart by kATSInvalidFontAccess, while the
// size is 0 in both cases.
OSStatus ATSFontGetFontFamilyResource(ATSFontRef font, ByteCount, void*, ByteCount* size)
{
    if (size)
        *size = 0;
    return fonts().isActive(font) ? kATSResourceNotFoundErr : kATSInvalidFontAccess;
}

// Unlike nameOf(), it does not refuse an empty name; after the checks, only a string that cannot
// be made fails.
OSStatus ATSFontFamilyGetName(ATSFontFamilyRef family, ATSOptionFlags, CFStringRef* name)
{
    if (!name)
        return kATSParamErr;
    *name = 0;
    FontRegistry& registry = fonts();
    if (!registry.isActiveFamily(family))
        return kATSInvalidFontFamilyAccess;
    *name = Sys::cfString(registry.familyName(family));
    return *name ? kATSNoErr : kATSParamErr;
}

OSStatus ATSFontFamilyGetQuickDrawName(ATSFontFamilyRef family, unsigned char* name)
{
    if (!name)
        return kATSParamErr;
    // Leaves an empty name, not old bytes, when the family turns out to be inactive.
    name[0] = 0;
    FontRegistry& registry = fonts();
    if (!registry.isActiveFamily(family))
        return kATSInvalidFontFamilyAccess;
    const std::vector<unsigned char> bytes = quickDrawName(registry.familyName(family));
    // Copies the length byte and the name only, at most 256 bytes. No zero follows, so readers
    // must go by the length.
    std::memcpy(name, bytes.data(), bytes.size());
    return kATSNoErr;
}

TextEncoding ATSFontFamilyGetEncoding(ATSFontFamilyRef family)
{
    // QuickDraw names are made in MacRoman.
    return fonts().isActiveFamily(family) ? kTextEncodingMacRoman : kTextEncodingUnknown;
}

ATSGeneration ATSFontFamilyGetGeneration(ATSFontFamilyRef family)
{
    FontRegistry& registry = fonts();
    return registry.isActiveFamily(family) ? registry.familyGeneration(family) : 0;
}

// Font and family iterators share one table and one sequence of ids; the flag passed by these
// wrappers keeps the two kinds apart.
OSStatus ATSFontIteratorCreate(ATSFontContext context, const void*, void*, ATSOptionFlags,
                               ATSFontIterator* iterator)
{
    return createIterator(false, context, iterator);
}

OSStatus ATSFontIteratorReset(ATSFontContext context, const void*, void*, ATSOptionFlags,
                              ATSFontIterator* iterator)
{
    return resetIterator(false, context, iterator);
}

OSStatus ATSFontIteratorNext(ATSFontIterator iterator, ATSFontRef* font)
{
    return nextOf(false, iterator, font);
}

OSStatus ATSFontIteratorRelease(ATSFontIterator* iterator)
{
    return releaseIterator(false, iterator);
}

OSStatus ATSFontFamilyIteratorCreate(ATSFontContext context, const void*, void*, ATSOptionFlags,
                                     ATSFontFamilyIterator* iterator)
{
    return createIterator(true, context, iterator);
}

OSStatus ATSFontFamilyIteratorReset(ATSFontContext context, const void*, void*, ATSOptionFlags,
                                    ATSFontFamilyIterator* iterator)
{
    return resetIterator(true, context, iterator);
}

OSStatus ATSFontFamilyIteratorNext(ATSFontFamilyIterator iterator, ATSFontFamilyRef* family)
{
    return nextOf(true, iterator, family);
}

OSStatus ATSFontFamilyIteratorRelease(ATSFontFamilyIterator* iterator)
{
    return releaseIterator(true, iterator);
}

// The callback and refCon are kept until the subscription ends, so whatever refCon points to must
// live that long. The callback's info argument is always nullptr.
OSStatus ATSFontNotificationSubscribe(ATSFontNotificationCallback callback, ATSOptionFlags, void* refCon,
                                      ATSFontNotificationRef* subscription)
{
    if (!subscription)
        return kATSParamErr;
    *subscription = 0;
    if (!callback)
        return kATSParamErr;
    *subscription = fonts().subscribe([callback, refCon] { callback(nullptr, refCon); });
    return *subscription ? kATSNoErr : kATSParamErr;
}

// Uses instance() and not fonts(), so ending a subscription does not start a look for font
// changes.
OSStatus ATSFontNotificationUnsubscribe(ATSFontNotificationRef subscription)
{
    return FontRegistry::instance().unsubscribe(subscription) ? kATSNoErr : kATSInvalidNotificationErr;
}

// Only the script decides; language and region are ignored. The encoding is written even for an
// unsupported script, as kTextEncodingUnknown.
OSStatus GetTextEncodingFromScriptInfo(ScriptCode script, LangCode, RegionCode, TextEncoding* encoding)
{
    if (!encoding)
        return kATSParamErr;
    if (script != 0) {
        *encoding = kTextEncodingUnknown;
        return kATSTextEncodingUnsupportedErr;
    }
    *encoding = kTextEncodingMacRoman;
    return kATSNoErr;
}

} // extern "C"
