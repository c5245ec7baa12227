// The twelve global font functions of the ATS library, registered as the module ATSFontGlobalsQVX or, for
// frameworks outside 2013.0 ..< 3000.0, as global methods one by one.
#include "plugins/ats/fontbinding.h"
#include "plugins/ats/fontshared.h"
#include "plugins/support/cfstringconversion.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/unicodestring.h"
#include "plugins/support/zvdata.h"
#include "plugins/support/zvtext.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

using namespace FontPlugin;

namespace {
// Functions of the host framework, held by name and fetched through the entry at the point of use;
// callers test the result for null before calling.
HostEntry<ZorvaFSSpecFromFolderItemFunc> specFromFolderItem("ZorvaFSSpecFromFolderItem");
HostEntry<PluginRegisterModuleFunc> registerModule("PluginRegisterModule");
HostEntry<PluginRegisterMethodFunc> registerMethod("PluginRegisterMethod");

std::int32_t ATSFontGenerationQVX()
{
    return static_cast<std::int32_t>(ATSGetGeneration());
}

// A missing library function and a failed count both give 0, so the caller cannot tell them from a
// system without fonts.
std::int32_t ATSFontCountQVX()
{
    auto count = FONT_FN(ATSUFontCount);
    std::uint32_t fonts = 0;
    if (!count || count(&fonts) != 0)
        return 0;
    return static_cast<std::int32_t>(fonts);
}

// The common path of the three lookups by framework string: convert the name, search, wrap the
// number found. Find is the library's search function and Make builds the object of the matching
// class, newFont or newFamily.
template <typename Find, typename Make> ZorvaObject findByName(ZorvaString name, Find find, Make make)
{
    const CFStringRef text = ZVString2CFString(name);
    // A name that gives no Core Foundation string ends the search here, before find or CFRelease
    // could receive a null reference.
    if (!text)
        return nullptr;
    const std::uint32_t reference = find(text, 0);
    // The converted name is needed only for the search. The reference found is a plain number, so
    // the name can be released before the object is made.
    CFRelease(text);
    return reference ? make(reference) : nullptr;
}

ZorvaObject ATSFontFindFromNameQVX(ZorvaString name)
{
    return findByName(name, ATSFontFindFromName, newFont);
}

ZorvaObject ATSFontFindFromPostScriptNameQVX(ZorvaString name)
{
    return findByName(name, ATSFontFindFromPostScriptName, newFont);
}

ZorvaObject ATSFontFamilyFindFromNameQVX(ZorvaString name)
{
    return findByName(name, ATSFontFamilyFindFromName, newFamily);
}

// This search wants a Pascal string in Mac Roman, so it cannot use findByName and builds the name
// itself.
ZorvaObject ATSFontFamilyFindFromQuickDrawNameQVX(ZorvaString qdname)
{
    if (!qdname)
        return nullptr;
    zvText text(qdname);
    const char* macRoman = text.ConvertMacRoman();
    std::int32_t length = text.macRomanLength();
    // A failed conversion is treated as a name of length 0 and the search still takes place, so
    // the library decides the result.
    if (length < 0 || !macRoman || text.failed())
        length = 0;
    unsigned char pascal[256] = {};
    // The length has to fit in one byte: a name of 300 characters is cut to its first 255, while
    // one of 6 is stored as 6 followed by its characters.
    pascal[0] = static_cast<unsigned char>(length > 255 ? 255 : length);
    // memcpy needs a valid source pointer even for a length of 0, hence the substitute for null.
    std::memcpy(pascal + 1, macRoman ? macRoman : "", pascal[0]);
    const ATSFontFamilyRef family = ATSFontFamilyFindFromQuickDrawName(pascal);
    return family ? newFamily(family) : nullptr;
}

// Returns the font id, or 0 when the library function is missing or reports an error. The four
// codes go through as given, only cast to the library's types.
std::int32_t ATSUFindFontFromNameQVX(ZorvaString name, std::int32_t code, std::int32_t platform,
                                     std::int32_t script, std::int32_t language)
{
    const zvData bytes(name); // as the framework holds them, without conversion
    auto find = FONT_FN(ATSUFindFontFromName);
    TextFontID font = 0;
    // A null string is passed as a null pointer with length 0, so the bytes object is not asked
    // about it.
    if (!find || find(name ? bytes.bytes() : nullptr, name ? std::size_t(bytes.length()) : 0,
                      static_cast<TextFontNameCode>(code), static_cast<TextFontPlatformCode>(platform),
                      static_cast<TextFontScriptCode>(script), static_cast<TextFontLanguageCode>(language),
                      &font) != 0)
        return 0;
    return static_cast<std::int32_t>(font);
}

// Asks the library twice with the same codes: first without a buffer to learn the length, then
// with a buffer of that size. Each failure on the way gives a null string.
ZorvaString ATSUFindFontNameQVX(std::int32_t fontId, std::int32_t code, std::int32_t platform,
                                std::int32_t script, std::int32_t language)
{
    auto find = FONT_FN(ATSUFindFontName);
    if (!find)
        return nullptr;
    const auto font = static_cast<TextFontID>(fontId);
    std::size_t length = 0;
    if (find(font, static_cast<TextFontNameCode>(code), static_cast<TextFontPlatformCode>(platform),
             static_cast<TextFontScriptCode>(script), static_cast<TextFontLanguageCode>(language), 0, nullptr,
             &length, nullptr) != 0)
        return nullptr;
    // Keeps length + 10 within a signed 32-bit size: the greatest length let through is
    // 2147483637, which makes a buffer of 2147483647 bytes.
    if (length > 2147483647u - 10)
        return nullptr;
    // The nothrow form reports a lack of memory as null instead of throwing through the
    // framework's call. The parentheses zero the buffer, so the ten bytes beyond the requested
    // length stay zero.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[length + 10]());
    if (!buffer)
        return nullptr;
    std::size_t actual = 0;
    if (find(font, static_cast<TextFontNameCode>(code), static_cast<TextFontPlatformCode>(platform),
             static_cast<TextFontScriptCode>(script), static_cast<TextFontLanguageCode>(language), length,
             buffer.get(), &actual, nullptr) != 0)
        return nullptr;
    // The second call may report another length than the first. The smaller one counts: with 12
    // bytes asked for and 14 reported, only the 12 that the library was allowed to write are read.
    return nameString(buffer.get(), std::min(actual, length), platform, script, language);
}

// Activates the fonts of a file and hands back the container number that ATSFontDeactivateQVX
// takes. The result is the library's status, or -1 when the file could not be turned into a file
// specification.
std::int32_t ATSFontActivateFileQVX(ZorvaObject file, bool onlyLocal, std::int32_t options,
                                    std::int32_t* fontHandle)
{
    auto toSpec = specFromFolderItem.get();
    auto spec = std::make_unique<FSSpec>();
    // On this early return FontHandle keeps the value the caller had in it.
    if (!toSpec || !toSpec(spec.get(), file))
        return -1;
    ATSFontContainerRef container = 0;
    const OSStatus status = ATSFontActivateFromFileSpecification(
        spec.get(), onlyLocal ? kATSFontContextLocal : kATSFontContextGlobal, 0, nullptr,
        static_cast<ATSOptionFlags>(options), &container);
    // Written even when the status is an error; the value is then 0 unless the library set the
    // container all the same.
    if (fontHandle)
        *fontHandle = static_cast<std::int32_t>(container);
    return status;
}

// As ATSFontActivateFileQVX, but the font is the content of the string, taken as raw bytes without
// regard to its text encoding.
std::int32_t ATSFontActivateStringQVX(ZorvaString fontData, bool onlyLocal, std::int32_t options,
                                      std::int32_t* fontHandle)
{
    if (!fontData)
        return -1;
    const zvData bytes(fontData);
    ATSFontContainerRef container = 0;
    // ByteCount is unsigned, so a length that is not positive is passed as 0 instead of turning
    // into a huge number.
    const OSStatus status =
        ATSFontActivateFromMemory(bytes.bytes(), bytes.length() > 0 ? ByteCount(bytes.length()) : 0,
                                  onlyLocal ? kATSFontContextLocal : kATSFontContextGlobal, 0, nullptr,
                                  static_cast<ATSOptionFlags>(options), &container);
    if (fontHandle)
        *fontHandle = static_cast<std::int32_t>(container);
    return status;
}

// Takes the container number as a signed integer, the form in which the activate functions gave it
// out; the cast restores the same bits.
std::int32_t ATSFontDeactivateQVX(std::int32_t fontHandle, std::int32_t options)
{
    return ATSFontDeactivate(static_cast<ATSFontContainerRef>(fontHandle), nullptr,
                             static_cast<ATSOptionFlags>(options));
}

std::int32_t ATSFontNotifyQVX(std::int32_t action)
{
    return ATSFontNotify(static_cast<ATSFontNotifyAction>(action), nullptr);
}

// Each entry pairs a function with the declaration the framework compiles against. The parameters
// there must match the C++ function in order and type; byref FontHandle, for instance, arrives as
// a pointer to std::int32_t.
Zorvamethod GlobalMethods[] = {
    {fn(ATSFontGenerationQVX), nullptr, "ATSFontGenerationQVX as integer", 0, {}},
    {fn(ATSFontCountQVX), nullptr, "ATSFontCountQVX as integer", 0, {}},
    {fn(ATSFontFindFromNameQVX), nullptr, "ATSFontFindFromNameQVX(name as String) as ATSFontQVX", 0, {}},
    {fn(ATSFontFindFromPostScriptNameQVX),
     nullptr,
     "ATSFontFindFromPostScriptNameQVX(name as string) as ATSFontQVX",
     0,
     {}},
    {fn(ATSFontFamilyFindFromNameQVX),
     nullptr,
     "ATSFontFamilyFindFromNameQVX(name as String) as ATSFontFamilyQVX",
     0,
     {}},
    {fn(ATSFontFamilyFindFromQuickDrawNameQVX),
     nullptr,
     "ATSFontFamilyFindFromQuickDrawNameQVX(qdname as string) as ATSFontFamilyQVX",
     0,
     {}},
    {fn(ATSUFindFontFromNameQVX),
     nullptr,
     "ATSUFindFontFromNameQVX(name as string, code as integer, platform as integer, script as integer, "
     "language "
     "as integer) as integer",
     0,
     {}},
    {fn(ATSUFindFontNameQVX),
     nullptr,
     "ATSUFindFontNameQVX(FontID as integer, code as integer, platform as integer, script as integer, "
     "language "
     "as integer) as string",
     0,
     {}},
    {fn(ATSFontActivateFileQVX),
     nullptr,
     "ATSFontActivateFileQVX(File as FolderItem, OnlyLocal as boolean, Options as integer, byref FontHandle "
     "as "
     "integer) as integer",
     0,
     {}},
    {fn(ATSFontActivateStringQVX),
     nullptr,
     "ATSFontActivateStringQVX(FontData as string, OnlyLocal as boolean, Options as integer, byref "
     "FontHandle as "
     "integer) as integer",
     0,
     {}},
    {fn(ATSFontDeactivateQVX),
     nullptr,
     "ATSFontDeactivateQVX(FontHandle as integer, Options as integer) as integer",
     0,
     {}},
    {fn(ATSFontNotifyQVX), nullptr, "ATSFontNotifyQVX(Action as integer) as integer", 0, {}},
};
static_assert(countOf(GlobalMethods) == 12);

// Set only on the copies that go into the module; the entries of GlobalMethods stay without it for
// registration as global methods.
constexpr ZorvaWord kModuleMethodFlag = 0x10;
} // namespace

// Chooses one of two ways to register the same table. Version 2013.0 takes the module, while
// 2012.2 and 3000.0 itself take the global methods.
void RegisterATSFontGlobals()
{
    const double version = HostLink::frameworkVersion();
    if (version >= 2013.0 && version < 3000.0) {
        char buffer[100] = {};
        std::snprintf(buffer, sizeof buffer, "%s%s", "ATSFont", "GlobalsQVX");
        // The buffer ends with this block, so the module gets a heap copy of its name.
        char* name = strdup(buffer);
        // calloc zeroes both blocks, so the module fields that are not set below are null or 0.
        auto* module = static_cast<ZorvamoduleDefinition*>(std::calloc(1, sizeof(ZorvamoduleDefinition)));
        auto* methods = static_cast<Zorvamethod*>(std::calloc(countOf(GlobalMethods), sizeof(Zorvamethod)));
        // One test covers the three allocations, since free accepts null: whichever of them
        // succeeded is released and nothing is registered.
        if (!name || !module || !methods) {
            std::free(name);
            std::free(module);
            std::free(methods);
            return;
        }
        // The module, its name and its method copy stay for the life of the process: the framework points
        // into them.
        for (ZorvaWord i = 0; i < countOf(GlobalMethods); ++i) {
            // The whole entry is copied first and the flag added afterwards; the other order would
            // lose the flag.
            methods[i] = GlobalMethods[i];
            methods[i].flags |= kModuleMethodFlag;
        }
        module->layout = 13;
        module->name = name;
        module->methods = methods;
        module->methodCount = countOf(GlobalMethods);
        module->layout = static_cast<ZorvaWord>(CurrentZorvaControlVersion);
        if (auto registerIt = registerModule.get())
            registerIt(module);
        return;
    }
    // The reference matters: the framework is given the address of the table entry itself, which
    // lasts as long as the process, and not that of a loop copy. The host entry is asked for anew
    // for each method, and a method is passed over while there is none.
    for (Zorvamethod& method : GlobalMethods) {
        if (auto registerIt = registerMethod.getAgainWhileNone())
            registerIt(&method);
    }
}
