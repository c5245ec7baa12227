// Document dispatch: every file or folder that reaches the program.
#include "core/app.h"
#include "core/util.h"
#include "framework/systemlog.h"

void App::Event_OpenDocument(const QString& path)
{
    if (Util::IsStartWindowvisible() || !ready) {
        OpenDocumentList.append(path);
        return;
    }
    SystemLog::write(QStringLiteral("Opening documents is not available yet: %1").arg(path),
                     SystemLog::Level::Warning);
}
void App::OpenFile(const QString&) {}
bool App::isbundle(const QString&) { return false; }
void App::addapplication(const QString&) {}
void App::AskCreateProjekt(const QString&) {}
void App::NewProject() {}
void App::DoFileOpen() {}
void App::pagesetup() {}
void App::OpenDocument(const QString& item) { Event_OpenDocument(item); }
