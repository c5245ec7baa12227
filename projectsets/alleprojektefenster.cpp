/*
 * Supplies the shared list window with the table, captions and opener for projects.
 */
#include "projectsets/alleprojektefenster.h"
#include "core/app.h"

namespace {
// The base window keeps a reference to this, so it must outlive the window.
const AlleListeFenster::Kind kKind{FolderRows::Table::Projekt, "Alle Projekte", "Schließen", true,
                                   [](const QString& id) {
                                       if (App* app = App::instance())
                                           app->OpenProjekt(id);
                                   }};
} // namespace

AlleProjekteFenster::AlleProjekteFenster() : AlleListeFenster(kKind) {}
