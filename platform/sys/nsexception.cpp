/*
 * Carries a name, a reason and an optional dictionary, with the what() text built once at
 * construction so that what() cannot throw.
 */
#include "platform/sys/nsexception.h"
#include "platform/sys/nsobject.h"

namespace NS {

Exception::Exception(QString name, QString reason, std::optional<QVariantMap> userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)),
      what_((name_ + QStringLiteral(": ") + reason_).toStdString())
{
}

Exception::~Exception() = default;

QString Exception::userInfoDescription() const
{
    if (!userInfo_)
        return QStringLiteral("(null)");
    QString text = QStringLiteral("{");
    // Keys come in ascending order, and trimmed() drops the last space: {a = 1; b = 2;}. An empty
    // dictionary gives {}.
    for (auto it = userInfo_->cbegin(); it != userInfo_->cend(); ++it)
        text += QStringLiteral("%1 = %2; ").arg(it.key(), it.value().toString());
    return text.trimmed() + QStringLiteral("}");
}

const Class& Exception::exceptionClass()
{
    static const Class cls("NSException", &Object::nsObjectClass(), {"name", "reason", "userInfo"});
    return cls;
}

} // namespace NS
