#pragma once
// A private home for one test: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR point into a fresh
// temporary folder while the guard lives.
#include "qtprinters.h"
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>

class TestHome {
public:
    TestHome();
    ~TestHome();
    QString path() const { return dir_.path(); }
    QString dataHome() const { return path() + "/data"; }
    QString configHome() const { return path() + "/config"; }
    QString runtimeDir() const { return path() + "/runtime"; }

private:
    void set(const char* name, const QByteArray& value);
    QTemporaryDir dir_;
    std::map<QByteArray, std::pair<bool, QByteArray>> saved_;
};
