/*
 * Finds the frameworks folder, turns folder references and names into path strings, and makes
 * bundle objects whose executables are loaded with dlopen and searched with dlsym. A caller goes
 * from FSFindFolder through the two CFURL functions to CFBundleCreate, then must call
 * CFBundleLoadExecutable before a function lookup can succeed. URLs are plain CF strings, and
 * bundles live in the same object table as the other CF objects. The folder override is the one
 * setting shared between calls, and a mutex guards it.
 */
#include "platform/sys/cfbundle.h"
#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <new>

namespace {

struct BundleBody : Sys::CFBody {
    QString folder;     // ".../Name.framework"
    QString executable; // ".../Name.framework/Name"
    void* handle = nullptr;
};

CFTypeID bundleType()
{
    // Registration runs once, on the first call, so every bundle carries the same id and bundleOf
    // can tell bundles from other CF objects.
    static const CFTypeID type = Sys::registerCFType();
    return type;
}

BundleBody* bundleOf(CFBundleRef bundle)
{
    return Sys::cfBodyAs<BundleBody>(bundle, bundleType());
}

struct Settings {
    std::mutex mutex;
    QString folderOverride;
};

Settings& settings()
{
    static Settings s;
    return s;
}

QString pathOf(CFStringRef url)
{
    return url ? Sys::qString(url) : QString();
}

} // namespace

QString Sys::frameworksFolder()
{
    {
        Settings& s = settings();
        std::lock_guard lock(s.mutex);
        if (!s.folderOverride.isEmpty())
            return s.folderOverride;
    }
    // This library sits in <prefix>/lib/kalupter; the frameworks folder beside it holds the bundles.
    Dl_info info{};
    // Any function of this library would do as the address: dladdr reports the file that contains
    // it.
    if (!dladdr(reinterpret_cast<void*>(&FSFindFolder), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir().filePath(QStringLiteral("frameworks"));
}

void Sys::setFrameworksFolderForTesting(const QString& folder)
{
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.folderOverride = folder;
}

OSErr FSFindFolder(std::int16_t vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef)
{
    if (!foundRef)
        return kFSParamErr;
    // The zeroed path serves twice: a failed call leaves it empty, which CFURLCreateFromFSRef
    // rejects, and a successful one gets its terminating zero from it.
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
    // The comparison keeps one byte for the terminating zero, since the copy below writes none.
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

CFTypeID CFBundleGetTypeID(void)
{
    return bundleType();
}

CFBundleRef CFBundleCreate(const void*, CFURLRef bundleURL)
{
    const QString folder = pathOf(bundleURL);
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return 0;
    QString name = info.fileName();
    // Only the last extension goes: "A.B.framework" gives "A.B". A dot at position 0 is kept, so
    // ".name" doesn't become empty.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    auto* body = new (std::nothrow) BundleBody;
    if (!body)
        return 0;
    // Both type and destroy must be set before cfInsert, which calls destroy itself when the table
    // gives out no id.
    body->type = bundleType();
    body->destroy = [](Sys::CFBody* b) { delete static_cast<BundleBody*>(b); };
    body->folder = info.absoluteFilePath();
    body->executable = QDir(body->folder).filePath(name);
    return Sys::cfInsert(body);
}

// Bundles are made and loaded on the thread that loads the plug-ins; dlopen and dlsym take their own locks.
Boolean CFBundleLoadExecutable(CFBundleRef bundle)
{
    BundleBody* body = bundleOf(bundle);
    if (!body)
        return false;
    // A loaded bundle isn't opened again; after a failed dlopen the handle is still null, so a
    // later call tries once more.
    if (!body->handle)
        body->handle = dlopen(QFile::encodeName(body->executable).constData(), RTLD_NOW | RTLD_LOCAL);
    return body->handle != nullptr;
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle)
{
    const BundleBody* body = bundleOf(bundle);
    return body && body->handle;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName)
{
    const BundleBody* body = bundleOf(bundle);
    if (!body || !body->handle || !functionName)
        return nullptr;
    const QByteArray name = Sys::qString(functionName).toUtf8();
    return name.isEmpty() ? nullptr : dlsym(body->handle, name.constData());
}
