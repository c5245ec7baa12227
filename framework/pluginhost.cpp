/*
 * Loads plug-in libraries, turns the records they register into classes, modules and global
 * methods, and serves lookups, instances, properties and events from them. Raw word records pass
 * through registerClass, registerModule and registerMethod into PluginClass entries, which lookups
 * then search from a class up its super chain. While a library starts, current_ points to it, so
 * layouts and log messages are credited to it. Order matters: built-ins come first, then start
 * loads the folder, runs the hooks and freezes the tables, after which new libraries, classes,
 * global methods and event handlers are refused.
 */
#include "framework/pluginhost.h"
#include "framework/builtins_cf.h"
#include "framework/builtins_fs.h"
#include "framework/builtins_ns.h"
#include "framework/systemlog.h"
#include "framework/textencoding.h"
#include "platform/elflibrary.h"
#include "platform/sys/syshandles.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>
#include <dlfcn.h>

namespace {

// Copies the zero-terminated UTF-8 text a record word points to; a zero word gives an empty
// string, so callers test for empty instead of null.
QString recordText(ZorvaWord word)
{
    return word ? QString::fromUtf8(reinterpret_cast<const char*>(word)) : QString();
}

// A function-local static exists from its first use, so atStartup works even when called from
// another source file's static initializer, whose order is not fixed.
std::vector<std::function<void(PluginHost&)>>& startupHooks()
{
    static std::vector<std::function<void(PluginHost&)>> hooks;
    return hooks;
}

// The framework's own exception classes, registered like a plug-in's: Message and ErrorNumber are direct
// fields (a string id and an integer).
void exceptionDestructor(ZorvaObject object);

// The last number of each record is the byte offset within the class's own data: the string id
// takes bytes 0 to 3, the integer bytes 4 to 7, which makes up the dataSize of 8 set in
// exceptionClass.
Zorvaproperty exceptionProperties[] = {
    {0, "Message", "String", 0, kZorvaDirectField, kZorvaDirectField, 0, {}},
    {0, "ErrorNumber", "Integer", 0, kZorvaDirectField, kZorvaDirectField, 4, {}},
};

// Only the root, the one without a superclass, gets data, a destructor and properties. The others
// add nothing and reach Message and ErrorNumber through the super chain, so the destructor runs
// once per object.
ZorvaclassDefinition exceptionClass(const char* name, const char* super)
{
    ZorvaclassDefinition record{};
    record.layout = 13;
    record.name = name;
    record.superName = super;
    if (!super) {
        record.dataSize = 8;
        record.destructor = &exceptionDestructor;
        record.properties = exceptionProperties;
        record.propertyCount = 2;
    }
    return record;
}

// The base class must stay first: registerClass refuses a record whose superclass is not yet
// registered, and exceptionDataOffset reads element 0.
ZorvaclassDefinition builtInClasses[] = {
    exceptionClass("RuntimeException", nullptr),
    exceptionClass("OutOfBoundsException", "RuntimeException"),
    exceptionClass("IllegalCastException", "RuntimeException"),
    exceptionClass("StackOverflowException", "RuntimeException"),
    exceptionClass("TypeMismatchException", "RuntimeException"),
    exceptionClass("OutOfMemoryException", "RuntimeException"),
    exceptionClass("UnsupportedFormatException", "RuntimeException"),
    exceptionClass("NilObjectException", "RuntimeException"),
    exceptionClass("UnsupportedOperationException", "RuntimeException"),
};

// The offset is valid only after registerClass has written it back into the record, which
// registerBuiltIns does before an exception object can be made.
std::size_t exceptionDataOffset()
{
    return builtInClasses[0].dataOffset;
}

// Storing null empties the Message slot through Sys::storeId, the same call setProperty uses to
// fill it. ErrorNumber is a plain integer and needs no cleanup.
void exceptionDestructor(ZorvaObject object)
{
    auto* field = reinterpret_cast<std::uint32_t*>(Sys::objectData(object) + exceptionDataOffset());
    Sys::storeId(field, nullptr);
}

// newInstance passes this to Sys::newObject as the object's finalizer. A derived destructor may
// still use its parent's data, because the parent's destructor has not run yet.
void finalizeObject(ZorvaObject object)
{
    // Destructors run derived first.
    for (auto* c = static_cast<const PluginClass*>(Sys::classOf(object)); c; c = c->super) {
        if (c->destructor)
            c->destructor(object);
    }
}

// Constructors run base first.
void runConstructors(const PluginClass* cls, ZorvaObject object)
{
    if (!cls)
        return;
    // The recursion reaches the root before any constructor is called, so each constructor finds
    // its parents' data already set up.
    runConstructors(cls->super, object);
    if (cls->constructor)
        cls->constructor(object);
}

// Rounds up to the next multiple of 16: 8 becomes 16, 16 stays 16, 17 becomes 32 and 0 stays 0.
// Rounding a rounded size changes nothing, so a record can be registered again after
// resetForTesting.
std::size_t roundedSize(ZorvaWord size)
{
    return (size + 15) & ~ZorvaWord(15);
}

// Searches the most derived class first, so a redeclared property hides its parent's. The owner is
// reported because a direct field's offset counts from the data of the class that declares it; on
// a miss owner is left untouched.
const PluginProperty* findProperty(const PluginClass* cls, QStringView name, const PluginClass** owner)
{
    for (const PluginClass* c = cls; c; c = c->super) {
        for (const PluginProperty& property : c->properties) {
            if (property.name.compare(name, Qt::CaseInsensitive) == 0) {
                *owner = c;
                return &property;
            }
        }
    }
    return nullptr;
}

// For ErrorNumber of an OutOfBoundsException the owner is RuntimeException, so the address is the
// object's data plus that class's dataOffset plus 4. Using the object's own class instead would
// land behind the parent's data.
unsigned char* directField(ZorvaObject object, const PluginClass* owner, const PluginProperty& property)
{
    return Sys::objectData(object) + owner->dataOffset + property.parameter;
}

} // namespace

PluginHost& PluginHost::instance()
{
    static PluginHost host;
    return host;
}

PluginHost::PluginHost()
{
    // globals_ is a module outside classes_ that collects the global methods; its name appears
    // only where a message names the owner of a member. resetForTesting has to repeat these two
    // lines.
    globals_.name = QStringLiteral("(global)");
    globals_.module = true;
    registerBuiltIns();
}

void PluginHost::registerBuiltIns()
{
    // A temporary library entry makes the registrations below count as "(host)" with layout 13. It
    // is dropped at the end, so libraries_ then holds only what was opened with dlopen.
    Library builtIn{QStringLiteral("(host)"), {}, 13, nullptr};
    libraries_.push_back(builtIn);
    current_ = &libraries_.back();
    for (ZorvaclassDefinition& record : builtInClasses)
        registerClass(&record);
    registerClass(BuiltinsFs::folderItemRecord());
    // The registrars receive *this because on the first run the constructor is still active, and
    // entering instance() again while its static is being initialized is not allowed.
    BuiltinsCF::registerClasses(*this);
    NSBridge::registerBuiltIns(*this);
    // This built-in goes straight into globals_ under the same text that resolve is asked for; the
    // two spellings have to be kept in step.
    addMember(globals_, QStringLiteral("LenB( s as string ) as integer"),
              resolve("LenB( s as string ) as integer"), PluginMember::Call::Plain);
    libraries_.clear();
    current_ = nullptr;
}

void PluginHost::log(const QString& text) const
{
    SystemLog::write(text, SystemLog::Level::Warning);
}

// Names the source for log messages and for newClass. Outside a library's start-up current_ is
// null and the program itself counts as the source.
QString PluginHost::libraryName() const
{
    return current_ ? current_->name : QStringLiteral("(program)");
}

QString PluginHost::pluginFolderFor(const QString& executable)
{
    // <prefix>/bin/kalupter: the prefix is the folder above the executable's own.
    const QString prefix = QFileInfo(QFileInfo(executable).absolutePath()).absolutePath();
    // Taking the parent folder twice removes the file name and then its folder:
    // /opt/app/bin/kalupter gives /opt/app, and so /opt/app/lib/kalupter/plugins.
    return QDir(prefix).absoluteFilePath(QStringLiteral("lib/kalupter/plugins"));
}

QString PluginHost::pluginFolder()
{
    // On Linux this link names the running executable itself, so the result depends neither on the
    // working directory nor on how the program was called.
    return pluginFolderFor(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

// Only stores the hook. One added after start has finished does not run, unless resetForTesting
// allows another start; the reset keeps the hooks.
void PluginHost::atStartup(std::function<void(PluginHost&)> hook)
{
    startupHooks().push_back(std::move(hook));
}

void PluginHost::start()
{
    if (started_)
        return;
    // Set before the work begins, so a plug-in or hook that calls start again returns at once
    // instead of loading everything twice.
    started_ = true;
    loadFolder(pluginFolder());
    // Hooks run after the folder is loaded, so they can look up and subclass plug-in classes, and
    // before the freeze, because newClass and PluginSubclass::findEvent refuse afterwards.
    for (auto& hook : startupHooks())
        hook(*this);
    freeze();
}

// The flag is checked by loadLibrary, newClass, registerMethod and PluginSubclass::findEvent;
// lookups and newInstance keep working. Only resetForTesting clears it.
void PluginHost::freeze()
{
    frozen_ = true;
}

void PluginHost::setReportedVersionForTesting(double version)
{
    // Zero or a negative number restores the built-in version.
    reportedVersion_ = version > 0 ? version : kVersion;
}

// Brings the host back to its state after construction, so start can run again. Objects, class
// references and PluginSubclass handles from before must not be used afterwards, since their
// PluginClass entries are gone.
void PluginHost::resetForTesting()
{
    // The tables hold function pointers into the libraries, so they are emptied before dlclose can
    // unmap that code.
    classes_.clear();
    globals_ = PluginClass{};
    for (Library& library : libraries_) {
        if (library.handle)
            dlclose(library.handle);
    }
    libraries_.clear();
    current_ = nullptr;
    frozen_ = false;
    started_ = false;
    reportedVersion_ = kVersion;
    globals_.name = QStringLiteral("(global)");
    globals_.module = true;
    registerBuiltIns();
}

int PluginHost::loadFolder(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        log(QStringLiteral("Plug-in folder %1 is missing; no plug-ins loaded").arg(folder));
        return 0;
    }
    // Stricter than the wildcard below: QVX_My-Lib_Plugin.so passes the wildcard but not this
    // pattern because of the hyphen, and is then ignored without a log line.
    static const QRegularExpression pattern(QStringLiteral("^QVX_[A-Za-z0-9]+_Plugin\\.so$"));
    int loaded = 0;
    // Everything named like a plug-in, not only regular files: a FIFO, a folder or a broken link in its place
    // is skipped with a log line like any other damaged file rather than passed over in silence.
    const QStringList files = dir.entryList(
        {QStringLiteral("QVX_*_Plugin.so")},
        QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // The list is sorted by name, which fixes the load order. That order matters: a superclass
    // from another plug-in must already be registered, and of two equal class names the first one
    // wins.
    for (const QString& file : files) {
        if (pattern.match(file).hasMatch() && loadLibrary(dir.absoluteFilePath(file)))
            ++loaded;
    }
    return loaded;
}

// Returns true once the entry point has been called, even if that call threw. On the earlier
// failures nothing is registered and no handle stays open.
bool PluginHost::loadLibrary(const QString& path)
{
    const QString name = QFileInfo(path).completeBaseName();
    if (frozen_) {
        log(QStringLiteral("Plug-in %1 not loaded: start-up is over").arg(name));
        return false;
    }
    // dlopen trusts the file: a damaged one would end the process before the program could say a word.
    QString damage;
    if (!ElfLibrary::looksLoadable(path, &damage)) {
        log(QStringLiteral("Plug-in %1 skipped: %2").arg(name, damage));
        return false;
    }
    // Compares the name without folder or suffix, so a second file of the same name in another
    // folder is refused too.
    for (const Library& library : libraries_) {
        if (library.name == name) {
            log(QStringLiteral("Plug-in %1 skipped: a library of that name is loaded").arg(name));
            return false;
        }
    }
    // RTLD_NOW makes a missing symbol fail here with a message instead of ending the process at a
    // later call. RTLD_LOCAL keeps each plug-in's symbols, ZorvaPluginMain among them, from
    // serving libraries opened later.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror describes the most recent failure, so it is read before any other dl call can
        // replace it.
        log(QStringLiteral("Plug-in %1 skipped: %2").arg(name, QString::fromLocal8Bit(dlerror())));
        return false;
    }
    auto entry = reinterpret_cast<ZorvaPluginMainFunc>(dlsym(handle, "ZorvaPluginMain"));
    if (!entry) {
        log(QStringLiteral("Plug-in %1 skipped: it has no ZorvaPluginMain").arg(name));
        dlclose(handle);
        return false;
    }
    // Layout 13 is assumed until the plug-in names another through registerPluginVersion. The
    // handle stays open because the tables will point into the library.
    libraries_.push_back(Library{name, path, 13, handle});
    // Taken after the push, because adding an entry could move the existing ones; it is cleared
    // again before the function returns.
    current_ = &libraries_.back();
    // The sizes before the call are kept so that the log line below can count what this library
    // alone has added.
    const std::size_t classesBefore = classes_.size();
    const qsizetype globalsBefore = globals_.members.size();
    try {
        // The plug-in receives resolve as its way to the host's functions and registers its
        // classes during this call, while current_ points to its entry.
        entry(&PluginHost::resolve);
    } catch (...) {
        // What was registered before the exception stays in the tables, so the library is neither
        // closed nor removed and still counts as loaded.
        log(QStringLiteral("Plug-in %1: its start-up ended with an exception").arg(name));
    }
    std::size_t classes = 0;
    std::size_t modules = 0;
    for (std::size_t i = classesBefore; i < classes_.size(); ++i)
        (classes_[i]->module ? modules : classes)++;
    SystemLog::write(QStringLiteral("Plug-in %1 loaded: layout %2, %3 classes, %4 modules, %5 global methods")
                         .arg(name)
                         .arg(current_->layout)
                         .arg(classes)
                         .arg(modules)
                         .arg(globals_.members.size() - globalsBefore),
                     SystemLog::Level::Info);
    current_ = nullptr;
    return true;
}

// Sets the layout of the library being loaded, which newClass copies into new entries;
// registerClass and registerModule then replace it with the record's own. An unknown number leaves
// the earlier value, and outside a load the call has no effect.
void PluginHost::registerPluginVersion(std::int32_t layout)
{
    if (layout < 9 || layout > 13) {
        log(QStringLiteral("Plug-in %1 asked for the unknown layout %2").arg(libraryName()).arg(layout));
        return;
    }
    if (current_)
        current_->layout = layout;
}

namespace {

// Exact spelling first (no case folding on the common path), then any case.
template <typename View, typename Classes> PluginClass* lookupClass(const Classes& classes, View name)
{
    // newClass refuses a name that is taken in any letter case, so at most one class fits and the
    // two passes cannot disagree about which.
    for (const auto& cls : classes) {
        if (cls->name == name)
            return cls.get();
    }
    for (const auto& cls : classes) {
        if (cls->name.compare(name, Qt::CaseInsensitive) == 0)
            return cls.get();
    }
    return nullptr;
}

} // namespace

PluginClass* PluginHost::mutableClass(QStringView name)
{
    return lookupClass(classes_, name);
}

const PluginClass* PluginHost::findClass(QStringView name) const
{
    return lookupClass(classes_, name);
}

const PluginClass* PluginHost::findClass(QLatin1StringView name) const
{
    return lookupClass(classes_, name);
}

// Common gate for plug-in classes, modules and program subclasses, which therefore share one set
// of names. The caller fills in the empty entry; what is only the word used in the messages.
PluginClass* PluginHost::newClass(const QString& name, const char* what)
{
    if (frozen_) {
        log(QStringLiteral("Plug-in %1: %2 %3 refused: start-up is over").arg(libraryName(), what, name));
        return nullptr;
    }
    if (name.isEmpty()) {
        log(QStringLiteral("Plug-in %1: %2 without a name refused").arg(libraryName(), what));
        return nullptr;
    }
    if (findClass(name)) {
        log(QStringLiteral("Plug-in %1: %2 %3 refused: the name is taken").arg(libraryName(), what, name));
        return nullptr;
    }
    auto cls = std::make_unique<PluginClass>();
    cls->name = name;
    cls->library = libraryName();
    cls->layout = current_ ? current_->layout : 13;
    // The entries are held by unique_ptr, so a PluginClass keeps its address while the list grows.
    // The super pointers, the class stored in each object and the references given to plug-ins
    // depend on that.
    classes_.push_back(std::move(cls));
    return classes_.back().get();
}

// Guards the reading of a record table. A count of 0 is ordinary and gives no message; a null
// table with a count, or more than 100000 records, is logged and treated as empty, and the rest of
// the class still registers.
bool PluginHost::tableUsable(const PluginClass& cls, ZorvaWord pointer, ZorvaWord count,
                             const char* what) const
{
    if (count == 0)
        return false;
    if (pointer == 0) {
        log(QStringLiteral("Plug-in %1: %2 of %3 has no records but a count of %4; taken as empty")
                .arg(libraryName(), what, cls.name)
                .arg(count));
        return false;
    }
    if (count > 100000) {
        log(QStringLiteral("Plug-in %1: %2 of %3 has an impossible count %4; taken as empty")
                .arg(libraryName(), what, cls.name)
                .arg(count));
        return false;
    }
    return true;
}

// Returns true only when the member was really added. Callers that already know the signature,
// such as those for accessors and constructors, pass a declaration and skip the parsing.
bool PluginHost::addMember(PluginClass& cls, const QString& text, void* function, PluginMember::Call call,
                           ZorvaWord parameter, std::optional<PluginDeclaration> declaration)
{
    if (!declaration) {
        QString error;
        // ".Set", ".Get", ".__init" and ".__exit" follow a declaration; the parser sees the declaration.
        declaration = PluginDeclaration::parse(text, &error);
        if (!declaration) {
            log(QStringLiteral("Plug-in %1: member \"%2\" of %3 left out: %4")
                    .arg(libraryName(), text, cls.name, error));
            return false;
        }
    }
    if (!function) {
        log(QStringLiteral("Plug-in %1: member \"%2\" of %3 left out: no function")
                .arg(libraryName(), text, cls.name));
        return false;
    }
    // The key is built from the whole text, suffix included, not from the parsed declaration.
    // findMember builds its key with the same function, so the two must stay in step.
    const QString key = PluginDeclaration::key(text);
    if (cls.members.contains(key)) {
        log(QStringLiteral("Plug-in %1: member \"%2\" of %3 registered twice; the first kept")
                .arg(libraryName(), text, cls.name));
        return false;
    }
    cls.members.insert(key, PluginMember{text, *declaration, function, call, parameter});
    return true;
}

// Reads records as plain words: word 0 is the function, word 1 an optional setter and word 2 the
// declaration. The layouts differ in record length, so only the stride depends on old.
void PluginHost::addMethods(PluginClass& cls, ZorvaWord* table, ZorvaWord count, bool old,
                            PluginMember::Call call, const char* what)
{
    if (!tableUsable(cls, reinterpret_cast<ZorvaWord>(table), count, what))
        return;
    const std::size_t stride = old ? kZorvaOldMethodWords : sizeof(Zorvamethod) / sizeof(ZorvaWord);
    for (ZorvaWord i = 0; i < count; ++i) {
        const ZorvaWord* record = table + i * stride;
        const QString text = recordText(record[2]);
        // A refused getter takes its setter with it. For a duplicate this matters: the lookup
        // below would otherwise return the declaration of the member registered first.
        if (!addMember(cls, text, reinterpret_cast<void*>(record[0]), call))
            continue;
        if (record[1]) {
            // "LineWidth(offset as integer) as double" with a setter: the pair's setter binds as the
            // declaration followed by ".Set" and takes the getter's parameters followed by the value, as the
            // plug-in's function does. The value comes last, so a default of an earlier parameter could never
            // fill in for a left-out argument; the setter declares none.
            PluginDeclaration setter = cls.members.value(PluginDeclaration::key(text)).declaration;
            // The setter's last parameter takes the getter's result type, so a declaration without
            // a result leaves no type to pass.
            if (setter.result.code == PluginType::Code::Void) {
                log(QStringLiteral("Plug-in %1: setter of \"%2\" of %3 left out: the declaration has no type")
                        .arg(libraryName(), text, cls.name));
                continue;
            }
            for (PluginParameter& parameter : setter.parameters)
                parameter.defaultText.reset();
            // For "LineWidth(offset as integer) as double" this yields the parameters offset as
            // integer and value as double, and the result is then cleared.
            setter.parameters.append(
                PluginParameter{QStringLiteral("value"), setter.result, false, std::nullopt});
            setter.result = PluginType{};
            // A setter of a shared, module or global method stays Plain, called without an object;
            // other kinds become Instance.
            addMember(cls, text + QStringLiteral(".Set"), reinterpret_cast<void*>(record[1]),
                      call == PluginMember::Call::Plain ? PluginMember::Call::Plain
                                                        : PluginMember::Call::Instance,
                      0, setter);
        }
    }
}

// Words 1 and 2 are name and type, 4 and 5 getter and setter, 6 the parameter. For a direct field
// the parameter is a byte offset; otherwise it is handed to the accessors, so one function can
// serve several properties.
void PluginHost::addProperties(PluginClass& cls, ZorvaWord* table, ZorvaWord count, bool old, bool shared)
{
    if (!tableUsable(cls, reinterpret_cast<ZorvaWord>(table), count,
                     shared ? "shared properties" : "properties"))
        return;
    const std::size_t stride = old ? kZorvaOldPropertyWords : sizeof(Zorvaproperty) / sizeof(ZorvaWord);
    const auto direct = reinterpret_cast<ZorvaWord>(kZorvaDirectField);
    for (ZorvaWord i = 0; i < count; ++i) {
        const ZorvaWord* record = table + i * stride;
        PluginProperty property;
        property.name = recordText(record[1]);
        property.type = PluginType::fromName(recordText(record[2]), false);
        property.parameter = record[6];
        // The marker in either accessor word makes the property direct. It is then reached through
        // findProperty and gets no ".Get" or ".Set" member.
        property.direct = record[4] == direct || record[5] == direct;
        if (property.name.isEmpty() || recordText(record[2]).isEmpty()) {
            log(QStringLiteral("Plug-in %1: a property of %2 without name or type left out")
                    .arg(libraryName(), cls.name));
            continue;
        }
        if (!property.direct) {
            property.getter = reinterpret_cast<void*>(record[4]);
            property.setter = reinterpret_cast<void*>(record[5]);
            // Shared properties are called without an object, the others as accessors with object
            // and parameter.
            const auto call = shared ? PluginMember::Call::Plain : PluginMember::Call::Accessor;
            if (property.getter) {
                // The signatures are built here because the record gives only a name and a type:
                // the getter takes nothing and returns the type, the setter takes one value and
                // returns nothing.
                PluginDeclaration getter{property.name, {}, property.type};
                addMember(cls, property.name + QStringLiteral(".Get"), property.getter, call,
                          property.parameter, getter);
            }
            if (property.setter) {
                PluginDeclaration setter{
                    property.name,
                    {PluginParameter{QStringLiteral("value"), property.type, false, std::nullopt}},
                    {}};
                addMember(cls, property.name + QStringLiteral(".Set"), property.setter, call,
                          property.parameter, setter);
            }
        }
        // The property is listed even if addMember refused an accessor, since setProperty,
        // propertyText and propertyInteger call the stored pointers directly.
        cls.properties.push_back(property);
    }
}

void PluginHost::addConstants(PluginClass& cls, ZorvaWord* table, ZorvaWord count, bool old)
{
    if (!tableUsable(cls, reinterpret_cast<ZorvaWord>(table), count, "constants"))
        return;
    const std::size_t stride = old ? kZorvaOldConstantWords : sizeof(Zorvaconstant) / sizeof(ZorvaWord);
    for (ZorvaWord i = 0; i < count; ++i) {
        // Only the first word of a record is used; the text holds both name and value.
        const QString text = recordText(table[i * stride]);
        const auto constant = PluginConstant::parse(text);
        if (!constant) {
            log(QStringLiteral("Plug-in %1: constant \"%2\" of %3 left out")
                    .arg(libraryName(), text, cls.name));
            continue;
        }
        // Names are stored in lower case, which constant relies on. A repeated name replaces the
        // earlier value, unlike members, where the first is kept.
        cls.constants.insert(constant->name.toLower(), constant->value);
    }
}

// Reads the record by word position and also writes to it: the rounded data size, the data offset
// and the event ids go back to the plug-in. The record must therefore be writable. Refusals come
// before the first write, so a refused record is unchanged.
void PluginHost::registerClass(ZorvaclassDefinition* record)
{
    if (!record)
        return;
    auto* w = reinterpret_cast<ZorvaWord*>(record);
    const ZorvaWord layout = w[0];
    const QString name = recordText(w[1]);
    if (layout < 9 || layout > 13) {
        log(QStringLiteral("Plug-in %1: class %2 refused: unknown layout %3")
                .arg(libraryName(), name)
                .arg(layout));
        return;
    }
    const PluginClass* super = nullptr;
    if (w[2]) {
        // The superclass must already be registered, by this library or an earlier one, and a
        // module cannot serve as one.
        super = findClass(recordText(w[2]));
        if (!super || super->module) {
            log(QStringLiteral("Plug-in %1: class %2 refused: no superclass %3")
                    .arg(libraryName(), name, recordText(w[2])));
            return;
        }
    }
    PluginClass* cls = newClass(name, "class");
    if (!cls)
        return;
    const bool old = layout == 9;
    // The record's own layout replaces the one newClass took from the library, so one library may
    // mix layouts.
    cls->layout = static_cast<int>(layout);
    cls->super = super;
    // Instance data: the root class's right after the header, a subclass's after its parent's; the size is
    // kept in steps of 16 even when the record came unrounded.
    w[3] = roundedSize(w[3]);
    cls->dataSize = w[3];
    // With RuntimeException's 8 bytes rounded to 16, its data starts at kZorvaObjectHeaderSize and
    // a subclass's data 16 bytes later, so the two never overlap.
    cls->dataOffset = super ? super->dataOffset + super->dataSize : kZorvaObjectHeaderSize;
    // The owner of the record finds its instance data through this word, as exceptionDataOffset
    // does for the built-in exceptions.
    w[4] = cls->dataOffset;
    cls->constructor = reinterpret_cast<void (*)(ZorvaObject)>(w[5]);
    cls->destructor = reinterpret_cast<void (*)(ZorvaObject)>(w[6]);
    // The constructor and destructor are also listed as members, so findMember can find them;
    // newInstance and finalizeObject use the pointers stored above.
    if (cls->constructor)
        addMember(*cls, QStringLiteral("__init"), reinterpret_cast<void*>(w[5]), PluginMember::Call::Instance,
                  0, PluginDeclaration{QStringLiteral("__init"), {}, {}});
    if (cls->destructor)
        addMember(*cls, QStringLiteral("__exit"), reinterpret_cast<void*>(w[6]), PluginMember::Call::Instance,
                  0, PluginDeclaration{QStringLiteral("__exit"), {}, {}});
    // Of two equal keys addMember keeps the first, so this order decides clashes: property
    // accessors win over methods, and instance members over shared ones.
    addProperties(*cls, reinterpret_cast<ZorvaWord*>(w[7]), w[8], old, false);
    addMethods(*cls, reinterpret_cast<ZorvaWord*>(w[9]), w[10], old, PluginMember::Call::Instance, "methods");
    if (tableUsable(*cls, w[11], w[12], "events")) {
        const std::size_t stride = old ? kZorvaOldEventWords : sizeof(Zorvaevent) / sizeof(ZorvaWord);
        auto* events = reinterpret_cast<ZorvaWord*>(w[11]);
        for (ZorvaWord i = 0; i < w[12]; ++i) {
            ZorvaWord* event = events + i * stride;
            QString error;
            auto declaration = PluginDeclaration::parse(recordText(event[0]), &error);
            if (!declaration) {
                log(QStringLiteral("Plug-in %1: event \"%2\" of %3 left out: %4")
                        .arg(libraryName(), recordText(event[0]), name, error));
                continue;
            }
            // The id goes into word 1 of the record handed over; for the old layout that record is the
            // plug-in's copy, which is where it raises the event from.
            event[1] = nextEventId_++;
            // One counter numbers the events of all classes, so an id alone identifies an event
            // when eventInstance walks up the super chain.
            cls->events.push_back(PluginEvent{*declaration, event[1]});
        }
    }
    // Layout 9 records are not read for attributes.
    if (!old && tableUsable(*cls, w[16], w[17], "attributes")) {
        const auto* attributes = reinterpret_cast<const Zorvaattribute*>(w[16]);
        for (ZorvaWord i = 0; i < w[17]; ++i)
            cls->attributes.insert(QString::fromUtf8(attributes[i].name),
                                   QString::fromUtf8(attributes[i].value));
    }
    addConstants(*cls, reinterpret_cast<ZorvaWord*>(w[18]), w[19], old);
    addProperties(*cls, reinterpret_cast<ZorvaWord*>(w[21]), w[22], old, true);
    addMethods(*cls, reinterpret_cast<ZorvaWord*>(w[23]), w[24], old, PluginMember::Call::Plain,
               "shared methods");
}

// Follows registerClass without superclass, instance data or events. Everything is added as Plain
// or shared, because a module has no instances.
void PluginHost::registerModule(ZorvamoduleDefinition* record)
{
    if (!record)
        return;
    auto* w = reinterpret_cast<ZorvaWord*>(record);
    const QString name = recordText(w[1]);
    if (w[0] < 9 || w[0] > 13) {
        log(QStringLiteral("Plug-in %1: module %2 refused: unknown layout %3")
                .arg(libraryName(), name)
                .arg(w[0]));
        return;
    }
    PluginClass* module = newClass(name, "module");
    if (!module)
        return;
    const bool old = w[0] == 9;
    // The flag keeps the entry from being used as a superclass or given to newInstance.
    module->module = true;
    module->layout = static_cast<int>(w[0]);
    addMethods(*module, reinterpret_cast<ZorvaWord*>(w[2]), w[3], old, PluginMember::Call::Plain, "methods");
    addConstants(*module, reinterpret_cast<ZorvaWord*>(w[4]), w[5], old);
    addProperties(*module, reinterpret_cast<ZorvaWord*>(w[6]), w[7], old, true);
}

void PluginHost::registerMethod(Zorvamethod* record)
{
    if (!record)
        return;
    // Classes and modules meet this check in newClass; global methods go into the existing
    // globals_ and need their own.
    if (frozen_) {
        log(QStringLiteral("Plug-in %1: global method refused: start-up is over").arg(libraryName()));
        return;
    }
    // With a count of 1 only record 0 is read, so the stride chosen by old plays no part.
    addMethods(globals_, reinterpret_cast<ZorvaWord*>(record), 1, true, PluginMember::Call::Plain,
               "global method");
}

// Finds a member from text such as "Name(...)" for a global or "Class.Name(...)" for a class or
// module. On failure it fills why, if given, with a reason for the log.
const PluginMember* PluginHost::findMember(QStringView qualified, QString* why) const
{
    const qsizetype dot = qualified.indexOf(u'.');
    const qsizetype paren = qualified.indexOf(u'(');
    const PluginClass* cls = &globals_;
    QStringView rest = qualified;
    // Only a dot before the first parenthesis separates a class: "Foo.Bar(x as double)" splits
    // into Foo and the rest, while a dot inside the parameters leaves the text global. A leading
    // dot does not split either.
    if (dot > 0 && (paren < 0 || dot < paren)) {
        cls = findClass(qualified.left(dot));
        rest = qualified.mid(dot + 1);
        if (!cls) {
            if (why)
                *why = QStringLiteral("no class or module ") + qualified.left(dot).toString();
            return nullptr;
        }
    }
    const QString key = PluginDeclaration::key(rest);
    // The search starts at the class itself, so an overriding member is found before the inherited
    // one.
    for (const PluginClass* c = cls; c; c = c->super) {
        auto it = c->members.constFind(key);
        if (it != c->members.constEnd())
            return &it.value();
    }
    if (why)
        *why = QStringLiteral("no member \"%1\" in %2").arg(rest.toString(), cls->name);
    return nullptr;
}

// Matches name in any case, number of parameters, result, and each parameter's type and byRef.
// Parameter names are not compared: "Changed(a as integer)" finds "changed(b as integer)". Text
// that does not parse gives nullptr.
const PluginEvent* PluginHost::findEvent(const PluginClass* cls, QStringView declaration) const
{
    const QString key = PluginDeclaration::key(declaration);
    const auto parsed = PluginDeclaration::parse(declaration);
    if (!parsed)
        return nullptr;
    for (const PluginClass* c = cls; c; c = c->super) {
        for (const PluginEvent& event : c->events) {
            if (event.declaration.name.compare(parsed->name, Qt::CaseInsensitive) == 0 &&
                event.declaration.parameters.size() == parsed->parameters.size() &&
                event.declaration.result == parsed->result) {
                bool same = true;
                for (qsizetype i = 0; i < parsed->parameters.size(); ++i)
                    same = same && event.declaration.parameters[i].type == parsed->parameters[i].type &&
                           event.declaration.parameters[i].byRef == parsed->parameters[i].byRef;
                if (same)
                    return &event;
            }
        }
    }
    return nullptr;
}

void PluginHost::logUnbound(const QString& qualified, const QString& why) const
{
    log(QStringLiteral("Plug-in member \"%1\" not bound: %2").arg(qualified, why));
}

ZorvaObject PluginHost::newInstance(QStringView className)
{
    return newInstance(findClass(className));
}

ZorvaObject PluginHost::newInstance(const PluginClass* cls)
{
    if (!cls || cls->module)
        return nullptr;
    // The finalizer is attached at creation, so the destructors later undo what the constructors
    // below set up.
    ZorvaObject object = Sys::newObject(cls, cls->objectDataSize(), &finalizeObject);
    if (!object)
        return nullptr;
    runConstructors(cls, object);
    return object;
}

// Looks through the superclasses as well. An unknown class or constant gives an empty string,
// which looks the same as a constant with empty text.
QString PluginHost::constant(QStringView className, QStringView name) const
{
    for (const PluginClass* c = findClass(className); c; c = c->super) {
        auto it = c->constants.constFind(name.toString().toLower());
        if (it != c->constants.constEnd())
            return it.value();
    }
    return {};
}

// Declares a program class on top of a registered one. A refusal still returns a PluginSubclass,
// but with a null class.
PluginSubclass PluginHost::Subclass(const QString& name, const QString& superName)
{
    const PluginClass* super = findClass(superName);
    if (!super || super->module) {
        log(QStringLiteral("Subclass %1 not declared: no class %2").arg(name, superName));
        return PluginSubclass(this, nullptr);
    }
    // With current_ null the new class is credited to "(program)" even during a library's
    // start-up. It is restored before the result is checked, so a refusal cannot leave it cleared.
    Library* saved = current_;
    current_ = nullptr;
    PluginClass* cls = newClass(name, "subclass");
    current_ = saved;
    if (!cls)
        return PluginSubclass(this, nullptr);
    cls->super = super;
    cls->program = true;
    cls->layout = super->layout;
    // The class begins where its parent's data ends and sets no data size of its own here.
    cls->dataOffset = super->dataOffset + super->dataSize;
    return PluginSubclass(this, cls);
}

// Finds the handler for an event id, most derived class first, so a subclass's handler replaces an
// inherited one. nullptr means that no class in the chain handles it or that the handle is not an
// object.
void* PluginHost::eventInstance(ZorvaObject object, ZorvaWord eventId)
{
    if (!object || Sys::kindOf(object) != Sys::Kind::Object)
        return nullptr;
    for (auto* c = static_cast<const PluginClass*>(Sys::classOf(object)); c; c = c->super) {
        for (const auto& [id, handler] : c->eventHandlers) {
            if (id == eventId)
                return handler;
        }
    }
    return nullptr;
}

// Returns false for a null or unknown name, a property that is not a string, or one without a
// setter.
bool PluginHost::setProperty(ZorvaObject object, const char* name, ZorvaString value)
{
    const PluginClass* owner = nullptr;
    const PluginProperty* property = name
                                         ? findProperty(static_cast<const PluginClass*>(Sys::classOf(object)),
                                                        QString::fromUtf8(name), &owner)
                                         : nullptr;
    if (!property || property->type.code != PluginType::Code::String)
        return false;
    if (property->direct) {
        // A direct string field holds a 32-bit id rather than a pointer, so the value goes through
        // Sys::storeId instead of being copied in.
        Sys::storeId(reinterpret_cast<std::uint32_t*>(directField(object, owner, *property)), value);
        return true;
    }
    if (!property->setter)
        return false;
    // The cast fixes the setter's signature: object, the property's parameter, then the value. The
    // int32 overload differs only in the last type, which is why the type is checked first.
    reinterpret_cast<void (*)(ZorvaObject, ZorvaWord, ZorvaString)>(property->setter)(
        object, property->parameter, value);
    return true;
}

bool PluginHost::setProperty(ZorvaObject object, const char* name, std::int32_t value)
{
    const PluginClass* owner = nullptr;
    const PluginProperty* property = name
                                         ? findProperty(static_cast<const PluginClass*>(Sys::classOf(object)),
                                                        QString::fromUtf8(name), &owner)
                                         : nullptr;
    if (!property || property->type.code != PluginType::Code::Int32)
        return false;
    if (property->direct) {
        // memcpy writes the four bytes without assuming alignment, since the offset comes from the
        // plug-in's record.
        std::memcpy(directField(object, owner, *property), &value, sizeof value);
        return true;
    }
    if (!property->setter)
        return false;
    reinterpret_cast<void (*)(ZorvaObject, ZorvaWord, std::int32_t)>(property->setter)(
        object, property->parameter, value);
    return true;
}

QString PluginHost::propertyText(ZorvaObject object, QStringView name) const
{
    const PluginClass* owner = nullptr;
    const PluginProperty* property =
        findProperty(static_cast<const PluginClass*>(Sys::classOf(object)), name, &owner);
    if (!property || property->type.code != PluginType::Code::String)
        return {};
    if (property->direct) {
        std::uint32_t id = 0;
        std::memcpy(&id, directField(object, owner, *property), sizeof id);
        // The string read from a field still belongs to the object, so it is not released here,
        // unlike a getter's result.
        return text(Sys::stringFromId(id));
    }
    if (!property->getter)
        return {};
    ZorvaString value = reinterpret_cast<ZorvaString (*)(ZorvaObject, ZorvaWord)>(property->getter)(
        object, property->parameter);
    const QString result = text(value);
    // The getter's string is released only after its text has been copied into result.
    Sys::release(value);
    return result;
}

// Gives 0 for an unknown property, another type or a missing getter, so a caller cannot tell these
// from a stored 0.
std::int32_t PluginHost::propertyInteger(ZorvaObject object, QStringView name) const
{
    const PluginClass* owner = nullptr;
    const PluginProperty* property =
        findProperty(static_cast<const PluginClass*>(Sys::classOf(object)), name, &owner);
    if (!property || property->type.code != PluginType::Code::Int32)
        return 0;
    if (property->direct) {
        std::int32_t value = 0;
        std::memcpy(&value, directField(object, owner, *property), sizeof value);
        return value;
    }
    if (!property->getter)
        return 0;
    return reinterpret_cast<std::int32_t (*)(ZorvaObject, ZorvaWord)>(property->getter)(object,
                                                                                        property->parameter);
}

ZorvaString PluginHost::newString(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The length is counted in UTF-8 bytes, not characters: "é" is one character but passes 2.
    return Sys::newString(bytes.constData(), static_cast<std::size_t>(bytes.size()), kZorvaEncodingUTF8);
}

QStringList PluginHost::stringArray(ZorvaArray array)
{
    QStringList list;
    if (Sys::arrayElementType(array) != kZorvaArrayOfStrings)
        return list;
    // The upper bound is the last valid index, so three elements have bound 2 and a negative bound
    // gives an empty list.
    for (std::int32_t i = 0; i <= Sys::arrayUpperBound(array); ++i)
        list << text(static_cast<ZorvaString>(Sys::arrayAt(array, i)));
    return list;
}

// PluginSubclass

const PluginEvent* PluginSubclass::findEvent(const QString& declaration,
                                             const std::vector<PluginCall::TypeTag>& parameters,
                                             PluginCall::TypeTag result)
{
    if (host_->frozen()) {
        host_->log(QStringLiteral("Event \"%1\" of %2 not implemented: start-up is over")
                       .arg(declaration, class_->name));
        return nullptr;
    }
    const PluginEvent* event = host_->findEvent(class_, declaration);
    if (!event) {
        host_->log(QStringLiteral("Event \"%1\" of %2 not implemented: no such event")
                       .arg(declaration, class_->name));
        return nullptr;
    }
    // PluginCall::matches takes a member, so the event's declaration is wrapped in one. The
    // address 1 is merely non-null and must not be called.
    PluginMember probe{declaration, event->declaration, reinterpret_cast<void*>(1), PluginMember::Call::Plain,
                       0};
    QString why;
    // Compares the handler's C++ types with the declared event before a handler is attached,
    // because the plug-in will call it through an untyped pointer.
    if (!PluginCall::matches(probe, parameters, result, &why)) {
        host_->log(
            QStringLiteral("Event \"%1\" of %2 not implemented: %3").arg(declaration, class_->name, why));
        return nullptr;
    }
    return event;
}

void PluginSubclass::addHandler(ZorvaWord id, void* trampoline, const QString& declaration)
{
    if (!trampoline) {
        host_->log(QStringLiteral("Event \"%1\" of %2 not implemented: too many handlers of that signature")
                       .arg(declaration, class_->name));
        // A later successful handler does not set ok_ back, so one failure marks the whole
        // subclass.
        ok_ = false;
        return;
    }
    // eventInstance returns the first entry with a matching id, so a second handler for the same
    // event in this class would not be reached.
    class_->eventHandlers.emplace_back(id, trampoline);
}
