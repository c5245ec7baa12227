// Front application, application files and the text of XML elements.
#include "core/app.h"
#include "core/pref.h"
#include "core/processqvx.h"
#include "core/util.h"
#include "framework/pluginhost.h"
#include "framework/systemlog.h"
#include "platform/appidentity.h"
#include "platform/fileattributes.h"
#include "platform/sys/syshandles.h"
#include <QXmlStreamReader>
#include <optional>

namespace {
// The debug log gets the start of long element texts only.
constexpr qsizetype loggedContentLimit = 200;
} // namespace

QString Util::Creator(const ProcessQVX& process)
{
    const QString code = process.MacCreator();
    if (code == QLatin1String("????") || code.isEmpty() || code.at(0).unicode() == 0)
        return {};
    return code;
}

QString Util::getcreatorofitem(const QString& path)
{
    return FileAttributes::creatorCode(path);
}

QString Util::getbundleID(const QString& path)
{
    // A file that cannot be read is simply no application.
    try {
        return AppIdentity::forFile(path).bundleId;
    } catch (...) {
        return {};
    }
}

namespace {

// The accessibility members the title reader uses, bound once at start-up. Without the accessibility library
// none is bound, the start-up says so once, and the reader gives the empty title.
struct TitleMembers {
    PluginMethod<ZorvaObject()> systemWide;
    PluginMethod<ZorvaObject()> focusedApplicationName;
    PluginMethod<ZorvaObject()> focusedWindowName;
    PluginMethod<ZorvaObject()> titleName;
    PluginMethod<std::int32_t()> elementType;
    PluginMethod<std::int32_t()> stringType;
    PluginMethod<ZorvaObject(ZorvaObject, ZorvaObject)> attributeValue;
    PluginMethod<std::int32_t(ZorvaObject)> type;
    PluginMethod<std::int32_t(ZorvaObject)> handle;
    PluginMethod<void(ZorvaObject, std::int32_t)> setHandle;
    PluginMethod<void(ZorvaObject)> retainObject;
    PluginMethod<ZorvaString(ZorvaObject)> str;
    const PluginClass* stringClass = nullptr;
    bool complete = false;

    TitleMembers()
    {
        PluginHost& host = PluginHost::instance();
        QStringList missing;
        const auto bind = [&](auto& method, const char* text) {
            const QString qualified = QString::fromLatin1(text);
            QString why;
            method =
                std::remove_reference_t<decltype(method)>(host.findMember(qualified, &why), qualified, &why);
            if (!method)
                missing << qualified;
        };
        bind(systemWide, "AccessibilityQVX.SystemWideAXUIElement as AXUIElementQVX");
        bind(focusedApplicationName, "AccessibilityQVX.kAXFocusedApplicationAttribute as CFStringQVX");
        bind(focusedWindowName, "AccessibilityQVX.kAXFocusedWindowAttribute as CFStringQVX");
        bind(titleName, "AccessibilityQVX.kAXTitleAttribute as CFStringQVX");
        bind(elementType, "AccessibilityQVX.kAXUIElementQVXTypeID as integer");
        bind(stringType, "CoreFoundationGlobalsQVX.kCFStringQVXTypeID as integer");
        bind(attributeValue, "AXUIElementQVX.AttributeValue(attribute as CFStringQVX) as AXValueQVX");
        bind(type, "CFObjectQVX.Type.Get");
        bind(handle, "CFObjectQVX.Handle.Get");
        bind(setHandle, "CFObjectQVX.Handle.Set");
        bind(retainObject, "CFObjectQVX.RetainObject");
        bind(str, "CFStringQVX.str.Get");
        stringClass = host.findClass(QStringView(u"CFStringQVX"));
        complete = missing.isEmpty() && stringClass;
        if (!complete)
            SystemLog::write(
                QStringLiteral("No window titles: the accessibility plug-in is missing (%1)")
                    .arg(missing.isEmpty() ? QStringLiteral("CFStringQVX") : missing.join(u", ")),
                SystemLog::Level::Warning);
    }
};

// Bound by BindTitleReader; a process that never ran it (a test) binds at the first reading.
std::optional<TitleMembers>& titleMembers()
{
    static std::optional<TitleMembers> members;
    return members;
}

const TitleMembers& boundTitleMembers()
{
    std::optional<TitleMembers>& members = titleMembers();
    if (!members)
        members.emplace();
    return *members;
}

// Gives back the reference of each object made on the way when the reading ends, however it ends.
class Held {
public:
    explicit Held(ZorvaObject object = nullptr) : object_(object) {}
    ~Held() { Sys::release(object_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ZorvaObject get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    ZorvaObject object_;
};

} // namespace

void Util::BindTitleReader()
{
    titleMembers().emplace();
}

QString Util::CurrentWindowTitle()
{
    const App* app = App::instance();
    if (!app || !app->pref || !app->pref->RecordTitle)
        return {};
    const TitleMembers& m = boundTitleMembers();
    if (!m.complete)
        return {};
    const Held system(m.systemWide());
    if (!system)
        return {};
    const std::int32_t elementType = m.elementType();
    // An attribute whose value is an element of the accessibility interface, else nil.
    const auto elementAttribute = [&](const Held& element, const PluginMethod<ZorvaObject()>& name) {
        const Held attribute(name());
        ZorvaObject value = m.attributeValue(element.get(), attribute.get());
        if (value && m.type(value) != elementType) {
            Sys::release(value);
            value = nullptr;
        }
        return value;
    };
    const Held application(elementAttribute(system, m.focusedApplicationName));
    if (!application)
        return {};
    const Held window(elementAttribute(application, m.focusedWindowName));
    if (!window)
        return {};
    const Held titleName(m.titleName());
    const Held title(m.attributeValue(window.get(), titleName.get()));
    if (!title || m.type(title.get()) != m.stringType())
        return {};
    // The text is read through a string object of its own that shares the reference and retains it once
    // more, so that both objects give back their own reference.
    const Held text(PluginHost::instance().newInstance(m.stringClass));
    if (!text)
        return {};
    m.setHandle(text.get(), m.handle(title.get()));
    m.retainObject(text.get());
    ZorvaString string = m.str(text.get());
    const QString result = PluginHost::text(string);
    Sys::release(string);
    return result;
}

namespace {
QString content(QXmlStreamReader& reader, const std::function<bool()>& more, bool log)
{
    if (!reader.isStartElement())
        return {};
    QString text;
    bool collecting = false; // inside the first run of text directly below the element
    bool done = false;
    int depth = 0;
    while (!reader.atEnd()) {
        QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid &&
            reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && more && more())
            continue;
        if (token == QXmlStreamReader::Characters && depth == 0 && !done) {
            text += reader.text();
            collecting = true;
            continue;
        }
        if (collecting)
            done = true;
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 0)
                break;
            --depth;
        } else if (token == QXmlStreamReader::Invalid) {
            break;
        }
    }
    if (collecting && log)
        SystemLog::write(text.left(loggedContentLimit), SystemLog::Level::Debug);
    return text;
}
} // namespace

QString Util::Content(QXmlStreamReader& reader)
{
    return content(reader, {}, true);
}

QString Util::ContentQuiet(QXmlStreamReader& reader, const std::function<bool()>& more)
{
    return content(reader, more, false);
}
