#include "projectsets/alleprojektsetsfenster.h"
#include "core/localizationmodule.h"

AlleProjektSetsFenster::AlleProjektSetsFenster()
{
    setWindowTitle(LocalizationModule::GetLocalized(QStringLiteral("Alle Projektsets")));
    resize(480, 320);
}
