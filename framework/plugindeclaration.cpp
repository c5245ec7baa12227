/*
 * Parses the declaration and constant texts of plug-in members by hand, reading left to right.
 * PluginDeclaration::parse moves one Scanner through name, optional parameter list and optional
 * result type, and parseParameter and parseType continue from the position it has reached. The
 * first failed step stores its reason through fail, and the half-built declaration is dropped.
 * PluginConstant::parse splits at '=' instead and borrows the Scanner to check the name.
 */
#include "framework/plugindeclaration.h"

namespace {

// Holds a view, not a copy, so the scanned text must outlive the Scanner and stay unchanged.
class Scanner {
public:
    explicit Scanner(QStringView text) : text_(text) {}
    void skipBlanks()
    {
        while (pos_ < text_.size() && text_[pos_].isSpace())
            ++pos_;
    }
    bool atEnd()
    {
        skipBlanks();
        return pos_ >= text_.size();
    }
    bool take(QChar c)
    {
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Returns an empty string both when no identifier starts here and when the word begins with a
    // digit, as in "3d"; the position then stays at the start of that word.
    QString identifier()
    {
        skipBlanks();
        const qsizetype start = pos_;
        while (pos_ < text_.size() && (text_[pos_].isLetterOrNumber() || text_[pos_] == u'_'))
            ++pos_;
        if (start < pos_ && text_[start].isDigit()) {
            pos_ = start;
            return {};
        }
        return text_.mid(start, pos_ - start).toString();
    }
    // Compares a whole identifier, so "assign" does not match "as". On a mismatch the position
    // goes back, and the word can still be read as a name.
    bool keyword(const char* word)
    {
        const qsizetype saved = pos_;
        if (identifier().compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return true;
        pos_ = saved;
        return false;
    }
    // A default value: everything up to a ',' or ')' outside quotes.
    QString defaultText()
    {
        skipBlanks();
        const qsizetype start = pos_;
        bool quoted = false;
        // For "a,b") the quoted comma belongs to the value and the scan stops at the ')', which is
        // left for the caller. A doubled quote toggles twice and so changes nothing.
        while (pos_ < text_.size()) {
            const QChar c = text_[pos_];
            if (c == u'"')
                quoted = !quoted;
            else if (!quoted && (c == u',' || c == u')'))
                break;
            ++pos_;
        }
        return text_.mid(start, pos_ - start).trimmed().toString();
    }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

bool parseType(Scanner& s, PluginType& type, QString* error)
{
    const QString name = s.identifier();
    if (name.isEmpty())
        return fail(error, QStringLiteral("type name expected"));
    bool array = false;
    if (s.take(u'(')) {
        if (!s.take(u')'))
            return fail(error, QStringLiteral("')' expected after '(' of an array type"));
        array = true;
    }
    type = PluginType::fromName(name, array);
    return true;
}

bool parseParameter(Scanner& s, PluginParameter& parameter, QString* error)
{
    // By value is the default, so "byval" is consumed without being recorded.
    if (s.keyword("byref"))
        parameter.byRef = true;
    else
        s.keyword("byval");
    parameter.name = s.identifier();
    if (parameter.name.isEmpty())
        return fail(error, QStringLiteral("parameter name expected"));
    bool array = false;
    if (s.take(u'(')) {
        if (!s.take(u')'))
            return fail(error, QStringLiteral("')' expected in the parameter ") + parameter.name);
        array = true;
    }
    if (!s.keyword("as"))
        return fail(error, QStringLiteral("'as' expected after the parameter ") + parameter.name);
    if (!parseType(s, parameter.type, error))
        return false;
    // The array mark may follow the name or the type: "r() as Integer" and "r as Integer()" give
    // the same result. parseType overwrites the whole type, so the mark found earlier can be
    // merged only now.
    parameter.type.array = parameter.type.array || array;
    if (s.take(u'=')) {
        const QString value = s.defaultText();
        if (value.isEmpty())
            return fail(error, QStringLiteral("default value expected for ") + parameter.name);
        parameter.defaultText = value;
    }
    return true;
}

} // namespace

// A name outside the table is never an error: it becomes an Object type that keeps its spelling in
// className.
PluginType PluginType::fromName(const QString& name, bool array)
{
    static const struct {
        const char* name;
        Code code;
    } builtIns[] = {
        {"integer", Code::Int32}, {"int32", Code::Int32},     {"int8", Code::Int8},
        {"int16", Code::Int16},   {"int64", Code::Int64},     {"uint8", Code::UInt8},
        {"uint16", Code::UInt16}, {"uint32", Code::UInt32},   {"uint64", Code::UInt64},
        {"color", Code::UInt32},  {"boolean", Code::Boolean}, {"single", Code::Single},
        {"double", Code::Double}, {"string", Code::String},   {"ptr", Code::Ptr},
    };
    PluginType type;
    type.array = array;
    for (const auto& builtIn : builtIns) {
        if (name.compare(QLatin1String(builtIn.name), Qt::CaseInsensitive) == 0) {
            type.code = builtIn.code;
            return type;
        }
    }
    type.code = Code::Object;
    type.className = name;
    return type;
}

std::optional<PluginDeclaration> PluginDeclaration::parse(QStringView text, QString* error)
{
    Scanner s(text);
    PluginDeclaration declaration;
    declaration.name = s.identifier();
    if (declaration.name.isEmpty()) {
        fail(error, QStringLiteral("member name expected"));
        return std::nullopt;
    }
    if (s.take(u'(')) {
        // "()" is handled here, because parseParameter insists on a name.
        if (!s.take(u')')) {
            do {
                PluginParameter parameter;
                if (!parseParameter(s, parameter, error))
                    return std::nullopt;
                // Checking just the previous parameter is enough, since this test has already held
                // for those before it.
                if (!parameter.defaultText && !declaration.parameters.isEmpty() &&
                    declaration.parameters.last().defaultText) {
                    fail(error, QStringLiteral("parameter without default after one with a default"));
                    return std::nullopt;
                }
                declaration.parameters.append(parameter);
            } while (s.take(u','));
            if (!s.take(u')')) {
                fail(error, QStringLiteral("')' or ',' expected"));
                return std::nullopt;
            }
        }
    }
    if (s.keyword("as") && !parseType(s, declaration.result, error))
        return std::nullopt;
    if (!s.atEnd()) {
        fail(error, QStringLiteral("unexpected text after the declaration"));
        return std::nullopt;
    }
    return declaration;
}

// "LenB( s as string )" becomes "lenb(sasstring)". Parameter names and punctuation stay in the
// key, so texts that differ in them do not match.
QString PluginDeclaration::key(QStringView text)
{
    QString key;
    key.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            key.append(c.toLower());
    }
    return key;
}

std::optional<PluginConstant> PluginConstant::parse(QStringView text)
{
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    PluginConstant constant;
    constant.name = text.left(equals).trimmed().toString();
    constant.value = text.mid(equals + 1).trimmed().toString();
    Scanner s(constant.name);
    // The Scanner must read back the entire name, which rejects inner blanks, dots and a leading
    // digit.
    if (constant.name.isEmpty() || s.identifier() != constant.name || constant.value.isEmpty())
        return std::nullopt;
    return constant;
}

std::optional<qint64> PluginConstant::integer() const
{
    bool ok = false;
    qint64 number = 0;
    // Hexadecimal is read unsigned to admit all 64 bits: &hC0000005 gives 3221225477, while
    // &hFFFFFFFFFFFFFFFF becomes -1.
    if (value.startsWith(QLatin1String("&h"), Qt::CaseInsensitive))
        number = static_cast<qint64>(value.mid(2).toULongLong(&ok, 16));
    else
        number = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}
