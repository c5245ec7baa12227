#pragma once
// Declaration texts of plug-in members, as the records give them: "Name", "Name as Type",
// "Name(p as Type, ByRef q as Type = default, r() as Type) as Type()". Type names are case-insensitive; a
// name that is not a built-in type is a class name.
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

struct PluginType {
    enum class Code {
        Void,
        Int8,
        Int16,
        Int32,
        Int64,
        UInt8,
        UInt16,
        UInt32,
        UInt64,
        Boolean,
        Single,
        Double,
        String,
        Object,
        Ptr
    };
    Code code = Code::Void;
    QString className; // for Object: the class named in the text (Variant reads as an object too)
    bool array = false;

    bool operator==(const PluginType& other) const { return code == other.code && array == other.array; }
    static PluginType fromName(const QString& name, bool array);
};

struct PluginParameter {
    QString name;
    PluginType type;
    bool byRef = false;
    std::optional<QString> defaultText;
};

struct PluginDeclaration {
    QString name;
    QList<PluginParameter> parameters;
    PluginType result;

    // nullopt for text that is no declaration; *error then says why.
    static std::optional<PluginDeclaration> parse(QStringView text, QString* error = nullptr);
    // The form members are looked up by: lower case, without blanks.
    static QString key(QStringView text);
};

// A constant record's text: "kName = 1", "kCode = &hC0000005", "kText = \"x\"".
struct PluginConstant {
    QString name;
    QString value;
    static std::optional<PluginConstant> parse(QStringView text);
    // The value as a number (decimal or &h hexadecimal); nullopt when it is none.
    std::optional<qint64> integer() const;
};
