#pragma once
// What the windows of profiles and program lists share in how they show texts: the small system font of
// their controls, localized layout texts, and titles that carry user data.
#include "core/localizationmodule.h"
#include <QApplication>
#include <QFont>
#include <QString>

namespace WindowTexts {
inline QFont smallSystemFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

inline QString localized(const char* key)
{
    return LocalizationModule::GetLocalized(QString::fromUtf8(key));
}

// Qt would take "[*]" in a title for the modified mark and drop it; doubled it shows as typed.
inline QString literalTitle(QString title)
{
    return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}
} // namespace WindowTexts
