/*
 * Keeps one shared table of file types, tying a name and its extensions to a pair of
 * four-character codes. _Initialize fills it through build, which files each type both in order
 * and by name. The look-ups go through built(), which fills an empty table first, so callers need
 * no prior set-up. They hand out the table's own shared objects, so a change made through one
 * pointer shows everywhere.
 */
#include "core/filetypes.h"
#include "platform/fileattributes.h"
#include <QHash>
#include <vector>

QStringList FileType::extensionList() const
{
    // Skipping empty parts makes an empty text yield an empty list, not one blank extension;
    // ".htm;.html" yields two entries.
    return extensions.split(u';', Qt::SkipEmptyParts);
}

namespace {
struct Registry {
    std::vector<FileTypePtr> entries; // in the order they were built
    QHash<QString, FileTypePtr> byName;
    FileTypePtr pSpecialFolder;
    FileTypePtr pApplicationKalupterAlt;
    FileTypePtr pKalupterSet;
    FileTypePtr pApplicationKalupterUrAlt;
    FileTypePtr pApplicationKalupter;
};

Registry& registry()
{
    static Registry r;
    return r;
}

FileTypePtr build(const char* name, const char* extensions, const char* macType, const char* macCreator)
{
    auto type = std::make_shared<FileType>();
    type->name = QString::fromUtf8(name);
    type->extensions = QString::fromUtf8(extensions);
    type->macType = QString::fromUtf8(macType);
    type->macCreator = QString::fromUtf8(macCreator);
    Registry& r = registry();
    r.entries.push_back(type);
    // The first type built under a name keeps it; a later one of the same name would be reachable
    // only through entries.
    if (!r.byName.contains(type->name))
        r.byName.insert(type->name, type);
    return type;
}

// Look-ups made before start-up built the set (tests, tools) still find it.
Registry& built()
{
    if (registry().entries.empty())
        FileTypes::_Initialize();
    return registry();
}
} // namespace

namespace FileTypes {

void _Initialize()
{
    Registry& r = registry();
    // A filled table is left alone, so a second call neither doubles the entries nor replaces
    // pointers already handed out.
    if (!r.entries.empty())
        return;
    build("special/disk", "", "disk", "MACS");
    r.pSpecialFolder = build("special/folder", "", "fold", "MACS");
    // Three types share ".klp" and differ only in their codes: Vdsc here, KalU and KalT below. The
    // extension alone cannot tell them apart.
    r.pApplicationKalupterAlt = build("application/kalupter alt", ".klp", "Vdsc", "KalT");
    build("pref", ".pref", "pref", "KalT");
    build("special/application", "", "APPL", "????");
    build("special/finder", "", "FNDR", "????");
    r.pKalupterSet = build("KalupterSet", ".kls", "Kset", "KalT");
    build("text/plain", ".asc;.ascii;.bas;.c;.class;.cp;.cpp;.h;.hp;.hpp;.i3;.java;.m2;.m3;.mak;.text;.txt",
          "TEXT", "????");
    build("text/tab-separated-values", ".tsv", "TEXT", "XCEL");
    build("text/appleworks", "", "TEXT", "BOBO");
    build("text/html", ".htm;.html", "TEXT", "udog");
    r.pApplicationKalupterUrAlt = build("application/kalupter Uralt", ".klp", "KalU", "KalT");
    build("Programmliste", ".txt", "TEXT", "KalT");
    r.pApplicationKalupter = build("application/kalupter", ".klp", "KalT", "KalT");
}

FileTypePtr byName(const QString& name)
{
    return built().byName.value(name);
}

bool applyCodes(const QString& path, const QString& typeName)
{
    const FileTypePtr type = byName(typeName);
    if (!type)
        return false;
    return FileAttributes::setCodes(path, type->macType, type->macCreator);
}

FileTypePtr SpecialFolder()
{
    return built().pSpecialFolder;
}
FileTypePtr ApplicationKalupterAlt()
{
    return built().pApplicationKalupterAlt;
}
FileTypePtr KalupterSet()
{
    return built().pKalupterSet;
}
FileTypePtr ApplicationKalupterUrAlt()
{
    return built().pApplicationKalupterUrAlt;
}
FileTypePtr ApplicationKalupter()
{
    return built().pApplicationKalupter;
}

} // namespace FileTypes
