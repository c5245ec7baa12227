/*
 * Implements a class whose instance data is one 32-bit string id. The host takes the class record
 * from here and registers it; after that, new items get a cleaned absolute path in their id slot,
 * path reads go back through the same slot, and the destructor clears it.
 */
#include "framework/builtins_fs.h"
#include "framework/pluginhost.h"
#include "platform/sys/syshandles.h"
#include <QDir>
#include <QFileInfo>
#include <cstring>

namespace {

void folderItemDestructor(ZorvaObject object);

Zorvaproperty folderItemProperties[] = {
    {0, "NativePath", "String", 0, kZorvaDirectField, nullptr, 0, {}},
};

ZorvaclassDefinition folderItemClass = [] {
    ZorvaclassDefinition record{};
    record.layout = 13;
    record.name = "FolderItem";
    record.dataSize = 4; // the id of the path string
    record.destructor = &folderItemDestructor;
    record.properties = folderItemProperties;
    record.propertyCount = 1;
    return record;
}();

std::uint32_t* pathField(ZorvaObject object)
{
    // The offset is read from the record on each call, so the pointer is right only once the
    // record's data offset has been set.
    return reinterpret_cast<std::uint32_t*>(Sys::objectData(object) + folderItemClass.dataOffset);
}

void folderItemDestructor(ZorvaObject object)
{
    Sys::storeId(pathField(object), nullptr);
}

const PluginClass* registeredClass()
{
    return PluginHost::instance().findClass(QLatin1StringView("FolderItem"));
}

} // namespace

ZorvaclassDefinition* BuiltinsFs::folderItemRecord()
{
    return &folderItemClass;
}

ZorvaObject BuiltinsFs::newFolderItem(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    const PluginClass* cls = registeredClass();
    if (!cls)
        return nullptr;
    // A relative path is resolved against the current directory, and cleaning is purely textual:
    // "/tmp/a/../b" becomes "/tmp/b".
    const QByteArray absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toUtf8();
    ZorvaString text = Sys::newString(absolute.constData(), std::size_t(absolute.size()), kZorvaEncodingUTF8);
    if (!text)
        return nullptr;
    ZorvaObject item = PluginHost::instance().newInstance(cls);
    if (item)
        Sys::storeId(pathField(item), text);
    // Runs whether or not the item was made, so the reference from newString is given up on both
    // paths.
    Sys::release(text);
    return item;
}

QString BuiltinsFs::folderItemPath(ZorvaObject item)
{
    // The class must match exactly; an object of a subclass gives an empty path.
    const PluginClass* cls = registeredClass();
    if (!item || !cls || Sys::classOf(item) != cls)
        return {};
    std::uint32_t id = 0;
    std::memcpy(&id, pathField(item), sizeof id);
    ZorvaString text = Sys::stringFromId(id);
    return text ? QString::fromUtf8(Sys::stringBytes(text), qsizetype(Sys::stringLength(text))) : QString();
}
