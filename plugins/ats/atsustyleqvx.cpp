// ATSUStyleQVX: one text style of the text library, its attributes by typed property and by tag, and its
// copying, comparing and merging. Every member leaves the status of its call in Lasterror: -1 while the call
// was not made (function missing, no style object given), else the library's status, with "not set" (-8801)
// counted as success for the typed getters, which then hand out the library's default.
#include "plugins/ats/atsbinding.h"
#include "plugins/ats/atsshared.h"
#include "plugins/support/raiseexception.h"
#include <cstring>

namespace {

using ATS::HandleData;

HandleData* self(ZorvaObject object)
{
    return ATS::data<HandleData>(object, ATSUStyleClass);
}

// Writes one attribute through the library's array interface, with one-element arrays and a count
// of 1. size must be the byte size that belongs to the tag: the callers use 1 for booleans, 2 for
// shorts, 4 for numbers, 6 for a colour and a pointer's size for an address.
TextStatus setAttribute(HandleData* d, TextTag tag, std::size_t size, const void* value)
{
    d->lasterror = -1;
    auto set = ATSU(ATSUSetAttributes);
    if (!set)
        return -1;
    const TextTag tags[] = {tag};
    const std::size_t sizes[] = {size};
    const void* values[] = {value};
    d->lasterror = set(d->handle, 1, tags, sizes, values);
    return d->lasterror;
}

// The attribute into value (preset by the caller); true when Lasterror ends 0.
bool getAttribute(HandleData* d, TextTag tag, std::size_t size, void* value)
{
    d->lasterror = -1;
    auto get = ATSU(ATSUGetAttribute);
    if (!get)
        return false;
    // The actual size is not asked for (nullptr), so value must point to at least size bytes.
    TextStatus status = get(d->handle, tag, size, value, nullptr);
    if (status == kTextNotSetErr)
        status = kTextOK;
    d->lasterror = status;
    return status == kTextOK;
}

// Any non-zero byte counts as true. A failed call yields false, so only Lasterror tells a failure
// from an attribute that is off.
template <TextTag tag> bool getBoolean(ZorvaObject object)
{
    std::uint8_t value = 0;
    return getAttribute(self(object), tag, 1, &value) && value != 0;
}

template <TextTag tag> void setBoolean(ZorvaObject object, bool value)
{
    const std::uint8_t byte = value ? 1 : 0;
    setAttribute(self(object), tag, 1, &byte);
}

// Returns a 16.16 number as a double: raw 98304 becomes 98304 / 65536 = 1.5. A failed call gives
// 0.0, which only Lasterror tells from a stored zero.
template <TextTag tag> double getFixed(ZorvaObject object)
{
    TextFixed value = 0;
    return getAttribute(self(object), tag, 4, &value) ? ATS::fromFixed(value) : 0.0;
}

// Declared ahead so that setFixed can use its range check.
void SetFixedAttribute(ZorvaObject object, double value, std::int32_t tag);

template <TextTag tag> void setFixed(ZorvaObject object, double value)
{
    SetFixedAttribute(object, value, std::int32_t(tag));
}

// The casts here and in setFontID keep the 32 bits, so an ID above 0x7FFFFFFF shows as a negative
// integer and goes back unchanged.
std::int32_t getFontID(ZorvaObject object)
{
    std::uint32_t value = 0;
    return getAttribute(self(object), kTextFontTag, 4, &value) ? std::int32_t(value) : 0;
}

void setFontID(ZorvaObject object, std::int32_t value)
{
    const std::uint32_t font = std::uint32_t(value);
    setAttribute(self(object), kTextFontTag, 4, &font);
}

// Language reads its 16 bits as signed, VerticalCharacter as unsigned.
std::int32_t getLanguage(ZorvaObject object)
{
    std::uint16_t value = 0;
    // The step through int16_t extends the sign: bits 0xFFFF read as -1, where
    // getVerticalCharacter makes 65535 of them.
    return getAttribute(self(object), kTextLanguageTag, 2, &value) ? std::int32_t(std::int16_t(value)) : 0;
}

std::int32_t getVerticalCharacter(ZorvaObject object)
{
    std::uint16_t value = 0;
    return getAttribute(self(object), kTextVerticalCharacterTag, 2, &value) ? std::int32_t(value) : 0;
}

// Keeps the low 16 bits: -1 is written as 0xFFFF, which getLanguage turns back into -1.
template <TextTag tag> void setShort(ZorvaObject object, std::int32_t value)
{
    const std::uint16_t bits = std::uint16_t(value);
    setAttribute(self(object), tag, 2, &bits);
}

// A colour is 0xRRGGBB; each 8-bit channel is written as 16 bits (x 257) and read back from the high byte.
std::uint32_t getTextColor(ZorvaObject object)
{
    std::uint16_t rgb[3] = {0, 0, 0};
    if (!getAttribute(self(object), kTextColorTag, 6, rgb))
        return 0;
    // Taking the high byte undoes the factor 257: channel 0x80 is stored as 0x8080 and reads back
    // as 0x80. A colour stored with finer channels loses its low bytes here.
    return (std::uint32_t(rgb[0] >> 8) << 16) | (std::uint32_t(rgb[1] >> 8) << 8) |
           std::uint32_t(rgb[2] >> 8);
}

void setTextColor(ZorvaObject object, std::uint32_t color)
{
    // 257 is 0x101, so the byte is repeated in both halves and 0xFF reaches the full 65535; a
    // shift by 8 would stop at 65280.
    const std::uint16_t rgb[3] = {std::uint16_t(((color >> 16) & 0xFF) * 257),
                                  std::uint16_t(((color >> 8) & 0xFF) * 257),
                                  std::uint16_t((color & 0xFF) * 257)};
    setAttribute(self(object), kTextColorTag, 6, rgb);
}

std::int32_t getReference(ZorvaObject object)
{
    HandleData* d = self(object);
    d->lasterror = -1;
    auto get = ATSU(ATSUGetStyleRefCon);
    if (!get)
        return 0;
    std::uint32_t value = 0;
    d->lasterror = get(d->handle, &value);
    return d->lasterror == kTextOK ? std::int32_t(value) : 0;
}

void setReference(ZorvaObject object, std::int32_t value)
{
    HandleData* d = self(object);
    d->lasterror = -1;
    if (auto set = ATSU(ATSUSetStyleRefCon))
        d->lasterror = set(d->handle, std::uint32_t(value));
}

// Tag 5 keeps the library's raw status: "not set" stays -8801, and the value is handed out whatever it is.
std::int32_t getLineFlushFactor(ZorvaObject object)
{
    HandleData* d = self(object);
    d->lasterror = -1;
    std::int32_t value = 0;
    auto get = ATSU(ATSUGetAttribute);
    if (!get)
        return 0;
    std::size_t actual = 0;
    d->lasterror = get(d->handle, kTextLineFlushFactorTag, 4, &value, &actual);
    return value;
}

// The raw 32 bits pass in both directions with no conversion to or from a double, unlike
// FlushFactor of ATSUTextLayoutQVX.
void setLineFlushFactor(ZorvaObject object, std::int32_t value)
{
    setAttribute(self(object), kTextLineFlushFactorTag, 4, &value);
}

// Here the tag comes from the program, which must pick the setter whose value size fits that tag:
// 1 byte for this one, 4 for SetIntegerAttribute, 2 for SetShortAttribute.
void SetBooleanAttribute(ZorvaObject object, bool value, std::int32_t tag)
{
    const std::uint8_t byte = value ? 1 : 0;
    setAttribute(self(object), TextTag(tag), 1, &byte);
}

void SetIntegerAttribute(ZorvaObject object, std::int32_t value, std::int32_t tag)
{
    setAttribute(self(object), TextTag(tag), 4, &value);
}

void SetShortAttribute(ZorvaObject object, std::int32_t value, std::int32_t tag)
{
    const std::uint16_t bits = std::uint16_t(value);
    setAttribute(self(object), TextTag(tag), 2, &bits);
}

// A value the 16.16 format cannot hold is refused rather than stored as another one.
void SetFixedAttribute(ZorvaObject object, double value, std::int32_t tag)
{
    HandleData* d = self(object);
    TextFixed fixed = 0;
    // 16.16 holds values from -32768 to just under 32768. 1.5 is written as 98304, while 40000.0
    // ends as kTextParamErr in Lasterror and the style keeps its old value.
    if (textnumbers::fixedFromDouble(value, &fixed) != kTextOK) {
        d->lasterror = kTextParamErr;
        return;
    }
    setAttribute(d, TextTag(tag), 4, &fixed);
}

void SetFractAttribute(ZorvaObject object, double value, std::int32_t tag)
{
    HandleData* d = self(object);
    TextFract fract = 0;
    // The fract format gives two bits to the whole part, sign included, so values of 2.0 and above
    // are refused here although SetFixedAttribute would take them.
    if (textnumbers::fractFromDouble(value, &fract) != kTextOK) {
        d->lasterror = kTextParamErr;
        return;
    }
    setAttribute(d, TextTag(tag), 4, &fract);
}

// The value is the address of the block's bytes, pointer-sized.
void SetPtrAttribute(ZorvaObject object, ZorvaObject block, std::int32_t tag)
{
    HandleData* d = self(object);
    d->lasterror = -1;
    void* address = ATS::blockBytes(block);
    // A nil block and a block without an address end alike: an exception is raised, Lasterror
    // stays -1 and the style is unchanged.
    if (!address) {
        RaiseException("NilObjectException", "value memoryblock is nil", kZorvaEncodingASCII, 0);
        return;
    }
    // The library is given a pointer to the address, hence &address and the size of a pointer. No
    // reference to the block is taken, so the program must keep it alive while the style may use
    // the address.
    setAttribute(d, TextTag(tag), sizeof address, &address);
}

// Answers true also when the function is missing or the call fails, so a caller that must be
// certain has to look at Lasterror.
bool IsEmpty(ZorvaObject object)
{
    HandleData* d = self(object);
    d->lasterror = -1;
    auto call = ATSU(ATSUStyleIsEmpty);
    if (!call)
        return true;
    std::uint8_t empty = 0;
    d->lasterror = call(d->handle, &empty);
    return d->lasterror != kTextOK || empty != 0;
}

void Clear(ZorvaObject object)
{
    HandleData* d = self(object);
    d->lasterror = -1;
    if (auto call = ATSU(ATSUClearStyle))
        d->lasterror = call(d->handle);
}

// Disposes an owned style; Handle and Release are cleared also when the call cannot be made.
void disposeOwned(HandleData* d)
{
    // Release marks ownership: Create and Copy set it, and the program can write it as a property.
    // With Release 0 the handle is neither disposed nor cleared, so a style borrowed from
    // elsewhere survives.
    if (!d->release)
        return;
    auto dispose = ATSU(ATSUDisposeStyle);
    d->lasterror = dispose ? dispose(d->handle) : -1;
    // Clearing both keeps a later Create or Destructor from disposing the same handle again.
    d->handle = 0;
    d->release = 0;
}

void Create(ZorvaObject object)
{
    HandleData* d = self(object);
    d->lasterror = -1;
    // The old style goes first, and the status of its disposal is then replaced by that of the
    // creation. If the creation yields no style, an object that owned its old one is left with
    // Handle 0.
    disposeOwned(d);
    auto create = ATSU(ATSUCreateStyle);
    TextStyleRef style = 0;
    d->lasterror = create ? create(&style) : -1;
    if (style) {
        d->handle = style;
        d->release = 1;
    }
}

ZorvaObject Copy(ZorvaObject object)
{
    HandleData* d = self(object);
    d->lasterror = -1;
    auto copy = ATSU(ATSUCreateAndCopyStyle);
    if (!copy)
        return nullptr;
    TextStyleRef style = 0;
    d->lasterror = copy(d->handle, &style);
    if (d->lasterror != kTextOK || !style)
        return nullptr;
    ZorvaObject result = ATS::create("ATSUStyleQVX");
    if (!result) {
        // Nobody would own the copy.
        if (auto dispose = ATSU(ATSUDisposeStyle))
            dispose(style);
        return nullptr;
    }
    // Release = 1 makes the new object the owner, so its Destructor disposes the copy
    // independently of the source.
    HandleData* r = self(result);
    r->handle = style;
    r->release = 1;
    r->lasterror = 0;
    return result;
}

// Shared body of the three attribute transfers. The caller looks the function up, so one test
// covers a missing function and a nil destination, and either leaves Lasterror at -1. The status
// lands in the source object, not in the destination.
template <typename Fn> void withDestination(ZorvaObject object, ZorvaObject destination, Fn call)
{
    HandleData* d = self(object);
    d->lasterror = -1;
    if (!destination || !call)
        return;
    d->lasterror = call(d->handle, ATS::styleHandle(destination));
}

void CopyAttributes(ZorvaObject object, ZorvaObject destination)
{
    withDestination(object, destination, ATSU(ATSUCopyAttributes));
}

// Only attributes set in this style are carried over, replacing the destination's values for them.
void OverwriteAttributes(ZorvaObject object, ZorvaObject destination)
{
    withDestination(object, destination, ATSU(ATSUOverwriteAttributes));
}

// Fills gaps only: an attribute that the destination has set itself keeps its value.
void UnderwriteAttributes(ZorvaObject object, ZorvaObject destination)
{
    withDestination(object, destination, ATSU(ATSUUnderwriteAttributes));
}

// 0 is the library's answer for unequal styles and also the result when no comparison was made, so
// Lasterror must be read to tell the two apart.
std::int32_t CompareStyles(ZorvaObject object, ZorvaObject other)
{
    HandleData* d = self(object);
    d->lasterror = -1;
    if (!other)
        return 0;
    auto compare = ATSU(ATSUCompareStyles);
    if (!compare)
        return 0;
    std::uint16_t result = 0;
    d->lasterror = compare(d->handle, ATS::styleHandle(other), &result);
    return d->lasterror == kTextOK ? std::int32_t(result) : 0;
}

void Destructor(ZorvaObject object)
{
    HandleData* d = self(object);
    // Reset here because disposeOwned writes Lasterror only when there is an owned style to
    // dispose.
    d->lasterror = 0;
    disposeOwned(d);
}

// The offsets mirror HandleData: release at 0, lasterror at 4 behind three padding bytes, handle
// at 8. All three can be written by the program, which can thus hand in a style made elsewhere.
Zorvaproperty StyleProperties[] = {
    {0, "Release", "Boolean", 0, kZorvaDirectField, kZorvaDirectField, 0, {}},
    {0, "Lasterror", "Integer", 0, kZorvaDirectField, kZorvaDirectField, 4, {}},
    {0, "Handle", "Integer", 0, kZorvaDirectField, kZorvaDirectField, 8, {}},
};

// A row with two functions can be read and assigned, getter first and setter second; nullptr in
// the second place makes it a plain method. The C++ parameters must follow the declaration string
// in order and type, because fn drops the function's type and the compiler cannot compare the two.
Zorvamethod StyleMethods[] = {
    {fn(ATSUStyleQVX_GlyphGetQuadraticPaths),
     nullptr,
     "GlyphGetQuadraticPaths(pathEvents as ATSPathEventsQVX, glyphID as integer) as integer",
     0,
     {}},
    {fn(ATSUStyleQVX_GlyphGetCubicPaths),
     nullptr,
     "GlyphGetCubicPaths(pathEvents as ATSPathEventsQVX, glyphID as integer) as integer",
     0,
     {}},
    {fn(getBoolean<kTextNoCaretAngleTag>),
     fn(setBoolean<kTextNoCaretAngleTag>),
     "NoCaretAngle as boolean",
     0,
     {}},
    {fn(getBoolean<kTextSuppressCrossKerningTag>),
     fn(setBoolean<kTextSuppressCrossKerningTag>),
     "SuppressCrossKerning as boolean",
     0,
     {}},
    {fn(getBoolean<kTextNoOpticalAlignmentTag>),
     fn(setBoolean<kTextNoOpticalAlignmentTag>),
     "NoOpticalAlignment as boolean",
     0,
     {}},
    {fn(getBoolean<kTextForceHangingTag>),
     fn(setBoolean<kTextForceHangingTag>),
     "ForceHanging as boolean",
     0,
     {}},
    {fn(getBoolean<kTextNoSpecialJustificationTag>),
     fn(setBoolean<kTextNoSpecialJustificationTag>),
     "NoSpecialJustification as boolean",
     0,
     {}},
    {fn(getBoolean<kTextNoLigatureSplitTag>),
     fn(setBoolean<kTextNoLigatureSplitTag>),
     "NoLigatureSplit as boolean",
     0,
     {}},
    {fn(getFixed<kTextTrackingTag>), fn(setFixed<kTextTrackingTag>), "Tracking as double", 0, {}},
    {fn(getFixed<kTextImposedWidthTag>), fn(setFixed<kTextImposedWidthTag>), "ImposedWidth as double", 0, {}},
    {fn(getVerticalCharacter),
     fn(setShort<kTextVerticalCharacterTag>),
     "VerticalCharacter as integer",
     0,
     {}},
    {fn(getLanguage), fn(setShort<kTextLanguageTag>), "Language as integer", 0, {}},
    {fn(getFontID), fn(setFontID), "FontID as integer", 0, {}},
    {fn(getFixed<kTextSizeTag>), fn(setFixed<kTextSizeTag>), "Size as double", 0, {}},
    {fn(getTextColor), fn(setTextColor), "TextColor as Color", 0, {}},
    {fn(getBoolean<kTextBoldTag>), fn(setBoolean<kTextBoldTag>), "Bold as boolean", 0, {}},
    {fn(getBoolean<kTextItalicTag>), fn(setBoolean<kTextItalicTag>), "Italic as boolean", 0, {}},
    {fn(getBoolean<kTextUnderlineTag>), fn(setBoolean<kTextUnderlineTag>), "Underline as boolean", 0, {}},
    {fn(getBoolean<kTextCondensedTag>), fn(setBoolean<kTextCondensedTag>), "Condensed as boolean", 0, {}},
    {fn(getBoolean<kTextExtendedTag>), fn(setBoolean<kTextExtendedTag>), "Extended as boolean", 0, {}},
    {fn(getReference), fn(setReference), "Reference as integer", 0, {}},
    {fn(getLineFlushFactor), fn(setLineFlushFactor), "LineFlushFactor as integer", 0, {}},
    {fn(SetBooleanAttribute),
     nullptr,
     "SetBooleanAttribute(value as boolean, AttributeTag as integer)",
     0,
     {}},
    {fn(SetIntegerAttribute),
     nullptr,
     "SetIntegerAttribute(value as Integer, AttributeTag as integer)",
     0,
     {}},
    {fn(SetShortAttribute), nullptr, "SetShortAttribute(value as Integer, AttributeTag as integer)", 0, {}},
    {fn(SetFixedAttribute), nullptr, "SetFixedAttribute(value as double, AttributeTag as integer)", 0, {}},
    {fn(SetFractAttribute), nullptr, "SetFractAttribute(value as double, AttributeTag as integer)", 0, {}},
    {fn(SetPtrAttribute), nullptr, "SetPtrAttribute(value as memoryblock, AttributeTag as integer)", 0, {}},
    {fn(IsEmpty), nullptr, "IsEmpty as boolean", 0, {}},
    {fn(Clear), nullptr, "Clear", 0, {}},
    {fn(Create), nullptr, "Create", 0, {}},
    {fn(Copy), nullptr, "Copy as ATSUStyleQVX", 0, {}},
    {fn(CopyAttributes), nullptr, "CopyAttributes(destination as ATSUStyleQVX)", 0, {}},
    {fn(CompareStyles), nullptr, "CompareStyles(other as ATSUStyleQVX) as integer", 0, {}},
    {fn(OverwriteAttributes), nullptr, "OverwriteAttributes(destination as ATSUStyleQVX)", 0, {}},
    {fn(UnderwriteAttributes), nullptr, "UnderwriteAttributes(destination as ATSUStyleQVX)", 0, {}},
};

Zorvaattribute StyleAttributes[] = {{"Deprecated", "\"CTFontQVX\""}};

void Constructor(ZorvaObject) {}

} // namespace

ZorvaclassDefinition ATSUStyleClass = ZorvaClass("ATSUStyleQVX")
                                          .dataSize(12)
                                          .constructor(Constructor)
                                          .destructor(Destructor)
                                          .properties(StyleProperties)
                                          .methods(StyleMethods)
                                          .attributes(StyleAttributes);
