#include "tracking/pausenoverlaytext.h"
#include "framework/pluginhost.h"
#include "framework/systemlog.h"
#include "platform/sys/syshandles.h"
#include <optional>

namespace {

struct Members {
    PluginMethod<void(ZorvaObject)> styleCreate;
    PluginMethod<void(ZorvaObject, double)> setSize;
    PluginMethod<void(ZorvaObject, bool)> setBold;
    PluginMethod<void(ZorvaObject)> layoutCreate;
    PluginMethod<void(ZorvaObject, ZorvaString, std::int32_t, std::int32_t, std::int32_t)> setText;
    PluginMethod<void(ZorvaObject, ZorvaObject, std::int32_t, std::int32_t)> setRunStyle;
    PluginMethod<void(ZorvaObject, std::int32_t)> setContext;
    PluginMethod<void(ZorvaObject, std::int32_t, std::int32_t, double*, double*, double*, double*)> measure;
    PluginMethod<void(ZorvaObject, std::int32_t, std::int32_t, double, double)> draw;
    const PluginClass* styleClass = nullptr;
    const PluginClass* layoutClass = nullptr;

    bool complete() const
    {
        return styleClass && layoutClass && styleCreate && setSize && setBold && layoutCreate && setText &&
               setRunStyle && setContext && measure && draw;
    }
};

Members bindMembers()
{
    PluginHost& host = PluginHost::instance();
    Members m;
    m.styleClass = host.findClass(QStringView(u"ATSUStyleQVX"));
    m.layoutClass = host.findClass(QStringView(u"ATSUTextLayoutQVX"));
    if (!m.styleClass || !m.layoutClass) {
        // Without the text library's classes nothing below can bind; one line instead of one per member.
        SystemLog::write(
            QStringLiteral("Break overlay without text: the text plug-in QVX_ATS_Plugin is missing"),
            SystemLog::Level::Warning);
        return m;
    }
    m.styleCreate = host.Method<void(ZorvaObject)>(QStringLiteral("ATSUStyleQVX.Create"));
    m.setSize = host.Method<void(ZorvaObject, double)>(QStringLiteral("ATSUStyleQVX.Size as double.Set"));
    m.setBold = host.Method<void(ZorvaObject, bool)>(QStringLiteral("ATSUStyleQVX.Bold as boolean.Set"));
    m.layoutCreate = host.Method<void(ZorvaObject)>(QStringLiteral("ATSUTextLayoutQVX.Create"));
    m.setText = host.Method<void(ZorvaObject, ZorvaString, std::int32_t, std::int32_t, std::int32_t)>(
        QStringLiteral("ATSUTextLayoutQVX.SetTextPointerLocation(text as string, iTextOffset as integer, "
                       "iTextLength as integer, iTextTotalLength as integer)"));
    m.setRunStyle = host.Method<void(ZorvaObject, ZorvaObject, std::int32_t, std::int32_t)>(
        QStringLiteral("ATSUTextLayoutQVX.SetRunStyle(style as ATSUStyleQVX,iRunStart as integer, "
                       "iRunLength as integer)"));
    m.setContext = host.Method<void(ZorvaObject, std::int32_t)>(
        QStringLiteral("ATSUTextLayoutQVX.SetCGContext(CGContextHandle as integer)"));
    m.measure =
        host.Method<void(ZorvaObject, std::int32_t, std::int32_t, double*, double*, double*, double*)>(
            QStringLiteral("ATSUTextLayoutQVX.MeasureText(iTextOffset as integer, iTextLength as integer, "
                           "byref oTextBefore as double, byref oTextAfter as double, byref oAscent as "
                           "double, byref oDescent as double)"));
    m.draw = host.Method<void(ZorvaObject, std::int32_t, std::int32_t, double, double)>(
        QStringLiteral("ATSUTextLayoutQVX.DrawText(iLineOffset as integer, iLineLength as integer, "
                       "iLocationX as double, iLocationY as double)"));
    return m;
}

// Bound by PausenOverlayText::bind at start-up. A process that never ran it (a test) binds at the first
// call once the plug-ins are loaded for good; before that every call finds nothing and binds nothing.
std::optional<Members>& boundMembers()
{
    static std::optional<Members> members;
    return members;
}

const Members* members()
{
    std::optional<Members>& bound = boundMembers();
    if (!bound) {
        if (!PluginHost::instance().frozen())
            return nullptr;
        bound = bindMembers();
    }
    return bound->complete() ? &*bound : nullptr;
}

// One reference owned by this scope.
struct Owned {
    explicit Owned(void* h) : handle(h) {}
    ~Owned() { Sys::release(handle); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    void* handle;
};

} // namespace

void PausenOverlayText::bind()
{
    boundMembers() = bindMembers();
}

bool PausenOverlayText::available()
{
    return members() != nullptr;
}

PausenOverlayText::Metrics PausenOverlayText::measure(const QString& text)
{
    return layOut(text, 0, 0, 0, false);
}

void PausenOverlayText::draw(std::uint32_t context, const QString& text, double x, double base)
{
    layOut(text, context, x, base, true);
}

PausenOverlayText::Metrics PausenOverlayText::layOut(const QString& text, std::uint32_t context, double x,
                                                     double base, bool drawing)
{
    Metrics m;
    const Members* bound = members();
    if (text.isEmpty() || !bound)
        return m;
    PluginHost& host = PluginHost::instance();
    // Lengths count UTF-16 units, as the layout does: a name with an emoji is measured whole.
    const auto length = std::int32_t(text.size());
    try {
        Owned style(host.newInstance(bound->styleClass));
        Owned layout(host.newInstance(bound->layoutClass));
        Owned string(PluginHost::newString(text));
        auto* s = static_cast<ZorvaObject>(style.handle);
        auto* l = static_cast<ZorvaObject>(layout.handle);
        if (!s || !l || !string.handle)
            return m;
        bound->styleCreate(s);
        bound->setSize(s, kSize);
        bound->setBold(s, true);
        bound->layoutCreate(l);
        bound->setText(l, static_cast<ZorvaString>(string.handle), -1, -1, length);
        bound->setRunStyle(l, s, 0, length);
        if (drawing)
            bound->setContext(l, std::int32_t(context));
        bound->measure(l, 0, length, &m.before, &m.after, &m.ascent, &m.descent);
        if (drawing)
            bound->draw(l, 0, length, x, base + m.descent);
    } catch (const std::exception&) {
        // A member the plug-in raised an exception in: this line stays without text, as for a failed call.
        return Metrics{};
    }
    return m;
}
