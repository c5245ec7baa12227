#pragma once
// The plug-in host. At start-up it loads the plug-in libraries from the program's own plug-in folder
// (<prefix>/lib/kalupter/plugins beside <prefix>/bin/kalupter), hands each its resolver of entry points, and
// keeps what they register: classes, modules and global methods. The program binds members by declaration
// text (Method), declares subclasses that implement events (Subclass), and creates objects (newInstance).
//
// Everything is registered on the start-up thread before freeze(); from then on the class and event tables
// are only read, which is what lets an event be raised from a signal handler.
#include "framework/pluginclass.h"
#include "framework/pluginmethod.h"
#include "framework/pluginsubclass.h"
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

class PluginHost {
public:
    // The version the host reports to the plug-ins: from the one that reads strings through StringGetCString
    // and LenB on, so every plug-in picks the newest layout.
    static constexpr double kVersion = 2019.02;

    static PluginHost& instance();

    // <prefix>/lib/kalupter/plugins for the running executable, found through /proc/self/exe.
    static QString pluginFolder();
    static QString pluginFolderFor(const QString& executable);

    // Code that declares program subclasses runs here, after the libraries are loaded and before the tables
    // freeze. Call before start().
    static void atStartup(std::function<void(PluginHost&)> hook);
    // Loads the plug-in folder, runs the start-up hooks and freezes the tables. Once per process, in main().
    void start();

    // Loads every QVX_<Name>_Plugin.so of folder in name order; a bad file is logged and skipped. Gives the
    // number of libraries loaded.
    int loadFolder(const QString& folder);
    bool loadLibrary(const QString& path);
    void freeze();
    bool frozen() const { return frozen_; }

    double reportedVersion() const { return reportedVersion_; }
    // Tests let the plug-ins see an older host so that their older layouts run; 0 restores kVersion.
    void setReportedVersionForTesting(double version);
    // Forgets every class, module and library (unloading the libraries) and thaws the tables. No object of
    // a plug-in class may be alive.
    void resetForTesting();

    // The resolver handed to ZorvaPluginMain.
    static void* resolve(const char* name);
    // Every entry-point name the resolver knows, also those that answer nullptr for now.
    static QStringList entryPointNames();

    struct Library {
        QString name;
        QString path;
        int layout = 13;
        void* handle = nullptr;
    };
    const std::deque<Library>& libraries() const { return libraries_; }

    const PluginClass* findClass(QStringView name) const;
    const PluginClass* findClass(QLatin1StringView name) const;
    // "Class.declaration", "Module.declaration" or a bare global declaration; nullptr (with *why) if none.
    const PluginMember* findMember(QStringView qualified, QString* why = nullptr) const;
    const PluginEvent* findEvent(const PluginClass* cls, QStringView declaration) const;
    ZorvaObject newInstance(QStringView className);
    ZorvaObject newInstance(const PluginClass* cls); // a class found once, for code that creates many objects
    // The constant's value text, or a null string.
    QString constant(QStringView className, QStringView name) const;

    template <typename Signature> PluginMethod<Signature> Method(const QString& qualified) const
    {
        QString why;
        const PluginMember* member = findMember(qualified, &why);
        PluginMethod<Signature> method(member, qualified, &why);
        if (!method)
            logUnbound(qualified, why);
        return method;
    }

    PluginSubclass Subclass(const QString& name, const QString& superName);

    // Registration, as the entry points of the same names do it.
    void registerPluginVersion(std::int32_t layout);
    void registerClass(ZorvaclassDefinition* record);
    void registerModule(ZorvamoduleDefinition* record);
    void registerMethod(Zorvamethod* record);
    // The handler of a program subclass for the event, or nullptr. Takes no lock and allocates nothing.
    static void* eventInstance(ZorvaObject object, ZorvaWord eventId);
    bool setProperty(ZorvaObject object, const char* name, ZorvaString value);
    bool setProperty(ZorvaObject object, const char* name, std::int32_t value);
    QString propertyText(ZorvaObject object, QStringView name) const;
    std::int32_t propertyInteger(ZorvaObject object, QStringView name) const;

    // Strings between the program and the plug-ins.
    static QString text(ZorvaString string);
    static ZorvaString newString(const QString& text); // UTF-8, owned by the caller
    static QStringList stringArray(ZorvaArray array);

    void log(const QString& text) const;

private:
    PluginHost();
    friend class PluginSubclass;
    void registerBuiltIns();
    PluginClass* newClass(const QString& name, const char* what);
    bool addMember(PluginClass& cls, const QString& text, void* function, PluginMember::Call call,
                   ZorvaWord parameter = 0, std::optional<PluginDeclaration> declaration = std::nullopt);
    void addMethods(PluginClass& cls, ZorvaWord* table, ZorvaWord count, bool old, PluginMember::Call call,
                    const char* what);
    void addProperties(PluginClass& cls, ZorvaWord* table, ZorvaWord count, bool old, bool shared);
    void addConstants(PluginClass& cls, ZorvaWord* table, ZorvaWord count, bool old);
    bool tableUsable(const PluginClass& cls, ZorvaWord pointer, ZorvaWord count, const char* what) const;
    void logUnbound(const QString& qualified, const QString& why) const;
    PluginClass* mutableClass(QStringView name);
    QString libraryName() const;

    std::deque<std::unique_ptr<PluginClass>> classes_;
    PluginClass globals_;
    std::deque<Library> libraries_;
    Library* current_ = nullptr;
    ZorvaWord nextEventId_ = 1;
    double reportedVersion_ = kVersion;
    bool frozen_ = false;
    bool started_ = false;
};
