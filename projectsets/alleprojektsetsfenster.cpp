/*
 * Supplies the shared list window with the table, captions and opener for project sets.
 */
#include "projectsets/alleprojektsetsfenster.h"
#include "core/app.h"

namespace {
// The base window keeps a reference to this, so it must outlive the window.
const AlleListeFenster::Kind kKind{FolderRows::Table::ProjektSet, "Alle Projektsets", "Schliessen", false,
                                   [](const QString& id) {
                                       if (App* app = App::instance())
                                           app->OpenProjektSet(id);
                                   }};
} // namespace

AlleProjektSetsFenster::AlleProjektSetsFenster() : AlleListeFenster(kKind) {}
