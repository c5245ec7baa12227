#include "platform/sys/cfbundle.h"
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace {

struct Bundle {
    QString folder;     // ".../Name.framework"
    QString executable; // ".../Name.framework/Name"
    void* handle = nullptr;
};

struct Bundles {
    std::mutex mutex;
    QHash<CFBundleRef, Bundle> byId;
    CFBundleRef next = 1;
    QString folderOverride;
};

Bundles& bundles()
{
    static Bundles b;
    return b;
}

QString pathOf(CFStringRef url)
{
    return url ? Sys::qString(url) : QString();
}

} // namespace

QString Sys::frameworksFolder()
{
    {
        Bundles& b = bundles();
        std::lock_guard lock(b.mutex);
        if (!b.folderOverride.isEmpty())
            return b.folderOverride;
    }
    // This library sits in <prefix>/lib/kalupter; the frameworks folder beside it holds the bundles.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&FSFindFolder), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir().filePath(QStringLiteral("frameworks"));
}

void Sys::setFrameworksFolderForTesting(const QString& folder)
{
    Bundles& b = bundles();
    std::lock_guard lock(b.mutex);
    b.folderOverride = folder;
}

OSErr FSFindFolder(std::int16_t vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef)
{
    if (!foundRef)
        return kFSParamErr;
    std::memset(foundRef, 0, sizeof *foundRef);
    if (vRefNum != kSystemDomain || folderType != kFrameworksFolderType)
        return kFSFileNotFoundErr;
    const QString folder = Sys::frameworksFolder();
    if (folder.isEmpty())
        return kFSFileNotFoundErr;
    if (!QFileInfo(folder).isDir()) {
        if (!createFolder)
            return kFSFileNotFoundErr;
        if (!QDir().mkpath(folder))
            return kFSIOErr;
    }
    const QByteArray path = QFile::encodeName(folder);
    if (path.size() >= qsizetype(sizeof foundRef->path))
        return kFSParamErr;
    std::memcpy(foundRef->path, path.constData(), std::size_t(path.size()));
    return kFSNoErr;
}

CFURLRef CFURLCreateFromFSRef(const void*, const FSRef* ref)
{
    if (!ref || !ref->path[0])
        return 0;
    return Sys::cfString(QFile::decodeName(ref->path));
}

CFURLRef CFURLCreateCopyAppendingPathComponent(const void*, CFURLRef url, CFStringRef component, Boolean)
{
    const QString base = pathOf(url);
    const QString name = component ? Sys::qString(component) : QString();
    // One component: a name that climbs out of the folder or holds a separator is no component.
    if (base.isEmpty() || name.isEmpty() || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return 0;
    return Sys::cfString(QDir(base).filePath(name));
}

CFBundleRef CFBundleCreate(const void*, CFURLRef bundleURL)
{
    const QString folder = pathOf(bundleURL);
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return 0;
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    Bundles& b = bundles();
    std::lock_guard lock(b.mutex);
    const CFBundleRef id = b.next++;
    b.byId.insert(id, Bundle{info.absoluteFilePath(), QDir(info.absoluteFilePath()).filePath(name), nullptr});
    return id;
}

Boolean CFBundleLoadExecutable(CFBundleRef bundle)
{
    Bundles& b = bundles();
    std::lock_guard lock(b.mutex);
    auto it = b.byId.find(bundle);
    if (it == b.byId.end())
        return false;
    if (!it->handle)
        it->handle = dlopen(QFile::encodeName(it->executable).constData(), RTLD_NOW | RTLD_LOCAL);
    return it->handle != nullptr;
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle)
{
    Bundles& b = bundles();
    std::lock_guard lock(b.mutex);
    auto it = b.byId.constFind(bundle);
    return it != b.byId.constEnd() && it->handle;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName)
{
    if (!functionName)
        return nullptr;
    const QByteArray name = Sys::qString(functionName).toUtf8();
    Bundles& b = bundles();
    std::lock_guard lock(b.mutex);
    auto it = b.byId.constFind(bundle);
    if (it == b.byId.constEnd() || !it->handle || name.isEmpty())
        return nullptr;
    return dlsym(it->handle, name.constData());
}

void CFBundleRelease(CFBundleRef bundle)
{
    Bundles& b = bundles();
    std::lock_guard lock(b.mutex);
    b.byId.remove(bundle);
}
