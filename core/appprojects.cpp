// Projects and project sets: rows, folder references, reference files, making a project current.
#include "core/app.h"

void App::OpenProjekt(const QString&) {}
void App::CreateProjekt(const QString&) {}
QString App::CreateProjektRecord(const QString&) { return {}; }
void App::WriteKlpFile(const QString&, const QString&) {}
void App::OpenKlpFile(const QString&) {}
void App::UpdateKlpPath(const QString&, const QString&) {}
void App::NewProjektSet() {}
void App::CreateProjektSet(const QString&) {}
QString App::CreateProjektSetRecord(const QString&) { return {}; }
void App::WriteKlsFile(const QString&, const QString&) {}
void App::OpenKlsFile(const QString&) {}
void App::UpdateKlsPath(const QString&, const QString&) {}
void App::OpenProjektSet(const QString&) {}
void App::AddProjectsToProjectSet(const QString&, const QString&) {}
bool App::AddProjectToProjectSet(const QString&, const QString&) { return false; }
bool App::_FensterDeleteInvalidPaths_Action() { return true; }
