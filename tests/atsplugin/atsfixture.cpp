/*
 * Loads the font plug-in into the process's host once and gives the tests short ways to build
 * styles and layouts and to measure text. Two subclasses of the plug-in's path event class are
 * registered with it; their handlers write each call into one shared recorder and return the
 * answer set there. Loading must come first, since the other helpers find the plug-in's classes
 * and members by name in the host.
 */
#include "atsfixture.h"
#include <QCoreApplication>
#include <QDir>

namespace ats {

// There is one recorder for the whole process. Handlers only append to its events, so a test that
// expects an exact list has to start from an empty one.
PathRecorder& recorder()
{
    static PathRecorder r;
    return r;
}

namespace {
// Makes a handler for any number of arguments; CubicMoveTo at (3, 4), for instance, is stored as
// its name with the values 3 and 4. The answer is read at each call, so a test can change it after
// registration. Only the pointer to the name is captured, which is why string literals are passed.
template <typename... A> auto recording(const char* name)
{
    return [name](A... values) {
        recorder().events.push_back(PathEvent{QString::fromLatin1(name), {double(values)...}});
        return recorder().answer;
    };
}
} // namespace

bool loadPlugin()
{
    // A failed load is remembered as well and not tried again.
    static const bool loaded = [] {
        const QString path = PluginHost::pluginFolder() + QStringLiteral("/QVX_ATS_Plugin.so");
        if (!host().loadLibrary(path))
            return false;
        using D = double;
        host()
            .Subclass(QStringLiteral("RecordingPathEvents"), QStringLiteral("ATSPathEventsQVX"))
            .event<std::int32_t()>(QStringLiteral("QuadraticNewPath as integer"),
                                   recording<>("QuadraticNewPath"))
            .event<std::int32_t(D, D, D, D)>(
                QStringLiteral(
                    "QuadraticLine(x1 as double, y1 as double, x2 as double, y2 as double) as integer"),
                recording<D, D, D, D>("QuadraticLine"))
            .event<std::int32_t(D, D, D, D, D, D)>(
                QStringLiteral("QuadraticCurve(x1 as double, y1 as double, CX as double, CY as double, x2 as "
                               "double, y2 as double) as integer"),
                recording<D, D, D, D, D, D>("QuadraticCurve"))
            .event<std::int32_t()>(QStringLiteral("QuadraticClosePath as integer"),
                                   recording<>("QuadraticClosePath"))
            .event<std::int32_t(D, D)>(QStringLiteral("CubicMoveTo(x as double, y as double) as integer"),
                                       recording<D, D>("CubicMoveTo"))
            .event<std::int32_t(D, D)>(QStringLiteral("CubicLineTo(x as double, y as double) as integer"),
                                       recording<D, D>("CubicLineTo"))
            .event<std::int32_t(D, D, D, D, D, D)>(
                QStringLiteral("CubicCurveTo(x1 as double, y1 as double, x2 as double, y2 as double, x3 as "
                               "double, y3 as double) as integer"),
                recording<D, D, D, D, D, D>("CubicCurveTo"))
            .event<std::int32_t()>(QStringLiteral("CubicClosePath as integer"),
                                   recording<>("CubicClosePath"));
        // A subclass answering only the move-to events.
        host()
            .Subclass(QStringLiteral("MoveToOnlyPathEvents"), QStringLiteral("ATSPathEventsQVX"))
            .event<std::int32_t(D, D)>(QStringLiteral("CubicMoveTo(x as double, y as double) as integer"),
                                       recording<D, D>("CubicMoveTo"));
        // The subclasses need the plug-in's base class, so they come after the load, and they must
        // be registered before the host is frozen.
        host().freeze();
        return true;
    }();
    return loaded;
}

Obj boldStyle(double size)
{
    Obj style = make("ATSUStyleQVX");
    bind<void(ZorvaObject)>(QStringLiteral("ATSUStyleQVX.Create"))(style);
    bind<void(ZorvaObject, double)>(QStringLiteral("ATSUStyleQVX.Size as double.Set"))(style, size);
    bind<void(ZorvaObject, bool)>(QStringLiteral("ATSUStyleQVX.Bold as boolean.Set"))(style, true);
    return style;
}

// Makes a layout over the whole text. With a style, one run from 0 to the end carries it; with
// null, no run style is set. Lengths count UTF-16 units, so a character outside the basic plane
// counts as 2.
Obj layoutOver(const QString& text, ZorvaObject style)
{
    Obj layout = make("ATSUTextLayoutQVX");
    bind<void(ZorvaObject)>(QStringLiteral("ATSUTextLayoutQVX.Create"))(layout);
    ZorvaString string = PluginHost::newString(text);
    bind<void(ZorvaObject, ZorvaString, std::int32_t, std::int32_t, std::int32_t)>(decl::setText)(
        layout, string, -1, -1, std::int32_t(text.size()));
    Sys::release(string);
    if (style)
        bind<void(ZorvaObject, ZorvaObject, std::int32_t, std::int32_t)>(decl::setRunStyle)(
            layout, style, 0, std::int32_t(text.size()));
    return layout;
}

// Returns the four outputs together. The status is not looked at here; it stays in the layout's
// Lasterror.
Measures measure(ZorvaObject layout, std::int32_t offset, std::int32_t length)
{
    Measures m;
    bind<void(ZorvaObject, std::int32_t, std::int32_t, double*, double*, double*, double*)>(
        decl::measureText)(layout, offset, length, &m.before, &m.after, &m.ascent, &m.descent);
    return m;
}

} // namespace ats
