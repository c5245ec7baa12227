#pragma once
// The other system's exception object, thrown as a C++ exception. Its type is exported with default
// visibility from this shared library, so a plug-in library catches what the stand-ins throw.
#include <QString>
#include <QVariantMap>
#include <exception>
#include <optional>
#include <string>

namespace NS {

class Class;

class __attribute__((visibility("default"))) Exception : public std::exception {
public:
    Exception(QString name, QString reason, std::optional<QVariantMap> userInfo = std::nullopt);
    ~Exception() override;
    const char* what() const noexcept override { return what_.c_str(); }

    const QString& name() const { return name_; }
    const QString& reason() const { return reason_; }
    // nil when the exception carries no dictionary.
    const std::optional<QVariantMap>& userInfo() const { return userInfo_; }
    // The dictionary as the system log shows it: "(null)" for nil, else "{key = value; ...}".
    QString userInfoDescription() const;

    // The class "NSException": the class methods other libraries add live there.
    static const Class& exceptionClass();

private:
    QString name_;
    QString reason_;
    std::optional<QVariantMap> userInfo_;
    std::string what_;
};

// The names the stand-ins raise with.
inline const QString kInvalidArgumentException = QStringLiteral("NSInvalidArgumentException");
inline const QString kInternalInconsistencyException = QStringLiteral("NSInternalInconsistencyException");

} // namespace NS
