#pragma once
// The text plug-in as the program reaches it: QVX_ATS_Plugin loaded by the real host from the build's plug-in
// folder, its members bound by their declaration texts, the text library behind it found at run time. A
// program subclass of ATSPathEventsQVX records the outline events it receives.
#include "framework/pluginentrypoints_mem.h"
#include "framework/pluginhost.h"
#include "platform/sys/cfbundle.h"
#include "platform/sys/syshandles.h"
#include "platform/sys/textlayout/textlayoutapi.h"
#include <QPainterPath>
#include <QString>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <vector>

namespace ats {

// One reference owned by the test.
class Obj {
public:
    Obj() = default;
    explicit Obj(ZorvaObject h) : h_(h) {}
    ~Obj() { Sys::release(h_); }
    Obj(Obj&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Obj& operator=(Obj&& o) noexcept
    {
        std::swap(h_, o.h_);
        return *this;
    }
    ZorvaObject get() const { return h_; }
    operator ZorvaObject() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    ZorvaObject h_ = nullptr;
};

// What the path-events subclass received, one entry per event: its name and its numbers.
struct PathEvent {
    QString name;
    std::vector<double> values;
};

struct PathRecorder {
    std::vector<PathEvent> events;
    std::int32_t answer = 0; // what every handler gives back to the walk
};
PathRecorder& recorder();

// Loads the plug-in (and declares the recording subclass) once per process; false when it cannot.
bool loadPlugin();

inline PluginHost& host()
{
    return PluginHost::instance();
}

template <typename Signature> PluginMethod<Signature> bind(const QString& qualified)
{
    PluginMethod<Signature> method = host().Method<Signature>(qualified);
    EXPECT_TRUE(method) << qualified.toStdString();
    return method;
}

inline Obj make(const char* className)
{
    return Obj(host().newInstance(QString::fromLatin1(className)));
}

// The three direct fields of a style or layout object.
struct Fields {
    bool release;
    std::int32_t lasterror;
    std::uint32_t handle;
};
inline Fields fields(ZorvaObject object)
{
    const PluginClass* cls = static_cast<const PluginClass*>(Sys::classOf(object));
    while (cls && cls->program)
        cls = cls->super;
    const unsigned char* data = Sys::objectData(object) + cls->dataOffset;
    Fields f{};
    f.release = data[0] != 0;
    std::memcpy(&f.lasterror, data + 4, 4);
    std::memcpy(&f.handle, data + 8, 4);
    return f;
}
inline void setHandleFields(ZorvaObject object, bool release, std::uint32_t handle)
{
    const PluginClass* cls = static_cast<const PluginClass*>(Sys::classOf(object));
    unsigned char* data = Sys::objectData(object) + cls->dataOffset;
    data[0] = release ? 1 : 0;
    std::memcpy(data + 8, &handle, 4);
}

// The text library the plug-in loaded (the same instance: same path), for looking behind the plug-in.
inline void* library()
{
    static void* handle = dlopen(
        (Sys::frameworksFolder() + QStringLiteral("/ApplicationServices.framework/ApplicationServices"))
            .toUtf8()
            .constData(),
        RTLD_NOW | RTLD_LOCAL);
    return handle;
}
template <typename Fn> Fn libraryFunction(const char* name)
{
    return reinterpret_cast<Fn>(library() ? dlsym(library(), name) : nullptr);
}

// Declarations the tests bind by.
namespace decl {
inline const QString measureText =
    QStringLiteral("ATSUTextLayoutQVX.MeasureText(iTextOffset as integer, iTextLength as integer, byref "
                   "oTextBefore as double, "
                   "byref oTextAfter as double, byref oAscent as double, byref oDescent as double)");
inline const QString setText = QStringLiteral(
    "ATSUTextLayoutQVX.SetTextPointerLocation(text as string, iTextOffset as integer, iTextLength "
    "as integer, iTextTotalLength as integer)");
inline const QString setRunStyle = QStringLiteral(
    "ATSUTextLayoutQVX.SetRunStyle(style as ATSUStyleQVX,iRunStart as integer, iRunLength as integer)");
inline const QString drawText =
    QStringLiteral("ATSUTextLayoutQVX.DrawText(iLineOffset as integer, iLineLength as "
                   "integer, iLocationX as double, iLocationY as double)");
inline const QString setContext =
    QStringLiteral("ATSUTextLayoutQVX.SetCGContext(CGContextHandle as integer)");
inline const QString glyphInfo = QStringLiteral(
    "ATSUTextLayoutQVX.GlyphInfo(iTextOffset as integer, iTextLength as integer, style as ATSUStyleQVX, "
    "iForcingAntiAlias as boolean, iAntiAliasSwitch as boolean) as ATSFontGlyphListQVX");
} // namespace decl

// A created 16-point bold style object.
Obj boldStyle(double size = 16.0);
// A created layout object over text with one run of style (none: no run).
Obj layoutOver(const QString& text, ZorvaObject style);

struct Measures {
    double before = 0, after = 0, ascent = 0, descent = 0;
};
Measures measure(ZorvaObject layout, std::int32_t offset, std::int32_t length);

} // namespace ats
