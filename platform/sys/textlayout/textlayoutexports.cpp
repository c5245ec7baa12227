// The functions the library exports by name. Each checks its ids and pointers, turns a failed allocation into
// kTextMemFullErr and lets no exception out to its C caller.
#include "platform/sys/cgcontext.h"
#include "platform/sys/fontregistry.h"
#include "platform/sys/textlayout/handletable.h"
#include "platform/sys/textlayout/textlayout.h"
#include "platform/sys/textlayout/textlayoutapi.h"
#include "platform/sys/textlayout/textstyle.h"

#include <QString>
#include <QTextBoundaryFinder>

#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// C linkage keeps the plain function name as the symbol, and default visibility keeps that symbol
// exported even when the library is built with hidden visibility. A function that lacks either
// cannot be looked up by its plain name from outside.
#define TEXT_EXPORT extern "C" __attribute__((visibility("default")))

// Hands out ids by counting up from a static start value, so the first id is 0x101 and zero does
// not occur until the counter wraps. The functions below rely on that when they write 0 to an
// output to mean that no object was made.
std::uint32_t nextTextHandle()
{
    static std::uint32_t next = 0x100;
    return ++next;
}

namespace {

// The one table of live styles, shared by every function that takes a style id. Being a static
// inside a function, it is built on first use, so a call made during another file's static
// initialisation still finds it ready.
HandleTable<TextStyle>& styles()
{
    static HandleTable<TextStyle> table;
    return table;
}

// The layouts' counterpart of styles(). The two tables are separate, so a style id has to be
// looked up in one and a layout id in the other, each with its own error code.
HandleTable<TextLayout>& layouts()
{
    static HandleTable<TextLayout> table;
    return table;
}

// Runs the body of an exported function and turns exceptions into status codes, since an exception
// must not unwind into C code. The bad_alloc handler has to come first, because the catch-all
// would otherwise report a failed allocation as a parameter error. Outputs the body wrote before
// throwing keep their values, which is why several bodies zero theirs at the start.
template <typename F> TextStatus guarded(F body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kTextMemFullErr;
    } catch (...) {
        return kTextParamErr;
    }
}

// Converts to 16.16 fixed point, cutting towards zero: 1.5 becomes 98304, while 40000 would need
// 2621440000 and is refused as an overflow. On failure the output is left untouched.
TextStatus toFixed(double value, TextFixed* out)
{
    // The range is tested while the value is still a double, because converting an out-of-range
    // double to an integer is undefined in C++. NaN needs its own test since it compares false
    // with both limits; infinities are caught by the limits.
    const double raw = std::trunc(value * 65536.0);
    if (std::isnan(raw) || raw < double(INT32_MIN) || raw > double(INT32_MAX))
        return kTextCoordinateOverflowErr;
    *out = TextFixed(raw);
    return kTextOK;
}

// Sets several attributes or controls: all are checked before any is stored.
template <typename Check, typename Store>
TextStatus setMany(std::uint32_t count, const TextTag tags[], const std::size_t sizes[],
                   const void* const values[], Check check, Store store)
{
    // With nothing to set, the arrays may be null, so this test has to come before the pointer
    // checks.
    if (count == 0)
        return kTextOK;
    if (!tags || !sizes || !values)
        return kTextParamErr;
    // The first tag that fails ends the call with its status, and nothing has been stored by then.
    // The second loop looks at no result from store, so check must cover whatever could make a
    // value unacceptable.
    for (std::uint32_t i = 0; i < count; ++i)
        if (const TextStatus status = check(tags[i], sizes[i], values[i]); status != kTextOK)
            return status;
    // Entries are stored in array order, so a tag given twice reaches store twice, the later value
    // last.
    for (std::uint32_t i = 0; i < count; ++i)
        store(tags[i], sizes[i], values[i]);
    return kTextOK;
}

// Returns the style's font id if the registry can supply a face for it, otherwise 0. Callers test
// for 0 and answer kTextNoFontErr, so they can use the face afterwards without a null check.
std::uint32_t usableFont(const TextStyle& style)
{
    const std::uint32_t font = style.font();
    return FontRegistry::instance().face(font) ? font : 0;
}

} // namespace

// --- Styles ---

TEXT_EXPORT TextStatus ATSUCreateStyle(TextStyleRef* oStyle)
{
    // The id is written only once the style exists and is in the table, so an allocation failure
    // leaves the caller's variable as it was.
    return guarded([&]() -> TextStatus {
        if (!oStyle)
            return kTextParamErr;
        *oStyle = styles().add(std::make_shared<TextStyle>());
        return kTextOK;
    });
}

// Takes the id out of the table, after which lookups of it fail. A second disposal of the same id
// therefore gives kTextInvalidStyleErr and does no harm.
TEXT_EXPORT TextStatus ATSUDisposeStyle(TextStyleRef style)
{
    return styles().remove(style) ? kTextOK : kTextInvalidStyleErr;
}

TEXT_EXPORT TextStatus ATSUCreateAndCopyStyle(TextStyleRef style, TextStyleRef* oStyle)
{
    // The output is zeroed before the source is looked up, so a bad id or a failed copy leaves 0
    // there and not an old handle. The copy gets its own id, and later changes to one style do not
    // go through the other's id.
    return guarded([&]() -> TextStatus {
        if (!oStyle)
            return kTextParamErr;
        *oStyle = 0;
        auto source = styles().find(style);
        if (!source)
            return kTextInvalidStyleErr;
        *oStyle = styles().add(std::make_shared<TextStyle>(*source));
        return kTextOK;
    });
}

namespace {

// Shared frame of the copy, overwrite and underwrite calls, which differ only in the merge
// function. With source {A:1, B:2} and destination {B:3, C:4}, copy gives {A:1, B:2}, overwrite
// gives {A:1, B:2, C:4} and underwrite gives {A:1, B:3, C:4}.
template <typename Merge> TextStatus mergeStyles(TextStyleRef source, TextStyleRef destination, Merge merge)
{
    return guarded([&]() -> TextStatus {
        auto from = styles().find(source);
        auto to = styles().find(destination);
        if (!from || !to)
            return kTextInvalidStyleErr;
        // The merge works on a copy of the destination's map, which is handed back only when
        // complete. An allocation failure halfway through the merge therefore leaves the
        // destination style as it was, and naming the same style as source and destination works
        // too.
        std::map<TextTag, QByteArray> result = to->attributes();
        merge(from->attributes(), result);
        to->setAttributes(result);
        return kTextOK;
    });
}

} // namespace

TEXT_EXPORT TextStatus ATSUCopyAttributes(TextStyleRef source, TextStyleRef destination)
{
    // Assigning the whole map also drops attributes that only the destination had, unlike the two
    // merges below.
    return mergeStyles(source, destination, [](const auto& from, auto& to) { to = from; });
}

TEXT_EXPORT TextStatus ATSUOverwriteAttributes(TextStyleRef source, TextStyleRef destination)
{
    // Assignment through the index operator replaces a value that is already there and adds one
    // that is not, so the source wins on shared tags.
    return mergeStyles(source, destination, [](const auto& from, auto& to) {
        for (const auto& [tag, value] : from)
            to[tag] = value;
    });
}

TEXT_EXPORT TextStatus ATSUUnderwriteAttributes(TextStyleRef source, TextStyleRef destination)
{
    // A map's range insert skips keys that already exist, so the destination wins on shared tags
    // and only its gaps are filled.
    return mergeStyles(source, destination,
                       [](const auto& from, auto& to) { to.insert(from.begin(), from.end()); });
}

// Compares the attribute maps only; the refCon plays no part. The result is set to unequal before
// the ids are looked up, so it holds a defined value even when an id is bad.
TEXT_EXPORT TextStatus ATSUCompareStyles(TextStyleRef first, TextStyleRef second, std::uint16_t* oComparison)
{
    if (!oComparison)
        return kTextParamErr;
    *oComparison = kTextStyleUnequal;
    auto a = styles().find(first);
    auto b = styles().find(second);
    if (!a || !b)
        return kTextInvalidStyleErr;
    // True when every tag of the small map is in the big one with the same bytes. An empty small
    // map passes at once, so any style includes an empty one.
    auto includes = [](const std::map<TextTag, QByteArray>& big, const std::map<TextTag, QByteArray>& small) {
        return std::all_of(small.begin(), small.end(), [&](const auto& entry) {
            auto it = big.find(entry.first);
            return it != big.end() && it->second == entry.second;
        });
    };
    // Inclusion is tested both ways and the pair decides. Both true means equal, which covers two
    // empty styles; {A:1, B:2} against {A:1} contains it; {A:1} against {A:2} fails both ways and
    // is unequal.
    const bool aHasB = includes(a->attributes(), b->attributes());
    const bool bHasA = includes(b->attributes(), a->attributes());
    *oComparison = aHasB && bHasA ? kTextStyleEquals
                   : aHasB        ? kTextStyleContains
                   : bHasA        ? kTextStyleContainedBy
                                  : kTextStyleUnequal;
    return kTextOK;
}

TEXT_EXPORT TextStatus ATSUSetAttributes(TextStyleRef style, std::uint32_t count, const TextTag tags[],
                                         const std::size_t sizes[], const void* const values[])
{
    // The style is looked up before the arrays are examined, so a bad id is reported even with a
    // count of zero. A rejected attribute leaves the style unchanged, because setMany checks the
    // full list first.
    return guarded([&]() -> TextStatus {
        auto s = styles().find(style);
        if (!s)
            return kTextInvalidStyleErr;
        return setMany(count, tags, sizes, values, &TextStyle::check,
                       [&](TextTag tag, std::size_t size, const void* value) { s->set(tag, size, value); });
    });
}

TEXT_EXPORT TextStatus ATSUGetAttribute(TextStyleRef style, TextTag tag, std::size_t expectedSize,
                                        void* oValue, std::size_t* oActualSize)
{
    // The style itself judges the expected size and the output pointers, and its status is passed
    // on unchanged.
    return guarded([&]() -> TextStatus {
        auto s = styles().find(style);
        if (!s)
            return kTextInvalidStyleErr;
        return s->get(tag, expectedSize, oValue, oActualSize);
    });
}

// The refCon is a number kept for the caller; the exports here just store it and give it back. It
// is separate from the attributes, so the merge calls do not carry it over.
TEXT_EXPORT TextStatus ATSUSetStyleRefCon(TextStyleRef style, std::uint32_t refCon)
{
    auto s = styles().find(style);
    if (!s)
        return kTextInvalidStyleErr;
    s->refCon = refCon;
    return kTextOK;
}

TEXT_EXPORT TextStatus ATSUGetStyleRefCon(TextStyleRef style, std::uint32_t* oRefCon)
{
    // The output pointer is tested before the id, so a null pointer gives kTextParamErr even when
    // the style is invalid as well.
    if (!oRefCon)
        return kTextParamErr;
    auto s = styles().find(style);
    if (!s)
        return kTextInvalidStyleErr;
    *oRefCon = s->refCon;
    return kTextOK;
}

TEXT_EXPORT TextStatus ATSUStyleIsEmpty(TextStyleRef style, std::uint8_t* oIsEmpty)
{
    if (!oIsEmpty)
        return kTextParamErr;
    auto s = styles().find(style);
    if (!s)
        return kTextInvalidStyleErr;
    *oIsEmpty = s->isEmpty() ? 1 : 0;
    return kTextOK;
}

// Empties the existing object and leaves its id valid, in contrast to disposal.
TEXT_EXPORT TextStatus ATSUClearStyle(TextStyleRef style)
{
    auto s = styles().find(style);
    if (!s)
        return kTextInvalidStyleErr;
    s->clear();
    return kTextOK;
}

// --- Layouts ---

TEXT_EXPORT TextStatus ATSUCreateTextLayout(TextLayoutRef* oLayout)
{
    // The new layout has no text yet; ATSUSetTextPointerLocation gives it some.
    return guarded([&]() -> TextStatus {
        if (!oLayout)
            return kTextParamErr;
        *oLayout = layouts().add(std::make_shared<TextLayout>());
        return kTextOK;
    });
}

// Builds a layout with its text and its style runs in one call. The layout stays private to this
// function until each run has been accepted, so any failure simply destroys it and leaves 0 in the
// output.
TEXT_EXPORT TextStatus ATSUCreateTextLayoutWithTextPtr(const TextUnit* text, TextOffset offset,
                                                       TextOffset length, TextOffset totalLength,
                                                       std::uint32_t numberOfRuns,
                                                       const std::uint32_t runLengths[],
                                                       const TextStyleRef runStyles[], TextLayoutRef* oLayout)
{
    return guarded([&]() -> TextStatus {
        if (!oLayout)
            return kTextParamErr;
        *oLayout = 0;
        // The run arrays may be null only when there are no runs.
        if (numberOfRuns > 0 && (!runLengths || !runStyles))
            return kTextParamErr;
        auto l = std::make_shared<TextLayout>();
        if (const TextStatus status = l->setText(text, offset, length, totalLength); status != kTextOK)
            return status;
        // Runs are laid end to end from the start of the laid-out text. The position is read back
        // from the layout and not taken from the parameter, because setText is what settles the
        // range.
        TextOffset start = l->offset();
        for (std::uint32_t i = 0; i < numberOfRuns; ++i) {
            auto s = styles().find(runStyles[i]);
            if (!s)
                return kTextInvalidStyleErr;
            // kTextToEnd stands for whatever is left of the laid-out text. With offset 10, length
            // 20 and run lengths 5 and kTextToEnd, the first run covers 10 to 15 and the second
            // gets 10 + 20 - 15 = 15 units.
            const TextOffset runLength =
                runLengths[i] == kTextToEnd ? l->offset() + l->length() - start : runLengths[i];
            // The style's id goes in along with the object, and the layout decides whether the
            // run's range is acceptable. A run that is refused ends the whole creation.
            if (const TextStatus status = l->setRunStyle(runStyles[i], s, start, runLength);
                status != kTextOK)
                return status;
            // runLength is the resolved length, so the sentinel itself is never added to the
            // position.
            start += runLength;
        }
        *oLayout = layouts().add(std::move(l));
        return kTextOK;
    });
}

// Ends the life of the id only; a repeated call reports an invalid layout.
TEXT_EXPORT TextStatus ATSUDisposeTextLayout(TextLayoutRef layout)
{
    return layouts().remove(layout) ? kTextOK : kTextInvalidLayoutErr;
}

TEXT_EXPORT TextStatus ATSUCreateAndCopyTextLayout(TextLayoutRef layout, TextLayoutRef* oLayout)
{
    return guarded([&]() -> TextStatus {
        if (!oLayout)
            return kTextParamErr;
        *oLayout = 0;
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        // The copy starts with an empty cache and shapes its lines for itself when they are first
        // needed, so it does not depend on lines that were shaped for the original.
        auto copy = std::make_shared<TextLayout>(*l);
        copy->clearCache();
        *oLayout = layouts().add(std::move(copy));
        return kTextOK;
    });
}

TEXT_EXPORT TextStatus ATSUSetTextPointerLocation(TextLayoutRef layout, const TextUnit* text,
                                                  TextOffset offset, TextOffset length,
                                                  TextOffset totalLength)
{
    // The text and its range are checked by setText, the same call that creation with text uses,
    // so both routes follow the same rules.
    return guarded([&]() -> TextStatus {
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        return l->setText(text, offset, length, totalLength);
    });
}

// Each output is optional, and a null pointer just skips that value. The pointer handed out is the
// one the layout itself works from.
TEXT_EXPORT TextStatus ATSUGetTextLocation(TextLayoutRef layout, const TextUnit** oText,
                                           std::uint8_t* oIsHandle, TextOffset* oOffset, TextOffset* oLength,
                                           TextOffset* oTotalLength)
{
    auto l = layouts().find(layout);
    if (!l)
        return kTextInvalidLayoutErr;
    if (oText)
        *oText = l->text();
    // The text is kept as a plain pointer, so the answer to whether it is a handle is 0 for every
    // layout.
    if (oIsHandle)
        *oIsHandle = 0;
    if (oOffset)
        *oOffset = l->offset();
    if (oLength)
        *oLength = l->length();
    if (oTotalLength)
        *oTotalLength = l->total();
    return kTextOK;
}

TEXT_EXPORT TextStatus ATSUSetRunStyle(TextLayoutRef layout, TextStyleRef style, TextOffset start,
                                       TextOffset length)
{
    // Both ids are resolved before the layout is touched. When both are bad, the layout's error is
    // the one reported.
    return guarded([&]() -> TextStatus {
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        auto s = styles().find(style);
        if (!s)
            return kTextInvalidStyleErr;
        return l->setRunStyle(style, std::move(s), start, length);
    });
}

TEXT_EXPORT TextStatus ATSUSetLayoutControls(TextLayoutRef layout, std::uint32_t count, const TextTag tags[],
                                             const std::size_t sizes[], const void* const values[])
{
    return guarded([&]() -> TextStatus {
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        // The same check function serves layout controls and line controls, so a tag and size
        // accepted here are accepted for a single line too.
        return setMany(
            count, tags, sizes, values, &TextLayout::checkControl,
            [&](TextTag tag, std::size_t size, const void* value) { l->setControl(tag, size, value); });
    });
}

TEXT_EXPORT TextStatus ATSUGetLayoutControl(TextLayoutRef layout, TextTag tag, std::size_t expectedSize,
                                            void* oValue, std::size_t* oActualSize)
{
    // The layout's own value is read here; ATSUGetLineControl is the call that takes a line into
    // account.
    return guarded([&]() -> TextStatus {
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        return l->getControl(tag, expectedSize, oValue, oActualSize);
    });
}

TEXT_EXPORT TextStatus ATSUSetLineControls(TextLayoutRef layout, TextOffset lineStart, std::uint32_t count,
                                           const TextTag tags[], const std::size_t sizes[],
                                           const void* const values[])
{
    return guarded([&]() -> TextStatus {
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        // The start is compared with the whole text and not with the laid-out part, and the very
        // end of the text is accepted. kTextFromBeginning is exempt from the comparison and is
        // passed on as it is, so setLineControl has to deal with it.
        if (lineStart != kTextFromBeginning && lineStart > l->total())
            return kTextInvalidRangeErr;
        return setMany(count, tags, sizes, values, &TextLayout::checkControl,
                       [&](TextTag tag, std::size_t size, const void* value) {
                           l->setLineControl(lineStart, tag, size, value);
                       });
    });
}

TEXT_EXPORT TextStatus ATSUGetLineControl(TextLayoutRef layout, TextOffset lineStart, TextTag tag,
                                          std::size_t expectedSize, void* oValue, std::size_t* oActualSize)
{
    return guarded([&]() -> TextStatus {
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        return l->getLineControl(lineStart, tag, expectedSize, oValue, oActualSize);
    });
}

TEXT_EXPORT TextStatus ATSUCopyLayoutControls(TextLayoutRef source, TextLayoutRef destination)
{
    // Both layouts must exist before anything is copied, so a bad source id cannot leave the
    // destination half changed.
    return guarded([&]() -> TextStatus {
        auto from = layouts().find(source);
        auto to = layouts().find(destination);
        if (!from || !to)
            return kTextInvalidLayoutErr;
        to->copyControlsFrom(*from);
        return kTextOK;
    });
}

// Replaces the whole list of tabs. A count of zero clears it, and the pointer may then be null.
TEXT_EXPORT TextStatus ATSUSetTabArray(TextLayoutRef layout, const TextTab tabs[], std::uint32_t count)
{
    return guarded([&]() -> TextStatus {
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        if (count > 0 && !tabs)
            return kTextParamErr;
        // Every tab is checked before the old list is replaced, so one bad entry leaves the former
        // tabs in force. Types 0 to 2 and positions from zero up are accepted; the order of the
        // positions is not examined.
        for (std::uint32_t i = 0; i < count; ++i)
            if (tabs[i].type > 2 || tabs[i].position < 0)
                return kTextInvalidValueErr;
        l->tabs.assign(tabs, tabs + count);
        // Tab positions affect where glyphs land, so lines shaped with the old tabs must not be
        // used again.
        l->clearCache();
        return kTextOK;
    });
}

// Meant to be called twice: first with a maximum of 0 and a null array to learn how many tabs
// there are, then with an array to fetch them.
TEXT_EXPORT TextStatus ATSUGetTabArray(TextLayoutRef layout, std::uint32_t maxCount, TextTab oTabs[],
                                       std::uint32_t* oCount)
{
    auto l = layouts().find(layout);
    if (!l)
        return kTextInvalidLayoutErr;
    if (maxCount > 0 && !oTabs)
        return kTextParamErr;
    // With a null array the maximum must be 0 to get this far, so n is 0 and the copy below does
    // not touch the pointer.
    const std::uint32_t n = std::min<std::uint32_t>(maxCount, std::uint32_t(l->tabs.size()));
    std::copy_n(l->tabs.begin(), n, oTabs);
    // The count means the total for a null array and the number copied otherwise. With five tabs,
    // a null array gives 5 and an array with room for three gives 3.
    if (oCount)
        *oCount = oTabs ? n : std::uint32_t(l->tabs.size());
    return kTextOK;
}

TEXT_EXPORT TextStatus ATSUSetSoftLineBreak(TextLayoutRef layout, TextOffset lineBreak)
{
    return guarded([&]() -> TextStatus {
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        // A break sits between two units of the laid-out text.
        if (lineBreak <= l->offset() || lineBreak >= l->offset() + l->length())
            return kTextInvalidRangeErr;
        // The breaks are an ordered set, so adding one twice changes nothing. For a layout with
        // offset 10 and length 20, positions 11 to 29 are accepted; a break at either end would
        // only make an empty line.
        l->softBreaks.insert(lineBreak);
        l->clearCache();
        return kTextOK;
    });
}

TEXT_EXPORT TextStatus ATSUGetSoftLineBreaks(TextLayoutRef layout, TextOffset rangeStart,
                                             TextOffset rangeLength, std::uint32_t maxBreaks,
                                             TextOffset oBreaks[], std::uint32_t* oCount)
{
    auto l = layouts().find(layout);
    if (!l)
        return kTextInvalidLayoutErr;
    if (!oCount || (maxBreaks > 0 && !oBreaks))
        return kTextParamErr;
    // resolveRange changes its arguments in place, turning the special values for start and length
    // into real positions. The sums below are valid only after it has succeeded.
    if (const TextStatus status = l->resolveRange(rangeStart, rangeLength); status != kTextOK)
        return status;
    std::uint32_t n = 0;
    // The range is half open: with breaks at 12, 18 and 25, a range from 10 to 25 yields 12 and
    // 18. Starting at lower_bound includes a break exactly at the range's start.
    for (auto it = l->softBreaks.lower_bound(rangeStart);
         it != l->softBreaks.end() && *it < rangeStart + rangeLength; ++it) {
        // Counting goes on after the array is full, so n is the total in the range. The final
        // count reports that total for a null array, and otherwise no more than the array could
        // take.
        if (oBreaks && n < maxBreaks)
            oBreaks[n] = *it;
        ++n;
    }
    *oCount = oBreaks ? std::min(n, maxBreaks) : n;
    return kTextOK;
}

// Removes the breaks in a half-open range, matching the query above: one at the range's start
// goes, one exactly at its end stays.
TEXT_EXPORT TextStatus ATSUClearSoftLineBreaks(TextLayoutRef layout, TextOffset rangeStart,
                                               TextOffset rangeLength)
{
    auto l = layouts().find(layout);
    if (!l)
        return kTextInvalidLayoutErr;
    if (const TextStatus status = l->resolveRange(rangeStart, rangeLength); status != kTextOK)
        return status;
    l->softBreaks.erase(l->softBreaks.lower_bound(rangeStart),
                        l->softBreaks.lower_bound(rangeStart + rangeLength));
    l->clearCache();
    return kTextOK;
}

// Finds where a line that starts at lineStart should end, by walking the possible line breaks
// until the text no longer fits. If not even the first piece fits, it breaks inside a word and
// says so with kTextLineBreakInWord. That status comes with a valid result, so callers must not
// treat it as a failure.
TEXT_EXPORT TextStatus ATSUBreakLine(TextLayoutRef layout, TextOffset lineStart, TextFixed lineWidth,
                                     std::uint8_t useAsSoftLineBreak, TextOffset* oLineBreak)
{
    return guarded([&]() -> TextStatus {
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        // The search covers everything from the line's start to the end that resolveRange gives
        // for kTextToEnd.
        TextOffset length = kTextToEnd;
        if (const TextStatus status = l->resolveRange(lineStart, length); status != kTextOK)
            return status;
        const TextOffset end = lineStart + length;
        double width = lineWidth / 65536.0;
        // A width of zero or less asks for the layout's own line width control. The variable
        // starts at 0, and if the width is still not positive after this, no limit applies and
        // only a mandatory break or the end of the text stops the line.
        if (width <= 0) {
            TextFixed control = 0;
            l->getControl(kTextLineWidthTag, 4, &control, nullptr);
            width = control / 65536.0;
        }
        // For an empty rest of the text the answer is its end, which equals the start, with
        // kTextOK.
        TextOffset breakAt = end;
        TextStatus result = kTextOK;
        if (length > 0) {
            const ShapedLine& shaped = l->shape(lineStart, end);
            if (shaped.status != kTextOK)
                return shaped.status;
            // Advance of each unit, in logical order, and whether it is white space.
            std::vector<double> advance(length, 0.0);
            // Several glyphs can belong to one cluster, so advances are added up, and units
            // without a glyph of their own stay at 0. Indexing by cluster puts right-to-left
            // glyphs into logical order as well. With the line starting at 10, a glyph of cluster
            // 12 counts towards entry 2.
            for (const ShapedLine::Glyph& g : shaped.glyphs)
                if (g.cluster >= lineStart && g.cluster < end)
                    advance[g.cluster - lineStart] += g.advance;
            // The string borrows the layout's units without copying them, so it must not outlive
            // this block or a change of the text.
            const QString text = QString::fromRawData(reinterpret_cast<const QChar*>(l->text() + lineStart),
                                                      qsizetype(length));
            // Width of the text up to a position, without the white space just before it, so that
            // spaces at the end of a line may hang over the edge. With units 10 wide, "ab cd"
            // measures 20 up to position 3 and 50 up to position 5.
            auto widthUpTo = [&](qsizetype position) {
                qsizetype last = position;
                while (last > 0 && text.at(last - 1).isSpace())
                    --last;
                double w = 0;
                for (qsizetype i = 0; i < last; ++i)
                    w += advance[std::size_t(i)];
                return w;
            };
            QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
            qsizetype fits = 0;
            // toNextBoundary returns -1 after the last boundary, which ends the loop. With units
            // 10 wide and a width of 25, "ab cd" fits up to 3, since the space is not counted, and
            // the boundary at 5 is too far, so the line ends after the space.
            for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary()) {
                if (width > 0 && widthUpTo(p) > width)
                    break;
                // The boundary is recorded before the test for a mandatory break, so a newline
                // belongs to the line it ends.
                fits = p;
                if ((finder.boundaryReasons() & QTextBoundaryFinder::MandatoryBreak) && p < text.size())
                    break;
            }
            if (fits == 0) {
                // Not even the first word fits: break inside it, after at least one character.
                QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
                // The first character is taken whatever its width. Without that, a caller that
                // feeds each break back in as the next line's start would never move on in a very
                // narrow line.
                qsizetype p = graphemes.toNextBoundary();
                fits = p;
                // Further characters are added while they fit. With units 10 wide and a width of
                // 35, "abcdef" takes three. Going by graphemes keeps a surrogate pair or a letter
                // with its combining marks in one piece.
                for (p = graphemes.toNextBoundary(); p > 0 && widthUpTo(p) <= width;
                     p = graphemes.toNextBoundary())
                    fits = p;
                // If a single character is all that is left, taking it reaches the end of the text
                // and no word is cut, so the status stays kTextOK.
                if (fits < text.size())
                    result = kTextLineBreakInWord;
            }
            breakAt = lineStart + TextOffset(fits);
        }
        if (oLineBreak)
            *oLineBreak = breakAt;
        // The same limits as in ATSUSetSoftLineBreak: a line that runs to the end of the laid-out
        // text needs no stored break. The cache is cleared only now, when the shaped line read
        // above is no longer needed.
        if (useAsSoftLineBreak && breakAt > l->offset() && breakAt < l->offset() + l->length()) {
            l->softBreaks.insert(breakAt);
            l->clearCache();
        }
        return result;
    });
}

TEXT_EXPORT TextStatus ATSUMeasureText(TextLayoutRef layout, TextOffset offset, TextOffset length,
                                       TextFixed* oBefore, TextFixed* oAfter, TextFixed* oAscent,
                                       TextFixed* oDescent)
{
    return guarded([&]() -> TextStatus {
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        // From here on offset and length are real positions, because resolveRange has replaced any
        // special values in place.
        if (const TextStatus status = l->resolveRange(offset, length); status != kTextOK)
            return status;
        // The range is shaped as one piece and its width and heights are taken from that, so the
        // text is not walked break by break here.
        const ShapedLine& line = l->shape(offset, offset + length);
        if (line.status != kTextOK)
            return line.status;
        // The controls start at 0, and only positive values override the font's ascent and descent
        // further down. A missing control therefore needs no status check.
        TextFixed ascentControl = 0, descentControl = 0;
        l->getControl(kTextLineAscentTag, 4, &ascentControl, nullptr);
        l->getControl(kTextLineDescentTag, 4, &descentControl, nullptr);
        // The results are gathered in local variables and handed out together at the end, so an
        // overflow leaves all four outputs untouched. The distance before the origin is 0 in every
        // case, and the full width is reported as the distance after it.
        TextFixed before = 0, after = 0, ascent = 0, descent = 0;
        if (toFixed(line.width, &after) != kTextOK || toFixed(line.ascent, &ascent) != kTextOK ||
            toFixed(line.descent, &descent) != kTextOK)
            return kTextCoordinateOverflowErr;
        // The override comes after the conversion, so a shaped ascent or descent too large for
        // fixed point is an error even when a control would have replaced it.
        if (ascentControl > 0)
            ascent = ascentControl;
        if (descentControl > 0)
            descent = descentControl;
        if (oBefore)
            *oBefore = before;
        if (oAfter)
            *oAfter = after;
        if (oAscent)
            *oAscent = ascent;
        if (oDescent)
            *oDescent = descent;
        return kTextOK;
    });
}

// Gives the whole-number rectangle that encloses the ink when the text is drawn at x, y, in
// contrast to ATSUMeasureText, which reports advance and line heights.
TEXT_EXPORT TextStatus ATSUMeasureTextImage(TextLayoutRef layout, TextOffset offset, TextOffset length,
                                            TextFixed x, TextFixed y, TextRect* oRect)
{
    return guarded([&]() -> TextStatus {
        if (!oRect)
            return kTextParamErr;
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        if (const TextStatus status = l->resolveRange(offset, length); status != kTextOK)
            return status;
        // inkBounds returns only a rectangle and cannot say why it is empty, so the lines are
        // fetched first to pick up a shaping error from the first of them.
        const auto first = l->lines(offset, offset + length);
        if (!first.empty() && first.front().shaped.status != kTextOK)
            return first.front().shaped.status;
        const QRectF ink = l->inkBounds(offset, offset + length);
        const double px = x / 65536.0, py = y / 65536.0;
        // Text without ink, such as spaces, yields an empty rectangle at the drawing position.
        double left = px, right = px, top = py, bottom = py;
        if (!ink.isEmpty()) {
            // The rectangle's frame counts y downwards: ink above the baseline has a smaller y.
            left = std::floor(px + ink.left());
            right = std::ceil(px + ink.right());
            // Ink is measured with y upwards, so the rectangle's bottom() is its highest edge.
            // With y at 100 and ink from -2.2 to 9.5, the top is floor(90.5) = 90 and the bottom
            // is ceil(102.2) = 103. Rounding outwards keeps partly covered pixels inside.
            top = std::floor(py - ink.bottom());
            bottom = std::ceil(py - ink.top());
        }
        // The rectangle has 16-bit fields, so each edge is tested as a double before it is
        // narrowed. One edge out of range fails the call and leaves the output as it was.
        for (double v : {left, right, top, bottom})
            if (v < INT16_MIN || v > INT16_MAX)
                return kTextCoordinateOverflowErr;
        *oRect = {std::int16_t(top), std::int16_t(left), std::int16_t(bottom), std::int16_t(right)};
        return kTextOK;
    });
}

TEXT_EXPORT TextStatus ATSUDrawText(TextLayoutRef layout, TextOffset offset, TextOffset length, TextFixed x,
                                    TextFixed y)
{
    return guarded([&]() -> TextStatus {
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        if (const TextStatus status = l->resolveRange(offset, length); status != kTextOK)
            return status;
        // The context is named by a control of the layout. The id starts at 0, which is what gets
        // looked up if the control supplies nothing.
        std::uint32_t contextId = 0;
        l->getControl(kTextDrawingContextTag, 4, &contextId, nullptr);
        CGContext* context = CGContext::find(contextId);
        if (!context)
            return kTextNoContextErr;
        // The empty range is dealt with after the context lookup, so a missing context is reported
        // even when there is nothing to draw.
        if (length == 0)
            return kTextOK;
        // The layout takes an end position and not a length, and the coordinates are turned from
        // 16.16 into points here.
        return l->draw(*context, offset, offset + length, x / 65536.0, y / 65536.0);
    });
}

namespace {

// Common body of the highlight and unhighlight exports; the flag says which one is wanted. Its
// checks come in the same order as in ATSUDrawText, so an empty range still needs a valid context.
TextStatus highlight(TextLayoutRef layout, TextFixed x, TextFixed y, TextOffset start, TextOffset length,
                     bool on)
{
    return guarded([&]() -> TextStatus {
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        if (const TextStatus status = l->resolveRange(start, length); status != kTextOK)
            return status;
        std::uint32_t contextId = 0;
        l->getControl(kTextDrawingContextTag, 4, &contextId, nullptr);
        CGContext* context = CGContext::find(contextId);
        if (!context)
            return kTextNoContextErr;
        if (length == 0)
            return kTextOK;
        // How the highlight is put on or taken off is up to the layout, which keeps the method and
        // colour set by ATSUSetHighlightingMethod.
        return l->highlight(*context, start, start + length, x / 65536.0, y / 65536.0, on);
    });
}

} // namespace

TEXT_EXPORT TextStatus ATSUHighlightText(TextLayoutRef layout, TextFixed x, TextFixed y, TextOffset start,
                                         TextOffset length)
{
    return highlight(layout, x, y, start, length, true);
}

TEXT_EXPORT TextStatus ATSUUnhighlightText(TextLayoutRef layout, TextFixed x, TextFixed y, TextOffset start,
                                           TextOffset length)
{
    return highlight(layout, x, y, start, length, false);
}

TEXT_EXPORT TextStatus ATSUSetHighlightingMethod(TextLayoutRef layout, std::uint32_t method,
                                                 const TextUnhighlightData* data)
{
    auto l = layouts().find(layout);
    if (!l)
        return kTextInvalidLayoutErr;
    // Redrawing needs to know what to paint behind the text, so that method is refused without
    // data. For the other methods the data is optional.
    if (method > kTextRedrawHighlighting || (method == kTextRedrawHighlighting && !data))
        return kTextParamErr;
    // Data that is supplied is checked even if the method does not require it. NaN has its own
    // test because it would slip through both comparisons.
    if (data)
        for (float channel : {data->red, data->green, data->blue, data->alpha})
            if (std::isnan(channel) || channel < 0 || channel > 1)
                return kTextInvalidValueErr;
    // Nothing is stored until the checks are over. Without data the earlier colour is kept. The
    // cache can stay, as highlighting has no influence on how text is shaped.
    l->highlightMethod = method;
    if (data)
        l->unhighlight = *data;
    return kTextOK;
}

// Stored for the caller only; since it does not influence shaping, the cache is kept.
TEXT_EXPORT TextStatus ATSUSetTextLayoutRefCon(TextLayoutRef layout, std::uint32_t refCon)
{
    auto l = layouts().find(layout);
    if (!l)
        return kTextInvalidLayoutErr;
    l->refCon = refCon;
    return kTextOK;
}

TEXT_EXPORT TextStatus ATSUGetTextLayoutRefCon(TextLayoutRef layout, std::uint32_t* oRefCon)
{
    if (!oRefCon)
        return kTextParamErr;
    auto l = layouts().find(layout);
    if (!l)
        return kTextInvalidLayoutErr;
    *oRefCon = l->refCon;
    return kTextOK;
}

// Drops the shaped lines of the entire layout, whichever line is named. That costs time and
// changes no result, as lines are shaped again when next asked for.
TEXT_EXPORT TextStatus ATSUClearLayoutCache(TextLayoutRef layout, TextOffset lineStart)
{
    auto l = layouts().find(layout);
    if (!l)
        return kTextInvalidLayoutErr;
    l->clearCache();
    return kTextOK;
}

// Does no work ahead of time; the call only tells whether the id is valid.
TEXT_EXPORT TextStatus ATSUIdle(TextLayoutRef layout)
{
    return layouts().find(layout) ? kTextOK : kTextInvalidLayoutErr;
}

TEXT_EXPORT TextStatus ATSUSetTransientFontMatching(TextLayoutRef layout, std::uint8_t on)
{
    auto l = layouts().find(layout);
    if (!l)
        return kTextInvalidLayoutErr;
    // Any nonzero value switches it on, and the getter below reports that as 1. The setting can
    // change which fonts the glyphs come from, so lines shaped under the old one are dropped.
    l->transientFontMatching = on != 0;
    l->clearCache();
    return kTextOK;
}

TEXT_EXPORT TextStatus ATSUGetTransientFontMatching(TextLayoutRef layout, std::uint8_t* oOn)
{
    if (!oOn)
        return kTextParamErr;
    auto l = layouts().find(layout);
    if (!l)
        return kTextInvalidLayoutErr;
    *oOn = l->transientFontMatching ? 1 : 0;
    return kTextOK;
}

// --- Glyphs ---

TEXT_EXPORT TextStatus ATSUGetGlyphInfo(TextLayoutRef layout, TextOffset offset, TextOffset length,
                                        std::size_t* ioBufferSize, TextGlyphInfoArray* oInfo)
{
    // Called with a null array it reports the size needed, and with an array it fills in as many
    // records as fit. A buffer that is too small is no error, so a caller who wants every glyph
    // must ask for the size first.
    return guarded([&]() -> TextStatus {
        if (!ioBufferSize)
            return kTextParamErr;
        auto l = layouts().find(layout);
        if (!l)
            return kTextInvalidLayoutErr;
        if (const TextStatus status = l->resolveRange(offset, length); status != kTextOK)
            return status;
        // These pointers lead into the shaped line, so nothing between here and the copying loop
        // may clear the layout's cache.
        std::vector<const ShapedLine::Glyph*> glyphs;
        const ShapedLine& line = l->shape(offset, offset + length);
        // A shaping error is ignored for an empty range, which needs no glyphs.
        if (line.status != kTextOK && length > 0)
            return line.status;
        // Glyphs without a font are left out. Both the size and the count go by this filtered
        // list, so the two kinds of call agree.
        for (const ShapedLine::Glyph& g : line.glyphs)
            if (g.font)
                glyphs.push_back(&g);
        const std::size_t needed = kTextGlyphInfoHeaderSize + glyphs.size() * sizeof(TextGlyphInfo);
        if (!oInfo) {
            *ioBufferSize = needed;
            return kTextOK;
        }
        // The header's fields are written in any case, so a buffer that cannot hold them is
        // refused. The test also keeps the unsigned subtraction below from wrapping round.
        if (*ioBufferSize < kTextGlyphInfoHeaderSize)
            return kTextParamErr;
        // Division cuts off, so a partial record is never written. With five glyphs and room for
        // the header and three and a half records, three are stored.
        const std::size_t fit =
            std::min(glyphs.size(), (*ioBufferSize - kTextGlyphInfoHeaderSize) / sizeof(TextGlyphInfo));
        oInfo->layout = layout;
        oInfo->numGlyphs = std::uint32_t(fit);
        for (std::size_t i = 0; i < fit; ++i) {
            const ShapedLine::Glyph& g = *glyphs[i];
            // Starting from a zeroed record gives any field not set below, and any padding that is
            // covered, no leftover stack contents to show the caller.
            TextGlyphInfo record{};
            record.glyphID = g.id;
            // Bit 0 marks a glyph from a fallback font and bit 1 one that runs right to left, so a
            // glyph that is both has the value 3.
            record.layoutFlags = (g.fallback ? 1u : 0u) | (g.rtl ? 2u : 0u);
            // The index counts from the start of the text and not from the requested offset;
            // ATSUBreakLine subtracts the line's start from the same value.
            record.charIndex = g.cluster;
            record.style = g.style;
            record.deltaY = float(g.y);
            record.idealX = float(g.x);
            // The 16-bit positions are rounded and then held at the limits: 12.5 becomes 13 and
            // 40000 becomes 32767. The exact position is still available in idealX.
            record.screenX = std::int16_t(std::clamp(std::lround(g.x), long(INT16_MIN), long(INT16_MAX)));
            record.caretX = std::int16_t(std::clamp(std::lround(g.penX), long(INT16_MIN), long(INT16_MAX)));
            // Records follow the header at a fixed byte distance, so they are copied as bytes and
            // no typed pointer to a possibly unaligned address is needed.
            std::memcpy(reinterpret_cast<char*>(oInfo) + kTextGlyphInfoHeaderSize + i * sizeof(TextGlyphInfo),
                        &record, sizeof record);
        }
        *ioBufferSize = kTextGlyphInfoHeaderSize + fit * sizeof(TextGlyphInfo);
        return kTextOK;
    });
}

namespace {

// The edges are measured from the glyph's origin, so left is negative for ink that starts before
// it. A glyph without ink has equal left and right edges, which the screen metrics test for.
struct GlyphBox {
    double advance, left, right, bottom, top; // points, y up
};

// The plain font metrics of one glyph of a style; false for a glyph the face does not have.
TextStatus glyphBox(const TextStyle& style, TextGlyphID glyph, GlyphBox* box)
{
    FontRegistry& fonts = FontRegistry::instance();
    const std::uint32_t font = usableFont(style);
    if (!font)
        return kTextNoFontErr;
    FT_Face face = fonts.face(font);
    // FreeType numbers glyphs from 0 to num_glyphs - 1, so the count itself is already out of
    // range.
    if (glyph >= face->num_glyphs)
        return kTextInvalidGlyphErr;
    // Points per font unit. At 12 points with 2048 units to the em, an advance of 1024 units
    // becomes 6 points. The advance is loaded unscaled so that it is in the same units as the
    // outline and one factor serves both.
    const double scale = style.size() / fonts.metrics(font).unitsPerEm;
    FT_Fixed advance = 0;
    FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance);
    // With y upwards, the smaller y that QRectF calls top is the glyph's lower edge, so top and
    // bottom change places when the box is filled.
    const QRectF bounds = fonts.outline(font, glyph).bounds;
    *box = {advance * scale, bounds.left() * scale, bounds.right() * scale, bounds.top() * scale,
            bounds.bottom() * scale};
    return kTextOK;
}

// Measures a list of glyphs and lets fill turn each box into the caller's type of record. The
// first bad glyph ends the call with its error; records before it are already filled in, so on
// failure the output must not be relied on.
template <typename Metrics, typename Fill>
TextStatus glyphMetrics(TextStyleRef style, std::uint32_t count, const TextGlyphID* glyphIDs,
                        std::size_t stride, Metrics* out, Fill fill)
{
    return guarded([&]() -> TextStatus {
        auto s = styles().find(style);
        if (!s)
            return kTextInvalidStyleErr;
        if (count > 0 && (!glyphIDs || !out))
            return kTextParamErr;
        // The stride is in bytes, and 0 means that the ids are packed. A stride of
        // sizeof(TextGlyphInfo) picks the ids straight out of an array of such records.
        if (stride == 0)
            stride = sizeof(TextGlyphID);
        for (std::uint32_t i = 0; i < count; ++i) {
            TextGlyphID id;
            // An arbitrary stride can put an id at an unaligned address, so it is copied out as
            // bytes and not read through a pointer.
            std::memcpy(&id, reinterpret_cast<const char*>(glyphIDs) + i * stride, sizeof id);
            GlyphBox box;
            if (const TextStatus status = glyphBox(*s, id, &box); status != kTextOK)
                return status;
            fill(box, out[i]);
        }
        return kTextOK;
    });
}

} // namespace

TEXT_EXPORT TextStatus ATSUGlyphGetIdealMetrics(TextStyleRef style, std::uint32_t count,
                                                const TextGlyphID* glyphIDs, std::size_t stride,
                                                TextGlyphIdealMetrics* oMetrics)
{
    return glyphMetrics(style, count, glyphIDs, stride, oMetrics,
                        [](const GlyphBox& b, TextGlyphIdealMetrics& m) {
                            // The values are unrounded and horizontal only. The other side bearing
                            // is the space between the ink and the end of the advance: an advance
                            // of 10 with ink up to 9.2 gives 0.8, and ink that sticks out past the
                            // advance gives a negative number.
                            m.advance = {float(b.advance), 0};
                            m.sideBearing = {float(b.left), 0};
                            m.otherSideBearing = {float(b.advance - b.right), 0};
                        });
}

TEXT_EXPORT TextStatus ATSUGlyphGetScreenMetrics(TextStyleRef style, std::uint32_t count,
                                                 const TextGlyphID* glyphIDs, std::size_t stride,
                                                 std::uint8_t forcingAntiAlias, std::uint8_t antiAliasSwitch,
                                                 TextGlyphScreenMetrics* oMetrics)
{
    return glyphMetrics(style, count, glyphIDs, stride, oMetrics,
                        [](const GlyphBox& b, TextGlyphScreenMetrics& m) {
                            // The advance is rounded to the nearest whole number and the ink box
                            // outwards. An advance of 7.6 with ink from 0.4 to 6.2 gives 8, 0 and
                            // 7, hence a width of 7 and an other side bearing of 1.
                            const double advance = std::round(b.advance);
                            const double left = std::floor(b.left), right = std::ceil(b.right);
                            const double bottom = std::floor(b.bottom), top = std::ceil(b.top);
                            // Judged by the unrounded edges. A glyph without ink gets zero size
                            // and a zero corner, which leaves its other side bearing equal to the
                            // full advance.
                            const bool ink = b.right > b.left;
                            m.deviceAdvance = {float(advance), 0};
                            m.topLeft = {float(ink ? left : 0), float(ink ? top : 0)};
                            m.width = ink ? std::uint32_t(right - left) : 0;
                            m.height = ink ? std::uint32_t(top - bottom) : 0;
                            m.sideBearing = {m.topLeft.x, 0};
                            m.otherSideBearing = {float(advance - (m.topLeft.x + m.width)), 0};
                        });
}

namespace {

// The outline of a glyph of a style, scaled to points; kTextOK with the elements, or why there are none.
TextStatus scaledOutline(TextStyleRef style, TextGlyphID glyph,
                         std::vector<FontRegistry::OutlineElement>* out)
{
    // The registry's outline is in font units and reached by reference, so it is copied and only
    // the copy is scaled. The path functions then walk their own list, which stays intact whatever
    // their callbacks do.
    auto s = styles().find(style);
    if (!s)
        return kTextInvalidStyleErr;
    FontRegistry& fonts = FontRegistry::instance();
    const std::uint32_t font = usableFont(*s);
    if (!font)
        return kTextNoFontErr;
    if (glyph >= fonts.face(font)->num_glyphs)
        return kTextInvalidGlyphErr;
    const FontRegistry::Outline& outline = fonts.outline(font, glyph);
    const float scale = float(s->size() / fonts.metrics(font).unitsPerEm);
    *out = outline.elements;
    // All three points are scaled for every kind of element, so this loop need not know how many
    // of them each kind uses.
    for (FontRegistry::OutlineElement& e : *out)
        for (float* v : {&e.x1, &e.y1, &e.x2, &e.y2, &e.x3, &e.y3})
            *v *= scale;
    return kTextOK;
}

} // namespace

// Reports a glyph's outline through callbacks as moves, lines and cubic curves, in points with y
// upwards. The points passed are local to the call, so a callback has to copy any it wants to
// keep.
TEXT_EXPORT TextStatus ATSUGlyphGetCubicPaths(TextStyleRef style, TextGlyphID glyph,
                                              TextCubicMoveToProc moveTo, TextCubicLineToProc lineTo,
                                              TextCubicCurveToProc curveTo, TextCubicClosePathProc closePath,
                                              void* data, TextStatus* oCallbackResult)
{
    return guarded([&]() -> TextStatus {
        if (!moveTo || !lineTo || !curveTo || !closePath)
            return kTextParamErr;
        std::vector<FontRegistry::OutlineElement> elements;
        if (const TextStatus status = scaledOutline(style, glyph, &elements); status != kTextOK)
            return status;
        TextStatus result = kTextOK;
        // An element holds only the points it leads to, so the end of the previous one is
        // remembered here. The quadratic case needs it as its start.
        TextPoint32 current{0, 0};
        for (const FontRegistry::OutlineElement& e : elements) {
            switch (e.kind) {
            case FontRegistry::OutlineElement::Move:
                current = {e.x1, e.y1};
                result = moveTo(&current, data);
                break;
            case FontRegistry::OutlineElement::Line:
                current = {e.x1, e.y1};
                result = lineTo(&current, data);
                break;
            case FontRegistry::OutlineElement::Quadratic: {
                // A quadratic segment is exactly the cubic with its control points two thirds of the way
                // from each end towards the quadratic's control point.
                const TextPoint32 end{e.x2, e.y2};
                // From (0,0) with control point (3,6) to (6,0), the two cubic control points come
                // out as (2,4) and (4,4).
                const TextPoint32 c1{current.x + 2.0f / 3 * (e.x1 - current.x),
                                     current.y + 2.0f / 3 * (e.y1 - current.y)};
                const TextPoint32 c2{end.x + 2.0f / 3 * (e.x1 - end.x), end.y + 2.0f / 3 * (e.y1 - end.y)};
                result = curveTo(&c1, &c2, &end, data);
                current = end;
                break;
            }
            case FontRegistry::OutlineElement::Cubic: {
                const TextPoint32 c1{e.x1, e.y1}, c2{e.x2, e.y2}, end{e.x3, e.y3};
                result = curveTo(&c1, &c2, &end, data);
                current = end;
                break;
            }
            case FontRegistry::OutlineElement::Close:
                result = closePath(data);
                break;
            }
            // Written after each callback, so it holds the status of the last one made. A glyph
            // without elements, or an error before the first callback, leaves it as the caller set
            // it.
            if (oCallbackResult)
                *oCallbackResult = result;
            // Any status but kTextOK stops the walk, and the callback's own value is returned. A
            // callback can use that to end early.
            if (result != kTextOK)
                return result;
        }
        return kTextOK;
    });
}

// The quadratic counterpart of the function above. Its line and curve callbacks receive their
// start point explicitly, so the caller need not keep track of the current position.
TEXT_EXPORT TextStatus ATSUGlyphGetQuadraticPaths(TextStyleRef style, TextGlyphID glyph,
                                                  TextQuadraticNewPathProc newPath,
                                                  TextQuadraticLineProc line, TextQuadraticCurveProc curve,
                                                  TextQuadraticClosePathProc closePath, void* data,
                                                  TextStatus* oCallbackResult)
{
    return guarded([&]() -> TextStatus {
        if (!newPath || !line || !curve || !closePath)
            return kTextParamErr;
        std::vector<FontRegistry::OutlineElement> elements;
        if (const TextStatus status = scaledOutline(style, glyph, &elements); status != kTextOK)
            return status;
        TextPoint32 current{0, 0};
        // Passes a callback's status to the optional output and returns it, so the caller's copy
        // and the value that stops the walk are the same.
        auto report = [&](TextStatus result) {
            if (oCallbackResult)
                *oCallbackResult = result;
            return result;
        };
        for (const FontRegistry::OutlineElement& e : elements) {
            TextStatus result = kTextOK;
            switch (e.kind) {
            case FontRegistry::OutlineElement::Move:
                // The new-path callback takes no point. The position is only remembered here and
                // reaches the caller as the start of the next line or curve.
                current = {e.x1, e.y1};
                result = newPath(data);
                break;
            case FontRegistry::OutlineElement::Line: {
                const TextPoint32 end{e.x1, e.y1};
                result = line(&current, &end, data);
                current = end;
                break;
            }
            case FontRegistry::OutlineElement::Quadratic: {
                const TextPoint32 control{e.x1, e.y1}, end{e.x2, e.y2};
                result = curve(&current, &control, &end, data);
                current = end;
                break;
            }
            case FontRegistry::OutlineElement::Cubic: {
                // Split at the middle; each half is close to the quadratic whose control point is where the
                // lines through its two cubic control points' tangents meet on average.
                const float x0 = current.x, y0 = current.y;
                // Midpoints of midpoints split the cubic at its middle. With points (0,0), (0,8),
                // (8,8) and (8,0), the first midpoints are (0,4), (4,8) and (8,4), the next (2,6)
                // and (6,6), and the curve's middle is (4,6).
                const float mx01 = (x0 + e.x1) / 2, my01 = (y0 + e.y1) / 2;
                const float mx12 = (e.x1 + e.x2) / 2, my12 = (e.y1 + e.y2) / 2;
                const float mx23 = (e.x2 + e.x3) / 2, my23 = (e.y2 + e.y3) / 2;
                const float ax = (mx01 + mx12) / 2, ay = (my01 + my12) / 2;
                const float bx = (mx12 + mx23) / 2, by = (my12 + my23) / 2;
                const TextPoint32 middle{(ax + bx) / 2, (ay + by) / 2};
                // Three times the sum of a half's two control points, less its two ends, over
                // four. In the example this gives (0.5,6) for the first half and (7.5,6) for the
                // second. A cubic that was made from a quadratic gets exact results, as this
                // reverses the two-thirds rule used for cubic paths.
                const TextPoint32 q1{(3 * (mx01 + ax) - (x0 + middle.x)) / 4,
                                     (3 * (my01 + ay) - (y0 + middle.y)) / 4};
                const TextPoint32 q2{(3 * (bx + mx23) - (middle.x + e.x3)) / 4,
                                     (3 * (by + my23) - (middle.y + e.y3)) / 4};
                const TextPoint32 end{e.x3, e.y3};
                // One element makes two callbacks here. The second is made only if the first
                // succeeded, so the status of a failed first half is not overwritten before it is
                // reported.
                result = curve(&current, &q1, &middle, data);
                if (result == kTextOK)
                    result = curve(&middle, &q2, &end, data);
                current = end;
                break;
            }
            case FontRegistry::OutlineElement::Close:
                result = closePath(data);
                break;
            }
            // For a split cubic this reports once for both halves, with the status of the last
            // callback made.
            if (report(result) != kTextOK)
                return result;
        }
        return kTextOK;
    });
}
