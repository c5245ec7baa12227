#pragma once
// Shared by the font tests: where the faces are, how members of the font classes are reached through the
// program's plug-in host, and the direct fields of their objects.
#include "framework/pluginhost.h"
#include "platform/sys/syshandles.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace AtsFontFixture {
inline constexpr const char* kSystemFolder = "/usr/share/fonts/truetype/dejavu";
inline constexpr const char* kSansFile = "DejaVuSans.ttf";
inline constexpr const char* kSerifFile = "DejaVuSerif.ttf";
inline constexpr const char* kMonoFile = "DejaVuSansMono.ttf"; // activated by the tests, never installed

inline QString& privateFontFolder()
{
    static QString folder;
    return folder;
}

inline PluginHost& host()
{
    return PluginHost::instance();
}

// A bound member; the test fails when the text does not bind.
template <typename Signature> PluginMethod<Signature> member(const QString& qualified)
{
    PluginMethod<Signature> method = host().Method<Signature>(qualified);
    EXPECT_TRUE(bool(method)) << qualified.toStdString();
    return method;
}

// The data of the plug-in class an object's class descends from (a program subclass adds its own after it).
inline std::size_t dataOffset(ZorvaObject object)
{
    const auto* cls = static_cast<const PluginClass*>(Sys::classOf(object));
    while (cls->super)
        cls = cls->super;
    return cls->dataOffset;
}

// The direct fields of an object at its plug-in class's data offset.
template <typename T> T field(ZorvaObject object, std::size_t offset)
{
    T value;
    std::memcpy(&value, Sys::objectData(object) + dataOffset(object) + offset, sizeof value);
    return value;
}
template <typename T> void setField(ZorvaObject object, std::size_t offset, T value)
{
    std::memcpy(Sys::objectData(object) + dataOffset(object) + offset, &value, sizeof value);
}

inline QString text(ZorvaString string)
{
    QString value = PluginHost::text(string);
    if (string)
        Sys::release(string);
    return value;
}

// Lets queued notifications arrive.
inline void deliverNotifications()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Asks done() while letting events arrive until it is true or the time is up.
inline bool pollUntilTrue(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return true;
}

// Owns one reference of an object made for a test.
struct Object {
    ZorvaObject handle = nullptr;
    explicit Object(ZorvaObject object = nullptr) : handle(object) {}
    ~Object()
    {
        if (handle)
            Sys::release(handle);
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    Object(Object&& other) noexcept : handle(other.handle) { other.handle = nullptr; }
    explicit operator bool() const { return handle != nullptr; }
    operator ZorvaObject() const { return handle; }
};
} // namespace AtsFontFixture
