// ATSUTextLayoutQVX: one text layout of the text library with the text it reads. The object keeps its own
// UTF-16 copy of that text (TextCopy) for as long as a layout may read it; a copied layout shares the copy,
// so dropping or re-texting the original never frees a buffer that the copy still reads. Every member
// leaves its status in Lasterror: -1 when the library was not reached.
#include "platform/sys/syshandles.h"
#include "plugins/ats/atsbinding.h"
#include "plugins/ats/atsshared.h"
#include "plugins/support/raiseexception.h"
#include "plugins/support/zvtext.h"
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A text copy, shared by a layout object and the copies made of its layout.
struct SharedText {
    explicit SharedText(ZorvaString string) : text(string) {}
    zvText text;
    // Starts at 1 for the object that makes the copy. Copy adds one for its destination, and
    // dropText takes one away and deletes the buffer at 0. The count is a plain int, so objects
    // that share a text must not be used from several threads at once.
    int owners = 1;
};

// The offsets of release, lasterror, handle and text are repeated in LayoutProperties, where the
// framework reads them. textCopy is unknown to the framework, so releaseStep has to free it.
struct LayoutData {
    std::uint8_t release;
    std::uint8_t padding[3];
    std::int32_t lasterror;
    std::uint32_t handle;
    std::uint32_t text;   // string id, held with one reference
    SharedText* textCopy; // in the padding the record's 20 bytes are rounded up to (32)
};
// Ties the pointer to byte 16, directly behind the framework's fields. Moving or adding a field
// then breaks the build instead of the record.
static_assert(offsetof(LayoutData, textCopy) == 16 && sizeof(LayoutData) <= 32);

LayoutData* self(ZorvaObject object)
{
    return ATS::data<LayoutData>(object, ATSUTextLayoutClass);
}

// Gives up one share. A copied layout may still read the buffer, so it is deleted with the last
// owner only; null is accepted.
void dropText(SharedText* copy)
{
    if (copy && --copy->owners == 0)
        delete copy;
}

// The field holds an id, not a pointer, so the string is looked up first, and an id that finds
// none is passed over.
void releaseString(std::uint32_t id)
{
    if (ZorvaString string = Sys::stringFromId(id))
        if (auto unlock = ATS::unlockString.get())
            unlock(string);
}

// Takes the reference that releaseString gives back, so each id stored in a Text field needs
// exactly one later release.
std::uint32_t keepString(ZorvaString string)
{
    if (auto lock = ATS::lockString.get())
        lock(string);
    return Sys::idOf(string);
}

// The release step: disposes an owned layout, then lets go of the text.
void releaseStep(LayoutData* d)
{
    // Release marks ownership: a handle the object does not own stays as it is, while the text
    // below is let go in either case.
    if (d->release) {
        auto dispose = ATSU(ATSUDisposeTextLayout);
        d->lasterror = dispose ? dispose(d->handle) : -1;
        d->handle = 0;
        d->release = 0;
    }
    // The text follows the layout, because a live layout reads from the UTF-16 buffer. Each field
    // is zeroed once it is released, so a repeated call does nothing.
    if (d->text) {
        releaseString(d->text);
        d->text = 0;
    }
    if (d->textCopy) {
        dropText(d->textCopy);
        d->textCopy = nullptr;
    }
}

// Start of every member: Lasterror -1; false when the member needs a layout and there is none.
bool begin(LayoutData* d, bool needsLayout = false)
{
    // Preset so that an early return reports -1 without further work. Members that ignore the
    // result go on with handle 0 as well, and the library's status for it then replaces the -1.
    d->lasterror = -1;
    return !needsLayout || d->handle != 0;
}

// Calls a looked-up library function with the handle in front of the arguments and stores its
// status. A null function leaves Lasterror as it was, which lets callers pass the result of
// ATSU(...) straight in without a test of their own.
template <typename Fn, typename... Args> void callInto(LayoutData* d, Fn function, Args... args)
{
    if (function)
        d->lasterror = function(d->handle, args...);
}

// --- controls ---

TextStatus setLayoutControl(LayoutData* d, TextTag tag, std::size_t size, const void* value)
{
    auto set = ATSU(ATSUSetLayoutControls);
    if (!set)
        return d->lasterror = -1;
    // One control goes out as one-element arrays with a count of 1; value must point to size bytes
    // of the type that belongs to the tag.
    const TextTag tags[] = {tag};
    const std::size_t sizes[] = {size};
    const void* values[] = {value};
    return d->lasterror = set(d->handle, 1, tags, sizes, values);
}

bool getLayoutControl(LayoutData* d, TextTag tag, std::size_t size, void* value)
{
    auto get = ATSU(ATSUGetLayoutControl);
    if (!get)
        return false;
    TextStatus status = get(d->handle, tag, size, value, nullptr);
    // A control that was never set counts as read. value then holds what the library put there, or
    // else the caller's preset 0.
    if (status == kTextNotSetErr)
        status = kTextOK;
    d->lasterror = status;
    return status == kTextOK;
}

// Picks the number format of a control. The method table uses Fract for the flush and
// justification factors and Fixed for width, ascent, descent and rotation.
enum class Scale { Fixed, Fract };

// Converts and checks the range in one step: 1.5 as Fixed becomes 98304, while 40000.0 does not
// fit 16.16 and is refused. After false the caller must stop, since out holds no usable number and
// Lasterror already has the reason.
bool scaled(LayoutData* d, Scale scale, double value, std::int32_t* out)
{
    const TextStatus status = scale == Scale::Fixed ? textnumbers::fixedFromDouble(value, out)
                                                    : textnumbers::fractFromDouble(value, out);
    if (status != kTextOK)
        d->lasterror = status; // refused, nothing written
    return status == kTextOK;
}

double unscaled(Scale scale, std::int32_t value)
{
    return scale == Scale::Fixed ? ATS::fromFixed(value) : ATS::fromFract(value);
}

// One body serves the numbers that apply to the whole layout, with tag and scale chosen in the
// method table. The getter and setter of one row must be given the same pair, or a value would be
// read back in another format than it was written in.
template <TextTag tag, Scale scale> double getNumberControl(ZorvaObject object)
{
    LayoutData* d = self(object);
    if (!begin(d, true))
        return 0.0;
    std::int32_t value = 0;
    return getLayoutControl(d, tag, 4, &value) ? unscaled(scale, value) : 0.0;
}

template <TextTag tag, Scale scale> void setNumberControl(ZorvaObject object, double value)
{
    LayoutData* d = self(object);
    std::int32_t raw = 0;
    // The order matters: the status is reset and the handle tested, then the value converted, then
    // written. The first step that fails decides Lasterror, and the control keeps its old value.
    if (begin(d, true) && scaled(d, scale, value, &raw))
        setLayoutControl(d, tag, 4, &raw);
}

std::int32_t getLanguage(ZorvaObject object)
{
    LayoutData* d = self(object);
    std::uint16_t value = 0;
    if (!begin(d, true))
        return 0;
    // Sign-extended, so that a negative code cut to 16 bits by setLanguage comes back as it was:
    // -1 is stored as 0xFFFF and reads as -1.
    return getLayoutControl(d, kTextLineLanguageTag, 2, &value) ? std::int32_t(std::int16_t(value)) : 0;
}

void setLanguage(ZorvaObject object, std::int32_t value)
{
    LayoutData* d = self(object);
    const std::uint16_t bits = std::uint16_t(value);
    if (begin(d, true))
        setLayoutControl(d, kTextLineLanguageTag, 2, &bits);
}

bool getLineDirection(ZorvaObject object)
{
    LayoutData* d = self(object);
    std::uint8_t value = 0;
    if (!begin(d, true))
        return false;
    // false stands for a control that is off as well as for a failed call; Lasterror tells them
    // apart.
    return getLayoutControl(d, kTextLineDirectionTag, 1, &value) && value != 0;
}

void setLineDirection(ZorvaObject object, bool value)
{
    LayoutData* d = self(object);
    const std::uint8_t byte = value ? 1 : 0;
    if (begin(d, true))
        setLayoutControl(d, kTextLineDirectionTag, 1, &byte);
}

// A line's control, else the layout-wide one of the same tag.
template <TextTag tag, Scale scale> double getLineControl(ZorvaObject object, std::int32_t offset)
{
    LayoutData* d = self(object);
    if (!begin(d, true))
        return 0.0;
    auto getLine = ATSU(ATSUGetLineControl);
    if (!getLine)
        return 0.0;
    std::int32_t value = 0;
    TextStatus status = getLine(d->handle, TextOffset(offset), tag, 4, &value, nullptr);
    // Only "not set" moves the search from the line to the layout; another error is reported as it
    // is. A line without a width of its own, on a layout whose width is 300.0, thus gives 300.0
    // with Lasterror 0. If the layout has none either, that also counts as success.
    if (status == kTextNotSetErr) {
        auto getLayout = ATSU(ATSUGetLayoutControl);
        // Reset because the first call may have written to value before it reported "not set".
        value = 0;
        status = getLayout ? getLayout(d->handle, tag, 4, &value, nullptr) : -1;
        if (status == kTextNotSetErr)
            status = kTextOK;
    }
    d->lasterror = status;
    return status == kTextOK ? unscaled(scale, value) : 0.0;
}

template <TextTag tag, Scale scale> void setLineControl(ZorvaObject object, std::int32_t offset, double value)
{
    LayoutData* d = self(object);
    std::int32_t raw = 0;
    if (!begin(d, true) || !scaled(d, scale, value, &raw))
        return;
    auto set = ATSU(ATSUSetLineControls);
    const TextTag tags[] = {tag};
    const std::size_t sizes[] = {4};
    const void* values[] = {&raw};
    // The value is written for the line at offset alone; the layout-wide control of the same tag
    // stays. The 1 is the number of controls and must match the one-element arrays.
    callInto(d, set, TextOffset(offset), std::uint32_t(1), tags, sizes, values);
}

void SetBooleanLayoutControl(ZorvaObject object, bool value, std::int32_t tag)
{
    LayoutData* d = self(object);
    // The setters that take a tag ignore begin's result, so the call is made even with Handle 0
    // and Lasterror carries the library's answer. The program must choose the setter whose value
    // size fits the tag.
    begin(d);
    const std::uint8_t byte = value ? 1 : 0;
    setLayoutControl(d, TextTag(tag), 1, &byte);
}

void SetShortLayoutControl(ZorvaObject object, std::int32_t value, std::int32_t tag)
{
    LayoutData* d = self(object);
    begin(d);
    const std::uint16_t bits = std::uint16_t(value);
    setLayoutControl(d, TextTag(tag), 2, &bits);
}

void SetFixedLayoutControl(ZorvaObject object, double value, std::int32_t tag)
{
    LayoutData* d = self(object);
    begin(d);
    std::int32_t raw = 0;
    // When the value is refused, scaled has already stored the reason, and the control is not
    // touched.
    if (scaled(d, Scale::Fixed, value, &raw))
        setLayoutControl(d, TextTag(tag), 4, &raw);
}

void SetFractLayoutControl(ZorvaObject object, double value, std::int32_t tag)
{
    LayoutData* d = self(object);
    begin(d);
    std::int32_t raw = 0;
    if (scaled(d, Scale::Fract, value, &raw))
        setLayoutControl(d, TextTag(tag), 4, &raw);
}

// The control's value is the address of the block's bytes, pointer-sized.
void SetPtrLayoutControl(ZorvaObject object, ZorvaObject block, std::int32_t tag)
{
    LayoutData* d = self(object);
    begin(d);
    void* address = ATS::blockBytes(block);
    // Unlike SetPtrAttribute of the style class, a nil block raises no exception here and just
    // leaves Lasterror at -1. No reference to the block is taken, so the program must keep it
    // alive while the layout may use the address.
    if (address)
        setLayoutControl(d, TextTag(tag), sizeof address, &address);
}

void SetCGContext(ZorvaObject object, std::int32_t context)
{
    LayoutData* d = self(object);
    begin(d);
    // The context travels as a 32-bit id, not as a pointer, hence the size of 4.
    const std::uint32_t id = std::uint32_t(context);
    setLayoutControl(d, kTextDrawingContextTag, 4, &id);
}

// --- text location ---

enum class Location { Length, Total, Offset };

// One body answers three properties. The library's last three outputs are offset, length and
// total, and what decides at compile time which of them gets a pointer; the other two get nullptr.
// Without the library function the result is 0 and Lasterror stays -1.
template <Location what> std::int32_t getLocation(ZorvaObject object)
{
    LayoutData* d = self(object);
    begin(d);
    TextOffset value = 0;
    auto get = ATSU(ATSUGetTextLocation);
    if (get)
        d->lasterror =
            get(d->handle, nullptr, nullptr, what == Location::Offset ? &value : nullptr,
                what == Location::Length ? &value : nullptr, what == Location::Total ? &value : nullptr);
    return std::int32_t(value);
}

std::int32_t getReference(ZorvaObject object)
{
    LayoutData* d = self(object);
    begin(d);
    std::uint32_t value = 0;
    // callInto leaves the -1 in place for a missing function, so the test below covers that case
    // and a failed call alike.
    callInto(d, ATSU(ATSUGetTextLayoutRefCon), &value);
    return d->lasterror == kTextOK ? std::int32_t(value) : 0;
}

void setReference(ZorvaObject object, std::int32_t value)
{
    LayoutData* d = self(object);
    begin(d);
    callInto(d, ATSU(ATSUSetTextLayoutRefCon), std::uint32_t(value));
}

bool getTransientFontMatching(ZorvaObject object)
{
    LayoutData* d = self(object);
    begin(d);
    std::uint8_t on = 0;
    callInto(d, ATSU(ATSUGetTransientFontMatching), &on);
    return d->lasterror == kTextOK && on != 0;
}

void setTransientFontMatching(ZorvaObject object, bool on)
{
    LayoutData* d = self(object);
    begin(d);
    callInto(d, ATSU(ATSUSetTransientFontMatching), std::uint8_t(on ? 1 : 0));
}

// --- highlighting, drawing, breaking ---

void SetHighlightingMethod(ZorvaObject object, std::int32_t method, double red, double green, double blue,
                           double alpha)
{
    LayoutData* d = self(object);
    begin(d);
    // The four channels are narrowed from double to float, and the record is passed whichever
    // method is chosen.
    const TextUnhighlightData data{0, float(red), float(green), float(blue), float(alpha)};
    callInto(d, ATSU(ATSUSetHighlightingMethod), std::uint32_t(method), &data);
}

// highlight picks the library function at compile time. Both take the base point first and the
// text range after it, the reverse of DrawText.
template <bool highlight>
void highlightText(ZorvaObject object, double x, double y, std::int32_t start, std::int32_t length)
{
    LayoutData* d = self(object);
    begin(d);
    TextFixed fx = 0, fy = 0;
    // Both coordinates must convert before the library is called, so a bad y does not lead to a
    // call with a good x and a zero y.
    if (!scaled(d, Scale::Fixed, x, &fx) || !scaled(d, Scale::Fixed, y, &fy))
        return;
    if constexpr (highlight)
        callInto(d, ATSU(ATSUHighlightText), fx, fy, TextOffset(start), TextOffset(length));
    else
        callInto(d, ATSU(ATSUUnhighlightText), fx, fy, TextOffset(start), TextOffset(length));
}

void DrawText(ZorvaObject object, std::int32_t offset, std::int32_t length, double x, double y)
{
    LayoutData* d = self(object);
    begin(d);
    TextFixed fx = 0, fy = 0;
    if (scaled(d, Scale::Fixed, x, &fx) && scaled(d, Scale::Fixed, y, &fy))
        callInto(d, ATSU(ATSUDrawText), TextOffset(offset), TextOffset(length), fx, fy);
}

// A program can break a paragraph by feeding each result back as the next start: if start 0 gives
// 40, the next call starts at 40. The offset is returned whatever the status is, so a break that
// comes with a non-zero status is not lost. It is 0 when the width was refused or the function is
// missing.
std::int32_t BreakLine(ZorvaObject object, std::int32_t start, double width, bool soft)
{
    LayoutData* d = self(object);
    begin(d);
    TextFixed fixedWidth = 0;
    TextOffset lineBreak = 0;
    if (scaled(d, Scale::Fixed, width, &fixedWidth))
        callInto(d, ATSU(ATSUBreakLine), TextOffset(start), fixedWidth, std::uint8_t(soft ? 1 : 0),
                 &lineBreak);
    return std::int32_t(lineBreak);
}

void ClearSoftLineBreaks(ZorvaObject object, std::int32_t start, std::int32_t length)
{
    LayoutData* d = self(object);
    begin(d);
    callInto(d, ATSU(ATSUClearSoftLineBreaks), TextOffset(start), TextOffset(length));
}

void SetSoftLineBreak(ZorvaObject object, std::int32_t offset)
{
    LayoutData* d = self(object);
    begin(d);
    callInto(d, ATSU(ATSUSetSoftLineBreak), TextOffset(offset));
}

ZorvaObject GetSoftLineBreaks(ZorvaObject object, std::int32_t start, std::int32_t length)
{
    LayoutData* d = self(object);
    begin(d);
    auto get = ATSU(ATSUGetSoftLineBreaks);
    if (!get)
        return nullptr;
    std::uint32_t count = 0;
    // The first call passes no buffer and only learns how many breaks there are.
    d->lasterror = get(d->handle, TextOffset(start), TextOffset(length), 0, nullptr, &count);
    if (d->lasterror != kTextOK)
        return nullptr;
    const std::int64_t bytes = 4 * std::int64_t(count);
    // A range without breaks gives nullptr and -1 instead of an empty block. The size limit is
    // tested in 64 bits, because newMemoryBlock takes a 32-bit size: at 4 bytes each, 536870911
    // breaks still pass.
    if (count == 0 || bytes > INT32_MAX) {
        d->lasterror = -1;
        return nullptr;
    }
    std::vector<TextOffset> breaks;
    try {
        breaks.assign(count, 0);
    } catch (const std::bad_alloc&) {
        d->lasterror = -1;
        return nullptr;
    }
    // count goes in as the capacity of the buffer and comes back as the number of breaks
    // delivered.
    d->lasterror = get(d->handle, TextOffset(start), TextOffset(length), count, breaks.data(), &count);
    if (d->lasterror != kTextOK)
        return nullptr;
    static HostEntry<NewMemoryBlockFunc> newBlock("newMemoryBlock");
    auto make = newBlock.get();
    ZorvaObject block = make ? make(std::int32_t(bytes)) : nullptr;
    void* target = ATS::blockBytes(block);
    // A null target covers a missing entry point, a failed allocation and a block without an
    // address. unlock ignores null, so one path serves all three.
    if (!target) {
        ATS::unlock(block);
        char message[96];
        std::snprintf(message, sizeof message, "Failed to allocate a memoryblock with %lld bytes in size.",
                      static_cast<long long>(bytes));
        RaiseException("OutOfMemoryException", message, kZorvaEncodingASCII, 0);
        return nullptr;
    }
    // The second call may have changed count, so the smaller size is copied: with room for 10
    // breaks and 8 delivered, 32 of 40 bytes are written. A larger count cannot run past the
    // block.
    std::memcpy(target, breaks.data(), std::size_t(std::min<std::int64_t>(bytes, 4 * std::int64_t(count))));
    return block;
}

void Idle(ZorvaObject object)
{
    LayoutData* d = self(object);
    begin(d);
    callInto(d, ATSU(ATSUIdle));
}

void ClearLayoutCache(ZorvaObject object, std::int32_t lineStart)
{
    LayoutData* d = self(object);
    begin(d);
    callInto(d, ATSU(ATSUClearLayoutCache), TextOffset(lineStart));
}

void SetRunStyle(ZorvaObject object, ZorvaObject style, std::int32_t start, std::int32_t length)
{
    LayoutData* d = self(object);
    begin(d);
    // A nil style makes no call and leaves -1. Only the handle is passed and no reference to the
    // style object is taken, so the program must keep that object alive while the run uses it; its
    // Destructor disposes an owned style.
    if (style)
        callInto(d, ATSU(ATSUSetRunStyle), ATS::styleHandle(style), TextOffset(start), TextOffset(length));
}

// --- measuring ---

void MeasureText(ZorvaObject object, std::int32_t offset, std::int32_t length, double* before, double* after,
                 double* ascent, double* descent)
{
    LayoutData* d = self(object);
    // The results are zeroed before anything can fail, so a failure leaves zeros instead of the
    // caller's old numbers. A null output is skipped, here and below.
    for (double* out : {before, after, ascent, descent})
        if (out)
            *out = 0.0;
    begin(d);
    // The library writes fixed numbers into these locals, and they are converted to the caller's
    // doubles only after a call that succeeded.
    TextFixed b = 0, a = 0, asc = 0, desc = 0;
    callInto(d, ATSU(ATSUMeasureText), TextOffset(offset), TextOffset(length), &b, &a, &asc, &desc);
    if (d->lasterror != kTextOK)
        return;
    if (before)
        *before = ATS::fromFixed(b);
    if (after)
        *after = ATS::fromFixed(a);
    if (ascent)
        *ascent = ATS::fromFixed(asc);
    if (descent)
        *descent = ATS::fromFixed(desc);
}

bool MeasureTextImage(ZorvaObject object, std::int32_t offset, std::int32_t length, double x, double y,
                      std::int32_t* left, std::int32_t* top, std::int32_t* width, std::int32_t* height)
{
    LayoutData* d = self(object);
    for (std::int32_t* out : {left, top, width, height})
        if (out)
            *out = 0;
    if (!begin(d, true))
        return false;
    TextFixed fx = 0, fy = 0;
    // A coordinate that does not fit 16.16 ends the method with false and zeroed results, and
    // Lasterror holds the conversion's error.
    if (!scaled(d, Scale::Fixed, x, &fx) || !scaled(d, Scale::Fixed, y, &fy))
        return false;
    TextRect rect{0, 0, 0, 0};
    callInto(d, ATSU(ATSUMeasureTextImage), TextOffset(offset), TextOffset(length), fx, fy, &rect);
    if (d->lasterror != kTextOK)
        return false;
    if (left)
        *left = rect.left;
    if (top)
        *top = rect.top;
    // The library reports edges and the method hands out sizes: left 10 and right 110 give a width
    // of 100.
    if (width)
        *width = std::int32_t(rect.right) - rect.left;
    if (height)
        *height = std::int32_t(rect.bottom) - rect.top;
    return true;
}

// --- tabs ---

ZorvaArray GetTabs(ZorvaObject object, std::int32_t maxTabCount)
{
    static HostEntry<RuntimeArrayCreateFunc> arrayCreate("RuntimeArrayCreateSingleDimBoundedArray");
    static HostEntry<ZorvaArrayInsertProcFunc> objectInsertProc("PluginObjectArrayInsertProc");
    static HostEntry<ZorvaArrayInsertProcFunc> directInsertProc("RuntimeArrayDirectGetInsertProc");
    LayoutData* d = self(object);
    auto create = arrayCreate.get();
    // An upper bound of -1 makes an empty array, so the early returns below still give the program
    // an array, unless none could be made.
    ZorvaArray array = create ? create(kZorvaArrayOfObjects, -1) : nullptr;
    begin(d);
    // At least 10 records are asked for, so a maxTabCount of 3 can still bring back up to 10 tabs.
    // 64-bit arithmetic keeps the limit test in the next line from overflowing.
    const std::int64_t n = std::max<std::int64_t>(maxTabCount, 10);
    if (!d->handle || 6 * n + 10 > INT32_MAX)
        return array;
    std::vector<TextTab> tabs;
    try {
        tabs.assign(std::size_t(n), TextTab{0, 0});
    } catch (const std::bad_alloc&) {
        return array;
    }
    auto get = ATSU(ATSUGetTabArray);
    if (!get)
        return array;
    std::uint32_t count = 0;
    d->lasterror = get(d->handle, std::uint32_t(n), tabs.data(), &count);
    if (d->lasterror != kTextOK || !array)
        return array;
    // Two host entries can supply the insert function; the second is tried only when the first is
    // missing.
    ZorvaArrayInsertFunc insert = nullptr;
    if (auto proc = objectInsertProc.get())
        insert = proc(array);
    else if (auto direct = directInsertProc.get())
        insert = direct(array);
    // Bounded by n as well as by count, since tabs holds just n records. Without an insert
    // function the loop does not run and the array stays empty.
    for (std::uint32_t i = 0; i < count && i < std::uint32_t(n) && insert; ++i) {
        ZorvaObject tab = ATS::create("ATSUTabQVX");
        if (tab) {
            auto* values = ATS::data<std::int32_t>(tab, ATSUTabClass);
            values[0] = tabs[i].position;
            values[1] = std::int32_t(tabs[i].type);
        }
        // A tab that could not be made goes in as null, so the later ones keep the library's
        // index. The unlock then gives up this function's reference and leaves the tab to the
        // array.
        insert(array, std::int32_t(i), tab);
        ATS::unlock(tab);
    }
    return array;
}

void SetTabs(ZorvaObject object, ZorvaArray tabsArray)
{
    static HostEntry<RuntimeUBoundFunc> upperBound("RuntimeUBound");
    static HostEntry<RuntimeDirectReadObjectArrayFunc> readElement("RuntimeDirectReadObjectArray");
    LayoutData* d = self(object);
    if (!begin(d, true))
        return;
    std::int64_t count = 0;
    if (tabsArray)
        if (auto bound = upperBound.get())
            count = std::int64_t(bound(tabsArray)) + 1;
    if (count < 0 || 6 * count + 10 > INT32_MAX)
        return;
    std::vector<TextTab> tabs;
    try {
        tabs.assign(std::size_t(count), TextTab{0, 0});
    } catch (const std::bad_alloc&) {
        return;
    }
    auto read = readElement.get();
    for (std::int64_t i = 0; i < count; ++i) {
        ZorvaObject tab = read ? read(tabsArray, std::int32_t(i)) : nullptr;
        // A nil element keeps the {0, 0} its slot started with, so the tabs behind it do not move
        // up.
        if (!tab)
            continue;
        // The tab is held while its two fields are read. Type is then narrowed to the 16 bits of
        // the library's record.
        ATS::lock(tab);
        const auto* values = ATS::data<std::int32_t>(tab, ATSUTabClass);
        tabs[std::size_t(i)] = TextTab{values[0], std::uint16_t(values[1])};
        ATS::unlock(tab);
    }
    callInto(d, ATSU(ATSUSetTabArray), tabs.data(), std::uint32_t(count));
}

// --- life of the layout and its text ---

void Create(ZorvaObject object)
{
    LayoutData* d = self(object);
    begin(d);
    // An owned layout, the string and the text copy go first, so they are gone even when the
    // creation fails. The new layout has no text until SetTextPointerLocation gives it some.
    releaseStep(d);
    auto create = ATSU(ATSUCreateTextLayout);
    TextLayoutRef layout = 0;
    d->lasterror = create ? create(&layout) : -1;
    if (layout) {
        d->handle = layout;
        d->release = 1;
    }
}

// A new text copy of string whose UTF-16 units hold total; nullptr (Lasterror set) when it cannot be made or
// when total would reach past the text, which the library would then read beyond.
SharedText* textCopyFor(LayoutData* d, ZorvaString string, std::int32_t total)
{
    auto* copy = new (std::nothrow) SharedText(string);
    if (!copy)
        return nullptr;
    copy->text.GetUTF16();
    // total is counted in UTF-16 units, not in bytes or characters: a text of one character
    // outside the basic plane has 2 units, so a total of 2 passes and 3 is refused. A smaller
    // total is allowed.
    if (total < 0 || total > copy->text.utf16Length()) {
        d->lasterror = kTextInvalidRangeErr;
        delete copy;
        return nullptr;
    }
    return copy;
}

// Overwrites both fields without releasing what they held, so the caller must have saved or
// released the old values before.
void keepText(LayoutData* d, ZorvaString string, SharedText* copy)
{
    d->text = keepString(string);
    d->textCopy = copy;
}

void SetTextPointerLocation(ZorvaObject object, ZorvaString text, std::int32_t offset, std::int32_t length,
                            std::int32_t total)
{
    LayoutData* d = self(object);
    begin(d);
    if (!text)
        return;
    SharedText* copy = textCopyFor(d, text, total);
    if (!copy)
        return;
    auto set = ATSU(ATSUSetTextPointerLocation);
    d->lasterror = set ? set(d->handle, reinterpret_cast<const TextUnit*>(copy->text.GetUTF16()),
                             TextOffset(offset), TextOffset(length), TextOffset(total))
                       : -1;
    if (d->lasterror != kTextOK) {
        // The layout still reads the previous text, which stays.
        dropText(copy);
        return;
    }
    // The old text is let go only now that the layout reads the new buffer. Because the new
    // reference is taken before the old one is dropped, setting the same string again does not
    // release it in between.
    const std::uint32_t oldText = d->text;
    SharedText* oldCopy = d->textCopy;
    keepText(d, text, copy);
    releaseString(oldText);
    dropText(oldCopy);
}

void CreateTextLayoutWithText(ZorvaObject object, ZorvaString text, std::int32_t offset, std::int32_t length,
                              std::int32_t total, std::int32_t runs, ZorvaObject runLengths,
                              ZorvaObject styles)
{
    LayoutData* d = self(object);
    begin(d);
    // Runs before the arguments are looked at, so even a refused call ends with the old text
    // released and an owned layout disposed.
    releaseStep(d);
    if (!text || !runLengths || !styles)
        return;
    // The library reads runs entries from each block: a count the blocks cannot hold is refused here, and so
    // is a block whose size cannot be learnt.
    const std::int64_t needed = std::int64_t(runs) * 4;
    // Both blocks hold 4-byte entries, so 3 runs need 12 bytes in each. blockSize gives -1 for a
    // nil block, which is below needed even for 0 runs.
    if (runs < 0 || ATS::blockSize(runLengths) < needed || ATS::blockSize(styles) < needed)
        return;
    SharedText* copy = textCopyFor(d, text, total);
    if (!copy)
        return;
    auto create = ATSU(ATSUCreateTextLayoutWithTextPtr);
    TextLayoutRef layout = 0;
    d->lasterror = create
                       ? create(reinterpret_cast<const TextUnit*>(copy->text.GetUTF16()), TextOffset(offset),
                                TextOffset(length), TextOffset(total), std::uint32_t(runs),
                                static_cast<const std::uint32_t*>(ATS::blockBytes(runLengths)),
                                static_cast<const TextStyleRef*>(ATS::blockBytes(styles)), &layout)
                       : -1;
    // A layout of 0 counts as a failure whatever the status says. The buffer can go at once,
    // because no layout reads it.
    if (d->lasterror != kTextOK || !layout) {
        dropText(copy);
        return;
    }
    // Overwriting the fields is fine here, since releaseStep emptied them above.
    keepText(d, text, copy);
    d->handle = layout;
    d->release = 1;
}

// The copy shares this object's text; it is taken before the destination lets go of its own, which may be
// this very text when the destination is the object itself.
void Copy(ZorvaObject object, ZorvaObject destination)
{
    LayoutData* d = self(object);
    begin(d);
    if (!destination)
        return;
    auto copy = ATSU(ATSUCreateAndCopyTextLayout);
    if (!copy)
        return;
    TextLayoutRef layout = 0;
    d->lasterror = copy(d->handle, &layout);
    // Until this point the destination is unchanged, so a failed copy leaves it with its own
    // layout and text.
    if (d->lasterror != kTextOK)
        return;
    SharedText* shared = d->textCopy;
    // When an object with one owner is copied onto itself, the count goes to 2 here and back to 1
    // in releaseStep, and the buffer survives to be stored again.
    if (shared)
        ++shared->owners;
    ZorvaString text = Sys::stringFromId(d->text);
    const std::uint32_t textId = text ? keepString(text) : 0;
    LayoutData* dest = self(destination);
    releaseStep(dest);
    if (layout) {
        dest->handle = layout;
        dest->release = 1;
    }
    dest->text = textId;
    dest->textCopy = shared;
}

void CopyLayoutControls(ZorvaObject object, ZorvaObject destination)
{
    LayoutData* d = self(object);
    begin(d);
    // The destination must already have a layout: its handle is read, and no layout is made for
    // it.
    if (destination)
        callInto(d, ATSU(ATSUCopyLayoutControls), self(destination)->handle);
}

// --- glyphs ---

void fillGlyph(ZorvaObject glyph, const TextGlyphInfo& info, const TextGlyphIdealMetrics* ideal,
               const TextGlyphScreenMetrics* screen)
{
    // The offsets are those of GlyphProperties in atsfontglyphqvx.cpp, and a change there must be
    // made here too. put copies sizeof value bytes, so the integer fields are widened to int32_t
    // first; a narrower one would fill only part of the four bytes the property reads.
    auto* bytes = ATS::data<unsigned char>(glyph, ATSFontGlyphClass);
    const auto put = [bytes](std::size_t offset, const auto& value) {
        std::memcpy(bytes + offset, &value, sizeof value);
    };
    put(96, std::int32_t(info.glyphID));
    put(72, std::int32_t(info.layoutFlags));
    put(92, std::int32_t(info.charIndex));
    put(76, info.deltaY);
    put(80, info.idealX);
    put(84, std::int32_t(info.screenX));
    put(88, std::int32_t(info.caretX));
    // Flag and metrics are written together, so a true ScreenValues, or IdealValues below, says
    // that the block behind it was filled. The struct is copied whole and must match the property
    // offsets field by field.
    if (screen) {
        bytes[28] = 1;
        put(32, *screen);
    }
    if (ideal) {
        bytes[0] = 1;
        put(4, *ideal);
    }
}

ZorvaObject GlyphInfo(ZorvaObject object, std::int32_t offset, std::int32_t length, ZorvaObject style,
                      bool forcingAntiAlias, bool antiAliasSwitch)
{
    LayoutData* d = self(object);
    if (!begin(d, true))
        return nullptr;
    auto get = ATSU(ATSUGetGlyphInfo);
    if (!get)
        return nullptr;
    // Called without a buffer, the library just reports the size it needs; the second call below
    // fills the records.
    std::size_t size = 0;
    if (get(d->handle, TextOffset(offset), TextOffset(length), &size, nullptr) != kTextOK)
        return nullptr;
    if (size > std::size_t(INT32_MAX) - 16)
        return nullptr;
    // calloc zeroes the buffer, so bytes the library leaves alone read as 0. It is plain C memory
    // and must be freed by hand on each way out.
    auto* info = static_cast<TextGlyphInfoArray*>(std::calloc(1, size + 16));
    if (!info)
        return nullptr;
    std::size_t bufferSize = size + 16;
    d->lasterror = get(d->handle, TextOffset(offset), TextOffset(length), &bufferSize, info);
    if (d->lasterror != kTextOK) {
        std::free(info);
        return nullptr;
    }
    // Never more records than the buffer holds.
    const std::size_t fits = (size + 16 - kTextGlyphInfoHeaderSize) / sizeof(TextGlyphInfo);
    const std::uint32_t count = std::uint32_t(std::min<std::size_t>(info->numGlyphs, fits));
    std::vector<TextGlyphIdealMetrics> ideal;
    std::vector<TextGlyphScreenMetrics> screen;
    // The metrics are optional. Without a style, or when an allocation or library call fails, the
    // vector concerned ends up empty, fillGlyph gets nullptr for that block, and the glyphs are
    // still returned. Lasterror does not report such a failure.
    if (style && count > 0) {
        const TextStyleRef styleRef = ATS::styleHandle(style);
        try {
            ideal.assign(count + 1, TextGlyphIdealMetrics{});
            screen.assign(count + 1, TextGlyphScreenMetrics{});
        } catch (const std::bad_alloc&) {
            ideal.clear();
            screen.clear();
        }
        auto getIdeal = ATSU(ATSUGlyphGetIdealMetrics);
        // An empty vector stands for a failed allocation. The library picks the glyph IDs out of
        // the records itself, starting at the first glyphID and stepping by sizeof(TextGlyphInfo),
        // so no separate ID array is needed and ideal[i] belongs to glyph i.
        if (ideal.empty() || !getIdeal ||
            getIdeal(styleRef, count, &info->glyphs[0].glyphID, sizeof(TextGlyphInfo), ideal.data()) !=
                kTextOK)
            ideal.clear();
        auto getScreen = ATSU(ATSUGlyphGetScreenMetrics);
        if (screen.empty() || !getScreen ||
            getScreen(styleRef, count, &info->glyphs[0].glyphID, sizeof(TextGlyphInfo),
                      forcingAntiAlias ? 1 : 0, antiAliasSwitch ? 1 : 0, screen.data()) != kTextOK)
            screen.clear();
    }
    std::vector<ZorvaObject> glyphs;
    for (std::uint32_t i = 0; i < count; ++i) {
        ZorvaObject glyph = ATS::create("ATSFontGlyphQVX");
        // A glyph that cannot be made is left out, so the list may be shorter than count and its
        // indexes may shift; CharIndex still ties each glyph to the text.
        if (!glyph)
            continue;
        fillGlyph(glyph, info->glyphs[i], ideal.empty() ? nullptr : &ideal[i],
                  screen.empty() ? nullptr : &screen[i]);
        try {
            glyphs.push_back(glyph);
        } catch (const std::bad_alloc&) {
            // A glyph that did not get into the vector would be released by nobody later, so its
            // reference is dropped here.
            ATS::unlock(glyph);
        }
    }
    std::free(info);
    // With no glyphs the result is nullptr, not an empty list.
    if (glyphs.empty())
        return nullptr;
    ZorvaObject list = ATS::create("ATSFontGlyphListQVX");
    if (!list) {
        for (ZorvaObject glyph : glyphs)
            ATS::unlock(glyph);
        return nullptr;
    }
    // The glyph references move into the list, so they are not unlocked here when the vector goes
    // out of scope.
    ATSFontGlyphList_adopt(list, glyphs.data(), std::int32_t(glyphs.size()));
    return list;
}

void Constructor(ZorvaObject) {}

void Destructor(ZorvaObject object)
{
    LayoutData* d = self(object);
    // Reset because releaseStep writes Lasterror only when it has an owned layout to dispose.
    d->lasterror = 0;
    releaseStep(d);
}

// Text has no setter, because its id carries a reference and belongs together with textCopy; it
// changes only through the methods that replace both.
Zorvaproperty LayoutProperties[] = {
    {0, "Release", "Boolean", 0, kZorvaDirectField, kZorvaDirectField, 0, {}},
    {0, "Lasterror", "Integer", 0, kZorvaDirectField, kZorvaDirectField, 4, {}},
    {0, "Handle", "Integer", 0, kZorvaDirectField, kZorvaDirectField, 8, {}},
    {0, "Text", "String", 0, kZorvaDirectField, nullptr, 12, {}},
};

using F = Scale;

// In the rows for a single line the offset is an extra argument that comes before the value in the
// setter. Each pair of template arguments must be the same for getter and setter.
Zorvamethod LayoutMethods[] = {
    {fn(SetHighlightingMethod),
     nullptr,
     "SetHighlightingMethod(HighlightMethod as integer, red as double, green as double, blue as double, "
     "alpha as "
     "double)",
     0,
     {}},
    {fn(GetTabs), nullptr, "GetTabs(iMaxTabCount as integer = 100) as ATSUTabQVX()", 0, {}},
    {fn(SetTabs), nullptr, "SetTabs(tabs() as ATSUTabQVX)", 0, {}},
    {fn(getNumberControl<kTextLineFlushFactorTag, F::Fract>),
     fn(setNumberControl<kTextLineFlushFactorTag, F::Fract>),
     "FlushFactor as double",
     0,
     {}},
    {fn(getNumberControl<kTextLineJustFactorTag, F::Fract>),
     fn(setNumberControl<kTextLineJustFactorTag, F::Fract>),
     "JustFactor as double",
     0,
     {}},
    {fn(getLanguage), fn(setLanguage), "Language as integer", 0, {}},
    {fn(getLineDirection), fn(setLineDirection), "LineDirection as boolean", 0, {}},
    {fn(getLineControl<kTextLineWidthTag, F::Fixed>),
     fn(setLineControl<kTextLineWidthTag, F::Fixed>),
     "LineWidth(offset as integer) as double",
     0,
     {}},
    {fn(getLineControl<kTextLineAscentTag, F::Fixed>),
     fn(setLineControl<kTextLineAscentTag, F::Fixed>),
     "LineAscent(offset as integer) as double",
     0,
     {}},
    {fn(getLineControl<kTextLineDescentTag, F::Fixed>),
     fn(setLineControl<kTextLineDescentTag, F::Fixed>),
     "LineDescent(offset as integer) as double",
     0,
     {}},
    {fn(getLineControl<kTextLineFlushFactorTag, F::Fract>),
     fn(setLineControl<kTextLineFlushFactorTag, F::Fract>),
     "LineFlushFactor(offset as integer) as double",
     0,
     {}},
    {fn(getLineControl<kTextLineJustFactorTag, F::Fract>),
     fn(setLineControl<kTextLineJustFactorTag, F::Fract>),
     "LineJustFactor(offset as integer) as double",
     0,
     {}},
    {fn(getLineControl<kTextLineRotationTag, F::Fixed>),
     fn(setLineControl<kTextLineRotationTag, F::Fixed>),
     "LineRotation(offset as integer) as double",
     0,
     {}},
    {fn(SetBooleanLayoutControl),
     nullptr,
     "SetBooleanLayoutControl(value as boolean, AttributeTag as integer)",
     0,
     {}},
    {fn(SetShortLayoutControl),
     nullptr,
     "SetShortLayoutControl(value as integer, AttributeTag as integer)",
     0,
     {}},
    {fn(SetFixedLayoutControl),
     nullptr,
     "SetFixedLayoutControl(value as double, AttributeTag as integer)",
     0,
     {}},
    {fn(SetFractLayoutControl),
     nullptr,
     "SetFractLayoutControl(value as double, AttributeTag as integer)",
     0,
     {}},
    {fn(SetPtrLayoutControl),
     nullptr,
     "SetPtrLayoutControl(value as memoryblock, AttributeTag as integer)",
     0,
     {}},
    {fn(getLocation<Location::Length>), nullptr, "TextLength as Integer", 0, {}},
    {fn(getLocation<Location::Total>), nullptr, "TextTotalLength as Integer", 0, {}},
    {fn(getLocation<Location::Offset>), nullptr, "TextOffset as Integer", 0, {}},
    {fn(getReference), fn(setReference), "Reference as Integer", 0, {}},
    {fn(getNumberControl<kTextLineAscentTag, F::Fixed>),
     fn(setNumberControl<kTextLineAscentTag, F::Fixed>),
     "Ascent as double",
     0,
     {}},
    {fn(getNumberControl<kTextLineDescentTag, F::Fixed>),
     fn(setNumberControl<kTextLineDescentTag, F::Fixed>),
     "Descent as double",
     0,
     {}},
    {fn(getNumberControl<kTextLineRotationTag, F::Fixed>),
     fn(setNumberControl<kTextLineRotationTag, F::Fixed>),
     "Rotation as double",
     0,
     {}},
    {fn(MeasureTextImage),
     nullptr,
     "MeasureTextImage(iLineOffset as integer, iLineLength as integer, iLocationX as double, iLocationY as "
     "double, "
     "byref left as integer, byref top as integer, byref width as integer, byref height as integer) as "
     "boolean",
     0,
     {}},
    {fn(highlightText<true>),
     nullptr,
     "HighlightText(iTextBasePointX as double, iTextBasePointY as double, iHighlightStart as integer, "
     "iHighlightLength as integer)",
     0,
     {}},
    {fn(highlightText<false>),
     nullptr,
     "UnhighlightText(iTextBasePointX as double, iTextBasePointY as double, iHighlightStart as integer, "
     "iHighlightLength as integer)",
     0,
     {}},
    {fn(SetCGContext), nullptr, "SetCGContext(CGContextHandle as integer)", 0, {}},
    {fn(BreakLine),
     nullptr,
     "BreakLine(iLineStart as integer, iLineWidth as double, iUseAsSoftLineBreak as boolean) as integer",
     0,
     {}},
    {fn(GetSoftLineBreaks),
     nullptr,
     "GetSoftLineBreaks(iRangeStart as integer, iRangeLength as integer) as memoryblock",
     0,
     {}},
    {fn(ClearSoftLineBreaks),
     nullptr,
     "ClearSoftLineBreaks(iRangeStart as integer, iRangeLength as integer)",
     0,
     {}},
    {fn(SetSoftLineBreak), nullptr, "SetSoftLineBreak(iLineBreak as integer)", 0, {}},
    {fn(DrawText),
     nullptr,
     "DrawText(iLineOffset as integer, iLineLength as integer, iLocationX as double, iLocationY as double)",
     0,
     {}},
    {fn(SetRunStyle),
     nullptr,
     "SetRunStyle(style as ATSUStyleQVX,iRunStart as integer, iRunLength as integer)",
     0,
     {}},
    {fn(Idle), nullptr, "Idle", 0, {}},
    {fn(ClearLayoutCache), nullptr, "ClearLayoutCache(iLineStart as integer)", 0, {}},
    {fn(Copy), nullptr, "Copy(dest as ATSUTextLayoutQVX)", 0, {}},
    {fn(Create), nullptr, "Create", 0, {}},
    {fn(CopyLayoutControls), nullptr, "CopyLayoutControls(destination as ATSUTextLayoutQVX)", 0, {}},
    {fn(getTransientFontMatching), fn(setTransientFontMatching), "TransientFontMatching as boolean", 0, {}},
    {fn(CreateTextLayoutWithText),
     nullptr,
     "CreateTextLayoutWithText(text as string, iTextOffset as integer, iTextLength as integer, "
     "iTextTotalLength as "
     "integer, iNumberOfRuns as integer, iRunLengths as memoryblock, iStyles as memoryblock)",
     0,
     {}},
    {fn(SetTextPointerLocation),
     nullptr,
     "SetTextPointerLocation(text as string, iTextOffset as integer, iTextLength as integer, "
     "iTextTotalLength as "
     "integer)",
     0,
     {}},
    {fn(MeasureText),
     nullptr,
     "MeasureText(iTextOffset as integer, iTextLength as integer, byref oTextBefore as double, byref "
     "oTextAfter as "
     "double, byref oAscent as double, byref oDescent as double)",
     0,
     {}},
    {fn(GlyphInfo),
     nullptr,
     "GlyphInfo(iTextOffset as integer, iTextLength as integer, style as ATSUStyleQVX, iForcingAntiAlias as "
     "boolean, iAntiAliasSwitch as boolean) as ATSFontGlyphListQVX",
     0,
     {}},
};

Zorvaconstant LayoutConstants[] = {
    {"kInvertHighlighting = 0", {}},
    {"kRedrawHighlighting = 1", {}},
};

Zorvaattribute LayoutAttributes[] = {{"Deprecated", "\"CTFramesetterQVX\""}};

} // namespace

// textCopy begins at byte 16 and, with 8-byte pointers, ends at 24, beyond the 20 bytes given
// here. It relies on the record being rounded up, so a change of this size must be checked against
// LayoutData.
ZorvaclassDefinition ATSUTextLayoutClass = ZorvaClass("ATSUTextLayoutQVX")
                                               .dataSize(20)
                                               .constructor(Constructor)
                                               .destructor(Destructor)
                                               .properties(LayoutProperties)
                                               .methods(LayoutMethods)
                                               .attributes(LayoutAttributes)
                                               .constants(LayoutConstants)
                                               .flags(0);
