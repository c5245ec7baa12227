#include "projectsets/alleprojektefenster.h"
#include "core/localizationmodule.h"

AlleProjekteFenster::AlleProjekteFenster()
{
    setWindowTitle(LocalizationModule::GetLocalized(QStringLiteral("Alle Projekte")));
    resize(480, 320);
}
