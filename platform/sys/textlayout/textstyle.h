#pragma once
// One style: the attributes set on it by tag (raw bytes as the caller gave them) and a reference constant.
// Tags with an effect are checked for their size and value; any other tag is kept as given and read back.
#include "platform/sys/textlayout/textlayoutapi.h"

#include <QByteArray>
#include <QColor>

#include <cstdint>
#include <map>

class TextStyle {
public:
    TextStatus set(TextTag tag, std::size_t size, const void* value);
    // Checks a value without storing it, so that several attributes are set all or none.
    static TextStatus check(TextTag tag, std::size_t size, const void* value);
    // kTextNotSetErr with the default written when the tag is not set.
    TextStatus get(TextTag tag, std::size_t expectedSize, void* value, std::size_t* actualSize) const;
    bool isEmpty() const { return m_attributes.empty(); }
    void clear();
    const std::map<TextTag, QByteArray>& attributes() const { return m_attributes; }
    void setAttributes(const std::map<TextTag, QByteArray>& attributes);

    std::uint32_t refCon = 0;

    // The effective values for layout and drawing.
    double size() const;
    bool flag(TextTag tag) const;
    double fixedPoints(TextTag tag) const; // a Fixed attribute in points, 0 when unset
    std::uint32_t font() const;            // the registry face for font, bold and italic; 0 = no font
    bool hasColor() const { return m_attributes.count(kTextColorTag) != 0; }
    QColor color() const;
    std::int16_t language() const;

    // Raised by every change of any style, so that cached layout results know when to go stale.
    static std::uint64_t changeCount();

private:
    std::map<TextTag, QByteArray> m_attributes;
};
