/*
 * Points the home and XDG variables into folders it creates, and puts the earlier environment back
 * when destroyed.
 */
#include "tempdir.h"
#include <QDir>
#include <QFile>
#include <cstdlib>

TestHome::TestHome()
{
    QDir root(path());
    root.mkpath("data");
    root.mkpath("config");
    root.mkpath("runtime");
    root.mkpath("home");
    // The XDG base directory rules ask for a runtime folder that only its owner can use.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    set("HOME", (path() + "/home").toLocal8Bit());
    set("XDG_DATA_HOME", dataHome().toLocal8Bit());
    set("XDG_CONFIG_HOME", configHome().toLocal8Bit());
    set("XDG_RUNTIME_DIR", runtimeDir().toLocal8Bit());
    set("XDG_DATA_DIRS", (path() + "/no-local-domain").toLocal8Bit());
}

TestHome::~TestHome()
{
    for (const auto& [name, old] : saved_) {
        if (old.first)
            qputenv(name.constData(), old.second);
        else
            qunsetenv(name.constData());
    }
}

void TestHome::set(const char* name, const QByteArray& value)
{
    // Only the first value is saved, so setting a variable twice still restores the one from
    // before. The bool tells an unset variable from an empty one.
    if (!saved_.count(name))
        saved_[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    qputenv(name, value);
}
