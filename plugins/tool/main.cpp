// kalupter-plugins: loads one plug-in library with a resolver that records instead of registering, and prints
// every record the library hands over as one line in word order. Texts are quoted, null pointers read "none",
// functions "fn" and tables "table"; the records of a table follow the line of their class or module.
//
//   kalupter-plugins [--framework-version 2016.0] <library.so>
#include "platform/sys/zorvaplugin.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {
// Handed to the library through version(). It is set from the command line before the library is
// loaded, so even code that runs during loading sees the requested number.
double frameworkVersion = 2016.0;
// Chosen by the library through registerVersion. 9 selects the short old records and any other
// value the new ones; until the library chooses, records are read as new.
int layout = 13;

// Word kinds: n number, t text, f function, p table pointer, g getter or setter (-1 for a direct field).
struct RecordShape {
    const char* kind;
    // One letter for each word, so the string's length is also the size of a new record: "fftnnn"
    // makes a method six words long.
    const char* words; // new layout
    // Word count in layout 9. Both layouts index the same letters, so an old record must be a
    // leading part of the new one and this count must not exceed the number of letters.
    std::size_t oldWords;
};
constexpr RecordShape classShape{"class", "nttnnffpnpnpnpnnpnpnnpnpnpnpn", kZorvaOldClassWords};
constexpr RecordShape moduleShape{"module", "ntpnpnpnpnpnnnnnnnnnnnnn", kZorvaOldModuleWords};
constexpr RecordShape propertyShape{"property", "nttnggnnnnnn", kZorvaOldPropertyWords};
constexpr RecordShape methodShape{"method", "fftnnn", kZorvaOldMethodWords};
constexpr RecordShape eventShape{"event", "tnnn", kZorvaOldEventWords};
constexpr RecordShape constantShape{"constant", "tnnnn", kZorvaOldConstantWords};
constexpr RecordShape attributeShape{"attribute", "tt", 2};

// Gives both the number of words to print and the step from one table record to the next, so a
// wrong count would garble every record after a table's first.
std::size_t wordCount(const RecordShape& shape)
{
    return layout == 9 ? shape.oldWords : std::strlen(shape.words);
}

// Quotes and backslashes get a backslash, so a quote inside a text can't be taken for its end: a"b
// prints as "a\"b". The text must be zero-terminated and not null; printRecord tests for null
// first.
std::string quoted(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out + "\"";
}

void printRecord(const RecordShape& shape, const ZorvaWord* words, const char* prefix = "")
{
    std::string line = std::string(prefix) + shape.kind;
    for (std::size_t i = 0; i < wordCount(shape); ++i) {
        const ZorvaWord word = words[i];
        line += ' ';
        switch (shape.words[i]) {
        case 't':
            line += word ? quoted(reinterpret_cast<const char*>(word)) : "none";
            break;
        case 'f':
            line += word ? "fn" : "none";
            break;
        case 'p':
            line += word ? "table" : "none";
            break;
        case 'g':
            // The all-ones word has to be tested first: it is not zero either, and would otherwise
            // print as a function.
            line += word == ~ZorvaWord(0) ? "-1" : word ? "fn" : "none";
            break;
        default:
            line += std::to_string(word);
        }
    }
    std::puts(line.c_str());
}

// The records lie one after another without gaps. With six-word methods the third starts at word
// 12. A null table prints nothing, whatever its count says.
void printTable(const RecordShape& shape, const void* table, ZorvaWord count, const char* prefix)
{
    if (!table)
        return;
    const auto* words = static_cast<const ZorvaWord*>(table);
    for (ZorvaWord i = 0; i < count; ++i)
        printRecord(shape, words + i * wordCount(shape), prefix);
}

void registerVersion(std::int32_t chosen)
{
    // Takes effect for the records that follow; those already printed were read with the earlier
    // layout.
    layout = chosen;
    std::printf("layout %d\n", chosen);
}

void registerClass(ZorvaclassDefinition* record)
{
    const auto* words = reinterpret_cast<const ZorvaWord*>(record);
    printRecord(classShape, words);
    // Word positions of the tables are the same in both layouts; only their records are shorter.
    printTable(propertyShape, record->properties, record->propertyCount, "  ");
    printTable(methodShape, record->methods, record->methodCount, "  ");
    printTable(eventShape, record->events, record->eventCount, "  ");
    if (layout != 9)
        printTable(attributeShape, record->attributes, record->attributeCount, "  ");
    printTable(constantShape, record->constants, record->constantCount, "  ");
    printTable(propertyShape, record->sharedProperties, record->sharedPropertyCount, "  shared ");
    printTable(methodShape, record->sharedMethods, record->sharedMethodCount, "  shared ");
}

void registerModule(ZorvamoduleDefinition* record)
{
    printRecord(moduleShape, reinterpret_cast<const ZorvaWord*>(record));
    printTable(methodShape, record->methods, record->methodCount, "  ");
    printTable(constantShape, record->constants, record->constantCount, "  ");
    printTable(propertyShape, record->properties, record->propertyCount, "  ");
}

void registerMethod(Zorvamethod* record)
{
    printRecord(methodShape, reinterpret_cast<const ZorvaWord*>(record));
}

double version()
{
    return frameworkVersion;
}

// The library calls the returned addresses with its own idea of their signatures, and the cast to
// void* hides a mismatch from the compiler. Keep the callbacks' parameters and return types in
// step with the plug-in interface. Names not listed here give null.
void* resolve(const char* name)
{
    if (!std::strcmp(name, "ZorvaGetZVVersion"))
        return reinterpret_cast<void*>(version);
    if (!std::strcmp(name, "RegisterPluginVersion"))
        return reinterpret_cast<void*>(registerVersion);
    if (!std::strcmp(name, "PluginRegisterClass"))
        return reinterpret_cast<void*>(registerClass);
    if (!std::strcmp(name, "PluginRegisterModule"))
        return reinterpret_cast<void*>(registerModule);
    if (!std::strcmp(name, "PluginRegisterMethod"))
        return reinterpret_cast<void*>(registerMethod);
    return nullptr;
}

int usage()
{
    std::fputs("usage: kalupter-plugins [--framework-version <version>] <library>\n", stderr);
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Without a value after it the option falls through to the last branch, because it starts
        // with a dash, and ends in the usage text.
        if (!std::strcmp(argv[i], "--framework-version") && i + 1 < argc) {
            char* end = nullptr;
            frameworkVersion = std::strtod(argv[++i], &end);
            // The whole argument must be a number: "2016.0x" stops at the x and is refused.
            if (!end || *end)
                return usage();
        } else if (!library && argv[i][0] != '-') {
            library = argv[i];
        } else {
            return usage();
        }
    }
    if (!library)
        return usage();
    // RTLD_NOW binds every function at load, so a missing symbol is reported here and not halfway
    // through the output. A name without a slash is searched for in the loader's library paths,
    // not in the current directory.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "kalupter-plugins: %s\n", ::dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<ZorvaPluginMainFunc>(::dlsym(handle, "ZorvaPluginMain"));
    if (!entry) {
        std::fprintf(stderr, "kalupter-plugins: %s has no ZorvaPluginMain\n", library);
        return 1;
    }
    // The callbacks print while this call runs. Exit codes: 0 after it returns, 1 for a library
    // that can't be loaded or lacks the entry point, 2 for wrong arguments.
    entry(resolve);
    return 0;
}
