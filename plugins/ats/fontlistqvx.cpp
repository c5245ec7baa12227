// ATSFontListQVX: the ids of the fonts the text-layout library knows, taken at construction and by Update,
// with their names from the fonts' name tables.
#include "plugins/ats/fontbinding.h"
#include "plugins/ats/fontshared.h"
#include <algorithm>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

using namespace FontPlugin;

namespace {
// Offset 0 holds the key of the object's id storage in the table below (0: none); a pointer does not fit in
// the 32-bit slot.
struct ListData {
    // A value other than 0 means that this object owns one entry of the table, which freeIds must
    // remove.
    std::uint32_t storage;
    std::int32_t count;     // offset 4
    std::int32_t lasterror; // offset 8
};
static_assert(sizeof(ListData) == 12);

// One table serves all list objects, each with its own key. As a local static it is built at the
// first call, so it does not depend on the order in which files are initialized.
std::unordered_map<std::uint32_t, std::vector<TextFontID>>& storages()
{
    static std::unordered_map<std::uint32_t, std::vector<TextFontID>> table;
    return table;
}
// Starts at 1 because 0 in an object means that it has no storage.
std::uint32_t nextStorage = 1;

ListData* listData(ZorvaObject object)
{
    return data<ListData>(object, ATSFontListQVXClass);
}

// Returns the object to the empty state. A second call finds key 0 and erases nothing, so Close
// followed by the destructor is fine.
void freeIds(ListData* d)
{
    if (d->storage)
        storages().erase(d->storage);
    d->storage = 0;
    d->count = 0;
}

// The pointer leads into the table and holds only until the entry is erased, so callers use it at
// once and do not keep it.
const std::vector<TextFontID>* ids(const ListData* d)
{
    auto it = storages().find(d->storage);
    return it == storages().end() ? nullptr : &it->second;
}

// The font id at index, or 0 when index is not below Count.
TextFontID idAt(const ListData* d, std::int32_t index)
{
    const std::vector<TextFontID>* list = ids(d);
    // The index is compared with Count and also with the real size of the list, so a mismatch
    // between the two cannot lead past its end.
    if (!list || index < 0 || index >= d->count || std::size_t(index) >= list->size())
        return 0;
    return (*list)[std::size_t(index)];
}

// Takes a new snapshot in two calls, the count and then the ids. The object is emptied first and
// filled only after both have succeeded, so a failure leaves Count at 0 and not the old ids.
void ATSFontListQVX_Update(ZorvaObject object)
{
    ListData* d = listData(object);
    d->lasterror = -1;
    freeIds(d);
    auto fontCount = FONT_FN(ATSUFontCount);
    std::uint32_t count = 0;
    d->lasterror = fontCount ? fontCount(&count) : -1;
    if (d->lasterror != 0)
        return;
    // No fonts at all counts as a failure here. The size is computed in 64 bits, because a 32-bit
    // product could wrap round and pass the test.
    if (count == 0 || std::uint64_t(count) * sizeof(TextFontID) > 2147483647u) {
        d->lasterror = -1;
        return;
    }
    std::vector<TextFontID> list;
    // A lack of memory is reported through Lasterror; the exception must not travel into the
    // framework.
    try {
        list.assign(count, 0);
    } catch (const std::bad_alloc&) {
        d->lasterror = -1;
        return;
    }
    auto getIds = FONT_FN(ATSUGetFontIDs);
    std::uint32_t delivered = 0;
    d->lasterror = getIds ? getIds(list.data(), count, &delivered) : -1;
    if (d->lasterror != 0)
        return;
    // The number of fonts can change between the two calls. With room for 120 ids, 118 delivered
    // keeps 118, and 125 reported keeps the 120 that fit.
    const std::uint32_t kept = std::min(delivered, count);
    list.resize(kept);
    const std::uint32_t key = nextStorage++;
    // The list is moved, not copied, into the table; the object learns the key only once the entry
    // exists.
    storages().emplace(key, std::move(list));
    d->storage = key;
    d->count = static_cast<std::int32_t>(kept);
}

void ATSFontListConstructor(ZorvaObject object)
{
    ATSFontListQVX_Update(object);
}

// Only the ids are dropped. The object remains usable: Count is 0 and Update fills it again.
void ATSFontListQVX_Close(ZorvaObject object)
{
    freeIds(listData(object));
}

std::int32_t ATSFontListQVX_FontID(ZorvaObject object, std::int32_t index)
{
    return static_cast<std::int32_t>(idAt(listData(object), index));
}

std::int32_t ATSFontListQVX_FontNameCount(ZorvaObject object, std::int32_t index)
{
    ListData* d = listData(object);
    d->lasterror = -1;
    // 0 doubles as the mark of a bad index, in which case Lasterror stays at -1.
    const TextFontID font = idAt(d, index);
    if (!font)
        return 0;
    auto countNames = FONT_FN(ATSUCountFontNames);
    std::uint32_t count = 0;
    d->lasterror = countNames ? countNames(font, &count) : -1;
    return d->lasterror == 0 ? static_cast<std::int32_t>(count) : 0;
}

// Reads one name-table entry of a font into a new ATSFontNameQVX object. As with Update, the
// library is asked twice, here for the length and then for the text with its four codes.
ZorvaObject ATSFontListQVX_FontName(ZorvaObject object, std::int32_t index, std::int32_t nameIndex)
{
    ListData* d = listData(object);
    d->lasterror = -1;
    const TextFontID font = idAt(d, index);
    if (!font)
        return nullptr;
    auto getName = FONT_FN(ATSUGetIndFontName);
    if (!getName)
        return nullptr;
    std::size_t length = 0;
    // A null buffer with length 0 asks only for the size; the codes are not wanted yet, so they
    // are null too.
    d->lasterror = getName(font, static_cast<std::uint32_t>(nameIndex), 0, nullptr, &length, nullptr, nullptr,
                           nullptr, nullptr);
    if (d->lasterror != 0)
        return nullptr;
    // The library call succeeded, so Lasterror is 0 at this point and has to be set back to -1.
    // The limit leaves room for the ten extra bytes: 2147483637 is the last length accepted.
    if (length > 2147483647u - 10) {
        d->lasterror = -1;
        return nullptr;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[length + 10]());
    if (!buffer) {
        d->lasterror = -1;
        return nullptr;
    }
    std::size_t actual = 0;
    TextFontNameCode code = 0;
    TextFontPlatformCode platform = 0;
    TextFontScriptCode script = 0;
    TextFontLanguageCode language = 0;
    d->lasterror = getName(font, static_cast<std::uint32_t>(nameIndex), length, buffer.get(), &actual, &code,
                           &platform, &script, &language);
    if (d->lasterror != 0)
        return nullptr;
    ZorvaObject name = newInstance("ATSFontNameQVX");
    if (!name) {
        d->lasterror = -1;
        return nullptr;
    }
    // Repeats the layout of NameData in fontnameqvx.cpp, five fields of 4 bytes each. The two must
    // be changed together, since this function fills what that class reads.
    struct NameData {
        std::uint32_t name;
        std::int32_t nameCode, platformCode, scriptCode, languageCode;
    };
    auto* fields = data<NameData>(name, ATSFontNameQVXClass);
    // The codes decide how the bytes are to be read, so they go along with the text. The smaller
    // length keeps the reading within what the second call was allowed to write.
    ZorvaString text = nameString(buffer.get(), std::min(actual, length), std::int32_t(platform),
                                  std::int32_t(script), std::int32_t(language));
    // The object keeps the string's one reference through its id (released by its destructor).
    fields->name = stringId(text);
    fields->nameCode = static_cast<std::int32_t>(code);
    fields->platformCode = static_cast<std::int32_t>(platform);
    fields->scriptCode = static_cast<std::int32_t>(script);
    fields->languageCode = static_cast<std::int32_t>(language);
    return name;
}

void ATSFontListDestructor(ZorvaObject object)
{
    ATSFontListQVX_Close(object);
}

// The framework accesses these fields directly at offsets 4 and 8 of ListData. Count has no
// setter, as it must agree with the stored list.
Zorvaproperty Properties[] = {
    {0, "Count", "Integer", 0, kZorvaDirectField, nullptr, 4, {}},
    {0, "Lasterror", "Integer", 0, kZorvaDirectField, kZorvaDirectField, 8, {}},
};

Zorvamethod Methods[] = {
    {fn(ATSFontListQVX_Close), nullptr, "Close", 0, {}},
    {fn(ATSFontListQVX_Update), nullptr, "Update", 0, {}},
    {fn(ATSFontListQVX_FontID), nullptr, "FontID(index as integer) as integer", 0, {}},
    {fn(ATSFontListQVX_FontNameCount), nullptr, "FontNameCount(index as integer) as integer", 0, {}},
    {fn(ATSFontListQVX_FontName),
     nullptr,
     "FontName(index as integer, fontnameindex as integer) as ATSFontNameQVX",
     0,
     {}},
};

Zorvaattribute Attributes[] = {{"Deprecated", "\"CTFontQVX\""}};
} // namespace

ZorvaclassDefinition ATSFontListQVXClass = ZorvaClass("ATSFontListQVX")
                                               .dataSize(12)
                                               .constructor(ATSFontListConstructor)
                                               .destructor(ATSFontListDestructor)
                                               .properties(Properties)
                                               .methods(Methods)
                                               .attributes(Attributes);
