#include "core/app.h"
#include "core/localizationmodule.h"
#include "framework/dialogs.h"
#include <QFileInfo>

// The import of old-format projects comes with the legacy import; until then such a file is refused with
// the message for files that are not valid reference files.
void App::AskImporter(const QString& file)
{
    Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
        QStringLiteral("Diese Datei ist keine gültige Klp Datei: $1"), QFileInfo(file).fileName()));
}
