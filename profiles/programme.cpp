#include "profiles/programme.h"
#include "framework/systemlog.h"

// The window itself comes with the profile management; until then the request is only recorded.
void Programme::EditProfile(const QString& profileId, const QString& profileName, bool isNew)
{
    SystemLog::write(
        QStringLiteral("Programme.EditProfile %1 %2 %3")
            .arg(profileId, profileName, isNew ? QStringLiteral("true") : QStringLiteral("false")));
}

void Programme::add(const QString& path)
{
    SystemLog::write(QStringLiteral("Programme.add %1").arg(path));
}
