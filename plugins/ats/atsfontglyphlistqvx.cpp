// ATSFontGlyphListQVX: the glyph objects ATSUTextLayoutQVX.GlyphInfo made for a range of text, each held
// with one reference until Close or the list's end.
#include "plugins/ats/atsshared.h"
#include "plugins/support/raiseexception.h"
#include <vector>

// Allocated apart from the instance data, which has room for just one pointer. The list owns one
// reference to each object in the vector.
struct GlyphStorage {
    std::vector<ZorvaObject> glyphs;
};

namespace {

GlyphListData* self(ZorvaObject object)
{
    return ATS::data<GlyphListData>(object, ATSFontGlyphListClass);
}

void Close(ZorvaObject object)
{
    GlyphListData* d = self(object);
    // The storage is detached and Count zeroed before the glyphs are unlocked, so a second Close,
    // or the destructor after an explicit Close, finds nullptr and releases nothing twice.
    GlyphStorage* storage = d->storage;
    d->storage = nullptr;
    d->count = 0;
    if (!storage)
        return;
    for (ZorvaObject glyph : storage->glyphs)
        ATS::unlock(glyph);
    delete storage;
}

ZorvaObject Item(ZorvaObject object, std::int32_t index)
{
    GlyphListData* d = self(object);
    const std::int32_t count = d->storage ? std::int32_t(d->storage->glyphs.size()) : 0;
    // With three glyphs, index 3 raises with the bounds 0 and 2; after Close count is 0 and each
    // index raises, with -1 as the upper bound.
    if (index < 0 || index >= count) {
        RaiseOutOfBoundsException(index, 0, std::int64_t(count) - 1, "index", "Item");
        return nullptr;
    }
    ZorvaObject glyph = d->storage->glyphs[std::size_t(index)];
    // The caller gets a reference of its own, so the glyph outlives a later Close of the list.
    ATS::lock(glyph);
    return glyph;
}

Zorvaproperty GlyphListProperties[] = {
    {0, "Count", "Integer", 0, kZorvaDirectField, nullptr, 4, {}},
};

Zorvamethod GlyphListMethods[] = {
    {fn(Close), nullptr, "Close", 0, {}},
    {fn(Item), nullptr, "Item(index as integer) as ATSFontGlyphQVX", 0, {}},
};

Zorvaattribute GlyphListAttributes[] = {{"Deprecated", "\"CTGlyphInfoQVX\""}};

} // namespace

void ATSFontGlyphList_adopt(ZorvaObject list, ZorvaObject* glyphs, std::int32_t count)
{
    GlyphListData* d = self(list);
    // Releases the glyphs of an earlier adopt. The new ones are not locked, because the caller's
    // references move into the list.
    Close(list);
    auto* storage = new GlyphStorage;
    storage->glyphs.assign(glyphs, glyphs + count);
    d->storage = storage;
    d->count = count;
}

ZorvaclassDefinition ATSFontGlyphListClass = ZorvaClass("ATSFontGlyphListQVX")
                                                 .dataSize(8)
                                                 .destructor(Close)
                                                 .properties(GlyphListProperties)
                                                 .methods(GlyphListMethods)
                                                 .attributes(GlyphListAttributes);
