#pragma once
// Helpers shared across the program.
#include "framework/picture.h"
#include <QIcon>
#include <QString>
#include <exception>

class BinaryReader;
class BinaryWriter;
class DocWindow;

namespace Util {
// The field separator of the list exports and program lists: a tab once start-up has set it.
extern QString tabulator;
extern qint32 HandleExceptionCount;

// Duration display in the form chosen by pref.zeitanzeige.
QString FormatDauer(qint64 ticks);
// Same, with the form given (for callers that hold no preferences).
QString FormatDauer(qint64 ticks, qint32 form);

// Reports a caught exception: system log always, a message box during the first five calls of a run.
void HandleException(const std::exception& e, const QString& methodName);

// Look-ups among the open windows; none of them creates a window.
DocWindow* FindDocWindow();
bool DoesDocPaletteExist();
bool IsProjekteWindowVisible();
bool IsStartWindowvisible();
void MayUpdateProjekteWindow();
void MayUpdateDocWindowTitle();

// The string form of the preference file: Int32 byte length, and when it is above 0 the Int32 encoding
// code and the bytes.
void WriteString(BinaryWriter& out, const QString& text);
// Reads one string; false when the data ends or the length cannot fit in what is left (value untouched).
bool ReadString(BinaryReader& in, QString& value);
QString ReadString(BinaryReader& in);
// Skips a string, or a length-prefixed block of raw bytes (a folder reference of an older file).
bool SkipString(BinaryReader& in);
bool readfolderitem(BinaryReader& in);

// Pictures: a picture with transparency from a picture and its mask (black in the mask is opaque), a
// custom file icon (a no-op on this platform), small pictures of system icons.
Picture BuildPicture(const Picture& picture, const Picture& mask);
void addicon(const QString& path, const Picture& picture, const Picture& mask);
Picture ReturnIconPicture(const QIcon& icon);
Picture DefaultAppIcon();
} // namespace Util
