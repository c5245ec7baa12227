#pragma once
// User-interface texts looked up by their German wording in the string tables of the program's share
// folder (locale/<language>/strings.tsv), and localized resource files (locale/<language>/<name>.<type>).
#include "framework/picture.h"
#include <QString>

namespace LocalizationModule {
QString GetLocalized(const QString& key);
QString GetLocalized(const QString& key, const QString& a1);
QString GetLocalized(const QString& key, const QString& a1, const QString& a2);
QString GetLocalized(const QString& key, const QString& a1, const QString& a2, const QString& a3);

// Path of the localized resource; empty when there is none.
QString GetLocalizedFile(const QString& name, const QString& type);
Picture GetLocalizedPicture(const QString& name, const QString& type);
MoviePtr GetLocalizedMovie(const QString& name, const QString& type);

// Ends the start (message and quit) when the localized resources are missing.
void InitLocalization();

// Qt's own texts (file, print and page-setup dialogs, standard buttons) in the language of our tables,
// from the translations installed with Qt; replaces those loaded before. False when there are none for it
// (English needs none).
bool LoadQtTranslations();

// The language whose folder is used; by default the first of the user's UI languages that has a folder,
// else "de". Tests pin it.
QString CurrentLanguage();
void SetLanguage(const QString& language); // empty: back to the default rule
} // namespace LocalizationModule
