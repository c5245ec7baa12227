/*
 * Checks a C++ signature against a plug-in member's declaration and turns the declaration's
 * default texts into values. PluginMethod calls matches() while it binds, with tags built from the
 * C++ types; the first difference ends the check and its wording goes to *why. The default readers
 * run later in the same constructor, so a call uses values already read.
 */
#include "framework/pluginmethod.h"
#include "framework/pluginhost.h"
#include "platform/sys/syshandles.h"

namespace PluginCall {
namespace {

QString describe(TypeTag tag)
{
    // Indexed by the numeric value of the code, so the order must follow PluginType::Code.
    static const char* const names[] = {"nothing", "Int8",   "Int16",  "Integer", "Int64",
                                        "UInt8",   "UInt16", "UInt32", "UInt64",  "Boolean",
                                        "Single",  "Double", "String", "object",  "Ptr"};
    // The tag of ZorvaArray carries the code Void and would read as "nothing" without the anyArray
    // test.
    QString text =
        tag.anyArray ? QStringLiteral("array") : QString::fromLatin1(names[static_cast<int>(tag.code)]);
    if (tag.array && !tag.anyArray)
        text += QStringLiteral("()");
    if (tag.byRef)
        text = QStringLiteral("ByRef ") + text;
    return text;
}

TypeTag declared(const PluginType& type, bool byRef)
{
    return TypeTag{type.code, type.array, byRef, false};
}

bool same(TypeTag cpp, TypeTag wanted)
{
    if (cpp.byRef != wanted.byRef)
        return false;
    // C++ has one array type for all elements, so the element type goes unchecked: ZorvaArray
    // matches Integer() and String() alike.
    if (wanted.array)
        return cpp.anyArray;
    return !cpp.anyArray && cpp.code == wanted.code;
}

} // namespace

bool matches(const PluginMember& member, const std::vector<TypeTag>& parameters, TypeTag result, QString* why)
{
    const auto fail = [&](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    std::size_t first = 0;
    if (member.call != PluginMember::Call::Plain) {
        // The empty test also keeps the subtraction below from wrapping around, as first becomes 1
        // only when an object is there.
        if (parameters.empty() || !same(parameters[0], TypeTag{PluginType::Code::Object}))
            return fail(QStringLiteral("an instance member takes the object (ZorvaObject) first"));
        first = 1;
    }
    const auto& declaredParameters = member.declaration.parameters;
    if (parameters.size() - first != static_cast<std::size_t>(declaredParameters.size()))
        return fail(QStringLiteral("%1 parameters declared, %2 given")
                        .arg(declaredParameters.size())
                        .arg(parameters.size() - first));
    for (qsizetype i = 0; i < declaredParameters.size(); ++i) {
        const TypeTag wanted = declared(declaredParameters[i].type, declaredParameters[i].byRef);
        if (!same(parameters[first + static_cast<std::size_t>(i)], wanted))
            return fail(QStringLiteral("parameter %1 is %2, not %3")
                            .arg(declaredParameters[i].name, describe(wanted),
                                 describe(parameters[first + static_cast<std::size_t>(i)])));
    }
    // A result is never ByRef, so a C++ signature that returns int32_t* is refused here.
    const TypeTag wantedResult = declared(member.declaration.result, false);
    if (!same(result, wantedResult))
        return fail(QStringLiteral("the result is %1, not %2").arg(describe(wantedResult), describe(result)));
    return true;
}

std::optional<std::int64_t> integerDefault(const QString& text)
{
    bool ok = false;
    std::int64_t value = 0;
    // Hex is read unsigned so that all 64 bits fit: &hFF gives 255, &hFFFFFFFFFFFFFFFF becomes -1.
    if (text.startsWith(QLatin1String("&h"), Qt::CaseInsensitive))
        value = static_cast<std::int64_t>(text.mid(2).toULongLong(&ok, 16));
    else
        value = text.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

std::optional<double> realDefault(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok)
        return value;
    const auto integer = integerDefault(text);
    return integer ? std::optional<double>(static_cast<double>(*integer)) : std::nullopt;
}

// Strips the outer quotes and halves doubled ones inside: "a""b" gives a"b. Text without both
// quotes gives a null string.
ZorvaString stringDefault(const QString& text)
{
    // A string default lives as long as the binding that read it: for the run.
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return PluginHost::newString(
            text.mid(1, text.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\"")));
    return nullptr;
}

void throwUnbound(const QString& text)
{
    throw UnsupportedOperationException(
        QStringLiteral("The plug-in member \"%1\" is not available").arg(text));
}

} // namespace PluginCall
