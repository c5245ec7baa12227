/*
 * Stores one style's attributes as raw bytes by tag and derives from them the values that layout
 * and drawing use. Values come in through set(), which passes them through check(), or in bulk
 * through setAttributes(), which copies a whole map as it is. The readers decode the bytes on each
 * call and fall back to a default for a missing tag, so nothing derived is kept. The mutators also
 * raise one counter shared by all styles.
 */
#include "platform/sys/textlayout/textstyle.h"

#include "platform/sys/fontregistry.h"

#include <cstring>

namespace {

// Shared by all styles and raised without locking. Its value says that something changed, not
// which style did.
std::uint64_t g_changes = 0;

// The size a tag with an effect must have; 0 for a tag that is stored as given.
std::size_t sizeOfTag(TextTag tag)
{
    switch (tag) {
    case kTextBoldTag:
    case kTextItalicTag:
    case kTextUnderlineTag:
    case kTextCondensedTag:
    case kTextExtendedTag:
    case kTextNoLigatureSplitTag:
    case kTextNoCaretAngleTag:
    case kTextSuppressCrossKerningTag:
    case kTextNoOpticalAlignmentTag:
    case kTextForceHangingTag:
    case kTextNoSpecialJustificationTag:
        return 1;
    case kTextLanguageTag:
    case kTextVerticalCharacterTag:
        return 2;
    case kTextFontTag:
    case kTextSizeTag:
    case kTextImposedWidthTag:
    case kTextTrackingTag:
        return 4;
    case kTextColorTag:
        return 6;
    default:
        return 0;
    }
}

// Copies the bytes out, so their alignment does not matter. The array must hold at least four
// bytes.
std::int32_t int32At(const QByteArray& bytes)
{
    std::int32_t v = 0;
    std::memcpy(&v, bytes.constData(), sizeof v);
    return v;
}

} // namespace

std::uint64_t TextStyle::changeCount()
{
    return g_changes;
}

TextStatus TextStyle::check(TextTag tag, std::size_t size, const void* value)
{
    if (tag == 0)
        return kTextInvalidTagErr;
    if (!value)
        return kTextParamErr;
    const std::size_t wanted = sizeOfTag(tag);
    // A tag with an effect needs its exact size; any other tag may have 1 to kTextMaxValueSize
    // bytes.
    if (wanted ? size != wanted : (size == 0 || size > kTextMaxValueSize))
        return kTextInvalidSizeErr;
    std::int32_t v = 0;
    if (wanted == 4)
        std::memcpy(&v, value, 4);
    switch (tag) {
    // The size is a Fixed number, so 12 points arrive as 786432. Zero is refused here but allowed
    // for the imposed width.
    case kTextSizeTag:
        return v > 0 ? kTextOK : kTextInvalidValueErr;
    case kTextImposedWidthTag:
        return v >= 0 ? kTextOK : kTextInvalidValueErr;
    case kTextFontTag:
        return FontRegistry::instance().isValid(std::uint32_t(v)) ? kTextOK : kTextInvalidValueErr;
    default:
        return kTextOK;
    }
}

TextStatus TextStyle::set(TextTag tag, std::size_t size, const void* value)
{
    // Checking comes first, so a refused value leaves both the style and the counter as they were.
    if (const TextStatus status = check(tag, size, value); status != kTextOK)
        return status;
    m_attributes[tag] = QByteArray(static_cast<const char*>(value), qsizetype(size));
    ++g_changes;
    return kTextOK;
}

TextStatus TextStyle::get(TextTag tag, std::size_t expectedSize, void* value, std::size_t* actualSize) const
{
    if (tag == 0)
        return kTextInvalidTagErr;
    auto it = m_attributes.find(tag);
    QByteArray bytes;
    if (it != m_attributes.end()) {
        bytes = it->second;
    } else {
        const std::size_t wanted = sizeOfTag(tag);
        // An unset tag reads as zero bytes. Without a known size the caller's expectedSize sets
        // the length, so nothing is written past its buffer.
        bytes = QByteArray(qsizetype(wanted ? wanted : expectedSize), '\0');
        if (tag == kTextSizeTag) {
            const std::int32_t twelve = 12 << 16;
            std::memcpy(bytes.data(), &twelve, 4);
        } else if (tag == kTextFontTag) {
            const std::uint32_t font = FontRegistry::instance().defaultFont(false);
            std::memcpy(bytes.data(), &font, 4);
        }
    }
    // The size is reported before the buffer is looked at, so a caller can pass a null value to
    // learn it, or read it after kTextInvalidSizeErr.
    if (actualSize)
        *actualSize = std::size_t(bytes.size());
    if (value) {
        if (expectedSize < std::size_t(bytes.size()))
            return kTextInvalidSizeErr;
        std::memcpy(value, bytes.constData(), std::size_t(bytes.size()));
    }
    return it != m_attributes.end() ? kTextOK : kTextNotSetErr;
}

void TextStyle::clear()
{
    m_attributes.clear();
    ++g_changes;
}

// No check() runs here, so the map must hold values that already passed it; the readers rely on
// the sizes.
void TextStyle::setAttributes(const std::map<TextTag, QByteArray>& attributes)
{
    m_attributes = attributes;
    ++g_changes;
}

double TextStyle::size() const
{
    auto it = m_attributes.find(kTextSizeTag);
    return it == m_attributes.end() ? 12.0 : int32At(it->second) / 65536.0;
}

bool TextStyle::flag(TextTag tag) const
{
    auto it = m_attributes.find(tag);
    return it != m_attributes.end() && !it->second.isEmpty() && it->second.at(0) != 0;
}

double TextStyle::fixedPoints(TextTag tag) const
{
    auto it = m_attributes.find(tag);
    return it == m_attributes.end() ? 0.0 : int32At(it->second) / 65536.0;
}

std::uint32_t TextStyle::font() const
{
    FontRegistry& fonts = FontRegistry::instance();
    const bool bold = flag(kTextBoldTag);
    const bool italic = flag(kTextItalicTag);
    auto it = m_attributes.find(kTextFontTag);
    // defaultFont() already takes bold into account, so styledFont() is needed here just for
    // italic.
    if (it == m_attributes.end())
        return italic ? fonts.styledFont(fonts.defaultFont(bold), bold, true) : fonts.defaultFont(bold);
    return fonts.styledFont(std::uint32_t(int32At(it->second)), bold, italic);
}

QColor TextStyle::color() const
{
    auto it = m_attributes.find(kTextColorTag);
    if (it == m_attributes.end())
        return Qt::black;
    // Three 16-bit channels make up the six bytes that check() demands for this tag.
    std::uint16_t rgb[3];
    std::memcpy(rgb, it->second.constData(), sizeof rgb);
    return QColor::fromRgba64(rgb[0], rgb[1], rgb[2]);
}

std::int16_t TextStyle::language() const
{
    auto it = m_attributes.find(kTextLanguageTag);
    if (it == m_attributes.end())
        return 0;
    std::int16_t v;
    std::memcpy(&v, it->second.constData(), 2);
    return v;
}
