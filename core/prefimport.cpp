#include "core/pref.h"

#include "framework/systemlog.h"

// The import of older preference files is not built yet: the defaults stay.
void pref::AskImport()
{
    SystemLog::write(QStringLiteral("No preference file to import; the default preferences are used"));
}
